#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace lumenfold {

// The memory this process may still take before a limit ends it, from each limit that applies:
// its address-space limit (RLIMIT_AS) against the address space it has, the limit of its memory
// cgroup and of every cgroup above it against their use (cgroup v2 and v1), and the memory the
// system has available (MemAvailable and free swap). The least of them counts.
struct MemoryRoom {
    qint64 bytes = -1; // -1: no limit known
    QString limitedBy; // which limit gives bytes, as words for a message

    // Read from the running system; procRoot and cgroupRoot replace /proc and /sys/fs/cgroup.
    static MemoryRoom Now(const QString& procRoot = QStringLiteral("/proc"),
                          const QString& cgroupRoot = QStringLiteral("/sys/fs/cgroup"));
};

// A number of bytes from a cgroup file ("max" and v1's "no limit" give none).
std::optional<qint64> CgroupBytes(QByteArrayView text);
// MemAvailable plus SwapFree of /proc/meminfo, in bytes.
std::optional<qint64> AvailableBytes(QByteArrayView meminfo);

// What a load of a file takes in memory: its text buffer (size bytes), the line index, and the
// layout of its longest line (with that line's styles when the document has them).
qint64 LoadNeeds(qint64 size, qint64 lines, qint64 longestLine, bool styleBytes);

} // namespace lumenfold
