// The shader preview from the command to the picture shown, against the tools' own times on the
// same scene: what the front end adds (writing the scene, starting and waiting for the tools,
// loading and scaling the picture) should be a small share.
#include "BenchProcess.h"
#include "PreviewRun.h"
#include "PreviewToEnd.h"
#include "ToolEnvironment.h"
#include "ToolRunner.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace lumenfold;
using lumenfold::testsupport::RunPreview;

namespace {

PreviewJob previewJob(const QString& folder) {
    PreviewJob job;
    job.toolDir = LUMENFOLD_TOOLS_DIR;
    job.tempFolder = folder;
    ShaderParameter ks;
    ks.kind = ParamKind::Numeric;
    ks.name = "Ks";
    ks.number = 0.5f;
    job.shader = {"surface", "plastic", InteriorCall, {ks}};
    job.settings.Shadows = true;
    job.settings.Background = true;
    return job;
}

bool runTool(const ToolCommand& command) {
    QProcess process;
    process.setWorkingDirectory(command.workingDirectory);
    process.start(command.program, command.arguments);
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

void BM_PreviewToImage(benchmark::State& state) {
    QTemporaryDir dir;
    ToolEnvironment environment;
    ToolLauncher launcher(environment);
    const PreviewJob job = previewJob(dir.path());
    for (auto _ : state) {
        const QImage image(RunPreview(launcher, job));
        const QImage shown = image.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(shown.constBits());
    }
}

// rendrib alone on the scene the preview writes.
void BM_RendribAlone(benchmark::State& state) {
    QTemporaryDir dir;
    ToolEnvironment environment;
    ToolLauncher launcher(environment);
    const PreviewJob job = previewJob(dir.path());
    RunPreview(launcher, job);
    const ToolCommand render = PreviewRenderCommand(job.toolDir, job.tempFolder, job.settings);
    for (auto _ : state)
        if (!runTool(render))
            state.SkipWithError("rendrib failed");
}

// convert alone on the picture rendrib wrote.
void BM_ConvertAlone(benchmark::State& state) {
    QTemporaryDir dir;
    ToolEnvironment environment;
    ToolLauncher launcher(environment);
    const PreviewJob job = previewJob(dir.path());
    RunPreview(launcher, job);
    const ToolCommand convert = PreviewConvertCommand(job.magickDir, job.tempFolder);
    for (auto _ : state)
        if (!runTool(convert))
            state.SkipWithError("convert failed");
}

} // namespace

BENCHMARK(BM_PreviewToImage)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RendribAlone)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ConvertAlone)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv);
}
