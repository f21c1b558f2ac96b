#include "LanguageScan.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumenfold {

namespace {

// Scintilla's fold levels: a base, a number mask and the header flag.
constexpr int kFoldBase = 0x400;
constexpr int kFoldMax = 0xFFF;
constexpr int kFoldHeader = 0x2000;

constexpr bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\0';
}
constexpr bool isLineEnd(char c) {
    return c == '\n' || c == '\r';
}
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool isWordStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
constexpr bool isWordChar(char c) {
    return isWordStart(c) || isDigit(c);
}

// The seven block pairs of RIB: the kind letter of a block request, or 0.
char ribBlockKind(std::string_view stem) {
    switch (stem.size()) {
    case 5:
        if (stem == "World")
            return 'W';
        if (stem == "Frame")
            return 'F';
        if (stem == "Solid")
            return 'S';
        break;
    case 6:
        if (stem == "Object")
            return 'O';
        if (stem == "Motion")
            return 'M';
        break;
    case 9:
        if (stem == "Attribute")
            return 'A';
        if (stem == "Transform")
            return 'T';
        break;
    default:
        break;
    }
    return 0;
}

bool isShaderRequest(std::string_view word) {
    static constexpr std::string_view kShaders[] = {
        "Surface",  "Displacement", "LightSource", "AreaLightSource", "Atmosphere",
        "Interior", "Exterior",     "Imager",      "Deformation"};
    return std::find(std::begin(kShaders), std::end(kShaders), word) != std::end(kShaders);
}

unsigned char slWordStyle(WordKind kind) {
    switch (kind) {
    case WordKind::Keyword:
        return SlStyle::Keyword;
    case WordKind::Type:
        return SlStyle::Type;
    case WordKind::Storage:
        return SlStyle::Storage;
    case WordKind::ShaderType:
        return SlStyle::ShaderType;
    case WordKind::Builtin:
        return SlStyle::Builtin;
    case WordKind::Global:
        return SlStyle::Global;
    default:
        return SlStyle::Default;
    }
}

QByteArray bytes(std::string_view text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// From inside a string up to its closing quote (mode becomes Code) or the line end; a backslash
// escapes the character after it.
std::size_t skipString(const char* text, std::size_t i, std::size_t length, ScanState::Mode* mode) {
    while (i < length && !isLineEnd(text[i])) {
        if (text[i] == '\\' && i + 1 < length && !isLineEnd(text[i + 1])) {
            i += 2;
            continue;
        }
        if (text[i++] == '"') {
            *mode = ScanState::Code;
            break;
        }
    }
    return i;
}

// The bytes of RIB text for a pass that reports no styles and waits for no argument: most
// tokens then change nothing, and only these need a look.
enum RibByte : unsigned char {
    Quiet,    // blanks, digits, brackets, signs, points and any other byte
    Letter,   // may start a word
    Stop      // a string, a comment or a line end starts here
};

constexpr std::array<unsigned char, 256> ribByteTable() {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        if (isWordStart(char(c)))
            table[std::size_t(c)] = Letter;
        else if (c == '"' || c == '#' || isLineEnd(char(c)))
            table[std::size_t(c)] = Stop;
    }
    return table;
}
constexpr std::array<unsigned char, 256> kRibBytes = ribByteTable();

// Whether a letter after c goes on the token c belongs to: a word or number consumes word
// characters, and a sign or point is always part of a number (which consumes them too).
inline bool continuesToken(char c) {
    return isWordChar(c) || c == '.' || c == '+' || c == '-';
}

#if defined(__SSE2__)
// The bytes of 16 that lie in [low, low + count).
inline __m128i bytesInRange(__m128i c, char low, char count) {
    const __m128i offset = _mm_sub_epi8(c, _mm_set1_epi8(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(char(count - 1))), offset);
}
// The letters and underscores of 16 bytes.
inline __m128i wordStarts(__m128i c) {
    return _mm_or_si128(bytesInRange(_mm_or_si128(c, _mm_set1_epi8(0x20)), 'a', 26),
                        _mm_cmpeq_epi8(c, _mm_set1_epi8('_')));
}
#endif

