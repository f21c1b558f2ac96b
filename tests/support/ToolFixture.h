#pragma once

#include "ToolRunner.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Fixture tools written into a temporary tool folder. Each records, into "<tool>.record", its
// working directory, whether SHADERS, HOME and the other toolchains' shader path variables
// (AQSIS_SHADER_PATH, DL_SHADERS_PATH, RMAN_SHADERPATH) are present, empty or absent, its arguments
// one per line. "<tool>.stdout"/".stderr" are printed, "<tool>.exit" gives the exit code, and
// "<tool>.hang" makes it ignore SIGTERM and run until killed.
class ToolFixture {
public:
    ToolFixture();

    QString toolDir() const { return m_dir.path(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    void writeTool(const QString& name);
    void setFile(const QString& name, const QByteArray& bytes);

    // The record of the tool's last run: empty when it has not run.
    QStringList record(const QString& tool) const;
    QStringList args(const QString& tool) const;
    QString cwd(const QString& tool) const;
    // "SHADERS=..." / "SHADERS empty" / "SHADERS absent"
    QString variable(const QString& tool, const QString& name) const;

private:
    QTemporaryDir m_dir;
};

// Follows every started tool and keeps how each ended.
class RecordingMonitor : public lumenfold::ToolMonitor {
public:
    void toolStarting(lumenfold::ToolRunner& runner) override;
    QStringList texts;
    QList<lumenfold::ToolOutcome> outcomes;
};

// Starts the job and runs the event loop until it has ended: its outcome (FailedToStart when it
// did not end within a minute).
lumenfold::ToolOutcome runAndWait(lumenfold::ToolLauncher& launcher,
                                  const lumenfold::ToolCommand& command);
// The same as an exit code, -1 for every other end.
int RunAndWait(lumenfold::ToolLauncher& launcher, const lumenfold::ToolCommand& command);

// The path with links and "." and ".." resolved; empty when it does not exist.
QString canonical(const QString& path);
