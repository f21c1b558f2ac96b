#include "ToolFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

const char kToolScript[] = R"SH(#!/bin/sh
rec="$0.record"
{
  printf 'cwd=%s\n' "$(pwd -P)"
  for v in SHADERS HOME AQSIS_SHADER_PATH DL_SHADERS_PATH RMAN_SHADERPATH; do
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

} // namespace

ToolFixture::ToolFixture() {
    for (const char* name : {"rendrib", "rgl", "slc"})
        writeTool(QLatin1String(name));
}

void ToolFixture::writeTool(const QString& name) {
    QFile file(path(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(kToolScript);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void ToolFixture::setFile(const QString& name, const QByteArray& bytes) {
    QFile file(path(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QStringList ToolFixture::record(const QString& tool) const {
    QFile file(path(tool + QStringLiteral(".record")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList ToolFixture::args(const QString& tool) const {
    QStringList result;
    for (const QString& line : record(tool))
        if (line.startsWith(QLatin1String("arg=")))
            result << line.mid(4);
    return result;
}

QString ToolFixture::cwd(const QString& tool) const {
    const QStringList lines = record(tool);
    return lines.isEmpty() ? QString() : lines.first().mid(4);
}

QString ToolFixture::variable(const QString& tool, const QString& name) const {
    for (const QString& line : record(tool))
        if (line.startsWith(name + QLatin1Char('=')) || line.startsWith(name + QLatin1Char(' ')))
            return line;
    return {};
}

void RecordingMonitor::toolStarting(lumenfold::ToolRunner& runner) {
    texts << runner.command().text;
    QObject::connect(&runner, &lumenfold::ToolRunner::ended,
                     [this](const lumenfold::ToolOutcome& outcome) { outcomes << outcome; });
}

QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

lumenfold::ToolOutcome runAndWait(lumenfold::ToolLauncher& launcher,
                                  const lumenfold::ToolCommand& command) {
    QObject context;
    std::optional<lumenfold::ToolOutcome> outcome;
    launcher.start(command, &context,
                   [&outcome](const lumenfold::ToolOutcome& end) { outcome = end; });
    QDeadlineTimer deadline(60000);
    while (!outcome && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return outcome.value_or(lumenfold::ToolOutcome{});
}

int RunAndWait(lumenfold::ToolLauncher& launcher, const lumenfold::ToolCommand& command) {
    return runAndWait(launcher, command).result();
}
