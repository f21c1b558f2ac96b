// The queue pane over a submission on this machine: the grid's states, the summary, the frame
// detail and what its buttons ask for.
#include "FarmFixture.h"
#include "FarmLogView.h"
#include "FarmQueuePane.h"
#include "FarmSubmitDialog.h"
#include "FrameGrid.h"
#include "SettingsStore.h"

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

using namespace lumenfold;
using namespace lumenfold::farm;

// Submissions use the local kind, so their frames run as real processes without Slurm, and the
// tests poll for up to 60 seconds instead of counting on a fixed duration. The dialog, settings
// and log tests need no queue.
class TestFarmPane : public QObject {
    Q_OBJECT

private slots:
    void followsSubmission();
    void runningFrameShowsItsPercent();
    void dialogFillsRequest();
    void settingsPageStores();
    void logErrorLineJumps();
};

void TestFarmPane::followsSubmission() {
    FarmFixture f{FarmKind::Local};
    // The variable has to be set before the restart, which builds the queue from this environment.
    // The pane comes after both, because it is given a reference to the new queue.
    f.environment.insert("FARM_TEST_FAIL", "2");
    f.restartQueue();
    FarmQueuePane pane(f.queue());
    const int index = f.submit(f.request(f.writeAnimation("walk.rib", 3)));
    QTRY_VERIFY_WITH_TIMEOUT(f.allFinal(index), 60000);
    QVERIFY2(pane.summaryText().contains("3 frames: 2 done, 0 running, 0 pending, 1 failed"),
             qPrintable(pane.summaryText()));

    QSignalSpy logs(&pane, &FarmQueuePane::openLogRequested);
    QSignalSpy pictures(&pane, &FarmQueuePane::showPictureRequested);
    // Finds a button by its label without the & that marks the shortcut key; text() returns a
    // copy, so the button itself is unchanged. The cast gives both returns the same type, which a
    // lambda without a declared return type needs. An unknown label gives null, and the calls
    // below would crash on it.
    const auto button = [&pane](const QString& text) {
        for (QPushButton* b : pane.findChildren<QPushButton*>()) {
            if (b->text().remove(u'&') == text)
                return b;
        }
        return static_cast<QPushButton*>(nullptr);
    };
    // Frame 2 is the one that failed: it has no picture to show, but it can be retried.
    pane.grid().selectFrame(2);
    QVERIFY(!button("Show frame")->isEnabled());
    QVERIFY(button("Retry failed")->isEnabled());
    button("Open log")->click();
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs.at(0).at(0).toString(), f.queue().frameLog(index, 2));

    // The keyboard moves the selection to the next frame, which is done: its picture is shown.
    QTest::keyClick(&pane.grid(), Qt::Key_Right);
    QCOMPARE(pane.grid().selectedFrame(), 3);
    button("Show frame")->click();
    QCOMPARE(pictures.size(), 1);
    QCOMPARE(pictures.at(0).at(0).toString(), f.root + "/frame03.tif");

    // FARM_TEST_FAIL is still set, yet the retried frame is expected to end as done, which brings
    // the count from 2 to 3.
    button("Retry failed")->click();
    QTRY_VERIFY_WITH_TIMEOUT(pane.summaryText().startsWith("3 frames: 3 done"), 60000);
}

// The frame line says a running frame's per cent, and its cell fills from the bottom in the done
// colour (37.5 % of a 12-pixel cell: its lowest 5 rows).
void TestFarmPane::runningFrameShowsItsPercent() {
    FarmFixture f{FarmKind::Local};
    // The gate file does not exist yet, so the frame is held in its running state until openGate()
    // creates it.
    f.environment.insert("FARM_TEST_GATE", f.record + "/gate");
    f.environment.insert("FARM_TEST_PROGRESS", "37.5");
    f.restartQueue();
    FarmQueuePane pane(f.queue());
    pane.resize(400, 300);
    const int index = f.submit(f.request(f.writeAnimation("walk.rib", 1)));
    pane.grid().selectFrame(1);
    const auto detail = [&pane] {
        QStringList texts;
        for (QLabel* label : pane.findChildren<QLabel*>())
            texts << label->text();
        return texts.join(u'|');
    };
    // The text drops the fraction, so 37.5 reads as 37 %.
    QTRY_VERIFY_WITH_TIMEOUT(detail().contains("Frame 1: running, 37 %"), 60000);
    pane.grid().resize(100, 20);
    const QImage cell = pane.grid().grab().toImage();
    // The cell starts at 2, 2 and has rows 0 to 11. 37.5 % of 12 is 4.5, rounded up to 5 rows,
    // which are 7 to 11: rows 10 and 7 have the done colour, and row 6, just above, still has the
    // running one.
    QCOMPARE(cell.pixelColor(2 + 6, 2 + 10), FrameGrid::stateColor(FrameState::Done));
    QCOMPARE(cell.pixelColor(2 + 6, 2 + 7), FrameGrid::stateColor(FrameState::Done));
    QCOMPARE(cell.pixelColor(2 + 6, 2 + 6), FrameGrid::stateColor(FrameState::Running));
    // The gate opens after the pixels are read, since a finished frame would no longer be partly
    // filled.
    f.openGate();
    QTRY_VERIFY_WITH_TIMEOUT(f.allFinal(index), 60000);
    QVERIFY2(detail().contains("Frame 1: done"), qPrintable(detail()));
}

