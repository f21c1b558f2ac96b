#include "LanguageSupport.h"

#include "FileIndexPass.h"
#include "LanguageLexer.h"
#include "TSRichEdit.h"

#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <malloc.h>

namespace lumenfold {

namespace {

using Sci = QsciScintillaBase;

// How far back from a line the styling goes to find a known state before it guesses one.
constexpr int kCatchUpLines = 16384;
// Lines styled at once for a request beyond the screen (folding a long block asks line by line).
constexpr int kBurstLines = 2000;
// Extra lines styled below the screen, for the fold marks of the last line shown.
constexpr int kBelowScreen = 2;
// How far the block match looks: forward in bytes, backward in lines.
constexpr qsizetype kMatchBytes = 1 << 20;
constexpr int kMatchLines = 20000;
// The pieces the background pass copies, and the parts the worker scans between two looks at
// whether it was cancelled (so that a cancel, on the next keystroke, waits for little).
constexpr qsizetype kScanPiece = 256 << 10;
constexpr int kScanPiecesAhead = 2;
// A long line is cut after a blank found within this many bytes of the piece's end.
constexpr qsizetype kBlankSearch = 4096;
constexpr int kScanDelayMs = 300;
// Documents up to this size are styled whole as far as Scintilla asks, as its own lexers do.
constexpr qsizetype kSmallDocument = 1 << 20;
// The text copied for styling and its styles are kept for the next styling up to this size;
// larger ones (a long line's) only while typing goes on, until this long after the last.
constexpr qsizetype kKeptStylingBytes = qsizetype(4) << 20;
constexpr int kReleaseStylingMs = 2000;
// The caret's line is read for completion only up to this length.
constexpr qsizetype kMaxCompletionLine = 64 << 10;

// Scintilla's text range of SCI_GETTEXTRANGE.
struct TextRange {
    long cpMin;
    long cpMax;
    char* text;
};

long rgb(const QColor& c) {
    return long(c.red()) | (long(c.green()) << 8) | (long(c.blue()) << 16);
}

bool isWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

void LineSet::add(int from, int to) {
    if (from >= to)
        return;
    auto it = m_ranges.upper_bound(from);
    if (it != m_ranges.begin() && std::prev(it)->second >= from) {
        --it;
        from = it->first;
        to = std::max(to, it->second);
        it = m_ranges.erase(it);
    }
    while (it != m_ranges.end() && it->first <= to) {
        to = std::max(to, it->second);
        it = m_ranges.erase(it);
    }
    m_ranges.emplace(from, to);
}

void LineSet::erase(int from, int to) {
    if (from >= to)
        return;
    auto it = m_ranges.upper_bound(from);
    if (it != m_ranges.begin() && std::prev(it)->second > from)
        --it;
    while (it != m_ranges.end() && it->first < to) {
        const int a = it->first;
        const int b = it->second;
        it = m_ranges.erase(it);
        if (a < from)
            m_ranges.emplace(a, from);
        if (b > to) {
            m_ranges.emplace(to, b);
            break;
        }
    }
}

void LineSet::erase(const LineSet& other) {
    for (const auto& [from, to] : other.m_ranges)
        erase(from, to);
}

bool LineSet::contains(int line) const {
    auto it = m_ranges.upper_bound(line);
    return it != m_ranges.begin() && std::prev(it)->second > line;
}

std::vector<std::pair<int, int>> LineSet::gaps(int from, int to) const {
    std::vector<std::pair<int, int>> out;
    auto it = m_ranges.upper_bound(from);
    if (it != m_ranges.begin() && std::prev(it)->second > from)
        from = std::prev(it)->second;
    while (from < to) {
        if (it == m_ranges.end() || it->first >= to) {
            out.emplace_back(from, to);
            break;
        }
        if (it->first > from)
            out.emplace_back(from, it->first);
        from = it->second;
        ++it;
    }
    return out;
}

int LineSet::firstGap() const {
    auto it = m_ranges.begin();
    return it != m_ranges.end() && it->first == 0 ? it->second : 0;
}

// One pass over the text on a worker thread. This thread copies the text in pieces, a few
// ahead of the worker; an edit cancels the pass by deleting it. The worker stops within the
// step it is on and frees what it built by itself: the deletion does not wait for it (its
// thread is joined at the next pass or when the support goes), so a keystroke never does.
// The pass over a file being loaded reads the file itself instead: it runs beside the load,
// and this thread copies nothing.
class BackgroundScan : public QObject {
public:
    // From `from` (a checkpoint's line start) to the end of the editor's text, continuing base.
    BackgroundScan(LanguageSupport* owner, DocumentLanguage language, DocumentIndex base,
                   qsizetype from)
        : m_owner(owner)
        , m_shared(std::make_shared<Shared>())
        , m_next(from)
        , m_end(owner->m_edit->TextLength()) {
        m_shared->scan = this;
        m_thread = std::thread([shared = m_shared, language, base = std::move(base)]() mutable {
            IndexBuilder builder(language, std::move(base));
            for (;;) {
                QByteArray piece;
                {
                    std::unique_lock lock(shared->mutex);
                    shared->ready.wait(lock, [&] {
                        return shared->cancelled || shared->closed || !shared->pieces.empty();
                    });
                    if (shared->cancelled)
                        return;
                    if (shared->pieces.empty())
                        break;
                    piece = std::move(shared->pieces.front());
                    shared->pieces.pop_front();
                }
                post(shared, [](BackgroundScan* scan) { scan->feed(); });
                if (!builder.feedInSteps(piece.constData(), std::size_t(piece.size()),
                                         shared->cancelled))
                    return;
            }
            auto result = std::make_shared<DocumentIndex>(builder.finish());
            post(shared, [result](BackgroundScan* scan) {
                scan->m_owner->scanFinished(std::move(*result));
            });
        });
        feed();
    }

