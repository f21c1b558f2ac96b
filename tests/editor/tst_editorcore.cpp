#include "LineEnds.h"
#include "MemoryRoom.h"
#include "PatternPos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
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
    void memoryRoom_data();
    void memoryRoom();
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
    QTest::addColumn<QByteArray>("dominant"); // the line end most breaks use

    QTest::newRow("crlf stays") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n")
                                << QByteArray("\r\n");
    QTest::newRow("lf") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n") << QByteArray("\n");
    QTest::newRow("cr") << QByteArray("a\rb\r") << QByteArray("a\r\nb\r\n") << QByteArray("\r");
    QTest::newRow("terminal-cr") << QByteArray("ab\r") << QByteArray("ab\r\n") << QByteArray("\r");
    QTest::newRow("mixed, LF and CR tie")
        << QByteArray("a\r\nb\nc\rd\n\re") << QByteArray("a\r\nb\r\nc\r\nd\r\n\r\ne")
        << QByteArray("\n");
    QTest::newRow("cr cr lf, CR LF wins a tie")
        << QByteArray("a\r\r\nb") << QByteArray("a\r\n\r\nb") << QByteArray("\r\n");
    QTest::newRow("nul and non-utf8 kept")
        << QByteArray("\0\xff\xfe\n\x80", 5) << QByteArray("\0\xff\xfe\r\n\x80", 6)
        << QByteArray("\n");
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray("\r\n");
}

void TestEditorCore::crLfConversion() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, dominant);
    QCOMPARE(withLineEnds(input, "\r\n"), expected);
    QCOMPARE(withLineEnds(input, "\n"), QByteArray(expected).replace("\r\n", "\n"));
    const LineEndCounts counts = countLineEnds(input.constData(), std::size_t(input.size()));
    QCOMPARE(dominantLineEnd(counts), dominant);
    // Each line end became one CR LF.
    QCOMPARE(lineEndsIn(counts), std::size_t(expected.count("\r\n")));
}

void TestEditorCore::crLfConversionInChunks() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, dominant);
    // Every split into one-byte chunks crosses each CR LF pair once.
    CrLfConverter converter;
    QByteArray out;
    LineEndCounts counts;
    bool crBefore = false;
    for (char c : input) {
        converter.convert(&c, 1, out);
        addLineEnds(counts, countLineEnds(&c, 1), crBefore, c == '\n');
        crBefore = c == '\r';
    }
    converter.finish(out);
    QCOMPARE(out, expected);
    QCOMPARE(dominantLineEnd(counts), dominant);
    QCOMPARE(lineEndsIn(counts), std::size_t(expected.count("\r\n")));
}

// The limits read from a /proc and a cgroup tree laid out as the kernel has them: the least
// room counts, a cgroup's parents limit it too, and "no limit" in either cgroup version is none.
void TestEditorCore::memoryRoom_data() {
    QTest::addColumn<QStringList>("files"); // "path=contents", under the fake root
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("limitedBy");
    const QString meminfo = "proc/meminfo=MemTotal: 9000000 kB\nMemAvailable: 4000000 kB\n"
                            "SwapFree: 1000000 kB\n";
    const QString cgroup = QStringLiteral("the memory limit of its control group");
    QTest::newRow("available memory and free swap")
        << QStringList{meminfo, "proc/self/cgroup=0::/\n"} << qint64(5'000'000) * 1024
        << QStringLiteral("the memory the system has free");
    QTest::newRow("cgroup v2, its parent tighter")
        << QStringList{meminfo,
                       "proc/self/cgroup=0::/user/app\n",
                       "cg/user/app/memory.max=3000000000\n",
                       "cg/user/app/memory.current=1000000000\n",
                       "cg/user/memory.max=1500000000\n",
                       "cg/user/memory.current=1200000000\n"}
        << qint64(300'000'000) << cgroup;
    QTest::newRow("cgroup v2 without a limit")
        << QStringList{meminfo, "proc/self/cgroup=0::/app\n", "cg/app/memory.max=max\n",
                       "cg/app/memory.current=1000\n"}
        << qint64(5'000'000) * 1024 << QStringLiteral("the memory the system has free");
    QTest::newRow("cgroup v1")
        << QStringList{meminfo,
                       "proc/self/cgroup=5:memory:/box\n3:cpu:/\n",
                       "cg/memory/box/memory.limit_in_bytes=2000000000\n",
                       "cg/memory/box/memory.usage_in_bytes=500000000\n",
                       "cg/memory/memory.limit_in_bytes=9223372036854771712\n",
                       "cg/memory/memory.usage_in_bytes=8000000000\n"}
        << qint64(1'500'000'000) << cgroup;
    QTest::newRow("cgroup v2, inactive page cache taken back")
        << QStringList{meminfo, "proc/self/cgroup=0::/app\n", "cg/app/memory.max=1000000000\n",
                       "cg/app/memory.current=900000000\n",
                       "cg/app/memory.stat=anon 100000000\ninactive_file 600000000\n"}
        << qint64(700'000'000) << cgroup;
    QTest::newRow("cgroup v1, inactive page cache taken back")
        << QStringList{meminfo, "proc/self/cgroup=4:memory:/box\n",
                       "cg/memory/box/memory.limit_in_bytes=1000000000\n",
                       "cg/memory/box/memory.usage_in_bytes=900000000\n",
                       "cg/memory/box/memory.stat=cache 700000000\ntotal_inactive_file 500000000\n"}
        << qint64(600'000'000) << cgroup;
    QTest::newRow("over its limit already")
        << QStringList{meminfo, "proc/self/cgroup=0::/a\n", "cg/a/memory.max=100\n",
                       "cg/a/memory.current=200\n"}
        << qint64(0) << cgroup;
    QTest::newRow("nothing readable") << QStringList{} << qint64(-1) << QString();
}

void TestEditorCore::memoryRoom() {
    QFETCH(QStringList, files);
    QFETCH(qint64, bytes);
    QFETCH(QString, limitedBy);
    QTemporaryDir root;
    for (const QString& file : files) {
        const QString path = root.filePath(file.section('=', 0, 0));
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file.section('=', 1).toUtf8());
    }
    const MemoryRoom room = MemoryRoom::Now(root.filePath("proc"), root.filePath("cg"));
    QCOMPARE(room.bytes, bytes);
    QCOMPARE(room.limitedBy, limitedBy);
}

QTEST_GUILESS_MAIN(TestEditorCore)
#include "tst_editorcore.moc"
