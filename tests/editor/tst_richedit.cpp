/*
 * Checks the TSRichEdit editor control and the FileLoad class that reads files for it, through
 * their public calls and simulated input. Most tests set text with SetSelText or load a temporary
 * file, act on the control, then compare its bytes, caret, signals or saved file with an expected
 * value built independently. Positions are byte offsets while columns count characters, and much
 * of the checking is about keeping the two consistent. The memory tests run the load in a child
 * process, because an address space limit applies to a whole process, and read the verdict from
 * its exit code.
 */
#include "Error.h"
#include "FileLoad.h"
#include "LineEnds.h"
#include "RichEditAccessible.h"
#include "TSRichEdit.h"
#include "TestFiles.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMimeData>
#include <QProcess>
#include <QProgressDialog>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumenfold;
using namespace lumenfold::testsupport;

namespace {

QByteArray numberedLines(int count) {
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "line " + QByteArray::number(i) + "\r\n";
    return text;
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data is
// not a test itself: it fills the table for the slot without the suffix, which then runs once per
// row. Editors and temporary folders are locals of the test functions, so rows share no state and
// can be added or reordered freely.
class TestRichEdit : public QObject {
    Q_OBJECT
private slots:
    void positions_data();
    void positions();
    void linesCount_data();
    void linesCount();
    void goToLine_data();
    void goToLine();
    void goToColumn_data();
    void goToColumn();
    void columnsStepAsTheCaret_data();
    void columnsStepAsTheCaret();
    void selectionOperations();
    void loadAndSave_data();
    void loadAndSave();
    void saveAfterEditWritesEveryByte_data();
    void saveAfterEditWritesEveryByte();
    void utf8ShownAndTyped();
    void longLoadShowsProgressAndKeepsRunning();
    void longLineLaidOutUnderProgress();
    void loadFailures_data();
    void loadFailures();
    void startedLoadTakenOver_data();
    void startedLoadTakenOver();
    void largeLoadKeepsEveryByte();
    void loadWithoutMemoryFails();
    void loadChecksMemoryFirst_data();
    void loadChecksMemoryFirst();
    void memoryRunningOutEndsTheLoad();
    void saveFailure_data();
    void saveFailure();
    void scrollLineToTop();
    void scrollEventsOnlyFromScrollBars();
    void menuShortcutWinsOverEditor();
    void undoStaysAvailable();
    void bulkChangeNotifiesOnce();
    void droppedFilesGoToTheWindow();
    void accessibleText_data();
    void accessibleText();
};

void TestRichEdit::positions_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<qsizetype>("end");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");

    const QByteArray text("ab\r\ncde");
    QTest::newRow("caret inside second line") << text << qsizetype(5) << qsizetype(5) << 1 << 1;
    QTest::newRow("selection start decides") << text << qsizetype(4) << qsizetype(6) << 1 << 0;
    QTest::newRow("backward selection") << text << qsizetype(6) << qsizetype(1) << 0 << 1;
    QTest::newRow("empty line after final break")
        << QByteArray("a\r\nb\r\n") << qsizetype(6) << qsizetype(6) << 2 << 0;
}

void TestRichEdit::positions() {
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, end);
    QFETCH(int, line);
    QFETCH(int, column);
    TSRichEdit edit;
    // The control is empty here, so replacing its selection sets the whole text.
    edit.SetSelText(text);
    QCOMPARE(edit.Text(), text);
    QCOMPARE(edit.TextLength(), text.size());
    edit.SetSelection(start, end);
    // SelStart and SelLength hide the direction of the selection: 6 to 1 reads back as start 1,
    // length 5, and SelText gives those five bytes in text order.
    QCOMPARE(edit.SelStart(), std::min(start, end));
    QCOMPARE(edit.SelLength(), std::abs(end - start));
    QCOMPARE(edit.SelText(), text.mid(std::min(start, end), std::abs(end - start)));
    QCOMPARE(edit.CurrentLine(), line);
    QCOMPARE(edit.CurrentColumn(), column);
}

void TestRichEdit::linesCount_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("lastLine");

    // With a count of 0 the test asks for Line(-1), so this row also requires that an index below
    // the first line give an empty array.
    QTest::newRow("empty") << QByteArray() << 0 << QByteArray();
    QTest::newRow("one line without break") << QByteArray("abc") << 1 << QByteArray("abc");
    // The control itself has a third, empty line here, and CurrentLine can report it, but
    // LinesCount leaves it out. Code that loops up to LinesCount thus meets only lines that have
    // text or a break of their own.
    QTest::newRow("final break not counted") << QByteArray("a\r\nb\r\n") << 2 << QByteArray("b");
    QTest::newRow("empty lines count") << QByteArray("\r\n\r\nx") << 3 << QByteArray("x");
}

void TestRichEdit::linesCount() {
    QFETCH(QByteArray, text);
    QFETCH(int, count);
    QFETCH(QByteArray, lastLine);
    TSRichEdit edit;
    edit.SetSelText(text);
    QCOMPARE(edit.LinesCount(), count);
    QCOMPARE(edit.Line(count - 1), lastLine);
}

void TestRichEdit::goToLine_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("requested");
    QTest::addColumn<qsizetype>("caret");

    const QByteArray ten = numberedLines(10);
    QTest::newRow("below 0 goes to line 0") << ten << -3 << qsizetype(0);
    QTest::newRow("beyond the end goes to the last line")
        << ten << 1000 << qsizetype(ten.indexOf("line 9"));
    QTest::newRow("never the empty line after the final break")
        << QByteArray("a\r\nb\r\n") << 5 << qsizetype(3);
    QTest::newRow("empty control") << QByteArray() << 4 << qsizetype(0);
}

