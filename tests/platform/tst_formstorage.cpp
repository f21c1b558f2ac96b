#include "Error.h"
#include "FormStorage.h"
#include "SettingsEncoding.h"
#include "SettingsStore.h"
#include "StoredColor.h"
#include "TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

using namespace lumenfold;
using namespace lumenfold::testsupport;

// Controls that expose what they store as Q_PROPERTYs, the way the program's windows do.
class Swatch : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QBrush Brush READ brush WRITE setBrush)
    Q_PROPERTY(QColor Color READ color WRITE setColor)
    Q_PROPERTY(int Counter READ counter WRITE setCounter)
    Q_PROPERTY(double Ratio READ ratio WRITE setRatio)
    Q_PROPERTY(QWidget* Target READ target WRITE setTarget)

public:
    using QWidget::QWidget;
    QBrush brush() const { return m_brush; }
    void setBrush(const QBrush& b) { m_brush = b; }
    QColor color() const { return m_color; }
    void setColor(const QColor& c) { m_color = c; }
    int counter() const { return m_counter; }
    void setCounter(int n) { m_counter = n; }
    double ratio() const { return m_ratio; }
    void setRatio(double r) { m_ratio = r; }
    QWidget* target() const { return m_target; }
    void setTarget(QWidget* t) { m_target = t; }

private:
    QBrush m_brush{Qt::white};
    QColor m_color{Qt::black};
    int m_counter = 5;
    double m_ratio = 0.5;
    QWidget* m_target = nullptr;
};

class Wallpaper : public QWidget {
    Q_OBJECT
    Q_PROPERTY(lumenfold::Stored::WallpaperMode Mode READ mode WRITE setMode)
    Q_PROPERTY(QPixmap Bitmap READ bitmap WRITE setBitmap)
    Q_PROPERTY(lumenfold::Stored::FontStyles Styles READ styles WRITE setStyles)

public:
    using QWidget::QWidget;
    Stored::WallpaperMode mode() const { return m_mode; }
    void setMode(Stored::WallpaperMode m) { m_mode = m; }
    QPixmap bitmap() const { return m_bitmap; }
    void setBitmap(const QPixmap& p) { m_bitmap = p; }
    Stored::FontStyles styles() const { return m_styles; }
    void setStyles(Stored::FontStyles s) { m_styles = s; }

private:
    Stored::WallpaperMode m_mode = Stored::wpTile;
    QPixmap m_bitmap;
    Stored::FontStyles m_styles;
};

// A non-visual component: a dialog wrapper with a file name and a font with its own colour.
class DialogWrapper : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ fileName WRITE setFileName)
    Q_PROPERTY(QFont Font READ font WRITE setFont)
    Q_PROPERTY(int FontColor READ fontColor WRITE setFontColor)

public:
    using QObject::QObject;
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& f) { m_fileName = f; }
    QFont font() const { return m_font; }
    void setFont(const QFont& f) { m_font = f; }
    int fontColor() const { return m_fontColor; }
    void setFontColor(int c) { m_fontColor = c; }

private:
    QString m_fileName = "designed";
    QFont m_font{"DejaVu Sans", 8};
    int m_fontColor = kWindowTextColor;
};

class PrefsWindow : public QDialog {
    Q_OBJECT

public:
    PrefsWindow() {
        setObjectName("PrefsForm");
        auto add = [this](QWidget* w, const char* name) {
            w->setObjectName(name);
            w->setParent(this);
            return w;
        };
        binPath = static_cast<QLineEdit*>(add(new QLineEdit("/designed"), "BinPathEdit"));
        syntax = static_cast<QCheckBox*>(add(new QCheckBox, "SyntaxCB"));
        center = static_cast<QRadioButton*>(add(new QRadioButton, "CenterRB"));
        stretch = static_cast<QRadioButton*>(add(new QRadioButton, "StretchRB"));
        tile = static_cast<QRadioButton*>(add(new QRadioButton, "TileRB"));
        stretch->setChecked(true);
        fontButton = static_cast<QPushButton*>(add(new QPushButton, "NormalFontButton"));
        fontButton->setFont(QFont("DejaVu Sans", 10));
        swatch = static_cast<Swatch*>(add(new Swatch, "BackColorPrev"));
        wallpaper = static_cast<Wallpaper*>(add(new Wallpaper, "MDIWallpaper1"));
        wrapper = new DialogWrapper(this);
        wrapper->setObjectName("WallpaperDlg");
        resize(300, 200);
    }

    QString textAtShow;
    bool refuseClose = false;

