#pragma once

#include <QString>

namespace lumenfold {

class SettingsStore;
class ToolEnvironment;

// The tool folder, shader search path and tools' home folder from section EnvVariables.
struct ToolSettings {
    QString ToolDir;
    QString ShaderPath;
    QString HomeDir;
};

// Reads BinPathEdit_Text (default previousToolDir), ShaderPathEdit_Text (default empty) and
// HomePathEdit_Text (default the tool folder just read), in this order.
ToolSettings ReadToolSettings(const SettingsStore& store, const QString& previousToolDir);
// The same with a store opened and closed for the read.
ToolSettings ReadToolSettings(const QString& previousToolDir);

// Sets SHADERS and HOME for every tool started afterwards; an empty value removes the variable
// from the tools' environment. The program's own environment is left alone.
void ApplyToolEnvironment(ToolEnvironment& environment, const QString& shaderPath,
                          const QString& homeDir);

// The section of the render settings, and the Type that asks rendrib for an ASCII picture.
inline const QString kRenderPrefs = QStringLiteral("RenderPrefs");
inline const QString kAsciiType = QStringLiteral("-ascii");

// The stored render settings as the quick render, the OpenGL preview and the full render read
// them from section RenderPrefs.
struct RenderSettings {
    QString ResX = QStringLiteral("320");
    QString ResY = QStringLiteral("240");
    QString Type;
    QString Display = QStringLiteral("8");
    QString Radiosity;
    QString Samples = QStringLiteral("1 1");
    QString DoDisplay = QStringLiteral("Yes");
};

// Reads ResX, ResY, Type, Display, Radiosity, Samples and DoDisplay, in this order, each with
// the default of RenderSettings.
RenderSettings ReadRenderSettings(const SettingsStore& store);

} // namespace lumenfold
