#include "PreviewScene.h"
#include "ShaderCall.h"
#include "ShaderParameterRows.h"

#include "Error.h"
#include "TestFiles.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace lumenfold;
using lumenfold::testsupport::readAll;

Q_DECLARE_METATYPE(lumenfold::ShaderChoice)
Q_DECLARE_METATYPE(lumenfold::PreviewSettings)

namespace {

QByteArray crlf(QByteArray lines) {
    return lines.replace("\n", "\r\n");
}

const QByteArray kHead =
    "##RenderMan RIB-Structure 1.1\n"
    "Display \"shadtemp.tif\" \"file\" \"rgba\"\n"
    "Projection \"perspective\" \"fov\" 40\n"
    "ShadingRate 1E2\n"
    "Transform [ 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0.5 1 ]\n"
    "WorldBegin\n"
    "Sides 2\n"
    "LightSource \"ambientlight\" 1 \"intensity\" 0.2 \"lightcolor\" [ 1 1 1 ]\n";

const QByteArray kShadows = "Attribute \"light\" \"shadows\" \"on\"\n";

const QByteArray kPointLights = "LightSource \"pointlight\" 2 \"intensity\" 81 \"lightcolor\" "
                                "[ 1 1 1 ] \"from\" [ -3 3 -2 ] \"to\" [ 0 0 0 ]\n"
                                "LightSource \"pointlight\" 3 \"intensity\" 51 \"lightcolor\" "
                                "[ 1 1 1 ] \"from\" [ 3 -3 -2 ] \"to\" [ 0 0 0 ]\n";

const QByteArray kLimeOnWhite = "Color [ 0 1 0 ]\n"
                                "Opacity [ 1 1 1 ]\n";

const QByteArray kObjectStart = "AttributeBegin\n"
                                "Attribute \"identifier\" \"name\" \"wombat\"\n"
                                "Declare \"casts_shadows\" \"string\"\n"
                                "Attribute \"render\" \"casts_shadows\" \"shade\"\n";

const QByteArray kSphere = "Translate 0 0 3.1\n"
                           "Rotate -90 1 0 0\n"
                           "Rotate 1.8E2 0 0 1\n"
                           "Rotate 1.8E2 0 1 0\n"
                           "Sphere 1 -1 1 3.6E2\n";

const QByteArray kCube =
    "Translate 0 0.2 5\n"
    "Rotate -35 1 0 0\n"
    "Rotate 45 0 1 0\n"
    "TextureCoordinates 0 0 0.5 0 0.5 0.5 0 0.5\n"
    "PointsPolygons\t[ 4 4 4 4 4 4 ]\n"
    "\t[ 2 0 1 3 4 0 2 5 5 2 3 6 6 3 1 7 4 5 6 7 0 4 7 1 ]\n"
    "\t \"P\" [ -1 -1 -1 -1 -1 1 1 -1 -1 1 -1 1 -1 1 -1 1 1 -1 1 1 1 -1 1 1 ]\n";

const QByteArray kPlane = "Translate 0 0 4\n"
                          "Rotate -90 1 0 0\n"
                          "Translate 0 0 -0.8\n"
                          "Patch \"bilinear\"\t \"P\" [-2 0 3   2 0 3  -2 0 -2  2 0 -2]\n";

const QByteArray kCylinder = "Translate 0 0.1 4.1\n"
                             "Rotate -1.3E2 1 0 0\n"
                             "Disk 1 1 3.6E2\n"
                             "Cylinder 1 -1 1 3.6E2\n";

const QByteArray kBackground =
    "AttributeBegin\n"
    "Attribute \"identifier\" \"name\" \"background\"\n"
    "Declare \"Ka\" \"float\"\n"
    "Declare \"Kd\" \" float\"\n"
    "Declare \"brickcolor\" \"color\"\n"
    "Declare \"mortarcolor\" \"color\"\n"
    "Declare \"raggedamp\" \"float\"\n"
    "Declare \"raggedfreq\" \"float\"\n"
    "Declare \"jagged\" \"float\"\n"
    "Declare \"brickvary\" \"float\"\n"
    "Declare \"brickwidth\" \"float\"\n"
    "Declare \"brickheight\" \"float\"\n"
    "Declare \"mortarthickness\" \"float\"\n"
    "Declare \"rowvary\" \"float\"\n"
    "Declare \"pitting\" \"float\"\n"
    "Declare \"pockfrequency\" \"float\"\n"
    "Declare \"groovedepth\" \"float\"\n"
    "Opacity [ 1 1 1 ]\n"
    "Surface \"brick\" \"Ka\" 0 \"Kd\" 1 \"brickcolor\" [ .8 0 0 ] \"mortarcolor\" [ 1 1 .8 ] "
    "\"raggedamp\" 0 \"raggedfreq\" 0 \"jagged\" 0 \"brickvary\" 0.3 \"brickwidth\" 1 "
    "\"brickheight\" 0.7 \"mortarthickness\" 0.054 \"rowvary\" 0.5 \"pitting\" 0 "
    "\"pockfrequency\" 0 \"groovedepth\" 0\n"
    "Polygon\t \"P\" [-8 -8 6.5   -8 8 6.5  8 8 6.5   8 -8 6.5]\n"
    "AttributeEnd\n";

PreviewSettings settings(int shape = SphereShape) {
    PreviewSettings s;
    s.PreviewShape = shape;
    return s;
}

QString writeScene(const ShaderChoice& shader, const PreviewSettings& settings,
                   const QString& folder) {
    RiP ri;
    const QString path = folder + "/shadtemp.rib";
    WritePreviewScene(ri, path, PreviewShaderFor(shader), settings);
    return path;
}

} // namespace

