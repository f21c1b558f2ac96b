/*
 * Keeps finished renders on disk and reads them back. add() and addLive() both lead to store(),
 * which makes a folder, puts the picture and thumbnail in it, writes entry.json last and then lets
 * trim() drop the oldest entries. load() rebuilds the entries through fromJson(), the counterpart
 * of toJson(). checkOriginal() later compares the render's own file with the stamp and hash that
 * store() recorded. No list of entries is held in memory: the folder names are the ids, and their
 * order is the order of age.
 */
#include "RenderHistory.h"

#include "Error.h"
#include "PictureWriter.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace lumenfold {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("RenderHistory", text);
}

const QString kEntryFile = QStringLiteral("entry.json");
const QString kThumbnail = QStringLiteral("thumbnail.png");
// No suffix, since the copy has whatever format the render wrote, or TIFF for a live picture.
const QString kPicture = QStringLiteral("picture");

// The id is left out because it is the folder's name, which load() passes to fromJson(). The keys
// must match the ones read there.
QJsonObject toJson(const HistoryEntry& e) {
    QJsonObject o;
    o["run"] = e.run;
    o["scene"] = e.scene;
    o["time"] = e.time.toString(Qt::ISODateWithMs);
    o["command"] = e.command;
    o["settings"] = QJsonArray::fromStringList(e.settings);
    // JSON numbers are read back as doubles, exact for whole numbers up to 2^53.
    o["durationMs"] = double(e.durationMs);
    o["exitStatus"] = e.exitStatus;
    o["succeeded"] = e.succeeded;
    o["frame"] = e.frame;
    o["picture"] = e.picturePath;
    o["mode"] = e.mode;
    o["pictureSize"] = double(e.pictureStamp.size);
    // With whole seconds, an untouched file could differ from its stamp after a reload and cost
    // checkOriginal() a hash of all its bytes.
    o["pictureModified"] = e.pictureStamp.modified.toString(Qt::ISODateWithMs);
    o["pictureHash"] = QString::fromLatin1(e.pictureHash.toHex());
    o["kept"] = e.kept;
    o["live"] = e.live;
    o["problem"] = e.problem;
    return o;
}

HistoryEntry fromJson(const QString& id, const QJsonObject& o) {
    HistoryEntry e;
    e.id = id;
    e.run = o["run"].toString();
    e.scene = o["scene"].toString();
    e.time = QDateTime::fromString(o["time"].toString(), Qt::ISODateWithMs);
    e.command = o["command"].toString();
    for (const QJsonValue& v : o["settings"].toArray())
        e.settings << v.toString();
    e.durationMs = qint64(o["durationMs"].toDouble());
    e.exitStatus = o["exitStatus"].toString();
    e.succeeded = o["succeeded"].toBool();
    e.frame = o["frame"].toInt(1);
    e.picturePath = o["picture"].toString();
    e.mode = o["mode"].toString();
    // A missing size becomes -1, which an empty file's 0 cannot be confused with.
    e.pictureStamp.size = qint64(o["pictureSize"].toDouble(-1));
    e.pictureStamp.modified =
        QDateTime::fromString(o["pictureModified"].toString(), Qt::ISODateWithMs);
    e.pictureHash = QByteArray::fromHex(o["pictureHash"].toString().toLatin1());
    e.kept = o["kept"].toBool();
    e.live = o["live"].toBool();
    e.problem = o["problem"].toString();
    return e;
}

