#include "Report.h"
#include "ShaderSource.h"
#include "SlcFile.h"

#include <QTest>

#include "TestData.h"

using namespace lumenfold;

namespace {

std::string oneParam(const char* formals) {
    return std::string("surface s(") + formals + ") { Ci = Cs; }";
}

} // namespace

class TestSlCore : public QObject {
    Q_OBJECT

private slots:
    void parameterDefaults_data() {
        QTest::addColumn<QString>("formals");
        QTest::addColumn<QString>("typeText");
        QTest::addColumn<QString>("defaultText");
        QTest::newRow("float") << "float Ks = .5"
                               << "uniform float"
                               << "0.5";
        QTest::newRow("negative") << "float a = -2.25"
                                  << "uniform float"
                                  << "-2.25";
        QTest::newRow("arithmetic with precedence") << "float a = 1 + 2 * 3 - (4 - 1) / 2"
                                                    << "uniform float"
                                                    << "5.5";
        QTest::newRow("double negation") << "float a = - -3"
                                         << "uniform float"
                                         << "3";
        QTest::newRow("exponent") << "float a = 1e-3"
                                  << "uniform float"
                                  << "0.001";
        QTest::newRow("function of constants") << "float a = radians(180)"
                                               << "uniform float"
                                               << "3.14159";
        QTest::newRow("scalar promoted to colour") << "color c = 1"
                                                   << "uniform color"
                                                   << "\"rgb\" [1 1 1]";
        QTest::newRow("colour cast") << "color c = color (1, 0.5, 0)"
                                     << "uniform color"
                                     << "\"rgb\" [1 0.5 0]";
        QTest::newRow("colour with space") << "color c = color \"rgb\" (0.25, 0, 1)"
                                           << "uniform color"
                                           << "\"rgb\" [0.25 0 1]";
        QTest::newRow("hsv colour stored as rgb") << "color c = color \"hsv\" (0.5, 1, 1)"
                                                  << "uniform color"
                                                  << "\"rgb\" [0 1 1]";
        QTest::newRow("hsl colour stored as rgb") << "color c = color \"hsl\" (0, 1, 0.5)"
                                                  << "uniform color"
                                                  << "\"rgb\" [1 0 0]";
        QTest::newRow("default from an earlier parameter") << "float Ka = 0.5; float Kd = Ka * 2"
                                                           << "uniform float"
                                                           << "1";
        QTest::newRow("colour times scalar") << "color c = color (1, 0.5, 0) * 0.5"
                                             << "uniform color"
                                             << "\"rgb\" [0.5 0.25 0]";
        QTest::newRow("point with space") << "point p = point \"shader\" (0, 0, 1)"
                                          << "uniform point"
                                          << "[0 0 1]";
        QTest::newRow("point from scalar") << "point p = 0"
                                           << "uniform point"
                                           << "[0 0 0]";
        QTest::newRow("negative vector") << "vector v = -vector (1, 2, 3)"
                                         << "uniform vector"
                                         << "[-1 -2 -3]";
        QTest::newRow("normal keeps its word") << "normal n = normal (0, 1, 0)"
                                               << "uniform normal"
                                               << "[0 1 0]";
        QTest::newRow("matrix from scalar") << "matrix m = 2"
                                            << "uniform matrix"
                                            << "[2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 2]";
        QTest::newRow("empty string") << "string t = \"\""
                                      << "uniform string"
                                      << "\"\"";
        QTest::newRow("string") << "string t = \"plastic.tx\""
                                << "uniform string"
                                << "\"plastic.tx\"";
        QTest::newRow("varying") << "varying float v = 1"
                                 << "varying float"
                                 << "1";
        QTest::newRow("output") << "output varying color o = 0"
                                << "output varying color"
                                << "\"rgb\" [0 0 0]";
        QTest::newRow("float array") << "float w[3] = {1, -2, 0.5}"
                                     << "uniform float[3]"
                                     << "{1 -2 0.5}";
        QTest::newRow("unsized array") << "color cs[] = {1, color (0, 1, 0)}"
                                       << "uniform color[2]"
                                       << "{\"rgb\" [1 1 1] \"rgb\" [0 1 0]}";
        QTest::newRow("comment inside") << "float /* gain */ a = 2 // two\n"
                                        << "uniform float"
                                        << "2";
        QTest::newRow("empty declarations") << "float Kd = 0.5;; float Ks = 0.25;"
                                            << "uniform float"
                                            << "0.25";
        QTest::newRow("C-style float literal") << "float a = 0.5f"
                                               << "uniform float"
                                               << "0.5";
        QTest::newRow("a default calling normalize")
            << "vector up = normalize(vector \"world\" (0, 3, 4))"
            << "uniform vector"
            << "[0 0.6 0.8]";
        QTest::newRow("colour space without quotes") << "color c = color hsv (0.5, 1, 1)"
                                                     << "uniform color"
                                                     << "\"rgb\" [0 1 1]";
    }
    void parameterDefaults() {
        QFETCH(QString, formals);
        QFETCH(QString, typeText);
        QFETCH(QString, defaultText);
        auto r = sl::compileShaderSource(oneParam(formals.toUtf8().constData()));
        // The last parameter is the one the row is about.
        QVERIFY(!r.shader.params.empty());
        const sl::ShaderParam& p = r.shader.params.back();
        QCOMPARE(QString::fromStdString(sl::typeText(p)), typeText);
        QCOMPARE(QString::fromStdString(sl::defaultText(p)), defaultText);
        // The compiled file keeps exactly what the source said.
        sl::ShaderInfo back = sl::readSlc(sl::writeSlc(r.shader));
        QCOMPARE(QString::fromStdString(sl::defaultText(back.params.back())), defaultText);
        QCOMPARE(QString::fromStdString(sl::typeText(back.params.back())), typeText);
    }

