#pragma once

#include "ChildWindow.h"

#include <QString>
#include <Qt>

#include <functional>

class QDockWidget;
class QMdiSubWindow;
class QWidget;

namespace lumenfold {

class ShellHost;
class ShellServices;

// Opens a new child window of one kind in the host (through AddChildWindow) and returns it.
using ChildWindowOpener = std::function<QMdiSubWindow*(ShellHost& host)>;

// What a feature window (the preferences, the shader library) reaches of the shell. The main
// window implements it; a feature gets it by reference and needs nothing else of the window.
class ShellHost {
public:
    virtual ~ShellHost() = default;

    // The services of the composition root: tool environment, launcher, dialogs.
    virtual ShellServices& Services() = 0;
    // Puts window into the client area as a child window with that caption, shows and activates
    // it. The child window deletes itself and window when it is closed. window says what it is
    // by implementing ChildWindow; its caption is only shown.
    virtual QMdiSubWindow* AddChildWindow(QWidget* window, const QString& caption) = 0;
    // Opens path in a new document window; throws Error when it cannot be read.
    virtual void OpenDocumentFile(const QString& path) = 0;
    // Shows a failure in a message box (through the services' dialogs).
    virtual void ReportError(const QString& message, const QString& detail = {}) = 0;
    // Shows a short message in the status bar, for a while (what a command noticed that needs
    // no message box).
    virtual void ShowStatus(const QString& text) = 0;
    // Runs a command; an Error or std::exception it throws is shown by ReportError.
    virtual void RunCommand(const std::function<void()>& command) = 0;
    // Reads the wallpaper settings again and shows the wallpaper they name.
    virtual void ApplyWallpaperSettings() = 0;
    // The parent of modal dialogs opened for the shell.
    virtual QWidget* DialogParent() = 0;

    // Adds a pane to the main window's dock area and an entry for it to the View menu. id is
    // the pane's object name (its stored visibility and place are kept under it); title is the
    // View menu entry, where "&" marks the key, and without the "&" the pane's title. The window
    // owns widget from then on; the pane starts hidden unless the stored layout shows it.
    virtual QDockWidget* addDockPane(const QString& id, const QString& title, QWidget* widget,
                                     Qt::DockWidgetArea area) = 0;
    // Shows text in a message bar of the window, never a modal box, for timeoutMs milliseconds
    // (0: until the user closes it or the next message replaces it).
    virtual void showMessage(const QString& text, int timeoutMs) = 0;
    // Makes openChildWindow(kind) call open; a later registration of the same kind replaces it.
    virtual void registerChildWindowKind(const QString& kind, ChildWindowOpener open) = 0;
    // Opens a new child window of that kind (childkind::Document: a new scene;
    // childkind::ShaderLibrary; or one registered); nullptr when the kind is unknown.
    virtual QMdiSubWindow* openChildWindow(const QString& kind) = 0;
};

} // namespace lumenfold
