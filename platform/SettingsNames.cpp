#include "SettingsNames.h"

#include "SettingsEncoding.h"
#include "SettingsStore.h"

#include <algorithm>

namespace lumenfold {

QString StoredSetting::read(const SettingsStore& store) const {
    return store.ReadString(QString(section), QString(name), QString(fallback));
}

QString StoredSetting::read(const SettingsStore& store, const QString& def) const {
    return store.ReadString(QString(section), QString(name), def);
}

int StoredSetting::readInteger(const SettingsStore& store) const {
    const int def = parseStoredInteger(QString(fallback)).value_or(0);
    return std::clamp(store.ReadInteger(QString(section), QString(name), def), minimum, maximum);
}

QString StoredSetting::switchText(bool on) const {
    switch (words) {
    case SwitchWords::TrueFalse:
        return encodeBoolean(on);
    case SwitchWords::YesNo:
        return encodeYesNo(on);
    case SwitchWords::OneZero:
        break;
    }
    return encodeFlag(on);
}

std::optional<bool> StoredSetting::decodeSwitch(QStringView text) const {
    switch (words) {
    case SwitchWords::TrueFalse:
        return decodeBoolean(text);
    case SwitchWords::YesNo:
        return decodeYesNo(text);
    case SwitchWords::OneZero:
        break;
    }
    return decodeFlag(text);
}

bool StoredSetting::readSwitch(const SettingsStore& store) const {
    const bool def = decodeSwitch(QString(fallback)).value_or(false);
    return decodeSwitch(read(store)).value_or(def);
}

void StoredSetting::writeSwitch(SettingsStore& store, bool on) const {
    write(store, switchText(on));
}

void StoredSetting::write(SettingsStore& store, const QString& text) const {
    store.WriteString(QString(section), QString(name), text);
}

void StoredSetting::writeInteger(SettingsStore& store, int value) const {
    store.WriteInteger(QString(section), QString(name), value);
}

namespace settings {

QStringList env::preferencesStoredProps() {
    return {QStringLiteral("NormalFontButton.Font"),   QStringLiteral("GeometryFontButton.Font"),
            QStringLiteral("GraphicsFontButton.Font"), QStringLiteral("MiscFontButton.Font"),
            QStringLiteral("CommentFontButton.Font"),  QStringLiteral("BinPathEdit.Text"),
            QStringLiteral("HomePathEdit.Text"),       QStringLiteral("ShaderPathEdit.Text"),
            QStringLiteral("BackColorPrev.Brush"),     QStringLiteral("SyntaxCB.Checked"),
            QStringLiteral("MagickPathEdit.Text"),     QStringLiteral("WallpaperDlg.FileName"),
            QStringLiteral("SampleEdit.Font"),         QStringLiteral("FontDialog1.Font"),
            QStringLiteral("CenterRB.Checked"),        QStringLiteral("StretchRB.Checked"),
            QStringLiteral("TileRB.Checked")};
}

QStringList mainprefs::storedProps() {
    return {QStringLiteral("Toolbar971.DockedTo"),    QStringLiteral("Toolbar971.DockPos"),
            QStringLiteral("render.DockedTo"),        QStringLiteral("render.DockPos"),
            QStringLiteral("ShaderToolbar.DockedTo"), QStringLiteral("ShaderToolbar.DockPos"),
            QStringLiteral("MDIWallpaper1.Bitmap"),   QStringLiteral("MDIWallpaper1.Mode")};
}

QStringList shaderlib::storedProps() {
    return {QStringLiteral("AmbientIntensityEdit.Text"),
            QStringLiteral("BackgroundCB.Checked"),
            QStringLiteral("FixedPixelsEdit.Text"),
            QStringLiteral("FixedSamplesEdit.Text"),
            QStringLiteral("ResXEdit.Text"),
            QStringLiteral("ResYEdit.Text"),
            QStringLiteral("ShadowsCB.Checked"),
            QStringLiteral("TrueDisplaceCB.Checked")};
}

QString recent::valueName(int index) {
    return QStringLiteral("F%1").arg(index);
}

} // namespace settings
} // namespace lumenfold
