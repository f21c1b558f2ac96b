#include "DocumentDialogs.h"
#include "Error.h"
#include "MessageRecorder.h"
#include "RibEditForm.h"

#include <QTest>

using namespace lumenfold;
using namespace lumenfold::testsupport;

// The document window's operations called directly, as other callers than the tool bar may.
class TestSearchForm : public QObject {
    Q_OBJECT

private slots:
    // Replacements go in with CR LF line ends, one at a time or all at once alike.
    void replacementLineEnds_data() {
        QTest::addColumn<bool>("all");
        QTest::addColumn<QByteArray>("replacement");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("one, LF") << false << QByteArray("a\nb") << QByteArray("a\r\nb foo");
        QTest::newRow("all, LF") << true << QByteArray("a\nb") << QByteArray("a\r\nb a\r\nb");
        QTest::newRow("all, CR") << true << QByteArray("\r") << QByteArray("\r\n \r\n");
        QTest::newRow("all, CR LF kept") << true << QByteArray("\r\n") << QByteArray("\r\n \r\n");
    }
    void replacementLineEnds() {
        QFETCH(bool, all);
        QFETCH(QByteArray, replacement);
        QFETCH(QByteArray, expected);
        MessageRecorder dialogs;
        TRibEditForm form(nullptr);
        form.SetDialogs(&dialogs);
        form.RIBEdit()->SetSelText("foo foo");
        form.RIBEdit()->SetSelection(0, 3);
        form.SetReplaceAllActive(all);
        do
            form.ReplaceAndFind("foo", replacement, true);
        while (form.ReplaceAllActive());
        QCOMPARE(form.RIBEdit()->Text(), expected);
        QCOMPARE(dialogs.messages.size(), all ? 1 : 0);
    }

    // A Find that fails ends a replace-all loop, whoever runs it, and changes nothing.
    void failedFindClearsReplaceAll() {
        MessageRecorder dialogs;
        TRibEditForm form(nullptr);
        form.SetDialogs(&dialogs);
        form.RIBEdit()->SetSelText("foo foo");
        form.RIBEdit()->SetSelStart(5);
        form.SetReplaceAllActive(true);
        form.FindNextMatch("foo", false);
        QVERIFY(!form.ReplaceAllActive());
        QCOMPARE(dialogs.messages, QStringList{"\"foo\" cannot be found"});
        QCOMPARE(form.RIBEdit()->Text(), QByteArray("foo foo"));
    }
};

QTEST_MAIN(TestSearchForm)
#include "tst_search_form.moc"
