#include "PickingDialogs.h"
#include "PrefsForm.h"
#include "RibEditForm.h"
#include "ServicedMainForm.h"
#include "SettingsStore.h"
#include "TSRichEdit.h"
#include "TestFiles.h"
#include "TestSettings.h"
#include "ToolFixture.h"
#include "UpperCaseTranslator.h"
#include "Wallpaper.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace lumenfold;
using namespace lumenfold::testsupport;

class TestPrefsForm : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    PickingDialogs* m_dialogs = nullptr;

    std::unique_ptr<ServicedMainForm> makeHost() {
        auto dialogs = std::make_unique<PickingDialogs>();
        m_dialogs = dialogs.get();
        return std::make_unique<ServicedMainForm>(std::move(dialogs));
    }
    // The background the sample shows (its default style's; the lexer's styles derive from it).
    static QColor shownPaper(TSRichEdit* edit) {
        const long bgr = edit->SendScintilla(QsciScintillaBase::SCI_STYLEGETBACK,
                                             long(QsciScintillaBase::STYLE_DEFAULT));
        return QColor(bgr & 0xff, (bgr >> 8) & 0xff, (bgr >> 16) & 0xff);
    }
    static QString stored(const QString& name) {
        SettingsStore store;
        return store.ReadString("EnvVariables", name, "<missing>");
    }

