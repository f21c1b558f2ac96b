#include "JournalKeeper.h"

#include "DocumentJournal.h"
#include "JournalFolder.h"
#include "TextDocument.h"

namespace lumenfold::journal {

JournalKeeper::JournalKeeper(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_folder(folder) {
    if (!JournalFolder::prepare(folder, &m_problem))
        return;
    // The writer reports from its own thread and may outlive the keeper (documents share it).
    auto relay = m_relay;
    relay->keeper = this;
    m_writer =
        std::make_shared<JournalWriter>(folder, [relay](JournalWriter::Id, const QString& why) {
            std::lock_guard lock(relay->mutex);
            if (!relay->keeper)
                return;
            // Queued to the keeper: the call is dropped with it when it is deleted first.
            QMetaObject::invokeMethod(
                relay->keeper,
                [keeper = relay->keeper, why] {
                    keeper->report(tr("Unsaved changes are not journaled: %1").arg(why));
                },
                Qt::QueuedConnection);
        });
}

JournalKeeper::~JournalKeeper() {
    std::lock_guard lock(m_relay->mutex);
    m_relay->keeper = nullptr;
}

DocumentJournal* JournalKeeper::follow(TextDocument& document) {
    if (!m_writer)
        return nullptr;
    m_documents.removeAll(nullptr);
    m_documents.append(&document);
    return new DocumentJournal(m_writer, document);
}

void JournalKeeper::flush() {
    // The edits a document has not told yet first.
    for (const QPointer<TextDocument>& document : std::as_const(m_documents)) {
        if (document)
            document->settle();
    }
    if (m_writer)
        m_writer->flush();
}

void JournalKeeper::report(const QString& message) {
    if (m_reported.contains(message))
        return;
    m_reported.insert(message);
    emit problemFound(message);
}

} // namespace lumenfold::journal