void TestRichEdit::goToLine() {
    QFETCH(QByteArray, text);
    QFETCH(int, requested);
    QFETCH(qsizetype, caret);
    TSRichEdit edit;
    edit.SetSelText(text);
    // A selection is made first so that the final length check proves GoToLine collapses it. In
    // the empty control both positions lie beyond the end, and the caret must still come out at 0.
    edit.SetSelection(1, 2);
    edit.GoToLine(requested);
    QCOMPARE(edit.SelStart(), caret);
    QCOMPARE(edit.SelLength(), qsizetype(0));
}

void TestRichEdit::goToColumn_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("caretBefore");
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("column");

    // The digits take bytes 3 to 14, their break 15 and 16, the empty line starts at 17 and "end"
    // at 19. A caret at 5 is thus inside the line of twelve digits.
    const QByteArray text("x\r\n123456789012\r\n\r\nend");
    QTest::newRow("below 0 goes to column 0") << text << qsizetype(5) << -1 << 0;
    QTest::newRow("beyond the line stops after its last character")
        << text << qsizetype(5) << 99 << 12;
    QTest::newRow("empty line") << text << qsizetype(17) << 5 << 0;
    QTest::newRow("inside the line") << text << qsizetype(3) << 4 << 4;
    // Characters, not bytes: the third column of "# ééé" is the first é; typing there must
    // keep the text UTF-8.
    const QByteArray accents("# \xc3\xa9\xc3\xa9\xc3\xa9\r\nx");
    // Column 3 lies after "#", the space and the first é, which is byte 4. Counting bytes instead
    // would give byte 3, in the middle of that é.
    QTest::newRow("two-byte characters") << accents << qsizetype(0) << 3 << 3;
    // The line has 5 characters in 8 bytes, so the request for 9 is cut to 5 and not to 8.
    QTest::newRow("past two-byte characters") << accents << qsizetype(0) << 9 << 5;
    // Two tabs and the S make three columns. The width at which tabs are drawn plays no part.
    QTest::newRow("a tab is one column") << QByteArray("\t\tSphere") << qsizetype(0) << 3 << 3;
    // The literal is split before "ab" because a hex escape takes in as many hex digits as follow,
    // and a and b are hex digits. Column 2 is after the four-byte character and the a, at byte 5.
    QTest::newRow("four-byte character") << QByteArray("\xf0\x9f\x99\x82"
                                                       "ab")
                                         << qsizetype(0) << 2 << 2;
}

void TestRichEdit::goToColumn() {
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, caretBefore);
    QFETCH(int, requested);
    QFETCH(int, column);
    TSRichEdit edit;
    edit.SetSelText(text);
    // One byte is selected so that the move has a selection to collapse. CurrentLine is read from
    // the start of the selection, which makes it the line that GoToColumn has to stay on.
    edit.SetSelection(caretBefore, caretBefore + 1);
    const int line = edit.CurrentLine();
    edit.GoToColumn(requested);
    QCOMPARE(edit.CurrentLine(), line);
    QCOMPARE(edit.CurrentColumn(), column);
    QCOMPARE(edit.SelLength(), qsizetype(0));
    // Typing at the new caret shows whether it sits between characters. Inside a multi-byte one,
    // the x would split it, decoding would put replacement characters for the broken pieces, and
    // encoding again would no longer give the same bytes.
    edit.SetSelText("x");
    QVERIFY2(QString::fromUtf8(edit.Text()).toUtf8() == edit.Text(),
             edit.Text().toHex(' ').constData());
}

// The columns count what the caret steps over, malformed UTF-8 too (each byte of a malformed
// sequence is a character): at every caret position of the line CurrentColumn gives the number
// of steps from the line's start, and GoToColumn goes back there.
void TestRichEdit::columnsStepAsTheCaret_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("well-formed") << QByteArray("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82\tb");
    // Rows with malformed bytes matter because a decoder that skips or joins such bytes would
    // count fewer columns than the caret has stops, and the error would grow along the line.
    QTest::newRow("lone trail and bad lead") << QByteArray("\xa9x\xc3x\xc0\x80\xff\xfe");
    QTest::newRow("overlong, surrogate, beyond U+10FFFF")
        << QByteArray("\xe0\x80\x80\xed\xa0\x80\xf4\x90\x80\x80\xf0\x80\x80\x80");
    QTest::newRow("noncharacters") << QByteArray("\xef\xbf\xbe\xef\xb7\x90\xf4\x8f\xbf\xbfz");
    QTest::newRow("cut short at the end") << QByteArray("ab\xe2\x82");
    // The runs give 37 + 1 + 21 = 59 columns over 60 bytes. Their lengths are not multiples of 8,
    // so code that counts ASCII in blocks must also get the remainders right on both sides of the
    // é.
    QTest::newRow("long ASCII runs") << QByteArray(37, 'r') + "\xc3\xa9" + QByteArray(21, 's');
}

