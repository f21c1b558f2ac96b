// The language support on a real editor control: styles of what is shown, the language after
// Save As, folding, block match marks, completion and call tips, the background outline.
#include "DocumentDialogs.h"
#include "EditorViewSettings.h"
#include "Error.h"
#include "LanguageScan.h"
#include "LanguageSupport.h"
#include "RibEditForm.h"
#include "TestSettings.h"

#include <Qsci/qscilexer.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumenfold;
using Sci = QsciScintillaBase;

Q_DECLARE_METATYPE(DocumentLanguage)

namespace {

constexpr int H = 0x2000;
constexpr int B = 0x400;

QString fixturePath(const char* name) {
    return QStringLiteral(LUMENFOLD_SOURCE_DIR "/tests/editor/fixtures/") + name;
}

// Save As answers with the names given, in order.
class NamingDialogs : public DocumentDialogs {
public:
    Answer AskSaveChanges(QWidget*, const QString&) override { return Answer::No; }
    std::optional<QString> ChooseSaveFileName(QWidget*, const SaveDialogRequest&) override {
        return name;
    }
    void ShowError(QWidget*, const Error& error) override { errors << error.message(); }
    QString name;
    QStringList errors;
};

struct Form {
    Form() {
        form = std::make_unique<TRibEditForm>(nullptr);
        form->SetDialogs(&dialogs);
        form->resize(700, 500);
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qFatal("the document window was not shown");
    }
    TSRichEdit* edit() const { return form->RIBEdit(); }
    // Paints now, which asks for the styles of what is shown.
    void paint() const { edit()->viewport()->repaint(); }
    int styleAt(qsizetype position) const {
        return int(edit()->SendScintilla(Sci::SCI_GETSTYLEAT, ulong(position)));
    }
    int level(int line) const {
        return int(edit()->SendScintilla(Sci::SCI_GETFOLDLEVEL, ulong(line)));
    }
    QString lexer() const {
        return edit()->lexer() ? QString::fromLatin1(edit()->lexer()->language()) : QString();
    }
    void waitForIndex() const {
        if (form->Language()->IndexCurrent())
            return;
        QSignalSpy finished(form->Language(), &LanguageSupport::IndexFinished);
        QVERIFY(finished.wait(10000));
    }
    // The caret to the end of the text and typing there.
    void typeAtEnd(const QString& text) const {
        edit()->SetSelStart(edit()->TextLength());
        QTest::keyClicks(edit(), text);
    }

    NamingDialogs dialogs;
    std::unique_ptr<TRibEditForm> form;
};

} // namespace

class TestLanguageSupport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void stylesShownText();
    void languageAfterSaveAs_data();
    void languageAfterSaveAs();
    void editRestylesBelow();
    void foldDeepNesting();
    void matchMarks();
    void completion_data();
    void completion();
    void outlineAfterEdit();
    void editDuringPass();
    void closeDuringPass();
    void highlightingOff();
    void largeDocumentStylesOnlyWhatIsShown();
    void outlineOfFileScannedWhileLoading();
    void passBegunWithEarlierLoad_data();
    void passBegunWithEarlierLoad();
    void longLineStyledWhenLoaded();
    void longLineRestyledAsAfresh_data();
    void longLineRestyledAsAfresh();

private:
    // An 8 MB scene, whose pass takes long enough to be caught running.
    QString largeScene();
    // The bytes written to a file of that name in the test's folder; its path.
    QString writeFile(const QString& name, const QByteArray& bytes);

    QTemporaryDir m_dir;
};

void TestLanguageSupport::initTestCase() {
    testsupport::startWithoutSettings(qEnvironmentVariable("XDG_CONFIG_HOME"));
}

void TestLanguageSupport::stylesShownText() {
    Form f;
    f.form->OpenFile(fixturePath("outline.rib"));
    f.paint();
    const QByteArray text = f.edit()->Text();
    QCOMPARE(f.lexer(), QStringLiteral("RIB"));
    QCOMPARE(f.styleAt(text.indexOf("Surface")), int(RibStyle::Request));
    QCOMPARE(f.styleAt(text.indexOf("\"matte\"") + 2), int(RibStyle::String));
    QCOMPARE(f.styleAt(text.indexOf("##")), int(RibStyle::Structure));
    QCOMPARE(f.level(4), (B + 2) | H);
    QCOMPARE(f.level(13), B + 1);
}

