#pragma once

#include <QIcon>
#include <QPixmap>

namespace lumenfold {

// lumenfold's own pictures, drawn with QPainter.
enum class ToolImage { OpenGLPreview, Render, QuickRender, CompileShader, ShaderLibrary };

QIcon toolIcon(ToolImage image);
QIcon applicationIcon();
// The picture across the top of the about box, 400 x 202 pixels.
QPixmap aboutPicture();

} // namespace lumenfold
