#pragma once

#include "RenderCollector.h"
#include "RenderCommands.h"
#include "ToolRunner.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class QDockWidget;

namespace lumenfold {

class RenderView;
class RendererOptions;
class TMainForm;
class ToolOutputPane;

// Connects the render commands to the render view: each quick or full render gets the
// toolchain's progress and stream options (when its renderer takes them), is followed in the
// view while it runs, and its pictures open there when it ends. The view lives in a dock of the
// main window. A child object of the window.
//
// It follows each render job the render commands start and hears its end from the job itself.
class RenderViewWiring : public QObject {
public:
    RenderViewWiring(TMainForm& main, RenderCommands& commands, ToolOutputPane& pane);

    QDockWidget* dock() const { return m_dock; }
    RenderView* view() const { return m_view; }

private:
    void renderStarted(ToolRunner& runner);
    struct Pending {
        RenderRun run;
        QString socket; // where its picture stream goes; empty: none
        QString progressPattern;
    };
    void filter(ToolCommand& command, const ToolchainProfile& profile);
    void addOptions(ToolCommand& command, const ToolchainProfile& profile);
    QString socketPath();

    TMainForm& m_main;
    ToolOutputPane& m_pane;
    RenderView* m_view;
    QDockWidget* m_dock;
    RendererOptions* m_options;
    // Renders the filter has seen, by command text, until their job starts (a fallback render
    // may never start).
    QHash<QString, Pending> m_pending;
    QHash<QString, QPointer<ToolRunner>> m_running;
    int m_runs = 0;
    int m_sockets = 0;
};

} // namespace lumenfold
