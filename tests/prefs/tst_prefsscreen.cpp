#include "PickingDialogs.h"
#include "PrefsForm.h"
#include "ServicedMainForm.h"
#include "TestSettings.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace lumenfold;
using namespace lumenfold::testsupport;

// The preferences dialog in a real window: opened from the menu, a screenshot, the keyboard
// route through every control and the names a screen reader says.
class TestPrefsScreen : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // A window's exposure and activation arrive from the X server whenever it gets to them: on
    // a busy machine that can take seconds, so the waits allow for long.
    static constexpr int kWindowWaitMs = 30000;

    // Every control Tab reaches on the current tab, in order, until the focus comes round.
    static QStringList tabRoute(QWidget* dialog) {
        QStringList route;
        QWidget* first = QApplication::focusWidget();
        for (int i = 0; i < 60; ++i) {
            QWidget* w = QApplication::focusWidget();
            if (!w || (i > 0 && w == first))
                break;
            route << w->objectName();
            QTest::keyClick(w, Qt::Key_Tab);
        }
        Q_UNUSED(dialog);
        return route;
    }

private slots:
    void init() { startWithoutSettings(m_dir.filePath("config")); }

    void openedFromTheMenu() {
        ServicedMainForm main(std::make_unique<PickingDialogs>());
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main, kWindowWaitMs));
        QStringList editorRoute, envRoute, unnamed;
        bool shown = false;
        bool focusShows = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TPrefsForm*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // A failed check leaves the dialog, so that the test fails instead of waiting.
            const auto close = qScopeGuard([dialog] {
                if (dialog->isVisible())
                    dialog->reject();
            });
            // Exposed is not yet active: the focus, and with it the Tab route, arrives with
            // the activation, which the X server may send later.
            QVERIFY(QTest::qWaitForWindowExposed(dialog, kWindowWaitMs));
            QVERIFY(QTest::qWaitForWindowActive(dialog, kWindowWaitMs));
            shown = true;
            QDir().mkpath(QStringLiteral(LUMENFOLD_TEST_OUTPUT_DIR));
            const QPixmap shot = dialog->screen()->grabWindow(dialog->winId());
            QVERIFY(!shot.isNull());
            QVERIFY(shot.save(QStringLiteral(LUMENFOLD_TEST_OUTPUT_DIR "/preferences-editor.png")));

            dialog->Tabs->tabBar()->setFocus();
            editorRoute = tabRoute(dialog);
            dialog->Tabs->setCurrentWidget(dialog->EnvTab);
            QVERIFY(dialog->grab().save(
                QStringLiteral(LUMENFOLD_TEST_OUTPUT_DIR "/preferences-environment.png")));
            dialog->Tabs->tabBar()->setFocus();
            envRoute = tabRoute(dialog);
            // The flat buttons still show where the keyboard is (a style sheet would lose it).
            dialog->BinPathEdit->setFocus();
            const QImage unfocused = dialog->BinBrowseButton->grab().toImage();
            dialog->BinBrowseButton->setFocus();
            focusShows = dialog->BinBrowseButton->grab().toImage() != unfocused;

            for (QWidget* w : dialog->findChildren<QWidget*>()) {
                const bool reachable =
                    w->focusPolicy() != Qt::NoFocus || qobject_cast<QAbstractButton*>(w);
                if (!reachable || w->focusProxy() || !w->isVisibleTo(dialog))
                    continue;
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
                if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
                    unnamed << w->objectName() + " (" + w->metaObject()->className() + ")";
            }
            dialog->CancelButton->click();
        });
        main.PreferencesAction()->trigger();
        QVERIFY(shown);
        for (const char* name : {"BackColorButton", "NormalFontButton", "WallpaperButton",
                                 "SampleEdit", "OKButton", "CancelButton"})
            QVERIFY2(editorRoute.contains(name), qPrintable(editorRoute.join(", ")));
        // The wallpaper modes are one group: Tab reaches it, the arrow keys move inside.
        QVERIFY2(editorRoute.filter(QRegularExpression("^(Center|Stretch|Tile)RB$")).size() == 1,
                 qPrintable(editorRoute.join(", ")));
        for (const char* name :
             {"ToolchainCB", "BinPathEdit", "BinBrowseButton", "ShaderPathEdit", "ShaderPathButton",
              "HomePathEdit", "HomePathButton", "MagickPathEdit", "MagickBrowseButton"})
            QVERIFY2(envRoute.contains(name), qPrintable(envRoute.join(", ")));
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
        QVERIFY(focusShows);
    }
};

QTEST_MAIN(TestPrefsScreen)
#include "tst_prefsscreen.moc"
