#pragma once

#include "PreviewScene.h"
#include "ShaderCall.h"

#include <QString>

namespace lumenfold {

class ToolLauncher;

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

// Renders the preview: removes the pictures of the last preview, writes "shadtemp.rib", runs
// the toolchain's renderer (rendrib for the BMRT-compatible one, with SHADERS; another's render
// template with its shader path variable) and then convert in the temporary folder through the launcher (their output reaches
// the Tool output pane; the wait shows what runs, with Cancel), and returns the path of the new
// "shadtemp.jpg". Throws Error saying what failed: no shader chosen, a scene that cannot be
// written, a tool that cannot start, ends with an error or is cancelled, or leaves no picture.
// No older picture is ever returned as the new one.
QString RunPreview(ToolLauncher& launcher, const PreviewJob& job);

} // namespace lumenfold
