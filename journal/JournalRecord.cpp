/*
 * Encodes a document's edits as a binary journal, reads it back and replays it on a text. A
 * journal is a magic, a record with the base the edits start from, and then checksummed records of
 * edits. Writing uses the second format alone, while parseJournal reads both and stops at the
 * first bad record, keeping what came before. Writer and reader each track insertEnd, the end of
 * the last insert, through moveInsertEnd; an append stores no position, so the two must move in
 * step or text lands in the wrong place.
 */
#include "JournalRecord.h"

#include <QDataStream>
#include <QIODevice>

#include <array>

#include <QFile>

#include <sys/stat.h>

namespace lumenfold::journal {

namespace {

// These bytes share one space with the values of Edit::Kind, which are written as types too, so no
// two may be equal.
enum RecordType : quint8 { TypeBase = 'B', TypeHash = 'H', TypeCopy = 'C', TypeAppend = 'A' };

constexpr std::array<quint32, 256> makeCrcTable() {
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<quint32, 256> kCrcTable = makeCrcTable();

// Limits on what is read back, tested while the value is still unsigned, before the cast to
// qint64; a larger one makes the record garbage.
constexpr quint64 kMaxPosition = quint64(kMaxPayload) * 4;
constexpr quint64 kMaxDelete = quint64(1) << 40;

void putU32(QByteArray& out, quint32 v) {
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

quint32 getU32(const char* p) {
    quint32 v = 0;
    // The cast to quint8 comes first: a negative char would be sign-extended and spill ones into
    // the higher bytes.
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(p[i])) << (8 * i);
    return v;
}

// Seven bits a byte, lowest first, the top bit set while more follow: 300 becomes 0xAC 0x02, and a
// value below 128 takes one byte.
void putVarint(QByteArray& out, quint64 v) {
    while (v >= 0x80) {
        out.append(char((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

// Reads at most ten bytes. On failure p has still moved, which parseV2 uses to tell input that ran
// out from a number that does not end.
bool getVarint(const char*& p, const char* end, quint64& v) {
    v = 0;
    for (int shift = 0; shift < 64 && p < end; shift += 7) {
        const quint8 b = quint8(*p++);
        v |= quint64(b & 0x7f) << shift;
        if (!(b & 0x80))
            return true;
    }
    return false;
}

// Stream version and field order must match encodeHead exactly, since the stream carries no field
// names.
bool decodeBase(const QByteArray& payload, Base& base) {
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 version = 0;
    in >> version;
    if (version != 1)
        return false;
    in >> base.path >> base.caption >> base.device >> base.inode >> base.size >> base.mtimeNs >>
        base.fileHash >> base.snapshot >> base.snapshotHash >> base.snapshotSize >> base.ownerPid;
    return in.status() == QDataStream::Ok;
}

// The first format's record of one edit.
bool decodeEditV1(quint8 type, const QByteArray& payload, Edit& edit) {
    const char* p = payload.constData();
    const char* end = p + payload.size();
    quint64 position = 0;
    if (!getVarint(p, end, position) || position > kMaxPosition)
        return false;
    edit.position = qint64(position);
    if (type == quint8(Edit::Kind::Insert)) {
        edit.kind = Edit::Kind::Insert;
        edit.bytes = QByteArray(p, end - p);
        return !edit.bytes.isEmpty();
    }
    quint64 length = 0;
    if (!getVarint(p, end, length) || p != end || length == 0 || length > kMaxDelete)
        return false;
    edit.kind = Edit::Kind::Delete;
    edit.length = qint64(length);
    return true;
}

// Where the last insert ends after edit: past an insert; a delete moves it as it moves a caret.
void moveInsertEnd(qint64& insertEnd, const Edit& edit) {
    // With the end at 10, deleting 3 at 4 gives 7; deleting 5 at 8 spans it and gives 8; a delete
    // at or after 10 leaves it. The start value -1, no insert yet, stays -1 through deletes.
    if (edit.kind == Edit::Kind::Insert)
        insertEnd = edit.position + edit.bytes.size();
    else if (insertEnd >= edit.position + edit.length)
        insertEnd -= edit.length;
    else if (insertEnd > edit.position)
        insertEnd = edit.position;
}

QByteArray record(const QByteArray& body, bool plainAppend) {
    QByteArray out;
    // The lowest bit carries the flag, the rest the length: a plain append of 3 bytes has the word
    // 7, any other body of 3 bytes 6.
    putVarint(out, quint64(body.size()) * 2 + (plainAppend ? 1 : 0));
    // The checksum runs over the length word as well as the body, so a changed flag or length does
    // not match either.
    const quint32 crc = crc32(body.constData(), body.size(), crc32(out.constData(), out.size()));
    putU32(out, crc);
    out.append(body);
    return out;
}

void putBytes(QByteArray& out, const QByteArray& bytes) {
    putVarint(out, quint64(bytes.size()));
    out.append(bytes);
}

bool getBytes(const char*& p, const char* end, QByteArray& bytes) {
    quint64 length = 0;
    if (!getVarint(p, end, length) || length > quint64(end - p))
        return false;
    bytes = QByteArray(p, qsizetype(length));
    p += length;
    return true;
}

// The items of one record's body: the base of the first record, or edits (and a late hash and
// copy of the base file); false on anything malformed.
bool decodeItems(const char* p, const char* end, ParsedJournal& parsed, qint64& insertEnd,
                 std::vector<Edit>& edits, QByteArray& hash, Base& copy) {
    // The first record must be one base item and nothing else; no edit is accepted before it.
    if (!parsed.hasBase) {
        QByteArray payload;
        parsed.hasBase = p < end && quint8(*p++) == TypeBase && getBytes(p, end, payload) &&
                         p == end && decodeBase(payload, parsed.base);
        return parsed.hasBase;
    }
    while (p < end) {
        const quint8 type = quint8(*p++);
        Edit edit;
        quint64 position = 0;
        quint64 length = 0;
        bool ok = false;
        if (type == TypeHash) {
            if (!getBytes(p, end, hash))
                return false;
            continue;
        }
        if (type == TypeCopy) {
            QByteArray name;
            quint64 size = 0;
            if (!getBytes(p, end, name) || name.isEmpty() || !getBytes(p, end, copy.snapshotHash) ||
                !getVarint(p, end, size) || size > kMaxPosition)
                return false;
            copy.snapshot = QString::fromUtf8(name);
            copy.snapshotSize = qint64(size);
            continue;
        }
        // An append needs an earlier insert, hence insertEnd >= 0. Neither insert branch sets
        // edit.kind; both count on its default being Insert.
        if (type == TypeAppend) {
            edit.position = insertEnd;
            ok = insertEnd >= 0 && getBytes(p, end, edit.bytes) && !edit.bytes.isEmpty();
        } else if (type == quint8(Edit::Kind::Insert)) {
            ok = getVarint(p, end, position) && position <= kMaxPosition &&
                 getBytes(p, end, edit.bytes) && !edit.bytes.isEmpty();
            edit.position = qint64(position);
        } else if (type == quint8(Edit::Kind::Delete)) {
            ok = getVarint(p, end, position) && position <= kMaxPosition &&
                 getVarint(p, end, length) && length > 0 && length <= kMaxDelete;
            edit.kind = Edit::Kind::Delete;
            edit.position = qint64(position);
            edit.length = qint64(length);
        }
        if (!ok)
            return false;
        moveInsertEnd(insertEnd, edit);
        edits.push_back(std::move(edit));
    }
    return true;
}

// Each record has 9 bytes ahead of its payload: length, checksum and type. The checksum covers
// type and payload, not the length.
void parseV1(const QByteArray& bytes, ParsedJournal& parsed) {
    qsizetype at = kMagicSize;
    while (at < bytes.size()) {
        if (bytes.size() - at < 9) {
            parsed.state = ReadState::Torn;
            break;
        }
        const quint32 length = getU32(bytes.constData() + at);
        const quint32 crc = getU32(bytes.constData() + at + 4);
        const quint8 type = quint8(bytes[at + 8]);
        if (length > kMaxPayload) {
            parsed.state = ReadState::Garbage;
            break;
        }
        if (bytes.size() - at - 9 < qsizetype(length)) {
            parsed.state = ReadState::Torn;
            break;
        }
        const char* payloadData = bytes.constData() + at + 9;
        if (crc32(payloadData, length, crc32(reinterpret_cast<const char*>(&type), 1)) != crc) {
            parsed.state = ReadState::BadChecksum;
            break;
        }
        const QByteArray payload = QByteArray::fromRawData(payloadData, length);
        bool ok = false;
        if (!parsed.hasBase) {
            ok = type == TypeBase && decodeBase(payload, parsed.base);
            parsed.hasBase = ok;
        } else if (type == TypeHash) {
            parsed.base.fileHash = QByteArray(payloadData, length);
            ok = true;
        } else if (type == quint8(Edit::Kind::Insert) || type == quint8(Edit::Kind::Delete)) {
            Edit edit;
            ok = decodeEditV1(type, payload, edit);
            if (ok)
                parsed.edits.push_back(std::move(edit));
        }
        if (!ok) {
            parsed.state = ReadState::Garbage;
            break;
        }
        at += 9 + length;
        parsed.wholeBytes = at;
    }
}

void parseV2(const QByteArray& bytes, ParsedJournal& parsed) {
    const char* const data = bytes.constData();
    const char* const end = data + bytes.size();
    const char* p = data + kMagicSize;
    qint64 insertEnd = -1;
    while (p < end) {
        const char* const header = p;
        quint64 word = 0;
        if (!getVarint(p, end, word)) {
            // Input that ended inside the word is a write cut short; bytes left over mean that ten
            // in a row all asked for more.
            parsed.state = p == end ? ReadState::Torn : ReadState::Garbage;
            break;
        }
        const quint64 length = word >> 1;
        const bool plainAppend = word & 1;
        if (length > kMaxPayload) {
            parsed.state = ReadState::Garbage;
            break;
        }
        // The test for 4 comes first: without it end - p - 4 could be negative and turn huge as
        // quint64.
        if (end - p < 4 || quint64(end - p - 4) < length) {
            parsed.state = ReadState::Torn;
            break;
        }
        const quint32 crc = getU32(p);
        const char* const body = p + 4;
        if (crc32(body, qsizetype(length), crc32(header, p - header)) != crc) {
            parsed.state = ReadState::BadChecksum;
            break;
        }
        // A record counts whole or not at all.
        std::vector<Edit> edits;
        QByteArray hash;
        Base copy;
        // decodeItems moves this copy as it goes and may fail midway; insertEnd takes it over only
        // once the whole record has been read.
        qint64 movedEnd = insertEnd;
        bool ok = false;
        if (plainAppend) {
            ok = parsed.hasBase && insertEnd >= 0 && length > 0;
            edits.push_back(
                Edit{Edit::Kind::Insert, insertEnd, QByteArray(body, qsizetype(length)), 0});
            movedEnd = insertEnd + qint64(length);
        } else {
            ok = decodeItems(body, body + length, parsed, movedEnd, edits, hash, copy);
        }
        if (!ok) {
            parsed.state = ReadState::Garbage;
            break;
        }
        insertEnd = movedEnd;
        if (!hash.isEmpty())
            parsed.base.fileHash = hash;
        if (!copy.snapshot.isEmpty()) {
            parsed.base.snapshot = copy.snapshot;
            parsed.base.snapshotHash = copy.snapshotHash;
            parsed.base.snapshotSize = copy.snapshotSize;
        }
        parsed.edits.insert(parsed.edits.end(), std::make_move_iterator(edits.begin()),
                            std::make_move_iterator(edits.end()));
        p = body + length;
        // The end of the last good record, counted from the start of the file; nothing after it
        // was taken in.
        parsed.wholeBytes = p - data;
    }
}

} // namespace

// Inverts on the way in and out, so a result passed back as crc continues the sum: header then
// body gives the same as both in one run.
quint32 crc32(const char* data, qsizetype size, quint32 crc) {
    crc = ~crc;
    for (qsizetype i = 0; i < size; ++i)
        crc = kCrcTable[(crc ^ quint8(data[i])) & 0xff] ^ (crc >> 8);
    return ~crc;
}

QByteArray encodeHead(const Base& base) {
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << quint32(1) << base.path << base.caption << base.device << base.inode << base.size
            << base.mtimeNs << base.fileHash << base.snapshot << base.snapshotHash
            << base.snapshotSize << base.ownerPid;
    }
    QByteArray body(1, char(TypeBase));
    putBytes(body, payload);
    return QByteArray(kMagic, kMagicSize) + record(body, false);
}

// insertEnd is the caller's, carried from record to record; for a new journal it must start at -1
// as in parseV2. Empty inserts and deletes of length 0 must not be passed, as the reader takes
// them for garbage.
QByteArray encodeEdits(const std::vector<Edit>& edits, qint64& insertEnd) {
    if (edits.empty())
        return {};
    QByteArray body;
    QByteArray appended; // the body while it is nothing but appends
    // With insertEnd at 7, "ab" at 7 and "c" at 9 make one record whose body is just abc; a single
    // edit of another sort in the batch switches the whole record to typed items.
    bool plainAppend = true;
    for (const Edit& edit : edits) {
        if (edit.kind == Edit::Kind::Insert && edit.position == insertEnd) {
            body.append(char(TypeAppend));
            putBytes(body, edit.bytes);
            appended.append(edit.bytes);
        } else if (edit.kind == Edit::Kind::Insert) {
            plainAppend = false;
            body.append(char(Edit::Kind::Insert));
            putVarint(body, quint64(edit.position));
            putBytes(body, edit.bytes);
        } else {
            plainAppend = false;
            body.append(char(Edit::Kind::Delete));
            putVarint(body, quint64(edit.position));
            putVarint(body, quint64(edit.length));
        }
        moveInsertEnd(insertEnd, edit);
    }
    return plainAppend ? record(appended, true) : record(body, false);
}

// The copy's snapshot name must not be empty, or decodeItems rejects the record.
QByteArray encodeFileHash(const QByteArray& hash, const Base* copy) {
    QByteArray body(1, char(TypeHash));
    putBytes(body, hash);
    if (copy) {
        body.append(char(TypeCopy));
        putBytes(body, copy->snapshot.toUtf8());
        putBytes(body, copy->snapshotHash);
        putVarint(body, quint64(copy->snapshotSize));
    }
    return record(body, false);
}

ParsedJournal parseJournal(const QByteArray& bytes) {
    ParsedJournal parsed;
    if (bytes.isEmpty())
        return parsed;
    const QByteArray v1 = QByteArray::fromRawData(kMagicV1, kMagicSize);
    const QByteArray v2 = QByteArray::fromRawData(kMagic, kMagicSize);
    // Too short for a magic: the beginning of either one is a file cut off at its start, anything
    // else is no journal.
    if (bytes.size() < kMagicSize) {
        parsed.state =
            v1.startsWith(bytes) || v2.startsWith(bytes) ? ReadState::Torn : ReadState::Garbage;
        return parsed;
    }
    const bool first = bytes.startsWith(v1);
    if (!first && !bytes.startsWith(v2)) {
        parsed.state = ReadState::Garbage;
        return parsed;
    }
    parsed.wholeBytes = kMagicSize;
    parsed.state = ReadState::Whole;
    if (first)
        parseV1(bytes, parsed);
    else
        parseV2(bytes, parsed);
    // A magic with nothing after it is Empty, while a first record that broke keeps its own state.
    if (!parsed.hasBase && parsed.state == ReadState::Whole)
        parsed.state = ReadState::Empty;
    return parsed;
}

// Changes text in place and stops at the first edit that does not fit; those before it stay
// applied and are counted.
bool applyEdits(QByteArray& text, const std::vector<Edit>& edits, qsizetype* applied) {
    qsizetype count = 0;
    for (const Edit& edit : edits) {
        if (edit.position < 0 || edit.position > text.size())
            break;
        // Deleting 2 at 2 from abc stops the replay, as only 3 - 2 = 1 byte is left there.
        // Subtracting, not adding, keeps a huge length from overflowing.
        if (edit.kind == Edit::Kind::Insert)
            text.insert(edit.position, edit.bytes);
        else if (edit.length <= text.size() - edit.position)
            text.remove(edit.position, edit.length);
        else
            break;
        ++count;
    }
    if (applied)
        *applied = count;
    return count == qsizetype(edits.size());
}

bool sameFile(const struct stat& st, const Base& base) {
    // The time must be built as in fileBase, in nanoseconds: 5 s and 7 ns give 5000000007 in both.
    return quint64(st.st_dev) == base.device && quint64(st.st_ino) == base.inode &&
           qint64(st.st_size) == base.size &&
           qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == base.mtimeNs;
}

Base fileBase(const QString& path) {
    Base base;
    base.path = path;
    struct stat st {};
    // A path that cannot be looked up or is no regular file gives a base with the path alone; the
    // other fields keep their defaults.
    if (stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        base.device = quint64(st.st_dev);
        base.inode = quint64(st.st_ino);
        base.size = qint64(st.st_size);
        base.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return base;
}

} // namespace lumenfold::journal
