/*
 * Paints a picture, or the absolute difference of two, into a rectangle of a 32-bit image.
 * RenderViewport hands over to RenderDifferenceViewport, which first works out what does not
 * change from pixel to pixel: the picture index under each screen column and row, and a table from
 * stored sample to screen byte. A Plan carries these to paintRows, which runs on up to four
 * threads, each writing rows of its own. Nothing is kept between calls.
 */
#include "ViewportRenderer.h"

#include <cmath>
#include <cstring>
#include <thread>
#include <type_traits>
#include <vector>

namespace lumenfold {

namespace {

constexpr QRgb kOutside = 0xff303030;
// The float table has one entry more than this, so that both 0 and 1 have their own.
constexpr int kFloatSteps = 4096;
// Side of a checkerboard square in screen pixels, whatever the zoom.
constexpr int kCheckSize = 8;

// Value on the common scale to a screen byte, through exposure and gamma.
uint8_t toByte(double v, double gain, double inverseGamma) {
    v *= gain;
    // Negated so that NaN turns black too. With the test for 1 below, pow and lround see only
    // values between 0 and 1: 0.25 at gain 2 and inverse gamma 0.5 gives 0.707, byte 180.
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 255;
    return uint8_t(std::lround(std::pow(v, inverseGamma) * 255.0));
}

// A table from stored sample to screen byte. Integers index it directly; floats through their
// value on 0..1 in kFloatSteps steps.
std::vector<uint8_t> makeTable(SampleType type, const DisplaySettings& s, float low, float high) {
    // Each stop doubles the value: exposure 1 is a gain of 2, -1 a gain of 0.5.
    const double gain = std::exp2(s.exposure);
    const double inverseGamma = s.gamma > 0 ? 1.0 / s.gamma : 1.0;
    const int size = type == SampleType::UInt8    ? 256
                     : type == SampleType::UInt16 ? 65536
                                                  : kFloatSteps + 1;
    const double max = type == SampleType::UInt8    ? 255.0
                       : type == SampleType::UInt16 ? 65535.0
                                                    : kFloatSteps;
    std::vector<uint8_t> table(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
        double v = i / max;
        // Integers are stretched from low..high here: with 0.2..0.6, 8-bit sample 102 is 0.4 and
        // becomes 0.5. Floats are not, as Samples::byte maps them before it looks them up, and the
        // range would count twice.
        if (type != SampleType::Float32)
            v = high > low ? (v - low) / (high - low) : v;
        table[std::size_t(i)] = toByte(v, gain, inverseGamma);
    }
    return table;
}

// Stored sample to screen byte and to 0..255 coverage, per sample type.
template <typename T> struct Samples {
    // Borrowed, and built by makeTable for the same sample type: the integer lookup has no bounds
    // check.
    const uint8_t* table;
    float low;
    float span;

    // Sample i of a row, or with other the difference of the two rows' samples.
    template <bool Diff> uint8_t byte(const T* row, const T* other, std::size_t i) const {
        // For a difference the smaller sample is taken from the larger, so unsigned types do not
        // wrap: 10 and 250 give 240.
        T s = row[i];
        if constexpr (Diff)
            s = s > other[i] ? T(s - other[i]) : T(other[i] - s);
        if constexpr (std::is_same_v<T, float>) {
            // span must not be zero. With low 2 and span 8, sample 4 is 0.25 and reads entry 1024.
            // NaN and values at or below low take the first entry, values past the range the last.
            float v = (s - low) / span;
            if (!(v > 0))
                return table[0];
            if (v >= 1)
                v = 1;
            return table[std::size_t(v * kFloatSteps)];
        } else {
            return table[s];
        }
    }
    int coverage(const T* row, std::size_t i) const {
        if constexpr (std::is_same_v<T, float>) {
            const float v = row[i];
            return v > 0 ? (v >= 1 ? 255 : int(v * 255.0f + 0.5f)) : 0;
        } else if constexpr (std::is_same_v<T, uint16_t>) {
            // Computed in int, where 65535 * 255 still fits, and rounded to nearest: 32768 gives
            // 128.
            return (row[i] * 255 + 32767) / 65535;
        } else {
            return row[i];
        }
    }
};

// What paintRows reads, shared unchanged by all threads. The pointers are borrowed, so what they
// point to must outlive the workers.
struct Plan {
    const Picture* picture;
    const Picture* minus; // the difference |picture - minus| is shown; null: the picture
    const DisplaySettings* settings;
    const std::vector<int>* xs;
    const std::vector<int>* ys;
    QRect area;
    bool solo;
    // Channel index behind red, green and blue; all three stay 0 for a grey picture.
    int colour[3];
    bool shown[3];
    int alpha; // channel index, -1: opaque
};

template <typename T, bool Diff>
void paintRows(const Plan& plan, const Samples<T>& samples, QImage& target, int from, int to) {
    const Picture& picture = *plan.picture;
    const int n = picture.channelCount();
    const int width = plan.area.width();
    const std::vector<int>& xs = *plan.xs;
    for (int j = from; j < to; ++j) {
        const int screenY = plan.area.top() + j;
        // from, to and the index ys count from the top of the area, while scanLine needs the row
        // of the whole target.
        QRgb* out = reinterpret_cast<QRgb*>(target.scanLine(screenY)) + plan.area.left();
        const int sy = (*plan.ys)[std::size_t(j)];
        if (sy < 0) {
            std::fill_n(out, width, kOutside);
            continue;
        }
        // A row showing the same picture row as the one above, in the same band of the
        // checkerboard, is the same (zoomed in).
        if (j > from && (*plan.ys)[std::size_t(j - 1)] == sy &&
            (plan.alpha < 0 || (screenY - 1) / kCheckSize == screenY / kCheckSize)) {
            // The row above was painted by this same call: a band's first row is left out, since
            // its neighbour belongs to another thread that may still be writing it.
            std::memcpy(out,
                        reinterpret_cast<const QRgb*>(target.constScanLine(screenY - 1)) +
                            plan.area.left(),
                        std::size_t(width) * sizeof(QRgb));
            continue;
        }
        const T* row = reinterpret_cast<const T*>(picture.row(sy));
        const T* other = Diff ? reinterpret_cast<const T*>(plan.minus->row(sy)) : nullptr;
        const int checkRow = screenY / kCheckSize;
        for (int i = 0; i < width; ++i) {
            const int sx = xs[std::size_t(i)];
            if (sx < 0) {
                out[i] = kOutside;
                continue;
            }
            // Channels lie interleaved: with 4 channels, pixel 3 starts at sample 12.
            const std::size_t base = std::size_t(sx) * n;
            // A solo channel ignores the colour switches and the checkerboard.
            if (plan.solo) {
                const uint8_t g =
                    samples.template byte<Diff>(row, other, base + plan.settings->soloChannel);
                out[i] = qRgb(g, g, g);
                continue;
            }
            int c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = plan.shown[k]
                           ? samples.template byte<Diff>(row, other, base + plan.colour[k])
                           : 0;
            if (plan.alpha >= 0) {
                const int a = samples.coverage(row, base + plan.alpha);
                if (a < 255) {
                    // Squares alternate by the parity of their column plus row, counted from the
                    // target's corner, so repainting a part of the view continues the same
                    // pattern.
                    const int check =
                        (((plan.area.left() + i) / kCheckSize + checkRow) & 1) ? 0x99 : 0x66;
                    // Premultiplied colour (the RenderMan convention) over the checkerboard.
                    const int under = (check * (255 - a) + 127) / 255;
                    // The colour is not multiplied by alpha again. At coverage 128 a light square
                    // (153) adds 76, so colour 100 becomes 176. The cap matters because exposure
                    // may have brightened the colour, and qRgb would wrap above 255.
                    for (int& k : c)
                        k = std::min(255, k + under);
                }
            }
            out[i] = qRgb(c[0], c[1], c[2]);
        }
    }
}

// For each screen position along one axis, the stored picture index under it (-1 outside).
std::vector<int> axisIndex(int from, int count, double offset, double zoom, int scale, int full,
                           int stored) {
    std::vector<int> index(std::size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        // Samples at the centre of the screen pixel: with offset 10 and zoom 4, screen pixel 17
        // gives 1.875, picture pixel 1.
        const double p = std::floor((from + i + 0.5 - offset) / zoom);
        // The bounds are tested on the double, before the conversion to int. Full-size pixels are
        // then divided down to stored ones: at scale 2, pixel 101 reads 50. The cap holds the last
        // pixels inside when the full size is no multiple of the scale.
        index[std::size_t(i)] = p < 0 || p >= full ? -1 : std::min(int(p) / scale, stored - 1);
    }
    return index;
}

} // namespace

// When this holds, one sample index means the same pixel and channel in both pictures, which
// paintRows relies on for a difference.
bool sameLayout(const Picture& a, const Picture& b) {
    return a.width() == b.width() && a.height() == b.height() && a.scale() == b.scale() &&
           a.type() == b.type() && a.channels() == b.channels();
}

ViewTransform ViewTransform::fit(QSize picture, QSize area) {
    ViewTransform t;
    if (picture.isEmpty() || area.isEmpty())
        return t;
    // The smaller ratio lets both sides fit: 200 x 100 in 400 x 400 gets zoom 2 and offset (0,
    // 100).
    t.zoom =
        std::min(double(area.width()) / picture.width(), double(area.height()) / picture.height());
    t.offset = QPointF((area.width() - picture.width() * t.zoom) / 2,
                       (area.height() - picture.height() * t.zoom) / 2);
    return t;
}

ViewTransform ViewTransform::zoomedAbout(QPointF screen, double factor) const {
    ViewTransform t;
    t.zoom = std::clamp(zoom * factor, 1.0 / 256, 256.0);
    // The picture point is taken with the old zoom, the offset with the new, already clamped one,
    // so the point stays put at the limits too. Doubling zoom 1 about (100, 50) from offset 0
    // gives offset (-100, -50).
    const QPointF p = toPicture(screen);
    t.offset = screen - p * t.zoom;
    return t;
}

std::optional<std::pair<float, float>> channelRange(const Picture& picture, int c) {
    // Starting the wrong way round lets low > high afterwards mean that no finite value was found.
    float low = INFINITY, high = -INFINITY;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const float v = picture.normalized(x, y, c);
            if (std::isfinite(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
    if (low > high)
        return std::nullopt;
    return std::make_pair(low, high);
}

void RenderViewport(const Picture& picture, const DisplaySettings& settings,
                    const ViewTransform& transform, QImage& target, QRect area) {
    RenderDifferenceViewport(picture, nullptr, settings, transform, target, area);
}

void RenderDifferenceViewport(const Picture& picture, const Picture* minus,
                              const DisplaySettings& settings, const ViewTransform& transform,
                              QImage& target, QRect area) {
    // Rows of another width or sample type cannot be read with the same index, so the second
    // picture is dropped.
    if (minus && !sameLayout(picture, *minus))
        minus = nullptr;
    // Clipped first, because the row pointers below are not checked against the target.
    area &= target.rect();
    if (area.isEmpty())
        return;
    if (picture.isNull()) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::fill_n(reinterpret_cast<QRgb*>(target.scanLine(y)) + area.left(), area.width(),
                        kOutside);
        return;
    }
    const std::vector<int> xs =
        axisIndex(area.left(), area.width(), transform.offset.x(), transform.zoom, picture.scale(),
                  picture.fullWidth(), picture.width());
    const std::vector<int> ys =
        axisIndex(area.top(), area.height(), transform.offset.y(), transform.zoom, picture.scale(),
                  picture.fullHeight(), picture.height());
    const int n = picture.channelCount();
    Plan plan{&picture, minus, &settings, &xs, &ys, area, false, {0, 0, 0}, {}, -1};
    // An index outside the picture's channels falls back to colour, and the solo range is then
    // ignored.
    plan.solo = settings.soloChannel >= 0 && settings.soloChannel < n;
    float low = 0, high = 1;
    if (plan.solo && settings.soloRange) {
        low = settings.soloRange->first;
        high = settings.soloRange->second;
    }
    const std::vector<uint8_t> table = makeTable(picture.type(), settings, low, high);
    // Colour channels: R G B of an RGB picture, or the one grey channel three times.
    if (n >= 3 && picture.channels()[0] == QLatin1String("R"))
        plan.colour[0] = 0, plan.colour[1] = 1, plan.colour[2] = 2;
    const int alpha = picture.channelIndex(QStringLiteral("A"));
    // The difference of alpha is a value like any other, not a coverage.
    plan.alpha = !plan.solo && !minus && settings.channels[3] ? alpha : -1;
    for (int k = 0; k < 3; ++k)
        plan.shown[k] = settings.channels[std::size_t(k)];
    // An empty range gets span 1, so the float lookup does not divide by zero.
    const float span = high > low ? high - low : 1.0f;

    // Sample type and difference are chosen once per band, which keeps these tests out of the
    // pixel loop.
    const auto paint = [&](int from, int to) {
        switch (picture.type()) {
        case SampleType::UInt8:
            if (minus)
                paintRows<uint8_t, true>(plan, {table.data(), low, span}, target, from, to);
            else
                paintRows<uint8_t, false>(plan, {table.data(), low, span}, target, from, to);
            break;
        case SampleType::UInt16:
            if (minus)
                paintRows<uint16_t, true>(plan, {table.data(), low, span}, target, from, to);
            else
                paintRows<uint16_t, false>(plan, {table.data(), low, span}, target, from, to);
            break;
        case SampleType::Float32:
            if (minus)
                paintRows<float, true>(plan, {table.data(), low, span}, target, from, to);
            else
                paintRows<float, false>(plan, {table.data(), low, span}, target, from, to);
            break;
        }
    };
    // Bands of rows on a few threads: a frame of a large view is over a million pixels.
    const int rows = area.height();
    // hardware_concurrency may return 0; then no worker starts and the calling thread paints all
    // rows.
    const int bands =
        rows * area.width() < 200000 ? 1 : std::min(4, int(std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    // Multiplying before dividing leaves no gap or overlap: 1001 rows in 4 bands split at 250, 500
    // and 750. The calling thread takes the first band.
    for (int b = 1; b < bands; ++b)
        workers.emplace_back(paint, rows * b / bands, rows * (b + 1) / bands);
    paint(0, rows / std::max(bands, 1));
    // The workers use the plan, the table and the index vectors of this call, so they must end
    // before it returns.
    for (std::thread& t : workers)
        t.join();
}

} // namespace lumenfold
