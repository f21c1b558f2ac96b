#include "PreviewRun.h"

#include "Error.h"
#include "RiP.h"
#include "ToolRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace lumenfold {

namespace {

// The converter's time limit: it converts one small picture.
constexpr int kConvertTimeLimitMs = 30000;

void removeOld(const QString& path) {
    QFile file(path);
    if (file.exists() && !file.remove())
        throw Error(PreviewRun::tr("Cannot remove the previous preview picture %1").arg(path),
                    file.errorString());
}

// Why a tool's run gave no picture, or nothing when it left its picture.
std::optional<Error> stepFailure(const ToolOutcome& outcome, const QString& tool,
                                 const QString& what, const QString& picture,
                                 const QString& folderHint) {
    switch (outcome.kind) {
    case ToolOutcome::FailedToStart:
        return Error(PreviewRun::tr("%1: %2 could not be started. Check %3 in the preferences.")
                         .arg(what, tool, folderHint),
                     outcome.errorText);
    case ToolOutcome::Cancelled:
        return Error(PreviewRun::tr("%1: %2 was cancelled.").arg(what, tool));
    case ToolOutcome::Crashed:
        return Error(PreviewRun::tr("%1: %2 crashed. Its messages are in the Tool output pane.")
                         .arg(what, tool),
                     outcome.errorText);
    case ToolOutcome::Exited:
        if (outcome.exitCode != 0)
            return Error(PreviewRun::tr("%1: %2 ended with exit code %3. Its messages are in the "
                                        "Tool output pane.")
                             .arg(what, tool)
                             .arg(outcome.exitCode));
        break;
    case ToolOutcome::TimedOut:
        return Error(PreviewRun::tr("%1: %2 did not end in time.").arg(what, tool));
    }
    if (!QFileInfo(picture).isFile())
        return Error(PreviewRun::tr("%1: %2 left no picture %3. Its messages are in the Tool "
                                    "output pane.")
                         .arg(what, tool, picture));
    return std::nullopt;
}

} // namespace

PreviewRun::PreviewRun(ToolLauncher& launcher, QObject* parent)
    : QObject(parent)
    , m_launcher(launcher) {}

PreviewRun::~PreviewRun() {
    cancel();
}

void PreviewRun::cancel() {
    if (m_runner)
        m_runner->cancel();
}

void PreviewRun::run(const ToolCommand& command, const QString& what, const QString& picture,
                     const QString& folderHint, std::function<void()> next) {
    const QString tool = QFileInfo(command.program).fileName();
    m_runner = m_launcher.start(
        command, this, [this, tool, what, picture, folderHint, next](const ToolOutcome& outcome) {
            m_runner = nullptr;
            if (const std::optional<Error> failure =
                    stepFailure(outcome, tool, what, picture, folderHint)) {
                emit failed(failure->message(), failure->detail());
                return;
            }
            next();
        });
}

void PreviewRun::start(const PreviewJob& job) {
    const PreviewShader shader = PreviewShaderFor(job.shader);
    const QDir folder(job.tempFolder);
    const QString tiff = folder.filePath(kPreviewTiff);
    const QString jpeg = folder.filePath(kPreviewJpeg);
    removeOld(tiff);
    removeOld(jpeg);

    const ToolchainProfile& profile = ToolchainCatalog::builtIn().profileOrDefault(job.toolchain);
    RiP ri;
    WritePreviewScene(ri, folder.filePath(kPreviewRib), shader, job.settings,
                      profile.previewShadingRate);

    ToolCommand render = PreviewRenderCommand(profile, job.toolDir, job.tempFolder, job.settings);
    ApplyToolEnvironment(render.environment, profile, job.shaderPath, job.homeDir);
    ToolCommand convert = PreviewConvertCommand(job.magickDir, job.tempFolder);
    convert.timeLimitMs = kConvertTimeLimitMs;
    run(render, tr("The preview could not be rendered"), tiff, tr("the BMRT folder"),
        [this, convert, jpeg] {
            run(convert, tr("The preview picture could not be converted"), jpeg,
                tr("the Image Magick folder"), [this, jpeg] { emit finished(jpeg); });
        });
}

} // namespace lumenfold
