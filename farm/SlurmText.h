#pragma once

#include "FarmJob.h"
#include "FrameStatus.h"

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumenfold::farm {

// The arguments of the Slurm commands lumenfold runs (never through a shell), and the reading of
// what they print.

// sbatch of the frames of job as one array: --parsable, the array, its name, partition, CPUs,
// memory, time limit, working folder, log names and the batch script.
QStringList SbatchArguments(const FarmJob& job, const QList<int>& frames);
// The array job id of sbatch --parsable ("123" or "123;cluster"); empty when it printed none.
QString ParseSbatchJobId(const QByteArray& output);

// squeue of every task of the array jobs, finished ones included, one line each.
QStringList SqueueArguments(const QStringList& jobIds);
// (job id, task id) -> task, from squeue's lines; lines that do not read are skipped.
QHash<QPair<QString, int>, SlurmTask> ParseSqueue(const QByteArray& output);

// scontrol show job -o of an array job.
QStringList ScontrolArguments(const QString& jobId);
// (task id) -> exit status text ("exit 3", "signal 11 (SIGSEGV)") of the tasks that have one.
QHash<int, QString> ParseScontrolExitCodes(const QByteArray& output);

// scancel of some tasks of an array job ("123_[1,5-7]"), or of the whole array.
QStringList ScancelArguments(const QString& jobId, const QList<int>& frames);

// The environment the Slurm commands run in: SLURM_CONF when one is set.
QProcessEnvironment SlurmEnvironment(const QProcessEnvironment& base, const QString& slurmConf);

} // namespace lumenfold::farm
