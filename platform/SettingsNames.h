#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <limits>
#include <optional>

namespace lumenfold {

class SettingsStore;

// What a stored value holds. The type decides how its text is read and written: text and
// paths as they are, integers and colours in decimal (a colour is the stored integer of
// StoredColor), switches in the words of their setting, fonts by name.
enum class SettingType { Text, Path, Integer, Switch, Colour, Font };

// The three encodings of a switch that live side by side in the file.
enum class SwitchWords { TrueFalse, YesNo, OneZero };

// One stored value: its section, its name (spelled once, here), the default its readers pass,
// its type and, for an integer, its valid range. Names match without regard to case in the
// store, so files written with another spelling of a name ("WallpaperDlg_Filename") still read.
// The typed reads validate: a value that is missing or not of the type gives the default, an
// integer out of range the nearest end of the range. Nothing is written back by a read: the
// stored text stays what it is.
struct StoredSetting {
    QLatin1StringView section;
    QLatin1StringView name;
    QLatin1StringView fallback;
    SettingType type = SettingType::Text;
    int minimum = std::numeric_limits<int>::min();
    int maximum = std::numeric_limits<int>::max();
    SwitchWords words = SwitchWords::TrueFalse;

    QString valueName() const { return QString(name); }
    // The stored text, or the default when the value is missing.
    QString read(const SettingsStore& store) const;
    // The same with another default, for readers whose default is known only at run time.
    QString read(const SettingsStore& store, const QString& def) const;
    // An integer or colour: the stored number clamped into the range; the default (read as an
    // integer) when missing or not a number.
    int readInteger(const SettingsStore& store) const;
    // A switch: on or off in the setting's words ("1"/"0": any other number than 0 is on); the
    // default when missing or neither.
    bool readSwitch(const SettingsStore& store) const;
    void write(SettingsStore& store, const QString& text) const;
    void writeInteger(SettingsStore& store, int value) const;
    // A switch in the setting's words.
    void writeSwitch(SettingsStore& store, bool on) const;
    // The text that stands for on or off in the setting's words.
    QString switchText(bool on) const;
    // The switch a text stands for; nothing when it is neither word.
    std::optional<bool> decodeSwitch(QStringView text) const;
};

constexpr StoredSetting pathSetting(QLatin1StringView section, QLatin1StringView name,
                                    QLatin1StringView fallback = {}) {
    return {section, name, fallback, SettingType::Path};
}
constexpr StoredSetting integerSetting(QLatin1StringView section, QLatin1StringView name,
                                       QLatin1StringView fallback, int minimum, int maximum) {
    return {section, name, fallback, SettingType::Integer, minimum, maximum};
}
constexpr StoredSetting switchSetting(QLatin1StringView section, QLatin1StringView name,
                                      QLatin1StringView fallback, SwitchWords words) {
    return {.section = section,
            .name = name,
            .fallback = fallback,
            .type = SettingType::Switch,
            .words = words};
}
constexpr StoredSetting colourSetting(QLatin1StringView section, QLatin1StringView name,
                                      QLatin1StringView fallback) {
    return {section, name, fallback, SettingType::Colour};
}
constexpr StoredSetting fontSetting(QLatin1StringView section, QLatin1StringView name,
                                    QLatin1StringView fallback) {
    return {section, name, fallback, SettingType::Font};
}

// The settings file's sections and every value that code reads or writes by name, with its
// default. Values that form storage writes are listed under the names it derives from the
// stored properties below (component + "_" + property).
namespace settings {

inline constexpr QLatin1StringView kEnvVariables{"EnvVariables"};
inline constexpr QLatin1StringView kRenderPrefs{"RenderPrefs"};
inline constexpr QLatin1StringView kMainPrefs{"MainPrefs"};
inline constexpr QLatin1StringView kShaderLib{"ShaderLib"};
inline constexpr QLatin1StringView kRecentFiles{"MRU Items"};

// EnvVariables: the preferences (written by its form storage) and the hand-off value.
namespace env {
// The tool folder; its readers in the render commands pass the folder they read last.
inline constexpr StoredSetting BinPath =
    pathSetting(kEnvVariables, QLatin1StringView("BinPathEdit_Text"));
inline constexpr StoredSetting ShaderPath =
    pathSetting(kEnvVariables, QLatin1StringView("ShaderPathEdit_Text"));
// The tools' home; its reader passes the tool folder just read.
inline constexpr StoredSetting HomePath =
    pathSetting(kEnvVariables, QLatin1StringView("HomePathEdit_Text"));
// The toolchain profile the tools are driven with (resources/toolchains.conf); stored only once
// the user picks one, so the BMRT-compatible default leaves the file as it was.
inline constexpr StoredSetting Toolchain{kEnvVariables, QLatin1StringView("ToolchainCB_Text"),
                                         QLatin1StringView("bmrt")};
inline constexpr StoredSetting MagickPath =
    pathSetting(kEnvVariables, QLatin1StringView("MagickPathEdit_Text"));
// The editor's background colour (an integer colour, black by default).
inline constexpr StoredSetting BackColor = colourSetting(
    kEnvVariables, QLatin1StringView("BackColorPrev_BrushColor"), QLatin1StringView("0"));
inline constexpr StoredSetting BackStyle{
    kEnvVariables, QLatin1StringView("BackColorPrev_BrushStyle"), QLatin1StringView("bsSolid")};
// The editor's text font: the prefix of the font value family ("NormalFontButton_FontName" ...)
// and the defaults of the document window's reads.
inline constexpr QLatin1StringView kEditorFont{"NormalFontButton_Font"};
inline constexpr StoredSetting EditorFontName = fontSetting(
    kEnvVariables, QLatin1StringView("NormalFontButton_FontName"), QLatin1StringView("Arial"));
// In points; what Qt's fonts take.
inline constexpr StoredSetting EditorFontSize = integerSetting(
    kEnvVariables, QLatin1StringView("NormalFontButton_FontSize"), QLatin1StringView("12"), 1, 999);
// The window-text system colour (0x80000008).
inline constexpr StoredSetting EditorFontColor =
    colourSetting(kEnvVariables, QLatin1StringView("NormalFontButton_FontColor"),
                  QLatin1StringView("-2147483640"));
inline constexpr StoredSetting SyntaxHighlight =
    switchSetting(kEnvVariables, QLatin1StringView("SyntaxCB_Checked"), QLatin1StringView("False"),
                  SwitchWords::TrueFalse);
// The wallpaper picture: the main window's reader passes "none"; "none" and empty text both
// mean no wallpaper.
inline constexpr StoredSetting WallpaperFile = pathSetting(
    kEnvVariables, QLatin1StringView("WallpaperDlg_FileName"), QLatin1StringView("none"));
inline constexpr QLatin1StringView kNoWallpaper{"none"};
inline constexpr StoredSetting CenterWallpaper =
    switchSetting(kEnvVariables, QLatin1StringView("CenterRB_Checked"), QLatin1StringView("True"),
                  SwitchWords::TrueFalse);
inline constexpr StoredSetting StretchWallpaper =
    switchSetting(kEnvVariables, QLatin1StringView("StretchRB_Checked"), QLatin1StringView("True"),
                  SwitchWords::TrueFalse);
inline constexpr StoredSetting TileWallpaper =
    switchSetting(kEnvVariables, QLatin1StringView("TileRB_Checked"), QLatin1StringView("True"),
                  SwitchWords::TrueFalse);
// The file a start hands to the running instance; "No" (or empty text) when none is pending.
inline constexpr StoredSetting NeedToLoad{kEnvVariables, QLatin1StringView("NeedToLoad"),
                                          QLatin1StringView("No")};
inline constexpr QLatin1StringView kNothingToLoad{"No"};
// What the preferences dialog's form storage keeps, in its order.
QStringList preferencesStoredProps();
} // namespace env

// RenderPrefs: written by the render settings dialog. The defaults are those of the quick
// render, the OpenGL preview and the full render; the dialog's own reads differ for two
// values (DialogType, DialogDisplay).
namespace render {
inline constexpr StoredSetting ResX{kRenderPrefs, QLatin1StringView("ResX"),
                                    QLatin1StringView("320")};
inline constexpr StoredSetting ResY{kRenderPrefs, QLatin1StringView("ResY"),
                                    QLatin1StringView("240")};
inline constexpr StoredSetting Type{kRenderPrefs, QLatin1StringView("Type"), {}};
inline constexpr QLatin1StringView kAsciiType{"-ascii"};
inline constexpr QLatin1StringView DialogType = kAsciiType;
inline constexpr StoredSetting DoDisplay = switchSetting(
    kRenderPrefs, QLatin1StringView("DoDisplay"), QLatin1StringView("Yes"), SwitchWords::YesNo);
inline constexpr StoredSetting Display{kRenderPrefs, QLatin1StringView("Display"),
                                       QLatin1StringView("8")};
inline constexpr QLatin1StringView DialogDisplay{"4"};
inline constexpr StoredSetting Radiosity{kRenderPrefs, QLatin1StringView("Radiosity"), {}};
inline constexpr StoredSetting Radio = switchSetting(kRenderPrefs, QLatin1StringView("Radio"),
                                                     QLatin1StringView("1"), SwitchWords::OneZero);
inline constexpr StoredSetting RadSamples{kRenderPrefs, QLatin1StringView("RadSamples"),
                                          QLatin1StringView("2")};
inline constexpr StoredSetting RadSteps{kRenderPrefs, QLatin1StringView("RadSteps"),
                                        QLatin1StringView("50")};
inline constexpr StoredSetting Samples{kRenderPrefs, QLatin1StringView("Samples"),
                                       QLatin1StringView("1 1")};
inline constexpr StoredSetting Fixed = switchSetting(kRenderPrefs, QLatin1StringView("Fixed"),
                                                     QLatin1StringView("1"), SwitchWords::OneZero);
inline constexpr StoredSetting FixedSamples{kRenderPrefs, QLatin1StringView("FixedSamples"),
                                            QLatin1StringView("1")};
inline constexpr StoredSetting FixedPixels{kRenderPrefs, QLatin1StringView("FixedPixels"),
                                           QLatin1StringView("1")};
inline constexpr StoredSetting VarMax{kRenderPrefs, QLatin1StringView("VarMax"),
                                      QLatin1StringView("1")};
inline constexpr StoredSetting VarMinSPP{kRenderPrefs, QLatin1StringView("VarMinSPP"),
                                         QLatin1StringView("1")};
inline constexpr StoredSetting VarMaxSPP{kRenderPrefs, QLatin1StringView("VarMaxSPP"),
                                         QLatin1StringView("4")};
} // namespace render

// MainPrefs: the main window's form storage, and the View menu's choices for the editors
// ("1" or "0").
namespace mainprefs {
QStringList storedProps();
inline constexpr StoredSetting LineNumbers = switchSetting(
    kMainPrefs, QLatin1StringView("ViewLineNumbers"), QLatin1StringView("0"), SwitchWords::OneZero);
inline constexpr StoredSetting FoldMargin = switchSetting(
    kMainPrefs, QLatin1StringView("ViewFoldMargin"), QLatin1StringView("1"), SwitchWords::OneZero);
inline constexpr StoredSetting Highlighting =
    switchSetting(kMainPrefs, QLatin1StringView("ViewHighlighting"), QLatin1StringView("1"),
                  SwitchWords::OneZero);
} // namespace mainprefs

// ShaderLib: the shader library window's form storage, and the values its controls have
// before anything was stored (the value names are derived from the properties).
namespace shaderlib {
QStringList storedProps();
inline constexpr StoredSetting AmbientIntensity{
    kShaderLib, QLatin1StringView("AmbientIntensityEdit_Text"), QLatin1StringView("0.2")};
inline constexpr StoredSetting Background =
    switchSetting(kShaderLib, QLatin1StringView("BackgroundCB_Checked"), QLatin1StringView("False"),
                  SwitchWords::TrueFalse);
inline constexpr StoredSetting FixedPixels{kShaderLib, QLatin1StringView("FixedPixelsEdit_Text"),
                                           QLatin1StringView("1")};
inline constexpr StoredSetting FixedSamples{kShaderLib, QLatin1StringView("FixedSamplesEdit_Text"),
                                            QLatin1StringView("1")};
inline constexpr StoredSetting ResX{kShaderLib, QLatin1StringView("ResXEdit_Text"),
                                    QLatin1StringView("160")};
inline constexpr StoredSetting ResY{kShaderLib, QLatin1StringView("ResYEdit_Text"),
                                    QLatin1StringView("120")};
inline constexpr StoredSetting Shadows =
    switchSetting(kShaderLib, QLatin1StringView("ShadowsCB_Checked"), QLatin1StringView("False"),
                  SwitchWords::TrueFalse);
inline constexpr StoredSetting TrueDisplace =
    switchSetting(kShaderLib, QLatin1StringView("TrueDisplaceCB_Checked"),
                  QLatin1StringView("False"), SwitchWords::TrueFalse);
} // namespace shaderlib

// MRU Items: the recent files as "F0", "F1" ... in list order.
namespace recent {
QString valueName(int index);
} // namespace recent

} // namespace settings
} // namespace lumenfold
