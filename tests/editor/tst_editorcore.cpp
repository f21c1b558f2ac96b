#include "LineEnds.h"
#include "PatternPos.h"

#include <QTest>

using namespace lumenfold;

class TestEditorCore : public QObject {
    Q_OBJECT
private slots:
    void patternPos_data();
    void patternPos();
    void crLfConversion_data();
    void crLfConversion();
    void crLfConversionInChunks_data() { crLfConversion_data(); }
    void crLfConversionInChunks();
};

void TestEditorCore::patternPos_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("expected");

    QTest::newRow("found from 1") << QByteArray("abcABC") << QByteArray("bc") << 1 << 2;
    QTest::newRow("case-sensitive after start")
        << QByteArray("abcABC") << QByteArray("bc") << 3 << 0;
    QTest::newRow("negative start ignores case")
        << QByteArray("abcABC") << QByteArray("bc") << -3 << 5;
    QTest::newRow("wildcard") << QByteArray("a.rib") << QByteArray(".r?b") << 1 << 2;
    QTest::newRow("start 0") << QByteArray("a.rib") << QByteArray(".r?b") << 0 << 0;
    QTest::newRow("empty text") << QByteArray() << QByteArray("a") << 1 << 0;
    QTest::newRow("empty pattern") << QByteArray("abc") << QByteArray() << 1 << 0;
    QTest::newRow("start beyond end") << QByteArray("abc") << QByteArray("c") << 4 << 0;
    QTest::newRow("start at last byte") << QByteArray("abc") << QByteArray("c") << 3 << 3;
    QTest::newRow("pattern longer than rest") << QByteArray("abc") << QByteArray("bcd") << 2 << 0;
    QTest::newRow("grave accent matches at sign")
        << QByteArray("x`y") << QByteArray("@") << -1 << 2;
    QTest::newRow("at sign not case-folded when sensitive")
        << QByteArray("x`y") << QByteArray("@") << 1 << 0;
    QTest::newRow("marker in caption")
        << QByteArray("/s/a.rib [changed]") << QByteArray(" [changed]") << 1 << 9;
    QTest::newRow("rib anywhere in path")
        << QByteArray("c:\\x.ribs\\a.sl") << QByteArray(".rib") << -1 << 5;
    QTest::newRow("high bytes compare exactly")
        << QByteArray("\xe9\xc9") << QByteArray("\xc9") << -1 << 2;
}

void TestEditorCore::patternPos() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, pattern);
    QFETCH(int, start);
    QFETCH(int, expected);
    QCOMPARE(PatternPos(text, pattern, start), expected);
}

void TestEditorCore::crLfConversion_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("crlf stays") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("lf") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("cr") << QByteArray("a\rb\r") << QByteArray("a\r\nb\r\n");
    QTest::newRow("terminal-cr") << QByteArray("ab\r") << QByteArray("ab\r\n");
    QTest::newRow("mixed") << QByteArray("a\r\nb\nc\rd\n\re")
                           << QByteArray("a\r\nb\r\nc\r\nd\r\n\r\ne");
    QTest::newRow("cr cr lf") << QByteArray("a\r\r\nb") << QByteArray("a\r\n\r\nb");
    QTest::newRow("nul and non-utf8 kept")
        << QByteArray("\0\xff\xfe\n\x80", 5) << QByteArray("\0\xff\xfe\r\n\x80", 6);
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestEditorCore::crLfConversion() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    CrLfConverter converter;
    QByteArray out;
    converter.convert(input.constData(), std::size_t(input.size()), out);
    converter.finish(out);
    QCOMPARE(out, expected);
    bool pendingCr = false;
    const std::size_t lone =
        countLoneLineEnds(input.constData(), std::size_t(input.size()), &pendingCr);
    QCOMPARE(qsizetype(lone + (pendingCr ? 1 : 0)), expected.size() - input.size());
    QCOMPARE(hasOnlyCrLf(input.constData(), std::size_t(input.size())), input == expected);
}

void TestEditorCore::crLfConversionInChunks() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    // Every split into one-byte chunks crosses each CR LF pair once.
    CrLfConverter converter;
    QByteArray out;
    bool pendingCr = false;
    std::size_t lone = 0;
    for (char c : input) {
        converter.convert(&c, 1, out);
        lone += countLoneLineEnds(&c, 1, &pendingCr);
    }
    converter.finish(out);
    QCOMPARE(out, expected);
    QCOMPARE(qsizetype(lone + (pendingCr ? 1 : 0)), expected.size() - input.size());
}

QTEST_GUILESS_MAIN(TestEditorCore)
#include "tst_editorcore.moc"
