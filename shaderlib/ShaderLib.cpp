#include "ShaderLib.h"

#include "CaptionedBoxes.h"
#include "ColorPicker.h"
#include "Error.h"
#include "FormStorage.h"
#include "InspectorReport.h"
#include "NumberSpinner.h"
#include "PrivateTempFolder.h"
#include "SettingsNames.h"
#include "SettingsStore.h"
#include "ShaderInfoCommand.h"
#include "ShaderReport.h"
#include "ShellHost.h"
#include "ShellServices.h"
#include "ToolOutputPane.h"
#include "TsColorButton.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumenfold {

namespace {

const QString kCaption = QStringLiteral("shader library");

template <typename T> T* named(QWidget* parent, const char* name, const QRect& geometry = {}) {
    auto* widget = new T(parent);
    widget->setObjectName(QLatin1String(name));
    if (geometry.isValid())
        widget->setGeometry(geometry);
    return widget;
}

void hint(QWidget* w, const QString& text) {
    w->setToolTip(text);
    w->setStatusTip(text);
    w->setAccessibleDescription(text);
}

// A label named for what it shows ("Shader type") shows its value to a screen reader too: the
// accessible name is the caption, the description the value.
void showValue(QLabel& label, const QString& value) {
    label.setText(value);
    label.setAccessibleDescription(value);
}

QLabel* label(QWidget* parent, const QString& text, const QPoint& at, QWidget* buddy = nullptr) {
    auto* l = new QLabel(text, parent);
    l->move(at);
    l->adjustSize();
    if (buddy) {
        l->setBuddy(buddy);
        buddy->setAccessibleName(text.chopped(1)); // "X:" names its box "X"
    }
    return l;
}

QLineEdit* edit(QWidget* parent, const char* name, const QRect& geometry, const QString& text) {
    auto* e = named<QLineEdit>(parent, name, geometry);
    e->setText(text);
    return e;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QPoint& at, const QString& text,
                    const QString& hintText) {
    auto* c = named<QCheckBox>(parent, name);
    c->setText(text);
    c->move(at);
    c->adjustSize();
    hint(c, hintText);
    return c;
}

QToolButton* flatButton(QWidget* parent, const char* name, const QRect& geometry,
                        const QString& text, const QString& hintText) {
    auto* b = named<QToolButton>(parent, name, geometry);
    b->setText(text);
    b->setAutoRaise(true);
    QFont bold = b->font();
    bold.setBold(true);
    b->setFont(bold);
    hint(b, hintText);
    return b;
}

// A sheet's scroll box: no frame, no horizontal scroll bar; its content grows with the editors.
QScrollArea* scrollBox(QWidget* sheet, const char* name, const QString& accessibleName) {
    auto* scroll = named<QScrollArea>(sheet, name);
    scroll->setAccessibleName(accessibleName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(false);
    auto* content = new QWidget;
    content->setObjectName(QLatin1String(name) + QStringLiteral("Content"));
    scroll->setWidget(content);
    return scroll;
}

void fillSheet(QWidget* sheet, QWidget* child) {
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

} // namespace

void ShaderComboBox::showPopup() {
    emit aboutToDropDown();
    QComboBox::showPopup();
}

TShaderLibForm::TShaderLibForm(ShellHost& host, QWidget* parent)
    : QWidget(parent)
    , m_host(host) {
    setObjectName(QStringLiteral("ShaderLibForm"));
    setWindowTitle(kCaption);
    setAttribute(Qt::WA_DeleteOnClose);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(kClientWidth, kClientHeight);
    buildControls();
    m_formStorage =
        new TFormStorage(this, QString(settings::kShaderLib), settings::shaderlib::storedProps());
    OnCreate();
}

TShaderLibForm::~TShaderLibForm() {
    // A tool still running for the window ends with it (its continuation, bound to the window,
    // is not called); the preview run cancels its own.
    if (m_inspector)
        m_inspector->cancel();
}

TShaderLibForm* TShaderLibForm::DoShaderLib(ShellHost& host) {
    auto* form = new TShaderLibForm(host);
    QMdiSubWindow* child = host.AddChildWindow(form, kCaption);
    // A tool window's border: a title and a close button, no resizing.
    child->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    if (QLayout* frame = child->layout())
        frame->setSizeConstraint(QLayout::SetFixedSize);
    child->show();
    return form;
}

void TShaderLibForm::buildControls() {
    ShaderCB = named<ShaderComboBox>(this, "ShaderCB", QRect(3, 8, 177, 22));
    ShaderCB->setMaxVisibleItems(16);
    ShaderCB->setAccessibleName(tr("Shader"));
    ShaderCB->view()->setAccessibleName(tr("Shaders"));
    hint(ShaderCB, tr("Choose a shader from the dropdown list"));
    connect(ShaderCB, &ShaderComboBox::aboutToDropDown, this,
            [this] { m_host.RunCommand([this] { GetShaderList(); }); });
    connect(ShaderCB, &QComboBox::activated, this,
            [this] { m_host.RunCommand([this] { ShowShaderInfo(); }); });

    Bevel1 = named<QFrame>(this, "Bevel1", QRect(189, 8, 176, 22));
    Bevel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Label1 = label(this, tr("Type:"), QPoint(204, 12));
    Label1->setObjectName(QStringLiteral("Label1"));
    ShaderTypeLabel = named<QLabel>(this, "ShaderTypeLabel", QRect(245, 12, 106, 14));
    QFont bold = font();
    bold.setBold(true);
    ShaderTypeLabel->setFont(bold);
    ShaderTypeLabel->setAccessibleName(tr("Shader type"));

    PrefsTab = named<QTabWidget>(this, "PrefsTab", QRect(7, 39, 359, 423));
    hint(PrefsTab, tr("General preview parameters"));
    FloatSheet = named<QWidget>(nullptr, "FloatSheet");
    ColorSheet = named<QWidget>(nullptr, "ColorSheet");
    StringSheet = named<QWidget>(nullptr, "StringSheet");
    PointSheet = named<QWidget>(nullptr, "PointSheet");
    PrefsTab->addTab(FloatSheet, tr("Numeric"));
    PrefsTab->addTab(ColorSheet, tr("Colors"));
    PrefsTab->addTab(StringSheet, tr("Strings"));
    PrefsTab->addTab(PointSheet, tr("Points"));
    PrefsTab->setTabToolTip(0, tr("Numeric parameters for the shader"));
    PrefsTab->setTabToolTip(1, tr("Color parameters for the shader"));
    PrefsTab->setTabToolTip(2, tr("String parameters for the shader"));
    PrefsTab->setTabToolTip(3, tr("Point/vector parameters for the shader"));

    FloatSheetScroll = scrollBox(FloatSheet, "FloatSheetScroll", tr("Numeric parameters"));
    fillSheet(FloatSheet, FloatSheetScroll);
    StringSheetScroll = scrollBox(StringSheet, "StringSheetScroll", tr("String parameters"));
    fillSheet(StringSheet, StringSheetScroll);
    PointSheetScroll = scrollBox(PointSheet, "PointSheetScroll", tr("Point and vector parameters"));
    fillSheet(PointSheet, PointSheetScroll);

    BaseColButton = named<TTsColorButton>(ColorSheet, "BaseColButton", QRect(76, 6, 90, 23));
    BaseColButton->setCaption(tr("         Base Color"));
    BaseColButton->setPickedColor(QColor(0, 255, 0));
    BaseOpacButton = named<TTsColorButton>(ColorSheet, "BaseOpacButton", QRect(184, 6, 101, 23));
    BaseOpacButton->setCaption(tr("         Base Opacity"));
    BaseOpacButton->setPickedColor(Qt::white);
    ColorSheetScroll = scrollBox(ColorSheet, "ColorSheetScroll", tr("Color parameters"));
    ColorSheetScroll->setGeometry(1, 37, 351, 317);

    // Where a failed inspection says why, in place of the editors it did not build.
    ShaderMessageLabel =
        named<QLabel>(ColorSheetScroll->widget(), "ShaderMessageLabel", QRect(6, 8, 330, 60));
    ShaderMessageLabel->setWordWrap(true);
    ShaderMessageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ShaderMessageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                                Qt::TextSelectableByKeyboard);
    ShaderMessageLabel->setAccessibleName(tr("Inspector message"));
    ShaderMessageLabel->hide();

    PreviewPanel = named<QFrame>(this, "PreviewPanel", QRect(379, 12, 130, 130));
    PreviewPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PreviewPGI = named<QLabel>(PreviewPanel, "PreviewPGI", QRect(1, 1, 128, 128));
    // The picture is scaled into the area keeping its proportions (DoPreview), and centred.
    PreviewPGI->setAlignment(Qt::AlignCenter);
    PreviewPGI->setAutoFillBackground(true);
    PreviewPGI->setBackgroundRole(QPalette::Button);
    PreviewPGI->setFocusPolicy(Qt::StrongFocus);
    PreviewPGI->setAccessibleName(tr("Preview image"));
    hint(PreviewPGI, tr("The preview image of the shader will appear here.  Right "
                        "click for object types"));
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto* shapes = new QActionGroup(PopupMenu1);
    shapes->setExclusive(true);
    const auto shape = [this, shapes](const char* name, const QString& text,
                                      void (TShaderLibForm::*slot)()) {
        QAction* a = PopupMenu1->addAction(text);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        shapes->addAction(a);
        a->setStatusTip(tr("Use a %1 as the preview shape").arg(text.toLower()));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    Sphere1 = shape("Sphere1", tr("Sphere"), &TShaderLibForm::SetSphere);
    Cube1 = shape("Cube1", tr("Cube"), &TShaderLibForm::Cube1Click);
    Plane1 = shape("Plane1", tr("Plane"), &TShaderLibForm::Plane1Click);
    Cylinder1 = shape("Cylinder1", tr("Cylinder"), &TShaderLibForm::Cylinder1Click);
    Sphere1->setChecked(true);
    // The right mouse button, the menu key and Shift+F10 open it.
    PreviewPGI->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(PreviewPGI, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(PreviewPGI->mapToGlobal(at)); });

    PreviewButton = flatButton(this, "PreviewButton", QRect(405, 151, 89, 31), tr("Preview"),
                               tr("Render a preview to the screen"));
    buildPreviewSettings();
    CopySourceButton =
        flatButton(this, "CopySiurceButton", QRect(377, 431, 134, 31), tr("Copy source"),
                   tr("Copys the shader source lines to be pasted into RIB"));
    connect(PreviewButton, &QAbstractButton::clicked, this,
            [this] { m_host.RunCommand([this] { DoPreview(); }); });
    connect(CopySourceButton, &QAbstractButton::clicked, this,
            [this] { m_host.RunCommand([this] { DoCopySource(); }); });
}

void TShaderLibForm::buildPreviewSettings() {
    ResGB = named<QGroupBox>(this, "ResGB", QRect(371, 187, 146, 44));
    ResGB->setTitle(tr("Resolution"));
    hint(ResGB, tr("Size of the preview"));
    ResXEdit = edit(ResGB, "ResXEdit", QRect(37, 15, 34, 20), QStringLiteral("160"));
    hint(ResXEdit, tr("Width of rendererd image"));
    ResYEdit = edit(ResGB, "ResYEdit", QRect(92, 15, 34, 20), QStringLiteral("120"));
    hint(ResYEdit, tr("Height of rendererd image"));
    label(ResGB, tr("X:"), QPoint(22, 18), ResXEdit);
    label(ResGB, tr("Y:"), QPoint(77, 18), ResYEdit);
    ResXEdit->setAccessibleName(tr("Resolution X"));
    ResYEdit->setAccessibleName(tr("Resolution Y"));

    GroupBox2 = named<QGroupBox>(this, "GroupBox2", QRect(371, 232, 146, 43));
    GroupBox2->setTitle(tr("Anti-Aliasing"));
    hint(GroupBox2, tr("How to antialias the preview"));
    FixedSamplesEdit =
        edit(GroupBox2, "FixedSamplesEdit", QRect(44, 16, 26, 20), QStringLiteral("1"));
    FixedPixelsEdit =
        edit(GroupBox2, "FixedPixelsEdit", QRect(111, 16, 26, 20), QStringLiteral("1"));
    label(GroupBox2, tr("Smpls:"), QPoint(8, 19), FixedSamplesEdit);
    label(GroupBox2, tr("Pixels:"), QPoint(75, 19), FixedPixelsEdit);
    FixedSamplesEdit->setAccessibleName(tr("Samples"));

    LightingGB = named<QGroupBox>(this, "LightingGB", QRect(371, 275, 146, 45));
    LightingGB->setTitle(tr("Lighting"));
    hint(LightingGB, tr("How the preview is lit"));
    AmbientIntensityEdit =
        edit(LightingGB, "AmbientIntensityEdit", QRect(41, 16, 26, 20), QStringLiteral("0.2"));
    hint(AmbientIntensityEdit, tr("Amount of ambient light"));
    label(LightingGB, tr("Ambnt:"), QPoint(6, 19), AmbientIntensityEdit);
    AmbientIntensityEdit->setAccessibleName(tr("Ambient"));
    ShadowsCB = checkBox(LightingGB, "ShadowsCB", QPoint(72, 17), tr("Shadows"),
                         tr("Toggles shadow casting on and off"));

    VolumeType = named<QGroupBox>(this, "VolumeType", QRect(371, 320, 146, 61));
    VolumeType->setTitle(tr("Volume Type"));
    hint(VolumeType, tr("Specifies what kind of volume shader"));
    VolumeTypeGroup = new QButtonGroup(VolumeType);
    const QStringList items{QStringLiteral("Interior"), QStringLiteral("Exterior"),
                            QStringLiteral("Atmosphere")};
    for (int i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(items[i], VolumeType);
        radio->setObjectName(QStringLiteral("VolumeType") + items[i]);
        radio->setGeometry(8, 14 + i * 15, 130, 15);
        VolumeTypeGroup->addButton(radio, i);
    }
    VolumeTypeGroup->button(0)->setChecked(true);

    BackgroundCB = checkBox(this, "BackgroundCB", QPoint(378, 384), tr("Include Background"),
                            tr("Include a background or not"));
    TrueDisplaceCB =
        checkBox(this, "TrueDisplaceCB", QPoint(378, 404), tr("Allow true displacement"),
                 tr("If checked, the shader will truly displace the object, else just bumpmap"));
}

void TShaderLibForm::OnCreate() {
    try {
        readToolSettings(false);
    } catch (const Error& e) {
        // The window still opens; the next refresh of the list reads the settings again.
        m_host.ReportError(e.message(), e.detail());
    }
    PrefsTab->setTabVisible(0, false);
    PrefsTab->setTabVisible(2, false);
    PrefsTab->setTabVisible(3, false);
    PrefsTab->setCurrentWidget(ColorSheet);
    m_previewShape = 1;
}

void TShaderLibForm::choosePreviewShape(int shape) {
    m_previewShape = shape;
    QAction* const actions[] = {Sphere1, Cube1, Plane1, Cylinder1};
    actions[shape - 1]->setChecked(true);
    // Only a shader already shown is rendered again: the first preview stays the user's choice.
    if (ShaderCB->currentIndex() >= 0 && !ShaderType().isEmpty())
        m_host.RunCommand([this] { DoPreview(); });
}

void TShaderLibForm::readToolSettings(bool withMagick) {
    SettingsStore store;
    m_toolDir = settings::env::BinPath.read(store);
    m_shaderPath = settings::env::ShaderPath.read(store);
    m_homeDir = settings::env::HomePath.read(store, m_toolDir);
    m_toolchain = settings::env::Toolchain.read(store);
    if (withMagick)
        m_magickDir = settings::env::MagickPath.read(store);
    store.Close();
}

void TShaderLibForm::GetShaderList() {
    readToolSettings(true);

    const ShaderListing listing = ListShaders(m_shaderPath, profile().compiledExtension);
    m_shaders = listing.entries;
    listShaders();
    // One line for all the folders that could not be listed, never a message box per drop-down.
    if (!listing.problems.isEmpty())
        m_host.ShowStatus(listing.problems.join(u' '));
}

void TShaderLibForm::listShaders() {
    ShaderCB->clear();
    // A name in two folders shows the folder's own name, or its whole path where that is the
    // same too; the tool tip always has the file.
    const auto folderName = [](const ShaderEntry& entry) {
        return QFileInfo(QDir::cleanPath(entry.folder)).fileName();
    };
    QHash<QString, int> named;
    QHash<QString, int> namedInFolder;
    for (const ShaderEntry& entry : std::as_const(m_shaders)) {
        ++named[entry.name];
        ++namedInFolder[entry.name + u'/' + folderName(entry)];
    }
    for (const ShaderEntry& entry : std::as_const(m_shaders)) {
        const QString folder = namedInFolder.value(entry.name + u'/' + folderName(entry)) > 1
                                   ? QDir::cleanPath(entry.folder)
                                   : folderName(entry);
        ShaderCB->addItem(named.value(entry.name) > 1 ? tr("%1 (%2)").arg(entry.name, folder)
                                                      : entry.name,
                          entry.path());
        ShaderCB->setItemData(ShaderCB->count() - 1, entry.path() + profile().compiledExtension,
                              Qt::ToolTipRole);
    }
    ShaderCB->setCurrentIndex(-1);
}

const ToolchainProfile& TShaderLibForm::profile() const {
    return ToolchainCatalog::builtIn().profileOrDefault(m_toolchain);
}

EnvironmentChanges TShaderLibForm::jobEnvironment() const {
    // The toolchain's own variable and HOME; the other toolchains' variables removed.
    EnvironmentChanges changes;
    ApplyToolEnvironment(changes, profile(), m_shaderPath, m_homeDir);
    return changes;
}

void TShaderLibForm::ShowShaderInfo() {
    const int i = ShaderCB->currentIndex();
    // One inspector run at a time (they write the same report): the list takes no second
    // choice while one runs.
    if (m_inspector || i < 0 || i >= m_shaders.size())
        return;
    const ShaderEntry shader = m_shaders.at(i);
    // The picture of the shader chosen before is not this one's.
    PreviewPGI->clear();
    const PrivateTempFolder temp = m_host.Services().TempFolder();
    const QString report = temp.filePath(kShaderInfoFile);

    ToolCommand command =
        ShaderInfoCommand(profile(), m_toolDir, shader.path(), temp.path(), report);
    command.environment = jobEnvironment();
    ShaderCB->setEnabled(false);
    m_inspector = m_host.Services().Launcher().start(
        command, this, [this, shader, report](const ToolOutcome& outcome) {
            m_inspector = nullptr;
            ShaderCB->setEnabled(true);
            m_host.RunCommand([&] { inspectorEnded(shader, report, outcome); });
            emit inspectionEnded();
        });
}

void TShaderLibForm::inspectorEnded(const ShaderEntry& shader, const QString& report,
                                    const ToolOutcome& outcome) {
    const QString inspector = profile().inspect.program();
    const bool emptyReport = QFileInfo(report).size() == 0;
    if (outcome.kind != ToolOutcome::Exited || outcome.exitCode != 0 || emptyReport) {
        QString why = outcome.errorOutput.trimmed();
        if (why.isEmpty())
            why = outcome.kind == ToolOutcome::Exited && outcome.exitCode == 0
                      ? tr("%1 printed nothing.").arg(inspector)
                      : OutcomeText(outcome);
        showInspectorFailure(
            tr("%1 could not describe %2:\n%3").arg(inspector, shader.path(), why));
        return;
    }
    UpdateShaderInfo();
}

void TShaderLibForm::UpdateShaderInfo() {
    const QString path = m_host.Services().TempFolder().filePath(kShaderInfoFile);
    QString error;
    const auto text = ReadShaderReport(path, &error);
    if (!text)
        throw Error(error);
    ShaderMessageLabel->hide();
    const ShaderReportParse parse =
        ParseInspectorReport(*text, profile().dialect, profile().reportReversed);
    applyParse(parse);
    if (!parse.error.isEmpty())
        throw Error(parse.error);
}

void TShaderLibForm::applyParse(const ShaderReportParse& parse) {
    if (parse.shaderType)
        showValue(*ShaderTypeLabel, *parse.shaderType);
    if (!parse.replacesEditors)
        return;
    discardEditors();
    for (const ShaderParameter& p : parse.parameters)
        addEditor(p);
}

void TShaderLibForm::showInspectorFailure(const QString& message) {
    discardEditors();
    showValue(*ShaderTypeLabel, QString());
    PrefsTab->setCurrentWidget(ColorSheet);
    showValue(*ShaderMessageLabel, message);
    ShaderMessageLabel->adjustSize();
    ShaderMessageLabel->show();
    fitContent(ColorSheetScroll->widget());
}

void TShaderLibForm::discardEditors() {
    for (const Editor& e : std::as_const(m_editors))
        delete e.widget;
    m_editors.clear();
    for (QScrollArea* scroll :
         {FloatSheetScroll, ColorSheetScroll, StringSheetScroll, PointSheetScroll})
        scroll->widget()->resize(scroll->viewport()->width(), 0);
    PrefsTab->setTabVisible(0, false);
    PrefsTab->setTabVisible(2, false);
    PrefsTab->setTabVisible(3, false);
}

QScrollArea* TShaderLibForm::scrollOf(ParamKind kind) const {
    switch (kind) {
    case ParamKind::Numeric:
        return FloatSheetScroll;
    case ParamKind::Color:
        return ColorSheetScroll;
    case ParamKind::String:
        return StringSheetScroll;
    case ParamKind::Point:
        break;
    }
    return PointSheetScroll;
}

QWidget* TShaderLibForm::sheetOf(ParamKind kind) const {
    return scrollOf(kind)->parentWidget();
}

void TShaderLibForm::showSheet(ParamKind kind) {
    PrefsTab->setTabVisible(PrefsTab->indexOf(sheetOf(kind)), true);
}

void TShaderLibForm::addEditor(const ShaderParameter& p) {
    const int k = int(Editors(p.kind).size());
    QWidget* content = scrollOf(p.kind)->widget();
    showSheet(p.kind);
    QWidget* editor = nullptr;
    switch (p.kind) {
    case ParamKind::Numeric: {
        auto* spinner = new TNumberSpinner(content);
        spinner->setCaption(p.name);
        spinner->setCaptionColor(palette().color(QPalette::ButtonText));
        spinner->setGeometry(EditorGeometry(p.kind, k));
        spinner->setMin(-255);
        spinner->setMax(255);
        spinner->setStep(0.001f);
        spinner->setSpeedSensitive(true);
        spinner->setPosition(p.number);
        editor = spinner;
        break;
    }
    case ParamKind::Color: {
        auto* picker = new TColorPicker(content);
        picker->setCaption(p.name);
        picker->setGeometry(EditorGeometry(p.kind, k));
        picker->setColorChooser(m_colorChooser);
        picker->setColor(QColor(p.color.red, p.color.green, p.color.blue));
        editor = picker;
        break;
    }
    case ParamKind::String: {
        auto* box = new TCaptionEdit(content);
        box->setCaption(p.name);
        box->setGeometry(EditorGeometry(p.kind, k));
        box->setText(p.text);
        editor = box;
        break;
    }
    case ParamKind::Point: {
        auto* boxes = new TCaptionXYZ(content);
        boxes->setCaption(p.name);
        boxes->setGeometry(EditorGeometry(p.kind, k));
        boxes->setTexts({p.xyz[0], p.xyz[1], p.xyz[2]});
        editor = boxes;
        break;
    }
    }
    editor->setObjectName(p.name);
    editor->show();
    m_editors.append({p, editor});
    fitContent(content);
}

void TShaderLibForm::fitContent(QWidget* content) {
    // The content holds its editors (and the message) with a margin; the scroll box scrolls when
    // they do not fit.
    QRect used;
    for (QWidget* child : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isHidden())
            used |= child->geometry();
    }
    content->resize(used.isEmpty() ? QSize(0, 0) : QSize(used.right() + 7, used.bottom() + 9));
}