    // Over a file that the editor is loading, by a pass that reads the file itself.
    BackgroundScan(LanguageSupport* owner, std::unique_ptr<FileIndexPass> pass)
        : m_owner(owner)
        , m_shared(std::make_shared<Shared>())
        , m_next(0)
        , m_end(0)
        , m_filePass(std::move(pass)) {
        m_shared->scan = this;
        m_filePass->CallWhenEnded([shared = m_shared] {
            post(shared, [](BackgroundScan* scan) {
                FileIndexPass::Result result = scan->m_filePass->Take();
                scan->m_owner->fileScanFinished(std::move(result.index), result.bytesRead);
            });
        });
    }

    ~BackgroundScan() override {
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->cancelled = true;
            m_shared->scan = nullptr;
        }
        m_shared->ready.notify_all();
        if (m_thread.joinable())
            m_owner->m_endedScans.push_back(std::move(m_thread));
        if (m_filePass)
            m_owner->m_endedFilePasses.push_back(std::move(m_filePass));
    }

    // The worker's thread, for the owner to join once it has ended by itself.
    std::thread takeThread() { return std::move(m_thread); }
    std::unique_ptr<FileIndexPass> takeFilePass() { return std::move(m_filePass); }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<QByteArray> pieces;
        BackgroundScan* scan = nullptr; // null once the scan is cancelled
        bool closed = false;
        std::atomic<bool> cancelled = false;
    };

    // Calls on the worker's scan, unless it has been cancelled: the scan clears its pointer
    // under the lock before it goes, and its going drops calls posted before.
    template <typename Call> static void post(const std::shared_ptr<Shared>& shared, Call call) {
        std::lock_guard lock(shared->mutex);
        if (BackgroundScan* scan = shared->scan)
            QMetaObject::invokeMethod(
                scan, [scan, call = std::move(call)]() mutable { call(scan); },
                Qt::QueuedConnection);
    }

    // Where the piece from m_next ends: at a line start, or after a blank inside a long line.
    qsizetype pieceEnd() const {
        const qsizetype target = std::min(m_next + kScanPiece, m_end);
        if (target >= m_end)
            return m_end;
        const qsizetype start = m_owner->lineStart(m_owner->lineOf(target));
        if (start > m_next)
            return start;
        TSRichEdit* edit = m_owner->m_edit;
        const qsizetype limit = std::min(target + kBlankSearch, m_end);
        for (qsizetype at = target; at < limit; ++at) {
            const char c = char(edit->SendScintilla(Sci::SCI_GETCHARAT, ulong(at)));
            if (c == ' ' || c == '\t')
                return at + 1;
        }
        return limit;
    }

    void feed() {
        for (;;) {
            {
                std::lock_guard lock(m_shared->mutex);
                if (m_next >= m_end) {
                    m_shared->closed = true;
                    break;
                }
                if (int(m_shared->pieces.size()) >= kScanPiecesAhead)
                    return;
            }
            const qsizetype end = pieceEnd();
            QByteArray piece = m_owner->copyText(m_next, end);
            m_next = end;
            std::lock_guard lock(m_shared->mutex);
            m_shared->pieces.push_back(std::move(piece));
            m_shared->ready.notify_one();
        }
        m_shared->ready.notify_one();
    }

    LanguageSupport* m_owner;
    std::shared_ptr<Shared> m_shared;
    qsizetype m_next;
    qsizetype m_end;
    std::unique_ptr<FileIndexPass> m_filePass;
    std::thread m_thread;
};

