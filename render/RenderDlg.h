#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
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
    QPushButton* OKButton;
    QPushButton* CancelButton;

    // Stores every setting, starts rendrib on the file field's file and closes the dialog. An
    // error of the settings store propagates; the dialog then stays open and nothing starts.
    void DoRender();
    // Closes the dialog without storing anything.
    void DoCancel();

signals:
    // The renderer was handed to the launcher (it may still fail to start).
    void renderStarted(lumenfold::ToolRunner* runner);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void FormCreate();
    void SelFixed();
    void SelVariant();
    void SelRadiosity();

    ToolLauncher& m_launcher;
};

} // namespace lumenfold
