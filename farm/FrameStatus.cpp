/*
 * Works out what has become of each frame from the small files a job leaves in its status folder,
 * from Slurm's answer and from the renderer's log. ReadFrameFiles gathers the run, end and note
 * files, and MergeFrame weighs one frame's files against Slurm's task to reach a single state with
 * a reason. ReadFrameProgress looks separately at the log for a per cent. WriteFrameNote and
 * ClearFrameFiles change the files that later reads depend on: a note can turn a failure into a
 * cancellation, and an old end file would settle a frame's state.
 */
#include "FrameStatus.h"

#include "Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstring>

namespace lumenfold::farm {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("lumenfold::farm", text);
}

// Reads at most 4096 bytes. A file that cannot be opened gives empty bytes and sets exists to
// false, which also covers one removed since the folder was listed.
QByteArray readSmall(const QString& path, bool* exists) {
    QFile f(path);
    *exists = f.open(QIODevice::ReadOnly);
    return *exists ? f.read(4096) : QByteArray();
}

} // namespace

QHash<int, FrameFiles> ReadFrameFiles(const QString& jobFolder, const QList<int>& frames) {
    enum : quint8 { Run = 1, End = 2, Note = 4 };
    QHash<int, FrameFiles> out;
    const QString folder = paths::statusFolder(jobFolder) + u'/';
    // One listing tells which files each frame has: most frames of a big job have none yet, and
    // only files that exist are opened.
    QHash<int, quint8> present;
    for (QDirIterator it(folder, QDir::Files); it.hasNext();) {
        const QString name = it.nextFileInfo().fileName();
        // Takes everything after the first dot, so "12.end.part" yields "end.part" and is not
        // mistaken for a finished "12.end".
        const QString ext = name.section(u'.', 1);
        const quint8 bit = ext == u"run" ? Run : ext == u"end" ? End : ext == u"note" ? Note : 0;
        if (bit)
            present[name.section(u'.', 0, 0).toInt()] |= bit;
    }
    bool exists = false;
    for (int frame : frames) {
        const quint8 has = present.value(frame);
        // A frame without status files gets no entry in the result.
        if (!has)
            continue;
        FrameFiles f;
        if (has & Run) {
            const QList<QByteArray> run =
                readSmall(folder + QStringLiteral("%1.run").arg(frame), &exists)
                    .trimmed()
                    .split(' ');
            // The run file holds the start time in seconds and the host, separated by a space.
            // value() gives an empty field when one is missing, so a short file yields 0 or an
            // empty host.
            f.startedAt = run.value(0).toLongLong();
            f.host = QString::fromUtf8(run.value(1));
        }
        if (has & End) {
            const QList<QByteArray> end =
                readSmall(folder + QStringLiteral("%1.end").arg(frame), &exists)
                    .trimmed()
                    .split(' ');
            bool ok = false;
            const int code = end.value(0).toInt(&ok);
            // The exit code is set only when the first field is a number. An empty or unreadable
            // end file therefore leaves the frame without a result and does not pass for exit code
            // 0.
            if (exists && ok) {
                f.exitCode = code;
                f.endedAt = end.value(1).toLongLong();
            }
        }
        if (has & Note)
            f.note = QString::fromUtf8(
                readSmall(folder + QStringLiteral("%1.note").arg(frame), &exists).trimmed());
        out.insert(frame, f);
    }
    return out;
}

// Gives 0 to 100, or -1 when the log cannot be opened or its tail has no match. The pattern's
// first capture group must hold the number.
double ReadFrameProgress(const QString& logPath, const QRegularExpression& pattern) {
    // A renderer prints a progress line every few per cent: the last ones are near the end.
    constexpr qint64 kTail = 16 * 1024;
    QFile f(logPath);
    if (!pattern.isValid() || !f.open(QIODevice::ReadOnly))
        return -1;
    if (f.size() > kTail)
        f.seek(f.size() - kTail);
    const QString text = QString::fromUtf8(f.read(kTail));
    const QStringList lines = text.split(u'\n');
    // Searching backwards makes the newest progress line win. The first line of the tail may be
    // cut in half, but it is tried last.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QRegularExpressionMatch m = pattern.match(lines.at(i));
        bool ok = false;
        const double percent = m.captured(1).toDouble(&ok);
        if (m.hasMatch() && ok)
            return qBound(0.0, percent, 100.0);
    }
    return -1;
}

