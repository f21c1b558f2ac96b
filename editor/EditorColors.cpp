#include "EditorColors.h"

#include "SettingsEncoding.h"

#include <QGuiApplication>
#include <QPalette>

namespace lumenfold {

namespace {

QPalette::ColorRole systemColorRole(quint32 index) {
    switch (index) {
    case 1:  // desktop
    case 12: // application workspace
    case 15: // button face
        return QPalette::Button;
    case 2:  // active caption
    case 13: // highlight
    case 26: // hot light
        return QPalette::Highlight;
    case 5: // window background
        return QPalette::Base;
    case 9:  // caption text
    case 14: // highlight text
        return QPalette::HighlightedText;
    case 16: // button shadow
        return QPalette::Mid;
    case 17: // grey text
        return QPalette::PlaceholderText;
    case 18: // button text
        return QPalette::ButtonText;
    case 20: // button highlight
        return QPalette::Light;
    case 21: // dark 3D shadow
        return QPalette::Shadow;
    case 22: // 3D light
        return QPalette::Midlight;
    case 23: // tooltip text
        return QPalette::ToolTipText;
    case 24: // tooltip background
        return QPalette::ToolTipBase;
    case 4: // menu
        return QPalette::Window;
    default: // 7 menu text, 8 window text, and anything unknown
        return QPalette::WindowText;
    }
}

} // namespace

QColor editorColorFromStored(int stored) {
    if (isSystemColor(stored))
        return QGuiApplication::palette().color(QPalette::Active,
                                                systemColorRole(quint32(systemColorIndex(stored))));
    return QColor(storedColorRed(stored), storedColorGreen(stored), storedColorBlue(stored));
}

} // namespace lumenfold