void TestRichEdit::columnsStepAsTheCaret() {
    QFETCH(QByteArray, line);
    TSRichEdit edit;
    // Lines before and after the tested one reveal a column counted from the start of the text or
    // a move that runs into the next line. The first line with its CRLF takes 7 bytes, hence
    // start.
    edit.SetSelText("first\r\n" + line + "\r\nlast");
    const qsizetype start = 7;
    const qsizetype end = start + line.size();
    int steps = 0;
    // Walks the caret stops and checks both directions at each. For the well-formed row the stops
    // are 7, 8, 10, 13, 17, 18 and 19, with steps going from 0 to 6. The loop leaves before the
    // last increment, so steps ends as the number of columns in the line.
    for (qsizetype at = start;; ++steps) {
        edit.SetSelection(at, at);
        QCOMPARE(edit.CurrentColumn(), steps);
        // The caret is first sent to the end of the line, so that GoToColumn has to find the
        // position itself and cannot pass by leaving the caret where it was.
        edit.SetSelection(end, end);
        edit.GoToColumn(steps);
        QCOMPARE(edit.SelStart(), at);
        if (at == end)
            break;
        // Scintilla supplies the next caret stop, so the expected value does not come from the
        // column code being tested.
        at = edit.SendScintilla(QsciScintillaBase::SCI_POSITIONAFTER, ulong(at));
    }
    edit.GoToColumn(steps + 5);
    QCOMPARE(edit.SelStart(), end);
}

void TestRichEdit::selectionOperations() {
    TSRichEdit edit;
    edit.SetSelText("hello world");
    edit.SetSelStart(6);
    edit.SetSelLength(5);
    QCOMPARE(edit.SelText(), QByteArray("world"));
    // The lone LF in the inserted text becomes CRLF, the line end of a control that has not loaded
    // a file. The caret ends up behind the inserted text with nothing selected.
    edit.SetSelText("there\nnow");
    QCOMPARE(edit.Text(), QByteArray("hello there\r\nnow"));
    QCOMPARE(edit.SelStart(), edit.TextLength());
    QCOMPARE(edit.SelLength(), qsizetype(0));
    edit.SetSelStart(1000);
    QCOMPARE(edit.SelStart(), edit.TextLength());
    // Start and length are limited separately: the text has 16 bytes, so from position 2 a length
    // of 1000 selects the remaining 14.
    edit.SetSelStart(2);
    edit.SetSelLength(1000);
    QCOMPARE(edit.SelLength(), edit.TextLength() - 2);

    edit.LinesClear();
    QCOMPARE(edit.TextLength(), qsizetype(0));
    // LinesAdd appends the line and a CRLF behind it, so successive calls need no separator of
    // their own.
    edit.LinesAdd("first");
    edit.LinesAdd("second");
    QCOMPARE(edit.Text(), QByteArray("first\r\nsecond\r\n"));
}

void TestRichEdit::loadAndSave_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("lineEnd"); // what Enter typed at the end inserts

    // Whatever the line ends, the text is the file's bytes and a save writes them back.
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QByteArray("\r\n");
    QTest::newRow("lf") << QByteArray("a\nb\n") << QByteArray("\n");
    QTest::newRow("cr") << QByteArray("a\rb\r") << QByteArray("\r");
    QTest::newRow("terminal-cr") << QByteArray("ab\r") << QByteArray("\r");
    // The breaks are one CRLF, two LF and one CR, so LF is the most frequent and is what Enter
    // inserts. The existing breaks are not converted to it.
    QTest::newRow("mixed, each line keeps its own")
        << QByteArray("a\r\nb\nc\rd\ne") << QByteArray("\n");
    QTest::newRow("no line end") << QByteArray("Sphere 1 -1 1 360") << QByteArray("\r\n");
    // The length 6 is passed because the constructor would otherwise stop at the first NUL and the
    // row would test only "a".
    QTest::newRow("nul bytes") << QByteArray("a\0b\r\n\0", 6) << QByteArray("\r\n");
    QTest::newRow("not utf-8") << QByteArray("\xff\xfe\xc3(\x80\r\n\xe9t\xe9")
                               << QByteArray("\r\n");
    QByteArray binary;
    for (int i = 0; i < 70000; ++i)
        binary += char((i * 7919) % 251);
    QTest::newRow("binary") << binary
                            << dominantLineEnd(
                                   countLineEnds(binary.constData(), std::size_t(binary.size())));
    QTest::newRow("empty") << QByteArray() << QByteArray("\r\n");
    QByteArray big;
    // Two of three lines end in LF and the third in CRLF, which makes LF the dominant break. Over
    // 9 MiB the counts have to be summed over the whole file, not taken from its beginning.
    for (int i = 0; big.size() < (9 << 20); ++i)
        big += "Sphere 1 -1 1 360 # " + QByteArray::number(i) + (i % 3 ? "\n" : "\r\n");
    QTest::newRow("several chunks, mixed") << big << QByteArray("\n");
}

void TestRichEdit::loadAndSave() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, lineEnd);
    QTemporaryDir dir;
    const QString path = dir.filePath("in.rib");
    writeAll(path, file);
    TSRichEdit edit;
    // Text present before the load must vanish together with its undo history, or an undo would
    // mix it into the loaded file.
    edit.SetSelText("old text");
    edit.LoadFromFile(path);
    QCOMPARE(edit.TextLength(), file.size());
    QVERIFY(edit.Text() == file);
    QCOMPARE(edit.SelStart(), qsizetype(0));
    QVERIFY(!edit.isUndoAvailable());

    const QString out = dir.filePath("out.rib");
    edit.SaveToFile(out);
    QVERIFY(readAll(out) == file);

    // Saving must leave the editor as it was: Enter is typed only after the save, and the text is
    // then compared as a whole with the file plus one line end.
    edit.SetSelStart(edit.TextLength());
    QTest::keyClick(&edit, Qt::Key_Return);
    QVERIFY(edit.Text() == file + lineEnd);
}

