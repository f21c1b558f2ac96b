#include "ShellServices.h"

#include "DocumentDialogs.h"
#include "Error.h"
#include "PrivateTempFolder.h"
#include "UserDialogs.h"

namespace lumenfold {

ShellServices::ShellServices(std::unique_ptr<UserDialogs> dialogs, DocumentDialogs* documentDialogs)
    : m_dialogs(dialogs ? std::move(dialogs) : std::make_unique<QtUserDialogs>())
    , m_ownDocumentDialogs(documentDialogs ? nullptr : std::make_unique<QtDocumentDialogs>())
    , m_documentDialogs(documentDialogs ? documentDialogs : m_ownDocumentDialogs.get())
    , m_launcher(m_environment) {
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
