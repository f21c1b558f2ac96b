// Typing into a document window with its recovery journal off (argument 0) and on (1): the
// journal must not slow typing (goal: within 10 %). Counters: journal_over_typed, the bytes of
// the journal's edit records over the bytes typed (goal: at most 2); base_bytes and snapshot_MB,
// what its start, compactions and the late hash of the file wrote. BM_TypeAtHumanPaceJournal
// types 8 keys a second with real waits, for journal_over_typed only.
#include "BenchProcess.h"
#include "BenchRib.h"
#include "DocumentJournal.h"
#include "JournalKeeper.h"
#include "LanguageSupport.h"
#include "RibEditForm.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using namespace lumenfold;
using lumenfold::journal::JournalWriter;
namespace bench = lumenfold::bench;

namespace {

// A document window over path, shown, its background pass done, with or without a journal.
struct JournaledWindow {
    JournaledWindow(const QString& path, bool journaled) {
        form.resize(800, 600);
        form.show();
        form.OpenFile(path);
        if (!form.Language()->IndexCurrent()) {
            QEventLoop loop;
            QObject::connect(form.Language(), &LanguageSupport::IndexFinished, &loop,
                             &QEventLoop::quit);
            loop.exec();
        }
        if (journaled) {
            keeper = std::make_unique<journal::JournalKeeper>(dir.filePath("journal"));
            keeper->follow(form.Document());
        }
        QCoreApplication::processEvents();
    }
    void caretTo(qsizetype position) {
        form.RIBEdit()->setFocus();
        form.RIBEdit()->SetSelStart(position);
        form.RIBEdit()->ScrollCaret();
        QCoreApplication::processEvents();
    }
    void typeX() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(form.RIBEdit(), &press);
        QCoreApplication::processEvents();
    }
    void report(benchmark::State& state, qsizetype typed) {
        if (!keeper)
            return;
        keeper->flush();
        const JournalWriter* writer = keeper->writer();
        const double records = double(writer->bytesWritten() - writer->baseBytesWritten());
        state.counters["journal_over_typed"] = records / double(typed);
        state.counters["base_bytes"] = double(writer->baseBytesWritten());
        state.counters["snapshot_MB"] = double(keeper->writer()->snapshotBytesWritten()) / 1e6;
    }

    QTemporaryDir dir;
    TRibEditForm form{nullptr};
    std::unique_ptr<journal::JournalKeeper> keeper;
};

// One typed character at the end of the 100 MB scene, highlighted, with the repaint.
void BM_TypeAtEndHighlightedJournal(benchmark::State& state) {
    JournaledWindow window(bench::Scene().path(), state.range(0) != 0);
    window.caretTo(window.form.RIBEdit()->TextLength());
    const qsizetype before = window.form.RIBEdit()->TextLength();
    for (auto _ : state)
        window.typeX();
    const qsizetype typed = window.form.RIBEdit()->TextLength() - before;
    if (typed != qsizetype(state.iterations()))
        state.SkipWithError("the typed characters did not arrive");
    window.report(state, typed);
}

// One typed character in the 10 MB line at a place in per cent of its length, highlighted.
void BM_TypeInLongLineJournal(benchmark::State& state) {
    JournaledWindow window(bench::LongLinePath(), state.range(0) != 0);
    const qsizetype before = window.form.RIBEdit()->TextLength();
    window.caretTo(std::max<qsizetype>(10, before * state.range(1) / 100 - 10));
    for (auto _ : state) {
        window.typeX();
        window.form.RIBEdit()->viewport()->repaint();
    }
    const qsizetype typed = window.form.RIBEdit()->TextLength() - before;
    if (typed != qsizetype(state.iterations()))
        state.SkipWithError("the typed characters did not arrive");
    window.report(state, typed);
}

// Keys at a typist's pace (keys a second), with real waits between them: the journal joins
// what comes within its batch time. At the end of the 100 MB scene (in_line 0) or in the 10 MB
// line at a place in per cent of its length (1).
void BM_TypeAtHumanPaceJournal(benchmark::State& state) {
    const bool scene = state.range(0) == 0;
    JournaledWindow window(scene ? bench::Scene().path() : bench::LongLinePath(), true);
    const qsizetype before = window.form.RIBEdit()->TextLength();
    window.caretTo(scene ? before : std::max<qsizetype>(10, before * state.range(1) / 100 - 10));
    QElapsedTimer clock;
    clock.start();
    qint64 keys = 0;
    for (auto _ : state) {
        window.typeX();
        state.PauseTiming();
        // The next key on the next tick of the pace, however long this one took.
        QEventLoop wait;
        QTimer::singleShot(std::max<qint64>(0, ++keys * 1000 / state.range(2) - clock.elapsed()),
                           Qt::PreciseTimer, &wait, &QEventLoop::quit);
        wait.exec();
        state.ResumeTiming();
    }
    const qsizetype typed = window.form.RIBEdit()->TextLength() - before;
    if (typed != qsizetype(state.iterations()))
        state.SkipWithError("the typed characters did not arrive");
    window.report(state, typed);
}

BENCHMARK(BM_TypeAtEndHighlightedJournal)
    ->ArgName("journal")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(400);
BENCHMARK(BM_TypeInLongLineJournal)
    ->ArgNames({"journal", "at"})
    ->Args({0, 50})
    ->Args({1, 50})
    ->Args({0, 100})
    ->Args({1, 100})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_TypeAtHumanPaceJournal)
    ->ArgNames({"in_line", "at", "keys_per_s"})
    ->Args({0, 100, 8})
    ->Args({1, 50, 8})
    ->Args({1, 100, 8})
    ->Args({0, 100, 4})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(160);

} // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv);
}
