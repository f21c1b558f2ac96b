#include "PreviewRun.h"

#include "Error.h"
#include "RiP.h"
#include "ToolRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lumenfold {

namespace {

// The converter's time limit: it converts one small picture.
constexpr int kConvertTimeLimitMs = 30000;

void removeOld(const QString& path) {
    QFile file(path);
    if (file.exists() && !file.remove())
        throw Error(QStringLiteral("Cannot remove the previous preview picture %1").arg(path),
                    file.errorString());
}

// Runs a tool and throws unless it ended with exit code 0 and left its picture.
void runStep(ToolLauncher& launcher, const ToolCommand& command, const QString& what,
             const QString& picture, const QString& folderHint) {
    const QString tool = QFileInfo(command.program).fileName();
    const ToolOutcome outcome = launcher.runAndWait(command);
    switch (outcome.kind) {
    case ToolOutcome::FailedToStart:
        throw Error(QStringLiteral("%1: %2 could not be started. Check %3 in the preferences.")
                        .arg(what, tool, folderHint),
                    outcome.errorText);
    case ToolOutcome::Cancelled:
        throw Error(QStringLiteral("%1: %2 was cancelled.").arg(what, tool));
    case ToolOutcome::Crashed:
        throw Error(QStringLiteral("%1: %2 crashed. Its messages are in the Tool output pane.")
                        .arg(what, tool),
                    outcome.errorText);
    case ToolOutcome::Exited:
        if (outcome.exitCode != 0)
            throw Error(QStringLiteral("%1: %2 ended with exit code %3. Its messages are in the "
                                       "Tool output pane.")
                            .arg(what, tool)
                            .arg(outcome.exitCode));
        break;
    default: // a time limit ran out
        throw Error(QStringLiteral("%1: %2 did not end in time.").arg(what, tool));
    }
    if (!QFileInfo(picture).isFile())
        throw Error(QStringLiteral("%1: %2 left no picture %3. Its messages are in the Tool "
                                   "output pane.")
                        .arg(what, tool, picture));
}

} // namespace

QString RunPreview(ToolLauncher& launcher, const PreviewJob& job) {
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

    RemoveOtherShaderPathVariables(launcher.environment(), profile);
    launcher.environment().setVariable(profile.shaderPathVariable,
                                       profile.toolShaderPath(job.shaderPath));
    runStep(launcher, PreviewRenderCommand(profile, job.toolDir, job.tempFolder, job.settings),
            QStringLiteral("The preview could not be rendered"), tiff,
            QStringLiteral("the BMRT folder"));
    ToolCommand convert = PreviewConvertCommand(job.magickDir, job.tempFolder);
    convert.timeLimitMs = kConvertTimeLimitMs;
    runStep(launcher, convert, QStringLiteral("The preview picture could not be converted"), jpeg,
            QStringLiteral("the Image Magick folder"));
    return jpeg;
}

} // namespace lumenfold
