// The language support without widgets: token styles, fold levels, the index a background pass
// builds, the outline, block matching and the completion table.
#include "LanguageColours.h"
#include "LanguageIndex.h"
#include "LanguageScan.h"
#include "LanguageWords.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lumenfold;

Q_DECLARE_METATYPE(DocumentLanguage)
Q_DECLARE_METATYPE(lumenfold::OutlineEntry)

namespace {

constexpr int H = 0x2000; // fold header flag
constexpr int B = 0x400;  // fold base level

QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(LUMENFOLD_SOURCE_DIR "/tests/editor/fixtures/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// One letter per style, so that a row shows the expected style under each character.
QByteArray letters(DocumentLanguage language, const std::vector<unsigned char>& styles) {
    static const char rib[] = "_RSNCHBU!";
    static const char sl[] = "_KTSHFGPQNCO!";
    const char* map = language == DocumentLanguage::Rib ? rib : sl;
    QByteArray out;
    for (unsigned char s : styles)
        out += map[s];
    return out;
}

StyledLines styleAll(DocumentLanguage language, const QByteArray& text) {
    return styleLines(language, {}, text.constData(), std::size_t(text.size()), 0);
}

class OutlineRecorder : public ScanSink {
public:
    void outline(int line, int level, const QByteArray& text) override {
        entries.push_back({line, level, text});
    }
    std::vector<OutlineEntry> entries;
};

// A RIB scene of some thousand lines: nested blocks, strings that run over line ends, named
// blocks and shader calls, so that checkpoints fall inside all of them.
QByteArray longScene() {
    QByteArray rib = "##RenderMan RIB-Structure 1.1\nFrameBegin 1\nWorldBegin\n";
    for (int i = 0; i < 700; ++i) {
        rib += "AttributeBegin\n  Attribute \"identifier\" \"name\" [\"obj" +
               QByteArray::number(i) + "\"]\n";
        if (i % 7 == 0)
            rib += "  Surface \"a long\nname\" \"Kd\" [0.5]\n";
        rib += "  TransformBegin # a comment\n  Sphere 1 -1 1 360\n  TransformEnd\n";
        if (i % 3 == 0)
            rib += "  AttributeBegin\n";
        if (i % 3 == 2)
            rib += "  AttributeEnd AttributeEnd\n";
        rib += "AttributeEnd\n";
    }
    rib += "WorldEnd\nFrameEnd\n";
    return rib;
}

DocumentIndex buildIndex(DocumentLanguage language, const QByteArray& text, std::size_t piece = 0) {
    IndexBuilder builder(language, {});
    if (piece == 0) {
        builder.feed(text.constData(), std::size_t(text.size()));
        return builder.finish();
    }
    // Pieces cut after a blank or line end, as the background pass cuts a document.
    std::size_t from = 0;
    const std::size_t size = std::size_t(text.size());
    while (from < size) {
        std::size_t to = std::min(from + piece, size);
        while (to < size && text[qsizetype(to - 1)] != ' ' && text[qsizetype(to - 1)] != '\n')
            ++to;
        builder.feed(text.constData() + from, to - from);
        from = to;
    }
    return builder.finish();
}

// Everything a scan reports but the styles, as text, to compare two scans.
class EventLog : public ScanSink {
public:
    void lineEnd(int line, std::size_t offset, const ScanState& state) override {
        log += QString::asprintf("L%d@%zu d%d m%d ", line, offset, state.depth, int(state.mode)).toLatin1() +
               QByteArray(state.kinds.data(), qsizetype(state.kinds.size())) + '\n';
    }
    void block(std::size_t begin, std::size_t end, int depth, bool opens, bool matched) override {
        log += QString::asprintf("B%zu-%zu d%d o%d m%d\n", begin, end, depth, int(opens),
                                    int(matched))
                   .toLatin1();
    }
    void outline(int line, int level, const QByteArray& text) override {
        log += QString::asprintf("O%d l%d ", line, level).toLatin1() + text + '\n';
    }
    QByteArray log;
};

// The events of a scan of text in pieces of about piece bytes (0: whole), each cut after a blank
// or a line end but never between CR and LF. Offsets are made to count from the text's start.
QByteArray scanEvents(const QByteArray& text, std::size_t piece, bool styles) {
    LanguageScanner scanner(DocumentLanguage::Rib);
    EventLog sink;
    const std::size_t size = std::size_t(text.size());
    std::size_t from = 0;
    while (from < size) {
        std::size_t to = piece == 0 ? size : std::min(from + piece, size);
        auto cutAfter = [&](std::size_t at) {
            const char c = text[qsizetype(at - 1)];
            return c == ' ' || c == '\t' || c == '\n' ||
                   (c == '\r' && (at == size || text[qsizetype(at)] != '\n'));
        };
        while (to < size && !cutAfter(to))
            ++to;
        sink.log += "@" + QByteArray::number(qulonglong(from)) + '\n';
        scanner.scan(text.constData() + from, to - from, sink, styles);
        from = to;
    }
    scanner.finish(sink);
    return sink.log;
}

qsizetype lineOffset(const QByteArray& text, int line) {
    qsizetype at = 0;
    for (int i = 0; i < line; ++i)
        at = text.indexOf('\n', at) + 1;
    return at;
}

} // namespace

class TestLanguage : public QObject {
    Q_OBJECT
private slots:
    void scanPieceCut_data();
    void scanPieceCut();
    void tokenStyles_data();
    void tokenStyles();
    void foldLevels_data();
    void foldLevels();
    void deepNesting();
    void outline_data();
    void outline();
    void stylingFromCheckpoint();
    void indexInPieces();
    void stylingFromLineCut_data();
    void stylingFromLineCut();
    void passMatchesStyledScan_data();
    void passMatchesStyledScan();
    void blockMatch_data();
    void blockMatch();
    void modeAtCaret_data();
    void modeAtCaret();
    void completions_data();
    void completions();
    void callTips_data();
    void callTips();
    void languageOfFile_data();
    void languageOfFile();
    void readableColours_data();
    void readableColours();
};

void TestLanguage::scanPieceCut_data() {
    // How much of a part of a file read in parts the pass may scan before the next part comes.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("cut");
    QTest::newRow("after the last LF") << QByteArray("a b\nc d\ne f") << 8;
    QTest::newRow("LF at the end") << QByteArray("a\nb\n") << 4;
    QTest::newRow("CR LF at the end") << QByteArray("a\r\n") << 3;
    QTest::newRow("CR at the end: its LF may follow") << QByteArray("a\nb\r") << 2;
    QTest::newRow("a lone CR before the end") << QByteArray("a\rb c") << 2;
    QTest::newRow("no line end: after the last blank") << QByteArray("aa bb\tcc") << 6;
    QTest::newRow("neither: all") << QByteArray("abc") << 3;
    QTest::newRow("neither, CR at the end") << QByteArray("abc\r") << 3;
    QTest::newRow("empty") << QByteArray() << 0;
}

void TestLanguage::scanPieceCut() {
    QFETCH(QByteArray, text);
    QFETCH(int, cut);
    QCOMPARE(int(lumenfold::scanPieceCut(text.constData(), std::size_t(text.size()))), cut);
}

void TestLanguage::tokenStyles_data() {
    QTest::addColumn<DocumentLanguage>("language");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("styles");
    const auto rib = DocumentLanguage::Rib;
    const auto sl = DocumentLanguage::Sl;
    // RIB: _ blank, R request, S string, N number, C comment, H structure comment, B bracket,
    // U unknown, ! unmatched end.
    QTest::newRow("rib request, numbers, comment")
        << rib << QByteArray("Sphere 1 -1 .5 360 # c") << QByteArray("RRRRRR_N_NN_NN_NNN_CCC");
    QTest::newRow("rib structure comment")
        << rib << QByteArray("##RenderMan RIB") << QByteArray("HHHHHHHHHHHHHHH");
    QTest::newRow("rib string with escaped quote")
        << rib << QByteArray("Display \"a\\\"b\" \"file\"") << QByteArray("RRRRRRR_SSSSSS_SSSSSS");
    QTest::newRow("rib array brackets")
        << rib << QByteArray("Color [1 0.5 0]") << QByteArray("RRRRR_BN_NNN_NB");
    QTest::newRow("rib unknown word and character")
        << rib << QByteArray("Spere 1 @") << QByteArray("UUUUU_N_U");
    QTest::newRow("rib end with nothing open")
        << rib << QByteArray("AttributeEnd") << QByteArray("!!!!!!!!!!!!");
    QTest::newRow("rib end of another kind of block")
        << rib << QByteArray("TransformBegin AttributeEnd TransformEnd")
        << QByteArray("RRRRRRRRRRRRRR_!!!!!!!!!!!!_RRRRRRRRRRRR");
    QTest::newRow("rib string over a line end")
        << rib << QByteArray("Surface \"a\nb\" 1") << QByteArray("RRRRRRR_SS_SS_N");
    QTest::newRow("rib hash inside a string")
        << rib << QByteArray("Option \"#x\"") << QByteArray("RRRRRR_SSSS");
    QTest::newRow("rib crlf line ends")
        << rib << QByteArray("Identity\r\n#c\r\n") << QByteArray("RRRRRRRR__CC__");
    // SL: _ plain, K keyword, T type, S storage, H shader type, F built-in, G global,
    // P preprocessor, Q string, N number, C comment, O operator, ! unmatched brace.
    QTest::newRow("sl declaration")
        << sl << QByteArray("uniform float Ka = 0.5;") << QByteArray("SSSSSSS_TTTTT____O_NNNO");
    QTest::newRow("sl shader, global, built-in")
        << sl << QByteArray("surface sh() { Ci = diffuse(N); }")
        << QByteArray("HHHHHHH___OO_O_GG_O_FFFFFFFOGOO_O");
    QTest::newRow("sl keywords and line comment")
        << sl << QByteArray("if (x) return; // done") << QByteArray("KK_O_O_KKKKKKO_CCCCCCC");
    QTest::newRow("sl block comment over lines")
        << sl << QByteArray("a /* b\nc */ d") << QByteArray("__CCCCCCCCC__");
    QTest::newRow("sl preprocessor and string")
        << sl << QByteArray("#define X 1\nprintf(\"%f\", x);")
        << QByteArray("PPPPPPPPPPP_FFFFFFOQQQQO__OO");
    QTest::newRow("sl preprocessor line continued")
        << sl << QByteArray("#define A \\\n{ B\nC") << QByteArray("PPPPPPPPPPP_PPP__");
    QTest::newRow("sl brace with nothing open") << sl << QByteArray("} {") << QByteArray("!_O");
    QTest::newRow("sl number forms") << sl << QByteArray("1e-3 .5") << QByteArray("NNNN_NN");
}

void TestLanguage::tokenStyles() {
    QFETCH(DocumentLanguage, language);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, styles);
    QCOMPARE(letters(language, styleAll(language, text).styles), styles);
}

