#pragma once

#include "ToolEnvironment.h"
#include "ToolRunner.h"
#include "UserDialogs.h"

#include <memory>

namespace lumenfold {

class BusyIndicator;
class DocumentDialogs;
class PrivateTempFolder;
class RunTempFolder;
class TEnvironment;
class ToolOutputPane;

// The composition root of the shell: the services every window that runs tools or asks the
// user something shares. Built once by the start-up code (tests build their own with recording
// dialogs) and passed by reference to the main window and to every feature window; it outlives
// them all.
//
//  - the tool environment (SHADERS, HOME and the working directory given to every tool) with
//    the snapshot of the program's environment taken at start-up;
//  - the tool launcher, which reports every tool in the Tool output pane and shows the busy
//    indicator (with Cancel) while a tool is waited for;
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
    // The program's environment as it was at start-up.
    TEnvironment& ProcessEnvironment() { return *m_processEnvironment; }
    ToolLauncher& Launcher() { return m_launcher; }
    // The pane that shows every tool run; the main window puts it into a dock of its own.
    ToolOutputPane& ToolOutput() { return *m_toolOutput; }
    BusyIndicator& Busy() { return *m_busy; }
    UserDialogs& Dialogs() { return *m_dialogs; }
    DocumentDialogs& DocumentQuestions() { return *m_documentDialogs; }
    // The private folder of the tools' temporary files, this running copy's own (removed when
    // the services go); throws Error when it cannot be had.
    PrivateTempFolder TempFolder() const;

private:
    ToolEnvironment m_environment;
    std::unique_ptr<TEnvironment> m_processEnvironment;
    std::unique_ptr<UserDialogs> m_dialogs;
    std::unique_ptr<DocumentDialogs> m_ownDocumentDialogs;
    DocumentDialogs* m_documentDialogs;
    std::unique_ptr<ToolOutputPane> m_toolOutput;
    std::unique_ptr<BusyIndicator> m_busy;
    ToolLauncher m_launcher;
    // Made at the start (which also removes the folders of copies that died), or at the first
    // use when that failed.
    mutable std::unique_ptr<RunTempFolder> m_runFolder;
};

} // namespace lumenfold
