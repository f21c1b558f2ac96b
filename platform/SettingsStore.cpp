#include "SettingsStore.h"

#include "Error.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <cctype>
#include <cerrno>
#include <cstring>

#include <exception>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenfold {

namespace {

QString systemMessage(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

constexpr int kLockTimeoutMs = 10000;

// The exclusive lock of a commit: flock(2) on "<settings file>.lock". The kernel releases it when
// the holder ends in any way, SIGKILL included, so a crashed writer never leaves a stale lock
// behind (QLockFile can: killed between creating its file and writing its process id into it,
// the lock counts as held for its 30 s stale time). The lock file itself stays in place.
class CommitLock {
public:
    ~CommitLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Waits up to timeoutMs, retrying at short intervals. On failure, why says what went wrong.
    bool acquire(const QString& path, int timeoutMs, QString* why) {
        const QByteArray name = QFile::encodeName(path);
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            *why = QStringLiteral("Cannot create the lock file %1: %2")
                       .arg(path, systemMessage(errno));
            return false;
        }
        QDeadlineTimer deadline(timeoutMs);
        int pauseMs = 1;
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK) {
                *why = QStringLiteral("Cannot lock %1: %2").arg(path, systemMessage(errno));
                return false;
            }
            if (deadline.hasExpired()) {
                *why = QStringLiteral("The settings file stays locked by another process (%1)")
                           .arg(path);
                return false;
            }
            QThread::msleep(pauseMs);
            pauseMs = qMin(pauseMs * 2, 16);
        }
        return true;
    }

private:
    int m_fd = -1;
};

// Creates the folder and its missing parents. QDir::mkpath gives no reason when it fails; this
// says which folder could not be created and the system's message why.
bool makeFolder(const QString& path, QString* why) {
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(clean).isDir())
        return true;
    const qsizetype slash = clean.lastIndexOf(u'/');
    if (slash > 0 && !makeFolder(clean.first(slash), why))
        return false;
    if (::mkdir(QFile::encodeName(clean).constData(), 0777) == 0 || errno == EEXIST) {
        if (QFileInfo(clean).isDir())
            return true;
        // Something that is not a folder stands in the way.
        *why = QStringLiteral("Cannot create the settings folder %1: %2")
                   .arg(clean, systemMessage(ENOTDIR));
        return false;
    }
    *why =
        QStringLiteral("Cannot create the settings folder %1: %2").arg(clean, systemMessage(errno));
    return false;
}

enum class ReadResult { Missing, Read, Failed };

// Reads the settings file. A missing file, or something that is not a file at its place, counts
// as missing: readers then get their defaults.
ReadResult readSettingsFile(const QString& path, QByteArray* bytes, QString* why) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return ReadResult::Missing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("%1: %2").arg(path, file.errorString());
        return ReadResult::Failed;
    }
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *why = QStringLiteral("%1: %2").arg(path, file.errorString());
        return ReadResult::Failed;
    }
    return ReadResult::Read;
}

} // namespace

QString settingsFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Brackenvale/lumenfold.conf");
}

std::optional<int> parseStoredInteger(QStringView text) {
    bool ok = false;
    qlonglong value = 0;
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        const QStringView digits = text.sliced(2);
        for (QChar c : digits) {
            if (c.unicode() > 0x7f || !isxdigit(c.unicode()))
                return std::nullopt;
        }
        value = digits.toLongLong(&ok, 16);
        // Hexadecimal texts give the 32-bit pattern, as colours stored in hexadecimal need.
        if (!ok || value > 0xFFFFFFFFLL)
            return std::nullopt;
        return int(quint32(value));
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool sign = i == 0 && (c == u'-' || c == u'+') && text.size() > 1;
        if (!sign && (c < u'0' || c > u'9'))
            return std::nullopt;
    }
    value = text.toLongLong(&ok, 10);
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

SettingsStore::SettingsStore()
    : SettingsStore(settingsFilePath()) {}

SettingsStore::SettingsStore(QString filePath)
    : m_filePath(std::move(filePath))
    , m_uncaughtAtOpen(std::uncaught_exceptions()) {
    QByteArray bytes;
    if (readSettingsFile(m_filePath, &bytes, &m_readFailure) == ReadResult::Read)
        m_document = SettingsDocument::parse(bytes);
}

SettingsStore::~SettingsStore() noexcept(false) {
    if (m_changes.empty())
        return;
    if (std::uncaught_exceptions() > m_uncaughtAtOpen) {
        try {
            commit();
        } catch (const Error& error) {
            qWarning("lumenfold: %s (%s)", qUtf8Printable(error.message()),
                     qUtf8Printable(error.detail()));
        }
        return;
    }
    Close();
}

void SettingsStore::requireRead(const QString& name) const {
    if (!m_readFailure.isEmpty())
        throw Error(QStringLiteral("Failed to get data for '%1'").arg(name), m_readFailure);
}

std::optional<QString> SettingsStore::lookup(const QString& section, const QString& name) const {
    requireRead(name);
    return m_document.value(section, name);
}

