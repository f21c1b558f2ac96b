/*
 * Builds the argument lists of sbatch, squeue, scontrol and scancel and turns what the first three
 * print into ids, task states and exit texts. The job id read from sbatch is what the other
 * commands are asked about. SqueueArguments and ParseSqueue form a pair: the column order asked
 * for in one is the column index read in the other.
 */
#include "SlurmText.h"

#include "FrameSelection.h"

#include <QRegularExpression>

namespace lumenfold::farm {

// Options left empty or at zero are not passed, which leaves partition, memory and time limit to
// the cluster's defaults; the CPU count is always passed, as at least 1.
QStringList SbatchArguments(const FarmJob& job, const QList<int>& frames) {
    QStringList a{QStringLiteral("--parsable"),
                  QStringLiteral("--array=%1").arg(ArraySpec(frames, job.options.throttle)),
                  QStringLiteral("--job-name=lumenfold-%1").arg(job.name),
                  QStringLiteral("--cpus-per-task=%1").arg(qMax(1, job.options.cpusPerFrame)),
                  QStringLiteral("--ntasks=1"), QStringLiteral("--chdir=%1").arg(job.outputFolder),
                  QStringLiteral("--output=%1").arg(paths::slurmLogPattern(job.folder)),
                  // The job gets the environment sbatch runs in: the tool environment.
                  QStringLiteral("--export=ALL")};
    if (!job.options.partition.isEmpty())
        a.append(QStringLiteral("--partition=%1").arg(job.options.partition));
    if (job.options.memoryMb > 0)
        a.append(QStringLiteral("--mem=%1M").arg(job.options.memoryMb));
    if (job.options.timeLimitMin > 0)
        a.append(QStringLiteral("--time=%1").arg(job.options.timeLimitMin));
    // Must stay last: sbatch takes whatever follows the script name as arguments of the script.
    a.append(paths::script(job.folder));
    return a;
}

QString ParseSbatchJobId(const QByteArray& output) {
    // Multiline matching lets the id stand on a line of its own among other output; the first such
    // line wins.
    static const QRegularExpression id(QStringLiteral("^\\s*([0-9]+)(;\\S*)?\\s*$"),
                                       QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = id.match(QString::fromUtf8(output));
    return m.hasMatch() ? m.captured(1) : QString();
}

QStringList SqueueArguments(const QStringList& jobIds) {
    // %F is the array's job id and %K the index in it; with -r squeue prints pending tasks singly,
    // not folded into one range.
    return {QStringLiteral("-h"), QStringLiteral("-r"),
            QStringLiteral("-t"), QStringLiteral("all"),
            QStringLiteral("-j"), jobIds.join(u','),
            QStringLiteral("-o"), QStringLiteral("%F|%K|%T|%r|%N")};
}

QHash<QPair<QString, int>, SlurmTask> ParseSqueue(const QByteArray& output) {
    QHash<QPair<QString, int>, SlurmTask> tasks;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split('|');
        if (f.size() < 5)
            continue;
        bool ok = false;
        const int task = f.at(1).toInt(&ok);
        if (!ok || f.at(0).isEmpty())
            continue;
        tasks.insert(
            {QString::fromLatin1(f.at(0)), task},
            {QString::fromLatin1(f.at(2)), QString::fromUtf8(f.at(3)), QString::fromUtf8(f.at(4))});
    }
    return tasks;
}

QStringList ScontrolArguments(const QString& jobId) {
    return {QStringLiteral("show"), QStringLiteral("job"), QStringLiteral("-o"), jobId};
}

QHash<int, QString> ParseScontrolExitCodes(const QByteArray& output) {
    // Values of scontrol's one-line records may hold blanks (a JobName); the keys read here
    // never follow one, and lumenfold's job names have none.
    static const QRegularExpression task(QStringLiteral("(?:^| )ArrayTaskId=([0-9]+)(?: |$)"));
    static const QRegularExpression exit(QStringLiteral("(?:^| )ExitCode=([0-9]+):([0-9]+)"));
    QHash<int, QString> codes;
    for (const QByteArray& raw : output.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const QRegularExpressionMatch t = task.match(line);
        const QRegularExpressionMatch e = exit.match(line);
        // A record for tasks still waiting together has a range such as ArrayTaskId=4-9, which
        // does not match, as a blank or the line's end must follow the digits.
        if (!t.hasMatch() || !e.hasMatch())
            continue;
        const int code = e.captured(1).toInt();
        const int sig = e.captured(2).toInt();
        // A signal wins over the code and takes the shell's form: 0:11 gives 128 + 11 = 139, 3:0
        // gives 3, and 0:0 adds no entry.
        if (sig != 0)
            codes.insert(t.captured(1).toInt(), ExitText(128 + sig));
        else if (code != 0)
            codes.insert(t.captured(1).toInt(), ExitText(code));
    }
    return codes;
}

QStringList ScancelArguments(const QString& jobId, const QList<int>& frames) {
    // An empty list means the whole array, so a caller with no frames to cancel must not call
    // this.
    if (frames.isEmpty())
        return {jobId};
    return {QStringLiteral("%1_[%2]").arg(jobId, RangeList(frames))};
}

QProcessEnvironment SlurmEnvironment(const QProcessEnvironment& base, const QString& slurmConf) {
    QProcessEnvironment env = base;
    if (!slurmConf.isEmpty())
        env.insert(QStringLiteral("SLURM_CONF"), slurmConf);
    return env;
}

} // namespace lumenfold::farm
