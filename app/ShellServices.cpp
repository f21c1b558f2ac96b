#include "ShellServices.h"

#include "BusyIndicator.h"
#include "DocumentDialogs.h"
#include "Environ.h"
#include "Error.h"
#include "PrivateTempFolder.h"
#include "ToolOutputPane.h"
#include "UserDialogs.h"

namespace lumenfold {

ShellServices::ShellServices(std::unique_ptr<UserDialogs> dialogs, DocumentDialogs* documentDialogs)
    : m_processEnvironment(CreateProcessEnvironment(m_environment))
    , m_dialogs(dialogs ? std::move(dialogs) : std::make_unique<QtUserDialogs>())
    , m_ownDocumentDialogs(documentDialogs ? nullptr : std::make_unique<QtDocumentDialogs>())
    , m_documentDialogs(documentDialogs ? documentDialogs : m_ownDocumentDialogs.get())
    , m_toolOutput(std::make_unique<ToolOutputPane>())
    , m_busy(std::make_unique<BusyIndicator>())
    , m_launcher(m_environment) {
    m_launcher.setMonitor(m_toolOutput.get());
    m_launcher.setWaitIndicator(m_busy.get());
    try {
        TempFolder();
    } catch (const Error&) {
        // Reported at the first use, when a tool needs the folder.
    }
}

ShellServices::~ShellServices() = default;

PrivateTempFolder ShellServices::TempFolder() const {
    if (!m_runFolder)
        m_runFolder = std::make_unique<RunTempFolder>(PrivateTempFolder::forTools());
    return m_runFolder->folder();
}

} // namespace lumenfold
