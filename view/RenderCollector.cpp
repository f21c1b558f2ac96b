#include "RenderCollector.h"

#include "DisplayRequests.h"
#include "Error.h"
#include "ViewportRenderer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lumenfold {

namespace {
QString tr(const char* text) {
    return QCoreApplication::translate("RenderCollector", text);
}
// A file system with whole-second (or two-second) stamps can date a file written just after
// the start before it; finer stamps are taken as they are, less a little for clock steps.
constexpr qint64 kCoarseSlackMs = 2000;
constexpr qint64 kFineSlackMs = 50;

bool writtenBefore(const QDateTime& modified, const QDateTime& started) {
    if (!started.isValid())
        return false;
    const qint64 slack = modified.time().msec() == 0 ? kCoarseSlackMs : kFineSlackMs;
    return modified.msecsTo(started) > slack;
}

// The entry as the history kept it, with its thumbnail (a live picture kept with it); the entry
// as it is when the history cannot keep it, the failure its problem unless it has one already.
HistoryEntry keepEntry(RenderHistory& history, HistoryEntry entry, const PicturePtr& picture,
                       bool live) {
    try {
        const QImage thumbnail = picture ? Thumbnail(*picture, kThumbnailSize) : QImage();
        return live ? history.addLive(entry, *picture, thumbnail) : history.add(entry, thumbnail);
    } catch (const Error& e) {
        if (entry.problem.isEmpty())
            entry.problem = e.message();
        return entry;
    }
}
} // namespace

QImage Thumbnail(const Picture& picture, int size) {
    if (picture.isNull())
        return {};
    const QSize full(picture.fullWidth(), picture.fullHeight());
    const QSize box = full.scaled(size, size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QImage image(box, QImage::Format_RGB32);
    DisplaySettings settings;
    RenderViewport(picture, settings, ViewTransform::fit(full, box), image, image.rect());
    return image;
}

CollectedPicture CollectPictureFile(const QString& path, const QString& scene,
                                    RenderHistory& history) {
    HistoryEntry e;
    e.picturePath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    e.run = QStringLiteral("file:") + e.picturePath;
    e.scene = scene;
    e.time = QFileInfo(e.picturePath).lastModified();
    e.succeeded = true;
    DecodeResult r = DecodePicture({e.picturePath, {}});
    if (!r.picture)
        e.problem = r.error;
    CollectedPicture c{keepEntry(history, e, r.picture, false), {}};
    c.picture = std::move(r.picture);
    return c;
}

QList<CollectedPicture> CollectRender(const RenderRun& run, const RenderEnd& end,
                                      RenderHistory& history,
                                      const QHash<int, PicturePtr>& streamed) {
    HistoryEntry base;
    base.run = run.id;
    base.scene = run.scene;
    base.time = run.started;
    base.command = run.command;
    base.settings = run.settings;
    base.durationMs = end.durationMs;
    base.exitStatus = end.exitStatus;
    base.succeeded = end.succeeded;

    QList<CollectedPicture> out;
    const auto keep = [&](HistoryEntry entry, PicturePtr picture, bool live = false) {
        CollectedPicture c{keepEntry(history, std::move(entry), picture, live), {}};
        // Only the first picture is handed on (it is shown at once); the others were read for
        // their thumbnails and are read again when shown, so a long render's frames do not
        // pile up in memory.
        if (out.isEmpty())
            c.picture = std::move(picture);
        out.append(c);
    };

    QFile file(run.scene);
    if (!file.open(QIODevice::ReadOnly)) {
        HistoryEntry e = base;
        e.problem = tr("The scene %1 cannot be read to find its pictures: %2.")
                        .arg(run.scene, file.errorString());
        keep(e, {});
        return out;
    }
    const SceneOutputs outputs = ReadSceneOutputs(file.readAll());
    const QDir folder(run.workingDirectory.isEmpty() ? QFileInfo(run.scene).absolutePath()
                                                     : run.workingDirectory);
    QList<int> liveTaken;
    for (const DisplayRequest& d : outputs.displays) {
        HistoryEntry e = base;
        e.frame = d.frame;
        e.mode = d.mode;
        // A frame's stream stands for its first output that left no file.
        const PicturePtr live =
            liveTaken.contains(d.frame) ? PicturePtr() : streamed.value(d.frame);
        if (!d.isFile()) {
            if (live) {
                liveTaken << d.frame;
                keep(e, live, true);
            }
            continue;
        }
        e.picturePath = QDir::cleanPath(folder.absoluteFilePath(d.name));
        const QFileInfo info(e.picturePath);
        PicturePtr picture;
        const bool older = info.exists() && writtenBefore(info.lastModified(), run.started);
        // Not written by this render (a window render leaves an older file as it was).
        if ((!info.exists() || older) && live) {
            liveTaken << d.frame;
            keep(e, live, true);
            continue;
        }
        if (!info.exists()) {
            e.problem = tr("The render did not write %1 (%2).").arg(e.picturePath, end.exitStatus);
        } else if (older) {
            e.problem = tr("%1 was not written by this render (%2); it is older, from %3.")
                            .arg(e.picturePath, end.exitStatus,
                                 QLocale().toString(info.lastModified(), QLocale::ShortFormat));
        } else {
            DecodeResult r = DecodePicture({e.picturePath, d.mode});
            if (!r.picture)
                e.problem = r.error;
            picture = std::move(r.picture);
        }
        keep(e, std::move(picture));
    }
    if (!outputs.problem.isEmpty() && out.isEmpty()) {
        HistoryEntry e = base;
        e.problem = outputs.problem;
        keep(e, {});
    }
    return out;
}

} // namespace lumenfold