void TestLanguageSupport::languageAfterSaveAs_data() {
    QTest::addColumn<bool>("scene");
    QTest::addColumn<QString>("saveAs");
    QTest::addColumn<QString>("lexer");
    QTest::addColumn<int>("style"); // of the first character after the save
    QTest::newRow("shader saved as a scene") << false << "a.rib"
                                             << "RIB" << int(RibStyle::Request);
    QTest::newRow("scene saved as a shader") << true << "b.sl"
                                             << "SL" << int(SlStyle::Comment);
    QTest::newRow("scene saved as text") << true << "c.txt" << QString() << 0;
}

void TestLanguageSupport::languageAfterSaveAs() {
    QFETCH(bool, scene);
    QFETCH(QString, saveAs);
    QFETCH(QString, lexer);
    QFETCH(int, style);
    Form f;
    if (scene)
        f.form->NewScene();
    else
        f.form->NewShader();
    QCOMPARE(f.lexer(), scene ? QStringLiteral("RIB") : QStringLiteral("SL"));
    // A line that reads as a request in RIB and as a comment in SL.
    f.edit()->SetSelStart(0);
    f.edit()->SetSelText("WorldBegin // x\r\n");
    f.dialogs.name = m_dir.filePath(saveAs);
    f.form->SaveAs1Click();
    QVERIFY(f.dialogs.errors.isEmpty());
    QCOMPARE(f.lexer(), lexer);
    QCOMPARE(f.edit()->HasStyleBytes(), !lexer.isEmpty());
    QVERIFY(f.edit()->Text().startsWith("WorldBegin // x\r\n"));
    QVERIFY(!f.edit()->Modified());
    f.paint();
    if (!lexer.isEmpty())
        QCOMPARE(f.styleAt(lexer == "SL" ? 12 : 0), style);
}

void TestLanguageSupport::editRestylesBelow() {
    Form f;
    f.form->OpenFile(fixturePath("outline.rib"));
    f.paint();
    QCOMPARE(f.level(13), B + 1);
    f.edit()->SetSelStart(0);
    f.edit()->SetSelText("AttributeBegin\r\n");
    f.paint();
    QCOMPARE(f.level(0), B | H);
    QCOMPARE(f.level(14), B + 2);
    // An end with nothing to close is marked as soon as it is shown.
    f.edit()->SetSelStart(0);
    f.edit()->SetSelText("AttributeEnd\r\nAttributeEnd\r\n");
    f.paint();
    QCOMPARE(f.styleAt(0), int(RibStyle::Unmatched));
}

void TestLanguageSupport::foldDeepNesting() {
    constexpr int kDepth = 10000;
    QByteArray rib;
    for (int i = 0; i < kDepth; ++i)
        rib += "AttributeBegin\n";
    for (int i = 0; i < kDepth; ++i)
        rib += "AttributeEnd\n";
    const QString path = writeFile(QStringLiteral("deep.rib"), rib);
    Form f;
    f.form->OpenFile(path);
    f.paint();
    f.edit()->SendScintilla(Sci::SCI_TOGGLEFOLD, 0UL);
    QVERIFY(!f.edit()->SendScintilla(Sci::SCI_GETFOLDEXPANDED, 0UL));
    QVERIFY(!f.edit()->SendScintilla(Sci::SCI_GETLINEVISIBLE, ulong(2 * kDepth - 2)));
    QVERIFY(f.edit()->SendScintilla(Sci::SCI_GETLINEVISIBLE, 0UL));
    f.edit()->SendScintilla(Sci::SCI_FOLDALL, ulong(Sci::SC_FOLDACTION_EXPAND));
    QVERIFY(f.edit()->SendScintilla(Sci::SCI_GETLINEVISIBLE, ulong(2 * kDepth - 2)));
}

