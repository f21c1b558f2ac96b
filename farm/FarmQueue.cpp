/*
 * Keeps a list of jobs and follows each frame from submission to its result, through Slurm's
 * commands or the LocalFarm of this process. submit() clears old status files, records an attempt
 * and starts the poll timer. A reading runs from refreshSubmission(), by way of squeue for Slurm
 * jobs, to readFrameFiles() on a worker thread, and ends in applyStates(), which turns it into
 * records and signals. Answers that come later carry the job folder and look its index up again,
 * and m_polling keeps two readings of one folder from overlapping.
 */
#include "FarmQueue.h"

#include "Error.h"
#include "LocalFarm.h"
#include "SlurmText.h"
#include "ToolchainProfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace lumenfold::farm {

namespace {

// Failed and Cancelled do not count as final: such frames stay in unfinished(), are read again on
// each poll and may still change state.
bool finalState(const FrameRecord& r) {
    return r.state == FrameState::Done;
}

} // namespace

// Walks the job's frames rather than the records, so a frame without a record counts with the
// state of a default FrameRecord.
int Submission::count(FrameState state) const {
    int n = 0;
    for (int f : job.frames)
        n += records.value(f).state == state ? 1 : 0;
    return n;
}

FarmQueue::FarmQueue(QProcessEnvironment base, QObject* parent)
    : QObject(parent)
    , m_base(std::move(base))
    , m_local(new LocalFarm(this)) {
    m_poll.setInterval(1000);
    connect(&m_poll, &QTimer::timeout, this, &FarmQueue::refresh);
    connect(m_local, &LocalFarm::frameEnded, this, &FarmQueue::onLocalEnded);
}

FarmQueue::~FarmQueue() {
    // Slurm commands and reads still under way end with the queue; what they report must not
    // reach it: its members are gone by the time QObject deletes its children (a QProcess that
    // is destroyed while running reports its end).
    for (QObject* child : children())
        disconnect(child, nullptr, this, nullptr);
    // Deleted here, while the queue's other members still exist, and not later by QObject's own
    // cleanup of children.
    delete m_local;
}

void FarmQueue::setPollInterval(int milliseconds) {
    m_poll.setInterval(milliseconds);
}

// The folder is the key of a submission; -1 means it is not followed, which callbacks take as a
// sign to drop their answer.
int FarmQueue::indexOf(const QString& folder) const {
    for (qsizetype i = 0; i < m_submissions.size(); ++i) {
        if (m_submissions.at(i).job.folder == folder)
            return int(i);
    }
    return -1;
}

int FarmQueue::add(FarmJob job) {
    Submission s;
    s.job = std::move(job);
    m_submissions.append(s);
    const int index = int(m_submissions.size() - 1);
    // Announced before submit(), so listeners know the new index before submit() reports states or
    // problems for it.
    emit changed(index);
    submit(index, m_submissions.at(index).job.frames);
    return index;
}

bool FarmQueue::loadJob(const QString& folder) {
    // Made absolute so that a folder given by a relative path is still recognised as one that is
    // followed already.
    const QString absolute = QDir(folder).absolutePath();
    if (!QFileInfo::exists(paths::manifest(absolute)) || indexOf(absolute) >= 0)
        return false;
    Submission s;
    s.job = LoadManifest(absolute);
    m_submissions.append(s);
    emit changed(int(m_submissions.size() - 1));
    refreshSubmission(int(m_submissions.size() - 1));
    schedulePoll();
    return true;
}

int FarmQueue::loadJobs(const QString& root) {
    int found = 0;
    const QDir dir(root);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // Caught for each folder, so one unreadable manifest does not stop the rest from loading.
        // The index is -1 because no submission exists to report it on.
        try {
            found += loadJob(dir.absoluteFilePath(name)) ? 1 : 0;
        } catch (const Error& e) {
            emit problem(-1, e.message(), e.detail());
        }
    }
    return found;
}

// The job id of the attempt is part of the path, so a retried frame leads to its new log. A frame
// that was never in an attempt gives an empty string.
QString FarmQueue::frameLog(int index, int frame) const {
    const FarmJob& job = m_submissions.at(index).job;
    const Attempt* a = job.attemptOf(frame);
    return a ? paths::frameLog(job.folder, frame, a->jobId) : QString();
}