void TestRichEdit::saveAfterEditWritesEveryByte_data() {
    // Where the edit leaves the buffer's gap: the save makes the text contiguous from either
    // end. The text is large enough that the second save replaces a large file.
    QTest::addColumn<double>("where");
    // A negative fraction means that nothing is typed, so both saves write the loaded text as it
    // is.
    QTest::newRow("no edit") << -1.0;
    QTest::newRow("near the start") << 0.1;
    QTest::newRow("in the middle") << 0.5;
    QTest::newRow("near the end") << 0.9;
    QTest::newRow("at the end") << 1.0;
}

void TestRichEdit::saveAfterEditWritesEveryByte() {
    QFETCH(double, where);
    QTemporaryDir dir;
    const QString path = dir.filePath("scene.rib");
    // The lines come to 8988890 bytes, so a fraction of 0.1 puts the edit near byte 898889 and 0.9
    // near byte 8090001.
    QByteArray text = numberedLines(700000);
    writeAll(path, text);
    TSRichEdit edit;
    edit.LoadFromFile(path);
    // The same path is saved twice, the second time over the result of the first. The position is
    // worked out again from the grown text, and text receives the same insertion as the editor to
    // stay the reference.
    for (const QByteArray& typed : {QByteArray("Xy"), QByteArray("\r\nWorldEnd")}) {
        if (where >= 0) {
            const qsizetype position = qsizetype(where * double(text.size()));
            edit.SetSelStart(position);
            edit.SetSelText(typed);
            text.insert(position, typed);
        }
        edit.SaveToFile(path);
        QVERIFY(readAll(path) == text);
        // Hidden files are listed as well, so a temporary or backup file left beside the saved one
        // makes the test fail.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"scene.rib"});
    }
}

void TestRichEdit::utf8ShownAndTyped() {
    QTemporaryDir dir;
    const QString path = dir.filePath("utf8.sl");
    // UTF-8, then bytes that are not UTF-8 at all.
    writeAll(path, "# caf\xc3\xa9 \xe2\x82\xac\n\xff\xfe\xe9t\xe9\n");
    TSRichEdit edit;
    edit.LoadFromFile(path);
    // text(0) is the decoded line as QScintilla gives it, unlike Line, which returns bytes. It
    // shows whether the control treats the document as UTF-8.
    QCOMPARE(edit.text(0), QStringLiteral("# café €\n"));
    edit.setFocus();
    // Line leaves out the break, so its size, 11 bytes for the 8 characters, puts the caret just
    // before the LF.
    edit.SetSelStart(edit.Line(0).size());
    // As the keyboard sends them (QTest::keyClicks takes ASCII only).
    QTest::sendKeyEvent(QTest::Click, &edit, Qt::Key_unknown, QStringLiteral("€"), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Click, &edit, Qt::Key_Eacute, QStringLiteral("é"), Qt::NoModifier);
    QCOMPARE(edit.text(0), QStringLiteral("# café €€é\n"));
    const QString out = dir.filePath("out.sl");
    edit.SaveToFile(out);
    // The second line is not valid UTF-8 and has to come back byte for byte although the line
    // above it was edited.
    QCOMPARE(readAll(out),
             QByteArray("# caf\xc3\xa9 \xe2\x82\xac\xe2\x82\xac\xc3\xa9\n\xff\xfe\xe9t\xe9\n"));
}

// Records the progress windows shown while it lives.
class ProgressWatcher : public QObject {
public:
    // A filter on the application object sees the events of the widgets in this thread, including
    // dialogs the load creates and deletes itself. Qt drops the filter when this object is
    // destroyed, so it needs no removal.
    ProgressWatcher() { qApp->installEventFilter(this); }
    QStringList labels;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The label is copied at each paint, as the dialog may be gone by the time the test looks.
        // Only a dialog that was really painted counts, and returning false lets the event go on
        // to its receiver.
        if (event->type() == QEvent::Paint)
            if (auto* dialog = qobject_cast<QProgressDialog*>(watched))
                labels << dialog->labelText();
        return false;
    }
};

void TestRichEdit::longLineLaidOutUnderProgress() {
    QTemporaryDir dir;
    const QString path = dir.filePath("oneline.rib");
    QByteArray line;
    // The loop stops at 58255 repeats, 1048590 bytes without a break, so the whole file is a
    // single line to lay out.
    while (line.size() < (1 << 20))
        line += "Sphere 1 -1 1 360 ";
    writeAll(path, line);
    TSRichEdit edit;
    edit.resize(600, 400);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    // The read itself is too quick for a progress window; laying the line out is not.
    edit.SetLoadProgressDelay(60000);
    ProgressWatcher watcher;
    edit.LoadFromFile(path);
    QVERIFY2(!watcher.labels.filter("Laying out line 1 of").isEmpty(),
             qPrintable(watcher.labels.join(", ")));
    QVERIFY(edit.findChildren<QProgressDialog*>().isEmpty());
    QCOMPARE(edit.TextLength(), line.size());
}

