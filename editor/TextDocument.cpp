#include "TextDocument.h"

namespace lumenfold {

TextDocument::TextDocument(QObject* parent)
    : QObject(parent) {}

void TextDocument::setFilePath(const QString& path) {
    if (path == m_filePath)
        return;
    m_filePath = path;
    emit filePathChanged(path);
}

void TextDocument::noteInsert(qint64 position, const QByteArray& bytes) {
    if (!bytes.isEmpty())
        emit textInserted(position, bytes);
}

void TextDocument::noteDelete(qint64 position, qint64 length) {
    if (length > 0)
        emit textDeleted(position, length);
}

void TextDocument::noteReplaced() {
    emit textReplaced();
}

void TextDocument::noteSaved(const QString& path) {
    setFilePath(path);
    emit saved(path);
}

} // namespace lumenfold
