#include "Application.h"
#include "FormStorage.h"
#include "MainForm.h"
#include "PlacementPolicy.h"
#include "RecordingDialogs.h"
#include "RibEditForm.h"
#include "ServicedMainForm.h"
#include "SettingsStore.h"
#include "TestSettings.h"
#include "TitleBarCaption.h"
#include "ViewMenu.h"
#include "Wallpaper.h"
#include "WorkspaceArranger.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

using namespace lumenfold;
using namespace lumenfold::testsupport;

class TestWorkspace : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_config;
    QStringList m_errors;
    QStringList m_openAnswers;
    QStringList m_openFilters;

    std::unique_ptr<TMainForm> makeForm() {
        std::unique_ptr<TMainForm> form = std::make_unique<ServicedMainForm>(
            std::make_unique<RecordingDialogs>(&m_errors, &m_openAnswers, &m_openFilters));
        form->resize(900, 700);
        return form;
    }
    static QRect area(TMainForm& form) { return form.MDIWallpaper1()->viewport()->rect(); }
    static QAction* viewEntry(TMainForm& form, const QString& text) {
        for (QAction* action : form.View()->menu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

private slots:
    void init() {
        startWithoutSettings(m_config.path());
        m_errors.clear();
    }
    void cleanup() { QCOMPARE(m_errors, QStringList{}); }

    void newWindowsInsideTheWorkspace() {
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QList<QPoint> places;
        for (int i = 0; i < 14; ++i) {
            form->SceneRIB3Click();
            QMdiSubWindow* child = form->ActiveChild();
            QVERIFY2(area(*form).contains(child->geometry()), qPrintable(QString::number(i)));
            QVERIFY(child->width() >= area(*form).width() * 2 / 3);
            QVERIFY2(!places.contains(child->pos()), "each new window in a place of its own");
            places.append(child->pos());
        }
        QCOMPARE(places.first(), QPoint(0, 0));
    }

    void cascadeAndTileKeepUsableSizes() {
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        for (int i = 0; i < 9; ++i)
            form->SceneRIB3Click();
        const QList<QMdiSubWindow*> children = form->MDIWallpaper1()->subWindowList();
        children[2]->showMaximized();
        form->WindowCascadeItemClick();
        for (QMdiSubWindow* child : children) {
            QVERIFY(!child->isMaximized());
            QVERIFY(area(*form).contains(child->geometry()));
            QVERIFY(child->width() >= area(*form).width() * 2 / 3);
            QVERIFY(child->height() >= area(*form).height() * 2 / 3);
        }
        form->WindowTileItemClick();
        for (QMdiSubWindow* child : children) {
            QVERIFY(area(*form).contains(child->geometry()));
            QVERIFY(child->height() >= 120);
        }
    }

    void outOfSightShowsScrollBarsAndRestoredChildIsPulledIn() {
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->SceneRIB3Click();
        QCoreApplication::processEvents(); // the new child is up and checked
        form->ActiveChild()->move(area(*form).width() + 50, 10);
        QTRY_VERIFY(form->MDIWallpaper1()->horizontalScrollBar()->isVisible());

        // A window whose form storage restores a placement of a larger workspace when shown.
        writeSettings("TestChild", {"ShowCmd=1", "NormPos=2000,1500,2400,1800"});
        auto* widget = new QWidget;
        new TFormStorage(widget, "TestChild", {});
        QMdiSubWindow* restored = form->AddChildWindow(widget, "restored");
        QTRY_VERIFY(area(*form).contains(restored->geometry()));
        QCOMPARE(restored->size(), QSize(400, 300));
    }

    void titleBarCaptions_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("room"); // a text as wide as the title bar's label
        QTest::addColumn<QString>("shownEnd");
        const QString path = "/home/ann/projects/lighting/scenes/columns.rib";
        QTest::newRow("fits") << path << path + "  " << path;
        QTest::newRow("folders lose their middle") << path + " [changed]"
                                                   << "/home/ann/pro/columns.rib [changed]"
                                                   << "/columns.rib [changed]";
        QTest::newRow("a long name loses its own middle")
            << "/s/" + QString(60, 'n') + ".rib" << QString(20, 'n') << ".rib";
        QTest::newRow("untitled") << "untitled.rib [changed]"
                                  << "untitled.r"
                                  << "]";
    }
    void titleBarCaptions() {
        QFETCH(QString, caption);
        QFETCH(QString, room);
        QFETCH(QString, shownEnd);
        const QFontMetrics metrics(QApplication::font());
        const int width = metrics.horizontalAdvance(room);
        const QString shown = ElidedCaption(caption, metrics, width);
        QVERIFY2(metrics.horizontalAdvance(shown) <= width, qPrintable(shown));
        QVERIFY2(shown.endsWith(shownEnd), qPrintable(shown));
        QCOMPARE(shown.startsWith(caption.left(1)), true);
        QCOMPARE(shown.contains(QChar(0x2026)), shown != caption);
    }

    void viewMenuEntriesAreStored_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("widget");
        QTest::newRow("search") << "&Search tool bar"
                                << "Toolbar971";
        QTest::newRow("render") << "&Render tool bar"
                                << "render";
        QTest::newRow("shaders") << "S&haders tool bar"
                                 << "ShaderToolbar";
        QTest::newRow("tool output") << "&Tool output"
                                     << "ToolOutputDock";
    }
    void viewMenuEntriesAreStored() {
        QFETCH(QString, entry);
        QFETCH(QString, widget);
        bool shownAtFirst = false;
        {
            auto form = makeForm();
            form->ShowMainWindow();
            QAction* action = viewEntry(*form, entry);
            QVERIFY(action && action->isCheckable());
            auto* target = form->findChild<QWidget*>(widget);
            QVERIFY(target);
            shownAtFirst = action->isChecked();
            QCOMPARE(!target->isHidden(), shownAtFirst);
            action->trigger();
            QCOMPARE(!target->isHidden(), !shownAtFirst);
            // Hidden another way, the entry follows.
            target->setVisible(shownAtFirst);
            QCOMPARE(action->isChecked(), shownAtFirst);
            action->trigger();
            QVERIFY(form->close());
        }
        auto form = makeForm();
        form->ShowMainWindow();
        QCOMPARE(viewEntry(*form, entry)->isChecked(), !shownAtFirst);
        QCOMPARE(!form->findChild<QWidget*>(widget)->isHidden(), !shownAtFirst);
    }

    void floatingToolBarPlaceIsStored() {
        writeSettings("MainPrefs", {"render_DockedTo=(null)", "render_FloatPos=50,60"});
        {
            auto form = makeForm();
            form->ShowMainWindow();
            QVERIFY(form->render()->isFloating());
            QCOMPARE(form->render()->frameGeometry().topLeft(), QPoint(50, 60));
            form->render()->move(70, 80);
            QVERIFY(form->close());
        }
        SettingsStore store;
        QCOMPARE(store.ReadString("MainPrefs", "render_FloatPos", {}), "70,80");
        QCOMPARE(store.ReadString("MainPrefs", "render_Visible", {}), "True");
    }

    void positionFollowsTheActiveDocument() {
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->SceneRIB3Click();
        TRibEditForm* first = form->ActiveDocument();
        QMdiSubWindow* firstChild = form->ActiveChild();
        first->RIBEdit()->SetSelText(QByteArray(200010, 'x'));
        first->RIBEdit()->GoToColumn(200007);
        form->ShaderSL3Click();
        QCOMPARE(form->StatusPanel(0)->text(), "  0 :   0");
        QCOMPARE(form->XPosBox()->text(), "0");

        form->MDIWallpaper1()->setActiveSubWindow(firstChild);
        QCOMPARE(form->StatusPanel(0)->text(), "  1 : 200007");
        // Named "Cursor position" for a screen reader, which also hears the position.
        QCOMPARE(QAccessible::queryAccessibleInterface(form->StatusPanel(0))
                     ->text(QAccessible::Description),
                 "  1 : 200007");
        QCOMPARE(form->XPosBox()->text(), "200007");
        QCOMPARE(form->YPosBox()->text(), "1");
        // Wide numbers are shown whole, not their last digits.
        for (QWidget* shown : {static_cast<QWidget*>(form->StatusPanel(0)),
                               static_cast<QWidget*>(form->XPosBox())}) {
            const int text = shown->fontMetrics().horizontalAdvance(
                shown == form->XPosBox() ? "200007" : "  1 : 200007");
            QVERIFY2(shown->contentsRect().width() >= text, qPrintable(shown->objectName()));
        }
        QCOMPARE(form->XPosBox()->cursorPosition(), 0);

        // No document: no position of an earlier one.
        first->RIBEdit()->SetModified(false);
        form->MDIWallpaper1()->closeAllSubWindows();
        QCOMPARE(form->StatusPanel(0)->text(), "");
        QCOMPARE(form->StatusPanel(0)->accessibleDescription(), "");
    }

    void firstStartAndRestoredPlacement() {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        {
            auto form = makeForm();
            form->ShowMainWindow();
            QVERIFY(!form->isMaximized());
            QCOMPARE(form->size(), placement::firstWindowSize(screen.size(), QSize(703, 590)));
        }
        // A placement saved on a larger screen, far to the right.
        writeSettings("MainPrefs", {"ShowCmd=1", "NormPos=3000,200,4600,1400"});
        auto form = makeForm();
        form->ShowMainWindow();
        QVERIFY2(screen.contains(form->frameGeometry()), "pulled onto the screen");
    }
};

int main(int argc, char** argv) {
    lumenfold::TApplication app(argc, argv);
    TestWorkspace test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_workspace.moc"
