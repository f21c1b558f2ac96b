#pragma once

#include "JournalWriter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>

namespace lumenfold {

class TextDocument;

namespace journal {

class DocumentJournal;

// The journals of one running lumenfold: a writer over the journal folder and one
// DocumentJournal per followed document. Journaling is off when the folder is unfit (problem()
// says why); a journal that cannot be written is reported once, and editing goes on.
class JournalKeeper : public QObject {
    Q_OBJECT
public:
    explicit JournalKeeper(const QString& folder, QObject* parent = nullptr);
    ~JournalKeeper() override;

    bool enabled() const { return bool(m_writer); }
    const QString& folder() const { return m_folder; }
    const QString& problem() const { return m_problem; }
    // Journals the document's edits from now on; null when journaling is off.
    DocumentJournal* follow(TextDocument& document);
    // Waits until every edit so far is on disk.
    void flush();
    JournalWriter* writer() const { return m_writer.get(); }

signals:
    // A problem with the journals, each one once, on the keeper's thread.
    void problemFound(const QString& message);

private:
    void report(const QString& message);

    struct Relay {
        std::mutex mutex;
        JournalKeeper* keeper = nullptr;
    };

    std::shared_ptr<Relay> m_relay = std::make_shared<Relay>();
    QList<QPointer<TextDocument>> m_documents;
    QString m_folder;
    QString m_problem;
    QSet<QString> m_reported;
    std::shared_ptr<JournalWriter> m_writer;
};

} // namespace journal
} // namespace lumenfold