// Runs one command without blocking and calls done with its result. A program that is missing or
// does not start gives code -1 and started false; a crash gives code -1 but started true. The
// job's own variables override those of the base environment.
void FarmQueue::runSlurm(const QString& program, const QStringList& arguments, const FarmJob& job,
                         Finished done) {
    QProcessEnvironment env = m_base;
    env.insert(job.environment);
    // Looked up on the PATH the command runs with, not on the program's own.
    const QString path = QStandardPaths::findExecutable(
        program, env.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts));
    if (path.isEmpty()) {
        // Deferred to the event loop, so done runs after runSlurm() has returned here too, as it
        // does for a real process.
        QTimer::singleShot(0, this, [done, program] {
            done(-1, false, {}, tr("%1 is not on the PATH").arg(program).toUtf8());
        });
        return;
    }
    auto* p = new QProcess(this);
    p->setProcessEnvironment(SlurmEnvironment(env, job.options.slurmConf));
    // With the null device as input, a command that tries to read gets end of file instead of
    // waiting for it.
    p->setStandardInputFile(QProcess::nullDevice());
    // Ends exactly once: errorOccurred(FailedToStart) has no finished().
    connect(p, &QProcess::finished, this, [p, done](int code, QProcess::ExitStatus status) {
        done(status == QProcess::NormalExit ? code : -1, true, p->readAllStandardOutput(),
             p->readAllStandardError());
        p->deleteLater();
    });
    // Other errors are left alone: a crash, for example, also raises finished(), and handling both
    // would call done twice.
    connect(p, &QProcess::errorOccurred, this, [p, done](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        done(-1, false, {}, p->errorString().toUtf8());
        p->deleteLater();
    });
    p->start(path, arguments);
}

// Marks the frames Failed, which lets retryFailed() pick them up again.
void FarmQueue::notSubmitted(int index, const QList<int>& frames, const QString& why) {
    Submission& s = m_submissions[index];
    for (int f : frames)
        s.records[f] = {FrameState::Failed, tr("not submitted: %1").arg(why), 0, 0, {}};
    emit changed(index);
}

// Starts a new attempt for the given frames and resets what is known of them. For Slurm the
// attempt is recorded only once sbatch has answered with a job id; submitLocal() makes up its own
// id and records it at once.
void FarmQueue::submit(int index, const QList<int>& frames) {
    if (frames.isEmpty())
        return;
    Submission& s = m_submissions[index];
    try {
        for (int f : frames) {
            // Old status files go before the new attempt starts, or the next reading would take
            // them for its result. The frame also has to leave done, because applyStates() looks
            // at unfinished frames only.
            ClearFrameFiles(s.job.folder, f);
            s.done.remove(f);
            s.records[f] = FrameRecord{};
        }
    } catch (const Error& e) {
        emit problem(index, e.message(), e.detail());
        notSubmitted(index, frames, e.message());
        return;
    }
    emit changed(index);
    if (s.job.options.kind == FarmKind::Local) {
        submitLocal(index, frames);
        return;
    }
    // The callback keeps the folder and not s: the answer comes later, when an append to
    // m_submissions may have moved its elements.
    const QString folder = s.job.folder;
    runSlurm(QStringLiteral("sbatch"), SbatchArguments(s.job, frames), s.job,
             [this, folder, frames](int code, bool started, const QByteArray& out,
                                    const QByteArray& err) {
                 const int i = indexOf(folder);
                 if (i < 0)
                     return;
                 const QString jobId = ParseSbatchJobId(out);
                 if (!started) {
                     emit problem(i, tr("Slurm's sbatch could not be started: is Slurm installed?"),
                                  tr("Install Slurm's client (Debian: slurm-client) and set its "
                                     "configuration file under Preferences, Farm, or choose "
                                     "\"This machine\" as the farm.\n%1")
                                      .arg(QString::fromUtf8(err)));
                     notSubmitted(i, frames, tr("sbatch could not be started"));
                     return;
                 }
                 // Exit code 0 without a job id counts as a refusal too, since there would be
                 // nothing to ask squeue about.
                 if (code != 0 || jobId.isEmpty()) {
                     const QString words = QString::fromUtf8(err + out).trimmed();
                     emit problem(i, tr("sbatch refused the frames."), words);
                     notSubmitted(i, frames, words.isEmpty() ? tr("sbatch failed") : words);
                     return;
                 }
                 Submission& sub = m_submissions[i];
                 sub.job.attempts.append({jobId, frames, QDateTime::currentDateTimeUtc()});
                 // A failed save is only reported: Slurm has accepted the job by now, so its
                 // frames are still followed from memory.
                 try {
                     SaveManifest(sub.job);
                 } catch (const Error& e) {
                     emit problem(i, e.message(), e.detail());
                 }
                 emit changed(i);
                 schedulePoll();
             });
}

