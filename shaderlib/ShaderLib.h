#pragma once

#include "ChildWindow.h"
#include "PreviewRun.h"
#include "ShaderCall.h"
#include "ShaderListing.h"
#include "ShaderParameter.h"
#include "ToolEnvironment.h"
#include "ToolRunner.h"
#include "ToolchainProfile.h"

#include <QComboBox>
#include <QList>
#include <QPointer>
#include <QWidget>

class QAction;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QScrollArea;
class QTabWidget;
class QToolButton;

namespace lumenfold {

class ColorChooser;
class ShellHost;
class TFormStorage;
class TTsColorButton;
struct ShaderReportParse;

// The shader list: a drop-down list that says when it is about to open, so the window can fill
// it first.
class ShaderComboBox : public QComboBox {
    Q_OBJECT

public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void aboutToDropDown();
};

// The shader library window, a child window of the main window captioned "shader library": the
// compiled shaders of the shader path in a drop-down list, the chosen shader's type and one
// editor per parameter (as the inspector slctell reports them) on the sheets "Numeric",
// "Colors", "Strings" and "Points", the preview settings (kept in the settings section
// ShaderLib) and the preview image. The controls carry the names of the stored format.
class TShaderLibForm : public QWidget, public ChildWindow {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 519;
    static constexpr int kClientHeight = 463;

    // Creating the window reads the tool folder and the shader path (OnCreate).
    explicit TShaderLibForm(ShellHost& host, QWidget* parent = nullptr);
    ~TShaderLibForm() override;

    // Opens a new shader library window in the host's client area and shows it.
    static TShaderLibForm* DoShaderLib(ShellHost& host);

    // ChildWindow
    QString childKind() const override { return childkind::ShaderLibrary; }
    QString filePath() const override { return {}; }
    bool queryClose() override { return true; }
    bool rendersOrCompiles() const override { return false; }

    ShaderComboBox* ShaderCB;
    QFrame* Bevel1;
    QLabel* Label1;
    QLabel* ShaderTypeLabel;
    QTabWidget* PrefsTab;
    QWidget* FloatSheet;
    QWidget* ColorSheet;
    QWidget* StringSheet;
    QWidget* PointSheet;
    QScrollArea* FloatSheetScroll;
    QScrollArea* ColorSheetScroll;
    QScrollArea* StringSheetScroll;
    QScrollArea* PointSheetScroll;
    TTsColorButton* BaseColButton;
    TTsColorButton* BaseOpacButton;
    QLabel* ShaderMessageLabel;
    QFrame* PreviewPanel;
    QLabel* PreviewPGI;
    QToolButton* PreviewButton;
    QGroupBox* ResGB;
    QLineEdit* ResXEdit;
    QLineEdit* ResYEdit;
    QGroupBox* GroupBox2;
    QLineEdit* FixedSamplesEdit;
    QLineEdit* FixedPixelsEdit;
    QGroupBox* LightingGB;
    QLineEdit* AmbientIntensityEdit;
    QCheckBox* ShadowsCB;
    QGroupBox* VolumeType;
    QButtonGroup* VolumeTypeGroup;
    QCheckBox* BackgroundCB;
    QCheckBox* TrueDisplaceCB;
    // Its object name keeps the stored spelling "CopySiurceButton" (form storage names values
    // after controls).
    QToolButton* CopySourceButton;
    QMenu* PopupMenu1;
    QAction* Sphere1;
    QAction* Cube1;
    QAction* Plane1;
    QAction* Cylinder1;

    // Refreshes the shader list from the shader path (the list is about to drop down).
    void GetShaderList();
    // Starts the inspector on the chosen shader and returns; its editors are built when it ends
    // (inspectionEnded follows). The list takes no second choice meanwhile.
    void ShowShaderInfo();
    // Reads the report file of the last inspector run and rebuilds the editors from it.
    void UpdateShaderInfo();
    // Starts rendering the chosen shader on the preview shape and returns; the picture is shown
    // when it is done (previewEnded follows). A second preview while one runs is refused.
    void DoPreview();
    // The inspector's run, the preview's run; nullptr when none runs.
    ToolRunner* Inspecting() const { return m_inspector; }
    PreviewRun* Previewing() const { return m_preview; }
    // Puts the RIB lines that call the chosen shader on the clipboard (CopySourceButton).
    void DoCopySource();
    // The chosen shader with the values of its editors, as the preview and the snippet read it.
    ShaderChoice CurrentShader() const;

    // A shape choice is marked in the menu and renders the chosen shader again on it.
    void SetSphere() { choosePreviewShape(1); }
    void Cube1Click() { choosePreviewShape(2); }
    void Plane1Click() { choosePreviewShape(3); }
    void Cylinder1Click() { choosePreviewShape(4); }

    // 1 sphere, 2 cube, 3 plane, 4 cylinder.
    int PreviewShape() const { return m_previewShape; }
    // The type shown for the chosen shader ("surface"), empty before the first one.
    QString ShaderType() const;
    // The listed shaders, in the order of the list.
    const QList<ShaderEntry>& Shaders() const { return m_shaders; }
    // The parameters that have editors, in the report's order, holding the edited values.
    ShaderParameters Parameters() const;
    // The editors of one kind, in the report's order.
    QList<QWidget*> Editors(ParamKind kind) const;
    // The volume type chosen: 0 interior, 1 exterior, 2 atmosphere.
    int VolumeTypeIndex() const;

    // The colour dialog of the colour editors and buttons; without one, QColorDialog.
    void setColorChooser(ColorChooser* chooser);

signals:
    void inspectionEnded();
    void previewEnded();

private:
    struct Editor {
        ShaderParameter parameter;
        QWidget* widget;
    };

    void buildControls();
    void buildPreviewSettings();
    void OnCreate();
    void readToolSettings(bool withMagick);
    // The toolchain's shader path variable and HOME for a job, from the settings last read.
    EnvironmentChanges jobEnvironment() const;
    // The toolchain profile of the settings last read (its extension, inspector and dialect).
    const ToolchainProfile& profile() const;
    void applyParse(const ShaderReportParse& parse);
    void discardEditors();
    void addEditor(const ShaderParameter& parameter);
    void showSheet(ParamKind kind);
    static void fitContent(QWidget* content);
    QScrollArea* scrollOf(ParamKind kind) const;
    QWidget* sheetOf(ParamKind kind) const;
    void showInspectorFailure(const QString& message);
    void inspectorEnded(const ShaderEntry& shader, const QString& report,
                        const ToolOutcome& outcome);
    void showPreview(const QString& picture);

    ShellHost& m_host;
    TFormStorage* m_formStorage = nullptr;
    ColorChooser* m_colorChooser = nullptr;
    QList<ShaderEntry> m_shaders;
    QList<Editor> m_editors;
    QString m_toolDir;
    QString m_shaderPath;
    QString m_homeDir;
    QString m_magickDir;
    QString m_toolchain; // the toolchain profile's id (ToolchainCB_Text)
    int m_previewShape = 1;
    void choosePreviewShape(int shape);
    // The shown name of each listed shader: a name listed twice also shows its folder.
    void listShaders();
    QPointer<ToolRunner> m_inspector;
    QPointer<PreviewRun> m_preview;
};

} // namespace lumenfold