LanguageSupport::LanguageSupport(TSRichEdit* edit, QObject* parent)
    : QObject(parent)
    , m_edit(edit)
    , m_scanDelay(new QTimer(this))
    , m_releaseStyling(new QTimer(this)) {
    m_releaseStyling->setSingleShot(true);
    m_releaseStyling->setInterval(kReleaseStylingMs);
    connect(m_releaseStyling, &QTimer::timeout, this, &LanguageSupport::releaseStylingBuffers);
    m_scanDelay->setSingleShot(true);
    m_scanDelay->setInterval(kScanDelayMs);
    connect(m_scanDelay, &QTimer::timeout, this, &LanguageSupport::startScan);
    connect(edit, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char*, int length) {
                if ((type & (Sci::SC_MOD_BEFOREINSERT | Sci::SC_MOD_BEFOREDELETE)) && length > 0)
                    textChanging(position, (type & Sci::SC_MOD_BEFOREINSERT) ? length : -length);
            });
    connect(edit, &TSRichEdit::BulkChanged, this, &LanguageSupport::TextReplaced);
    connect(edit, &TSRichEdit::LoadStarted, this, &LanguageSupport::loadStarted);
    connect(edit, &TSRichEdit::LoadFinished, this, &LanguageSupport::loadFinished);
    connect(edit, &TSRichEdit::SelectionMoved, this, &LanguageSupport::markMatch);
    connect(edit, &QsciScintillaBase::SCN_CHARADDED, this, &LanguageSupport::charAdded);
    // The tips and lists are our own; QScintilla's would look for API files.
    edit->setCallTipsStyle(QsciScintilla::CallTipsNone);
    edit->setAutoCompletionSource(QsciScintilla::AcsNone);
    edit->SendScintilla(Sci::SCI_AUTOCSETIGNORECASE, 0UL);
    edit->SendScintilla(Sci::SCI_AUTOCSETCANCELATSTART, 0UL);
    edit->SendScintilla(Sci::SCI_SETAUTOMATICFOLD,
                        ulong(Sci::SC_AUTOMATICFOLD_SHOW | Sci::SC_AUTOMATICFOLD_CLICK |
                              Sci::SC_AUTOMATICFOLD_CHANGE));
    edit->SendScintilla(Sci::SCI_SETFOLDFLAGS, 16UL); // a line under a folded block
    edit->SendScintilla(Sci::SCI_INDICSETSTYLE, ulong(kMatchIndicator),
                        long(Sci::INDIC_STRAIGHTBOX));
    edit->SendScintilla(Sci::SCI_INDICSETALPHA, ulong(kMatchIndicator), 90L);
    edit->SendScintilla(Sci::SCI_INDICSETOUTLINEALPHA, ulong(kMatchIndicator), 200L);
    edit->SendScintilla(Sci::SCI_INDICSETUNDER, ulong(kMatchIndicator), 1L);
}

LanguageSupport::~LanguageSupport() {
    m_scan.reset();
    joinEndedScans();
    if (m_lexer)
        m_edit->setLexer(nullptr);
}

bool LanguageSupport::active() const {
    return m_lexer != nullptr;
}

void LanguageSupport::SetAppearance(const QFont& font, const QColor& paper, const QColor& ink) {
    m_font = font;
    m_paper = paper;
    m_ink = ink;
    applyLexer();
}

void LanguageSupport::SetLanguage(DocumentLanguage language) {
    if (language == m_language)
        return;
    m_language = language;
    applyLexer();
    TextReplaced();
}

void LanguageSupport::SetHighlighting(bool on) {
    if (on == m_highlighting)
        return;
    m_highlighting = on;
    applyLexer();
}

void LanguageSupport::SetLineNumbers(bool on) {
    m_lineNumbers = on;
    m_lineNumberDigits = 0;
    updateLineNumberWidth();
}

void LanguageSupport::SetFoldMargin(bool on) {
    m_foldMargin = on;
    applyLexer();
}

void LanguageSupport::applyLexer() {
    const bool want = m_highlighting && m_language != DocumentLanguage::Plain;
    if (m_lexer) {
        m_edit->setLexer(nullptr);
        delete m_lexer;
        m_lexer = nullptr;
    }
    m_edit->SetStyleBytes(want);
    m_styled.clear();
    m_guessed.clear();
    m_cutLine = -1;
    m_lineCuts.clear();
    forgetCutsAfter();
    m_after.line = -1;
    m_windowStates.clear();
    const StyleColours colours = deriveStyleColours(m_language, m_paper, m_ink);
    if (want) {
        m_lexer = new LanguageLexer(
            m_language, colours, m_font, [this](int position) { styleNeeded(position); }, this);
        m_edit->setLexer(m_lexer);
    } else {
        m_edit->setFont(m_font);
        m_edit->setPaper(m_paper);
        m_edit->setColor(m_ink);
    }
    m_edit->setCaretForegroundColor(m_ink);
    m_edit->setMarginsBackgroundColor(m_paper);
    m_edit->setMarginsForegroundColor(colours.dim);
    m_edit->setMarginsFont(m_font);
    m_edit->SendScintilla(Sci::SCI_INDICSETFORE, ulong(kMatchIndicator), rgb(colours.dim));

    constexpr ulong kFoldMarginNumber = 2;
    const bool folding = want && m_foldMargin;
    m_edit->SendScintilla(Sci::SCI_SETMARGINTYPEN, kFoldMarginNumber, long(Sci::SC_MARGIN_SYMBOL));
    m_edit->SendScintilla(Sci::SCI_SETMARGINMASKN, kFoldMarginNumber, long(Sci::SC_MASK_FOLDERS));
    m_edit->SendScintilla(Sci::SCI_SETMARGINSENSITIVEN, kFoldMarginNumber, long(folding));
    m_edit->SendScintilla(Sci::SCI_SETMARGINWIDTHN, kFoldMarginNumber, folding ? 14L : 0L);
    m_edit->SendScintilla(Sci::SCI_SETFOLDMARGINCOLOUR, 1UL, rgb(m_paper));
    m_edit->SendScintilla(Sci::SCI_SETFOLDMARGINHICOLOUR, 1UL, rgb(m_paper));
    const std::pair<int, int> marks[] = {
        {Sci::SC_MARKNUM_FOLDEROPEN, Sci::SC_MARK_BOXMINUS},
        {Sci::SC_MARKNUM_FOLDER, Sci::SC_MARK_BOXPLUS},
        {Sci::SC_MARKNUM_FOLDERSUB, Sci::SC_MARK_VLINE},
        {Sci::SC_MARKNUM_FOLDERTAIL, Sci::SC_MARK_LCORNER},
        {Sci::SC_MARKNUM_FOLDEREND, Sci::SC_MARK_BOXPLUSCONNECTED},
        {Sci::SC_MARKNUM_FOLDEROPENMID, Sci::SC_MARK_BOXMINUSCONNECTED},
        {Sci::SC_MARKNUM_FOLDERMIDTAIL, Sci::SC_MARK_TCORNER},
    };
    for (const auto& [number, symbol] : marks) {
        m_edit->SendScintilla(Sci::SCI_MARKERDEFINE, ulong(number), long(symbol));
        m_edit->SendScintilla(Sci::SCI_MARKERSETFORE, ulong(number), rgb(m_paper));
        m_edit->SendScintilla(Sci::SCI_MARKERSETBACK, ulong(number), rgb(colours.dim));
    }
    if (!want)
        m_edit->SendScintilla(Sci::SCI_FOLDALL, ulong(Sci::SC_FOLDACTION_EXPAND));
    m_lineNumberDigits = 0;
    updateLineNumberWidth();
}

