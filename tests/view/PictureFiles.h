#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Pictures written for the view's tests with libtiff: every layout a renderer may write.
struct TiffLayout {
    int width = 4;
    int height = 3;
    int channels = 4;
    int bits = 8;          // 8, 16 or 32
    bool floating = false; // 32-bit float samples
    bool tiled = false;    // 16 x 16 tiles instead of strips
    bool separate = false; // one plane per channel
    int rowsPerStrip = 1;
    bool deflate = false;
};

// The value written at channel c of pixel (x, y): a pattern the tests read back.
double patternValue(const TiffLayout& layout, int x, int y, int c);

// Writes a TIFF with the pattern (or values from value, when given); false on failure.
bool writeTiff(const QString& path, const TiffLayout& layout,
               const std::function<double(int x, int y, int c)>& value = {});
// A 16384 x 16384 RGBA float TIFF of zeros (4 GiB of samples) in a few MB: every strip is the
// same deflated block.
bool writeHugeFloatTiff(const QString& path);

QByteArray readAll(const QString& path);
bool writeAll(const QString& path, const QByteArray& bytes);
