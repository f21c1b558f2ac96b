#include "PrefsForm.h"

#include "CommandText.h"
#include "EditorViewSettings.h"
#include "Error.h"
#include "FarmSettings.h"
#include "FarmSubmitDialog.h"
#include "FormStorage.h"
#include "LanguageSupport.h"
#include "SettingsEncoding.h"
#include "SettingsNames.h"
#include "SettingsStore.h"
#include "ShellHost.h"
#include "ShellServices.h"
#include "TSRichEdit.h"
#include "ToolAvailability.h"
#include "ToolSettings.h"
#include "ToolchainProfile.h"
#include "UserDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace lumenfold {

namespace {

constexpr QSize kDesignedSize(392, 338);

// The sample of the editor: its stored font is the one Scintilla draws with, and its RIB text is
// highlighted as a document window shows it.
class TSampleEdit : public TSRichEdit {
    Q_OBJECT
    Q_PROPERTY(QFont Font READ font WRITE setSampleFont)
public:
    TSampleEdit(QWidget* parent, bool highlighting)
        : TSRichEdit(parent)
        , m_language(new LanguageSupport(this)) {
        m_language->SetLineNumbers(false);
        m_language->SetFoldMargin(false);
        m_language->SetHighlighting(highlighting);
        // While it is empty: the switch to a document with style bytes is free.
        m_language->SetLanguage(DocumentLanguage::Rib);
        m_language->SetAppearance(font(), paper(), color());
    }
    // Before the editor it works on: as a child it would go after the editor's own parts.
    ~TSampleEdit() override { delete m_language; }
    // With the lexer on, the styles show the font and paper; the widget's font is what form
    // storage stores.
    void setSampleFont(const QFont& font) {
        QWidget::setFont(font);
        m_language->SetAppearance(font, m_paper, color());
    }
    void setSamplePaper(const QColor& shown) {
        m_paper = shown;
        m_language->SetAppearance(font(), shown, color());
    }
    LanguageSupport& Language() { return *m_language; }

private:
    LanguageSupport* m_language;
    QColor m_paper = paper();

protected:
    // Its text is never used: Tab and Shift+Tab move on, so the keyboard gets past it.
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

// The syntax check box: indeterminate until a value is restored into it; only a full check is
// stored as "True".
class TStoredCheckBox : public QCheckBox {
    Q_OBJECT
    Q_PROPERTY(bool Checked READ Checked WRITE setStoredChecked)
public:
    TStoredCheckBox(const QString& text, QWidget* parent)
        : QCheckBox(text, parent) {}
    bool Checked() const { return checkState() == Qt::Checked; }
    void setStoredChecked(bool checked) { setCheckState(checked ? Qt::Checked : Qt::Unchecked); }
};

// A short RIB scene of our own wording: header comments, a frame with a TIFF display, shading
// rate, a perspective of 39 degrees, three rotations and a translation, then the world with a
// left-handed orientation, two-sided surfaces and an ambient light.
const char* const kSampleLines[] = {
    "##RenderMan RIB-Structure 1.1",
    "##Scene sample",
    "##Creator lumenfold",
    "##CreationDate Tuesday morning",
    "##For the reader of this sample",
    "##Frames 1",
    "FrameBegin 1",
    "Display \"sample.tif\" \"file\" \"rgba\"",
    "ShadingRate 1",
    "Projection \"perspective\" \"fov\" [39]",
    "Rotate -30 1 0 0",
    "Rotate 20 0 1 0",
    "Rotate 5 0 0 1",
    "Translate 0 -1 6",
    "WorldBegin",
    "Orientation \"lh\"",
    "Sides 2",
    "# light source 1: the ambient light",
    "LightSource \"ambientlight\" 1 \"intensity\" [1]",
};

// A flat button that still shows itself as one: a frame under the mouse and with the focus
// (else the keyboard's place cannot be seen), and the button Enter presses framed in the
// highlight colour. Drawn rather than styled: a style sheet would replace the fonts the font
// buttons show and store.
class TFlatButton : public QPushButton {
public:
    TFlatButton(const QString& caption, QWidget* parent)
        : QPushButton(caption, parent) {
        setFlat(true);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPushButton::paintEvent(event);
        if (!isEnabled())
            return;
        const bool marked = underMouse() || hasFocus();
        if (!marked && !isDefault())
            return;
        QPainter painter(this);
        const int width = isDefault() && marked ? 2 : 1;
        QPen pen(palette().color(isDefault() ? QPalette::Highlight : QPalette::Shadow), width);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.drawRect(
            QRectF(rect()).adjusted(width / 2.0, width / 2.0, -width / 2.0, -width / 2.0));
    }
};

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& caption,
                        const QString& hint, bool enabled = true) {
    auto* button = new TFlatButton(caption, parent);
    button->setObjectName(name);
    button->setEnabled(enabled);
    button->setToolTip(hint);
    button->setAccessibleName(hint.isEmpty() ? caption.trimmed() : hint);
    return button;
}

} // namespace

