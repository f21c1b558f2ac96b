#include "ToolRun.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "SmallDisk.h"
#include "TestData.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <memory>
#include <tuple>
#include <zlib.h>

using lumenfold::testsupport::SmallDisk;

namespace {

// True when stderr holds nothing but notes (the preview scene passes "to" to pointlight, which
// the standard pointlight does not take, and rendrib says so).
bool onlyNotes(const QByteArray& err) {
    for (const QByteArray& line : err.split('\n'))
        if (!line.isEmpty() && !line.contains(": note: "))
            return false;
    return true;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QSize tiffSize(const QString& path, int* channels = nullptr) {
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "r");
    if (!tif)
        return {};
    uint32_t w = 0, h = 0;
    uint16_t spp = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFClose(tif);
    if (channels)
        *channels = spp;
    return QSize(int(w), int(h));
}

const QByteArray kScene = "Display \"out.tif\" \"file\" \"rgba\"\n"
                          "Format 40 30 1\n"
                          "Projection \"perspective\" \"fov\" 40\n"
                          "WorldBegin\n"
                          "LightSource \"distantlight\" 1 \"to\" [0 0 1]\n"
                          "Attribute \"light\" \"shadows\" \"on\"\n"
                          "Surface \"plastic\"\n"
                          "Translate 0 0 4\n"
                          "Sphere 1 -1 1 360\n"
                          "WorldEnd\n";

QByteArray gzipped(const QByteArray& data) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

QString preview() {
    return QString(LUMENFOLD_SOURCE_DIR) + "/examples/scenes/preview-sphere.rib";
}

} // namespace

class TestPrograms : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_work;