void TestRichEdit::longLoadShowsProgressAndKeepsRunning() {
    QTemporaryDir dir;
    const QString path = dir.filePath("long.rib");
    QByteArray text;
    while (text.size() < (20 << 20))
        text += "Translate 0 0 1\n";
    writeAll(path, text);

    TSRichEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.SetLoadProgressDelay(0);
    // Timers keep running while the file is read, and the progress window shows how far it is;
    // the text comes in whole, so no part of it can be edited or saved meanwhile.
    int ticks = 0;
    // The values of -1 mean "never seen". If no timer tick finds a visible progress window,
    // progressValue stays at -1 and the range check below fails.
    qsizetype partialLength = -1;
    int progressValue = -1;
    QTimer timer;
    QString label;
    // The lambda refers to locals of this function and can run only while LoadFromFile lets events
    // through. The first tick records the text length, which must be 0: the old text is gone and
    // none of the new has appeared.
    connect(&timer, &QTimer::timeout, [&] {
        if (ticks++ == 0)
            partialLength = edit.TextLength();
        // How far the read had got when the window last showed it (the load's speed decides how
        // often that is).
        const auto dialogs = edit.findChildren<QProgressDialog*>();
        if (!dialogs.isEmpty() && dialogs[0]->isVisible()) {
            progressValue = dialogs[0]->value();
            label = dialogs[0]->labelText();
        }
    });
    // A timer of 0 ms fires on each pass of the event loop, so a load that never returned to the
    // loop would leave ticks at 0.
    timer.start(0);
    edit.LoadFromFile(path);
    timer.stop();
    QVERIFY(ticks > 0);
    QCOMPARE(partialLength, 0);
    QVERIFY(progressValue >= 0 && progressValue <= 1000);
    QCOMPARE(label, QStringLiteral("Loading %1 ...").arg(path));
    QVERIFY(edit.findChildren<QProgressDialog*>().isEmpty());
    QVERIFY(edit.Text() == text);
    QVERIFY(!edit.isUndoAvailable());
}

void TestRichEdit::loadFailures_data() {
    QTest::addColumn<QString>("name"); // in the test's folder, or an absolute path
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing file") << QStringLiteral("missing.rib")
                                  << QStringLiteral("No such file");
    QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("is a folder");
    // Read, these would block the window for good or fill the memory with NULs.
    QTest::newRow("FIFO without a writer") << QStringLiteral("fifo") << QStringLiteral("is a FIFO");
    QTest::newRow("endless device") << QStringLiteral("/dev/zero") << QStringLiteral("is a device");
}

void TestRichEdit::loadFailures() {
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
    // QDir::filePath returns an absolute name unchanged, which the /dev/zero row needs.
    // QTemporaryDir::filePath accepts relative names only.
    const QString path = QDir(dir.path()).filePath(name);
    TSRichEdit edit;
    edit.SetSelText("before");
    try {
        edit.LoadFromFile(path);
        // QFAIL returns from the function, so the checks after the try block run only when the
        // error was thrown.
        QFAIL("no error");
    } catch (const Error& error) {
        QCOMPARE(error.message(), QStringLiteral("Cannot open file %1").arg(path));
        QVERIFY2(error.detail().contains(reason), qPrintable(error.detail()));
    }
    // A failed load does not keep the previous text: the "before" put in above must be gone.
    QCOMPARE(edit.TextLength(), qsizetype(0));
    // An undo would bring the old text back into a window named after the file.
    QVERIFY(!edit.isUndoAvailable());
}

void TestRichEdit::startedLoadTakenOver_data() {
    // What happens to the file between the start of the load (at start-up) and the editor's
    // asking for it. Taken over stale, the load would show (and save back) the old text.
    QTest::addColumn<QString>("change");
    QTest::newRow("unchanged") << QStringLiteral("none");
    QTest::newRow("rewritten in place") << QStringLiteral("rewrite");
    QTest::newRow("replaced by another file of the same size") << QStringLiteral("replace");
    QTest::newRow("missing when started, there when asked") << QStringLiteral("create");
    QTest::newRow("started for another file") << QStringLiteral("other");
}

void TestRichEdit::startedLoadTakenOver() {
    QFETCH(QString, change);
    QTemporaryDir dir;
    const QString path = dir.filePath("scene.rib");
    const QByteArray before = "WorldBegin\r\nSphere 1 -1 1 360\r\nWorldEnd\r\n";
    const QByteArray after = "WorldBegin\nCone 1 1 360\nWorldEnd\n";
    if (change != "create")
        writeAll(path, before);
    writeAll(dir.filePath("other.rib"), "Other\n");
    auto started =
        std::make_unique<FileLoad>(change == "other" ? dir.filePath("other.rib") : path, false);
    // The started load has to be over before the file is changed. Otherwise it might read the new
    // contents by itself, and the row would prove nothing about stale results. In the "create" row
    // it ends too, without having found a file.
    QVERIFY(started->WaitForEnd(std::chrono::seconds(10)));
    QByteArray expected = before;
    if (change == "rewrite" || change == "create") {
        writeAll(path, after);
        expected = after;
    } else if (change == "replace") {
        const QByteArray same = QByteArray(before).replace("Sphere", "Sfere");
        writeAll(dir.filePath("new.rib"), same);
        // QFile::rename does not overwrite an existing file, so the old one is removed first. The
        // path then leads to a different file, not to the old one with new contents.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(dir.filePath("new.rib"), path));
        expected = same;
    }
    TSRichEdit edit;
    // Ownership of the started load passes to the editor. Whether its result is used or the file
    // is read again, the text must match what is on disk now.
    edit.LoadFromFile(path, std::move(started));
    QVERIFY(edit.Text() == expected);
    // The line end must follow the text that was finally loaded: in the "rewrite" row the started
    // load saw CRLF, while the file now has LF.
    QCOMPARE(edit.LineEnd(), dominantLineEnd(countLineEnds(expected.constData(), expected.size())));
    QVERIFY(!edit.isUndoAvailable());
    QVERIFY(!edit.Modified());
}