// The end of the run of word characters from i.
std::size_t wordEnd(const char* text, std::size_t i, std::size_t length) {
#if defined(__SSE2__)
    for (; i + 16 <= length; i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i word = _mm_or_si128(wordStarts(c), bytesInRange(c, '0', 10));
        const unsigned others = ~unsigned(_mm_movemask_epi8(word)) & 0xFFFFu;
        if (others)
            return i + std::size_t(std::countr_zero(others));
    }
#endif
    while (i < length && isWordChar(text[i]))
        ++i;
    return i;
}

// The next byte from i that is not Quiet, or length.
std::size_t nextLoudRibByte(const char* text, std::size_t i, std::size_t length) {
#if defined(__SSE2__)
    for (; i + 16 <= length; i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i stops = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('"')), _mm_cmpeq_epi8(c, _mm_set1_epi8('#'))),
            _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(c, _mm_set1_epi8('\r'))));
        const unsigned loud = unsigned(_mm_movemask_epi8(_mm_or_si128(stops, wordStarts(c))));
        if (loud)
            return i + std::size_t(std::countr_zero(loud));
    }
#endif
    while (i < length && kRibBytes[static_cast<unsigned char>(text[i])] == Quiet)
        ++i;
    return i;
}

// From a token boundary at i in code, past every token that cannot matter to a pass without
// styles or an awaited argument (numbers, blanks, brackets, other bytes): to the next word, string,
// comment or line end, or to length.
std::size_t skipQuietRib(const char* text, std::size_t i, std::size_t length) {
    const std::size_t start = i;
    for (;;) {
        i = nextLoudRibByte(text, i, length);
        if (i == length || kRibBytes[static_cast<unsigned char>(text[i])] == Stop)
            return i;
        // A letter: a word starts here unless the token before it goes on through it.
        if (i == start || !continuesToken(text[i - 1]))
            return i;
        i = wordEnd(text, i, length);
    }
}

// Remembers the last token, to tell whether a position is inside a comment or string.
class LastTokenSink : public ScanSink {
public:
    void token(std::size_t, std::size_t end, unsigned char style) override {
        m_end = end;
        m_style = style;
    }
    std::size_t m_end = 0;
    unsigned char m_style = 0;
};

} // namespace

DocumentLanguage languageForFileName(const QString& path) {
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("rib"))
        return DocumentLanguage::Rib;
    if (suffix == QLatin1String("sl") || suffix == QLatin1String("slh"))
        return DocumentLanguage::Sl;
    if (suffix == QLatin1String("h") && !path.isEmpty()) {
        const QDir folder = info.absoluteDir();
        if (!folder.entryList({QStringLiteral("*.sl"), QStringLiteral("*.SL")}, QDir::Files)
                 .isEmpty())
            return DocumentLanguage::Sl;
    }
    return DocumentLanguage::Plain;
}

int foldLevelFor(int depthAtStart, int depthAtEnd) {
    const int level = std::min(kFoldBase + std::max(depthAtStart, 0), kFoldMax);
    return depthAtEnd > depthAtStart ? level | kFoldHeader : level;
}

bool LanguageScanner::sameAhead(const LanguageScanner& o) const {
    return m_language == o.m_language && m_state == o.m_state && m_await == o.m_await &&
           m_pendingText == o.m_pendingText &&
           m_pendingLine - m_line == o.m_pendingLine - o.m_line &&
           m_pendingLevel == o.m_pendingLevel && m_slLastWord == o.m_slLastWord &&
           m_slShaderTypeWord == o.m_slShaderTypeWord && m_slCandidate == o.m_slCandidate &&
           m_slCandidateLine - m_line == o.m_slCandidateLine - o.m_line &&
           m_slParens == o.m_slParens && m_slShaderType == o.m_slShaderType &&
           m_slCandidateIsShader == o.m_slCandidateIsShader && m_slAwaitBrace == o.m_slAwaitBrace &&
           m_lineStart == o.m_lineStart;
}

