/*
 * Drives a real main window with key strokes and clicks and compares what its journals would give
 * back with what the editor shows. The editing tests build a Main, edit through type() and, where
 * they check the recovered text, call journaled(), which flushes the keeper and parses the live
 * journal file. The journal folder is the default one, which the form uses too and the tests
 * share, so init() empties it before each test. The last test plays both sides: a bare
 * JournalWriter leaves journals behind, and a new main window then offers them in its recovery
 * dialog.
 */
#include "AnswerNo.h"
#include "DocumentJournal.h"
#include "JournalFolder.h"
#include "JournalKeeper.h"
#include "JournalWiring.h"
#include "JournalWriter.h"
#include "MainForm.h"
#include "RecordingDialogs.h"
#include "Recovery.h"
#include "RecoveryDialog.h"
#include "RibEditForm.h"
#include "ServicedMainForm.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace lumenfold;
using namespace lumenfold::journal;
using namespace lumenfold::testsupport;

namespace {

// The form is handed pointers to the lists and the dialogs, so it is declared last: it is built
// after them and destroyed before them.
struct Main {
    QStringList errors, answers, filters;
    AnswerNo documentDialogs;
    ServicedMainForm form{std::make_unique<RecordingDialogs>(&errors, &answers, &filters),
                          &documentDialogs};
    JournalKeeper& keeper() { return form.Journal().keeper(); }
};

QString folder() {
    return JournalFolder::defaultPath();
}

QStringList journalFiles() {
    return QDir(folder()).entryList({QStringLiteral("*.journal")}, QDir::Files);
}

// What the document's journal recovers, read while its lumenfold still runs.
RecoveredDocument journaled(Main& main, TRibEditForm* form) {
    // Edits may still be waiting in the writer; without the flush the file could lag behind the
    // editor and the comparisons would fail at random.
    main.keeper().flush();
    auto* journal = form->Document().findChild<DocumentJournal*>();
    if (!journal || !journal->active())
        return {};
    // The file is read directly, because RecoveryScan::scan passes over a journal whose writer
    // still holds its lock.
    const QString path = main.keeper().writer()->journalPath(journal->id());
    return RecoveryScan::read(path, readBytes(path));
}

// Mixes inserts and deletes at both ends of the text. The end gets a sphere line and "Attribut",
// cut back to "Attrib" by two backspaces. The start gets the line "# first", and the Delete after
// it takes the first character of the old text, so "Translate" becomes "ranslate".
void type(TRibEditForm* form) {
    TSRichEdit* edit = form->RIBEdit();
    edit->SetSelStart(edit->TextLength());
    QTest::keyClicks(edit, "Sphere 1 -1 1 360");
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, "Attribut");
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Backspace);
    edit->SetSelStart(0);
    QTest::keyClicks(edit, "# first");
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Delete);
}

} // namespace

class TestJournalApp : public QObject {
    Q_OBJECT

private slots:
    void init();
    void everyEditIsJournaled_data();
    void everyEditIsJournaled();
    void largeFileChangedOnDiskIsRecoveredFromItsCopy();
    void compactedJournalKeepsEveryEdit();
    void saveEndsTheJournal();
    void closingWithoutSavingLeavesNoJournal();
    void recoveryDialogOpensDocuments();
};

// Journals left by an earlier test or run would be counted by journalFiles() and break the checks
// for an empty list.
void TestJournalApp::init() {
    QDir(folder()).removeRecursively();
}

void TestJournalApp::everyEditIsJournaled_data() {
    QTest::addColumn<int>("size");
    // -1 asks for a new scene without a file; the other sizes are the least number of bytes the
    // file gets.
    QTest::newRow("new scene") << -1;
    QTest::newRow("small file, copied as base") << 100;
    QTest::newRow("large file, the file as base") << int(DocumentJournal::kCopyLimit + 4096);
}

void TestJournalApp::everyEditIsJournaled() {
    QFETCH(int, size);
    QTemporaryDir dir;
    Main main;
    TRibEditForm* form = nullptr;
    if (size < 0) {
        main.form.SceneRIB3Click();
        form = main.form.ActiveDocument();
    } else {
        QByteArray text;
        // Whole lines of 17 bytes are added, so the file can end up larger than asked: 100 gives
        // six lines, 102 bytes.
        while (text.size() < size)
            text += "Translate 0 0 5\r\n";
        const QString path = dir.filePath(QStringLiteral("scene.rib"));
        writeAll(path, text);
        form = main.form.OpenDocument(path);
    }
    QVERIFY(form);
    QVERIFY(journalFiles().isEmpty()); // nothing before the first edit
    type(form);
    const RecoveredDocument doc = journaled(main, form);
    QCOMPARE(doc.outcome, RecoveredDocument::Outcome::Text);
    QVERIFY(doc.note.isEmpty());
    QCOMPARE(doc.text, form->RIBEdit()->Text());
    // Only the file above the copy limit has no snapshot, as its journal refers to the file
    // itself; the new scene and the small file must carry their starting text.
    QCOMPARE(doc.base.snapshot.isEmpty(), size > DocumentJournal::kCopyLimit);
}