void TestLanguage::foldLevels_data() {
    QTest::addColumn<DocumentLanguage>("language");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("levels");
    QTest::newRow("scene") << DocumentLanguage::Rib << fixture("outline.rib")
                           << QList<int>{B,     B,     B | H, (B + 1) | H, (B + 2) | H,
                                         B + 3, B + 3, B + 3, B + 3,       (B + 2) | H,
                                         B + 3, B + 3, B + 2, B + 1};
    QTest::newRow("shader") << DocumentLanguage::Sl << fixture("outline.sl")
                            << QList<int>{B | H, B + 1, B,           B | H, B + 1, B + 1, B,
                                          B,     B | H, (B + 1) | H, B + 2, B + 2, B + 1};
    QTest::newRow("unmatched end keeps the depth")
        << DocumentLanguage::Rib << QByteArray("WorldEnd\nWorldBegin\nWorldEnd\n")
        << QList<int>{B, B | H, B + 1};
    QTest::newRow("last line without line end")
        << DocumentLanguage::Rib << QByteArray("FrameBegin 1\nFrameEnd")
        << QList<int>{B | H, B + 1};
}

void TestLanguage::foldLevels() {
    QFETCH(DocumentLanguage, language);
    QFETCH(QByteArray, text);
    QFETCH(QList<int>, levels);
    const std::vector<int> got = styleAll(language, text).levels;
    QCOMPARE(QList<int>(got.begin(), got.end()), levels);
}

