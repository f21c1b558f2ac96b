#include "Wallpaper.h"

#include "CommandText.h"
#include "Error.h"
#include "PrivateTempFolder.h"
#include "SettingsNames.h"
#include "SettingsStore.h"
#include "ShellServices.h"
#include "ToolRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QMdiSubWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QStandardPaths>

#include <utility>

namespace lumenfold {

namespace {

constexpr int kConvertTimeoutMs = 30000;

Error pictureError(const QString& path, const QString& why) {
    return Error(QStringLiteral("Cannot read the picture %1").arg(path), why);
}

QString convertProgram(const QString& magickDir) {
    if (!magickDir.isEmpty())
        return QDir(AbsoluteToolFolder(magickDir)).filePath(QStringLiteral("convert"));
    return QStandardPaths::findExecutable(QStringLiteral("convert"));
}

// The ImageMagick format prefix ("tga:") for the picture formats of the wallpaper dialog's filter,
// from the file's extension; empty for any other extension (convert then goes by content).
QString convertInputFormat(const QString& path) {
    static const QHash<QString, QString> formats{
        {"bmp", "bmp"},  {"dib", "bmp"}, {"rle", "bmp"},  {"jif", "jpeg"}, {"jpeg", "jpeg"},
        {"jpg", "jpeg"}, {"pbm", "pbm"}, {"pcx", "pcx"},  {"pgm", "pgm"},  {"png", "png"},
        {"ppm", "ppm"},  {"tga", "tga"}, {"tif", "tiff"}, {"tiff", "tiff"}};
    const QString format = formats.value(QFileInfo(path).suffix().toLower());
    return format.isEmpty() ? QString() : format + QLatin1Char(':');
}

} // namespace

void convertPicture(const QString& path, const QString& magickDir, ShellServices& services,
                    QObject* context, std::function<void(const QImage&)> loaded,
                    std::function<void(const Error&)> failed) {
    const QString program = convertProgram(magickDir);
    if (program.isEmpty())
        throw pictureError(
            path, TMDIWallpaper::tr("Its format needs ImageMagick's convert, which was not found. "
                                    "Install ImageMagick or set its folder in the preferences."));
    // The picture reaches convert on its standard input, never as a file name: convert reads
    // "*", "?", "%d" and "format:" prefixes in names, so a name could make it read other files.
    // Formats without a signature (TGA) need their name from the extension; "[0]" is the first
    // picture. The PNG comes back in a file of the private temporary folder.
    ToolCommand command;
    command.program = program;
    command.arguments = {convertInputFormat(path) + QStringLiteral("-[0]"),
                         QStringLiteral("png:-")};
    command.text = program + QLatin1Char(' ') + command.arguments.join(QLatin1Char(' ')) +
                   QStringLiteral(" < ") + path;
    command.inputFile = path;
    command.outputFile = services.TempFolder().filePath(QStringLiteral("wallpaper.png"));
    command.timeLimitMs = kConvertTimeoutMs;
    const QString output = command.outputFile;
    services.Launcher().start(
        command, context, [path, program, output, loaded, failed](const ToolOutcome& outcome) {
            switch (outcome.kind) {
            case ToolOutcome::FailedToStart:
                failed(pictureError(path, TMDIWallpaper::tr("%1 could not be started: %2")
                                              .arg(program, outcome.errorText)));
                return;
            case ToolOutcome::TimedOut:
                failed(pictureError(path, outcome.errorText));
                return;
            case ToolOutcome::Cancelled:
                failed(pictureError(path, TMDIWallpaper::tr("The conversion was cancelled.")));
                return;
            case ToolOutcome::Crashed:
            case ToolOutcome::Exited:
                break;
            }
            QImage image;
            if (outcome.kind != ToolOutcome::Exited || outcome.exitCode != 0 ||
                !image.load(output, "PNG")) {
                failed(pictureError(
                    path, TMDIWallpaper::tr("convert could not read it (%1); its messages are in "
                                            "the Tool output pane.")
                              .arg(outcome.kind == ToolOutcome::Exited
                                       ? TMDIWallpaper::tr("exit code %1").arg(outcome.exitCode)
                                       : outcome.errorText)));
                return;
            }
            loaded(image);
        });
}

WallpaperMode wallpaperModeFromChecks(WallpaperMode current, const QString& centerChecked,
                                      const QString& stretchChecked, const QString& tileChecked) {
    const QString yes = QStringLiteral("True");
    if (centerChecked == yes)
        current = Stored::wpCenter;
    if (stretchChecked == yes)
        current = Stored::wpStretch;
    if (tileChecked == yes)
        current = Stored::wpTile;
    return current;
}

void loadWallpaperImage(const QString& path, const QString& magickDir, ShellServices& services,
                        QObject* context, std::function<void(const QImage&)> loaded,
                        std::function<void(const Error&)> failed) {
    const QFileInfo info(path);
    if (!info.exists())
        throw pictureError(path, TMDIWallpaper::tr("The file does not exist."));
    if (!info.isFile())
        throw pictureError(path, TMDIWallpaper::tr("It is not a file."));

    QImageReader reader(path);
    // Extensions such as .dib, .rle or .jif are not Qt's names: go by content.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (!image.isNull()) {
        loaded(image);
        return;
    }
    if (reader.error() == QImageReader::FileNotFoundError)
        throw pictureError(path, reader.errorString());
    convertPicture(path, magickDir, services, context, std::move(loaded), std::move(failed));
}