QList<QWidget*> TShaderLibForm::Editors(ParamKind kind) const {
    QList<QWidget*> editors;
    for (const Editor& e : m_editors) {
        if (e.parameter.kind == kind)
            editors.append(e.widget);
    }
    return editors;
}

ShaderParameters TShaderLibForm::Parameters() const {
    ShaderParameters out;
    for (const Editor& e : m_editors) {
        ShaderParameter p = e.parameter;
        if (auto* spinner = qobject_cast<TNumberSpinner*>(e.widget)) {
            p.number = spinner->Position();
        } else if (auto* picker = qobject_cast<TColorPicker*>(e.widget)) {
            const QColor c = picker->Color();
            p.color = {quint8(c.red()), quint8(c.green()), quint8(c.blue())};
        } else if (auto* box = qobject_cast<TCaptionEdit*>(e.widget)) {
            p.text = box->Text();
        } else if (auto* boxes = qobject_cast<TCaptionXYZ*>(e.widget)) {
            const QStringList texts = boxes->Texts();
            p.xyz = {texts[0], texts[1], texts[2]};
        }
        out.append(p);
    }
    return out;
}

QString TShaderLibForm::ShaderType() const {
    return ShaderTypeLabel->text();
}

int TShaderLibForm::VolumeTypeIndex() const {
    return VolumeTypeGroup->checkedId();
}

void TShaderLibForm::setColorChooser(ColorChooser* chooser) {
    m_colorChooser = chooser;
    BaseColButton->setColorChooser(chooser);
    BaseOpacButton->setColorChooser(chooser);
    for (QWidget* w : Editors(ParamKind::Color))
        static_cast<TColorPicker*>(w)->setColorChooser(chooser);
}

} // namespace lumenfold
