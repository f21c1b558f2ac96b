// Submissions run end to end: on the local one-node Slurm (scripts/farm-local, started by the
// farm_cluster test fixture) and on this machine, with the recording renderer of fixtures/.
#include "FarmFixture.h"
#include "FarmJob.h"
#include "LocalFarm.h"
#include "ToolchainProfile.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace lumenfold;
using namespace lumenfold::farm;

namespace {
// Milliseconds. The QTRY macros return as soon as their condition holds, so a large value costs
// time only when a test fails.
constexpr int kWait = 120000; // the longest a frame may take to show its state; not a timing test

// No such process, or only its zombie.
bool processGone(const QByteArray& pid) {
    // The state letter follows the command name, which stands in parentheses: "123 (sleep) Z 1
    // ..." contains ") Z ". A zombie counts as gone because a killed process keeps its entry until
    // its parent reaps it.
    QFile stat("/proc/" + pid + "/stat");
    return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
}

// Gives a test one row per kind of farm, so the same body runs on both. The kind travels as an int
// and each test turns it back with FarmKind(kind).
void addKinds() {
    QTest::addColumn<int>("kind");
    QTest::newRow("slurm") << int(FarmKind::Slurm);
    QTest::newRow("this machine") << int(FarmKind::Local);
}
} // namespace

// Qt Test runs initTestCase first, then each slot once per row of its _data slot. Most tests build
// a FarmFixture, change its environment, call restartQueue, submit, and then poll, which keeps the
// event loop running for the queue. Tests that must catch a frame midway set FARM_TEST_GATE, wait
// for the frames to reach it, and call openGate only after their interference.
class TestFarmRun : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void animation_data() { addKinds(); }
    void animation();
    void progressOfARunningFrame_data() { addKinds(); }
    void progressOfARunningFrame();
    void cancelMidway_data() { addKinds(); }
    void cancelMidway();
    void failingFrameAndRetry_data() { addKinds(); }
    void failingFrameAndRetry();
    void hostileNames_data() { addKinds(); }
    void hostileNames();
    void restartFindsSubmission();
    void slurmdKilledDuringFrame();
    void sbatchRefusing();
    void framesThatDoNotWriteTheirPicture_data();
    void framesThatDoNotWriteTheirPicture();
    void splitPerFrame_data() { addKinds(); }
    void splitPerFrame();
    void slurmctldRestartedMidArray();
    void slurmMissing();
    void localTimeLimit();
    void localLimitLoweredWhileRunning();
    void queueEndsWhilePolling();
};

// A failed check here keeps Qt Test from running any of the other tests, so a missing cluster
// shows as one clear failure and not as a row of timeouts.
void TestFarmRun::initTestCase() {
    // No skip: the farm_cluster fixture starts the cluster for these tests.
    QVERIFY2(!qEnvironmentVariableIsEmpty("SLURM_CONF"),
             "SLURM_CONF is not set: run the tests through CTest (the farm_cluster fixture)");
    QProcess ping;
    ping.start("scontrol", {"ping"});
    // Also false when scontrol cannot be started, so a missing command fails here and not at the
    // text comparison.
    QVERIFY(ping.waitForFinished());
    QVERIFY2(ping.readAllStandardOutput().contains("is UP"), "the local Slurm does not answer");
}