void TestLanguageSupport::matchMarks() {
    Form f;
    f.form->OpenFile(fixturePath("outline.rib"));
    const QByteArray text = f.edit()->Text();
    const qsizetype second = text.indexOf("AttributeBegin", text.indexOf("AttributeBegin") + 1);
    f.edit()->SetSelStart(second + 3);
    const auto& marks = f.form->Language()->MatchMarks();
    QCOMPARE(marks.size(), std::size_t(2));
    QCOMPARE(marks[0].first, second);
    QCOMPARE(text.mid(marks[1].first, marks[1].second - marks[1].first),
             QByteArray("AttributeEnd"));
    QCOMPARE(f.edit()->SendScintilla(Sci::SCI_LINEFROMPOSITION, ulong(marks[1].first)), 11L);
    // Off the word, the marks go.
    f.edit()->SetSelStart(0);
    QVERIFY(f.form->Language()->MatchMarks().empty());
}

void TestLanguageSupport::completion_data() {
    QTest::addColumn<bool>("scene");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("listed"); // the list's first entry, empty for no list
    QTest::addColumn<bool>("tip");
    QTest::newRow("rib request") << true << "Wor" << QByteArray("WorldBegin") << false;
    QTest::newRow("rib in a string") << true << "Surface \"Wor" << QByteArray() << true;
    QTest::newRow("rib in a comment") << true << "# Wor" << QByteArray() << false;
    QTest::newRow("rib call tip") << true << "Sphere " << QByteArray() << true;
    QTest::newRow("sl built-in") << false << "smooth" << QByteArray("smoothstep") << false;
    QTest::newRow("sl in a comment") << false << "/* smooth" << QByteArray() << false;
    QTest::newRow("sl call tip") << false << "smoothstep(" << QByteArray() << true;
}

void TestLanguageSupport::completion() {
    QFETCH(bool, scene);
    QFETCH(QString, typed);
    QFETCH(QByteArray, listed);
    QFETCH(bool, tip);
    Form f;
    if (scene)
        f.form->NewScene();
    else
        f.form->NewShader();
    f.edit()->setFocus();
    f.typeAtEnd(typed);
    QCOMPARE(bool(f.edit()->SendScintilla(Sci::SCI_AUTOCACTIVE)), !listed.isEmpty());
    if (!listed.isEmpty()) {
        char current[64] = {};
        f.edit()->SendScintilla(Sci::SCI_AUTOCGETCURRENTTEXT, 0UL, current);
        QCOMPARE(QByteArray(current), listed);
    }
    QCOMPARE(bool(f.edit()->SendScintilla(Sci::SCI_CALLTIPACTIVE)), tip);
}

void TestLanguageSupport::outlineAfterEdit() {
    Form f;
    f.form->OpenFile(fixturePath("outline.rib"));
    f.waitForIndex();
    QCOMPARE(int(f.form->Language()->Outline().size()), 5);
    QSignalSpy changed(f.form->Language(), &LanguageSupport::OutlineChanged);
    f.edit()->SetSelStart(f.edit()->TextLength());
    f.edit()->SetSelText("FrameBegin 2\r\nFrameEnd\r\n");
    f.waitForIndex();
    QCOMPARE(changed.count(), 1);
    const std::vector<OutlineEntry>& outline = f.form->Language()->Outline();
    QCOMPARE(int(outline.size()), 6);
    QCOMPARE(outline.back().text, QByteArray("FrameBegin 2"));
    QCOMPARE(outline.back().line, 14);
}

QString TestLanguageSupport::largeScene() {
    const QString path = m_dir.filePath(QStringLiteral("pass.rib"));
    if (QFileInfo(path).size() > 0)
        return path;
    QByteArray rib;
    while (rib.size() < (8 << 20))
        rib += "AttributeBegin\n  Surface \"plastic\"\nAttributeEnd\n";
    return writeFile(QStringLiteral("pass.rib"), rib);
}