private slots:
    void init() { m_work = ToolRun::workFolder(m_dir); }

    // slc

    void slcWritesTheDeclaredNameIntoTheCurrentFolder() {
        QDir().mkpath(m_work + "/src");
        writeFile(m_work + "/src/file name.sl", "surface glossy(float Ks = .7) { Ci = Cs; }");
        ToolRun r = ToolRun::run("slc", {m_work + "/src/file name.sl"}, m_work);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.err.isEmpty());
        QVERIFY(QFile::exists(m_work + "/glossy.slc"));
        QCOMPARE(QDir(m_work + "/src").entryList(QDir::Files), QStringList{"file name.sl"});
        QVERIFY(readFile(m_work + "/glossy.slc").startsWith("lumenfold-slc 2\n"));
    }

    void slcErrors_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("stderrLine");
        QTest::newRow("unbalanced body")
            << QByteArray("surface glossy(float Ks = 1)\n{\n  if (1) {\n")
            << "bad.sl:3:10: '{' is never closed";
        QTest::newRow("bad default") << QByteArray("surface glossy(\n  color c = \"x\") {}")
                                     << "bad.sl:2: default of 'c' does not fit its type color";
        QTest::newRow("open comment")
            << QByteArray("surface glossy() {}\n\n/*") << "bad.sl:3: comment is never closed";
        QTest::newRow("undeclared variable") << QByteArray("surface glossy() {\n  Ci = Kx;\n}")
                                             << "bad.sl:2:8: undeclared variable 'Kx'";
        QTest::newRow("wrong argument types")
            << QByteArray("surface glossy() {\n  vector v = normalize(\"x\");\n}")
            << "bad.sl:2:14: no form of normalize takes (string)";
        QTest::newRow("break outside a loop")
            << QByteArray("surface glossy() {\n  break;\n}") << "bad.sl:2:3: break outside a loop";
        QTest::newRow("break leaves more loops than there are")
            << QByteArray("surface glossy() {\n  while (1) {\n    break 2;\n  }\n}")
            << "bad.sl:3:5: break 2 leaves more loops than there are (1)";
        QTest::newRow("missing include")
            << QByteArray("#include \"nothere.h\"\nsurface glossy() {}")
            << "bad.sl:1:2: cannot find include file \"nothere.h\"";
        QTest::newRow("varying value for a uniform parameter")
            << QByteArray("surface glossy(float k = 1) {\n  k = s;\n}")
            << "bad.sl:2:5: cannot assign a varying value to the uniform variable k";
        QTest::newRow("colour and point mixed")
            << QByteArray("surface glossy() {\n  Ci = Cs + P;\n}")
            << "bad.sl:2:11: operator + cannot combine color and point";
        QTest::newRow("illuminate outside a light")
            << QByteArray("surface glossy() {\n  illuminate(P) Ci = 1;\n}")
            << "bad.sl:2:3: illuminate belongs in a light shader, not a surface shader";
        QTest::newRow("recursion")
            << QByteArray("float f(float x) {\n  return f(x);\n}\nsurface glossy() { Ci = f(1); }")
            << "bad.sl:2:10: function f calls itself; recursion is not allowed";
        QTest::newRow("an outer variable without extern")
            << QByteArray("float g() { return Kd; }\nsurface glossy(float Kd = 1) {}")
            << "bad.sl:1:20: undeclared variable 'Kd'";
        QTest::newRow("a number beyond the float range")
            << QByteArray("surface glossy() {\n  Ci = 1e39;\n}")
            << "bad.sl:2:8: number 1e39 is too large for a float";
        QTest::newRow("50000 chained conditionals")
            << "surface glossy() {\n  Ci = " + QByteArray("1 ? 1 : ").repeated(50000) + "1;\n}"
            << "bad.sl:2:3188: expression nested too deeply";
        QTest::newRow("30000 chained assignments")
            << "surface glossy() {\n  float a;\n  a = " + QByteArray("a = ").repeated(30000) +
                   "1;\n}"
            << "bad.sl:3:1597: expression nested too deeply";
        // A statement is type checked whole before its code is made: its type faults come
        // before the limits of the code, which come before the faults of later statements.
        QByteArray huge = "float a0[100000]";
        for (int k = 1; k < 11; ++k)
            huge += ", a" + QByteArray::number(k) + "[100000]";
        QTest::newRow("a type fault before too many variables in one statement")
            << "surface glossy() {\n  " + huge + ", b = \"x\";\n}"
            << "bad.sl:2:144: cannot use string as float in the assignment to b";
        QTest::newRow("PI called as a function")
            << QByteArray("surface glossy() {\n  Ci = PI();\n}")
            << "bad.sl:2:8: 'PI' is not a function";
        QTest::newRow("too many variables before a later statement's type fault")
            << "surface glossy() {\n  " + huge + ";\n  float b = \"x\";\n}"
            << "bad.sl:2:129: the shader needs too many variables";
    }
    void slcErrors() {
        QFETCH(QByteArray, source);
        // A good compile first: a failed one must leave its result alone.
        writeFile(m_work + "/good.sl", "surface glossy(float Ks = 1) {}");
        QCOMPARE(ToolRun::run("slc", {"good.sl"}, m_work).exitCode, 0);
        QByteArray before = readFile(m_work + "/glossy.slc");
        writeFile(m_work + "/bad.sl", source);
        ToolRun r = ToolRun::run("slc", {"bad.sl"}, m_work);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(QString(r.err).trimmed(), FETCHED(QString, stderrLine));
        QCOMPARE(readFile(m_work + "/glossy.slc"), before);
        QCOMPARE(QDir(m_work).entryList({"*.slc*"}, QDir::Files), QStringList{"glossy.slc"});
    }

    // What compiles with a message: a library of functions (nothing written, exit 0, so a build
    // of many files goes on) and a call of an unknown function (a shade-op left to the renderer).
    void slcNotes_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("stderrLine");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("functions only")
            << QByteArray("float twice(float x) { return x * 2; }\n")
            << "lib.sl: note: only functions, no shader; checked, nothing written (include it "
               "from a shader)"
            << QStringList{};
        QTest::newRow("unknown function")
            << QByteArray("surface glossy() {\n  Ci = color wobble(P, 2);\n}")
            << "lib.sl:2:14: warning: unknown function 'wobble': left to the renderer as a "
               "shade-op (rendering stops with a message if it has none)"
            << QStringList{"glossy.slc"};
        QTest::newRow("a call of the shader's own name")
            << QByteArray("surface glossy() {\n  Ci = glossy(P);\n}")
            << "lib.sl:2:8: warning: unknown function 'glossy': left to the renderer as a "
               "shade-op (rendering stops with a message if it has none)"
            << QStringList{"glossy.slc"};
    }
    void slcNotes() {
        writeFile(m_work + "/lib.sl", FETCHED(QByteArray, source));
        ToolRun r = ToolRun::run("slc", {"lib.sl"}, m_work);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(QString(r.err).trimmed(), FETCHED(QString, stderrLine));
        QCOMPARE(QDir(m_work).entryList({"*.slc*"}, QDir::Files), FETCHED(QStringList, written));
    }

    // A function of the source that does not take the arguments is an error, not a shade-op.
    void slcWrongArgumentsOfAFunction() {
        writeFile(m_work + "/bad.sl", "float twice(float x) { return x * 2; }\n"
                                      "surface glossy() {\n  Ci = twice(1, 2);\n}");
        ToolRun r = ToolRun::run("slc", {"bad.sl"}, m_work);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(QString(r.err).trimmed(),
                 QString("bad.sl:3:8: no form of twice takes (float, float)"));
    }

    // An error inside an included header names the header and its line.
    void slcErrorInAHeader() {
        QDir().mkpath(m_work + "/inc");
        writeFile(m_work + "/inc/util.h", "float twice(float x) {\n  return x * y;\n}\n");
        writeFile(m_work + "/bad.sl", "#include \"util.h\"\nsurface glossy() { Ci = twice(1); }");
        ToolRun r = ToolRun::run("slc", {"-I", "inc", "bad.sl"}, m_work);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(QString(r.err).trimmed(), QString("inc/util.h:2:14: undeclared variable 'y'"));
    }

    // Functions, nested functions, extern, macros with arguments, conditionals and -D: the
    // compiled shader keeps the parameters the report shows.
    void slcCompilesTheWholeLanguage() {
        writeFile(m_work + "/all.sl",
                  "#define SCALE(x) ((x) * 2)\n"
                  "#ifndef WIDE\n#error WIDE is not defined\n#elif WIDE > 1\n"
                  "float wide() { return 1; }\n#else\nfloat wide() { return 0; }\n#endif\n"
                  "void accumulate(output color c; color add) { c += add; }\n"
                  "surface all(float Kd = 0.5; string mapname = \"\"; float w[2] = {1, 2}) {\n"
                  "    float helper(float a) { extern float Kd; return a * Kd; }\n"
                  "    color c = 0; float i, j;\n"
                  "    for (i = 0; i < 4; i += 1) {\n"
                  "        if (i == 2) continue;\n"
                  "        for (j = 0; j < 4; j += 1) { if (j > i) break 2; accumulate(c, 0.1); }\n"
                  "    }\n"
                  "    point p = point \"world\" (0, 0, 1); vector d = p - point (0, 0, 0);\n"
                  "    c = mix(c, color \"hsv\" (0.5, 1, 1), smoothstep(0, 1, d . d));\n"
                  "    c *= SCALE(helper(wide())) > 1 ? color (1, 0, 0) : color (1);\n"
                  "    illuminance(P, N, PI / 2) { c += Cl * (normalize(L) . N); }\n"
                  "    Ci = mapname != \"\" ? color texture(mapname) : c * w[1] * (vector (0, 0, "
                  "1) ^ vector (1, 0, 0)) . N;\n"
                  "    Oi = Os;\n}\n");
        ToolRun r = ToolRun::run("slc", {"-DWIDE=2", "all.sl"}, m_work);
        QVERIFY2(r.exitCode == 0, r.err);
        ToolRun tell = ToolRun::run("slctell", {m_work + "/all"}, m_work);
        QCOMPARE(tell.out,
                 QByteArray("surface \"" + (m_work + "/all").toUtf8() +
                            "\"\n    \"Kd\" \"uniform float\"\n\t\tDefault value: 0.5\n"
                            "    \"mapname\" \"uniform string\"\n\t\tDefault value: \"\"\n"
                            "    \"w\" \"uniform float[2]\"\n\t\tDefault value: {1 2}\n\n"));
        ToolRun undefined = ToolRun::run("slc", {"all.sl"}, m_work);
        QCOMPARE(undefined.exitCode, 1);
        QCOMPARE(QString(undefined.err).trimmed(),
                 QString("all.sl:3:2: #error WIDE is not defined"));
    }

    // The compiled shader goes through a symbolic link to the file it names; a FIFO or device
    // of that name is refused, never replaced.
    void slcSpecialTargets_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("symbolic link") << "link";
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("device") << "device";
    }
    void slcSpecialTargets() {
        QFETCH(QString, kind);
        writeFile(m_work + "/good.sl", "surface glossy(float Ks = 1) {}");
        QString target = m_work + "/glossy.slc";
        if (kind == "link") {
            writeFile(m_work + "/real.slc", "old");
            QVERIFY(QFile::link(m_work + "/real.slc", target));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(target.toLocal8Bit().constData(), 0600), 0);
        } else {
            QVERIFY(QFile::link("/dev/null", target));
        }
        ToolRun r = ToolRun::run("slc", {"good.sl"}, m_work);
        QVERIFY(!r.crashed);
        QFileInfo after(target);
        if (kind == "link") {
            QCOMPARE(r.exitCode, 0);
            QVERIFY(after.isSymLink());
            QVERIFY(readFile(m_work + "/real.slc").startsWith("lumenfold-slc 2\n"));
        } else {
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.startsWith("slc: cannot write glossy.slc: "), r.err);
            QVERIFY(kind == "fifo" ? !after.isFile() && after.exists() : after.isSymLink());
        }
    }

    // A source far larger than any shader: compiled in memory that stays a small multiple of
    // its size; where even that is not to be had, "out of memory" and exit 1, never a crash.
    void slcHugeSource() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer reserves more address space than the limit allows");
