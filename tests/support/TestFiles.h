#pragma once

#include <QByteArray>
#include <QString>

namespace lumenfold::testsupport {

// The whole file's bytes, or "<unreadable>" when it cannot be opened.
QByteArray readAll(const QString& path);

// The whole file's bytes, or none when it cannot be opened.
QByteArray readBytes(const QString& path);

// Writes bytes as the whole file; a failed open or a short write fails the running test.
void writeAll(const QString& path, const QByteArray& bytes);

// Makes the file's folder and writes bytes as the whole file; a failed open fails the running
// test.
void replaceFile(const QString& path, const QByteArray& bytes);

// Writes bytes as the whole file; true when the file opened and took all of them.
bool tryWriteAll(const QString& path, const QByteArray& bytes);

} // namespace lumenfold::testsupport