void FarmQueue::submitLocal(int index, const QList<int>& frames) {
    Submission& s = m_submissions[index];
    // Numbered by attempt: the first one is local1 and a retry local2, which gives each attempt
    // its own log path.
    const QString jobId = QStringLiteral("local%1").arg(s.job.attempts.size() + 1);
    s.job.attempts.append({jobId, frames, QDateTime::currentDateTimeUtc()});
    // Saved before anything is queued, so on failure the frames can be marked as not submitted
    // while none of them runs.
    try {
        SaveManifest(s.job);
    } catch (const Error& e) {
        emit problem(index, e.message(), e.detail());
        notSubmitted(index, frames, e.message());
        return;
    }
    QProcessEnvironment env = m_base;
    env.insert(s.job.environment);
    QList<LocalFarm::Frame> queued;
    for (int f : frames) {
        // The limit goes from minutes to milliseconds: 90 becomes 5400000.
        queued.append({s.job.folder, f, paths::script(s.job.folder), s.job.outputFolder,
                       paths::frameLog(s.job.folder, f, jobId), env, s.job.options.cpusPerFrame,
                       s.job.options.timeLimitMin * 60000});
    }
    m_local->enqueue(queued);
    schedulePoll();
    refreshSubmission(index);
}

// Called when the local farm has ended a frame. The note is written before the refresh, so that
// this reading or the one queued after it finds the reason; an empty why writes none.
void FarmQueue::onLocalEnded(const QString& folder, int frame, const QString& why) {
    const int index = indexOf(folder);
    if (index < 0)
        return;
    const Attempt* attempt = m_submissions.at(index).job.attemptOf(frame);
    const bool cancelled = attempt && attempt->cancelled.contains(frame);
    // A cancel is in the manifest already; what else ended the frame goes into its note.
    if (!why.isEmpty() && !cancelled) {
        try {
            WriteFrameNote(folder, frame, why);
        } catch (const Error& e) {
            emit problem(index, e.message(), e.detail());
        }
    }
    refreshSubmission(index);
}

