#include "JournalWriter.h"

#include "JournalFolder.h"
#include "SafeSave.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace lumenfold::journal {

namespace {

// Room a compaction leaves free beyond its snapshot, so that the journal never fills the disk.
constexpr qint64 kFreeSpaceMargin = 16 * 1024 * 1024;

QString lastError() {
    return QString::fromLocal8Bit(strerror(errno));
}

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Writes all of bytes to fd, counting what went out in written; false (errno set) when a write
// fails.
bool writeFully(int fd, const QByteArray& bytes, std::atomic<qint64>& written) {
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        written += n;
    }
    return true;
}

} // namespace

JournalWriter::JournalWriter(QString folder, std::function<void(Id, QString)> onError)
    : m_folder(std::move(folder))
    , m_onError(std::move(onError))
    , m_syncThread([this] { syncLoop(); })
    , m_thread([this] { run(); }) {}

JournalWriter::~JournalWriter() {
    // A hash or copy of a base file still running is given up: the journals still open stay
    // on disk without it, as they would after a crash.
    m_hashStop = true;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_flushNow = true;
    }
    m_wake.notify_all();
    m_thread.join();
    // Compactions and hashers still running end here (only the writer's thread starts them);
    // what they report is handled on this thread, the writer's being gone.
    for (std::thread& compactor : m_compactors)
        compactor.join();
    for (std::thread& hasher : m_hashers)
        hasher.join();
    for (Task& task : m_queue)
        if (task.kind == Task::Kind::Compacted || task.kind == Task::Kind::Hash)
            process(task);
    for (auto& [id, journal] : m_journals)
        writePending(journal, id);
    {
        std::lock_guard lock(m_syncMutex);
        m_syncStop = true;
    }
    m_syncWake.notify_all();
    m_syncThread.join();
    for (auto& [id, journal] : m_journals) {
        if (journal.fd >= 0)
            ::close(journal.fd);
        if (journal.lockFd >= 0)
            ::close(journal.lockFd);
    }
}

JournalWriter::Id JournalWriter::open(const Base& base, const std::optional<QByteArray>& copy) {
    Task task{Task::Kind::Open};
    task.base = base;
    task.bytes = copy.value_or(QByteArray());
    task.edit.length = (copy || base.untitled()) ? 1 : 0;
    {
        std::lock_guard lock(m_mutex);
        task.id = m_nextId++;
    }
    const Id id = task.id;
    enqueue(std::move(task));
    return id;
}

void JournalWriter::insert(Id id, qint64 position, const QByteArray& bytes) {
    if (bytes.isEmpty())
        return; // changes nothing, and has no record
    Task task{Task::Kind::Edit, id};
    task.edit = Edit{Edit::Kind::Insert, position, bytes, 0};
    enqueue(std::move(task));
}

void JournalWriter::remove(Id id, qint64 position, qint64 length) {
    if (length <= 0)
        return;
    Task task{Task::Kind::Edit, id};
    task.edit = Edit{Edit::Kind::Delete, position, {}, length};
    enqueue(std::move(task));
}

void JournalWriter::compact(Id id, const Base& base, const QByteArray& text, bool replaced) {
    Task task{Task::Kind::Compact, id};
    task.base = base;
    task.bytes = text;
    task.edit.length = replaced ? 1 : 0;
    enqueue(std::move(task));
}

void JournalWriter::close(Id id) {
    enqueue(Task{Task::Kind::Close, id});
}

void JournalWriter::flush() {
    std::unique_lock lock(m_mutex);
    const quint64 target = m_queued;
    m_flushNow = true;
    m_wake.notify_all();
    m_done.wait(lock, [&] { return m_finished >= target; });
    // Compactions still running, and the batch that puts their journals in place.
    while (m_compactions > 0 || m_finished < m_queued) {
        m_done.wait(lock, [&] { return m_compactions == 0; });
        const quint64 compacted = m_queued;
        m_flushNow = m_finished < compacted;
        m_wake.notify_all();
        m_done.wait(lock, [&] { return m_finished >= compacted; });
    }
    lock.unlock();
    std::unique_lock syncLock(m_syncMutex);
    const quint64 synced = m_syncRequested;
    m_syncDone.wait(syncLock, [&] { return m_syncFinished >= synced; });
}

