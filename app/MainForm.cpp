#include "MainForm.h"

#include "AboutBox.h"
#include "Application.h"
#include "Artwork.h"
#include "CursorPositionDisplay.h"
#include "Error.h"
#include "FarmWiring.h"
#include "FileLoad.h"
#include "FormStorage.h"
#include "JournalWiring.h"
#include "LanguageViews.h"
#include "MainWindowPlacement.h"
#include "MessageBar.h"
#include "PrefsForm.h"
#include "RecentFiles.h"
#include "RenderViewWiring.h"
#include "RenderView.h"
#include "RenderWiring.h"
#include "RibEditForm.h"
#include "Session.h"
#include "SettingsNames.h"
#include "SettingsStore.h"
#include "ShaderLib.h"
#include "ShellServices.h"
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
#include <QVBoxLayout>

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

    // The message bar above the client area, both in one central widget.
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_messageBar = new MessageBar(central);
    m_wallpaper = new TMDIWallpaper(central);
    layout->addWidget(m_messageBar);
    layout->addWidget(m_wallpaper, 1);
    setCentralWidget(central);
    m_arranger = new WorkspaceArranger(*m_wallpaper);

    createMenus();
    m_toolBars = std::make_unique<TMainToolBars>(*this);
    createStatusBar();
    createViewMenu(m_viewMenu);
    CreateRenderCommands();
    fillRenderMenu();
    CreateSearchCommands();
    m_journal = new JournalWiring(*this);
    // A new document is a scene, as File > New > Scene (RIB) makes it.
    registerChildWindowKind(childkind::Document, [](ShellHost& host) {
        auto& main = static_cast<TMainForm&>(host);
        TRibEditForm* form = main.NewDocumentWindow();
        form->NewScene();
        main.Journal().follow(form);
        return qobject_cast<QMdiSubWindow*>(form->parentWidget());
    });
    registerChildWindowKind(childkind::ShaderLibrary, [](ShellHost& host) {
        return qobject_cast<QMdiSubWindow*>(TShaderLibForm::DoShaderLib(host)->parentWidget());
    });
    QAction* shaderLibrary = ShaderLibButton()->defaultAction();
    shaderLibrary->setEnabled(true);
    shaderLibrary->setShortcut(Qt::Key_F8);
    addAction(shaderLibrary);
    connect(shaderLibrary, &QAction::triggered, this, &TMainForm::DoShaderLib);
    m_languageViews = new LanguageViews(this);
    // Last in the View menu, after the panes and the editor views.
    m_viewMenu->addSeparator();
    m_reopenDocuments = m_viewMenu->addAction(tr("&Reopen Documents at Start"));
    m_reopenDocuments->setObjectName(QStringLiteral("ReopenDocuments1"));
    m_reopenDocuments->setCheckable(true);
    {
        SettingsStore store;
        m_reopenDocuments->setChecked(Session::enabled(store));
    }
    connect(m_reopenDocuments, &QAction::toggled, this, [this](bool on) {
        RunCommand([on] {
            SettingsStore store;
            Session::setEnabled(store, on);
            store.Close();
        });
    });
    auto* farm = new TFarmWiring(*this);
    // Each submission is one entry of the render view that follows its frames as they finish;
    // the queue's Show brings a frame there.
    if (m_renderView) {
        RenderView* view = m_renderView->view();
        QDockWidget* dock = m_renderView->dock();
        connect(farm, &TFarmWiring::framesFinished, view, &RenderView::addSeriesFrames);
        const auto inSight = [dock] {
            dock->show();
            dock->raise();
        };
        connect(farm, &TFarmWiring::showFrameRequested, view,
                [view, inSight](const QString& folder, int frame, const QString& path) {
                    inSight();
                    if (!view->showSeriesFrame(folder, frame))
                        view->showPictureFile(path, QString());
                });
        connect(farm, &TFarmWiring::firstFrameFinished, dock, inSight);
        connect(farm, &TFarmWiring::showPictureRequested, view,
                [view, inSight](const QString& path) {
                    inSight();
                    view->showPictureFile(path, QString());
                });
    }
    m_position =
        std::make_unique<CursorPositionDisplay>(*m_panel0, *XPosBox(), *YPosBox(), *m_wallpaper);

    setAcceptDrops(true);

    // MainPrefs: restored when the window is shown, saved when its close is accepted. A stored
    // placement comes back as stored (ShowOnScreen centres the first one and pulls one that no
    // longer fits onto the screen).
    m_formStorage =
        new TFormStorage(this, QString(settings::kMainPrefs), settings::mainprefs::storedProps(),
                         TFormStorage::Position::Designed);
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
    // The launcher belongs to the services, which outlive this window and its Tool output pane.
    m_services.Launcher().setMonitor(nullptr);
    m_services.Launcher().setWaitIndicator(nullptr);
}

