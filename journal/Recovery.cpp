/*
 * Rebuilds document texts from the journals in a folder. A scan locks a journal, checks and reads
 * its file, and hands the bytes to the reader, which picks a base text (the snapshot, or the file
 * on disk while it is unchanged), replays the edits onto it and counts the changed lines against
 * the disk. The lock's descriptor then moves into the resulting document and is closed with it, so
 * the lock must be taken before reading and outlive any deletion of the files. Early exits of the
 * reader leave the outcome at Lost with a note saying why.
 */
#include "Recovery.h"

#include "JournalFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QObject>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenfold::journal {

namespace {

// The whole content of an open file.
bool readFd(int fd, QByteArray* bytes) {
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    QByteArray out;
    // The size is just a hint for the buffer. The loop reads until end of file, so a file that
    // grew or shrank since fstat is still read to its end.
    out.reserve(qsizetype(st.st_size));
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        out.append(chunk, n);
    }
    *bytes = std::move(out);
    return true;
}

// The file on disk now, when it is a regular file that can be read.
bool readDiskFile(const QString& path, struct stat* st, QByteArray* bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The order matters: st must be filled before its mode is tested, and a directory, which open
    // accepts for reading, is turned away before any read.
    const bool ok = fstat(fd, st) == 0 && S_ISREG(st->st_mode) && readFd(fd, bytes);
    ::close(fd);
    return ok;
}

QString damageNote(ReadState state) {
    switch (state) {
    case ReadState::Torn:
        return QObject::tr("The journal was cut short; recovered up to its last whole record.");
    case ReadState::BadChecksum:
        return QObject::tr("A record of the journal is damaged (wrong checksum); recovered up "
                           "to the last whole record before it.");
    case ReadState::Garbage:
        return QObject::tr("The journal holds bytes that are no record; recovered up to the "
                           "last whole record before them.");
    case ReadState::Whole:
    case ReadState::Empty:
        // No note for these two: the scan takes an empty note as a sign that the journal read back
        // undamaged.
        break;
    }
    return {};
}

} // namespace

