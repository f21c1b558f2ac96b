// What the bundled Scintilla does differently from its upstream, checked against what upstream's
// way gives: a changed line laid out again only from where it changed, only the visible part of a
// long line drawn, the lines of inserted text added together, the caret's column only for a
// receiver.
#include <Qsci/qsciscintilla.h>

#include <QImage>
#include <QPoint>
#include <QTest>

#include <cstdlib>
#include <random>

namespace {

using Sci = QsciScintillaBase;

constexpr int kWide = 1; // a style with a larger, bold font, so widths depend on the style

// About 300 kB on one line: plain words, numbers, UTF-8 characters, tabs and a control
// character, in runs of two styles.
QByteArray longLine() {
    QByteArray text;
    for (int i = 0; text.size() < 300'000; ++i)
        text += "Sphere 1 -1 1 360 # caf\xc3\xa9 \xe2\x82\xac" +
                QByteArray(i % 7 == 0 ? "\t" : " ") +
                (i % 101 == 0 ? QByteArray("\x01") : QByteArray()) + QByteArray::number(i) + ' ';
    return text;
}

void setUp(QsciScintilla& edit) {
    edit.resize(700, 200);
    edit.SendScintilla(Sci::SCI_SETCODEPAGE, Sci::SC_CP_UTF8);
    edit.SendScintilla(Sci::SCI_STYLESETFONT, Sci::STYLE_DEFAULT, "DejaVu Sans");
    edit.SendScintilla(Sci::SCI_STYLESETSIZE, Sci::STYLE_DEFAULT, 10);
    edit.SendScintilla(Sci::SCI_STYLECLEARALL);
    edit.SendScintilla(Sci::SCI_STYLESETSIZE, kWide, 13);
    edit.SendScintilla(Sci::SCI_STYLESETBOLD, kWide, 1L);
    edit.SendScintilla(Sci::SCI_SETLAYOUTCACHE, Sci::SC_CACHE_PAGE);
    edit.setMarginWidth(0, 0);
    edit.setMarginWidth(1, 0);
    edit.show();
}

void styleRange(QsciScintilla& edit, long from, long length, int style) {
    edit.SendScintilla(Sci::SCI_STARTSTYLING, from);
    edit.SendScintilla(Sci::SCI_SETSTYLING, length, style);
}

QByteArray stylesOf(QsciScintilla& edit) {
    const long length = edit.SendScintilla(Sci::SCI_GETLENGTH);
    QByteArray styles(length, '\0');
    for (long i = 0; i < length; ++i)
        styles[i] = char(edit.SendScintilla(Sci::SCI_GETSTYLEAT, i));
    return styles;
}

QByteArray textOf(QsciScintilla& edit) {
    const long length = edit.SendScintilla(Sci::SCI_GETLENGTH);
    QByteArray text(length + 1, '\0');
    edit.SendScintilla(Sci::SCI_GETTEXT, length + 1, text.data());
    text.chop(1);
    return text;
}

long xOf(QsciScintilla& edit, long position) {
    return edit.SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0UL, position);
}

// The editor scrolled so that position is shown, painted.
QImage shownAt(QsciScintilla& edit, long position) {
    edit.SendScintilla(Sci::SCI_GOTOPOS, position);
    edit.SendScintilla(
        Sci::SCI_SETXOFFSET,
        std::max(0L, xOf(edit, position) - 300 + edit.SendScintilla(Sci::SCI_GETXOFFSET)));
    edit.SendScintilla(Sci::SCI_SETCARETPERIOD, 0L);
    edit.SendScintilla(Sci::SCI_SETCARETSTYLE, Sci::CARETSTYLE_INVISIBLE);
    return edit.viewport()->grab().toImage();
}

enum class Edit { Insert, Delete, Restyle };

// Where each line starts, by the rule Scintilla keeps: CR LF, CR and LF each end a line.
QList<long> lineStartsOf(const QByteArray& text) {
    QList<long> starts{0};
    for (long i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        if (text[i] == '\r' || text[i] == '\n')
            starts.append(i + 1);
    }
    return starts;
}

QList<long> lineStartsIn(QsciScintilla& edit) {
    QList<long> starts;
    const long lines = edit.SendScintilla(Sci::SCI_GETLINECOUNT);
    for (long line = 0; line < lines; ++line)
        starts.append(edit.SendScintilla(Sci::SCI_POSITIONFROMLINE, line));
    return starts;
}

} // namespace

