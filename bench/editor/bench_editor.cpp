// Opening and saving a 100 MB RIB file in the editor control, with the peak memory of each.
#include "BenchProcess.h"
#include "BenchRib.h"
#include "TSRichEdit.h"
#include "TextSearch.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>

using lumenfold::TSRichEdit;
namespace bench = lumenfold::bench;

namespace {

void reportMemory(benchmark::State& state, qint64 baseline, qint64 peak) {
    const double size = double(bench::Scene().size());
    state.counters["file_MB"] = size / 1e6;
    state.counters["peak_rss_MB"] = double(peak) / 1e6;
    state.counters["peak_over_file"] = double(peak) / size;
    state.counters["growth_over_file"] = double(peak - baseline) / size;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_OpenFile(benchmark::State& state) {
    const QString path = bench::Scene().path();
    qint64 baseline = 0;
    qint64 peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* edit = new TSRichEdit;
        edit->resize(800, 600);
        edit->show();
        QCoreApplication::processEvents();
        baseline = bench::StatusBytes("VmRSS:");
        bench::ResetPeak();
        state.ResumeTiming();

        edit->LoadFromFile(path);
        QCoreApplication::processEvents();

        state.PauseTiming();
        peak = std::max(peak, bench::StatusBytes("VmHWM:"));
        if (edit->TextLength() != bench::Scene().size())
            state.SkipWithError("the text does not have the file's length");
        delete edit;
        state.ResumeTiming();
    }
    reportMemory(state, baseline, peak);
}

void BM_SaveFile(benchmark::State& state) {
    TSRichEdit edit;
    edit.LoadFromFile(bench::Scene().path());
    const QString out = QFileInfo(bench::Scene().path()).absolutePath() + "/saved.rib";
    const qint64 baseline = bench::StatusBytes("VmRSS:");
    qint64 peak = 0;
    for (auto _ : state) {
        bench::ResetPeak();
        edit.SaveToFile(out);
        peak = std::max(peak, bench::StatusBytes("VmHWM:"));
    }
    if (QFileInfo(out).size() != bench::Scene().size())
        state.SkipWithError("the saved file does not have the text's length");
    reportMemory(state, baseline, peak);
    QFile::remove(out);
}

// One typed character at the end of the 100 MB text, with the repaint that follows.
void BM_TypeAtEnd(benchmark::State& state) {
    TSRichEdit edit;
    edit.resize(800, 600);
    edit.show();
    edit.LoadFromFile(bench::Scene().path());
    edit.setFocus();
    edit.SetSelStart(edit.TextLength());
    edit.ScrollCaret();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(&edit, &press);
        QCoreApplication::processEvents();
    }
    if (edit.TextLength() != bench::Scene().size() + qsizetype(state.iterations()))
        state.SkipWithError("the typed characters did not arrive");
}

// Opening the one-line file into a shown editor, until it has painted.
void BM_OpenLongLine(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto* edit = new TSRichEdit;
        edit->resize(800, 600);
        edit->show();
        QCoreApplication::processEvents();
        state.ResumeTiming();

        edit->LoadFromFile(bench::LongLinePath());
        QCoreApplication::processEvents();

        state.PauseTiming();
        delete edit;
        state.ResumeTiming();
    }
}

// A shown editor with the 10 MB line loaded, laid out, the caret at its end.
void openLongLineAtEnd(TSRichEdit& edit) {
    edit.resize(800, 600);
    edit.show();
    edit.LoadFromFile(bench::LongLinePath());
    edit.setFocus();
    edit.SetSelStart(edit.TextLength());
    edit.ScrollCaret();
    QCoreApplication::processEvents();
}

// One key pressed in the editor, and the events (the repaint) that follow.
void pressKey(TSRichEdit& edit, Qt::Key key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&edit, &press);
    QCoreApplication::processEvents();
}

// One typed character at the end of the 10 MB line, with the repaint that follows. Goal: under
// 50 ms.
void BM_TypeAtEndOfLongLine(benchmark::State& state) {
    TSRichEdit edit;
    openLongLineAtEnd(edit);
    const qsizetype before = edit.TextLength();
    for (auto _ : state)
        pressKey(edit, Qt::Key_X, QStringLiteral("x"));
    if (edit.TextLength() != before + qsizetype(state.iterations()))
        state.SkipWithError("the typed characters did not arrive");
}

// One typed character in the 10 MB line at a place given in per cent of its length (0: near
// its start, 50: the middle, 100: the end), with the repaint that follows. Goal: under 50 ms
// anywhere.
void BM_TypeInLongLine(benchmark::State& state) {
    TSRichEdit edit;
    openLongLineAtEnd(edit);
    const qsizetype before = edit.TextLength();
    edit.SetSelStart(std::max<qsizetype>(10, before * state.range(0) / 100 - 10));
    edit.ScrollCaret();
    QCoreApplication::processEvents();
    for (auto _ : state)
        pressKey(edit, Qt::Key_X, QStringLiteral("x"));
    if (edit.TextLength() != before + qsizetype(state.iterations()))
        state.SkipWithError("the typed characters did not arrive");
}

