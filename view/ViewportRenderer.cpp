#include "ViewportRenderer.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace lumenfold {

namespace {

constexpr QRgb kOutside = 0xff303030;
constexpr int kFloatSteps = 4096;
constexpr int kCheckSize = 8;

// Value on the common scale to a screen byte, through exposure and gamma.
uint8_t toByte(double v, double gain, double inverseGamma) {
    v *= gain;
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 255;
    return uint8_t(std::lround(std::pow(v, inverseGamma) * 255.0));
}

// A table from stored sample to screen byte. Integers index it directly; floats through their
// value on 0..1 in kFloatSteps steps.
std::vector<uint8_t> makeTable(SampleType type, const DisplaySettings& s, float low, float high) {
    const double gain = std::exp2(s.exposure);
    const double inverseGamma = s.gamma > 0 ? 1.0 / s.gamma : 1.0;
    const int size = type == SampleType::UInt8 ? 256 : type == SampleType::UInt16 ? 65536 : kFloatSteps + 1;
    const double max = type == SampleType::UInt8 ? 255.0 : type == SampleType::UInt16 ? 65535.0 : kFloatSteps;
    std::vector<uint8_t> table(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
        double v = i / max;
        if (type != SampleType::Float32)
            v = high > low ? (v - low) / (high - low) : v;
        table[std::size_t(i)] = toByte(v, gain, inverseGamma);
    }
    return table;
}

class SampleReader {
public:
    SampleReader(const Picture& p, const DisplaySettings& s, float low, float high)
        : m_type(p.type())
        , m_table(makeTable(p.type(), s, low, high))
        , m_low(low)
        , m_span(high > low ? high - low : 1.0f) {}

    // Sample i of a row as a screen byte.
    uint8_t byte(const uint8_t* row, std::size_t i) const {
        switch (m_type) {
        case SampleType::UInt8:
            return m_table[row[i]];
        case SampleType::UInt16: {
            uint16_t v;
            std::memcpy(&v, row + 2 * i, 2);
            return m_table[v];
        }
        case SampleType::Float32:
            break;
        }
        float v;
        std::memcpy(&v, row + 4 * i, 4);
        v = (v - m_low) / m_span;
        if (!(v > 0))
            return m_table[0];
        if (v >= 1)
            v = 1;
        return m_table[std::size_t(v * kFloatSteps)];
    }
    // Sample i on the common 0..1 scale (alpha).
    float unit(const uint8_t* row, std::size_t i) const {
        switch (m_type) {
        case SampleType::UInt8:
            return row[i] / 255.0f;
        case SampleType::UInt16: {
            uint16_t v;
            std::memcpy(&v, row + 2 * i, 2);
            return v / 65535.0f;
        }
        case SampleType::Float32:
            break;
        }
        float v;
        std::memcpy(&v, row + 4 * i, 4);
        return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    }

private:
    SampleType m_type;
    std::vector<uint8_t> m_table;
    float m_low;
    float m_span;
};

// For each screen position along one axis, the stored picture index under it (-1 outside).
std::vector<int> axisIndex(int from, int count, double offset, double zoom, int scale, int full,
                           int stored) {
    std::vector<int> index(std::size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const double p = std::floor((from + i + 0.5 - offset) / zoom);
        index[std::size_t(i)] =
            p < 0 || p >= full ? -1 : std::min(int(p) / scale, stored - 1);
    }
    return index;
}

} // namespace

ViewTransform ViewTransform::fit(QSize picture, QSize area) {
    ViewTransform t;
    if (picture.isEmpty() || area.isEmpty())
        return t;
    t.zoom = std::min(double(area.width()) / picture.width(), double(area.height()) / picture.height());
    t.offset = QPointF((area.width() - picture.width() * t.zoom) / 2,
                       (area.height() - picture.height() * t.zoom) / 2);
    return t;
}

ViewTransform ViewTransform::zoomedAbout(QPointF screen, double factor) const {
    ViewTransform t;
    t.zoom = std::clamp(zoom * factor, 1.0 / 256, 256.0);
    const QPointF p = toPicture(screen);
    t.offset = screen - p * t.zoom;
    return t;
}

std::optional<std::pair<float, float>> channelRange(const Picture& picture, int c) {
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
    area &= target.rect();
    if (area.isEmpty())
        return;
    if (picture.isNull()) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::fill_n(reinterpret_cast<QRgb*>(target.scanLine(y)) + area.left(), area.width(), kOutside);
        return;
    }
    const std::vector<int> xs =
        axisIndex(area.left(), area.width(), transform.offset.x(), transform.zoom, picture.scale(),
                  picture.fullWidth(), picture.width());
    const std::vector<int> ys =
        axisIndex(area.top(), area.height(), transform.offset.y(), transform.zoom, picture.scale(),
                  picture.fullHeight(), picture.height());
    const int n = picture.channelCount();
    const bool solo = settings.soloChannel >= 0 && settings.soloChannel < n;
    float low = 0, high = 1;
    if (solo && settings.soloRange) {
        low = settings.soloRange->first;
        high = settings.soloRange->second;
    }
    const SampleReader reader(picture, settings, low, high);
    // Colour channels: R G B of an RGB picture, or the one grey channel three times.
    const int alpha = picture.channelIndex(QStringLiteral("A"));
    int colour[3] = {0, 0, 0};
    if (n >= 3 && picture.channels()[0] == QLatin1String("R"))
        colour[0] = 0, colour[1] = 1, colour[2] = 2;
    const bool useAlpha = !solo && settings.channels[3] && alpha >= 0;
    const bool shown[3] = {settings.channels[0], settings.channels[1], settings.channels[2]};

    for (int j = 0; j < area.height(); ++j) {
        QRgb* out = reinterpret_cast<QRgb*>(target.scanLine(area.top() + j)) + area.left();
        const int sy = ys[std::size_t(j)];
        if (sy < 0) {
            std::fill_n(out, area.width(), kOutside);
            continue;
        }
        const uint8_t* row = picture.row(sy);
        const int screenY = area.top() + j;
        for (int i = 0; i < area.width(); ++i) {
            const int sx = xs[std::size_t(i)];
            if (sx < 0) {
                out[i] = kOutside;
                continue;
            }
            const std::size_t base = std::size_t(sx) * n;
            if (solo) {
                const uint8_t g = reader.byte(row, base + settings.soloChannel);
                out[i] = qRgb(g, g, g);
                continue;
            }
            int c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = shown[k] ? reader.byte(row, base + colour[k]) : 0;
            if (useAlpha) {
                const float a = reader.unit(row, base + alpha);
                const int check = (((area.left() + i) / kCheckSize + screenY / kCheckSize) & 1) ? 0x99 : 0x66;
                // Premultiplied colour (the RenderMan convention) over the checkerboard.
                const int under = int(check * (1.0f - a) + 0.5f);
                for (int& k : c)
                    k = std::min(255, k + under);
            }
            out[i] = qRgb(c[0], c[1], c[2]);
        }
    }
}

} // namespace lumenfold