QAction* TMainForm::addCommand(QMenu* menu, const QString& text, void (TMainForm::*handler)()) {
    QAction* action = menu->addAction(text);
    connect(action, &QAction::triggered, this,
            [this, handler] { RunCommand([=, this] { (this->*handler)(); }); });
    return action;
}

void TMainForm::fillRenderMenu() {
    // The tool bar buttons' own actions: one action per command, so each shortcut is registered
    // once, and the menu entry is enabled exactly when the button is.
    m_renderMenu->addAction(OGLButton()->defaultAction());
    m_renderMenu->addSeparator();
    m_renderMenu->addAction(RenderButton()->defaultAction());
    m_renderMenu->addAction(QuickRenderButton()->defaultAction());
    m_renderMenu->addSeparator();
    m_renderMenu->addAction(CompileShaderButton()->defaultAction());
}

void TMainForm::createMenus() {
    m_fileMenu = menuBar()->addMenu(tr("&File"));
    m_fileMenu->setObjectName(QStringLiteral("File1"));
    QMenu* newMenu = m_fileMenu->addMenu(tr("&New"));
    addCommand(newMenu, tr("Scene (RIB)"), &TMainForm::SceneRIB3Click);
    addCommand(newMenu, tr("Shader (SL)"), &TMainForm::ShaderSL3Click);
    QMenu* openMenu = m_fileMenu->addMenu(tr("&Open"));
    addCommand(openMenu, tr("Scene (RIB)"), &TMainForm::Open1Click);
    addCommand(openMenu, tr("Shader (SL)"), &TMainForm::OpenShaderClick);
    addCommand(m_fileMenu, tr("&Save"), &TMainForm::DoSave)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // Ctrl+A is Save As here, not Select All.
    addCommand(m_fileMenu, tr("Save &As"), &TMainForm::DoSaveAs)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    addCommand(m_fileMenu, tr("&Revert"), &TMainForm::DoRevert);
    QAction* closeSeparator = m_fileMenu->addSeparator();
    addCommand(m_fileMenu, tr("&Close"), &TMainForm::CloseChild)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    addCommand(m_fileMenu, tr("E&xit"), &TMainForm::Exit1Click)
        ->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));

    m_mru = new TMRUFileList(m_fileMenu, closeSeparator, this);
    connect(m_mru, &TMRUFileList::fileChosen, this,
            [this](const QString& path) { RunCommand([&] { LoadMRU(path); }); });

    QMenu* editMenu = menuBar()->addMenu(tr("&Edit"));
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
    addCommand(editMenu, tr("Cut"), &TMainForm::DoCut);
    addCommand(editMenu, tr("Copy"), &TMainForm::DoCopy);
    addCommand(editMenu, tr("Paste"), &TMainForm::DoPaste);
    addCommand(editMenu, tr("Delete"), &TMainForm::DoDelete);
    editMenu->addSeparator();
    addCommand(editMenu, tr("Select All"), &TMainForm::SelectAll2Click);
    editMenu->addSeparator();
    QAction* find = addCommand(editMenu, tr("&Find..."), &TMainForm::FocusFind);
    find->setObjectName(QStringLiteral("Find1"));
    QAction* replace = addCommand(editMenu, tr("R&eplace..."), &TMainForm::FocusReplace);
    replace->setObjectName(QStringLiteral("Replace1"));

    m_viewMenu = menuBar()->addMenu(tr("&View"));
    m_viewMenu->setObjectName(QStringLiteral("View1"));

    // Filled once the render and shaders tool bars exist (fillRenderMenu).
    m_renderMenu = menuBar()->addMenu(tr("&Render"));
    m_renderMenu->setObjectName(QStringLiteral("Render1"));

    QMenu* windowMenu = menuBar()->addMenu(tr("&Window"));
    windowMenu->setObjectName(QStringLiteral("Window1"));
    addCommand(windowMenu, tr("&Cascade"), &TMainForm::WindowCascadeItemClick);
    addCommand(windowMenu, tr("&Tile"), &TMainForm::WindowTileItemClick);
    addCommand(windowMenu, tr("&Arrange Icons"), &TMainForm::WindowArrangeItemClick);
    // The open windows below, the active one marked, listed afresh each time the menu opens.
    QAction* listStart = windowMenu->addSeparator();
    listStart->setVisible(false);
    connect(windowMenu, &QMenu::aboutToShow, this,
            [this, windowMenu, listStart] { listOpenWindows(*windowMenu, *listStart); });

    m_toolsMenu = menuBar()->addMenu(tr("&Tools"));
    m_toolsMenu->setObjectName(QStringLiteral("Tools1"));
    m_preferencesAction = addCommand(m_toolsMenu, tr("&Preferences"), &TMainForm::ShowPreferences);
    m_preferencesAction->setObjectName(QStringLiteral("Preferences1"));

    QMenu* helpMenu = menuBar()->addMenu(tr("&Help"));
    helpMenu->setObjectName(QStringLiteral("Help1"));
    addCommand(helpMenu, tr("&About"), &TMainForm::ShowAbout);

    m_rootPopup = new QMenu(this);
    m_rootPopup->setObjectName(QStringLiteral("RootPopup"));
    QAction* popupPreferences = m_rootPopup->addAction(tr("Preferences"));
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
    m_panel0->setAccessibleName(tr("Cursor position"));
    m_panel0->setFixedWidth(100);
    m_panel1 = new QLabel(bar);
    m_panel1->setObjectName(QStringLiteral("StatusPanel1"));
    m_panel1->setAccessibleName(tr("Hint"));
    // A long hint is cut rather than pushing the notes at the right out of sight.
    m_panel1->setSizePolicy(QSizePolicy::Ignored, m_panel1->sizePolicy().verticalPolicy());
    bar->addWidget(m_panel0);
    bar->addWidget(m_panel1, 1);
}