void JournalWriter::waitForBaseFiles() {
    flush();
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_hashing == 0; });
    }
    flush();
}

QString JournalWriter::journalPath(Id id) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_paths.find(id);
    return found == m_paths.end() ? QString() : found->second;
}

void JournalWriter::enqueue(Task task) {
    const auto now = std::chrono::steady_clock::now();
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        m_lastQueued = now;
        // Typing at one place, or deleting backwards or forwards from one, joins the edit still
        // waiting in the queue.
        if (task.kind == Task::Kind::Edit && !m_queue.empty()) {
            Task& last = m_queue.back();
            if (last.kind == Task::Kind::Edit && last.id == task.id &&
                last.edit.kind == task.edit.kind) {
                Edit& was = last.edit;
                const Edit& edit = task.edit;
                if (edit.kind == Edit::Kind::Insert &&
                    edit.position == was.position + was.bytes.size()) {
                    was.bytes.append(edit.bytes);
                    return;
                }
                if (edit.kind == Edit::Kind::Delete &&
                    edit.position + edit.length == was.position) {
                    was.position = edit.position;
                    was.length += edit.length;
                    return;
                }
                if (edit.kind == Edit::Kind::Delete && edit.position == was.position) {
                    was.length += edit.length;
                    return;
                }
            }
        }
        // The writer sleeps until the batch's deadline, which later edits only put off (never
        // past kWaitMs after the first), so it needs waking only for a batch's first task and
        // for a new journal, which is written at once.
        wake = m_queue.empty() || task.kind == Task::Kind::Open;
        if (m_queue.empty())
            m_firstQueued = now;
        if (task.kind == Task::Kind::Open)
            m_flushNow = true;
        m_queue.push_back(std::move(task));
        ++m_queued;
    }
    if (wake)
        m_wake.notify_all();
}

void JournalWriter::run() {
    using namespace std::chrono;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty() && m_stop)
            break;
        // What comes until a pause in the typing, or until the first task waited kWaitMs, goes
        // to disk together.
        for (;;) {
            const auto deadline = std::min(m_firstQueued + milliseconds(kWaitMs),
                                           m_lastQueued + milliseconds(kIdleMs));
            if (m_stop || m_flushNow || steady_clock::now() >= deadline)
                break;
            m_wake.wait_until(lock, deadline);
        }
        m_flushNow = false;
        std::deque<Task> batch;
        batch.swap(m_queue);
        const quint64 done = m_queued;
        lock.unlock();
        for (Task& task : batch)
            process(task);
        std::vector<std::pair<Id, int>> written;
        for (auto& [id, journal] : m_journals) {
            writePending(journal, id);
            if (journal.dirty && journal.fd >= 0 && !journal.broken) {
                const int copy = ::fcntl(journal.fd, F_DUPFD_CLOEXEC, 0);
                if (copy >= 0)
                    written.emplace_back(id, copy);
            }
            journal.dirty = false;
        }
        if (!written.empty()) {
            std::lock_guard syncLock(m_syncMutex);
            m_toSync.insert(m_toSync.end(), written.begin(), written.end());
            ++m_syncRequested;
            m_syncWake.notify_all();
        }
        lock.lock();
        m_finished = done;
        m_done.notify_all();
    }
}

