#include "MainToolBars.h"

#include "Artwork.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QToolBar>
#include <QToolButton>

namespace lumenfold {

namespace {

QToolButton* addToolButton(QToolBar* bar, const QString& name, const QString& hint,
                           const QString& caption, const QIcon& icon) {
    auto* action = new QAction(icon, hint, bar);
    action->setObjectName(name + QStringLiteral("Action"));
    action->setToolTip(hint);
    action->setStatusTip(hint);
    auto* button = new QToolButton(bar);
    button->setObjectName(name);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setAccessibleName(caption.isEmpty() ? hint : caption);
    button->setAccessibleDescription(hint);
    if (caption.isEmpty()) {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setFixedSize(31, 24);
        button->setIconSize(QSize(24, 20));
    } else {
        action->setIconText(caption);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    bar->addWidget(button);
    return button;
}

QLineEdit* addToolEdit(QToolBar* bar, const QString& name, const QString& hint,
                       const QString& text) {
    auto* edit = new QLineEdit(text, bar);
    edit->setObjectName(name);
    edit->setToolTip(hint);
    edit->setStatusTip(hint);
    edit->setAccessibleName(hint);
    // The palette's own field colours: grey with grey text reads as disabled.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    edit->setFont(font);
    bar->addWidget(edit);
    return edit;
}

} // namespace

TMainToolBars::TMainToolBars(QMainWindow& window) {
    const auto makeBar = [&window](const QString& name, const QString& title) {
        auto* bar = new QToolBar(title, &window);
        bar->setObjectName(name);
        bar->setAccessibleName(title);
        bar->setMovable(true);
        bar->setFloatable(true);
        bar->setAllowedAreas(Qt::AllToolBarAreas);
        // Tool bars have no close button: the main window's own context menu is RootPopup.
        bar->toggleViewAction()->setVisible(false);
        window.addToolBar(Qt::TopToolBarArea, bar);
        return bar;
    };

    Toolbar971 = makeBar(QStringLiteral("Toolbar971"), tr("search"));
    FindTextBox =
        addToolEdit(Toolbar971, QStringLiteral("FindTextBox"), tr("Text to search for"), QString());
    FindTextBox->setFixedWidth(96);
    FindButton = addToolButton(Toolbar971, QStringLiteral("FindButton"),
                               tr("Search for specified text"), tr("Find"), QIcon());
    Toolbar971->addSeparator();
    ReplaceTextBox = addToolEdit(Toolbar971, QStringLiteral("ReplaceTextBox"),
                                 tr("Text to replace with"), QString());
    ReplaceTextBox->setFixedWidth(96);
    ReplaceButton = addToolButton(Toolbar971, QStringLiteral("ReplaceButton"),
                                  tr("Replaces specified text (Right mouse to "
                                     "replace ALL)"),
                                  tr("Replace"), QIcon());
    CaseCB = new QCheckBox(tr("CaSe"), Toolbar971);
    CaseCB->setObjectName(QStringLiteral("CaseCB"));
    CaseCB->setToolTip(tr("Whether the search is case sensitive or not"));
    CaseCB->setStatusTip(CaseCB->toolTip());
    CaseCB->setAccessibleName(tr("CaSe"));
    CaseCB->setAccessibleDescription(CaseCB->toolTip());
    Toolbar971->addWidget(CaseCB);
    Toolbar971->addSeparator();
    XPosBox = addToolEdit(Toolbar971, QStringLiteral("XPosBox"), tr("Cursor position on line"),
                          QStringLiteral("0"));
    XPosBox->setFixedWidth(36);
    YPosBox =
        addToolEdit(Toolbar971, QStringLiteral("YPosBox"), tr("Line number"), QStringLiteral("0"));
    YPosBox->setFixedWidth(36);
    JumpButton = addToolButton(Toolbar971, QStringLiteral("JumpButton"),
                               tr("Jumps to specified position"), tr("Jump"), QIcon());

    render = makeBar(QStringLiteral("render"), tr("render"));
    OGLButton =
        addToolButton(render, QStringLiteral("OGLButton"), tr("Render current scene via OpenGL"),
                      QString(), toolIcon(ToolImage::OpenGLPreview));
    render->addSeparator();
    RenderButton = addToolButton(render, QStringLiteral("RenderButton"),
                                 tr("Render current scene photorealistically"), QString(),
                                 toolIcon(ToolImage::Render));
    QuickRenderButton = addToolButton(render, QStringLiteral("QuickRenderButton"),
                                      tr("Quick render using current settings"), QString(),
                                      toolIcon(ToolImage::QuickRender));

    ShaderToolbar = makeBar(QStringLiteral("ShaderToolbar"), tr("shaders"));
    CompileShaderButton = addToolButton(ShaderToolbar, QStringLiteral("CompileShaderButton"),
                                        tr("Compile the selected shader"), QString(),
                                        toolIcon(ToolImage::CompileShader));
    ShaderLibButton = addToolButton(ShaderToolbar, QStringLiteral("ShaderLibButton"),
                                    tr("Opens the shader library"), QString(),
                                    toolIcon(ToolImage::ShaderLibrary));

    // Their commands are wired by the search and render work; until a command
    // is connected its button stays disabled.
    for (QToolButton* button : {FindButton, ReplaceButton, JumpButton, OGLButton, RenderButton,
                                QuickRenderButton, CompileShaderButton})
        button->defaultAction()->setEnabled(false);
}

} // namespace lumenfold
