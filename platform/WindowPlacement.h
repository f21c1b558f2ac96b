#pragma once

#include <QSize>
#include <QString>

#include <array>
#include <optional>

namespace lumenfold {

class SettingsStore;

// The placement values form storage writes for a window, widget-free so the texts and rules can
// be tested and shared:
//   Flags           integer: bit 0 = use the stored minimized position, bit 1 = restore to
//                   maximized
//   ShowCmd         integer: 1 normal, 2 minimized, 3 maximized
//   MinMaxPos(WxH)  "x,y,x,y": minimized position, then maximized position; the screen size at
//   MinMaxPos       saving is part of the first name, e.g. "MinMaxPos(1280x1024)"
//   NormPos(WxH)    "left,top,right,bottom" of the normal rectangle; same pair of names
//   NormPos
//   Visible         "0" when saved at closing, "1" when saved at destruction; written, never read
namespace placement {

inline const QString kFlags = QStringLiteral("Flags");
inline const QString kShowCmd = QStringLiteral("ShowCmd");
inline const QString kMinMaxPos = QStringLiteral("MinMaxPos");
inline const QString kNormPos = QStringLiteral("NormPos");
inline const QString kVisible = QStringLiteral("Visible");

constexpr int kFlagSetMinPosition = 0x1;
constexpr int kFlagRestoreToMaximized = 0x2;

enum class ShowState { Normal, Minimized, Maximized };

// "NormPos" + "(1280x1024)".
QString screenSizeVariant(const QString& name, QSize screen);

// Four integers joined by "," without blanks.
QString formatNumbers(const std::array<int, 4>& numbers);
// Four integers separated by commas or blanks; a missing or unreadable number keeps its default.
std::array<int, 4> parseNumbers(QStringView text, const std::array<int, 4>& defaults);

// 1, 5, 9 give normal; 2, 6, 7 minimized; 3 maximized; anything else the default state.
ShowState showStateFromShowCmd(int showCmd, ShowState defaultState);
int showCmdFromState(ShowState state);

// Reads the screen-size variant of a placement value, falling back to the plain name when the
// variant is missing or empty. Nothing when neither holds a text.
std::optional<QString> readPositionText(const SettingsStore& store, const QString& section,
                                        const QString& name, QSize screen);

// The rectangle to apply from a stored "NormPos" (left, top, right, bottom). For a window whose
// border cannot be resized, right and bottom follow from the restored left and top and the
// current size. Nothing when the rectangle is empty (right not greater than left, or bottom not
// greater than top): the window then keeps its position and size.
struct NormalRect {
    int left, top, width, height;
};
std::optional<NormalRect> normalRectToApply(const std::array<int, 4>& stored, bool resizable,
                                            QSize currentSize);

} // namespace placement
} // namespace lumenfold