void TestLanguage::deepNesting() {
    constexpr int kDepth = 10000;
    QByteArray rib;
    for (int i = 0; i < kDepth; ++i)
        rib += "AttributeBegin\n";
    for (int i = 0; i < kDepth; ++i)
        rib += "AttributeEnd\n";
    const StyledLines styled = styleAll(DocumentLanguage::Rib, rib);
    QCOMPARE(int(styled.levels.size()), 2 * kDepth);
    QCOMPARE(styled.endState.depth, 0);
    // Scintilla has levels up to 0xFFF: the deepest blocks share the last one.
    QCOMPARE(styled.levels[0], B | H);
    QCOMPARE(styled.levels[kDepth - 1], 0xFFF | H);
    QCOMPARE(styled.levels[2 * kDepth - 1], B + 1);
    QVERIFY(std::none_of(styled.styles.begin(), styled.styles.end(),
                         [](unsigned char s) { return s == RibStyle::Unmatched; }));
    // The checkpoints keep the kinds of the open blocks, so a wrong end deep inside is marked.
    const DocumentIndex index = buildIndex(DocumentLanguage::Rib, rib);
    const Checkpoint* deep = index.checkpointAtOrBefore(kDepth - 1);
    QVERIFY(deep && deep->line > 0);
    QCOMPARE(deep->state.depth, deep->line);
    const QByteArray wrong = "TransformEnd\n";
    QCOMPARE(styleLines(DocumentLanguage::Rib, deep->state, wrong.constData(),
                        std::size_t(wrong.size()), 0)
                 .styles[0],
             RibStyle::Unmatched);
}