void TestFarmRun::animation() {
    QFETCH(int, kind);
    FarmFixture f{FarmKind(kind)};
    // Both spies are connected before the submission, or the signals of an early frame could be
    // missed.
    QSignalSpy shown(&f.queue(), &FarmQueue::framePictureReady);
    QSignalSpy done(&f.queue(), &FarmQueue::framesDone);
    const int index = f.submit(f.request(f.writeAnimation("walk.rib", 12)));
    QTRY_VERIFY_WITH_TIMEOUT(f.allFinal(index), kWait);
    QCOMPARE(f.stateCount(index, FrameState::Done), 12);
    // Each frame is reported done once, as it finished.
    QList<int> frames;
    // One signal may carry several frames, so the lists are joined and sorted before the
    // comparison. A frame reported twice would make the list longer than 12 and fail it.
    for (const QList<QVariant>& d : done) {
        QCOMPARE(d.at(0).toInt(), index);
        frames += d.at(1).value<QList<int>>();
    }
    std::sort(frames.begin(), frames.end());
    QCOMPARE(frames, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    QStringList pictures;
    for (const QList<QVariant>& s : shown)
        pictures.append(s.at(0).toString());
    pictures.sort();
    QCOMPARE(pictures.size(), 12);
    for (int n = 1; n <= 12; ++n) {
        // Padding to two digits gives frame01.tif to frame12.tif, so sorting the names as text
        // also puts them in frame order and entry n - 1 belongs to frame n.
        const QString picture = f.root + QStringLiteral("/frame%1.tif").arg(n, 2, 10, QChar(u'0'));
        QCOMPARE(pictures.at(n - 1), picture);
        QVERIFY2(QFileInfo(picture).size() > 0, qPrintable(picture));
    }
}

// A running frame shows the per cent of its log's last progress line; the renderer was asked
// to print them.
void TestFarmRun::progressOfARunningFrame() {
    QFETCH(int, kind);
    FarmFixture f{FarmKind(kind)};
    f.environment.insert("FARM_TEST_GATE", f.record + "/gate");
    f.environment.insert("FARM_TEST_PROGRESS", "37.5");
    f.restartQueue();
    const int index = f.submit(f.request(f.writeAnimation("walk.rib", 1)));
    // Looks the record up anew at each call. A copy taken once would never show the later states.
    const auto record = [&] { return f.queue().submissions().at(index).records.value(1); };
    // The gate holds the frame while its progress is read; otherwise it could finish first and its
    // progress would be back at -1. 37.5 is exact in binary, so comparing with == is sound.
    QTRY_VERIFY_WITH_TIMEOUT(f.waiting(1) && record().progress == 37.5, kWait);
    QCOMPARE(record().state, FrameState::Running);
    QVERIFY(f.recordedArguments(1).contains("-progress"));
    f.openGate();
    QTRY_COMPARE_WITH_TIMEOUT(record().state, FrameState::Done, kWait);
    QCOMPARE(record().progress, -1.0);
}

void TestFarmRun::cancelMidway() {
    QFETCH(int, kind);
    FarmFixture f{FarmKind(kind)};
    f.environment.insert("FARM_TEST_GATE", f.record + "/gate");
    f.restartQueue();
    SubmitRequest r = f.request(f.writeAnimation("walk.rib", 6));
    // With two frames at a time, frames 1 and 2 stand at the gate while 3 to 6 have not begun, so
    // the cancel meets both running and waiting frames. On this machine the CPU count sets that
    // limit.
    r.options.throttle = 2;
    if (FarmKind(kind) == FarmKind::Local)
        f.queue().localFarm().setCpus(2);
    const int index = f.submit(r);
    QTRY_VERIFY_WITH_TIMEOUT(
        f.waiting(1) && f.waiting(2) && f.stateCount(index, FrameState::Running) == 2, kWait);
    f.queue().cancel(index);
    QTRY_COMPARE_WITH_TIMEOUT(f.stateCount(index, FrameState::Cancelled), 6, kWait);
    // Opened only once all six are cancelled: a renderer that outlived the cancel would now go on
    // and write its picture, which the loop below would find.
    f.openGate();
    for (int n = 1; n <= 6; ++n)
        QVERIFY(
            !QFileInfo::exists(f.root + QStringLiteral("/frame%1.tif").arg(n, 2, 10, QChar(u'0'))));
    // A restarted lumenfold still sees the cancel; cancelled frames run again on a retry.
    f.restartQueue();
    QCOMPARE(f.queue().loadJobs(f.root + "/lumenfold-jobs"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(f.stateCount(0, FrameState::Cancelled), 6, kWait);
    // The gate is still open from before, so the retried frames run through without stopping.
    f.queue().retryFailed(0);
    QTRY_COMPARE_WITH_TIMEOUT(f.stateCount(0, FrameState::Done), 6, kWait);
}

void TestFarmRun::failingFrameAndRetry() {
    QFETCH(int, kind);
    FarmFixture f{FarmKind(kind)};
    f.environment.insert("FARM_TEST_FAIL", "3");
    f.restartQueue();
    const int index = f.submit(f.request(f.writeAnimation("walk.rib", 4)));
    QTRY_VERIFY_WITH_TIMEOUT(f.allFinal(index), kWait);
    // The reference is used only up to the retry; afterwards the submission is fetched from the
    // queue again.
    const Submission& s = f.queue().submissions().at(index);
    QCOMPARE(s.records.value(3).state, FrameState::Failed);
    QCOMPARE(s.records.value(3).reason, "exit 3");
    QCOMPARE(f.stateCount(index, FrameState::Done), 3);
    QFile log(f.queue().frameLog(index, 3));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("rendrib: frame 3 failed"));

    f.queue().retryFailed(index);
    // The three frames that succeeded keep their state, so the count goes from 3 to 4 when the
    // retried frame 3 ends.
    QTRY_COMPARE_WITH_TIMEOUT(f.stateCount(index, FrameState::Done), 4, kWait);
    QCOMPARE(f.queue().submissions().at(index).job.attempts.size(), 2);
    QVERIFY(QFileInfo(f.root + "/frame03.tif").size() > 0);
}

void TestFarmRun::hostileNames() {
    QFETCH(int, kind);
    // Quotes, command substitution, a backtick pair, an ampersand, a newline and a pipe: if a
    // shell ever read this name unquoted, it would break the command or create a file called
    // pwned.
    const QString hostile = QString::fromUtf8("it's a \"scene\" $(touch pwned); `id` & \n|x");
    FarmFixture f{FarmKind(kind), hostile};
    const QString scene =
        f.writeAnimation(QString::fromUtf8("shot 'one' $(touch pwned);\n.rib"), 2);
    SubmitRequest r = f.request(scene);
    r.outputFolder = f.root + "/out $(touch pwned) 'x'";
    const int index = f.submit(r);
    QTRY_VERIFY_WITH_TIMEOUT(f.allFinal(index), kWait);
    QCOMPARE(f.stateCount(index, FrameState::Done), 2);
    const FarmJob& job = f.queue().submissions().at(index).job;
    for (int n = 1; n <= 2; ++n) {
        QStringList expected{job.program};
        // The loop variable is a copy because replace() changes the string in place. For frame 2
        // each kFrameMark becomes "2", and the whole list must then match what the renderer
        // received, argument by argument.
        for (QString a : job.arguments)
            expected.append(a.replace(kFrameMark, QString::number(n)));
        QCOMPARE(f.recordedArguments(n), expected);
        QCOMPARE(expected.last(), scene);
        QVERIFY(QFileInfo(r.outputFolder + QStringLiteral("/frame0%1.tif").arg(n)).size() > 0);
    }
    // The job folder lies inside the output folder, so the paths of the job's own files carry the
    // awkward characters too.
    QVERIFY(job.folder.startsWith(r.outputFolder));
    QVERIFY(!QFileInfo::exists(r.outputFolder + "/pwned"));
    QVERIFY(!QFileInfo::exists(f.root + "/pwned"));
}

void TestFarmRun::restartFindsSubmission() {
    FarmFixture f(FarmKind::Slurm);
    f.environment.insert("FARM_TEST_GATE", f.record + "/gate");
    f.restartQueue();
    const int index = f.submit(f.request(f.writeAnimation("walk.rib", 3)));
    QTRY_VERIFY_WITH_TIMEOUT(f.waiting(1) && f.stateCount(index, FrameState::Running) >= 1, kWait);
    const QString folder = f.queue().submissions().at(index).job.folder;
    f.restartQueue();
    // Opened before the new queue loads the job, so frames may end while no queue follows them.
    // Their results must still be found afterwards.
    f.openGate();
    QCOMPARE(f.queue().loadJobs(f.root + "/lumenfold-jobs"), 1);
    QCOMPARE(f.queue().submissions().at(0).job.folder, folder);
    QTRY_COMPARE_WITH_TIMEOUT(f.stateCount(0, FrameState::Done), 3, kWait);
    // Nothing is followed twice.
    QCOMPARE(f.queue().loadJobs(f.root + "/lumenfold-jobs"), 0);
}

void TestFarmRun::slurmdKilledDuringFrame() {
    const QString cluster = qEnvironmentVariable("FARM_LOCAL_DIR");
    QVERIFY(!cluster.isEmpty());
    FarmFixture f(FarmKind::Slurm);
    f.environment.insert("FARM_TEST_GATE", f.record + "/gate");
    f.restartQueue();
    const int index = f.submit(f.request(f.writeAnimation("walk.rib", 2)));
    // Both frames must be at the gate first, so that the daemon dies while their jobs are running.
    QTRY_VERIFY_WITH_TIMEOUT(f.waiting(1) && f.waiting(2), kWait);
    QFile ids(cluster + "/ids/slurmd");
    QVERIFY(ids.open(QIODevice::ReadOnly));
    // SIGKILL cannot be caught, so slurmd gets no chance to end its jobs in order. The id file may
    // end in a newline, which trimmed() removes before the conversion.
    QCOMPARE(::kill(ids.readAll().trimmed().toInt(), SIGKILL), 0);
    QProcess start;
    start.start(LUMENFOLD_SOURCE_DIR "/scripts/farm-local", {"start", cluster});
    QVERIFY(start.waitForFinished(60000));
    QCOMPARE(start.exitCode(), 0);
    f.openGate();
    QTRY_VERIFY_WITH_TIMEOUT(f.allFinal(index), kWait);
    // Each frame either wrote its picture or says why not; none is done without one.
    const Submission& s = f.queue().submissions().at(index);
    for (int n = 1; n <= 2; ++n) {
        const bool picture = QFileInfo::exists(f.root + QStringLiteral("/frame0%1.tif").arg(n));
        // Either outcome is accepted for each frame, but Done and an existing picture must go
        // together in both directions.
        QCOMPARE(s.records.value(n).state == FrameState::Done, picture);
        if (!picture)
            QVERIFY(!s.records.value(n).reason.isEmpty());
    }
    f.queue().retryFailed(index);
    QTRY_COMPARE_WITH_TIMEOUT(f.stateCount(index, FrameState::Done), 2, kWait);
}

void TestFarmRun::sbatchRefusing() {
    FarmFixture f(FarmKind::Slurm);
    SubmitRequest r = f.request(f.writeAnimation("walk.rib", 2));
    r.options.partition = "no-such-partition";
    QSignalSpy problems(&f.queue(), &FarmQueue::problem);
    const int index = f.submit(r);
    QTRY_COMPARE_WITH_TIMEOUT(problems.size(), 1, kWait);
    // sbatch's own words reach the user and the frames.
    QVERIFY2(problems.at(0).at(2).toString().contains("partition"),
             qPrintable(problems.at(0).at(2).toString()));
    // Checked without waiting: by the time the problem is seen, no frame may be left as if it were
    // still to run.
    QCOMPARE(f.stateCount(index, FrameState::Failed), 2);
}

void TestFarmRun::framesThatDoNotWriteTheirPicture_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("toolDir");
    QTest::addColumn<QString>("reason");
    const QString fixtures = LUMENFOLD_SOURCE_DIR "/tests/farm/fixtures";
    // Three cases on two kinds of farm make six rows. An empty variable marks the case without a
    // renderer, whose toolDir is the folder above the fixtures.
    for (const int kind : {int(FarmKind::Slurm), int(FarmKind::Local)}) {
        const char* where = kind == int(FarmKind::Slurm) ? "slurm" : "this machine";
        QTest::addRow("exit 0 without a picture, %s", where)
            << kind << "FARM_TEST_NO_PICTURE" << fixtures << "wrote no picture";
        QTest::addRow("killed by a signal, %s", where)
            << kind << "FARM_TEST_SEGV" << fixtures << "signal 11 (SIGSEGV)";
        QTest::addRow("no renderer on the node, %s", where)
            << kind << "" << LUMENFOLD_SOURCE_DIR "/tests/farm"
            << "renderer was not found";
    }
}

void TestFarmRun::framesThatDoNotWriteTheirPicture() {
    QFETCH(int, kind);
    QFETCH(QString, variable);
    QFETCH(QString, toolDir);
    QFETCH(QString, reason);
    FarmFixture f{FarmKind(kind)};
    // The value names the frame to spoil, so frame 1 stays a normal frame beside it.
    if (!variable.isEmpty())
        f.environment.insert(variable, "2");
    f.restartQueue();
    SubmitRequest r = f.request(f.writeAnimation("walk.rib", 2));
    r.toolDir = toolDir;
    QSignalSpy shown(&f.queue(), &FarmQueue::framePictureReady);
    QSignalSpy done(&f.queue(), &FarmQueue::framesDone);
    const int index = f.submit(r);
    QTRY_VERIFY_WITH_TIMEOUT(f.allFinal(index), kWait);
    const Submission& s = f.queue().submissions().at(index);
    // With a variable set only frame 2 fails, so one picture is shown and {1} is reported. Without
    // a renderer both fail, so nothing is shown or reported.
    const QList<int> failed = variable.isEmpty() ? QList<int>{1, 2} : QList<int>{2};
    for (int n : failed) {
        QCOMPARE(s.records.value(n).state, FrameState::Failed);
        QVERIFY2(s.records.value(n).reason.contains(reason), qPrintable(s.records.value(n).reason));
    }
    QCOMPARE(shown.size(), 2 - failed.size());
    QList<int> reported;
    for (const QList<QVariant>& d : done)
        reported += d.at(1).value<QList<int>>();
    QCOMPARE(reported, variable.isEmpty() ? QList<int>{} : QList<int>{1});
}

void TestFarmRun::splitPerFrame() {
    QFETCH(int, kind);
    // A toolchain whose renderer cannot pick frames: one RIB per frame in the job folder.
    const ToolchainCatalog catalog = ToolchainCatalog::fromText(
        "[plain]\ntitle = t\nrender = rendrib -res {resx} {resy} \"{file}\"\n"
        "window = rendrib \"{file}\"\npreview = rendrib \"{file}\"\ncompile = slc {file}\n"
        "compiled_extension = .slc\ninspect = slctell \"{shader}\"\n"
        "shader_path_variable = SHADERS\n");
    FarmFixture f{FarmKind(kind), "it's $(touch pwned)"};
    const SubmitRequest r = f.request(f.writeAnimation("walk 'q'.rib", 2));
    // Prepared here and added directly, so that the job uses the profile above. Its render line
    // has {file} but no place for a frame number, which is why the job is split.
    const FarmJob job = PrepareJob(r, catalog.profiles().first());
    QVERIFY(job.split);
    const int index = f.queue().add(job);
    QTRY_VERIFY_WITH_TIMEOUT(f.allFinal(index), kWait);
    QCOMPARE(f.stateCount(index, FrameState::Done), 2);
    // {resx} and {resy} became 48 and 36, and {file} became the RIB of frame 2 in the job folder,
    // not the scene that was submitted.
    QCOMPARE(f.recordedArguments(2),
             (QStringList{job.program, "-res", "48", "36", job.folder + "/rib/2.rib"}));
    QVERIFY(!QFileInfo::exists(f.root + "/pwned"));
}

void TestFarmRun::slurmctldRestartedMidArray() {
    const QString cluster = qEnvironmentVariable("FARM_LOCAL_DIR");
    FarmFixture f(FarmKind::Slurm);
    f.environment.insert("FARM_TEST_GATE", f.record + "/gate");
    f.restartQueue();
    SubmitRequest r = f.request(f.writeAnimation("walk.rib", 4));
    // Keeps frames 3 and 4 pending in the array while the controller restarts, so they can only
    // finish if it still knows them afterwards.
    r.options.throttle = 2;
    const int index = f.submit(r);
    QTRY_VERIFY_WITH_TIMEOUT(f.waiting(1) && f.waiting(2), kWait);
    QProcess restart;
    restart.start(LUMENFOLD_SOURCE_DIR "/scripts/farm-local", {"restart", "slurmctld", cluster});
    QVERIFY(restart.waitForFinished(120000));
    QCOMPARE(restart.exitCode(), 0);
    f.openGate();
    QTRY_COMPARE_WITH_TIMEOUT(f.stateCount(index, FrameState::Done), 4, kWait);
}

void TestFarmRun::slurmMissing() {
    FarmFixture f(FarmKind::Slurm);
    // A PATH without Slurm's commands.
    f.environment.insert("PATH", "/nonexistent");
    f.restartQueue();
    QSignalSpy problems(&f.queue(), &FarmQueue::problem);
    const int index = f.submit(f.request(f.writeAnimation("walk.rib", 2)));
    QTRY_COMPARE_WITH_TIMEOUT(problems.size(), 1, kWait);
    QVERIFY(problems.at(0).at(1).toString().contains("sbatch"));
    // The text must point the user to the other kind of farm, which needs no Slurm.
    QVERIFY(problems.at(0).at(2).toString().contains("This machine"));
    QCOMPARE(f.stateCount(index, FrameState::Failed), 2);
}

void TestFarmRun::localTimeLimit() {
    // A frame that never ends on its own: its script and the renderer it started both end.
    QTemporaryDir dir;
    const QString script = dir.filePath("frame.sh");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The shell starts sleep in the background and notes its process id. Ending only the shell
    // would leave sleep running, which the last check would notice.
    file.write("sleep 1000 &\necho $! >sleep.pid\nwait\n");
    file.close();
    LocalFarm farm;
    QSignalSpy ended(&farm, &LocalFarm::frameEnded);
    // The last two values are the CPUs the frame takes and its time limit. The limit must leave
    // the script time to write sleep.pid, which is read below.
    farm.enqueue({{dir.path(), 1, script, dir.path(), dir.filePath("log"),
                   QProcessEnvironment::systemEnvironment(), 1, 100}});
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWait);
    QVERIFY2(ended.at(0).at(2).toString().contains("time limit"),
             qPrintable(ended.at(0).at(2).toString()));
    QFile pid(dir.filePath("sleep.pid"));
    QVERIFY(pid.open(QIODevice::ReadOnly));
    const QByteArray sleeper = pid.readAll().trimmed();
    QTRY_VERIFY_WITH_TIMEOUT(processGone(sleeper), kWait);
}

