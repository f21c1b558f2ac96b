#include "RenderDlg.h"

#include "CommandText.h"
#include "Error.h"
#include "RenderFieldRules.h"
#include "SettingsEncoding.h"
#include "SettingsStore.h"
#include "ToolRunner.h"
#include "ToolSettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace lumenfold {

namespace R = settings::render;

namespace {

template <typename T> T* named(QWidget* parent, const char* name, const QString& text = {}) {
    auto* widget = new T(parent);
    widget->setObjectName(QLatin1String(name));
    if constexpr (requires { widget->setText(text); }) {
        if (!text.isEmpty())
            widget->setText(text);
    }
    return widget;
}

QGroupBox* group(QWidget* parent, const char* name, const QString& title,
                 const QString& hint = {}) {
    auto* box = named<QGroupBox>(parent, name);
    box->setTitle(title);
    box->setToolTip(hint);
    box->setStatusTip(hint);
    return box;
}

// A marked box: pale red behind the text, the hint in dark red.
const QColor kProblemPaper(0xff, 0xe4, 0xe4);
const QColor kProblemInk(0xa0, 0x00, 0x10);
const char* const kMarkedProperty = "renderFieldProblem";
// The tool tip a control had before a toolchain's hint was added to it.
const char* const kPlainHintProperty = "renderOptionPlainHint";

// Wide enough for that many digits.
void fitDigits(QLineEdit* edit, int digits) {
    const QMargins margins = edit->textMargins();
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QString(digits, QLatin1Char('0'))) +
                          margins.left() + margins.right() + 12);
}