void TestLanguage::outline_data() {
    QTest::addColumn<DocumentLanguage>("language");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<OutlineEntry>>("entries");
    QTest::newRow("scene") << DocumentLanguage::Rib << fixture("outline.rib")
                           << QList<OutlineEntry>{{2, 0, "FrameBegin 1"},
                                                  {3, 1, "WorldBegin"},
                                                  {5, 2, "floor"},
                                                  {6, 3, "Surface \"matte\""},
                                                  {10, 2, "LightSource \"pointlight\""}};
    QTest::newRow("shader") << DocumentLanguage::Sl << fixture("outline.sl")
                            << QList<OutlineEntry>{{3, 0, "ramp()"}, {7, 0, "surface banded"}};
    QTest::newRow("shader call without a name")
        << DocumentLanguage::Rib << QByteArray("Surface\nSphere 1 -1 1 360\n")
        << QList<OutlineEntry>{{0, 0, "Surface"}};
    QTest::newRow("prototype has no entry")
        << DocumentLanguage::Sl << QByteArray("float f(float x);\nvoid g() {}\n")
        << QList<OutlineEntry>{{1, 0, "g()"}};
}

void TestLanguage::outline() {
    QFETCH(DocumentLanguage, language);
    QFETCH(QByteArray, text);
    QFETCH(QList<OutlineEntry>, entries);
    const DocumentIndex index = buildIndex(language, text);
    QCOMPARE(QList<OutlineEntry>(index.outline.begin(), index.outline.end()), entries);
}

void TestLanguage::stylingFromCheckpoint() {
    // Styling a part of the document from the checkpoint before it gives what styling the
    // whole document gives there.
    const QByteArray rib = longScene();
    const StyledLines whole = styleAll(DocumentLanguage::Rib, rib);
    const DocumentIndex index = buildIndex(DocumentLanguage::Rib, rib);
    QVERIFY(index.checkpoints.size() >= 4);
    for (int line : {1024, 1500, 2048, 3071, int(whole.levels.size()) - 1}) {
        const Checkpoint* checkpoint = index.checkpointAtOrBefore(line);
        QVERIFY(checkpoint);
        const qsizetype from = lineOffset(rib, checkpoint->line);
        const qsizetype at = lineOffset(rib, line);
        const StyledLines part =
            styleLines(DocumentLanguage::Rib, checkpoint->state, rib.constData() + from,
                       std::size_t(rib.size() - from), std::size_t(at - from));
        QVERIFY2(std::equal(part.styles.begin(), part.styles.end(), whole.styles.begin() + at),
                 qPrintable(QString::number(line)));
        QVERIFY(std::equal(part.levels.begin(), part.levels.end(), whole.levels.begin() + line));
    }
}