void LanguageSupport::updateLineNumberWidth() {
    // Only on a change: Scintilla lays out every line again after any margin setting.
    if (!m_lineNumbers) {
        if (m_lineNumberDigits != -1) {
            m_edit->setMarginLineNumbers(0, false);
            m_edit->setMarginWidth(0, 0);
            m_lineNumberDigits = -1;
        }
        return;
    }
    const int digits = int(QString::number(m_edit->SendScintilla(Sci::SCI_GETLINECOUNT)).size());
    if (digits == m_lineNumberDigits)
        return;
    m_lineNumberDigits = digits;
    m_edit->setMarginLineNumbers(0, true);
    m_edit->setMarginWidth(0, QString(std::max(digits, 3) + 1, QLatin1Char('9')));
}

void LanguageSupport::TextReplaced() {
    // Just after a load, what it started stands: the pass over the loaded file, or its index.
    if (std::exchange(m_loadJustFinished, false))
        return;
    m_scan.reset();
    forgetIndex();
    forgetStyling();
    if (m_language == DocumentLanguage::Plain) {
        m_scanDelay->stop();
        return;
    }
    // Right away: a freshly loaded document has no edits to wait for.
    startScan();
}

void LanguageSupport::forgetIndex() {
    m_index = {};
    m_validThrough = 0;
    m_indexCurrent = false;
}

void LanguageSupport::forgetStyling() {
    m_styled.clear();
    m_guessed.clear();
    m_cutLine = -1;
    m_lineCuts.clear();
    forgetCutsAfter();
    m_after.line = -1;
    m_windowStates.clear();
    clearMarks();
    m_lineNumberDigits = 0;
    updateLineNumberWidth();
    if (active())
        resetEndStyled();
}

void LanguageSupport::loadStarted(const QString& path, FileLoad* load) {
    m_scan.reset();
    joinEndedScans();
    m_scanDelay->stop();
    forgetIndex();
    forgetStyling();
    m_loadedScan.reset();
    m_loading = true;
    if (m_language == DocumentLanguage::Plain)
        return;
    // The pass the load began with it (at start-up), if it is for this language.
    std::unique_ptr<FileIndexPass> pass = load ? load->TakeIndexPass() : nullptr;
    if (!pass || pass->Language() != m_language)
        pass = std::make_unique<FileIndexPass>(path, m_language);
    m_scan = std::make_unique<BackgroundScan>(this, std::move(pass));
}

void LanguageSupport::releaseStylingBuffers() {
    m_releaseStyling->stop();
    if (m_styleText.capacity() <= kKeptStylingBytes)
        return;
    m_styleText = QByteArray();
    m_styleOut.styles = {};
    // Freed blocks this large may stay in the heap, resident: hand their pages back.
    ::malloc_trim(0);
}

void LanguageSupport::loadFinished(bool loaded) {
    m_loading = false;
    // What the load's styling of a long line copied is not needed once it is shown.
    releaseStylingBuffers();
    if (!loaded) {
        m_scan.reset();
        m_loadedScan.reset();
        return;
    }
    // The editor now shows the new document.
    forgetStyling();
    if (m_loadedScan) {
        auto [index, bytesRead] = std::move(*m_loadedScan);
        m_loadedScan.reset();
        useFileScan(std::move(index), bytesRead);
    }
    m_loadJustFinished = true;
}