private slots:
    void init() { startWithoutSettings(m_dir.filePath("config")); }

    // The first use with no settings: the designed dialog, and what its close writes.
    void firstUseStoresTheDesignedValues() {
        auto host = makeHost();
        {
            TPrefsForm dialog(*host);
            dialog.show();
            QCOMPARE(dialog.windowTitle(), "preferences");
            QCOMPARE(dialog.size(), QSize(392, 338));
            QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
            QCOMPARE(dialog.Tabs->currentWidget(), dialog.Editor);
            QCOMPARE(dialog.Tabs->tabText(0), "Environment");
            QVERIFY(dialog.StretchRB->isChecked());
            QCOMPARE(dialog.SyntaxCB->checkState(), Qt::PartiallyChecked);
            for (QPushButton* b : {dialog.GraphicsFontButton, dialog.GeometryFontButton,
                                   dialog.CommentFontButton, dialog.MiscFontButton})
                QVERIFY(!b->isEnabled());
            QCOMPARE(dialog.BackColorButton->text(), "         Background Color");
            QCOMPARE(dialog.NormalFontButton->toolTip(), "Typeface for non-highlighted text");
            QVERIFY(dialog.BinPathEdit->text().isEmpty());
            dialog.CancelButton->click();
        }
        QCOMPARE(stored("BackColorPrev_BrushColor"), "16777215");
        QCOMPARE(stored("BackColorPrev_BrushStyle"), "bsSolid");
        QCOMPARE(stored("StretchRB_Checked"), "True");
        QCOMPARE(stored("CenterRB_Checked"), "False");
        QCOMPARE(stored("TileRB_Checked"), "False");
        QCOMPARE(stored("WallpaperDlg_FileName"), "");
        QCOMPARE(stored("SyntaxCB_Checked"), "False");
        QCOMPARE(stored("BinPathEdit_Text"), "");
        // Stored once: the check box is plain unchecked from then on.
        TPrefsForm again(*host);
        again.show();
        QCOMPARE(again.SyntaxCB->checkState(), Qt::Unchecked);
    }

    void shaderPath_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("picked"); // "" is a cancelled picker
        QTest::addColumn<QString>("after");
        QTest::newRow("leading ; go, picker cancelled") << ";;/a" << QStringList{""} << "/a";
        QTest::newRow("; alone stays") << ";" << QStringList{""} << ";";
        QTest::newRow("the same folder twice") << "" << QStringList{"/s", "/s"} << "/s;/s";
        QTest::newRow("added after the path") << "/a" << QStringList{"/b"} << "/a;/b";
    }
    void shaderPath() {
        QFETCH(QString, before);
        QFETCH(QStringList, picked);
        QFETCH(QString, after);
        auto host = makeHost();
        TPrefsForm dialog(*host);
        dialog.show();
        dialog.ShaderPathEdit->setText(before);
        for (const QString& folder : picked) {
            m_dialogs->folders.push_back(folder.isEmpty() ? std::nullopt
                                                          : std::optional<QString>(folder));
            dialog.ShaderPathButton->click();
        }
        QCOMPARE(dialog.ShaderPathEdit->text(), after);
        QCOMPARE(m_dialogs->folderRequests.first().section('|', 0, 0), "Add Shader Directory:");
    }

    // One picker for the four Browse buttons: each opens on the folder chosen last.
    void folderPickersShareTheirFolder() {
        auto host = makeHost();
        TPrefsForm dialog(*host);
        dialog.show();
        dialog.HomePathEdit->setText("/home/ann");
        m_dialogs->folders = {QString("/opt/bmrt/bin"), std::nullopt, QString("/usr/bin")};
        dialog.BinBrowseButton->click();
        dialog.HomePathButton->click();
        dialog.MagickBrowseButton->click();
        QCOMPARE(m_dialogs->folderRequests,
                 (QStringList{"BMRT Bin Directory:|", "Home Directory:|/opt/bmrt/bin",
                              "Image Magick Binaries Directory:|/opt/bmrt/bin"}));
        QCOMPARE(dialog.BinPathEdit->text(), "/opt/bmrt/bin");
        QCOMPARE(dialog.HomePathEdit->text(), "/home/ann"); // cancelled: unchanged
        QCOMPARE(dialog.MagickPathEdit->text(), "/usr/bin");
    }

    void okAndCancel_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel: stored, the tools' environment untouched") << "Cancel";
        QTest::newRow("Escape: as Cancel") << "Escape";
        QTest::newRow("OK: SHADERS and HOME reach the tools, an empty HOME empty") << "OK";
    }
    void okAndCancel() {
        QFETCH(QString, how);
        const bool ok = how == "OK";
        ToolFixture fixture;
        auto host = makeHost();
        {
            TPrefsForm dialog(*host);
            dialog.show();
            dialog.BinPathEdit->setText(fixture.toolDir());
            dialog.ShaderPathEdit->setText("/shaders");
            dialog.HomePathEdit->clear();
            if (how == "Escape")
                QTest::keyClick(dialog.BinPathEdit, Qt::Key_Escape);
            else
                (ok ? dialog.OKButton : dialog.CancelButton)->click();
            QVERIFY(!dialog.isVisible());
        }
        QCOMPARE(stored("BinPathEdit_Text"), fixture.toolDir());
        QCOMPARE(stored("ShaderPathEdit_Text"), "/shaders");
        ToolCommand rendrib;
        rendrib.program = fixture.path("rendrib");
        QCOMPARE(RunAndWait(host->Services().Launcher(), rendrib), 0);
        const QString home = fixture.variable("rendrib", "HOME");
        if (ok) {
            QCOMPARE(fixture.variable("rendrib", "SHADERS"), "SHADERS=/shaders");
            QCOMPARE(home, "HOME empty");
        } else {
            QCOMPARE(host->Services().Environment().variable("SHADERS"),
                     qEnvironmentVariableIsSet("SHADERS")
                         ? std::optional(qEnvironmentVariable("SHADERS"))
                         : std::nullopt);
            QVERIFY(home != "HOME empty");
        }
    }

    // A pick shows at once in the sample; a reopened dialog shows the saved font on the
    // editor's own background; the font dialog opens on its own last font; a new document
    // window takes the look.
    void sampleAndNewDocuments() {
        auto host = makeHost();
        QFont courier("Courier New");
        courier.setPointSize(14);
        {
            TPrefsForm dialog(*host);
            dialog.show();
            const QColor defaultPaper = shownPaper(dialog.SampleEdit);
            m_dialogs->colors = {QColor(200, 30, 30)};
            m_dialogs->fonts = {courier};
            dialog.BackColorButton->click();
            QCOMPARE(shownPaper(dialog.SampleEdit), QColor(200, 30, 30));
            dialog.NormalFontButton->click();
            QCOMPARE(dialog.SampleEdit->font().family(), "Courier New");
            QCOMPARE(dialog.SampleEdit->font().pointSize(), 14);
            QCOMPARE(m_dialogs->fontRequests.first().family(), "MS Sans Serif");
            QVERIFY(defaultPaper != QColor(200, 30, 30));
            dialog.OKButton->click();
        }
        {
            TPrefsForm dialog(*host);
            dialog.show();
            QCOMPARE(dialog.SampleEdit->font().family(), "Courier New");
            QVERIFY(shownPaper(dialog.SampleEdit) != QColor(200, 30, 30));
            QCOMPARE(dialog.BackColorPrev->Brush().color(), QColor(200, 30, 30));
            // Opened from another font button, the font dialog still shows its own last font.
            dialog.GraphicsFontButton->setEnabled(true);
            dialog.GraphicsFontButton->click();
            QCOMPARE(m_dialogs->fontRequests.last().family(), "Courier New");
            dialog.CancelButton->click();
        }
        TRibEditForm* document = host->NewDocumentWindow();
        QCOMPARE(document->RIBEdit()->font().family(), "Courier New");
        QCOMPARE(document->RIBEdit()->font().pointSize(), 14);
        QCOMPARE(document->RIBEdit()->paper(), QColor(200, 30, 30));
        QVERIFY(m_dialogs->errors.isEmpty());
    }

    // The sample is highlighted as a document window shows RIB: comments, requests and strings
    // each in their own style, also after a font pick; plain where highlighting is off.
    void sampleIsHighlighted_data() {
        QTest::addColumn<bool>("highlighting");
        QTest::newRow("highlighting on") << true;
        QTest::newRow("highlighting off") << false;
    }
    void sampleIsHighlighted() {
        QFETCH(bool, highlighting);
        if (!highlighting)
            writeSettings("MainPrefs", {"ViewHighlighting=0"});
        auto host = makeHost();
        TPrefsForm dialog(*host);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        TSRichEdit* sample = dialog.SampleEdit;
        const QByteArray text = sample->Text();
        const auto styleOf = [&](const QByteArray& word) {
            return sample->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT,
                                         static_cast<unsigned long>(text.indexOf(word)));
        };
        sample->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
        const QSet<long> styles{styleOf("##Scene"), styleOf("FrameBegin"),
                                styleOf("\"sample.tif\"")};
        QCOMPARE(styles.size(), highlighting ? 3 : 1);
        m_dialogs->fonts = {QFont("Courier New", 14)};
        dialog.NormalFontButton->click();
        QCOMPARE(sample->SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZE, styleOf("FrameBegin")),
                 14L);
    }

    // Tools > Preferences, a wallpaper picked, OK: the wallpaper shows at once.
    void wallpaperFilterTranslatesDescriptionsOnly() {
        UpperCaseTranslator translator;
        const QString filter = TWallpaperDialog::QtFilter();
        QVERIFY2(filter.startsWith("IMAGE FILES (*.bmp *.dib *.jif *.jpeg *.jpg *.pbm *.pcx *.pgm "
                                   "*.png *.ppm *.rle *.tga *.tif *.tiff);;BMP - BITMAP (*.bmp);;"),
                 qPrintable(filter));
        QVERIFY2(filter.contains(";;JPEG - JPEG (JFIF COMPLIANT) (*.jpeg);;"), qPrintable(filter));
        QVERIFY2(filter.endsWith(";;ALL FILES (*)"), qPrintable(filter));
        QCOMPARE(filter.count(";;"), 15);
    }

    void wallpaperChangesAfterOk() {
        const QString picture = m_dir.filePath("w.png");
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(picture));
        auto host = makeHost();
        host->show();
        m_dialogs->pictures = {picture};
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<TPrefsForm*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->WallpaperButton->click();
            dialog->TileRB->setChecked(true);
            dialog->OKButton->click();
        });
        host->PreferencesAction()->trigger();
        QCOMPARE(m_dialogs->pictureFilters.size(), 1);
        QVERIFY(m_dialogs->pictureFilters.first().startsWith(
            "Image files (*.bmp *.dib *.jif *.jpeg *.jpg *.pbm *.pcx *.pgm *.png *.ppm *.rle "
            "*.tga *.tif *.tiff);;BMP - Bitmap (*.bmp);;"));
        QVERIFY(m_dialogs->pictureFilters.first().endsWith(";;All files (*)"));
        QCOMPARE(stored("WallpaperDlg_FileName"), picture);
        QCOMPARE(host->MDIWallpaper1()->Bitmap().size(), QSize(4, 4));
        QCOMPARE(host->MDIWallpaper1()->Mode(), Stored::wpTile);
        QVERIFY(m_dialogs->errors.isEmpty());
    }

    void problemsBesideTheFields_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text"); // FIXTURE: the fixture's tool folder, EMPTY: a folder
        QTest::addColumn<QString>("problem");
        QTest::newRow("tool folder missing") << "bin"
                                             << "/nonexistent/bin"
                                             << "does not exist";
        QTest::newRow("tool folder without tools") << "bin"
                                                   << "EMPTY"
                                                   << "None of rendrib";
        QTest::newRow("tool folder with the tools") << "bin"
                                                    << "FIXTURE"
                                                    << "";
        QTest::newRow("ImageMagick folder without convert") << "magick"
                                                            << "EMPTY"
                                                            << "None of convert";
        QTest::newRow("home missing") << "home"
                                      << "/nonexistent/home"
                                      << "does not exist";
        QTest::newRow("one shader folder of two missing") << "shaders"
                                                          << "EMPTY;/nonexistent/s"
                                                          << "/nonexistent/s does not exist";
    }
    void problemsBesideTheFields() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, problem);
        ToolFixture fixture;
        fixture.writeTool("slctell");
        QTemporaryDir empty;
        text.replace("FIXTURE", fixture.toolDir()).replace("EMPTY", empty.path());
        auto host = makeHost();
        TPrefsForm dialog(*host);
        dialog.show();
        dialog.Tabs->setCurrentWidget(dialog.EnvTab);
        const QHash<QString, std::pair<QLineEdit*, QLabel*>> fields{
            {"bin", {dialog.BinPathEdit, dialog.BinPathProblem}},
            {"shaders", {dialog.ShaderPathEdit, dialog.ShaderPathProblemLabel}},
            {"home", {dialog.HomePathEdit, dialog.HomePathProblem}},
            {"magick", {dialog.MagickPathEdit, dialog.MagickPathProblem}}};
        const auto [edit, label] = fields.value(field);
        edit->setText(text);
        QCOMPARE(label->isVisible(), !problem.isEmpty());
        QVERIFY2(label->text().contains(problem), qPrintable(label->text()));
        // The user may keep it: it is stored as typed.
        dialog.OKButton->click();
        QCOMPARE(stored(edit->objectName() + "_Text"), text);
    }

    // The toolchain beside the tool folder: the folder is checked for the chosen toolchain's
    // programs, the choice is stored only once made, and OK gives the tools the toolchain's own
    // shader path variable.
    void toolchainChoice() {
        ToolFixture fixture; // rendrib, rgl and slc
        auto host = makeHost();
        {
            TPrefsForm dialog(*host);
            dialog.show();
            QCOMPARE(dialog.ToolchainCB->currentData().toString(), "bmrt");
            dialog.BinPathEdit->setText(fixture.toolDir());
            QCOMPARE(dialog.BinPathProblem->text(), "Not in this folder: slctell.");
            dialog.ToolchainCB->setCurrentIndex(dialog.ToolchainCB->findData("aqsis"));
            QCOMPARE(dialog.BinPathProblem->text(),
                     "None of aqsis, aqsl, aqsltell is in this folder.");
            fixture.writeTool("aqsis");
            dialog.ToolchainCB->setCurrentIndex(dialog.ToolchainCB->findData("pixie"));
            dialog.ToolchainCB->setCurrentIndex(dialog.ToolchainCB->findData("aqsis"));
            QCOMPARE(dialog.BinPathProblem->text(), "Not in this folder: aqsl, aqsltell.");
            dialog.CancelButton->click();
        }
        QCOMPARE(stored("ToolchainCB_Text"), "aqsis");
        {
            TPrefsForm dialog(*host);
            QCOMPARE(dialog.ToolchainCB->currentData().toString(), "aqsis");
            dialog.ShaderPathEdit->setText("/a;/b");
            dialog.OKButton->click();
        }
        QCOMPARE(host->Services().Environment().variable("AQSIS_SHADER_PATH"),
                 std::optional<QString>("/a:/b:&"));
    }

    // With no tool folder stored, the tools beside the program are in effect (this test runs
    // from app/ beside a tools/ folder of its own); a close without an edit keeps them, and a
    // stored folder still wins.
    void toolFolderInEffectKeptByAClose_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("storedBefore"); // "" is nothing stored
        QTest::newRow("Escape keeps the folder found") << "Escape"
                                                       << "";
        QTest::newRow("Cancel keeps the folder found") << "Cancel"
                                                       << "";
        QTest::newRow("OK keeps the folder found") << "OK"
                                                   << "";
        QTest::newRow("a stored folder is shown and kept") << "Escape"
                                                           << "/opt/bmrt/bin";
    }
    void toolFolderInEffectKeptByAClose() {
        QFETCH(QString, how);
        QFETCH(QString, storedBefore);
        const QString sample =
            QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../tools");
        QVERIFY(QDir().mkpath(sample));
        const QString rendrib = sample + "/rendrib";
        writeAll(rendrib, "#!/bin/sh\nexit 0\n");
        QVERIFY(QFile::setPermissions(rendrib, QFile::ReadOwner | QFile::ExeOwner));
        const auto removeTool = qScopeGuard([&] { QFile::remove(rendrib); });
        if (!storedBefore.isEmpty())
            writeSettings("EnvVariables", {"BinPathEdit_Text=" + storedBefore});
        const QString inEffect = storedBefore.isEmpty() ? sample : storedBefore;
        auto host = makeHost();
        {
            TPrefsForm dialog(*host);
            dialog.show();
            QCOMPARE(dialog.BinPathEdit->text(), inEffect);
            if (how == "Escape")
                QTest::keyClick(dialog.BinPathEdit, Qt::Key_Escape);
            else
                (how == "OK" ? dialog.OKButton : dialog.CancelButton)->click();
        }
        QCOMPARE(stored("BinPathEdit_Text"), inEffect);
        // HOME followed the tool folder while it was not stored; it still does.
        QCOMPARE(stored("HomePathEdit_Text"), inEffect);
    }

    void neverPickedToolchainIsNotStored() {
        auto host = makeHost();
        {
            TPrefsForm dialog(*host);
            dialog.OKButton->click();
        }
        QCOMPARE(stored("ToolchainCB_Text"), "<missing>");
    }

    // A pasted path with line breaks reaches the settings file as one value and reads back.
    void multiLinePasteIsOneValue() {
        auto host = makeHost();
        QString typed;
        {
            TPrefsForm dialog(*host);
            dialog.show();
            QApplication::clipboard()->setText("/opt/a\n/opt/b\r\nend");
            dialog.BinPathEdit->setFocus();
            dialog.BinPathEdit->paste();
            typed = dialog.BinPathEdit->text();
            QVERIFY(!typed.isEmpty());
            dialog.OKButton->click();
        }
        QCOMPARE(stored("BinPathEdit_Text"), typed.trimmed());
        const QByteArray file = readAll(settingsFilePath());
        for (const QByteArray& line : file.split('\n')) {
            if (line.isEmpty() || line.startsWith('['))
                continue;
            QVERIFY2(line.contains('='), line.constData()); // no line of a value stands alone
        }
    }
};

QTEST_MAIN(TestPrefsForm)
#include "tst_prefsform.moc"
