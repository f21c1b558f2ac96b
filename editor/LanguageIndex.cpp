#include "LanguageIndex.h"

#include <algorithm>
#include <cstring>

namespace lumenfold {

namespace {

// The depth the fold margin shows: open blocks, and a comment that runs on to the next line.
int foldDepth(const ScanState& state) {
    return state.depth + (state.mode == ScanState::InComment ? 1 : 0);
}

class StyleSink : public ScanSink {
public:
    StyleSink(StyledLines& out, int depth)
        : m_out(out)
        , m_lineDepth(depth) {}
    bool styling = false;

    // Where the piece being scanned starts in the styled text.
    std::size_t base = 0;

    void token(std::size_t begin, std::size_t end, unsigned char style) override {
        std::fill(m_out.styles.begin() + std::ptrdiff_t(base + begin),
                  m_out.styles.begin() + std::ptrdiff_t(base + end), style);
    }
    void lineEnd(int, std::size_t, const ScanState& state) override {
        const int depth = foldDepth(state);
        if (styling) {
            m_out.levels.push_back(foldLevelFor(m_lineDepth, depth));
            m_out.lineStates.push_back(state);
        }
        m_lineDepth = depth;
    }
    int lineDepth() const { return m_lineDepth; }

private:
    StyledLines& m_out;
    int m_lineDepth;
};

class MatchSink : public ScanSink {
public:
    explicit MatchSink(std::size_t at)
        : m_at(at) {}
    BlockMatch result;
    bool stop = false;
    // Where the piece being scanned starts in the text.
    std::size_t base = 0;

