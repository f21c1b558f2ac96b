// The farm: 48 frames of a repository scene on the local one-node Slurm (1 CPU per frame)
// against the same frames rendered one after another, lumenfold's own time per frame, and the
// queue pane's refresh over 10,000 frames.
#include "FarmQueue.h"
#include "FarmQueuePane.h"
#include "FrameGrid.h"
#include "JobPreparation.h"
#include "RenderView.h"
#include "ToolchainProfile.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sched.h>
#include <sys/resource.h>

using namespace lumenfold;
using namespace lumenfold::farm;

namespace {

constexpr int kFrames = 48;

// The scene as an animation: its own Display replaced by one picture per frame.
QString writeAnimation(const QString& folder) {
    QFile scene(LUMENFOLD_SOURCE_DIR "/examples/scenes/arealight.rib");
    if (!scene.open(QIODevice::ReadOnly))
        qFatal("the example scene is missing");
    QByteArray body;
    for (const QByteArray& line : scene.readAll().split('\n')) {
        if (!line.startsWith("Display"))
            body += line + '\n';
    }
    QByteArray rib;
    for (int n = 1; n <= kFrames; ++n)
        rib += "FrameBegin " + QByteArray::number(n) + "\nDisplay \"frame" + QByteArray::number(n) +
               ".tif\" \"file\" \"rgba\"\n" + body + "FrameEnd\n";
    const QString path = folder + "/anim.rib";
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(rib) != rib.size())
        qFatal("the animation cannot be written");
    return path;
}

// The frames as the benchmarks render them: a few hundred ms each on one CPU.
SubmitRequest benchRequest(const QString& scene) {
    SubmitRequest r;
    r.scene = scene;
    r.toolDir = LUMENFOLD_TOOLS_DIR;
    r.render.ResX = "640";
    r.render.ResY = "480";
    return r;
}

// When each frame's batch script started and its renderer ended, from the mtimes of its status
// files, in seconds from origin: where the wall time of a run on the farm goes.
struct Timeline {
    double firstStart = 0; // the first frame started (preparation, sbatch, Slurm's start)
    double lastEnd = 0;    // the last renderer ended
    double frame = 0;      // a frame's median time from its script's start to its renderer's end
    // The median time a CPU freed by a frame's end waits for the next frame's start: the n-th
    // start after the first wave takes the CPU of the n-th end.
    double handOver = 0;
};

Timeline readTimeline(const FarmJob& job, const QDateTime& origin, int cpus) {
    QList<double> starts, ends, frames;
    const QString status = paths::statusFolder(job.folder);
    for (int n : job.frames) {
        const QFileInfo run(QStringLiteral("%1/%2.run").arg(status).arg(n));
        const QFileInfo end(QStringLiteral("%1/%2.end").arg(status).arg(n));
        starts.append(origin.msecsTo(run.lastModified()) / 1e3);
        ends.append(origin.msecsTo(end.lastModified()) / 1e3);
        frames.append(ends.last() - starts.last());
    }
    const auto median = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        return v.isEmpty() ? 0.0 : v.at(v.size() / 2);
    };
    std::sort(starts.begin(), starts.end());
    std::sort(ends.begin(), ends.end());
    QList<double> handOver;
    for (qsizetype i = cpus; i < starts.size(); ++i)
        handOver.append(starts.at(i) - ends.at(i - cpus));
    Timeline t;
    t.firstStart = starts.isEmpty() ? 0 : starts.first();
    t.lastEnd = ends.isEmpty() ? 0 : ends.last();
    t.frame = median(frames);
    t.handOver = median(handOver);
    return t;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_Sequential48(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString anim = writeAnimation(dir.path());
        const SubmitRequest r = benchRequest(anim);
        const FarmJob job = PrepareJob(r, ToolchainCatalog::builtIn().profileOrDefault("bmrt"));
        QElapsedTimer t;
        t.start();
        for (int n : job.frames) {
            QStringList args = job.arguments;
            for (QString& a : args)
                a.replace(kFrameMark, QString::number(n));
            QProcess p;
            p.setWorkingDirectory(job.outputFolder);
            // One CPU, as each frame gets on the farm.
            p.setChildProcessModifier([] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(0, &one);
                sched_setaffinity(0, sizeof(one), &one);
            });
            p.start(job.program, args);
            p.waitForFinished(-1);
        }
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
}