void LanguageSupport::fileScanFinished(DocumentIndex index, qint64 bytesRead) {
    retireFinishedScan();
    if (m_loading)
        m_loadedScan.emplace(std::move(index), bytesRead); // for when the text is there
    else
        useFileScan(std::move(index), bytesRead);
}

void LanguageSupport::useFileScan(DocumentIndex index, qint64 bytesRead) {
    // The file as read must be the text as loaded; otherwise the pass is done over the text.
    if (bytesRead == m_edit->TextLength())
        applyIndex(std::move(index));
    else
        startScan();
}

qsizetype LanguageSupport::lineStart(int line) const {
    return m_edit->SendScintilla(Sci::SCI_POSITIONFROMLINE, ulong(line));
}

int LanguageSupport::lineOf(qsizetype position) const {
    return int(m_edit->SendScintilla(Sci::SCI_LINEFROMPOSITION, ulong(position)));
}

QByteArray LanguageSupport::copyText(qsizetype from, qsizetype to) const {
    QByteArray bytes;
    copyTextInto(bytes, from, to);
    return bytes;
}

void LanguageSupport::copyTextInto(QByteArray& out, qsizetype from, qsizetype to) const {
    // A copy, not a pointer into the buffer: a pointer across the gap would move the gap, which
    // far from the caret costs a copy of everything in between.
    out.resize(std::max<qsizetype>(to - from, 0));
    if (to <= from)
        return;
    // SCI_GETTEXTRANGE writes a terminating zero after the text, where QByteArray keeps its own.
    TextRange range{long(from), long(to), out.data()};
    m_edit->SendScintilla(Sci::SCI_GETTEXTRANGE, 0UL, &range);
}

void LanguageSupport::resetEndStyled() {
    // Scintilla asks for styles only below the point where its styling ended: keep that point
    // at the first line not styled, so that every unstyled line it shows is asked for.
    m_edit->SendScintilla(Sci::SCI_STARTSTYLING, ulong(lineStart(m_styled.firstGap())), 0L);
}

LanguageSupport::Start LanguageSupport::startFor(int line) const {
    if (line >= m_windowFirst && line - m_windowFirst < int(m_windowStates.size()))
        return {line, m_windowStates[std::size_t(line - m_windowFirst)], m_windowExact};
    Start best{line, {}, line == 0};
    bool found = line == 0;
    if (m_after.line >= 0 && m_after.line <= line && line - m_after.line <= kCatchUpLines) {
        best = m_after;
        found = true;
    }
    if (const Checkpoint* checkpoint = m_index.checkpointAtOrBefore(line)) {
        const bool valid = checkpoint->line <= m_validThrough;
        const bool near = line - checkpoint->line <= kCatchUpLines;
        if (near && (!found || (checkpoint->line > best.line && (valid || !best.exact)))) {
            best = {checkpoint->line, checkpoint->state, valid};
            found = true;
        }
    }
    return best;
}

void LanguageSupport::styleNeeded(int position) {
    // Setting a fold level may make Scintilla look for the end of the block, which asks for
    // styles again: the lines not styled yet simply count as outside the block.
    if (!active() || m_styling)
        return;
    const QScopedValueRollback styling(m_styling, true);
    const int lines = int(m_edit->SendScintilla(Sci::SCI_GETLINECOUNT));
    const int wanted = std::min(lineOf(position) + 1, lines);
    const int top = int(m_edit->SendScintilla(
        Sci::SCI_DOCLINEFROMVISIBLE, ulong(m_edit->SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE))));
    const int onScreen = int(m_edit->SendScintilla(Sci::SCI_LINESONSCREEN));
    const int bottom = std::min(
        lines, int(m_edit->SendScintilla(
                   Sci::SCI_DOCLINEFROMVISIBLE,
                   ulong(m_edit->SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE) + onScreen))) +
                   1 + kBelowScreen);
    std::vector<std::pair<int, int>> ranges;
    if (m_edit->TextLength() <= kSmallDocument)
        ranges.emplace_back(0, wanted);
    // The lines shown, and for a request below them (folding, a caller that wants more) the
    // lines it reaches, in a burst.
    ranges.emplace_back(std::min(top, wanted), std::max(std::min(bottom, lines), 0));
    if (wanted > bottom)
        ranges.emplace_back(std::max(wanted - 1, bottom),
                            std::min(lines, std::max(wanted - 1, bottom) + kBurstLines));
    for (const auto& [from, to] : ranges)
        for (const auto& [a, b] : m_styled.gaps(from, to))
            styleLines(a, b);
    resetEndStyled();
}