// The wording matters: MergeFrame takes a note containing "time limit" as a failure and other
// notes as a cancellation.
void WriteFrameNote(const QString& jobFolder, int frame, const QString& note) {
    WriteJobFile(paths::statusFolder(jobFolder) + QStringLiteral("/%1.note").arg(frame),
                 note.toUtf8() + '\n');
}

// Files that do not exist are skipped. The first one that cannot be removed throws, and those
// after it in the list stay.
void ClearFrameFiles(const QString& jobFolder, int frame) {
    for (const char* ext : {"run", "end", "note", "end.part"}) {
        const QString path =
            paths::statusFolder(jobFolder) + QStringLiteral("/%1.%2").arg(frame).arg(ext);
        if (QFileInfo::exists(path) && !QFile::remove(path))
            throw Error(tr("The status of frame %1 could not be removed from %2.")
                            .arg(frame)
                            .arg(jobFolder));
    }
}

QString ExitText(int code) {
    // A shell reports death by signal N as 128 + N, so 137 becomes "signal 9 (SIGKILL)". The range
    // covers signals 1 to 64; those without an abbreviation, such as real-time signals, show just
    // the number.
    if (code > 128 && code < 128 + 65) {
        const int sig = code - 128;
        const char* abbrev = sigabbrev_np(sig);
        return abbrev ? tr("signal %1 (SIG%2)").arg(sig).arg(QLatin1String(abbrev))
                      : tr("signal %1").arg(sig);
    }
    if (code == 127)
        return tr("exit 127: the renderer was not found on the node");
    if (code == 126)
        return tr("exit 126: the renderer could not be run on the node");
    if (code == 125)
        return tr("exit 125: the output folder could not be entered on the node");
    return tr("exit %1").arg(code);
}

QString StateName(FrameState state) {
    switch (state) {
    case FrameState::Pending:
        return tr("pending");
    case FrameState::Running:
        return tr("running");
    case FrameState::Done:
        return tr("done");
    case FrameState::Failed:
        return tr("failed");
    case FrameState::Cancelled:
        return tr("cancelled");
    }
    return {};
}

