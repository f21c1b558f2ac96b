#include "BusyIndicator.h"
#include "CaptionedBoxes.h"
#include "MainForm.h"
#include "NumberSpinner.h"
#include "ServicedMainForm.h"
#include "SettingsStore.h"
#include "ShaderLib.h"
#include "ShaderLibFixture.h"
#include "TestSettings.h"
#include "ToolFixture.h"
#include "ToolOutputPane.h"
#include "ToolchainProfile.h"
#include "TsColorButton.h"
#include "UserDialogs.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace lumenfold;
using namespace lumenfold::testsupport;

namespace {

class NoDialogs : public UserDialogs {
public:
    explicit NoDialogs(QStringList* errors)
        : m_errors(errors) {}
    void showError(QWidget*, const QString& message, const QString&) override {
        *m_errors << message;
    }
    QString getOpenFileName(QWidget*, const QString&, const QString&) override { return {}; }

private:
    QStringList* m_errors;
};

// Which of the sheets "Numeric", "Colors", "Strings", "Points" are shown.
QList<bool> shownSheets(const TShaderLibForm& form) {
    QList<bool> shown;
    for (int i = 0; i < form.PrefsTab->count(); ++i)
        shown << form.PrefsTab->isTabVisible(i);
    return shown;
}

TShaderLibForm* openFromToolBar(TMainForm& main) {
    main.ShaderLibButton()->click();
    QMdiSubWindow* child = main.ActiveChild();
    return child ? qobject_cast<TShaderLibForm*>(child->widget()) : nullptr;
}

void dropDown(TShaderLibForm& form) {
    form.ShaderCB->showPopup();
    form.ShaderCB->hidePopup();
}

// Chooses the shader and returns once the inspector it started has ended.
void choose(TShaderLibForm& form, int index) {
    QSignalSpy ended(&form, &TShaderLibForm::inspectionEnded);
    form.ShaderCB->setCurrentIndex(index);
    emit form.ShaderCB->activated(index);
    if (form.Inspecting())
        QVERIFY(ended.wait(20000));
}

QStringList listed(const TShaderLibForm& form) {
    QStringList names;
    for (int i = 0; i < form.ShaderCB->count(); ++i)
        names << form.ShaderCB->itemText(i);
    return names;
}

} // namespace

class TestShaderLibForm : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_config;
    ShaderFolders m_shaders;
    QStringList m_errors;
    std::unique_ptr<ServicedMainForm> m_main;

    void useTools(const QString& toolDir, const QString& shaderPath) {
        writeSettings(QStringLiteral("EnvVariables"),
                      {"BinPathEdit_Text=" + toolDir, "ShaderPathEdit_Text=" + shaderPath});
    }

