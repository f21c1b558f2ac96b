#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

namespace lumenfold {

// Why a file of this type (st_mode) is not a regular file, as a sentence naming the path:
// "/dev/zero is a device, not a regular file". Empty for a regular file.
QString notRegularFileReason(const QString& path, mode_t mode);

// Opens path for reading when it names a regular file (links followed). A FIFO, a device or a
// socket is refused without being read or waited on: opening a FIFO that has no writer would
// block, and a device such as /dev/zero never ends. False with the reason in *why.
bool openRegularFile(QFile& file, const QString& path, QString* why);

// Whether two stats describe the same file unchanged: same device and inode, same size, same
// time of last change.
bool sameFileVersion(const struct stat& a, const struct stat& b);

} // namespace lumenfold
