#include "ToolEnvironment.h"
#include "ToolFixture.h"
#include "ToolRunner.h"
#include "ToolSettings.h"

#include "Error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <signal.h>

using namespace lumenfold;

namespace {

// Cancels the waited tool as soon as the wait begins, as a user pressing Cancel would.
class CancellingIndicator : public WaitIndicator {
public:
    void waitStarted(ToolRunner& runner) override {
        started << runner.toolName();
        QTimer::singleShot(100, &runner, [&runner] { runner.cancel(); });
    }
    void waitEnded(ToolRunner&) override { ++endedCount; }
    QStringList started;
    int endedCount = 0;
};

// Lets events through while it shows, until the waited tool has ended.
class EventPassingIndicator : public WaitIndicator {
public:
    void waitStarted(ToolRunner& runner) override {
        QDeadlineTimer deadline(10000);
        while (!runner.hasEnded() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    void waitEnded(ToolRunner&) override {}
};

ToolCommand command(const QString& program, const QStringList& args = {}, const QString& dir = {}) {
    return ToolCommand{program, args, dir,
                       program + QLatin1Char(' ') + args.join(QLatin1Char(' '))};
}

} // namespace

class TestToolRunner : public QObject {
    Q_OBJECT

private slots:
    void runAndWaitResult_data() {
        QTest::addColumn<QString>("exitFile");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("kind");
        QTest::newRow("exit 0") << "0" << false << 0 << int(ToolOutcome::Exited);
        QTest::newRow("exit 3") << "3" << false << 3 << int(ToolOutcome::Exited);
        QTest::newRow("missing program") << "" << true << -1 << int(ToolOutcome::FailedToStart);
    }
    void runAndWaitResult() {
        QFETCH(QString, exitFile);
        QFETCH(bool, missing);
        QFETCH(int, expected);
        QFETCH(int, kind);
        ToolFixture fixture;
        if (!exitFile.isEmpty())
            fixture.setFile(QStringLiteral("slc.exit"), exitFile.toUtf8());
        ToolEnvironment env;
        ToolLauncher launcher(env);
        const QString program = missing ? fixture.path(QStringLiteral("no-such-tool"))
                                        : fixture.path(QStringLiteral("slc"));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(RunAndWait(launcher, command(program)), expected);
        const ToolOutcome outcome = runAndWait(launcher, command(program));
        QCOMPARE(int(outcome.kind), kind);
        if (missing) {
            QVERIFY(!outcome.errorText.isEmpty());
            QVERIFY2(clock.elapsed() < 5000, "a missing program must not be waited for");
        }
    }

    // Lines the command's error pattern matches, from either channel, make the run a failure.
    void errorLinesFail_data() {
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<QStringList>("errorLines");
        QTest::newRow("nothing matches")
            << QByteArray("ok\nERRORS: 0\n") << QByteArray() << QStringList{};
        QTest::newRow("on stderr, CR LF")
            << QByteArray("fine\n") << QByteArray("a\r\nERROR: no light\r\n")
            << QStringList{"ERROR: no light"};
        QTest::newRow("last line without a line end")
            << QByteArray("x\nERROR: cut") << QByteArray() << QStringList{"ERROR: cut"};
        QTest::newRow("both channels, each line once")
            << QByteArray("ERROR: a\n") << QByteArray("ERROR: b\n")
            << QStringList{"ERROR: a", "ERROR: b"};
    }
    void errorLinesFail() {
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(QStringList, errorLines);
        ToolFixture fixture;
        fixture.setFile(QStringLiteral("slc.stdout"), out);
        fixture.setFile(QStringLiteral("slc.stderr"), err);
        ToolEnvironment env;
        ToolLauncher launcher(env);
        ToolCommand c = command(fixture.path(QStringLiteral("slc")));
        c.errorLine = QRegularExpression(QStringLiteral("^ERROR: "));
        const ToolOutcome outcome = runAndWait(launcher, c);
        QCOMPARE(outcome.exitCode, 0);
        QStringList sorted = outcome.errorLines; // the channels' order is the system's
        sorted.sort();
        QCOMPARE(sorted, errorLines);
        QCOMPARE(outcome.failed(), !errorLines.isEmpty());
    }

