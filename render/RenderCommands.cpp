#include "RenderCommands.h"

#include "CommandText.h"
#include "Error.h"
#include "RenderDlg.h"
#include "SettingsStore.h"
#include "ToolSettings.h"

#include <QFileInfo>
#include <QLineEdit>

namespace lumenfold {

namespace {

// The status text for a tool that could not be started. It says where to set the tool folder
// (a folder that does not hold the tool is the usual cause) before where the program was looked
// for, so that a narrow status bar cuts the least needed part.
QString failedStartText(const QString& program, const QString& why) {
    const QString name = QFileInfo(program).fileName();
    if (!program.contains(QLatin1Char('/')))
        return RenderCommands::tr("Could not start %1: %2. Set the tool folder in Tools > "
                                  "Preferences (looked for it on the PATH; no tool folder is "
                                  "set).")
            .arg(name, why);
    return RenderCommands::tr("Could not start %1: %2. Set the tool folder in Tools > Preferences "
                              "(looked for it as %3).")
        .arg(name, why, program);
}

} // namespace

struct RenderCommands::Prepared {
    ToolSettings tools;
    RenderSettings render;
    QString fileName;
};

// The common preamble: check the active child, save it, read the settings, set the tool
// environment and take the saved file's name from the caption.
bool RenderCommands::prepare(RenderDocument* active, Prepared& prepared) {
    if (!active || active->IsShaderLibrary())
        return false;
    if (!active->Save())
        return false;
    SettingsStore store;
    prepared.tools = ReadToolSettings(store, m_toolDir);
    m_toolDir = prepared.tools.ToolDir;
    prepared.render = ReadRenderSettings(store);
    store.Close();
    ApplyToolEnvironment(m_launcher.environment(), ProfileOf(prepared.tools),
                         prepared.tools.ShaderPath, prepared.tools.HomeDir);
    prepared.fileName = active->Caption();
    return true;
}

RenderCommands::RenderCommands(ToolLauncher& launcher, RenderReporter& reporter,
                               QWidget* dialogParent, QObject* parent)
    : QObject(parent)
    , m_launcher(launcher)
    , m_reporter(reporter)
    , m_dialogParent(dialogParent) {}

void RenderCommands::reportFailedStart(ToolRunner* runner) {
    if (!runner)
        return;
    const ToolCommand command = runner->command();
    connect(runner, &ToolRunner::ended, this, [this, command](const ToolOutcome& outcome) {
        if (outcome.kind == ToolOutcome::FailedToStart)
            m_reporter.ShowStatus(failedStartText(command.program, outcome.errorText));
        else if (NeedsFallback(command, outcome))
            startFallback(command);
    });
}

bool RenderCommands::NeedsFallback(const ToolCommand& command, const ToolOutcome& outcome) {
    if (!command.fallback || command.fallbackWhen.pattern().isEmpty())
        return false;
    for (const QString& line : outcome.errorLines) {
        if (command.fallbackWhen.match(line).hasMatch())
            return true;
    }
    return false;
}

void RenderCommands::startFallback(const ToolCommand& command) {
    m_reporter.ShowStatus(tr("%1 has no window display here: rendering to the scene's own "
                             "display instead.")
                              .arg(QFileInfo(command.program).fileName()));
    reportFailedStart(ExecuteFile(m_launcher, *command.fallback));
}

void RenderCommands::QuickRenderButtonClick(RenderDocument* active) {
    Prepared p;
    if (!prepare(active, p))
        return;
    const ToolCommand command = QuickRenderCommand(p.tools, p.render, p.fileName);
    reportFailedStart(p.render.Type == kAsciiType ? ExecuteFile(m_launcher, command)
                                                  : RunShellCommand(m_launcher, command));
}

void RenderCommands::OGLButtonClick(RenderDocument* active) {
    Prepared p;
    if (!prepare(active, p))
        return;
    reportFailedStart(ExecuteFile(m_launcher, OpenGLPreviewCommand(p.tools, p.render, p.fileName)));
}

void RenderCommands::CompileShader(RenderDocument* active) {
    Prepared p;
    if (!prepare(active, p))
        return;
    const ToolCommand command = CompileCommand(p.tools, p.fileName);
    if (!command.workingDirectory.isEmpty()) {
        const QFileInfo folder(command.workingDirectory);
        if (!folder.isDir() || !folder.isExecutable())
            throw Error(
                tr("Cannot change to the shader's folder %1.").arg(command.workingDirectory),
                folder.exists() ? tr("It is not an accessible folder.")
                                : tr("The folder does not exist."));
        // The compile leaves the tools in the shader's folder: a following quick render runs
        // there.
        m_launcher.environment().setWorkingDirectory(command.workingDirectory);
    }
    const ToolOutcome outcome = m_launcher.runAndWait(command);
    const QString name = QFileInfo(command.program).fileName();
    switch (outcome.kind) {
    case ToolOutcome::Exited:
        if (outcome.exitCode == 0)
            m_reporter.ShowMessage(QStringLiteral("Compilation complete"));
        else
            m_reporter.ShowMessage(
                tr("Compilation failed: %1 exited with code %2. The compiler's messages are in "
                   "the Tool output pane.")
                    .arg(name)
                    .arg(outcome.exitCode));
        break;
    case ToolOutcome::Crashed:
        m_reporter.ShowMessage(tr("Compilation failed: %1 crashed (%2). Its messages are in the "
                                  "Tool output pane.")
                                   .arg(name, outcome.errorText));
        break;
    case ToolOutcome::FailedToStart:
        m_reporter.ShowStatus(failedStartText(command.program, outcome.errorText));
        break;
    case ToolOutcome::Cancelled:
    case ToolOutcome::TimedOut:
        m_reporter.ShowStatus(tr("Compilation cancelled"));
        break;
    }
}

void RenderCommands::FullRender(RenderDocument* active) {
    if (!active)
        return;
    const bool document = !active->IsShaderLibrary();
    if (document && !active->Save())
        return;
    TRenderForm dialog(m_launcher, m_dialogParent);
    if (document)
        dialog.FileNameEdit->setText(active->Caption());
    connect(&dialog, &TRenderForm::renderStarted, this, &RenderCommands::reportFailedStart);
    if (m_dialogHook)
        m_dialogHook(dialog);
    dialog.exec();
}

} // namespace lumenfold