class TestPreviewScene : public QObject {
    Q_OBJECT

private slots:
    void scene_data();
    void scene();
    void ambientNotANumber();
    void lightPreviewsShowTheLight();
    void commands();
};

void TestPreviewScene::scene_data() {
    QTest::addColumn<ShaderChoice>("shader");
    QTest::addColumn<PreviewSettings>("settings");
    QTest::addColumn<QByteArray>("expected");

    const ShaderChoice plastic{"surface", "plastic", InteriorCall, {numericParam("Ks", 0.5f)}};
    const QByteArray plasticLines = "Declare \"Ks\" \"float\"\n" + kPointLights +
                                    "Surface \"plastic\" \"Ks\" 0.5\n" + kLimeOnWhite +
                                    kObjectStart;
    QTest::newRow("surface sphere")
        << plastic << settings() << kHead + plasticLines + kSphere + "AttributeEnd\nWorldEnd\n";
    QTest::newRow("cube") << plastic << settings(CubeShape)
                          << kHead + plasticLines + kCube + "AttributeEnd\nWorldEnd\n";
    QTest::newRow("plane") << plastic << settings(PlaneShape)
                           << kHead + plasticLines + kPlane + "AttributeEnd\nWorldEnd\n";
    QTest::newRow("cylinder") << plastic << settings(CylinderShape)
                              << kHead + plasticLines + kCylinder + "AttributeEnd\nWorldEnd\n";
    QTest::newRow("no such shape")
        << plastic << settings(0) << kHead + plasticLines + "AttributeEnd\nWorldEnd\n";

    PreviewSettings all = settings();
    all.Shadows = true;
    all.Background = true;
    all.TrueDisplace = true;
    all.AmbientIntensity = " 0.35";
    all.BaseColor = {255, 128, 0};
    all.BaseOpacity = {128, 128, 128};
    QByteArray head = kHead;
    head.replace("\"intensity\" 0.2", "\"intensity\" 0.35");
    QTest::newRow("shadows, background, colours")
        << plastic << all
        << head + kShadows + "Declare \"Ks\" \"float\"\n" + kPointLights +
               "Surface \"plastic\" \"Ks\" 0.5\nColor [ 1 0.5 0 ]\nOpacity [ 0.5 0.5 0.5 ]\n" +
               kObjectStart + kSphere + "AttributeEnd\n" + kBackground + "WorldEnd\n";

    const ShaderChoice dented{"displacement", "dented", InteriorCall, {numericParam("Km", 1)}};
    PreviewSettings displace = settings();
    displace.TrueDisplace = true;
    const QByteArray dentedTail = kPointLights + "Displacement \"dented\" \"Km\" 1\n" +
                                  kLimeOnWhite + kObjectStart + kSphere +
                                  "AttributeEnd\nWorldEnd\n";
    QTest::newRow("displacement, true displacement")
        << dented << displace
        << kHead + "Declare \"Km\" \"float\"\nAttribute \"render\" \"truedisplacement\" 1\n" +
               dentedTail;
    QTest::newRow("displacement without true displacement")
        << dented << settings() << kHead + "Declare \"Km\" \"float\"\n" + dentedTail;
    QTest::newRow("surface ignores true displacement")
        << plastic << displace << kHead + plasticLines + kSphere + "AttributeEnd\nWorldEnd\n";

    const ShaderChoice spot{
        "light",
        "spotlight",
        InteriorCall,
        {colorParam("lightcolor", 255, 255, 255), numericParam("intensity", 3)}};
    QTest::newRow("light: no point lights")
        << spot << settings()
        << kHead + "Declare \"intensity\" \"float\"\nDeclare \"lightcolor\" \"color\"\n" +
               "LightSource \"spotlight\" 2 \"intensity\" 3 \"lightcolor\"  [1 1 1]\n" +
               kLimeOnWhite + kObjectStart + "Surface \"matte\"\n" + kSphere +
               "AttributeEnd\nWorldEnd\n";

    const char* heads[] = {"Interior", "Exterior", "Atmosphere"};
    for (int volumeCall : {InteriorCall, ExteriorCall, AtmosphereCall}) {
        const QString call = QString("%1 \"fog\" \"density\" 0.25").arg(heads[volumeCall]);
        QTest::addRow("volume %s", heads[volumeCall])
            << ShaderChoice{"volume", "fog", volumeCall, {numericParam("density", 0.25f)}}
            << settings()
            << kHead + "Declare \"density\" \"float\"\n" + kPointLights + call.toUtf8() + "\n" +
                   kLimeOnWhite + kObjectStart + kSphere + "AttributeEnd\nWorldEnd\n";
    }
    QTest::newRow("imager") << ShaderChoice{"imager", "background", InteriorCall, {}} << settings()
                            << kHead + kPointLights + "Imager \"background\"\n" + kLimeOnWhite +
                                   kObjectStart + kSphere + "AttributeEnd\nWorldEnd\n";
    QTest::newRow("unknown type: empty call line")
        << ShaderChoice{"", "twist", InteriorCall, {}} << settings()
        << kHead + kPointLights + "\n" + kLimeOnWhite + kObjectStart + kSphere +
               "AttributeEnd\nWorldEnd\n";
}