TFolderBrowse::TFolderBrowse(QObject* parent)
    : QObject(parent) {
    setObjectName(QStringLiteral("FolderBrowse1"));
}

bool TFolderBrowse::Execute(UserDialogs& dialogs, QWidget* parent) {
    const std::optional<QString> folder = dialogs.chooseFolder(parent, Title, Directory);
    if (!folder || folder->isEmpty())
        return false;
    Directory = *folder;
    return true;
}

TFontDialogState::TFontDialogState(QObject* parent)
    : QObject(parent)
    , m_fontColor(kWindowTextColor) {
    setObjectName(QStringLiteral("FontDialog1"));
    m_font = QFont(QStringLiteral("MS Sans Serif"));
    m_font.setPixelSize(11);
}

namespace {

// The picker's filters, as the original picker had them: each description (translated when
// shown) with its patterns (never translated).
struct PictureFilter {
    const char* description;
    const char* patterns;
};
constexpr PictureFilter kPictureFilters[] = {
    {QT_TRANSLATE_NOOP("lumenfold::TWallpaperDialog", "Image files"),
     "*.bmp *.dib *.jif *.jpeg *.jpg *.pbm *.pcx *.pgm *.png *.ppm *.rle *.tga *.tif *.tiff"},
    {QT_TRANSLATE_NOOP("lumenfold::TWallpaperDialog", "BMP - Bitmap"), "*.bmp"},
    {QT_TRANSLATE_NOOP("lumenfold::TWallpaperDialog", "DIB - Bitmap"), "*.dib"},
    {QT_TRANSLATE_NOOP("lumenfold::TWallpaperDialog", "JIF - JPEG (JFIF compliant)"), "*.jif"},
    {QT_TRANSLATE_NOOP("lumenfold::TWallpaperDialog", "JPEG - JPEG (JFIF compliant)"), "*.jpeg"},
    {QT_TRANSLATE_NOOP("lumenfold::TWallpaperDialog", "JPG - JPEG (JFIF compliant)"), "*.jpg"},
    {QT_TRANSLATE_NOOP("lumenfold::TWallpaperDialog", "PBM - Portable Bitmap"), "*.pbm"},
    {QT_TRANSLATE_NOOP("lumenfold::TWallpaperDialog", "PCX - Paintbrush"), "*.pcx"},
    {QT_TRANSLATE_NOOP("lumenfold::TWallpaperDialog", "PGM - Portable Graymap"), "*.pgm"},
    {QT_TRANSLATE_NOOP("lumenfold::TWallpaperDialog", "PNG - Portable Network Graphics"), "*.png"},
    {QT_TRANSLATE_NOOP("lumenfold::TWallpaperDialog", "PPM - Portable Pixelmap"), "*.ppm"},
    {QT_TRANSLATE_NOOP("lumenfold::TWallpaperDialog", "RLE - Bitmap"), "*.rle"},
    {QT_TRANSLATE_NOOP("lumenfold::TWallpaperDialog", "TGA - Truevision Targa"), "*.tga"},
    {QT_TRANSLATE_NOOP("lumenfold::TWallpaperDialog", "TIF - Tagged Image File Format"), "*.tif"},
    {QT_TRANSLATE_NOOP("lumenfold::TWallpaperDialog", "TIFF - Tagged Image File Format"), "*.tiff"},
    {QT_TRANSLATE_NOOP("lumenfold::TWallpaperDialog", "All files"), "*"},
};

} // namespace

