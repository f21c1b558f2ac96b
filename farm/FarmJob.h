#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>

namespace lumenfold::farm {

// Where frames run: a Slurm cluster, or this machine.
enum class FarmKind { Slurm, Local };

// How each frame runs.
struct FarmOptions {
    FarmKind kind = FarmKind::Slurm;
    QString partition; // empty: the cluster's default
    QString slurmConf; // Slurm's configuration file (SLURM_CONF); empty: the system's
    int cpusPerFrame = 1;
    int memoryMb = 0;     // 0: the cluster's default
    int timeLimitMin = 0; // 0: none
    int throttle = 0;     // at most this many frames at once; 0: as many as fit
};

// Marks the frame number inside a command's arguments.
inline const QString kFrameMark = QStringLiteral(u"\uE000frame\uE000");

// One sbatch (or one start on this machine) of some frames of a submission.
struct Attempt {
    QString jobId; // Slurm's array job id; "local" on this machine
    QList<int> frames;
    QDateTime submitted;
    QSet<int> cancelled; // the frames the user cancelled
};

// A submission: its job folder and everything its manifest holds.
struct FarmJob {
    QString folder; // the job folder (absolute)
    QString name;   // a job name of safe characters
    QString scene;  // the RIB file, or the folder of RIB files
    bool sceneIsFolder = false;
    bool split = false;   // one RIB per frame in the job folder's rib/
    QString outputFolder; // where frames run, and where relative picture names land
    QString toolchain;
    FarmOptions options;
    QString program; // the render command, kFrameMark where the frame number goes
    QStringList arguments;
    QProcessEnvironment environment; // the tool environment the frames run with
    QList<int> frames;
    QHash<int, QString> pictures; // absolute; missing for a frame that names none
    QList<Attempt> attempts;
    QDateTime created;

    // The newest attempt that rendered frame, or nullptr; its index, or -1.
    const Attempt* attemptOf(int frame) const;
    qsizetype attemptIndexOf(int frame) const;

private:
    // frame -> index of its newest attempt, made again when attempts were added.
    mutable QHash<int, qsizetype> m_attemptIndex;
    mutable qsizetype m_indexedAttempts = 0;
};

// The files of a job folder.
namespace paths {
QString manifest(const QString& folder);
QString script(const QString& folder);
QString frameRib(const QString& folder, int frame);
QString ribFolder(const QString& folder);
QString statusFolder(const QString& folder);
QString logFolder(const QString& folder);
// Slurm's output name pattern for the logs (a "%" of the folder written "%%").
QString slurmLogPattern(const QString& folder);
// The log of a frame's attempt.
QString frameLog(const QString& folder, int frame, const QString& jobId);
} // namespace paths

// Writes a new file of the job folder; a failed or short write (a full disk) throws Error naming
// the file and leaves none.
void WriteJobFile(const QString& path, const QByteArray& bytes);

// The manifest as JSON text, and back. FromManifest throws Error on text that is not one.
QByteArray ToManifest(const FarmJob& job);
FarmJob FromManifest(const QByteArray& text, const QString& folder);
// Writes the manifest atomically (the old one stays on failure); throws Error saying what failed.
void SaveManifest(const FarmJob& job);
// Reads folder/manifest.json; throws Error.
FarmJob LoadManifest(const QString& folder);

// The batch script that renders one frame (Slurm's array task id, or LUMENFOLD_FRAME): it
// notes the start in status/N.run, runs the render command in the output folder, and writes
// the exit status to status/N.end. Every outside word is single-quoted.
QString BatchScript(const FarmJob& job);

// A name of letters, digits, "-", "_" and "." made from text (for job and folder names).
QString SafeName(const QString& text);

} // namespace lumenfold::farm
