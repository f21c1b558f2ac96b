#pragma once

#include "DocumentHost.h"
#include "MainToolBars.h"
#include "ShellHost.h"

#include <QHash>
#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QDockWidget;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMdiSubWindow;
class QMimeData;
class QMenu;
class QToolBar;
class QToolButton;

namespace lumenfold {

class ChildWindow;
class CursorPositionDisplay;
class FileLoad;
class JournalWiring;
class BusyIndicator;
class MessageBar;
class ToolOutputPane;
class SettingsStore;
class ShellServices;
class TFormStorage;
class TMDIWallpaper;
class TMRUFileList;
class RenderViewWiring;
class TRenderWiring;
class TRibEditForm;
class ViewMenu;
class WorkspaceArranger;

// The main window: the frame of the document windows and shader library windows, with the menu
// bar, the search, render and shaders tool bars, the two-panel status bar, the wallpaper, the
// recent-files list and the Tool output dock. Its services (tool environment, launcher, dialogs)
// come from the composition root; feature windows reach the shell through ShellHost.
class TMainForm : public QMainWindow, public DocumentHost, public ShellHost {
    Q_OBJECT
public:
    explicit TMainForm(ShellServices& services, QWidget* parent = nullptr);
    ~TMainForm() override;

    // DocumentHost
    void ShowCursorPosition(int line, int column) override;
    void AddRecentFile(const QString& path) override;

    // ShellHost
    ShellServices& Services() override { return m_services; }
    QMdiSubWindow* AddChildWindow(QWidget* window, const QString& caption) override;
    void OpenDocumentFile(const QString& path) override { OpenDocument(path); }
    void ReportError(const QString& message, const QString& detail = {}) override;
    void ShowStatus(const QString& text) override;
    void RunCommand(const std::function<void()>& command) override;
    void ApplyWallpaperSettings() override;
    QWidget* DialogParent() override { return this; }
    QDockWidget* addDockPane(const QString& id, const QString& title, QWidget* widget,
                             Qt::DockWidgetArea area) override;
    void showMessage(const QString& text, int timeoutMs) override;
    void registerChildWindowKind(const QString& kind, ChildWindowOpener open) override;
    QMdiSubWindow* openChildWindow(const QString& kind) override;

    // The shaders tool bar's "Opens the shader library": a new shader library window each time.
    void DoShaderLib();

    // Start-up: the wallpaper from the settings (a failure is shown).
    void FormCreate();
    // Shows the window with the layout stored in MainPrefs, centred and on a screen (a sensible
    // size when nothing is stored), then the tool bars and panes the View menu stored.
    void ShowMainWindow();
    // A later start asked for the window: raise it (and restore it when minimized).
    void BringToFront();
    // A file was handed over by a start: open it; a failure is shown.
    void OpenHandedFile(const QString& path);

    // What the child window says it is; nullptr for a widget that is no ChildWindow.
    static ChildWindow* ChildOf(const QMdiSubWindow* child);
    // Whether the child says it is a shader library window.
    static bool IsShaderLibrary(const QMdiSubWindow* child);
    QMdiSubWindow* ActiveChild() const;
    // The active child when it is a document window, else nullptr.
    TRibEditForm* ActiveDocument() const;
    // Creates a document window in the client area (caption set by its creator).
    TRibEditForm* NewDocumentWindow();
    // A new document window with path loaded into it.
    TRibEditForm* OpenDocument(const QString& path);
    // The load of the file named at start-up, begun before the window was built: the first
    // document window opened takes it over (it is used if it read the same file).
    void SetStartupLoad(std::unique_ptr<FileLoad> load);
    // The recovery journal of the document windows.
    JournalWiring& Journal() const { return *m_journal; }
    // With the "reopen documents" preference on (Window menu), opens the named documents that
    // were open at the last exit, with their carets and window places (MainFormSession.cpp).
    void RestoreSession();
    QAction* ReopenDocumentsAction() const { return m_reopenDocuments; }

    // Commands of the menus.
    void SceneRIB3Click();
    void ShaderSL3Click();
    void Open1Click();
    void OpenShaderClick();
    void DoSave();
    void DoSaveAs();
    void DoRevert();
    void CloseChild();
    void DoCut();
    void DoCopy();
    void DoPaste();
    void DoDelete();
    void SelectAll2Click();
    // Edit > Undo and Redo on the active document.
    void DoUndo();
    void DoRedo();
    // Edit > Find and Replace: the keyboard goes to the search tool bar's box.
    void FocusFind();
    void FocusReplace();
    void LoadMRU(const QString& path);
    void WindowCascadeItemClick();
    void WindowTileItemClick();
    void WindowArrangeItemClick();
    // Tools > Preferences: the preferences dialog, then the wallpaper applied again.
    void ShowPreferences();
    void ShowAbout();
    void Exit1Click();
    // Opens each dropped file in a new document window, in the given order.
    void DoDropped(const QStringList& paths);
    // The local files of a drop (text/uri-list), in the order the platform lists them.
    static QStringList DroppedFiles(const QMimeData* data);
    // Sets status panel 1 to the hint of the control under the mouse.
    void DisplayHint(const QString& hint);

    TMDIWallpaper* MDIWallpaper1() const { return m_wallpaper; }
    TMRUFileList* MRUFileList1() const { return m_mru; }
    TFormStorage* FormStorage1() const { return m_formStorage; }
    QLabel* StatusPanel(int index) const { return index == 0 ? m_panel0 : m_panel1; }