QString TWallpaperDialog::QtFilter() {
    QStringList filters;
    for (const PictureFilter& filter : kPictureFilters)
        filters << tr(filter.description) + QStringLiteral(" (") + QLatin1String(filter.patterns) +
                       QLatin1Char(')');
    return filters.join(QStringLiteral(";;"));
}

TWallpaperDialog::TWallpaperDialog(QObject* parent)
    : QObject(parent) {
    setObjectName(QStringLiteral("WallpaperDlg"));
}

bool TWallpaperDialog::Execute(UserDialogs& dialogs, QWidget* parent) {
    const std::optional<QString> file = dialogs.choosePicture(parent, QtFilter(), m_fileName);
    if (!file)
        return false;
    m_fileName = *file;
    return true;
}

TColorSwatch::TColorSwatch(QWidget* parent)
    : QFrame(parent)
    , m_brush(Qt::white, Qt::SolidPattern) {
    setObjectName(QStringLiteral("BackColorPrev"));
    setFrameShape(QFrame::Box);
    setFixedSize(20, 14);
    // Shows the colour of the button beside it; the button is what the keyboard reaches.
    setFocusPolicy(Qt::NoFocus);
}

void TColorSwatch::setBrush(const QBrush& brush) {
    m_brush = brush;
    update();
}

void TColorSwatch::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(contentsRect(), m_brush);
    QFrame::paintEvent(event);
}

TPrefsForm::TPrefsForm(ShellHost& host, QWidget* parent)
    : QDialog(parent)
    , m_host(host) {
    setObjectName(QStringLiteral("PrefsForm"));
    setWindowTitle(tr("preferences"));
    setAccessibleName(tr("preferences"));
    // A title bar without system menu, so without close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QFont designed(QStringLiteral("Arial"));
    designed.setPixelSize(11);
    designed.setBold(true);
    setFont(designed);
    resize(kDesignedSize);

    FolderBrowse1 = new TFolderBrowse(this);
    FontDialog1 = new TFontDialogState(this);
    WallpaperDlg = new TWallpaperDialog(this);

    // One read of the settings file for everything the dialog shows before form storage.
    SettingsStore store;
    Tabs = new QTabWidget(this);
    Tabs->setObjectName(QStringLiteral("PageControl1"));
    EnvTab = createEnvironmentTab();
    Editor = createEditorTab(store);
    Tabs->addTab(EnvTab, tr("Environment"));
    Tabs->addTab(Editor, tr("Editor"));
    Tabs->setTabToolTip(1, Editor->toolTip());
    addFarmPage(store);
    Tabs->setCurrentWidget(Editor);

    OKButton = makeButton(this, QStringLiteral("OKButton"), tr("OK"), {});
    CancelButton = makeButton(this, QStringLiteral("CancelButton"), tr("Cancel"), {});
    OKButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(Tabs);
    layout->addLayout(buttons);

    connect(OKButton, &QPushButton::clicked, this, &TPrefsForm::DoOK);
    connect(CancelButton, &QPushButton::clicked, this, &TPrefsForm::DoCancel);

    FormStorage1 = new TFormStorage(this, QString(settings::kEnvVariables),
                                    settings::env::preferencesStoredProps());
    connect(FormStorage1, &TFormStorage::failed, this,
            [this](const QString& message, const QString& detail) {
                m_host.ReportError(message, detail);
            });
    m_openedToolchain =
        ToolchainCatalog::builtIn().profileOrDefault(settings::env::Toolchain.read(store)).id;
    // Until a tool folder is stored, the field shows the one in effect (the stand-in tools found
    // beside the program), so a close without an edit keeps it; so does the tools' HOME, which
    // follows the tool folder until it is stored. Stored values replace both when the dialog is
    // shown.
    const ToolSettings inEffect = ReadToolSettings(store, QString());
    BinPathEdit->setText(inEffect.ToolDir);
    HomePathEdit->setText(inEffect.HomeDir);
    store.Close();
    ToolchainCB->setCurrentIndex(ToolchainCB->findData(m_openedToolchain));
    connect(this, &QDialog::finished, this, &TPrefsForm::storeToolchain);
    showProblems();
}