class TestBundledScintilla : public QObject {
    Q_OBJECT

private slots:
    void editedLineLaysOutAsFresh_data() {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<long>("at"); // from the end when negative
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<long>("length");
        QTest::newRow("typed at the end") << Edit::Insert << -1L << QByteArray("x") << 0L;
        QTest::newRow("UTF-8 typed at the end")
            << Edit::Insert << -1L << QByteArray("\xe2\x82\xac") << 0L;
        QTest::newRow("30 kB pasted at the end")
            << Edit::Insert << -1L << QByteArray(30'000, 'p') << 0L;
        QTest::newRow("typed in the middle") << Edit::Insert << 150'000L << QByteArray("abc") << 0L;
        QTest::newRow("tab in the middle") << Edit::Insert << 200'001L << QByteArray("\t") << 0L;
        QTest::newRow("typed at the start") << Edit::Insert << 0L << QByteArray("W") << 0L;
        QTest::newRow("deleted in the middle") << Edit::Delete << 100'000L << QByteArray() << 10L;
        QTest::newRow("last 5000 deleted") << Edit::Delete << -5000L << QByteArray() << 5000L;
        QTest::newRow("restyled in the middle") << Edit::Restyle << 123'456L << QByteArray() << 40L;
        QTest::newRow("restyled at the end") << Edit::Restyle << -30L << QByteArray() << 30L;
    }

    void editedLineLaysOutAsFresh() {
        QFETCH(Edit, edit);
        QFETCH(long, at);
        QFETCH(QByteArray, text);
        QFETCH(long, length);

        const QByteArray line = longLine();
        QsciScintilla edited;
        setUp(edited);
        edited.SendScintilla(Sci::SCI_SETTEXT, line.constData());
        for (long run = 0; run + 50 < line.size(); run += 997)
            styleRange(edited, run, 50, kWide);
        // Laid out before the change, up to the end of the line.
        QVERIFY(xOf(edited, line.size()) > 0);
        QVERIFY(QTest::qWaitForWindowExposed(&edited));

        if (at < 0)
            at += line.size() + (edit == Edit::Insert ? 1 : 0);
        if (edit == Edit::Insert)
            edited.SendScintilla(Sci::SCI_INSERTTEXT, at, text.constData());
        else if (edit == Edit::Delete)
            edited.SendScintilla(Sci::SCI_DELETERANGE, at, length);
        else
            styleRange(edited, at, length, kWide);

        const QByteArray after = textOf(edited);
        const QByteArray styles = stylesOf(edited);
        QsciScintilla fresh;
        setUp(fresh);
        fresh.SendScintilla(Sci::SCI_SETTEXT, after.constData());
        for (long i = 0; i < styles.size();) {
            long j = i;
            while (j < styles.size() && styles[j] == styles[i])
                ++j;
            styleRange(fresh, i, j - i, styles[i]);
            i = j;
        }

        // Every character from a little before the change to the end, and a sample before it.
        // Positions are floats summed a piece at a time: a million pixels out, where the pieces
        // were cut differently, the sums may round a pixel apart.
        const long end = after.size();
        for (long p = 0; p <= end; p += (p >= at - 400 ? 1 : 499)) {
            const long x = xOf(edited, p);
            const long expected = xOf(fresh, p);
            if (std::abs(x - expected) > 1)
                QFAIL(qPrintable(QStringLiteral("x of %1 is %2, laid out afresh %3")
                                     .arg(p)
                                     .arg(x)
                                     .arg(expected)));
        }

        for (long shown : {at, end}) {
            const QImage a = shownAt(edited, shown);
            const QImage b = shownAt(fresh, shown);
            QVERIFY2(a == b,
                     qPrintable(QStringLiteral("pixels differ when %1 is shown").arg(shown)));
        }
    }

    // Once a font has measured a long line, printable ASCII is measured from its table of pair
    // widths: every position and pixel of text must then be where Qt's own layout of it puts
    // them, with kerning ("AV", "To") and ligatures ("fi", "ffl") in proportional fonts.
    void asciiWidthsFromTheTableAsQtLaysThemOut_data() {
        QTest::addColumn<QByteArray>("font");
        QTest::addColumn<bool>("bold");
        QTest::newRow("proportional, kerned, ligatures") << QByteArray("DejaVu Sans") << false;
        QTest::newRow("proportional bold") << QByteArray("DejaVu Sans") << true;
        QTest::newRow("serif") << QByteArray("Liberation Serif") << false;
        QTest::newRow("fixed pitch") << QByteArray("DejaVu Sans Mono") << false;
    }

    void asciiWidthsFromTheTableAsQtLaysThemOut() {
        QFETCH(QByteArray, font);
        QFETCH(bool, bold);
        QByteArray sample;
        for (int i = 0; sample.size() < 3000; ++i)
            sample += "AVAWAY To Ta Vo LT yy {x} ~@ 1.25e-3 Sphere " +
                      QByteArray::number(i * 7919) +
                      (i % 4 == 3 ? " \"final\" office fly ffl " : " ");
        auto setUpWith = [&](QsciScintilla& edit) {
            setUp(edit);
            edit.SendScintilla(Sci::SCI_STYLESETFONT, Sci::STYLE_DEFAULT, font.constData());
            edit.SendScintilla(Sci::SCI_STYLESETBOLD, Sci::STYLE_DEFAULT, long(bold));
            edit.SendScintilla(Sci::SCI_STYLECLEARALL);
        };
        // Measured by Qt's layout: too little text for a table.
        QsciScintilla laid;
        setUpWith(laid);
        laid.SendScintilla(Sci::SCI_SETTEXT, sample.constData());
        QsciScintilla fromTable;
        setUpWith(fromTable);
        // A long line first, which starts and ends unlike the sample: a layout keeps the
        // positions of an unchanged start and end.
        fromTable.SendScintilla(Sci::SCI_SETTEXT, ('#' + sample.repeated(40) + '#').constData());
        QVERIFY(xOf(fromTable, fromTable.SendScintilla(Sci::SCI_GETLENGTH)) > 0);
        fromTable.SendScintilla(Sci::SCI_SETTEXT, sample.constData());
        QVERIFY(QTest::qWaitForWindowExposed(&laid));
        QVERIFY(QTest::qWaitForWindowExposed(&fromTable));

        for (long p = 0; p <= sample.size(); ++p) {
            if (xOf(fromTable, p) != xOf(laid, p))
                QFAIL(qPrintable(
                    QStringLiteral("x of %1 (%2) is %3, laid out by Qt %4")
                        .arg(p)
                        .arg(QString::fromLatin1(sample.mid(std::max(0L, p - 8), std::min(p, 8L))))
                        .arg(xOf(fromTable, p))
                        .arg(xOf(laid, p))));
        }
        for (long shown : {0L, 1500L, long(sample.size())})
            QVERIFY2(shownAt(fromTable, shown) == shownAt(laid, shown),
                     qPrintable(QStringLiteral("pixels differ when %1 is shown").arg(shown)));
    }

    // A changed line keeps the positions of its unchanged end, moved: after many changes at
    // random places of a long line (tabs and UTF-8 among the text, each laid out before the
    // next), every position must still be where a fresh layout of the same text puts it.
    void layoutFollowsRandomEdits() {
        QByteArray line;
        for (int i = 0; line.size() < 60'000; ++i)
            line += (i % 5 == 0 ? "\t" : " ") + QByteArray("Sphere caf\xc3\xa9 ") +
                    QByteArray::number(i);
        QsciScintilla edited;
        setUp(edited);
        edited.SendScintilla(Sci::SCI_SETTEXT, line.constData());
        std::mt19937 random(7);
        const char* pieces[] = {"x", "\t", "\xe2\x82\xac", "Torus 1 ", "  "};
        for (int step = 0; step < 60; ++step) {
            QVERIFY(xOf(edited, edited.SendScintilla(Sci::SCI_GETLENGTH)) > 0);
            const long length = edited.SendScintilla(Sci::SCI_GETLENGTH);
            // At a character start, so no UTF-8 character is cut.
            const long at =
                edited.SendScintilla(Sci::SCI_POSITIONBEFORE, long(random() % length) + 1);
            if (random() % 3 == 0)
                edited.SendScintilla(
                    Sci::SCI_DELETERANGE, at,
                    edited.SendScintilla(Sci::SCI_POSITIONRELATIVE, at, long(1 + random() % 40)) -
                        at);
            else
                edited.SendScintilla(Sci::SCI_INSERTTEXT, at, pieces[random() % 5]);
        }
        const QByteArray after = textOf(edited);
        QsciScintilla fresh;
        setUp(fresh);
        fresh.SendScintilla(Sci::SCI_SETTEXT, after.constData());
        for (long p = 0; p <= after.size();
             p = fresh.SendScintilla(Sci::SCI_POSITIONAFTER, p) + (p == after.size())) {
            if (std::abs(xOf(edited, p) - xOf(fresh, p)) > 1)
                QFAIL(qPrintable(QStringLiteral("x of %1 is %2, laid out afresh %3")
                                     .arg(p)
                                     .arg(xOf(edited, p))
                                     .arg(xOf(fresh, p))));
        }
    }

    void insertedLinesAreIndexed_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<long>("at");
        QTest::addColumn<QByteArray>("inserted");
        QTest::newRow("into an empty document") << QByteArray() << 0L << QByteArray("a\r\nb\nc\rd");
        QTest::newRow("CR LF split by text")
            << QByteArray("one\r\ntwo") << 4L << QByteArray("x\ny");
        QTest::newRow("LF after a CR") << QByteArray("one\rtwo") << 4L << QByteArray("\nmore\r\n");
        QTest::newRow("CR before an LF") << QByteArray("one\ntwo") << 3L << QByteArray("a\r");
        QTest::newRow("CR LF split, LF first")
            << QByteArray("one\r\ntwo") << 4L << QByteArray("\n\r");
        QTest::newRow("only line ends") << QByteArray("ab") << 1L << QByteArray("\r\r\n\n\r");
        QTest::newRow("no line end") << QByteArray("a\nb\nc") << 2L << QByteArray("plain");
        QTest::newRow("at the end") << QByteArray("a\r\n") << 3L << QByteArray("b\r\nc\r\n");
        // With room made in the line index first, as a load of a large file makes it.
        QTest::newRow("into room made for the lines")
            << QByteArray() << -1000L << QByteArray("a\r\nb\nc\rd\n").repeated(500);
        QTest::newRow("into too little room")
            << QByteArray("x\n") << -3L << QByteArray("a\r\nb\nc\rd\n").repeated(500);
    }

    void insertedLinesAreIndexed() {
        QFETCH(QByteArray, before);
        QFETCH(long, at);
        QFETCH(QByteArray, inserted);
        QsciScintilla edit;
        if (at < 0) {
            // A negative position: the line index gets room for -at lines first; the text goes
            // in at the end.
            edit.SendScintilla(Sci::SCI_ALLOCATELINES, ulong(-at));
            at = before.size();
        }
        edit.SendScintilla(Sci::SCI_SETTEXT, before.constData());
        // A marker and a line state below the insertion move down with their lines.
        const long lastLine = edit.SendScintilla(Sci::SCI_GETLINECOUNT) - 1;
        edit.SendScintilla(Sci::SCI_MARKERADD, lastLine, 3L);
        edit.SendScintilla(Sci::SCI_SETLINESTATE, lastLine, 77L);
        const bool lastLineBelow = edit.SendScintilla(Sci::SCI_POSITIONFROMLINE, lastLine) > at;
        edit.SendScintilla(Sci::SCI_INSERTTEXT, at, inserted.constData());

        const QByteArray after = before.left(at) + inserted + before.mid(at);
        QCOMPARE(lineStartsIn(edit), lineStartsOf(after));
        if (lastLineBelow) {
            const long moved = edit.SendScintilla(Sci::SCI_GETLINECOUNT) - 1;
            QCOMPARE(edit.SendScintilla(Sci::SCI_MARKERNEXT, 0L, 1L << 3), moved);
            QCOMPARE(edit.SendScintilla(Sci::SCI_GETLINESTATE, moved), 77L);
        }
    }

    // Lines of inserted and deleted text go in and out of the line index in batches. Under a
    // long run of random insertions, deletions and undos (which put deleted text back and take
    // inserted text out) of text dense with CR, LF and CR LF, the index must always give the
    // line starts the text itself gives.
    void lineIndexFollowsRandomEdits() {
        QsciScintilla edit;
        std::mt19937 random(20270104);
        const auto below = [&](long n) { return long(random() % std::max(1L, n)); };
        const auto randomText = [&](long length) {
            static const char kPieces[] = {'a', 'b', '\r', '\n', ' '};
            QByteArray text;
            for (long i = 0; i < length; ++i)
                text += kPieces[below(sizeof kPieces)];
            return text;
        };
        edit.SendScintilla(Sci::SCI_SETTEXT, randomText(2000).constData());
        for (int step = 0; step < 3000; ++step) {
            const long length = edit.SendScintilla(Sci::SCI_GETLENGTH);
            const long choice = below(10);
            if (choice < 4) {
                edit.SendScintilla(Sci::SCI_INSERTTEXT, below(length + 1),
                                   randomText(1 + below(choice == 0 ? 400 : 8)).constData());
            } else if (choice < 8 && length > 0) {
                const long from = below(length);
                edit.SendScintilla(Sci::SCI_DELETERANGE, from,
                                   1 + below(std::min(length - from, 300L)));
            } else {
                edit.SendScintilla(Sci::SCI_UNDO);
            }
            const QByteArray text = textOf(edit);
            if (lineStartsIn(edit) != lineStartsOf(text))
                QFAIL(qPrintable(QStringLiteral("line index wrong after step %1").arg(step)));
        }
    }

    // Backspace and Tab look at their option before counting the caret's column: each still
    // unindents and indents when its option is on, and deletes or inserts one character when it
    // is off.
    void backspaceAndTabFollowTheirOption_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("option");
        QTest::addColumn<long>("caret");
        QTest::addColumn<QByteArray>("expected");
        // The text is "        Sphere\n" (eight spaces), indent steps of four, no tabs.
        QTest::newRow("Backspace in the indent, unindents on")
            << int(Sci::SCI_DELETEBACK) << true << 8L << QByteArray("    Sphere\n");
        QTest::newRow("Backspace in the indent, unindents off")
            << int(Sci::SCI_DELETEBACK) << false << 8L << QByteArray("       Sphere\n");
        QTest::newRow("Backspace after the indent, unindents on")
            << int(Sci::SCI_DELETEBACK) << true << 10L << QByteArray("        Shere\n");
        QTest::newRow("Tab in the indent, indents on")
            << int(Sci::SCI_TAB) << true << 2L << QByteArray("            Sphere\n");
        QTest::newRow("Tab in the indent, indents off") << int(Sci::SCI_TAB) << false << 2L
                                                        << QByteArray("    "
                                                                      "      Sphere\n");
        QTest::newRow("Tab after the indent, indents on")
            << int(Sci::SCI_TAB) << true << 10L << QByteArray("        Sp  here\n");
        QTest::newRow("Shift+Tab in the indent, indents on")
            << int(Sci::SCI_BACKTAB) << true << 8L << QByteArray("    Sphere\n");
        QTest::newRow("Shift+Tab in the indent, indents off")
            << int(Sci::SCI_BACKTAB) << false << 8L << QByteArray("        Sphere\n");
    }