// A 30 MB file of short lines joined into one by a replace all of its line ends, as the
// document window does it (one undo step, chunked edits), then one typed character at a place
// given in per cent of the line (0, 50, 100), with the repaint that follows. Goal: under 50 ms
// anywhere. The replace all itself and the first layout of the line are reported beside it.
void BM_TypeAfterJoiningReplaceAll(benchmark::State& state) {
    TSRichEdit edit;
    edit.resize(800, 600);
    edit.show();
    edit.LoadFromFile(bench::JoinableLinesPath());
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    lumenfold::ReplaceAllDocument document;
    document.length = edit.TextLength();
    document.textFrom = [&edit](qsizetype from) {
        const auto* bytes = reinterpret_cast<const char*>(edit.SendScintilla(
            QsciScintillaBase::SCI_GETRANGEPOINTER, ulong(from), long(edit.TextLength() - from)));
        return QByteArrayView(bytes, edit.TextLength() - from);
    };
    document.replace = [&edit](qsizetype start, qsizetype end, QByteArrayView bytes) {
        edit.SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, ulong(start), long(end));
        edit.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, ulong(bytes.size()), bytes.data());
    };
    edit.BeginBulkChange();
    edit.SendScintilla(QsciScintillaBase::SCI_BEGINUNDOACTION);
    const auto result =
        lumenfold::ReplaceAll(document, 0, 0, "\r\n", " ", true, lumenfold::kReplaceAllChunkSize);
    edit.SendScintilla(QsciScintillaBase::SCI_ENDUNDOACTION);
    edit.EndBulkChange(result.replaced > 0);
    const double replaceMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    edit.setFocus();
    edit.SetSelStart(std::max<qsizetype>(10, edit.TextLength() * state.range(0) / 100 - 10));
    edit.ScrollCaret();
    QCoreApplication::processEvents();
    edit.viewport()->repaint();
    const double firstLayoutMs = double(timer.nsecsElapsed()) / 1e6;
    if (edit.LinesCount() != 1)
        state.SkipWithError("the lines were not joined");
    const qsizetype before = edit.TextLength();
    for (auto _ : state) {
        pressKey(edit, Qt::Key_X, QStringLiteral("x"));
        edit.viewport()->repaint();
    }
    if (edit.TextLength() != before + qsizetype(state.iterations()))
        state.SkipWithError("the typed characters did not arrive");
    state.counters["replace_all_ms"] = replaceMs;
    state.counters["first_layout_ms"] = firstLayoutMs;
}

// One Backspace at the end of the 10 MB line, with the repaint that follows. Goal: under 50 ms.
void BM_BackspaceAtEndOfLongLine(benchmark::State& state) {
    TSRichEdit edit;
    openLongLineAtEnd(edit);
    const qsizetype before = edit.TextLength();
    for (auto _ : state)
        pressKey(edit, Qt::Key_Backspace);
    if (edit.TextLength() != before - qsizetype(state.iterations()))
        state.SkipWithError("the characters were not deleted");
}

// The whole program, a real process, from its start with the 100 MB scene until its window shows
// the file and the event loop waits for input (the program says so on stderr when
// LUMENFOLD_REPORT_IDLE is set). It runs on the platform this benchmark runs on (offscreen unless
// QT_QPA_PLATFORM says otherwise), with settings of its own.
void BM_StartToIdle(benchmark::State& state) {
    const QString path = bench::Scene().path();
    qint64 peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        QDir(home.path()).mkpath("config");
        QDir(home.path()).mkpath("runtime");
        QFile::setPermissions(home.filePath("runtime"), QFileDevice::ReadOwner |
                                                            QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        env.insert("LUMENFOLD_REPORT_IDLE", "1");
        if (!env.contains("QT_QPA_PLATFORM"))
            env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::SeparateChannels);
        // waitForReadyRead() waits for the channel that is read.
        program.setReadChannel(QProcess::StandardError);
        program.setStandardOutputFile(QProcess::nullDevice());
        state.ResumeTiming();

        program.start(QStringLiteral(LUMENFOLD_PROGRAM), {path});
        QByteArray err;
        while (!err.contains("lumenfold: idle") && program.state() != QProcess::NotRunning) {
            program.waitForReadyRead(60000);
            err += program.readAllStandardError();
        }

        state.PauseTiming();
        peak = std::max(peak, bench::ProcessStatusBytes(program.processId(), "VmHWM:"));
        if (!err.contains("lumenfold: idle"))
            state.SkipWithError("the program did not get idle");
        program.terminate();
        if (!program.waitForFinished(30000))
            program.kill();
        state.ResumeTiming();
    }
    state.counters["peak_rss_MB"] = double(peak) / 1e6;
    state.counters["peak_over_file"] = double(peak) / double(bench::Scene().size());
}

// Real time: the load runs on a worker thread, so this thread's processor time says little.
BENCHMARK(BM_OpenFile)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SaveFile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TypeAtEnd)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_StartToIdle)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_OpenLongLine)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TypeAtEndOfLongLine)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TypeInLongLine)
    ->Arg(0)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_TypeAfterJoiningReplaceAll)
    ->Arg(0)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_BackspaceAtEndOfLongLine)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv);
}