void TestRichEdit::largeLoadKeepsEveryByte() {
    // Large enough for the helpers that make the buffer's pages ahead of the load.
    QTemporaryDir dir;
    const QString path = dir.filePath("large.rib");
    QByteArray text;
    text.reserve(40 << 20);
    // A fixed seed gives the same file on every run, and the unsigned arithmetic wraps by
    // definition. The first step yields 1025555898, hence the line "Translate 898 0 978" with a
    // CRLF, as the value is divisible by 3.
    quint32 seed = 7;
    const char* const ends[] = {"\r\n", "\n", "\r"};
    while (text.size() < (40 << 20)) {
        seed = seed * 1664525u + 1013904223u;
        text += "Translate " + QByteArray::number(seed % 1000) + " 0 " +
                QByteArray::number(seed >> 20) + ends[seed % 3];
    }
    writeAll(path, text);
    // A load that nobody takes stops and frees its document.
    { FileLoad abandoned(path, true); }
    TSRichEdit edit;
    edit.LoadFromFile(path);
    QCOMPARE(edit.TextLength(), text.size());
    QVERIFY(edit.Text() == text);
}

void TestRichEdit::loadWithoutMemoryFails() {
    // A file larger than the memory the process may have: the load fails and says why, rather
    // than leaving part of the file in an editor that would save it back cut short.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("the sanitizers need more address space than the limit leaves");
#endif
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.rib");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Resizing makes a file of 1 GiB that reads as NULs, far beyond the 64 MiB the child may
        // add.
        QVERIFY(file.resize(qint64(1) << 30)); // sparse: no disk space taken
    }
    // In a child process, whose address space is limited to what it has and 64 MB more.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The first field of statm is the size of the address space in pages. Multiplied by the
        // page size it gives what the child already uses: 50000 pages of 4096 bytes would allow
        // 204800000 + 67108864 bytes in all.
        QFile status(QStringLiteral("/proc/self/statm"));
        status.open(QIODevice::ReadOnly);
        const rlim_t pages = status.readAll().split(' ').value(0).toULongLong();
        const rlimit limit{rlim_t(pages * ::sysconf(_SC_PAGESIZE) + (64 << 20)), RLIM_INFINITY};
        ::setrlimit(RLIMIT_AS, &limit);
        FileLoad load(path, false);
        FileLoad::Result result = load.Take();
        // The outcome goes back as an exit code. The child leaves through _exit, which runs no
        // destructors or exit handlers, so it neither deletes the temporary folder the parent
        // still uses nor carries on with the remaining tests.
        const bool refused = !result.document && result.failure.contains("not enough memory");
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // A child killed by a signal, for instance after a failed allocation, has no exit code, so
    // this is checked before the code is read.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

namespace {

// Runs check in a child process whose address space is limited to what it has now and `more`
// bytes beyond; true when check returned true there.
template <typename Check>
bool underAddressLimit(qint64 more, Check check) {
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        QFile status(QStringLiteral("/proc/self/statm"));
        status.open(QIODevice::ReadOnly);
        const rlim_t pages = status.readAll().split(' ').value(0).toULongLong();
        const rlimit limit{rlim_t(pages * ::sysconf(_SC_PAGESIZE) + rlim_t(more)), RLIM_INFINITY};
        ::setrlimit(RLIMIT_AS, &limit);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// Before it takes memory, and once it knows the longest line, a load compares what it will need
// with what the process may still have, and refuses with the reason instead of being killed.
void TestRichEdit::loadChecksMemoryFirst_data() {
    QTest::addColumn<qint64>("lineLength");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("refusal"); // empty: the load succeeds
    const qint64 mb = 1 << 20;
    QTest::newRow("short lines that fit") << qint64(62) << 40 * mb << QString();
    QTest::newRow("a long line that fits") << 20 * mb << 20 * mb << QString();
    // With 360 MiB to spare, the text of 60 MiB would fit by itself, so the refusal has to come
    // from the estimate for the longest line. The row above shows that a line of 20 MiB still
    // passes.
    QTest::newRow("a long line whose layout does not fit")
        << 60 * mb << 60 * mb << QStringLiteral("to show its longest line");
    QTest::newRow("more text than the limit")
        << qint64(62) << 400 * mb << QStringLiteral("address space limit");
}

void TestRichEdit::loadChecksMemoryFirst() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("the sanitizers need more address space than the limit leaves");
#endif
    QFETCH(qint64, lineLength);
    QFETCH(qint64, size);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString path = dir.filePath("file.rib");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray line(lineLength - 2, 'a');
        line += "\r\n";
        // Writes in blocks of about 1 MiB made of whole lines. For lines of 62 bytes that is 16912
        // lines, 1048544 bytes. For a line longer than 1 MiB the division gives 0, and without the
        // minimum of 1 the block would be empty and the loop below would never end.
        const QByteArray block = line.repeated(std::max<qint64>(1, (1 << 20) / lineLength));
        // The file may exceed size by part of a block: 40 MiB with short lines takes 41 blocks,
        // 42990304 bytes. The rows leave enough room around the limit for this.
        for (qint64 written = 0; written < size; written += block.size())
            QCOMPARE(file.write(block), block.size());
    }
    const bool asExpected = underAddressLimit(qint64(360) << 20, [&] {
        FileLoad load(path, false);
        // The child ends with the check: nothing to release.
        const FileLoad::Result result = load.Take();
        if (refusal.isEmpty())
            return result.document != nullptr;
        // A refusal needs three things: no document, the general message and the reason of this
        // row. A load refused for another reason therefore does not pass.
        return !result.document && result.failure.contains("not enough memory") &&
               result.failure.contains(refusal);
    });
    QVERIFY(asExpected);
}