    void backspaceAndTabFollowTheirOption() {
        QFETCH(int, key);
        QFETCH(bool, option);
        QFETCH(long, caret);
        QFETCH(QByteArray, expected);
        QsciScintilla edit;
        edit.SendScintilla(Sci::SCI_SETTEXT, "        Sphere\n");
        edit.SendScintilla(Sci::SCI_SETUSETABS, 0L);
        edit.SendScintilla(Sci::SCI_SETINDENT, 4L);
        edit.SendScintilla(Sci::SCI_SETTABWIDTH, 4L);
        edit.SendScintilla(Sci::SCI_SETBACKSPACEUNINDENTS, long(option));
        edit.SendScintilla(Sci::SCI_SETTABINDENTS, long(option));
        edit.SendScintilla(Sci::SCI_GOTOPOS, caret);
        edit.SendScintilla(key);
        QCOMPARE(textOf(edit), expected);
    }

    // Styles live in pages that stay the kernel's zeros until written: text put where styled
    // text was deleted (the gap holds the old styles) still starts unstyled.
    void insertedTextStartsUnstyled_data() {
        QTest::addColumn<long>("size");
        QTest::newRow("small buffer") << 4'000L;
        QTest::newRow("buffer of its own pages") << 3'000'000L;
    }

    void insertedTextStartsUnstyled() {
        QFETCH(long, size);
        QsciScintilla edit;
        const QByteArray text(size, 'a');
        edit.SendScintilla(Sci::SCI_SETTEXT, text.constData());
        for (long i = 0; i < size; i += 4096)
            QCOMPARE(edit.SendScintilla(Sci::SCI_GETSTYLEAT, i), 0L);
        const long from = size / 4, length = size / 2;
        styleRange(edit, from, length, 7);
        edit.SendScintilla(Sci::SCI_DELETERANGE, from, length);
        const QByteArray again(length + 100, 'b');
        edit.SendScintilla(Sci::SCI_INSERTTEXT, from, again.constData());
        QCOMPARE(edit.SendScintilla(Sci::SCI_GETLENGTH), size + 100);
        for (long i = from; i < from + again.size(); i += 997)
            QCOMPARE(edit.SendScintilla(Sci::SCI_GETSTYLEAT, i), 0L);
        styleRange(edit, 10, 5, 3);
        QCOMPARE(edit.SendScintilla(Sci::SCI_GETSTYLEAT, 12L), 3L);
    }

