#pragma once

#include "FileLoad.h"

#include <Qsci/qsciscintilla.h>

#include <QByteArray>
#include <QString>

#include <memory>

class QMenu;
class QProgressDialog;

namespace lumenfold {

// The plain-text editor control: text handed over as bytes, no word wrap. A position is a byte
// index into Text(), in which a line break counts its bytes (two for CR LF); lines and columns
// count from 0. A loaded file keeps its line ends, line by line; lines added take the document's
// line end: the one most of a loaded file's lines use, CR LF for a new text.
//
// It holds its own Scintilla document (one without style bytes unless SetStyleBytes asks for
// them, as a lexer needs): QsciScintilla::document() and setDocument() do not describe it and
// must not be used. QsciScintilla::textChanged is not
// raised; OnChange is.
class TSRichEdit : public QsciScintilla {
    Q_OBJECT
public:
    explicit TSRichEdit(QWidget* parent = nullptr);
    ~TSRichEdit() override;

    QByteArray Text() const;
    qsizetype TextLength() const;

    // The selection's first position; with no selection, the caret.
    qsizetype SelStart() const;
    // Caret to the position (clamped to the text), nothing selected.
    void SetSelStart(qsizetype position);
    qsizetype SelLength() const;
    // Keeps the selection's start and makes the selection that long (clamped to the text);
    // scrolls the caret into view.
    void SetSelLength(qsizetype length);
    QByteArray SelText() const;
    // Replaces the selection; the caret ends after the inserted text, nothing selected. Line
    // ends in the text become the document's.
    void SetSelText(const QByteArray& text);
    // Selects from start up to but not including end; an end below 0 means the end of the text.
    void SetSelection(qsizetype start, qsizetype end);
    void ScrollCaret();
    // A line of a quarter megabyte or more styled and laid out whole, as its first paint would
    // (styled first, so that it is laid out once): nothing for a shorter line.
    void LayOutLongLine(int line);

    // The number of lines, not counting the empty line after a final line break.
    int LinesCount() const;
    // Line i without its line break; empty for a line that does not exist.
    QByteArray Line(int i) const;
    // Appends a new last line.
    void LinesAdd(const QByteArray& line);
    // The document's line end: "\r\n", "\n" or "\r".
    const QByteArray& LineEnd() const { return m_lineEnd; }
    // The text with its line ends made the document's, as inserted text gets them.
    QByteArray WithLineEnds(const QByteArray& text) const;
    void LinesClear();
    // Replaces the text by the file's bytes, exactly. Throws Error("Cannot open file %s") when the
    // file cannot be read or is not a regular file; the editor is then empty. The file is read
    // on a worker thread while the window goes on painting (input waits), with a progress window
    // when the load takes longer than about half a second. started: a load of the same file
    // begun earlier, taken over when the file has not changed since (else it is read again).
    void LoadFromFile(const QString& path, std::unique_ptr<FileLoad> started = nullptr);
    // Writes the whole text as it is through a safe save. Throws Error("Cannot create file %s")
    // when the file cannot be written; the old file is then unchanged.
    void SaveToFile(const QString& path);

    // Columns count characters from the start of the line, a tab as one; GoToColumn never
    // puts the caret inside a character.
    int CurrentLine() const;
    int CurrentColumn() const;
    void GoToLine(int line);
    void GoToColumn(int column);
    // Scrolls so that the clamped line is the top visible line, as far as the text allows.
    // Returns 1, the scroll's answer, which no caller needs.
    int ScrollLineToTop(int line);

    bool Modified() const;
    void SetModified(bool modified);

    // Many changes by the program as one (a replace-all): no notification for each change while
    // it runs, then, when changed is true, Modified is set and one OnChange is raised. Calls nest.
    void BeginBulkChange();
    void EndBulkChange(bool changed);

    // Whether the document keeps a style byte per character, as a lexer needs; without, plain
    // text takes half the memory. A change moves the text into a new document (undo history
    // and folds are lost); an empty editor changes at no cost.
    void SetStyleBytes(bool styled);
    bool HasStyleBytes() const;

    // How long a load runs before the progress window shows (500 ms unless set).
    void SetLoadProgressDelay(int milliseconds) { m_progressDelayMs = milliseconds; }

    // The menu shown on a right click instead of the editing surface's own; not owned.
    void SetContextMenu(QMenu* menu) { m_contextMenu = menu; }

signals:
    // After the user scrolled with a scroll bar; never for keyboard scrolling, caret movement or
    // ScrollLineToTop.
    void OnVScroll();
    void OnHScroll();
    // The text is about to change, by the user or the program (QsciScintilla::textChanged is not
    // raised: its notifications cost time in proportion to the text's size).
    void OnChange();
    // A bulk change ended with changes made all over the text (no change notification told
    // where).
    void BulkChanged();
    // A key was pressed, before the editor handles it.
    void KeyDown(QKeyEvent* event);
    // A key that gives a character (control characters included) was pressed, before the
    // character takes effect.
    void KeyPressed(QKeyEvent* event);
    // The caret or the selection moved, by the user or the program.
    void SelectionMoved();
    // LoadFromFile: the editor was emptied for the file's text, which load reads (its index
    // pass may be taken; null for a load that begins with the signal); again when a load begun
    // earlier was not taken and the file is read anew. The load ended, with the whole file
    // (loaded) or with the editor left empty (a failure).
    void LoadStarted(const QString& path, FileLoad* load);
    void LoadFinished(bool loaded);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Dropped files are for the window that opens them, not text to insert.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    // A copy of [start, start + length) of the text; empty when length is not positive.
    QByteArray bytesAt(qsizetype start, qsizetype length) const;
    qsizetype clampPosition(qsizetype position) const;
    int clampLine(int line) const;
    // The text of [from, from + length), read in place.
    const char* rangePointer(qsizetype from, qsizetype length) const;
    qsizetype lineIndex(int line) const;
    void insertConverted(qsizetype position, const QByteArray& text);
    void setLineEnd(const QByteArray& lineEnd);
    void notifySelectionMoved();
    void announceChange(qsizetype position, bool insert, const char* text, int length);
    void loadProgress(qint64 done, qint64 total, const QString& path);
    void waitForLoad(FileLoad& load);
    // Makes the document (whose reference the editor takes over) the editor's, with the old
    // document's settings.
    void useDocument(void* document);
    void layOutLongLines(const QString& path, qint64 size);

    bool m_modified = false;
    QByteArray m_lineEnd;
    qsizetype m_lastAnchor = -1;
    qsizetype m_lastCaret = -1;
    QProgressDialog* m_progress = nullptr;
    QMenu* m_contextMenu = nullptr;
    int m_progressDelayMs = 500;
    int m_bulkDepth = 0;
};

// True for a key event that gives a character: printable text, or one of the control characters
// Backspace, Tab, Enter and Escape, or Ctrl with a letter.
bool isCharacterKey(const QKeyEvent& event);

} // namespace lumenfold
