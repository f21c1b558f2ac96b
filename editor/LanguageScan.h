#pragma once

#include "LanguageWords.h"

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

namespace lumenfold {

// The style numbers of the RIB lexer, one per token kind.
namespace RibStyle {
enum : unsigned char {
    Default,   // white space
    Request,   // a known request name
    String,    // "..." with its quotes
    Number,    // 1, -0.5, 1e3
    Comment,   // # to the end of the line
    Structure, // ## structure comment, such as ##RenderMan RIB-Structure 1.1
    Bracket,   // [ and ]
    Unknown,   // any other word or character
    Unmatched, // a block end with no block to close, or one that closes another kind of block
    Count
};
}

// The style numbers of the SL lexer.
namespace SlStyle {
enum : unsigned char {
    Default, // white space and names the language does not define
    Keyword,
    Type,
    Storage,
    ShaderType,
    Builtin,
    Global,
    Preprocessor, // # lines
    String,
    Number,
    Comment,   // /* */ and //
    Operator,  // punctuation
    Unmatched, // a } with no { to close
    Count
};
}

// The language of a file from its name: .rib is RIB; .sl and .slh are SL, and so is a .h in a
// folder that holds shader sources (*.sl); anything else is plain.
DocumentLanguage languageForFileName(const QString& path);

// The scan state between two bytes of a document: how many blocks (RIB) or braces (SL) are
// open, the kinds of the innermost of them, and whether a string or comment runs on.
struct ScanState {
    // Blocks whose kinds are kept; deeper nesting is counted, and the outer kinds are forgotten.
    static constexpr std::size_t kKeptKinds = 4096;

    int depth = 0;
    // One letter per open block, innermost last: at most kKeptKinds of them. RIB uses the first
    // letter of the block's request (A, F, M, O, S, T, W), and N for a named attribute block.
    std::string kinds;
    // InPreprocessor: an SL preprocessor line runs on (its line ended with a backslash).
    enum Mode : unsigned char { Code, InString, InComment, InPreprocessor };
    Mode mode = Code;

    bool operator==(const ScanState&) const = default;
};

// The level the fold margin gets for a line: the depth at its start over Scintilla's base,
// clamped to the levels Scintilla has, with the header flag when the line opens a block.
int foldLevelFor(int depthAtStart, int depthAtEnd);

// What a scan reports. Offsets count from the start of the scanned text; lines from the line
// the scan started on (0).
class ScanSink {
public:
    virtual ~ScanSink() = default;
    // A token and its style (white space is reported too, with the Default style).
    virtual void token(std::size_t begin, std::size_t end, unsigned char style) {
        (void)begin, (void)end, (void)style;
    }
    // A line ended at offset (its line end included); state is the state after it.
    virtual void lineEnd(int line, std::size_t offset, const ScanState& state) {
        (void)line, (void)offset, (void)state;
    }
    // A block (RIB) or brace (SL) opened or closed at [begin, end); matched is false for an end
    // with nothing to close or the wrong kind of block. depth is the depth inside the block.
    virtual void block(std::size_t begin, std::size_t end, int depth, bool opens, bool matched) {
        (void)begin, (void)end, (void)depth, (void)opens, (void)matched;
    }
    // A word the outline shows: frames, world blocks, named attribute blocks and shader calls in
    // RIB, shaders and functions in SL. text is what the outline shows; level counts the outline
    // entries it lies inside.
    virtual void outline(int line, int level, const QByteArray& text) {
        (void)line, (void)level, (void)text;
    }
};

// The tokenizer of one language. scan() takes text in pieces, each cut after a line end or a
// blank or tab (never between CR and LF), carrying the state from one piece to the next; the
// outline needs the pieces in order, from a line start, and finish() at the end.
class LanguageScanner {
public:
    explicit LanguageScanner(DocumentLanguage language)
        : m_language(language) {}

    DocumentLanguage language() const { return m_language; }
    const ScanState& state() const { return m_state; }
    // Where the next piece starts: a line start (a checkpoint) or a cut of a long line.
    void reset(const ScanState& state, int line = 0);
    // With styles false, token() is not called and words are classified only as far as blocks
    // and the outline need, which makes a pass over a whole document faster.
    void scan(const char* text, std::size_t length, ScanSink& sink, bool styles = true);
    // Reports the outline entry still waiting for its argument.
    void finish(ScanSink& sink);
    int line() const { return m_line; }
    // Whether this scanner goes on over the same text exactly as other does: the same state and
    // the same words and entries pending, line numbers counted from where each is.
    bool sameAhead(const LanguageScanner& other) const;

private:
    void scanRib(const char* text, std::size_t length, ScanSink& sink, bool styles);
    void scanSl(const char* text, std::size_t length, ScanSink& sink, bool styles);
    void ribWord(std::string_view word, std::size_t begin, std::size_t end, ScanSink& sink,
                 bool styles);
    // A token after an outline request: amends or ends the pending entry.
    void ribArgument(char tokenKind, std::string_view text, ScanSink& sink);
    void slWord(std::string_view word, std::size_t begin, std::size_t end, ScanSink& sink,
                bool styles);
    void openBlock(char kind, std::size_t begin, std::size_t end, ScanSink& sink);
    bool closeBlock(char kind, std::size_t begin, std::size_t end, ScanSink& sink);
    int outlineLevel() const;
    void flushPending(ScanSink& sink);
    void appendPendingText(std::string_view before, std::string_view text, std::string_view after);
    void lineEnded(std::size_t offset, ScanSink& sink);

    DocumentLanguage m_language;
    ScanState m_state;
    int m_line = 0;
    // The outline entry whose argument is still to come (RIB: a shader's name, a frame number,
    // an attribute block's name), and how far its request has got.
    enum class Await : unsigned char {
        Nothing,
        ShaderName,
        FrameNumber,
        IdentifierClass,
        IdentifierName,
        IdentifierValue
    };
    Await m_await = Await::Nothing;
    QByteArray m_pendingText;
    int m_pendingLine = 0;
    int m_pendingLevel = 0;
    // SL: the name before the last ( at brace depth 0, and whether a shader type preceded it.
    QByteArray m_slLastWord;
    QByteArray m_slShaderTypeWord;
    QByteArray m_slCandidate;
    int m_slCandidateLine = 0;
    int m_slParens = 0;
    bool m_slShaderType = false;
    bool m_slCandidateIsShader = false;
    bool m_slAwaitBrace = false;
    bool m_lineStart = true;
};

// The state at the position where a line's text up to column ends (for completion: whether the
// caret is in a string or comment), given the state at the line's start.
ScanState::Mode modeAt(DocumentLanguage language, const ScanState& atLineStart,
                       std::string_view lineUpToCaret);

} // namespace lumenfold