void TestLanguage::indexInPieces() {
    const QByteArray rib = longScene();
    const DocumentIndex whole = buildIndex(DocumentLanguage::Rib, rib);
    for (std::size_t piece : {std::size_t(1), std::size_t(37), std::size_t(4096)}) {
        const DocumentIndex pieces = buildIndex(DocumentLanguage::Rib, rib, piece);
        QCOMPARE(pieces.outline.size(), whole.outline.size());
        QVERIFY(pieces.outline == whole.outline);
        QCOMPARE(pieces.checkpoints.size(), whole.checkpoints.size());
        for (std::size_t i = 0; i < whole.checkpoints.size(); ++i) {
            QCOMPARE(pieces.checkpoints[i].line, whole.checkpoints[i].line);
            QVERIFY(pieces.checkpoints[i].state == whole.checkpoints[i].state);
        }
    }
    // An SL preprocessor line continued over pieces: its braces open no block.
    const QByteArray sl = "#define OPEN \\\n  {\nfloat f() { return 1; }\n";
    for (std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(5)}) {
        const DocumentIndex index = buildIndex(DocumentLanguage::Sl, sl, piece);
        QCOMPARE(QList<OutlineEntry>(index.outline.begin(), index.outline.end()),
                 (QList<OutlineEntry>{{2, 0, "f()"}}));
    }
    // A rescan from a checkpoint after an edit keeps what lies before it.
    DocumentIndex cut = whole;
    cut.truncateFrom(2500);
    const Checkpoint last = cut.checkpoints.back();
    IndexBuilder builder(DocumentLanguage::Rib, std::move(cut));
    const qsizetype from = lineOffset(rib, last.line);
    builder.feed(rib.constData() + from, std::size_t(rib.size() - from));
    const DocumentIndex resumed = builder.finish();
    QVERIFY(resumed.outline == whole.outline);
    QCOMPARE(resumed.checkpoints.size(), whole.checkpoints.size());
}

// The pass (no styles) skips what cannot change blocks or the outline; it must report what the
// styled scan, which looks at every token, reports.
void TestLanguage::passMatchesStyledScan_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("words inside numbers")
        << QByteArray("Sphere 1e+WorldBegin 2E-AttributeBegin x-AttributeBegin .WorldBegin "
                      "1AttributeBegin -FrameBegin +SolidBegin 0x1FObjectBegin AttributeBegin\n");
    QTest::newRow("words joined to names")
        << QByteArray("_AttributeBegin AttributeBegin_ Attribute1 AttributeBegin2 WorldBegin\n"
                      "AttributeBegin\n");
    QTest::newRow("strings with brackets and escapes")
        << QByteArray("Surface \"a [b] \\\"c\\\" \\\\\" \"Kd\" [0.5] AttributeBegin\n"
                      "Attribute \"identifier\" \"name\" [\"x]\\\"y\"] AttributeEnd\n");
    QTest::newRow("strings over line ends")
        << QByteArray("Surface \"multi\r\nline AttributeBegin\" AttributeBegin\r\nAttributeEnd\r\n"
                      "LightSource \"open\nWorldBegin\rWorldEnd\\\n\" 1\n");
    QTest::newRow("comments")
        << QByteArray("# \"AttributeBegin\r\nWorldBegin ## x \"\r\nAttributeBegin#End\rWorldEnd\n"
                      "##RenderMan AttributeEnd\nAttributeEnd");
    QTest::newRow("words after other bytes")
        << QByteArray("\"s\"WorldBegin{AttributeBegin(\xc3\xa9)AttributeEnd]FrameBegin[3]FrameEnd"
                      "\tWorldEnd\f\vSurface\x01\"p\"\n");
    QTest::newRow("lone CR and CR LF")
        << QByteArray("FrameBegin 3\rWorldBegin\r\nAttributeBegin Attribute \"identifier\" "
                      "\"uniform string name\" [\"n1\"]\rAttributeEnd\r\rWorldEnd\r\nFrameEnd\r");
    QTest::newRow("awaited arguments")
        << QByteArray("FrameBegin -2.5e3 Surface\n\"next\" LightSource [ \"x\" ] FrameBegin\n7 "
                      "Attribute \"identifier\" [\"name\"] \"n\" Imager\n");
}

