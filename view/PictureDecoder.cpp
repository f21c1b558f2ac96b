/*
 * Turns a picture file into a Picture, or into an error text for the user. DecodePicture checks
 * the file, looks at its first four bytes and hands it to libtiff or to Qt's readers; the libtiff
 * path copies samples unchanged where it can and falls back to 8-bit RGBA for other forms. Both
 * paths choose a power-of-two reduction from the request's byte limit before they allocate the
 * picture. The file's stamp is taken before and after decoding, and a picture whose file changed
 * in between is dropped.
 */
#include "PictureDecoder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <tiffio.h>

#include <cstring>
#include <optional>

namespace lumenfold {

namespace {

// Free functions have no tr() of their own; the context name given here is the one translations
// are looked up under.
QString tr(const char* text) {
    return QCoreApplication::translate("PictureDecoder", text);
}

struct TiffMessages {
    QString first;
};

// Keeps only the first message, since later ones are often just consequences of it. Text beyond
// 511 characters is cut. Returning 1 tells libtiff the message is dealt with, so its global
// handler does not print it as well.
int onTiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* messages = static_cast<TiffMessages*>(user);
    if (messages->first.isEmpty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        messages->first = module ? QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(module),
                                                                QString::fromLocal8Bit(text))
                                 : QString::fromLocal8Bit(text);
    }
    return 1;
}

// Returning 1 without storing anything silences warnings, so they never show up as the reason for
// a failure.
int onTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// Channel names from the Display mode when it fits the file, else from the count.
QStringList channelNames(int count, const QString& mode, bool rgb, std::optional<bool> alpha) {
    // The mode is used only when it has exactly one known letter per channel: "rgbaz" with 5
    // channels gives R, G, B, A, z, but with 4 channels it is ignored.
    const QString m = mode.toLower();
    if (m.size() == count && !m.isEmpty() && std::all_of(m.begin(), m.end(), [](QChar c) {
            return QStringLiteral("rgbaz").contains(c);
        })) {
        QStringList names;
        for (QChar c : m)
            names << (c == u'z' ? QStringLiteral("z") : QString(c.toUpper()));
        return names;
    }
    QStringList names;
    if (rgb && count >= 3)
        names << "R"
              << "G"
              << "B";
    else if (count >= 1)
        names << (m == QLatin1String("z") ? QStringLiteral("z") : QStringLiteral("Y"));
    // When the file does not say what its first extra sample is, 2 or 4 channels are taken to end
    // in alpha. An explicit false from the file overrides that guess.
    if (count > names.size() && alpha.value_or(count == 2 || count == 4))
        names << "A";
    // The count is fixed before the loop because names grows in it. Five RGB channels without
    // alpha become R, G, B, extra 1, extra 2.
    const qsizetype named = names.size();
    while (names.size() < count)
        names << QStringLiteral("extra %1").arg(names.size() - named + 1);
    return names;
}

// Doubles the step until the samples fit; memory falls with its square. For 3 GiB and a limit of
// 512 MiB, step 2 leaves 768 MiB, so step 4 with 192 MiB is chosen.
int reductionFor(std::size_t fullBytes, std::size_t maxBytes) {
    int scale = 1;
    while (fullBytes / (std::size_t(scale) * scale) > maxBytes)
        scale *= 2;
    return scale;
}

// Owns the libtiff handle and the messages reported through it. libtiff holds the address of
// m_messages, so the object must stay in place while the handle is open. The members outlive the
// destructor's body, so even TIFFClose can still report.
class TiffFile {
public:
    explicit TiffFile(const QString& path) {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, onTiffError, &m_messages);
        TIFFOpenOptionsSetWarningHandlerExtR(options, onTiffWarning, nullptr);
        // "m": read, not map: a mapped file counts in the resident size (the whole file again).
        m_tiff = TIFFOpenExt(QFile::encodeName(path).constData(), "rm", options);
        // The options are needed only during the open call, so they are freed whether or not it
        // succeeded.
        TIFFOpenOptionsFree(options);
    }
    ~TiffFile() {
        if (m_tiff)
            TIFFClose(m_tiff);
    }
    TIFF* get() const { return m_tiff; }
    QString error() const { return m_messages.first; }

private:
    TiffMessages m_messages;
    TIFF* m_tiff = nullptr;
};

// A null picture is what marks a failure. The stamp is left unset here and in success(), as
// DecodePicture fills it in for both.
DecodeResult failure(QString error) {
    DecodeResult r;
    r.error = std::move(error);
    return r;
}

DecodeResult success(PicturePtr picture, QString format) {
    DecodeResult r;
    r.picture = std::move(picture);
    r.format = std::move(format);
    return r;
}

