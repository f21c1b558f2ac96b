#pragma once

#include "ToolEnvironment.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace lumenfold {

// One tool to start, a job that carries everything it runs with: a program and its argument
// vector (never a shell string), the directory it starts in (empty: the program's current
// directory), the command text shown to the user for it and the environment changes it runs with
// on top of the launcher's tool environment. A tool may be fed a file on its standard input
// (else it reads an empty, closed input) and have its standard output written to a file
// (replaced; else the output is shown as it arrives). A time limit, when set, ends the run like
// Cancel once it has passed.
struct ToolCommand {
    QString program;
    QStringList arguments;
    QString workingDirectory;
    QString text;
    QString inputFile = {};
    QString outputFile = {};
    int timeLimitMs = 0;
    EnvironmentChanges environment = {};
    // A line the tool prints (either channel) that this matches says the run failed, whatever
    // its exit code: renderers that print an error and exit 0. Unset (empty) matches nothing.
    QRegularExpression errorLine = {};
    // Run instead when a line matched by errorLine also matches fallbackWhen (a renderer that
    // cannot open its window renders to the scene's own file); none when null.
    std::shared_ptr<const ToolCommand> fallback = {};
    QRegularExpression fallbackWhen = {};
};

// How a tool run ended.
struct ToolOutcome {
    enum Kind { Exited, Crashed, FailedToStart, Cancelled, TimedOut };
    Kind kind = FailedToStart;
    int exitCode = -1; // meaningful for Exited
    QString errorText; // why the tool could not start, or crashed
    // The end of what the tool printed on its standard error (at most the last 8 KiB), for a
    // message that gives the tool's own words.
    QString errorOutput;
    // The lines the tool printed that the command's errorLine matched (the first 16).
    QStringList errorLines;

    // The result of a run whose end was waited for: the exit code; -1 when the tool could not be
    // started, was cancelled, ran out of time or crashed.
    int result() const { return kind == Exited ? exitCode : -1; }
    // Whether the run failed: a result other than 0, or an error line printed.
    bool failed() const { return result() != 0 || !errorLines.isEmpty(); }
};

// A running job: runs one tool over QProcess and reports its output as it arrives and how it
// ended. ended() is emitted exactly once per start(), also when the program cannot be started;
// cancel() ends the run.
class ToolRunner : public QObject {
    Q_OBJECT

public:
    ToolRunner(ToolCommand command, const QProcessEnvironment& environment,
               QObject* parent = nullptr);
    // A tool still running is killed; nothing of it is reported any more.
    ~ToolRunner() override;

    const ToolCommand& command() const { return m_command; }
    // The environment the tool runs in.
    QProcessEnvironment environment() const { return m_process->processEnvironment(); }
    // The program's file name without its folder, to name the tool to the user.
    QString toolName() const;
    // Starts the tool. ended() never comes from inside start(): a program that cannot be started
    // is reported from the event loop, so callers can connect after start() returns.
    void start();
    bool hasEnded() const { return m_ended; }
    // The run has ended but ended() is still queued (the program could not be started).
    bool endPending() const { return m_pendingEnd.has_value(); }
    const ToolOutcome& outcome() const { return m_outcome; }
    // The tool's process id while it runs; 0 otherwise.
    qint64 processId() const { return m_process->processId(); }

    // Asks the tool to end (SIGTERM) and kills it when it is still running after the kill delay.
    // The run then ends as Cancelled.
    void cancel();
    void setKillDelay(int milliseconds) { m_killDelayMs = milliseconds; }

signals:
    void standardOutput(const QByteArray& bytes);
    void standardError(const QByteArray& bytes);
    void ended(const lumenfold::ToolOutcome& outcome);

private:
    void onErrorOccurred(QProcess::ProcessError error);
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void drainOutput();
    void errorOutput(const QByteArray& bytes);
    // Matches the complete lines of channel (0 out, 1 err) against the command's errorLine; at
    // the end also what is left without a line end.
    void watchLines(int channel, const QByteArray& bytes, bool atEnd = false);
    void end(ToolOutcome outcome);

    ToolCommand m_command;
    QProcess* m_process;
    QTimer m_killTimer;
    QTimer m_limitTimer;
    int m_killDelayMs = 3000;
    bool m_cancelled = false;
    bool m_timedOut = false;
    bool m_ended = false;
    bool m_starting = false;
    std::optional<ToolOutcome> m_pendingEnd;
    ToolOutcome m_outcome;
    static constexpr qsizetype kErrorTailBytes = 8192;
    QByteArray m_errorTail;
    QByteArray m_openLine[2];
    QStringList m_errorLines;
};

// Told of every tool before it starts, so it can show its command and follow its output (the
// Tool output pane).
class ToolMonitor {
public:
    virtual ~ToolMonitor() = default;
    virtual void toolStarting(ToolRunner& runner) = 0;
};

// Shown while a job runs whose end its owner waits for (one started with a continuation): names
// the tool and offers to cancel it (runner.cancel()). It never holds input back: the windows
// stay usable while the job runs.
class WaitIndicator {
public:
    virtual ~WaitIndicator() = default;
    virtual void waitStarted(ToolRunner& runner) = 0;
    virtual void waitEnded(ToolRunner& runner) = 0;
};

// Starts tools in a tool environment, each with its own command's changes on top, and tells the
// monitor about each.
class ToolLauncher {
public:
    explicit ToolLauncher(ToolEnvironment& environment);
    // Kills the tools of the jobs started with a continuation that still run: their owners are
    // gone with the program. A tool started without one runs on.
    ~ToolLauncher();
    ToolLauncher(const ToolLauncher&) = delete;
    ToolLauncher& operator=(const ToolLauncher&) = delete;

    ToolEnvironment& environment() { return m_environment; }
    void setMonitor(ToolMonitor* monitor) { m_monitor = monitor; }
    void setWaitIndicator(WaitIndicator* indicator) { m_waitIndicator = indicator; }
    void setKillDelay(int milliseconds) { m_killDelayMs = milliseconds; }

    // Starts the tool and returns at once. The runner deletes itself after it has ended; connect
    // to its ended() signal to learn the outcome. A tool still running when the program ends
    // runs on, as a tool started without waiting always has.
    ToolRunner* start(const ToolCommand& command);
    // Starts a job whose end its owner waits for, and returns at once: the wait indicator shows
    // it (with Cancel) while it runs, and onEnded is called with the outcome when it ends (from
    // the event loop, never from inside this call), unless context has been deleted by then.
    ToolRunner* start(const ToolCommand& command, QObject* context,
                      std::function<void(const ToolOutcome&)> onEnded);

private:
    ToolRunner* createRunner(const ToolCommand& command);

    ToolEnvironment& m_environment;
    ToolMonitor* m_monitor = nullptr;
    WaitIndicator* m_waitIndicator = nullptr;
    int m_killDelayMs = 3000;
    // The jobs started with a continuation, while they live.
    QList<QPointer<ToolRunner>> m_waited;
};

// Starts a tool without waiting, in the folder the command names (the caller copies the shell's
// current folder into it; empty: the program's current directory).
ToolRunner* RunShellCommand(ToolLauncher& launcher, const ToolCommand& command);
// Starts a tool without waiting, in the command's working directory.
ToolRunner* ExecuteFile(ToolLauncher& launcher, const ToolCommand& command);

} // namespace lumenfold

Q_DECLARE_METATYPE(lumenfold::ToolOutcome)