QString TestLanguageSupport::writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestLanguageSupport::editDuringPass() {
    // An edit while the pass runs cancels it; the pass after the edit sees the edited text.
    Form f;
    f.form->OpenFile(largeScene());
    // A pass over the text, running now (the one beside the load may have ended with it).
    f.form->Language()->TextReplaced();
    QVERIFY(!f.form->Language()->IndexCurrent());
    f.edit()->SetSelStart(0);
    f.edit()->SetSelText("FrameBegin 7\r\n");
    f.waitForIndex();
    const std::vector<OutlineEntry>& outline = f.form->Language()->Outline();
    QVERIFY(!outline.empty());
    QCOMPARE(outline.front().text, QByteArray("FrameBegin 7"));
    QCOMPARE(outline[1].line, 2);
    QCOMPARE(outline[1].level, 1);
}

void TestLanguageSupport::closeDuringPass() {
    // Edits cancel passes whose workers end by themselves; closing the window while one runs
    // and another is ending leaves nothing behind that calls into it.
    auto f = std::make_unique<Form>();
    f->form->OpenFile(largeScene());
    f->form->Language()->TextReplaced();
    QVERIFY(!f->form->Language()->IndexCurrent());
    f->typeAtEnd(QStringLiteral("x"));
    f->form->Language()->TextReplaced(); // the next pass, at once
    QVERIFY(!f->form->Language()->IndexCurrent());
    QTest::qWait(20);
    f->typeAtEnd(QStringLiteral("y"));
    f->form->Language()->TextReplaced();
    f.reset();
    QTest::qWait(50);
}

void TestLanguageSupport::highlightingOff() {
    Form f;
    f.form->OpenFile(fixturePath("outline.rib"));
    f.edit()->SetSelStart(0);
    f.edit()->SetSelText("Identity\r\n");
    EditorViewSettings view;
    view.highlighting = false;
    f.form->ApplyViewSettings(view);
    QVERIFY(f.lexer().isEmpty());
    QVERIFY(!f.edit()->HasStyleBytes());
    QVERIFY(f.edit()->Modified());
    QVERIFY(f.edit()->Text().startsWith("Identity" + f.edit()->LineEnd() + "##RenderMan"));
    view.highlighting = true;
    f.form->ApplyViewSettings(view);
    f.paint();
    QCOMPARE(f.styleAt(0), int(RibStyle::Request));
}

void TestLanguageSupport::largeDocumentStylesOnlyWhatIsShown() {
    // Far more than a screen: the lines far below stay unstyled, the last ones once shown are
    // styled, and a multi-line string above them is known from the background pass.
    QByteArray rib = "Surface \"a\nb\"\n";
    while (rib.size() < (4 << 20))
        rib += "AttributeBegin\n  Sphere 1 -1 1 360\nAttributeEnd\n";
    rib += "WorldBegin\n";
    const QString path = writeFile(QStringLiteral("large.rib"), rib);
    Form f;
    f.form->OpenFile(path);
    f.paint();
    // The editor's own text: its line ends may differ from the file's.
    rib = f.edit()->Text();
    const qsizetype middle = rib.size() / 2;
    QCOMPARE(f.styleAt(rib.indexOf("Sphere", middle)), 0);
    const int last = f.edit()->LinesCount() - 1;
    f.form->Language()->ShowLine(last);
    f.paint();
    QCOMPARE(f.styleAt(rib.lastIndexOf("WorldBegin")), int(RibStyle::Request));
    QCOMPARE(f.styleAt(rib.indexOf("Sphere", middle)), 0);
    f.waitForIndex();
    f.paint();
    QCOMPARE(f.level(last), B | H);
}