QLabel* labelFor(QWidget* parent, const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

TRenderForm::TRenderForm(ToolLauncher& launcher, QWidget* parent)
    : QDialog(parent)
    , m_launcher(launcher) {
    setObjectName(QStringLiteral("RenderForm"));
    setWindowTitle(tr("render settings"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    setFont(font);
    buildControls();
    // The designed size, taller where the wrapped note needs it (fonts differ between systems):
    // no line of it is cut.
    resize(322, std::max(403, layout()->totalHeightForWidth(322)));
    FormCreate();
}

void TRenderForm::buildControls() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(6, 6, 6, 6);
    top->setSpacing(4);

    OutputTypeGB =
        group(this, "OutputTypeGB", tr("Output Type"),
              tr("Specifies whether to create an image or a quick ASCII representation"));
    BitmapRB = named<QRadioButton>(OutputTypeGB, "BitmapRB", tr("Bitmap"));
    ASCIIRB = named<QRadioButton>(OutputTypeGB, "ASCIIRB", tr("ASCII"));
    BitmapRB->setChecked(true);
    {
        auto* row = new QHBoxLayout(OutputTypeGB);
        row->addWidget(BitmapRB);
        row->addWidget(ASCIIRB);
        row->addStretch();
    }
    top->addWidget(OutputTypeGB);

    ResolutionGB = group(this, "ResolutionGB", tr("Resolution"),
                         tr("Settings for the size of the rendered output"));
    ResXEdit = named<QLineEdit>(ResolutionGB, "ResXEdit");
    ResXEdit->setToolTip(tr("Width of rendererd image"));
    ResYEdit = named<QLineEdit>(ResolutionGB, "ResYEdit");
    ResYEdit->setToolTip(tr("Height of rendererd image"));
    RadioButton1 = named<QRadioButton>(ResolutionGB, "RadioButton1", tr("160 x 120"));
    RadioButton2 = named<QRadioButton>(ResolutionGB, "RadioButton2", tr("320 x 240"));
    RadioButton3 = named<QRadioButton>(ResolutionGB, "RadioButton3", tr("512 x 384"));
    RadioButton4 = named<QRadioButton>(ResolutionGB, "RadioButton4", tr("640 x 480"));
    RadioButton5 = named<QRadioButton>(ResolutionGB, "RadioButton5", tr("1024x768"));
    RadioButton6 = named<QRadioButton>(ResolutionGB, "RadioButton6", tr("1280x1024"));
    ResCustomRB = named<QRadioButton>(ResolutionGB, "ResCustomRB", tr("Custom"));
    RadioButton1->setChecked(true);
    {
        auto* grid = new QGridLayout(ResolutionGB);
        grid->addWidget(labelFor(ResolutionGB, tr("X:"), ResXEdit), 0, 0);
        grid->addWidget(ResXEdit, 0, 1);
        grid->addWidget(labelFor(ResolutionGB, tr("Y:"), ResYEdit), 0, 2);
        grid->addWidget(ResYEdit, 0, 3);
        const QList<QRadioButton*> presets{RadioButton1, RadioButton2, RadioButton3, RadioButton4,
                                           RadioButton5, RadioButton6, ResCustomRB};
        for (int i = 0; i < presets.size(); ++i)
            grid->addWidget(presets[i], 1 + i / 4, i % 4);
    }
    top->addWidget(ResolutionGB);

    DisplayGB =
        group(this, "DisplayGB", tr("Display"), tr("How the image is rendered to the screen"));
    DisplayCB = named<QCheckBox>(DisplayGB, "DisplayCB", tr("Render to Screen"));
    DisplayCB->setChecked(true);
    FrequencyEdit = named<QLineEdit>(DisplayGB, "FrequencyEdit");
    DisCustomRB = named<QRadioButton>(DisplayGB, "DisCustomRB", tr("Custom"));
    RadioButton9 = named<QRadioButton>(DisplayGB, "RadioButton9", tr("Every line"));
    RadioButton10 = named<QRadioButton>(DisplayGB, "RadioButton10", tr("Every 2nd line"));
    RadioButton11 = named<QRadioButton>(DisplayGB, "RadioButton11", tr("Every 4th line"));
    RadioButton12 = named<QRadioButton>(DisplayGB, "RadioButton12", tr("Every 8th line"));
    RadioButton13 = named<QRadioButton>(DisplayGB, "RadioButton13", tr("Every 16th line"));
    RadioButton14 = named<QRadioButton>(DisplayGB, "RadioButton14", tr("Every 32nd line"));
    RadioButton15 = named<QRadioButton>(DisplayGB, "RadioButton15", tr("Every 64th line"));
    RadioButton16 = named<QRadioButton>(DisplayGB, "RadioButton16", tr("Every 128nd line"));
    {
        auto* grid = new QGridLayout(DisplayGB);
        grid->addWidget(DisplayCB, 0, 0, 1, 2);
        grid->addWidget(labelFor(DisplayGB, tr("Frequency:"), FrequencyEdit), 0, 2);
        grid->addWidget(FrequencyEdit, 0, 3);
        const QList<QRadioButton*> lines{RadioButton9,  RadioButton10, RadioButton11,
                                         RadioButton12, RadioButton13, RadioButton14,
                                         RadioButton15, RadioButton16, DisCustomRB};
        for (int i = 0; i < lines.size(); ++i)
            grid->addWidget(lines[i], 1 + i / 3, i % 3);
    }
    top->addWidget(DisplayGB);

    SamplesGB = group(this, "SamplesGB", tr("Sampling (Anti-Aliasing)"));
    FixedRB = named<QRadioButton>(SamplesGB, "FixedRB", tr("Fixed"));
    VariantRB = named<QRadioButton>(SamplesGB, "VariantRB", tr("Variant"));
    FixedSamplesEdit = named<QLineEdit>(SamplesGB, "FixedSamplesEdit");
    FixedPixelsEdit = named<QLineEdit>(SamplesGB, "FixedPixelsEdit");
    VarMaxEdit = named<QLineEdit>(SamplesGB, "VarMaxEdit");
    VarMinSPP = named<QLineEdit>(SamplesGB, "VarMinSPP");
    VarMaxSPP = named<QLineEdit>(SamplesGB, "VarMaxSPP");
    {
        auto* grid = new QGridLayout(SamplesGB);
        grid->addWidget(FixedRB, 0, 0);
        grid->addWidget(labelFor(SamplesGB, tr("Samples:"), FixedSamplesEdit), 0, 1);
        grid->addWidget(FixedSamplesEdit, 0, 2);
        grid->addWidget(labelFor(SamplesGB, tr("Pixels:"), FixedPixelsEdit), 0, 3);
        grid->addWidget(FixedPixelsEdit, 0, 4);
        grid->addWidget(VariantRB, 1, 0);
        grid->addWidget(labelFor(SamplesGB, tr("Max. Variance:"), VarMaxEdit), 1, 1);
        grid->addWidget(VarMaxEdit, 1, 2);
        grid->addWidget(labelFor(SamplesGB, tr("Min. SPP:"), VarMinSPP), 2, 1);
        grid->addWidget(VarMinSPP, 2, 2);
        grid->addWidget(labelFor(SamplesGB, tr("Max. SPP:"), VarMaxSPP), 2, 3);
        grid->addWidget(VarMaxSPP, 2, 4);
    }
    top->addWidget(SamplesGB);

    RadiosityGB = group(this, "RadiosityGB", tr("Radiosity"));
    RadiosityCB = named<QCheckBox>(RadiosityGB, "RadiosityCB", tr("Calculate Radiosity"));
    RadStepsEdit = named<QLineEdit>(RadiosityGB, "RadStepsEdit");
    RadSamplesEdit = named<QLineEdit>(RadiosityGB, "RadSamplesEdit");
    {
        auto* grid = new QGridLayout(RadiosityGB);
        grid->addWidget(RadiosityCB, 0, 0, 1, 4);
        grid->addWidget(labelFor(RadiosityGB, tr("Steps:"), RadStepsEdit), 1, 0);
        grid->addWidget(RadStepsEdit, 1, 1);
        grid->addWidget(labelFor(RadiosityGB, tr("Samples:"), RadSamplesEdit), 1, 2);
        grid->addWidget(RadSamplesEdit, 1, 3);
        // The stand-in renderer is a ray caster without a radiosity solver: say so here rather
        // than let the setting pass silently.
        auto* note = new QLabel(
            tr("The bundled rendrib does not compute radiosity: it renders direct light only and "
               "says so in the Tool output. Renderers with a radiosity solver use these steps "
               "and samples; with the bundled one, shaders gather bounced light with "
               "indirectdiffuse()."),
            RadiosityGB);
        note->setObjectName(QStringLiteral("RadiosityNote"));
        note->setWordWrap(true);
        grid->addWidget(note, 2, 0, 1, 4);
    }
    top->addWidget(RadiosityGB);

    FileNameEdit = named<QLineEdit>(this, "FileNameEdit");
    HintLabel = named<QLabel>(this, "HintLabel");
    HintLabel->setWordWrap(true);
    {
        QPalette palette = HintLabel->palette();
        palette.setColor(QPalette::WindowText, kProblemInk);
        HintLabel->setPalette(palette);
    }
    OKButton = named<QPushButton>(this, "OKButton", tr("Render"));
    CancelButton = named<QPushButton>(this, "CancelButton", tr("Cancel"));
    for (QPushButton* button : {OKButton, CancelButton}) {
        // Flat, yet not a label: a frame under the mouse and with the focus, and the button
        // that Enter presses framed in the highlight colour.
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral(
            "QPushButton { font-weight: bold; border: 1px solid transparent; border-radius: 2px;"
            " padding: 3px 10px; background: transparent; }"
            "QPushButton:default { border: 1px solid palette(highlight); }"
            "QPushButton:hover, QPushButton:focus { border: 1px solid palette(shadow); }"
            "QPushButton:default:hover, QPushButton:default:focus {"
            " border: 2px solid palette(highlight); padding: 2px 9px; }"
            "QPushButton:pressed { background: palette(midlight); }"));
    }
    OKButton->setDefault(true);
    {
        auto* row = new QHBoxLayout;
        row->addWidget(labelFor(this, tr("File:"), FileNameEdit));
        row->addWidget(FileNameEdit, 1);
        row->addWidget(OKButton);
        row->addWidget(CancelButton);
        top->addWidget(HintLabel);
        top->addLayout(row);
    }

    // Every number box shows the longest value its presets put into it.
    for (QLineEdit* edit : {ResXEdit, ResYEdit, FrequencyEdit, FixedSamplesEdit, FixedPixelsEdit,
                            VarMaxEdit, VarMinSPP, VarMaxSPP, RadStepsEdit, RadSamplesEdit})
        fitDigits(edit, 5);
    // Up to every 100000th line.
    fitDigits(FrequencyEdit, 6);

    m_resolutionPresets = {{RadioButton1, QStringLiteral("160"), QStringLiteral("120")},
                           {RadioButton2, QStringLiteral("320"), QStringLiteral("240")},
                           {RadioButton3, QStringLiteral("512"), QStringLiteral("384")},
                           {RadioButton4, QStringLiteral("640"), QStringLiteral("480")},
                           {RadioButton5, QStringLiteral("1024"), QStringLiteral("768")},
                           {RadioButton6, QStringLiteral("1280"), QStringLiteral("1024")}};
    const std::pair<QRadioButton*, const char*> frequencies[] = {
        {RadioButton9, "1"},   {RadioButton10, "2"},  {RadioButton11, "4"},
        {RadioButton12, "8"},  {RadioButton13, "16"}, {RadioButton14, "32"},
        {RadioButton15, "64"}, {RadioButton16, "128"}};
    for (const auto& [button, frequency] : frequencies)
        m_frequencyPresets.append({button, QLatin1String(frequency), QString()});
    m_checkedFields = {ResXEdit,   ResYEdit,  FrequencyEdit, FixedSamplesEdit, FixedPixelsEdit,
                       VarMaxEdit, VarMinSPP, VarMaxSPP,     RadStepsEdit,     RadSamplesEdit};
    for (QLineEdit* edit : std::as_const(m_checkedFields))
        m_plainToolTips.insert(edit, edit->toolTip());
    connectControls();
}

void TRenderForm::connectControls() {
    for (const Preset& preset : std::as_const(m_resolutionPresets)) {
        connect(preset.button, &QRadioButton::clicked, this, [this, preset] {
            ResXEdit->setText(preset.x);
            ResYEdit->setText(preset.y);
        });
    }
    for (const Preset& preset : std::as_const(m_frequencyPresets)) {
        connect(preset.button, &QRadioButton::clicked, this,
                [this, preset] { FrequencyEdit->setText(preset.x); });
    }
    // The preset shown selected always agrees with the boxes: typing a value of no preset
    // selects Custom, typing or loading a preset's value selects that preset.
    connect(ResXEdit, &QLineEdit::textChanged, this, &TRenderForm::MatchResolutionPreset);
    connect(ResYEdit, &QLineEdit::textChanged, this, &TRenderForm::MatchResolutionPreset);
    connect(FrequencyEdit, &QLineEdit::textChanged, this, &TRenderForm::MatchFrequencyPreset);
    // Toggled rather than clicked: setting these from code acts like a click, as loading needs.
    connect(FixedRB, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            SelFixed();
    });
    connect(VariantRB, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            SelVariant();
    });
    connect(RadiosityCB, &QCheckBox::toggled, this, &TRenderForm::SelRadiosity);
    for (QLineEdit* edit : std::as_const(m_checkedFields))
        connect(edit, &QLineEdit::textChanged, this, &TRenderForm::MarkFields);
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(BitmapRB), static_cast<QAbstractButton*>(DisplayCB),
          static_cast<QAbstractButton*>(FixedRB), static_cast<QAbstractButton*>(RadiosityCB)})
        connect(button, &QAbstractButton::toggled, this, &TRenderForm::MarkFields);
    connect(OKButton, &QPushButton::clicked, this, [this] {
        // The settings could not be stored: say so and keep the dialog open with its values.
        try {
            DoRender();
        } catch (const Error& error) {
            QMessageBox::warning(this, windowTitle(),
                                 messageWithDetail(error.message(), error.detail()));
        }
    });
    connect(CancelButton, &QPushButton::clicked, this, &TRenderForm::DoCancel);
}

