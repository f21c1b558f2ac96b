// From the start of a program with the benchmarks' 100 MB scene to its idle window showing it:
// lumenfold itself, and beside it any other program named in LUMENFOLD_BENCH_COMPARE (e.g.
// "scite"), started the same way on the same file.
#include "BenchRib.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench = lumenfold::bench;

extern char** environ;

namespace {

// Idle: the program's main thread used less than kBusyNs of processor time in kQuietMs.
constexpr qint64 kBusyNs = 1'000'000;
constexpr int kQuietMs = 400;
constexpr int kSampleUs = 1000;
constexpr int kTimeoutMs = 120'000;

// The processor time the main thread of pid has used, in ns; -1 once it is gone.
qint64 mainThreadNs(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    return stat.readAll().split(' ').value(0).toLongLong();
}

qint64 statusBytes(pid_t pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

struct IdleRun {
    double seconds = 0;
    qint64 rss = 0;  // resident size once idle
    qint64 peak = 0; // peak resident size until then
    QString failure;
};

// Starts the command in a home of its own (no settings, no running instance to hand over to),
// waits until its main thread is idle with the file in memory, and ends it.
IdleRun runUntilIdle(const QStringList& command, qint64 fileSize) {
    IdleRun run;
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    if (env.value(QStringLiteral("DISPLAY")).isEmpty() &&
        env.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    std::vector<std::string> args, vars;
    for (const QString& a : command)
        args.push_back(a.toStdString());
    for (const QString& v : env.toStringList())
        vars.push_back(v.toStdString());
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        run.failure = QStringLiteral("cannot start %1").arg(command.first());
        return run;
    }
    qint64 lastNs = 0, lastBusy = 0, quietSince = 0;
    for (;;) {
        QThread::usleep(kSampleUs);
        const qint64 now = clock.nsecsElapsed();
        const qint64 ns = mainThreadNs(pid);
        if (ns < 0 || waitpid(pid, nullptr, WNOHANG) == pid) {
            run.failure = QStringLiteral("%1 ended before it was idle").arg(command.first());
            return run;
        }
        if (ns - lastBusy > kBusyNs) {
            lastBusy = ns;
            quietSince = now;
        }
        lastNs = ns;
        const bool loaded = statusBytes(pid, "VmRSS:") >= fileSize;
        if (loaded && now - quietSince >= qint64(kQuietMs) * 1'000'000) {
            run.seconds = double(quietSince) / 1e9;
            run.rss = statusBytes(pid, "VmRSS:");
            run.peak = statusBytes(pid, "VmHWM:");
            break;
        }
        if (now > qint64(kTimeoutMs) * 1'000'000) {
            run.failure =
                QStringLiteral("%1 was not idle with the file loaded").arg(command.first());
            break;
        }
    }
    (void)lastNs;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 500 && waitpid(pid, nullptr, WNOHANG) != pid; ++i)
        QThread::msleep(10);
    if (::kill(pid, 0) == 0) {
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return run;
}

// The file of argument 0 (the benchmarks' scene) or 1 (100 MiB of 62-byte lines).
QString fileOf(const benchmark::State& state) {
    return state.range(0) == 0 ? bench::Scene().path() : bench::ShortLinesPath();
}

void measureStartToIdle(benchmark::State& state, const QStringList& program) {
    const QString path = fileOf(state);
    const qint64 size = QFileInfo(path).size();
    IdleRun last;
    for (auto _ : state) {
        last = runUntilIdle(QStringList(program) << path, size);
        if (!last.failure.isEmpty()) {
            state.SkipWithError(qPrintable(last.failure));
            return;
        }
        state.SetIterationTime(last.seconds);
    }
    state.counters["file_MB"] = double(size) / 1e6;
    state.counters["rss_MB"] = double(last.rss) / 1e6;
    state.counters["peak_rss_MB"] = double(last.peak) / 1e6;
    state.counters["rss_over_file"] = double(last.rss) / double(size);
}

// lumenfold started with the scene (0) or the file of short lines (1), until its window shows
// it and the event loop is idle.
void BM_StartToIdle(benchmark::State& state) {
    measureStartToIdle(state, {QStringLiteral(LUMENFOLD_EXECUTABLE)});
}
BENCHMARK(BM_StartToIdle)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Each program of LUMENFOLD_BENCH_COMPARE (separated by ';', arguments by spaces) is timed
    // the same way, as BM_StartToIdleOf/<program>.
    const QStringList others =
        qEnvironmentVariable("LUMENFOLD_BENCH_COMPARE").split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& other : others) {
        const QStringList program = other.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        benchmark::RegisterBenchmark(
            ("BM_StartToIdleOf/" + program.first()).toStdString().c_str(),
            [program](benchmark::State& state) { measureStartToIdle(state, program); })
            ->Arg(0)
            ->Arg(1)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(3);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