TPrefsForm::~TPrefsForm() = default;

QWidget* TPrefsForm::createEnvironmentTab() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("EnvTab"));
    auto* grid = new QGridLayout(tab);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    const auto row = [&](int index, const QString& caption, const QString& editName,
                         const QString& buttonName, QLineEdit*& edit, QPushButton*& button,
                         QLabel*& problem) {
        auto* label = new QLabel(caption, tab);
        edit = new QLineEdit(tab);
        edit->setObjectName(editName);
        edit->setFixedWidth(224);
        edit->setAccessibleName(caption);
        label->setBuddy(edit);
        button = makeButton(tab, buttonName, tr("Browse"), {});
        button->setAccessibleName(tr("Browse for %1").arg(caption));
        button->setFixedWidth(52);
        problem = new QLabel(tab);
        problem->setObjectName(editName + QStringLiteral("Problem"));
        problem->setWordWrap(true);
        QPalette palette = problem->palette();
        palette.setColor(QPalette::WindowText, QColor(0xb0, 0x20, 0x20));
        problem->setPalette(palette);
        QFont small = problem->font();
        small.setBold(false);
        problem->setFont(small);
        // Below the toolchain's row.
        grid->addWidget(label, index * 2 + 1, 0);
        grid->addWidget(edit, index * 2 + 1, 1);
        grid->addWidget(button, index * 2 + 1, 2);
        grid->addWidget(problem, index * 2 + 2, 1, 1, 2);
        connect(edit, &QLineEdit::textChanged, this, &TPrefsForm::showProblems);
    };
    ToolchainCB = new QComboBox(tab);
    ToolchainCB->setObjectName(QStringLiteral("ToolchainCB"));
    ToolchainCB->setToolTip(tr("The RenderMan toolchain whose programs the tool folder holds"));
    ToolchainCB->setAccessibleName(tr("Toolchain"));
    for (const ToolchainProfile& profile : ToolchainCatalog::builtIn().profiles())
        ToolchainCB->addItem(profile.title, profile.id);
    auto* toolchainLabel = new QLabel(tr("Toolchain"), tab);
    toolchainLabel->setBuddy(ToolchainCB);
    grid->addWidget(toolchainLabel, 0, 0);
    grid->addWidget(ToolchainCB, 0, 1, 1, 2);
    connect(ToolchainCB, &QComboBox::currentIndexChanged, this, &TPrefsForm::showProblems);
    row(0, tr("BMRT Binaries"), QStringLiteral("BinPathEdit"), QStringLiteral("BinBrowseButton"),
        BinPathEdit, BinBrowseButton, BinPathProblem);
    row(1, tr("SHADERS"), QStringLiteral("ShaderPathEdit"), QStringLiteral("ShaderPathButton"),
        ShaderPathEdit, ShaderPathButton, ShaderPathProblemLabel);
    row(2, tr("HOME"), QStringLiteral("HomePathEdit"), QStringLiteral("HomePathButton"),
        HomePathEdit, HomePathButton, HomePathProblem);
    row(3, tr("Image Magick"), QStringLiteral("MagickPathEdit"),
        QStringLiteral("MagickBrowseButton"), MagickPathEdit, MagickBrowseButton,
        MagickPathProblem);
    grid->setRowStretch(9, 1);
    connect(BinBrowseButton, &QPushButton::clicked, this, &TPrefsForm::BrowseForBin);
    connect(ShaderPathButton, &QPushButton::clicked, this, &TPrefsForm::BrowseForShaderPath);
    connect(HomePathButton, &QPushButton::clicked, this, &TPrefsForm::BrowseForHome);
    connect(MagickBrowseButton, &QPushButton::clicked, this, &TPrefsForm::BrowseForMagick);
    return tab;
}

