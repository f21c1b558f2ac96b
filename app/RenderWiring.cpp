#include "RenderWiring.h"

#include "BusyIndicator.h"
#include "MainForm.h"
#include "RibEditForm.h"
#include "ShellServices.h"
#include "ToolOutputPane.h"
#include "ToolsNotice.h"

#include <QAction>
#include <QDockWidget>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QStatusBar>
#include <QToolButton>

namespace lumenfold {

namespace {

constexpr int kStatusMessageMs = 15000;

// The active child seen through the commands' interface.
class ChildDocument : public RenderDocument {
public:
    explicit ChildDocument(QMdiSubWindow* child)
        : m_child(child) {}

    QString FilePath() const override {
        const ChildWindow* window = TMainForm::ChildOf(m_child);
        return window ? window->filePath() : QString();
    }
    bool RendersOrCompiles() const override {
        const ChildWindow* window = TMainForm::ChildOf(m_child);
        return window && window->rendersOrCompiles();
    }
    bool Save() override {
        auto* form = qobject_cast<TRibEditForm*>(m_child->widget());
        if (!form)
            return false;
        form->Save1Click();
        // A never-saved document whose save dialog was cancelled still has no file.
        return !form->FileName().isEmpty();
    }

private:
    QMdiSubWindow* m_child;
};

} // namespace

TRenderWiring::TRenderWiring(TMainForm& main)
    : QObject(&main)
    , m_main(main)
    , m_pane(new ToolOutputPane)
    , m_commands(main.Services().Launcher(), main.Services().Folder(), *this, &main, this) {
    // Out of the way until a tool runs; a started tool brings back the pane the user may
    // have closed, so its output is seen.
    m_dock = main.addDockPane(QStringLiteral("ToolOutputDock"), ToolOutputPane::tr("&Tool output"),
                              m_pane, Qt::BottomDockWidgetArea);
    main.Services().Launcher().setMonitor(m_pane);
    m_busy = new BusyIndicator(main.statusBar());
    main.statusBar()->addPermanentWidget(m_busy);
    main.Services().Launcher().setWaitIndicator(m_busy);
    // Where the tools are missing, the status bar says so from the start; each run looks
    // again, as the tool folder may have been set meanwhile.
    m_notice = new ToolsNotice(*main.statusBar());
    main.RunCommand([this] { m_notice->Check(); });
    connect(m_pane, &ToolOutputPane::toolStarted, this, [this] {
        if (m_dock->isHidden())
            m_dock->show();
        m_main.RunCommand([this] { m_notice->Check(); });
    });

    connect(m_pane, &ToolOutputPane::openDocumentRequested, this,
            [this](const QString& path, int line) {
                m_main.RunCommand([&] { m_main.ShowDocumentLine(path, line); });
            });
    // The Render menu holds these same actions; function keys give them a keyboard route.
    wire(main.OGLButton(), Qt::Key_F6, [this](RenderDocument* d) { m_commands.OGLButtonClick(d); });
    wire(main.RenderButton(), Qt::SHIFT | Qt::Key_F5,
         [this](RenderDocument* d) { m_commands.FullRender(d); });
    wire(main.QuickRenderButton(), Qt::Key_F5,
         [this](RenderDocument* d) { m_commands.QuickRenderButtonClick(d); });
    wire(main.CompileShaderButton(), Qt::Key_F7,
         [this](RenderDocument* d) { m_commands.CompileShader(d); });
}

void TRenderWiring::CheckTools() {
    m_notice->Check();
}

void TRenderWiring::ShowMessage(const QString& text) {
    QMessageBox::information(&m_main, QString(), text);
}
void TRenderWiring::ShowStatus(const QString& text) {
    m_main.statusBar()->showMessage(text, kStatusMessageMs);
}

void TRenderWiring::wire(QToolButton* button, const QKeySequence& shortcut,
                         std::function<void(RenderDocument*)> command) {
    QAction* action = button->defaultAction();
    action->setEnabled(true);
    action->setShortcut(shortcut);
    // Also on the window, so the key works while the button sits in a tool bar's overflow.
    m_main.addAction(action);
    connect(action, &QAction::triggered, this, [this, command] {
        m_main.RunCommand([&] {
            QMdiSubWindow* child = m_main.ActiveChild();
            if (!child) {
                command(nullptr);
                return;
            }
            ChildDocument document(child);
            command(&document);
        });
    });
}

} // namespace lumenfold
