#pragma once

#include <QCoreApplication>

class QCheckBox;
class QLineEdit;
class QMainWindow;
class QToolBar;
class QToolButton;

namespace lumenfold {

// The main window's three tool bars, "search" (Toolbar971), "render" and "shaders"
// (ShaderToolbar), at the top, movable and floatable, with their named controls. The buttons
// stay disabled until a command is wired to them.
class TMainToolBars {
    Q_DECLARE_TR_FUNCTIONS(TMainToolBars)

public:
    explicit TMainToolBars(QMainWindow& window);

    QToolBar* Toolbar971 = nullptr;
    QToolBar* render = nullptr;
    QToolBar* ShaderToolbar = nullptr;
    QLineEdit* FindTextBox = nullptr;
    QToolButton* FindButton = nullptr;
    QLineEdit* ReplaceTextBox = nullptr;
    QToolButton* ReplaceButton = nullptr;
    QCheckBox* CaseCB = nullptr;
    QLineEdit* XPosBox = nullptr;
    QLineEdit* YPosBox = nullptr;
    QToolButton* JumpButton = nullptr;
    QToolButton* OGLButton = nullptr;
    QToolButton* RenderButton = nullptr;
    QToolButton* QuickRenderButton = nullptr;
    QToolButton* CompileShaderButton = nullptr;
    QToolButton* ShaderLibButton = nullptr;
};

} // namespace lumenfold