// An allocation that fails once the text is in (the line's layout) ends the load with a
// message, closes its progress window and leaves an empty document (in a process of its own,
// loadlimit_child: the limit would reach this one's other threads).
void TestRichEdit::memoryRunningOutEndsTheLoad() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("the sanitizers need more address space than the limit leaves");
#endif
    QTemporaryDir dir;
    const QString path = dir.filePath("oneline.rib");
    writeAll(path, QByteArray(40 << 20, 'a'));
    QProcess child;
    // Passes the child's error output on to that of the test, where its messages help to explain a
    // failure.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(LOADLIMIT_CHILD), {path, QStringLiteral("100")});
    QVERIFY(child.waitForFinished(120000));
    // A crash is told apart from an ordinary end before the exit code is looked at.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

void TestRichEdit::saveFailure_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    // "plain" exists as a regular file, so a path leading through it cannot be created and the
    // system's own reason must reach the error detail.
    QTest::newRow("file where a folder should be")
        << QStringLiteral("plain/out.rib") << QStringLiteral("Not a directory");
    // A FIFO would block the save's backup copy; a device would swallow the document.
    QTest::newRow("FIFO") << QStringLiteral("fifo") << QStringLiteral("is a FIFO");
    QTest::newRow("device") << QStringLiteral("/dev/null") << QStringLiteral("is a device");
}

void TestRichEdit::saveFailure() {
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    writeAll(dir.filePath("plain"), "a file where a folder should be");
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
    const QString path = QDir(dir.path()).filePath(name);
    TSRichEdit edit;
    edit.SetSelText("text");
    try {
        edit.SaveToFile(path);
        QFAIL("no error");
    } catch (const Error& error) {
        QCOMPARE(error.message(), QStringLiteral("Cannot create file %1").arg(path));
        QVERIFY2(error.detail().contains(reason), qPrintable(error.detail()));
    }
    // A failed save must not touch what is already there, in particular the file that stands in
    // the way of the path.
    QCOMPARE(readAll(dir.filePath("plain")), QByteArray("a file where a folder should be"));
}

void TestRichEdit::scrollLineToTop() {
    TSRichEdit edit;
    edit.resize(400, 200);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    // The 200 lines and the empty one after them make 201, numbered 0 to 200.
    edit.SetSelText(numberedLines(200));
    edit.SetSelStart(0);
    const qsizetype caret = edit.SelStart();

    edit.ScrollLineToTop(50);
    QCOMPARE(edit.SendScintilla(TSRichEdit::SCI_GETFIRSTVISIBLELINE), 50L);
    edit.ScrollLineToTop(-5);
    QCOMPARE(edit.SendScintilla(TSRichEdit::SCI_GETFIRSTVISIBLELINE), 0L);
    edit.ScrollLineToTop(100000);
    const long top = edit.SendScintilla(TSRichEdit::SCI_GETFIRSTVISIBLELINE);
    // The text ends before line 199 reaches the top: the control stops at the last full page.
    QVERIFY(top > 150 && top < 199);
    // The empty line after the final break is the control's last line.
    QCOMPARE(top + edit.SendScintilla(TSRichEdit::SCI_LINESONSCREEN), 201L);
    QCOMPARE(edit.SelStart(), caret);
}

void TestRichEdit::scrollEventsOnlyFromScrollBars() {
    TSRichEdit edit;
    edit.resize(300, 200);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    // There are more lines than the window can show and one line of 500 characters, so both scroll
    // bars have somewhere to go.
    edit.SetSelText(numberedLines(300) + QByteArray(500, 'w') + "\r\n");
    QSignalSpy vertical(&edit, &TSRichEdit::OnVScroll);
    QSignalSpy horizontal(&edit, &TSRichEdit::OnHScroll);

    // All of these move the view or the caret without touching a scroll bar. Pending events are
    // processed before counting, so that a signal sent late would be noticed too.
    edit.ScrollLineToTop(100);
    edit.SetSelStart(0);
    edit.ScrollCaret();
    QTest::keyClick(&edit, Qt::Key_PageDown);
    QTest::keyClick(&edit, Qt::Key_End);
    QCoreApplication::processEvents();
    QCOMPARE(vertical.count(), 0);
    QCOMPARE(horizontal.count(), 0);

    const int before = edit.verticalScrollBar()->value();
    edit.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // QSignalSpy::wait returns true only for a signal that arrives while it waits. The test thus
    // relies on OnVScroll coming from the event loop and not from within triggerAction.
    QVERIFY(vertical.wait(1000));
    QVERIFY(edit.verticalScrollBar()->value() > before);
    QCOMPARE(horizontal.count(), 0);
    edit.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QVERIFY(horizontal.wait(1000));
    // The horizontal step must not announce a vertical one, so the count stays at the one from
    // before.
    QCOMPARE(vertical.count(), 1);
}

void TestRichEdit::menuShortcutWinsOverEditor() {
    QMainWindow window;
    auto* edit = new TSRichEdit(&window);
    window.setCentralWidget(edit);
    // The action is declared after the window that is its parent, so it is destroyed first and
    // detaches itself. In the other order the window would delete an object on the stack.
    QAction saveAs(QStringLiteral("Save &As"), &window);
    saveAs.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    window.addAction(&saveAs);
    QSignalSpy triggered(&saveAs, &QAction::triggered);
    window.show();
    // Shortcuts are matched only in the active window, so waiting for it to be merely visible
    // would not be enough.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    edit->SetSelText("some text");
    edit->SetSelStart(2);

    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(triggered.count(), 1);
    // Ctrl+A is also the editor's key for selecting everything. An empty selection shows that the
    // key went to the action alone.
    QCOMPARE(edit->SelLength(), qsizetype(0));
    QCOMPARE(edit->Text(), QByteArray("some text"));
}