QString SettingsStore::ReadString(const QString& section, const QString& name,
                                  const QString& def) const {
    return lookup(section, name).value_or(def);
}

int SettingsStore::ReadInteger(const QString& section, const QString& name, int def) const {
    const std::optional<QString> text = lookup(section, name);
    if (!text)
        return def;
    return parseStoredInteger(*text).value_or(def);
}

void SettingsStore::WriteString(const QString& section, const QString& name, const QString& text) {
    if (!isStorableSectionName(section))
        throw Error(
            QStringLiteral("Failed to create key %1").arg(section),
            QStringLiteral("A section name cannot be empty or hold \"]\" or a line break."));
    if (!isStorableValueName(name))
        throw Error(QStringLiteral("Failed to set data for '%1'").arg(name),
                    QStringLiteral("A value name cannot be empty, hold \"=\" or a line break, or "
                                   "start with \"[\", \";\" or \"#\"."));
    m_document.setValue(section, name, text);
    m_changes.push_back({Change::Write, section, name, text});
}

void SettingsStore::WriteInteger(const QString& section, const QString& name, int value) {
    WriteString(section, name, QString::number(value));
}

void SettingsStore::WriteBool(const QString& section, const QString& name, bool value) {
    WriteString(section, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool SettingsStore::SectionExists(const QString& section) const {
    requireRead(section);
    return m_document.hasSection(section);
}

bool SettingsStore::ValueExists(const QString& section, const QString& name) const {
    return lookup(section, name).has_value();
}

QStringList SettingsStore::ReadSectionValues(const QString& section) const {
    requireRead(section);
    return m_document.sectionValues(section);
}

void SettingsStore::EraseSection(const QString& section) {
    m_document.eraseSection(section);
    m_changes.push_back({Change::Erase, section, {}, {}});
}

void SettingsStore::Close() {
    if (m_changes.empty())
        return;
    commit();
}

void SettingsStore::commit() {
    // Whatever fails, the message names the first change, as a registry write would have failed
    // on it: creating its section (key) or setting its value. Which one depends on the file
    // before the commit, read only when something fails: until then nothing here has changed it.
    std::vector<Change> changes;
    changes.swap(m_changes);
    const Change& first = changes.front();
    auto fail = [&](const QString& detail) {
        QByteArray before;
        QString unused;
        const bool createsKey =
            first.kind == Change::Erase ||
            readSettingsFile(m_filePath, &before, &unused) != ReadResult::Read ||
            !SettingsDocument::parse(before).hasSection(first.section);
        if (createsKey)
            throw Error(QStringLiteral("Failed to create key %1").arg(first.section), detail);
        throw Error(QStringLiteral("Failed to set data for '%1'").arg(first.name), detail);
    };

    const QFileInfo info(m_filePath);
    QString folderFailure;
    if (!makeFolder(info.absolutePath(), &folderFailure))
        fail(folderFailure);
    if (info.exists() && !info.isFile())
        fail(QStringLiteral("%1: %2").arg(m_filePath,
                                          systemMessage(info.isDir() ? EISDIR : EINVAL)));

    CommitLock lock;
    QString lockFailure;
    if (!lock.acquire(m_filePath + QStringLiteral(".lock"), kLockTimeoutMs, &lockFailure))
        fail(lockFailure);

    // Re-read under the lock: another process may have committed since this store was opened.
    QByteArray bytes;
    QString why;
    if (readSettingsFile(m_filePath, &bytes, &why) == ReadResult::Failed)
        fail(why);
    SettingsDocument document = SettingsDocument::parse(bytes);
    for (const Change& change : changes) {
        if (change.kind == Change::Write)
            document.setValue(change.section, change.name, change.text);
        else
            document.eraseSection(change.section);
    }
    const QByteArray out = document.serialize();
    if (out == bytes && QFileInfo::exists(m_filePath)) {
        m_document = std::move(document);
        return;
    }

    QSaveFile file(m_filePath);
    file.setDirectWriteFallback(false);
    // Unbuffered, so every write reaches the file at once and a short write is seen here: a
    // buffered QSaveFile reports a write cut short by a full disk or RLIMIT_FSIZE as success and
    // would commit a truncated file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail(QStringLiteral("%1: %2").arg(m_filePath, file.errorString()));
    for (qsizetype done = 0; done < out.size();) {
        const qint64 written = file.write(out.constData() + done, out.size() - done);
        if (written <= 0) {
            const QString error = file.errorString();
            file.cancelWriting();
            fail(QStringLiteral("%1: %2").arg(m_filePath, error));
        }
        done += written;
    }
    if (file.size() != out.size()) {
        file.cancelWriting();
        fail(QStringLiteral("%1: the settings could not be written whole").arg(m_filePath));
    }
    if (!file.commit())
        fail(QStringLiteral("%1: %2").arg(m_filePath, file.errorString()));
    m_document = std::move(document);
}

} // namespace lumenfold
