/*
 * Makes TIFF pictures with known content and moves whole files to and from disk. writeTiff turns a
 * TiffLayout into tags, then fills one tile or row buffer at a time with samples from the caller's
 * function or from patternValue, so a test can work out the value expected at any position.
 * writeHugeFloatTiff instead compresses one strip and writes it again and again. Failures are
 * reported through return values.
 */
#include "PictureFiles.h"

#include <QFile>

#include <cstring>

#include <tiffio.h>
#include <zlib.h>

#include <cmath>
#include <vector>

// The fraction v is in [0, 1), so integer results fit their type, while float results reach up to
// 2 and so include values above 1. At x = y = c = 1, v is 0.65: 166 in 8 bits, 42598 in 16 bits
// and 1.3 as float.
double patternValue(const TiffLayout& l, int x, int y, int c) {
    const double max = l.floating ? 1.0 : l.bits == 16 ? 65535.0 : 255.0;
    const double v = std::fmod(0.11 * x + 0.23 * y + 0.31 * c, 1.0);
    return l.floating ? v * 2.0 : std::round(v * max);
}

// A floating layout needs bits set to 32, because each float sample takes 4 bytes in the buffer.
bool writeTiff(const QString& path, const TiffLayout& l,
               const std::function<double(int, int, int)>& value) {
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!t)
        return false;
    // TIFFSetField is variadic, so nothing is converted to a tag's type automatically; the casts
    // supply the width libtiff reads.
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(l.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(l.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(l.channels));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(l.bits));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT,
                 uint16_t(l.floating ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 uint16_t(l.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG,
                 uint16_t(l.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_COMPRESSION,
                 uint16_t(l.deflate ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE));
    // Channels beyond grey or RGB must be declared as extra samples. Five channels give two: the
    // first is associated alpha, the second unspecified.
    const int colour = l.channels >= 3 ? 3 : 1;
    if (l.channels > colour) {
        std::vector<uint16_t> extra(std::size_t(l.channels - colour), EXTRASAMPLE_UNSPECIFIED);
        extra[0] = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(extra.size()), extra.data());
    }
    const int bytes = l.bits / 8;
    // Four separate channels are 4 planes of 1 sample per pixel; interleaved they are 1 plane of
    // 4.
    const int planes = l.separate ? l.channels : 1;
    const int perPixel = l.separate ? 1 : l.channels;
    // Uses memcpy because the position in the byte buffer need not be aligned for the sample type.
    // Integer values must already be in range.
    const auto put = [&](uint8_t* at, double v) {
        if (l.floating) {
            const float f = float(v);
            std::memcpy(at, &f, 4);
        } else if (l.bits == 16) {
            const uint16_t u = uint16_t(v);
            std::memcpy(at, &u, 2);
        } else {
            *at = uint8_t(v);
        }
    };
    // An empty std::function tests as false and must not be called, so the pattern takes its
    // place.
    const auto at = [&](int x, int y, int c) {
        return value ? value(x, y, c) : patternValue(l, x, y, c);
    };
    bool ok = true;
    if (l.tiled) {
        // TIFF requires tile sides to be multiples of 16.
        const int tw = 16, th = 16;
        TIFFSetField(t, TIFFTAG_TILEWIDTH, uint32_t(tw));
        TIFFSetField(t, TIFFTAG_TILELENGTH, uint32_t(th));
        std::vector<uint8_t> tile(std::size_t(tw) * th * perPixel * bytes);
        for (int p = 0; p < planes; ++p)
            for (int ty = 0; ty < l.height; ty += th)
                for (int tx = 0; tx < l.width; tx += tw) {
                    // Edge tiles are written whole but filled only inside the picture. Clearing
                    // keeps the previous tile's samples out of the padding: at width 20, the
                    // second tile has 4 real columns.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int y = 0; y < th && ty + y < l.height; ++y)
                        for (int x = 0; x < tw && tx + x < l.width; ++x)
                            for (int k = 0; k < perPixel; ++k)
                                put(&tile[(std::size_t(y) * tw + x) * perPixel * bytes + k * bytes],
                                    at(tx + x, ty + y, l.separate ? p : k));
                    // A failed write makes the result false for good, but the loop goes on.
                    ok &= TIFFWriteTile(t, tile.data(), uint32_t(tx), uint32_t(ty), 0,
                                        uint16_t(p)) >= 0;
                }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(l.rowsPerStrip));
        std::vector<uint8_t> row(std::size_t(l.width) * perPixel * bytes);
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < l.height; ++y) {
                for (int x = 0; x < l.width; ++x)
                    for (int k = 0; k < perPixel; ++k)
                        put(&row[(std::size_t(x) * perPixel + k) * bytes],
                            at(x, y, l.separate ? p : k));
                ok &= TIFFWriteScanline(t, row.data(), uint32_t(y), uint16_t(p)) >= 0;
            }
    }
    // Closing also writes out the remaining data and the directory, so it comes before the caller
    // can read the file.
    TIFFClose(t);
    return ok;
}

bool writeHugeFloatTiff(const QString& path) {
    const uint32_t size = 16384, rows = 64;
    // The 8 selects BigTIFF, with 64-bit offsets.
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w8");
    if (!t)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, size);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, size);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(32));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, uint16_t(SAMPLEFORMAT_IEEEFP));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
    uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    // One strip is 16384 x 64 pixels of 16 bytes, 16 MiB; 256 of them make up the picture.
    const std::vector<uint8_t> zeros(std::size_t(size) * rows * 16, 0);
    // packed goes into compress2 as the buffer's capacity and comes back as the compressed size.
    uLongf packed = compressBound(uLong(zeros.size()));
    std::vector<uint8_t> block(packed);
    bool ok = compress2(block.data(), &packed, zeros.data(), uLong(zeros.size()), 1) == Z_OK;
    // Raw writes skip libtiff's encoder, so the block must already be in the zlib format that the
    // compression tag promises.
    for (uint32_t s = 0; ok && s < size / rows; ++s)
        ok = TIFFWriteRawStrip(t, s, block.data(), tmsize_t(packed)) >= 0;
    TIFFClose(t);
    return ok;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces existing content; a short write counts as failure.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
