/*
 * Writes a picture's stored samples row by row into a compressed TIFF under a temporary name, then
 * moves it to the final path. Failures go through one local handler that closes the file, removes
 * the temporary and fills in the error. The size written is the decoded one, which is smaller than
 * the full size for a reduced picture.
 */
#include "PictureWriter.h"

#include <QCoreApplication>
#include <QFile>

#include <tiffio.h>

#include <vector>

namespace lumenfold {

bool WritePictureTiff(const Picture& picture, const QString& path, QString* error) {
    // The temporary lies beside the target, so the final rename stays within one folder.
    const QString temporary = path + QStringLiteral(".part");
    TIFF* t = TIFFOpen(QFile::encodeName(temporary).constData(), "w");
    // Captures t by reference, so it closes the file only while one is open, and does so before
    // removing it, as some systems refuse to delete an open file.
    const auto fail = [&](const char* why) {
        if (t)
            TIFFClose(t);
        QFile::remove(temporary);
        *error = QCoreApplication::translate("PictureWriter", "%1 cannot be written (%2).")
                     .arg(path, QCoreApplication::translate("PictureWriter", why));
        return false;
    };
    if (!t)
        return fail(QT_TRANSLATE_NOOP("PictureWriter", "the file cannot be made"));
    const int n = picture.channelCount();
    const bool rgb = n >= 3 && picture.channels()[0] == QLatin1String("R");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(picture.width()));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(picture.height()));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(n));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8 * sampleBytes(picture.type())));
    TIFFSetField(
        t, TIFFTAG_SAMPLEFORMAT,
        uint16_t(picture.type() == SampleType::Float32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(16));
    const int colour = rgb ? 3 : 1;
    // Samples beyond the colour ones must be declared. R, G, B, A, z gives two extras: the first
    // marked as alpha, the second unspecified.
    if (n > colour) {
        std::vector<uint16_t> extra(std::size_t(n - colour), EXTRASAMPLE_UNSPECIFIED);
        if (picture.channels()[colour] == QLatin1String("A"))
            extra[0] = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(extra.size()), extra.data());
    }
    std::vector<uint8_t> row(picture.rowBytes());
    for (int y = 0; y < picture.height(); ++y) {
        // libtiff may scramble the row it is given (byte order, predictors): a copy.
        std::copy_n(picture.row(y), row.size(), row.begin());
        // Rows go out in order from the top, since compressed strips cannot be filled at random.
        if (TIFFWriteScanline(t, row.data(), uint32_t(y), 0) < 0)
            return fail(QT_TRANSLATE_NOOP("PictureWriter", "a write failed"));
    }
    // TIFFClose returns nothing, so flushing first is what reveals a failure in the last strip.
    if (!TIFFFlush(t))
        return fail(QT_TRANSLATE_NOOP("PictureWriter", "a write failed"));
    TIFFClose(t);
    // Cleared so that a failed rename does not close the file a second time.
    t = nullptr;
    // QFile::rename does not overwrite, so the old file has to go first.
    QFile::remove(path);
    if (!QFile::rename(temporary, path))
        return fail(QT_TRANSLATE_NOOP("PictureWriter", "it cannot be put in place"));
    return true;
}

} // namespace lumenfold
