#include "MemoryRoom.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

namespace lumenfold {
namespace {

QByteArray readSmall(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(1 << 16);
}

void least(MemoryRoom& room, qint64 bytes, const QString& why) {
    bytes = std::max<qint64>(bytes, 0);
    if (room.bytes < 0 || bytes < room.bytes) {
        room.bytes = bytes;
        room.limitedBy = why;
    }
}

// A field of a cgroup's memory.stat, in bytes; 0 when it has none.
qint64 statField(const QByteArray& stat, QByteArrayView name) {
    for (const QByteArray& line : stat.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2 && parts[0] == name)
            return std::max<qint64>(parts[1].toLongLong(), 0);
    }
    return 0;
}

// The limits of the cgroup at path and of every one above it, within root. The usage counts
// the page cache, whose inactive part the kernel takes back before it ends a process.
void cgroupLimits(MemoryRoom& room, const QString& root, QString path, const char* limitFile,
                  const char* usageFile, const char* inactiveCache) {
    for (;;) {
        const QString dir = root + path;
        const std::optional<qint64> limit = CgroupBytes(readSmall(dir + '/' + limitFile));
        const std::optional<qint64> usage = CgroupBytes(readSmall(dir + '/' + usageFile));
        const qint64 cache = statField(readSmall(dir + "/memory.stat"), inactiveCache);
        if (limit && usage)
            least(
                room, *limit - std::max<qint64>(*usage - cache, 0),
                QCoreApplication::translate("MemoryRoom", "the memory limit of its control group"));
        if (path.isEmpty() || path == QLatin1String("/"))
            return;
        path.truncate(std::max<qsizetype>(path.lastIndexOf('/'), 0));
    }
}

} // namespace

std::optional<qint64> CgroupBytes(QByteArrayView text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    // cgroup v1 writes its "no limit" as the largest multiple of the page size.
    if (!ok || value < 0 || value >= (qint64(1) << 62))
        return std::nullopt;
    return value;
}

std::optional<qint64> AvailableBytes(QByteArrayView meminfo) {
    std::optional<qint64> available;
    qint64 swap = 0;
    for (QByteArrayView line : QByteArray(meminfo.data(), meminfo.size()).split('\n')) {
        const auto field = [&](const char* name) -> std::optional<qint64> {
            if (!line.startsWith(name))
                return std::nullopt;
            QByteArrayView rest = line.sliced(qstrlen(name)).trimmed();
            if (rest.endsWith("kB"))
                rest.chop(2);
            bool ok = false;
            const qint64 kB = rest.trimmed().toLongLong(&ok);
            return ok ? std::optional<qint64>(kB * 1024) : std::nullopt;
        };
        if (const auto value = field("MemAvailable:"))
            available = value;
        else if (const auto value = field("SwapFree:"))
            swap = *value;
    }
    if (!available)
        return std::nullopt;
    return *available + swap;
}

MemoryRoom MemoryRoom::Now(const QString& procRoot, const QString& cgroupRoot) {
    MemoryRoom room;
    if (const auto available = AvailableBytes(readSmall(procRoot + "/meminfo")))
        least(room, *available,
              QCoreApplication::translate("MemoryRoom", "the memory the system has free"));

    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const QByteArray statm = readSmall(procRoot + "/self/statm");
        const qint64 pages = statm.split(' ').value(0).toLongLong();
        least(room, qint64(limit.rlim_cur) - pages * qint64(::sysconf(_SC_PAGESIZE)),
              QCoreApplication::translate("MemoryRoom", "its address space limit"));
    }

    // "0::/path" for cgroup v2, "N:memory:/path" (or with other controllers) for v1.
    for (const QByteArray& line : readSmall(procRoot + "/self/cgroup").split('\n')) {
        const QList<QByteArray> parts = line.split(':');
        if (parts.size() < 3)
            continue;
        const QString path = QString::fromUtf8(parts.mid(2).join(':'));
        if (parts[0] == "0" && parts[1].isEmpty())
            cgroupLimits(room, cgroupRoot, path, "memory.max", "memory.current", "inactive_file");
        else if (parts[1].split(',').contains("memory"))
            cgroupLimits(room, cgroupRoot + "/memory", path, "memory.limit_in_bytes",
                         "memory.usage_in_bytes", "total_inactive_file");
    }
    return room;
}

qint64 LoadNeeds(qint64 size, qint64 lines, qint64 longestLine, bool styleBytes) {
    // The text buffer (size, with any room for editing); the line index and what Scintilla keeps
    // per line (start, fold level, line state); a layout keeps the longest line's characters,
    // styles and a position per byte with room to grow (about 6.5 bytes a byte), the document its
    // styles, and styling copies it with its styles while it runs; and some margin.
    constexpr qint64 kPerLine = 24;
    constexpr qint64 kMargin = qint64(32) << 20;
    const qint64 perLongByte = styleBytes ? 10 : 7;
    return size + lines * kPerLine + longestLine * perLongByte + kMargin;
}

} // namespace lumenfold
