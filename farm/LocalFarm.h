#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QTimer>

namespace lumenfold::farm {

// This machine as the farm: runs the batch script of queued frames, a number at a time, each in
// a session of its own so a cancel ends the renderer with the script.
class LocalFarm : public QObject {
    Q_OBJECT

public:
    explicit LocalFarm(QObject* parent = nullptr);
    ~LocalFarm() override;

    // How many CPUs the frames may use at once (default: the machine's cores).
    void setCpus(int cpus) { m_cpus = cpus > 0 ? cpus : 1; }
    int cpus() const { return m_cpus; }

    struct Frame {
        QString jobFolder;
        int number = 0;
        QString script;
        QString workingFolder;
        QString logFile;
        QProcessEnvironment environment;
        int cpus = 1;
        int timeLimitMs = 0;
    };
    void enqueue(const QList<Frame>& frames);
    // Ends (or unqueues) the frames of the job; all of them when frames is empty.
    void cancel(const QString& jobFolder, const QList<int>& frames);
    bool isQueued(const QString& jobFolder, int frame) const;
    bool isRunning(const QString& jobFolder, int frame) const;

signals:
    // A frame's script ended, was cancelled or ran past its time limit (why: empty, "cancelled",
    // or the limit's words), or could not be started.
    void frameEnded(const QString& jobFolder, int frame, const QString& why);

private:
    struct Running {
        Frame frame;
        QProcess* process = nullptr;
        QTimer* limit = nullptr;
        QString why;
        int cpus = 1; // taken from m_used while it runs
    };
    void startWaiting();
    void endRunning(const QPair<QString, int>& key, const QString& why);
    void stop(Running& running, const QString& why);

    int m_cpus;
    int m_used = 0;
    QList<Frame> m_waiting;
    QSet<QPair<QString, int>> m_waitingKeys; // the frames of m_waiting
    QHash<QPair<QString, int>, Running> m_running;
};

} // namespace lumenfold::farm