void TestRichEdit::undoStaysAvailable() {
    TSRichEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setFocus();
    QTest::keyClicks(&edit, "abc");
    QCOMPARE(edit.Text(), QByteArray("abc"));
    QTest::keyClick(&edit, Qt::Key_Return);
    QCOMPARE(edit.Text(), QByteArray("abc\r\n"));
    QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
    // One undo takes back the typed letters together with the line break, and one redo brings both
    // back.
    QCOMPARE(edit.Text(), QByteArray());
    QTest::keyClick(&edit, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(edit.Text(), QByteArray("abc\r\n"));
}

namespace {
// A window that takes dropped files, as the main window does.
class DropTarget : public QWidget {
public:
    // Qt offers a drag only to widgets that accept drops. When the editor does not accept one, it
    // goes on to the parent widget, which is how the window gets it.
    DropTarget() { setAcceptDrops(true); }
    int entered = 0;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        ++entered;
        event->acceptProposedAction();
    }
};
} // namespace

void TestRichEdit::droppedFilesGoToTheWindow() {
    DropTarget window;
    auto* edit = new TSRichEdit(&window);
    edit->resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/s/a.rib")});
    QDragEnterEvent fileDrag(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton,
                             Qt::NoModifier);
    // The event goes to the viewport because that child widget covers the text area, where a real
    // drag would arrive.
    QApplication::sendEvent(edit->viewport(), &fileDrag);
    QCOMPARE(window.entered, 1);
    QMimeData text;
    text.setText("Sphere 1 -1 1 360");
    QDragEnterEvent textDrag(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit->viewport(), &textDrag);
    // The count remains 1, so the text drag did not reach the window. As it is accepted all the
    // same, the editor took it.
    QCOMPARE(window.entered, 1);
    QVERIFY(textDrag.isAccepted());
}

void TestRichEdit::bulkChangeNotifiesOnce() {
    TSRichEdit edit;
    edit.SetSelText("a b a b a");
    edit.SetModified(false);
    QSignalSpy changes(&edit, &TSRichEdit::OnChange);
    // The calls nest: the first EndBulkChange closes only the inner level and stays silent, and
    // the single OnChange comes with the outer one.
    edit.BeginBulkChange();
    edit.BeginBulkChange();
    // Goes from the back to the front because each replacement adds a byte. Replacing the a at 0
    // first would move the next one from 4 to 5.
    for (qsizetype at : {8, 4, 0}) {
        edit.SetSelection(at, at + 1);
        edit.SetSelText("xy");
    }
    edit.EndBulkChange(true);
    QCOMPARE(changes.count(), 0);
    edit.EndBulkChange(true);
    QCOMPARE(changes.count(), 1);
    QVERIFY(edit.Modified());
    QCOMPARE(edit.Text(), QByteArray("xy b xy b xy"));
    // Afterwards every change is announced again.
    edit.SetSelText("!");
    QCOMPARE(changes.count(), 2);
}

void TestRichEdit::accessibleText_data() {
    QTest::addColumn<int>("boundary");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // Offsets are positions in the UTF-8 text: the character é takes the two bytes 0 and 1.
    const QString e = QStringLiteral("é");
    // The text has é at bytes 0 and 1, "Begin" at 3, "Sphere" at 10 and "End" at 20. Offset 10 is
    // thus in the second line, and a line includes its break.
    QTest::newRow("line") << int(QAccessible::LineBoundary) << 10 << "Sphere 1\r\n"
                          << e + " Begin\r\n"
                          << "End";
    // The neighbouring words are found across spaces and line breaks: "Sphere" follows "Begin"
    // although it is on the next line.
    QTest::newRow("word") << int(QAccessible::WordBoundary) << 3 << "Begin" << e << "Sphere";
    QTest::newRow("character") << int(QAccessible::CharBoundary) << 0 << e << ""
                               << " ";
    // An offset inside a character counts as that character, so byte 1 gives the same three
    // answers as byte 0.
    QTest::newRow("second byte of a character") << int(QAccessible::CharBoundary) << 1 << e << ""
                                                << " ";
}

void TestRichEdit::accessibleText() {
    QFETCH(int, boundary);
    QFETCH(int, offset);
    QFETCH(QString, at);
    QFETCH(QString, before);
    QFETCH(QString, after);
    TSRichEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.SetSelText("\xc3\xa9 Begin\r\nSphere 1\r\nEnd");
    // The second argument is where the caret stands, hence a cursor position of 16, while the
    // selection is reported as 10 to 16.
    edit.SetSelection(10, 16);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&edit);
    // Ours, not QScintilla's, which counts characters from the start on every caret move.
    QVERIFY(dynamic_cast<RichEditAccessible*>(iface));
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QAccessibleTextInterface* text = iface->textInterface();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), int(edit.TextLength()));
    QCOMPARE(text->cursorPosition(), 16);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(start, 10);
    QCOMPARE(end, 16);
    const auto type = QAccessible::TextBoundaryType(boundary);
    QCOMPARE(text->textAtOffset(offset, type, &start, &end), at);
    // The range is measured in bytes like the offsets: é is one QChar but must span 2.
    QCOMPARE(end - start, at.toUtf8().size());
    QCOMPARE(text->textBeforeOffset(offset, type, &start, &end), before);
    QCOMPARE(text->textAfterOffset(offset, type, &start, &end), after);
}

// Supplies main with a QApplication, which the widgets need. The moc output is included below
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestRichEdit)
#include "tst_richedit.moc"