void JournalWriter::process(Task& task) {
    if (task.kind == Task::Kind::Open) {
        openJournal(task);
        return;
    }
    if (task.kind == Task::Kind::Compacted) {
        compacted(task);
        return;
    }
    const auto found = m_journals.find(task.id);
    if (found == m_journals.end()) {
        if (task.kind == Task::Kind::Hash && !task.base.snapshot.isEmpty())
            QFile::remove(pathOf(task.base.snapshot)); // the journal closed meanwhile
        return;
    }
    Journal& journal = found->second;
    if (task.kind == Task::Kind::Edit) {
        journal.length +=
            task.edit.kind == Edit::Kind::Insert ? task.edit.bytes.size() : -task.edit.length;
        if (!journal.broken)
            journal.pending.push_back(std::move(task.edit));
        return;
    }
    if (task.kind == Task::Kind::Hash) {
        // The hash is of the base, which the edits do not change: it follows the batch's record
        // rather than splitting it.
        journal.base.fileHash = task.bytes;
        journal.pendingHash = task.bytes;
        // The copy of the file is the base of the edits only while no compaction gave them
        // another (the records of a running one go to its new journal too).
        if (task.base.snapshot.isEmpty())
            return;
        if (journal.generation == 0 && !journal.compacting && !journal.broken) {
            journal.base.snapshot = task.base.snapshot;
            journal.base.snapshotHash = task.base.snapshotHash;
            journal.base.snapshotSize = task.base.snapshotSize;
            journal.pendingCopy = true;
        } else {
            QFile::remove(pathOf(task.base.snapshot));
        }
        return;
    }
    // Whatever else the journal gets follows the edits before it.
    writePending(journal, task.id);
    switch (task.kind) {
    case Task::Kind::Compact:
        compactJournal(journal, task.id, task.base, task.bytes, task.edit.length != 0);
        break;
    case Task::Kind::Close:
        closeJournal(task.id);
        break;
    case Task::Kind::Edit:
    case Task::Kind::Hash:
    case Task::Kind::Open:
    case Task::Kind::Compacted:
        break; // handled above
    }
}

void JournalWriter::writePending(Journal& journal, Id id) {
    const std::vector<Edit> edits = std::exchange(journal.pending, {});
    const QByteArray hash = std::exchange(journal.pendingHash, QByteArray());
    if (journal.broken)
        return;
    if (!edits.empty())
        writeRecord(journal, id, encodeEdits(edits, journal.insertEnd));
    if (!hash.isEmpty()) {
        const QByteArray record = encodeFileHash(
            hash, std::exchange(journal.pendingCopy, false) ? &journal.base : nullptr);
        writeRecord(journal, id, record);
        m_baseBytes += record.size();
    }
}

void JournalWriter::writeRecord(Journal& journal, Id id, const QByteArray& bytes) {
    if (!journal.broken && writeAll(journal, id, bytes) && journal.compacting)
        journal.tail += bytes;
}

QString JournalWriter::pathOf(const QString& fileName) const {
    return QDir(m_folder).filePath(fileName);
}