QWidget* TPrefsForm::createEditorTab(const SettingsStore& store) {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("Editor"));
    tab->setToolTip(tr("Controls the appearance of the editor windows"));
    auto* column = new QVBoxLayout;
    column->setSpacing(2);

    // Nine leading blanks leave room for the swatch drawn over the button's left end.
    BackColorButton = makeButton(tab, QStringLiteral("BackColorButton"),
                                 tr("         Background Color"), tr("Editor background color"));
    BackColorPrev = new TColorSwatch(BackColorButton);
    BackColorPrev->move(6, 5);
    column->addWidget(BackColorButton);
    NormalFontButton = makeButton(tab, QStringLiteral("NormalFontButton"), tr("Normal Font"),
                                  tr("Typeface for non-highlighted text"));
    GraphicsFontButton =
        makeButton(tab, QStringLiteral("GraphicsFontButton"), tr("Graphics State Font"),
                   tr("Typeface for graphics state keywords"), false);
    GeometryFontButton = makeButton(tab, QStringLiteral("GeometryFontButton"), tr("Geometry Font"),
                                    tr("Typeface for Geometry keywords"), false);
    CommentFontButton = makeButton(tab, QStringLiteral("CommentFontButton"), tr("Comment Font"),
                                   tr("Typeface for comments"), false);
    MiscFontButton = makeButton(tab, QStringLiteral("MiscFontButton"), tr("Misc. Font"),
                                tr("Typeface for miscellaneous keywords"), false);
    for (QPushButton* button : {NormalFontButton, GraphicsFontButton, GeometryFontButton,
                                CommentFontButton, MiscFontButton})
        column->addWidget(button);
    SyntaxCB = new TStoredCheckBox(tr("Syntax Highlighting"), tab);
    SyntaxCB->setObjectName(QStringLiteral("SyntaxCB"));
    SyntaxCB->setAccessibleName(SyntaxCB->text());
    // Indeterminate until a value is stored; the value stored is "False".
    SyntaxCB->setTristate(true);
    SyntaxCB->setCheckState(Qt::PartiallyChecked);
    SyntaxCB->setEnabled(false);
    column->addWidget(SyntaxCB);
    WallpaperButton = makeButton(tab, QStringLiteral("WallpaperButton"), tr("Choose Wallpaper"),
                                 tr("Pick a background for lumenfold"));
    column->addWidget(WallpaperButton);
    auto* modes = new QButtonGroup(tab);
    auto* modeRow = new QHBoxLayout;
    const auto radio = [&](const QString& name, const QString& caption) {
        auto* button = new QRadioButton(caption, tab);
        button->setObjectName(name);
        button->setAccessibleName(tr("Wallpaper %1").arg(caption));
        modes->addButton(button);
        modeRow->addWidget(button);
        return button;
    };
    CenterRB = radio(QStringLiteral("CenterRB"), tr("Center"));
    StretchRB = radio(QStringLiteral("StretchRB"), tr("Stretch"));
    TileRB = radio(QStringLiteral("TileRB"), tr("Tile"));
    StretchRB->setChecked(true);
    column->addStretch();

    SampleEdit = new TSampleEdit(tab, EditorViewSettings::Read(store).highlighting);
    SampleEdit->setObjectName(QStringLiteral("SampleEdit"));
    SampleEdit->setAccessibleName(tr("Sample"));
    SampleEdit->setFixedSize(185, 200);
    SampleEdit->setWrapMode(QsciScintilla::WrapNone);
    SampleEdit->SendScintilla(QsciScintillaBase::SCI_SETHSCROLLBAR, 0L);
    for (const char* line : kSampleLines)
        SampleEdit->LinesAdd(QByteArray(line));
    SampleEdit->SetModified(false);

    auto* layout = new QGridLayout(tab);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(column, 0, 0);
    layout->addWidget(SampleEdit, 0, 1, Qt::AlignTop);
    layout->addLayout(modeRow, 1, 0, 1, 2);

    connect(BackColorButton, &QPushButton::clicked, this, &TPrefsForm::GetBackColor);
    connect(NormalFontButton, &QPushButton::clicked, this, &TPrefsForm::PickNormalFont);
    connect(GraphicsFontButton, &QPushButton::clicked, this, &TPrefsForm::PickGraphicsFont);
    connect(GeometryFontButton, &QPushButton::clicked, this, &TPrefsForm::PickGeomFont);
    connect(CommentFontButton, &QPushButton::clicked, this, &TPrefsForm::PickCommentFont);
    connect(MiscFontButton, &QPushButton::clicked, this, &TPrefsForm::PickMiscFont);
    connect(WallpaperButton, &QPushButton::clicked, this, &TPrefsForm::PickWallpaper);
    return tab;
}

