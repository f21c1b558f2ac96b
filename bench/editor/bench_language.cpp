// The 100 MB RIB scene with highlighting: opening it, typing at its end, jumping to its last
// line, and the background pass that builds its outline.
#include "BenchProcess.h"
#include "BenchRib.h"
#include "DocumentDialogs.h"
#include "Error.h"
#include "LanguageScan.h"
#include "LanguageSupport.h"
#include "RibEditForm.h"
#include "TSRichEdit.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <memory>

using namespace lumenfold;
namespace bench = lumenfold::bench;

namespace {

// An editor as a document window sets it up for a RIB file, shown.
struct HighlightedEditor {
    HighlightedEditor() {
        edit.resize(800, 600);
        edit.show();
        language.SetAppearance(QFont(QStringLiteral("Monospace"), 11), Qt::black, Qt::white);
        language.SetLanguage(DocumentLanguage::Rib);
        QCoreApplication::processEvents();
    }
    // As the document window loads: the editor not painted until the text is complete.
    void load(const QString& path = bench::Scene().path()) {
        edit.setUpdatesEnabled(false);
        edit.LoadFromFile(path);
        edit.setUpdatesEnabled(true);
        language.TextReplaced();
    }
    void waitForIndex() {
        if (language.IndexCurrent())
            return;
        QEventLoop loop;
        QObject::connect(&language, &LanguageSupport::IndexFinished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The editor focused with the caret at the end of the text, shown.
    void caretToEnd() {
        edit.setFocus();
        edit.SetSelStart(edit.TextLength());
        edit.ScrollCaret();
        QCoreApplication::processEvents();
    }
    // One "x" typed, as a key press reaches the editor.
    void typeX() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(&edit, &press);
    }
    int styleAt(qsizetype position) {
        return int(edit.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, ulong(position)));
    }

    TSRichEdit edit;
    LanguageSupport language{&edit};
};

void reportMemory(benchmark::State& state, qint64 baseline, qint64 peak) {
    const double size = double(bench::Scene().size());
    state.counters["file_MB"] = size / 1e6;
    state.counters["peak_rss_MB"] = double(peak) / 1e6;
    state.counters["peak_over_file"] = double(peak) / size;
    state.counters["growth_over_file"] = double(peak - baseline) / size;
}

// From the load to the first paint, styled; the background pass then starts. The memory is
// that of the first open (later ones in the same process add what the heap kept of the last),
// with the background pass finished; with the fold margin off (argument 0) Scintilla keeps no
// fold level per line.
void BM_OpenHighlighted(benchmark::State& state) {
    qint64 baseline = -1;
    qint64 peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<HighlightedEditor>();
        editor->language.SetFoldMargin(state.range(0) != 0);
        const bool first = baseline < 0;
        if (first)
            baseline = bench::StatusBytes("VmRSS:");
        bench::ResetPeak();
        state.ResumeTiming();

        editor->load();
        editor->edit.viewport()->repaint();

        state.PauseTiming();
        if (editor->styleAt(0) != RibStyle::Structure) {
            state.SkipWithError("the first line is not styled");
            break;
        }
        // The memory with the index and the outline built.
        editor->waitForIndex();
        if (first)
            peak = bench::StatusBytes("VmHWM:");
        editor.reset();
        state.ResumeTiming();
    }
    reportMemory(state, baseline, peak);
    state.SetBytesProcessed(int64_t(state.iterations()) * bench::Scene().size());
}

// One typed character at the end, with the repaint (styling) and completion check that follow.
void BM_TypeAtEndHighlighted(benchmark::State& state) {
    HighlightedEditor editor;
    editor.load();
    editor.waitForIndex();
    editor.caretToEnd();
    for (auto _ : state) {
        editor.typeX();
        QCoreApplication::processEvents();
    }
    if (editor.edit.TextLength() != bench::Scene().size() + qsizetype(state.iterations()))
        state.SkipWithError("the typed characters did not arrive");
}

