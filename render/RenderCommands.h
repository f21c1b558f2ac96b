#pragma once

#include "ToolEnvironment.h"
#include "ToolRunner.h"
#include "ToolchainProfile.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace lumenfold {

class TRenderForm;

// The active child of the main window as the render and compile commands see it.
class RenderDocument {
public:
    virtual ~RenderDocument() = default;
    // The document's file, as last opened or saved (after Save: the saved file's full path).
    virtual QString FilePath() const = 0;
    // Whether the commands act on the child (a document window, not a shader library).
    virtual bool RendersOrCompiles() const = 0;
    // Saves the document (Save1Click). False when the user cancelled the save dialog of a
    // never-saved document; a failed save throws Error.
    virtual bool Save() = 0;
};

// Where the commands report to the user.
class RenderReporter {
public:
    virtual ~RenderReporter() = default;
    // A message box with an empty title and an OK button.
    virtual void ShowMessage(const QString& text) = 0;
    virtual void ShowStatus(const QString& text) = 0;
};

// The quick render, OpenGL preview, compile and full render commands of the main window.
// Every command takes the active child (nullptr when there is none) and does nothing on a child
// that does not render or compile (the shader library window), except the full render, which then
// opens with an empty file field.
class RenderCommands : public QObject {
    Q_OBJECT

public:
    // currentFolder: the shell's current folder, which the compile moves and the quick render
    // runs in.
    RenderCommands(ToolLauncher& launcher, CurrentFolder& currentFolder, RenderReporter& reporter,
                   QWidget* dialogParent, QObject* parent = nullptr);

    void QuickRenderButtonClick(RenderDocument* active);
    void OGLButtonClick(RenderDocument* active);
    // Starts the compiler on the document in its folder and returns; the shell's current folder
    // stays at that folder. How it ended is reported when it ends (compileEnded follows). While
    // a compile runs, a second one is refused with a status message.
    void CompileShader(RenderDocument* active);
    // The compile that runs; nullptr when none does.
    ToolRunner* Compiling() const { return m_compile; }
    // Opens the render settings dialog modally.
    void FullRender(RenderDocument* active);

    // The tool folder read by the last command: the default of the next read.
    const QString& ToolDir() const { return m_toolDir; }
    void setToolDir(const QString& dir) { m_toolDir = dir; }

    // Applied to every render command it starts, the render dialog's too.
    void setRenderFilter(RenderFilter filter) { m_renderFilter = std::move(filter); }

    // Called with the render settings dialog before it is shown (tests use it to press its
    // buttons).
    void setDialogHook(std::function<void(TRenderForm&)> hook) { m_dialogHook = std::move(hook); }

    // Whether the run of command ended in a way that calls for its fallback (a window render
    // that found no window display).
    static bool NeedsFallback(const ToolCommand& command, const ToolOutcome& outcome);

signals:
    // A compile ended and was reported.
    void compileEnded();
    // A render job started (quick render, the render dialog's, a fallback): its end comes as
    // the runner's ended signal.
    void renderStarted(ToolRunner* runner);

private:
    struct Prepared;
    void startFallback(const ToolCommand& command);
    bool prepare(RenderDocument* active, Prepared& prepared);
    void reportFailedStart(ToolRunner* runner);
    // A render's runner: its failed start is reported, and renderStarted emitted.
    void renderLaunched(ToolRunner* runner);
    void reportCompile(const QString& program, const ToolOutcome& outcome);

    ToolLauncher& m_launcher;
    CurrentFolder& m_currentFolder;
    RenderReporter& m_reporter;
    QWidget* m_dialogParent;
    QString m_toolDir;
    std::function<void(TRenderForm&)> m_dialogHook;
    RenderFilter m_renderFilter;
    QPointer<ToolRunner> m_compile;
};

} // namespace lumenfold