void TPrefsForm::ShowPreferences(ShellHost& host) {
    {
        TPrefsForm dialog(host, host.DialogParent());
        dialog.exec();
    }
    // Only the wallpaper steps of the start-up: the start-up file is not handed over again.
    host.RunCommand([&host] { host.ApplyWallpaperSettings(); });
}

void TPrefsForm::DoOK() {
    // An empty field gives the tools an empty variable, not a missing one.
    ToolEnvironment& environment = m_host.Services().Environment();
    const ToolchainProfile& chain = chosenToolchain();
    RemoveOtherShaderPathVariables(environment, chain);
    environment.setVariable(chain.shaderPathVariable, chain.toolShaderPath(ShaderPathEdit->text()));
    environment.setVariable(QStringLiteral("HOME"), HomePathEdit->text());
    accept();
}

const ToolchainProfile& TPrefsForm::chosenToolchain() const {
    return ToolchainCatalog::builtIn().profileOrDefault(ToolchainCB->currentData().toString());
}

void TPrefsForm::storeToolchain() {
    const QString chosen = chosenToolchain().id;
    if (chosen == m_openedToolchain)
        return;
    try {
        SettingsStore store;
        settings::env::Toolchain.write(store, chosen);
        store.Close();
        m_openedToolchain = chosen;
    } catch (const Error& e) {
        m_host.ReportError(e.message(), e.detail());
    }
}

void TPrefsForm::addFarmPage(const SettingsStore& store) {
    farm::FarmSettings values;
    try {
        values = farm::ReadFarmSettings(store);
    } catch (const Error& e) {
        m_host.ReportError(e.message(), e.detail());
    }
    auto* page = new farm::FarmPrefsPage(values, Tabs);
    Tabs->addTab(page, tr("Farm"));
    // Stored however the dialog closes, like its other fields.
    connect(this, &QDialog::finished, this, [this, page, values] {
        const farm::FarmSettings chosen = page->values();
        if (chosen.options.kind == values.options.kind &&
            chosen.options.partition == values.options.partition &&
            chosen.options.slurmConf == values.options.slurmConf &&
            chosen.options.cpusPerFrame == values.options.cpusPerFrame &&
            chosen.options.memoryMb == values.options.memoryMb &&
            chosen.options.timeLimitMin == values.options.timeLimitMin &&
            chosen.jobRoot == values.jobRoot)
            return;
        try {
            SettingsStore store;
            farm::WriteFarmSettings(store, chosen);
            store.Close();
        } catch (const Error& e) {
            m_host.ReportError(e.message(), e.detail());
        }
    });
}

void TPrefsForm::DoCancel() {
    reject();
}

void TPrefsForm::browseInto(QLineEdit* edit, const QString& title) {
    FolderBrowse1->Title = title;
    if (FolderBrowse1->Execute(m_host.Services().Dialogs(), this))
        edit->setText(FolderBrowse1->Directory);
}

void TPrefsForm::BrowseForBin() {
    browseInto(BinPathEdit, tr("BMRT Bin Directory:"));
}

void TPrefsForm::BrowseForHome() {
    browseInto(HomePathEdit, tr("Home Directory:"));
}

void TPrefsForm::BrowseForMagick() {
    browseInto(MagickPathEdit, tr("Image Magick Binaries Directory:"));
}

QString TPrefsForm::AddShaderFolder(const QString& path, const std::optional<QString>& folder) {
    QString text = folder ? path + QLatin1Char(';') + *folder : path;
    qsizetype leading = 0;
    while (leading < text.size() && text[leading] == QLatin1Char(';'))
        ++leading;
    if (leading < text.size())
        text.remove(0, leading);
    return text;
}