QString damaged(const QString& path, const QString& why) {
    // Both values go in with one arg call, so a percent sign in the path is not taken for a
    // placeholder.
    return tr("The picture file %1 is damaged or cut short (%2).").arg(path, why);
}

// Pictures libtiff cannot hand over sample by sample (palette, YCbCr, 1 or 4 bit ...): 8-bit
// RGBA through its RGBA reader.
DecodeResult decodeTiffAsRgba(TIFF* tif, const TiffFile& file, const DecodeRequest& request,
                              uint32_t w, uint32_t h) {
    // This reader delivers the whole image at once, so there is no reduced size to fall back on.
    // The raster also exists beside the picture, so the peak use is about twice this figure.
    const std::size_t full = std::size_t(w) * h * 4;
    if (full > request.maxBytes)
        return failure(tr("The picture %1 (%2 x %3) is too large to show in this form.")
                           .arg(request.path)
                           .arg(w)
                           .arg(h));
    auto picture = std::make_shared<Picture>(int(w), int(h), QStringList{"R", "G", "B", "A"},
                                             SampleType::UInt8);
    std::vector<uint32_t> raster(std::size_t(w) * h);
    // The top-left orientation is asked for because Picture keeps its rows from the top, while
    // libtiff's default raster starts at the bottom.
    if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0))
        return failure(damaged(request.path, file.error()));
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* out = picture->row(int(y));
        for (uint32_t x = 0; x < w; ++x) {
            // Each pixel is one packed 32-bit value; the macros pick out the channels by shifting,
            // so the byte order of the machine does not matter.
            const uint32_t p = raster[std::size_t(y) * w + x];
            out[4 * x] = uint8_t(TIFFGetR(p));
            out[4 * x + 1] = uint8_t(TIFFGetG(p));
            out[4 * x + 2] = uint8_t(TIFFGetB(p));
            out[4 * x + 3] = uint8_t(TIFFGetA(p));
        }
    }
    return success(std::move(picture), QStringLiteral("TIFF"));
}

