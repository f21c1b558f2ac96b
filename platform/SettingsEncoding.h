#pragma once

#include <QMetaEnum>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// The text encodings of stored values. Every value in the settings file is text; these functions
// turn the kinds of values the program stores into that text and back. They need no widgets, so
// windows, form storage and tests share one definition of each encoding.
namespace lumenfold {

// Enumerations whose identifiers are stored. Their enumerator names are the stored texts, so they
// are written exactly as they are spelled here. Widgets use them as the types of their
// Q_PROPERTYs (e.g. Q_PROPERTY(lumenfold::Stored::WallpaperMode Mode ...)); form storage then
// saves and restores them by identifier without knowing the widget.
namespace Stored {
Q_NAMESPACE

enum WallpaperMode {
    wpTile = 0,
    wpCenter = 1,
    wpTopLeft = 2,
    wpStretch = 3,
    wpTopRight = 4,
    wpBottomLeft = 5,
    wpBottomRight = 6
};
Q_ENUM_NS(WallpaperMode)

enum FontPitch { fpDefault, fpVariable, fpFixed };
Q_ENUM_NS(FontPitch)

enum BrushStyle {
    bsSolid,
    bsClear,
    bsHorizontal,
    bsVertical,
    bsFDiagonal,
    bsBDiagonal,
    bsCross,
    bsDiagCross
};
Q_ENUM_NS(BrushStyle)

// Members of the stored font style set.
enum FontStyle { fsBold = 0x1, fsItalic = 0x2, fsUnderline = 0x4, fsStrikeOut = 0x8 };
Q_DECLARE_FLAGS(FontStyles, FontStyle)
Q_FLAG_NS(FontStyles)

} // namespace Stored

// Integer: signed decimal. Reading also accepts "0x"/"0X" + hexadecimal digits (see
// parseStoredInteger in SettingsStore.h); nothing for any other text.
QString encodeInteger(int value);
std::optional<int> decodeInteger(QStringView text);

// Colour: a 32-bit value, bits 0-23 blue-green-red with red in the low byte, stored as signed
// decimal (white is "16777215"). A value whose top byte is 0x80 names a system colour by the
// index in its low byte (the window-text colour 0x80000008 is stored as "-2147483640"); widgets
// resolve it through the application palette (resolveStoredColor in StoredColor.h).
constexpr quint32 kSystemColorBase = 0x80000000u;
constexpr int kWindowTextColor = int(kSystemColorBase | 8u);
constexpr bool isSystemColor(int color) {
    return (quint32(color) & 0xFF000000u) == kSystemColorBase;
}
constexpr int systemColorIndex(int color) {
    return int(quint32(color) & 0xFFu);
}
constexpr int storedColorFromRgb(int red, int green, int blue) {
    return int((quint32(blue & 0xFF) << 16) | (quint32(green & 0xFF) << 8) | quint32(red & 0xFF));
}
constexpr int storedColorRed(int color) {
    return int(quint32(color) & 0xFFu);
}
constexpr int storedColorGreen(int color) {
    return int((quint32(color) >> 8) & 0xFFu);
}
constexpr int storedColorBlue(int color) {
    return int((quint32(color) >> 16) & 0xFFu);
}
QString encodeColor(int color);
std::optional<int> decodeColor(QStringView text);

// The three Boolean forms side by side in the settings:
// "True"/"False" (form storage; an enumeration, so read back ignoring case),
QString encodeBoolean(bool value);
std::optional<bool> decodeBoolean(QStringView text);
// "Yes"/"No" (render settings; compared exactly, case and all),
QString encodeYesNo(bool value);
std::optional<bool> decodeYesNo(QStringView text);
// "1"/"0" (numeric flags; read as an integer, any non-zero number is true).
QString encodeFlag(bool value);
std::optional<bool> decodeFlag(QStringView text);

// Enumeration: the enumerator's identifier; read back by identifier ignoring the case of A to Z.
// Empty text when the value names no enumerator; nothing when no identifier matches.
QString encodeEnumeration(const QMetaEnum& enumeration, int value);
std::optional<int> decodeEnumeration(const QMetaEnum& enumeration, QStringView text);
// The same over a plain list of identifiers, the value being the index in the list.
std::optional<int> findIdentifier(const QStringList& identifiers, QStringView text);

// Set: "[" + member identifiers joined by "," without blanks + "]", e.g. "[fsBold,fsItalic]",
// "[]". Read back from identifiers separated by blanks, commas or brackets.
QString encodeSet(const QStringList& members);
QStringList splitSetText(QStringView text);
// Over a flag enumeration: members in declaration order; identifiers that name no member (and
// names of combined values) are skipped on reading.
QString encodeSet(const QMetaEnum& flags, int value);
int decodeSet(const QMetaEnum& flags, QStringView text);

// Component reference: the referenced component's name; "(null)" for none.
inline const QString kNullReference = QStringLiteral("(null)");
QString encodeComponentReference(const QString& name);
struct ComponentReference {
    enum Kind {
        Unchanged, // empty text: the reference is left as it is
        None,      // "(null)": the reference is cleared
        Named      // a component name, or a window name and a component name ("Form.Button")
    };
    Kind kind = Unchanged;
    QString window; // empty unless the text held a dot
    QString name;
};
ComponentReference decodeComponentReference(QStringView text);

// Free text: stored as it is; form storage trims leading and trailing blanks (spaces and control
// characters, as the original trimming did) before writing, and again after reading.
QString trimStoredText(QStringView text);

} // namespace lumenfold

Q_DECLARE_OPERATORS_FOR_FLAGS(lumenfold::Stored::FontStyles)
