#include "TestSettings.h"

#include "SettingsStore.h"

#include <QFile>

namespace lumenfold::testsupport {

void startWithoutSettings(const QString& configHome) {
    qputenv("XDG_CONFIG_HOME", configHome.toUtf8());
    QFile::remove(settingsFilePath());
}

void writeSettings(const QString& section, const QStringList& entries) {
    SettingsStore store;
    for (const QString& entry : entries)
        store.WriteString(section, entry.section('=', 0, 0), entry.section('=', 1));
}

} // namespace lumenfold::testsupport
