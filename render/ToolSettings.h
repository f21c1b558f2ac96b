#pragma once

#include "SettingsNames.h"

#include <QString>

namespace lumenfold {

class SettingsStore;
class EnvironmentChanges;

// The tool folder, shader search path and tools' home folder from section EnvVariables.
struct ToolSettings {
    QString ToolDir;
    QString ShaderPath;
    QString HomeDir;
    // The id of the toolchain profile (ToolchainCB_Text).
    QString Toolchain = QString(settings::env::Toolchain.fallback);
};

// Reads BinPathEdit_Text (default previousToolDir, or the stand-in tools built with the program
// when that is empty: SampleToolFolder), ShaderPathEdit_Text (default empty) and
// HomePathEdit_Text (default the tool folder just read), in this order, then ToolchainCB_Text.
ToolSettings ReadToolSettings(const SettingsStore& store, const QString& previousToolDir);
// The same with a store opened and closed for the read.
ToolSettings ReadToolSettings(const QString& previousToolDir);

// Sets SHADERS and HOME in the changes (a job's, or the tool environment every tool starts from);
// an empty value removes the variable. The program's own environment is left alone. (The toolchain's
// own variable: ApplyToolEnvironment of ToolchainProfile.h.)
void ApplyToolEnvironment(EnvironmentChanges& environment, const QString& shaderPath,
                          const QString& homeDir);

// The Type that asks rendrib for an ASCII picture.
using settings::render::kAsciiType;

// The stored render settings as the quick render, the OpenGL preview and the full render read
// them from section RenderPrefs.
struct RenderSettings {
    QString ResX = QString(settings::render::ResX.fallback);
    QString ResY = QString(settings::render::ResY.fallback);
    QString Type = QString(settings::render::Type.fallback);
    QString Display = QString(settings::render::Display.fallback);
    QString Radiosity = QString(settings::render::Radiosity.fallback);
    QString Samples = QString(settings::render::Samples.fallback);
    QString DoDisplay = QString(settings::render::DoDisplay.fallback);
};

// Reads ResX, ResY, Type, Display, Radiosity, Samples and DoDisplay, in this order, each with
// its default of the settings table (as RenderSettings() holds them).
RenderSettings ReadRenderSettings(const SettingsStore& store);

} // namespace lumenfold
