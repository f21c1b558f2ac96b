#pragma once

#include "ChildWindow.h"
#include "TSRichEdit.h"
#include "TextDocument.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

class QCloseEvent;
class QKeyEvent;
class QMenu;

namespace lumenfold {

class DocumentDialogs;
class DocumentHost;
class LanguageSupport;
struct EditorViewSettings;

// The document window: one RIB or SL document in an editor control. It is the widget of a
// QMdiSubWindow, whose title is the caption (windowTitle): the file path, or an untitled name,
// followed by " [changed]" once the document was edited.
class TRibEditForm : public QWidget, public ChildWindow {
    Q_OBJECT
public:
    static inline const QString ChangedMarker = QStringLiteral(" [changed]");
    static inline const QByteArray SceneHeader = QByteArrayLiteral("##RenderMan RIB-Structure 1.1");
    // The save dialog's two filters, RIB first: translated descriptions, patterns as they are.
    static QString SaveFilter();

    // Reads the editor's colours and font from the settings; the editor starts empty.
    explicit TRibEditForm(DocumentHost* host, QWidget* parent = nullptr);
    ~TRibEditForm() override;

    TSRichEdit* RIBEdit() const { return m_ribEdit; }
    // Highlighting, folding, completion and the outline; the language follows the file name
    // (set by OpenFile and SaveAs1Click; a new scene is RIB, a new shader SL).
    LanguageSupport* Language() const { return m_language; }
    // Line numbers, fold margin and highlighting, as the View menu sets them.
    void ApplyViewSettings(const EditorViewSettings& settings);
    // The editor's context menu: Cut, Copy, Paste, Delete, Select All, as in the Edit menu.
    QMenu* EditPopup() const { return m_editPopup; }
    const QString& FileName() const { return m_fileName; }
    // The document model: its name and the edits of its text.
    TextDocument& Document() { return m_document; }

    // ChildWindow
    QString childKind() const override { return childkind::Document; }
    QString filePath() const override { return m_fileName; }
    bool queryClose() override { return CloseQuery(); }
    bool rendersOrCompiles() const override { return true; }
    TextDocument* document() override { return &m_document; }

    int ChangeCount() const { return m_changeCount; }
    bool FileLoaded() const { return m_fileLoaded; }
    bool ReplaceAllActive() const { return m_replaceAllActive; }
    void SetReplaceAllActive(bool active) { m_replaceAllActive = active; }

    // The questions this window asks; null restores the Qt dialogs. Not owned.
    void SetDialogs(DocumentDialogs* dialogs);
    DocumentDialogs* Dialogs() const { return m_dialogs; }

    // Caption "untitled.rib" and the RIB header line.
    void NewScene();
    // Caption "untitled.sl", empty.
    void NewShader();
    // Loads the file and makes it the document's file; a backup left by a save of it that never
    // finished is offered back first ("restore the previous contents of %s?"). Throws Error("Cannot
    // open file %s"); the window then keeps the path as caption and file name, with an empty editor
    // and FileLoaded false. started: a load of the file begun earlier, see
    // TSRichEdit::LoadFromFile.
    void OpenFile(const QString& path, std::unique_ptr<FileLoad> started = nullptr);
    // Saves to FileName (through SaveAs1Click when there is none). Throws Error("Cannot create
    // file %s"), leaving the caption, Modified and ChangeCount as they were.
    void Save1Click();
    // Asks for a file name, then saves under it; nothing happens when the user cancels.
    void SaveAs1Click();
    // Makes the document's text recovered (changes a crash left unsaved): the part that differs
    // is replaced as one edit, which leaves the document edited and unsaved.
    void ApplyRecoveredText(const QByteArray& text);
    void Cut1Click();
    void Copy1Click();
    void Paste1Click();
    void Delete1Click();
    void Selectall1Click();

    // The close question: true when the window may close. A changed document asks "Save changes
    // to %s?"; Yes saves (the close stops when the save fails or its dialog is cancelled), No
    // closes without saving, Cancel keeps the window open.
    bool CloseQuery();
    // Once the close goes on: a named document's file enters the recent-files list, and the
    // window (its QMdiSubWindow, when it has one) is freed when it closes.
    void FormClose();

    // Search, replace and jump, in RibEditFormSearch.cpp.
    void ReplaceAndFind(const QByteArray& searchText, const QByteArray& replacement,
                        bool caseSensitive);
    void FindNextMatch(const QByteArray& searchText, bool caseSensitive);
    void JumpTo(int column, int line);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // A save of path that was cut off half way (the program killed) left a backup of the old
    // content: the user is asked whether to put it back before the file is loaded.
    void OfferLeftoverBackup(const QString& path);
    void RIBChanged();
    void OnKeyDown(QKeyEvent* event);
    void OnKeyPressed(QKeyEvent* event);
    void SelChanged();
    void markEdited();
    // Tells the document model of the insertion the editor announced before making it.
    void notePendingInsert();

    DocumentHost* m_host;
    DocumentDialogs* m_dialogs;
    TextDocument m_document;
    // An insertion announced and not yet told to the model: position and length in bytes.
    std::optional<std::pair<qsizetype, qsizetype>> m_pendingInsert;
    TSRichEdit* m_ribEdit;
    LanguageSupport* m_language;
    QMenu* m_editPopup;
    QString m_fileName;
    int m_changeCount = 0;
    bool m_fileLoaded = false;
    bool m_replaceAllActive = false;
};

} // namespace lumenfold
