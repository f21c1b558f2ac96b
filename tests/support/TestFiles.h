#pragma once

#include <QByteArray>
#include <QString>

namespace lumenfold::testsupport {

// The whole file's bytes, or "<unreadable>" when it cannot be opened.
QByteArray readAll(const QString& path);

// Writes bytes as the whole file; a failed open or a short write fails the running test.
void writeAll(const QString& path, const QByteArray& bytes);

// Writes bytes as the whole file; true when the file opened and took all of them.
bool tryWriteAll(const QString& path, const QByteArray& bytes);

} // namespace lumenfold::testsupport