private slots:
    void initTestCase() {
        QString why;
        QVERIFY2(m_shaders.create(&why), qPrintable(why));
    }

    void init() {
        startWithoutSettings(m_config.path());
        m_errors.clear();
        m_main = std::make_unique<ServicedMainForm>(std::make_unique<NoDialogs>(&m_errors));
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    }

    void cleanup() { m_main.reset(); }

    void newWindow() {
        TShaderLibForm* form = openFromToolBar(*m_main);
        QVERIFY(form);
        QCOMPARE(m_main->ActiveChild()->windowTitle(), "shader library");
        QCOMPARE(form->size(), QSize(519, 463));
        QCOMPARE(shownSheets(*form), (QList<bool>{false, true, false, false}));
        QCOMPARE(form->PrefsTab->currentWidget(), form->ColorSheet);
        QCOMPARE(form->ShaderType(), QString());
        QCOMPARE(form->ShaderCB->count(), 0);
        QCOMPARE(form->Parameters(), ShaderParameters());
        QCOMPARE(form->BaseColButton->PickedColor(), QColor(0, 255, 0));
        QCOMPARE(form->BaseOpacButton->PickedColor(), QColor(Qt::white));
        QCOMPARE(form->VolumeTypeIndex(), 0);
        QCOMPARE(form->PreviewShape(), 1);
        QVERIFY(m_errors.isEmpty());

        // Each press opens one more.
        QVERIFY(openFromToolBar(*m_main) != form);
        QCOMPARE(m_main->findChild<QMdiArea*>()->subWindowList().size(), 2);
    }

    // The list: folder by folder, sorted without regard to case, a name in both folders twice,
    // A.SLC as it stands, my.slc.old left out.
    void list() {
        useTools(LUMENFOLD_TOOLS_DIR, m_shaders.shaderPath() + ";");
        TShaderLibForm* form = openFromToolBar(*m_main);
        dropDown(*form);
        // The two plastics say which folder each comes from; the tool tip names the file.
        QCOMPARE(listed(*form), (QStringList{"A.SLC", "matte", "metal", "plastic (sh1)", "warmspot",
                                             "dented", "plastic (sh2)"}));
        QCOMPARE(form->ShaderCB->itemData(6, Qt::ToolTipRole).toString(),
                 m_shaders.path("sh2/plastic.slc"));
        QCOMPARE(form->Shaders().at(3).path(), m_shaders.path("sh1/plastic"));
        QCOMPARE(form->Shaders().at(6).path(), m_shaders.path("sh2/plastic"));
        QCOMPARE(form->ShaderCB->currentIndex(), -1);
        QVERIFY(m_errors.isEmpty());
    }

    void aMissingFolderIsReportedOnce() {
        useTools(LUMENFOLD_TOOLS_DIR, m_shaders.path("missing") + ";" + m_shaders.path("sh2"));
        TShaderLibForm* form = openFromToolBar(*m_main);
        dropDown(*form);
        QCOMPARE(listed(*form), (QStringList{"dented", "plastic"}));
        QVERIFY2(m_main->statusBar()->currentMessage().contains(m_shaders.path("missing")),
                 qPrintable(m_main->statusBar()->currentMessage()));
        QVERIFY(m_errors.isEmpty());
    }

    // Choosing a shader runs the stand-in slctell and shows the source's defaults.
    void choose_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("parameters");
        QTest::addColumn<QList<bool>>("sheets");
        QTest::newRow("plastic") << 3 << "surface"
                                 << QStringList{"Numeric Ka 1", "Numeric Kd 0.5", "Numeric Ks 0.5",
                                                "Numeric roughness 0.1",
                                                "Color specularcolor 255 255 255"}
                                 << QList<bool>{true, true, false, false};
        QTest::newRow("warmspot: points, and no editor for an output parameter")
            << 4 << "light"
            << QStringList{"Numeric intensity 1",        "Color lightcolor 255 217 153",
                           "Point from [0 0 0]",         "Point to [0 0 1]",
                           "Numeric coneangle 0.523599", "Numeric conedeltaangle 0.0872665",
                           "Numeric beamdistribution 2"}
            << QList<bool>{true, true, false, true};
        QTest::newRow("dented from the second folder")
            << 5 << "displacement"
            << QStringList{"Numeric Km 1", "Numeric frequency 2", "String space [shader]",
                           "Point offset [0 0 -0.5]"}
            << QList<bool>{true, true, true, true};
    }
    void choose() {
        QFETCH(int, index);
        QFETCH(QString, type);
        QFETCH(QStringList, parameters);
        QFETCH(QList<bool>, sheets);
        useTools(LUMENFOLD_TOOLS_DIR, m_shaders.shaderPath());
        TShaderLibForm* form = openFromToolBar(*m_main);
        dropDown(*form);
        ::choose(*form, 0); // A.SLC: a shader the inspector cannot find, chosen first
        ::choose(*form, index);

        QCOMPARE(form->ShaderType(), type);
        // A screen reader hears the caption and the type itself.
        QAccessibleInterface* typeLabel =
            QAccessible::queryAccessibleInterface(form->ShaderTypeLabel);
        QCOMPARE(typeLabel->text(QAccessible::Name), "Shader type");
        QCOMPARE(typeLabel->text(QAccessible::Description), type);
        QCOMPARE(Describe(form->Parameters()), parameters);
        QCOMPARE(shownSheets(*form), sheets);
        QVERIFY(form->ShaderMessageLabel->isHidden());
        const QList<QWidget*> numbers = form->Editors(ParamKind::Numeric);
        QCOMPARE(numbers.at(0)->pos(), QPoint(6, 8));
        QCOMPARE(numbers.at(1)->pos(), QPoint(170, 8));
        QCOMPARE(numbers.at(0)->height(), 18);
        const QList<QWidget*> colours = form->Editors(ParamKind::Color);
        if (!colours.isEmpty())
            QCOMPARE(colours.at(0)->pos(), QPoint(6, 8));
        QCOMPARE(qobject_cast<TNumberSpinner*>(numbers.at(0))->Min(), -255.f);
        QCOMPARE(qobject_cast<TNumberSpinner*>(numbers.at(0))->Step(), 0.001f);
        QVERIFY2(m_main->ToolOutput().text().contains("/slctell " +
                                                      form->Shaders().at(index).path() + " > "),
                 qPrintable(m_main->ToolOutput().text()));
        QVERIFY(m_errors.isEmpty());

        // An edited value is what the window hands out.
        auto* spinner = qobject_cast<TNumberSpinner*>(numbers.at(0));
        spinner->setPosition(0.25f);
        QCOMPARE(form->Parameters().at(0).number, 0.25f);
        QCOMPARE(form->Parameters().at(0).defaultText, parameters.at(0).section(u' ', 2));
    }

    // The inspector fails: its own words in the window, the previous editors gone.
    void inspectorFailure() {
        useTools(LUMENFOLD_TOOLS_DIR, m_shaders.shaderPath());
        TShaderLibForm* form = openFromToolBar(*m_main);
        dropDown(*form);
        ::choose(*form, 3);
        QCOMPARE(form->Parameters().size(), 5);
        ::choose(*form, 0);
        QCOMPARE(form->Parameters(), ShaderParameters());
        QCOMPARE(form->ShaderType(), QString());
        QCOMPARE(shownSheets(*form), (QList<bool>{false, true, false, false}));
        QVERIFY(!form->ShaderMessageLabel->isHidden());
        QVERIFY2(form->ShaderMessageLabel->text().contains("slctell: no compiled shader"),
                 qPrintable(form->ShaderMessageLabel->text()));
        QVERIFY(m_errors.isEmpty());
    }

    // A report the parse stops in: the message, and the editors built before it stay.
    void parseFailureKeepsEarlierEditors() {
        ToolFixture tools;
        tools.writeTool("slctell");
        tools.setFile("slctell.stdout", "surface \"x\"\n"
                                        "    \"Ks\" \"uniform float\"\n"
                                        "\t\tDefault value: 0.5\n"
                                        "    \"p\" \"uniform point\"\n"
                                        "\t\tDefault value: [1 2]\n"
                                        "\n");
        useTools(tools.toolDir(), m_shaders.shaderPath());
        TShaderLibForm* form = openFromToolBar(*m_main);
        dropDown(*form);
        ::choose(*form, 1);
        QCOMPARE(m_errors, QStringList{"List index out of bounds (2)"});
        QCOMPARE(Describe(form->Parameters()), QStringList{"Numeric Ks 0.5"});
        QCOMPARE(form->ShaderType(), "surface");
        QCOMPARE(tools.args("slctell"), QStringList{m_shaders.path("sh1/matte")});
        QCOMPARE(tools.variable("slctell", "SHADERS"), "SHADERS=" + m_shaders.shaderPath());
    }

    // Another toolchain: its compiled shaders listed, its inspector run with its shader path
    // variable, its report read; its missing-shader answers (on standard output with exit code 0,
    // or on standard error with exit code 1) said as errors, never as a shader without parameters.
    void anotherToolchain_data() {
        QTest::addColumn<QString>("toolchain");
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QByteArray>("errorOutput");
        QTest::addColumn<QByteArray>("exitCode");
        QTest::addColumn<QStringList>("parameters");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QString>("message"); // what the window says in place of the editors
        QTest::newRow("aqsis plastic")
            << "aqsis"
            << QByteArray("surface \"plastic.slx\"\n"
                          "    \"Ks\" \"parameter uniform float\"\n\t\tDefault value: 0.5\n"
                          "    \"from\" \"parameter uniform point\"\n"
                          "\t\tDefault value: \"current\" [0 0 -0.5]")
            << QByteArray() << QByteArray("0")
            << QStringList{"Numeric Ks 0.5", "Point from [0 0 -0.5]"} << QStringList{} << "";
        QTest::newRow("aqsis missing shader")
            << "aqsis" << QByteArray("ERROR - could not read shader file\n") << QByteArray()
            << QByteArray("0") << QStringList{}
            << QStringList{"The shader inspector did not describe the shader: ERROR - could "
                           "not read shader file"}
            << "";
        QTest::newRow("pixie plastic in reverse order")
            << "pixie"
            << QByteArray("surface \"plastic\"\n"
                          "\t\"roughness\" \"uniform float\"\n\t\tDefault value: 0.1 \n"
                          "\t\"Ks\" \"uniform float\"\n\t\tDefault value: 0.5 \n")
            << QByteArray() << QByteArray("0")
            << QStringList{"Numeric Ks 0.5", "Numeric roughness 0.1"} << QStringList{} << "";
        QTest::newRow("pixie missing shader")
            << "pixie" << QByteArray() << QByteArray("Failed to find shader \"plastic\"\n")
            << QByteArray("1") << QStringList{} << QStringList{}
            << "sdrinfo could not describe {folder}/plastic:\nFailed to find shader \"plastic\"";
    }

    void anotherToolchain() {
        QFETCH(QString, toolchain);
        QFETCH(QByteArray, report);
        QFETCH(QByteArray, errorOutput);
        QFETCH(QByteArray, exitCode);
        QFETCH(QStringList, parameters);
        QFETCH(QStringList, errors);
        QFETCH(QString, message);
        const ToolchainProfile& profile = *ToolchainCatalog::builtIn().find(toolchain);
        const QString inspector = profile.inspect.program();
        const QString extension = profile.compiledExtension;
        ToolFixture tools;
        tools.writeTool(inspector);
        tools.setFile(inspector + ".stdout", report);
        tools.setFile(inspector + ".stderr", errorOutput);
        tools.setFile(inspector + ".exit", exitCode);
        QTemporaryDir folder;
        for (const QString& name :
             {"plastic" + extension, QString("matte.slc"), "Glow" + extension.toUpper()})
            QVERIFY(QFile(folder.filePath(name)).open(QIODevice::WriteOnly));
        writeSettings(QStringLiteral("EnvVariables"),
                      {"BinPathEdit_Text=" + tools.toolDir(),
                       "ShaderPathEdit_Text=" + folder.path() + ";/nowhere-else",
                       "ToolchainCB_Text=" + toolchain});
        TShaderLibForm* form = openFromToolBar(*m_main);
        dropDown(*form);
        QCOMPARE(listed(*form), QStringList({"Glow" + extension.toUpper(), "plastic"}));
        ::choose(*form, 1);
        QCOMPARE(tools.args(inspector), QStringList{folder.filePath("plastic")});
        QCOMPARE(tools.variable(inspector, profile.shaderPathVariable),
                 profile.shaderPathVariable + "=" + folder.path() + ":/nowhere-else" +
                     (profile.shaderPathDefault.isEmpty() ? QString()
                                                          : ":" + profile.shaderPathDefault));
        QCOMPARE(Describe(form->Parameters()), parameters);
        QCOMPARE(form->ShaderType(), parameters.isEmpty() ? QString() : "surface");
        QCOMPARE(m_errors, errors);
        QCOMPARE(form->ShaderMessageLabel->isHidden(), message.isEmpty());
        if (!message.isEmpty())
            QCOMPARE(form->ShaderMessageLabel->text(),
                     QString(message).replace("{folder}", folder.path()));
    }

    // While the inspector runs the window keeps working but takes no second selection; Cancel
    // in the busy indicator ends the run.
    void noSecondRunWhileInspecting() {
        ToolFixture tools;
        tools.writeTool("slctell");
        tools.setFile("slctell.hang", "");
        useTools(tools.toolDir(), m_shaders.shaderPath());
        m_main->Services().Launcher().setKillDelay(50);
        TShaderLibForm* form = openFromToolBar(*m_main);
        dropDown(*form);
        QSignalSpy ended(form, &TShaderLibForm::inspectionEnded);
        form->ShaderCB->setCurrentIndex(1);
        emit form->ShaderCB->activated(1);
        QVERIFY(form->Inspecting());
        QVERIFY(!form->ShaderCB->isEnabled());
        emit form->ShaderCB->activated(2); // refused: the run goes on alone
        QTest::keyClicks(form->ResXEdit, "7");
        QVERIFY(form->ResXEdit->text().endsWith("7"));
        const QString shown = m_main->Busy().label()->text();
        QVERIFY2(shown.contains("slctell"), qPrintable(shown));
        QVERIFY(m_main->Busy().isVisible());
        m_main->Busy().cancelButton()->click();
        QVERIFY(ended.wait(20000));
        QVERIFY(form->ShaderCB->isEnabled());
        QVERIFY(!m_main->Busy().isVisible());
        QCOMPARE(m_main->ToolOutput().text().count("/slctell "), 1);
        QVERIFY(!form->ShaderMessageLabel->isHidden());
    }

    // Closing the window while its tool runs ends the tool (killed, as it ignores SIGTERM) and
    // nothing of the run reaches the closed window.
    void closingDuringARun_data() {
        QTest::addColumn<QString>("hanging");
        QTest::newRow("inspector") << "slctell";
        QTest::newRow("preview") << "rendrib";
    }
    void closingDuringARun() {
        QFETCH(QString, hanging);
        ToolFixture tools;
        // The real inspector, so that the preview has a shader to render.
        QVERIFY(QFile::link(LUMENFOLD_TOOLS_DIR "/slctell", tools.path("slctell")));
        if (hanging == "slctell") {
            QFile::remove(tools.path("slctell"));
            tools.writeTool("slctell");
        }
        tools.setFile(hanging + ".hang", "");
        useTools(tools.toolDir(), m_shaders.shaderPath());
        m_main->Services().Launcher().setKillDelay(50);
        TShaderLibForm* form = openFromToolBar(*m_main);
        dropDown(*form);
        if (hanging == "slctell") {
            form->ShaderCB->setCurrentIndex(1);
            emit form->ShaderCB->activated(1);
            QVERIFY(form->Inspecting());
        } else {
            int plastic = 0;
            while (plastic < form->Shaders().size() && form->Shaders().at(plastic).name != "plastic")
                ++plastic;
            ::choose(*form, plastic);
            QCOMPARE(form->ShaderType(), "surface");
            form->PreviewButton->click();
            QVERIFY(form->Previewing());
        }
        QTRY_VERIFY(QFile::exists(tools.path(hanging + ".record")));
        QPointer<TShaderLibForm> closed(form);
        m_main->ActiveChild()->close();
        QTRY_VERIFY(!closed);
        QTRY_VERIFY2(m_main->ToolOutput().text().contains("Cancelled"),
                     qPrintable(m_main->ToolOutput().text()));
        QTRY_VERIFY(!m_main->Busy().isVisible());
        QCOMPARE(m_errors, QStringList());
    }

    // The preview settings are stored on close and read back by the next window; the base
    // colours, the volume type and the shape start afresh.
    void previewSettingsStored() {
        TShaderLibForm* form = openFromToolBar(*m_main);
        form->ResXEdit->setText("320");
        form->AmbientIntensityEdit->setText("0.5");
        form->ShadowsCB->setChecked(true);
        form->TrueDisplaceCB->setChecked(true);
        form->Cube1->trigger();
        QCOMPARE(form->PreviewShape(), 2);
        form->BaseColButton->setPickedColor(Qt::red);
        m_main->CloseChild();
        QTRY_VERIFY(m_main->findChild<QMdiArea*>()->subWindowList().isEmpty());
        {
            SettingsStore store;
            QCOMPARE(store.ReadString("ShaderLib", "ResXEdit_Text", ""), "320");
            QCOMPARE(store.ReadString("ShaderLib", "ShadowsCB_Checked", ""), "True");
        }

        form = openFromToolBar(*m_main);
        QCOMPARE(form->ResXEdit->text(), "320");
        QCOMPARE(form->ResYEdit->text(), "120");
        QCOMPARE(form->AmbientIntensityEdit->text(), "0.5");
        QVERIFY(form->ShadowsCB->isChecked());
        QVERIFY(form->TrueDisplaceCB->isChecked());
        QVERIFY(!form->BackgroundCB->isChecked());
        QCOMPARE(form->PreviewShape(), 1);
        QCOMPARE(form->BaseColButton->PickedColor(), QColor(0, 255, 0));
        QVERIFY(m_errors.isEmpty());
    }
};

QTEST_MAIN(TestShaderLibForm)
#include "tst_shaderlibform.moc"
