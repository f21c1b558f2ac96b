// The Tool output dock and the jump from a tool's FILE:LINE to the document.
#include "MainForm.h"

#include "RenderViewWiring.h"
#include "RenderWiring.h"
#include "RibEditForm.h"
#include "ShellServices.h"
#include "Wallpaper.h"

#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

namespace lumenfold {

namespace {

QString samePathKey(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

void TMainForm::CreateRenderCommands() {
    m_renderWiring = new TRenderWiring(*this);
    m_renderView = new RenderViewWiring(*this, m_renderWiring->commands(), m_renderWiring->pane());
}

QDockWidget* TMainForm::ToolOutputDock() const {
    return m_renderWiring->dock();
}

ToolOutputPane& TMainForm::ToolOutput() const {
    return m_renderWiring->pane();
}

BusyIndicator& TMainForm::Busy() const {
    return m_renderWiring->busy();
}

void TMainForm::ShowDocumentLine(const QString& path, int line) {
    const QString key = samePathKey(path);
    TRibEditForm* form = nullptr;
    for (QMdiSubWindow* child : m_wallpaper->subWindowList()) {
        auto* candidate = qobject_cast<TRibEditForm*>(child->widget());
        if (candidate && !candidate->FileName().isEmpty() &&
            samePathKey(candidate->FileName()) == key) {
            m_wallpaper->setActiveSubWindow(child);
            form = candidate;
            break;
        }
    }
    if (!form)
        form = OpenDocument(path);
    form->RIBEdit()->GoToLine(line - 1);
    focusDocument(form);
}

void TMainForm::focusDocument(TRibEditForm* form) {
    // The keyboard goes to the document: also from a Tool output pane floating in a window of
    // its own, and again once the rest of the double-click that asked for it is handled.
    activateWindow();
    form->RIBEdit()->setFocus(Qt::OtherFocusReason);
    QTimer::singleShot(0, form, [form] { form->RIBEdit()->setFocus(Qt::OtherFocusReason); });
}

} // namespace lumenfold