void JournalWriter::openJournal(Task& task) {
    Journal& journal = m_journals[task.id];
    journal.name = QStringLiteral("%1-%2-%3")
                       .arg(getpid())
                       .arg(task.id)
                       .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    journal.base = task.base;
    journal.base.ownerPid = getpid();
    journal.length = task.edit.length ? task.bytes.size() : std::max<qint64>(0, task.base.size);
    const QByteArray lockPath = QFile::encodeName(pathOf(journal.name + QStringLiteral(".lock")));
    journal.lockFd =
        ::open(lockPath.constData(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (journal.lockFd < 0 || flock(journal.lockFd, LOCK_EX | LOCK_NB) != 0) {
        fail(journal, task.id, QObject::tr("Cannot lock the journal: %1").arg(lastError()));
        return;
    }
    if (task.edit.length) {
        journal.generation = 1;
        const QString snapshotName = journal.name + QStringLiteral(".snap1");
        const QString why = writeSnapshot(snapshotName, task.bytes);
        if (!why.isEmpty()) {
            fail(journal, task.id, why);
            return;
        }
        journal.base.snapshot = snapshotName;
        journal.base.snapshotHash = sha256(task.bytes);
        journal.base.snapshotSize = task.bytes.size();
    }
    // The journal appears only once its lock is held: whoever finds it unlocked knows that its
    // lumenfold is gone.
    const QString path = pathOf(journal.name + QStringLiteral(".journal"));
    journal.fd = ::open(QFile::encodeName(path).constData(),
                        O_CREAT | O_EXCL | O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (journal.fd < 0) {
        fail(journal, task.id, QObject::tr("Cannot create %1: %2").arg(path, lastError()));
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_paths[task.id] = path;
    }
    const QByteArray head = encodeHead(journal.base);
    if (writeAll(journal, task.id, head)) {
        m_baseBytes += head.size();
        syncFolder(task.id);
    }
    if (journal.base.snapshot.isEmpty() && journal.base.fileHash.isEmpty())
        hashLater(task.id, journal.base, journal.name + QStringLiteral(".base"));
}

bool JournalWriter::writeAll(Journal& journal, Id id, const QByteArray& bytes) {
    if (!writeFully(journal.fd, bytes, m_bytesWritten)) {
        fail(journal, id, QObject::tr("Cannot write to the disk: %1").arg(lastError()));
        return false;
    }
    journal.dirty = true;
    return true;
}

QString JournalWriter::writeSnapshot(const QString& snapshotName, const QByteArray& text) {
    return writeSnapshot(snapshotName, text.size(),
                         [&](QIODevice* out) { return out->write(text) == text.size(); });
}

QString JournalWriter::writeSnapshot(const QString& snapshotName, qint64 size,
                                     const std::function<bool(QIODevice*)>& write) {
    const QString path = pathOf(snapshotName);
    // Made first with the journal's private mode, which the safe save then keeps.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_CREAT | O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_TRUNC, 0600);
    if (fd < 0)
        return QObject::tr("Cannot create %1: %2").arg(path, lastError());
    ::close(fd);
    SafeSave save(path);
    if (!save.open() || !write(save.device()) || !save.commit()) {
        QFile::remove(path);
        return QObject::tr("Cannot write %1: %2").arg(path, save.errorString());
    }
    m_snapshotBytes += size;
    return {};
}

void JournalWriter::compactJournal(Journal& journal, Id id, Base base, const QByteArray& text,
                                   bool replaced) {
    if (journal.fd < 0)
        return; // never opened (reported already)
    // A whole new text that cannot become the base now goes into the log, or the edits that
    // follow it would be read against the text before it.
    const auto logReplace = [&] {
        if (!replaced)
            return;
        if (journal.length > 0)
            journal.pending.push_back(Edit{Edit::Kind::Delete, 0, {}, journal.length});
        if (!text.isEmpty())
            journal.pending.push_back(Edit{Edit::Kind::Insert, 0, text, 0});
        journal.length = text.size();
        writePending(journal, id);
    };
    if (journal.compacting) {
        logReplace(); // a later growth of the log compacts it
        return;
    }
    struct statvfs fs {};
    if (statvfs(QFile::encodeName(m_folder).constData(), &fs) == 0 &&
        qint64(fs.f_bavail) * qint64(fs.f_frsize) < text.size() + kFreeSpaceMargin) {
        // The journal goes on as it is; a later compaction tries again.
        if (m_onError)
            m_onError(id, QObject::tr("The journal is paused: the disk lacks the room for a copy "
                                      "of the document (%1 bytes). Save the document, or free "
                                      "some space.")
                              .arg(text.size()));
        logReplace();
        return;
    }
    journal.length = text.size();
    base.ownerPid = getpid();
    if (base.fileHash.isEmpty() && base.path == journal.base.path)
        base.fileHash = journal.base.fileHash;
    base.snapshot = journal.name + QStringLiteral(".snap%1").arg(journal.generation + 1);
    base.snapshotSize = text.size();
    const QString newJournal = pathOf(journal.name + QStringLiteral(".journal.new"));
    journal.compacting = true;
    journal.tail.clear();
    // The records kept for the new journal must not go on an insert that is only in the old.
    journal.insertEnd = -1;
    {
        std::lock_guard lock(m_mutex);
        ++m_compactions;
    }
    // The snapshot and the new journal's head are written and synced on a thread of their own:
    // a slow disk then delays the compaction, never the records.
    m_compactors.emplace_back([this, id, base, text, newJournal]() mutable {
        Task done{Task::Kind::Compacted, id};
        done.path = newJournal;
        done.error = writeSnapshot(base.snapshot, text);
        base.snapshotHash = sha256(text);
        done.base = base;
        if (done.error.isEmpty()) {
            const QByteArray head = encodeHead(base);
            const int fd = ::open(QFile::encodeName(newJournal).constData(),
                                  O_CREAT | O_TRUNC | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 || ::write(fd, head.constData(), size_t(head.size())) != head.size() ||
                fdatasync(fd) != 0)
                done.error = QObject::tr("Cannot write %1: %2").arg(newJournal, lastError());
            if (fd >= 0)
                ::close(fd);
            m_bytesWritten += head.size();
            m_baseBytes += head.size();
        }
        enqueue(std::move(done));
    });
}

void JournalWriter::compacted(Task& task) {
    {
        std::lock_guard lock(m_mutex);
        --m_compactions;
        m_done.notify_all();
    }
    const auto found = m_journals.find(task.id);
    const auto dropNew = [&] {
        QFile::remove(task.path);
        QFile::remove(pathOf(task.base.snapshot));
    };
    if (found == m_journals.end()) {
        dropNew(); // closed meanwhile
        return;
    }
    Journal& journal = found->second;
    journal.compacting = false;
    const QByteArray tail = std::exchange(journal.tail, QByteArray());
    if (!task.error.isEmpty()) {
        dropNew();
        if (m_onError)
            m_onError(task.id, task.error);
        return;
    }
    // The records written meanwhile follow the new base; then the new journal takes the old
    // one's place at once.
    const QString path = pathOf(journal.name + QStringLiteral(".journal"));
    const int fd = ::open(QFile::encodeName(task.path).constData(),
                          O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    const bool ok = fd >= 0 && writeFully(fd, tail, m_bytesWritten) &&
                    ::rename(QFile::encodeName(task.path).constData(),
                             QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        const QString why = QObject::tr("Cannot write %1: %2").arg(path, lastError());
        if (fd >= 0)
            ::close(fd);
        dropNew();
        if (m_onError)
            m_onError(task.id, why);
        return;
    }
    if (journal.fd >= 0)
        ::close(journal.fd);
    journal.fd = fd;
    journal.dirty = true;
    if (!journal.base.snapshot.isEmpty())
        QFile::remove(pathOf(journal.base.snapshot));
    journal.base = task.base;
    ++journal.generation;
    syncFolder(task.id); // the rename
}

void JournalWriter::closeJournal(Id id) {
    const auto found = m_journals.find(id);
    if (found == m_journals.end())
        return;
    Journal& journal = found->second;
    if (!journal.name.isEmpty()) {
        QFile::remove(pathOf(journal.name + QStringLiteral(".journal")));
        if (!journal.base.snapshot.isEmpty())
            QFile::remove(pathOf(journal.base.snapshot));
        QFile::remove(pathOf(journal.name + QStringLiteral(".lock")));
    }
    if (journal.fd >= 0)
        ::close(journal.fd);
    if (journal.lockFd >= 0)
        ::close(journal.lockFd);
    m_journals.erase(found);
    std::lock_guard lock(m_mutex);
    m_paths.erase(id);
}

void JournalWriter::fail(Journal& journal, Id id, const QString& why) {
    if (journal.broken)
        return;
    journal.broken = true;
    if (m_onError)
        m_onError(id, why);
}

void JournalWriter::hashLater(Id id, Base base, const QString& copyName) {
    // Room for the copy, beyond the margin; without it the base stays the file alone.
    struct statvfs fs {};
    const bool copy = statvfs(QFile::encodeName(m_folder).constData(), &fs) == 0 &&
                      qint64(fs.f_bavail) * qint64(fs.f_frsize) >= base.size + kFreeSpaceMargin;
    if (!copy && m_onError)
        m_onError(id, QObject::tr("The disk lacks the room for a copy of %1 (%2 bytes): if the "
                                  "file changes on disk before the document is saved, its "
                                  "unsaved edits cannot be recovered.")
                          .arg(base.path)
                          .arg(base.size));
    {
        std::lock_guard lock(m_mutex);
        ++m_hashing;
    }
    m_hashers.emplace_back([this, id, base = std::move(base), copyName, copy] {
        hashBaseFile(id, base, copyName, copy);
        std::lock_guard lock(m_mutex);
        --m_hashing;
        m_done.notify_all();
    });
}

void JournalWriter::hashBaseFile(Id id, const Base& base, const QString& copyName, bool copy) {
    const QByteArray path = QFile::encodeName(base.path);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat before {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    bool ok = fstat(fd, &before) == 0 && sameFile(before, base);
    // The file as it was loaded is hashed and, when there is room, copied beside the
    // journal: the edits then still have their base when the file changes on disk.
    const auto readAll = [&](QIODevice* out) {
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        while (ok && !m_hashStop) {
            const ssize_t n = ::read(fd, chunk.data(), size_t(chunk.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            hash.addData(QByteArrayView(chunk.constData(), n));
            ok = !out || out->write(chunk.constData(), n) == n;
        }
        return ok && !m_hashStop;
    };
    QString why;
    if (ok && copy)
        why = writeSnapshot(copyName, base.size, readAll);
    else if (ok)
        readAll(nullptr);
    struct stat after {};
    ok = ok && why.isEmpty() && !m_hashStop && fstat(fd, &after) == 0 && sameFile(after, base);
    ::close(fd);
    // A file that changed while it was read keeps a base without hash: recovery then goes
    // by its identity, size and time alone.
    if (!ok) {
        if (copy)
            QFile::remove(pathOf(copyName));
        if (!why.isEmpty() && !m_hashStop && m_onError)
            m_onError(id, why);
        return;
    }
    Task task{Task::Kind::Hash, id};
    task.bytes = hash.result();
    if (copy) {
        task.base.snapshot = copyName;
        task.base.snapshotHash = task.bytes;
        task.base.snapshotSize = base.size;
    }
    enqueue(std::move(task));
}

void JournalWriter::syncLoop() {
    std::unique_lock lock(m_syncMutex);
    for (;;) {
        m_syncWake.wait(lock, [&] { return m_syncStop || !m_toSync.empty(); });
        if (m_toSync.empty())
            break;
        std::vector<std::pair<Id, int>> files;
        files.swap(m_toSync);
        const quint64 requested = m_syncRequested;
        lock.unlock();
        for (const auto& [id, fd] : files) {
            // A folder's descriptor may not take fdatasync on every file system.
            if (fdatasync(fd) != 0 && errno != EINVAL && m_onError)
                m_onError(id, QObject::tr("Cannot write to the disk: %1").arg(lastError()));
            ::close(fd);
        }
        lock.lock();
        m_syncFinished = requested;
        m_syncDone.notify_all();
    }
}

void JournalWriter::syncFolder(Id id) {
    const int folder =
        ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    std::lock_guard lock(m_syncMutex);
    m_toSync.emplace_back(id, folder);
    ++m_syncRequested;
    m_syncWake.notify_all();
}

} // namespace lumenfold::journal
