#pragma once

#include "LanguageScan.h"

#include <QByteArray>

#include <atomic>
#include <cstddef>
#include <vector>

namespace lumenfold {

// The scan state at the start of a line.
struct Checkpoint {
    int line = 0;
    ScanState state;
};

// One entry of a document's outline.
struct OutlineEntry {
    int line = 0;  // from 0
    int level = 0; // how many entries it lies inside
    QByteArray text;
    bool operator==(const OutlineEntry&) const = default;
};

// What a pass over a whole document learns: the scan state every kCheckpointLines lines, from
// which any part of the document can be styled without scanning what comes before, and the
// outline (its first kMaxOutline entries).
struct DocumentIndex {
    static constexpr int kCheckpointLines = 1024;
    static constexpr int kMaxOutline = 20000;

    std::vector<Checkpoint> checkpoints; // by line; the first is line 0
    std::vector<OutlineEntry> outline;
    int outlineLeftOut = 0; // entries past kMaxOutline

    // The last checkpoint at or before line; null when there is none.
    const Checkpoint* checkpointAtOrBefore(int line) const;
    // Drops what lies from line on (checkpoints after it, outline entries at or after it): what
    // a rescan from checkpointAtOrBefore(line) rebuilds.
    void truncateFrom(int line);
};

// Builds a DocumentIndex from the text of a document, given in pieces in order, from a
// checkpoint of an earlier index on (or from the start).
class IndexBuilder : private ScanSink {
public:
    // Continues index, which truncateFrom() has cut back to the checkpoint the text starts at.
    IndexBuilder(DocumentLanguage language, DocumentIndex index);
    // A piece of the text, cut as LanguageScanner::scan() allows.
    void feed(const char* text, std::size_t length);
    // The same in steps of about kStep bytes, cut after a line end, looking between them
    // whether cancelled is set; false when it was.
    bool feedInSteps(const char* text, std::size_t length, const std::atomic<bool>& cancelled);
    static constexpr std::size_t kStep = std::size_t(16) << 10;
    DocumentIndex finish();
    int line() const { return m_scanner.line(); }

private:
    void lineEnd(int line, std::size_t offset, const ScanState& state) override;
    void outline(int line, int level, const QByteArray& text) override;

    LanguageScanner m_scanner;
    DocumentIndex m_index;
};

// How much of the start of text LanguageScanner::scan() may take as a piece: through the last
// line end; without one, through the last blank or tab; without either, all but a final CR.
std::size_t scanPieceCut(const char* text, std::size_t length);

// The styles and fold levels of some lines, scanned from a known state.
struct StyledLines {
    std::vector<unsigned char> styles; // one per byte from the styled start
    std::vector<int> levels;           // one per styled line (the last may be unterminated)
    std::vector<ScanState> lineStates; // at the start of each styled line, and after the text
    ScanState endState;                // the state after the text
    // Where styling met an old cut of the first line with the same scanner: styles from there
    // on are as they were, and are not given (styles holds only this many). Otherwise npos.
    std::size_t metOldCut = npos;
    static constexpr std::size_t npos = std::size_t(-1);
};

// Styles text (whole lines, scanned from state) from the line start at styleFrom on; the lines
// before it are scanned only for their state.
StyledLines styleLines(DocumentLanguage language, const ScanState& state, const char* text,
                       std::size_t length, std::size_t styleFrom);
// A place in a long line from which styling can go on without scanning the line from its
// start: the scanner as it was after `offset` bytes of the line (a cut after a blank or tab),
// and the depth the line started at.
struct LineCut {
    std::size_t offset = 0;
    LanguageScanner scanner{DocumentLanguage::Plain};
    int lineDepth = 0;
};

// A first styled line longer than this is cut about every this many bytes.
constexpr std::size_t kLineCutBytes = std::size_t(64) << 10;

// The same into out, whose buffers are kept: styling a very long line again on every key then
// writes into memory it already has. The cuts made in the first styled line are appended to
// cuts, if given.
// oldCuts, if given, are cuts of the first styled line from before a change, moved with the
// text after it (offsets from the line's start, ascending, all after the change): styling cuts
// the line at them and stops at the first where its scanner is the same (metOldCut).
void styleLinesInto(StyledLines& out, DocumentLanguage language, const ScanState& state,
                    const char* text, std::size_t length, std::size_t styleFrom,
                    std::vector<LineCut>* cuts = nullptr,
                    const std::vector<LineCut>* oldCuts = nullptr);

// Styles text that starts at a cut of its first line, whose start had lineStartState: out is
// what styleLinesInto gives for the text from the cut on. Further cuts of that line are appended
// to cuts, if given.
void styleLinesFromCut(StyledLines& out, const LineCut& cut, const ScanState& lineStartState,
                       const char* text, std::size_t length, std::vector<LineCut>* cuts = nullptr,
                       const std::vector<LineCut>* oldCuts = nullptr);

// The block request (RIB) or brace (SL) at offset at and the one that pairs with it, found in
// text (whole lines scanned from state). An opening one is searched forward, a closing one
// backward (the text then ends after it).
struct BlockMatch {
    bool onBlock = false; // a block word or brace starts at or covers at
    bool matched = false; // its partner was found in the text
    std::size_t begin = 0, end = 0;
    std::size_t partnerBegin = 0, partnerEnd = 0;
};
BlockMatch matchBlock(DocumentLanguage language, const ScanState& state, const char* text,
                      std::size_t length, std::size_t at);

} // namespace lumenfold