void BM_Slurm48(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("SLURM_CONF")) {
        state.SkipWithError("SLURM_CONF names no cluster: start scripts/farm-local");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString anim = writeAnimation(dir.path());
        const double cpu0 = cpuSeconds();
        const QDateTime origin = QDateTime::currentDateTimeUtc();
        QElapsedTimer t;
        t.start();
        SubmitRequest r = benchRequest(anim);
        r.options.slurmConf = qEnvironmentVariable("SLURM_CONF");
        FarmQueue queue;
        // Polled often, so the time measured is the frames', not a wait for the next poll.
        queue.setPollInterval(50);
        const int index =
            queue.add(PrepareJob(r, ToolchainCatalog::builtIn().profileOrDefault("bmrt")));
        const double prepared = t.nsecsElapsed() / 1e9;
        double submitted = 0;
        QEventLoop loop;
        QObject::connect(&queue, &FarmQueue::changed, &loop, [&] {
            const Submission& s = queue.submissions().at(index);
            // sbatch has answered with the array's job id.
            if (submitted == 0 && !s.job.attempts.isEmpty())
                submitted = t.nsecsElapsed() / 1e9;
            if (s.count(FrameState::Done) + s.count(FrameState::Failed) == kFrames)
                loop.quit();
        });
        loop.exec();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        state.counters["failed"] = queue.submissions().at(index).count(FrameState::Failed);
        state.counters["own_ms_per_frame"] = (cpuSeconds() - cpu0) * 1000 / kFrames;
        const Timeline tl =
            readTimeline(queue.submissions().at(index).job, origin, QThread::idealThreadCount());
        state.counters["prepared_s"] = prepared;
        state.counters["submitted_s"] = submitted;
        state.counters["first_start_s"] = tl.firstStart;
        state.counters["frame_s"] = tl.frame;
        state.counters["hand_over_s"] = tl.handOver;
        state.counters["last_end_s"] = tl.lastEnd;
        state.counters["seen_after_end_s"] = t.nsecsElapsed() / 1e9 - tl.lastEnd;
    }
    state.counters["cores"] = QThread::idealThreadCount();
}

void BM_QueuePaneRefresh10000(benchmark::State& state) {
    FarmQueue queue;
    QTemporaryDir dir;
    FarmJob job;
    job.folder = dir.filePath("job");
    job.name = "big";
    QDir().mkpath(paths::statusFolder(job.folder));
    for (int n = 1; n <= 10000; ++n)
        job.frames.append(n);
    job.options.kind = FarmKind::Local;
    // Followed as a restarted lumenfold would: from its folder, without submitting.
    job.attempts.append({"local1", job.frames, QDateTime::currentDateTimeUtc()});
    SaveManifest(job);
    queue.loadJobs(dir.path());
    FarmQueuePane pane(queue);
    pane.resize(800, 600);
    pane.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        pane.refresh();
        pane.grid().repaint();
    }
}

// The render view following a submission of 100,000 frames as the polls hand them on, 1,000 at a
// time: the user-interface thread's time per batch. Only the newest frame's picture is read, on a
// worker; here the files are absent, so the reading is a failed open.
void BM_ViewFollows100000(benchmark::State& state) {
    QTemporaryDir dir;
    QList<QList<std::pair<int, QString>>> batches;
    for (int b = 0; b < 100; ++b) {
        QList<std::pair<int, QString>> batch;
        for (int i = 1; i <= 1000; ++i) {
            const int n = b * 1000 + i;
            batch.append({n, dir.filePath(QStringLiteral("out/frame%1.tif").arg(n))});
        }
        batches.append(batch);
    }
    for (auto _ : state) {
        state.PauseTiming();
        RenderView view(std::make_unique<RenderHistory>(dir.filePath("history"), 1 << 20));
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        for (const auto& batch : batches) {
            view.addSeriesFrames(dir.filePath("job"), dir.filePath("scene.rib"), batch);
            QCoreApplication::processEvents();
        }
        state.counters["ms_per_batch"] = t.nsecsElapsed() / 1e6 / batches.size();
        state.PauseTiming();
        while (view.busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        state.ResumeTiming();
    }
}

// A submission of 100,000 frames: the job folder made from one RIB of 100,000 FrameBegin
// blocks (the renderer picks its frames: no RIB per frame) ...
void BM_Prepare100000(benchmark::State& state) {
    QTemporaryDir dir;
    QByteArray rib = "Format 64 48 1\n";
    for (int n = 1; n <= 100000; ++n)
        rib += "FrameBegin " + QByteArray::number(n) + "\nDisplay \"f" + QByteArray::number(n) +
               ".tif\" \"file\" \"rgb\"\nWorldBegin\nSphere 1 -1 1 360\nWorldEnd\nFrameEnd\n";
    QFile scene(dir.filePath("big.rib"));
    if (!scene.open(QIODevice::WriteOnly) || scene.write(rib) != rib.size())
        qFatal("the scene cannot be written");
    scene.close();
    for (auto _ : state) {
        SubmitRequest r = benchRequest(scene.fileName());
        r.jobRoot = dir.filePath("jobs");
        const FarmJob job = PrepareJob(r, ToolchainCatalog::builtIn().profileOrDefault("bmrt"));
        state.counters["manifest_MB"] = QFileInfo(paths::manifest(job.folder)).size() / 1e6;
        state.PauseTiming();
        QDir(job.folder).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["rib_MB"] = rib.size() / 1e6;
}

// ... and one read of its status folder once every frame has started and ended.
void BM_ReadStatus100000(benchmark::State& state) {
    QTemporaryDir dir;
    const QString folder = dir.path();
    QDir().mkpath(paths::statusFolder(folder));
    QList<int> frames;
    for (int n = 1; n <= 100000; ++n) {
        frames.append(n);
        for (const char* ext : {"run", "end"}) {
            QFile f(paths::statusFolder(folder) + QStringLiteral("/%1.%2").arg(n).arg(ext));
            if (!f.open(QIODevice::WriteOnly))
                qFatal("the status folder cannot be written");
            f.write(ext[0] == 'r' ? "1700000000 node\n" : "0 1700000001\n");
        }
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadFrameFiles(folder, frames).size());
}

} // namespace

BENCHMARK(BM_Prepare100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadStatus100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sequential48)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Slurm48)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_QueuePaneRefresh10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewFollows100000)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