void LanguageScanner::reset(const ScanState& state, int line) {
    m_state = state;
    m_line = line;
    m_await = Await::Nothing;
    m_pendingText.clear();
    m_slLastWord.clear();
    m_slCandidate.clear();
    m_slParens = 0;
    m_slShaderType = false;
    m_slCandidateIsShader = false;
    m_slAwaitBrace = false;
    m_lineStart = true;
}

void LanguageScanner::scan(const char* text, std::size_t length, ScanSink& sink, bool styles) {
    if (m_language == DocumentLanguage::Rib)
        scanRib(text, length, sink, styles);
    else
        scanSl(text, length, sink, styles);
}

void LanguageScanner::finish(ScanSink& sink) {
    flushPending(sink);
}

int LanguageScanner::outlineLevel() const {
    return int(std::count_if(m_state.kinds.begin(), m_state.kinds.end(),
                             [](char k) { return k == 'F' || k == 'W' || k == 'N'; }));
}

void LanguageScanner::flushPending(ScanSink& sink) {
    if (m_await != Await::Nothing && !m_pendingText.isEmpty())
        sink.outline(m_pendingLine, m_pendingLevel, m_pendingText);
    m_await = Await::Nothing;
    // Emptied, keeping its room: a pass sets it for every shader call of a document.
    if (!m_pendingText.isEmpty())
        m_pendingText.resize(0);
}

void LanguageScanner::appendPendingText(std::string_view before, std::string_view text,
                                        std::string_view after) {
    // One resize, which keeps the room of the texts before: no allocation per entry.
    const qsizetype at = m_pendingText.size();
    m_pendingText.resize(at + qsizetype(before.size() + text.size() + after.size()));
    char* out = m_pendingText.data() + at;
    out = std::copy(before.begin(), before.end(), out);
    out = std::copy(text.begin(), text.end(), out);
    std::copy(after.begin(), after.end(), out);
}

void LanguageScanner::lineEnded(std::size_t offset, ScanSink& sink) {
    sink.lineEnd(m_line, offset, m_state);
    ++m_line;
    m_lineStart = true;
}

void LanguageScanner::openBlock(char kind, std::size_t begin, std::size_t end, ScanSink& sink) {
    ++m_state.depth;
    if (m_state.kinds.size() == ScanState::kKeptKinds)
        m_state.kinds.erase(0, 1);
    m_state.kinds += kind;
    sink.block(begin, end, m_state.depth, true, true);
}

bool LanguageScanner::closeBlock(char kind, std::size_t begin, std::size_t end, ScanSink& sink) {
    bool matched = m_state.depth > 0;
    if (matched && !m_state.kinds.empty()) {
        const char open = m_state.kinds.back();
        matched = open == kind || (kind == 'A' && open == 'N');
        if (matched)
            m_state.kinds.pop_back();
    }
    // An end that closes nothing leaves the blocks as they are: the next end may still match.
    sink.block(begin, end, m_state.depth, false, matched);
    if (matched)
        --m_state.depth;
    return matched;
}

void LanguageScanner::ribArgument(char tokenKind, std::string_view text, ScanSink& sink) {
    switch (m_await) {
    case Await::Nothing:
        return;
    case Await::ShaderName:
        if (tokenKind == '"')
            appendPendingText(" \"", text, "\"");
        flushPending(sink);
        return;
    case Await::FrameNumber:
        if (tokenKind == '0')
            appendPendingText(" ", text, "");
        flushPending(sink);
        return;
    case Await::IdentifierClass:
        m_await = tokenKind == '"' && text == "identifier" ? Await::IdentifierName : Await::Nothing;
        return;
    case Await::IdentifierName:
        m_await = tokenKind == '"' && (text == "name" || text.ends_with(" name"))
                      ? Await::IdentifierValue
                      : Await::Nothing;
        return;
    case Await::IdentifierValue:
        if (tokenKind == '[')
            return;
        m_await = Await::Nothing;
        if (tokenKind == '"' && !m_state.kinds.empty() && m_state.kinds.back() == 'A') {
            m_state.kinds.back() = 'N';
            sink.outline(m_pendingLine, outlineLevel() - 1, bytes(text));
        }
        return;
    }
}