// The sources are tried in order of trust: a recorded exit code, a note, a process on this
// machine, Slurm's task, and last the lack of any answer. Each step returns, so moving one changes
// which source wins. files and slurm may be null.
FrameRecord MergeFrame(const FrameFiles* files, const SlurmTask* slurm, bool slurmAnswered,
                       bool runningHere, const QString& picture) {
    FrameRecord r;
    if (files) {
        r.startedAt = files->startedAt;
        r.endedAt = files->endedAt;
        r.host = files->host;
    }
    if (files && files->exitCode) {
        const int code = *files->exitCode;
        if (code != 0) {
            // A note beside a nonzero exit code means the frame was stopped on purpose, so it
            // counts as cancelled. The time limit is the exception below: it keeps the note as the
            // reason but counts as failed.
            r.state = files->note.isEmpty() ? FrameState::Failed : FrameState::Cancelled;
            r.reason = files->note.isEmpty() ? ExitText(code) : files->note;
            if (files->note.contains(QStringLiteral("time limit")))
                r.state = FrameState::Failed;
            return r;
        }
        // Exit code 0 is not enough when a picture is expected: one older than the start is left
        // from an earlier run. With a start at 1000, a file time of 998 fails and 999 passes.
        if (!picture.isEmpty()) {
            const QFileInfo info(picture);
            // A second of slack: file times and date +%s round differently.
            if (!info.exists() || info.lastModified().toSecsSinceEpoch() + 1 < files->startedAt) {
                r.state = FrameState::Failed;
                r.reason = tr("the renderer ended well but wrote no picture %1").arg(picture);
                return r;
            }
        }
        r.state = FrameState::Done;
        return r;
    }
    // A note without an exit code settles the frame once nothing is running it. While Slurm still
    // says RUNNING or COMPLETING, the frame keeps its running state, as the end file may yet
    // appear.
    if (files && !files->note.isEmpty() && !runningHere &&
        !(slurm && (slurm->state == u"RUNNING" || slurm->state == u"COMPLETING"))) {
        r.state = files->note.contains(QStringLiteral("time limit")) ? FrameState::Failed
                                                                     : FrameState::Cancelled;
        r.reason = files->note;
        return r;
    }
    if (runningHere) {
        r.state = files && files->startedAt ? FrameState::Running : FrameState::Pending;
        return r;
    }
    if (slurm) {
        const QString& s = slurm->state;
        if (s == u"PENDING" || s == u"REQUEUED" || s == u"REQUEUE_HOLD" || s == u"SUSPENDED" ||
            s == u"REQUEUE_FED") {
            r.state = FrameState::Pending;
            if (slurm->reason != u"None" && !slurm->reason.isEmpty())
                r.reason = slurm->reason;
            // A requeued frame can still have the run file of its earlier start, so that time is
            // cleared while it waits.
            r.startedAt = 0;
        } else if (s == u"RUNNING" || s == u"CONFIGURING" || s == u"COMPLETING" ||
                   s == u"STAGE_OUT" || s == u"RESIZING" || s == u"SIGNALING") {
            r.state = FrameState::Running;
        } else if (s == u"CANCELLED") {
            r.state = FrameState::Cancelled;
            r.reason = tr("cancelled");
        } else if (s == u"TIMEOUT" || s == u"DEADLINE") {
            r.state = FrameState::Failed;
            r.reason = tr("ran past its time limit");
        } else if (s == u"OUT_OF_MEMORY") {
            r.state = FrameState::Failed;
            r.reason = tr("ran out of its memory");
        } else if (s == u"NODE_FAIL" || s == u"BOOT_FAIL") {
            r.state = FrameState::Failed;
            r.reason = tr("its node failed (%1)").arg(s);
        } else if (s == u"COMPLETED") {
            // The status file lags on a shared folder; a finished frame without one is lost.
            r.state = FrameState::Failed;
            r.reason = tr("ended without writing its status into the job folder");
        } else {
            r.state = FrameState::Failed;
            // Slurm writes "None" when it has no reason. A FAILED task with the reason
            // NonZeroExitCode reads "FAILED: NonZeroExitCode"; without a reason the state stands
            // alone.
            r.reason = slurm->reason.isEmpty() || slurm->reason == u"None"
                           ? s
                           : QStringLiteral("%1: %2").arg(s, slurm->reason);
        }
        // Slurm's host replaces the one from the run file, which stays when Slurm names none.
        if (!slurm->host.isEmpty())
            r.host = slurm->host;
        return r;
    }
    // Silence from Slurm proves nothing about the frame, so the state rests on the run file alone.
    // This must come before the two failures below, or an outage would mark waiting and running
    // frames as failed.
    if (!slurmAnswered) {
        r.state = files && files->startedAt ? FrameState::Running : FrameState::Pending;
        r.reason = tr("Slurm does not answer");
        return r;
    }
    // Slurm answered but does not list the task, and there is a start time with no exit code, so
    // the frame ended without recording a result.
    if (files && files->startedAt) {
        r.state = FrameState::Failed;
        r.reason = tr("ended without a status (its node or batch script was killed)");
        return r;
    }
    r.state = FrameState::Failed;
    r.reason = tr("Slurm no longer knows the frame and it never started");
    return r;
}

} // namespace lumenfold::farm
