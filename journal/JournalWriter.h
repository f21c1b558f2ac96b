#pragma once

#include "JournalRecord.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lumenfold::journal {

// Writes the journals of one running lumenfold on a thread of its own. The caller's thread only
// queues. A batch is written once kIdleMs passed without a new edit, or kWaitMs after its first
// edit, whichever comes first: steady typing thus makes one record of what it typed in kWaitMs,
// and no edit waits longer than that (the promise is a second). A third thread makes each batch
// durable (fdatasync), so that a slow disk never holds back the next write. A new journal is
// written at once.
//
// Each journal NAME holds NAME.journal, NAME.lock (locked with flock for as long as the journal
// is open, so that no other running copy takes it) and, when its base is a snapshot of the
// text, NAME.snapN. A journal that cannot be written is reported once through the error handler
// (called on the writer's thread) and left alone from then on; editing goes on.
class JournalWriter {
public:
    using Id = quint64;
    static constexpr int kIdleMs = 400;
    static constexpr int kWaitMs = 700;

    JournalWriter(QString folder, std::function<void(Id, QString)> onError);
    ~JournalWriter(); // writes what is queued, then stops; open journals stay on disk
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // A new journal over base; with a copy (always for an untitled document), the base is that
    // text, written beside the journal, instead of the file. A base file is hashed on a thread
    // of its own, which also copies it beside the journal (NAME.base) when the disk has the
    // room: the edits can then be recovered even when the file changes on disk.
    Id open(const Base& base, const std::optional<QByteArray>& copy);
    void insert(Id id, qint64 position, const QByteArray& bytes);
    void remove(Id id, qint64 position, qint64 length);
    // A fresh base: text becomes the snapshot and the log starts empty. Paused (and reported)
    // when the disk lacks the room for it. replaced: text is a whole new text that no edit told
    // (a load, a replace of all); when it cannot be compacted at once (a compaction still runs,
    // or no room) it goes into the log as a replace of everything.
    void compact(Id id, const Base& base, const QByteArray& text, bool replaced = false);
    // Ends the journal and deletes its files.
    void close(Id id);
    // Waits until everything queued so far is on disk.
    void flush();
    // Waits until the base files of the journals open so far are hashed and copied, and that is
    // on disk too (tests and benchmarks; a copy of a large file takes a while).
    void waitForBaseFiles();

    QString folder() const { return m_folder; }
    // NAME.journal of an open journal (empty until the writer made it).
    QString journalPath(Id id) const;
    // Bytes written to journals so far (records and base records), of them the base records
    // (each start and compaction, and the late hash of a base file), and the bytes of snapshots.
    qint64 bytesWritten() const { return m_bytesWritten.load(); }
    qint64 baseBytesWritten() const { return m_baseBytes.load(); }
    qint64 snapshotBytesWritten() const { return m_snapshotBytes.load(); }

private:
    struct Task {
        enum class Kind { Open, Edit, Hash, Compact, Compacted, Close };
        Task(Kind k, Id i = 0)
            : kind(k)
            , id(i) {}
        Kind kind;
        Id id;
        Base base;
        Edit edit;
        QByteArray bytes; // snapshot text or hash
        QString path;     // Compacted: the new journal, written beside the old; error: why not
        QString error;
    };
    struct Journal {
        QString name;
        int fd = -1;
        int lockFd = -1;
        int generation = 0;
        Base base;
        bool broken = false; // reported once, then left alone
        bool dirty = false;
        std::vector<Edit> pending; // this batch's edits, for one record
        QByteArray pendingHash;    // the late hash of the base file, to follow them
        bool pendingCopy = false;  // and with it, the copy of the file in base.snapshot
        qint64 insertEnd = -1;     // where the last insert written ended, as the parser sees it
        // While a compaction writes the new snapshot and journal on a thread of its own, records
        // still go to the old journal, and also into tail, for the new one.
        bool compacting = false;
        QByteArray tail;
        qint64 length = 0; // the document's length, as the journal has it
    };

    void enqueue(Task task);
    void run();
    void process(Task& task);
    void openJournal(Task& task);
    void compactJournal(Journal& journal, Id id, Base base, const QByteArray& text, bool replaced);
    void closeJournal(Id id);
    bool writeAll(Journal& journal, Id id, const QByteArray& bytes);
    // Writes the edits pending in journal as one record, and the late hash after it.
    void writePending(Journal& journal, Id id);
    // Writes bytes to the journal and, while it is compacted, keeps them for the new one.
    void writeRecord(Journal& journal, Id id, const QByteArray& bytes);
    // Writes text as a snapshot through the safe save; the reason when that fails.
    QString writeSnapshot(const QString& snapshotName, const QByteArray& text);
    // The same for size bytes that write puts into the device (false when it fails).
    QString writeSnapshot(const QString& snapshotName, qint64 size,
                          const std::function<bool(QIODevice*)>& write);
    void compacted(Task& task);
    void fail(Journal& journal, Id id, const QString& why);
    // Hashes the base file on a thread of its own and, when the disk has the room, copies it
    // to copyName beside the journal.
    void hashLater(Id id, Base base, const QString& copyName);
    void hashBaseFile(Id id, const Base& base, const QString& copyName, bool copy);
    QString pathOf(const QString& fileName) const;
    // Hands the folder to the syncer, so that the names made or changed in it last.
    void syncFolder(Id id);
    void syncLoop();

    const QString m_folder;
    const std::function<void(Id, QString)> m_onError;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Task> m_queue;
    quint64 m_queued = 0;   // tasks queued so far
    quint64 m_finished = 0; // of them, written and synced
    bool m_flushNow = false;
    // When the batch's first task and its last edit were queued.
    std::chrono::steady_clock::time_point m_firstQueued;
    std::chrono::steady_clock::time_point m_lastQueued;
    int m_compactions = 0; // running on their threads
    int m_hashing = 0;     // base files being hashed and copied
    bool m_stop = false;
    Id m_nextId = 1;
    std::map<Id, QString> m_paths;
    std::map<Id, Journal> m_journals; // the writer thread's own
    std::vector<std::thread> m_hashers;
    std::vector<std::thread> m_compactors;
    std::atomic<bool> m_hashStop{false};
    std::atomic<qint64> m_bytesWritten{0};
    std::atomic<qint64> m_snapshotBytes{0};
    std::atomic<qint64> m_baseBytes{0};
    // The syncer's: duplicates of the files written in a batch, to fdatasync and close.
    std::mutex m_syncMutex;
    std::condition_variable m_syncWake;
    std::condition_variable m_syncDone;
    std::vector<std::pair<Id, int>> m_toSync;
    quint64 m_syncRequested = 0;
    quint64 m_syncFinished = 0;
    bool m_syncStop = false;
    std::thread m_syncThread;
    std::thread m_thread;
};

} // namespace lumenfold::journal
