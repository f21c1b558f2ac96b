#pragma once

#include "ToolchainProfile.h"

#include <QDialog>
#include <QHash>
#include <QList>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace lumenfold {

class ToolLauncher;
class ToolRunner;

// The render settings dialog: shows the stored render settings (section RenderPrefs), lets the
// user change them and, on "Render", stores them all and starts rendrib on the file of its file
// field. The controls carry the names of the stored format.
class TRenderForm : public QDialog {
    Q_OBJECT

public:
    // Creating the dialog loads its fields from the settings (OnCreate).
    explicit TRenderForm(ToolLauncher& launcher, QWidget* parent = nullptr);
    // Applied to the render command (not the ASCII type) before it starts (the render view).
    void setRenderFilter(RenderFilter filter) { m_renderFilter = std::move(filter); }

    QGroupBox* OutputTypeGB;
    QRadioButton* BitmapRB;
    QRadioButton* ASCIIRB;
    QGroupBox* ResolutionGB;
    QLineEdit* ResXEdit;
    QLineEdit* ResYEdit;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QRadioButton* RadioButton3;
    QRadioButton* RadioButton4;
    QRadioButton* RadioButton5;
    QRadioButton* RadioButton6;
    QRadioButton* ResCustomRB;
    QGroupBox* DisplayGB;
    QCheckBox* DisplayCB;
    QLineEdit* FrequencyEdit;
    QRadioButton* DisCustomRB;
    QRadioButton* RadioButton9;
    QRadioButton* RadioButton10;
    QRadioButton* RadioButton11;
    QRadioButton* RadioButton12;
    QRadioButton* RadioButton13;
    QRadioButton* RadioButton14;
    QRadioButton* RadioButton15;
    QRadioButton* RadioButton16;
    QGroupBox* SamplesGB;
    QRadioButton* FixedRB;
    QRadioButton* VariantRB;
    QLineEdit* FixedSamplesEdit;
    QLineEdit* FixedPixelsEdit;
    QLineEdit* VarMaxEdit;
    QLineEdit* VarMinSPP;
    QLineEdit* VarMaxSPP;
    QGroupBox* RadiosityGB;
    QCheckBox* RadiosityCB;
    QLineEdit* RadStepsEdit;
    QLineEdit* RadSamplesEdit;
    QLineEdit* FileNameEdit;
    // Says what rendrib needs of the first marked box; empty while every box can work.
    QLabel* HintLabel;
    QPushButton* OKButton;
    QPushButton* CancelButton;

    // Stores every setting, starts rendrib on the file field's file and closes the dialog. An
    // error of the settings store propagates; the dialog then stays open and nothing starts.
    void DoRender();
    // Closes the dialog without storing anything.
    void DoCancel();

    // The boxes marked as holding what rendrib would refuse, in the dialog's order.
    QList<QLineEdit*> MarkedFields() const;

signals:
    // The renderer was handed to the launcher (it may still fail to start).
    void renderStarted(lumenfold::ToolRunner* runner);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Preset {
        QRadioButton* button;
        QString x;
        QString y; // empty for a frequency preset
    };

    void buildControls();
    void connectControls();
    void FormCreate();
    // Disables, with a hint, the choices the toolchain's commands do not take.
    void OfferOptionsOf(const ToolchainProfile& profile);
    void SelFixed();
    void SelVariant();
    void SelRadiosity();
    // Selects the preset that matches the boxes, Custom when none does.
    void MatchResolutionPreset();
    void MatchFrequencyPreset();
    // Marks each box in use whose text rendrib would refuse and shows the first one's hint.
    void MarkFields();
    bool fieldInUse(const QLineEdit* edit) const;

    ToolLauncher& m_launcher;
    RenderFilter m_renderFilter;
    QList<Preset> m_resolutionPresets;
    QList<Preset> m_frequencyPresets;
    QList<QLineEdit*> m_checkedFields;
    QHash<const QLineEdit*, QString> m_plainToolTips;
};

} // namespace lumenfold
