#include "StoredColor.h"

#include "SettingsEncoding.h"

#include <QGuiApplication>

namespace lumenfold {

std::optional<SystemColorRole> systemColorRole(int index) {
    constexpr auto A = QPalette::Active;
    constexpr auto D = QPalette::Disabled;
    constexpr auto I = QPalette::Inactive;
    switch (index) {
    case 0:
        return SystemColorRole{A, QPalette::Button}; // scroll bar
    case 1:
        return SystemColorRole{A, QPalette::Dark}; // desktop
    case 2:
        return SystemColorRole{A, QPalette::Highlight}; // active caption
    case 3:
        return SystemColorRole{I, QPalette::Highlight}; // inactive caption
    case 4:
        return SystemColorRole{A, QPalette::Window}; // menu
    case 5:
        return SystemColorRole{A, QPalette::Base}; // window
    case 6:
        return SystemColorRole{A, QPalette::Shadow}; // window frame
    case 7:
        return SystemColorRole{A, QPalette::WindowText}; // menu text
    case 8:
        return SystemColorRole{A, QPalette::Text}; // window text
    case 9:
        return SystemColorRole{A, QPalette::HighlightedText}; // caption text
    case 10:
        return SystemColorRole{A, QPalette::Window}; // active border
    case 11:
        return SystemColorRole{I, QPalette::Window}; // inactive border
    case 12:
        return SystemColorRole{A, QPalette::Dark}; // application workspace
    case 13:
        return SystemColorRole{A, QPalette::Highlight}; // highlight
    case 14:
        return SystemColorRole{A, QPalette::HighlightedText}; // highlighted text
    case 15:
        return SystemColorRole{A, QPalette::Button}; // button face
    case 16:
        return SystemColorRole{A, QPalette::Dark}; // button shadow
    case 17:
        return SystemColorRole{D, QPalette::Text}; // grey text
    case 18:
        return SystemColorRole{A, QPalette::ButtonText}; // button text
    case 19:
        return SystemColorRole{I, QPalette::WindowText}; // inactive caption text
    case 20:
        return SystemColorRole{A, QPalette::Light}; // button highlight
    case 21:
        return SystemColorRole{A, QPalette::Shadow}; // 3-D dark shadow
    case 22:
        return SystemColorRole{A, QPalette::Midlight}; // 3-D light
    case 23:
        return SystemColorRole{A, QPalette::ToolTipText}; // info text
    case 24:
        return SystemColorRole{A, QPalette::ToolTipBase}; // info background
    case 26:
        return SystemColorRole{A, QPalette::Link}; // hot-tracked item
    case 27:
        return SystemColorRole{A, QPalette::Highlight}; // gradient active caption
    case 28:
        return SystemColorRole{I, QPalette::Highlight}; // gradient inactive caption
    case 29:
        return SystemColorRole{A, QPalette::Highlight}; // menu highlight
    case 30:
        return SystemColorRole{A, QPalette::Window}; // menu bar
    default:
        return std::nullopt;
    }
}

QColor resolveStoredColor(int color) {
    return resolveStoredColor(color, QGuiApplication::palette());
}

QColor resolveStoredColor(int color, const QPalette& palette) {
    if (isSystemColor(color)) {
        const std::optional<SystemColorRole> role = systemColorRole(systemColorIndex(color));
        return role ? palette.color(role->group, role->role) : QColor(Qt::black);
    }
    return QColor(storedColorRed(color), storedColorGreen(color), storedColorBlue(color));
}

int storedColorFromColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    return storedColorFromRgb(rgb.red(), rgb.green(), rgb.blue());
}

} // namespace lumenfold
