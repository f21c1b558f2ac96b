#include "AboutBox.h"
#include "Application.h"
#include "Error.h"
#include "MainForm.h"
#include "MessageBar.h"
#include "RecentFiles.h"
#include "RecordingDialogs.h"
#include "ServicedMainForm.h"
#include "SettingsStore.h"
#include "TestSettings.h"
#include "UpperCaseTranslator.h"
#include "Wallpaper.h"

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <optional>

using namespace lumenfold;
using namespace lumenfold::testsupport;

class TestMainForm : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_config;
    QStringList m_errors;
    QStringList m_openAnswers;
    QStringList m_openFilters;

    std::unique_ptr<TMainForm> makeForm() {
        return std::make_unique<ServicedMainForm>(
            std::make_unique<RecordingDialogs>(&m_errors, &m_openAnswers, &m_openFilters));
    }
    static QAction* findAction(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }
    static QMenu* topMenu(TMainForm& form, const QString& text) {
        QAction* action = nullptr;
        for (QAction* a : form.menuBar()->actions()) {
            if (a->text() == text)
                action = a;
        }
        return action ? action->menu() : nullptr;
    }

private slots:
    void init() {
        startWithoutSettings(m_config.path());
        m_errors.clear();
        m_openAnswers.clear();
        m_openFilters.clear();
    }

    void menuEntries_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("file") << "&File" << QStringList{"&New",    "&Open", "&Save",  "Save &As",
                                                        "&Revert", "",      "&Close", "E&xit"};
        QTest::newRow("edit") << "&Edit"
                              << QStringList{
                                     "&Undo\tCtrl+Z", "&Redo\tCtrl+Y", "", "Cut",        "Copy",
                                     "Paste",         "Delete",        "", "Select All", "",
                                     "&Find...",      "R&eplace..."};
        QTest::newRow("render") << "&Render"
                                << QStringList{"Render current scene via OpenGL",
                                               "",
                                               "Render current scene photorealistically",
                                               "Quick render using current settings",
                                               "",
                                               "Compile the selected shader",
                                               "",
                                               "Render on &farm...",
                                               "Render f&older on farm..."};
        // The open windows follow when there are any.
        QTest::newRow("window") << "&Window" << QStringList{"&Cascade", "&Tile", "&Arrange Icons"};
        QTest::newRow("tools") << "&Tools" << QStringList{"&Preferences"};
        QTest::newRow("help") << "&Help" << QStringList{"&About"};
    }
    void menuEntries() {
        QFETCH(QString, menu);
        QFETCH(QStringList, entries);
        auto form = makeForm();
        QMenu* m = topMenu(*form, menu);
        QVERIFY(m);
        QStringList visible;
        for (QAction* a : m->actions()) {
            if (a->isVisible())
                visible << (a->isSeparator() ? QString() : a->text());
        }
        QCOMPARE(visible, entries);
    }

    // A feature's pane: hidden at first, titled without the key mark, with its View menu entry.
    void dockPaneAddedThroughTheHost() {
        auto form = makeForm();
        ShellHost& host = *form;
        auto* widget = new QLabel("queue");
        QDockWidget* dock =
            host.addDockPane("RenderQueueDock", "Render &queue", widget, Qt::RightDockWidgetArea);
        QCOMPARE(dock->objectName(), "RenderQueueDock");
        QCOMPARE(dock->windowTitle(), "Render queue");
        QCOMPARE(dock->widget(), widget);
        QCOMPARE(form->dockWidgetArea(dock), Qt::RightDockWidgetArea);
        QVERIFY(dock->isHidden());
        QAction* entry = findAction(topMenu(*form, "&View"), "Render &queue");
        QVERIFY(entry);
        entry->trigger();
        QVERIFY(!dock->isHidden());
    }

    void messageInTheWindow() {
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        ShellHost& host = *form;
        host.showMessage("Rendering frame 3", 0);
        QVERIFY(form->Messages()->isVisible());
        QCOMPARE(form->Messages()->text(), "Rendering frame 3");
        host.showMessage("Frame 3 done", 10);
        QCOMPARE(form->Messages()->text(), "Frame 3 done");
        QTRY_VERIFY(form->Messages()->isHidden());
        host.showMessage("Stays", 0);
        form->Messages()->closeButton()->click();
        QVERIFY(form->Messages()->isHidden());
        QVERIFY(m_errors.isEmpty());
    }

    void childWindowOfAKind_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("caption"); // empty: nothing opens
        QTest::newRow("document: a new scene") << "document"
                                               << "untitled.rib";
        QTest::newRow("shader library") << "shader library"
                                        << "shader library";
        QTest::newRow("registered by a feature") << "picture"
                                                 << "picture";
        QTest::newRow("unknown kind") << "nothing"
                                      << "";
    }
    void childWindowOfAKind() {
        QFETCH(QString, kind);
        QFETCH(QString, caption);
        auto form = makeForm();
        ShellHost& host = *form;
        host.registerChildWindowKind(
            "picture", [](ShellHost& h) { return h.AddChildWindow(new QLabel, "picture"); });
        QMdiSubWindow* child = host.openChildWindow(kind);
        QCOMPARE(child ? child->windowTitle() : QString(), caption);
        QCOMPARE(form->ActiveChild(), child);
    }

    void shortcuts_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("save") << "&Save" << QKeySequence("Ctrl+S");
        QTest::newRow("save as is ctrl+a") << "Save &As" << QKeySequence("Ctrl+A");
        QTest::newRow("close") << "&Close" << QKeySequence("Ctrl+F4");
        QTest::newRow("exit") << "E&xit" << QKeySequence("Alt+F4");
        QTest::newRow("revert has none") << "&Revert" << QKeySequence();
    }
    void shortcuts() {
        QFETCH(QString, entry);
        QFETCH(QKeySequence, keys);
        auto form = makeForm();
        QAction* action = findAction(topMenu(*form, "&File"), entry);
        QVERIFY(action);
        QCOMPARE(action->shortcut(), keys);
        for (QAction* a : topMenu(*form, "&Edit")->actions())
            QVERIFY2(a->shortcut().isEmpty(), qPrintable(a->text()));
    }

    // A Render menu entry is the tool bar's own action: its key is held by no other action (two
    // actions with one key make Qt ignore both), and it is enabled as the button is.
    void renderMenuEntryIsTheToolBarCommand_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("bar");
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("opengl preview") << "Render current scene via OpenGL"
                                        << "render" << QKeySequence("F6");
        QTest::newRow("full render") << "Render current scene photorealistically"
                                     << "render" << QKeySequence("Shift+F5");
        QTest::newRow("quick render") << "Quick render using current settings"
                                      << "render" << QKeySequence("F5");
        QTest::newRow("compile shader") << "Compile the selected shader"
                                        << "ShaderToolbar" << QKeySequence("F7");
        QTest::newRow("render on farm") << "Render on &farm..."
                                        << "render" << QKeySequence("Ctrl+F5");
        QTest::newRow("render folder on farm") << "Render f&older on farm..."
                                               << "render" << QKeySequence();
    }
    void renderMenuEntryIsTheToolBarCommand() {
        QFETCH(QString, entry);
        QFETCH(QString, bar);
        QFETCH(QKeySequence, keys);
        auto form = makeForm();
        QMenu* menu = topMenu(*form, "&Render");
        QVERIFY(menu);
        QAction* action = findAction(menu, entry);
        QVERIFY(action);
        auto* toolBar = form->findChild<QToolBar*>(bar);
        QVERIFY(toolBar);
        bool onBar = toolBar->widgetForAction(action) != nullptr;
        for (QToolButton* button : toolBar->findChildren<QToolButton*>())
            onBar = onBar || button->defaultAction() == action;
        QVERIFY(onBar);
        QVERIFY(action->isEnabled());
        QCOMPARE(action->shortcut(), keys);
        if (keys.isEmpty())
            return;
        for (QAction* other : form->findChildren<QAction*>()) {
            if (other != action)
                QVERIFY2(other->shortcut() != keys, qPrintable(other->text()));
        }
    }

    void toolBarControls_data() {
        QTest::addColumn<QString>("bar");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("hasImage");
        const QString search = "Toolbar971";
        QTest::newRow("FindTextBox") << search << "FindTextBox"
                                     << "Text to search for" << false;
        QTest::newRow("FindButton") << search << "FindButton"
                                    << "Search for specified text" << false;
        QTest::newRow("ReplaceTextBox") << search << "ReplaceTextBox"
                                        << "Text to replace with" << false;
        QTest::newRow("ReplaceButton")
            << search << "ReplaceButton"
            << "Replaces specified text (Right mouse to replace ALL)" << false;
        QTest::newRow("CaseCB") << search << "CaseCB"
                                << "Whether the search is case sensitive or not" << false;
        QTest::newRow("XPosBox") << search << "XPosBox"
                                 << "Cursor position on line" << false;
        QTest::newRow("YPosBox") << search << "YPosBox"
                                 << "Line number" << false;
        QTest::newRow("JumpButton") << search << "JumpButton"
                                    << "Jumps to specified position" << false;
        QTest::newRow("OGLButton") << "render"
                                   << "OGLButton"
                                   << "Render current scene via OpenGL" << true;
        QTest::newRow("RenderButton") << "render"
                                      << "RenderButton"
                                      << "Render current scene photorealistically" << true;
        QTest::newRow("QuickRenderButton") << "render"
                                           << "QuickRenderButton"
                                           << "Quick render using current settings" << true;
        QTest::newRow("CompileShaderButton") << "ShaderToolbar"
                                             << "CompileShaderButton"
                                             << "Compile the selected shader" << true;
        QTest::newRow("ShaderLibButton") << "ShaderToolbar"
                                         << "ShaderLibButton"
                                         << "Opens the shader library" << true;
    }
    void toolBarControls() {
        QFETCH(QString, bar);
        QFETCH(QString, control);
        QFETCH(QString, hint);
        QFETCH(bool, hasImage);
        auto form = makeForm();
        auto* toolBar = form->findChild<QToolBar*>(bar);
        QVERIFY(toolBar);
        QCOMPARE(form->toolBarArea(toolBar), Qt::TopToolBarArea);
        QVERIFY(toolBar->isMovable() && toolBar->isFloatable());
        QCOMPARE(toolBar->allowedAreas(), Qt::AllToolBarAreas);
        auto* widget = toolBar->findChild<QWidget*>(control);
        QVERIFY(widget);
        QVERIFY(!widget->accessibleName().isEmpty());
        if (auto* button = qobject_cast<QToolButton*>(widget)) {
            QCOMPARE(button->defaultAction()->text(), hint);
            QCOMPARE(button->defaultAction()->statusTip(), hint);
            QCOMPARE(!button->icon().isNull(), hasImage);
            if (hasImage)
                QCOMPARE(button->size(), QSize(31, 24));
        } else {
            QCOMPARE(widget->statusTip(), hint);
            QCOMPARE(widget->toolTip(), hint);
        }
    }

    void accessorsReachTheControls() {
        auto form = makeForm();
        const std::pair<QObject*, const char*> controls[] = {
            {form->FindTextBox(), "FindTextBox"},
            {form->FindButton(), "FindButton"},
            {form->ReplaceTextBox(), "ReplaceTextBox"},
            {form->ReplaceButton(), "ReplaceButton"},
            {form->CaseCB(), "CaseCB"},
            {form->XPosBox(), "XPosBox"},
            {form->YPosBox(), "YPosBox"},
            {form->JumpButton(), "JumpButton"},
            {form->OGLButton(), "OGLButton"},
            {form->RenderButton(), "RenderButton"},
            {form->QuickRenderButton(), "QuickRenderButton"},
            {form->CompileShaderButton(), "CompileShaderButton"},
            {form->ShaderLibButton(), "ShaderLibButton"},
            {form->Toolbar971(), "Toolbar971"},
            {form->render(), "render"},
            {form->ShaderToolbar(), "ShaderToolbar"},
            {form->MDIWallpaper1(), "MDIWallpaper1"},
            {form->RootPopup(), "RootPopup"},
        };
        for (const auto& [object, name] : controls) {
            QVERIFY2(object, name);
            QCOMPARE(object->objectName(), QString::fromLatin1(name));
        }
        QCOMPARE(form->XPosBox()->text(), "0");
        QCOMPARE(form->YPosBox()->text(), "0");
        QVERIFY(form->ShaderLibButton()->isEnabled());
        QVERIFY(form->PreferencesAction()->isEnabled());
        QCOMPARE(form->RootPopup()->actions().size(), 1);
        QCOMPARE(form->RootPopup()->actions().first()->text(), "Preferences");
        QVERIFY(form->RootPopup()->actions().first()->isEnabled());
        // One enabled state for Tools > Preferences and the popup entry.
        form->PreferencesAction()->setEnabled(false);
        QVERIFY(!form->RootPopup()->actions().first()->isEnabled());
    }

    void statusBarPanels() {
        auto form = makeForm();
        QCOMPARE(form->StatusPanel(0)->width(), 100);
        form->ShowCursorPosition(7, 12);
        QCOMPARE(form->StatusPanel(0)->text(), "  7 :  12");
        QCOMPARE(form->XPosBox()->text(), "12");
        QCOMPARE(form->YPosBox()->text(), "7");
        // A hint reaches panel 1 as a status tip event, the way Qt delivers the hint under the
        // mouse.
        QStatusTipEvent tip(form->QuickRenderButton()->defaultAction()->statusTip());
        QCoreApplication::sendEvent(form.get(), &tip);
        QCOMPARE(form->StatusPanel(1)->text(), "Quick render using current settings");
        QStatusTipEvent none{QString()};
        QCoreApplication::sendEvent(form.get(), &none);
        QCOMPARE(form->StatusPanel(1)->text(), QString());
    }

    // The window says its kind; its caption is only shown, never read back.
    void childWindowSaysItsKind_data() {
        QTest::addColumn<QString>("open"); // a kind to open, or "widget" for a plain widget
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("shaderLibrary");
        QTest::addColumn<bool>("renders");
        QTest::newRow("shader library window") << "shader library"
                                               << "shader library" << true << false;
        QTest::newRow("document captioned shader library") << "document"
                                                           << "shader library" << false << true;
        QTest::newRow("plain widget captioned shader library")
            << "widget"
            << "shader library" << false << false;
    }
    void childWindowSaysItsKind() {
        QFETCH(QString, open);
        QFETCH(QString, caption);
        QFETCH(bool, shaderLibrary);
        QFETCH(bool, renders);
        auto form = makeForm();
        QMdiSubWindow* child = open == "widget" ? form->AddChildWindow(new QWidget, caption)
                                                : form->openChildWindow(open);
        child->setWindowTitle(caption);
        QCOMPARE(TMainForm::IsShaderLibrary(child), shaderLibrary);
        const ChildWindow* window = TMainForm::ChildOf(child);
        QCOMPARE(window && window->rendersOrCompiles(), renders);
        QCOMPARE(form->ActiveChild(), child);
        QVERIFY(!TMainForm::IsShaderLibrary(nullptr));
    }

    void commandErrorIsShownAndWindowGoesOn_data() {
        QTest::addColumn<bool>("lumenfoldError");
        QTest::addColumn<QString>("shown");
        QTest::newRow("lumenfold error with detail") << true << "Cannot open file /x.rib | gone";
        QTest::newRow("std exception") << false << "out of range";
    }
    void commandErrorIsShownAndWindowGoesOn() {
        QFETCH(bool, lumenfoldError);
        QFETCH(QString, shown);
        auto form = makeForm();
        form->show();
        bool after = false;
        form->RunCommand([&] {
            if (lumenfoldError)
                throw Error("Cannot open file /x.rib", "gone");
            throw std::out_of_range("out of range");
            after = true;
        });
        QVERIFY(!after);
        QCOMPARE(m_errors, QStringList{shown});
        // The window still works: a further command runs.
        form->RunCommand([&] { after = true; });
        QVERIFY(after);
        QVERIFY(form->isVisible());
    }

    void exceptionFromAnEventHandlerIsShown() {
        // The application's safety net: an exception that leaves an event handler is shown.
        auto form = makeForm();
        auto* app = qobject_cast<TApplication*>(qApp);
        QVERIFY(app);
        app->setErrorReporter(
            [&form](const QString& m, const QString& d) { form->ReportError(m, d); });
        auto* action = new QAction(form.get());
        form->addAction(action);
        connect(action, &QAction::triggered, [] { throw Error("Failed to set data for 'x'"); });
        QTimer::singleShot(0, action, &QAction::trigger);
        QTRY_COMPARE(m_errors, QStringList{"Failed to set data for 'x'"});
        app->setErrorReporter({});
    }

    void toolBarDocksRoundTrip() {
        {
            SettingsStore store;
            store.WriteString("MainPrefs", "Toolbar971_DockedTo", "Dock973");
            store.WriteString("MainPrefs", "render_DockedTo", "Dock974");
            store.WriteString("MainPrefs", "ShaderToolbar_DockedTo", "Dock975");
        }
        {
            auto form = makeForm();
            form->ShowMainWindow();
            QCOMPARE(form->toolBarArea(form->Toolbar971()), Qt::BottomToolBarArea);
            QCOMPARE(form->toolBarArea(form->render()), Qt::LeftToolBarArea);
            QCOMPARE(form->toolBarArea(form->ShaderToolbar()), Qt::RightToolBarArea);
            form->addToolBar(Qt::TopToolBarArea, form->render());
            QVERIFY(form->close());
        }
        SettingsStore store;
        QCOMPARE(store.ReadString("MainPrefs", "Toolbar971_DockedTo", "?"), "Dock973");
        QCOMPARE(store.ReadString("MainPrefs", "render_DockedTo", "?"), "Dock971");
        QCOMPARE(store.ReadString("MainPrefs", "ShaderToolbar_DockedTo", "?"), "Dock975");
        QVERIFY(!store.ReadString("MainPrefs", "render_DockPos", "").isEmpty());
    }

    void everyControlHasAnAccessibleName() {
        auto form = makeForm();
        form->show();
        int named = 0;
        for (QToolBar* bar : {form->Toolbar971(), form->render(), form->ShaderToolbar()}) {
            QVERIFY(!bar->accessibleName().isEmpty());
            for (QWidget* w : bar->findChildren<QWidget*>()) {
                if (w->objectName().startsWith("qt_") || w->inherits("QToolBarSeparator"))
                    continue;
                QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
                ++named;
            }
        }
        // The thirteen controls of the three tool bars and the two render-on-farm buttons.
        QCOMPARE(named, 15);
        QVERIFY(!form->StatusPanel(0)->accessibleName().isEmpty());
        QVERIFY(!form->StatusPanel(1)->accessibleName().isEmpty());
        QVERIFY(!form->MDIWallpaper1()->accessibleName().isEmpty());
    }

    void windowMenu() {
        auto form = makeForm();
        form->resize(700, 600);
        form->show();
        QList<QMdiSubWindow*> children;
        for (int i = 0; i < 3; ++i) {
            QMdiSubWindow* child = form->MDIWallpaper1()->addSubWindow(new QWidget);
            child->setWindowTitle(QString::number(i));
            child->resize(200, 150);
            child->show();
            children << child;
        }
        form->WindowTileItemClick();
        const int width = form->MDIWallpaper1()->viewport()->width();
        QList<int> tops;
        for (QMdiSubWindow* child : children) {
            QCOMPARE(child->width(), width);
            QCOMPARE(child->x(), 0);
            tops << child->y();
        }
        std::sort(tops.begin(), tops.end());
        QCOMPARE(tops.first(), 0);
        QVERIFY(tops[1] >= children[0]->height() - 1 && tops[2] > tops[1]);

        form->WindowCascadeItemClick();
        QVERIFY(children[0]->pos() != children[1]->pos());

        children[0]->showMinimized();
        children[2]->showMinimized();
        form->WindowArrangeItemClick();
        const int bottom = form->MDIWallpaper1()->viewport()->height();
        for (QMdiSubWindow* child : {children[0], children[2]})
            QCOMPARE(child->geometry().bottom() + 1, bottom);
        QVERIFY(children[0]->x() != children[2]->x());
    }

    void openDialogFilters_data() {
        QTest::addColumn<bool>("translated");
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("shader");
        QTest::newRow("as written")
            << false << "RIB Files (*.rib)" << "Shader Language Files (.SL) (*.sl)";
        QTest::newRow("translated: the descriptions only")
            << true << "RIB FILES (*.rib)" << "SHADER LANGUAGE FILES (.SL) (*.sl)";
    }

    void openDialogFilters() {
        QFETCH(bool, translated);
        QFETCH(QString, scene);
        QFETCH(QString, shader);
        std::optional<UpperCaseTranslator> translator;
        if (translated)
            translator.emplace();
        QCOMPARE(TMainForm::OpenDialogFilter(), scene);
        QCOMPARE(TMainForm::OpenShaderDialogFilter(), shader);
    }

    void aboutBox() {
        auto form = makeForm();
        QMenu* help = topMenu(*form, "&Help");
        QTimer::singleShot(0, form.get(), [] {
            auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QCOMPARE(box->size(), QSize(402, 285));
            QVERIFY(box->windowFlags() & Qt::FramelessWindowHint);
            auto* version = box->findChild<QLabel*>("VersionLabel");
            QCOMPARE(version->text(), "0.6");
            QVERIFY(version->font().bold() && version->font().italic());
            QCOMPARE(box->Banner()->size(), QSize(384, 70));
            const int before = box->Banner()->Offset();
            QTest::qWait(TBanner::StepMs * 3 + 60);
            QVERIFY(box->Banner()->Offset() >= before + 2);
            // A click anywhere closes the box.
            QTest::mouseClick(box->Banner(), Qt::LeftButton);
        });
        findAction(help, "&About")->trigger();
        QVERIFY(!QApplication::activeModalWidget());
    }
};

int main(int argc, char** argv) {
    lumenfold::TApplication app(argc, argv);
    TestMainForm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainform.moc"
