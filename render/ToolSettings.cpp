#include "ToolSettings.h"

#include "SettingsStore.h"
#include "ToolEnvironment.h"

namespace lumenfold {

namespace {
const QString kEnvVariables = QStringLiteral("EnvVariables");
} // namespace

ToolSettings ReadToolSettings(const SettingsStore& store, const QString& previousToolDir) {
    ToolSettings settings;
    settings.ToolDir =
        store.ReadString(kEnvVariables, QStringLiteral("BinPathEdit_Text"), previousToolDir);
    settings.ShaderPath =
        store.ReadString(kEnvVariables, QStringLiteral("ShaderPathEdit_Text"), QString());
    settings.HomeDir =
        store.ReadString(kEnvVariables, QStringLiteral("HomePathEdit_Text"), settings.ToolDir);
    return settings;
}

ToolSettings ReadToolSettings(const QString& previousToolDir) {
    SettingsStore store;
    ToolSettings settings = ReadToolSettings(store, previousToolDir);
    store.Close();
    return settings;
}

void ApplyToolEnvironment(ToolEnvironment& environment, const QString& shaderPath,
                          const QString& homeDir) {
    environment.setVariable(QStringLiteral("SHADERS"), shaderPath);
    environment.setVariable(QStringLiteral("HOME"), homeDir);
}

RenderSettings ReadRenderSettings(const SettingsStore& store) {
    RenderSettings s;
    s.ResX = store.ReadString(kRenderPrefs, QStringLiteral("ResX"), s.ResX);
    s.ResY = store.ReadString(kRenderPrefs, QStringLiteral("ResY"), s.ResY);
    s.Type = store.ReadString(kRenderPrefs, QStringLiteral("Type"), s.Type);
    s.Display = store.ReadString(kRenderPrefs, QStringLiteral("Display"), s.Display);
    s.Radiosity = store.ReadString(kRenderPrefs, QStringLiteral("Radiosity"), s.Radiosity);
    s.Samples = store.ReadString(kRenderPrefs, QStringLiteral("Samples"), s.Samples);
    s.DoDisplay = store.ReadString(kRenderPrefs, QStringLiteral("DoDisplay"), s.DoDisplay);
    return s;
}

} // namespace lumenfold
