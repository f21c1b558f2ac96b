#include "ToolRunner.h"

#include <QDir>
#include <QFileInfo>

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
    // A file that cannot be opened makes the start fail, reported like a missing program.
    if (!m_command.inputFile.isEmpty())
        m_process->setStandardInputFile(m_command.inputFile);
    if (!m_command.outputFile.isEmpty())
        m_process->setStandardOutputFile(m_command.outputFile, QIODevice::Truncate);
    connect(m_process, &QProcess::errorOccurred, this, &ToolRunner::onErrorOccurred);
    connect(m_process, &QProcess::finished, this, &ToolRunner::onFinished);
    connect(m_process, &QProcess::readyReadStandardOutput, this, [this] {
        const QByteArray bytes = m_process->readAllStandardOutput();
        watchLines(0, bytes);
        emit standardOutput(bytes);
    });
    connect(m_process, &QProcess::readyReadStandardError, this,
            [this] { errorOutput(m_process->readAllStandardError()); });
    m_killTimer.setSingleShot(true);
    connect(&m_killTimer, &QTimer::timeout, this, [this] {
        if (m_process->state() != QProcess::NotRunning)
            m_process->kill();
    });
    m_limitTimer.setSingleShot(true);
    connect(&m_limitTimer, &QTimer::timeout, this, [this] {
        if (m_ended || m_process->state() == QProcess::NotRunning)
            return;
        m_timedOut = true;
        cancel();
    });
}

ToolRunner::~ToolRunner() {
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        // Killed at once; the short wait reaps it.
        m_process->waitForFinished(5000);
    }
}

QString ToolRunner::toolName() const {
    return QFileInfo(m_command.program).fileName();
}

void ToolRunner::start() {
    m_ended = false;
    m_cancelled = false;
    m_timedOut = false;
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
    // Without an input file stdin is closed at once: a tool that reads stdin must not hang
    // waiting for the program.
    if (m_process->state() != QProcess::NotRunning && m_command.inputFile.isEmpty())
        m_process->closeWriteChannel();
    if (m_command.timeLimitMs > 0)
        m_limitTimer.start(m_command.timeLimitMs);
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
        outcome.kind = m_timedOut ? ToolOutcome::TimedOut : ToolOutcome::Cancelled;
        if (m_timedOut)
            outcome.errorText = QStringLiteral("%1 did not finish within %2 seconds.")
                                    .arg(toolName())
                                    .arg(m_command.timeLimitMs / 1000.0);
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
    if (!out.isEmpty()) {
        watchLines(0, out);
        emit standardOutput(out);
    }
    const QByteArray err = m_process->readAllStandardError();
    if (!err.isEmpty())
        errorOutput(err);
}

void ToolRunner::errorOutput(const QByteArray& bytes) {
    watchLines(1, bytes);
    m_errorTail += bytes;
    if (m_errorTail.size() > kErrorTailBytes)
        m_errorTail.remove(0, m_errorTail.size() - kErrorTailBytes);
    emit standardError(bytes);
}

void ToolRunner::end(ToolOutcome outcome) {
    if (m_ended)
        return;
    m_killTimer.stop();
    m_limitTimer.stop();
    m_ended = true;
    watchLines(0, {}, true);
    watchLines(1, {}, true);
    m_outcome = std::move(outcome);
    m_outcome.errorOutput = QString::fromLocal8Bit(m_errorTail);
    m_outcome.errorLines = m_errorLines;
    emit ended(m_outcome);
}

void ToolRunner::watchLines(int channel, const QByteArray& bytes, bool atEnd) {
    const QRegularExpression& pattern = m_command.errorLine;
    if (pattern.pattern().isEmpty() || !pattern.isValid())
        return;
    constexpr qsizetype kKeptLines = 16;
    // A line longer than this is matched by its start: the rest cannot change much.
    constexpr qsizetype kLongestLine = 64 * 1024;
    QByteArray& open = m_openLine[channel];
    const auto match = [&](QByteArrayView line) {
        if (m_errorLines.size() >= kKeptLines)
            return;
        QString text = QString::fromLocal8Bit(line);
        if (text.endsWith(u'\r'))
            text.chop(1);
        if (pattern.match(text).hasMatch())
            m_errorLines.append(text);
    };
    qsizetype start = 0;
    for (qsizetype end = bytes.indexOf('\n'); end >= 0; end = bytes.indexOf('\n', start)) {
        open.append(bytes.constData() + start, end - start);
        match(open);
        open.clear();
        start = end + 1;
    }
    open.append(bytes.constData() + start, bytes.size() - start);
    if (open.size() > kLongestLine) {
        match(QByteArrayView(open).first(kLongestLine));
        open.clear();
    }
    if (atEnd && !open.isEmpty()) {
        match(open);
        open.clear();
    }
}

ToolLauncher::ToolLauncher(ToolEnvironment& environment)
    : m_environment(environment) {}

ToolLauncher::~ToolLauncher() {
    // Deleting a runner kills its process and reaps it (~ToolRunner).
    for (const QPointer<ToolRunner>& runner : std::as_const(m_waited))
        delete runner.data();
}

ToolRunner* ToolLauncher::createRunner(const ToolCommand& command) {
    ToolCommand resolved = command;
    if (resolved.workingDirectory.isEmpty())
        resolved.workingDirectory = QDir::currentPath();
    QProcessEnvironment environment = m_environment.processEnvironment();
    resolved.environment.applyTo(environment);
    auto* runner = new ToolRunner(std::move(resolved), environment);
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

ToolRunner* ToolLauncher::start(const ToolCommand& command, QObject* context,
                                std::function<void(const ToolOutcome&)> onEnded) {
    ToolRunner* runner = createRunner(command);
    m_waited.removeAll(nullptr);
    m_waited.append(runner);
    // The indicator of the moment: the one shown at the start may be gone by the end.
    QObject::connect(runner, &ToolRunner::ended, runner, [this, runner] {
        if (m_waitIndicator)
            m_waitIndicator->waitEnded(*runner);
    });
    QObject::connect(runner, &ToolRunner::ended, context, std::move(onEnded));
    QObject::connect(runner, &ToolRunner::ended, runner, &QObject::deleteLater,
                     Qt::QueuedConnection);
    runner->start();
    // A program that could not be started ends at once: no indicator for it.
    if (m_waitIndicator && !runner->endPending())
        m_waitIndicator->waitStarted(*runner);
    return runner;
}

ToolRunner* RunShellCommand(ToolLauncher& launcher, const ToolCommand& command) {
    return launcher.start(command);
}

ToolRunner* ExecuteFile(ToolLauncher& launcher, const ToolCommand& command) {
    return launcher.start(command);
}

} // namespace lumenfold