// Cancels pending and running frames. The state has to be tested because unfinished() also holds
// failed and cancelled ones; an empty list of frames means all that qualify.
void FarmQueue::cancel(int index, const QList<int>& frames) {
    Submission& s = m_submissions[index];
    const QList<int> open = unfinished(s);
    const QSet<int> asked(frames.cbegin(), frames.cend());
    QList<int> chosen;
    for (int f : open) {
        const FrameState st = s.records.value(f).state;
        if ((asked.isEmpty() || asked.contains(f)) &&
            (st == FrameState::Pending || st == FrameState::Running))
            chosen.append(f);
    }
    if (chosen.isEmpty())
        return;
    // Recorded first, in the manifest: it says "cancelled" after Slurm has forgotten the frame.
    QHash<QString, QList<int>> byJob;
    // Retries put frames of one submission into different Slurm jobs, and each job needs its own
    // scancel. With frames 3 and 7 in job 100 and frame 9 in job 104, two commands run.
    for (int f : chosen) {
        const qsizetype a = s.job.attemptIndexOf(f);
        if (a < 0)
            continue;
        s.job.attempts[a].cancelled.insert(f);
        byJob[s.job.attempts.at(a).jobId].append(f);
    }
    // The cancel goes on even if the manifest cannot be saved; the mark in memory still serves
    // applyStates().
    try {
        SaveManifest(s.job);
    } catch (const Error& e) {
        emit problem(index, e.message(), e.detail());
    }
    if (s.job.options.kind == FarmKind::Local) {
        m_local->cancel(s.job.folder, chosen);
        refreshSubmission(index);
        return;
    }
    const QString folder = s.job.folder;
    for (auto it = byJob.cbegin(); it != byJob.cend(); ++it) {
        QList<int> fs = it.value();
        // The frames come in the order of the job's list, which need not be ascending.
        std::sort(fs.begin(), fs.end());
        runSlurm(QStringLiteral("scancel"), ScancelArguments(it.key(), fs), s.job,
                 [this, folder](int code, bool, const QByteArray& out, const QByteArray& err) {
                     const int i = indexOf(folder);
                     if (i < 0)
                         return;
                     if (code != 0)
                         emit problem(i, tr("scancel refused to cancel the frames."),
                                      QString::fromUtf8(err + out).trimmed());
                     // Read again after a refusal too, because the frames may have ended by
                     // themselves in the meantime.
                     refreshSubmission(i);
                 });
    }
}

// Collects the frames first, since submit() resets the very records this loop reads. With nothing
// to retry, submit() returns at once.
void FarmQueue::retryFailed(int index) {
    const Submission& s = m_submissions.at(index);
    QList<int> frames;
    for (int f : s.job.frames) {
        const FrameState st = s.records.value(f).state;
        if (st == FrameState::Failed || st == FrameState::Cancelled)
            frames.append(f);
    }
    submit(index, frames);
}

// Returns the frames not yet in done, in the job's order. Besides pending and running ones it
// holds failed and cancelled frames, so callers that need open frames must check the state.
QList<int> FarmQueue::unfinished(const Submission& s) const {
    QList<int> out;
    for (int f : s.job.frames) {
        if (!s.done.contains(f))
            out.append(f);
    }
    return out;
}

void FarmQueue::schedulePoll() {
    // Starting an active QTimer begins its interval anew, so frequent calls could keep putting off
    // the next poll.
    if (!m_poll.isActive())
        m_poll.start();
}

// refreshSubmission() only begins a reading, so open reflects results that are already in. The
// timer therefore stops on a tick after the last frame was seen done, not on the one that finds
// it.
void FarmQueue::refresh() {
    bool open = false;
    for (qsizetype i = 0; i < m_submissions.size(); ++i) {
        refreshSubmission(int(i));
        open = open || !unfinished(m_submissions.at(i)).isEmpty();
    }
    if (!open)
        m_poll.stop();
    else
        schedulePoll();
}

// Begins one reading of a submission. Local jobs and jobs without an attempt need only the status
// files; others ask squeue first.
void FarmQueue::refreshSubmission(int index) {
    const Submission& s = m_submissions.at(index);
    const QString folder = s.job.folder;
    if (m_polling.contains(folder)) {
        // Read again once the read under way is in: what asked may have come after it began.
        m_pollAgain.insert(folder);
        return;
    }
    if (s.job.options.kind == FarmKind::Local || s.job.attempts.isEmpty()) {
        m_polling.insert(folder);
        readFrameFiles(folder, {}, false, true);
        return;
    }
    QStringList ids;
    for (const Attempt& a : s.job.attempts) {
        for (int f : a.frames) {
            // Asks only for jobs that are the newest attempt of an unfinished frame. If frame 4 of
            // job 100 was retried as job 103 and is the last one open, only 103 is asked for. The
            // pointers are compared, so a must stay a reference into attempts: a copy would never
            // match.
            if (!s.done.contains(f) && s.job.attemptOf(f) == &a) {
                ids.append(a.jobId);
                break;
            }
        }
    }
    // Returns before the folder enters m_polling, as no callback would follow to take it out.
    if (ids.isEmpty())
        return;
    m_polling.insert(folder);
    runSlurm(QStringLiteral("squeue"), SqueueArguments(ids), s.job,
             [this, folder](int code, bool started, const QByteArray& out, const QByteArray& err) {
                 const int i = indexOf(folder);
                 if (i < 0) {
                     // readFrameFiles() normally removes the folder; on this path it is not
                     // reached.
                     m_polling.remove(folder);
                     return;
                 }
                 // squeue says "Invalid job id" once Slurm has forgotten every job asked for.
                 const bool answered = started && (code == 0 || err.contains("Invalid job id"));
                 // The status files are read even when squeue failed; answered passes that failure
                 // on to MergeFrame().
                 readFrameFiles(folder, out, true, answered);
             });
}

