#include "RenderViewWiring.h"

#include "CommandText.h"
#include "MainForm.h"
#include "PrivateTempFolder.h"
#include "RenderCollector.h"
#include "RenderView.h"
#include "RendererOptions.h"
#include "ShellServices.h"
#include "ToolOutputPane.h"
#include "ToolSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QStatusBar>
#include <QTimer>

namespace lumenfold {

namespace {

// Size of the render history in the cache folder.
constexpr qint64 kHistoryBytes = qint64(1) << 30;

QString endText(const ToolOutcome& outcome) {
    switch (outcome.kind) {
    case ToolOutcome::Exited:
        return QCoreApplication::translate("RenderViewWiring", "exit code %1")
            .arg(outcome.exitCode);
    case ToolOutcome::Crashed:
        return QCoreApplication::translate("RenderViewWiring", "crashed: %1")
            .arg(outcome.errorText);
    case ToolOutcome::FailedToStart:
        return QCoreApplication::translate("RenderViewWiring", "could not start: %1")
            .arg(outcome.errorText);
    case ToolOutcome::Cancelled:
        return QCoreApplication::translate("RenderViewWiring", "cancelled");
    case ToolOutcome::TimedOut:
        return QCoreApplication::translate("RenderViewWiring", "out of time");
    }
    return {};
}

// Inserts words before the scene file (the last argument) in the arguments and the text.
void insertBeforeFile(ToolCommand& command, const QStringList& words) {
    if (words.isEmpty())
        return;
    const qsizetype at = std::max<qsizetype>(0, command.arguments.size() - 1);
    for (qsizetype i = 0; i < words.size(); ++i)
        command.arguments.insert(at + i, words[i]);
    const qsizetype quote = command.text.lastIndexOf(QLatin1String(" \""));
    const QString joined = words.join(u' ');
    if (quote >= 0)
        command.text.insert(quote, u' ' + joined);
    else
        command.text += u' ' + joined;
}

// The stream option with a socket that is never there: what the renderer is asked with.
QStringList streamProbe(const ToolchainProfile& profile) {
    QStringList probe = SplitOptions(profile.streamOption);
    for (QString& w : probe)
        w.replace(QLatin1String("{socket}"),
                  QDir::tempPath() + QStringLiteral("/lumenfold-no-socket"));
    return probe;
}

} // namespace

RenderViewWiring::RenderViewWiring(TMainForm& main, RenderCommands& commands, ToolOutputPane& pane)
    : QObject(&main)
    , m_main(main)
    , m_pane(pane)
    , m_options(new RendererOptions(this)) {
    m_view = new RenderView(
        std::make_unique<RenderHistory>(RenderHistory::defaultFolder(), kHistoryBytes));
    // A pane of the shell: its place and visibility are stored, and the View menu lists it.
    m_dock = main.addDockPane(QStringLiteral("RenderViewDock"), RenderView::tr("&Render view"),
                              m_view, Qt::RightDockWidgetArea);
    connect(&commands, &RenderCommands::renderStarted, this, [this](ToolRunner* runner) {
        if (runner)
            renderStarted(*runner);
    });
    commands.setRenderFilter([this](ToolCommand& command, const ToolchainProfile& profile) {
        filter(command, profile);
    });
    // The renderer of the stored toolchain is asked now, so the first render already has them.
    main.RunCommand([this] {
        const ToolSettings tools = ReadToolSettings(QString());
        const ToolchainProfile& profile = ProfileOf(tools);
        const QString program = ToolProgram(tools.ToolDir, profile.render.program());
        const QProcessEnvironment env =
            m_main.Services().Launcher().environment().processEnvironment();
        if (!profile.progressOptions.isEmpty())
            m_options->ask(program, SplitOptions(profile.progressOptions), env,
                           profile.progressPattern);
        if (!profile.streamOption.isEmpty())
            m_options->ask(program, streamProbe(profile), env);
    });
    connect(m_view, &RenderView::statusText, this, [this](const QString& text) {
        if (text.isEmpty())
            m_main.statusBar()->clearMessage();
        else
            m_main.statusBar()->showMessage(text);
    });
    connect(m_view, &RenderView::cancelRequested, this, [this](const QString& id) {
        if (ToolRunner* runner = m_running.value(id))
            runner->cancel();
    });
}

QString RenderViewWiring::socketPath() {
    return PrivateTempFolder::forTools().filePath(
        QStringLiteral("view-%1-%2.sock").arg(QCoreApplication::applicationPid()).arg(++m_sockets));
}

void RenderViewWiring::filter(ToolCommand& command, const ToolchainProfile& profile) {
    addOptions(command, profile);
    // The render into the scene's own display that replaces a window render without a display.
    if (command.fallback) {
        ToolCommand fallback = *command.fallback;
        addOptions(fallback, profile);
        command.fallback = std::make_shared<const ToolCommand>(std::move(fallback));
    }
}

void RenderViewWiring::addOptions(ToolCommand& command, const ToolchainProfile& profile) {
    const QProcessEnvironment env = m_main.Services().Launcher().environment().processEnvironment();
    QStringList words;
    const QStringList progress = SplitOptions(profile.progressOptions);
    if (!progress.isEmpty()) {
        if (m_options->accepts(command.program, progress).value_or(false))
            words << progress;
        else
            m_options->ask(command.program, progress, env, profile.progressPattern);
    }
    QString socket;
    if (!profile.streamOption.isEmpty()) {
        QStringList stream = SplitOptions(profile.streamOption);
        const QStringList probe = streamProbe(profile);
        // A renderer that does not print the toolchain's progress lines is taken not to stream
        // either (a stand-in that takes every option, a renderer of another family).
        const bool progressKnown =
            progress.isEmpty() || m_options->accepts(command.program, progress).value_or(false);
        if (progressKnown && m_options->accepts(command.program, probe).value_or(false)) {
            socket = socketPath();
            for (QString& w : stream)
                w.replace(QLatin1String("{socket}"), socket);
            words << stream;
        } else {
            m_options->ask(command.program, probe, env);
        }
    }
    insertBeforeFile(command, words);

    Pending pending;
    pending.run.command = command.text;
    pending.run.scene = command.arguments.value(command.arguments.size() - 1);
    pending.run.settings << QStringLiteral("toolchain=%1").arg(profile.id);
    pending.socket = socket;
    pending.progressPattern = profile.progressPattern;
    m_pending.insert(command.text, pending);
}

void RenderViewWiring::renderStarted(ToolRunner& runner) {
    const auto found = m_pending.constFind(runner.command().text);
    if (found == m_pending.constEnd())
        return;
    // The view and the status bar show the progress: the pane keeps only its newest line.
    m_pane.setProgressLine(runner, QRegularExpression(found->progressPattern));
    Pending pending = *found;
    m_pending.erase(found);
    RenderRun& run = pending.run;
    const QString id = run.id =
        QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(++m_runs);
    // The launcher has made the folder the renderer starts in explicit.
    run.workingDirectory = runner.command().workingDirectory;
    run.scene = QDir::cleanPath(QDir(run.workingDirectory).absoluteFilePath(run.scene));
    run.settings << QStringLiteral("folder=%1").arg(run.workingDirectory);
    run.started = QDateTime::currentDateTime();
    m_view->startRun(run, pending.progressPattern);
    if (!pending.socket.isEmpty())
        m_view->openStream(id, pending.socket);
    if (m_dock->isHidden()) {
        m_dock->show();
        // Room for the picture: most of the height of its side of the window, once the dock
        // has its place in the layout.
        QTimer::singleShot(0, m_dock, [this] {
            m_main.resizeDocks({m_dock}, {m_main.height() * 2 / 3}, Qt::Vertical);
            m_main.resizeDocks({m_dock}, {m_main.width() / 2}, Qt::Horizontal);
        });
    }
    m_dock->raise();
    m_running.insert(id, &runner);
    QElapsedTimer clock;
    clock.start();
    connect(&runner, &ToolRunner::standardOutput, this,
            [this, id](const QByteArray& bytes) { m_view->runOutput(id, bytes); });
    connect(&runner, &ToolRunner::standardError, this,
            [this, id](const QByteArray& bytes) { m_view->runOutput(id, bytes); });
    connect(&runner, &ToolRunner::ended, this, [this, id, clock](const ToolOutcome& outcome) {
        m_running.remove(id);
        RenderEnd end;
        end.exitStatus = endText(outcome);
        end.succeeded = outcome.kind == ToolOutcome::Exited && outcome.exitCode == 0;
        end.durationMs = clock.elapsed();
        m_view->endRun(id, end);
    });
}

} // namespace lumenfold