#endif
        QByteArray body;
        const QByteArray line = "    x = x * 1.0001 + sin(x) * 0.5;\n";
        body.reserve(20 << 20);
        while (body.size() < (20 << 20))
            body += line;
        writeFile(m_work + "/big.sl",
                  "surface big() {\n    float x = 0;\n" + body + "    Ci = x;\n}\n");
        auto run = [&](long bytes) {
            QProcess p;
            p.setWorkingDirectory(m_work);
            p.setChildProcessModifier([bytes] {
                struct rlimit rl {
                    static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)
                };
                ::setrlimit(RLIMIT_AS, &rl);
            });
            p.start(ToolRun::tool("slc"), {"big.sl"});
            p.waitForFinished(120000);
            return std::make_tuple(p.exitStatus() == QProcess::NormalExit, p.exitCode(),
                                   p.readAllStandardError());
        };
        // 20 times the source's size is enough ...
        auto [normal, code, err] = run(400L << 20);
        QVERIFY2(normal && code == 0, err);
        // ... and a third of that is not.
        auto [normal2, code2, err2] = run(130L << 20);
        QVERIFY(normal2);
        QCOMPARE(code2, 1);
        QCOMPARE(QString(err2).trimmed(), QString("slc: out of memory"));
    }

    // Inputs of the shading tools that ask for too much end with a message and exit code 1
    // under a 256 MiB address space, never with a signal or a hang.
    void shadingToolsCraftedInputs_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("stderrPattern");
        QByteArray bomb = "#define a0 x\n";
        for (int level = 1; level < 40; ++level)
            bomb += "#define a" + QByteArray::number(level) + " a" + QByteArray::number(level - 1) +
                    " a" + QByteArray::number(level - 1) + "\n";
        QTest::newRow("macros doubling 40 times")
            << "slc"
            << "bomb.sl" << bomb + "surface bomb() {\n  float x = 0;\n  Ci = a39;\n}\n"
            << "^bomb.sl:43:12: macro expansion too large\n$";
        QByteArray slc = "lumenfold-slc 2\nshader surface big\nslots 3 0 0\nconstants " +
                         QByteArray("0 ").repeated(15 << 20) + "\nend\n";
        QTest::newRow("compiled shader of 30 MB")
            << "slctell"
            << "big.slc" << slc << "^slctell: out of memory\n$";
    }
    void shadingToolsCraftedInputs() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer reserves more address space than the limit allows");