void TestLanguageSupport::outlineOfFileScannedWhileLoading() {
    // The pass that reads the file while it loads finds what a pass over the loaded text finds,
    // also where a CR LF and a multi-line string lie across the parts it reads (1 MiB).
    constexpr qsizetype kPart = 1 << 20;
    const QByteArray comment = "# " + QByteArray(200, 'x') + "\r\n";
    QByteArray rib;
    int frame = 0;
    // Frames, then a comment line that ends at `end`.
    const auto fillTo = [&](qsizetype end) {
        while (rib.size() < end - 2 * comment.size())
            rib += "FrameBegin " + QByteArray::number(++frame) + "\r\n" + comment + "FrameEnd\r\n";
        rib += "#" + QByteArray(end - rib.size() - 3, 'y') + "\r\n";
    };
    fillTo(kPart + 1); // its CR ends the first part, its LF starts the second
    fillTo(2 * kPart - 4);
    rib += "Surface \"a\r\n\r\nFrameBegin 0\r\nb\"\r\n"; // a string across the second
    fillTo(3 * kPart + 100);
    QCOMPARE(rib.mid(kPart - 1, 2), QByteArray("\r\n"));
    const QString path = writeFile(QStringLiteral("parts.rib"), rib);
    Form f;
    f.form->OpenFile(path);
    f.waitForIndex();
    const std::vector<OutlineEntry> whileLoading = f.form->Language()->Outline();
    QVERIFY(int(whileLoading.size()) > 2 * frame / 3);
    QCOMPARE(f.form->Language()->OutlineLeftOut(), 0);
    f.form->Language()->TextReplaced();
    f.waitForIndex();
    QCOMPARE(whileLoading, f.form->Language()->Outline());
}

void TestLanguageSupport::passBegunWithEarlierLoad_data() {
    // A load begun at start-up brings the pass over the file it began beside it. The pass must
    // describe the text the editor ends up with: when the file changed before the window asked
    // for it, both are done again.
    QTest::addColumn<bool>("changed");
    QTest::newRow("file unchanged") << false;
    QTest::newRow("file changed meanwhile") << true;
}

void TestLanguageSupport::passBegunWithEarlierLoad() {
    QFETCH(bool, changed);
    const QString path = writeFile(QStringLiteral("early.rib"),
                                   "FrameBegin 1\nWorldBegin\nWorldEnd\nFrameEnd\n\n\n");
    auto load = std::make_unique<FileLoad>(path, true, DocumentLanguage::Rib);
    QVERIFY(load->WaitForEnd(std::chrono::seconds(10)));
    if (changed) // to as many bytes
        writeFile(QStringLiteral("early.rib"), "FrameBegin 7\nFrameEnd\nFrameBegin 8\nFrameEnd\n");
    Form f;
    f.form->OpenFile(path, std::move(load));
    f.waitForIndex();
    const std::vector<OutlineEntry> taken = f.form->Language()->Outline();
    QCOMPARE(taken.front().text, changed ? QByteArray("FrameBegin 7") : QByteArray("FrameBegin 1"));
    f.form->Language()->TextReplaced();
    f.waitForIndex();
    QCOMPARE(taken, f.form->Language()->Outline());
}

