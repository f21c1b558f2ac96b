// Used only while the document window is not part of the build: every document command says so.
#include "MainForm.h"

#include "Error.h"

#include <QMdiSubWindow>

namespace lumenfold {

namespace {

[[noreturn]] void unavailable() {
    throw Error(QStringLiteral("Document windows are not available in this build."));
}

} // namespace

TRibEditForm* TMainForm::ActiveDocument() const {
    return nullptr;
}
TRibEditForm* TMainForm::NewDocumentWindow() {
    unavailable();
}
TRibEditForm* TMainForm::OpenDocument(const QString&) {
    unavailable();
}
void TMainForm::SceneRIB3Click() {
    unavailable();
}
void TMainForm::ShaderSL3Click() {
    unavailable();
}
void TMainForm::Open1Click() {
    unavailable();
}
void TMainForm::OpenShaderClick() {
    unavailable();
}
void TMainForm::DoSave() {}
void TMainForm::DoSaveAs() {}
void TMainForm::DoRevert() {}
void TMainForm::CloseChild() {
    if (QMdiSubWindow* child = ActiveChild())
        child->close();
}
void TMainForm::DoCut() {}
void TMainForm::DoCopy() {}
void TMainForm::DoPaste() {}
void TMainForm::DoDelete() {}
void TMainForm::SelectAll2Click() {}
bool TMainForm::QueryChildrenClose() {
    return true;
}
void TMainForm::DoClose() {
    if (QMdiSubWindow* child = ActiveChild())
        child->close();
}

} // namespace lumenfold
