#pragma once

#include "PictureDecoder.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace lumenfold {

// One render's picture as the history keeps it.
struct HistoryEntry {
    QString id;  // the entry's folder name, unique
    QString run; // the render it came from: the frames of one render share it
    QString scene;
    QDateTime time;       // when the render started
    QString command;      // the command text it ran with
    QStringList settings; // "name=value" of the render settings
    qint64 durationMs = 0;
    QString exitStatus; // how the render ended, for the user
    bool succeeded = false;
    int frame = 1;
    QString picturePath;    // the file the render wrote (absolute)
    QString mode;           // the Display mode that wrote it
    FileStamp pictureStamp; // the file when it was kept
    QByteArray pictureHash; // SHA-1 of its bytes when it was kept
    bool kept = false;      // a copy of the picture is in the entry's folder
    bool live = false;      // the picture is the one the renderer streamed (it wrote no file)
    QString problem;        // why there is no picture (not written, unreadable ...)
};

// The render history: one folder per entry under the cache folder, each with entry.json, a
// thumbnail and a copy of the picture, so entries survive a restart and a picture the next
// render overwrites can still be compared. Bounded in size: the oldest entries go first.
// Not thread safe; its calls may take long (copies) and belong on a worker thread.
class RenderHistory {
public:
    RenderHistory(QString folder, qint64 limitBytes);
    // $XDG_CACHE_HOME/Brackenvale/lumenfold/renders (~/.cache/... when it is unset).
    static QString defaultFolder();

    const QString& folder() const { return m_folder; }
    // The stored entries, oldest first; damaged ones are skipped.
    QList<HistoryEntry> load() const;
    // Stores entry (a new id is given) with a copy of its picture file and the thumbnail, then
    // removes the oldest entries over the limit. A picture larger than the whole limit is not
    // copied (kept stays false). Throws Error when the entry cannot be written.
    HistoryEntry add(HistoryEntry entry, const QImage& thumbnail);
    // Stores entry with picture (a picture streamed by the renderer) as its kept picture.
    HistoryEntry addLive(HistoryEntry entry, const Picture& picture, const QImage& thumbnail);
    void remove(const QString& id);

    QString keptPicturePath(const HistoryEntry& entry) const;
    QString thumbnailPath(const HistoryEntry& entry) const;

    enum class Original { Unchanged, Changed, Missing };
    // Whether the render's own picture file still holds what the entry kept.
    static Original checkOriginal(const HistoryEntry& entry);

private:
    HistoryEntry store(HistoryEntry entry, const QImage& thumbnail, const Picture* live);
    void trim(const QString& keep);

    QString m_folder;
    qint64 m_limit;
};

// SHA-1 of a file's bytes, empty when it cannot be read.
QByteArray fileHash(const QString& path);

} // namespace lumenfold
