#include "RenderDlg.h"
#include "SettingsStore.h"
#include "TestSettings.h"
#include "ToolFixture.h"
#include "ToolRunner.h"

#include "Error.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace lumenfold;
using namespace lumenfold::testsupport;

namespace {

// "Name=text" sets an edit's text, "Name" clicks a button.
void act(TRenderForm& form, const QStringList& actions) {
    for (const QString& a : actions) {
        QWidget* w = form.findChild<QWidget*>(a.section('=', 0, 0));
        QVERIFY2(w, qPrintable(a));
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->setText(a.section('=', 1));
        else
            qobject_cast<QAbstractButton*>(w)->click();
    }
}

QStringList fields(const TRenderForm& f) {
    return {f.ResXEdit->text(),        f.ResYEdit->text(),       f.FrequencyEdit->text(),
            f.RadStepsEdit->text(),    f.RadSamplesEdit->text(), f.FixedSamplesEdit->text(),
            f.FixedPixelsEdit->text(), f.VarMaxEdit->text(),     f.VarMinSPP->text(),
            f.VarMaxSPP->text()};
}

} // namespace

class TestRenderDialog : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_config;

private slots:
    void init() {
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        QDir(m_config.path()).removeRecursively();
        QDir().mkpath(m_config.path());
    }

    void loading_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("checked"); // the checked one of each group and check box
        QTest::addColumn<QString>("enabled"); // F fixed edits, V variant edits, R radiosity edits
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("empty RenderPrefs")
            << QStringList{} << "ASCIIRB RadioButton2 RadioButton11 DisplayCB RadiosityCB FixedRB"
            << "F R" << QStringList{"320", "240", "4", "50", "2", "1", "1", "1", "1", "4"};
        QTest::newRow("Fixed 0 checks Variant")
            << QStringList{"Fixed=0"}
            << "ASCIIRB RadioButton2 RadioButton11 DisplayCB RadiosityCB VariantRB"
            << "V R" << QStringList{"320", "240", "4", "50", "2", "1", "1", "1", "1", "4"};
        QTest::newRow("radiosity off keeps its edits enabled")
            << QStringList{"Radio=0", "Type="}
            << "BitmapRB RadioButton2 RadioButton11 DisplayCB FixedRB"
            << "F R" << QStringList{"320", "240", "4", "50", "2", "1", "1", "1", "1", "4"};
        QTest::newRow("exact comparisons: -ASCII, yes, Radio 2")
            << QStringList{"Type=-ASCII", "DoDisplay=yes", "Radio=2"}
            << "BitmapRB RadioButton2 RadioButton11 FixedRB"
            << "F R" << QStringList{"320", "240", "4", "50", "2", "1", "1", "1", "1", "4"};
        QTest::newRow("stored values select the presets that match them")
            << QStringList{"ResX=640",    "ResY=480",       "Type=",         "DoDisplay=No",
                           "Display=16",  "Radio=1",        "RadSteps=7",    "RadSamples=3",
                           "Fixed=1",     "FixedSamples=3", "FixedPixels=5", "VarMax=0.5",
                           "VarMinSPP=2", "VarMaxSPP=9"}
            << "BitmapRB RadioButton4 RadioButton13 RadiosityCB FixedRB"
            << "F R" << QStringList{"640", "480", "16", "7", "3", "3", "5", "0.5", "2", "9"};
        QTest::newRow("texts kept as typed and of no preset, Fixed not a number reads as 1")
            << QStringList{"ResX= 12x ", "ResY=", "Display=3", "Fixed=abc"}
            << "ASCIIRB ResCustomRB DisCustomRB DisplayCB RadiosityCB FixedRB"
            << "F R" << QStringList{" 12x ", "", "3", "50", "2", "1", "1", "1", "1", "4"};
    }
    void loading() {
        QFETCH(QStringList, stored);
        QFETCH(QString, checked);
        QFETCH(QString, enabled);
        QFETCH(QStringList, fields);
        writeSettings("RenderPrefs", stored);
        ToolEnvironment env;
        ToolLauncher launcher(env);
        TRenderForm form(launcher);
        QStringList on;
        for (QAbstractButton* b : form.findChildren<QAbstractButton*>())
            if (b->isCheckable() && b->isChecked())
                on << b->objectName();
        on.sort();
        QStringList want = checked.split(' ');
        want.sort();
        QCOMPARE(on, want);
        const QStringList parts = enabled.split(' ');
        QCOMPARE(form.FixedSamplesEdit->isEnabled(), parts.contains("F"));
        QCOMPARE(form.FixedPixelsEdit->isEnabled(), parts.contains("F"));
        QCOMPARE(form.VarMaxEdit->isEnabled(), parts.contains("V"));
        QCOMPARE(form.VarMinSPP->isEnabled(), parts.contains("V"));
        QCOMPARE(form.VarMaxSPP->isEnabled(), parts.contains("V"));
        QCOMPARE(form.RadStepsEdit->isEnabled(), parts.contains("R"));
        QCOMPARE(form.RadSamplesEdit->isEnabled(), parts.contains("R"));
        QCOMPARE(::fields(form), fields);
        QCOMPARE(form.windowTitle(), "render settings");
    }

    void enablingRules() {
        ToolEnvironment env;
        ToolLauncher launcher(env);
        TRenderForm form(launcher);
        form.VariantRB->click();
        QVERIFY(!form.FixedSamplesEdit->isEnabled());
        QVERIFY(form.VarMaxSPP->isEnabled());
        form.FixedRB->click();
        QVERIFY(form.FixedPixelsEdit->isEnabled());
        QVERIFY(!form.VarMinSPP->isEnabled());
        form.RadiosityCB->click();
        QVERIFY(!form.RadStepsEdit->isEnabled());
        QVERIFY(!form.RadSamplesEdit->isEnabled());
        form.RadiosityCB->click();
        QVERIFY(form.RadSamplesEdit->isEnabled());
    }

    // The bundled renderer computes no radiosity, and the dialog says so beside the settings.
    void radiosityNote() {
        ToolEnvironment env;
        ToolLauncher launcher(env);
        TRenderForm form(launcher);
        auto* note = form.findChild<QLabel*>("RadiosityNote");
        QVERIFY(note);
        QVERIFY(note->text().contains("does not compute radiosity"));
    }

    // The choices a toolchain's commands do not take are disabled with a hint; their stored
    // values stay for a toolchain that has them.
    void optionsOfTheToolchain_data() {
        QTest::addColumn<QString>("toolchain");
        QTest::addColumn<bool>("offered");
        QTest::newRow("our tools: every choice") << "bmrt" << true;
        QTest::newRow("Aqsis: no ASCII, radiosity or update frequency") << "aqsis" << false;
        QTest::newRow("PRMan: the same") << "prman" << false;
    }
    void optionsOfTheToolchain() {
        QFETCH(QString, toolchain);
        QFETCH(bool, offered);
        writeSettings("EnvVariables", {"ToolchainCB_Text=" + toolchain});
        writeSettings("RenderPrefs", {"Type=-ascii", "Radio=1"});
        ToolEnvironment env;
        ToolLauncher launcher(env);
        TRenderForm form(launcher);
        form.show();
        QVERIFY(form.ASCIIRB->isChecked());
        QVERIFY(form.RadiosityCB->isChecked());
        for (QWidget* w : QList<QWidget*>{form.ASCIIRB, form.RadiosityCB, form.RadStepsEdit,
                                          form.FrequencyEdit, form.RadioButton9, form.DisCustomRB})
            QCOMPARE(w->isEnabled(), offered);
        for (QWidget* w :
             QList<QWidget*>{form.ASCIIRB, form.RadiosityCB, form.RadioButton9, form.DisCustomRB})
            QCOMPARE(w->accessibleDescription().startsWith("Not offered by "), !offered);
        if (!offered)
            QVERIFY2(form.ASCIIRB->toolTip().contains("Not offered by Aqsis") ||
                         form.ASCIIRB->toolTip().contains("Not offered by PRMan"),
                     qPrintable(form.ASCIIRB->toolTip()));
        QVERIFY(form.BitmapRB->isEnabled() && form.DisplayCB->isEnabled());
    }

    // The wrapped radiosity note shows whole at the dialog's size.
    void noteIsNotCut() {
        ToolEnvironment env;
        ToolLauncher launcher(env);
        TRenderForm form(launcher);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* note = form.findChild<QLabel*>("RadiosityNote");
        QVERIFY(note);
        QVERIFY2(
            note->height() >= note->heightForWidth(note->width()),
            qPrintable(
                QString("%1 < %2").arg(note->height()).arg(note->heightForWidth(note->width()))));
    }

    void typingChecksCustom() {
        ToolEnvironment env;
        ToolLauncher launcher(env);
        QWidget owner;
        owner.setGeometry(0, 0, 200, 150);
        TRenderForm form(launcher, &owner);
        form.show();
        const QPoint offCentre =
            form.frameGeometry().center() - form.screen()->availableGeometry().center();
        QVERIFY2(offCentre.manhattanLength() <= 2, "centred on the screen, not over the owner");
        QTest::keyClick(form.ResXEdit, Qt::Key_End);
        QVERIFY(form.RadioButton2->isChecked()); // a cursor key types nothing
        QTest::keyClick(form.ResXEdit, '5');
        QVERIFY(form.ResCustomRB->isChecked());
        QCOMPARE(form.ResXEdit->text(), "3205"); // the key itself is kept
        QTest::keyClick(form.ResXEdit, Qt::Key_Backspace);
        QVERIFY(form.RadioButton2->isChecked()); // 320 x 240 again
        form.RadioButton4->click();
        QVERIFY(form.RadioButton4->isChecked());
        QCOMPARE(form.ResXEdit->text(), "640");
        QCOMPARE(form.ResYEdit->text(), "480");
        QTest::keyClick(form.ResYEdit, '1');
        QVERIFY(form.ResCustomRB->isChecked());

        QVERIFY(!form.DisCustomRB->isChecked());
        QTest::keyClick(form.FrequencyEdit, '2');
        QVERIFY(form.DisCustomRB->isChecked());
        const std::pair<QRadioButton*, const char*> presets[] = {{form.RadioButton9, "1"},
                                                                 {form.RadioButton11, "4"},
                                                                 {form.RadioButton14, "32"},
                                                                 {form.RadioButton16, "128"}};
        for (const auto& [button, text] : presets) {
            button->click();
            QCOMPARE(form.FrequencyEdit->text(), QString::fromLatin1(text));
        }
        form.RadioButton6->click();
        QCOMPARE(fields(form).mid(0, 2), (QStringList{"1280", "1024"}));
    }

    void marks_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("marked"); // the marked boxes, in the dialog's order
        QTest::addColumn<QString>("hint");   // what the hint line says
        QTest::newRow("defaults") << QStringList{} << QStringList{} << ""
                                  << "";
        QTest::newRow("X abc says what rendrib needs")
            << QStringList{} << QStringList{"ResXEdit=abc"} << "ResXEdit"
            << "The width must be a whole number from 1 to 16384 for rendrib.";
        QTest::newRow("stored on opening, first box's hint")
            << QStringList{"ResX=abc", "ResY=16385", "Type="} << QStringList{"FrequencyEdit=0"}
            << "ResXEdit ResYEdit FrequencyEdit"
            << "The width must be a whole number from 1 to 16384 for rendrib.";
        QTest::newRow("blank inside, negative, too many samples")
            << QStringList{}
            << QStringList{"ResYEdit=2 40", "RadStepsEdit=-1", "FixedPixelsEdit=65"}
            << "ResYEdit FixedPixelsEdit RadStepsEdit"
            << "The height must be a whole number from 1 to 16384 for rendrib.";
        QTest::newRow("boxes the render does not use are not marked")
            << QStringList{}
            << QStringList{"FrequencyEdit=x", "VarMinSPP=x", "RadiosityCB", "RadStepsEdit=-1"} << ""
            << "";
        QTest::newRow("a box comes into use")
            << QStringList{} << QStringList{"VarMaxEdit=much", "VariantRB"} << "VarMaxEdit"
            << "The variance must be a number of 0 or more for rendrib.";
        QTest::newRow("numbers rendrib takes")
            << QStringList{}
            << QStringList{"VariantRB", "VarMaxEdit=.5", "ResXEdit= 640 ", "RadSamplesEdit=1e2",
                           "VarMaxSPP=4096"}
            << ""
            << "";
        QTest::newRow("a mended box loses its mark")
            << QStringList{"Type="} << QStringList{"ResXEdit=abc", "FrequencyEdit=x", "ResXEdit=64"}
            << "FrequencyEdit"
            << "The frequency (every Nth line) must be a whole number from 1 to 100000 for "
               "rendrib.";
    }
    void marks() {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, actions);
        QFETCH(QString, marked);
        QFETCH(QString, hint);
        writeSettings("RenderPrefs", stored);
        ToolEnvironment env;
        ToolLauncher launcher(env);
        TRenderForm form(launcher);
        act(form, actions);
        QStringList names;
        for (const QLineEdit* edit : form.MarkedFields()) {
            names << edit->objectName();
            QVERIFY(!edit->accessibleDescription().isEmpty());
            QVERIFY(edit->toolTip().endsWith(edit->accessibleDescription()));
            QVERIFY(edit->palette().color(QPalette::Base) !=
                    form.FileNameEdit->palette().color(QPalette::Base));
        }
        QCOMPARE(names.join(' '), marked);
        QCOMPARE(form.HintLabel->text(), hint);
        QVERIFY(form.ResXEdit->toolTip().startsWith("Width of rendererd image"));
    }

    void numberBoxesShowTheirValues() {
        ToolEnvironment env;
        ToolLauncher launcher(env);
        TRenderForm form(launcher);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (QLineEdit* edit : {form.ResXEdit, form.ResYEdit, form.FrequencyEdit,
                                form.FixedSamplesEdit, form.VarMaxSPP, form.RadStepsEdit}) {
            // Room for "1280" (or "128") beside the frame and text margins.
            const int room = edit->contentsRect().width() - 6;
            QVERIFY2(room >= edit->fontMetrics().horizontalAdvance("1280"),
                     qPrintable(edit->objectName()));
        }
        QVERIFY(form.FrequencyEdit->contentsRect().width() - 6 >=
                form.FrequencyEdit->fontMetrics().horizontalAdvance("100000"));
        QVERIFY(form.OKButton->isFlat() && form.CancelButton->isFlat());
    }

    void buttonFrames() {
        ToolEnvironment env;
        ToolLauncher launcher(env);
        TRenderForm form(launcher);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // A frame shows as a left edge that differs from the padding just inside it.
        auto framed = [](QPushButton* button) {
            const QImage image = button->grab().toImage();
            const int y = image.height() / 2;
            return image.pixel(0, y) != image.pixel(5, y);
        };
        form.FileNameEdit->setFocus();
        QVERIFY(!framed(form.CancelButton));
        QVERIFY2(framed(form.OKButton), "the default button is marked");
        QTest::mouseMove(form.CancelButton);
        QVERIFY2(framed(form.CancelButton), "a frame under the mouse");
        QTest::mouseMove(form.FileNameEdit);
        QVERIFY(!framed(form.CancelButton));
        form.CancelButton->setFocus();
        QVERIFY2(framed(form.CancelButton), "a frame with the focus");
    }

    void doRender_data() {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("file"); // relative to the fixture folder; empty: the document
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("args");
        const QStringList defaults{"ResX=320",      "ResY=240",
                                   "Type=-ascii",   "DoDisplay=Yes",
                                   "Display=4",     "Radiosity=-radio 50 -rsamples 2",
                                   "Radio=1",       "RadSamples=2",
                                   "RadSteps=50",   "Samples=-samples 1 1",
                                   "Fixed=1",       "FixedSamples=1",
                                   "FixedPixels=1", "VarMax=1",
                                   "VarMinSPP=1",   "VarMaxSPP=4"};
        QTest::newRow("render at once stores -ascii")
            << QStringList{} << "" << defaults
            << QStringList{"-ascii", "-stat",     "-samples", "1",    "1",   "-radio",
                           "50",     "-rsamples", "2",        "-res", "320", "240"};
        QStringList radOff = defaults;
        radOff[5] = "Radiosity=";
        radOff[6] = "Radio=0";
        radOff[2] = "Type=";
        QTest::newRow("radiosity off stores empty Radiosity, keeps steps")
            << QStringList{"BitmapRB", "RadiosityCB"} << "" << radOff
            << QStringList{"-stat", "-samples", "1", "1", "-d", "4", "-res", "320", "240"};
        QStringList fixed = defaults;
        fixed[2] = "Type=";
        fixed[3] = "DoDisplay=No";
        fixed[9] = "Samples=-samples 3 5";
        fixed[11] = "FixedSamples=3";
        fixed[12] = "FixedPixels=5";
        QTest::newRow("fixed 3 5, render to screen off")
            << QStringList{"BitmapRB", "DisplayCB", "FixedSamplesEdit=3", "FixedPixelsEdit=5"} << ""
            << fixed << QStringList{"-stat",     "-samples", "3",    "5",   "-radio", "50",
                                    "-rsamples", "2",        "-res", "320", "240"};
        QStringList variant = defaults;
        variant[0] = "ResX=640";
        variant[1] = "ResY=480";
        variant[9] = "Samples=-var 0.5 2 8";
        variant[10] = "Fixed=0";
        variant[13] = "VarMax=0.5";
        variant[14] = "VarMinSPP=2";
        variant[15] = "VarMaxSPP=8";
        QTest::newRow("variant sampling, preset 640x480")
            << QStringList{"VariantRB", "VarMaxEdit=0.5", "VarMinSPP=2", "VarMaxSPP=8",
                           "RadioButton4"}
            << "" << variant
            << QStringList{"-ascii", "-stat",     "-var", "0.5",  "2",   "8",  "-radio",
                           "50",     "-rsamples", "2",    "-res", "640", "480"};
        QTest::newRow("edited file field renders that file in its folder")
            << QStringList{} << "other place/b; $(x).rib" << defaults
            << QStringList{"-ascii", "-stat",     "-samples", "1",    "1",   "-radio",
                           "50",     "-rsamples", "2",        "-res", "320", "240"};
    }
    void doRender() {
        QFETCH(QStringList, actions);
        QFETCH(QString, file);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, args);
        ToolFixture fixture;
        QDir(fixture.toolDir()).mkpath("scenes");
        QDir(fixture.toolDir()).mkpath("other place");
        writeSettings("EnvVariables", {"BinPathEdit_Text=" + fixture.toolDir()});
        const QString document = fixture.path("scenes/a.rib");
        const QString target = file.isEmpty() ? document : fixture.path(file);

        ToolEnvironment env;
        ToolLauncher launcher(env);
        RecordingMonitor monitor;
        launcher.setMonitor(&monitor);
        TRenderForm form(launcher);
        form.FileNameEdit->setText(document);
        act(form, actions);
        if (!file.isEmpty())
            form.FileNameEdit->setText(target);
        form.show();
        form.OKButton->click();
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QVERIFY(!form.isVisible());

        SettingsStore s;
        QStringList actual;
        for (const QString& v : stored) {
            const QString name = v.section('=', 0, 0);
            actual << name + "=" + s.ReadString("RenderPrefs", name, "<missing>");
        }
        QCOMPARE(actual, stored);

        QTRY_COMPARE(monitor.outcomes.size(), 1);
        QCOMPARE(monitor.outcomes[0].exitCode, 0);
        QCOMPARE(fixture.args("rendrib"), args + QStringList{target});
        QCOMPARE(fixture.cwd("rendrib"), canonical(QFileInfo(target).path()));
        // A missing home setting gives the tools the tool folder as HOME.
        QCOMPARE(fixture.variable("rendrib", "HOME"), "HOME=" + fixture.toolDir());
        QCOMPARE(fixture.variable("rendrib", "SHADERS"), "SHADERS absent");
    }

    void cancelStoresNothing() {
        ToolEnvironment env;
        ToolLauncher launcher(env);
        RecordingMonitor monitor;
        launcher.setMonitor(&monitor);
        TRenderForm form(launcher);
        form.ResXEdit->setText("999");
        form.show();
        QTest::keyClick(&form, Qt::Key_Escape);
        QCOMPARE(form.result(), int(QDialog::Rejected));
        form.CancelButton->click();
        QVERIFY(!SettingsStore().SectionExists("RenderPrefs"));
        QVERIFY(monitor.texts.isEmpty());
    }

    void failedStoreKeepsDialogOpen() {
        // A file where the settings folder should be: the commit fails.
        QFile blocker(m_config.filePath("Brackenvale"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ToolEnvironment env;
        ToolLauncher launcher(env);
        RecordingMonitor monitor;
        launcher.setMonitor(&monitor);
        TRenderForm form(launcher);
        form.show();
        QVERIFY_THROWS_EXCEPTION(Error, form.DoRender());
        QVERIFY(form.isVisible());
        // Pressing "Render" says what failed and keeps the dialog open.
        QString shown;
        QTimer::singleShot(50, &form, [&shown] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->accept();
            }
        });
        form.OKButton->click();
        QVERIFY2(shown.contains("Brackenvale"), qPrintable(shown));
        QVERIFY(form.isVisible());
        QVERIFY(monitor.texts.isEmpty());
    }
};

QTEST_MAIN(TestRenderDialog)
#include "tst_renderdlg.moc"
