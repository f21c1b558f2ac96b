#include "ToolSettings.h"

#include "SettingsStore.h"
#include "ToolAvailability.h"
#include "ToolEnvironment.h"

namespace lumenfold {

ToolSettings ReadToolSettings(const SettingsStore& store, const QString& previousToolDir) {
    ToolSettings settings;
    // Until a tool folder is stored, the stand-in tools built with the program are used.
    settings.ToolDir = settings::env::BinPath.read(
        store, previousToolDir.isEmpty() ? SampleToolFolder() : previousToolDir);
    settings.ShaderPath = settings::env::ShaderPath.read(store);
    settings.HomeDir = settings::env::HomePath.read(store, settings.ToolDir);
    settings.Toolchain = settings::env::Toolchain.read(store);
    return settings;
}

ToolSettings ReadToolSettings(const QString& previousToolDir) {
    SettingsStore store;
    ToolSettings settings = ReadToolSettings(store, previousToolDir);
    store.Close();
    return settings;
}

void ApplyToolEnvironment(EnvironmentChanges& environment, const QString& shaderPath,
                          const QString& homeDir) {
    const auto apply = [&environment](const QString& name, const QString& value) {
        if (value.isEmpty())
            environment.removeVariable(name);
        else
            environment.setVariable(name, value);
    };
    apply(QStringLiteral("SHADERS"), shaderPath);
    apply(QStringLiteral("HOME"), homeDir);
}

RenderSettings ReadRenderSettings(const SettingsStore& store) {
    RenderSettings s;
    s.ResX = settings::render::ResX.read(store);
    s.ResY = settings::render::ResY.read(store);
    s.Type = settings::render::Type.read(store);
    s.Display = settings::render::Display.read(store);
    s.Radiosity = settings::render::Radiosity.read(store);
    s.Samples = settings::render::Samples.read(store);
    s.DoDisplay = settings::render::DoDisplay.read(store);
    return s;
}

} // namespace lumenfold
