#pragma once

#include <QColor>
#include <QPalette>

#include <optional>

namespace lumenfold {

// The palette role that stands for a system colour index (the low byte of a stored system colour,
// see SettingsEncoding.h), e.g. 8 (window text) is the palette's Text, 5 (window) its Base.
struct SystemColorRole {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};
std::optional<SystemColorRole> systemColorRole(int index);

// A stored colour as a QColor: plain colours from their blue-green-red bits, system colours
// through the given palette (the application palette by default). An index that names no system
// colour gives black.
QColor resolveStoredColor(int color);
QColor resolveStoredColor(int color, const QPalette& palette);

// The stored value of a plain colour (alpha is not stored).
int storedColorFromColor(const QColor& color);

} // namespace lumenfold