void TRenderForm::FormCreate() {
    SettingsStore store;
    ResXEdit->setText(R::ResX.read(store));
    ResYEdit->setText(R::ResY.read(store));
    if (R::Type.read(store, R::DialogType) == R::kAsciiType)
        ASCIIRB->setChecked(true);
    // The dialog's own reads compare exactly: only "Yes" checks the display, only 1 the
    // radiosity and the fixed sampling (a stored "yes" or 2 does not).
    DisplayCB->setChecked(decodeYesNo(R::DoDisplay.read(store)).value_or(false));
    FrequencyEdit->setText(R::Display.read(store, R::DialogDisplay));
    RadiosityCB->setChecked(R::Radio.readInteger(store) == 1);
    RadSamplesEdit->setText(R::RadSamples.read(store));
    RadStepsEdit->setText(R::RadSteps.read(store));
    if (R::Fixed.readInteger(store) == 1)
        FixedRB->setChecked(true);
    else
        VariantRB->setChecked(true);
    FixedSamplesEdit->setText(R::FixedSamples.read(store));
    FixedPixelsEdit->setText(R::FixedPixels.read(store));
    VarMaxEdit->setText(R::VarMax.read(store));
    VarMinSPP->setText(R::VarMinSPP.read(store));
    VarMaxSPP->setText(R::VarMaxSPP.read(store));
    const ToolchainProfile& profile = ProfileOf(ReadToolSettings(store, QString()));
    store.Close();
    OfferOptionsOf(profile);
    MatchResolutionPreset();
    MatchFrequencyPreset();
    MarkFields();
}