void LanguageScanner::ribWord(std::string_view word, std::size_t begin, std::size_t end,
                              ScanSink& sink, bool styles) {
    unsigned char style = RibStyle::Unknown;
    if (styles && wordKind(DocumentLanguage::Rib, word) == WordKind::Request)
        style = RibStyle::Request;
    flushPending(sink);

    char kind = 0;
    bool opens = false;
    if (word.size() > 5 && word.ends_with("Begin")) {
        kind = ribBlockKind(word.substr(0, word.size() - 5));
        opens = true;
    } else if (word.size() > 3 && word.ends_with("End")) {
        kind = ribBlockKind(word.substr(0, word.size() - 3));
    }
    if (kind && opens) {
        if (kind == 'F' || kind == 'W') {
            m_pendingText.resize(0);
            appendPendingText({}, word, {});
            m_pendingLine = m_line;
            m_pendingLevel = outlineLevel();
            m_await = kind == 'F' ? Await::FrameNumber : Await::Nothing;
            if (kind == 'W')
                sink.outline(m_line, m_pendingLevel, m_pendingText);
        }
        openBlock(kind, begin, end, sink);
    } else if (kind) {
        if (!closeBlock(kind, begin, end, sink))
            style = RibStyle::Unmatched;
    } else if (word == "Attribute") {
        m_await = Await::IdentifierClass;
        m_pendingLine = m_line;
    } else if (isShaderRequest(word)) {
        m_pendingText.resize(0);
        appendPendingText({}, word, {});
        m_pendingLine = m_line;
        m_pendingLevel = outlineLevel();
        m_await = Await::ShaderName;
    }
    if (styles)
        sink.token(begin, end, style);
}

void LanguageScanner::scanRib(const char* text, std::size_t length, ScanSink& sink, bool styles) {
    std::size_t i = 0;
    while (i < length) {
        if (!styles && m_await == Await::Nothing && m_state.mode == ScanState::Code) {
            i = skipQuietRib(text, i, length);
            if (i == length)
                break;
        }
        const std::size_t begin = i;
        const char c = text[i];
        if ((m_state.mode == ScanState::InString && !isLineEnd(c)) ||
            (m_state.mode == ScanState::Code && c == '"')) {
            const bool opened = m_state.mode == ScanState::Code;
            if (opened) {
                m_state.mode = ScanState::InString;
                ++i;
            }
            i = skipString(text, i, length, &m_state.mode);
            if (styles)
                sink.token(begin, i, RibStyle::String);
            if (m_state.mode == ScanState::Code) {
                // The string's text without its quotes, for the outline.
                const std::size_t from = opened ? begin + 1 : begin;
                ribArgument('"', std::string_view(text + from, i - 1 - from), sink);
            }
            continue;
        }
        if (isLineEnd(c)) {
            i += (c == '\r' && i + 1 < length && text[i + 1] == '\n') ? 2 : 1;
            if (styles)
                sink.token(begin, i, RibStyle::Default);
            lineEnded(i, sink);
            continue;
        }
        if (isBlank(c)) {
            while (i < length && isBlank(text[i]))
                ++i;
            if (styles)
                sink.token(begin, i, RibStyle::Default);
            continue;
        }
        if (c == '#' && m_state.mode == ScanState::Code) {
            // Comments run to the line end, which may be LF, CR LF or a lone CR.
            const char* lf = static_cast<const char*>(std::memchr(text + i, '\n', length - i));
            const std::size_t limit = lf ? std::size_t(lf - text) : length;
            const void* cr = std::memchr(text + i, '\r', limit - i);
            const std::size_t stop = cr ? std::size_t(static_cast<const char*>(cr) - text) : limit;
            const bool structure = i + 1 < length && text[i + 1] == '#';
            i = stop;
            if (styles)
                sink.token(begin, i, structure ? RibStyle::Structure : RibStyle::Comment);
            continue;
        }
        if (c == '[' || c == ']') {
            ++i;
            if (styles)
                sink.token(begin, i, RibStyle::Bracket);
            ribArgument(c, {}, sink);
            continue;
        }
        if (isDigit(c) || c == '-' || c == '+' || c == '.') {
            ++i;
            while (i < length && (isWordChar(text[i]) || text[i] == '.' ||
                                  ((text[i] == '-' || text[i] == '+') &&
                                   (text[i - 1] == 'e' || text[i - 1] == 'E'))))
                ++i;
            if (styles)
                sink.token(begin, i, RibStyle::Number);
            ribArgument('0', std::string_view(text + begin, i - begin), sink);
            continue;
        }
        if (isWordStart(c)) {
            i = wordEnd(text, i + 1, length);
            ribWord(std::string_view(text + begin, i - begin), begin, i, sink, styles);
            continue;
        }
        ++i;
        if (styles)
            sink.token(begin, i, RibStyle::Unknown);
        ribArgument('?', {}, sink);
    }
}

