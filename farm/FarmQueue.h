#pragma once

#include "FarmJob.h"
#include "FrameStatus.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>

namespace lumenfold::farm {

class LocalFarm;

// A submission and what is known of each of its frames.
struct Submission {
    FarmJob job;
    QHash<int, FrameRecord> records;
    QSet<int> done; // frames whose picture is written: nothing changes them but a retry

    int count(FrameState state) const;
};

// The submissions lumenfold follows: it submits their frames (sbatch, or this machine), cancels
// and retries them, and follows their states from Slurm (squeue, scontrol) and their job folders.
// Every Slurm command runs without blocking; its end comes back through the event loop.
class FarmQueue : public QObject {
    Q_OBJECT

public:
    explicit FarmQueue(QProcessEnvironment base = QProcessEnvironment::systemEnvironment(),
                       QObject* parent = nullptr);
    ~FarmQueue() override;

    // How often the states are read while frames are unfinished (default 1 s).
    void setPollInterval(int milliseconds);
    LocalFarm& localFarm() { return *m_local; }

    // Follows a prepared job and submits all its frames; returns its index.
    int add(FarmJob job);
    // Follows the job folders under root that are not followed yet (a restarted lumenfold);
    // returns how many were found. A folder whose manifest does not read is reported by problem().
    int loadJobs(const QString& root);
    // Follows one job folder (unless it is followed already); false when there is none there.
    // Throws Error when its manifest does not read.
    bool loadJob(const QString& folder);
    // Submits frames of a submission as one array (a new attempt).
    void submit(int index, const QList<int>& frames);
    // Cancels the unfinished frames given (all of them when empty).
    void cancel(int index, const QList<int>& frames = {});
    // Submits the failed and cancelled frames again.
    void retryFailed(int index);
    // Reads the states now (also done on the poll timer).
    void refresh();

    const QList<Submission>& submissions() const { return m_submissions; }
    // The log of a frame's newest attempt (it may not exist yet).
    QString frameLog(int index, int frame) const;

signals:
    // The frames of a submission changed state (or it was added).
    void changed(int index);
    // A frame finished and its picture is written.
    void framePictureReady(const QString& path);
    // Frames of a submission finished with their pictures written, in the order they were seen
    // (once per reading of the states; a restarted lumenfold hears every done frame again).
    void framesDone(int index, const QList<int>& frames);
    // Something failed that the user must know: sbatch refusing, Slurm missing, a job folder
    // that cannot be written. detail holds the tool's own words.
    void problem(int index, const QString& message, const QString& detail);

private:
    using Finished = std::function<void(int exitCode, bool started, const QByteArray& out,
                                        const QByteArray& err)>;
    void runSlurm(const QString& program, const QStringList& arguments, const FarmJob& job,
                  Finished done);
    int indexOf(const QString& folder) const;
    QList<int> unfinished(const Submission& s) const;
    void refreshSubmission(int index);
    // Reads squeue's output (when fromSlurm) and the status files on a worker thread, then
    // applies them.
    void readFrameFiles(const QString& folder, const QByteArray& squeueOutput, bool fromSlurm,
                        bool answered);
    void askExitCodes(int index, const QHash<QPair<QString, int>, SlurmTask>& tasks);
    void applyStates(int index, const QHash<QPair<QString, int>, SlurmTask>* slurm, bool answered,
                     const QHash<int, FrameFiles>& files, const QHash<int, double>& progress);
    void submitLocal(int index, const QList<int>& frames);
    void onLocalEnded(const QString& folder, int frame, const QString& why);
    void schedulePoll();
    void notSubmitted(int index, const QList<int>& frames, const QString& why);

    QProcessEnvironment m_base;
    LocalFarm* m_local;
    QList<Submission> m_submissions;
    QSet<QString> m_polling;                         // job folders whose states are being read
    QSet<QString> m_pollAgain;                       // ... and read again after that
    QHash<QPair<QString, int>, QString> m_exitTexts; // (job id, task) -> scontrol's exit status
    QTimer m_poll;
};

} // namespace lumenfold::farm
