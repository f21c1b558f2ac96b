#include "ToolRunner.h"

#include "Error.h"

#include <QEventLoop>
#include <QFileInfo>

#include <memory>

namespace lumenfold {

ToolRunner::ToolRunner(ToolCommand command, const QProcessEnvironment& environment, QObject* parent)
    : QObject(parent)
    , m_command(std::move(command))
    , m_process(new QProcess(this)) {
    qRegisterMetaType<lumenfold::ToolOutcome>();
    m_process->setProgram(m_command.program);
    m_process->setArguments(m_command.arguments);
    m_process->setWorkingDirectory(m_command.workingDirectory);
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setInputChannelMode(QProcess::ManagedInputChannel);
    connect(m_process, &QProcess::errorOccurred, this, &ToolRunner::onErrorOccurred);
    connect(m_process, &QProcess::finished, this, &ToolRunner::onFinished);
    connect(m_process, &QProcess::readyReadStandardOutput, this,
            [this] { emit standardOutput(m_process->readAllStandardOutput()); });
    connect(m_process, &QProcess::readyReadStandardError, this,
            [this] { emit standardError(m_process->readAllStandardError()); });
    m_killTimer.setSingleShot(true);
    connect(&m_killTimer, &QTimer::timeout, this, [this] {
        if (m_process->state() != QProcess::NotRunning)
            m_process->kill();
    });
}

QString ToolRunner::toolName() const {
    return QFileInfo(m_command.program).fileName();
}

void ToolRunner::start() {
    m_ended = false;
    m_cancelled = false;
    m_starting = true;
    m_process->start(QIODevice::ReadWrite);
    m_starting = false;
    if (m_pendingEnd) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                const ToolOutcome outcome = *m_pendingEnd;
                m_pendingEnd.reset();
                end(outcome);
            },
            Qt::QueuedConnection);
        return;
    }
    // stdin is closed at once: the tools read their input from files, and a tool that reads
    // stdin must not hang waiting for the program.
    if (m_process->state() != QProcess::NotRunning)
        m_process->closeWriteChannel();
}

void ToolRunner::cancel() {
    if (m_ended || m_process->state() == QProcess::NotRunning)
        return;
    m_cancelled = true;
    m_process->terminate();
    m_killTimer.start(m_killDelayMs);
}

void ToolRunner::onErrorOccurred(QProcess::ProcessError error) {
    // Crashes are reported by finished(); read and write errors end nothing.
    if (error != QProcess::FailedToStart)
        return;
    ToolOutcome outcome;
    outcome.kind = m_cancelled ? ToolOutcome::Cancelled : ToolOutcome::FailedToStart;
    outcome.errorText = m_process->errorString();
    if (m_starting)
        m_pendingEnd = outcome;
    else
        end(outcome);
}

void ToolRunner::onFinished(int exitCode, QProcess::ExitStatus status) {
    drainOutput();
    ToolOutcome outcome;
    if (m_cancelled) {
        outcome.kind = ToolOutcome::Cancelled;
    } else if (status == QProcess::CrashExit) {
        outcome.kind = ToolOutcome::Crashed;
        outcome.errorText = m_process->errorString();
    } else {
        outcome.kind = ToolOutcome::Exited;
        outcome.exitCode = exitCode;
    }
    end(outcome);
}

void ToolRunner::drainOutput() {
    const QByteArray out = m_process->readAllStandardOutput();
    if (!out.isEmpty())
        emit standardOutput(out);
    const QByteArray err = m_process->readAllStandardError();
    if (!err.isEmpty())
        emit standardError(err);
}

void ToolRunner::end(ToolOutcome outcome) {
    if (m_ended)
        return;
    m_killTimer.stop();
    m_ended = true;
    m_outcome = std::move(outcome);
    emit ended(m_outcome);
}

ToolLauncher::ToolLauncher(ToolEnvironment& environment)
    : m_environment(environment) {}

ToolRunner* ToolLauncher::createRunner(const ToolCommand& command) {
    ToolCommand resolved = command;
    if (resolved.workingDirectory.isEmpty())
        resolved.workingDirectory = m_environment.workingDirectory();
    auto* runner = new ToolRunner(std::move(resolved), m_environment.processEnvironment());
    runner->setKillDelay(m_killDelayMs);
    if (m_monitor)
        m_monitor->toolStarting(*runner);
    return runner;
}

ToolRunner* ToolLauncher::start(const ToolCommand& command) {
    ToolRunner* runner = createRunner(command);
    QObject::connect(runner, &ToolRunner::ended, runner, &QObject::deleteLater,
                     Qt::QueuedConnection);
    runner->start();
    return runner;
}

ToolOutcome ToolLauncher::wait(ToolRunner& runner, bool excludeUserInput) {
    QEventLoop loop;
    QObject::connect(&runner, &ToolRunner::ended, &loop, &QEventLoop::quit);
    runner.start();
    // A program that could not be started ends at once: no indicator for it.
    WaitIndicator* indicator = excludeUserInput && !runner.endPending() ? m_waitIndicator : nullptr;
    if (indicator)
        indicator->waitStarted(runner);
    // With an indicator, its modality keeps input from the other windows and lets the Cancel
    // button work; without one, the loop itself holds user input back.
    const bool holdInput = excludeUserInput && !indicator;
    // The indicator may have let events through, the end among them: a loop started after it
    // would never quit.
    if (!runner.hasEnded())
        loop.exec(holdInput ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
    if (indicator)
        indicator->waitEnded(runner);
    return runner.outcome();
}

ToolOutcome ToolLauncher::runAndWait(const ToolCommand& command) {
    std::unique_ptr<ToolRunner> runner(createRunner(command));
    return wait(*runner, true);
}

int ToolLauncher::runResponsive(const ToolCommand& command) {
    std::unique_ptr<ToolRunner> runner(createRunner(command));
    const ToolOutcome outcome = wait(*runner, false);
    if (outcome.kind == ToolOutcome::FailedToStart)
        throw Error(QStringLiteral("Could not start %1.").arg(runner->toolName()),
                    outcome.errorText);
    if (!command.workingDirectory.isEmpty())
        m_environment.setWorkingDirectory(command.workingDirectory);
    return outcome.result();
}

ToolRunner* RunShellCommand(ToolLauncher& launcher, const ToolCommand& command) {
    ToolCommand inCurrent = command;
    inCurrent.workingDirectory.clear();
    return launcher.start(inCurrent);
}

ToolRunner* ExecuteFile(ToolLauncher& launcher, const ToolCommand& command) {
    return launcher.start(command);
}

int RunAndWait(ToolLauncher& launcher, const ToolCommand& command) {
    return launcher.runAndWait(command).result();
}

} // namespace lumenfold
