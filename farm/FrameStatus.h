#pragma once

#include "FarmJob.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace lumenfold::farm {

enum class FrameState { Pending, Running, Done, Failed, Cancelled };

// What lumenfold knows of one frame.
struct FrameRecord {
    FrameState state = FrameState::Pending;
    QString reason;       // why it failed or was cancelled, for the user; empty otherwise
    qint64 startedAt = 0; // seconds since the epoch; 0 when not started
    qint64 endedAt = 0;   // 0 while not ended
    QString host;         // where it ran
    double progress = -1; // per cent done of a running frame, from its log; -1: not known

    bool operator==(const FrameRecord&) const = default;
};

// What the job folder says of a frame: the files the batch script and lumenfold write there.
struct FrameFiles {
    qint64 startedAt = 0;
    QString host;
    std::optional<int> exitCode; // from status/N.end
    qint64 endedAt = 0;
    QString note; // status/N.note, written by lumenfold (a cancel, a time limit)
};

// Reads the status files of frames in the job folder (frames without any are left out).
QHash<int, FrameFiles> ReadFrameFiles(const QString& jobFolder, const QList<int>& frames);
// The per cent done of the last line of the log's end that pattern matches (its first capture),
// or -1 when none does or the log cannot be read. Only the end of a long log is read.
double ReadFrameProgress(const QString& logPath, const QRegularExpression& pattern);
// Writes status/N.note (why lumenfold ended the frame); throws Error.
void WriteFrameNote(const QString& jobFolder, int frame, const QString& note);
// Removes a frame's status files before it runs again; throws Error when one stays.
void ClearFrameFiles(const QString& jobFolder, int frame);

// What Slurm says of one array task.
struct SlurmTask {
    QString state;  // squeue's %T: PENDING, RUNNING, COMPLETED, FAILED, CANCELLED, TIMEOUT ...
    QString reason; // squeue's %r
    QString host;
};

// The frame's record from its files, what Slurm says (when it keeps the task), whether Slurm
// answered at all, and the picture it must have written (empty when it names none). A frame that
// exited 0 is done only when its picture exists and is no older than its start.
FrameRecord MergeFrame(const FrameFiles* files, const SlurmTask* slurm, bool slurmAnswered,
                       bool runningHere, const QString& picture);

// The text of an exit status: "exit 3", "signal 11 (SIGSEGV)" for 128 + N.
QString ExitText(int code);
QString StateName(FrameState state);

} // namespace lumenfold::farm
