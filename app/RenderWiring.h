#pragma once

#include "RenderCommands.h"

#include <QKeySequence>
#include <QObject>

#include <functional>

class QDockWidget;
class QToolButton;

namespace lumenfold {

class BusyIndicator;
class TMainForm;
class ToolOutputPane;
class ToolsNotice;

// What the main window adds for the render work: the render and compile commands on the render
// and shaders buttons (F5, Shift+F5, F6, F7), their messages, and the Tool output pane (a dock
// pane of the window that follows every tool the services' launcher starts), which a started
// tool brings into view. A child object of the window.
class TRenderWiring : public QObject, public RenderReporter {
public:
    explicit TRenderWiring(TMainForm& main);

    QDockWidget* dock() const { return m_dock; }
    RenderCommands& commands() { return m_commands; }
    ToolOutputPane& pane() const { return *m_pane; }
    BusyIndicator& busy() const { return *m_busy; }
    // Looks for the tools again and shows or hides the status bar's note on missing ones.
    void CheckTools();

    void ShowMessage(const QString& text) override;
    void ShowStatus(const QString& text) override;

private:
    void wire(QToolButton* button, const QKeySequence& shortcut,
              std::function<void(RenderDocument*)> command);

    TMainForm& m_main;
    ToolOutputPane* m_pane;
    BusyIndicator* m_busy = nullptr;
    QDockWidget* m_dock = nullptr;
    ToolsNotice* m_notice = nullptr;
    RenderCommands m_commands;
};

} // namespace lumenfold