    void block(std::size_t begin, std::size_t end, int depth, bool opens, bool matched) override {
        begin += base;
        end += base;
        if (result.onBlock) {
            // Searching forward for the end at the same depth.
            if (!opens && matched && depth == m_depth) {
                result.matched = true;
                result.partnerBegin = begin;
                result.partnerEnd = end;
                stop = true;
            }
            return;
        }
        const bool here = begin <= m_at && m_at < end;
        if (opens) {
            if (here) {
                result.onBlock = true;
                result.begin = begin;
                result.end = end;
                m_depth = depth;
            } else {
                m_open.push_back({begin, end});
            }
            return;
        }
        if (here) {
            result.onBlock = true;
            result.begin = begin;
            result.end = end;
            if (matched && !m_open.empty()) {
                result.matched = true;
                result.partnerBegin = m_open.back().first;
                result.partnerEnd = m_open.back().second;
            }
            stop = true;
            return;
        }
        if (matched && !m_open.empty())
            m_open.pop_back();
    }
    void lineEnd(int, std::size_t offset, const ScanState&) override {
        // Nothing at the position after its own line: stop there.
        if (!result.onBlock && offset + base > m_at)
            stop = true;
    }

private:
    std::size_t m_at;
    int m_depth = 0;
    std::vector<std::pair<std::size_t, std::size_t>> m_open;
};

} // namespace

const Checkpoint* DocumentIndex::checkpointAtOrBefore(int line) const {
    auto it = std::upper_bound(checkpoints.begin(), checkpoints.end(), line,
                               [](int l, const Checkpoint& c) { return l < c.line; });
    return it == checkpoints.begin() ? nullptr : &*std::prev(it);
}

void DocumentIndex::truncateFrom(int line) {
    const Checkpoint* keep = checkpointAtOrBefore(line);
    const int from = keep ? keep->line : 0;
    checkpoints.erase(std::upper_bound(checkpoints.begin(), checkpoints.end(), from,
                                       [](int l, const Checkpoint& c) { return l < c.line; }),
                      checkpoints.end());
    outline.erase(std::lower_bound(outline.begin(), outline.end(), from,
                                   [](const OutlineEntry& e, int l) { return e.line < l; }),
                  outline.end());
    outlineLeftOut = 0;
}

IndexBuilder::IndexBuilder(DocumentLanguage language, DocumentIndex index)
    : m_scanner(language)
    , m_index(std::move(index)) {
    if (m_index.checkpoints.empty())
        m_index.checkpoints.push_back({});
    const Checkpoint& start = m_index.checkpoints.back();
    m_scanner.reset(start.state, start.line);
}

void IndexBuilder::feed(const char* text, std::size_t length) {
    m_scanner.scan(text, length, *this, false);
}

bool IndexBuilder::feedInSteps(const char* text, std::size_t left,
                               const std::atomic<bool>& cancelled) {
    while (left > 0) {
        if (cancelled.load(std::memory_order_relaxed))
            return false;
        std::size_t step = left;
        if (left > kStep) {
            const void* lf = std::memchr(text + kStep, '\n', left - kStep);
            if (lf)
                step = std::size_t(static_cast<const char*>(lf) - text) + 1;
        }
        feed(text, step);
        text += step;
        left -= step;
    }
    return true;
}

DocumentIndex IndexBuilder::finish() {
    m_scanner.finish(*this);
    return std::move(m_index);
}

void IndexBuilder::lineEnd(int line, std::size_t, const ScanState& state) {
    if ((line + 1) % DocumentIndex::kCheckpointLines == 0)
        m_index.checkpoints.push_back({line + 1, state});
}

void IndexBuilder::outline(int line, int level, const QByteArray& text) {
    if (int(m_index.outline.size()) < DocumentIndex::kMaxOutline)
        m_index.outline.push_back({line, level, text});
    else
        ++m_index.outlineLeftOut;
}

StyledLines styleLines(DocumentLanguage language, const ScanState& state, const char* text,
                       std::size_t length, std::size_t styleFrom) {
    StyledLines out;
    styleLinesInto(out, language, state, text, length, styleFrom);
    return out;
}

namespace {

// Styles text from the current place of its first line (lineOffset bytes into it), in pieces cut
// after a blank or tab about every kLineCutBytes up to that line's end, each cut appended to cuts.
void styleInPieces(StyledLines& out, LanguageScanner& scanner, StyleSink& sink, const char* text,
                   std::size_t length, std::size_t lineOffset, std::vector<LineCut>* cuts,
                   const std::vector<LineCut>* oldCuts) {
    const auto lineEnd =
        std::find_if(text, text + length, [](char c) { return c == '\n' || c == '\r'; });
    const std::size_t firstLineEnd = std::size_t(lineEnd - text);
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t at = 0;
    auto old = oldCuts ? oldCuts->begin() : std::vector<LineCut>::const_iterator();
    out.metOldCut = StyledLines::npos;
    while (cuts && firstLineEnd - at > 2 * kLineCutBytes) {
        const char* piece = text + at;
        std::size_t cut = kLineCutBytes;
        while (cut > 0 && !blank(piece[cut - 1]))
            --cut;
        if (cut == 0) {
            // No blank in the piece: after the next one, if the line has one.
            const char* next = std::find_if(piece + kLineCutBytes, text + firstLineEnd, blank);
            if (next == text + firstLineEnd)
                break;
            cut = std::size_t(next - piece) + 1;
        }
        // An old cut close by is taken instead, to see whether styling meets it.
        while (oldCuts && old != oldCuts->end() && old->offset <= lineOffset + at)
            ++old;
        const bool atOld = oldCuts && old != oldCuts->end() &&
                           old->offset - lineOffset - at <= 2 * kLineCutBytes &&
                           old->offset - lineOffset < firstLineEnd;
        if (atOld)
            cut = old->offset - lineOffset - at;
        sink.base = at;
        scanner.scan(piece, cut, sink, true);
        at += cut;
        cuts->push_back({lineOffset + at, scanner, sink.lineDepth()});
        if (atOld && sink.lineDepth() == old->lineDepth && scanner.sameAhead(old->scanner)) {
            // From here the line is as it was, and so are its styles.
            out.metOldCut = at;
            out.styles.resize(at);
            out.endState = scanner.state();
            return;
        }
    }
    sink.base = at;
    scanner.scan(text + at, length - at, sink, true);
    // The document's last line has no line end.
    if (length > 0 && text[length - 1] != '\n' && text[length - 1] != '\r')
        out.levels.push_back(foldLevelFor(sink.lineDepth(), foldDepth(scanner.state())));
    out.endState = scanner.state();
}

} // namespace

void styleLinesInto(StyledLines& out, DocumentLanguage language, const ScanState& state,
                    const char* text, std::size_t length, std::size_t styleFrom,
                    std::vector<LineCut>* cuts, const std::vector<LineCut>* oldCuts) {
    styleFrom = std::min(styleFrom, length);
    out.styles.assign(length - styleFrom, 0);
    out.levels.clear();
    out.lineStates.clear();
    LanguageScanner scanner(language);
    scanner.reset(state);
    StyleSink sink(out, foldDepth(state));
    scanner.scan(text, styleFrom, sink, false);
    sink.styling = true;
    out.lineStates.push_back(scanner.state());
    styleInPieces(out, scanner, sink, text + styleFrom, length - styleFrom, 0, cuts, oldCuts);
}

void styleLinesFromCut(StyledLines& out, const LineCut& cut, const ScanState& lineStartState,
                       const char* text, std::size_t length, std::vector<LineCut>* cuts,
                       const std::vector<LineCut>* oldCuts) {
    out.styles.assign(length, 0);
    out.levels.clear();
    out.lineStates.clear();
    LanguageScanner scanner = cut.scanner;
    StyleSink sink(out, cut.lineDepth);
    sink.styling = true;
    out.lineStates.push_back(lineStartState);
    styleInPieces(out, scanner, sink, text, length, cut.offset, cuts, oldCuts);
}

BlockMatch matchBlock(DocumentLanguage language, const ScanState& state, const char* text,
                      std::size_t length, std::size_t at) {
    LanguageScanner scanner(language);
    scanner.reset(state);
    MatchSink sink(at);
    // Line by line, so that the search ends as soon as the sink has its answer.
    while (sink.base < length && !sink.stop) {
        const char* lf =
            static_cast<const char*>(std::memchr(text + sink.base, '\n', length - sink.base));
        const std::size_t to = lf ? std::size_t(lf - text) + 1 : length;
        scanner.scan(text + sink.base, to - sink.base, sink, false);
        sink.base = to;
    }
    return sink.result;
}

std::size_t scanPieceCut(const char* text, std::size_t length) {
    std::size_t blank = 0;
    for (std::size_t i = length; i > 0; --i) {
        const char c = text[i - 1];
        // A CR is a line end only where the next byte is known not to be its LF.
        if (c == '\n' || (c == '\r' && i < length && text[i] != '\n'))
            return i;
        if (blank == 0 && (c == ' ' || c == '\t'))
            blank = i;
    }
    if (blank > 0)
        return blank;
    return length > 0 && text[length - 1] == '\r' ? length - 1 : length;
}

} // namespace lumenfold