// A translation changes the description only: the pattern is what the dialog matches.
QString TMainForm::OpenDialogFilter() {
    return tr("RIB Files") + QStringLiteral(" (*.rib)");
}

QString TMainForm::OpenShaderDialogFilter() {
    return tr("Shader Language Files (.SL)") + QStringLiteral(" (*.sl)");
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
    m_view->addToolBar(Toolbar971(), tr("&Search tool bar"));
    m_view->addToolBar(render(), tr("&Render tool bar"));
    m_view->addToolBar(ShaderToolbar(), tr("S&haders tool bar"));
}

namespace {

// A menu text without its key marks: "&&" stands for one "&", any other "&" is dropped.
QString withoutKeyMarks(const QString& text) {
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&')
                plain += text[++i];
            continue;
        }
        plain += text[i];
    }
    return plain;
}

} // namespace

QDockWidget* TMainForm::addDockPane(const QString& id, const QString& title, QWidget* widget,
                                    Qt::DockWidgetArea area) {
    auto* dock = new QDockWidget(withoutKeyMarks(title), this);
    dock->setObjectName(id);
    dock->setWidget(widget);
    addDockWidget(area, dock);
    dock->hide();
    m_view->addPane(dock, title);
    return dock;
}

void TMainForm::showMessage(const QString& text, int timeoutMs) {
    m_messageBar->showMessage(text, timeoutMs);
}

void TMainForm::registerChildWindowKind(const QString& kind, ChildWindowOpener open) {
    m_childKinds.insert(kind, std::move(open));
}

QMdiSubWindow* TMainForm::openChildWindow(const QString& kind) {
    const auto it = m_childKinds.constFind(kind);
    return it == m_childKinds.constEnd() ? nullptr : (*it)(*this);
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
    m_wallpaper->ApplySettings(
        m_services, [this](const Error& error) { ReportError(error.message(), error.detail()); });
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

ChildWindow* TMainForm::ChildOf(const QMdiSubWindow* child) {
    return child ? dynamic_cast<ChildWindow*>(child->widget()) : nullptr;
}

bool TMainForm::IsShaderLibrary(const QMdiSubWindow* child) {
    const ChildWindow* window = ChildOf(child);
    return window && window->childKind() == childkind::ShaderLibrary;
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
        if (Session::enabled(store))
            SaveSession(store);
        store.Close();
    });
    RunCommand([this] { DoClose(); });
    event->accept();
}

} // namespace lumenfold