void LanguageSupport::styleLines(int from, int to) {
    Start start = startFor(from);
    if (start.line < from - kCatchUpLines || start.line > from)
        start = {from, {}, from == 0};
    qsizetype styleFrom = lineStart(from);
    const qsizetype end = lineStart(to);
    StyledLines& styled = m_styleOut;
    const bool resume = from == m_cutLine && !m_lineCuts.empty() && styleFrom == m_cutLineStart &&
                        start.line == m_cutLineStartState.line &&
                        start.state == m_cutLineStartState.state &&
                        start.exact == m_cutLineStartState.exact;
    if (resume) {
        // The rest of the long line from its last cut before the change, and the lines after.
        const LineCut cut = m_lineCuts.back();
        styleFrom += qsizetype(cut.offset);
        copyTextInto(m_styleText, styleFrom, end);
        lumenfold::styleLinesFromCut(styled, cut, start.state, m_styleText.constData(),
                                     std::size_t(m_styleText.size()), &m_lineCuts, &m_cutsAfter);
    } else {
        const qsizetype scanFrom = lineStart(start.line);
        copyTextInto(m_styleText, scanFrom, end);
        m_lineCuts.clear();
        // Old cuts of the line only where the line is the same one, started from the same state.
        const bool sameLine = from == m_cutLine && styleFrom == m_cutLineStart &&
                              start.state == m_cutLineStartState.state &&
                              start.exact == m_cutLineStartState.exact;
        if (!sameLine) {
            forgetCutsAfter();
        }
        m_cutLine = from;
        m_cutLineStart = styleFrom;
        m_cutLineStartState = start;
        lumenfold::styleLinesInto(styled, m_language, start.state, m_styleText.constData(),
                                  std::size_t(m_styleText.size()),
                                  std::size_t(styleFrom - scanFrom), &m_lineCuts, &m_cutsAfter);
    }
    const bool met = styled.metOldCut != StyledLines::npos;
    if (met) {
        // The rest of the line keeps its styles, and its cuts; lines below it are styled when
        // asked for, from the state its end had.
        for (LineCut& cut : m_cutsAfter)
            if (cut.offset > m_lineCuts.back().offset)
                m_lineCuts.push_back(std::move(cut));
        to = from + 1;
    }
    m_cutsAfter.clear();
    const std::optional<Start> afterCutLine = std::exchange(m_afterCutLine, std::nullopt);
    if (!start.exact) {
        // From a guessed state the depth is unknown: an end there is no fault to point at.
        const bool rib = m_language == DocumentLanguage::Rib;
        using Style = unsigned char;
        const Style unmatched = rib ? Style(RibStyle::Unmatched) : Style(SlStyle::Unmatched);
        const Style plain = rib ? Style(RibStyle::Request) : Style(SlStyle::Operator);
        std::replace(styled.styles.begin(), styled.styles.end(), unmatched, plain);
    }
    m_edit->SendScintilla(Sci::SCI_STARTSTYLING, ulong(styleFrom), 0L);
    m_edit->SendScintilla(Sci::SCI_SETSTYLINGEX, ulong(styled.styles.size()),
                          reinterpret_cast<const char*>(styled.styles.data()));
    // Scintilla keeps a level for every line of the document once one is set: without the
    // fold margin that memory buys nothing. An empty document sets none it does not need to
    // (Scintilla answers the base level for a document without levels), so that a load into
    // it allocates the levels once, at the first paint, rather than growing them line by line.
    const bool empty = m_edit->TextLength() == 0;
    for (std::size_t i = 0; m_foldMargin && i < styled.levels.size() && from + int(i) < to; ++i) {
        const ulong line = ulong(from + int(i));
        if (empty && m_edit->SendScintilla(Sci::SCI_GETFOLDLEVEL, line) == styled.levels[i])
            continue;
        m_edit->SendScintilla(Sci::SCI_SETFOLDLEVEL, line, long(styled.levels[i]));
    }
    m_styled.add(from, to);
    if (!start.exact)
        m_guessed.add(from, to);
    m_after = {to, styled.endState, start.exact};
    if (met) {
        if (afterCutLine && afterCutLine->exact == start.exact)
            m_after = *afterCutLine;
        else
            m_after.line = -1;
    }
    // A long line's copy and styles are not kept once written: they would hold two bytes more
    // for each byte of the line for as long as it is open.
    if (m_styleText.capacity() > kKeptStylingBytes)
        m_releaseStyling->start();
    m_windowFirst = from;
    m_windowStates = std::move(styled.lineStates);
    if (met && m_after.line == to)
        m_windowStates.push_back(m_after.state);
    m_windowExact = start.exact;
}

void LanguageSupport::forgetCutsAfter() {
    m_cutsAfter.clear();
    m_afterCutLine.reset();
}

