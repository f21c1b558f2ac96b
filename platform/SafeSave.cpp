#include "SafeSave.h"

#include "Error.h"
#include "PrivateTempFolder.h"
#include "RegularFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace lumenfold {

namespace {

constexpr int kMaxLinkDepth = 40;
constexpr qint64 kCopyChunk = 1 << 20;
// A large save goes to the file in pieces this size, each handed to the disk as it is written.
constexpr qint64 kWritePiece = qint64(8) << 20;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Follows symbolic links to the file they finally name; a dangling link gives the path it names.
bool resolveLinks(const QString& path, QString* target, QString* error) {
    QFileInfo info(path);
    for (int depth = 0; info.isSymLink(); ++depth) {
        if (depth == kMaxLinkDepth) {
            *error = QStringLiteral("%1: too many levels of symbolic links").arg(path);
            return false;
        }
        info.setFile(info.symLinkTarget());
    }
    *target = info.absoluteFilePath();
    return true;
}

// Copies everything from one open device to another; false with the reason on a failure.
bool copyAll(QIODevice& from, QIODevice& to, QString* error) {
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = from.read(buffer.data(), buffer.size());
        if (got < 0) {
            *error = from.errorString();
            return false;
        }
        if (got == 0)
            return true;
        if (to.write(buffer.constData(), got) != got) {
            *error = to.errorString();
            return false;
        }
    }
}

bool syncFile(QFileDevice& file, QString* error) {
    if (!file.flush()) {
        *error = file.errorString();
        return false;
    }
    if (::fsync(file.handle()) != 0) {
        *error = systemError(errno);
        return false;
    }
    return true;
}

// Where the backup of an in-place save of target goes, as path prefixes followed by six random
// characters: beside the file, else in the user's private temporary folder under a name made
// from its path. The shared temporary folder, where earlier versions put it, is still searched
// for leftovers.
QStringList backupPrefixes(const QString& target) {
    const QFileInfo info(target);
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(target), QCryptographicHash::Sha1).toHex();
    const QString name = info.fileName() + QStringLiteral(".backup-") +
                         QString::fromLatin1(hash.left(16)) + QLatin1Char('-');
    QStringList prefixes{info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                         QStringLiteral(".backup-")};
    try {
        prefixes << PrivateTempFolder::forTools().filePath(name);
    } catch (const Error&) {
        // No private folder to be had: the backup can only go beside the file.
    }
    prefixes << QDir::tempPath() + QLatin1Char('/') + name;
    return prefixes;
}

// The number of places of backupPrefixes where a new backup may go: beside the file and the
// private folder, never the shared one.
qsizetype backupPlaces(const QStringList& prefixes) {
    return prefixes.size() - 1;
}

constexpr int kRandomPart = 6; // the XXXXXX of a QTemporaryFile template

// From this size on, the file a save replaces is released on another thread.
constexpr qint64 kReleaseAsideSize = qint64(8) << 20;

// Holds the file a rename is about to replace, so that the rename does not free its blocks:
// freeing a large file takes the file system tens of milliseconds, which the save need not wait
// for. The last reference goes on another thread, after the new content is in place.
class OldContentRelease {
public:
    OldContentRelease(const QString& path, qint64 size) {
        if (size >= kReleaseAsideSize)
            m_fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    }
    ~OldContentRelease() {
        if (m_fd < 0)
            return;
        try {
            std::thread([fd = m_fd] { ::close(fd); }).detach();
        } catch (const std::system_error&) {
            ::close(m_fd); // no thread to be had: the release waits here
        }
    }
    OldContentRelease(const OldContentRelease&) = delete;
    OldContentRelease& operator=(const OldContentRelease&) = delete;

private:
    int m_fd = -1;
};

} // namespace

QStringList SafeSave::leftoverBackups(const QString& path) {
    QString target, why;
    if (!resolveLinks(path, &target, &why))
        return {};
    std::vector<std::pair<qint64, QString>> found;
    for (const QString& prefix : backupPrefixes(target)) {
        const QFileInfo place(prefix);
        const QString start = place.fileName();
        const QStringList names =
            QDir(place.absolutePath())
                .entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            if (!name.startsWith(start) || name.size() != start.size() + kRandomPart)
                continue;
            const QString file = place.absolutePath() + QLatin1Char('/') + name;
            // Only a plain file of this user's: anyone may put files into /tmp.
            struct stat st {};
            if (::lstat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
                st.st_uid != ::geteuid())
                continue;
            found.emplace_back(qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, file);
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a > b; });
    QStringList backups;
    for (const auto& entry : found)
        backups << entry.second;
    return backups;
}