// Counts the files directly in path and not those in subfolders; store() puts its files there
// without any nesting.
qint64 folderBytes(const QString& path) {
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// Copies from to to (replaced only when complete) and returns the SHA-1 of the bytes copied.
QByteArray copyHashed(const QString& from, const QString& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw Error(tr("The picture %1 cannot be read for the history.").arg(from),
                    in.errorString());
    QSaveFile out(to);
    // Without the fallback, a folder that admits no temporary file fails at open() instead of
    // having the target overwritten in place.
    out.setDirectWriteFallback(false);
    // Unbuffered, so that a write cut short by a full disk fails here instead of committing a
    // cut-off copy.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw Error(tr("The history cannot keep a copy of %1.").arg(from), out.errorString());
    // Hashing the buffer that is also written ties the hash to the copy; a second read of the
    // source might see other bytes.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            out.cancelWriting();
            throw Error(tr("The picture %1 cannot be read for the history.").arg(from),
                        in.errorString());
        }
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
        if (out.write(buffer.constData(), n) != n) {
            out.cancelWriting();
            throw Error(tr("The history cannot keep a copy of %1.").arg(from), out.errorString());
        }
    }
    if (!out.commit())
        throw Error(tr("The history cannot keep a copy of %1.").arg(from), out.errorString());
    return hash.result();
}

} // namespace

// A file that cannot be read gives an empty array, while an empty file gives a SHA-1 of 20 bytes,
// so the two stay distinct.
QByteArray fileHash(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!hash.addData(&in))
        return {};
    return hash.result();
}

// Touches no disk: store() makes the folder when an entry is added.
RenderHistory::RenderHistory(QString folder, qint64 limitBytes)
    : m_folder(std::move(folder))
    , m_limit(limitBytes) {}

QString RenderHistory::defaultFolder() {
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    // The XDG Base Directory rule: a relative path is to be ignored.
    if (cache.isEmpty() || QDir::isRelativePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/Brackenvale/lumenfold/renders");
}

QList<HistoryEntry> RenderHistory::load() const {
    QList<HistoryEntry> entries;
    const QDir dir(m_folder);
    // A folder that does not exist yet lists nothing, so the result is simply empty.
    for (const QString& id : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile f(dir.filePath(id + u'/' + kEntryFile));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
        if (!doc.isObject())
            continue;
        entries.append(fromJson(id, doc.object()));
    }
    return entries;
}

HistoryEntry RenderHistory::add(HistoryEntry entry, const QImage& thumbnail) {
    return store(std::move(entry), thumbnail, nullptr);
}

HistoryEntry RenderHistory::addLive(HistoryEntry entry, const Picture& picture,
                                    const QImage& thumbnail) {
    entry.live = true;
    return store(std::move(entry), thumbnail, &picture);
}

// Fills in its own copy of entry and returns it, so the caller has to go on with the returned one
// to have the id, stamp, hash and kept flag. When live is given, it becomes the kept picture and
// the file at picturePath is neither copied nor stamped.
HistoryEntry RenderHistory::store(HistoryEntry entry, const QImage& thumbnail,
                                  const Picture* live) {
    if (!QDir().mkpath(m_folder))
        throw Error(tr("The render history folder %1 cannot be made.").arg(m_folder));
    // Names sort by time, so load() gives the oldest first; the suffix keeps them unique.
    const QString stem =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QDir dir(m_folder);
    QString id = stem;
    // mkdir() fails on an existing name, so making the folder also claims the id. Of two entries
    // in the same millisecond, the first gets the bare stem and the second the stem with -0001;
    // four digits keep the suffixes in name order up to 1000. An unwritable folder fails on each
    // try as well, hence the bound.
    for (int n = 1; !dir.mkdir(id); ++n) {
        if (n > 1000)
            throw Error(tr("The render history folder %1 cannot be written.").arg(m_folder));
        id = QStringLiteral("%1-%2").arg(stem).arg(n, 4, 10, QLatin1Char('0'));
    }
    entry.id = id;
    const QString folder = dir.filePath(id);
    try {
        const QFileInfo picture(entry.picturePath);
        // A file has to be smaller than the limit to be copied: with a limit of 100 bytes, one of
        // 99 is copied and one of 100 goes to the last branch. That branch records the stamp and
        // hash alone, which is enough for checkOriginal().
        if (live) {
            QString error;
            if (!WritePictureTiff(*live, folder + u'/' + kPicture, &error))
                throw Error(tr("The render history cannot keep the live picture."), error);
            entry.kept = true;
        } else if (entry.problem.isEmpty() && !entry.picturePath.isEmpty() && picture.isFile() &&
                   picture.size() < m_limit) {
            // (A picture the view could not show is not copied: its stamp says enough.)
            entry.pictureStamp = stampOf(entry.picturePath);
            // The stamp is taken before the copy begins, so that comparing it with a new one
            // afterwards covers the whole time of the copy.
            entry.pictureHash = copyHashed(entry.picturePath, folder + u'/' + kPicture);
            entry.kept = true;
            // A rewrite during the copy would leave a copy of neither version.
            if (!(stampOf(entry.picturePath) == entry.pictureStamp)) {
                // The entry is still stored, so the render stays in the history, but without a
                // copy and with the reason.
                entry.kept = false;
                QFile::remove(folder + u'/' + kPicture);
                entry.problem = tr("The picture changed while it was being kept.");
            }
        } else if (picture.isFile()) {
            entry.pictureStamp = stampOf(entry.picturePath);
            entry.pictureHash = fileHash(entry.picturePath);
        }
        if (!thumbnail.isNull())
            thumbnail.save(folder + u'/' + kThumbnail, "PNG");
        // Written last because load() skips a folder without it: an entry interrupted before this
        // point does not appear half filled.
        QSaveFile f(folder + u'/' + kEntryFile);
        f.setDirectWriteFallback(false);
        const QByteArray json = QJsonDocument(toJson(entry)).toJson();
        // The order matters: a short write stops the chain before commit(), so cut-off JSON does
        // not become entry.json.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || f.write(json) != json.size() ||
            !f.commit())
            throw Error(tr("The render history entry cannot be written in %1.").arg(folder),
                        f.errorString());
    } catch (...) {
        // Drops whatever was written so far, a partial copy included, and passes the same
        // exception on.
        QDir(folder).removeRecursively();
        throw;
    }
    // Trimming waits until the new entry is complete, so a failed store costs no older one.
    trim(id);
    return entry;
}

