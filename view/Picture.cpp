/*
 * Stores samples interleaved by pixel in one block and reads them back as numbers, whatever their
 * type. normalized and sampleText both build on sample.
 */
#include "Picture.h"

#include <cstring>

namespace lumenfold {

// The new block is not zeroed, so samples must be written before they are read.
Picture::Picture(int width, int height, QStringList channels, SampleType type)
    : m_width(width)
    , m_height(height)
    , m_fullWidth(width)
    , m_fullHeight(height)
    , m_channels(std::move(channels))
    , m_type(type)
    , m_data(new uint8_t[std::size_t(width) * height * m_channels.size() * sampleBytes(type)]) {}

void Picture::setFullSize(int width, int height, int scale) {
    m_fullWidth = width;
    m_fullHeight = height;
    m_scale = scale;
}

double Picture::sample(int x, int y, int c) const {
    // i counts samples, not bytes: with 4 channels, channel 1 of pixel 2 is sample 9, at byte 18
    // in 16 bits and 36 in float.
    const std::size_t i = std::size_t(x) * m_channels.size() + c;
    const uint8_t* r = row(y);
    switch (m_type) {
    case SampleType::UInt8:
        return r[i];
    case SampleType::UInt16: {
        uint16_t v;
        std::memcpy(&v, r + 2 * i, 2);
        return v;
    }
    case SampleType::Float32: {
        float v;
        std::memcpy(&v, r + 4 * i, 4);
        return v;
    }
    }
    return 0;
}

float Picture::normalized(int x, int y, int c) const {
    const double v = sample(x, y, c);
    switch (m_type) {
    case SampleType::UInt8:
        return float(v / 255.0);
    case SampleType::UInt16:
        return float(v / 65535.0);
    // Float samples pass unscaled and may lie outside 0..1.
    case SampleType::Float32:
        break;
    }
    return float(v);
}

QString sampleText(const Picture& picture, int x, int y, int c) {
    const double v = picture.sample(x, y, c);
    if (picture.type() == SampleType::Float32)
        return QString::number(v, 'g', 6);
    return QString::number(qint64(v));
}

} // namespace lumenfold
