#pragma once

#include "SettingsEncoding.h"

#include <QImage>
#include <QMdiArea>
#include <QPixmap>
#include <QString>

#include <functional>
#include <optional>

namespace lumenfold {

class Error;
class ShellServices;

// How the wallpaper is laid out behind the child windows: Stored::WallpaperMode, whose
// enumerator names are the stored identifiers ("wpTile" ...).
using WallpaperMode = Stored::WallpaperMode;

// The wallpaper mode that the three radio-button values of the preferences give: each that reads
// exactly "True" sets, in this order, center, stretch, tile; a mode not set keeps current.
WallpaperMode wallpaperModeFromChecks(WallpaperMode current, const QString& centerChecked,
                                      const QString& stretchChecked, const QString& tileChecked);

// Reads a wallpaper picture: every format Qt's image readers know by content (BMP, DIB, RLE,
// JPEG/JIF, PNG, PBM, PGM, PPM, TGA, TIFF) at once (loaded is called before this returns);
// anything else (PCX) goes through convertPicture(). Throws Error saying which file could not be
// read and why when that is known at once; failed says it otherwise.
void loadWallpaperImage(const QString& path, const QString& magickDir, ShellServices& services,
                        QObject* context, std::function<void(const QImage&)> loaded,
                        std::function<void(const Error&)> failed);

// A picture converted by ImageMagick's convert (magickDir + "/convert", or found on PATH when
// magickDir is empty), run by the services' launcher like every tool: shown in the Tool output
// pane and in the busy indicator with its Cancel, stopped after 30 seconds. Returns at once;
// loaded or failed (saying which file could not be read and why) follow when convert has ended,
// unless context is gone. Throws Error when there is no convert.
void convertPicture(const QString& path, const QString& magickDir, ShellServices& services,
                    QObject* context, std::function<void(const QImage&)> loaded,
                    std::function<void(const Error&)> failed);

// The client area of the main window, painting the wallpaper behind the child windows.
class TMDIWallpaper : public QMdiArea {
    Q_OBJECT
    // What form storage keeps: the mode by its stored identifier; the bitmap stores nothing.
    Q_PROPERTY(lumenfold::Stored::WallpaperMode Mode READ Mode WRITE setMode)
    Q_PROPERTY(QImage Bitmap READ Bitmap)
public:
    explicit TMDIWallpaper(QWidget* parent = nullptr);

    WallpaperMode Mode() const { return m_mode; }
    void setMode(WallpaperMode mode);
    const QImage& Bitmap() const { return m_bitmap; }
    void setBitmap(const QImage& image);

    // Draws the wallpaper into a client area of the given size (the window's background colour
    // fills what the picture leaves free).
    void paintWallpaper(QPainter& painter, const QRect& area) const;

    // Reads the wallpaper settings (picture, the three mode checks, the ImageMagick folder) and
    // shows the picture they name; "none" or empty text: no picture. Throws Error when the
    // picture cannot be read; a conversion that fails later is given to failed.
    void ApplySettings(ShellServices& services, std::function<void(const Error&)> failed);
    // Arrange Icons: the minimized windows in rows along the bottom of the client area.
    void ArrangeMinimized();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WallpaperMode m_mode = Stored::wpTile;
    QImage m_bitmap;
    QPixmap m_pixmap;
    int m_load = 0; // the latest picture asked for
};

} // namespace lumenfold
