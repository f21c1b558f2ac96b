#pragma once

#include "PreviewScene.h"
#include "ShaderCall.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace lumenfold {

class ToolLauncher;
class ToolRunner;
struct ToolCommand;

// Everything a preview needs, read from the shader library window at the moment of the command.
struct PreviewJob {
    QString toolDir;    // the tool folder (empty: rendrib found on PATH)
    QString magickDir;  // ImageMagick's folder (empty: convert found on PATH)
    QString shaderPath; // the stored shader path (folders separated by ";")
    QString homeDir;    // the tools' HOME (empty: removed from their environment)
    QString toolchain;  // the toolchain profile's id; empty: the BMRT-compatible one
    QString tempFolder; // the private temporary folder
    ShaderChoice shader;
    PreviewSettings settings;
};

// Renders the preview, asynchronously: removes the pictures of the last preview, writes
// "shadtemp.rib", runs the toolchain's renderer (rendrib for the BMRT-compatible one, with
// SHADERS and HOME; another's render template with its shader path variable) and then convert in
// the temporary folder through the launcher (their output reaches the Tool output pane; the wait
// indicator shows what runs, with Cancel). finished() gives the path of the new "shadtemp.jpg";
// failed() says what failed: a tool that cannot start, ends with an error or is cancelled, or
// leaves no picture. No older picture is ever given as the new one. Deleting the run cancels the
// tool that runs.
class PreviewRun : public QObject {
    Q_OBJECT

public:
    explicit PreviewRun(ToolLauncher& launcher, QObject* parent = nullptr);
    ~PreviewRun() override;

    // Starts the preview and returns at once. Throws Error for what fails before a tool runs: no
    // shader chosen, an old picture that cannot be removed, a scene that cannot be written.
    void start(const PreviewJob& job);
    // Ends the tool that runs; the run then fails as cancelled.
    void cancel();
    bool isRunning() const { return m_runner != nullptr; }

signals:
    void finished(const QString& picture);
    void failed(const QString& message, const QString& detail);

private:
    void run(const ToolCommand& command, const QString& what, const QString& picture,
             const QString& folderHint, std::function<void()> next);

    ToolLauncher& m_launcher;
    QPointer<ToolRunner> m_runner;
};

} // namespace lumenfold
