// Shaders compiled by slc and run by rendrib, both as real processes: pixels checked against
// analytic values.
#include "ToolRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "TestData.h"

#include <tiffio.h>

namespace {

using Sources = QMap<QString, QByteArray>; // file name -> text

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The picture as 8-bit RGBA, rows from the top.
QVector<uint32_t> readTiff(const QString& path, int& w, int& h) {
    QVector<uint32_t> out;
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "r");
    if (!tif)
        return out;
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &th);
    out.resize(int(tw * th));
    if (!TIFFReadRGBAImageOriented(tif, tw, th, out.data(), ORIENTATION_TOPLEFT, 0))
        out.clear();
    TIFFClose(tif);
    w = int(tw);
    h = int(th);
    return out;
}

// A 4 x 4 texture of four 2 x 2 quadrants: red, green on top; blue, white below.
void writeQuadrants(const QString& path) {
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    QVERIFY(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 4);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int y = 0; y < 4; ++y) {
        uint8_t row[12];
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = colours[(y / 2) * 2 + x / 2][c];
        TIFFWriteScanline(tif, row, uint32_t(y), 0);
    }
    TIFFClose(tif);
}

// A 2 x 2 picture of one colour.
void writeSolid(const QString& path, const uint8_t rgb[3]) {
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    QVERIFY(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    uint8_t row[6] = {rgb[0], rgb[1], rgb[2], rgb[0], rgb[1], rgb[2]};
    for (uint32_t y = 0; y < 2; ++y)
        TIFFWriteScanline(tif, row, y, 0);
    TIFFClose(tif);
}

// The six faces of a cube environment, +x -x +y -y +z -z, in colours of their own.
const uint8_t kFaceColours[6][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                    {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
void writeFaces(const QString& folder) {
    for (int k = 0; k < 6; ++k)
        writeSolid(folder + QString("/face%1.tif").arg(k), kFaceColours[k]);
}

// A square facing the camera, filling the 20 x 20 picture: s runs left to right, t top down.
const QByteArray kSquare = "Patch \"bilinear\" \"P\" [-1 1 0  1 1 0  -1 -1 0  1 -1 0]\n";

QByteArray scene(const QByteArray& world, const QByteArray& options = {}) {
    return "Format 20 20 1\nDisplay \"out.tif\" \"file\" \"rgba\"\n" + options + "WorldBegin\n" +
           world + "WorldEnd\n";
}

} // namespace

class TestShading : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_work;

    // Compiles the sources with slc (-I include), renders the RIB with SHADERS set to the folder.
    ToolRun render(const Sources& sources, const QByteArray& rib) {
        QProcessEnvironment env = ToolRun::headless();
        env.insert("SHADERS", m_work);
        for (auto it = sources.begin(); it != sources.end(); ++it)
            writeFile(m_work + "/" + it.key(), it.value());
        for (auto it = sources.begin(); it != sources.end(); ++it) {
            if (!it.key().endsWith(".sl"))
                continue;
            ToolRun c = ToolRun::run("slc", {"-I", m_work + "/include", it.key()}, m_work);
            if (c.exitCode != 0)
                return c;
        }
        writeFile(m_work + "/scene.rib", rib);
        return ToolRun::run("rendrib", {"scene.rib"}, m_work, {}, env);
    }

private slots:
    void init() {
        m_work = m_dir.filePath(QTest::currentTestFunction() + QString("-") +
                                (QTest::currentDataTag() ? QTest::currentDataTag() : ""));
        // The folder goes into SHADERS, where ':' separates folders.
        m_work.replace(' ', '_').replace(':', '_');
        QDir().mkpath(m_work);
    }

    void pixels_data() {
        QTest::addColumn<Sources>("sources");
        QTest::addColumn<QByteArray>("rib");
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<QList<int>>("rgba");
        const QByteArray front = "Translate 0 0 2\n" + kSquare;
        QTest::newRow("constant: the colour exactly")
            << Sources{} << scene("Color [0.2 0.4 0.6]\nSurface \"constant\"\n" + front)
            << QPoint(3, 17) << QList<int>{51, 102, 153, 255};
        // Each sphere of an instanced object has an object space of its own.
        Sources objectX{{"objectx.sl", "surface objectx() { Oi = 1;\n"
                                       "  Ci = xcomp(transform(\"object\", P)) > 0 ? 1 : 0; }"}};
        QTest::newRow("object space of the second shape of an instance")
            << objectX
            << scene("Surface \"objectx\" Translate 0 0 2 ObjectInstance 1\n",
                     "ObjectBegin 1 Translate -0.5 0 0 Sphere 0.4 -0.4 0.4 360 "
                     "Translate 1 0 0 Sphere 0.4 -0.4 0.4 360 "
                     // Enough more shapes, out of sight, that the object is not copied.
                     "Points \"P\" [0 0 -9  0 0 -9  0 0 -9  0 0 -9  0 0 -9  0 0 -9  0 0 -9] "
                     "\"constantwidth\" 0.1 ObjectEnd\n")
            << QPoint(13, 10) << QList<int>{0, 0, 0, 255};
        QTest::newRow("object space of a shape of a placed instance")
            << objectX
            << scene("Surface \"objectx\" Translate 0 0 2 AttributeBegin Translate 0 5 0 "
                     "ObjectInstance 1 AttributeEnd Translate 0.3 0 0 ObjectInstance 1\n",
                     "ObjectBegin 1 Translate -0.5 0 0 Sphere 0.4 -0.4 0.4 360 "
                     "Translate 1 0 0 Sphere 0.4 -0.4 0.4 360 "
                     "Points \"P\" [0 0 -9  0 0 -9  0 0 -9  0 0 -9  0 0 -9  0 0 -9  0 0 -9] "
                     "\"constantwidth\" 0.1 ObjectEnd\n")
            << QPoint(16, 10) << QList<int>{0, 0, 0, 255};
        Sources st{{"st.sl", "surface st() { Oi = 1; Ci = color (s, t, 0); }"}};
        QTest::newRow("s and t: a gradient") << st << scene("Surface \"st\"\n" + front)
                                             << QPoint(2, 15) << QList<int>{32, 198, 0, 255};
        Sources checker{{"checker.sl", "surface checker() {\n"
                                       "    float c = mod(floor(s * 8) + floor(t * 8), 2);\n"
                                       "    Oi = 1; Ci = c;\n}\n"}};
        QTest::newRow("checker: even cell") << checker << scene("Surface \"checker\"\n" + front)
                                            << QPoint(1, 1) << QList<int>{0, 0, 0, 255};
        QTest::newRow("checker: odd cell") << checker << scene("Surface \"checker\"\n" + front)
                                           << QPoint(3, 1) << QList<int>{255, 255, 255, 255};
        QTest::newRow("checker: diagonal cell") << checker << scene("Surface \"checker\"\n" + front)
                                                << QPoint(3, 3) << QList<int>{0, 0, 0, 255};
        QTest::newRow("a function from an included header")
            << Sources{{"include/half.h", "float half(float x) { return x / 2; }\n"},
                       {"local.h", "#define GREEN(x) color (0, x, 0)\n"},
                       {"halves.sl", "#include \"half.h\"\n#include \"local.h\"\n"
                                     "surface halves() { Oi = 1; Ci = GREEN(half(1)); }\n"}}
            << scene("Surface \"halves\"\n" + front) << QPoint(10, 10)
            << QList<int>{0, 128, 0, 255};
        // The rules real compilers follow, each on a fixture of its own.
        auto one = [&](const char* name, const QByteArray& source) {
            return Sources{{QString(name) + ".sl", source}};
        };
        const QByteArray onSquare = "Translate 0 0 2\n" + kSquare;
        QTest::newRow("C-style float literals")
            << one("lit", "surface lit() { Oi = 1.0f; Ci = color (0.5f, 0, 1.f); }")
            << scene("Surface \"lit\"\n" + onSquare) << QPoint(10, 10)
            << QList<int>{128, 0, 255, 255};
        QTest::newRow("a cast before unary minus")
            << one("neg", "surface neg() { Oi = 1; vector v = vector -normalize(I);\n"
                          "    Ci = color (0, 0, zcomp(v) < 0 ? 1 : 0); }")
            << scene("Surface \"neg\"\n" + onSquare) << QPoint(10, 10)
            << QList<int>{0, 0, 255, 255};
        QTest::newRow("casts between colours and points")
            << one("mix3", "surface mix3() { Oi = 1; color c = color (0.25, 0.5, 1);\n"
                           "    vector v = vector(c); Ci = color(normal(v)); }")
            << scene("Surface \"mix3\"\n" + onSquare) << QPoint(10, 10)
            << QList<int>{64, 128, 255, 255};
        QTest::newRow("a tuple of calls whose form the context would pick")
            << one("tup", "surface tup() { Oi = 1; color c = color (random(), 0.5, 0.25);\n"
                          "    Ci = color (0, comp(c, 1), comp(c, 2)); }")
            << scene("Surface \"tup\"\n" + onSquare) << QPoint(10, 10)
            << QList<int>{0, 128, 64, 255};
        QTest::newRow("spaces without quotes")
            << one("bare", "surface bare(color c = color rgb (1, 0.5, 0.25)) {\n"
                           "    Oi = 1; Ci = c * color rgb (1, 1, 1); }")
            << scene("Surface \"bare\"\n" + onSquare) << QPoint(10, 10)
            << QList<int>{255, 128, 64, 255};
        QTest::newRow("pow of a colour")
            << one("pw", "surface pw() { Oi = 1; Ci = pow(color (0.25, 1, 0.5), 0.5); }")
            << scene("Surface \"pw\"\n" + onSquare) << QPoint(10, 10)
            << QList<int>{128, 255, 180, 255};
        QTest::newRow("uniform function parameters")
            << one("uni", "float twice(uniform float x) { uniform float y = x * 2; return y; }\n"
                          "surface uni() { Oi = 1; Ci = twice(0.25); }")
            << scene("Surface \"uni\"\n" + onSquare) << QPoint(10, 10)
            << QList<int>{128, 128, 128, 255};
        QTest::newRow("a default that calls a function")
            << one("up", "surface up(vector d = normalize(vector (0, 3, 4));;) {\n"
                         "    Oi = 1; Ci = color(d); }")
            << scene("Surface \"up\"\n" + onSquare) << QPoint(10, 10)
            << QList<int>{0, 153, 204, 255};
        QTest::newRow("an array as a query's output")
            << one("fmt", "surface fmt() { uniform float f[3]; Oi = 1;\n"
                          "    Ci = option(\"Format\", f) == 1 ? color (f[0] / 40, f[1] / 80, f[2]) "
                          ": 0; }")
            << scene("Surface \"fmt\"\n" + onSquare) << QPoint(10, 10)
            << QList<int>{128, 64, 255, 255};
        QTest::newRow("Ns: the normal of the point a light shines on")
            << Sources{{"nsl.sl", "light nsl() { solar() Cl = color (abs(xcomp(Ns)), "
                                  "abs(ycomp(Ns)), abs(zcomp(Ns))); }"},
                       {"sumcl.sl", "surface sumcl() { Oi = 1; Ci = 0; illuminance(P) Ci += Cl; }"}}
            << scene("LightSource \"nsl\" 1\nSurface \"sumcl\"\n" + onSquare) << QPoint(10, 10)
            << QList<int>{0, 0, 255, 255};
        // A roof 0.5 in front of the square, with a hole the camera looks through at the
        // middle pixel: from there it hides all but a small part of the sky.
        QByteArray roof = "AttributeBegin\nColor [1 0 0]\nSurface \"constant\"\n";
        for (const char* piece : {"-10 -10 -0.01 10", "0.11 -10 10 10", "-0.01 0.01 0.11 10",
                                  "-0.01 -10 0.11 -0.11"}) {
            QList<QByteArray> v = QByteArray(piece).split(' ');
            roof += "Polygon \"P\" [" + v[0] + " " + v[1] + " 1.5  " + v[2] + " " + v[1] +
                    " 1.5  " + v[2] + " " + v[3] + " 1.5  " + v[0] + " " + v[3] + " 1.5]\n";
        }
        roof += "AttributeEnd\n";
        const QByteArray behind = "AttributeBegin\nTranslate 0 0 2.5\nScale 10 10 1\n" +
                                  kSquare + "AttributeEnd\n";
        Sources open = one("ao", "surface ao() { Oi = 1;\n"
                                 "    Ci = 1 - occlusion(P, N, 64, \"maxdist\", 100); }");
        Sources hidden = one("hid", "surface hid() { Oi = 1;\n"
                                    "    Ci = occlusion(P, N, 64) > 0.9 ? 1 : 0; }");
        QTest::newRow("occlusion: open") << open << scene("Surface \"ao\"\n" + onSquare)
                                         << QPoint(10, 10) << QList<int>{255, 255, 255, 255};
        QTest::newRow("occlusion: under a roof")
            << hidden << scene(roof + "Surface \"hid\"\n" + onSquare) << QPoint(10, 10)
            << QList<int>{255, 255, 255, 255};
        QTest::newRow("occlusion: a normal turned away from the viewer is turned to face it")
            << one("back", "surface back() { Oi = 1;\n"
                           "    Ci = 1 - occlusion(P, normal (0, 0, 1), 16); }")
            << scene(behind + "Surface \"back\"\n" + onSquare) << QPoint(10, 10)
            << QList<int>{255, 255, 255, 255};
        QTest::newRow("occlusion: beyond maxdist")
            << one("far", "surface far() { Oi = 1;\n"
                          "    Ci = 1 - occlusion(P, N, 16, \"maxdist\", 0.25); }")
            << scene(roof + "Surface \"far\"\n" + onSquare) << QPoint(10, 10)
            << QList<int>{255, 255, 255, 255};
        QTest::newRow("indirectdiffuse: the light of a red roof")
            << one("ind", "surface ind() { Oi = 1; color c = indirectdiffuse(P, N, 64);\n"
                          "    Ci = color (comp(c, 0) > 0.9 ? 1 : 0, comp(c, 1) < 0.01 ? 1 : 0, "
                          "0); }")
            << scene(roof + "Surface \"ind\"\n" + onSquare) << QPoint(10, 10)
            << QList<int>{255, 255, 0, 255};
        QTest::newRow("visibility and raylevel")
            << one("vis", "surface vis() { Oi = 1;\n"
                          "    color blocked = visibility(P, P + vector (0.5, 0, -1));\n"
                          "    color clear = visibility(P, P + vector (0, 0, -0.25));\n"
                          "    Ci = color (comp(blocked, 0), comp(clear, 0),\n"
                          "                raylevel() == 0 ? 1 : 0); }")
            << scene(roof + "Surface \"vis\"\n" + onSquare) << QPoint(10, 10)
            << QList<int>{0, 255, 255, 255};
        QTest::newRow("filterwidth: the change over a pixel")
            << one("fw", "surface fw() { Oi = 1; Ci = filterwidth(s) * 10; }")
            << scene("Surface \"fw\"\n" + onSquare) << QPoint(10, 10)
            << QList<int>{128, 128, 128, 255};
        QTest::newRow("an array parameter of any size")
            << one("arr", "float total(float a[]; float n) {\n"
                          "    float k, t = 0; for (k = 0; k < n; k += 1) t += a[k]; return t; }\n"
                          "surface arr() { float w[3] = {0.125, 0.125, 0.25}, z[2] = {0.25, 0.25};\n"
                          "    Oi = 1; Ci = color (total(w, 3), total(z, 2), 0); }")
            << scene("Surface \"arr\"\n" + onSquare) << QPoint(10, 10)
            << QList<int>{128, 128, 0, 255};
        // Picture rules.
        // noise() after a float in arithmetic is the float noise (grey), after a colour the
        // colour noise: the channels' spread, times 100, shows which.
        auto spread = [&](const char* name, const char* expression) {
            return one(name, QByteArray("surface ") + name + "() { float one = 1; Oi = 1;\n"
                             "    color c = " + expression + ";\n"
                             "    float d = abs(comp(c, 0) - comp(c, 1)) + abs(comp(c, 1) - "
                             "comp(c, 2));\n    Ci = d * 100; }");
        };
        QTest::newRow("noise after a float in arithmetic is a float")
            << spread("grey", "one * noise(P * 3.3) * noise(P * 5.1)")
            << scene("Surface \"grey\"\n" + onSquare) << QPoint(7, 12)
            << QList<int>{0, 0, 0, 255};
        QTest::newRow("noise after a colour in arithmetic is a colour")
            << spread("tint", "Cs * noise(P * 3.3)")
            << scene("Surface \"tint\"\n" + onSquare) << QPoint(7, 12)
            << QList<int>{255, 255, 255, 255};
        QTest::newRow("a variable read before it is set holds zero")
            << one("unset", "surface unset() { float a; color c; Oi = 1;\n"
                            "    Ci = color (a, comp(c, 1), 0) + 0.25; a = 1; c = 1; }")
            << scene("Surface \"unset\"\n" + onSquare) << QPoint(10, 10)
            << QList<int>{64, 64, 64, 255};
        // At 60 degrees to the view N.I is 0.5: Ka + Kd * d * d = 0.2 + 0.8 * 0.25.
        QTest::newRow("without a Surface: the standard defaultsurface")
            << Sources{} << scene("Translate 0 0 2\nRotate 60 0 1 0\n" + kSquare) << QPoint(10, 10)
            << QList<int>{102, 102, 102, 255};
        QTest::newRow("a call inside the return of a called function")
            << Sources{{"nested.sl", "float quarter(float x) { return x / 4; }\n"
                                     "float half(float x) { return quarter(x) * 2; }\n"
                                     "float whole(float x) { return half(x) * 2; }\n"
                                     "surface nested() { Oi = 1; Ci = whole(0.5); }\n"}}
            << scene("Surface \"nested\"\n" + front) << QPoint(10, 10)
            << QList<int>{128, 128, 128, 255};
        // A return from inside a loop leaves only its own function; a function without one
        // comes back with its lanes as they went in.
        QTest::newRow("an early return from a loop, beside a function without one")
            << Sources{{"early.sl", "float firstAbove(float limit) {\n"
                                    "    float k;\n"
                                    "    for (k = 0; k < 10; k += 1)\n"
                                    "        if (k > limit) return k / 10;\n"
                                    "    return 0;\n"
                                    "}\n"
                                    "float twice(float x) { float y = x; y *= 2; return y; }\n"
                                    "surface early() {\n"
                                    "    Oi = 1;\n"
                                    "    float a = firstAbove(3.5);\n"
                                    "    Ci = color(a, twice(0.25), firstAbove(20));\n"
                                    "}\n"}}
            << scene("Surface \"early\"\n" + front) << QPoint(10, 10)
            << QList<int>{102, 128, 0, 255};
        // The standard plastic, red, under a distant light at 26.6 degrees to the view: with
        // N.L = 0.894 and N.H = 0.973, Ci = 0.5 * 0.894 * Cs + 0.5 * 0.973^(8 / 0.1).
        QTest::newRow("plastic: diffuse and a highlight of exponent 8 / roughness")
            << Sources{}
            << scene("LightSource \"distantlight\" 1 \"to\" [0.5 0 1]\nColor [1 0 0]\n"
                     "Surface \"plastic\"\n" +
                     front)
            << QPoint(10, 10) << QList<int>{129, 15, 15, 255};
        QTest::newRow("time is the moment the picture shows")
            << Sources{{"clock.sl", "surface clock() { Oi = 1; Ci = time; }"}}
            << scene("Surface \"clock\"\n" + front, "Shutter 0.25 1\n") << QPoint(10, 10)
            << QList<int>{64, 64, 64, 255};
        // A light with solar: parallel light along +z onto the square facing -z.
        Sources sun{{"sun.sl", "light sun(float intensity = 1; vector dir = vector (0, 0, 1)) {\n"
                               "    solar(dir, 0) Cl = intensity;\n}\n"}};
        QTest::newRow("a light shader with solar")
            << sun << scene("LightSource \"sun\" 1 \"intensity\" 0.5\nSurface \"matte\"\n" + front)
            << QPoint(10, 10) << QList<int>{128, 128, 128, 255};
        // A point light 1.5 to the side of the square's centre, 2 in front: L makes 0.64
        // radians with the axis, and 6.25 / 6.25 reaches the point.
        Sources cone{{"cone.sl", "surface cone(float angle = 0.5) {\n"
                                 "    Oi = 1; Ci = 0;\n"
                                 "    illuminance(P, vector (0, 0, -1), angle) Ci += Cl;\n}\n"}};
        QByteArray lamp = "LightSource \"pointlight\" 1 \"intensity\" 6.25 \"from\" [1.5 0 0]\n";
        QTest::newRow("illuminance: the light outside the cone")
            << cone << scene(lamp + "Surface \"cone\" \"angle\" 0.5\n" + front) << QPoint(10, 10)
            << QList<int>{0, 0, 0, 255};
        QTest::newRow("illuminance: the light inside the cone")
            << cone << scene(lamp + "Surface \"cone\" \"angle\" 0.8\n" + front) << QPoint(10, 10)
            << QList<int>{255, 255, 255, 255};
        // Two parallel lights; illuminance with a category visits the one that names it in its
        // __category, or with "-" in front the others.
        Sources categories{
            {"keylight.sl", "light keylight(string __category = \"key,rim\"; float i = 0.25) {\n"
                            "    solar(vector (0, 0, 1), 0) Cl = i;\n}\n"},
            {"filllight.sl",
             "light filllight(float i = 0.5) { solar(vector (0, 0, 1), 0) Cl = i; }\n"},
            {"lit.sl", "surface lit(string which = \"\") {\n"
                       "    Oi = 1; Ci = 0;\n    illuminance(which, P) Ci += Cl;\n}\n"}};
        QByteArray twoLights = "LightSource \"keylight\" 1\nLightSource \"filllight\" 2\n";
        QTest::newRow("illuminance: every light")
            << categories << scene(twoLights + "Surface \"lit\"\n" + front) << QPoint(10, 10)
            << QList<int>{191, 191, 191, 255};
        QTest::newRow("illuminance: a light category")
            << categories << scene(twoLights + "Surface \"lit\" \"which\" \"rim\"\n" + front)
            << QPoint(10, 10) << QList<int>{64, 64, 64, 255};
        QTest::newRow("illuminance: all but a category")
            << categories << scene(twoLights + "Surface \"lit\" \"which\" \"-key\"\n" + front)
            << QPoint(10, 10) << QList<int>{128, 128, 128, 255};
        // Fog: white at distance z keeps exp(-z / distance) of its light.
        QTest::newRow("fog at depth 2")
            << Sources{}
            << scene("Surface \"constant\"\nAtmosphere \"fog\" \"distance\" 2\n" + front)
            << QPoint(10, 10) << QList<int>{94, 94, 94, 255};
        QTest::newRow("fog at depth 4")
            << Sources{}
            << scene("Surface \"constant\"\nAtmosphere \"fog\" \"distance\" 2\n"
                     "Translate 0 0 4\n" +
                     kSquare)
            << QPoint(10, 10) << QList<int>{35, 35, 35, 255};
        // A clear square at depth 2 in front of a white one at 4: the ray enters the first one,
        // so its interior volume (fog over 2 units) is what it sees the white one through.
        QByteArray clear = "Surface \"constant\"\nAttributeBegin\nOpacity [0 0 0]\n%1 \"fog\" "
                           "\"distance\" 1\nTranslate 0 0 2\n" +
                           kSquare + "AttributeEnd\nTranslate 0 0 4\n" + kSquare;
        QTest::newRow("interior volume behind a clear surface")
            << Sources{} << scene(clear.replace("%1", "Interior")) << QPoint(10, 10)
            << QList<int>{35, 35, 35, 255};
        QByteArray outside = "Surface \"constant\"\nAttributeBegin\nOpacity [0 0 0]\n"
                             "Exterior \"fog\" \"distance\" 1\nTranslate 0 0 2\n" +
                             kSquare + "AttributeEnd\nTranslate 0 0 4\n" + kSquare;
        QTest::newRow("the exterior volume is not inside")
            << Sources{} << scene(outside) << QPoint(10, 10) << QList<int>{255, 255, 255, 255};
        Sources tex{{"tex.sl", "surface tex(string name = \"\") {\n"
                               "    Oi = 1; Ci = color texture(name);\n}\n"}};
        QByteArray textured = scene("Surface \"tex\" \"name\" \"quad.tif\"\n" + front);
        QTest::newRow("texture: top left")
            << tex << textured << QPoint(5, 5) << QList<int>{255, 0, 0, 255};
        QTest::newRow("texture: top right")
            << tex << textured << QPoint(15, 5) << QList<int>{0, 255, 0, 255};
        QTest::newRow("texture: bottom left")
            << tex << textured << QPoint(5, 15) << QList<int>{0, 0, 255, 255};
        QTest::newRow("texture blurred over the whole map")
            << Sources{{"blurred.sl", "surface blurred() {\n"
                                      "    Oi = 1; Ci = color texture(\"quad.tif\", s, t, \"blur\", 1);\n}\n"}}
            << scene("Surface \"blurred\"\n" + front) << QPoint(10, 10)
            << QList<int>{128, 128, 128, 255};
        QTest::newRow("texture channel")
            << Sources{{"green.sl",
                        "surface green() { Oi = 1; Ci = float texture(\"quad.tif\"[1]); }"}}
            << scene("Surface \"green\"\n" + front) << QPoint(15, 5)
            << QList<int>{255, 255, 255, 255};
        // MakeCubeFaceEnvironment's map: environment() picks the face a direction points at.
        Sources cube{{"env.sl", "surface env(vector dir = vector (1, 0, 0)) {\n"
                                "    Oi = 1; Ci = color environment(\"cube.tex\", dir);\n}\n"}};
        QByteArray makeCube = "MakeCubeFaceEnvironment \"face0.tif\" \"face1.tif\" \"face2.tif\" "
                              "\"face3.tif\" \"face4.tif\" \"face5.tif\" \"cube.tex\" 90\n";
        const std::pair<const char*, int> directions[] = {{"0.9 0.3 -0.2", 0}, {"-1 0.5 0.5", 1},
                                                          {"0.2 1 0", 2},      {"0 -1 0.3", 3},
                                                          {"0.5 0.5 1", 4},    {"0 0 -1", 5}};
        for (const auto& [dir, face] : directions)
            QTest::newRow(qPrintable(QString("cube environment: face %1").arg(face)))
                << cube
                << (makeCube + scene("Surface \"env\" \"dir\" [" + QByteArray(dir) + "]\n" + front))
                << QPoint(10, 10)
                << QList<int>{kFaceColours[face][0], kFaceColours[face][1], kFaceColours[face][2],
                              255};
        QTest::newRow("a texture found on the texture search path")
            << tex
            << scene("Surface \"tex\" \"name\" \"inmaps.tif\"\n" + front,
                     "Option \"searchpath\" \"texture\" \"/nonexistent:maps\"\n")
            << QPoint(15, 5) << QList<int>{0, 255, 0, 255};
        QTest::newRow("a missing texture is black")
            << tex << scene("Surface \"tex\" \"name\" \"none.tif\"\n" + front) << QPoint(5, 5)
            << QList<int>{0, 0, 0, 255};
        // A depth map seen from a second camera (1 back, 0.3 to the left; both see 90 degrees) with a square over
        // x -1..0 at z 2; the next frame shows the wall at z 4 alone, lit through shadow(): the
        // square's shadow falls on x -1.47..0.2 of it.
        Sources shadowed{{"shadowed.sl", "light shadowed(string map = \"\") {\n"
                                         "    solar(vector (0, 0, 1), 0) Cl = 1 - shadow(map, Ps);\n}\n"}};
        QByteArray perspective = "Projection \"perspective\" \"fov\" 90\n";
        QByteArray wall = "Patch \"bilinear\" \"P\" [-4 4 4  4 4 4  -4 -4 4  4 -4 4]\n";
        QByteArray withShadow =
            "FrameBegin 1\nFormat 64 64 1\nDisplay \"wall.z\" \"zfile\" \"z\"\n" + perspective +
            "Translate 0.3 0 1\nWorldBegin\nSurface \"constant\"\n"
            "Patch \"bilinear\" \"P\" [-1 1 2  0 1 2  -1 -1 2  0 -1 2]\n" +
            wall + "WorldEnd\nFrameEnd\nFrameBegin 2\n" +
            scene("LightSource \"shadowed\" 1 \"map\" \"wall.z\"\nSurface \"matte\"\n" + wall,
                  perspective) +
            "FrameEnd\n";
        QTest::newRow("shadow map: in the shadow")
            << shadowed << withShadow << QPoint(8, 10) << QList<int>{0, 0, 0, 255};
        QTest::newRow("shadow map: left of the shadow")
            << shadowed << withShadow << QPoint(5, 10) << QList<int>{255, 255, 255, 255};
        QTest::newRow("shadow map: right of the shadow")
            << shadowed << withShadow << QPoint(12, 10) << QList<int>{255, 255, 255, 255};
        // Queries: a light reads the parameter of the surface it lights, a surface its
        // attributes and the renderer.
        Sources queries{
            {"probe.sl", "light probe() {\n    float k = 0;\n    surface(\"glow\", k);\n"
                         "    solar(vector (0, 0, 1), 0) Cl = k;\n}\n"},
            {"glowing.sl", "surface glowing(float glow = 0.25) {\n"
                           "    Oi = 1; Ci = 0; illuminance(P) Ci += Cl;\n}\n"},
            {"named.sl", "surface named() {\n    string n = \"\", r = \"\"; float sides = 0;\n"
                         "    attribute(\"identifier:name\", n); attribute(\"Sides\", sides);\n"
                         "    rendererinfo(\"renderer\", r);\n"
                         "    Oi = 1; Ci = color (n == \"wombat\" ? 1 : 0, sides / 2,"
                         " r == \"rendrib\" ? 1 : 0);\n}\n"}};
        QTest::newRow("a light asks the surface for a parameter")
            << queries << scene("LightSource \"probe\" 1\nSurface \"glowing\" \"glow\" 0.5\n" + front)
            << QPoint(10, 10) << QList<int>{128, 128, 128, 255};
        QTest::newRow("a surface asks for its attributes")
            << queries
            << scene("Attribute \"identifier\" \"name\" \"wombat\"\nSides 1\nSurface \"named\"\n" +
                     front)
            << QPoint(10, 10) << QList<int>{255, 128, 255, 255};
        // incident() and opposite(): a ray meeting the front comes through the exterior volume.
        Sources through{{"through.sl", "surface through() {\n    float a = 0, b = 0;\n"
                                       "    incident(\"distance\", a); opposite(\"distance\", b);\n"
                                       "    Oi = 1; Ci = color (a / 10, b / 10, 0);\n}\n"}};
        QByteArray volumes = "Exterior \"fog\" \"distance\" 2\nInterior \"fog\" \"distance\" 8\n"
                             "Surface \"through\"\nTranslate 0 0 2\n";
        QTest::newRow("incident volume: the front")
            << through << scene(volumes + kSquare) << QPoint(10, 10)
            << QList<int>{51, 204, 0, 255};
        QTest::newRow("incident volume: the back")
            << through
            << scene(volumes + "Patch \"bilinear\" \"P\" [1 1 0  -1 1 0  1 -1 0  -1 -1 0]\n")
            << QPoint(10, 10) << QList<int>{204, 51, 0, 255};
        // Binding: an inline declaration, a float promoted to a colour, a Declare'd array.
        Sources tint{{"tint.sl", "surface tint(color tint = 1; float w[2] = {0, 0}) {\n"
                                 "    Oi = 1; Ci = tint * (w[0] + w[1]);\n}\n"}};
        QTest::newRow("parameters bound by name and type")
            << tint
            << scene("Declare \"w\" \"uniform float[2]\"\n"
                     "Surface \"tint\" \"uniform color tint\" [1 0.5 0] \"w\" [0.25 0.25]\n" +
                     front)
            << QPoint(10, 10) << QList<int>{128, 64, 0, 255};
        QTest::newRow("a float given for a colour fills it")
            << tint << scene("Surface \"tint\" \"float tint\" 0.5 \"w\" [1 0]\n" + front)
            << QPoint(10, 10) << QList<int>{128, 128, 128, 255};
        QTest::newRow("a primitive variable reaches the shader")
            << tint
            << scene("Surface \"tint\" \"w\" [1 0]\n"
                     "Translate 0 0 2\nPatch \"bilinear\" \"P\" [-1 1 0  1 1 0  -1 -1 0  1 -1 0] "
                     "\"varying color tint\" [0 0 1  0 0 1  0 0 1  0 0 1]\n")
            << QPoint(10, 10) << QList<int>{0, 0, 255, 255};
        // Primitive variables that stand for global variables: st, Cs, N.
        QTest::newRow("st on a polygon gives s and t")
            << st
            << scene("Surface \"st\"\nPolygon \"P\" [-1 1 2  1 1 2  1 -1 2  -1 -1 2] "
                     "\"st\" [1 0  0 0  0 1  1 1]\n")
            << QPoint(2, 15) << QList<int>{223, 198, 0, 255};
        QTest::newRow("Cs on a polygon gives the colour")
            << Sources{}
            << scene("Surface \"constant\"\nPolygon \"P\" [-1 1 2  1 1 2  1 -1 2  -1 -1 2] "
                     "\"Cs\" [0 1 0  0 1 0  0 0 1  0 0 1]\n")
            << QPoint(10, 15) << QList<int>{0, 57, 198, 255};
        QTest::newRow("N on a patch gives the shading normal")
            << Sources{{"normal.sl", "surface normal() {\n"
                                     "    vector n = normalize(N); Oi = 1;\n"
                                     "    Ci = color (abs(xcomp(n)), abs(ycomp(n)), abs(zcomp(n)));\n}\n"}}
            << scene("Surface \"normal\"\nTranslate 0 0 2\n"
                     "Patch \"bilinear\" \"P\" [-1 1 0  1 1 0  -1 -1 0  1 -1 0] "
                     "\"N\" [1 0 0  1 0 0  1 0 0  1 0 0]\n")
            << QPoint(10, 10) << QList<int>{255, 0, 0, 255};
        QTest::newRow("Ng stays the polygon's own normal")
            << Sources{{"facing.sl", "surface facing() {\n"
                                     "    vector n = normalize(Ng); Oi = 1;\n"
                                     "    Ci = color (abs(xcomp(n)), abs(ycomp(n)), abs(zcomp(n)));\n}\n"}}
            << scene("Surface \"facing\"\nPolygon \"P\" [-1 1 2  1 1 2  1 -1 2  -1 -1 2] "
                     "\"N\" [1 0 0  1 0 0  1 0 0  1 0 0]\n")
            << QPoint(10, 10) << QList<int>{0, 0, 255, 255};
        QTest::newRow("the background imager")
            << Sources{}
            << scene("Translate 0 0 2\nScale 0.5 0.5 1\nSurface \"constant\"\n" + kSquare,
                     "Imager \"background\" \"background\" [0 0 1]\n")
            << QPoint(1, 1) << QList<int>{0, 0, 255, 255};
    }
    void pixels() {
        QFETCH(Sources, sources);
        QFETCH(QByteArray, rib);
        QFETCH(QPoint, pixel);
        QFETCH(QList<int>, rgba);
        writeQuadrants(m_work + "/quad.tif");
        QDir().mkpath(m_work + "/maps");
        writeQuadrants(m_work + "/maps/inmaps.tif");
        writeFaces(m_work);
        ToolRun r = render(sources, rib);
        QVERIFY2(r.exitCode == 0 && !r.crashed, r.err);
        int w = 0, h = 0;
        QVector<uint32_t> image = readTiff(m_work + "/out.tif", w, h);
        QCOMPARE(QSize(w, h), QSize(20, 20));
        uint32_t p = image[pixel.y() * w + pixel.x()];
        QList<int> got{int(TIFFGetR(p)), int(TIFFGetG(p)), int(TIFFGetB(p)), int(TIFFGetA(p))};
        for (int k = 0; k < 4; ++k)
            QVERIFY2(std::abs(got[k] - rgba[k]) <= 2,
                     qPrintable(QString("channel %1: %2, expected %3 (%4)")
                                    .arg(k)
                                    .arg(got[k])
                                    .arg(rgba[k])
                                    .arg(QString(r.err))));
    }

    // A displacement shader pushes the sphere out by 0.5: with true displacement the silhouette
    // grows, with bump mapping only the shading changes.
    void trueDisplacementMovesTheSilhouette_data() {
        QTest::addColumn<bool>("trueDisplacement");
        QTest::addColumn<int>("alpha");
        QTest::newRow("bump") << false << 0;
        QTest::newRow("true displacement") << true << 255;
    }
    void trueDisplacementMovesTheSilhouette() {
        QFETCH(bool, trueDisplacement);
        Sources grow{{"grow.sl", "displacement grow(float Km = 0.5) {\n"
                                 "    P += Km * normalize(N);\n    N = calculatenormal(P);\n}\n"}};
        QByteArray world = "Surface \"constant\"\nDisplacement \"grow\"\n";
        if (trueDisplacement)
            world += "Attribute \"render\" \"truedisplacement\" 1\n";
        world += "Translate 0 0 5\nSphere 0.5 -0.5 0.5 360\n";
        ToolRun r = render(grow, scene(world));
        QVERIFY2(r.exitCode == 0, r.err);
        int w = 0, h = 0;
        QVector<uint32_t> image = readTiff(m_work + "/out.tif", w, h);
        QCOMPARE(QSize(w, h), QSize(20, 20));
        // Radius 0.5 covers 5 pixels from the centre; pushed out to 1 it covers the pixel at 7.
        QCOMPARE(int(TIFFGetA(image[10 * w + 17])), FETCHED(int, alpha));
        QCOMPARE(int(TIFFGetA(image[10 * w + 10])), 255);
    }

    // An area light shines from points over its geometry: a strip between it and a wall
    // casts a soft shadow (part of the light reaches the penumbra), which a point light cannot.
    void areaLightCastsSoftShadows() {
        Sources area{{"arealight.sl", "light arealight(float intensity = 1; color lightcolor = 1) {\n"
                                      "    illuminate(P, N, PI / 2) Cl = intensity * lightcolor "
                                      "/ (L . L);\n}\n"}};
        auto red = [&](bool strip, int x) {
            QByteArray world = "Attribute \"light\" \"shadows\" \"on\"\n"
                               "AttributeBegin\nAreaLightSource \"arealight\" 1 \"intensity\" 4\n"
                               "Polygon \"P\" [-3 -0.5 2  -2 -0.5 2  -2 0.5 2  -3 0.5 2]\n"
                               "AttributeEnd\nIlluminate 1 1\nSurface \"matte\"\n";
            if (strip)
                world += "Polygon \"P\" [-1.6 -5 3  -1.4 -5 3  -1.4 5 3  -1.6 5 3]\n";
            world += "Polygon \"P\" [-5 -5 4  5 -5 4  5 5 4  -5 5 4]\n";
            ToolRun r = render(area, scene(world, "PixelSamples 2 2\n"));
            int w = 0, h = 0;
            QVector<uint32_t> image = readTiff(m_work + "/out.tif", w, h);
            return r.exitCode == 0 && w == 20 ? int(TIFFGetR(image[10 * w + x])) : -1;
        };
        // The light spans x -3 to -2 at depth 2, the strip x -1.6 to -1.4 at depth 3 and the
        // wall lies at depth 4: pixel 5 (x = -0.45) sees 60 % of the light, pixel 16 all of it.
        int lit = red(false, 5), penumbra = red(true, 5);
        QVERIFY2(lit > 40, qPrintable(QString::number(lit)));
        QVERIFY2(penumbra > 0.35 * lit && penumbra < 0.8 * lit,
                 qPrintable(QString("%1 of %2").arg(penumbra).arg(lit)));
        QVERIFY(std::abs(red(true, 16) - red(false, 16)) <= 2);
    }

    // -shaders sets the shader path after SHADERS: '&' keeps SHADERS, '@' is the standard
    // folder alone.
    void shaderPathFromTheCommandLine_data() {
        QTest::addColumn<bool>("setShaders");
        QTest::addColumn<QString>("folders"); // "LIB" is the folder of the compiled shader
        QTest::addColumn<bool>("found");
        QTest::newRow("the folder given") << false << "LIB" << true;
        QTest::newRow("SHADERS kept by &") << true << "/nonexistent:&" << true;
        QTest::newRow("the standard folder alone") << true << "@" << false;
    }
    void shaderPathFromTheCommandLine() {
        QFETCH(QString, folders);
        writeFile(m_work + "/lib/green.sl", "surface green() { Oi = 1; Ci = color (0, 1, 0); }");
        QCOMPARE(ToolRun::run("slc", {"green.sl"}, m_work + "/lib").exitCode, 0);
        writeFile(m_work + "/scene.rib",
                  scene("Surface \"green\"\n" + ("Translate 0 0 2\n" + kSquare)));
        QProcessEnvironment env = ToolRun::headless();
        env.remove("SHADERS");
        if (FETCHED(bool, setShaders))
            env.insert("SHADERS", m_work + "/lib");
        ToolRun r = ToolRun::run("rendrib",
                                 {"-shaders", folders.replace("LIB", m_work + "/lib"), "scene.rib"},
                                 m_work, {}, env);
        QVERIFY2(r.exitCode == 0, r.err);
        QCOMPARE(r.err.contains("drawn with defaultsurface"), !FETCHED(bool, found));
        int w = 0, h = 0;
        QVector<uint32_t> image = readTiff(m_work + "/out.tif", w, h);
        QCOMPARE(QSize(w, h), QSize(20, 20));
        QCOMPARE(int(TIFFGetG(image[10 * w + 10])) == 255 && TIFFGetR(image[10 * w + 10]) == 0,
                 FETCHED(bool, found));
    }

    // bake3d writes a point cloud; texture3d reads the nearest point's channel in another render;
    // bake writes (s, t, value) lines.
    void pointCloudsBakeAndReadBack() {
        Sources sources{
            {"baker.sl", "surface baker() { Oi = 1; Ci = color (s, t, 0.5);\n"
                         "    bake3d(\"pts.ptc\", \"\", P, N, \"Cs\", Ci, \"t\", t);\n"
                         "    bake(\"st.bake\", s, t, Ci); }"},
            {"reader.sl", "surface reader() { color c = 0; float f = 0; Oi = 1;\n"
                          "    Ci = texture3d(\"pts.ptc\", P, N, \"Cs\", c, \"t\", f) == 1 ? c : 0;\n"
                          "}"}};
        const QByteArray square = "Translate 0 0 2\n" + kSquare;
        ToolRun baked = render(sources, scene("Surface \"baker\"\n" + square));
        QVERIFY2(baked.exitCode == 0, baked.err);
        int w = 0, h = 0;
        QVector<uint32_t> first = readTiff(m_work + "/out.tif", w, h);
        QVERIFY(readFile(m_work + "/pts.ptc").startsWith("lumenfold-ptc 1\n"));
        QByteArray bakeFile = readFile(m_work + "/st.bake");
        QVERIFY(bakeFile.startsWith("lumenfold-bake 1\n"));
        QVERIFY(bakeFile.count('\n') > 400);
        ToolRun read = render(sources, scene("Surface \"reader\"\n" + square));
        QVERIFY2(read.exitCode == 0, read.err);
        QVector<uint32_t> second = readTiff(m_work + "/out.tif", w, h);
        for (QPoint p : {QPoint(3, 4), QPoint(10, 10), QPoint(16, 12)}) {
            uint32_t a = first[p.y() * w + p.x()], b = second[p.y() * w + p.x()];
            QVERIFY2(std::abs(int(TIFFGetR(a)) - int(TIFFGetR(b))) <= 8 &&
                         std::abs(int(TIFFGetG(a)) - int(TIFFGetG(b))) <= 8 &&
                         TIFFGetB(b) > 120,
                     qPrintable(QString("at %1,%2").arg(p.x()).arg(p.y())));
        }
    }

    // A shade-op no built-in provides stops the render with its name.
    void missingShadeOpStopsTheRender() {
        Sources wob{{"wob.sl", "surface wob() {\n    Ci = color wobble(P, 2);\n}\n"}};
        ToolRun r = render(wob, scene("Surface \"wob\"\n" + ("Translate 0 0 2\n" + kSquare)));
        QCOMPARE(r.exitCode, 1);
        QVERIFY(!r.crashed);
        QVERIFY2(r.err.contains("scene.rib: shader \"wob\" calls wobble(), a shade-op this "
                                "renderer does not have (no DSO provides it)"),
                 r.err);
    }

    // A loop that never ends is stopped, and the message names the shader.
    void runawayLoopIsStopped() {
        Sources spin{{"spin.sl", "surface spin() {\n    float i = 0;\n"
                                 "    while (i < 1) { i = i * 1; }\n    Ci = Cs;\n}\n"}};
        ToolRun r = render(spin, scene("Surface \"spin\"\n" + ("Translate 0 0 2\n" + kSquare)));
        QCOMPARE(r.exitCode, 1);
        QVERIFY(!r.crashed);
        QVERIFY2(r.err.contains("scene.rib: shader \"spin\" stopped: a loop ran more than"), r.err);
    }

    // Nested loops with long bodies are stopped by the work they do, well before the iteration
    // limit would end them.
    void longLoopsAreStopped() {
        QByteArray body;
        for (int k = 0; k < 20; ++k)
            body += "a = a * 0.5 + " + QByteArray::number(k) + "; ";
        Sources spin{{"heavy.sl", "surface heavy() {\n    float i, j, a = 0;\n"
                                  "    for (i = 0; i < 1000; i += 1)\n"
                                  "        for (j = 0; j < 1000; j += 1) { " +
                                      body + "}\n    Ci = a;\n}\n"}};
        ToolRun r = render(spin, scene("Surface \"heavy\"\n" + ("Translate 0 0 2\n" + kSquare)));
        QCOMPARE(r.exitCode, 1);
        QVERIFY(!r.crashed);
        QVERIFY2(r.err.contains("scene.rib: shader \"heavy\" stopped: its loops ran more than "
                                "4000000 steps at one point"),
                 r.err);
    }

    // A damaged compiled shader is refused with the file and line; the surface is drawn with
    // defaultsurface and rendrib carries on.
    void damagedCompiledShaderIsRefused_data() {
        QTest::addColumn<QByteArray>("damage"); // replaces the instruction lines
        QTest::addColumn<QString>("message");
        QTest::newRow("slot out of range") << QByteArray("mov 1 27 999999 3 -1\n")
                                           << "damaged code: instruction 1: operands out of range";
        QTest::newRow("block never closed")
            << QByteArray("if 1 24 -1 -1 -1\n") << "a block is never closed";
        QTest::newRow("end without a block") << QByteArray("close 1 -1 -1 -1 -1\n")
                                             << "damaged code: instruction 1: end without a block";
    }
    void damagedCompiledShaderIsRefused() {
        QFETCH(QByteArray, damage);
        writeFile(m_work + "/flat.sl", "surface flat() { Oi = 1; Ci = Cs; }");
        QCOMPARE(ToolRun::run("slc", {"flat.sl"}, m_work).exitCode, 0);
        QFile f(m_work + "/flat.slc");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QList<QByteArray> kept;
        bool replaced = false;
        for (const QByteArray& line : f.readAll().split('\n')) {
            static const QList<QByteArray> ops{"func ", "mov ", "close "};
            bool isCode = std::any_of(ops.begin(), ops.end(),
                                      [&](const QByteArray& op) { return line.startsWith(op); });
            if (!isCode) {
                kept << line;
            } else if (!replaced) {
                kept << damage.trimmed();
                replaced = true;
            }
        }
        f.close();
        writeFile(m_work + "/flat.slc", kept.join('\n'));
        QProcessEnvironment env = ToolRun::headless();
        env.insert("SHADERS", m_work);
        writeFile(m_work + "/scene.rib",
                  scene("Surface \"flat\"\n" + ("Translate 0 0 2\n" + kSquare)));
        ToolRun r = ToolRun::run("rendrib", {"scene.rib"}, m_work, {}, env);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(!r.crashed);
        QVERIFY2(r.err.contains(FETCHED(QString, message).toUtf8()), r.err);
        QVERIFY2(r.err.contains("drawn with defaultsurface"), r.err);
    }

    // Each thread renders several bands of rows with the same shading machines: random() must
    // not carry its sequence from one band into the next, or the picture would depend on how
    // the bands were dealt out.
    // A wide filter: the bands hand the rows at their edges to their neighbours.
    void randomOnAnyThreads_data() {
        QTest::addColumn<QByteArray>("filter");
        QTest::newRow("box") << QByteArray();
        QTest::newRow("gaussian 3 3") << QByteArray("PixelFilter \"gaussian\" 3 3\n");
    }
    void randomOnAnyThreads() {
        QFETCH(QByteArray, filter);
        writeFile(m_work + "/noisy.sl", "surface noisy() { Oi = 1; Ci = random(); }");
        QCOMPARE(ToolRun::run("slc", {"noisy.sl"}, m_work).exitCode, 0);
        writeFile(m_work + "/scene.rib", "Format 16 64 1\nDisplay \"out.tif\" \"file\" \"rgba\"\n" +
                                             filter +
                                             "WorldBegin\n"
                                             "Surface \"noisy\"\nTranslate 0 0 2\nScale 1 4 1\n" +
                                             kSquare + "WorldEnd\n");
        QProcessEnvironment env = ToolRun::headless();
        env.insert("SHADERS", m_work);
        QByteArray first;
        for (const char* threads : {"1", "3", "16"}) {
            ToolRun r =
                ToolRun::run("rendrib", {"-threads", threads, "scene.rib"}, m_work, {}, env);
            QCOMPARE(r.exitCode, 0);
            QByteArray picture = readFile(m_work + "/out.tif");
            QVERIFY(!picture.isEmpty());
            if (first.isEmpty())
                first = picture;
            else
                QVERIFY2(picture == first, threads);
        }
    }
};

QTEST_GUILESS_MAIN(TestShading)
#include "tst_shading.moc"
