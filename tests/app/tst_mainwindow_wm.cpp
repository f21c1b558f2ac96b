// The main window on a real X server with a window manager: where windows go, what stacks over
// what, and screenshots of the main window in the test output folder.
#include "Application.h"
#include "MainForm.h"
#include "RecordingDialogs.h"
#include "ServicedMainForm.h"
#include "SettingsStore.h"
#include "TestSettings.h"
#include "ToolOutputPane.h"
#include "ViewMenu.h"
#include "Wallpaper.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

using namespace lumenfold;
using namespace lumenfold::testsupport;

namespace {

// How long the window manager may take under load to frame, map and stack a window.
constexpr int kWaitMs = 30000;

// Saves the screen around the window with its frame and whatever is over it (the whole screen
// when wholeScreen); false when it could not.
bool screenshotSaved(const QWidget& window, const QString& name, bool wholeScreen = false) {
    // Painted and sent to the X server now; the grab after it on the same connection sees it.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            top->repaint();
    const QRect frame =
        wholeScreen ? window.screen()->geometry() : window.frameGeometry().adjusted(-4, -4, 4, 4);
    const QPixmap shot =
        window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    return !shot.isNull() && shot.save(QDir(LUMENFOLD_TEST_OUTPUT_DIR).filePath(name));
}

void saveScreenshot(const QWidget& window, const QString& name, bool wholeScreen = false) {
    QVERIFY2(screenshotSaved(window, name, wholeScreen), qPrintable(name));
}

// The managed windows bottom to top, as the window manager stacks them.
QList<quint64> stacking() {
    QProcess xprop;
    xprop.start("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    if (!xprop.waitForFinished(10000))
        return {};
    QList<quint64> ids;
    const QString text = QString::fromLatin1(xprop.readAllStandardOutput());
    for (const QString& id : text.section('#', 1).split(',', Qt::SkipEmptyParts))
        ids.append(id.trimmed().toULongLong(nullptr, 16));
    return ids;
}

} // namespace

class TestMainWindowWm : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_config;
    QTemporaryDir m_scenes;
    QStringList m_errors;
    QStringList m_openAnswers;
    QStringList m_openFilters;

    std::unique_ptr<TMainForm> makeForm() {
        return std::make_unique<ServicedMainForm>(
            std::make_unique<RecordingDialogs>(&m_errors, &m_openAnswers, &m_openFilters));
    }
    QString scene(const QString& name) {
        const QString path = m_scenes.filePath(name);
        QFile::remove(path);
        QFile::copy(LUMENFOLD_SOURCE_DIR "/examples/scenes/columns.rib", path);
        return path;
    }
    static void showFramed(TMainForm& form) {
        form.ShowMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&form, kWaitMs));
        // The window manager has taken it over.
        QTRY_VERIFY_WITH_TIMEOUT(stacking().contains(form.winId()), kWaitMs);
    }

