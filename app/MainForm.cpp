#include "MainForm.h"

#include "AboutBox.h"
#include "Application.h"
#include "Artwork.h"
#include "CursorPositionDisplay.h"
#include "Error.h"
#include "FileLoad.h"
#include "FormStorage.h"
#include "LanguageViews.h"
#include "MainWindowPlacement.h"
#include "PrefsForm.h"
#include "RecentFiles.h"
#include "RenderWiring.h"
#include "RibEditForm.h"
#include "SettingsNames.h"
#include "SettingsStore.h"
#include "ShaderLib.h"
#include "ShellServices.h"
#include "ToolOutputPane.h"
#include "UserDialogs.h"
#include "ViewMenu.h"
#include "Wallpaper.h"
#include "WorkspaceArranger.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolButton>

#include <cstdio>
#include <exception>

namespace lumenfold {

namespace {

constexpr QSize kDesignedSize(703, 590);

} // namespace

TMainForm::TMainForm(ShellServices& services, QWidget* parent)
    : QMainWindow(parent)
    , m_services(services) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("lumenfold"));
    setAccessibleName(QStringLiteral("lumenfold"));
    setWindowIcon(applicationIcon());
    resize(kDesignedSize);

    m_wallpaper = new TMDIWallpaper(this);
    setCentralWidget(m_wallpaper);
    m_arranger = new WorkspaceArranger(*m_wallpaper);

    createMenus();
    m_toolBars = std::make_unique<TMainToolBars>(*this);
    createStatusBar();
    CreateRenderCommands();
    CreateSearchCommands();
    QAction* shaderLibrary = ShaderLibButton()->defaultAction();
    shaderLibrary->setEnabled(true);
    shaderLibrary->setShortcut(Qt::Key_F8);
    addAction(shaderLibrary);
    connect(shaderLibrary, &QAction::triggered, this, &TMainForm::DoShaderLib);
    createViewMenu(m_viewMenu);
    m_languageViews = new LanguageViews(this);
    m_position =
        std::make_unique<CursorPositionDisplay>(*m_panel0, *XPosBox(), *YPosBox(), *m_wallpaper);

    setAcceptDrops(true);

    // MainPrefs: restored when the window is shown, saved when its close is accepted.
    m_formStorage =
        new TFormStorage(this, QString(settings::kMainPrefs), settings::mainprefs::storedProps());
    connect(
        m_formStorage, &TFormStorage::failed, this,
        [this](const QString& message, const QString& detail) { ReportError(message, detail); });

    RunCommand([this] { m_mru->LoadFromSettings(); });
}

TMainForm::~TMainForm() {
    // What watches the window's widgets and calls into the window goes first: the base class
    // deletes the widgets after this window's members are gone, and their last events and
    // signals (the search boxes losing focus, the document windows going) would reach it.
    delete m_searchWiring;
    delete m_languageViews;
    delete m_arranger;
    m_arranger = nullptr;
    // Form storage may still save while the children are deleted, after this window's dialogs
    // are gone: it then only logs a failure.
    disconnect(m_formStorage, nullptr, this, nullptr);
    m_mru->SaveToSettings();
    // The Tool output pane belongs to the services, which outlive this window: out of the dock
    // before the dock is deleted.
    m_services.ToolOutput().setParent(nullptr);
}

QAction* TMainForm::addCommand(QMenu* menu, const QString& text, void (TMainForm::*handler)()) {
    QAction* action = menu->addAction(text);
    connect(action, &QAction::triggered, this,
            [this, handler] { RunCommand([=, this] { (this->*handler)(); }); });
    return action;
}

