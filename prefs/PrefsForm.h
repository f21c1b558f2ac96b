#pragma once

#include <QBrush>
#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QObject>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace lumenfold {

class SettingsStore;
class ShellHost;
class TFormStorage;
struct ToolchainProfile;
class TSRichEdit;
class UserDialogs;

// The folder picker shared by the four Browse buttons: it opens on the folder last chosen with
// it (Directory), under the row's Title.
class TFolderBrowse : public QObject {
    Q_OBJECT
public:
    explicit TFolderBrowse(QObject* parent = nullptr);
    QString Title;
    QString Directory;
    // True when a folder was chosen; Directory then holds it.
    bool Execute(UserDialogs& dialogs, QWidget* parent);
};

// The font dialog's own state: the font last chosen with it, kept by form storage
// (FontDialog1_Font...), and its colour.
class TFontDialogState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QFont Font READ Font WRITE setFont)
    Q_PROPERTY(int FontColor READ FontColor WRITE setFontColor)
public:
    explicit TFontDialogState(QObject* parent = nullptr);
    QFont Font() const { return m_font; }
    void setFont(const QFont& font) { m_font = font; }
    int FontColor() const { return m_fontColor; }
    void setFontColor(int color) { m_fontColor = color; }

private:
    QFont m_font;
    int m_fontColor;
};

// The wallpaper picker: the chosen picture's path (FileName, kept by form storage); Cancel keeps
// it.
class TWallpaperDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE setFileName)
public:
    // The picker's filters in Qt's form: "Image files (*.bmp *.dib ...);;BMP - Bitmap (*.bmp);;
    // ...;;All files (*)", each description translated, no pattern.
    static QString QtFilter();

    explicit TWallpaperDialog(QObject* parent = nullptr);
    QString FileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }
    bool Execute(UserDialogs& dialogs, QWidget* parent);

private:
    QString m_fileName;
};

// The colour swatch beside "Background Color": its Brush is what form storage keeps.
class TColorSwatch : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QBrush Brush READ Brush WRITE setBrush)
public:
    explicit TColorSwatch(QWidget* parent = nullptr);
    QBrush Brush() const { return m_brush; }
    void setBrush(const QBrush& brush);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QBrush m_brush;
};

// The preferences dialog: the tool folders, the shader path and the tools' home on
// "Environment"; the editor's background colour and fonts, the wallpaper and its mode, and a
// sample of the editor on "Editor". Its fields live in EnvVariables through form storage, saved
// however it closes; OK also gives SHADERS and HOME to the tools.
class TPrefsForm : public QDialog {
    Q_OBJECT
public:
    explicit TPrefsForm(ShellHost& host, QWidget* parent = nullptr);
    ~TPrefsForm() override;

    // The Tools menu's Preferences: a new dialog, shown modally; afterwards the wallpaper
    // settings are applied again.
    static void ShowPreferences(ShellHost& host);

    void DoOK();
    void DoCancel();
    void BrowseForBin();
    void BrowseForShaderPath();
    void BrowseForHome();
    void BrowseForMagick();
    void GetBackColor();
    void PickNormalFont();
    void PickGraphicsFont();
    void PickGeomFont();
    void PickCommentFont();
    void PickMiscFont();
    void PickWallpaper();
    // The sample takes the swatch's colour and the normal font.
    void UpdateSample();

    // The text a shader path gets from a picked folder (nothing: cancelled): old + ";" + folder,
    // then the leading ";" removed unless the text holds nothing else.
    static QString AddShaderFolder(const QString& path, const std::optional<QString>& folder);
    // What is said beside a folder field (empty: nothing to say): a folder that does not exist;
    // for a tool folder (tools not empty) one that holds none of the tools.
    static QString FolderProblem(const QString& folder, const QStringList& tools);
    // What is said beside the tool folder: FolderProblem, and which of the chosen toolchain's
    // programs the folder lacks (on the PATH when no folder is set).
    static QString ToolFolderProblem(const QString& folder, const QStringList& programs);
    static QString ShaderPathProblem(const QString& path);

    QTabWidget* Tabs;
    QWidget* EnvTab;
    QWidget* Editor;
    // The toolchain the tools are driven with (its profile's id as item data).
    QComboBox* ToolchainCB;
    QLineEdit* BinPathEdit;
    QLineEdit* ShaderPathEdit;
    QLineEdit* HomePathEdit;
    QLineEdit* MagickPathEdit;
    QPushButton* BinBrowseButton;
    QPushButton* ShaderPathButton;
    QPushButton* HomePathButton;
    QPushButton* MagickBrowseButton;
    QLabel* BinPathProblem;
    QLabel* ShaderPathProblemLabel;
    QLabel* HomePathProblem;
    QLabel* MagickPathProblem;
    QPushButton* BackColorButton;
    TColorSwatch* BackColorPrev;
    QPushButton* NormalFontButton;
    QPushButton* GraphicsFontButton;
    QPushButton* GeometryFontButton;
    QPushButton* CommentFontButton;
    QPushButton* MiscFontButton;
    QCheckBox* SyntaxCB;
    QPushButton* WallpaperButton;
    QRadioButton* CenterRB;
    QRadioButton* StretchRB;
    QRadioButton* TileRB;
    TSRichEdit* SampleEdit;
    QPushButton* OKButton;
    QPushButton* CancelButton;
    TFolderBrowse* FolderBrowse1;
    TFontDialogState* FontDialog1;
    TWallpaperDialog* WallpaperDlg;
    TFormStorage* FormStorage1;

private:
    QWidget* createEnvironmentTab();
    QWidget* createEditorTab(const SettingsStore& store);
    void browseInto(QLineEdit* edit, const QString& title);
    void pickFont(QPushButton* button);
    void showProblems();
    const ToolchainProfile& chosenToolchain() const;
    // Stores the toolchain when the user picked another one than the dialog opened with, so a
    // user who never picks one keeps a settings file without it.
    void storeToolchain();
    // The Farm page: the [Farm] settings, stored when the dialog closes.
    void addFarmPage(const SettingsStore& store);

    ShellHost& m_host;
    QString m_openedToolchain;
};

} // namespace lumenfold