// One typed character at the end while the background pass is halfway through the scene: the
// keystroke cancels the pass (the worker stops within its current 16 kB) and schedules the next.
void BM_TypeDuringPass(benchmark::State& state) {
    HighlightedEditor editor;
    editor.load();
    editor.waitForIndex();
    editor.caretToEnd();
    for (auto _ : state) {
        state.PauseTiming();
        editor.language.TextReplaced();
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (editor.language.IndexCurrent()) {
            state.SkipWithError("the pass ended before the keystroke");
            break;
        }
        state.ResumeTiming();

        editor.typeX();
        QCoreApplication::processEvents();
    }
    // The pass after the last keystroke still builds the whole outline.
    editor.waitForIndex();
    if (editor.language.Outline().empty())
        state.SkipWithError("no outline after typing");
}

// From the top to the last line, shown styled, right after a load (no index yet: the states
// there are not known) and with the index built.
void BM_JumpToLastLine(benchmark::State& state) {
    const bool indexed = state.range(0) != 0;
    HighlightedEditor editor;
    editor.load();
    const int last = editor.edit.LinesCount() - 1;
    const qsizetype lastStart =
        editor.edit.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, ulong(last));
    for (auto _ : state) {
        state.PauseTiming();
        editor.language.ShowLine(0);
        editor.language.TextReplaced();
        if (indexed)
            editor.waitForIndex();
        editor.edit.viewport()->repaint();
        state.ResumeTiming();

        editor.language.ShowLine(last);
        editor.edit.viewport()->repaint();

        if (editor.styleAt(lastStart) != RibStyle::Request) {
            state.SkipWithError("the last line is not styled");
            break;
        }
    }
}

// The background pass over the whole scene (worker thread, pieces copied on this one), and how
// much of that time this thread spent.
void BM_OutlinePass(benchmark::State& state) {
    HighlightedEditor editor;
    editor.load();
    editor.waitForIndex();
    for (auto _ : state) {
        editor.language.TextReplaced();
        editor.waitForIndex();
    }
    state.counters["outline_entries"] = double(editor.language.Outline().size());
    state.SetBytesProcessed(int64_t(state.iterations()) * bench::Scene().size());
}

// One typed character at the end of a highlighted 10 MB line (bench_editor's long line, as a
// .rib), with the repaint that follows. Timed once the line shows its styles: the first styling
// of the line lays it out again whole, as every open of it does.
void BM_TypeAtEndOfLongLineHighlighted(benchmark::State& state) {
    HighlightedEditor editor;
    editor.load(bench::LongLinePath());
    editor.caretToEnd();
    const qsizetype before = editor.edit.TextLength();
    QElapsedTimer waiting;
    waiting.start();
    while (editor.styleAt(0) == 0 && waiting.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (editor.styleAt(0) == 0)
        state.SkipWithError("the line was not styled");
    for (auto _ : state) {
        editor.typeX();
        QCoreApplication::processEvents();
    }
    if (editor.edit.TextLength() != before + qsizetype(state.iterations()))
        state.SkipWithError("the typed characters did not arrive");
}

// The highlighted 10 MB line opened into a shown editor until it has painted: the memory it
// takes per byte of the line, once idle (growth_per_byte) and at its peak (peak_per_byte). Once:
// a second open in the process would reuse what the heap kept of the first.
void BM_OpenLongLineHighlighted(benchmark::State& state) {
    const double size = double(QFileInfo(bench::LongLinePath()).size());
    double growth = 0, peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<HighlightedEditor>();
        const qint64 before = bench::StatusBytes("VmRSS:");
        bench::ResetPeak();
        state.ResumeTiming();

        editor->load(bench::LongLinePath());
        editor->edit.viewport()->repaint();

        state.PauseTiming();
        // Idle: what styling copied is freed once typing has paused (2 s).
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 2500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        growth = double(bench::StatusBytes("VmRSS:") - before) / size;
        peak = double(bench::StatusBytes("VmHWM:") - before) / size;
        if (editor->styleAt(0) == 0)
            state.SkipWithError("the line was not styled");
        editor.reset();
        state.ResumeTiming();
    }
    state.counters["growth_per_byte"] = growth;
    state.counters["peak_per_byte"] = peak;
}