void TestLanguage::passMatchesStyledScan() {
    QFETCH(QByteArray, text);
    const QByteArray styled = scanEvents(text, 0, true);
    for (std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(7)}) {
        QCOMPARE(scanEvents(text, piece, false), scanEvents(text, piece, true));
        if (piece == 0)
            QCOMPARE(scanEvents(text, piece, false), styled);
    }
}

void TestLanguage::blockMatch_data() {
    QTest::addColumn<DocumentLanguage>("language");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("at");      // the text the caret stands in, its first occurrence
    QTest::addColumn<int>("skip");           // occurrences of at to skip
    QTest::addColumn<QByteArray>("partner"); // the partner's text ("" for none) and
    QTest::addColumn<int>("partnerLine");    // its line
    const QByteArray scene = fixture("outline.rib");
    QTest::newRow("begin finds its end")
        << DocumentLanguage::Rib << scene << QByteArray("AttributeBegin") << 1
        << QByteArray("AttributeEnd") << 11;
    QTest::newRow("end finds its begin") << DocumentLanguage::Rib << scene << QByteArray("WorldEnd")
                                         << 0 << QByteArray("WorldBegin") << 3;
    QTest::newRow("end of nothing")
        << DocumentLanguage::Rib << QByteArray("Identity\nAttributeEnd\n")
        << QByteArray("AttributeEnd") << 0 << QByteArray() << -1;
    QTest::newRow("brace skips comments and strings")
        << DocumentLanguage::Sl << fixture("outline.sl") << QByteArray("{") << 2 << QByteArray("}")
        << 12;
    QTest::newRow("closing brace") << DocumentLanguage::Sl << fixture("outline.sl")
                                   << QByteArray("}") << 0 << QByteArray("{") << 3;
}

void TestLanguage::blockMatch() {
    QFETCH(DocumentLanguage, language);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, at);
    QFETCH(int, skip);
    QFETCH(QByteArray, partner);
    QFETCH(int, partnerLine);
    qsizetype position = text.indexOf(at);
    for (int i = 0; i < skip; ++i)
        position = text.indexOf(at, position + 1);
    QVERIFY(position >= 0);
    // The caret inside the word.
    const std::size_t caret = std::size_t(position + at.size() / 2);
    const BlockMatch match =
        matchBlock(language, {}, text.constData(), std::size_t(text.size()), caret);
    QVERIFY(match.onBlock);
    QCOMPARE(match.begin, std::size_t(position));
    QCOMPARE(match.matched, !partner.isEmpty());
    if (partner.isEmpty())
        return;
    QCOMPARE(
        text.mid(qsizetype(match.partnerBegin), qsizetype(match.partnerEnd - match.partnerBegin)),
        partner);
    QCOMPARE(text.left(qsizetype(match.partnerBegin)).count('\n'), partnerLine);
}

void TestLanguage::modeAtCaret_data() {
    QTest::addColumn<DocumentLanguage>("language");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("mode");
    QTest::newRow("rib request") << DocumentLanguage::Rib << QByteArray("Sph")
                                 << int(ScanState::Code);
    QTest::newRow("rib inside a string")
        << DocumentLanguage::Rib << QByteArray("Surface \"pla") << int(ScanState::InString);
    QTest::newRow("rib after a string")
        << DocumentLanguage::Rib << QByteArray("Surface \"a\" Sp") << int(ScanState::Code);
    QTest::newRow("rib comment") << DocumentLanguage::Rib << QByteArray("# Sph")
                                 << int(ScanState::InComment);
    QTest::newRow("sl line comment")
        << DocumentLanguage::Sl << QByteArray("x = 1; // dif") << int(ScanState::InComment);
    QTest::newRow("sl block comment")
        << DocumentLanguage::Sl << QByteArray("/* dif") << int(ScanState::InComment);
    QTest::newRow("sl after block comment")
        << DocumentLanguage::Sl << QByteArray("/* a */ dif") << int(ScanState::Code);
}