    // The three tool bars and their controls (MainToolBars.h). Each button's default action
    // carries its hint as text; a visible caption is the action's icon text.
    const TMainToolBars& ToolBars() const { return *m_toolBars; }
    QToolBar* Toolbar971() const { return m_toolBars->Toolbar971; }
    QToolBar* render() const { return m_toolBars->render; }
    QToolBar* ShaderToolbar() const { return m_toolBars->ShaderToolbar; }
    QLineEdit* FindTextBox() const { return m_toolBars->FindTextBox; }
    QToolButton* FindButton() const { return m_toolBars->FindButton; }
    QLineEdit* ReplaceTextBox() const { return m_toolBars->ReplaceTextBox; }
    QToolButton* ReplaceButton() const { return m_toolBars->ReplaceButton; }
    QCheckBox* CaseCB() const { return m_toolBars->CaseCB; }
    QLineEdit* XPosBox() const { return m_toolBars->XPosBox; }
    QLineEdit* YPosBox() const { return m_toolBars->YPosBox; }
    QToolButton* JumpButton() const { return m_toolBars->JumpButton; }
    QToolButton* OGLButton() const { return m_toolBars->OGLButton; }
    QToolButton* RenderButton() const { return m_toolBars->RenderButton; }
    QToolButton* QuickRenderButton() const { return m_toolBars->QuickRenderButton; }
    QToolButton* CompileShaderButton() const { return m_toolBars->CompileShaderButton; }
    QToolButton* ShaderLibButton() const { return m_toolBars->ShaderLibButton; }

    // The render and compile commands behind the render and shaders buttons, and the Tool
    // output dock (MainFormRender.cpp).
    void CreateRenderCommands();
    QDockWidget* ToolOutputDock() const;
    // The pane that shows every tool run, in the Tool output dock.
    ToolOutputPane& ToolOutput() const;
    // The status bar's indicator of the jobs the program waits for, with Cancel.
    BusyIndicator& Busy() const;
    // The bar of showMessage.
    MessageBar* Messages() const { return m_messageBar; }
    // The search tool bar's handlers (MainFormSearch.cpp), acting on the active document window.
    void CreateSearchCommands();
    void FindButtonClick();
    void FindTextBoxKeyUp(QKeyEvent* event);
    // Left button: replace one; any other button: replace all.
    void ReplaceButtonMouseUp(Qt::MouseButton button);
    // Throws Error("'%s' is not a valid integer value"), for the line box first.
    void JumpButtonClick();
    void CheckPosJump(QKeyEvent* event);
    // Opens path, or raises its document window when it is open, with the caret on line (from 1).
    void ShowDocumentLine(const QString& path, int line);
    // Gives the document the keyboard, activating the main window.
    void focusDocument(TRibEditForm* form);

    QMenu* FileMenu() const { return m_fileMenu; }
    // The View menu: the tool bars and the Tool output pane; other parts add their entries.
    ViewMenu* View() const { return m_view; }
    WorkspaceArranger* Arranger() const { return m_arranger; }
    QMenu* ToolsMenu() const { return m_toolsMenu; }
    // The Render menu: the render and compile commands of the tool bars; the farm adds its own.
    QMenu* RenderMenu() const { return m_renderMenu; }
    QMenu* RootPopup() const { return m_rootPopup; }
    // Tools > Preferences and the RootPopup entry (one action).
    QAction* PreferencesAction() const { return m_preferencesAction; }

    // The name filters of the two open dialogs: translated description, pattern as it is.
    static QString OpenDialogFilter();
    static QString OpenShaderDialogFilter();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Lists the child windows after listStart in menu, each a checkable entry that activates it.
    void listOpenWindows(QMenu& menu, QAction& listStart);
    void focusSearchBox(QLineEdit* box);
    void createMenus();
    void createStatusBar();
    void createViewMenu(QMenu* menu);
    QAction* addCommand(QMenu* menu, const QString& text, void (TMainForm::*handler)());
    void fillRenderMenu();
    // Asks every child window in child order whether it may close; false when one refuses.
    bool QueryChildrenClose();
    void SaveSession(SettingsStore& store);
    void DoClose();

    ShellServices& m_services;
    MessageBar* m_messageBar = nullptr;
    QHash<QString, ChildWindowOpener> m_childKinds;
    TMDIWallpaper* m_wallpaper = nullptr;
    TMRUFileList* m_mru = nullptr;
    TFormStorage* m_formStorage = nullptr;
    QLabel* m_panel0 = nullptr;
    QLabel* m_panel1 = nullptr;
    std::unique_ptr<TMainToolBars> m_toolBars;
    TRenderWiring* m_renderWiring = nullptr; // a child object of the window
    RenderViewWiring* m_renderView = nullptr; // a child object of the window
    std::unique_ptr<CursorPositionDisplay> m_position;
    WorkspaceArranger* m_arranger = nullptr;
    QObject* m_searchWiring = nullptr;  // SearchWiring, a child object
    QObject* m_languageViews = nullptr; // LanguageViews, a child object
    ViewMenu* m_view = nullptr;
    std::unique_ptr<FileLoad> m_startupLoad;
    JournalWiring* m_journal = nullptr; // a child object

    QMenu* m_fileMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QMenu* m_renderMenu = nullptr;
    QMenu* m_rootPopup = nullptr;
    QAction* m_preferencesAction = nullptr;
    QAction* m_reopenDocuments = nullptr;
};

} // namespace lumenfold
