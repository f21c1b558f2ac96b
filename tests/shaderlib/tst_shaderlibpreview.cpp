// The shader library window's preview and snippet, end to end with the stand-in tools and
// ImageMagick's convert, in a real window.
#include "ColorPicker.h"
#include "MainForm.h"
#include "NumberSpinner.h"
#include "PreviewPicture.h"
#include "RecordingDialogs.h"
#include "ServicedMainForm.h"
#include "ShaderLib.h"
#include "ShaderLibFixture.h"
#include "TestSettings.h"
#include "ToolFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace lumenfold;
using namespace lumenfold::testsupport;

namespace {

// Presses Preview and returns once the preview it started has ended.
void preview(TShaderLibForm& form) {
    QSignalSpy ended(&form, &TShaderLibForm::previewEnded);
    form.PreviewButton->click();
    if (form.Previewing() && !ended.wait(30000))
        qWarning("the preview did not end");
}

} // namespace

class TestShaderLibPreview : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_config;
    ShaderFolders m_shaders;
    QStringList m_errors;
    QStringList m_openAnswers;
    QStringList m_openFilters;
    std::unique_ptr<ServicedMainForm> m_main;

    void useTools(const QString& toolDir, const QString& magickDir = {}) {
        writeSettings("EnvVariables", {"BinPathEdit_Text=" + toolDir,
                                       "ShaderPathEdit_Text=" + m_shaders.shaderPath(),
                                       "MagickPathEdit_Text=" + magickDir});
    }

    // A new window from the tool bar with the shader of that name in the first folder chosen.
    TShaderLibForm* openWith(const QString& name) {
        m_main->ShaderLibButton()->click();
        auto* form = qobject_cast<TShaderLibForm*>(m_main->ActiveChild()->widget());
        form->ShaderCB->showPopup();
        form->ShaderCB->hidePopup();
        choose(*form, name);
        return form;
    }

    // The place of the first listed shader of that name; -1 when none is listed.
    static int indexOf(const TShaderLibForm& form, const QString& name) {
        for (int i = 0; i < form.Shaders().size(); ++i) {
            if (form.Shaders().at(i).name == name)
                return i;
        }
        return -1;
    }
    // Chooses the first listed shader of that name, as a click in the list does, and returns
    // once the inspector it started has ended.
    static void choose(TShaderLibForm& form, const QString& name) {
        const int index = indexOf(form, name);
        QVERIFY(index >= 0);
        QSignalSpy inspected(&form, &TShaderLibForm::inspectionEnded);
        form.ShaderCB->setCurrentIndex(index);
        emit form.ShaderCB->activated(index);
        if (form.Inspecting())
            QVERIFY(inspected.wait(20000));
    }

    // Shiny plastic: Ks 1 and a red specular colour, on a lime base.
    TShaderLibForm* shinyPlastic() {
        TShaderLibForm* form = openWith("plastic");
        for (QWidget* w : form->Editors(ParamKind::Numeric)) {
            auto* spinner = static_cast<TNumberSpinner*>(w);
            // A rough highlight (specular() uses the exponent 8 / roughness) that the flat
            // faces of the cube show too.
            if (spinner->Caption() == "Ks")
                spinner->setPosition(1);
            if (spinner->Caption() == "roughness")
                spinner->setPosition(0.7);
        }
        static_cast<TColorPicker*>(form->Editors(ParamKind::Color).at(0))->setColor(Qt::red);
        return form;
    }