// An empty id would resolve to the history folder itself and delete everything; a slash or a
// leading dot, as in "..", could lead out of it.
void RenderHistory::remove(const QString& id) {
    if (!id.isEmpty() && !id.contains(u'/') && !id.startsWith(u'.'))
        QDir(QDir(m_folder).filePath(id)).removeRecursively();
}

void RenderHistory::trim(const QString& keep) {
    const QDir dir(m_folder);
    const QStringList ids = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QList<qint64> sizes;
    qint64 total = 0;
    for (const QString& id : ids) {
        sizes << folderBytes(dir.filePath(id));
        total += sizes.back();
    }
    // Goes from the oldest on and stops as soon as the total fits: sizes 40, 50 and 30 with a
    // limit of 100 lose just the first, leaving 80. The entry named by keep is passed over even
    // when it alone exceeds the limit.
    for (qsizetype i = 0; i < ids.size() && total > m_limit; ++i) {
        if (ids[i] == keep)
            continue;
        remove(ids[i]);
        total -= sizes[i];
    }
}

// Goes by the entry's flag and does not look on the disk.
QString RenderHistory::keptPicturePath(const HistoryEntry& entry) const {
    return entry.kept ? QDir(m_folder).filePath(entry.id + u'/' + kPicture) : QString();
}

// The path is given even when there is no such file, as for an entry stored with a null thumbnail.
QString RenderHistory::thumbnailPath(const HistoryEntry& entry) const {
    return QDir(m_folder).filePath(entry.id + u'/' + kThumbnail);
}

RenderHistory::Original RenderHistory::checkOriginal(const HistoryEntry& entry) {
    // A live picture has no file of its own to compare with.
    if (entry.live)
        return Original::Unchanged;
    // The cheap comparison comes first; the file is read and hashed just when its stamp differs.
    const FileStamp now = stampOf(entry.picturePath);
    if (!now.isValid())
        return Original::Missing;
    if (now == entry.pictureStamp)
        return Original::Unchanged;
    // Touched but maybe the same bytes (a render of the same scene writes the same picture).
    return fileHash(entry.picturePath) == entry.pictureHash ? Original::Unchanged
                                                            : Original::Changed;
}

} // namespace lumenfold