    // A job its owner waits for does not outlive the program's launcher, even when it ignores
    // SIGTERM; a tool started without waiting runs on.
    void waitedJobEndsWithTheLauncher() {
        ToolFixture fixture;
        fixture.setFile("slc.hang", "");
        fixture.setFile("rgl.hang", "");
        ToolEnvironment env;
        qint64 waited = 0;
        qint64 detached = 0;
        {
            ToolLauncher launcher(env);
            QObject context;
            ToolRunner* job = launcher.start(command(fixture.path(QStringLiteral("slc"))), &context,
                                             [](const ToolOutcome&) {});
            ToolRunner* render = launcher.start(command(fixture.path(QStringLiteral("rgl"))));
            QTRY_VERIFY(QFile::exists(fixture.path(QStringLiteral("slc.record"))));
            QTRY_VERIFY(QFile::exists(fixture.path(QStringLiteral("rgl.record"))));
            waited = job->processId();
            detached = render->processId();
            QVERIFY(waited > 0 && detached > 0);
        }
        QCOMPARE(::kill(pid_t(waited), 0), -1);
        QCOMPARE(::kill(pid_t(detached), 0), 0);
        ::kill(pid_t(detached), SIGKILL);
    }

    void cancelEndsHangingTool() {
        ToolFixture fixture;
        fixture.setFile(QStringLiteral("slc.hang"), "");
        ToolEnvironment env;
        ToolLauncher launcher(env);
        launcher.setKillDelay(200); // the fixture ignores SIGTERM: only the kill ends it
        CancellingIndicator indicator;
        launcher.setWaitIndicator(&indicator);
        const ToolOutcome outcome =
            runAndWait(launcher, command(fixture.path(QStringLiteral("slc"))));
        QCOMPARE(int(outcome.kind), int(ToolOutcome::Cancelled));
        QCOMPARE(outcome.result(), -1);
        QCOMPARE(indicator.started, QStringList{QStringLiteral("slc")});
        QCOMPARE(indicator.endedCount, 1);
    }

    void endDuringIndicatorEndsWait() {
        ToolFixture fixture;
        fixture.setFile(QStringLiteral("slc.exit"), "4");
        ToolEnvironment env;
        ToolLauncher launcher(env);
        EventPassingIndicator indicator;
        launcher.setWaitIndicator(&indicator);
        // Should the wait not see the end, this leaves its loop instead of hanging the test.
        QObject guard;
        bool hung = false;
        QTimer::singleShot(15000, &guard, [&hung] {
            hung = true;
            QCoreApplication::exit(1);
        });
        const ToolOutcome outcome =
            runAndWait(launcher, command(fixture.path(QStringLiteral("slc"))));
        QCOMPARE(int(outcome.kind), int(ToolOutcome::Exited));
        QCOMPARE(outcome.exitCode, 4);
        QVERIFY2(!hung, "the wait went on after the tool had ended");
    }

    void argumentsArriveIntact_data() {
        QTest::addColumn<QString>("argument");
        QTest::newRow("blanks") << "/tmp/my scenes/a b.rib";
        QTest::newRow("double quotes") << "a \"quoted\" name.rib";
        QTest::newRow("dollar and backquotes") << "$HOME `id` $(id).rib";
        QTest::newRow("semicolon and pipe") << "a.rib; rm -rf x | cat";
        QTest::newRow("single quote and glob") << "it's *.rib";
        QTest::newRow("empty") << "";
    }
    void argumentsArriveIntact() {
        QFETCH(QString, argument);
        ToolFixture fixture;
        ToolEnvironment env;
        ToolLauncher launcher(env);
        QCOMPARE(RunAndWait(launcher, command(fixture.path(QStringLiteral("rgl")),
                                              {QStringLiteral("-res"), argument})),
                 0);
        QCOMPARE(fixture.args(QStringLiteral("rgl")),
                 (QStringList{QStringLiteral("-res"), argument}));
    }

    void toolEnvironment_data() {
        QTest::addColumn<QString>("shaderPath");
        QTest::addColumn<QString>("homeDir");
        QTest::addColumn<QString>("shaders");
        QTest::addColumn<QString>("home");
        QTest::newRow("both set") << "/s1:/s2"
                                  << "/opt/bmrt"
                                  << "SHADERS=/s1:/s2"
                                  << "HOME=/opt/bmrt";
        QTest::newRow("empty values remove both") << ""
                                                  << ""
                                                  << "SHADERS absent"
                                                  << "HOME absent";
        QTest::newRow("blanks kept") << "/my shaders"
                                     << " "
                                     << "SHADERS=/my shaders"
                                     << "HOME= ";
    }
    void toolEnvironment() {
        QFETCH(QString, shaderPath);
        QFETCH(QString, homeDir);
        QFETCH(QString, shaders);
        QFETCH(QString, home);
        ToolFixture fixture;
        qputenv("SHADERS", "/inherited");
        const QByteArray ownHome = qgetenv("HOME");
        ToolEnvironment env;
        ApplyToolEnvironment(env, shaderPath, homeDir);
        ToolLauncher launcher(env);
        QCOMPARE(RunAndWait(launcher, command(fixture.path(QStringLiteral("rendrib")))), 0);
        QCOMPARE(fixture.variable(QStringLiteral("rendrib"), QStringLiteral("SHADERS")), shaders);
        QCOMPARE(fixture.variable(QStringLiteral("rendrib"), QStringLiteral("HOME")), home);
        QCOMPARE(qgetenv("HOME"), ownHome);
        QCOMPARE(qgetenv("SHADERS"), QByteArray("/inherited"));
        qunsetenv("SHADERS");
    }