#endif
        QFETCH(QString, tool);
        QFETCH(QString, file);
        writeFile(m_work + "/" + file, FETCHED(QByteArray, content));
        const QString arg = tool == "slctell" ? QFileInfo(file).completeBaseName() : file;
        ToolRun r = ToolRun::run(tool, {arg}, m_work, {}, QProcessEnvironment::systemEnvironment(),
                                 0, 256L << 20);
        QVERIFY2(!r.crashed, r.err);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(
            QRegularExpression(FETCHED(QString, stderrPattern)).match(QString(r.err)).hasMatch(),
            r.err);
    }

    void slcCannotWrite_data() {
        QTest::addColumn<bool>("folderInTheWay");
        QTest::addColumn<long>("fileSizeLimit");
        QTest::addColumn<QString>("message");
        QTest::newRow("a folder named like the output")
            << true << 0L << "slc: cannot write glossy.slc: ";
        QTest::newRow("file size limit") << false << 8L << "slc: cannot write glossy.slc: ";
    }
    void slcCannotWrite() {
        QFETCH(bool, folderInTheWay);
        if (folderInTheWay)
            QDir().mkpath(m_work + "/glossy.slc");
        writeFile(m_work + "/good.sl", "surface glossy(float Ks = 1) {}");
        ToolRun r =
            ToolRun::run("slc", {"good.sl"}, m_work, {}, QProcessEnvironment::systemEnvironment(),
                         FETCHED(long, fileSizeLimit));
        QVERIFY(!r.crashed);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith(FETCHED(QString, message).toUtf8()), r.err);
        QCOMPARE(QDir(m_work).entryList({"*.slc*"}, QDir::Files), QStringList{});
    }

    void slcCommandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stderrStart");
        QTest::newRow("no file") << QStringList{} << 2 << "usage: slc";
        QTest::newRow("missing file")
            << QStringList{"nope.sl"} << 1 << "slc: cannot read nope.sl: No such file or directory";
        QTest::newRow("a folder") << QStringList{"."} << 1 << "slc: cannot read .: it is a folder";
        QTest::newRow("unknown option")
            << QStringList{"-O2", "x.sl"} << 2 << "slc: unknown option -O2";
    }
    void slcCommandLine() {
        ToolRun r = ToolRun::run("slc", FETCHED(QStringList, args), m_work);
        QCOMPARE(r.exitCode, FETCHED(int, exitCode));
        QVERIFY2(r.err.startsWith(FETCHED(QString, stderrStart).toUtf8()), r.err);
    }

    // slctell

    void slctellReport_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("report");
        QTest::newRow("plastic")
            << QByteArray("surface plastic(float Ka = 1, Kd = .5, Ks = .5, roughness = .1;\n"
                          "  color specularcolor = 1;) {}")
            << QByteArray("surface \"SHADER\"\n"
                          "    \"Ka\" \"uniform float\"\n\t\tDefault value: 1\n"
                          "    \"Kd\" \"uniform float\"\n\t\tDefault value: 0.5\n"
                          "    \"Ks\" \"uniform float\"\n\t\tDefault value: 0.5\n"
                          "    \"roughness\" \"uniform float\"\n\t\tDefault value: 0.1\n"
                          "    \"specularcolor\" \"uniform color\"\n"
                          "\t\tDefault value: \"rgb\" [1 1 1]\n"
                          "\n");
        QTest::newRow("every kind")
            << QByteArray(
                   "light every(\n"
                   "  float f = -2.5; color c = color (1, 0.5, 0);\n"
                   "  string none = \"\"; string tex = \"plastic.tx\";\n"
                   "  point from = point \"shader\" (0, 0, 1); vector v = vector (1, 2, 3);\n"
                   "  normal n = normal (0, 1, 0); matrix m = 1;\n"
                   "  varying float vf = 3; output float of = 0; float arr[2] = {1, 2})\n"
                   "{ }")
            << QByteArray("light \"SHADER\"\n"
                          "    \"f\" \"uniform float\"\n\t\tDefault value: -2.5\n"
                          "    \"c\" \"uniform color\"\n\t\tDefault value: \"rgb\" [1 0.5 0]\n"
                          "    \"none\" \"uniform string\"\n\t\tDefault value: \"\"\n"
                          "    \"tex\" \"uniform string\"\n\t\tDefault value: \"plastic.tx\"\n"
                          "    \"from\" \"uniform point\"\n\t\tDefault value: [0 0 1]\n"
                          "    \"v\" \"uniform vector\"\n\t\tDefault value: [1 2 3]\n"
                          "    \"n\" \"uniform normal\"\n\t\tDefault value: [0 1 0]\n"
                          "    \"m\" \"uniform matrix\"\n"
                          "\t\tDefault value: [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]\n"
                          "    \"vf\" \"varying float\"\n\t\tDefault value: 3\n"
                          "    \"of\" \"output uniform float\"\n\t\tDefault value: 0\n"
                          "    \"arr\" \"uniform float[2]\"\n\t\tDefault value: {1 2}\n"
                          "\n");
        QTest::newRow("no parameters")
            << QByteArray("imager flat() {}") << QByteArray("imager \"SHADER\"\n\n");
    }
    void slctellReport() {
        QFETCH(QByteArray, source);
        QDir().mkpath(m_work + "/lib");
        writeFile(m_work + "/s.sl", source);
        QCOMPARE(ToolRun::run("slc", {m_work + "/s.sl"}, m_work + "/lib").exitCode, 0);
        QString compiled = QDir(m_work + "/lib").entryList({"*.slc"}).value(0);
        QString path = m_work + "/lib/" + compiled.chopped(4);
        ToolRun r = ToolRun::run("slctell", {path}, m_work);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.err.isEmpty());
        QCOMPARE(r.out, FETCHED(QByteArray, report).replace("SHADER", path.toUtf8()));
    }

    void slctellLookup_data() {
        QTest::addColumn<QString>("shaders"); // the SHADERS value; "unset" for none
        QTest::addColumn<QString>("arg");
        QTest::addColumn<bool>("found");
        QTest::newRow("semicolons") << "/nonexistent;LIB"
                                    << "glossy" << true;
        QTest::newRow("colons") << "/nonexistent:LIB"
                                << "glossy" << true;
        QTest::newRow("path with extension") << "unset"
                                             << "LIB/glossy.slc" << true;
        QTest::newRow("path without extension") << "unset"
                                                << "LIB/glossy" << true;
        QTest::newRow("bare name in the current folder") << "unset"
                                                         << "here" << true;
        QTest::newRow("bare name not on the path") << "/nonexistent"
                                                   << "glossy" << false;
        QTest::newRow("missing file") << "LIB"
                                      << "LIB/nothing" << false;
    }
    void slctellLookup() {
        QFETCH(QString, shaders);
        QFETCH(QString, arg);
        QDir().mkpath(m_work + "/lib");
        writeFile(m_work + "/g.sl", "surface glossy(float Ks = 1) {}");
        writeFile(m_work + "/h.sl", "surface here(float Ks = 1) {}");
        QCOMPARE(ToolRun::run("slc", {m_work + "/g.sl"}, m_work + "/lib").exitCode, 0);
        QCOMPARE(ToolRun::run("slc", {m_work + "/h.sl"}, m_work).exitCode, 0);
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove("SHADERS");
        if (shaders != "unset")
            env.insert("SHADERS", shaders.replace("LIB", m_work + "/lib"));
        arg.replace("LIB", m_work + "/lib");
        ToolRun r = ToolRun::run("slctell", {arg}, m_work, {}, env);
        if (FETCHED(bool, found)) {
            QCOMPARE(r.exitCode, 0);
            QVERIFY(r.out.startsWith("surface \"" + arg.toUtf8() + "\"\n"));
        } else {
            QCOMPARE(r.exitCode, 1);
            QVERIFY(r.out.isEmpty());
            QVERIFY2(r.err.startsWith("slctell: no compiled shader \"" + arg.toUtf8() + "\""),
                     r.err);
        }
    }

    // The message names the file looked for once, and the search path only when it was used.
    void slctellNotFoundMessage_data() {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("message");
        QTest::newRow("bare name") << "nothing"
                                   << "(looked for nothing.slc in SHADERS and the current folder)";
        QTest::newRow("name with extension")
            << "nothing.slc"
            << "(looked for nothing.slc in SHADERS and the current folder)";
        QTest::newRow("path") << "sub/nothing"
                              << "(looked for sub/nothing.slc)";
    }
    void slctellNotFoundMessage() {
        QFETCH(QString, arg);
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("SHADERS", "/nonexistent");
        ToolRun r = ToolRun::run("slctell", {arg}, m_work, {}, env);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(QString::fromUtf8(r.err),
                 "slctell: no compiled shader \"" + arg + "\" " + FETCHED(QString, message) + "\n");
    }

    void slctellRejectsDamagedFile() {
        writeFile(m_work + "/broken.slc", "lumenfold-slc 1\nshader surface broken\nparam x\n");
        ToolRun r = ToolRun::run("slctell", {m_work + "/broken"}, m_work);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.startsWith("slctell: " + (m_work + "/broken.slc:3: ").toUtf8()), r.err);
    }

    // rendrib

    void rendribPreviewWritesTheDisplayFile() {
        ToolRun r = ToolRun::run(
            "rendrib",
            {"-samples", "1", "1", "-res", "160", "120", "-pos", "300", "200", preview()}, m_work,
            {}, ToolRun::headless());
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(onlyNotes(r.err), r.err);
        int channels = 0;
        QCOMPARE(tiffSize(m_work + "/shadtemp.tif", &channels), QSize(160, 120));
        QCOMPARE(channels, 4);
    }

    void rendribOptions_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutPattern");
        QTest::addColumn<QString>("stderrPattern");
        QTest::addColumn<QSize>("image"); // empty: no image written
        const QString kOneFrame = "^rendrib: frame 1 begin\\nrendrib: frame 1 end\\n$";
        QTest::newRow("plain") << QStringList{} << 0 << kOneFrame << "^$" << QSize(40, 30);
        QTest::newRow("-res") << QStringList{"-res", "16", "12"} << 0 << kOneFrame << "^$"
                              << QSize(16, 12);
        QTest::newRow("-ascii")
            << QStringList{"-ascii", "-res", "12", "5"} << 0
            << "^rendrib: frame 1 begin\\n([ .:\\-=+*#%@]{12}\\n){5}rendrib: frame 1 end\\n$"
            << "^$" << QSize();
        QTest::newRow("-stat") << QStringList{"-stat"} << 0 << kOneFrame
                               << "rendrib statistics:.*eye rays: +1200\\n"
                               << QSize(40, 30);
        QTest::newRow("-samples") << QStringList{"-stat", "-samples", "2", "3"} << 0 << kOneFrame
                                  << "eye rays: +7200\\n"
                                  << QSize(40, 30);
        QTest::newRow("bare sampling pair")
            << QStringList{"-stat", "2", "2"} << 0 << kOneFrame << "eye rays: +4800\\n"
            << QSize(40, 30);
        QTest::newRow("-var") << QStringList{"-stat", "-var", "0", "2", "3"} << 0 << kOneFrame
                              << "eye rays: +(2[4-9]\\d\\d|3[0-5]\\d\\d|3600)\\n"
                              << QSize(40, 30);
        QTest::newRow("-radio and -rsamples")
            << QStringList{"-radio", "4", "-rsamples", "16"} << 0 << kOneFrame
            << "^rendrib: warning: radiosity is not computed \\(-radio 4 -rsamples 16 accepted and "
               "ignored\\)\\n$"
            << QSize(40, 30);
        QTest::newRow("-d without a display")
            << QStringList{"-d", "4"} << 1 << "^rendrib: frame 1 begin\\n$"
            << "no display to show the window on.*rendrib: frame 1 failed: " << QSize();
        QTest::newRow("unknown option")
            << QStringList{"-turbo"} << 2 << "^$"
            << "^rendrib: unknown option -turbo\\nusage: rendrib" << QSize();
        QTest::newRow("bad -res") << QStringList{"-res", "0", "10"} << 2 << "^$"
                                  << "^rendrib: -res needs a width and a height" << QSize();
        QTest::newRow("-threads") << QStringList{"-stat", "-threads", "3"} << 0 << kOneFrame
                                  << "eye rays: +1200\n"
                                  << QSize(40, 30);
        QTest::newRow("bad -threads")
            << QStringList{"-threads", "0"} << 2 << "^$"
            << "^rendrib: -threads needs a whole number from 1 to 1024" << QSize();
    }
    void rendribOptions() {
        QFETCH(QStringList, args);
        QFETCH(QSize, image);
        writeFile(m_work + "/scene.rib", kScene);
        ToolRun r = ToolRun::run("rendrib", args << "scene.rib", m_work, {}, ToolRun::headless());
        QVERIFY(!r.crashed);
        QCOMPARE(r.exitCode, FETCHED(int, exitCode));
        QFETCH(QString, stdoutPattern);
        QFETCH(QString, stderrPattern);
        QRegularExpression out(stdoutPattern);
        QRegularExpression err(stderrPattern, QRegularExpression::DotMatchesEverythingOption);
        QVERIFY2(out.match(QString(r.out)).hasMatch(), r.out);
        QVERIFY2(err.match(QString(r.err)).hasMatch(), r.err);
        QCOMPARE(tiffSize(m_work + "/out.tif"), image);
    }

    // A shading rate from 1 up shares one shading among the samples of a pixel that meet a
    // surface in the same cell; the picture stays the same on any number of threads.
    void rendribShadingRate_data() {
        QTest::addColumn<QByteArray>("rate");
        QTest::addColumn<int>("leastShadings");
        QTest::addColumn<int>("mostShadings");
        QTest::newRow("none given: every sample is shaded") << QByteArray() << 16384 << 16384;
        QTest::newRow("rate 0.25: every sample is shaded") << QByteArray("ShadingRate 0.25")
                                                           << 16384 << 16384;
        QTest::newRow("rate 16: four samples to a shading")
            << QByteArray("ShadingRate 16") << 1024 << 6000;
    }
    void rendribShadingRate() {
        QFETCH(QByteArray, rate);
        writeFile(m_work + "/scene.rib",
                  "Display \"out.tif\" \"file\" \"rgba\"\nFormat 32 32 1\nPixelSamples 4 4\n" +
                      rate +
                      "\nProjection \"perspective\" \"fov\" 20\nWorldBegin\n"
                      "Surface \"plastic\"\nTranslate 0 0 3\nSphere 1 -1 1 360\nWorldEnd\n");
        QByteArray picture;
        for (const char* threads : {"1", "5"}) {
            ToolRun r = ToolRun::run("rendrib", {"-stat", "-threads", threads, "scene.rib"}, m_work,
                                     {}, ToolRun::headless());
            QCOMPARE(r.exitCode, 0);
            QRegularExpressionMatch m =
                QRegularExpression("shaded points: +(\\d+)\n").match(QString(r.err));
            QVERIFY2(m.hasMatch(), r.err);
            QVERIFY2(m.captured(1).toInt() <= FETCHED(int, mostShadings), r.err);
            QVERIFY2(m.captured(1).toInt() >= FETCHED(int, leastShadings), r.err);
            QByteArray now = readFile(m_work + "/out.tif");
            QVERIFY(!now.isEmpty());
            if (!picture.isEmpty())
                QCOMPARE(now, picture);
            picture = now;
        }
    }

    // A frame that writes only a depth map runs no shader; one that also writes colour does.
    void rendribDepthOnlyFrame_data() {
        QTest::addColumn<QByteArray>("displays");
        QTest::addColumn<bool>("shaded");
        QTest::newRow("shadow map alone")
            << QByteArray("Display \"d.z\" \"zfile\" \"z\"\n") << false;
        QTest::newRow("shadow map and picture")
            << QByteArray(
                   "Display \"d.z\" \"zfile\" \"z\"\nDisplay \"+out.tif\" \"file\" \"rgb\"\n")
            << true;
    }
    void rendribDepthOnlyFrame() {
        writeFile(m_work + "/scene.rib", FETCHED(QByteArray, displays) +
                                             "Format 16 16 1\nProjection \"perspective\"\n"
                                             "WorldBegin\nSurface \"plastic\"\nTranslate 0 0 3\n"
                                             "Sphere 1 -1 1 360\nWorldEnd\n");
        ToolRun r =
            ToolRun::run("rendrib", {"-stat", "scene.rib"}, m_work, {}, ToolRun::headless());
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(QString(r.err).contains(FETCHED(bool, shaded)
                                             ? QRegularExpression("shaded points: +[1-9]")
                                             : QRegularExpression("shaded points: +0\n")),
                 r.err);
        QCOMPARE(tiffSize(m_work + "/d.z"), QSize(16, 16));
    }

    // Motion blur with at least a sample per pass in each pixel: each of the eight passes over
    // the shutter takes its share of the samples, not all of them. With 2 x 2, each of 16
    // passes takes one sample; with one, each of eight passes takes it.
    void rendribMotionBlurSamples_data() {
        QTest::addColumn<QByteArray>("samples");
        QTest::addColumn<int>("eyeRays");
        QTest::newRow("4 x 4: 16 in all") << QByteArray("4 4") << 8 * 8 * 16;
        QTest::newRow("2 x 2: 1 in each of 16 passes") << QByteArray("2 2") << 8 * 8 * 16;
        QTest::newRow("1 x 1: 1 in each of 8 passes") << QByteArray("1 1") << 8 * 8 * 8;
    }
    void rendribMotionBlurSamples() {
        writeFile(m_work + "/scene.rib",
                  "Display \"out.tif\" \"file\" \"rgba\"\nFormat 8 8 1\nPixelSamples " +
                      FETCHED(QByteArray, samples) +
                      "\nShutter 0 1\nWorldBegin\nSurface \"constant\"\nTranslate 0 0 2\n"
                      "MotionBegin [0 1] Translate -0.6 0 0 Translate 0.6 0 0 MotionEnd\n"
                      "Disk 0 0.5 360\nWorldEnd\n");
        ToolRun r =
            ToolRun::run("rendrib", {"-stat", "scene.rib"}, m_work, {}, ToolRun::headless());
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(QString(r.err).contains(
                     QRegularExpression(QString("eye rays: +%1\n").arg(FETCHED(int, eyeRays)))),
                 r.err);
    }

    // Each pixel, and each pixel the filter reaches outside the picture, is sampled once: the
    // bands of rows hand the rows at their edges to their neighbours instead of sampling them
    // again, whichever thread takes which band.
    void rendribSamplesEachRowOnce_data() {
        QTest::addColumn<QByteArray>("filter");
        QTest::addColumn<QString>("threads");
        QTest::addColumn<int>("eyeRays");
        QTest::newRow("gaussian 2 2, one thread")
            << QByteArray("gaussian\" 2 2") << "1" << (16 + 2) * (40 + 2) * 4;
        QTest::newRow("gaussian 2 2, three threads")
            << QByteArray("gaussian\" 2 2") << "3" << (16 + 2) * (40 + 2) * 4;
        QTest::newRow("catmull-rom 4 4, three threads")
            << QByteArray("catmull-rom\" 4 4") << "3" << (16 + 4) * (40 + 4) * 4;
    }
    void rendribSamplesEachRowOnce() {
        writeFile(m_work + "/scene.rib", "Display \"out.tif\" \"file\" \"rgba\"\nFormat 16 40 1\n"
                                         "PixelSamples 2 2\nPixelFilter \"" +
                                             FETCHED(QByteArray, filter) +
                                             "\nWorldBegin\nSurface \"plastic\"\n"
                                             "Translate 0 0 3\nSphere 1 -1 1 360\nWorldEnd\n");
        ToolRun r =
            ToolRun::run("rendrib", {"-stat", "-threads", FETCHED(QString, threads), "scene.rib"},
                         m_work, {}, ToolRun::headless());
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(QString(r.err).contains(
                     QRegularExpression(QString("eye rays: +%1\n").arg(FETCHED(int, eyeRays)))),
                 r.err);
        // Bands of four rows, taken by as many threads as were free for them.
        QVERIFY2(
            QString(r.err).contains(QRegularExpression(
                QString("bands of rows: +10 on [1-%1] threads\n").arg(FETCHED(QString, threads)))),
            r.err);
    }

    // An area light's points are shared out among a pixel's samples: the more samples, the
    // fewer shadow rays each shading sends (16 at most), 48 a pixel from 2 x 2 up. A shading
    // that samples share takes all 16.
    void rendribAreaLightSamples_data() {
        QTest::addColumn<QByteArray>("samples");
        QTest::addColumn<int>("raysPerShading");
        // (No ':' in the names: the work folder, named after the row, is on the shader path.)
        QTest::newRow("1 x 1, 16 points") << QByteArray("1 1") << 16;
        QTest::newRow("2 x 2, 12 points each") << QByteArray("2 2") << 12;
        QTest::newRow("4 x 4, 3 points each") << QByteArray("4 4") << 3;
        QTest::newRow("8 x 8, 1 point each") << QByteArray("8 8") << 1;
        QTest::newRow("4 x 4 sharing shadings, 16 points each")
            << QByteArray("4 4\nShadingRate 4") << 16;
    }
    void rendribAreaLightSamples() {
        writeFile(m_work + "/arealight.sl",
                  "light arealight() { illuminate(P, N, PI / 2) Cl = 1 / (L . L); }\n");
        QCOMPARE(ToolRun::run("slc", {"arealight.sl"}, m_work).exitCode, 0);
        // The light faces the wall and is out of sight: every shading is lit by it.
        writeFile(m_work + "/scene.rib",
                  "Display \"out.tif\" \"file\" \"rgba\"\nFormat 8 8 1\nPixelSamples " +
                      FETCHED(QByteArray, samples) +
                      "\nProjection \"perspective\" \"fov\" 40\nWorldBegin\n"
                      "Attribute \"light\" \"shadows\" \"on\"\nAttributeBegin\n"
                      "AreaLightSource \"arealight\" 1\n"
                      "Polygon \"P\" [-3 -0.5 2  -2 -0.5 2  -2 0.5 2  -3 0.5 2]\nAttributeEnd\n"
                      "Illuminate 1 1\nSurface \"matte\"\n"
                      "Polygon \"P\" [-5 -5 4  5 -5 4  5 5 4  -5 5 4]\nWorldEnd\n");
        QProcessEnvironment env = ToolRun::headless();
        env.insert("SHADERS", m_work);
        ToolRun r = ToolRun::run("rendrib", {"-stat", "scene.rib"}, m_work, {}, env);
        QVERIFY2(r.exitCode == 0 && !r.err.contains("cannot be used"), r.err);
        auto count = [&](const char* what) {
            QRegularExpressionMatch m =
                QRegularExpression(QString(what) + ": +(\\d+)\n").match(QString(r.err));
            return m.hasMatch() ? m.captured(1).toLongLong() : -1;
        };
        QVERIFY2(count("shaded points") > 0, r.err);
        QCOMPARE(count("shadow rays"), FETCHED(int, raysPerShading) * count("shaded points"));
    }

    void rendribReadsStandardInput() {
        ToolRun r = ToolRun::run("rendrib", {}, m_work, kScene, ToolRun::headless());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(tiffSize(m_work + "/out.tif"), QSize(40, 30));
    }

    // Gzip-compressed RIB, from a file or from standard input ("-").
    void rendribReadsCompressedRib_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("file") << QStringList{"scene.rib.gz"} << false;
        QTest::newRow("standard input") << QStringList{"-"} << false;
        QTest::newRow("cut short") << QStringList{"scene.rib.gz"} << true;
    }
    void rendribReadsCompressedRib() {
        QByteArray packed = gzipped(kScene);
        if (FETCHED(bool, damaged))
            packed.chop(12);
        writeFile(m_work + "/scene.rib.gz", packed);
        QStringList args = FETCHED(QStringList, args);
        ToolRun r = ToolRun::run("rendrib", args, m_work, args[0] == "-" ? packed : QByteArray(),
                                 ToolRun::headless());
        QVERIFY(!r.crashed);
        if (FETCHED(bool, damaged)) {
            QCOMPARE(r.exitCode, 1);
            QCOMPARE(QString(r.err), QString("scene.rib.gz: the compressed RIB is cut short\n"));
            QCOMPARE(tiffSize(m_work + "/out.tif"), QSize());
        } else {
            QCOMPARE(r.exitCode, 0);
            QVERIFY2(r.err.isEmpty(), r.err);
            QCOMPARE(tiffSize(m_work + "/out.tif"), QSize(40, 30));
        }
    }

    void rendribFaults_data() {
        QTest::addColumn<QByteArray>("rib");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stderrPattern");
        QTest::newRow("syntax") << QByteArray("WorldBegin\n\nSphere 1 \"x\"\nWorldEnd\n") << 1
                                << "^scene.rib:3: Sphere needs 4 numbers";
        QTest::newRow("unknown request reported once")
            << QByteArray("Frobnicate 1\nWorldBegin\nFrobnicate 2\nWorldEnd\n") << 0
            << "^scene.rib:1: note: unknown request Frobnicate skipped\\n$";
        QTest::newRow("framebuffer without a display")
            << QByteArray("Display \"fb\" \"framebuffer\" \"rgb\"\nWorldBegin\nWorldEnd\n") << 1
            << "no display to show the window on";
        QTest::newRow("image into a missing folder")
            << QByteArray("Display \"no/such/x.tif\" \"file\" \"rgb\"\nWorldBegin\nWorldEnd\n") << 1
            << "^rendrib: cannot write the image no/such/x.tif: ";
        QTest::newRow("no world") << QByteArray("Format 10 10 1\n") << 0 << "nothing was rendered";
    }
    void rendribFaults() {
        writeFile(m_work + "/scene.rib", FETCHED(QByteArray, rib));
        ToolRun r = ToolRun::run("rendrib", {"scene.rib"}, m_work, {}, ToolRun::headless());
        QVERIFY(!r.crashed);
        QCOMPARE(r.exitCode, FETCHED(int, exitCode));
        QVERIFY2(
            QRegularExpression(FETCHED(QString, stderrPattern)).match(QString(r.err)).hasMatch(),
            r.err);
    }

    void rendribMissingFile() {
        ToolRun r = ToolRun::run("rendrib", {"nope.rib"}, m_work);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(QString(r.err),
                 QString("rendrib: cannot read nope.rib: No such file or directory\n"));
    }

    void rendribFailedWriteKeepsTheOldImage() {
        writeFile(m_work + "/scene.rib", kScene);
        writeFile(m_work + "/out.tif", "the previous image");
        ToolRun r = ToolRun::run("rendrib", {"scene.rib"}, m_work, {}, ToolRun::headless(), 64);
        QVERIFY(!r.crashed);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith("rendrib: cannot write the image out.tif: "), r.err);
        QCOMPARE(readFile(m_work + "/out.tif"), QByteArray("the previous image"));
        QCOMPARE(QDir(m_work).entryList(QDir::Files), (QStringList{"out.tif", "scene.rib"}));
    }

    // An output whose last bytes do not fit (a full disk, a file size limit) fails the run with
    // exit code 1 and leaves the previous file as it was, and no temporary file beside it.
    void toolOutputTailThatDoesNotFit_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("limit"); // "disk": a small tmpfs; "fsize": RLIMIT_FSIZE
        for (const char* tool : {"slc", "rendrib"})
            for (const char* limit : {"disk", "fsize"})
                QTest::newRow(qPrintable(QString("%1, %2").arg(tool, limit)))
                    << QString(tool) << QString(limit);
    }
    void toolOutputTailThatDoesNotFit() {
        QFETCH(QString, tool);
        QFETCH(QString, limit);
        const bool slc = tool == "slc";
        const QString input = slc ? "big.sl" : "scene.rib";
        const QString output = slc ? "big.slc" : "out.tif";
        const QByteArray source =
            slc ? "surface big() {\n    float x = 0;\n" +
                      QByteArray("    x = x * 1.0001 + sin(x) * 0.5;\n").repeated(400) +
                      "    Ci = x;\n}\n"
                : QByteArray(kScene).replace("Format 40 30", "Format 320 240");
        // The output's size where nothing limits it.
        writeFile(m_work + "/" + input, source);
        ToolRun unlimited = ToolRun::run(tool, {input}, m_work, {}, ToolRun::headless());
        QCOMPARE(unlimited.exitCode, 0);
        const qint64 size = QFileInfo(m_work + "/" + output).size();
        QVERIFY2(size > 8192, qPrintable(QString::number(size)));

        std::unique_ptr<SmallDisk> disk;
        QString folder = m_work;
        long fileSizeLimit = 0;
        if (limit == "disk") {
            disk = std::make_unique<SmallDisk>(1 << 20);
            if (!disk->mounted())
                QSKIP(qPrintable(disk->why()));
            folder = disk->path();
            writeFile(folder + "/" + input, source);
        } else {
            fileSizeLimit = long(size) - 100;
        }
        writeFile(folder + "/" + output, "the previous output");
        // All whole pages of the output fit, its last part does not.
        if (disk)
            QVERIFY(disk->leaveFree((size - 1) / 4096 * 4096));
        ToolRun r = ToolRun::run(tool, {input}, folder, {}, ToolRun::headless(), fileSizeLimit);
        QVERIFY(!r.crashed);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith(slc ? "slc: cannot write big.slc: "
                                      : "rendrib: cannot write the image out.tif: "),
                 r.err);
        QCOMPARE(readFile(folder + "/" + output), QByteArray("the previous output"));
        QCOMPARE(QDir(folder).entryList({"*.tmp-*"}, QDir::Files | QDir::Hidden), QStringList{});
    }

    // Inputs that ask for too much end with a message and exit code 1 under a 1 GiB address
    // space, never with a signal or a hang.
    void rendribCraftedInputs_data() {
        QTest::addColumn<QByteArray>("rib");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stderrPattern");
        QByteArray bomb = "ObjectBegin 1\nColor [1 0 0]\nObjectEnd\n";
        for (int level = 2; level <= 6; ++level)
            bomb +=
                "ObjectBegin " + QByteArray::number(level) + "\n" +
                QByteArray("ObjectInstance " + QByteArray::number(level - 1) + "\n").repeated(60) +
                "ObjectEnd\n";
        QTest::newRow("instancing bomb, 6 levels of 60")
            << bomb + "WorldBegin\nObjectInstance 6\nWorldEnd\n"
            << 1
            << "^scene.rib:315: the frame runs more than \\d+ requests from objects and archives";
        QTest::newRow("huge format")
            << QByteArray("Format 8192 8192 1\nWorldBegin\nSphere 1 -1 1 360\nWorldEnd\n") << 1
            << "^scene.rib:4: out of memory: a 8192 x 8192 picture needs 1024 MiB";
        QByteArray tori = "Format 32 32 1\nWorldBegin\n";
        for (int i = 0; i < 1000; ++i)
            tori += "Torus 1 0.3 0 360 360\n";
        QTest::newRow("1000 tori") << tori + "WorldEnd\n" << 0 << "^$";
        QByteArray grid = "ObjectBegin 1\nPatch \"bilinear\" \"P\" [0 0 1  1 0 1  0 1 1  1 1 2]\n"
                          "ObjectEnd\nWorldBegin\n";
        // Instances share their object's shapes, but each still costs its own record.
        QTest::newRow("instanced geometry beyond the budget")
            << grid + QByteArray("ObjectInstance 1\n").repeated(2500000) + "WorldEnd\n"
            << 1
            << "^scene.rib:\\d+: out of memory: the frame's geometry needs more than \\d+ MiB\\n"
               "rendrib: frame 1 failed: scene.rib:\\d+: out of memory: \\V+\\n$";
        // Each level expands to 60 MiB; together they would pass the budget of 512 MiB.
        QTest::newRow("compressed archive that reads itself")
            << gzipped("ReadArchive \"scene.rib\"\n" + QByteArray(60 << 20, ' ')) << 1
            << "^scene.rib:1: out of memory: ReadArchive \"scene.rib\": the compressed RIB expands "
               "beyond \\d+ MiB \\(\\d+ MiB of the memory budget are left\\)\\n$";
    }
    void rendribCraftedInputs() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer reserves more address space than the limit allows");