void LanguageSupport::textChanging(qsizetype position, qsizetype added) {
    if (m_language == DocumentLanguage::Plain)
        return;
    const int line = lineOf(position);
    // The state at the end of the long line, kept while its changes are in it.
    if (line != m_cutLine) {
        forgetCutsAfter();
    } else if (!m_afterCutLine && m_cutsAfter.empty() && line >= m_windowFirst &&
               line - m_windowFirst + 1 < int(m_windowStates.size())) {
        m_afterCutLine =
            Start{line + 1, m_windowStates[std::size_t(line - m_windowFirst + 1)], m_windowExact};
    }
    m_styled.eraseFrom(line);
    m_guessed.eraseFrom(line);
    // Cuts of the long line past the change no longer hold as places to resume from (above it,
    // none do), but those past the changed text are places where a restyle may meet the old
    // styles again: kept aside, moved with the text.
    if (position < m_cutLineStart) {
        m_lineCuts.clear();
        forgetCutsAfter();
    }
    std::vector<LineCut> past;
    while (!m_lineCuts.empty() && m_cutLineStart + qsizetype(m_lineCuts.back().offset) > position) {
        past.push_back(std::move(m_lineCuts.back()));
        m_lineCuts.pop_back();
    }
    std::reverse(past.begin(), past.end());
    past.insert(past.end(), std::make_move_iterator(m_cutsAfter.begin()),
                std::make_move_iterator(m_cutsAfter.end()));
    m_cutsAfter.clear();
    const qsizetype changedEnd = position + std::max<qsizetype>(0, -added);
    for (LineCut& cut : past) {
        const qsizetype at = m_cutLineStart + qsizetype(cut.offset);
        if (at <= position || (added < 0 && at < changedEnd))
            continue;
        cut.offset = std::size_t(qsizetype(cut.offset) + added);
        m_cutsAfter.push_back(std::move(cut));
    }
    if (m_after.line > line)
        m_after.line = -1;
    // The state at the start of the changed line stays; those after it may not.
    if (line < m_windowFirst)
        m_windowStates.clear();
    else if (line - m_windowFirst + 1 < int(m_windowStates.size()))
        m_windowStates.resize(std::size_t(line - m_windowFirst + 1));
    m_validThrough = std::min(m_validThrough, line);
    m_indexCurrent = false;
    m_scan.reset();
    m_scanDelay->start();
}

void LanguageSupport::joinEndedScans() {
    for (std::thread& thread : m_endedScans)
        thread.join();
    m_endedScans.clear();
    m_endedFilePasses.clear();
}

void LanguageSupport::startScan() {
    m_scanDelay->stop();
    m_scan.reset();
    joinEndedScans();
    if (m_language == DocumentLanguage::Plain)
        return;
    DocumentIndex base = m_index;
    base.truncateFrom(m_validThrough);
    const int line = base.checkpoints.empty() ? 0 : base.checkpoints.back().line;
    m_scan = std::make_unique<BackgroundScan>(this, m_language, std::move(base), lineStart(line));
}

void LanguageSupport::scanFinished(DocumentIndex index) {
    retireFinishedScan();
    applyIndex(std::move(index));
}

void LanguageSupport::retireFinishedScan() {
    // Called by the scan itself: it goes once this call has returned; its worker is ending,
    // and is joined with the ended ones.
    BackgroundScan* scan = m_scan.release();
    if (std::thread thread = scan->takeThread(); thread.joinable())
        m_endedScans.push_back(std::move(thread));
    if (std::unique_ptr<FileIndexPass> pass = scan->takeFilePass())
        m_endedFilePasses.push_back(std::move(pass));
    scan->deleteLater();
}

void LanguageSupport::applyIndex(DocumentIndex index) {
    const bool outlineChanged =
        index.outline != m_index.outline || index.outlineLeftOut != m_index.outlineLeftOut;
    m_index = std::move(index);
    m_validThrough = std::numeric_limits<int>::max();
    m_indexCurrent = true;
    // Lines styled from a guess are done again from the states now known.
    const bool guessed = !m_guessed.isEmpty();
    m_styled.erase(m_guessed);
    m_guessed.clear();
    if (!m_after.exact)
        m_after.line = -1;
    if (!m_windowExact)
        m_windowStates.clear();
    if (active() && guessed) {
        resetEndStyled();
        m_edit->viewport()->update();
    }
    markMatch();
    if (outlineChanged)
        emit OutlineChanged();
    emit IndexFinished();
}

void LanguageSupport::ShowLine(int line) {
    m_edit->GoToLine(line);
    m_edit->SendScintilla(Sci::SCI_ENSUREVISIBLEENFORCEPOLICY, ulong(m_edit->CurrentLine()));
    m_edit->ScrollLineToTop(std::max(m_edit->CurrentLine() - 3, 0));
    m_edit->ScrollCaret();
}

void LanguageSupport::clearMarks() {
    m_edit->SendScintilla(Sci::SCI_SETINDICATORCURRENT, ulong(kMatchIndicator));
    const qsizetype length = m_edit->TextLength();
    for (const auto& [from, to] : m_marks) {
        if (from < length)
            m_edit->SendScintilla(Sci::SCI_INDICATORCLEARRANGE, ulong(from),
                                  long(std::min(to, length) - from));
    }
    m_marks.clear();
}