void TestLanguage::modeAtCaret() {
    QFETCH(DocumentLanguage, language);
    QFETCH(QByteArray, line);
    QFETCH(int, mode);
    QCOMPARE(int(modeAt(language, {}, std::string_view(line.constData(), line.size()))), mode);
}

void TestLanguage::completions_data() {
    QTest::addColumn<DocumentLanguage>("language");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArrayList>("names");
    QTest::newRow("rib world") << DocumentLanguage::Rib << QByteArray("Wor")
                               << QByteArrayList{"WorldBegin", "WorldEnd"};
    QTest::newRow("rib case matters")
        << DocumentLanguage::Rib << QByteArray("wor") << QByteArrayList{};
    QTest::newRow("rib sorted as Scintilla wants")
        << DocumentLanguage::Rib << QByteArray("Coo")
        << QByteArrayList{"CoordSysTransform", "CoordinateSystem"};
    QTest::newRow("sl forms listed once")
        << DocumentLanguage::Sl << QByteArray("tran")
        << QByteArrayList{"transform", "transformation", "translate"};
}

void TestLanguage::completions() {
    QFETCH(DocumentLanguage, language);
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArrayList, names);
    QCOMPARE(completionsFor(language, std::string_view(prefix.constData(), prefix.size())), names);
}

void TestLanguage::callTips_data() {
    QTest::addColumn<DocumentLanguage>("language");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("tip");
    QTest::newRow("rib request") << DocumentLanguage::Rib << QByteArray("Sphere")
                                 << QByteArray("Sphere radius zmin zmax thetamax ...");
    QTest::newRow("rib request without arguments")
        << DocumentLanguage::Rib << QByteArray("WorldBegin") << QByteArray();
    QTest::newRow("sl built-in with two forms")
        << DocumentLanguage::Sl << QByteArray("atan")
        << QByteArray("atan(float yoverx)\natan(float y, float x)");
    QTest::newRow("unknown") << DocumentLanguage::Sl << QByteArray("Sphere") << QByteArray();
}

void TestLanguage::callTips() {
    QFETCH(DocumentLanguage, language);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, tip);
    QCOMPARE(callTipFor(language, std::string_view(name.constData(), name.size())), tip);
}

void TestLanguage::languageOfFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("shaderBeside");
    QTest::addColumn<DocumentLanguage>("language");
    QTest::newRow("rib") << "scene.rib" << false << DocumentLanguage::Rib;
    QTest::newRow("upper-case rib") << "SCENE.RIB" << false << DocumentLanguage::Rib;
    QTest::newRow("sl") << "plastic.sl" << false << DocumentLanguage::Sl;
    QTest::newRow("slh") << "noise.slh" << false << DocumentLanguage::Sl;
    QTest::newRow("h beside shaders") << "helpers.h" << true << DocumentLanguage::Sl;
    QTest::newRow("h elsewhere") << "helpers.h" << false << DocumentLanguage::Plain;
    QTest::newRow("text") << "notes.txt" << true << DocumentLanguage::Plain;
    QTest::newRow("ribs folder") << "x.ribs" << false << DocumentLanguage::Plain;
}

void TestLanguage::languageOfFile() {
    QFETCH(QString, name);
    QFETCH(bool, shaderBeside);
    QFETCH(DocumentLanguage, language);
    QTemporaryDir dir;
    if (shaderBeside) {
        QFile shader(dir.filePath(QStringLiteral("a.sl")));
        QVERIFY(shader.open(QIODevice::WriteOnly));
    }
    QCOMPARE(languageForFileName(dir.filePath(name)), language);
}

void TestLanguage::readableColours_data() {
    QTest::addColumn<DocumentLanguage>("language");
    QTest::addColumn<QColor>("paper");
    QTest::addColumn<QColor>("ink");
    for (const auto language : {DocumentLanguage::Rib, DocumentLanguage::Sl}) {
        const char* name = language == DocumentLanguage::Rib ? "rib" : "sl";
        QTest::addRow("%s on black", name) << language << QColor(Qt::black) << QColor(Qt::white);
        QTest::addRow("%s on white", name) << language << QColor(Qt::white) << QColor(Qt::black);
        QTest::addRow("%s on navy", name) << language << QColor(0, 0, 128) << QColor(Qt::yellow);
        QTest::addRow("%s on light grey", name)
            << language << QColor(220, 220, 220) << QColor(Qt::black);
    }
}