void TestJournalApp::largeFileChangedOnDiskIsRecoveredFromItsCopy() {
    QTemporaryDir dir;
    QByteArray text;
    // The loop goes on at exactly the limit, because the file has to be larger than it to become
    // the base itself.
    while (text.size() <= DocumentJournal::kCopyLimit)
        text += "Translate 0 0 5\r\n";
    const QString path = dir.filePath(QStringLiteral("large.rib"));
    writeAll(path, text);
    Main main;
    TRibEditForm* form = main.form.OpenDocument(path);
    QVERIFY(form);
    type(form);
    // The writer copies the large file in the background. The copy has to be finished before the
    // file is overwritten below, or the text the edits belong to could be gone.
    main.keeper().writer()->waitForBaseFiles();
    // Another program writes the file before the document is saved.
    writeAll(path, "WorldBegin\nWorldEnd\n");
    const RecoveredDocument doc = journaled(main, form);
    QVERIFY2(doc.note.isEmpty(), qPrintable(doc.note));
    QCOMPARE(doc.outcome, RecoveredDocument::Outcome::ChangedBase);
    QCOMPARE(doc.text.size(), form->RIBEdit()->Text().size());
    QVERIFY(doc.text == form->RIBEdit()->Text());
    QVERIFY(main.keeper().writer()->snapshotBytesWritten() >= text.size());
}

void TestJournalApp::compactedJournalKeepsEveryEdit() {
    Main main;
    main.form.SceneRIB3Click();
    TRibEditForm* form = main.form.ActiveDocument();
    TSRichEdit* edit = form->RIBEdit();
    QByteArray block;
    // 58 letters and a line end make 60 bytes, so the block ends up with 667 lines, 40020 bytes.
    while (block.size() < 40000)
        block += QByteArray(58, 'A') + "\r\n";
    // Each round types before and after the paste, so edits on both sides of a compaction are
    // compared, and later rounds start from a journal that has been through earlier ones.
    for (int i = 0; i < 3; ++i) {
        type(form);
        // Pasted: the log grows past the document and is compacted.
        edit->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, block.size(), block.constData());
        type(form);
        const RecoveredDocument doc = journaled(main, form);
        QVERIFY2(doc.note.isEmpty(), qPrintable(doc.note));
        QCOMPARE(doc.text.size(), edit->Text().size());
        QVERIFY(doc.text == edit->Text());
    }
    // The new scene is far smaller than this, so the count shows that a compaction wrote the
    // document and that the loop did not pass on the log alone.
    QVERIFY(main.keeper().writer()->snapshotBytesWritten() > 40000);
}

void TestJournalApp::saveEndsTheJournal() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scene.rib"));
    writeAll(path, "WorldBegin\r\n");
    Main main;
    TRibEditForm* form = main.form.OpenDocument(path);
    type(form);
    QCOMPARE(journaled(main, form).text, form->RIBEdit()->Text());
    form->Save1Click();
    // The flush lets the writer finish its work before the folder is listed.
    main.keeper().flush();
    QCOMPARE(journalFiles(), QStringList());
    // The next edit starts a journal over the saved file.
    QTest::keyClicks(form->RIBEdit(), "x");
    const RecoveredDocument doc = journaled(main, form);
    QCOMPARE(doc.text, form->RIBEdit()->Text());
    QCOMPARE(doc.base.path, path);
}

void TestJournalApp::closingWithoutSavingLeavesNoJournal() {
    Main main;
    main.form.SceneRIB3Click();
    // The QPointer turns null once the form is deleted, which can happen after close() has
    // returned; hence the polling check below.
    QPointer<TRibEditForm> form = main.form.ActiveDocument();
    type(form);
    main.keeper().flush();
    QCOMPARE(journalFiles().size(), 1);
    main.form.ActiveChild()->close();
    QTRY_VERIFY(form.isNull());
    main.keeper().flush();
    // All files are listed here, not only *.journal, so a lock or snapshot left behind fails the
    // test too.
    QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList());
}

