#pragma once

#include "Picture.h"

#include <QDateTime>
#include <QString>

namespace lumenfold {

// What a picture file was when it was read: a later difference means it was rewritten.
struct FileStamp {
    qint64 size = -1;
    QDateTime modified;

    bool operator==(const FileStamp&) const = default;
    bool isValid() const { return size >= 0; }
};
FileStamp stampOf(const QString& path);

struct DecodeRequest {
    QString path;
    // The Display mode that wrote it ("rgba", "z", "rgbaz" ...), to name the channels; may be
    // empty.
    QString mode;
    // At most this many bytes of samples are kept: a larger picture is decoded at a reduced
    // size (every second, fourth ... pixel).
    std::size_t maxBytes = std::size_t(512) << 20;
};

struct DecodeResult {
    PicturePtr picture; // null on failure
    QString error;      // what failed, for the user
    QString format;     // "TIFF", "PNG" ...
    FileStamp stamp;    // the file as it was read
};

// Decodes a picture file: TIFF with libtiff in its own precision (8 and 16 bit, float, any number
// of channels, strips or tiles, contiguous or separate planes), other formats through Qt's image
// readers. Never throws; a failure is said in error. Safe to call on any thread.
DecodeResult DecodePicture(const DecodeRequest& request);

} // namespace lumenfold