    QLineEdit* binPath;
    QCheckBox* syntax;
    QRadioButton *center, *stretch, *tile;
    QPushButton* fontButton;
    Swatch* swatch;
    Wallpaper* wallpaper;
    DialogWrapper* wrapper;

protected:
    void showEvent(QShowEvent* e) override {
        textAtShow = binPath->text();
        QDialog::showEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        if (refuseClose)
            e->ignore();
        else
            QDialog::closeEvent(e);
    }
};

const QStringList kAllProps = {
    "NormalFontButton.Font", "BinPathEdit.Text",      "BackColorPrev.Brush",
    "SyntaxCB.Checked",      "WallpaperDlg.FileName", "WallpaperDlg.Font",
    "CenterRB.Checked",      "StretchRB.Checked",     "TileRB.Checked",
    "MDIWallpaper1.Bitmap",  "MDIWallpaper1.Mode",    "MDIWallpaper1.Styles",
    "BackColorPrev.Color",   "BackColorPrev.Counter", "BackColorPrev.Ratio",
    "BackColorPrev.Target",  "Nothing.Text",          "BinPathEdit.NoSuchProperty"};

QString describeFont(const QFont& f) {
    return QStringLiteral("%1 %2pt%3%4%5%6%7")
        .arg(f.family())
        .arg(f.pointSize())
        .arg(f.bold() ? " bold" : "")
        .arg(f.italic() ? " italic" : "")
        .arg(f.underline() ? " underline" : "")
        .arg(f.strikeOut() ? " strikeout" : "")
        .arg(f.fixedPitch() ? " fixed" : "");
}

QString describe(PrefsWindow& w, const QString& what) {
    if (what == "font")
        return describeFont(w.fontButton->font());
    if (what == "dialog font")
        return describeFont(w.wrapper->font()) + " colour " +
               QString::number(w.wrapper->fontColor());
    if (what == "font colour")
        return w.fontButton->palette().color(w.fontButton->foregroundRole()).name();
    if (what == "brush")
        return w.swatch->brush().color().name() + " " + QString::number(w.swatch->brush().style());
    if (what == "text")
        return w.binPath->text();
    if (what == "file name")
        return w.wrapper->fileName();
    if (what == "checked")
        return QStringLiteral("%1 %2 %3 %4")
            .arg(w.syntax->isChecked())
            .arg(w.center->isChecked())
            .arg(w.stretch->isChecked())
            .arg(w.tile->isChecked());
    if (what == "mode")
        return encodeEnumeration(QMetaEnum::fromType<Stored::WallpaperMode>(), w.wallpaper->mode());
    if (what == "styles")
        return encodeSet(QMetaEnum::fromType<Stored::FontStyles>(), int(w.wallpaper->styles()));
    if (what == "colour")
        return w.swatch->color().name();
    if (what == "counter")
        return QString::number(w.swatch->counter());
    if (what == "ratio")
        return QString::number(w.swatch->ratio());
    if (what == "target")
        return w.swatch->target() ? w.swatch->target()->objectName() : "none";
    return "?";
}

class TestFormStorage : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath("Brackenvale/lumenfold.conf"); }
    QByteArray fileBytes() const { return readBytes(path()); }
    void writeSection(const QString& section, const QStringList& lines) {
        replaceFile(path(), ("[" + section + "]\n" + lines.join('\n') + "\n").toUtf8());
    }
    // The value lines of a section, without the placement values.
    QStringList storedProperties(const QString& section) {
        QStringList lines;
        bool in = false;
        for (const QByteArray& raw : fileBytes().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            if (line.startsWith('['))
                in = line == "[" + section + "]";
            else if (in && line.contains('=')) {
                static const QStringList placement = {"Flags", "ShowCmd", "MinMaxPos", "NormPos",
                                                      "Visible"};
                const QString name = line.section('=', 0, 0).section('(', 0, 0);
                if (!placement.contains(name))
                    lines.append(line);
            }
        }
        return lines;
    }