void SafeSave::removeLeftoverBackups(const QString& path) {
    for (const QString& backup : leftoverBackups(path))
        QFile::remove(backup);
}

bool SafeSave::restoreLeftoverBackup(const QString& path, const QString& backup, QString* error) {
    QFile from(backup);
    if (!from.open(QIODevice::ReadOnly)) {
        *error = from.errorString();
        return false;
    }
    SafeSave save(path);
    if (!save.open() || !copyAll(from, *save.device(), error) || !save.commit()) {
        if (!save.errorString().isEmpty())
            *error = save.errorString();
        return false;
    }
    return true;
}

SafeSave::SafeSave(QString path)
    : m_path(std::move(path)) {}

SafeSave::~SafeSave() {
    if (m_open)
        cancel();
}

bool SafeSave::fail(const QString& what) {
    m_error = what;
    return false;
}

bool SafeSave::open() {
    m_error.clear();
    if (!resolveLinks(m_path, &m_target, &m_error))
        return false;

    struct stat old {};
    const bool existing = ::stat(QFile::encodeName(m_target).constData(), &old) == 0;
    // A FIFO or a device takes no saved document: its backup copy would block on the FIFO or
    // never end (/dev/zero), and what goes into it is not kept anywhere.
    if (existing && !S_ISREG(old.st_mode))
        return fail(notRegularFileReason(m_target, old.st_mode));
    if (existing && (old.st_nlink > 1 || old.st_uid != ::geteuid()))
        return openInPlace();
    m_oldSize = existing ? qint64(old.st_size) : 0;

    m_mode = Mode::Replace;
    m_saveFile = std::make_unique<QSaveFile>(m_target);
    m_saveFile->setDirectWriteFallback(false);
    // Unbuffered: a buffered QSaveFile keeps the last piece in its buffer, and the failure of
    // its flush (a full disk, RLIMIT_FSIZE) is not reported by commit(), which would then put a
    // cut-off file in place.
    if (!m_saveFile->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QString why = m_saveFile->errorString();
        m_saveFile.reset();
        // A writable file in a folder that takes no new files can still be saved in place.
        if (existing && ::access(QFile::encodeName(m_target).constData(), W_OK) == 0)
            return openInPlace();
        return fail(why);
    }
    if (existing) {
        // The new file's group would be the writer's own, and QSaveFile copies only the read,
        // write and execute bits (a change of group also clears set-group-ID): group and mode
        // are set as they were, and a file that cannot keep them is saved in place instead.
        const int handle = m_saveFile->handle();
        struct stat temp {};
        const bool groupLost = ::fstat(handle, &temp) == 0 && temp.st_gid != old.st_gid &&
                               ::fchown(handle, uid_t(-1), old.st_gid) != 0;
        if (groupLost || ::fchmod(handle, old.st_mode & 07777) != 0) {
            m_saveFile->cancelWriting();
            m_saveFile.reset();
            return openInPlace();
        }
    }
    m_sink.attach(m_saveFile.get());
    m_open = true;
    return true;
}

bool SafeSave::openInPlace() {
    m_mode = Mode::InPlace;
    if (!makeBackup())
        return false;
    m_file = std::make_unique<QFile>(m_target);
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        // A file that does not open is not truncated either: it still holds its content.
        const QString why = m_file->errorString();
        m_file.reset();
        dropBackup();
        return fail(why);
    }
    m_sink.attach(m_file.get());
    m_open = true;
    return true;
}

bool SafeSave::makeBackup() {
    QFile original(m_target);
    if (!original.open(QIODevice::ReadOnly))
        return fail(original.errorString());
    // Beside the file when the folder allows it and the copy fits there, so that it stays on
    // the same disk; else in the private temporary folder.
    const QStringList places = backupPrefixes(m_target);
    QStringList reasons;
    for (qsizetype i = 0; i < backupPlaces(places); ++i) {
        QTemporaryFile backup(places[i] + QStringLiteral("XXXXXX"));
        QString why;
        if (!backup.open()) {
            why = backup.errorString();
        } else if (!original.seek(0)) {
            why = original.errorString();
        } else if (!copyAll(original, backup, &why) || !syncFile(backup, &why)) {
            backup.remove();
        } else {
            backup.setAutoRemove(false);
            m_backupPath = backup.fileName();
            return true;
        }
        reasons << QStringLiteral("%1 (%2)").arg(QFileInfo(places[i]).absolutePath(), why);
    }
    return fail(QStringLiteral("cannot make a backup copy of the old content in %1")
                    .arg(reasons.join(QStringLiteral(" or in "))));
}