DecodeResult decodeTiff(const DecodeRequest& request) {
    TiffFile file(request.path);
    TIFF* tif = file.get();
    if (!tif)
        return failure(damaged(request.path,
                               file.error().isEmpty() ? tr("not a readable TIFF") : file.error()));
    // Width and height start at 0, so a file lacking either tag is refused below. The other fields
    // have defaults in the TIFF standard, which the Defaulted calls supply.
    uint32_t w = 0, h = 0;
    uint16_t spp = 1, bps = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG,
             photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    // These limits also keep the arithmetic below in range: 2^20 * 2^20 pixels * 64 channels * 4
    // bytes is 2^48, which fits a 64-bit size.
    if (w == 0 || h == 0 || w > 1u << 20 || h > 1u << 20 || spp == 0 || spp > 64)
        return failure(damaged(
            request.path, tr("impossible size %1 x %2 with %3 channels").arg(w).arg(h).arg(spp)));
    SampleType type;
    if (format == SAMPLEFORMAT_UINT && bps == 8)
        type = SampleType::UInt8;
    else if (format == SAMPLEFORMAT_UINT && bps == 16)
        type = SampleType::UInt16;
    else if (format == SAMPLEFORMAT_IEEEFP && bps == 32)
        type = SampleType::Float32;
    else
        type = SampleType::UInt8, bps = 0;
    const bool direct =
        bps != 0 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_RGB);
    if (!direct)
        return decodeTiffAsRgba(tif, file, request, w, h);

    const int bytes = sampleBytes(type);
    const std::size_t fullBytes = std::size_t(w) * h * spp * bytes;
    const int scale = reductionFor(fullBytes, request.maxBytes);
    // Rounded up, because pixel 0 is always kept: a width of 1001 at step 4 keeps 0, 4 ... 1000,
    // which is 251 pixels.
    const int outW = int((w + scale - 1) / scale), outH = int((h + scale - 1) / scale);
    // The first extra sample is alpha when the file says so.
    std::optional<bool> alpha;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    // The array belongs to libtiff and must not be freed. Without the tag, alpha stays unset and
    // channelNames goes by the count.
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0)
        alpha = extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA;
    auto picture = std::make_shared<Picture>(
        outW, outH, channelNames(spp, request.mode, photometric == PHOTOMETRIC_RGB, alpha), type);
    picture->setFullSize(int(w), int(h), scale);

    const bool tiled = TIFFIsTiled(tif);
    // A strip spans the full width, so with chunkW equal to w the x0 loop below runs once per
    // band.
    uint32_t chunkW = w, chunkH = 0;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &chunkW);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &chunkH);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &chunkH);
        // The default for a missing tag is a huge number meaning one strip for everything; it is
        // cut to the height before it is used in sizes.
        chunkH = std::min(chunkH, h);
    }
    if (chunkW == 0 || chunkH == 0)
        return failure(damaged(request.path, tr("no strips or tiles")));
    // With separate planes each chunk holds a single channel, so every band is read once per
    // channel; otherwise one chunk holds whole pixels.
    const int planes = planar == PLANARCONFIG_SEPARATE ? spp : 1;
    const int chunkSpp = planes == 1 ? spp : 1;
    const tmsize_t chunkBytes = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    const std::size_t needed = std::size_t(chunkW) * chunkH * chunkSpp * bytes;
    // The copy loops compute offsets from the tags, so the buffer must be at least as large as the
    // tags imply.
    if (chunkBytes <= 0 || std::size_t(chunkBytes) < needed)
        return failure(damaged(request.path, tr("inconsistent strip or tile size")));
    std::vector<uint8_t> buffer(static_cast<std::size_t>(chunkBytes));
    const std::size_t pixelBytes = std::size_t(spp) * bytes;

    for (uint32_t y0 = 0; y0 < h; y0 += chunkH) {
        const uint32_t rows = std::min(chunkH, h - y0);
        // The first kept row in this band; none kept: the band is not read at all.
        const uint32_t firstKept = (y0 + scale - 1) / scale * scale;
        // With strips of 3 rows and a step of 8, the band at row 3 gives 8, past its end at 6, and
        // is skipped. The band at row 6 also gives 8, and its last row is kept.
        if (firstKept >= y0 + rows)
            continue;
        for (int plane = 0; plane < planes; ++plane) {
            for (uint32_t x0 = 0; x0 < w; x0 += chunkW) {
                const tmsize_t got =
                    tiled
                        ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, uint16_t(plane)),
                                              buffer.data(), chunkBytes)
                        : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y0, uint16_t(plane)),
                                               buffer.data(), chunkBytes);
                const std::size_t rowIn = std::size_t(chunkW) * chunkSpp * bytes;
                // Tiles are stored at full size even at the picture's edge, while the last strip
                // holds only the rows that remain.
                if (got < 0 || std::size_t(got) < rowIn * (tiled ? chunkH : rows))
                    return failure(damaged(request.path, file.error().isEmpty()
                                                             ? tr("a strip or tile is missing")
                                                             : file.error()));
                const uint32_t cols = std::min(chunkW, w - x0);
                // If no kept column falls in this tile, firstCol lies at or beyond its end and the
                // column loop does nothing.
                const uint32_t firstCol = (x0 + scale - 1) / scale * scale;
                for (uint32_t y = firstKept; y < y0 + rows; y += scale) {
                    const uint8_t* in = buffer.data() + rowIn * (y - y0);
                    // y is a multiple of scale, so the division is exact: row 8 at step 4 goes to
                    // row 2.
                    uint8_t* out = picture->row(int(y / scale));
                    // At full size with interleaved channels, the row's part in this chunk is one
                    // continuous run.
                    if (scale == 1 && planes == 1) {
                        std::memcpy(out + x0 * pixelBytes, in, cols * pixelBytes);
                        continue;
                    }
                    for (uint32_t x = firstCol; x < x0 + cols; x += scale) {
                        const uint8_t* src = in + std::size_t(x - x0) * chunkSpp * bytes;
                        // The source offset counts from the chunk's left edge, the target from the
                        // picture's. For separate planes the channel's place is added: plane 2 of
                        // 16-bit samples lands 4 bytes into the pixel.
                        uint8_t* dst = out + (x / scale) * pixelBytes + std::size_t(plane) * bytes;
                        std::memcpy(dst, src, std::size_t(chunkSpp) * bytes);
                    }
                }
            }
        }
    }
    return success(std::move(picture), QStringLiteral("TIFF"));
}