void TRenderForm::OfferOptionsOf(const ToolchainProfile& profile) {
    // Disabled, not changed: the stored choices come back with a toolchain that has them.
    const auto offer = [&profile](const QString& option, const QList<QWidget*>& widgets) {
        const bool offered = profile.offers(option);
        const QString hint = offered ? QString() : tr("Not offered by %1.").arg(profile.title);
        for (QWidget* widget : widgets) {
            widget->setEnabled(offered);
            if (!widget->property(kPlainHintProperty).isValid())
                widget->setProperty(kPlainHintProperty, widget->toolTip());
            const QString plain = widget->property(kPlainHintProperty).toString();
            widget->setToolTip(offered || plain.isEmpty() ? (offered ? plain : hint)
                                                          : plain + QLatin1Char('\n') + hint);
            widget->setAccessibleDescription(hint);
        }
    };
    offer(QStringLiteral("ascii"), {ASCIIRB});
    offer(QStringLiteral("radiosity"), {RadiosityGB, RadiosityCB});
    // The number box keeps its own hints (MarkFields); disabled with the buttons.
    FrequencyEdit->setEnabled(profile.offers(QStringLiteral("frequency")));
    QList<QWidget*> frequency;
    for (const Preset& preset : std::as_const(m_frequencyPresets))
        frequency.append(preset.button);
    frequency.append(DisCustomRB);
    offer(QStringLiteral("frequency"), frequency);
}