TMDIWallpaper::TMDIWallpaper(QWidget* parent)
    : QMdiArea(parent) {
    setObjectName(QStringLiteral("MDIWallpaper1"));
    setAccessibleName(QStringLiteral("Documents"));
}

void TMDIWallpaper::setMode(WallpaperMode mode) {
    m_mode = mode;
    viewport()->update();
}

void TMDIWallpaper::setBitmap(const QImage& image) {
    m_bitmap = image;
    // Converted once: painting runs at every expose of the client area.
    m_pixmap = QPixmap::fromImage(image);
    viewport()->update();
}

void TMDIWallpaper::paintWallpaper(QPainter& painter, const QRect& area) const {
    painter.fillRect(area, background());
    if (m_bitmap.width() <= 0 || m_bitmap.height() <= 0)
        return;
    const QSize size = m_bitmap.size();
    switch (m_mode) {
    case Stored::wpTile:
        painter.drawTiledPixmap(area, m_pixmap);
        break;
    case Stored::wpStretch:
        painter.drawPixmap(area, m_pixmap);
        break;
    case Stored::wpCenter:
        painter.drawPixmap(QPoint(area.left() + (area.width() - size.width()) / 2,
                                  area.top() + (area.height() - size.height()) / 2),
                           m_pixmap);
        break;
    case Stored::wpTopLeft:
        painter.drawPixmap(area.topLeft(), m_pixmap);
        break;
    case Stored::wpTopRight:
        painter.drawPixmap(QPoint(area.right() + 1 - size.width(), area.top()), m_pixmap);
        break;
    case Stored::wpBottomLeft:
        painter.drawPixmap(QPoint(area.left(), area.bottom() + 1 - size.height()), m_pixmap);
        break;
    case Stored::wpBottomRight:
        painter.drawPixmap(
            QPoint(area.right() + 1 - size.width(), area.bottom() + 1 - size.height()), m_pixmap);
        break;
    }
}

void TMDIWallpaper::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setClipRegion(event->region());
    paintWallpaper(painter, viewport()->rect());
}

void TMDIWallpaper::ApplySettings(ShellServices& services,
                                  std::function<void(const Error&)> failed) {
    namespace env = settings::env;
    QString path;
    QString magickDir;
    {
        SettingsStore store;
        path = env::WallpaperFile.read(store);
        setMode(wallpaperModeFromChecks(Mode(), env::CenterWallpaper.read(store),
                                        env::StretchWallpaper.read(store),
                                        env::TileWallpaper.read(store)));
        magickDir = env::MagickPath.read(store);
    }
    if (path == env::kNoWallpaper || path.isEmpty())
        return;
    setBitmap(QImage());
    // Only the latest request shows its picture: a slower conversion asked for earlier does not
    // replace it.
    const int load = ++m_load;
    loadWallpaperImage(
        path, magickDir, services, this,
        [this, load](const QImage& image) {
            if (load == m_load)
                setBitmap(image);
        },
        [this, load, failed](const Error& error) {
            if (load == m_load)
                failed(error);
        });
}

void TMDIWallpaper::ArrangeMinimized() {
    // Minimized windows in a row along the bottom of the client area.
    const QRect area = viewport()->rect();
    int x = 0;
    int y = area.bottom() + 1;
    for (QMdiSubWindow* child : subWindowList(QMdiArea::CreationOrder)) {
        if (!child->isMinimized())
            continue;
        const QSize size = child->size();
        if (x > 0 && x + size.width() > area.width()) {
            x = 0;
            y -= size.height();
        }
        child->move(x, y - size.height());
        x += size.width();
    }
}

} // namespace lumenfold