private slots:
    void init() {
        startWithoutSettings(m_config.path());
        writeSettings("EnvVariables", {"BinPathEdit_Text=" LUMENFOLD_TOOLS_DIR});
        writeSettings("RenderPrefs", {"Type=-ascii", "ResX=64", "ResY=24"});
        m_errors.clear();
    }
    void cleanup() { QCOMPARE(m_errors, QStringList{}); }

    // A main window the user moved comes back where it was after a restart, frame and all.
    void movedWindowComesBackWhereItWas() {
        QPoint frameAt;
        QSize size;
        {
            auto form = makeForm();
            showFramed(*form);
            form->move(60, 40);
            QTRY_COMPARE_WITH_TIMEOUT(form->frameGeometry().topLeft(), QPoint(60, 40), kWaitMs);
            frameAt = form->frameGeometry().topLeft();
            size = form->size();
            form->close();
        }
        auto form = makeForm();
        showFramed(*form);
        QTRY_COMPARE_WITH_TIMEOUT(form->frameGeometry().topLeft(), frameAt, kWaitMs);
        QCOMPARE(form->size(), size);
    }

    void threeDocumentsInsideTheWorkspace() {
        auto form = makeForm();
        showFramed(*form);
        const QRect workspace = form->MDIWallpaper1()->viewport()->rect();
        for (const QString& name : {"a.rib", "b.rib", "c.rib"}) {
            form->OpenDocument(scene(name));
            QMdiSubWindow* child = form->ActiveChild();
            QVERIFY(QTest::qWaitForWindowExposed(child, kWaitMs));
            const int titleBar =
                child->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, child);
            const QRect title(child->pos(), QSize(child->width(), titleBar));
            QVERIFY2(workspace.contains(title), qPrintable(name));
            QVERIFY(workspace.contains(child->geometry()));
        }
        saveScreenshot(*form, "main-window-three-documents.png");
    }

    void viewMenu() {
        auto form = makeForm();
        showFramed(*form);
        QAction* view = nullptr;
        for (QAction* action : form->menuBar()->actions())
            if (action->text() == "&View")
                view = action;
        QVERIFY(view && view->menu() == form->View()->menu());
        // The tool bars and the pane come first; other parts add their entries after them.
        const QStringList entries{"&Search tool bar", "&Render tool bar", "S&haders tool bar",
                                  "&Tool output"};
        const QList<QAction*> actions = form->View()->menu()->actions();
        QVERIFY(actions.size() >= entries.size());
        for (int i = 0; i < entries.size(); ++i) {
            QCOMPARE(actions[i]->text(), entries[i]);
            QVERIFY(actions[i]->isCheckable());
        }
        QTest::mouseClick(form->menuBar(), Qt::LeftButton, {},
                          form->menuBar()->actionGeometry(view).center());
        QMenu* menu = form->View()->menu();
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), kWaitMs);
        QVERIFY(QTest::qWaitForWindowExposed(menu, kWaitMs));
        saveScreenshot(*form, "view-menu.png");
        menu->close();
    }

    void outputPaneAfterRender() {
        auto form = makeForm();
        showFramed(*form);
        form->OpenDocument(scene("columns.rib"));
        form->QuickRenderButton()->click();
        ToolOutputPane& pane = form->ToolOutput();
        QTRY_VERIFY_WITH_TIMEOUT(pane.text().contains("Finished with exit code 0"), 60000);
        bool statistics = false;
        for (QTextBlock b = pane.view()->document()->begin(); b.isValid(); b = b.next()) {
            if (!b.text().startsWith("rendrib statistics"))
                continue;
            statistics = true;
            // Statistics on stderr are not an error.
            QVERIFY(!QTextCursor(b).charFormat().hasProperty(QTextFormat::ForegroundBrush));
        }
        QVERIFY2(statistics, qPrintable(pane.text()));
        pane.view()->moveCursor(QTextCursor::End);
        saveScreenshot(*form, "output-pane-after-render.png");
    }

    void dialogsOnScreen_data() {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("render settings") << "render-settings";
        // The choices Aqsis's commands lack are disabled, with their hint.
        QTest::newRow("render settings with Aqsis") << "render-settings-aqsis";
        QTest::newRow("about box") << "about-box";
    }
    void dialogsOnScreen() {
        QFETCH(QString, dialog);
        if (dialog == "render-settings-aqsis")
            writeSettings("EnvVariables", {"ToolchainCB_Text=aqsis"});
        auto form = makeForm();
        showFramed(*form);
        form->OpenDocument(scene("columns.rib"));
        // The dialogs are modal: looked at from a timer while they run, then closed.
        QString title;
        QRect frame;
        bool saved = false;
        QElapsedTimer waited;
        waited.start();
        QTimer look;
        connect(&look, &QTimer::timeout, this, [&] {
            QWidget* shown = QApplication::activeModalWidget();
            if (!shown || !shown->windowHandle() || !shown->windowHandle()->isExposed()) {
                if (shown && waited.elapsed() > kWaitMs)
                    shown->close();
                return;
            }
            title = shown->windowTitle();
            frame = shown->frameGeometry();
            saved = screenshotSaved(*form, dialog + ".png");
            look.stop();
            shown->close();
        });
        look.start(50);
        if (dialog == "about-box")
            form->ShowAbout();
        else
            form->RenderButton()->click();
        QVERIFY2(saved, "shown, on the screen and saved");
        QVERIFY2(form->screen()->availableGeometry().contains(frame), qPrintable(title));
    }

    void floatingToolBarOnTopAndOnScreen() {
        // Stored while the render tool bar floated on a larger screen, far to the right.
        writeSettings("MainPrefs", {"ShowCmd=1", "NormPos=100,100,900,700",
                                    "render_DockedTo=(null)", "render_FloatPos=3000,2500"});
        auto form = makeForm();
        showFramed(*form);
        QToolBar* bar = form->render();
        QVERIFY(bar->isFloating());
        QVERIFY(QTest::qWaitForWindowExposed(bar, kWaitMs));
        const QRect screen = form->screen()->availableGeometry();
        QTRY_VERIFY2_WITH_TIMEOUT(screen.contains(bar->frameGeometry()), "pulled onto the screen",
                                  kWaitMs);
        const quint64 main = form->winId();
        const quint64 floating = bar->winId();
        QTRY_VERIFY2_WITH_TIMEOUT(stacking().contains(floating) && stacking().contains(main) &&
                                      stacking().indexOf(floating) > stacking().indexOf(main),
                                  "stacked over the main window", kWaitMs);
        saveScreenshot(*form, "floating-tool-bar.png", true);
    }
};

int main(int argc, char** argv) {
    lumenfold::TApplication app(argc, argv);
    TestMainWindowWm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow_wm.moc"
