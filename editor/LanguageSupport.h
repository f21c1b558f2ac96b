#pragma once

#include "LanguageColours.h"
#include "LanguageIndex.h"
#include "LanguageWords.h"

#include <QFont>
#include <QObject>

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QTimer;

namespace lumenfold {

class BackgroundScan;
class FileIndexPass;
class FileLoad;
class LanguageLexer;
class TSRichEdit;

// A set of line ranges, kept merged.
class LineSet {
public:
    void add(int from, int to);
    void erase(int from, int to);
    void eraseFrom(int line) { erase(line, std::numeric_limits<int>::max()); }
    void erase(const LineSet& other);
    void clear() { m_ranges.clear(); }
    bool isEmpty() const { return m_ranges.empty(); }
    bool contains(int line) const;
    // The ranges of [from, to) not in the set.
    std::vector<std::pair<int, int>> gaps(int from, int to) const;
    // The first line from 0 that is not in the set.
    int firstGap() const;

private:
    std::map<int, int> m_ranges; // from -> to
};

// Highlighting, folding, block matching, completion and the outline of one editor.
//
// Only what is shown is styled: Scintilla asks for styles up to the end of what it paints, and
// the lines on screen (or just after, for folding) are styled from the nearest known scan state,
// never from the document's start. The states come from a pass over the whole document on a
// worker thread, fed in pieces copied on this thread, which also builds the outline; it runs
// after a load and again after edits, from the last state the edit left valid.
class LanguageSupport : public QObject {
    Q_OBJECT
public:
    explicit LanguageSupport(TSRichEdit* edit, QObject* parent = nullptr);
    ~LanguageSupport() override;

    // The look of the text: the lexer's styles are derived from paper and ink.
    void SetAppearance(const QFont& font, const QColor& paper, const QColor& ink);
    // Plain removes the lexer. An empty editor changes at no cost; otherwise the text moves to
    // a document with (or without) style bytes.
    void SetLanguage(DocumentLanguage language);
    DocumentLanguage Language() const { return m_language; }
    // Off: plain text (no colours, no fold marks), the document without style bytes.
    void SetHighlighting(bool on);
    bool Highlighting() const { return m_highlighting; }
    void SetLineNumbers(bool on);
    void SetFoldMargin(bool on);
    // The text was replaced behind the change notifications (a load): restyle and rescan.
    void TextReplaced();

    const std::vector<OutlineEntry>& Outline() const { return m_index.outline; }
    int OutlineLeftOut() const { return m_index.outlineLeftOut; }
    // Whether the last pass over the text has finished and nothing changed since.
    bool IndexCurrent() const { return m_indexCurrent; }
    // Caret to the line, unfolding it and scrolling it into view.
    void ShowLine(int line);
    // The ranges the block match marks (for tests): begin and end positions.
    const std::vector<std::pair<qsizetype, qsizetype>>& MatchMarks() const { return m_marks; }
    // The index of the text, for tests.
    const DocumentIndex& Index() const { return m_index; }

    // Indicator numbers for the matching pair.
    static constexpr int kMatchIndicator = 8;

signals:
    // A finished pass found a different outline.
    void OutlineChanged();
    // A pass over the text finished (for tests and benchmarks).
    void IndexFinished();

private:
    friend class BackgroundScan;
    struct Start {
        int line = 0;
        ScanState state;
        bool exact = true;
    };

    bool active() const;
    void applyLexer();
    void styleNeeded(int position);
    void styleLines(int from, int to);
    Start startFor(int line) const;
    QByteArray copyText(qsizetype from, qsizetype to) const;
    void copyTextInto(QByteArray& out, qsizetype from, qsizetype to) const;
    qsizetype lineStart(int line) const;
    int lineOf(qsizetype position) const;
    // Before an insertion (added > 0) or a deletion (added < 0) at position.
    void textChanging(qsizetype position, qsizetype added);
    // Drops the cuts of the long line past its changes and the state kept at its end.
    void forgetCutsAfter();
    void releaseStylingBuffers();
    void loadStarted(const QString& path, FileLoad* load);
    void loadFinished(bool loaded);
    void fileScanFinished(DocumentIndex index, qint64 bytesRead);
    // The finished scan goes; what it ran on waits to be joined.
    void retireFinishedScan();
    void useFileScan(DocumentIndex index, qint64 bytesRead);
    void applyIndex(DocumentIndex index);
    void forgetIndex();
    // What was styled, marked and counted of the text shown.
    void forgetStyling();
    void scheduleScan();
    void startScan();
    // The threads of cancelled or finished passes, which end by themselves.
    void joinEndedScans();
    void scanFinished(DocumentIndex index);
    void markMatch();
    void clearMarks();
    void charAdded(int ch);
    void updateLineNumberWidth();
    void resetEndStyled();

    TSRichEdit* m_edit;
    DocumentLanguage m_language = DocumentLanguage::Plain;
    bool m_highlighting = true;
    bool m_lineNumbers = false;
    bool m_foldMargin = true;
    QFont m_font;
    QColor m_paper = Qt::white;
    QColor m_ink = Qt::black;
    LanguageLexer* m_lexer = nullptr;

    DocumentIndex m_index;
    // Checkpoints after this line are stale: an edit changed the text above them.
    int m_validThrough = std::numeric_limits<int>::max();
    bool m_indexCurrent = false;
    LineSet m_styled;
    // Styled from a guessed state (no checkpoint near): redone once the pass has finished.
    LineSet m_guessed;
    // The state after the last styled range, to go on from where it ended.
    Start m_after{-1, {}, false};
    // The states at the line starts of the last styled range, from m_windowFirst on: where
    // typing and the caret look first.
    int m_windowFirst = 0;
    std::vector<ScanState> m_windowStates;
    // Kept between stylings (a long line's while typing goes on), so lines styled again on
    // every key reuse their memory.
    QByteArray m_styleText;
    StyledLines m_styleOut;
    // The long line styled last, the state at its start and the cuts made in it: a change in it
    // restyles it from the last cut before the change, not from its start.
    int m_cutLine = -1;
    qsizetype m_cutLineStart = 0;
    Start m_cutLineStartState;
    std::vector<LineCut> m_lineCuts;
    // The cuts of that line past the changes since it was styled, moved with the text after
    // them, and the state at the line's end then: a restyle that meets one with the same
    // scanner stops there, the rest of the line as it was.
    std::vector<LineCut> m_cutsAfter;
    std::optional<Start> m_afterCutLine;
    bool m_windowExact = false;
    std::unique_ptr<BackgroundScan> m_scan;
    std::vector<std::thread> m_endedScans;
    std::vector<std::unique_ptr<FileIndexPass>> m_endedFilePasses;
    // A load is under way: a pass over its file that ends meanwhile waits in m_loadedScan
    // (index and bytes read) for the text.
    bool m_loading = false;
    std::optional<std::pair<DocumentIndex, qint64>> m_loadedScan;
    // A load has just finished: the TextReplaced that follows keeps what it started.
    bool m_loadJustFinished = false;
    QTimer* m_scanDelay;
    // Frees a long line's styling copy once typing has paused.
    QTimer* m_releaseStyling;
    std::vector<std::pair<qsizetype, qsizetype>> m_marks;
    int m_lineNumberDigits = 0;
    bool m_styling = false;
};

} // namespace lumenfold
