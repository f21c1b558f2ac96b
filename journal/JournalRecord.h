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

// The file: the magic line, then records of [varint header][u32 CRC-32 of header and body]
// [body], the header being the body's length times two, plus one when the body is nothing but
// text that goes on where the last insert ended (typing). Any other body is a run of items, each
// a type byte and its fields in varints: the base (B, first and only in the first record), the
// late hash of the base file (H), the late copy of the base file (C: name, hash and size of the
// snapshot), an insert (I: position, length, bytes), a delete (D: position,
// length) and an append (A: length, bytes; at the end of the last insert). The end of the last
// insert moves with the text as a caret does. The writer makes one record of each journal's
// edits of a batch.
inline constexpr char kMagic[] = "LFJOURNAL2\n";
inline constexpr qsizetype kMagicSize = sizeof(kMagic) - 1;
// Journals of the first format (a record per edit: [u32 length][u32 CRC-32][u8 type][payload])
// that a crash left behind are still read.
inline constexpr char kMagicV1[] = "LFJOURNAL1\n";
inline constexpr quint32 kMaxPayload = 1u << 30;

quint32 crc32(const char* data, qsizetype size, quint32 crc = 0);

// The journal's head: the magic line and the base record.
QByteArray encodeHead(const Base& base);
// One record of edits, in order. insertEnd is where the journal's last insert ended (-1: none,
// as after the head); it is moved past these edits.
QByteArray encodeEdits(const std::vector<Edit>& edits, qint64& insertEnd);
// The late hash of the base file; with copy, also where a copy of the file as loaded is
// (copy->snapshot, snapshotHash and snapshotSize).
QByteArray encodeFileHash(const QByteArray& hash, const Base* copy = nullptr);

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
