// The farm in the main window: Render on farm for a scene through the dialog, the queue dock,
// the pictures reported and shown in the render view as they finish, a frame's log in a child
// window, and a later start following the submission again.
#include "FarmFixture.h"
#include "FarmLogView.h"
#include "FarmQueue.h"
#include "FarmQueuePane.h"
#include "FarmSubmitDialog.h"
#include "FarmWiring.h"
#include "FrameGrid.h"
#include "RecordingDialogs.h"
#include "RenderView.h"
#include "ServicedMainForm.h"
#include "TestSettings.h"
#include "Wallpaper.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace lumenfold;
using namespace lumenfold::farm;
using namespace lumenfold::testsupport;

class TestFarmWiring : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_config;
    QStringList m_errors, m_answers, m_filters;

    std::unique_ptr<TMainForm> makeForm() {
        return std::make_unique<ServicedMainForm>(
            std::make_unique<RecordingDialogs>(&m_errors, &m_answers, &m_filters));
    }

private slots:
    void renderOnFarmAndFollowAgain_data();
    void renderOnFarmAndFollowAgain();
};

void TestFarmWiring::renderOnFarmAndFollowAgain_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("this machine") << int(FarmKind::Local);
    QTest::newRow("local Slurm") << int(FarmKind::Slurm);
}

void TestFarmWiring::renderOnFarmAndFollowAgain() {
    QFETCH(int, kind);
    startWithoutSettings(m_config.path());
    FarmFixture f{FarmKind(kind)};
    writeSettings("EnvVariables",
                  {"BinPathEdit_Text=" LUMENFOLD_SOURCE_DIR "/tests/farm/fixtures"});
    if (kind == int(FarmKind::Local))
        writeSettings("Farm", {"Kind=local"});
    else
        writeSettings("Farm", {"Kind=slurm", "SlurmConf=" + qEnvironmentVariable("SLURM_CONF")});
    writeSettings("RenderPrefs", {"ResX=32", "ResY=24"});
    // The recording renderer's variables reach the frames through the program's environment.
    qputenv("FARM_TEST_RECORD", f.record.toUtf8());
    qputenv("FARM_TEST_RENDRIB", LUMENFOLD_TOOLS_DIR "/rendrib");
    constexpr int kFrames = 12;
    const QString scene = f.writeAnimation("walk.rib", kFrames);
    QString folder;
    {
        auto form = makeForm();
        auto* wiring = form->findChild<TFarmWiring*>();
        QVERIFY(wiring);
        auto* view = form->findChild<RenderView*>();
        QVERIFY(view);
        auto* viewDock = qobject_cast<QDockWidget*>(view->parentWidget());
        QVERIFY(viewDock && viewDock->isHidden());
        QSignalSpy pictures(wiring, &TFarmWiring::framePictureReady);
        // The dialog is answered when it shows.
        bool answered = false;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto* dialog = qobject_cast<FarmSubmitDialog*>(QApplication::activeModalWidget())) {
                dialog->accept();
                answered = true;
            }
        });
        answer.start(10);
        wiring->RenderOnFarm(scene);
        QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        answer.stop();
        QTRY_COMPARE_WITH_TIMEOUT(pictures.size(), kFrames, 60000);
        QVERIFY(m_errors.isEmpty());
        QVERIFY(!wiring->dock()->isHidden());
        const Submission& s = wiring->queue().submissions().at(0);
        QCOMPARE(s.count(FrameState::Done), kFrames);
        folder = s.job.folder;
        QCOMPARE(s.job.environment.value("FARM_TEST_RECORD"), QString());

        // A frame's log opens in a child window.
        auto* pane = qobject_cast<FarmQueuePane*>(wiring->dock()->widget());
        QVERIFY(pane);
        pane->grid().selectFrame(2);
        emit pane->openLogRequested(wiring->queue().frameLog(0, 2));
        QMdiSubWindow* child = form->MDIWallpaper1()->activeSubWindow();
        QVERIFY(child);
        auto* log = qobject_cast<FarmLogView*>(child->widget());
        QVERIFY(log);
        QCOMPARE(log->logPath(), wiring->queue().frameLog(0, 2));

        // The finished frames appeared in the render view by themselves, as one entry that
        // shows the newest, and the view came into sight; Show brings each frame into that
        // entry, and Right steps on.
        QVERIFY(!viewDock->isHidden());
        // The submission's entry: the one of its scene.
        const auto series = [&] {
            for (const HistoryEntry& e : view->entries())
                if (e.scene == scene)
                    return e;
            return HistoryEntry{};
        };
        QTRY_VERIFY_WITH_TIMEOUT(view->seriesText().endsWith("of 12 finished"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!view->busy() && view->canvas()->first(), 30000);
        // The window as it stands, to look at.
        form->resize(1100, 760);
        QVERIFY(form->grab().save(LUMENFOLD_TEST_OUTPUT_DIR "/follows-farm-frames.png"));
        const qsizetype before = view->entries().size();
        const HistoryEntry shown = series();
        QCOMPARE(shown.picturePath, s.job.pictures.value(shown.frame));
        QCOMPARE(shown.scene, scene);
        QVERIFY2(view->messageText().isEmpty(), qPrintable(view->messageText()));
        // Every frame's picture is shown, stepping through the entry.
        for (int n = 1; n <= kFrames; ++n) {
            pane->grid().selectFrame(n);
            emit pane->showPictureRequested(s.job.pictures.value(n));
            QTRY_VERIFY_WITH_TIMEOUT(!view->busy() && series().frame == n, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(view->canvas()->first(), 30000);
            QCOMPARE(series().picturePath, s.job.pictures.value(n));
            QVERIFY2(view->messageText().isEmpty(), qPrintable(view->messageText()));
            QTest::keyClick(view, Qt::Key_Right);
            QTRY_VERIFY_WITH_TIMEOUT(!view->busy() && view->canvas()->first(), 30000);
            QCOMPARE(series().frame, n % kFrames + 1);
        }
        pane->grid().selectFrame(2);
        emit pane->showPictureRequested(s.job.pictures.value(2));
        QTRY_VERIFY_WITH_TIMEOUT(view->seriesText().startsWith("Frame 2, 2 of 12"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!view->busy() && view->canvas()->first(), 30000);
        QCOMPARE(view->entries().size(), before);
        QCOMPARE(series().picturePath, s.job.pictures.value(2));
        // A picture no submission here knows still opens as an entry of its own.
        pane->grid().selectFrame(3);
        emit pane->showPictureRequested(s.job.pictures.value(1));
        QTRY_COMPARE_WITH_TIMEOUT(view->entries().size(), before + 1, 30000);
        QCOMPARE(view->entries().last().picturePath, QDir::cleanPath(s.job.pictures.value(1)));
        QVERIFY2(view->entries().last().problem.isEmpty(),
                 qPrintable(view->entries().last().problem));
    }
    {
        auto form = makeForm();
        auto* wiring = form->findChild<TFarmWiring*>();
        QCOMPARE(wiring->queue().submissions().size(), 1);
        QCOMPARE(wiring->queue().submissions().at(0).job.folder, folder);
        QTRY_COMPARE_WITH_TIMEOUT(wiring->queue().submissions().at(0).count(FrameState::Done),
                                  kFrames, 60000);
        // Its frames are one entry of the render view again.
        auto* view = form->findChild<RenderView*>();
        QTRY_VERIFY_WITH_TIMEOUT(view->seriesText().endsWith("of 12 finished"), 30000);
    }
}

QTEST_MAIN(TestFarmWiring)
#include "tst_farmwiring.moc"
