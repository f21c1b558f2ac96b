#pragma once

#include "JournalRecord.h"
#include "JournalWriter.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <memory>

namespace lumenfold {

class TextDocument;

namespace journal {

// Follows one document's edits into its journal. The journal starts with the first edit, over
// the document as it was before it; a save ends it (the next edit starts a new one over the
// saved file), and so does the document's end. A whole new text (a load, a replace of all)
// compacts it; so does a log grown past the document's size.
class DocumentJournal : public QObject {
    Q_OBJECT
public:
    // Files up to this size are copied as the journal's base, so that their edits survive a
    // change of the file on disk; larger ones are based on the file itself.
    static constexpr qint64 kCopyLimit = 4 * 1024 * 1024;
    static constexpr qint64 kMinCompactBytes = 64 * 1024;

    // Lives as long as document (it becomes its child).
    DocumentJournal(std::shared_ptr<JournalWriter> writer, TextDocument& document);
    ~DocumentJournal() override;

    bool active() const { return m_id != 0; }
    JournalWriter::Id id() const { return m_id; }

private:
    void captureBase();
    void start();
    void end();
    void grew(qint64 logBytes);
    // replaced: the document has a whole new text that no edit told.
    void compact(bool replaced = false);

    std::shared_ptr<JournalWriter> m_writer;
    QPointer<TextDocument> m_document;
    Base m_base;
    QByteArray m_baseText; // the base's copy, until the journal starts
    bool m_baseIsCopy = false;
    JournalWriter::Id m_id = 0;
    qint64 m_size = 0;
    qint64 m_logBytes = 0;
};

} // namespace journal
} // namespace lumenfold