    void shaderHeader_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("params");
        QTest::newRow("light after a function") << "float f(float x) { return x * 2; }\n"
                                                   "light glow(float intensity = 1) { }"
                                                << "light"
                                                << "glow" << 1;
        QTest::newRow("several names share a type")
            << "surface s(float Ka = 1, Kd = .5; color c = 1;) { }"
            << "surface"
            << "s" << 3;
        QTest::newRow("no parameters") << "imager i() { }"
                                       << "imager"
                                       << "i" << 0;
        QTest::newRow("strings with braces in the body")
            << "volume fog(float d = 1) { printf(\"}{)(\"); /* } */ }"
            << "volume"
            << "fog" << 1;
        QTest::newRow("byte order mark") << "\xEF\xBB\xBFsurface s() {}"
                                         << "surface"
                                         << "s" << 0;
        QTest::newRow("macro defined and used") << "#define KIND displacement\nKIND d() {}"
                                                << "displacement"
                                                << "d" << 0;
    }
    void shaderHeader() {
        QFETCH(QString, source);
        auto r = sl::compileShaderSource(source.toStdString());
        QCOMPARE(QString::fromStdString(r.shader.type), FETCHED(QString, type));
        QCOMPARE(QString::fromStdString(r.shader.name), FETCHED(QString, name));
        QCOMPARE(int(r.shader.params.size()), FETCHED(int, params));
    }

    void sourceErrors_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        QTest::newRow("unclosed body") << "surface s()\n{\n  if (a) {\n}\n"
                                       << 2 << "'{' is never closed";
        QTest::newRow("mismatched closer")
            << "surface s() {\n  f(a];\n}" << 2 << "']' does not match '(' opened on line 2";
        QTest::newRow("unclosed comment") << "surface s() {}\n/* note\n\n"
                                          << 2 << "comment is never closed";
        QTest::newRow("unclosed string") << "surface s(string a = \"x) {}\n"
                                         << 1 << "string is never closed";
        QTest::newRow("no default")
            << "surface s(float Ka;) {}" << 1 << "parameter 'Ka' has no default value";
        QTest::newRow("default not constant") << "surface s(\n float Ka = Kd * 2) {}" << 2
                                              << "default value is not a constant expression";
        QTest::newRow("string for colour") << "surface s(color c = \"red\") {}" << 1
                                           << "default of 'c' does not fit its type color";
        QTest::newRow("colour for float") << "surface s(float f = color (1, 1, 1)) {}" << 1
                                          << "default of 'f' does not fit its type float";
        QTest::newRow("unknown type")
            << "surface s(\n\n colour c = 1) {}" << 3 << "expected a parameter type";
        QTest::newRow("two shaders")
            << "surface a() {}\nsurface b() {}" << 2 << "a second shader 'b'";
        QTest::newRow("no shader and no function") << "// nothing here\n\n"
                                                   << 3 << "no shader definition found";
        QTest::newRow("array size mismatch") << "surface s(float a[2] = {1, 2, 3}) {}" << 1
                                             << "default of 'a' has 3 elements, not 2";
        QTest::newRow("duplicate parameter")
            << "surface s(float a = 1; float a = 2) {}" << 1 << "parameter 'a' is declared twice";
        QTest::newRow("unknown colour space") << "surface s(color c = color \"xyz\" (1, 1, 1)) {}"
                                              << 1 << "colour space \"xyz\" is not supported";
        QTest::newRow("a later parameter is not known yet")
            << "surface s(float Ka = Kd; float Kd = 1) {}" << 1
            << "default value is not a constant expression";
        QTest::newRow("division by zero")
            << "surface s(float a = 1 / (2 - 2)) {}" << 1 << "division by zero";
        QTest::newRow("stray closer outside")
            << "}\nsurface s() {}" << 1 << "'}' without a matching opener";
    }
    void sourceErrors() {
        QFETCH(QString, source);
        QFETCH(int, line);
        QFETCH(QString, message);
        try {
            sl::compileShaderSource(source.toStdString());
            QFAIL("no error");
        } catch (const sl::SourceError& e) {
            QCOMPARE(e.line(), line);
            QVERIFY2(QString(e.what()).startsWith(message), e.what());
        }
    }

    void deepNestingIsAnError() {
        std::string deep =
            "surface s(float a = " + std::string(5000, '(') + "1" + std::string(5000, ')') + ") {}";
        QVERIFY_THROWS_EXCEPTION(sl::SourceError, sl::compileShaderSource(deep));
        std::string minus = "surface s(float a = " + std::string(5000, '-') + "1) {}";
        QVERIFY_THROWS_EXCEPTION(sl::SourceError, sl::compileShaderSource(minus));
    }

    void badCompiledFiles_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::newRow("empty") << "" << 1;
        QTest::newRow("other format") << "Surface plastic\n" << 1;
        QTest::newRow("newer version") << "lumenfold-slc 3\nshader surface s\nend\n" << 1;
        QTest::newRow("cut short") << "lumenfold-slc 1\nshader surface s\n" << 2;
        QTest::newRow("too few values")
            << "lumenfold-slc 1\nshader surface s\nparam c uniform - color -1 \"\" 1 1\nend\n"
            << 3;
        QTest::newRow("unknown type")
            << "lumenfold-slc 1\nshader surface s\nparam c uniform - colour -1 \"\" 1\nend\n"
            << 3;
        QTest::newRow("number that is not one")
            << "lumenfold-slc 1\nshader surface s\nparam f uniform - float -1 \"\" nan\nend\n"
            << 3;
    }
    void badCompiledFiles() {
        QFETCH(QString, text);
        try {
            sl::readSlc(text.toStdString());
            QFAIL("no error");
        } catch (const sl::SourceError& e) {
            QCOMPARE(e.line(), FETCHED(int, line));
        }
    }

    void searchPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("folders");
        QTest::newRow("colons") << "/a:/b" << QStringList{"/a", "/b"};
        QTest::newRow("semicolons and empty pieces") << ";/a;;/b;" << QStringList{"/a", "/b"};
        QTest::newRow("mixed") << "/a;/b:/c" << QStringList{"/a", "/b", "/c"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void searchPath() {
        QFETCH(QString, path);
        QStringList got;
        for (const auto& f : sl::splitSearchPath(path.toStdString()))
            got << QString::fromStdString(f);
        QCOMPARE(got, FETCHED(QStringList, folders));
    }
};

QTEST_GUILESS_MAIN(TestSlCore)
#include "tst_slcore.moc"
