#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

namespace lumenfold {

// A document apart from the window that shows it: what names it (its file, or the untitled
// name of a document never saved) and every change of its text as it happens, so that a journal,
// a render queue or a test can follow a document without a widget. The document window owns one
// and feeds it; positions and lengths count bytes of the editor's text.
class TextDocument : public QObject {
    Q_OBJECT

public:
    explicit TextDocument(QObject* parent = nullptr);

    // The file last opened or saved; empty while the document has none.
    QString filePath() const { return m_filePath; }
    // "untitled.rib", "untitled.sl": the name of a document without a file.
    QString untitledName() const { return m_untitledName; }
    // The file, else the untitled name.
    QString name() const { return m_filePath.isEmpty() ? m_untitledName : m_filePath; }
    // The whole text as it is now (empty when no window provides it).
    QByteArray text() const { return m_text ? m_text() : QByteArray(); }
    // The text's length in bytes, without a copy of it.
    qint64 length() const { return m_length ? m_length() : text().size(); }

    // What the window tells the document.
    void setTextSource(std::function<QByteArray()> text) { m_text = std::move(text); }
    // What settle() runs: the window tells the changes it has not told yet.
    void setSettle(std::function<void()> settle) { m_settle = std::move(settle); }
    // Tells now every change made so far (an insertion is otherwise told from the event loop).
    void settle() {
        if (m_settle)
            m_settle();
    }
    void setLengthSource(std::function<qint64()> length) { m_length = std::move(length); }
    void setUntitledName(const QString& name) { m_untitledName = name; }
    void setFilePath(const QString& path);
    void noteInsert(qint64 position, const QByteArray& bytes);
    void noteDelete(qint64 position, qint64 length);
    void noteReplaced();
    void noteSaved(const QString& path);

signals:
    // bytes were inserted at position (an edit, an undo or a redo); told before the next change
    // and before text() answers, at the latest from the event loop.
    void textInserted(qint64 position, const QByteArray& bytes);
    // length bytes at position were deleted.
    void textDeleted(qint64 position, qint64 length);
    // The whole text was replaced without single changes (a file was loaded, a replace of all
    // occurrences): whoever follows the text reads it anew.
    void textReplaced();
    void filePathChanged(const QString& path);
    // The text was written to path and is unchanged from then on.
    void saved(const QString& path);

private:
    QString m_filePath;
    QString m_untitledName;
    std::function<QByteArray()> m_text;
    std::function<void()> m_settle;
    std::function<qint64()> m_length;
};

} // namespace lumenfold