RecoveredDocument::Lock& RecoveredDocument::Lock::operator=(Lock&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (fd >= 0)
            ::close(fd);
        // The source is left with -1, so its destructor does not close the descriptor that now
        // belongs here.
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

RecoveredDocument::Lock::~Lock() {
    // Closing the descriptor releases the flock. It is -1 in a moved-from lock and in a document
    // that came straight from read().
    if (fd >= 0)
        ::close(fd);
}

void RecoveredDocument::discard() {
    // The path is cleared at the end, which makes a second call do nothing.
    if (journalPath.isEmpty())
        return;
    const QFileInfo info(journalPath);
    const QString stem = info.completeBaseName();
    // The journal goes first: if the deletion stops halfway, what remains is not listed by a scan,
    // rather than a journal without its base.
    QFile::remove(journalPath);
    // The snapshot's name comes from the journal's content, so a name that does not begin with
    // this journal's stem is left on disk.
    if (!base.snapshot.isEmpty() && base.snapshot.startsWith(stem))
        QFile::remove(info.dir().filePath(base.snapshot));
    // A copy of the base file that was made but not yet named in the journal.
    QFile::remove(info.dir().filePath(stem + QStringLiteral(".base")));
    // The lock file goes last, when no journal is left for a newly created lock file of that name
    // to guard. The descriptor in m_lock stays open until the document is destroyed.
    QFile::remove(info.dir().filePath(stem + QStringLiteral(".lock")));
    journalPath.clear();
}

RecoveredDocument RecoveryScan::read(const QString& journalPath, const QByteArray& bytes) {
    RecoveredDocument doc;
    doc.journalPath = journalPath;
    doc.lastEdited = QFileInfo(journalPath).lastModified();
    const ParsedJournal parsed = parseJournal(bytes);
    doc.readState = parsed.state;
    doc.base = parsed.base;
    if (!parsed.hasBase) {
        doc.note = parsed.state == ReadState::Empty
                       ? QObject::tr("The journal is empty: there is nothing to recover.")
                       : QObject::tr("The journal is damaged before its first whole record: "
                                     "there is nothing to recover.");
        return doc;
    }
    const Base& base = parsed.base;
    QByteArray text;
    struct stat disk {};
    QByteArray diskText;
    const bool onDisk = !base.untitled() && readDiskFile(base.path, &disk, &diskText);
    // The hash of a base file is journaled late, so it may be absent; then the comparison of the
    // file's status alone decides.
    const bool fileUnchanged =
        onDisk && sameFile(disk, base) &&
        (base.fileHash.isEmpty() ||
         QCryptographicHash::hash(diskText, QCryptographicHash::Sha256) == base.fileHash);
    if (!base.snapshot.isEmpty()) {
        const QString snapshotPath = QFileInfo(journalPath).dir().filePath(base.snapshot);
        const int fd =
            ::open(QFile::encodeName(snapshotPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        QString why;
        // The cheap checks run before the hash. A failed check can leave bytes in text, but both
        // branches for that case either overwrite it or return.
        const bool ok =
            fd >= 0 && JournalFolder::isPrivateFile(fd, &why) && readFd(fd, &text) &&
            text.size() == base.snapshotSize &&
            QCryptographicHash::hash(text, QCryptographicHash::Sha256) == base.snapshotHash;
        if (fd >= 0)
            ::close(fd);
        // A copy of the file as loaded can be done without while the file is unchanged.
        const bool copyOfFile =
            !base.untitled() && !base.fileHash.isEmpty() && base.snapshotHash == base.fileHash;
        // The snapshot and the loaded file had the same hash, and fileUnchanged has just verified
        // that hash for diskText, so both hold the same bytes.
        if (!ok && copyOfFile && fileUnchanged) {
            text = diskText;
        } else if (!ok) {
            doc.note = QObject::tr("The copy of the document the journal builds on is missing "
                                   "or damaged: there is nothing to recover.");
            return doc;
        }
    } else if (fileUnchanged) {
        text = diskText;
    } else {
        doc.note = QObject::tr("The file changed on disk after the edits were made, and the "
                               "journal holds only the edits: they cannot be recovered onto it.");
        return doc;
    }
    // Edits are applied to text in place. A misfit takes precedence over the parser's damage note,
    // since it is what ended the replay.
    if (!applyEdits(text, parsed.edits, &doc.edits))
        doc.note = QObject::tr("An edit of the journal does not fit its document; recovered up "
                               "to the edit before it.");
    else
        doc.note = damageNote(parsed.state);
    // ChangedBase implies a snapshot: without one, a changed file has already returned above.
    doc.outcome = (base.untitled() || fileUnchanged) ? RecoveredDocument::Outcome::Text
                                                     : RecoveredDocument::Outcome::ChangedBase;
    // This must precede the move of text. With no file on disk the old side is empty, so "a\nb\n"
    // counts as 2 added and 0 removed.
    countChangedLines(onDisk ? diskText : QByteArray(), text, &doc.linesAdded, &doc.linesRemoved);
    doc.text = std::move(text);
    return doc;
}

std::vector<RecoveredDocument> RecoveryScan::scan(const QString& folder, QStringList* refused) {
    std::vector<RecoveredDocument> found;
    const QDir dir(folder);
    const QStringList journals =
        dir.entryList({QStringLiteral("*.journal")}, QDir::Files | QDir::System, QDir::Time);
    for (const QString& name : journals) {
        const QString path = dir.filePath(name);
        const QString lockPath =
            dir.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".lock"));
        // O_CREAT lets a journal whose lock file is gone be locked too; O_NOFOLLOW makes a
        // symbolic link fail and be refused.
        const int lockFd = ::open(QFile::encodeName(lockPath).constData(),
                                  O_CREAT | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
        QString why;
        if (lockFd < 0 || !JournalFolder::isPrivateFile(lockFd, &why)) {
            if (lockFd >= 0)
                ::close(lockFd);
            if (refused)
                refused->append(path);
            continue;
        }
        // LOCK_NB returns at once instead of waiting for a running owner. Locking comes before the
        // journal is opened, so its writer is gone by the time it is read.
        if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
            ::close(lockFd); // its lumenfold still runs
            continue;
        }
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        QByteArray bytes;
        if (fd < 0 || !JournalFolder::isPrivateFile(fd, &why) || !readFd(fd, &bytes)) {
            if (fd >= 0)
                ::close(fd);
            ::close(lockFd);
            if (refused)
                refused->append(path);
            continue;
        }
        ::close(fd);
        RecoveredDocument doc = read(path, bytes);
        // From here the document owns lockFd, so the paths below must not close it themselves.
        doc.m_lock.fd = lockFd;
        // A journal whose text is what the disk (or a new document) holds offers nothing.
        bool nothing = false;
        // A Lost document or one with a note is kept for the user to see. An untitled one with no
        // edits is dropped just for .snap1: a compaction moves the text into a later snapshot and
        // empties the log, so .snap2 with 0 edits may hold real work.
        if (doc.outcome != RecoveredDocument::Outcome::Lost && doc.note.isEmpty()) {
            nothing = doc.base.untitled()
                          ? doc.edits == 0 && doc.base.snapshot.endsWith(QStringLiteral(".snap1"))
                          : doc.outcome == RecoveredDocument::Outcome::Text &&
                                doc.linesAdded == 0 && doc.linesRemoved == 0;
        }
        if (nothing) {
            doc.discard();
            continue;
        }
        found.push_back(std::move(doc));
    }
    return found;
}

// Example: "a\nb\nc\n" to "a\nx\nc\n" gives start 2 and a raw tail of 3, cut to 2 so that it
// begins at "c"; "b" against "x" remains, +1 and -1.
void countChangedLines(const QByteArray& before, const QByteArray& after, int* added,
                       int* removed) {
    // The common start and end, in whole lines, are unchanged; of the lines between, those that
    // the other side lacks count (as a diff counts them, without the order of moved lines).
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype start = 0;
    while (start < shorter && before[start] == after[start])
        ++start;
    while (start > 0 && before[start - 1] != '\n')
        --start;
    qsizetype tail = 0;
    // The limit keeps the tail from overlapping the common start: "a\n" to "a\na\n" has start 2
    // and tail 0, so one line is added.
    while (tail < shorter - start &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    const auto lineStarts = [&tail](const QByteArray& text) {
        const qsizetype at = text.size() - tail;
        return at == 0 || text[at - 1] == '\n';
    };
    // Both sides must begin a line here, as equal bytes can start mid-line in one text and at a
    // line start in the other.
    while (tail > 0 && !(lineStarts(before) && lineStarts(after)))
        --tail;
    const auto lines = [start, tail](const QByteArray& text) {
        std::vector<QByteArrayView> out;
        const qsizetype end = text.size() - tail;
        for (qsizetype at = start; at < end;) {
            qsizetype next = text.indexOf('\n', at);
            // A last line without a newline ends at end. The views point into the caller's arrays,
            // which outlive them.
            next = next < 0 || next >= end ? end : next + 1;
            out.emplace_back(text.constData() + at, next - at);
            at = next;
        }
        return out;
    };
    // Counts copies of equal lines, so two before and one after leave one removed.
    QHash<QByteArrayView, int> unmatched;
    for (const QByteArrayView line : lines(before))
        ++unmatched[line];
    int plus = 0;
    int minus = 0;
    for (const QByteArrayView line : lines(after)) {
        auto found = unmatched.find(line);
        if (found != unmatched.end() && found.value() > 0)
            --found.value();
        else
            ++plus;
    }
    for (const int count : std::as_const(unmatched))
        minus += count;
    *added = plus;
    *removed = minus;
}

} // namespace lumenfold::journal