DecodeResult decodeWithQt(const DecodeRequest& request) {
    QImageReader reader(request.path);
    // The content decides, so a file with a wrong extension still opens.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return failure(
            tr("%1 is not a picture lumenfold can read (unknown format).").arg(request.path));
    const QSize size = reader.size();
    int scale = 1;
    if (size.isValid()) {
        // The sample type is not known before decoding, so 8 bytes per pixel, four 16-bit
        // channels, are assumed. A picture of 20000 x 10000 counts as 1.6 GB and, with the default
        // limit, is read at half size. When the format cannot tell its size in advance, the scale
        // stays 1.
        scale = reductionFor(std::size_t(size.width()) * size.height() * 8, request.maxBytes);
        if (scale > 1)
            reader.setScaledSize(
                QSize((size.width() + scale - 1) / scale, (size.height() + scale - 1) / scale));
    }
    // The limit is in megabytes, and 0 would switch it off; adding 1 avoids that for a maxBytes
    // below one megabyte.
    reader.setAllocationLimit(int(request.maxBytes >> 20) + 1);
    const QString format = QString::fromLatin1(reader.format()).toUpper();
    QImage image = reader.read();
    if (image.isNull())
        return failure(damaged(request.path, reader.errorString()));
    // These properties are read before convertTo, which replaces the format they describe.
    const bool alpha = image.hasAlphaChannel();
    const int depth = image.pixelFormat().redSize();
    const bool isFloat = image.pixelFormat().typeInterpretation() == QPixelFormat::FloatingPoint;
    SampleType type = SampleType::UInt8;
    QImage::Format target = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    if (isFloat) {
        type = SampleType::Float32;
        // Qt has no three-channel layout for float or 16-bit samples, so opaque pictures get a
        // fourth, unused sample that the copy below drops.
        target = alpha ? QImage::Format_RGBA32FPx4 : QImage::Format_RGBX32FPx4;
    } else if (depth > 8) {
        type = SampleType::UInt16;
        target = alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
    }
    // Grey of more than 8 bits does not qualify and is kept as three 16-bit channels, so its
    // precision is not lost.
    const bool grey = image.isGrayscale() && !alpha && !isFloat && depth <= 8;
    if (grey)
        target = QImage::Format_Grayscale8;
    image.convertTo(target);
    const QStringList names = grey    ? QStringList{"Y"}
                              : alpha ? QStringList{"R", "G", "B", "A"}
                                      : QStringList{"R", "G", "B"};
    auto picture = std::make_shared<Picture>(image.width(), image.height(), names, type);
    if (scale > 1)
        picture->setFullSize(size.width(), size.height(), scale);
    const int c = int(names.size());
    const int stride =
        (target == QImage::Format_RGBX64 || target == QImage::Format_RGBX32FPx4) ? 4 : c;
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* in = image.constScanLine(y);
        uint8_t* out = picture->row(y);
        if (stride == c) {
            // Qt pads its rows to 4 bytes and Picture does not, so rows are copied singly: 5 RGB
            // pixels take 15 bytes here and 16 in the image.
            std::memcpy(out, in, picture->rowBytes());
            continue;
        }
        const int b = sampleBytes(type);
        // Copies c of every stride samples. For opaque 16-bit pixels, 6 of each 8 bytes are taken,
        // so pixel 2 moves from byte 16 to byte 12.
        for (int x = 0; x < image.width(); ++x)
            std::memcpy(out + std::size_t(x) * c * b, in + std::size_t(x) * stride * b,
                        std::size_t(c) * b);
    }
    return success(std::move(picture), format);
}

// II and MM give the byte order, * marks classic TIFF and + BigTIFF. The MM marks have a zero byte
// in the middle, so their length is passed explicitly.
bool looksLikeTiff(const QByteArray& head) {
    return head.startsWith("II*\0") || head.startsWith(QByteArray("MM\0*", 4)) ||
           head.startsWith("II+\0") || head.startsWith(QByteArray("MM\0+", 4));
}

} // namespace

FileStamp stampOf(const QString& path) {
    const QFileInfo info(path);
    // A missing file gives the default stamp of size -1, which isValid() reports as invalid.
    if (!info.exists())
        return {};
    return {info.size(), info.lastModified()};
}

DecodeResult DecodePicture(const DecodeRequest& request) {
    const QFileInfo info(request.path);
    if (!info.exists())
        return failure(tr("The picture file %1 does not exist.").arg(request.path));
    if (!info.isFile())
        return failure(
            tr("%1 is not a picture file (it is a folder or a device).").arg(request.path));
    QFile file(request.path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(
            tr("The picture file %1 cannot be read: %2.").arg(request.path, file.errorString()));
    const QByteArray head = file.read(4);
    file.close();
    // Must be taken before decoding starts, or a rewrite during the read would go unseen.
    const FileStamp before = stampOf(request.path);
    if (before.size == 0)
        return failure(
            tr("The picture file %1 is empty: the renderer did not write it.").arg(request.path));
    DecodeResult result = looksLikeTiff(QByteArray(head.constData(), head.size()))
                              ? decodeTiff(request)
                              : decodeWithQt(request);
    // Set on failure as well, so a caller can tell later whether the file has changed since the
    // failed attempt.
    result.stamp = stampOf(request.path);
    // Rewritten while being read: what was read may mix the old picture and the new one.
    if (result.picture && !(result.stamp == before)) {
        // Only a decoded picture is replaced by this error; a failed decode keeps its own message.
        result.picture.reset();
        result.error = tr("The picture file %1 changed while it was being read.").arg(request.path);
    }
    return result;
}

} // namespace lumenfold
