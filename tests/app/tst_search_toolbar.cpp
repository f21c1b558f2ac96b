#include "DocumentDialogs.h"
#include "Error.h"
#include "MainForm.h"
#include "MessageRecorder.h"
#include "RecordingDialogs.h"
#include "RibEditForm.h"
#include "ServicedMainForm.h"
#include "SettingsStore.h"
#include "TextSearch.h"
#include "Wallpaper.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace lumenfold;
using namespace lumenfold::testsupport;

namespace {

QByteArray Lines(int count) {
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "Line " + QByteArray::number(i) + (i % 2 ? " short" : " a longer one") + "\r\n";
    return text;
}

} // namespace

class TestSearchToolbar : public QObject {
    Q_OBJECT

private:
    QStringList m_errors;
    QStringList m_openAnswers;
    QStringList m_openFilters;
    MessageRecorder m_messages;

    std::unique_ptr<TMainForm> makeForm() {
        m_errors.clear();
        m_messages.messages.clear();
        auto form = std::make_unique<ServicedMainForm>(
            std::make_unique<RecordingDialogs>(&m_errors, &m_openAnswers, &m_openFilters),
            &m_messages);
        form->resize(900, 700);
        form->show();
        return form;
    }
    // A document window holding text, with the selection given.
    static TRibEditForm* document(TMainForm& form, const QByteArray& text, qsizetype selStart,
                                  qsizetype selLength) {
        TRibEditForm* doc = form.NewDocumentWindow();
        doc->NewShader();
        doc->parentWidget()->showMaximized();
        doc->RIBEdit()->SetSelText(text);
        doc->RIBEdit()->SetSelection(selStart, selStart + selLength);
        return doc;
    }
    // F: Find clicked, E: Enter in FindTextBox, K: another key there, R: Replace with the left
    // button, A: with the right button, M: with the middle button, P: Enter in ReplaceTextBox,
    // S: Shift+Enter there.
    static void press(TMainForm& form, const QString& actions) {
        for (const QChar action : actions) {
            switch (action.unicode()) {
            case 'F':
                QTest::mouseClick(form.FindButton(), Qt::LeftButton);
                break;
            case 'E':
                QTest::keyClick(form.FindTextBox(), Qt::Key_Return);
                break;
            case 'K':
                QTest::keyClick(form.FindTextBox(), Qt::Key_Left);
                break;
            case 'R':
                QTest::mouseClick(form.ReplaceButton(), Qt::LeftButton);
                break;
            case 'A':
                QTest::mouseClick(form.ReplaceButton(), Qt::RightButton);
                break;
            case 'M':
                QTest::mouseClick(form.ReplaceButton(), Qt::MiddleButton);
                break;
            case 'P':
                QTest::keyClick(form.ReplaceTextBox(), Qt::Key_Return);
                break;
            case 'S':
                QTest::keyClick(form.ReplaceTextBox(), Qt::Key_Return, Qt::ShiftModifier);
                break;
            default:
                QFAIL("unknown action");
            }
        }
    }

private slots:
    void findAndReplace_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selLength");
        QTest::addColumn<QString>("find");
        QTest::addColumn<QString>("replace");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QByteArray>("expectedText");
        QTest::addColumn<int>("expectedStart");
        QTest::addColumn<int>("expectedLength");
        QTest::addColumn<QStringList>("expectedMessages");