void TMainForm::createMenus() {
    m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    m_fileMenu->setObjectName(QStringLiteral("File1"));
    QMenu* newMenu = m_fileMenu->addMenu(QStringLiteral("&New"));
    addCommand(newMenu, QStringLiteral("Scene (RIB)"), &TMainForm::SceneRIB3Click);
    addCommand(newMenu, QStringLiteral("Shader (SL)"), &TMainForm::ShaderSL3Click);
    QMenu* openMenu = m_fileMenu->addMenu(QStringLiteral("&Open"));
    addCommand(openMenu, QStringLiteral("Scene (RIB)"), &TMainForm::Open1Click);
    addCommand(openMenu, QStringLiteral("Shader (SL)"), &TMainForm::OpenShaderClick);
    addCommand(m_fileMenu, QStringLiteral("&Save"), &TMainForm::DoSave)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // Ctrl+A is Save As here, not Select All.
    addCommand(m_fileMenu, QStringLiteral("Save &As"), &TMainForm::DoSaveAs)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    addCommand(m_fileMenu, QStringLiteral("&Revert"), &TMainForm::DoRevert);
    QAction* closeSeparator = m_fileMenu->addSeparator();
    addCommand(m_fileMenu, QStringLiteral("&Close"), &TMainForm::CloseChild)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    addCommand(m_fileMenu, QStringLiteral("E&xit"), &TMainForm::Exit1Click)
        ->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));

    m_mru = new TMRUFileList(m_fileMenu, closeSeparator, this);
    connect(m_mru, &TMRUFileList::fileChosen, this,
            [this](const QString& path) { RunCommand([&] { LoadMRU(path); }); });

    QMenu* editMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
    editMenu->setObjectName(QStringLiteral("Edit1"));
    // The editor's own keys do the work; the entries show them (no second shortcut).
    QAction* undo = addCommand(
        editMenu,
        tr("&Undo") + u'\t' + QKeySequence(Qt::CTRL | Qt::Key_Z).toString(QKeySequence::NativeText),
        &TMainForm::DoUndo);
    undo->setObjectName(QStringLiteral("Undo1"));
    QAction* redo = addCommand(
        editMenu,
        tr("&Redo") + u'\t' + QKeySequence(Qt::CTRL | Qt::Key_Y).toString(QKeySequence::NativeText),
        &TMainForm::DoRedo);
    redo->setObjectName(QStringLiteral("Redo1"));
    connect(editMenu, &QMenu::aboutToShow, this, [this, undo, redo] {
        TRibEditForm* form = ActiveDocument();
        undo->setEnabled(form && form->RIBEdit()->isUndoAvailable());
        redo->setEnabled(form && form->RIBEdit()->isRedoAvailable());
    });
    editMenu->addSeparator();
    addCommand(editMenu, QStringLiteral("Cut"), &TMainForm::DoCut);
    addCommand(editMenu, QStringLiteral("Copy"), &TMainForm::DoCopy);
    addCommand(editMenu, QStringLiteral("Paste"), &TMainForm::DoPaste);
    addCommand(editMenu, QStringLiteral("Delete"), &TMainForm::DoDelete);
    editMenu->addSeparator();
    addCommand(editMenu, QStringLiteral("Select All"), &TMainForm::SelectAll2Click);
    editMenu->addSeparator();
    QAction* find = addCommand(editMenu, tr("&Find..."), &TMainForm::FocusFind);
    find->setObjectName(QStringLiteral("Find1"));
    QAction* replace = addCommand(editMenu, tr("R&eplace..."), &TMainForm::FocusReplace);
    replace->setObjectName(QStringLiteral("Replace1"));

    m_viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    m_viewMenu->setObjectName(QStringLiteral("View1"));

    QMenu* windowMenu = menuBar()->addMenu(QStringLiteral("&Window"));
    windowMenu->setObjectName(QStringLiteral("Window1"));
    addCommand(windowMenu, QStringLiteral("&Cascade"), &TMainForm::WindowCascadeItemClick);
    addCommand(windowMenu, QStringLiteral("&Tile"), &TMainForm::WindowTileItemClick);
    addCommand(windowMenu, QStringLiteral("&Arrange Icons"), &TMainForm::WindowArrangeItemClick);
    // The open windows below, the active one marked, listed afresh each time the menu opens.
    QAction* listStart = windowMenu->addSeparator();
    listStart->setVisible(false);
    connect(windowMenu, &QMenu::aboutToShow, this,
            [this, windowMenu, listStart] { listOpenWindows(*windowMenu, *listStart); });

    m_toolsMenu = menuBar()->addMenu(QStringLiteral("&Tools"));
    m_toolsMenu->setObjectName(QStringLiteral("Tools1"));
    m_preferencesAction =
        addCommand(m_toolsMenu, QStringLiteral("&Preferences"), &TMainForm::ShowPreferences);
    m_preferencesAction->setObjectName(QStringLiteral("Preferences1"));

    QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    helpMenu->setObjectName(QStringLiteral("Help1"));
    addCommand(helpMenu, QStringLiteral("&About"), &TMainForm::ShowAbout);

    m_rootPopup = new QMenu(this);
    m_rootPopup->setObjectName(QStringLiteral("RootPopup"));
    QAction* popupPreferences = m_rootPopup->addAction(QStringLiteral("Preferences"));
    // One enabled state for both entries: whoever enables the menu entry enables the popup's.
    connect(m_preferencesAction, &QAction::changed, popupPreferences, [this, popupPreferences] {
        popupPreferences->setEnabled(m_preferencesAction->isEnabled());
    });
    connect(popupPreferences, &QAction::triggered, m_preferencesAction, &QAction::trigger);
}