void TestJournalApp::recoveryDialogOpensDocuments() {
    QTemporaryDir dir;
    const QString same = dir.filePath(QStringLiteral("same.rib"));
    const QString changed = dir.filePath(QStringLiteral("changed.sl"));
    writeAll(same, "WorldBegin\nWorldEnd\n");
    writeAll(changed, "surface s() {}\n");
    QString why;
    QVERIFY(JournalFolder::prepare(folder(), &why));
    {
        // What a lumenfold that was killed leaves.
        JournalWriter dead(folder(), nullptr);
        Base untitled;
        untitled.caption = QStringLiteral("untitled.rib");
        // The header line is 31 bytes long with its CR LF, so the insert at 31 appends the sphere
        // line.
        const auto a = dead.open(untitled, QByteArray("##RenderMan RIB-Structure 1.1\r\n"));
        dead.insert(a, 31, "Sphere 1 -1 1 360\r\n");
        // Without a text the file itself is the base. Offset 11 is just after "WorldBegin\n".
        const auto b = dead.open(fileBase(same), std::nullopt);
        dead.insert(b, 11, "Sphere 1 -1 1 360\n");
        // The text goes along as the base, so these edits can be recovered although the file
        // changes below. Offset 13 lies between the braces, which gives "surface s() { Ci = Cs;
        // }".
        const auto c = dead.open(fileBase(changed), QByteArray("surface s() {}\n"));
        dead.insert(c, 13, " Ci = Cs; ");
        // This journal is overwritten after the flush, so it holds nothing to recover but still
        // gets a row in the dialog.
        const auto d = dead.open(untitled, QByteArray());
        dead.insert(d, 0, "lost");
        dead.flush();
        writeAll(dead.journalPath(d), "garbage");
    }
    writeAll(changed, "surface s() { Oi = Os; }\n");

    // The block above has ended, so the writer has given up its locks and the main window can take
    // the journals.
    Main main;
    main.form.Journal().offerRecovery();
    QTRY_VERIFY(main.form.Journal().dialog());
    RecoveryDialog* dialog = main.form.Journal().dialog();
    auto* list = dialog->findChild<QTreeWidget*>();
    QCOMPARE(list->topLevelItemCount(), 4);
    QStringList rows;
    for (int row = 0; row < 4; ++row)
        rows << list->topLevelItem(row)->text(0) + QLatin1Char('|') +
                    list->topLevelItem(row)->text(2);
    // Column 0 holds the name and column 2 the state. One inserted line shows as one added and
    // none removed, with the minus sign U+2212 instead of a hyphen.
    QVERIFY2(rows.filter(same + "|+1 \u22120 lines").size() == 1, qPrintable(rows.join('\n')));
    QVERIFY2(rows.filter(QRegularExpression(QRegularExpression::escape(changed) +
                                            ".*opens as a new untitled document"))
                     .size() == 1,
             qPrintable(rows.join('\n')));

    QPushButton* recover = nullptr;
    QPushButton* discard = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        // The buttons are found by their translated text with its ampersand; a changed label
        // leaves the pointer null and stops the test at the check below.
        if (button->text() == RecoveryDialog::tr("&Recover"))
            recover = button;
        if (button->text() == RecoveryDialog::tr("&Discard"))
            discard = button;
    }
    QVERIFY(recover && discard);
    QTest::mouseClick(recover, Qt::LeftButton);
    // The journal that holds nothing stays, unchecked, until discarded.
    QCOMPARE(dialog->remaining(), 1);
    QStringList texts;
    QStringList captions;
    for (QMdiSubWindow* child : main.form.findChildren<QMdiSubWindow*>()) {
        auto* form = qobject_cast<TRibEditForm*>(child->widget());
        // Recovered text counts as unsaved, even in the document that opens under its old path.
        QVERIFY(form->RIBEdit()->Modified());
        texts << QString::fromUtf8(form->RIBEdit()->Text());
        captions << form->windowTitle();
    }
    // Sorting makes the comparison independent of the order of the windows: '#' comes before 'W',
    // and 'W' before 's'.
    texts.sort();
    QCOMPARE(texts, (QStringList{"##RenderMan RIB-Structure 1.1\r\nSphere 1 -1 1 360\r\n",
                                 "WorldBegin\nSphere 1 -1 1 360\nWorldEnd\n",
                                 "surface s() { Ci = Cs; }\n"}));
    // The document whose file is unchanged keeps its path in the title; the other one must not
    // carry the path of a file that now holds different text.
    QVERIFY2(captions.filter(same).size() == 1, qPrintable(captions.join('|')));
    QVERIFY2(captions.filter(changed).isEmpty(), qPrintable(captions.join('|')));
    // The recovered documents are journaled anew; the old journals are gone.
    QCOMPARE(journalFiles().size(), 3 + 1);

    // One row is left, so row 0 is the journal that holds nothing. It has to be checked before
    // Discard acts on it.
    list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    QTest::mouseClick(discard, Qt::LeftButton);
    QTRY_VERIFY(!main.form.Journal().dialog());
    QCOMPARE(journalFiles().size(), 3);
}

QTEST_MAIN(TestJournalApp)
#include "tst_journal_app.moc"