        const QStringList none;
        const QStringList fooMissing{"\"foo\" cannot be found"};
        auto row = [](const char* name, QByteArray text, int selStart, int selLength, QString find,
                      QString replace, bool caseSensitive, QString actions, QByteArray expectedText,
                      int expectedStart, int expectedLength, QStringList messages) {
            QTest::newRow(name) << text << selStart << selLength << find << replace << caseSensitive
                                << actions << expectedText << expectedStart << expectedLength
                                << messages;
        };
        row("first find", "a foo b foo", 0, 0, "foo", "", false, "F", "a foo b foo", 2, 3, none);
        row("second find moves on", "a foo b foo", 0, 0, "foo", "", false, "FF", "a foo b foo", 8,
            3, none);
        row("third find: message, caret after the last", "a foo b foo", 0, 0, "foo", "", false,
            "FFF", "a foo b foo", 11, 0, fooMissing);
        row("search starts at the caret, never wraps", "foo bar", 1, 0, "foo", "", false, "F",
            "foo bar", 1, 0, fooMissing);
        row("insensitive finds another spelling", "a Foo", 0, 0, "FOO", "", false, "F", "a Foo", 2,
            3, none);
        row("insensitive message quotes lower case", "a Foo", 0, 0, "FOO", "", false, "FF", "a Foo",
            5, 0, fooMissing);
        row("sensitive takes the exact spelling", "foo Foo", 0, 0, "Foo", "", true, "F", "foo Foo",
            4, 3, none);
        row("sensitive message keeps the spelling", "foo", 0, 0, "Foo", "", true, "F", "foo", 0, 0,
            QStringList{"\"Foo\" cannot be found"});
        row("Enter in the find box finds", "a foo", 0, 0, "foo", "", false, "E", "a foo", 2, 3,
            none);
        row("other keys in the find box do nothing", "a foo", 0, 0, "foo", "", false, "K", "a foo",
            0, 0, none);
        row("27 characters at S + 224 found",
            QByteArray(5, ' ') + QByteArray(224, 'x') + "Surface \"plastic\" \"Ks\" 0.25 ", 5, 0,
            "Surface \"plastic\" \"Ks\" 0.25", "", true, "F", {}, 229, 27, none);
        row("longer than 250 characters found", QByteArray(400, '#') + QByteArray(300, 'a') + "b",
            0, 0, QString(299, 'a') + "b", "", true, "F", {}, 401, 300, none);
        row("UTF-8 text found", "# caf\xc3\xa9 \xe2\x82\xac", 0, 0, "é", "", false, "F", {}, 5, 2,
            none);
        row("UTF-8 replaced all", "a \xe2\x82\xac b \xe2\x82\xac", 0, 0, "€", "£", true, "A",
            "a \xc2\xa3 b \xc2\xa3", 9, 0, QStringList{"\"€\" cannot be found"});
        row("replace first only selects", "a foo foo", 0, 0, "foo", "x", true, "R", "a foo foo", 2,
            3, none);
        row("replace then selects the next", "a foo foo", 0, 0, "foo", "x", true, "RR", "a x foo",
            4, 3, none);
        row("replace the last, then the message", "a foo foo", 0, 0, "foo", "x", true, "RRR",
            "a x x", 5, 0, fooMissing);
        row("replacement goes in as typed", "a FOO", 2, 3, "foo", "Bar", false, "R", "a Bar", 5, 0,
            fooMissing);
        row("hand selection of another case, sensitive", "FOO foo", 0, 3, "foo", "x", true, "R",
            "x foo", 2, 3, none);
        row("empty replacement behaves like find", "a foo", 0, 0, "foo", "", true, "RR", "a foo", 5,
            0, fooMissing);
        row("empty search: replace inserts at the caret", "abc", 1, 0, "", "x", true, "R", "axbc",
            2, 0, QStringList{"\"\" cannot be found"});
        row("empty search: replace all inserts once", "abc", 1, 0, "", "x", true, "A", "axbc", 2, 0,
            QStringList{"\"\" cannot be found"});
        row("Enter in the replace box replaces one", "a foo foo", 0, 0, "foo", "x", true, "PP",
            "a x foo", 4, 3, none);
        row("Shift+Enter in the replace box replaces all", "foo foo foo", 0, 0, "foo", "x", true,
            "S", "x x x", 5, 0, fooMissing);
        row("replace all from the start", "foo foo foo", 0, 0, "foo", "x", true, "A", "x x x", 5, 0,
            fooMissing);
        row("replace all, insensitive, right button", "Foo foo FOO", 0, 0, "FOO", "x", false, "A",
            "x x x", 5, 0, fooMissing);
        row("replace all with the middle button", "Foo foo FOO", 0, 0, "FOO", "x", false, "M",
            "x x x", 5, 0, fooMissing);
        row("replace all only after the caret", "foo foo", 1, 0, "foo", "x", true, "A", "foo x", 5,
            0, fooMissing);
        row("replace all a by ba ends after the last a", "a a", 0, 0, "a", "ba", true, "A", "ba ba",
            5, 0, QStringList{"\"a\" cannot be found"});
        row("replace all with nothing walks to the end", "foo foo x", 0, 0, "foo", "", true, "A",
            "foo foo x", 7, 2, fooMissing);
        row("replace all after a find replaces it too", "a foo foo", 0, 0, "foo", "x", true, "FA",
            "a x x", 5, 0, fooMissing);
    }
    void findAndReplace() {
        QFETCH(QByteArray, text);
        QFETCH(int, selStart);
        QFETCH(int, selLength);
        QFETCH(QString, find);
        QFETCH(QString, replace);
        QFETCH(bool, caseSensitive);
        QFETCH(QString, actions);
        QFETCH(QByteArray, expectedText);
        QFETCH(int, expectedStart);
        QFETCH(int, expectedLength);
        QFETCH(QStringList, expectedMessages);

        auto form = makeForm();
        TRibEditForm* doc = document(*form, text, selStart, selLength);
        form->FindTextBox()->setText(find);
        form->ReplaceTextBox()->setText(replace);
        form->CaseCB()->setChecked(caseSensitive);
        press(*form, actions);

        TSRichEdit* edit = doc->RIBEdit();
        QCOMPARE(edit->Text(), expectedText.isNull() ? text : expectedText);
        QCOMPARE(edit->SelStart(), qsizetype(expectedStart));
        QCOMPARE(edit->SelLength(), qsizetype(expectedLength));
        QCOMPARE(m_messages.messages, expectedMessages);
        QVERIFY(!doc->ReplaceAllActive());
        QVERIFY(m_errors.isEmpty());
        // The position display follows the selection.
        QCOMPARE(form->XPosBox()->text(), QString::number(edit->CurrentColumn()));
        QCOMPARE(form->YPosBox()->text(), QString::number(edit->CurrentLine()));
    }

    // The user's keys, sent to whatever has the focus: typing the word and pressing Enter in
    // the find box, again and again, and Enter to dismiss the message, never edit the document.
    void enterInFindBoxNeverEdits() {
        // The tool bars in their designed place, docked in the main window.
        SettingsStore().EraseSection("MainPrefs");
        // The real message box.
        auto form = std::make_unique<ServicedMainForm>(
            std::make_unique<RecordingDialogs>(&m_errors, &m_openAnswers, &m_openFilters));
        form->resize(900, 700);
        form->show();
        TRibEditForm* doc = document(*form, "a foo b foo", 0, 0);
        TSRichEdit* edit = doc->RIBEdit();
        edit->SetModified(false);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // The document window's activation gives its editor the focus.
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        QTest::mouseClick(form->FindTextBox(), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), form->FindTextBox());
        QTest::keyClicks(QApplication::focusWidget(), "foo");
        const auto enter = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); };

        enter();
        QCOMPARE(edit->SelStart(), qsizetype(2));
        QCOMPARE(edit->SelLength(), qsizetype(3));
        enter();
        QCOMPARE(edit->SelStart(), qsizetype(8));
        QCOMPARE(edit->SelLength(), qsizetype(3));
        QCOMPARE(edit->Text(), QByteArray("a foo b foo"));

        // The third search fails: each message box is dismissed with Enter, whose release comes
        // once the box is gone, to whatever has the focus then.
        QStringList shown;
        QTimer dismiss;
        connect(&dismiss, &QTimer::timeout, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                shown << box->findChild<QLabel*>("qt_msgbox_label")->text();
                QTest::keyPress(box, Qt::Key_Return);
            }
        });
        dismiss.start(10);
        enter();
        // The window manager gives the main window back its activation.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // That release does not search again; the next Enter does, and fails once more.
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(shown, QStringList{"\"foo\" cannot be found"});
        QCOMPARE(QApplication::focusWidget(), form->FindTextBox());
        enter();
        dismiss.stop();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(edit->Text(), QByteArray("a foo b foo"));
        QVERIFY(!edit->Modified());
    }

    void replaceAllIsOneUndoStep() {
        auto form = makeForm();
        // Larger than the chunks replace all edits the text in.
        QByteArray text;
        while (text.size() <= 2 * kReplaceAllChunkSize)
            text += "AttributeBegin\r\nSphere 1 -1 1 360\r\nAttributeEnd\r\n";
        TRibEditForm* doc = document(*form, text, 0, 0);
        doc->RIBEdit()->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
        form->FindTextBox()->setText("sphere");
        form->ReplaceTextBox()->setText("Cylinder");
        press(*form, "A");
        QCOMPARE(doc->RIBEdit()->Text(), QByteArray(text).replace("Sphere", "Cylinder"));
        QCOMPARE(m_messages.messages, QStringList{"\"sphere\" cannot be found"});
        QVERIFY(doc->RIBEdit()->Modified());
        doc->RIBEdit()->undo();
        QCOMPARE(doc->RIBEdit()->Text(), text);
        QVERIFY(!doc->RIBEdit()->isUndoAvailable());
    }

    // Edit > Find and Replace give the search tool bar the keyboard, its text selected for
    // typing over; also where the tool bar floats in a window of its own.
    void findAndReplaceEntriesFocusTheBoxes_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("floating");
        QTest::newRow("Find") << "Find1" << false;
        QTest::newRow("Replace") << "Replace1" << false;
        QTest::newRow("Find, tool bar floating") << "Find1" << true;
        QTest::newRow("Replace, tool bar floating") << "Replace1" << true;
    }
    void findAndReplaceEntriesFocusTheBoxes() {
        QFETCH(QString, entry);
        QFETCH(bool, floating);
        auto form = makeForm();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->ShaderSL3Click();
        TRibEditForm* doc = form->ActiveDocument();
        doc->RIBEdit()->SetSelText("Sphere 1 -1 1 360\r\n");
        form->FindTextBox()->setText("old");
        form->ReplaceTextBox()->setText("older");
        doc->RIBEdit()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), doc->RIBEdit());
        QAction* action = form->findChild<QAction*>(entry);
        QVERIFY(action);
        auto* bar = form->findChild<QToolBar*>("Toolbar971");
        if (floating) {
            bar->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        } else {
            form->addToolBar(Qt::TopToolBarArea, bar);
        }
        bar->show();
        form->activateWindow();
        doc->RIBEdit()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), doc->RIBEdit());
        QCOMPARE(bar->isWindow(), floating);
        action->trigger();
        QLineEdit* box = entry == "Find1" ? form->FindTextBox() : form->ReplaceTextBox();
        QTRY_COMPARE(QApplication::focusWidget(), box);
        QCOMPARE(box->selectedText(), box->text());
        QCOMPARE(doc->RIBEdit()->Text(), QByteArray("Sphere 1 -1 1 360\r\n"));
    }

    // Edit > Undo and Redo act on the active document and are enabled when there is something
    // to undo or redo.
    void undoAndRedoEntries() {
        auto form = makeForm();
        TRibEditForm* doc = document(*form, "", 0, 0);
        doc->RIBEdit()->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
        QMenu* edit = form->findChild<QMenu*>("Edit1");
        QAction* undo = form->findChild<QAction*>("Undo1");
        QAction* redo = form->findChild<QAction*>("Redo1");
        QVERIFY(undo->text().endsWith("\tCtrl+Z") && redo->text().endsWith("\tCtrl+Y"));
        emit edit->aboutToShow();
        QVERIFY(!undo->isEnabled() && !redo->isEnabled());
        doc->RIBEdit()->SetSelText("Sphere");
        emit edit->aboutToShow();
        QVERIFY(undo->isEnabled() && !redo->isEnabled());
        undo->trigger();
        QCOMPARE(doc->RIBEdit()->Text(), QByteArray());
        emit edit->aboutToShow();
        QVERIFY(!undo->isEnabled() && redo->isEnabled());
        redo->trigger();
        QCOMPARE(doc->RIBEdit()->Text(), QByteArray("Sphere"));
    }

    // The Window menu lists the open windows, the active one marked; a choice activates it.
    void windowMenuListsTheWindows() {
        auto form = makeForm();
        QMenu* windows = form->findChild<QMenu*>("Window1");
        const auto listed = [windows] {
            emit windows->aboutToShow();
            QStringList entries;
            for (QAction* a : windows->actions()) {
                if (a->isCheckable())
                    entries << (a->isChecked() ? "* " : "  ") + a->text();
            }
            return entries;
        };
        QCOMPARE(listed(), QStringList());
        form->SceneRIB3Click();
        QMdiSubWindow* scene = form->ActiveChild();
        form->ShaderSL3Click();
        QCOMPARE(listed(), (QStringList{"  &1 untitled.rib", "* &2 untitled.sl"}));
        QCOMPARE(listed().size(), 2); // listed afresh, not added again
        for (QAction* a : windows->actions()) {
            if (a->text() == "&1 untitled.rib")
                a->trigger();
        }
        QCOMPARE(form->ActiveChild(), scene);
        QCOMPARE(listed(), (QStringList{"* &1 untitled.rib", "  &2 untitled.sl"}));
    }

    void jump_data() {
        QTest::addColumn<QString>("lineBox");
        QTest::addColumn<QString>("columnBox");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<int>("expectedLine");
        QTest::addColumn<int>("expectedColumn");
        QTest::addColumn<int>("expectedTop");
        QTest::addColumn<QStringList>("expectedErrors");

        const QStringList none;
        auto row = [](const char* name, QString lineBox, QString columnBox, QString trigger,
                      int line, int column, int top, QStringList errors) {
            QTest::newRow(name) << lineBox << columnBox << trigger << line << column << top
                                << errors;
        };
        auto notInteger = [](const char* text) {
            return QStringList{QStringLiteral("'%1' is not a valid integer value").arg(text)};
        };
        row("line 5 column 3, at the top", "5", "3", "button", 5, 3, 5, none);
        row("Enter in the line box", "7", "2", "enter line", 7, 2, 7, none);
        row("Enter in the column box", "8", "1", "enter column", 8, 1, 8, none);
        row("other key in a box does nothing", "8", "1", "other key", 2, 1, 0, none);
        row("line beyond the end goes to the last", "1000", "0", "button", 59, 0, -1, none);
        row("column beyond the line end goes to its end", "1", "99", "button", 1, 12, 1, none);
        row("negative line and column go to 0", "-3", "-1", "button", 0, 0, 0, none);
        row("line box not an integer", "abc", "1", "button", 2, 1, 0, notInteger("abc"));
        row("line box error wins", "abc", "x1", "enter line", 2, 1, 0, notInteger("abc"));
        row("column box not an integer", "2", "1.5", "button", 2, 1, 0, notInteger("1.5"));
        row("empty box is not an integer", "", "1", "button", 2, 1, 0, notInteger(""));
    }
    void jump() {
        QFETCH(QString, lineBox);
        QFETCH(QString, columnBox);
        QFETCH(QString, trigger);
        QFETCH(int, expectedLine);
        QFETCH(int, expectedColumn);
        QFETCH(int, expectedTop);
        QFETCH(QStringList, expectedErrors);

        auto form = makeForm();
        // The caret starts on line 2, column 1.
        TRibEditForm* doc = document(*form, Lines(60), 36, 0);
        TSRichEdit* edit = doc->RIBEdit();
        form->YPosBox()->setText(lineBox);
        form->XPosBox()->setText(columnBox);
        if (trigger == "button")
            QTest::mouseClick(form->JumpButton(), Qt::LeftButton);
        else if (trigger == "enter line")
            QTest::keyClick(form->YPosBox(), Qt::Key_Return);
        else if (trigger == "enter column")
            QTest::keyClick(form->XPosBox(), Qt::Key_Enter);
        else
            QTest::keyClick(form->XPosBox(), Qt::Key_Home);

        QCOMPARE(m_errors, expectedErrors);
        QCOMPARE(edit->CurrentLine(), expectedLine);
        QCOMPARE(edit->CurrentColumn(), expectedColumn);
        QCOMPARE(edit->SelLength(), qsizetype(0));
        if (expectedTop >= 0)
            QCOMPARE(int(edit->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE)),
                     expectedTop);
        if (expectedErrors.isEmpty() && trigger != "other key") {
            QCOMPARE(form->YPosBox()->text(), QString::number(expectedLine));
            QCOMPARE(form->XPosBox()->text(), QString::number(expectedColumn));
            QCOMPARE(form->focusWidget(), edit);
        }
    }

    // Without a document window, or with the shader library window active, the tool bar does
    // nothing.
    void nothingWithoutDocument_data() {
        QTest::addColumn<bool>("shaderLibrary");
        QTest::newRow("no child window") << false;
        QTest::newRow("shader library active") << true;
    }
    void nothingWithoutDocument() {
        QFETCH(bool, shaderLibrary);
        auto form = makeForm();
        TRibEditForm* doc = document(*form, "foo foo", 0, 0);
        if (shaderLibrary) {
            QMdiSubWindow* child = form->openChildWindow(childkind::ShaderLibrary);
            QCOMPARE(form->ActiveChild(), child);
        } else {
            form->MDIWallpaper1()->closeAllSubWindows();
            QTRY_VERIFY(form->MDIWallpaper1()->subWindowList().isEmpty());
            doc = nullptr;
        }
        form->FindTextBox()->setText("foo");
        form->ReplaceTextBox()->setText("x");
        form->YPosBox()->setText("abc");
        press(*form, "FERAM");
        QTest::mouseClick(form->JumpButton(), Qt::LeftButton);
        QTest::keyClick(form->YPosBox(), Qt::Key_Return);
        QVERIFY(m_messages.messages.isEmpty());
        QVERIFY(m_errors.isEmpty());
        if (doc)
            QCOMPARE(doc->RIBEdit()->Text(), QByteArray("foo foo"));
    }
};

QTEST_MAIN(TestSearchToolbar)
#include "tst_search_toolbar.moc"
