// The bundled Scintilla lays a changed line out again only from where it changed, and draws only
// the visible part of a long line. Each case edits one long line in an editor that has laid it out
// and compares it with an editor that lays the same text and styles out from scratch: the x of
// every character and the pixels shown must agree.
#include <Qsci/qsciscintilla.h>

#include <QImage>
#include <QTest>

#include <cstdlib>

namespace {

using Sci = QsciScintillaBase;

constexpr int kWide = 1; // a style with a larger, bold font, so widths depend on the style

// About 300 kB on one line: plain words, numbers, UTF-8 characters, tabs and a control
// character, in runs of two styles.
QByteArray longLine() {
    QByteArray text;
    for (int i = 0; text.size() < 300'000; ++i)
        text += "Sphere 1 -1 1 360 # caf\xc3\xa9 \xe2\x82\xac" + QByteArray(i % 7 == 0 ? "\t" : " ") +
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
    edit.SendScintilla(Sci::SCI_SETXOFFSET, std::max(0L, xOf(edit, position) - 300 +
                                                             edit.SendScintilla(Sci::SCI_GETXOFFSET)));
    edit.SendScintilla(Sci::SCI_SETCARETPERIOD, 0L);
    edit.SendScintilla(Sci::SCI_SETCARETSTYLE, Sci::CARETSTYLE_INVISIBLE);
    return edit.viewport()->grab().toImage();
}

enum class Edit { Insert, Delete, Restyle };

} // namespace

class TestLongLineLayout : public QObject {
    Q_OBJECT

private slots:
    void editedLineLaysOutAsFresh_data() {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<long>("at"); // from the end when negative
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<long>("length");
        QTest::newRow("typed at the end") << Edit::Insert << -1L << QByteArray("x") << 0L;
        QTest::newRow("UTF-8 typed at the end") << Edit::Insert << -1L << QByteArray("\xe2\x82\xac") << 0L;
        QTest::newRow("30 kB pasted at the end") << Edit::Insert << -1L << QByteArray(30'000, 'p') << 0L;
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
                QFAIL(qPrintable(QStringLiteral("x of %1 is %2, laid out afresh %3").arg(p).arg(x).arg(expected)));
        }

        for (long shown : {at, end}) {
            const QImage a = shownAt(edited, shown);
            const QImage b = shownAt(fresh, shown);
            QVERIFY2(a == b, qPrintable(QStringLiteral("pixels differ when %1 is shown").arg(shown)));
        }
    }

    // The caret's column is worked out only for a receiver of the signal; one still gets it.
    void caretSignalReachesItsReceiver() {
        QsciScintilla edit;
        setUp(edit);
        edit.SendScintilla(Sci::SCI_SETTEXT, "first\n\tcaf\xc3\xa9 x");
        QList<QPair<int, int>> seen;
        connect(&edit, &QsciScintilla::cursorPositionChanged,
                [&](int line, int column) { seen.append({line, column}); });
        edit.SendScintilla(Sci::SCI_GOTOPOS, 6 + 7L); // after "\tcaf\xc3\xa9 "
        QCoreApplication::processEvents();
        QVERIFY(!seen.isEmpty());
        // Scintilla's column: the tab counts to its stop, the two bytes of the e as one.
        QCOMPARE(seen.last(), qMakePair(1, 8 + 5));
    }
};

QTEST_MAIN(TestLongLineLayout)
#include "tst_longlinelayout.moc"