private slots:
    void initTestCase() {
        QString why;
        QVERIFY2(m_shaders.create(&why), qPrintable(why));
        QDir().mkpath(LUMENFOLD_TEST_OUTPUT_DIR);
    }

    void init() {
        startWithoutSettings(m_config.path());
        m_errors.clear();
        m_main = std::make_unique<ServicedMainForm>(
            std::make_unique<RecordingDialogs>(&m_errors, &m_openAnswers, &m_openFilters));
        m_main->resize(900, 700);
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    }

    void cleanup() { m_main.reset(); }

    void shapes_data() {
        QTest::addColumn<QString>("shape");
        QTest::newRow("sphere") << "Sphere1";
        QTest::newRow("cube") << "Cube1";
        QTest::newRow("plane") << "Plane1";
        QTest::newRow("cylinder") << "Cylinder1";
    }

    // The picture shown is the new one: the lime base colour, and the red highlight of the
    // shader's parameters, which is gone once Ks is set to 0 and the preview runs again.
    void shapes() {
        QFETCH(QString, shape);
        useTools(LUMENFOLD_TOOLS_DIR);
        TShaderLibForm* form = shinyPlastic();
        form->findChild<QAction*>(shape)->trigger();
        preview(*form);
        QCOMPARE(m_errors, QStringList());
        QCOMPARE(form->PreviewPGI->pixmap().size(), QSize(128, 96));
        const PictureCounts shiny = countColours(form->PreviewPGI->pixmap().toImage());

        for (QWidget* w : form->Editors(ParamKind::Numeric))
            static_cast<TNumberSpinner*>(w)->setPosition(0);
        preview(*form);
        QCOMPARE(m_errors, QStringList());
        const PictureCounts matte = countColours(form->PreviewPGI->pixmap().toImage());
        QVERIFY2(shiny.lime > 300, qPrintable(QString::number(shiny.lime)));
        QVERIFY2(shiny.red > 5 * matte.red + 1000,
                 qPrintable(QString("%1 against %2").arg(shiny.red).arg(matte.red)));
    }

    // The shape menu marks the shape in use, and a new shape renders the shader again; another
    // shader's choice takes the old picture away.
    void shapeMenuMarksAndRenders() {
        useTools(LUMENFOLD_TOOLS_DIR);
        TShaderLibForm* form = shinyPlastic();
        QVERIFY(form->Sphere1->isChecked());
        QVERIFY(form->PreviewPGI->pixmap().isNull()); // no preview before it is asked for
        preview(*form);
        const QImage sphere = form->PreviewPGI->pixmap().toImage();
        QVERIFY(!sphere.isNull());
        QSignalSpy rendered(form, &TShaderLibForm::previewEnded);
        form->Cube1->trigger();
        QVERIFY(form->Previewing());
        QVERIFY(rendered.wait(30000));
        QCOMPARE(m_errors, QStringList());
        QVERIFY(form->Cube1->isChecked() && !form->Sphere1->isChecked());
        QCOMPARE(form->PreviewShape(), 2);
        const QImage cube = form->PreviewPGI->pixmap().toImage();
        QVERIFY(!cube.isNull());
        QVERIFY(cube != sphere);
        choose(*form, "matte");
        QTRY_COMPARE(form->ShaderType(), "surface");
        QVERIFY(form->PreviewPGI->pixmap().isNull());
    }

    void screenshot() {
        useTools(LUMENFOLD_TOOLS_DIR);
        TShaderLibForm* form = shinyPlastic();
        form->BackgroundCB->setChecked(true);
        form->ShadowsCB->setChecked(true);
        preview(*form);
        QCOMPARE(m_errors, QStringList());
        QVERIFY(!form->PreviewPGI->pixmap().isNull());
        const QString path = LUMENFOLD_TEST_OUTPUT_DIR "/shader-library-preview.png";
        // The window as it paints itself now (a grab of the screen could still show the busy
        // window that was just closed).
        QVERIFY(m_main->grab().save(path));
        qInfo("screenshot: %s", qPrintable(path));
    }

    void failures_data() {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("message");
        QTest::newRow("renderer") << "rendrib"
                                  << "The preview could not be rendered: rendrib ended with "
                                     "exit code 3.";
        QTest::newRow("converter") << "convert"
                                   << "The preview picture could not be converted: convert "
                                      "ended with exit code 3.";
    }

    // A failing tool is reported and the view is left empty, not showing the last picture.
    void failures() {
        QFETCH(QString, failing);
        QFETCH(QString, message);
        useTools(LUMENFOLD_TOOLS_DIR);
        TShaderLibForm* form = openWith("plastic");
        preview(*form);
        QVERIFY(!form->PreviewPGI->pixmap().isNull());

        ToolFixture fixture;
        fixture.writeTool("convert");
        fixture.setFile(failing + ".exit", "3");
        if (failing == "rendrib")
            useTools(fixture.toolDir());
        else
            useTools(LUMENFOLD_TOOLS_DIR, fixture.toolDir());
        form->ShaderCB->showPopup(); // the list refresh reads the folders again
        form->ShaderCB->hidePopup();
        form->ShaderCB->setCurrentIndex(indexOf(*form, "plastic"));
        preview(*form);
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors.first().startsWith(message), qPrintable(m_errors.first()));
        QVERIFY(form->PreviewPGI->pixmap().isNull());
    }

    void noShaderChosen() {
        useTools(LUMENFOLD_TOOLS_DIR);
        m_main->ShaderLibButton()->click();
        auto* form = qobject_cast<TShaderLibForm*>(m_main->ActiveChild()->widget());
        preview(*form);
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors.first().startsWith("No shader is chosen"), qPrintable(m_errors.first()));
    }

    // The snippet of the chosen displacement shader with its defaults, CR LF after every line.
    void copySource() {
        useTools(LUMENFOLD_TOOLS_DIR);
        TShaderLibForm* form = openWith("dented");
        form->TrueDisplaceCB->setChecked(true);
        form->CopySourceButton->click();
        QCOMPARE(form->CopySourceButton->objectName(), "CopySiurceButton");
        QCOMPARE(m_errors, QStringList());
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QString("Attribute \"render\" \"truedisplacement\" 1\r\n"
                         "Declare \"Km\" \"float\"\r\n"
                         "Declare \"frequency\" \"float\"\r\n"
                         "Declare \"space\" \"string\"\r\n"
                         "Declare \"offset\" \"point\"\r\n"
                         "Displacement \"dented\" \"Km\" 1 \"frequency\" 2 \"space\" \"shader\" "
                         "\"offset\" [0 0 -0.5]\r\n"
                         "Color [ 0 1 0 ]\r\n"
                         "Opacity [ 1 1 1 ]\r\n"));
    }
};

QTEST_MAIN(TestShaderLibPreview)
#include "tst_shaderlibpreview.moc"
