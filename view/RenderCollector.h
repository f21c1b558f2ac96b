#pragma once

#include "RenderHistory.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace lumenfold {

// A render as the view follows it.
struct RenderRun {
    QString id;               // unique in the session
    QString scene;            // the RIB file rendered (absolute)
    QString workingDirectory; // where the renderer ran: relative Display names are taken from it
    QString command;          // the command text
    QStringList settings;     // "name=value" of the render settings it ran with
    QDateTime started;
};

// How it ended.
struct RenderEnd {
    QString exitStatus; // for the user: "exit code 0", "cancelled" ...
    bool succeeded = false;
    qint64 durationMs = 0;
};

// A picture of a finished render: its history entry and, for the first one, the picture when it
// could be read.
struct CollectedPicture {
    HistoryEntry entry;
    PicturePtr picture;
};

// The size of the history's thumbnails, in pixels on their longer side.
constexpr int kThumbnailSize = 64;

// A small picture of the whole picture, at most size pixels on its longer side.
QImage Thumbnail(const Picture& picture, int size);

// A picture file that no render of the view made (a frame rendered on the farm): read it and keep
// it as an entry of its own, with the problem when it cannot be read.
CollectedPicture CollectPictureFile(const QString& path, const QString& scene,
                                    RenderHistory& history);

// After a render: reads the scene's Display requests and, for every picture file they name,
// decodes it and keeps it as a history entry (one per file and frame). A file missing, older
// than the render or unreadable gives an entry that says so; a scene that names no file (a
// window only) gives none. The pictures the renderer streamed (by frame number) stand in for
// the first output of a frame that wrote no file (a render into a window). Takes long: for a
// worker thread.
QList<CollectedPicture> CollectRender(const RenderRun& run, const RenderEnd& end,
                                      RenderHistory& history,
                                      const QHash<int, PicturePtr>& streamed = {});

} // namespace lumenfold