bool SafeSave::restoreBackup() {
    if (m_backupPath.isEmpty())
        return true;
    QFile backup(m_backupPath);
    QFile target(m_target);
    QString why;
    if (!backup.open(QIODevice::ReadOnly)) {
        why = backup.errorString();
    } else if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        why = target.errorString();
    } else if (copyAll(backup, target, &why) && syncFile(target, &why)) {
        return true;
    }
    // Keep the backup: it is now the only copy of the old content.
    m_error += QStringLiteral("; the old content could not be put back (%1) and is kept in %2")
                   .arg(why, m_backupPath);
    m_backupPath.clear();
    return false;
}

void SafeSave::dropBackup() {
    if (!m_backupPath.isEmpty())
        QFile::remove(m_backupPath);
    m_backupPath.clear();
}

void SafeSave::Sink::attach(QFileDevice* file) {
    if (isOpen())
        close();
    m_file = file;
    m_written = 0;
    m_started = 0;
    m_failed = false;
    m_failure.clear();
    if (file)
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 SafeSave::Sink::writeData(const char* data, qint64 size) {
    if (m_failed || !m_file)
        return -1;
    for (qint64 done = 0; done < size;) {
        const qint64 n = m_file->write(data + done, std::min(size - done, kWritePiece));
        if (n <= 0) {
            m_failed = true;
            m_failure = m_file->errorString();
            if (m_file->error() == QFileDevice::NoError)
                m_failure = QStringLiteral("the file took only part of the data");
            setErrorString(m_failure);
            return -1;
        }
        done += n;
        m_written += n;
        // The disk starts on what is written while the rest is still being copied in: the
        // sync at the commit then waits only for the last pieces. Only a hint; the sync is
        // what makes the data safe.
        if (m_written - m_started >= kWritePiece && m_file->flush()) {
            ::sync_file_range(m_file->handle(), m_started, m_written - m_started,
                              SYNC_FILE_RANGE_WRITE);
            m_started = m_written;
        }
    }
    return size;
}

bool SafeSave::commit() {
    if (!m_open)
        return fail(m_error.isEmpty() ? QStringLiteral("the file was not opened") : m_error);
    m_open = false;
    QFileDevice* file = m_mode == Mode::Replace ? static_cast<QFileDevice*>(m_saveFile.get())
                                                : static_cast<QFileDevice*>(m_file.get());
    // Every byte is on the disk before the new content takes the old one's place: the data is
    // synced (a disk that fills up may report it only here) and the file holds all of it.
    QString why = m_sink.failure();
    bool written = !m_sink.failed() && syncFile(*file, &why);
    if (written && file->size() != m_sink.written()) {
        why =
            QStringLiteral("the file holds %1 of %2 bytes").arg(file->size()).arg(m_sink.written());
        written = false;
    }
    m_sink.attach(nullptr);
    if (m_mode == Mode::Replace) {
        if (!written) {
            m_saveFile->cancelWriting();
            m_saveFile->commit();
            m_saveFile.reset();
            return fail(why);
        }
        const OldContentRelease release(m_target, m_oldSize);
        const bool committed = m_saveFile->commit();
        why = m_saveFile->errorString();
        m_saveFile.reset();
        if (committed)
            removeLeftoverBackups(m_target);
        return committed || fail(why);
    }
    m_file->close();
    m_file.reset();
    if (written) {
        dropBackup();
        removeLeftoverBackups(m_target);
        return true;
    }
    m_error = why;
    if (restoreBackup())
        dropBackup();
    return false;
}

void SafeSave::cancel() {
    if (!m_open)
        return;
    m_open = false;
    m_sink.attach(nullptr);
    if (m_saveFile) {
        m_saveFile->cancelWriting();
        m_saveFile->commit();
        m_saveFile.reset();
        return;
    }
    m_file->close();
    m_file.reset();
    if (restoreBackup())
        dropBackup();
}

} // namespace lumenfold
