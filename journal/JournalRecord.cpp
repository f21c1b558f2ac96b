#include "JournalRecord.h"

#include <QDataStream>
#include <QIODevice>

#include <array>

#include <QFile>

#include <sys/stat.h>

namespace lumenfold::journal {

namespace {

enum RecordType : quint8 { TypeBase = 'B', TypeHash = 'H' };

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

void putU32(QByteArray& out, quint32 v) {
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

quint32 getU32(const char* p) {
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(p[i])) << (8 * i);
    return v;
}

void putVarint(QByteArray& out, quint64 v) {
    while (v >= 0x80) {
        out.append(char((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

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

QByteArray frame(quint8 type, const QByteArray& payload) {
    QByteArray out;
    out.reserve(9 + payload.size());
    putU32(out, quint32(payload.size()));
    quint32 crc = crc32(reinterpret_cast<const char*>(&type), 1);
    crc = crc32(payload.constData(), payload.size(), crc);
    putU32(out, crc);
    out.append(char(type));
    out.append(payload);
    return out;
}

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

bool decodeEdit(quint8 type, const QByteArray& payload, Edit& edit) {
    const char* p = payload.constData();
    const char* end = p + payload.size();
    quint64 position = 0;
    if (!getVarint(p, end, position) || position > quint64(kMaxPayload) * 4)
        return false;
    edit.position = qint64(position);
    if (type == quint8(Edit::Kind::Insert)) {
        edit.kind = Edit::Kind::Insert;
        edit.bytes = QByteArray(p, end - p);
        return !edit.bytes.isEmpty();
    }
    quint64 length = 0;
    if (!getVarint(p, end, length) || p != end || length == 0 || length > (quint64(1) << 40))
        return false;
    edit.kind = Edit::Kind::Delete;
    edit.length = qint64(length);
    return true;
}

} // namespace

quint32 crc32(const char* data, qsizetype size, quint32 crc) {
    crc = ~crc;
    for (qsizetype i = 0; i < size; ++i)
        crc = kCrcTable[(crc ^ quint8(data[i])) & 0xff] ^ (crc >> 8);
    return ~crc;
}

QByteArray encodeBase(const Base& base) {
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << quint32(1) << base.path << base.caption << base.device << base.inode << base.size
            << base.mtimeNs << base.fileHash << base.snapshot << base.snapshotHash
            << base.snapshotSize << base.ownerPid;
    }
    return frame(TypeBase, payload);
}

QByteArray encodeEdit(const Edit& edit) {
    QByteArray payload;
    putVarint(payload, quint64(edit.position));
    if (edit.kind == Edit::Kind::Insert)
        payload.append(edit.bytes);
    else
        putVarint(payload, quint64(edit.length));
    return frame(quint8(edit.kind), payload);
}

QByteArray encodeFileHash(const QByteArray& hash) {
    return frame(TypeHash, hash);
}

ParsedJournal parseJournal(const QByteArray& bytes) {
    ParsedJournal parsed;
    if (bytes.isEmpty())
        return parsed;
    if (bytes.size() < kMagicSize) {
        parsed.state = QByteArray(kMagic).startsWith(bytes) ? ReadState::Torn : ReadState::Garbage;
        return parsed;
    }
    if (!bytes.startsWith(QByteArray::fromRawData(kMagic, kMagicSize))) {
        parsed.state = ReadState::Garbage;
        return parsed;
    }
    qsizetype at = kMagicSize;
    parsed.wholeBytes = at;
    parsed.state = ReadState::Whole;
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
            ok = decodeEdit(type, payload, edit);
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
    if (!parsed.hasBase && parsed.state == ReadState::Whole)
        parsed.state = ReadState::Empty;
    return parsed;
}

bool applyEdits(QByteArray& text, const std::vector<Edit>& edits, qsizetype* applied) {
    qsizetype count = 0;
    for (const Edit& edit : edits) {
        if (edit.position < 0 || edit.position > text.size())
            break;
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
    return quint64(st.st_dev) == base.device && quint64(st.st_ino) == base.inode &&
           qint64(st.st_size) == base.size &&
           qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == base.mtimeNs;
}

Base fileBase(const QString& path) {
    Base base;
    base.path = path;
    struct stat st {};
    if (stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        base.device = quint64(st.st_dev);
        base.inode = quint64(st.st_ino);
        base.size = qint64(st.st_size);
        base.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return base;
}

} // namespace lumenfold::journal
