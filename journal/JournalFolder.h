#pragma once

#include <QString>

namespace lumenfold::journal {

// The folder that holds the journals: $XDG_STATE_HOME/Brackenvale/lumenfold/journal
// ($HOME/.local/state/... when XDG_STATE_HOME is unset or empty), private to the user.
class JournalFolder {
public:
    static QString defaultPath();
    // Creates the folder (mode 0700) when it is missing. False, with the reason, when it cannot
    // be made or is not the user's own private folder (another owner, a symbolic link, a mode
    // that lets others in): such a folder is never used.
    static bool prepare(const QString& path, QString* error);
    // An open file fit to be read or written as a journal: a regular file of this user that
    // nobody else may read or write.
    static bool isPrivateFile(int fd, QString* error);
};

} // namespace lumenfold::journal