    // A job's own changes go on top of the launcher's environment and stay with that job.
    void jobEnvironmentStaysWithItsJob() {
        ToolFixture fixture;
        ToolEnvironment env;
        env.setVariable(QStringLiteral("SHADERS"), QStringLiteral("/base"));
        env.setVariable(QStringLiteral("HOME"), QStringLiteral("/base home"));
        ToolLauncher launcher(env);
        const QString tool = fixture.path(QStringLiteral("rendrib"));
        ToolCommand job = command(tool);
        job.environment.setVariable(QStringLiteral("SHADERS"), QStringLiteral("/job"));
        job.environment.removeVariable(QStringLiteral("HOME"));
        QCOMPARE(RunAndWait(launcher, job), 0);
        QCOMPARE(fixture.variable(QStringLiteral("rendrib"), QStringLiteral("SHADERS")),
                 QStringLiteral("SHADERS=/job"));
        QCOMPARE(fixture.variable(QStringLiteral("rendrib"), QStringLiteral("HOME")),
                 QStringLiteral("HOME absent"));
        QCOMPARE(RunAndWait(launcher, command(tool)), 0);
        QCOMPARE(fixture.variable(QStringLiteral("rendrib"), QStringLiteral("SHADERS")),
                 QStringLiteral("SHADERS=/base"));
        QCOMPARE(fixture.variable(QStringLiteral("rendrib"), QStringLiteral("HOME")),
                 QStringLiteral("HOME=/base home"));
    }

    // The continuation of a started job hears its end once, never from inside start().
    void continuationHearsTheEnd_data() {
        QTest::addColumn<bool>("missing");
        QTest::addColumn<int>("kind");
        QTest::newRow("exits") << false << int(ToolOutcome::Exited);
        QTest::newRow("cannot start") << true << int(ToolOutcome::FailedToStart);
    }
    void continuationHearsTheEnd() {
        QFETCH(bool, missing);
        QFETCH(int, kind);
        ToolFixture fixture;
        ToolEnvironment env;
        ToolLauncher launcher(env);
        QObject context;
        QList<int> kinds;
        launcher.start(command(missing ? QStringLiteral("/nonexistent/slc")
                                       : fixture.path(QStringLiteral("slc"))),
                       &context, [&](const ToolOutcome& outcome) { kinds << outcome.kind; });
        QVERIFY(kinds.isEmpty());
        QTRY_COMPARE(kinds, QList<int>{kind});
    }

    void workingDirectory() {
        ToolFixture fixture;
        QTemporaryDir other;
        const QString ownCwd = QDir::currentPath();
        ToolEnvironment env;
        ToolLauncher launcher(env);
        const QString tool = fixture.path(QStringLiteral("rendrib"));
        QCOMPARE(RunAndWait(launcher, command(tool)), 0);
        QCOMPARE(fixture.cwd(QStringLiteral("rendrib")), canonical(ownCwd));
        CurrentFolder current;
        QCOMPARE(current.path(), ownCwd);
        current.set(other.path());
        QCOMPARE(RunAndWait(launcher, command(tool, {}, current.path())), 0);
        QCOMPARE(fixture.cwd(QStringLiteral("rendrib")), canonical(other.path()));
        QCOMPARE(RunAndWait(launcher, command(tool, {}, fixture.toolDir())), 0);
        QCOMPARE(fixture.cwd(QStringLiteral("rendrib")), canonical(fixture.toolDir()));
        QCOMPARE(QDir::currentPath(), ownCwd);
    }

    void missingWorkingDirectoryFailsToStart() {
        ToolFixture fixture;
        ToolEnvironment env;
        ToolLauncher launcher(env);
        const ToolOutcome outcome =
            runAndWait(launcher, command(fixture.path(QStringLiteral("slc")), {},
                                         fixture.path(QStringLiteral("gone"))));
        QCOMPARE(int(outcome.kind), int(ToolOutcome::FailedToStart));
        QVERIFY(fixture.record(QStringLiteral("slc")).isEmpty());
    }