void TestLanguageSupport::longLineStyledWhenLoaded() {
    // A long line is laid out under the progress window, and styled before: otherwise the first
    // paint styles it and Scintilla lays it out again, whole, with the window frozen meanwhile.
    QByteArray rib;
    while (rib.size() < 400'000)
        rib += "Sphere 1 -1 1 360 \"a\" ";
    const QString path = writeFile(QStringLiteral("oneline.rib"), rib);
    // The editor loads unpainted, as the document window has it load: the load itself lays the
    // line out, and must have styled it first.
    TSRichEdit edit;
    LanguageSupport language(&edit);
    language.SetLanguage(DocumentLanguage::Rib);
    edit.resize(700, 500);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setUpdatesEnabled(false);
    edit.LoadFromFile(path);
    const auto styleAt = [&](qsizetype position) {
        return int(edit.SendScintilla(Sci::SCI_GETSTYLEAT, ulong(position)));
    };
    QCOMPARE(styleAt(0), int(RibStyle::Request));
    QCOMPARE(styleAt(rib.size() - 3), int(RibStyle::String));
}

// A change in a long line restyles it from the last cut before the change and stops where the
// scanner meets an old cut of the line in the same state: the styles must be those of the same
// text styled afresh, also where the change alters everything after it (a quote, a block).
enum class LineEdit { Insert, Delete, Undo, Paint };
struct LineStep {
    LineEdit edit;
    int per100 = 0; // where, in per cent of the line
    QByteArray text;
    int length = 0;
};
Q_DECLARE_METATYPE(QList<LineStep>)

void TestLanguageSupport::longLineRestyledAsAfresh_data() {
    QTest::addColumn<QList<LineStep>>("steps");
    using E = LineEdit;
    QTest::newRow("typed in the middle") << QList<LineStep>{{E::Insert, 50, "x"}};
    QTest::newRow("typed near the start") << QList<LineStep>{{E::Insert, 1, "Sphere "}};
    QTest::newRow("a quote typed") << QList<LineStep>{{E::Insert, 40, "\""}};
    QTest::newRow("a block opened") << QList<LineStep>{{E::Insert, 30, " AttributeBegin "}};
    QTest::newRow("a bracket closed early") << QList<LineStep>{{E::Insert, 60, "] "}};
    QTest::newRow("deleted across cuts") << QList<LineStep>{{E::Delete, 30, {}, 150'000}};
    QTest::newRow("two changes before a paint")
        << QList<LineStep>{{E::Insert, 20, "x"}, {E::Delete, 70, {}, 9}};
    QTest::newRow("typed, painted, typed again") << QList<LineStep>{{E::Insert, 50, "x"},
                                                                    {E::Paint},
                                                                    {E::Insert, 25, "\"q"},
                                                                    {E::Paint},
                                                                    {E::Insert, 75, "\""}};
    QTest::newRow("a change undone")
        << QList<LineStep>{{E::Insert, 45, "\" AttributeBegin"}, {E::Paint}, {E::Undo}};
}

void TestLanguageSupport::longLineRestyledAsAfresh() {
    QFETCH(QList<LineStep>, steps);
    QByteArray line;
    for (int i = 0; line.size() < 700'000; ++i)
        line += "Sphere 1 -1 1 360 \"s" + QByteArray::number(i % 10) + "\" [1 2 3] ";
    const QByteArray rib = line + "\r\nWorldEnd \"done\"\r\n";
    const auto styled = [](TSRichEdit& edit) {
        edit.viewport()->repaint();
        QByteArray styles(edit.TextLength(), '\0');
        for (qsizetype i = 0; i < styles.size(); ++i)
            styles[i] = char(edit.SendScintilla(Sci::SCI_GETSTYLEAT, ulong(i)));
        return styles;
    };
    TSRichEdit edit;
    LanguageSupport language(&edit);
    language.SetLanguage(DocumentLanguage::Rib);
    edit.resize(700, 300);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.SendScintilla(Sci::SCI_SETTEXT, rib.constData());
    edit.SendScintilla(Sci::SCI_EMPTYUNDOBUFFER);
    styled(edit);
    for (const LineStep& step : steps) {
        const ulong at = ulong(qsizetype(line.size()) * step.per100 / 100);
        if (step.edit == LineEdit::Insert)
            edit.SendScintilla(Sci::SCI_INSERTTEXT, at, step.text.constData());
        else if (step.edit == LineEdit::Delete)
            edit.SendScintilla(Sci::SCI_DELETERANGE, at, long(step.length));
        else if (step.edit == LineEdit::Undo)
            edit.SendScintilla(Sci::SCI_UNDO);
        else
            styled(edit);
    }
    const QByteArray styles = styled(edit);

    TSRichEdit fresh;
    LanguageSupport freshLanguage(&fresh);
    freshLanguage.SetLanguage(DocumentLanguage::Rib);
    fresh.resize(700, 300);
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    fresh.SendScintilla(Sci::SCI_SETTEXT, edit.Text().constData());
    const QByteArray expected = styled(fresh);
    QCOMPARE(styles.size(), expected.size());
    for (qsizetype i = 0; i < styles.size(); ++i)
        if (styles[i] != expected[i])
            QFAIL(qPrintable(QStringLiteral("style at %1 is %2, styled afresh %3")
                                 .arg(i)
                                 .arg(int(styles[i]))
                                 .arg(int(expected[i]))));
}

QTEST_MAIN(TestLanguageSupport)
#include "tst_languagesupport.moc"