void LanguageSupport::markMatch() {
    clearMarks();
    updateLineNumberWidth();
    if (!active())
        return;
    const qsizetype caret = m_edit->SendScintilla(Sci::SCI_GETCURRENTPOS);
    const qsizetype length = m_edit->TextLength();
    qsizetype at = -1;
    bool opens = false;
    if (m_language == DocumentLanguage::Rib) {
        const qsizetype from = m_edit->SendScintilla(Sci::SCI_WORDSTARTPOSITION, ulong(caret), 1L);
        const qsizetype to = m_edit->SendScintilla(Sci::SCI_WORDENDPOSITION, ulong(caret), 1L);
        if (to - from < 6 || to - from > 20)
            return;
        const QByteArray word = copyText(from, to);
        if (!word.endsWith("Begin") && !word.endsWith("End"))
            return;
        at = from;
        opens = word.endsWith("Begin");
    } else {
        auto brace = [&](qsizetype p) {
            const char c = p >= 0 && p < length
                               ? char(m_edit->SendScintilla(Sci::SCI_GETCHARAT, ulong(p)))
                               : '\0';
            return c == '{' || c == '}' ? c : '\0';
        };
        const char here = brace(caret);
        const char before = brace(caret - 1);
        if (!here && !before)
            return;
        at = here ? caret : caret - 1;
        opens = (here ? here : before) == '{';
    }
    const int line = lineOf(at);
    Start start;
    qsizetype end;
    if (opens) {
        start = startFor(line);
        const qsizetype limit = std::min(length, lineStart(line) + kMatchBytes);
        end = std::max(lineStart(lineOf(limit) + 1), lineStart(line + 1));
    } else {
        start = startFor(std::max(0, line - kMatchLines));
        end = lineStart(line + 1);
    }
    if (start.line > line)
        start = {line, {}, false};
    const qsizetype base = lineStart(start.line);
    const QByteArray text = copyText(base, end);
    const BlockMatch match = matchBlock(m_language, start.state, text.constData(),
                                        std::size_t(text.size()), std::size_t(at - base));
    if (!match.onBlock || !match.matched)
        return;
    m_marks = {{base + qsizetype(match.begin), base + qsizetype(match.end)},
               {base + qsizetype(match.partnerBegin), base + qsizetype(match.partnerEnd)}};
    m_edit->SendScintilla(Sci::SCI_SETINDICATORCURRENT, ulong(kMatchIndicator));
    for (const auto& [from, to] : m_marks)
        m_edit->SendScintilla(Sci::SCI_INDICATORFILLRANGE, ulong(from), long(to - from));
}

void LanguageSupport::charAdded(int ch) {
    if (m_language == DocumentLanguage::Plain)
        return;
    const qsizetype caret = m_edit->SendScintilla(Sci::SCI_GETCURRENTPOS);
    const int line = lineOf(caret);
    const qsizetype lineBegin = lineStart(line);
    if (ch == '\n' || ch == '\r' || (m_language == DocumentLanguage::Sl && ch == ')')) {
        m_edit->SendScintilla(Sci::SCI_CALLTIPCANCEL);
        return;
    }
    if (caret - lineBegin > kMaxCompletionLine)
        return;
    // The state at the line's start, then the caret's place in the line.
    Start start = startFor(line);
    if (start.line > line)
        start = {line, {}, false};
    ScanState state = start.state;
    if (start.line < line) {
        const QByteArray before = copyText(lineStart(start.line), lineBegin);
        LanguageScanner scanner(m_language);
        scanner.reset(state);
        ScanSink none;
        scanner.scan(before.constData(), std::size_t(before.size()), none, false);
        state = scanner.state();
    }
    const QByteArray upToCaret = copyText(lineBegin, caret);
    if (modeAt(m_language, state, std::string_view(upToCaret.constData(), upToCaret.size())) !=
        ScanState::Code) {
        m_edit->SendScintilla(Sci::SCI_AUTOCCANCEL);
        return;
    }
    const bool tipKey = m_language == DocumentLanguage::Sl ? ch == '(' : ch == ' ';
    if (tipKey) {
        qsizetype nameEnd = upToCaret.size() - 1;
        qsizetype nameStart = nameEnd;
        while (nameStart > 0 && isWordByte(upToCaret[nameStart - 1]))
            --nameStart;
        const QByteArray name = upToCaret.mid(nameStart, nameEnd - nameStart);
        const QByteArray tip =
            name.isEmpty()
                ? QByteArray()
                : callTipFor(m_language, std::string_view(name.constData(), name.size()));
        if (!tip.isEmpty())
            m_edit->SendScintilla(Sci::SCI_CALLTIPSHOW, ulong(lineBegin + nameStart),
                                  tip.constData());
        return;
    }
    if (!isWordByte(char(ch)))
        return;
    qsizetype prefixStart = upToCaret.size();
    while (prefixStart > 0 && isWordByte(upToCaret[prefixStart - 1]))
        --prefixStart;
    const QByteArray prefix = upToCaret.mid(prefixStart);
    if (prefix.size() < 2 || (prefix[0] >= '0' && prefix[0] <= '9'))
        return;
    const QList<QByteArray> names =
        completionsFor(m_language, std::string_view(prefix.constData(), prefix.size()));
    if (names.isEmpty() || (names.size() == 1 && names.constFirst() == prefix)) {
        m_edit->SendScintilla(Sci::SCI_AUTOCCANCEL);
        return;
    }
    m_edit->SendScintilla(Sci::SCI_AUTOCSHOW, ulong(prefix.size()), names.join(' ').constData());
}

} // namespace lumenfold