// Runs one scontrol for each job, however many of its tasks failed, and keeps the texts in
// m_exitTexts, so tasks already known are not asked about again.
void FarmQueue::askExitCodes(int index, const QHash<QPair<QString, int>, SlurmTask>& tasks) {
    // Exit codes of failed tasks whose script wrote no status: scontrol has them.
    const Submission& sub = m_submissions.at(index);
    const QString folder = sub.job.folder;
    QSet<QString> ask;
    for (auto it = tasks.cbegin(); it != tasks.cend(); ++it) {
        if (it->state == u"FAILED" && !m_exitTexts.contains(it.key()))
            ask.insert(it.key().first);
    }
    for (const QString& id : ask) {
        runSlurm(QStringLiteral("scontrol"), ScontrolArguments(id), sub.job,
                 [this, id, folder](int, bool, const QByteArray& o, const QByteArray&) {
                     const QHash<int, QString> codes = ParseScontrolExitCodes(o);
                     for (auto c = codes.cbegin(); c != codes.cend(); ++c)
                         m_exitTexts.insert({id, c.key()}, c.value());
                     // The refresh puts the new texts into the records. An empty answer must not
                     // cause one: that reading would ask scontrol again straight away, without the
                     // pause of the poll timer.
                     if (const int j = indexOf(folder); j >= 0 && !codes.isEmpty())
                         refreshSubmission(j);
                 });
    }
}

namespace {

// What one poll reads of a submission: Slurm's tasks and the job folder's status files.
struct PollResult {
    // Keyed by job id and frame, because after a retry the same frame can appear under two jobs.
    QHash<QPair<QString, int>, SlurmTask> tasks;
    QHash<int, FrameFiles> files;
    QHash<int, double> progress; // running frames whose log shows their per cent
};

} // namespace

// The folder must be followed and already in m_polling: indexOf() is used unchecked here, and the
// finished handler takes the folder out again.
void FarmQueue::readFrameFiles(const QString& folder, const QByteArray& squeueOutput,
                               bool fromSlurm, bool answered) {
    // A big job's squeue output and status folder are read on a worker thread.
    const Submission& submission = m_submissions.at(indexOf(folder));
    const QList<int> frames = unfinished(submission);
    auto* watcher = new QFutureWatcher<PollResult>(this);
    // Connected before setFuture(), so that a worker that ends quickly is not missed.
    connect(watcher, &QFutureWatcher<PollResult>::finished, this,
            [this, watcher, folder, fromSlurm, answered] {
                const PollResult result = watcher->result();
                watcher->deleteLater();
                // Has to come before the repeated refresh below, which would otherwise find the
                // folder busy and only queue itself once more.
                m_polling.remove(folder);
                const int i = indexOf(folder);
                if (i < 0)
                    return;
                applyStates(i, fromSlurm ? &result.tasks : nullptr, answered, result.files,
                            result.progress);
                if (fromSlurm)
                    askExitCodes(i, result.tasks);
                if (m_pollAgain.remove(folder))
                    refreshSubmission(i);
            });
    // A copy for the worker (the job's lists are shared, not copied): the logs of the frames
    // that started and have not ended are found there, when the renderer prints progress.
    const FarmJob job = submission.job;
    const QString pattern =
        ToolchainCatalog::builtIn().profileOrDefault(job.toolchain).progressPattern;
    // The worker uses only copies captured by value and no member of the queue, so it needs no
    // lock.
    watcher->setFuture(QtConcurrent::run([folder, frames, squeueOutput, job, pattern] {
        PollResult result{ParseSqueue(squeueOutput), ReadFrameFiles(folder, frames), {}};
        if (pattern.isEmpty())
            return result;
        const QRegularExpression progressLine(pattern);
        for (auto it = result.files.cbegin(); it != result.files.cend(); ++it) {
            const Attempt* attempt = job.attemptOf(it.key());
            // Only a frame that has started, has no exit code and belongs to an attempt has a log
            // worth searching. A negative per cent means none was found and is not stored.
            if (!it->startedAt || it->exitCode || !attempt)
                continue;
            const double percent =
                ReadFrameProgress(paths::frameLog(folder, it.key(), attempt->jobId), progressLine);
            if (percent >= 0)
                result.progress.insert(it.key(), percent);
        }
        return result;
    }));
}

