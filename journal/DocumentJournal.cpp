#include "DocumentJournal.h"

#include "TextDocument.h"

namespace lumenfold::journal {

namespace {
// What an edit adds to the journal beyond its text, at most: a record's frame, a type, a
// position and a length (typing joined into one record adds much less).
constexpr qint64 kRecordOverhead = 12;
} // namespace

DocumentJournal::DocumentJournal(std::shared_ptr<JournalWriter> writer, TextDocument& document)
    : QObject(&document)
    , m_writer(std::move(writer))
    , m_document(&document) {
    captureBase();
    connect(&document, &TextDocument::textInserted, this,
            [this](qint64 position, const QByteArray& bytes) {
                start();
                m_writer->insert(m_id, position, bytes);
                m_size += bytes.size();
                grew(bytes.size() + kRecordOverhead);
            });
    connect(&document, &TextDocument::textDeleted, this, [this](qint64 position, qint64 length) {
        start();
        m_writer->remove(m_id, position, length);
        m_size -= length;
        grew(kRecordOverhead);
    });
    connect(&document, &TextDocument::textReplaced, this, [this] {
        if (active())
            compact(true);
        else
            captureBase();
    });
    connect(&document, &TextDocument::saved, this, [this] {
        end();
        captureBase();
    });
}

DocumentJournal::~DocumentJournal() {
    end();
}

void DocumentJournal::captureBase() {
    const QString path = m_document->filePath();
    m_size = m_document->length();
    if (path.isEmpty()) {
        m_base = Base{};
        m_base.caption = m_document->untitledName();
    } else {
        m_base = fileBase(path);
    }
    // A file whose text is not the editor's (it failed to load, or changed meanwhile) can only
    // be a base as a copy.
    m_baseIsCopy = path.isEmpty() || m_size <= kCopyLimit || m_base.size != m_size;
    m_baseText = m_baseIsCopy ? m_document->text() : QByteArray();
}

void DocumentJournal::start() {
    if (active())
        return;
    m_id = m_writer->open(m_base, m_baseIsCopy ? std::optional(m_baseText) : std::nullopt);
    m_baseText = QByteArray();
    m_logBytes = 0;
}

void DocumentJournal::end() {
    if (!active())
        return;
    m_writer->close(m_id);
    m_id = 0;
}

void DocumentJournal::grew(qint64 logBytes) {
    m_logBytes += logBytes;
    if (m_logBytes > std::max(m_size, kMinCompactBytes))
        compact();
}

void DocumentJournal::compact(bool replaced) {
    const QByteArray text = m_document->text();
    m_size = text.size();
    m_writer->compact(m_id, m_base, text, replaced);
    m_logBytes = 0;
}

} // namespace lumenfold::journal