// One typed character in the highlighted 10 MB line at a place given in per cent of its
// length (0: near its start, 50: the middle, 100: the end), with the repaint that follows, once
// the line shows its styles. Goal: under 50 ms anywhere.
void BM_TypeInLongLineHighlighted(benchmark::State& state) {
    HighlightedEditor editor;
    editor.load(bench::LongLinePath());
    const qsizetype before = editor.edit.TextLength();
    editor.edit.setFocus();
    editor.edit.SetSelStart(std::max<qsizetype>(10, before * state.range(0) / 100 - 10));
    editor.edit.ScrollCaret();
    QElapsedTimer waiting;
    waiting.start();
    const qsizetype caret = editor.edit.SelStart();
    while (editor.styleAt(caret) == 0 && waiting.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (editor.styleAt(caret) == 0)
        state.SkipWithError("the line was not styled");
    for (auto _ : state) {
        editor.typeX();
        QCoreApplication::processEvents();
        // Near the start of the line the update is not always painted by then: paint it.
        editor.edit.viewport()->repaint();
    }
    if (editor.edit.TextLength() != before + qsizetype(state.iterations()))
        state.SkipWithError("the typed characters did not arrive");
    if (editor.styleAt(editor.edit.SelStart() - 1) == 0)
        state.SkipWithError("the typed characters were not styled");
}

// The same in a document window (its document model sees every change), opened as a .rib.
void BM_TypeInLongLineWindow(benchmark::State& state) {
    TRibEditForm form(nullptr);
    form.resize(800, 600);
    form.show();
    form.OpenFile(bench::LongLinePath());
    TSRichEdit* edit = form.RIBEdit();
    const qsizetype before = edit->TextLength();
    edit->setFocus();
    edit->SetSelStart(std::max<qsizetype>(10, before * state.range(0) / 100 - 10));
    edit->ScrollCaret();
    QCoreApplication::processEvents();
    edit->viewport()->repaint();
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(edit, &press);
        QCoreApplication::processEvents();
        edit->viewport()->repaint();
    }
    if (edit->TextLength() != before + qsizetype(state.iterations()))
        state.SkipWithError("the typed characters did not arrive");
}

// Answers nothing: the replace all's closing "cannot be found" shows no box.
class SilentDialogs : public DocumentDialogs {
public:
    Answer AskSaveChanges(QWidget*, const QString&) override { return Answer::No; }
    std::optional<QString> ChooseSaveFileName(QWidget*, const SaveDialogRequest&) override {
        return std::nullopt;
    }
    void ShowError(QWidget*, const Error&) override {}
};

// A 30 MiB .rib of short lines in a document window (highlighted), its line ends replaced all
// by blanks as the search tool bar does it, then the first layout and paint of the one line with
// the caret at a place given in per cent of it (0, 50, 100). Each iteration opens the file again.
void BM_JoiningReplaceAllWindow(benchmark::State& state) {
    double replaceMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SilentDialogs dialogs;
        TRibEditForm form(nullptr);
        form.SetDialogs(&dialogs);
        form.resize(800, 600);
        form.show();
        form.OpenFile(bench::JoinableLinesPath());
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        form.SetReplaceAllActive(true);
        form.ReplaceAndFind("\r\n", " ", true);
        replaceMs = double(timer.nsecsElapsed()) / 1e6;
        state.ResumeTiming();

        TSRichEdit* edit = form.RIBEdit();
        edit->SetSelStart(std::max<qsizetype>(10, edit->TextLength() * state.range(0) / 100 - 10));
        edit->ScrollCaret();
        QCoreApplication::processEvents();
        edit->viewport()->repaint();

        state.PauseTiming();
        if (edit->LinesCount() != 1)
            state.SkipWithError("the lines were not joined");
        state.ResumeTiming();
    }
    state.counters["replace_all_ms"] = replaceMs;
}

// Real time: the load and the pass run on worker threads.
BENCHMARK(BM_OpenHighlighted)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_TypeAtEndHighlighted)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_TypeDuringPass)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_JumpToLastLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TypeAtEndOfLongLineHighlighted)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OpenLongLineHighlighted)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TypeInLongLineHighlighted)
    ->Arg(0)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_JoiningReplaceAllWindow)
    ->Arg(0)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_TypeInLongLineWindow)
    ->Arg(0)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_OutlinePass)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv);
}
