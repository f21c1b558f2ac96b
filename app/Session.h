#pragma once

#include <QRect>
#include <QString>

#include <vector>

namespace lumenfold {

class SettingsStore;

// The named documents open at exit, with their carets and window places, for the next start
// when the "reopen documents" preference is on (off by default). Kept in the settings file:
//     [MainPrefs] ReopenDocuments=True
//     [Session]   Count=2, Path0=..., Caret0=..., Line0=..., Place0=x,y,w,h, Active=1
struct SessionDocument {
    QString path;
    qsizetype caret = 0;
    int firstLine = 0;
    QRect place;
};

struct Session {
    std::vector<SessionDocument> documents;
    int active = -1;

    static bool enabled(const SettingsStore& store);
    static void setEnabled(SettingsStore& store, bool on);
    static Session read(const SettingsStore& store);
    // Replaces what was stored.
    void write(SettingsStore& store) const;
};

} // namespace lumenfold
