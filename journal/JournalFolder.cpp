/*
 * Picks the journal folder and checks folder and files by kind, owner and mode bits. prepare works
 * on a path, isPrivateFile on a file already open; both return false with a reason in error, which
 * must not be null.
 */
#include "JournalFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace lumenfold::journal {

QString JournalFolder::defaultPath() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty())
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir(state).filePath(QStringLiteral("Brackenvale/lumenfold/journal"));
}

bool JournalFolder::prepare(const QString& path, QString* error) {
    const QString parent = QFileInfo(path).absolutePath();
    // Only the parents are made here; the last folder gets its own mkdir, which sets its mode from
    // the start.
    if (!QDir().mkpath(parent)) {
        *error = QObject::tr("Cannot create the folder %1").arg(parent);
        return false;
    }
    const QByteArray encoded = QFile::encodeName(path);
    if (mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QObject::tr("Cannot create the journal folder %1: %2")
                     .arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    struct stat st {};
    // Checks a folder that already existed too. lstat does not follow a symbolic link, so a link
    // fails S_ISDIR; mode 0750 fails since 0750 & 077 is 050.
    if (lstat(encoded.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        *error = QObject::tr("The journal folder %1 is not a private folder of this user; "
                             "unsaved changes are not journaled. Make it yours with mode 0700.")
                     .arg(path);
        return false;
    }
    return true;
}

bool JournalFolder::isPrivateFile(int fd, QString* error) {
    struct stat st {};
    // Asks about the open descriptor, so the answer holds for the very file in use even if its
    // name now leads elsewhere.
    if (fstat(fd, &st) != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        *error = QObject::tr("not a private file of this user");
        return false;
    }
    return true;
}

} // namespace lumenfold::journal
