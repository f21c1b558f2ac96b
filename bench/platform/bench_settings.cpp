// Goals: a window saving seventy values is one commit and stays well under 50 ms; a restore of
// the same window likewise; reading one value from a settings file of a few hundred values is
// well under a millisecond.
#include "FormStorage.h"
#include "SettingsStore.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace lumenfold;

namespace {

QTemporaryDir* g_dir = nullptr;

QString benchPath()
{
    return g_dir->filePath("Brackenvale/lumenfold.conf");
}

// Seventy line edits, each stored as one value, plus the seven placement values.
struct SeventyValueWindow {
    QWidget window;
    TFormStorage* storage;
    SeventyValueWindow()
    {
        QStringList props;
        for (int i = 0; i < 70; ++i) {
            auto* edit = new QLineEdit(QStringLiteral("/opt/value/%1").arg(i), &window);
            edit->setObjectName(QStringLiteral("Edit%1").arg(i));
            props.append(QStringLiteral("Edit%1.Text").arg(i));
        }
        storage = new TFormStorage(&window, "EnvVariables", props);
        storage->setSettingsFilePath(benchPath());
    }
};

void BM_FormStorageSaveSeventyValues(benchmark::State& state)
{
    SeventyValueWindow w;
    w.storage->restore();
    for (auto _ : state)
        w.storage->save();
}
BENCHMARK(BM_FormStorageSaveSeventyValues)->Unit(benchmark::kMillisecond);

void BM_FormStorageRestoreSeventyValues(benchmark::State& state)
{
    SeventyValueWindow w;
    w.storage->restore();
    w.storage->save();
    for (auto _ : state)
        w.storage->restore();
}
BENCHMARK(BM_FormStorageRestoreSeventyValues)->Unit(benchmark::kMillisecond);

void BM_StoreSeventyWritesOneCommit(benchmark::State& state)
{
    for (auto _ : state) {
        SettingsStore store(benchPath());
        for (int i = 0; i < 70; ++i)
            store.WriteString("RenderPrefs", QStringLiteral("Value%1").arg(i), QString::number(i));
        store.Close();
    }
}
BENCHMARK(BM_StoreSeventyWritesOneCommit)->Unit(benchmark::kMillisecond);

void BM_StoreOpenAndReadOne(benchmark::State& state)
{
    {
        SettingsStore store(benchPath());
        for (int i = 0; i < 400; ++i)
            store.WriteString("ShaderLib", QStringLiteral("Value%1").arg(i), QString::number(i));
    }
    for (auto _ : state) {
        SettingsStore store(benchPath());
        benchmark::DoNotOptimize(store.ReadString("ShaderLib", "Value399", {}));
    }
}
BENCHMARK(BM_StoreOpenAndReadOne)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
