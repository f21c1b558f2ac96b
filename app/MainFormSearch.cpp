#include "MainForm.h"

#include "Error.h"
#include "RibEditForm.h"
#include "SearchWiring.h"
#include "SettingsStore.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopeGuard>

namespace lumenfold {

namespace {

// The editor's text is UTF-8, so what the user types here is searched for as UTF-8 too.
QByteArray EditorBytes(const QLineEdit* box) {
    return box->text().toUtf8();
}

int ConvertInteger(const QLineEdit* box) {
    const QString text = box->text();
    if (const std::optional<int> value = parseStoredInteger(text))
        return *value;
    throw Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

} // namespace

void TMainForm::CreateSearchCommands() {
    m_searchWiring = new SearchWiring(*this);
}

void TMainForm::FindButtonClick() {
    if (TRibEditForm* form = ActiveDocument()) {
        form->RIBEdit()->setFocus();
        form->FindNextMatch(EditorBytes(FindTextBox()), CaseCB()->isChecked());
    }
}

void TMainForm::FindTextBoxKeyUp(QKeyEvent* event) {
    if (!SearchWiring::IsEnterRelease(event))
        return;
    // The focus stays in the box: the next Enter searches again, and neither it nor the Enter
    // that dismisses a message can reach the document and replace the match with a line break.
    const auto keepFocus = qScopeGuard([this] { FindTextBox()->setFocus(); });
    FindButtonClick();
}

void TMainForm::ReplaceButtonMouseUp(Qt::MouseButton button) {
    TRibEditForm* form = ActiveDocument();
    if (!form)
        return;
    form->RIBEdit()->setFocus();
    if (button == Qt::LeftButton) {
        form->ReplaceAndFind(EditorBytes(FindTextBox()), EditorBytes(ReplaceTextBox()),
                             CaseCB()->isChecked());
        return;
    }
    // The document window does the whole loop in its first pass; the loop stays the contract.
    form->SetReplaceAllActive(true);
    while (form->ReplaceAllActive())
        form->ReplaceAndFind(EditorBytes(FindTextBox()), EditorBytes(ReplaceTextBox()),
                             CaseCB()->isChecked());
}

void TMainForm::JumpButtonClick() {
    TRibEditForm* form = ActiveDocument();
    if (!form)
        return;
    form->RIBEdit()->setFocus();
    // The line box first: its error wins.
    const int line = ConvertInteger(YPosBox());
    const int column = ConvertInteger(XPosBox());
    form->JumpTo(column, line);
}

void TMainForm::CheckPosJump(QKeyEvent* event) {
    if (SearchWiring::IsEnterRelease(event))
        JumpButtonClick();
}

} // namespace lumenfold
