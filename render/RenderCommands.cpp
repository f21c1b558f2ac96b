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
    // The toolchain's shader path variable and HOME, from the settings just read.
    EnvironmentChanges environment;

    ToolCommand job(ToolCommand command) const {
        command.environment = environment;
        return command;
    }
};

// The common preamble: check the active child, save it, read the settings, make the jobs'
// environment from them and take the saved file's name.
bool RenderCommands::prepare(RenderDocument* active, Prepared& prepared) {
    if (!active || !active->RendersOrCompiles())
        return false;
    if (!active->Save())
        return false;
    SettingsStore store;
    prepared.tools = ReadToolSettings(store, m_toolDir);
    m_toolDir = prepared.tools.ToolDir;
    prepared.render = ReadRenderSettings(store);
    store.Close();
    ApplyToolEnvironment(prepared.environment, ProfileOf(prepared.tools), prepared.tools.ShaderPath,
                         prepared.tools.HomeDir);
    prepared.fileName = active->FilePath();
    return true;
}

RenderCommands::RenderCommands(ToolLauncher& launcher, CurrentFolder& currentFolder,
                               RenderReporter& reporter, QWidget* dialogParent, QObject* parent)
    : QObject(parent)
    , m_launcher(launcher)
    , m_currentFolder(currentFolder)
    , m_reporter(reporter)
    , m_dialogParent(dialogParent) {}

void RenderCommands::renderLaunched(ToolRunner* runner) {
    reportFailedStart(runner);
    emit renderStarted(runner);
}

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
    // The fallback runs with what the first run ran with.
    ToolCommand fallback = *command.fallback;
    fallback.environment = command.environment;
    if (fallback.workingDirectory.isEmpty())
        fallback.workingDirectory = command.workingDirectory;
    renderLaunched(ExecuteFile(m_launcher, fallback));
}

void RenderCommands::QuickRenderButtonClick(RenderDocument* active) {
    Prepared p;
    if (!prepare(active, p))
        return;
    ToolCommand command = p.job(QuickRenderCommand(p.tools, p.render, p.fileName));
    // Without a folder of its own the render runs in the shell's current folder, where the last
    // compile left it.
    if (command.workingDirectory.isEmpty())
        command.workingDirectory = m_currentFolder.path();
    if (m_renderFilter && p.render.Type != kAsciiType)
        m_renderFilter(command, ProfileOf(p.tools));
    renderLaunched(p.render.Type == kAsciiType ? ExecuteFile(m_launcher, command)
                                               : RunShellCommand(m_launcher, command));
}

void RenderCommands::OGLButtonClick(RenderDocument* active) {
    Prepared p;
    if (!prepare(active, p))
        return;
    reportFailedStart(
        ExecuteFile(m_launcher, p.job(OpenGLPreviewCommand(p.tools, p.render, p.fileName))));
}

void RenderCommands::CompileShader(RenderDocument* active) {
    // One compile at a time: a second would write the same compiled shader.
    if (m_compile) {
        if (active && active->RendersOrCompiles())
            m_reporter.ShowStatus(
                tr("%1 is still compiling: wait for it, or cancel it.").arg(m_compile->toolName()));
        return;
    }
    Prepared p;
    if (!prepare(active, p))
        return;
    const ToolCommand command = p.job(CompileCommand(p.tools, p.fileName));
    if (!command.workingDirectory.isEmpty()) {
        const QFileInfo folder(command.workingDirectory);
        if (!folder.isDir() || !folder.isExecutable())
            throw Error(
                tr("Cannot change to the shader's folder %1.").arg(command.workingDirectory),
                folder.exists() ? tr("It is not an accessible folder.")
                                : tr("The folder does not exist."));
        // The compile moves the shell's current folder to the shader's folder: a following quick
        // render runs there.
        m_currentFolder.set(command.workingDirectory);
    }
    const QString program = command.program;
    m_compile = m_launcher.start(command, this, [this, program](const ToolOutcome& outcome) {
        m_compile = nullptr;
        reportCompile(program, outcome);
        emit compileEnded();
    });
}

void RenderCommands::reportCompile(const QString& program, const ToolOutcome& outcome) {
    const QString name = QFileInfo(program).fileName();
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
        m_reporter.ShowStatus(failedStartText(program, outcome.errorText));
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
    const bool document = active->RendersOrCompiles();
    if (document && !active->Save())
        return;
    TRenderForm dialog(m_launcher, m_dialogParent);
    if (document)
        dialog.FileNameEdit->setText(active->FilePath());
    connect(&dialog, &TRenderForm::renderStarted, this, &RenderCommands::renderLaunched);
    dialog.setRenderFilter(m_renderFilter);
    if (m_dialogHook)
        m_dialogHook(dialog);
    dialog.exec();
}

} // namespace lumenfold