// The scene byte for byte, and rendered by rendrib without a fault.
void TestPreviewScene::scene() {
    QFETCH(ShaderChoice, shader);
    QFETCH(PreviewSettings, settings);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const QString path = writeScene(shader, settings, dir.path());
    QCOMPARE(readAll(path), crlf(expected));

    QProcess rendrib;
    rendrib.setWorkingDirectory(dir.path());
    rendrib.start(QString(LUMENFOLD_TOOLS_DIR) + "/rendrib", {"-res", "16", "12", path});
    QVERIFY2(rendrib.waitForFinished(60000), qPrintable(rendrib.errorString()));
    const QString err = QString::fromUtf8(rendrib.readAllStandardError());
    QCOMPARE(rendrib.exitCode(), 0);
    for (const QString& line : err.split('\n', Qt::SkipEmptyParts))
        QVERIFY2(line.contains(": note: "), qPrintable(line));
    QVERIFY(QFileInfo(dir.filePath("shadtemp.tif")).size() > 0);
}

// Each light shader's preview shows its own light on the shape: no two pictures alike.
void TestPreviewScene::lightPreviewsShowTheLight() {
    QTemporaryDir dir;
    QSet<QByteArray> pictures;
    const QStringList lights{"pointlight", "spotlight", "distantlight"};
    for (const QString& light : lights) {
        const QString path = writeScene(
            {"light", light, InteriorCall, {numericParam("intensity", 2)}}, settings(), dir.path());
        QProcess rendrib;
        rendrib.setWorkingDirectory(dir.path());
        rendrib.start(QString(LUMENFOLD_TOOLS_DIR) + "/rendrib", {"-res", "16", "12", path});
        QVERIFY2(rendrib.waitForFinished(60000), qPrintable(rendrib.errorString()));
        QCOMPARE(rendrib.exitCode(), 0);
        pictures.insert(readAll(dir.filePath("shadtemp.tif")));
    }
    QCOMPARE(pictures.size(), lights.size());
}

// The intensity is read before the file is written: nothing half-written is left behind.
void TestPreviewScene::ambientNotANumber() {
    QTemporaryDir dir;
    PreviewSettings s = settings();
    s.AmbientIntensity = "0,2";
    RiP ri;
    try {
        WritePreviewScene(ri, dir.filePath("shadtemp.rib"),
                          PreviewShaderFor({"surface", "matte", InteriorCall, {}}), s);
        QFAIL("the scene was written");
    } catch (const Error& error) {
        QCOMPARE(error.message(), QString("'0,2' is not a valid floating point value"));
    }
    QVERIFY(!QFileInfo::exists(dir.filePath("shadtemp.rib")));
    QVERIFY(!ri.isOpen());
}

void TestPreviewScene::commands() {
    PreviewSettings s;
    const ToolCommand render = PreviewRenderCommand("/opt/bmrt/bin", "/tmp/lf", s);
    QCOMPARE(render.text, QString("/opt/bmrt/bin/rendrib -samples 1 1 -res 160 120 -pos 300 200 "
                                  "/tmp/lf/shadtemp.rib"));
    QCOMPARE(render.program, QString("/opt/bmrt/bin/rendrib"));
    QCOMPARE(render.arguments, (QStringList{"-samples", "1", "1", "-res", "160", "120", "-pos",
                                            "300", "200", "/tmp/lf/shadtemp.rib"}));
    QCOMPARE(render.workingDirectory, QString("/tmp/lf"));

    const ToolCommand convert = PreviewConvertCommand("", "/tmp/a b");
    QCOMPARE(convert.text,
             QString("convert -quality 100 /tmp/a b/shadtemp.tif /tmp/a b/shadtemp.jpg"));
    QCOMPARE(convert.program, QString("convert"));
    QCOMPARE(convert.arguments,
             (QStringList{"-quality", "100", "/tmp/a b/shadtemp.tif", "/tmp/a b/shadtemp.jpg"}));
    QCOMPARE(convert.workingDirectory, QString("/tmp/a b"));
}

QTEST_GUILESS_MAIN(TestPreviewScene)
#include "tst_previewscene.moc"