void TestLanguage::readableColours() {
    QFETCH(DocumentLanguage, language);
    QFETCH(QColor, paper);
    QFETCH(QColor, ink);
    const StyleColours colours = deriveStyleColours(language, paper, ink);
    const int comment = language == DocumentLanguage::Rib ? RibStyle::Comment : SlStyle::Comment;
    QCOMPARE(colours.styles.size(),
             language == DocumentLanguage::Rib ? int(RibStyle::Count) : int(SlStyle::Count));
    for (int style = 0; style < colours.styles.size(); ++style) {
        const double contrast = contrastRatio(colours.styles[style], paper);
        QVERIFY2(contrast >= (style == comment ? 3.0 : 4.5),
                 qPrintable(QStringLiteral("style %1: %2").arg(style).arg(contrast)));
    }
    // The kinds stay apart: requests or keywords do not take the plain text's colour.
    const int keyword = language == DocumentLanguage::Rib ? RibStyle::Request : SlStyle::Keyword;
    QVERIFY(colours.styles[keyword] != ink);
}

void TestLanguage::stylingFromLineCut_data() {
    QTest::addColumn<DocumentLanguage>("language");
    QTest::addColumn<QByteArray>("text");
    const auto times = [](const QByteArray& piece, int n) { return piece.repeated(n); };
    QTest::newRow("RIB requests") << DocumentLanguage::Rib
                                  << times("Sphere 1 -1 1 360 \"Kd\" [0.5] ", 12'000) + "\r\nWorldEnd\r\n";
    QTest::newRow("RIB string with blanks over the cuts")
        << DocumentLanguage::Rib
        << "Surface \"" + times("word ", 60'000) + "\" Sphere 1 -1 1 360 # the end\nFrameEnd\n";
    QTest::newRow("RIB blocks opened and closed")
        << DocumentLanguage::Rib
        << times("AttributeBegin ", 9'000) + times("AttributeEnd ", 9'000) + "\nWorldEnd";
    QTest::newRow("RIB with a long stretch without blanks")
        << DocumentLanguage::Rib
        << "Surface " + QByteArray(200'000, 'x') + times(" Sphere 1 -1 1 360", 10'000) + "\n";
    QTest::newRow("SL braces and comments")
        << DocumentLanguage::Sl
        << "surface s() " + times("{ float a = 1; /* a comment */ string t = \"a b\"; ", 6'000) +
               times("} ", 6'000) + "\n}\n";
}

void TestLanguage::stylingFromLineCut() {
    // A long line is styled in pieces, keeping where it was cut; styling again from a cut gives
    // what styling the whole text gives from there on.
    QFETCH(DocumentLanguage, language);
    QFETCH(QByteArray, text);
    const std::size_t size = std::size_t(text.size());
    const StyledLines whole = styleLines(language, {}, text.constData(), size, 0);

    StyledLines inPieces;
    std::vector<LineCut> cuts;
    styleLinesInto(inPieces, language, {}, text.constData(), size, 0, &cuts);
    QVERIFY(cuts.size() >= 2);
    QVERIFY(inPieces.styles == whole.styles);
    QVERIFY(inPieces.levels == whole.levels);
    QVERIFY(inPieces.endState == whole.endState);

    for (const LineCut& cut : {cuts.front(), cuts[cuts.size() / 2], cuts.back()}) {
        QVERIFY(cut.offset < size);
        StyledLines fromCut;
        std::vector<LineCut> later;
        styleLinesFromCut(fromCut, cut, {}, text.constData() + cut.offset, size - cut.offset,
                          &later);
        const std::vector<unsigned char> rest(whole.styles.begin() + std::ptrdiff_t(cut.offset),
                                              whole.styles.end());
        QVERIFY(fromCut.styles == rest);
        QVERIFY(fromCut.levels == whole.levels);
        QVERIFY(fromCut.endState == whole.endState);
        for (const LineCut& next : later)
            QVERIFY(next.offset > cut.offset);
    }
}

QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