void TPrefsForm::BrowseForShaderPath() {
    FolderBrowse1->Title = tr("Add Shader Directory:");
    const bool chosen = FolderBrowse1->Execute(m_host.Services().Dialogs(), this);
    ShaderPathEdit->setText(AddShaderFolder(
        ShaderPathEdit->text(), chosen ? std::optional(FolderBrowse1->Directory) : std::nullopt));
}

void TPrefsForm::GetBackColor() {
    const std::optional<QColor> color =
        m_host.Services().Dialogs().chooseColor(this, BackColorPrev->Brush().color());
    if (!color)
        return;
    QBrush brush = BackColorPrev->Brush();
    brush.setColor(*color);
    BackColorPrev->setBrush(brush);
    UpdateSample();
}

void TPrefsForm::pickFont(QPushButton* button) {
    // The dialog shows the font last chosen with it, not the button's.
    const std::optional<QFont> font =
        m_host.Services().Dialogs().chooseFont(this, FontDialog1->Font());
    if (!font)
        return;
    FontDialog1->setFont(*font);
    button->setFont(*font);
    UpdateSample();
}

void TPrefsForm::PickNormalFont() {
    pickFont(NormalFontButton);
}

void TPrefsForm::PickGraphicsFont() {
    pickFont(GraphicsFontButton);
}

void TPrefsForm::PickGeomFont() {
    pickFont(GeometryFontButton);
}

void TPrefsForm::PickCommentFont() {
    pickFont(CommentFontButton);
}

void TPrefsForm::PickMiscFont() {
    pickFont(MiscFontButton);
}

void TPrefsForm::PickWallpaper() {
    WallpaperDlg->Execute(m_host.Services().Dialogs(), this);
}

void TPrefsForm::UpdateSample() {
    auto* sample = static_cast<TSampleEdit*>(SampleEdit);
    sample->setSamplePaper(BackColorPrev->Brush().color());
    sample->setSampleFont(NormalFontButton->font());
}

QString TPrefsForm::FolderProblem(const QString& folder, const QStringList& tools) {
    if (folder.trimmed().isEmpty())
        return {};
    const QString absolute = tools.isEmpty() ? folder : AbsoluteToolFolder(folder);
    const QFileInfo info(absolute);
    if (!info.exists())
        return tr("This folder does not exist.");
    if (!info.isDir())
        return tr("This is not a folder.");
    if (tools.isEmpty())
        return {};
    for (const QString& tool : tools) {
        if (QFileInfo(QDir(absolute).filePath(tool)).isExecutable())
            return {};
    }
    return tr("None of %1 is in this folder.").arg(tools.join(QStringLiteral(", ")));
}

QString TPrefsForm::ToolFolderProblem(const QString& folder, const QStringList& programs) {
    const QString problem = FolderProblem(folder, programs);
    if (!problem.isEmpty())
        return problem;
    const QStringList missing =
        MissingTools(folder.trimmed().isEmpty() ? QString() : folder, programs);
    if (missing.isEmpty())
        return {};
    return folder.trimmed().isEmpty()
               ? tr("Not on the PATH: %1.").arg(missing.join(QStringLiteral(", ")))
               : tr("Not in this folder: %1.").arg(missing.join(QStringLiteral(", ")));
}

QString TPrefsForm::ShaderPathProblem(const QString& path) {
    QStringList missing;
    for (const QString& folder : path.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!QFileInfo(folder).isDir())
            missing << folder;
    }
    if (missing.isEmpty())
        return {};
    return missing.size() == 1
               ? tr("The folder %1 does not exist.").arg(missing.first())
               : tr("These folders do not exist: %1.").arg(missing.join(QStringLiteral(", ")));
}

void TPrefsForm::showProblems() {
    const auto show = [](QLabel* label, const QString& text) {
        label->setText(text);
        label->setVisible(!text.isEmpty());
    };
    show(BinPathProblem, ToolFolderProblem(BinPathEdit->text(), chosenToolchain().programs()));
    show(ShaderPathProblemLabel, ShaderPathProblem(ShaderPathEdit->text()));
    show(HomePathProblem, FolderProblem(HomePathEdit->text(), {}));
    show(MagickPathProblem, FolderProblem(MagickPathEdit->text(), {QStringLiteral("convert")}));
}

} // namespace lumenfold

#include "PrefsForm.moc"
