#pragma once

#include "ToolRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Fixture tools written into a temporary tool folder. Each records, into "<tool>.record", its
// working directory, whether SHADERS and HOME are present, empty or absent, and its arguments
// one per line. "<tool>.stdout"/".stderr" are printed, "<tool>.exit" gives the exit code, and
// "<tool>.hang" makes it ignore SIGTERM and run until killed.
class ToolFixture {
public:
    ToolFixture() {
        for (const char* name : {"rendrib", "rgl", "slc"})
            writeTool(QLatin1String(name));
    }

    QString toolDir() const { return m_dir.path(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    void writeTool(const QString& name) {
        static const char script[] = R"SH(#!/bin/sh
rec="$0.record"
{
  printf 'cwd=%s\n' "$(pwd -P)"
  for v in SHADERS HOME; do
    eval "isset=\${$v+x}"; eval "val=\${$v}"
    if [ -z "$isset" ]; then printf '%s absent\n' "$v"
    elif [ -z "$val" ]; then printf '%s empty\n' "$v"
    else printf '%s=%s\n' "$v" "$val"; fi
  done
  for a in "$@"; do printf 'arg=%s\n' "$a"; done
} > "$rec.tmp" && mv "$rec.tmp" "$rec"
[ -f "$0.stdout" ] && cat "$0.stdout"
[ -f "$0.stderr" ] && cat "$0.stderr" >&2
if [ -f "$0.hang" ]; then trap '' TERM; while :; do sleep 0.05; done; fi
[ -f "$0.exit" ] && exit "$(cat "$0.exit")"
exit 0
)SH";
        QFile file(path(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(script);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void setFile(const QString& name, const QByteArray& bytes) {
        QFile file(path(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

    // The record of the tool's last run: empty when it has not run.
    QStringList record(const QString& tool) const {
        QFile file(path(tool + QStringLiteral(".record")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList args(const QString& tool) const {
        QStringList result;
        for (const QString& line : record(tool))
            if (line.startsWith(QLatin1String("arg=")))
                result << line.mid(4);
        return result;
    }
    QString cwd(const QString& tool) const {
        const QStringList lines = record(tool);
        return lines.isEmpty() ? QString() : lines.first().mid(4);
    }
    // "SHADERS=..." / "SHADERS empty" / "SHADERS absent"
    QString variable(const QString& tool, const QString& name) const {
        for (const QString& line : record(tool))
            if (line.startsWith(name + QLatin1Char('=')) ||
                line.startsWith(name + QLatin1Char(' ')))
                return line;
        return {};
    }

private:
    QTemporaryDir m_dir;
};

// Follows every started tool and keeps how each ended.
class RecordingMonitor : public lumenfold::ToolMonitor {
public:
    void toolStarting(lumenfold::ToolRunner& runner) override {
        texts << runner.command().text;
        QObject::connect(&runner, &lumenfold::ToolRunner::ended,
                         [this](const lumenfold::ToolOutcome& outcome) { outcomes << outcome; });
    }
    QStringList texts;
    QList<lumenfold::ToolOutcome> outcomes;
};

inline QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}