void LanguageScanner::slWord(std::string_view word, std::size_t begin, std::size_t end,
                             ScanSink& sink, bool styles) {
    const WordKind kind = wordKind(DocumentLanguage::Sl, word);
    if (styles)
        sink.token(begin, end, slWordStyle(kind));
    if (m_state.depth > 0 || m_slParens > 0)
        return;
    m_slAwaitBrace = false;
    if (kind == WordKind::ShaderType) {
        m_slShaderType = true;
        m_slShaderTypeWord = bytes(word);
    } else if (kind == WordKind::None || kind == WordKind::Builtin || kind == WordKind::Global) {
        // A function may take the name of a built-in or a global.
        m_slLastWord = bytes(word);
        m_slCandidateLine = m_line;
    }
}

void LanguageScanner::scanSl(const char* text, std::size_t length, ScanSink& sink, bool styles) {
    std::size_t i = 0;
    while (i < length) {
        const std::size_t begin = i;
        const char c = text[i];
        if (m_state.mode == ScanState::InComment) {
            while (i < length && !isLineEnd(text[i])) {
                if (text[i] == '*' && i + 1 < length && text[i + 1] == '/') {
                    i += 2;
                    m_state.mode = ScanState::Code;
                    break;
                }
                ++i;
            }
            if (styles && i > begin)
                sink.token(begin, i, SlStyle::Comment);
            if (i < length && m_state.mode == ScanState::InComment && isLineEnd(text[i])) {
                const std::size_t lineEnd = i;
                i += (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') ? 2 : 1;
                if (styles)
                    sink.token(lineEnd, i, SlStyle::Comment);
                lineEnded(i, sink);
            }
            continue;
        }
        if (m_state.mode == ScanState::InString || c == '"') {
            if (m_state.mode == ScanState::Code)
                ++i;
            m_state.mode = ScanState::InString;
            i = skipString(text, i, length, &m_state.mode);
            if (styles && i > begin)
                sink.token(begin, i, SlStyle::String);
            m_lineStart = false;
            // A string does not run on past its line in SL.
            m_state.mode = ScanState::Code;
            continue;
        }
        if (isLineEnd(c)) {
            i += (c == '\r' && i + 1 < length && text[i + 1] == '\n') ? 2 : 1;
            if (styles)
                sink.token(begin, i, SlStyle::Default);
            lineEnded(i, sink);
            continue;
        }
        if (isBlank(c)) {
            while (i < length && isBlank(text[i]))
                ++i;
            if (styles)
                sink.token(begin, i, SlStyle::Default);
            continue;
        }
        if (c == '/' && i + 1 < length && (text[i + 1] == '*' || text[i + 1] == '/')) {
            if (text[i + 1] == '*') {
                m_state.mode = ScanState::InComment;
                i += 2;
                if (styles)
                    sink.token(begin, i, SlStyle::Comment);
                continue;
            }
            while (i < length && !isLineEnd(text[i]))
                ++i;
            if (styles)
                sink.token(begin, i, SlStyle::Comment);
            continue;
        }
        if (m_state.mode == ScanState::InPreprocessor || (c == '#' && m_lineStart)) {
            // A preprocessor line, and the lines a backslash at its end continues.
            while (i < length && !isLineEnd(text[i]))
                ++i;
            if (styles && i > begin)
                sink.token(begin, i, SlStyle::Preprocessor);
            // A piece that ends inside the line leaves the rest of it to the next one (cut
            // after a blank, never after the backslash).
            const bool continued = i == length || (i > begin && text[i - 1] == '\\');
            m_state.mode = continued ? ScanState::InPreprocessor : ScanState::Code;
            m_lineStart = false;
            continue;
        }
        m_lineStart = false;
        if (isDigit(c) || (c == '.' && i + 1 < length && isDigit(text[i + 1]))) {
            ++i;
            while (i < length && (isWordChar(text[i]) || text[i] == '.' ||
                                  ((text[i] == '-' || text[i] == '+') &&
                                   (text[i - 1] == 'e' || text[i - 1] == 'E'))))
                ++i;
            if (styles)
                sink.token(begin, i, SlStyle::Number);
            continue;
        }
        if (isWordStart(c)) {
            while (i < length && isWordChar(text[i]))
                ++i;
            slWord(std::string_view(text + begin, i - begin), begin, i, sink, styles);
            continue;
        }
        ++i;
        unsigned char style = SlStyle::Operator;
        if (c == '{') {
            if (m_state.depth == 0 && m_slAwaitBrace && !m_slCandidate.isEmpty()) {
                sink.outline(m_slCandidateLine, 0,
                             m_slCandidateIsShader ? m_slCandidate : m_slCandidate + "()");
            }
            if (m_state.depth == 0) {
                m_slAwaitBrace = false;
                m_slShaderType = false;
                m_slCandidate.clear();
                m_slLastWord.clear();
            }
            openBlock('B', begin, i, sink);
        } else if (c == '}') {
            if (!closeBlock('B', begin, i, sink))
                style = SlStyle::Unmatched;
        } else if (m_state.depth == 0) {
            if (c == '(') {
                if (m_slParens++ == 0 && !m_slLastWord.isEmpty()) {
                    m_slCandidateIsShader = m_slShaderType;
                    m_slCandidate =
                        m_slShaderType ? m_slShaderTypeWord + ' ' + m_slLastWord : m_slLastWord;
                }
                m_slAwaitBrace = false;
            } else if (c == ')') {
                if (m_slParens > 0 && --m_slParens == 0)
                    m_slAwaitBrace = !m_slCandidate.isEmpty();
            } else if (m_slParens == 0) {
                // A prototype, a declaration or an expression: no body follows.
                m_slAwaitBrace = false;
                m_slCandidate.clear();
                m_slLastWord.clear();
                if (c == ';')
                    m_slShaderType = false;
            }
        }
        if (styles)
            sink.token(begin, i, style);
    }
}

ScanState::Mode modeAt(DocumentLanguage language, const ScanState& atLineStart,
                       std::string_view lineUpToCaret) {
    LanguageScanner scanner(language);
    scanner.reset(atLineStart);
    LastTokenSink sink;
    scanner.scan(lineUpToCaret.data(), lineUpToCaret.size(), sink, true);
    if (scanner.state().mode != ScanState::Code || sink.m_end != lineUpToCaret.size())
        return scanner.state().mode;
    // Line comments run to the line end without a mode of their own.
    const bool comment =
        language == DocumentLanguage::Rib
            ? sink.m_style == RibStyle::Comment || sink.m_style == RibStyle::Structure
            : sink.m_style == SlStyle::Comment || sink.m_style == SlStyle::Preprocessor;
    return comment ? ScanState::InComment : ScanState::Code;
}

} // namespace lumenfold
