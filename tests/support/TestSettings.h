#pragma once

#include <QString>
#include <QStringList>

namespace lumenfold::testsupport {

// Points the settings at configHome (XDG_CONFIG_HOME) and removes the settings file there.
void startWithoutSettings(const QString& configHome);

// Writes each "Name=value" entry into section of the settings file; the value is all after the
// first '='.
void writeSettings(const QString& section, const QStringList& entries);

} // namespace lumenfold::testsupport