    void outputAndEndOfDetachedTool() {
        ToolFixture fixture;
        fixture.setFile(QStringLiteral("rgl.stdout"), "to stdout\n");
        fixture.setFile(QStringLiteral("rgl.stderr"), "a.rib:4: to stderr\n");
        fixture.setFile(QStringLiteral("rgl.exit"), "5");
        ToolEnvironment env;
        ToolLauncher launcher(env);
        RecordingMonitor monitor;
        launcher.setMonitor(&monitor);
        QByteArray out, err;
        ToolRunner* runner = ExecuteFile(launcher, command(fixture.path(QStringLiteral("rgl"))));
        QPointer<ToolRunner> alive(runner);
        connect(runner, &ToolRunner::standardOutput, this, [&](const QByteArray& b) { out += b; });
        connect(runner, &ToolRunner::standardError, this, [&](const QByteArray& b) { err += b; });
        QTRY_COMPARE(monitor.outcomes.size(), 1);
        QCOMPARE(int(monitor.outcomes[0].kind), int(ToolOutcome::Exited));
        QCOMPARE(monitor.outcomes[0].exitCode, 5);
        QCOMPARE(out, QByteArray("to stdout\n"));
        QCOMPARE(err, QByteArray("a.rib:4: to stderr\n"));
        QTRY_VERIFY(alive.isNull()); // a detached runner frees itself
    }

    void failedStartOfDetachedToolIsReported() {
        ToolEnvironment env;
        ToolLauncher launcher(env);
        RecordingMonitor monitor;
        launcher.setMonitor(&monitor);
        ToolRunner* runner =
            RunShellCommand(launcher, command(QStringLiteral("/nonexistent/rendrib")));
        // Connected after start(): a failed start is still heard.
        QSignalSpy ended(runner, &ToolRunner::ended);
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(monitor.outcomes.size(), 1);
        QCOMPARE(int(monitor.outcomes[0].kind), int(ToolOutcome::FailedToStart));
        QCOMPARE(monitor.texts, QStringList{QStringLiteral("/nonexistent/rendrib ")});
    }

    void inputAndOutputFiles_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("fed and captured") << "in.rib"
                                          << "out.txt" << int(ToolOutcome::Exited)
                                          << QByteArray("Sphere 1 -1 1 360\r\n\0tail", 24);
        QTest::newRow("missing input file")
            << "absent.rib"
            << "out.txt" << int(ToolOutcome::FailedToStart) << QByteArray();
        QTest::newRow("output folder missing")
            << "in.rib"
            << "no/such/out.txt" << int(ToolOutcome::FailedToStart) << QByteArray();
    }
    void inputAndOutputFiles() {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(int, kind);
        QFETCH(QByteArray, written);
        QTemporaryDir dir;
        {
            QFile in(dir.filePath("in.rib"));
            QVERIFY(in.open(QIODevice::WriteOnly));
            in.write(QByteArray("Sphere 1 -1 1 360\r\n\0tail", 24));
        }
        ToolEnvironment env;
        ToolLauncher launcher(env);
        QStringList shown;
        ToolCommand cat = command(QStringLiteral("/bin/cat"));
        cat.inputFile = dir.filePath(input);
        cat.outputFile = dir.filePath(output);
        const ToolOutcome outcome = runAndWait(launcher, cat);
        QCOMPARE(int(outcome.kind), kind);
        if (kind == ToolOutcome::Exited) {
            QFile out(cat.outputFile);
            QVERIFY(out.open(QIODevice::ReadOnly));
            QCOMPARE(out.readAll(), written);
        }
    }

    void timeLimitEndsTheRun() {
        ToolFixture fixture;
        fixture.setFile(QStringLiteral("slc.hang"), "1");
        ToolEnvironment env;
        ToolLauncher launcher(env);
        launcher.setKillDelay(100);
        ToolCommand slow = command(fixture.path(QStringLiteral("slc")));
        slow.timeLimitMs = 200;
        const ToolOutcome outcome = runAndWait(launcher, slow);
        QCOMPARE(int(outcome.kind), int(ToolOutcome::TimedOut));
        QCOMPARE(outcome.result(), -1);
        QVERIFY2(outcome.errorText.contains("did not finish within"),
                 qPrintable(outcome.errorText));
    }
};

QTEST_GUILESS_MAIN(TestToolRunner)
#include "tst_toolrunner.moc"