private slots:
    void init() {
        QFile::remove(path());
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    }

    void storedColours_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("colour");
        QTest::newRow("white") << 16777215 << "#ffffff";
        QTest::newRow("red is the low byte") << 255 << "#ff0000";
        QTest::newRow("blue is bits 16-23") << 0xFF0000 << "#0000ff";
        QTest::newRow("window text through the palette") << kWindowTextColor << "#102030";
        QTest::newRow("window through the palette") << int(kSystemColorBase | 5u) << "#405060";
        QTest::newRow("button face") << int(kSystemColorBase | 15u) << "#708090";
        QTest::newRow("no such system colour") << int(kSystemColorBase | 99u) << "#000000";
    }
    void storedColours() {
        QFETCH(int, stored);
        QFETCH(QString, colour);
        QPalette palette;
        palette.setColor(QPalette::Text, QColor("#102030"));
        palette.setColor(QPalette::Base, QColor("#405060"));
        palette.setColor(QPalette::Button, QColor("#708090"));
        QCOMPARE(resolveStoredColor(stored, palette).name(), colour);
        if (!isSystemColor(stored))
            QCOMPARE(storedColorFromColor(QColor(colour)), stored);
    }

    void valueNamesFollowTheEntries() {
        PrefsWindow w;
        TFormStorage storage(&w, "EnvVariables", kAllProps);
        QCOMPARE(storage.valueNames(), QStringList({"NormalFontButton_FontCharset",
                                                    "NormalFontButton_FontColor",
                                                    "NormalFontButton_FontHeight",
                                                    "NormalFontButton_FontName",
                                                    "NormalFontButton_FontPitch",
                                                    "NormalFontButton_FontSize",
                                                    "NormalFontButton_FontStyle",
                                                    "BinPathEdit_Text",
                                                    "BackColorPrev_BrushColor",
                                                    "BackColorPrev_BrushStyle",
                                                    "SyntaxCB_Checked",
                                                    "WallpaperDlg_FileName",
                                                    "WallpaperDlg_FontCharset",
                                                    "WallpaperDlg_FontColor",
                                                    "WallpaperDlg_FontHeight",
                                                    "WallpaperDlg_FontName",
                                                    "WallpaperDlg_FontPitch",
                                                    "WallpaperDlg_FontSize",
                                                    "WallpaperDlg_FontStyle",
                                                    "CenterRB_Checked",
                                                    "StretchRB_Checked",
                                                    "TileRB_Checked",
                                                    "MDIWallpaper1_Mode",
                                                    "MDIWallpaper1_Styles",
                                                    "BackColorPrev_Color",
                                                    "BackColorPrev_Counter",
                                                    "BackColorPrev_Ratio",
                                                    "BackColorPrev_Target"}));
    }

    void savedTexts() {
        PrefsWindow w;
        TFormStorage storage(&w, "EnvVariables", kAllProps);
        w.show();
        QFont font("DejaVu Sans", 12);
        font.setBold(true);
        font.setItalic(true);
        w.fontButton->setFont(font);
        w.binPath->setText("  /opt/bmrt/bin  ");
        w.swatch->setBrush(QBrush(QColor(255, 255, 255), Qt::DiagCrossPattern));
        w.syntax->setChecked(true);
        w.wrapper->setFileName("");
        w.wrapper->setFontColor(storedColorFromRgb(0, 0, 255));
        w.tile->setChecked(true);
        w.wallpaper->setMode(Stored::wpStretch);
        w.wallpaper->setStyles(Stored::fsUnderline | Stored::fsBold);
        w.swatch->setColor(QColor(255, 0, 0));
        w.swatch->setCounter(-11);
        w.swatch->setRatio(0.25);
        w.swatch->setTarget(w.syntax);
        w.close();
        QCOMPARE(storedProperties("EnvVariables"),
                 QStringList({"NormalFontButton_FontCharset=1",
                              "NormalFontButton_FontColor=-2147483640",
                              "NormalFontButton_FontHeight=-16",
                              "NormalFontButton_FontName=DejaVu Sans",
                              "NormalFontButton_FontPitch=fpDefault",
                              "NormalFontButton_FontSize=12",
                              "NormalFontButton_FontStyle=[fsBold,fsItalic]",
                              "BinPathEdit_Text=/opt/bmrt/bin",
                              "BackColorPrev_BrushColor=16777215",
                              "BackColorPrev_BrushStyle=bsDiagCross",
                              "SyntaxCB_Checked=True",
                              "WallpaperDlg_FileName=",
                              "WallpaperDlg_FontCharset=1",
                              "WallpaperDlg_FontColor=16711680",
                              "WallpaperDlg_FontHeight=-11",
                              "WallpaperDlg_FontName=DejaVu Sans",
                              "WallpaperDlg_FontPitch=fpDefault",
                              "WallpaperDlg_FontSize=8",
                              "WallpaperDlg_FontStyle=[]",
                              "CenterRB_Checked=False",
                              "StretchRB_Checked=False",
                              "TileRB_Checked=True",
                              "MDIWallpaper1_Mode=wpStretch",
                              "MDIWallpaper1_Styles=[fsBold,fsUnderline]",
                              "BackColorPrev_Color=255",
                              "BackColorPrev_Counter=-11",
                              "BackColorPrev_Ratio=0.25",
                              "BackColorPrev_Target=SyntaxCB"}));
    }

    void restoredValues_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QStringList{"BinPathEdit_Text=/opt/bmrt"} << "text"
                              << "/opt/bmrt";
        QTest::newRow("name in other case") << QStringList{"binpathedit_text=/opt/x"} << "text"
                                            << "/opt/x";
        QTest::newRow("text trimmed") << QStringList{"BinPathEdit_Text=  /a b  "} << "text"
                                      << "/a b";
        QTest::newRow("empty text restores as empty") << QStringList{"BinPathEdit_Text="} << "text"
                                                      << "";
        QTest::newRow("missing keeps designed") << QStringList{} << "text"
                                                << "/designed";
        QTest::newRow("FileName read as Filename")
            << QStringList{"WallpaperDlg_Filename=/w.png"} << "file name"
            << "/w.png";
        QTest::newRow("checked") << QStringList{"SyntaxCB_Checked=True", "CenterRB_Checked=False",
                                                "StretchRB_Checked=False", "TileRB_Checked=True"}
                                 << "checked"
                                 << "1 0 0 1";
        QTest::newRow("boolean ignoring case, unknown unchanged")
            << QStringList{"SyntaxCB_Checked=TRUE", "CenterRB_Checked=Yes"} << "checked"
            << "1 0 1 0";
        QTest::newRow("font family")
            << QStringList{"NormalFontButton_FontName=Liberation Mono",
                           "NormalFontButton_FontHeight=-40", "NormalFontButton_FontSize=14",
                           "NormalFontButton_FontStyle=[fsBold,fsItalic]",
                           "NormalFontButton_FontPitch=fpFixed"}
            << "font"
            << "Liberation Mono 14pt bold italic fixed";
        QTest::newRow("font height alone")
            << QStringList{"NormalFontButton_FontHeight=-32"} << "font"
            << "DejaVu Sans -1pt";
        QTest::newRow("font style [] clears")
            << QStringList{"NormalFontButton_FontStyle=[]"} << "font"
            << "DejaVu Sans 10pt";
        QTest::newRow("font style unknown member skipped")
            << QStringList{"NormalFontButton_FontStyle=[fsBold,nonsense]"} << "font"
            << "DejaVu Sans 10pt bold";
        QTest::newRow("font colour into the palette")
            << QStringList{"NormalFontButton_FontColor=255"} << "font colour"
            << "#ff0000";
        QTest::newRow("font with its own colour property")
            << QStringList{"WallpaperDlg_FontSize=20", "WallpaperDlg_FontColor=0x80000005"}
            << "dialog font"
            << "DejaVu Sans 20pt colour -2147483643";
        QTest::newRow("brush") << QStringList{"BackColorPrev_BrushColor=65280",
                                              "BackColorPrev_BrushStyle=bsclear"}
                               << "brush"
                               << "#00ff00 0";
        QTest::newRow("enumeration ignoring case")
            << QStringList{"MDIWallpaper1_Mode=WPCENTER"} << "mode"
            << "wpCenter";
        QTest::newRow("unknown enumeration unchanged")
            << QStringList{"MDIWallpaper1_Mode=wpMosaic"} << "mode"
            << "wpTile";
        QTest::newRow("set") << QStringList{"MDIWallpaper1_Styles=[fsStrikeOut fsItalic]"}
                             << "styles"
                             << "[fsItalic,fsStrikeOut]";
        QTest::newRow("colour") << QStringList{"BackColorPrev_Color=16711680"} << "colour"
                                << "#0000ff";
        QTest::newRow("integer hexadecimal")
            << QStringList{"BackColorPrev_Counter=0x1F"} << "counter"
            << "31";
        QTest::newRow("integer not a number gives 0")
            << QStringList{"BackColorPrev_Counter=1F"} << "counter"
            << "0";
        QTest::newRow("real") << QStringList{"BackColorPrev_Ratio=2.5"} << "ratio"
                              << "2.5";
        QTest::newRow("reference by name") << QStringList{"BackColorPrev_Target=tilerb"} << "target"
                                           << "TileRB";
        QTest::newRow("reference (null)") << QStringList{"BackColorPrev_Target=(null)"} << "target"
                                          << "none";
        QTest::newRow("reference not found clears")
            << QStringList{"BackColorPrev_Target=Gone"} << "target"
            << "none";
        QTest::newRow("reference into another window")
            << QStringList{"BackColorPrev_Target=OtherForm.OtherButton"} << "target"
            << "OtherButton";
        QTest::newRow("reference empty unchanged")
            << QStringList{"BackColorPrev_Target="} << "target"
            << "SyntaxCB";
    }
    void restoredValues() {
        QFETCH(QStringList, stored);
        QFETCH(QString, what);
        QFETCH(QString, expected);
        writeSection("EnvVariables", stored);
        QWidget other;
        other.setObjectName("OtherForm");
        (new QPushButton(&other))->setObjectName("OtherButton");
        PrefsWindow w;
        w.swatch->setTarget(w.syntax);
        TFormStorage storage(&w, "envvariables", kAllProps);
        w.show();
        QCOMPARE(describe(w, what), expected);
        QCOMPARE(w.textAtShow, w.binPath->text()); // restored before the window's show handler
    }

    void roundTrip() {
        {
            PrefsWindow w;
            TFormStorage storage(&w, "EnvVariables", kAllProps);
            w.show();
            QFont font("Liberation Serif", 15);
            font.setUnderline(true);
            w.fontButton->setFont(font);
            w.binPath->setText("");
            w.center->setChecked(true);
            w.wallpaper->setMode(Stored::wpBottomRight);
            w.swatch->setBrush(QBrush(QColor(1, 2, 3), Qt::HorPattern));
            w.close();
        }
        const QByteArray first = fileBytes();
        PrefsWindow w;
        TFormStorage storage(&w, "EnvVariables", kAllProps);
        w.show();
        QCOMPARE(describe(w, "font"), QString("Liberation Serif 15pt underline"));
        QCOMPARE(describe(w, "text"), QString());
        QCOMPARE(describe(w, "checked"), QString("0 1 0 0"));
        QCOMPARE(describe(w, "mode"), QString("wpBottomRight"));
        QCOMPARE(describe(w, "brush"), QString("#010203 9"));
        w.close();
        QCOMPARE(fileBytes(), first);
    }

    void untranslatableFontTextsKept() {
        writeSection("EnvVariables",
                     {"NormalFontButton_FontCharset=0", "NormalFontButton_FontPitch=fpVariable"});
        PrefsWindow w;
        TFormStorage storage(&w, "EnvVariables", {"NormalFontButton.Font"});
        w.show();
        w.close();
        const QStringList lines = storedProperties("EnvVariables");
        QVERIFY(lines.contains("NormalFontButton_FontCharset=0"));
        QVERIFY(lines.contains("NormalFontButton_FontPitch=fpVariable"));
    }

    void events_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("afterClose");   // stored Visible after closing, "-" for none
        QTest::addColumn<QString>("afterDestroy"); // and after the window was deleted
        QTest::newRow("accepted close") << "close"
                                        << "0"
                                        << "0";
        QTest::newRow("refused close, then destroyed") << "refuse"
                                                       << "-"
                                                       << "1";
        QTest::newRow("dialog accept") << "accept"
                                       << "0"
                                       << "0";
        QTest::newRow("dialog reject") << "reject"
                                       << "0"
                                       << "0";
        QTest::newRow("destroyed while shown") << "destroy"
                                               << "-"
                                               << "1";
        QTest::newRow("never shown saves nothing") << "never shown"
                                                   << "-"
                                                   << "-";
        QTest::newRow("member storage destroyed with window") << "member"
                                                              << "-"
                                                              << "1";
    }
    void events() {
        QFETCH(QString, scenario);
        QFETCH(QString, afterClose);
        QFETCH(QString, afterDestroy);
        struct Holder : PrefsWindow {
            TFormStorage storage{this, "EnvVariables", {"BinPathEdit.Text"}};
        };
        PrefsWindow* w = scenario == "member" ? new Holder : new PrefsWindow;
        if (scenario != "member")
            new TFormStorage(w, "EnvVariables", {"BinPathEdit.Text"});
        if (scenario != "never shown")
            w->show();
        w->binPath->setText("/typed");
        if (scenario == "refuse") {
            w->refuseClose = true;
            QVERIFY(!w->close());
        } else if (scenario == "close") {
            QVERIFY(w->close());
        } else if (scenario == "accept") {
            w->accept();
        } else if (scenario == "reject") {
            w->reject();
        }
        auto stored = [](const QString& name) {
            SettingsStore store;
            return store.ReadString("EnvVariables", name, "-");
        };
        QCOMPARE(stored("Visible"), afterClose);
        // A window closed and saved is not saved again when it is destroyed.
        w->binPath->setText("/after close");
        delete w;
        QCOMPARE(stored("Visible"), afterDestroy);
        const QString text = afterDestroy == "-" ? "-"
                             : afterClose == "-" ? "/after close"
                                                 : "/typed";
        QCOMPARE(stored("BinPathEdit_Text"), text);
    }

    void oneCommitPerSave() {
        PrefsWindow w;
        TFormStorage storage(&w, "EnvVariables", kAllProps);
        w.show();
        QVERIFY(w.close());
        const QByteArray once = fileBytes();
        QVERIFY(once.count('\n') > 30);
        // Another process changed a value meanwhile: a save merges, it does not overwrite.
        {
            SettingsStore other;
            other.WriteString("EnvVariables", "NeedToLoad", "/x.rib");
        }
        w.show();
        QVERIFY(w.close());
        SettingsStore store;
        QCOMPARE(store.ReadString("EnvVariables", "NeedToLoad", {}), QString("/x.rib"));
    }

    void placementRestored_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<bool>("fixedSize");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<int>("state");
        const QSize screen = QGuiApplication::primaryScreen()->size();
        const QString variant =
            QStringLiteral("NormPos(%1x%2)").arg(screen.width()).arg(screen.height());
        const QRect designed(0, 0, 300, 200);
        QTest::newRow("plain NormPos") << QStringList{"NormPos=10,20,410,320"} << false
                                       << QRect(10, 20, 400, 300) << int(Qt::WindowNoState);
        QTest::newRow("this screen's variant wins")
            << QStringList{variant + "=30,40,230,140", "NormPos=10,20,410,320"} << false
            << QRect(30, 40, 200, 100) << int(Qt::WindowNoState);
        QTest::newRow("other screen's variant: plain used")
            << QStringList{"NormPos(1x1)=30,40,230,140", "NormPos=10,20,410,320"} << false
            << QRect(10, 20, 400, 300) << int(Qt::WindowNoState);
        QTest::newRow("right not greater than left")
            << QStringList{"NormPos=410,20,410,320"} << false << designed << int(Qt::WindowNoState);
        QTest::newRow("blanks as separators") << QStringList{"NormPos=10 20 410 320"} << false
                                              << QRect(10, 20, 400, 300) << int(Qt::WindowNoState);
        QTest::newRow("fixed border keeps its size")
            << QStringList{"NormPos=10,20,410,320"} << true << QRect(10, 20, 300, 200)
            << int(Qt::WindowNoState);
        QTest::newRow("MinMaxPos alone keeps the rectangle")
            << QStringList{"MinMaxPos=-1,-1,-1,-1"} << false << designed << int(Qt::WindowNoState);
        QTest::newRow("ShowCmd 3 maximized")
            << QStringList{"NormPos=10,20,410,320", "ShowCmd=3"} << false << QRect(10, 20, 400, 300)
            << int(Qt::WindowMaximized);
        QTest::newRow("ShowCmd 9 normal")
            << QStringList{"ShowCmd=9"} << false << designed << int(Qt::WindowNoState);
        QTest::newRow("ShowCmd 6 minimized")
            << QStringList{"ShowCmd=6"} << false << designed << int(Qt::WindowMinimized);
        QTest::newRow("minimized, restoring to maximized")
            << QStringList{"ShowCmd=2", "Flags=2"} << false << QRect()
            << int(Qt::WindowMinimized | Qt::WindowMaximized);
        QTest::newRow("ShowCmd not a number: default")
            << QStringList{"ShowCmd=max"} << false << designed << int(Qt::WindowNoState);
    }
    void placementRestored() {
        QFETCH(QStringList, stored);
        QFETCH(bool, fixedSize);
        QFETCH(QRect, expected);
        QFETCH(int, state);
        writeSection("EnvVariables", stored);
        PrefsWindow w;
        w.move(0, 0);
        if (fixedSize)
            w.setFixedSize(300, 200);
        TFormStorage storage(&w, "EnvVariables", {}, TFormStorage::Position::Designed);
        w.show();
        // The stored left and top are the frame's; normalGeometry() is the client area.
        const QPoint frame = w.geometry().topLeft() - w.pos();
        const QRect normal = (w.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))
                                 ? w.normalGeometry().translated(-frame)
                                 : QRect(w.pos(), w.size());
        if (!expected.isNull())
            QCOMPARE(normal, expected);
        QCOMPARE(int(w.windowState()), state);
    }

    void placementSaved() {
        PrefsWindow w;
        TFormStorage storage(&w, "EnvVariables", {"SyntaxCB.Checked"},
                             TFormStorage::Position::Designed);
        w.show();
        w.move(15, 25);
        w.resize(320, 240);
        QVERIFY(w.close());
        const QSize screen = QGuiApplication::primaryScreen()->size();
        const QString wxh = QStringLiteral("(%1x%2)").arg(screen.width()).arg(screen.height());
        const QByteArray expected = ("[EnvVariables]\nFlags=0\nShowCmd=1\nMinMaxPos" + wxh +
                                     "=-1,-1,-1,-1\nMinMaxPos=-1,-1,-1,-1\nNormPos" + wxh +
                                     "=15,25,335,265\nNormPos=15,25,335,265\nVisible=0\n"
                                     "SyntaxCB_Checked=False\n")
                                        .toUtf8();
        QCOMPARE(fileBytes(), expected);

        w.show();
        w.showMaximized();
        QVERIFY(w.close());
        SettingsStore store;
        QCOMPARE(store.ReadInteger("EnvVariables", "ShowCmd", 0), 3);
        QCOMPARE(store.ReadString("EnvVariables", "NormPos", {}), QString("15,25,335,265"));
    }

    void centredAfterRestore() {
        writeSection("EnvVariables", {"NormPos=0,0,200,100"});
        PrefsWindow w;
        TFormStorage storage(&w, "EnvVariables", {});
        w.show();
        const QRect screen = w.screen()->availableGeometry();
        QCOMPARE(w.size(), QSize(200, 100));
        QCOMPARE(w.frameGeometry().center(), screen.center());
    }

    void mainWindowDefaultsToMaximized_data() {
        QTest::addColumn<bool>("mdi");
        QTest::addColumn<QString>("showCmd");
        QTest::addColumn<int>("state");
        QTest::newRow("MDI frame, nothing stored") << true << "" << int(Qt::WindowMaximized);
        QTest::newRow("MDI frame, ShowCmd 1") << true << "1" << int(Qt::WindowNoState);
        QTest::newRow("plain main window") << false << "" << int(Qt::WindowNoState);
        QTest::newRow("MDI frame minimized: shown normal, then minimized")
            << true << "2" << int(Qt::WindowNoState);
    }
    void mainWindowDefaultsToMaximized() {
        QFETCH(bool, mdi);
        QFETCH(QString, showCmd);
        QFETCH(int, state);
        if (!showCmd.isEmpty())
            writeSection("MainPrefs", {"ShowCmd=" + showCmd});
        QMainWindow w;
        if (mdi)
            w.setCentralWidget(new QMdiArea);
        TFormStorage storage(&w, "MainPrefs", {});
        w.show();
        QCOMPARE(int(w.windowState()), state);
        if (showCmd == "2")
            QTRY_VERIFY(w.windowState() & Qt::WindowMinimized);
    }

    void toolbarDocks_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("expected"); // dock of Toolbar971, render, ShaderToolbar
        QTest::newRow("designed") << QStringList{} << "Dock971 Dock971 Dock974";
        QTest::newRow("moved") << QStringList{"Toolbar971_DockedTo=Dock973",
                                              "render_DockedTo=dock975",
                                              "ShaderToolbar_DockedTo=Dock971"}
                               << "Dock973 Dock975 Dock971";
        QTest::newRow("(null) floats")
            << QStringList{"render_DockedTo=(null)"} << "Dock971 (null) Dock974";
        QTest::newRow("unknown dock floats")
            << QStringList{"ShaderToolbar_DockedTo=Dock999"} << "Dock971 Dock971 (null)";
        QTest::newRow("empty leaves it")
            << QStringList{"Toolbar971_DockedTo="} << "Dock971 Dock971 Dock974";
    }
    void toolbarDocks() {
        QFETCH(QStringList, stored);
        QFETCH(QString, expected);
        writeSection("MainPrefs", stored);
        const QStringList props = {"Toolbar971.DockedTo",    "Toolbar971.DockPos",
                                   "render.DockedTo",        "render.DockPos",
                                   "ShaderToolbar.DockedTo", "ShaderToolbar.DockPos",
                                   "MDIWallpaper1.Bitmap",   "MDIWallpaper1.Mode"};
        QByteArray saved;
        for (int round = 0; round < 2; ++round) {
            QMainWindow w;
            w.setCentralWidget(new QMdiArea);
            for (auto [name, area] : {std::pair{"Toolbar971", Qt::TopToolBarArea},
                                      std::pair{"render", Qt::TopToolBarArea},
                                      std::pair{"ShaderToolbar", Qt::LeftToolBarArea}}) {
                QToolBar* bar = new QToolBar(name);
                bar->setObjectName(name);
                bar->addAction("x");
                w.addToolBar(area, bar);
            }
            auto* wallpaper = new Wallpaper(&w);
            wallpaper->setObjectName("MDIWallpaper1");
            TFormStorage storage(&w, "MainPrefs", props);
            w.show();
            QStringList docks;
            for (const char* name : {"Toolbar971", "render", "ShaderToolbar"}) {
                auto* bar = w.findChild<QToolBar*>(name);
                const bool floating = bar->isFloating();
                QCOMPARE(floating, bar->isWindow());
                docks << (floating                                      ? "(null)"
                          : w.toolBarArea(bar) == Qt::TopToolBarArea    ? "Dock971"
                          : w.toolBarArea(bar) == Qt::BottomToolBarArea ? "Dock973"
                          : w.toolBarArea(bar) == Qt::LeftToolBarArea   ? "Dock974"
                                                                        : "Dock975");
            }
            QCOMPARE(docks.join(' '), expected);
            QVERIFY(w.close());
            // Saved as restored, and restored again the same way.
            SettingsStore store;
            QStringList savedDocks;
            for (const char* name : {"Toolbar971", "render", "ShaderToolbar"})
                savedDocks << store.ReadString("MainPrefs", QString(name) + "_DockedTo", "-");
            QCOMPARE(savedDocks.join(' '), expected);
            QCOMPARE(store.ReadString("MainPrefs", "MDIWallpaper1_Mode", "-"), QString("wpTile"));
            QVERIFY(!fileBytes().contains("Bitmap"));
            if (round == 1)
                QCOMPARE(fileBytes(), saved);
            saved = fileBytes();
        }
    }

    void toolbarOrderFromDockPos() {
        QMainWindow w;
        w.setCentralWidget(new QMdiArea);
        QToolBar* a = w.addToolBar("a");
        a->setObjectName("A");
        a->addAction("aaaa");
        QToolBar* b = w.addToolBar("b");
        b->setObjectName("B");
        b->addAction("bbbb");
        writeSection("MainPrefs", {"A_DockPos=300", "B_DockPos=0"});
        TFormStorage storage(&w, "MainPrefs",
                             {"A.DockedTo", "A.DockPos", "B.DockedTo", "B.DockPos"});
        w.show();
        QCoreApplication::processEvents();
        QVERIFY2(b->x() < a->x(), qPrintable(QString("a %1, b %2").arg(a->x()).arg(b->x())));
        QVERIFY(w.close());
        SettingsStore store;
        QCOMPARE(store.ReadInteger("MainPrefs", "B_DockPos", -1), 0);
        QCOMPARE(store.ReadInteger("MainPrefs", "A_DockPos", -1), a->x());
    }

    void mdiChildPlacement() {
        writeSection("ShaderLib", {"NormPos=5,6,305,206", "ShowCmd=1", "ResXEdit_Text=320"});
        QMainWindow main;
        auto* area = new QMdiArea;
        main.setCentralWidget(area);
        main.resize(900, 700);
        main.show();
        auto* form = new QWidget;
        auto* edit = new QLineEdit("160", form);
        edit->setObjectName("ResXEdit");
        auto* storage = new TFormStorage(form, "ShaderLib", {"ResXEdit.Text"});
        QMdiSubWindow* sub = area->addSubWindow(form);
        sub->show();
        QCOMPARE(edit->text(), QString("320"));
        QCOMPARE(sub->size(), QSize(300, 200));
        QCOMPARE(sub->geometry().center(), area->viewport()->rect().center());
        QVERIFY(storage->hasRestored());

        sub->setGeometry(40, 30, 250, 150);
        sub->showMaximized();
        QVERIFY(sub->close());
        SettingsStore store;
        QCOMPARE(store.ReadString("ShaderLib", "NormPos", {}), QString("40,30,290,180"));
        QCOMPARE(store.ReadInteger("ShaderLib", "ShowCmd", 0), 3);
        QCOMPARE(store.ReadString("ShaderLib", "Visible", {}), QString("0"));

        // A minimized child: ShowCmd 2 and bit 0 of Flags (its minimized position is stored).
        auto* second = new QWidget;
        new TFormStorage(second, "ShaderLib", {});
        QMdiSubWindow* sub2 = area->addSubWindow(second);
        sub2->show();
        sub2->showMinimized();
        QVERIFY(sub2->close());
        SettingsStore after;
        QCOMPARE(after.ReadInteger("ShaderLib", "ShowCmd", 0), 2);
        QCOMPARE(after.ReadInteger("ShaderLib", "Flags", -1), 1);
        QCOMPARE(after.ReadString("ShaderLib", "MinMaxPos", {}),
                 QStringLiteral("%1,%2,-1,-1").arg(sub2->x()).arg(sub2->y()));
    }

    void failuresAreReported() {
        // A file where the settings folder should be: the save fails for root too.
        QDir(m_dir.filePath("Brackenvale")).removeRecursively();
        QFile blocker(m_dir.filePath("Brackenvale"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        PrefsWindow w;
        TFormStorage storage(&w, "EnvVariables", {"BinPathEdit.Text"});
        QSignalSpy failed(&storage, &TFormStorage::failed);
        w.show();
        QCOMPARE(failed.count(), 0); // reading gives the designed values
        QCOMPARE(w.binPath->text(), QString("/designed"));
        QVERIFY(w.close());
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QString("Failed to create key EnvVariables"));
        QVERIFY(!failed.at(0).at(1).toString().isEmpty());
        QVERIFY(!storage.isSavedSinceRestore());
        QVERIFY_THROWS_EXCEPTION(Error, storage.save());
        QFile::remove(m_dir.filePath("Brackenvale"));
    }
};

QTEST_MAIN(TestFormStorage)
#include "tst_formstorage.moc"
