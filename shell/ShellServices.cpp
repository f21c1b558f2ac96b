#include "ShellServices.h"

#include "DocumentDialogs.h"
#include "PrivateTempFolder.h"
#include "UserDialogs.h"

namespace lumenfold {

ShellServices::ShellServices(std::unique_ptr<UserDialogs> dialogs, DocumentDialogs* documentDialogs)
    : m_dialogs(dialogs ? std::move(dialogs) : std::make_unique<QtUserDialogs>())
    , m_ownDocumentDialogs(documentDialogs ? nullptr : std::make_unique<QtDocumentDialogs>())
    , m_documentDialogs(documentDialogs ? documentDialogs : m_ownDocumentDialogs.get())
    , m_launcher(m_environment) {}

ShellServices::~ShellServices() = default;

PrivateTempFolder ShellServices::TempFolder() const {
    return PrivateTempFolder::forTools();
}

} // namespace lumenfold
