#pragma once

#include "ToolEnvironment.h"
#include "ToolRunner.h"
#include "UserDialogs.h"

#include <memory>

namespace lumenfold {

class DocumentDialogs;
class PrivateTempFolder;
class RunTempFolder;

// The composition root of the shell: the services every window that runs tools or asks the
// user something shares. Built once by the start-up code (tests build their own with recording
// dialogs) and passed by reference to the main window and to every feature window; it outlives
// them all.
//
//  - the tool environment every tool starts from (the preferences' SHADERS and HOME);
//  - the shell's current folder, which the compile moves and the quick render runs in;
//  - the tool launcher, which reports every tool to its monitor (the main window's Tool output
//    pane) and to its wait indicator (the main window's busy indicator, with Cancel);
//  - the user-dialog seams of the shell and of the document windows.
class ShellServices {
public:
    // Null dialogs: the real Qt dialogs. documentDialogs is not owned; it must outlive the
    // services.
    explicit ShellServices(std::unique_ptr<UserDialogs> dialogs = {},
                           DocumentDialogs* documentDialogs = nullptr);
    ~ShellServices();
    ShellServices(const ShellServices&) = delete;
    ShellServices& operator=(const ShellServices&) = delete;

    ToolEnvironment& Environment() { return m_environment; }
    CurrentFolder& Folder() { return m_currentFolder; }
    ToolLauncher& Launcher() { return m_launcher; }
    UserDialogs& Dialogs() { return *m_dialogs; }
    DocumentDialogs& DocumentQuestions() { return *m_documentDialogs; }
    // The private folder of the tools' temporary files, this running copy's own (removed when
    // the services go); throws Error when it cannot be had.
    PrivateTempFolder TempFolder() const;

private:
    ToolEnvironment m_environment;
    CurrentFolder m_currentFolder;
    std::unique_ptr<UserDialogs> m_dialogs;
    std::unique_ptr<DocumentDialogs> m_ownDocumentDialogs;
    DocumentDialogs* m_documentDialogs;
    ToolLauncher m_launcher;
    // Made at the start (which also removes the folders of copies that died), or at the first
    // use when that failed.
    mutable std::unique_ptr<RunTempFolder> m_runFolder;
};

} // namespace lumenfold
