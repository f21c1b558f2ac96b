#include "MainForm.h"

#include "JournalWiring.h"

#include "RibEditForm.h"
#include "ShellServices.h"
#include "UserDialogs.h"
#include "Wallpaper.h"
#include "WorkspaceArranger.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>

namespace lumenfold {

TRibEditForm* TMainForm::ActiveDocument() const {
    QMdiSubWindow* child = ActiveChild();
    if (!child || IsShaderLibrary(child))
        return nullptr;
    return qobject_cast<TRibEditForm*>(child->widget());
}

QMdiSubWindow* TMainForm::AddChildWindow(QWidget* window, const QString& caption) {
    window->setWindowTitle(caption);
    QMdiSubWindow* child = m_wallpaper->addSubWindow(window);
    child->setAttribute(Qt::WA_DeleteOnClose);
    // A child opens at two thirds of the client area, not at its widget's small size hint, in
    // the next free place of a cascade inside the visible area.
    m_arranger->placeNewChild(child);
    child->show();
    m_wallpaper->setActiveSubWindow(child);
    return child;
}

TRibEditForm* TMainForm::NewDocumentWindow() {
    auto* form = new TRibEditForm(this);
    form->SetDialogs(&m_services.DocumentQuestions());
    AddChildWindow(form, form->windowTitle());
    return form;
}

TRibEditForm* TMainForm::OpenDocument(const QString& path) {
    TRibEditForm* form = NewDocumentWindow();
    form->OpenFile(path, std::move(m_startupLoad));
    return m_journal->follow(form);
}

void TMainForm::SetStartupLoad(std::unique_ptr<FileLoad> load) {
    m_startupLoad = std::move(load);
}

void TMainForm::SceneRIB3Click() {
    TRibEditForm* form = NewDocumentWindow();
    form->NewScene();
    m_journal->follow(form);
}

void TMainForm::ShaderSL3Click() {
    TRibEditForm* form = NewDocumentWindow();
    form->NewShader();
    m_journal->follow(form);
}

void TMainForm::Open1Click() {
    const QString path =
        m_services.Dialogs().getOpenFileName(this, tr("Open scene"), OpenDialogFilter());
    if (!path.isEmpty())
        OpenDocument(path);
}

void TMainForm::OpenShaderClick() {
    const QString path =
        m_services.Dialogs().getOpenFileName(this, tr("Open shader"), OpenShaderDialogFilter());
    if (!path.isEmpty())
        OpenDocument(path);
}

void TMainForm::DoSave() {
    if (TRibEditForm* form = ActiveDocument())
        form->Save1Click();
}

void TMainForm::DoSaveAs() {
    if (TRibEditForm* form = ActiveDocument())
        form->SaveAs1Click();
}

void TMainForm::DoRevert() {
    TRibEditForm* form = ActiveDocument();
    // A document that was never saved has no file to go back to: reverting it would try to open
    // its untitled caption as a file.
    if (!form || form->FileName().isEmpty())
        return;
    const QString caption = form->windowTitle();
    const qsizetype marker = caption.indexOf(TRibEditForm::ChangedMarker);
    const QString path = marker >= 0 ? caption.left(marker) : caption;
    ActiveChild()->close();
    OpenDocument(path);
}

void TMainForm::CloseChild() {
    if (QMdiSubWindow* child = ActiveChild())
        child->close();
}

void TMainForm::DoCut() {
    if (TRibEditForm* form = ActiveDocument())
        form->Cut1Click();
}

void TMainForm::DoCopy() {
    if (TRibEditForm* form = ActiveDocument())
        form->Copy1Click();
}

void TMainForm::DoPaste() {
    if (TRibEditForm* form = ActiveDocument())
        form->Paste1Click();
}

void TMainForm::DoDelete() {
    if (TRibEditForm* form = ActiveDocument())
        form->Delete1Click();
}

void TMainForm::DoUndo() {
    if (TRibEditForm* form = ActiveDocument())
        form->RIBEdit()->undo();
}

void TMainForm::DoRedo() {
    if (TRibEditForm* form = ActiveDocument())
        form->RIBEdit()->redo();
}

void TMainForm::FocusFind() {
    focusSearchBox(FindTextBox());
}

void TMainForm::FocusReplace() {
    focusSearchBox(ReplaceTextBox());
}

void TMainForm::focusSearchBox(QLineEdit* box) {
    // The tool bar may have been hidden through the View menu: the entry brings it back. A tool
    // bar floating in a window of its own gets that window activated.
    QWidget* bar = box->parentWidget();
    if (bar && bar->isHidden())
        bar->show();
    box->setFocus(Qt::ShortcutFocusReason);
    box->selectAll();
    if (box->window()->isActiveWindow())
        return;
    // The focus arrives with the activation, which takes the selection away: it is made again
    // then.
    connect(
        qApp, &QApplication::focusChanged, box,
        [box](QWidget*, QWidget* now) {
            if (now == box)
                box->selectAll();
        },
        Qt::SingleShotConnection);
    box->window()->raise();
    box->window()->activateWindow();
}

void TMainForm::listOpenWindows(QMenu& menu, QAction& listStart) {
    const QList<QAction*> actions = menu.actions();
    for (qsizetype i = actions.indexOf(&listStart) + 1; i < actions.size(); ++i) {
        menu.removeAction(actions[i]);
        actions[i]->deleteLater();
    }
    const QList<QMdiSubWindow*> children = m_wallpaper->subWindowList();
    listStart.setVisible(!children.isEmpty());
    QMdiSubWindow* active = m_wallpaper->activeSubWindow();
    for (qsizetype i = 0; i < children.size(); ++i) {
        QMdiSubWindow* child = children[i];
        // "&1 " ... "&9 " give the first nine a key.
        const QString number = i < 9 ? QStringLiteral("&%1 ").arg(i + 1) : QString();
        QString caption = child->windowTitle();
        caption.replace(u'&', QStringLiteral("&&"));
        QAction* entry = menu.addAction(number + caption);
        entry->setCheckable(true);
        entry->setChecked(child == active);
        connect(entry, &QAction::triggered, this, [this, child = QPointer<QMdiSubWindow>(child)] {
            if (child)
                m_wallpaper->setActiveSubWindow(child);
        });
    }
}

void TMainForm::SelectAll2Click() {
    if (TRibEditForm* form = ActiveDocument())
        form->Selectall1Click();
}

bool TMainForm::QueryChildrenClose() {
    for (QMdiSubWindow* child : m_wallpaper->subWindowList(QMdiArea::CreationOrder)) {
        ChildWindow* window = ChildOf(child);
        if (window && !window->queryClose())
            return false;
    }
    return true;
}

void TMainForm::DoClose() {
    QMdiSubWindow* child = ActiveChild();
    if (!child)
        return;
    const ChildWindow* window = ChildOf(child);
    if (window && window->childKind() == childkind::Document) {
        if (auto* form = qobject_cast<TRibEditForm*>(child->widget()))
            form->FormClose();
        return;
    }
    child->close();
}

} // namespace lumenfold