    // The undo history keeps no copy of inserted text: an undo takes it from the document. Every
    // undo and redo must still give back each earlier text, and an undone insertion still tells
    // the text it took away.
    void undoAndRedoGiveBackEveryText() {
        QsciScintilla edit;
        edit.SendScintilla(Sci::SCI_SETTEXT, "Sphere 1 -1 1 360\r\n");
        edit.SendScintilla(Sci::SCI_EMPTYUNDOBUFFER);
        QList<QByteArray> texts{textOf(edit)};
        const auto step = [&](auto change) {
            change();
            texts.append(textOf(edit));
        };
        step([&] { edit.SendScintilla(Sci::SCI_INSERTTEXT, 0UL, "WorldBegin\r\n"); });
        step([&] { edit.SendScintilla(Sci::SCI_INSERTTEXT, ~0UL, "x"); }); // at the caret
        step([&] { edit.SendScintilla(Sci::SCI_DELETERANGE, 3L, 5L); });
        step([&] { edit.SendScintilla(Sci::SCI_INSERTTEXT, 4UL, "caf\xc3\xa9\n\n"); });
        step([&] {
            edit.SendScintilla(Sci::SCI_SETTARGETRANGE, 2L, 9L);
            edit.SendScintilla(Sci::SCI_REPLACETARGET, 3UL, "abc");
        });
        step([&] { edit.SendScintilla(Sci::SCI_APPENDTEXT, 4UL, "End\n"); });
        step([&] {
            edit.SendScintilla(Sci::SCI_INSERTTEXT, 0UL, QByteArray(100'000, 'q').constData());
        });

        QByteArray deletedText;
        connect(&edit, &QsciScintillaBase::SCN_MODIFIED,
                [&](int position, int type, const char* text, int length, int, int, int, int, int,
                    int) {
                    Q_UNUSED(position);
                    if ((type & Sci::SC_MOD_DELETETEXT) && text)
                        deletedText = QByteArray(text, length);
                });
        for (qsizetype i = texts.size() - 1; i > 0; --i) {
            deletedText.clear();
            edit.SendScintilla(Sci::SCI_UNDO);
            QCOMPARE(textOf(edit), texts[i - 1]);
            if (i == texts.size() - 1)
                QCOMPARE(deletedText, QByteArray(100'000, 'q'));
        }
        QVERIFY(!edit.SendScintilla(Sci::SCI_CANUNDO));
        for (qsizetype i = 1; i < texts.size(); ++i) {
            edit.SendScintilla(Sci::SCI_REDO);
            QCOMPARE(textOf(edit), texts[i]);
        }
        // And back again, from the texts the redo put in.
        for (qsizetype i = texts.size() - 1; i > 0; --i) {
            edit.SendScintilla(Sci::SCI_UNDO);
            QCOMPARE(textOf(edit), texts[i - 1]);
        }
    }

    // The completion list asks which screen holds the caret to fit itself on it; with the
    // caret past every screen's edge (a window dragged partly off) there is none.
    void completionOpensWithTheCaretOffEveryScreen_data() {
        QTest::addColumn<QPoint>("at");
        QTest::newRow("past the left edge") << QPoint(-20'000, 100);
        QTest::newRow("past the bottom edge") << QPoint(100, 20'000);
        QTest::newRow("on the screen") << QPoint(0, 0);
    }

    void completionOpensWithTheCaretOffEveryScreen() {
        QFETCH(QPoint, at);
        QsciScintilla edit;
        setUp(edit);
        edit.move(at);
        edit.SendScintilla(Sci::SCI_SETTEXT, "WorldBegin\nSp");
        edit.SendScintilla(Sci::SCI_GOTOPOS, edit.SendScintilla(Sci::SCI_GETLENGTH));
        edit.SendScintilla(Sci::SCI_AUTOCSHOW, 2UL, "Sphere SphereLight");
        QVERIFY(edit.SendScintilla(Sci::SCI_AUTOCACTIVE));
        edit.SendScintilla(Sci::SCI_AUTOCCOMPLETE);
        QCOMPARE(textOf(edit), QByteArray("WorldBegin\nSphere"));
    }

    // The caret's column is worked out only for a receiver of the signal; one still gets it.
    void caretSignalReachesItsReceiver() {
        QsciScintilla edit;
        setUp(edit);
        edit.SendScintilla(Sci::SCI_SETTEXT, "first\n\tcaf\xc3\xa9 x");
        QList<QPair<int, int>> seen;
        connect(&edit, &QsciScintilla::cursorPositionChanged, [&](int line, int column) {
            seen.append({line, column});
        });
        edit.SendScintilla(Sci::SCI_GOTOPOS, 6 + 7L); // after "\tcaf\xc3\xa9 "
        QCoreApplication::processEvents();
        QVERIFY(!seen.isEmpty());
        // Scintilla's column: the tab counts to its stop, the two bytes of the e as one.
        QCOMPARE(seen.last(), qMakePair(1, 8 + 5));
    }
};

QTEST_MAIN(TestBundledScintilla)
#include "tst_scintilla.moc"
