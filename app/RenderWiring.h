#pragma once

#include "RenderCommands.h"

#include <QKeySequence>
#include <QObject>

#include <functional>

class QDockWidget;
class QToolButton;

namespace lumenfold {

class TMainForm;
class ToolOutputPane;
class ToolsNotice;

// What the main window adds for the render work: the render and compile commands on the render
// and shaders buttons (F5, Shift+F5, F6, F7), their messages, and the dock of the services'
// Tool output pane, which a started tool brings into view. A child object of the window.
class TRenderWiring : public QObject, public RenderReporter {
public:
    explicit TRenderWiring(TMainForm& main);

    QDockWidget* dock() const { return m_dock; }
    // Looks for the tools again and shows or hides the status bar's note on missing ones.
    void CheckTools();

    void ShowMessage(const QString& text) override;
    void ShowStatus(const QString& text) override;

private:
    void wire(QToolButton* button, const QKeySequence& shortcut,
              std::function<void(RenderDocument*)> command);

    TMainForm& m_main;
    ToolOutputPane* m_pane;
    QDockWidget* m_dock = nullptr;
    ToolsNotice* m_notice = nullptr;
    RenderCommands m_commands;
};

} // namespace lumenfold
