/*
 * Runs the scripts of queued frames as child processes, as many at once as the CPU budget allows.
 * enqueue fills m_waiting, startWaiting moves frames from there to m_running, and endRunning gives
 * their CPUs back, reports them and calls startWaiting again. A stopped frame takes the same way
 * out once its process has ended. m_waiting and m_waitingKeys must change together, and m_used is
 * the sum of the CPUs held in m_running.
 */
#include "LocalFarm.h"

#include <QCoreApplication>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace lumenfold::farm {

LocalFarm::LocalFarm(QObject* parent)
    : QObject(parent)
    , m_cpus(QThread::idealThreadCount()) {}

LocalFarm::~LocalFarm() {
    // Frames still running end with the program: nothing of ours is left behind.
    for (Running& r : m_running) {
        // Without this, the finished signal raised while waiting would call endRunning, which
        // erases from m_running during this loop and starts further frames.
        r.process->disconnect(this);
        ::kill(-pid_t(r.process->processId()), SIGKILL);
        r.process->waitForFinished(2000);
    }
}

void LocalFarm::enqueue(const QList<Frame>& frames) {
    m_waiting += frames;
    for (const Frame& f : frames)
        m_waitingKeys.insert({f.jobFolder, f.number});
    startWaiting();
}

bool LocalFarm::isQueued(const QString& jobFolder, int frame) const {
    return m_waitingKeys.contains({jobFolder, frame});
}

bool LocalFarm::isRunning(const QString& jobFolder, int frame) const {
    return m_running.contains({jobFolder, frame});
}

void LocalFarm::cancel(const QString& jobFolder, const QList<int>& frames) {
    const QSet<int> asked(frames.cbegin(), frames.cend());
    const auto chosen = [&](const QString& folder, int frame) {
        // An empty list of frames means the whole job.
        return folder == jobFolder && (asked.isEmpty() || asked.contains(frame));
    };
    QList<int> unqueued;
    QList<Frame> kept;
    for (const Frame& f : std::as_const(m_waiting)) {
        if (chosen(f.jobFolder, f.number)) {
            unqueued.append(f.number);
            m_waitingKeys.remove({f.jobFolder, f.number});
        } else {
            kept.append(f);
        }
    }
    m_waiting = kept;
    for (auto it = m_running.begin(); it != m_running.end(); ++it) {
        if (chosen(it.key().first, it.key().second))
            stop(*it, tr("cancelled"));
    }
    // Unqueued frames have no process whose end could report them, so it is done here, after both
    // lists are up to date for slots that call back. Running ones are reported by endRunning.
    for (int n : unqueued)
        emit frameEnded(jobFolder, n, tr("cancelled"));
}

void LocalFarm::stop(Running& running, const QString& why) {
    // The first reason stands: a time limit reached after a cancel changes nothing and starts no
    // second kill timer.
    if (!running.why.isEmpty())
        return;
    running.why = why;
    // The script and the renderer it started share the session the child was put into.
    ::kill(-pid_t(running.process->processId()), SIGTERM);
    // A renderer that ignores SIGTERM gets three seconds. The timer is bound to the process
    // object, so deleting that drops the kill.
    QTimer::singleShot(3000, running.process,
                       [p = running.process] { ::kill(-pid_t(p->processId()), SIGKILL); });
}

void LocalFarm::startWaiting() {
    while (!m_waiting.isEmpty()) {
        // With m_cpus at 8, a frame asking for 16 counts as 8 and runs alone; uncapped, it would
        // never fit and would block the queue.
        const int need = qMin(qMax(1, m_waiting.first().cpus), m_cpus);
        // Frames start strictly in order. With 6 of 8 in use, a first frame needing 4 waits, and
        // so does a later one needing 2.
        if (m_used + need > m_cpus)
            return;
        const Frame frame = m_waiting.takeFirst();
        m_waitingKeys.remove({frame.jobFolder, frame.number});
        const QPair<QString, int> key{frame.jobFolder, frame.number};
        auto* process = new QProcess(this);
        process->setProgram(QStringLiteral("/bin/sh"));
        process->setArguments({frame.script});
        process->setWorkingDirectory(frame.workingFolder);
        QProcessEnvironment env = frame.environment;
        env.insert(QStringLiteral("LUMENFOLD_FRAME"), QString::number(frame.number));
        process->setProcessEnvironment(env);
        process->setStandardInputFile(QProcess::nullDevice());
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setStandardOutputFile(frame.logFile);
        process->setChildProcessModifier([] { ::setsid(); });
        Running running{frame, process, nullptr, {}, need};
        if (frame.timeLimitMs > 0) {
            running.limit = new QTimer(process);
            running.limit->setSingleShot(true);
            // Looks the frame up by key, as entries of the hash can move or be gone by then.
            connect(running.limit, &QTimer::timeout, this, [this, key, frame] {
                auto it = m_running.find(key);
                if (it != m_running.end())
                    stop(*it, tr("ran past its time limit of %1 min")
                                  .arg(frame.timeLimitMs / 60000.0, 0, 'g', 3));
            });
            running.limit->start(frame.timeLimitMs);
        }
        connect(process, &QProcess::finished, this, [this, key] { endRunning(key, {}); });
        // A failed start brings no finished signal, so it is ended here; a crash does bring one
        // and is left to that.
        connect(process, &QProcess::errorOccurred, this, [this, key](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                endRunning(key, tr("the shell /bin/sh could not be started"));
        });
        // Booked before start(), so that endRunning finds the entry even when starting fails at
        // once.
        m_used += need;
        m_running.insert(key, running);
        process->start();
    }
}

void LocalFarm::endRunning(const QPair<QString, int>& key, const QString& why) {
    auto it = m_running.find(key);
    if (it == m_running.end())
        return;
    // A reason set by stop goes before the caller's, which is empty for a process that finished.
    const QString reason = it->why.isEmpty() ? why : it->why;
    m_used -= it->cpus;
    it->process->disconnect(this);
    // Deleted later because this runs inside a signal of that very process.
    it->process->deleteLater();
    m_running.erase(it);
    emit frameEnded(key.first, key.second, reason);
    startWaiting();
}

} // namespace lumenfold::farm
