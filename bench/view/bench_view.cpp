// The render view's speed: decode and first paint of a 4096 x 4096 16-bit RGBA TIFF beside
// ImageMagick decoding the same file, a zoom or pan frame, and the difference of two such
// pictures. See bench/README.md.
#include "BenchProcess.h"
#include "Difference.h"
#include "PictureDecoder.h"
#include "ViewportRenderer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <chrono>
#include <cstring>
#include <vector>

using namespace lumenfold;

namespace {

constexpr int kSize = 4096;
const QSize kScreen(1600, 1000);

// The picture: smooth ramps with noise, so no compression or shortcut flatters the reader.
QString pictureFile(int variant) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture%1.tif").arg(variant));
    if (QFile::exists(path))
        return path;
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kSize));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kSize));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(16));
    uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    std::vector<uint16_t> row(std::size_t(kSize) * 4);
    uint32_t noise = 12345 + uint32_t(variant);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            noise = noise * 1664525u + 1013904223u;
            row[std::size_t(x) * 4] = uint16_t(x * 16);
            row[std::size_t(x) * 4 + 1] = uint16_t(y * 16);
            row[std::size_t(x) * 4 + 2] = uint16_t(noise >> 16);
            row[std::size_t(x) * 4 + 3] = 65535;
        }
        TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
    }
    TIFFClose(t);
    return path;
}

void BM_DecodeAndFirstPaint(benchmark::State& state) {
    const QString path = pictureFile(0);
    QImage screen(kScreen, QImage::Format_RGB32);
    double peakOver = 0, decoded = 0;
    for (auto _ : state) {
        bench::ResetPeak();
        const qint64 before = bench::StatusBytes("VmRSS:");
        DecodeResult r = DecodePicture({path, "rgba"});
        if (!r.picture) {
            state.SkipWithError(qPrintable(r.error));
            return;
        }
        RenderViewport(*r.picture, {}, ViewTransform::fit(QSize(kSize, kSize), kScreen), screen,
                       screen.rect());
        benchmark::DoNotOptimize(screen.constBits());
        decoded = double(r.picture->byteCount());
        peakOver = double(bench::StatusBytes("VmHWM:") - before) / decoded;
    }
    state.counters["decoded_MB"] = decoded / (1 << 20);
    state.counters["peak_over_decoded"] = peakOver;
}
BENCHMARK(BM_DecodeAndFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// ImageMagick only decoding the same file, as a process.
void BM_ConvertDecode(benchmark::State& state) {
    const QString path = pictureFile(0);
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty()) {
        state.SkipWithError("convert is not installed");
        return;
    }
    for (auto _ : state) {
        QProcess p;
        p.start(convert, {path, QStringLiteral("rgba:/dev/null")});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            state.SkipWithError("convert failed");
            return;
        }
    }
}
BENCHMARK(BM_ConvertDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame of the view while zooming (arg 0: about the centre, a step of the wheel) or
// panning (arg 1) at 1:1 and closer; arg 2 zooms the difference of two pictures, painted from
// both as the view paints it.
void BM_ZoomPanFrame(benchmark::State& state) {
    static const DecodeResult r = DecodePicture({pictureFile(0), "rgba"});
    static const DecodeResult other = DecodePicture({pictureFile(1), "rgba"});
    QImage screen(kScreen, QImage::Format_RGB32);
    ViewTransform t = ViewTransform::fit(QSize(kSize, kSize), kScreen);
    int step = 0;
    for (auto _ : state) {
        if (state.range(0) != 1) {
            const double factor = (step++ / 12) % 2 == 0 ? 1.25 : 0.8;
            t = t.zoomedAbout(QPointF(800, 500), factor);
        } else {
            t.zoom = 1.0 + (step % 3);
            t.offset = QPointF(-double((step * 37) % 2000), -double((step * 53) % 2000));
            ++step;
        }
        if (state.range(0) == 2)
            RenderDifferenceViewport(*r.picture, other.picture.get(), {}, t, screen, screen.rect());
        else
            RenderViewport(*r.picture, {}, t, screen, screen.rect());
        benchmark::DoNotOptimize(screen.constBits());
    }
}
BENCHMARK(BM_ZoomPanFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Difference(benchmark::State& state) {
    static const DecodeResult a = DecodePicture({pictureFile(0), "rgba"});
    static const DecodeResult b = DecodePicture({pictureFile(1), "rgba"});
    double share = 0;
    for (auto _ : state) {
        const DifferenceResult d =
            Difference(*a.picture, *b.picture, 0.01f, int(state.range(0)), state.range(1) != 0);
        share = d.share();
        benchmark::DoNotOptimize(d.differing);
    }
    state.counters["share_differing"] = share;
}
// Args: worker threads (0: one per core, at most 8); 1: the difference picture too, 0: the count.
BENCHMARK(BM_Difference)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
