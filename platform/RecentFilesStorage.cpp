#include "RecentFilesStorage.h"

#include "SettingsStore.h"

namespace lumenfold {

QStringList loadRecentFiles(const SettingsStore& store) {
    QStringList files;
    for (const QString& value : store.ReadSectionValues(kRecentFilesSection)) {
        if (!value.isEmpty())
            files.append(value);
    }
    return files;
}

void saveRecentFiles(SettingsStore& store, const QStringList& files) {
    store.EraseSection(kRecentFilesSection);
    for (qsizetype i = 0; i < files.size(); ++i)
        store.WriteString(kRecentFilesSection, QStringLiteral("F%1").arg(i), files[i]);
}

} // namespace lumenfold
