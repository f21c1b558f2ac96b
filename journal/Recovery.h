#pragma once

#include "JournalRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace lumenfold::journal {

// One journal left behind by a lumenfold that is gone, read back. While it exists it holds the
// journal's lock, so that no other running copy offers the same journal.
class RecoveredDocument {
public:
    enum class Outcome {
        Text,        // text holds the document as last journaled
        ChangedBase, // the file changed since: text is to open as a new untitled document
        Lost,        // nothing can be rebuilt (see note)
    };

    Outcome outcome = Outcome::Lost;
    Base base;
    QString journalPath;
    QDateTime lastEdited;
    QByteArray text;
    ReadState readState = ReadState::Empty;
    qsizetype edits = 0; // edits applied
    int linesAdded = 0;  // against the file on disk (an untitled document: against nothing)
    int linesRemoved = 0;
    QString note; // what was damaged or why nothing can be rebuilt; empty when all is well

    // The path, else the caption of an untitled document.
    QString name() const { return base.untitled() ? base.caption : base.path; }
    // Deletes the journal and its snapshot.
    void discard();

private:
    friend class RecoveryScan;
    // The journal's lock: held while the document exists, and moved with it.
    struct Lock {
        int fd = -1;
        Lock() = default;
        Lock(Lock&& other) noexcept
            : fd(std::exchange(other.fd, -1)) {}
        Lock& operator=(Lock&& other) noexcept;
        ~Lock();
    };
    Lock m_lock;
};

// Finds the journals in a folder whose owners are gone, and rebuilds their text.
class RecoveryScan {
public:
    // Journals of running copies (locked) are left alone; journals that are not private files of
    // this user are refused (named in refused). Journals with nothing to recover (no whole base
    // record, no edits) are deleted.
    static std::vector<RecoveredDocument> scan(const QString& folder,
                                               QStringList* refused = nullptr);
    // Reads one journal whose lock is held; public for tests.
    static RecoveredDocument read(const QString& journalPath, const QByteArray& bytes);
};

// Lines a change adds and removes, counted over the lines between the common start and end.
void countChangedLines(const QByteArray& before, const QByteArray& after, int* added, int* removed);

} // namespace lumenfold::journal
