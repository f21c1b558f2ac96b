#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace lumenfold {

// How one sample of a picture is stored: the file's own precision.
enum class SampleType { UInt8, UInt16, Float32 };

// Bytes of one sample of that type.
inline int sampleBytes(SampleType type) {
    return type == SampleType::UInt8 ? 1 : type == SampleType::UInt16 ? 2 : 4;
}

// A decoded picture: width x height pixels of interleaved channels in the file's own precision,
// rows from the top. Channel names follow the file ("R", "G", "B", "A", "z", or "extra N").
// A picture too large for memory is decoded at a reduced size: scale is then the step between the
// full-size pixels that were kept (fullWidth = width * scale, cut at the edge).
class Picture {
public:
    Picture() = default;
    Picture(int width, int height, QStringList channels, SampleType type);

    bool isNull() const { return m_width == 0; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int channelCount() const { return int(m_channels.size()); }
    const QStringList& channels() const { return m_channels; }
    SampleType type() const { return m_type; }
    // The index of the channel of that name, -1 when there is none.
    int channelIndex(const QString& name) const { return int(m_channels.indexOf(name)); }

    int scale() const { return m_scale; }
    int fullWidth() const { return m_fullWidth; }
    int fullHeight() const { return m_fullHeight; }
    void setFullSize(int width, int height, int scale);

    // Bytes of one row.
    std::size_t rowBytes() const {
        return std::size_t(m_width) * m_channels.size() * sampleBytes(m_type);
    }
    std::size_t byteCount() const { return rowBytes() * std::size_t(m_height); }
    uint8_t* row(int y) { return m_data.get() + rowBytes() * std::size_t(y); }
    const uint8_t* row(int y) const { return m_data.get() + rowBytes() * std::size_t(y); }

    // Sample c of pixel (x, y) as stored: 0..255, 0..65535 or the float.
    double sample(int x, int y, int c) const;
    // Sample c of pixel (x, y) on the common scale (integers divided by their maximum).
    float normalized(int x, int y, int c) const;

private:
    int m_width = 0;
    int m_height = 0;
    int m_fullWidth = 0;
    int m_fullHeight = 0;
    int m_scale = 1;
    QStringList m_channels;
    SampleType m_type = SampleType::UInt8;
    // Not a vector: a vector would write every byte before the decoder does (time and pages).
    std::unique_ptr<uint8_t[]> m_data;
};

using PicturePtr = std::shared_ptr<const Picture>;

// The text of one sample in the file's precision: "128", "65535", "0.25".
QString sampleText(const Picture& picture, int x, int y, int c);

} // namespace lumenfold