void TRenderForm::SelFixed() {
    FixedPixelsEdit->setEnabled(true);
    FixedSamplesEdit->setEnabled(true);
    VarMaxEdit->setEnabled(false);
    VarMinSPP->setEnabled(false);
    VarMaxSPP->setEnabled(false);
}

void TRenderForm::SelVariant() {
    FixedPixelsEdit->setEnabled(false);
    FixedSamplesEdit->setEnabled(false);
    VarMaxEdit->setEnabled(true);
    VarMinSPP->setEnabled(true);
    VarMaxSPP->setEnabled(true);
}

void TRenderForm::SelRadiosity() {
    RadStepsEdit->setEnabled(RadiosityCB->isChecked());
    RadSamplesEdit->setEnabled(RadiosityCB->isChecked());
}

void TRenderForm::MatchResolutionPreset() {
    for (const Preset& preset : std::as_const(m_resolutionPresets)) {
        if (ResXEdit->text() == preset.x && ResYEdit->text() == preset.y) {
            preset.button->setChecked(true);
            return;
        }
    }
    ResCustomRB->setChecked(true);
}

void TRenderForm::MatchFrequencyPreset() {
    for (const Preset& preset : std::as_const(m_frequencyPresets)) {
        if (FrequencyEdit->text() == preset.x) {
            preset.button->setChecked(true);
            return;
        }
    }
    DisCustomRB->setChecked(true);
}

bool TRenderForm::fieldInUse(const QLineEdit* edit) const {
    if (edit == FrequencyEdit)
        return BitmapRB->isChecked() && DisplayCB->isChecked() && FrequencyEdit->isEnabled();
    if (edit == FixedSamplesEdit || edit == FixedPixelsEdit)
        return FixedRB->isChecked();
    if (edit == VarMaxEdit || edit == VarMinSPP || edit == VarMaxSPP)
        return !FixedRB->isChecked();
    if (edit == RadStepsEdit || edit == RadSamplesEdit)
        return RadiosityCB->isChecked();
    return true;
}