// Merges one reading into the records of the unfinished frames and signals only real differences.
// slurm is null when squeue was not asked.
void FarmQueue::applyStates(int index, const QHash<QPair<QString, int>, SlurmTask>* slurm,
                            bool answered, const QHash<int, FrameFiles>& files,
                            const QHash<int, double>& progress) {
    Submission& s = m_submissions[index];
    const QList<int> open = unfinished(s);
    const bool local = s.job.options.kind == FarmKind::Local;
    bool changedAny = false;
    QList<int> done;
    for (int f : open) {
        const auto fileIt = files.constFind(f);
        const FrameFiles* ff = fileIt == files.constEnd() ? nullptr : &*fileIt;
        const Attempt* attempt = s.job.attemptOf(f);
        FrameFiles withCancel;
        // A note the frame already has wins over the cancel mark. The mark goes into a copy, as
        // files is const, and ff may point to that copy until the end of this pass.
        if (attempt && attempt->cancelled.contains(f) && !(ff && !ff->note.isEmpty())) {
            // The user's cancel counts as the frame's note.
            withCancel = ff ? *ff : FrameFiles{};
            withCancel.note = tr("cancelled");
            ff = &withCancel;
        }
        FrameRecord r;
        // Without an attempt there is nothing to read: the record stays, be it waiting for sbatch
        // or marked as not submitted.
        if (!attempt) {
            r = s.records.value(f);
        } else if (local) {
            const bool here =
                m_local->isRunning(s.job.folder, f) || m_local->isQueued(s.job.folder, f);
            r = MergeFrame(ff, nullptr, true, here, s.job.pictures.value(f));
            // The frame is neither queued nor running in this process and left no exit code or
            // note, so its run was cut short. Failed makes it available to retryFailed().
            if (!here && !(ff && (ff->exitCode || !ff->note.isEmpty()))) {
                r.state = FrameState::Failed;
                r.reason = tr("lumenfold ended before the frame did");
            }
        } else {
            const SlurmTask* task = nullptr;
            if (slurm) {
                const auto it = slurm->constFind({attempt->jobId, f});
                task = it == slurm->constEnd() ? nullptr : &*it;
            }
            // An attempt can be added while a reading without squeue is under way; the record then
            // waits for the next reading.
            if (!slurm)
                r = s.records.value(f);
            else
                r = MergeFrame(ff, task, answered, false, s.job.pictures.value(f));
            const auto exitText = m_exitTexts.constFind({attempt->jobId, f});
            // scontrol's text is used only when the script left no exit code of its own.
            if (r.state == FrameState::Failed && task && task->state == u"FAILED" &&
                exitText != m_exitTexts.constEnd() && !(ff && ff->exitCode))
                r.reason = *exitText;
        }
        if (r.state == FrameState::Running)
            r.progress = progress.value(f, -1);
        if (r != s.records.value(f)) {
            changedAny = true;
            s.records[f] = r;
            if (finalState(r)) {
                s.done.insert(f);
                const QString picture = s.job.pictures.value(f);
                // A frame without a picture path still counts as done but is not announced by
                // either picture signal.
                if (!picture.isEmpty()) {
                    emit framePictureReady(picture);
                    done.append(f);
                }
            }
        }
    }
    if (!done.isEmpty())
        emit framesDone(index, done);
    if (changedAny)
        emit changed(index);
}

} // namespace lumenfold::farm
