#pragma once

#include <QFile>
#include <QIODevice>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <memory>

namespace lumenfold {

// Saves a user's file so that a failed write never loses the old content.
//
// Normally the new content goes into a temporary file beside the file, which then replaces it by
// a rename; the file keeps its permissions and group, and a symbolic link stays a link (its
// final target is what gets saved). A file that a rename would change for others - one with
// several hard links, one owned by another user, or one in a folder where no temporary file can
// be made - is written in place instead, after a backup copy of its old content, which is put
// back when the write fails. A folder, FIFO, device or socket is refused.
//
//     SafeSave save(path);
//     if (!save.open() || save.device()->write(bytes) != bytes.size() || !save.commit())
//         report(save.errorString());
class SafeSave {
public:
    enum class Mode { Replace, InPlace };

    explicit SafeSave(QString path);
    ~SafeSave(); // cancels a save that was opened but not committed
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;

    // Prepares the write. False when that fails; errorString() says why and the file is untouched.
    bool open();
    // Where the new content goes, between a successful open() and commit() or cancel(). A write
    // that does not take all its bytes fails the whole save.
    QIODevice* device() { return &m_sink; }
    // Puts the new content in place. False when any write failed or the content could not be
    // put in place; the file then holds its old content, byte for byte. Once the new content is
    // in place, leftover backups of the file (leftoverBackups) are removed.
    bool commit();
    // Drops the new content; the file keeps its old content.
    void cancel();

    // The backup copies that in-place saves of path left behind because they never finished
    // (the program was killed half way), newest first. Each holds the file's content from
    // before that save.
    static QStringList leftoverBackups(const QString& path);
    // Puts a backup's content back into the file, through a save of its own, which like any
    // completed save removes every leftover backup of the file. False with the reason.
    static bool restoreLeftoverBackup(const QString& path, const QString& backup, QString* error);

    QString errorString() const { return m_error; }
    Mode mode() const { return m_mode; }
    // The file that is written: the path with symbolic links followed.
    const QString& targetPath() const { return m_target; }

private:
    static void removeLeftoverBackups(const QString& path);

    // Passes writes on to the file until every byte is taken, and remembers the first failure:
    // a file device may take only part of a write without reporting an error.
    class Sink : public QIODevice {
    public:
        void attach(QFileDevice* file);
        bool failed() const { return m_failed; }
        // The bytes the file took since attach().
        qint64 written() const { return m_written; }
        QString failure() const { return m_failure; }

    protected:
        qint64 readData(char*, qint64) override { return -1; }
        qint64 writeData(const char* data, qint64 size) override;

    private:
        QFileDevice* m_file = nullptr;
        qint64 m_written = 0;
        qint64 m_started = 0; // the bytes handed to the disk so far
        bool m_failed = false;
        QString m_failure;
    };

    // For an existing file: writes in place after a backup copy of its old content.
    bool openInPlace();
    bool makeBackup();
    bool restoreBackup();
    void dropBackup();
    bool fail(const QString& what);

    QString m_path;
    QString m_target;
    Mode m_mode = Mode::Replace;
    qint64 m_oldSize = 0; // of the file a Replace save replaces
    bool m_open = false;
    std::unique_ptr<QSaveFile> m_saveFile;
    std::unique_ptr<QFile> m_file;
    QString m_backupPath;
    QString m_error;
    Sink m_sink;
};

} // namespace lumenfold