void TRenderForm::MarkFields() {
    QString firstHint;
    for (QLineEdit* edit : std::as_const(m_checkedFields)) {
        const auto rule = RenderFieldRuleFor(edit->objectName());
        const QString hint =
            rule && fieldInUse(edit) ? RenderFieldProblem(edit->text(), *rule) : QString();
        const bool marked = !hint.isEmpty();
        if (edit->property(kMarkedProperty).toBool() == marked &&
            (!marked || edit->toolTip().endsWith(hint)))
            continue;
        edit->setProperty(kMarkedProperty, marked);
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base,
                         marked ? kProblemPaper : this->palette().color(QPalette::Base));
        edit->setPalette(palette);
        const QString plain = m_plainToolTips.value(edit);
        edit->setToolTip(marked ? (plain.isEmpty() ? hint : plain + QLatin1Char('\n') + hint)
                                : plain);
        edit->setAccessibleDescription(hint);
    }
    for (QLineEdit* edit : std::as_const(m_checkedFields)) {
        if (edit->property(kMarkedProperty).toBool()) {
            firstHint = edit->accessibleDescription();
            break;
        }
    }
    HintLabel->setText(firstHint);
}

QList<QLineEdit*> TRenderForm::MarkedFields() const {
    QList<QLineEdit*> marked;
    for (QLineEdit* edit : m_checkedFields)
        if (edit->property(kMarkedProperty).toBool())
            marked.append(edit);
    return marked;
}

void TRenderForm::showEvent(QShowEvent* event) {
    // Centred on the screen rather than over the main window.
    if (QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}

void TRenderForm::DoRender() {
    SettingsStore store;
    R::ResX.write(store, ResXEdit->text());
    R::ResY.write(store, ResYEdit->text());
    R::Type.write(store, ASCIIRB->isChecked() ? QString(R::kAsciiType) : QString());
    R::DoDisplay.writeSwitch(store, DisplayCB->isChecked());
    R::Display.write(store, FrequencyEdit->text());
    R::Radiosity.write(store, RadiosityCB->isChecked()
                                  ? QStringLiteral("-radio ") + RadStepsEdit->text() +
                                        QStringLiteral(" -rsamples ") + RadSamplesEdit->text()
                                  : QString());
    R::Radio.writeSwitch(store, RadiosityCB->isChecked());
    R::RadSamples.write(store, RadSamplesEdit->text());
    R::RadSteps.write(store, RadStepsEdit->text());
    R::Samples.write(store, FixedRB->isChecked()
                                ? QStringLiteral("-samples ") + FixedSamplesEdit->text() +
                                      QLatin1Char(' ') + FixedPixelsEdit->text()
                                : QStringLiteral("-var ") + VarMaxEdit->text() + QLatin1Char(' ') +
                                      VarMinSPP->text() + QLatin1Char(' ') + VarMaxSPP->text());
    R::Fixed.writeSwitch(store, FixedRB->isChecked());
    R::FixedSamples.write(store, FixedSamplesEdit->text());
    R::FixedPixels.write(store, FixedPixelsEdit->text());
    R::VarMax.write(store, VarMaxEdit->text());
    R::VarMinSPP.write(store, VarMinSPP->text());
    R::VarMaxSPP.write(store, VarMaxSPP->text());

    // Read back, so the command uses exactly what is stored.
    const RenderSettings render = ReadRenderSettings(store);
    const ToolSettings tools = ReadToolSettings(store, QString());
    store.Close();

    ToolCommand command = FullRenderCommand(tools, render, FileNameEdit->text());
    ApplyToolEnvironment(command.environment, ProfileOf(tools), tools.ShaderPath, tools.HomeDir);
    if (m_renderFilter && render.Type != kAsciiType)
        m_renderFilter(command, ProfileOf(tools));
    ToolRunner* runner = ExecuteFile(m_launcher, command);
    emit renderStarted(runner);
    accept();
}

void TRenderForm::DoCancel() {
    reject();
}

} // namespace lumenfold
