#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace lumenfold {

// A folder that only this user can enter, for the program's fixed file names (the tools'
// "temprib.rib", "shadtemp.rib", "shadinfo" ...) and for the single-instance lock and socket.
// Whatever goes in is safe from other users: the folder is checked to be a real folder (not a
// symbolic link), owned by the user and closed to everybody else before its path is handed out.
class PrivateTempFolder {
public:
    // "lumenfold-<uid>" inside parent, created with mode 0700 when it is missing. Throws Error
    // when it cannot be created, or exists but is not a private folder of the user.
    explicit PrivateTempFolder(const QString& parent);

    // The folder for the tools' temporary files: inside TEMP, else TMPDIR, else /tmp.
    static PrivateTempFolder forTools();
    // The folder of the single-instance lock and socket: XDG_RUNTIME_DIR when it names a private
    // folder of the user (another user could listen on a socket in an open one), else the
    // folder of forTools().
    static PrivateTempFolder forRuntime();
    // The parent folder of forTools(): TEMP, else TMPDIR, else /tmp.
    static QString temporaryRoot();

    // A real folder (not a symbolic link), owned by this user, with no access for group or others.
    static bool isPrivate(const QString& path);
    // The folder at path, which must already be a private folder of the user (isPrivate); throws
    // Error otherwise.
    static PrivateTempFolder existing(const QString& path);

    const QString& path() const { return m_path; }
    // path() + "/" + name.
    QString filePath(const QString& name) const;

private:
    struct Checked {};
    PrivateTempFolder(Checked, QString path)
        : m_path(std::move(path)) {}

    QString m_path;
};

// The temporary folder of one running copy of the program: "run-<pid>-<unique>" inside the user's
// private folder, so that two copies never share the fixed file names ("shadinfo", "shadtemp.rib"
// ...). The copy holds a lock file in it while it runs. The folder and what is in it are removed
// when the object goes; folders left by copies that died (their lock's process is gone) are removed
// when one is made.
class RunTempFolder {
public:
    // Throws Error when the folder cannot be made.
    explicit RunTempFolder(const PrivateTempFolder& userFolder);
    ~RunTempFolder();
    RunTempFolder(const RunTempFolder&) = delete;
    RunTempFolder& operator=(const RunTempFolder&) = delete;

    PrivateTempFolder folder() const { return PrivateTempFolder::existing(m_path); }
    const QString& path() const { return m_path; }

    // Removes the folders of copies that no longer run from userFolder; how many went.
    static int removeStale(const PrivateTempFolder& userFolder);

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace lumenfold