void TestFarmRun::localLimitLoweredWhileRunning() {
    // A frame gives back the CPUs it took, also when the limit was lowered while it ran.
    QTemporaryDir dir;
    // Returns an empty name on failure because QVERIFY returns without a value and cannot be used
    // in a lambda that returns one. The file is closed, and so written out, when the lambda ends.
    const auto script = [&](const QString& name, const QByteArray& text) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(text);
        return file.fileName();
    };
    const QString waits = script("waits.sh", "while [ ! -e gate ]; do sleep 0.05; done\n");
    const QString ends = script("ends.sh", "exit 0\n");
    QVERIFY(!waits.isEmpty() && !ends.isEmpty());
    LocalFarm farm;
    farm.setCpus(4);
    QSignalSpy ended(&farm, &LocalFarm::frameEnded);
    const auto env = QProcessEnvironment::systemEnvironment();
    farm.enqueue({{dir.path(), 1, waits, dir.path(), dir.filePath("log1"), env, 4, 0}});
    QTRY_VERIFY_WITH_TIMEOUT(farm.isRunning(dir.path(), 1), kWait);
    // Frame 1 holds 4 CPUs while the limit falls to 2, so frame 2, which needs 2, must wait. When
    // frame 1 ends it must give back all 4: giving back only 2 would leave 2 in use and frame 2
    // would never start.
    farm.setCpus(2);
    farm.enqueue({{dir.path(), 2, ends, dir.path(), dir.filePath("log2"), env, 2, 0}});
    QVERIFY(!farm.isRunning(dir.path(), 2));
    QFile gate(dir.filePath("gate"));
    // Opening for writing creates the file that waits.sh looks for in its working directory.
    QVERIFY(gate.open(QIODevice::WriteOnly));
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, kWait);
    QCOMPARE(ended.at(1).at(1).toInt(), 2);
}

void TestFarmRun::queueEndsWhilePolling() {
    FarmFixture f(FarmKind::Slurm);
    // Put in front of the usual PATH, so the squeue in this folder is found first while the other
    // Slurm commands still come from their normal place.
    f.environment.insert("PATH", LUMENFOLD_SOURCE_DIR "/tests/farm/fixtures/slow-squeue:" +
                                     f.environment.value("PATH"));
    f.restartQueue();
    f.submit(f.request(f.writeAnimation("walk.rib", 1)));
    // The marker file shows that a squeue is under way; restarting the queue earlier would not
    // test its end in the middle of a poll.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(f.record + "/squeue-waiting"), kWait);
    // The squeue under way is ended with the queue; its end must not reach the queue.
    f.restartQueue();
    QFile gate(f.record + "/squeue-gate");
    // Creating this file releases a squeue that still waits for it. No check follows: the test
    // passes if the queue could be replaced without a crash.
    QVERIFY(gate.open(QIODevice::WriteOnly));
}

// Runs the tests with a QCoreApplication, so processes, timers and signals work but no display is
// needed.
QTEST_GUILESS_MAIN(TestFarmRun)
#include "tst_farmrun.moc"
