#include "PreviewRun.h"

#include "Error.h"
#include "PreviewPicture.h"
#include "PreviewToEnd.h"
#include "ShaderParameterRows.h"
#include "TestFiles.h"
#include "ToolEnvironment.h"
#include "ToolFixture.h"
#include "ToolRunner.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace lumenfold;
using lumenfold::testsupport::RunPreview;
using lumenfold::testsupport::tryWriteAll;

namespace {

PreviewJob job(const QString& tempFolder, int shape = SphereShape) {
    PreviewJob j;
    j.toolDir = LUMENFOLD_TOOLS_DIR;
    j.tempFolder = tempFolder;
    j.shader = {"surface",
                "plastic",
                InteriorCall,
                // A rough highlight (specular() uses the exponent 8 / roughness) that the flat
                // faces of the cube show too.
                {numericParam("Ks", 1), numericParam("roughness", 1),
                 colorParam("specularcolor", 255, 0, 0)}};
    j.settings.PreviewShape = shape;
    return j;
}

// Leaves pictures of an earlier preview, which no failed preview may pass off as its own.
void leaveOldPictures(const QString& folder) {
    QVERIFY(tryWriteAll(folder + "/shadtemp.tif", "old picture"));
    QVERIFY(tryWriteAll(folder + "/shadtemp.jpg", "old picture"));
}

// Presses Cancel as soon as the wait for a tool begins.
class CancellingIndicator : public WaitIndicator {
public:
    void waitStarted(ToolRunner& runner) override { runner.cancel(); }
    void waitEnded(ToolRunner&) override {}
};

} // namespace

class TestPreviewRun : public QObject {
    Q_OBJECT

private slots:
    void shapes_data();
    void shapes();
    void failures_data();
    void failures();
    void cancelled();
    void otherToolchains_data();
    void otherToolchains();
};

void TestPreviewRun::shapes_data() {
    QTest::addColumn<int>("shape");
    QTest::newRow("sphere") << int(SphereShape);
    QTest::newRow("cube") << int(CubeShape);
    QTest::newRow("plane") << int(PlaneShape);
    QTest::newRow("cylinder") << int(CylinderShape);
}

// The stand-in renderer and ImageMagick's convert make a new picture: the lime base colour
// shows, and so does the shader's parameter (a red highlight that is gone with Ks at 0).
void TestPreviewRun::shapes() {
    QFETCH(int, shape);
    QTemporaryDir temp;
    leaveOldPictures(temp.path());
    ToolEnvironment environment;
    ToolLauncher launcher(environment);
    RecordingMonitor monitor;
    launcher.setMonitor(&monitor);

    const QString jpeg = RunPreview(launcher, job(temp.path(), shape));
    QCOMPARE(jpeg, temp.filePath("shadtemp.jpg"));
    QCOMPARE(monitor.texts.size(), 2);
    QCOMPARE(monitor.texts[0], QString(LUMENFOLD_TOOLS_DIR) +
                                   "/rendrib -samples 1 1 -res 160 120 -pos 300 200 " +
                                   temp.filePath("shadtemp.rib"));
    QVERIFY(monitor.texts[1].startsWith("convert -quality 100 "));
    const QImage picture(jpeg);
    QCOMPARE(picture.size(), QSize(160, 120));
    const PictureCounts shiny = countColours(picture);

    PreviewJob dull = job(temp.path(), shape);
    dull.shader.parameters = {numericParam("Ks", 0), numericParam("roughness", 1)};
    const PictureCounts matte = countColours(QImage(RunPreview(launcher, dull)));
    QVERIFY2(matte.lime > 500, qPrintable(QString::number(matte.lime)));
    QVERIFY2(shiny.red > 5 * matte.red + 1000,
             qPrintable(QString("%1 against %2").arg(shiny.red).arg(matte.red)));
}

void TestPreviewRun::failures_data() {
    QTest::addColumn<QString>("renderer"); // real, fixture, missing
    QTest::addColumn<QString>("rendererExit");
    QTest::addColumn<QString>("converter"); // path, fixture
    QTest::addColumn<QString>("converterExit");
    QTest::addColumn<QString>("message");
    QTest::newRow("renderer cannot start")
        << "missing"
        << ""
        << "path"
        << ""
        << "The preview could not be rendered: rendrib could not be started.";
    QTest::newRow("renderer fails")
        << "fixture"
        << "3"
        << "path"
        << ""
        << "The preview could not be rendered: rendrib ended with exit code 3.";
    QTest::newRow("renderer leaves no picture")
        << "fixture"
        << "0"
        << "path"
        << ""
        << "The preview could not be rendered: rendrib left no picture";
    QTest::newRow("converter fails")
        << "real"
        << ""
        << "fixture"
        << "1"
        << "The preview picture could not be converted: convert ended with exit code 1.";
    QTest::newRow("converter leaves no picture")
        << "real"
        << ""
        << "fixture"
        << "0"
        << "The preview picture could not be converted: convert left no picture";
}