#endif
        writeFile(m_work + "/scene.rib", FETCHED(QByteArray, rib));
        ToolRun r =
            ToolRun::run("rendrib", {"scene.rib"}, m_work, {}, ToolRun::headless(), 0, 1L << 30);
        QVERIFY2(!r.crashed, r.err);
        QCOMPARE(r.exitCode, FETCHED(int, exitCode));
        QVERIFY2(
            QRegularExpression(FETCHED(QString, stderrPattern)).match(QString(r.err)).hasMatch(),
            r.err);
    }

    // An image is written to what a link names; FIFOs, devices and folders are refused, and
    // none of them is replaced by a plain file.
    void rendribImageTargets_data() {
        QTest::addColumn<QString>("target"); // how the Display name is made
        QTest::addColumn<QString>("stderrPattern");
        QTest::newRow("link to an image") << "link"
                                          << "^$";
        QTest::newRow("link to a file yet to be made") << "dangling link"
                                                       << "^$";
        QTest::newRow("fifo") << "fifo"
                              << "^rendrib: cannot write the image out.tif: it is a FIFO";
        QTest::newRow("device") << "device"
                                << "^rendrib: cannot write the image /dev/null: it is a device";
        QTest::newRow("folder") << "folder"
                                << "^rendrib: cannot write the image out.tif: it is a folder";
    }
    void rendribImageTargets() {
        QFETCH(QString, target);
        QString name = target == "device" ? "/dev/null" : "out.tif";
        QString out = m_work + "/out.tif", real = m_work + "/images/real.tif";
        QDir().mkpath(m_work + "/images");
        if (target == "link") {
            writeFile(real, "old");
            QVERIFY(QFile::link("images/real.tif", out));
        } else if (target == "dangling link") {
            QVERIFY(QFile::link("images/real.tif", out));
        } else if (target == "fifo") {
            QCOMPARE(::mkfifo(out.toLocal8Bit().constData(), 0600), 0);
        } else if (target == "folder") {
            QDir().mkpath(out);
        }
        QByteArray scene = kScene;
        writeFile(m_work + "/scene.rib", scene.replace("out.tif", name.toUtf8()));
        ToolRun r = ToolRun::run("rendrib", {"scene.rib"}, m_work, {}, ToolRun::headless());
        QVERIFY(!r.crashed);
        bool refused = target != "link" && target != "dangling link";
        QCOMPARE(r.exitCode, refused ? 1 : 0);
        QVERIFY2(
            QRegularExpression(FETCHED(QString, stderrPattern)).match(QString(r.err)).hasMatch(),
            r.err);
        struct stat st {};
        QCOMPARE(::lstat(out.toLocal8Bit().constData(), &st), target == "device" ? -1 : 0);
        if (target.endsWith("link")) {
            QVERIFY(S_ISLNK(st.st_mode));
            QCOMPARE(tiffSize(real), QSize(40, 30));
        } else if (target == "fifo") {
            QVERIFY(S_ISFIFO(st.st_mode));
        }
        QCOMPARE(QDir(m_work).entryList({"*.tmp-*"}, QDir::Files | QDir::System), QStringList{});
    }

    // The examples that scripts/demo uses compile, inspect and render cleanly.
    void examples() {
        QDir shaders(QString(LUMENFOLD_SOURCE_DIR) + "/examples/shaders");
        QStringList sources = shaders.entryList({"*.sl"}, QDir::Files);
        QVERIFY(sources.size() >= 6);
        for (const QString& sl : sources) {
            ToolRun r = ToolRun::run("slc", {shaders.filePath(sl)}, m_work);
            QVERIFY2(r.exitCode == 0 && r.err.isEmpty(), qPrintable(sl + ": " + r.err));
        }
        QStringList types;
        for (const QString& slc : QDir(m_work).entryList({"*.slc"}, QDir::Files)) {
            ToolRun r = ToolRun::run("slctell", {m_work + "/" + slc.chopped(4)}, m_work);
            QCOMPARE(r.exitCode, 0);
            types << QString(r.out).section(' ', 0, 0);
        }
        types.sort();
        QCOMPARE(types, (QStringList{"displacement", "displacement", "light", "light", "light",
                                     "surface", "surface", "surface", "surface", "surface",
                                     "volume"}));
        QDir scenes(QString(LUMENFOLD_SOURCE_DIR) + "/examples/scenes");
        QProcessEnvironment env = ToolRun::headless();
        env.insert("SHADERS", m_work);
        for (const QString& rib : scenes.entryList({"*.rib"}, QDir::Files)) {
            ToolRun r = ToolRun::run("rendrib", {"-res", "64", "48", scenes.filePath(rib)}, m_work,
                                     {}, env);
            QVERIFY2(r.exitCode == 0 && onlyNotes(r.err) && !r.err.contains("cannot be used"),
                     qPrintable(rib + ": " + r.err));
        }
        for (const char* picture :
             {"shadtemp", "columns", "subdivision", "curves", "blobbies", "motion", "marble",
              "arealight", "arealight-normals"})
            QCOMPARE(tiffSize(m_work + "/" + picture + ".tif"), QSize(64, 48));
    }

    // rgl

    void rglCommandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stderrStart");
        QTest::newRow("unknown option")
            << QStringList{"-fast", "scene.rib"} << 2 << "rgl: unknown option -fast";
        QTest::newRow("bad -res") << QStringList{"-res", "10"} << 2 << "rgl: -res needs";
        QTest::newRow("-res too large") << QStringList{"-res", "16384", "16384", "scene.rib"} << 2
                                        << "rgl: -res 16384 16384 is too large";
        QTest::newRow("missing file") << QStringList{"nope.rib"} << 1
                                      << "rgl: cannot read nope.rib: No such file or directory";
        QTest::newRow("no display") << QStringList{"-res", "20", "10", "scene.rib"} << 1
                                    << "rgl: no display to show the window on";
        QTest::newRow("bad RIB") << QStringList{"bad.rib"} << 1 << "bad.rib:2: '[' is never closed";
    }
    void rglCommandLine() {
        writeFile(m_work + "/scene.rib", kScene);
        writeFile(m_work + "/bad.rib", "WorldBegin\nColor [1 1 1\n");
        ToolRun r =
            ToolRun::run("rgl", FETCHED(QStringList, args), m_work, {}, ToolRun::headless());
        QCOMPARE(r.exitCode, FETCHED(int, exitCode));
        QVERIFY2(r.err.startsWith(FETCHED(QString, stderrStart).toUtf8()), r.err);
    }
};

QTEST_GUILESS_MAIN(TestPrograms)
#include "tst_programs.moc"