void TestFarmPane::dialogFillsRequest() {
    FarmSettings defaults;
    defaults.options.partition = "render";
    defaults.options.cpusPerFrame = 2;
    defaults.jobRoot = "/shared/jobs";
    FarmSubmitDialog dialog("/scenes/walk.rib", {1, 2, 3, 4, 5, 6}, defaults);
    SubmitRequest r;
    dialog.fillRequest(r);
    QVERIFY(r.selection.all);
    QCOMPARE(r.options.partition, "render");
    QCOMPARE(r.options.cpusPerFrame, 2);
    // The defaults name no output folder, so the scene's own folder is proposed.
    QCOMPARE(r.outputFolder, "/scenes");
    QCOMPARE(r.jobRoot, "/shared/jobs");
    const QList<int> frames{1, 2, 3, 4, 5, 6};
    QCOMPARE(r.selection.pick(frames), frames);
}

void TestFarmPane::settingsPageStores() {
    FarmSettings v;
    v.options.kind = FarmKind::Local;
    v.options.partition = "render";
    v.options.slurmConf = "/opt/slurm/slurm.conf";
    v.options.cpusPerFrame = 3;
    v.options.memoryMb = 2048;
    v.options.timeLimitMin = 30;
    v.jobRoot = "/shared/jobs";
    {
        // The block ends the first store before another one reads, so the values compared below
        // come from what was stored and not from the page.
        SettingsStore store;
        WriteFarmSettings(store, FarmPrefsPage(v).values());
        store.Close();
    }
    const FarmSettings back = ReadFarmSettings(SettingsStore());
    QCOMPARE(back.options.kind, FarmKind::Local);
    QCOMPARE(back.options.partition, "render");
    QCOMPARE(back.options.slurmConf, "/opt/slurm/slurm.conf");
    QCOMPARE(back.options.cpusPerFrame, 3);
    QCOMPARE(back.options.memoryMb, 2048);
    QCOMPARE(back.options.timeLimitMin, 30);
    QCOMPARE(back.jobRoot, "/shared/jobs");
}

void TestFarmPane::logErrorLineJumps() {
    QTemporaryDir dir;
    QFile scene(dir.filePath("walk.rib"));
    QVERIFY(scene.open(QIODevice::WriteOnly));
    scene.close();
    QFile log(dir.filePath("3-7.log"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("rendrib: frame 3 begin\nwalk.rib:12: unknown request Sphear\n");
    log.close();
    // The log names the scene without a folder, so the view needs this folder to turn walk.rib
    // into the full path expected below.
    FarmLogView view(log.fileName(), dir.path());
    view.resize(400, 200);
    // The view is given a size and shown so that its lines are laid out and cursorRect() yields a
    // place that can be clicked.
    view.show();
    QSignalSpy jumps(&view, &FarmLogView::openDocumentRequested);
    QPlainTextEdit* text = view.text();
    // Blocks are numbered from 0, so this is the second line, the one with walk.rib:12.
    const QTextBlock second = text->document()->findBlockByNumber(1);
    QTest::mouseDClick(text->viewport(), Qt::LeftButton, {},
                       text->cursorRect(QTextCursor(second)).center());
    QCOMPARE(jumps.size(), 1);
    QCOMPARE(jumps.at(0).at(0).toString(), scene.fileName());
    QCOMPARE(jumps.at(0).at(1).toInt(), 12);
    // A line without a place is no jump.
    QTest::mouseDClick(text->viewport(), Qt::LeftButton, {},
                       text->cursorRect(QTextCursor(text->document()->firstBlock())).center());
    // The count is still 1, the jump from before.
    QCOMPARE(jumps.size(), 1);
}

QTEST_MAIN(TestFarmPane)
#include "tst_farmpane.moc"