void TMainForm::createStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    m_panel0 = new QLabel(bar);
    m_panel0->setObjectName(QStringLiteral("StatusPanel0"));
    m_panel0->setAccessibleName(QStringLiteral("Cursor position"));
    m_panel0->setFixedWidth(100);
    m_panel1 = new QLabel(bar);
    m_panel1->setObjectName(QStringLiteral("StatusPanel1"));
    m_panel1->setAccessibleName(QStringLiteral("Hint"));
    // A long hint is cut rather than pushing the notes at the right out of sight.
    m_panel1->setSizePolicy(QSizePolicy::Ignored, m_panel1->sizePolicy().verticalPolicy());
    bar->addWidget(m_panel0);
    bar->addWidget(m_panel1, 1);
}

QString TMainForm::OpenDialogFilter() {
    return QStringLiteral("RIB Files (*.rib)");
}

QString TMainForm::OpenShaderDialogFilter() {
    return QStringLiteral("Shader Language Files (.SL) (*.sl)");
}

void TMainForm::RunCommand(const std::function<void()>& command) {
    runCommand(
        [this](const QString& message, const QString& detail) { ReportError(message, detail); },
        command);
}

void TMainForm::ReportError(const QString& message, const QString& detail) {
    m_services.Dialogs().showError(this, message, detail);
}

void TMainForm::ShowStatus(const QString& text) {
    constexpr int kStatusMessageMs = 15000;
    statusBar()->showMessage(text, kStatusMessageMs);
}

void TMainForm::DoShaderLib() {
    RunCommand([this] { TShaderLibForm::DoShaderLib(*this); });
}

void TMainForm::createViewMenu(QMenu* menu) {
    m_view = new ViewMenu(*this, *menu, QString(settings::kMainPrefs));
    m_view->addToolBar(Toolbar971(), QStringLiteral("&Search tool bar"));
    m_view->addToolBar(render(), QStringLiteral("&Render tool bar"));
    m_view->addToolBar(ShaderToolbar(), QStringLiteral("S&haders tool bar"));
    m_view->addPane(ToolOutputDock(), QStringLiteral("&Tool output"));
}

void TMainForm::ShowCursorPosition(int line, int column) {
    m_position->show(line, column);
}

void TMainForm::AddRecentFile(const QString& path) {
    m_mru->Add(path);
}

void TMainForm::DisplayHint(const QString& hint) {
    m_panel1->setText(hint);
    // Named "Hint": the hint itself is its description.
    m_panel1->setAccessibleDescription(hint);
}

bool TMainForm::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip) {
        DisplayHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void TMainForm::ApplyWallpaperSettings() {
    m_wallpaper->ApplySettings(m_services);
}

void TMainForm::FormCreate() {
    RunCommand([this] { ApplyWallpaperSettings(); });
}

void TMainForm::BringToFront() {
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void TMainForm::OpenHandedFile(const QString& path) {
    RunCommand([&] { OpenDocument(path); });
}

bool TMainForm::IsShaderLibrary(const QMdiSubWindow* child) {
    return child && IsShaderLibraryCaption(child->windowTitle());
}

QMdiSubWindow* TMainForm::ActiveChild() const {
    return m_wallpaper->activeSubWindow();
}

void TMainForm::WindowCascadeItemClick() {
    m_arranger->cascade();
}

void TMainForm::WindowTileItemClick() {
    // Stacked one above the other across the whole width, in columns when there are many.
    m_arranger->tile();
}

void TMainForm::WindowArrangeItemClick() {
    m_wallpaper->ArrangeMinimized();
}

void TMainForm::ShowPreferences() {
    TPrefsForm::ShowPreferences(*this);
    // The dialog stores the tool folder however it closes: the note follows what it holds now.
    RunCommand([this] { m_renderWiring->CheckTools(); });
}

void TMainForm::ShowAbout() {
    TAboutBox box(this);
    box.exec();
}

void TMainForm::ShowMainWindow() {
    RunCommand([this] { ShowOnScreen(*this, *m_formStorage, kDesignedSize); });
    RunCommand([this] { m_view->restore(SettingsStore()); });
}

void TMainForm::Exit1Click() {
    close();
}

void TMainForm::contextMenuEvent(QContextMenuEvent* event) {
    m_rootPopup->popup(event->globalPos());
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

QStringList TMainForm::DroppedFiles(const QMimeData* data) {
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

void TMainForm::dropEvent(QDropEvent* event) {
    const QStringList paths = DroppedFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    RunCommand([&] { DoDropped(paths); });
}

void TMainForm::DoDropped(const QStringList& paths) {
    // One failed file must not keep the others from opening: each goes through its own command.
    for (const QString& path : paths)
        RunCommand([&] { OpenDocument(path); });
}

void TMainForm::LoadMRU(const QString& path) {
    OpenDocument(path);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    bool mayClose = false;
    RunCommand([&] { mayClose = QueryChildrenClose(); });
    if (!mayClose) {
        event->ignore();
        return;
    }
    RunCommand([this] {
        SettingsStore store;
        m_view->save(store);
        store.Close();
    });
    RunCommand([this] { DoClose(); });
    event->accept();
}

} // namespace lumenfold
