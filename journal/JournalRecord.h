#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace lumenfold::journal {

// What a journal's edits apply to: the file as it was loaded, or a snapshot of the text (a
// compaction, a small file, an untitled document).
struct Base {
    QString path;       // the file; empty for an untitled document
    QString caption;    // the window's caption of an untitled document
    quint64 device = 0; // the file's identity and state as loaded
    quint64 inode = 0;
    qint64 size = -1; // -1: no file
    qint64 mtimeNs = 0;
    QByteArray fileHash; // SHA-256 of the file as loaded; empty until known
    QString snapshot;    // name of the snapshot file beside the journal; empty: the file
    QByteArray snapshotHash;
    qint64 snapshotSize = 0;
    qint64 ownerPid = 0;

    bool untitled() const { return path.isEmpty(); }
};

struct Edit {
    enum class Kind : quint8 { Insert = 'I', Delete = 'D' };
    Kind kind = Kind::Insert;
    qint64 position = 0;
    QByteArray bytes;  // the inserted text
    qint64 length = 0; // the deleted length
};

// The file: a magic line, then records of [u32 payload length][u32 CRC-32 of type and payload]
// [u8 type][payload], little-endian. The first record is the base; then edits and at most one
// late hash of the base file.
inline constexpr char kMagic[] = "LFJOURNAL1\n";
inline constexpr qsizetype kMagicSize = sizeof(kMagic) - 1;
inline constexpr quint32 kMaxPayload = 1u << 30;

quint32 crc32(const char* data, qsizetype size, quint32 crc = 0);

QByteArray encodeBase(const Base& base);
QByteArray encodeEdit(const Edit& edit);
QByteArray encodeFileHash(const QByteArray& hash);

// How far a journal's bytes read.
enum class ReadState {
    Whole,       // every byte belongs to a whole record
    Empty,       // nothing at all (or the magic only, without a base)
    Garbage,     // not a journal: wrong magic, or no valid base record
    Torn,        // the last record was cut short
    BadChecksum, // a record's checksum does not match; what follows it is ignored
};

struct ParsedJournal {
    ReadState state = ReadState::Empty;
    bool hasBase = false;
    Base base;
    std::vector<Edit> edits; // the whole records after the base, in order
    qint64 wholeBytes = 0;   // bytes up to the end of the last whole record
};

ParsedJournal parseJournal(const QByteArray& bytes);

// Applies edits to text in order; false (text holds the edits before the first that does not
// fit) when an edit reaches past the text.
bool applyEdits(QByteArray& text, const std::vector<Edit>& edits, qsizetype* applied = nullptr);

} // namespace lumenfold::journal

struct stat;

namespace lumenfold::journal {
// The base of a file as it is on disk now: its path, identity, size and modification time
// (no hash). size stays -1 when the file cannot be read.
Base fileBase(const QString& path);
// Whether st (of a regular file) has the device, inode, size and modification time of base.
bool sameFile(const struct stat& st, const Base& base);
} // namespace lumenfold::journal