// Each failure is reported, and no picture of the earlier preview is left to be shown.
void TestPreviewRun::failures() {
    QFETCH(QString, renderer);
    QFETCH(QString, rendererExit);
    QFETCH(QString, converter);
    QFETCH(QString, converterExit);
    QFETCH(QString, message);
    QTemporaryDir temp;
    leaveOldPictures(temp.path());
    ToolFixture fixture;
    fixture.writeTool("convert");
    fixture.setFile("rendrib.exit", rendererExit.toUtf8());
    fixture.setFile("convert.exit", converterExit.toUtf8());
    PreviewJob j = job(temp.path());
    if (renderer == "fixture")
        j.toolDir = fixture.toolDir();
    else if (renderer == "missing")
        j.toolDir = fixture.path("no such folder");
    if (converter == "fixture")
        j.magickDir = fixture.toolDir();
    ToolEnvironment environment;
    ToolLauncher launcher(environment);
    try {
        RunPreview(launcher, j);
        QFAIL("the preview was reported as done");
    } catch (const Error& error) {
        QVERIFY2(error.message().startsWith(message), qPrintable(error.message()));
    }
    QVERIFY(!QFile::exists(temp.filePath("shadtemp.jpg")));
    if (renderer != "real")
        QVERIFY(!QFile::exists(temp.filePath("shadtemp.tif")));
}

void TestPreviewRun::cancelled() {
    QTemporaryDir temp;
    leaveOldPictures(temp.path());
    ToolFixture fixture;
    fixture.setFile("rendrib.hang", "");
    PreviewJob j = job(temp.path());
    j.toolDir = fixture.toolDir();
    ToolEnvironment environment;
    ToolLauncher launcher(environment);
    launcher.setKillDelay(100);
    CancellingIndicator indicator;
    launcher.setWaitIndicator(&indicator);
    try {
        RunPreview(launcher, j);
        QFAIL("the preview was reported as done");
    } catch (const Error& error) {
        QCOMPARE(error.message(), QString("The preview could not be rendered: rendrib was "
                                          "cancelled."));
    }
    QVERIFY(!QFile::exists(temp.filePath("shadtemp.jpg")));
}

void TestPreviewRun::otherToolchains_data() {
    QTest::addColumn<QString>("toolchain");
    QTest::addColumn<QStringList>("args"); // RIB and PREAMBLE stand for the run's files
    QTest::addColumn<QString>("variable");
    QTest::newRow("aqsis: options")
        << "aqsis" << QStringList{"-res", "200", "150", "--option=PixelSamples 2 3", "RIB"}
        << "AQSIS_SHADER_PATH=/s/a:/s/b:&";
    QTest::newRow("pixie: a preamble")
        << "pixie" << QStringList{"PREAMBLE", "RIB"} << "SHADERS=/s/a:/s/b";
    QTest::newRow("3delight") << "3delight" << QStringList{"PREAMBLE", "RIB"}
                              << "DL_SHADERS_PATH=/s/a:/s/b:$DELIGHT/shaders";
    QTest::newRow("prman") << "prman" << QStringList{"PREAMBLE", "RIB"}
                           << "RMAN_SHADERPATH=/s/a:/s/b:@";
}

// Another toolchain's renderer renders the preview scene to its picture file, with the preview's
// resolution and samples and the toolchain's shader path variable.
void TestPreviewRun::otherToolchains() {
    QFETCH(QString, toolchain);
    QFETCH(QStringList, args);
    QFETCH(QString, variable);
    const ToolchainProfile& profile = *ToolchainCatalog::builtIn().find(toolchain);
    QTemporaryDir temp;
    ToolFixture fixture;
    const QString renderer = profile.render.program();
    fixture.writeTool(renderer);
    PreviewJob j = job(temp.path());
    j.toolDir = fixture.toolDir();
    j.toolchain = toolchain;
    j.shaderPath = "/s/a;/s/b;";
    j.settings.ResX = "200";
    j.settings.ResY = "150";
    j.settings.FixedSamples = "2";
    j.settings.FixedPixels = "3";
    ToolEnvironment environment;
    ToolLauncher launcher(environment);
    try {
        RunPreview(launcher, j);
        QFAIL("the fixture renderer leaves no picture");
    } catch (const Error& error) {
        QVERIFY2(error.message().startsWith("The preview could not be rendered: " + renderer +
                                            " left no picture"),
                 qPrintable(error.message()));
    }
    const QStringList got = fixture.args(renderer);
    QStringList expected;
    for (const QString& a : args)
        expected << (a == "RIB"        ? temp.filePath("shadtemp.rib")
                     : a == "PREAMBLE" ? got.value(expected.size())
                                       : a);
    QCOMPARE(got, expected);
    QCOMPARE(fixture.cwd(renderer), canonical(temp.path()));
    QCOMPARE(fixture.variable(renderer, variable.section('=', 0, 0)), variable);
    // REYES renderers shade micropolygons of ShadingRate pixels: fine ones, or the shape is
    // faceted.
    QVERIFY(lumenfold::testsupport::readAll(temp.filePath("shadtemp.rib"))
                .contains("\r\nShadingRate 1\r\n"));
    if (args.contains("PREAMBLE")) {
        QFile preamble(got.first());
        QVERIFY(preamble.open(QIODevice::ReadOnly));
        QVERIFY(preamble.readAll().endsWith("Format 200 150 1\nPixelSamples 2 3\n"));
    }

    // Settings that are no numbers never become RIB text of their own.
    j.settings.ResX = "200\nWorldBegin";
    if (profile.render.uses("preamble"))
        QVERIFY_THROWS_EXCEPTION(Error, RunPreview(launcher, j));
}

QTEST_GUILESS_MAIN(TestPreviewRun)
#include "tst_previewrun.moc"
