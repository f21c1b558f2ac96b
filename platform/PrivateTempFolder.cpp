#include "PrivateTempFolder.h"

#include "Error.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace lumenfold {

bool PrivateTempFolder::isPrivate(const QString& path) {
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

PrivateTempFolder::PrivateTempFolder(const QString& parent)
    : m_path(QDir(parent).absoluteFilePath(QStringLiteral("lumenfold-%1").arg(geteuid()))) {
    const QByteArray encoded = QFile::encodeName(m_path);
    if (mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        throw Error(QStringLiteral("Cannot create the folder %1").arg(m_path),
                    QString::fromLocal8Bit(strerror(errno)));
    if (!isPrivate(m_path))
        throw Error(
            QStringLiteral("The folder %1 is not a private folder of this user").arg(m_path),
            QStringLiteral("Remove it, or set TMPDIR to a folder of your own."));
}

QString PrivateTempFolder::temporaryRoot() {
    for (const char* name : {"TEMP", "TMPDIR"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return QStringLiteral("/tmp");
}

PrivateTempFolder PrivateTempFolder::forTools() {
    return PrivateTempFolder(temporaryRoot());
}

PrivateTempFolder PrivateTempFolder::forRuntime() {
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && isPrivate(xdg))
        return PrivateTempFolder(Checked{}, QDir(xdg).absolutePath());
    return forTools();
}

QString PrivateTempFolder::filePath(const QString& name) const {
    return QDir(m_path).filePath(name);
}

PrivateTempFolder PrivateTempFolder::existing(const QString& path) {
    if (!isPrivate(path))
        throw Error(QStringLiteral("The folder %1 is not a private folder of this user").arg(path),
                    QStringLiteral("It may have been removed or opened to others meanwhile."));
    return PrivateTempFolder(Checked{}, QDir(path).absolutePath());
}

namespace {

const QString kRunPrefix = QStringLiteral("run-");
const QString kRunLock = QStringLiteral(".running");
// A folder without its lock file younger than this may belong to a copy that is starting.
constexpr int kStartingSeconds = 60;

bool removeFolder(const QString& path) {
    return QDir(path).removeRecursively();
}

} // namespace

int RunTempFolder::removeStale(const PrivateTempFolder& userFolder) {
    int removed = 0;
    const QDir dir(userFolder.path());
    const QStringList runs =
        dir.entryList({kRunPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : runs) {
        const QString path = dir.filePath(name);
        if (!PrivateTempFolder::isPrivate(path))
            continue;
        const QString lockPath = QDir(path).filePath(kRunLock);
        if (QFileInfo::exists(lockPath)) {
            QLockFile lock(lockPath);
            // Only a lock whose process is gone counts as stale, however old it is.
            lock.setStaleLockTime(0);
            if (!lock.tryLock(0))
                continue; // a running copy's
            lock.unlock();
        } else if (QFileInfo(path).lastModified().secsTo(QDateTime::currentDateTime()) <
                   kStartingSeconds) {
            continue; // a copy that is making it at this moment
        }
        if (removeFolder(path))
            ++removed;
    }
    return removed;
}

RunTempFolder::RunTempFolder(const PrivateTempFolder& userFolder) {
    removeStale(userFolder);
    // Unique also among several in one process (tests make more than one shell).
    QByteArray name = QFile::encodeName(userFolder.filePath(
        kRunPrefix + QString::number(QCoreApplication::applicationPid()) + u'-'));
    name += "XXXXXX";
    if (!mkdtemp(name.data()))
        throw Error(QStringLiteral("Cannot create a temporary folder in %1").arg(userFolder.path()),
                    QString::fromLocal8Bit(strerror(errno)));
    m_path = QFile::decodeName(name);
    if (!PrivateTempFolder::isPrivate(m_path)) {
        removeFolder(m_path);
        throw Error(
            QStringLiteral("The folder %1 is not a private folder of this user").arg(m_path));
    }
    m_lock = std::make_unique<QLockFile>(QDir(m_path).filePath(kRunLock));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        removeFolder(m_path);
        throw Error(QStringLiteral("Cannot create the lock file in %1").arg(m_path));
    }
}

RunTempFolder::~RunTempFolder() {
    m_lock->unlock();
    removeFolder(m_path);
}

} // namespace lumenfold
