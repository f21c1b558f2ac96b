#include "DocumentDialogs.h"
#include "DocumentHost.h"
#include "Error.h"
#include "RibEditForm.h"
#include "SafeSave.h"
#include "SettingsStore.h"
#include "SmallDisk.h"
#include "TestFiles.h"
#include "TestSettings.h"
#include "TextDocument.h"
#include "UpperCaseTranslator.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <deque>
#include <unistd.h>

using namespace lumenfold;
using namespace lumenfold::testsupport;

namespace {

class RecordingHost : public DocumentHost {
public:
    void ShowCursorPosition(int line, int column) override {
        lastLine = line;
        lastColumn = column;
        ++positionUpdates;
    }
    void AddRecentFile(const QString& path) override { recentFiles << path; }

    int lastLine = -1;
    int lastColumn = -1;
    int positionUpdates = 0;
    QStringList recentFiles;
};

// Answers the questions from queues and records what was asked.
class ScriptedDialogs : public DocumentDialogs {
public:
    Answer AskSaveChanges(QWidget*, const QString& fileName) override {
        questions << QStringLiteral("Save changes to %1?").arg(fileName);
        if (answers.empty())
            return Answer::Cancel;
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<QString> ChooseSaveFileName(QWidget*, const SaveDialogRequest& request) override {
        requests.push_back(request);
        if (fileNames.empty())
            return std::nullopt;
        const std::optional<QString> name = fileNames.front();
        fileNames.pop_front();
        return name;
    }
    void ShowError(QWidget*, const Error& error) override { errors << error.message(); }
    bool AskRestoreBackup(QWidget*, const QString& fileName) override {
        questions << QStringLiteral("restore the previous contents of %1?").arg(fileName);
        return restoreBackup;
    }

    bool restoreBackup = false;
    std::deque<Answer> answers;
    std::deque<std::optional<QString>> fileNames;
    QStringList questions;
    std::vector<SaveDialogRequest> requests;
    QStringList errors;
};

struct Fixture {
    Fixture() {
        form = new TRibEditForm(&host);
        form->SetDialogs(&dialogs);
        form->resize(400, 300);
        form->show();
    }
    ~Fixture() { delete form.data(); }
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        writeAll(path, bytes);
        return path;
    }

    QTemporaryDir dir;
    RecordingHost host;
    ScriptedDialogs dialogs;
    QPointer<TRibEditForm> form;
};

// Runs act on the next modal window once it is shown (the nested event loop of exec()).
void whenModal(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start(10);
}

} // namespace

using Answer = DocumentDialogs::Answer;
Q_DECLARE_METATYPE(Answer)

class TestRibEditForm : public QObject {
    Q_OBJECT
private slots:
    void init();
    void settingsApplied_data();
    void settingsApplied();
    void newDocuments();
    void lifeCycle();
    void changedMarker_data();
    void changedMarker();
    void editCommandsMarkChanged_data();
    void editCommandsMarkChanged();
    void ctrlCCountsAsCharacterKey();
    void documentModelFollowsEdits_data();
    void documentModelFollowsEdits();
    void positionDisplay();
    void saveAsPreselection_data();
    void saveAsPreselection();
    void saveOfNewDocumentCancelled();
    void saveFilterTranslatesDescriptionsOnly();
    void closeQuestion_data();
    void closeQuestion();
    void closeInMdiAreaFreesTheSubWindow();
    void failedLoadEndState();
    void failedSaveKeepsState();
    void saveOnFullDiskKeepsState();
    void leftoverBackupOfferedBack_data();
    void leftoverBackupOfferedBack();
    void qtSaveQuestion_data();
    void qtSaveQuestion();
    void qtSaveDialog_data();
    void qtSaveDialog();
};

void TestRibEditForm::init() {
    QFile::remove(settingsFilePath());
}

void TestRibEditForm::settingsApplied_data() {
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QColor>("paper");
    QTest::addColumn<QColor>("ink");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("size");

    // The stored defaults put the palette's black text on black; the text is shown white.
    QTest::newRow("defaults") << QStringList() << QColor(Qt::black) << QColor(Qt::white)
                              << QStringLiteral("Arial") << 12;
    QTest::newRow("unreadable stored pair")
        << QStringList{"BackColorPrev_BrushColor=16777215", "NormalFontButton_FontColor=16711422"}
        << QColor(Qt::white) << QColor(Qt::black) << QStringLiteral("Arial") << 12;
    QTest::newRow("stored") << QStringList{"BackColorPrev_BrushColor=16777215",
                                           "NormalFontButton_FontSize=9",
                                           "NormalFontButton_FontName=Courier New",
                                           "NormalFontButton_FontColor=255"}
                            << QColor(Qt::white) << QColor(Qt::red) << QStringLiteral("Courier New")
                            << 9;
    QTest::newRow("bgr order and hexadecimal")
        << QStringList{"BackColorPrev_BrushColor=0xFF0000"} << QColor(Qt::blue)
        << QGuiApplication::palette().color(QPalette::Text) << QStringLiteral("Arial") << 12;
}

void TestRibEditForm::settingsApplied() {
    QFETCH(QStringList, values);
    QFETCH(QColor, paper);
    QFETCH(QColor, ink);
    QFETCH(QString, family);
    QFETCH(int, size);
    writeSettings("EnvVariables", values);
    RecordingHost host;
    TRibEditForm form(&host);
    TSRichEdit* edit = form.RIBEdit();
    QCOMPARE(edit->paper(), paper);
    QCOMPARE(edit->color(), ink);
    QCOMPARE(edit->font().family(), family);
    QCOMPARE(edit->font().pointSize(), size);
    QCOMPARE(form.ChangeCount(), 0);
    QCOMPARE(edit->TextLength(), qsizetype(0));
}

void TestRibEditForm::newDocuments() {
    Fixture scene;
    scene.form->NewScene();
    QCOMPARE(scene.form->windowTitle(), QStringLiteral("untitled.rib"));
    QCOMPARE(scene.form->RIBEdit()->Text(), QByteArray("##RenderMan RIB-Structure 1.1\r\n"));
    QVERIFY(scene.form->FileName().isEmpty());
    QVERIFY(!scene.form->FileLoaded());
    QVERIFY(!scene.form->RIBEdit()->Modified());
    QVERIFY(!scene.form->RIBEdit()->isUndoAvailable());
    QCOMPARE(scene.form->RIBEdit()->CurrentLine(), 1);
    QTest::keyClicks(scene.form->RIBEdit(), "WorldBegin");
    QCOMPARE(scene.form->RIBEdit()->Text(),
             QByteArray("##RenderMan RIB-Structure 1.1\r\nWorldBegin"));

    Fixture shader;
    shader.form->NewShader();
    QCOMPARE(shader.form->windowTitle(), QStringLiteral("untitled.sl"));
    QCOMPARE(shader.form->RIBEdit()->TextLength(), qsizetype(0));
    QVERIFY(shader.form->FileName().isEmpty());
}

void TestRibEditForm::lifeCycle() {
    Fixture f;
    const QString path = f.file("a.rib", "WorldBegin\nWorldEnd\n");
    TRibEditForm& form = *f.form;
    TSRichEdit& edit = *form.RIBEdit();

    form.OpenFile(path);
    QCOMPARE(form.FileName(), path);
    QCOMPARE(form.windowTitle(), path);
    QCOMPARE(form.ChangeCount(), 0);
    QVERIFY(form.FileLoaded());
    QVERIFY(!edit.Modified());
    QCOMPARE(edit.SelStart(), qsizetype(0));

    edit.setFocus();
    QTest::keyClick(&edit, Qt::Key_X);
    QCOMPARE(form.windowTitle(), path + " [changed]");
    QCOMPARE(form.ChangeCount(), 1);
    QVERIFY(edit.Modified());

    // A change made by the program puts the marker in but counts nothing.
    edit.SetSelText("y");
    QCOMPARE(form.ChangeCount(), 1);

    form.Save1Click();
    QCOMPARE(form.windowTitle(), path);
    QCOMPARE(form.ChangeCount(), 0);
    QVERIFY(!edit.Modified());
    // The file keeps its LF line ends.
    QCOMPARE(readAll(path), QByteArray("xyWorldBegin\nWorldEnd\n"));

    const QString other = f.dir.filePath("b.rib");
    f.dialogs.fileNames.push_back(other);
    QTest::keyClick(&edit, Qt::Key_Z);
    form.SaveAs1Click();
    QCOMPARE(form.FileName(), other);
    QCOMPARE(form.windowTitle(), other);
    QCOMPARE(form.ChangeCount(), 0);
    QVERIFY(!edit.Modified());
    QCOMPARE(readAll(other), QByteArray("xyzWorldBegin\nWorldEnd\n"));
}

void TestRibEditForm::changedMarker_data() {
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("expectedCaption");
    QTest::newRow("loaded document shows the marker") << true << QStringLiteral("%1 [changed]");
    QTest::newRow("new document never does") << false << QStringLiteral("untitled.rib");
}

void TestRibEditForm::changedMarker() {
    QFETCH(bool, loaded);
    QFETCH(QString, expectedCaption);
    Fixture f;
    const QString path = f.file("s.rib", "Display\r\n");
    if (loaded)
        f.form->OpenFile(path);
    else
        f.form->NewScene();
    TSRichEdit& edit = *f.form->RIBEdit();
    edit.setFocus();
    QTest::keyClicks(&edit, "ab");
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(f.form->windowTitle(), expectedCaption.arg(path));
    QCOMPARE(f.form->ChangeCount(), 3);
    QVERIFY(edit.Modified());
}

void TestRibEditForm::editCommandsMarkChanged_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("marks");
    QTest::addColumn<QByteArray>("text");
    const QByteArray header("##RenderMan RIB-Structure 1.1\r\n");
    QTest::newRow("cut with nothing selected") << "Cut2" << true << header;
    QTest::newRow("paste, line end made CR LF") << "Paste2" << true << header + "cl\r\nip";
    QTest::newRow("delete with nothing selected") << "Delete2" << true << header;
    QTest::newRow("copy") << "Cop1" << false << header;
    QTest::newRow("select all") << "SelectAll2" << false << header;
}

void TestRibEditForm::editCommandsMarkChanged() {
    QFETCH(QString, item);
    QFETCH(bool, marks);
    QFETCH(QByteArray, text);
    Fixture f;
    f.form->NewScene();
    QGuiApplication::clipboard()->setText(QStringLiteral("cl\nip"));
    // The context menu's items run the same commands as the main window's Edit menu.
    auto* action = f.form->EditPopup()->findChild<QAction*>(item);
    QVERIFY(action);
    action->trigger();
    QCOMPARE(f.form->RIBEdit()->Text(), text);
    QCOMPARE(f.form->windowTitle(),
             marks ? QStringLiteral(" [changed]") : QStringLiteral("untitled.rib"));
    QCOMPARE(f.form->ChangeCount(), marks ? 1 : 0);
    QCOMPARE(f.form->RIBEdit()->Modified(), marks);
    if (item == "SelectAll2")
        QCOMPARE(f.form->RIBEdit()->SelLength(), f.form->RIBEdit()->TextLength());
}

void TestRibEditForm::documentModelFollowsEdits_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("replacements"); // whole new texts the model announced
    QTest::newRow("typing") << QStringList{"type"} << 0;
    QTest::newRow("typing, delete all, undo, redo")
        << QStringList{"type", "delete all", "undo", "redo", "undo"} << 0;
    QTest::newRow("paste over a selection") << QStringList{"type", "select all", "paste"} << 0;
    QTest::newRow("load, then type") << QStringList{"load", "type", "delete all"} << 1;
}

// Applied in order to the text they started from, the model's notifications give the editor's
// text: a journal following them misses nothing.
void TestRibEditForm::documentModelFollowsEdits() {
    QFETCH(QStringList, steps);
    QFETCH(int, replacements);
    Fixture f;
    f.form->NewScene();
    TextDocument& document = f.form->Document();
    QCOMPARE(document.name(), "untitled.rib");
    QByteArray mirror = document.text();
    int replaced = 0;
    connect(&document, &TextDocument::textInserted, this,
            [&](qint64 position, const QByteArray& bytes) { mirror.insert(position, bytes); });
    connect(&document, &TextDocument::textDeleted, this,
            [&](qint64 position, qint64 length) { mirror.remove(position, length); });
    connect(&document, &TextDocument::textReplaced, this, [&] {
        ++replaced;
        mirror = document.text();
    });
    const QString file = f.file("m.rib", "Sphere 1 -1 1 360\r\n");
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted\ntext"));
    TSRichEdit* edit = f.form->RIBEdit();
    for (const QString& step : steps) {
        if (step == "type") {
            QTest::keyClicks(edit, "Surface \"plastic\"");
            QTest::keyClick(edit, Qt::Key_Return);
        } else if (step == "delete all" || step == "select all") {
            f.form->Selectall1Click();
            if (step == "delete all")
                f.form->Delete1Click();
        } else if (step == "paste") {
            f.form->Paste1Click();
        } else if (step == "undo") {
            edit->undo();
        } else if (step == "redo") {
            edit->redo();
        } else if (step == "load") {
            f.form->OpenFile(file);
            QCOMPARE(document.filePath(), file);
        }
        // The last insertion is told from the event loop.
        QCoreApplication::processEvents();
        QCOMPARE(mirror, edit->Text());
    }
    QCOMPARE(replaced, replacements);
}

void TestRibEditForm::ctrlCCountsAsCharacterKey() {
    Fixture f;
    f.form->OpenFile(f.file("c.rib", "Sphere 1 -1 1 360\r\n"));
    TSRichEdit& edit = *f.form->RIBEdit();
    edit.SetSelection(0, 6);
    edit.setFocus();
    QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Sphere"));
    QVERIFY(edit.Modified());
    QCOMPARE(f.form->ChangeCount(), 1);
    f.dialogs.answers.push_back(Answer::Cancel);
    QVERIFY(!f.form->close());
    QCOMPARE(f.dialogs.questions.size(), 1);
}

void TestRibEditForm::positionDisplay() {
    Fixture f;
    f.form->OpenFile(f.file("p.rib", "ab\r\ncde\r\n"));
    TSRichEdit& edit = *f.form->RIBEdit();
    edit.SetSelStart(5);
    QCOMPARE(f.host.lastLine, 1);
    QCOMPARE(f.host.lastColumn, 1);
    edit.setFocus();
    QTest::keyClick(&edit, Qt::Key_Q);
    QCOMPARE(f.host.lastLine, 1);
    QCOMPARE(f.host.lastColumn, 2);
    QTest::keyClick(&edit, Qt::Key_Up);
    QCOMPARE(f.host.lastLine, 0);
    QTest::keyClick(&edit, Qt::Key_Return);
    QCOMPARE(f.host.lastLine, 1);
    QCOMPARE(f.host.lastColumn, 0);
}

void TestRibEditForm::saveAsPreselection_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("untitled"); // how a document without a file name was made
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("no file name: SL entry") << QString() << QString() << 2 << QStringLiteral("sl");
    QTest::newRow("new scene, edited: RIB entry")
        << QString() << QStringLiteral("scene") << 1 << QStringLiteral("rib");
    QTest::newRow("new shader, edited: SL entry")
        << QString() << QStringLiteral("shader") << 2 << QStringLiteral("sl");
    QTest::newRow("rib file") << QStringLiteral("/s/A.RIB") << QString() << 1
                              << QStringLiteral("rib");
    QTest::newRow(".rib anywhere")
        << QStringLiteral("/x.ribs/a.sl") << QString() << 1 << QStringLiteral("rib");
    QTest::newRow("shader") << QStringLiteral("/s/plastic.sl") << QString() << 2
                            << QStringLiteral("sl");
}

void TestRibEditForm::saveAsPreselection() {
    QFETCH(QString, fileName);
    QFETCH(QString, untitled);
    QFETCH(int, filterIndex);
    QFETCH(QString, suffix);
    Fixture f;
    if (!fileName.isEmpty()) {
        // The file does not exist; the window keeps its name all the same.
        QVERIFY_THROWS_EXCEPTION(Error, f.form->OpenFile(fileName));
    }
    if (!untitled.isEmpty()) {
        untitled == QLatin1String("scene") ? f.form->NewScene() : f.form->NewShader();
        // An edit replaces the untitled caption; the kind stays.
        f.form->Paste1Click();
    }
    f.form->SaveAs1Click();
    QCOMPARE(f.dialogs.requests.size(), size_t(1));
    const SaveDialogRequest& request = f.dialogs.requests[0];
    QCOMPARE(request.filterIndex, filterIndex);
    QCOMPARE(request.defaultSuffix, suffix);
    QCOMPARE(request.fileName, fileName);
    QCOMPARE(request.filter, QStringLiteral("Renderman Interface Bytestreams (*.RIB);;"
                                            "Renderman Shader Sourcecode (*.SL)"));
    QCOMPARE(f.form->FileName(), fileName);
}

void TestRibEditForm::saveFilterTranslatesDescriptionsOnly() {
    UpperCaseTranslator translator;
    Fixture f;
    f.form->SaveAs1Click();
    QCOMPARE(f.dialogs.requests.size(), size_t(1));
    QCOMPARE(f.dialogs.requests[0].filter, QStringLiteral("RENDERMAN INTERFACE BYTESTREAMS (*.RIB);;"
                                                          "RENDERMAN SHADER SOURCECODE (*.SL)"));
}

void TestRibEditForm::saveOfNewDocumentCancelled() {
    Fixture f;
    f.form->NewScene();
    f.form->Cut1Click();
    f.form->Save1Click();
    QCOMPARE(f.dialogs.requests.size(), size_t(1));
    QVERIFY(f.form->FileName().isEmpty());
    QCOMPARE(f.form->windowTitle(), QStringLiteral(" [changed]"));
    QVERIFY(f.form->RIBEdit()->Modified());
    QCOMPARE(f.form->ChangeCount(), 1);
    QVERIFY(QDir(f.dir.path()).isEmpty());
}

void TestRibEditForm::closeQuestion_data() {
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QString>("saveAsName"); // empty: the save dialog is cancelled
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("savedFile"); // the file that ends up holding the typed text
    QTest::addColumn<bool>("recentEntry");

    QTest::newRow("unchanged closes without a question")
        << true << false << Answer::Cancel << QString() << true << QString() << QString() << true;
    QTest::newRow("yes saves and closes")
        << true << true << Answer::Yes << QString() << true << "Save changes to %1?"
        << "d.rib" << true;
    QTest::newRow("no closes without saving") << true << true << Answer::No << QString() << true
                                              << "Save changes to %1?" << QString() << true;
    QTest::newRow("cancel keeps the window") << true << true << Answer::Cancel << QString() << false
                                             << "Save changes to %1?" << QString() << false;
    QTest::newRow("new document: yes asks for a name")
        << false << true << Answer::Yes << "n.sl" << true << "Save changes to ?"
        << "n.sl" << true;
    QTest::newRow("new document: cancelled save dialog keeps the window")
        << false << true << Answer::Yes << QString() << false << "Save changes to ?" << QString()
        << false;
    QTest::newRow("new document: no adds no recent file")
        << false << true << Answer::No << QString() << true << "Save changes to ?" << QString()
        << false;
}

void TestRibEditForm::closeQuestion() {
    QFETCH(bool, named);
    QFETCH(bool, changed);
    QFETCH(Answer, answer);
    QFETCH(QString, saveAsName);
    QFETCH(bool, closes);
    QFETCH(QString, question);
    QFETCH(QString, savedFile);
    QFETCH(bool, recentEntry);
    Fixture f;
    const QString path = f.file("d.rib", "Old\r\n");
    if (named)
        f.form->OpenFile(path);
    else
        f.form->NewShader();
    if (changed) {
        f.form->RIBEdit()->setFocus();
        QTest::keyClick(f.form->RIBEdit(), Qt::Key_N);
    }
    f.dialogs.answers.push_back(answer);
    f.dialogs.fileNames.push_back(saveAsName.isEmpty() ? std::nullopt
                                                       : std::optional(f.dir.filePath(saveAsName)));

    QCOMPARE(f.form->close(), closes);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(f.form.isNull(), closes);
    QCOMPARE(f.dialogs.questions,
             question.isEmpty() ? QStringList() : QStringList{question.arg(path)});
    if (!savedFile.isEmpty())
        QCOMPARE(readAll(f.dir.filePath(savedFile)), QByteArray(named ? "nOld\r\n" : "n"));
    if (named && savedFile.isEmpty())
        QCOMPARE(readAll(path), QByteArray("Old\r\n"));
    const QString entry = named ? path : f.dir.filePath(saveAsName);
    QCOMPARE(f.host.recentFiles, recentEntry ? QStringList{entry} : QStringList());
}

void TestRibEditForm::closeInMdiAreaFreesTheSubWindow() {
    QMdiArea area;
    area.resize(600, 400);
    area.show();
    RecordingHost host;
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    const QString path = dir.filePath("m.rib");
    writeAll(path, "Frame 1\r\n");
    auto* form = new TRibEditForm(&host);
    form->SetDialogs(&dialogs);
    QPointer<QMdiSubWindow> sub = area.addSubWindow(form);
    QPointer<TRibEditForm> guard(form);
    sub->show();
    form->OpenFile(path);
    QCOMPARE(sub->windowTitle(), path);
    form->RIBEdit()->setFocus();
    QTest::keyClick(form->RIBEdit(), Qt::Key_K);
    QCOMPARE(sub->windowTitle(), path + " [changed]");

    dialogs.answers = {Answer::Cancel, Answer::No};
    QVERIFY(!sub->close());
    QVERIFY(sub->isVisible());
    QVERIFY(host.recentFiles.isEmpty());
    QVERIFY(sub->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(sub.isNull());
    QVERIFY(guard.isNull());
    QCOMPARE(host.recentFiles, QStringList{path});
    QVERIFY(area.subWindowList().isEmpty());
}

void TestRibEditForm::failedLoadEndState() {
    Fixture f;
    f.form->OpenFile(f.file("first.rib", "Loaded before\r\n"));
    // /proc/self/mem opens, but reading its first page fails: a load that fails after opening.
    const QStringList paths{f.dir.filePath("missing.rib"), QStringLiteral("/proc/self/mem")};
    for (const QString& path : paths) {
        try {
            f.form->OpenFile(path);
            QFAIL("no error");
        } catch (const Error& error) {
            QCOMPARE(error.message(), QStringLiteral("Cannot open file %1").arg(path));
        }
        QCOMPARE(f.form->windowTitle(), path);
        QCOMPARE(f.form->FileName(), path);
        QCOMPARE(f.form->RIBEdit()->TextLength(), qsizetype(0));
        QVERIFY(!f.form->FileLoaded());
        QVERIFY(!f.form->RIBEdit()->Modified());
        QVERIFY(f.form->RIBEdit()->updatesEnabled());
        // An unchanged window closes without a question.
        f.dialogs.questions.clear();
    }
    QVERIFY(f.form->close());
    QVERIFY(f.dialogs.questions.isEmpty());
}

void TestRibEditForm::failedSaveKeepsState() {
    Fixture f;
    const QString path = f.file("keep.rib", "Keep\r\n");
    f.form->OpenFile(path);
    f.form->RIBEdit()->setFocus();
    QTest::keyClick(f.form->RIBEdit(), Qt::Key_W);
    f.file("plain", "a file where a folder should be");
    const QString bad = f.dir.filePath("plain/keep.rib");
    f.dialogs.fileNames.push_back(bad);
    try {
        f.form->SaveAs1Click();
        QFAIL("no error");
    } catch (const Error& error) {
        QCOMPARE(error.message(), QStringLiteral("Cannot create file %1").arg(bad));
    }
    QCOMPARE(f.form->FileName(), bad);
    QCOMPARE(f.form->windowTitle(), bad);
    QVERIFY(f.form->RIBEdit()->Modified());
    QCOMPARE(f.form->ChangeCount(), 1);
    QCOMPARE(readAll(path), QByteArray("Keep\r\n"));

    // Yes to the close question with a failing save: the error is shown, the window stays.
    f.dialogs.answers.push_back(Answer::Yes);
    QVERIFY(!f.form->close());
    QCOMPARE(f.dialogs.errors, QStringList{QStringLiteral("Cannot create file %1").arg(bad)});
    QVERIFY(f.host.recentFiles.isEmpty());
}

void TestRibEditForm::saveOnFullDiskKeepsState() {
    SmallDisk disk(1 << 20);
    if (!disk.mounted())
        QSKIP(qPrintable(disk.why()));
    const QString path = disk.filePath("scene.rib");
    const QByteArray old(9500, 'o');
    writeAll(path, old);
    QVERIFY(disk.leaveFree(32 << 10));
    Fixture f;
    f.form->OpenFile(path);
    f.form->RIBEdit()->setFocus();
    QTest::keyClick(f.form->RIBEdit(), Qt::Key_W);
    f.form->RIBEdit()->SetSelText(QByteArray(42000, 'n'));
    try {
        f.form->Save1Click();
        QFAIL("no error");
    } catch (const Error& error) {
        QCOMPARE(error.message(), QStringLiteral("Cannot create file %1").arg(path));
    }
    QVERIFY(readAll(path) == old);
    QCOMPARE(f.form->windowTitle(), path + TRibEditForm::ChangedMarker);
    QVERIFY(f.form->RIBEdit()->Modified());
}

void TestRibEditForm::leftoverBackupOfferedBack_data() {
    QTest::addColumn<bool>("restore");
    QTest::newRow("yes: the old content is back") << true;
    QTest::newRow("no: the file stays, its next save drops the backup") << false;
}

void TestRibEditForm::leftoverBackupOfferedBack() {
    QFETCH(bool, restore);
    Fixture f;
    // A second hard link makes the save write in place, after a backup copy.
    const QByteArray old = "Display \"old.tif\"\r\n";
    const QString path = f.file("scene.rib", old);
    QCOMPARE(::link(QFile::encodeName(path).constData(),
                    QFile::encodeName(f.dir.filePath("other.rib")).constData()),
             0);
    QProcess child;
    child.start(QStringLiteral(SAFESAVE_CHILD), {path, "0", QString::number(1 << 20), "kill"});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY(readAll(path) != old);
    QCOMPARE(SafeSave::leftoverBackups(path).size(), 1);

    f.dialogs.restoreBackup = restore;
    f.form->OpenFile(path);
    QCOMPARE(f.dialogs.questions,
             QStringList{QStringLiteral("restore the previous contents of %1?").arg(path)});
    if (restore) {
        QCOMPARE(readAll(path), old);
        QCOMPARE(readAll(f.dir.filePath("other.rib")), old);
        QCOMPARE(f.form->RIBEdit()->Text(), old);
        QVERIFY(SafeSave::leftoverBackups(path).isEmpty());
    } else {
        QCOMPARE(f.form->RIBEdit()->TextLength(), qsizetype(1 << 20));
        QCOMPARE(SafeSave::leftoverBackups(path).size(), 1);
        f.form->Save1Click();
        QVERIFY(SafeSave::leftoverBackups(path).isEmpty());
    }
    QVERIFY(!f.form->RIBEdit()->Modified());
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestRibEditForm::qtSaveQuestion_data() {
    QTest::addColumn<int>("button"); // 0: the box is closed without a choice
    QTest::addColumn<Answer>("answer");
    QTest::newRow("yes") << int(QMessageBox::Yes) << Answer::Yes;
    QTest::newRow("no") << int(QMessageBox::No) << Answer::No;
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << Answer::Cancel;
    QTest::newRow("closed") << 0 << Answer::Cancel;
}

void TestRibEditForm::qtSaveQuestion() {
    QFETCH(int, button);
    QFETCH(Answer, answer);
    QString text;
    QList<QMessageBox::StandardButton> buttons;
    whenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            modal->close();
            return;
        }
        text = box->text();
        for (QAbstractButton* b : box->buttons())
            buttons << box->standardButton(b);
        if (button == 0)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(QMessageBox::StandardButton(button))->click();
    });
    QtDocumentDialogs dialogs;
    QCOMPARE(dialogs.AskSaveChanges(nullptr, "/s/a.rib"), answer);
    QCOMPARE(text, QStringLiteral("Save changes to /s/a.rib?"));
    std::sort(buttons.begin(), buttons.end());
    QCOMPARE(buttons, (QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::No,
                                                          QMessageBox::Cancel}));
}

void TestRibEditForm::qtSaveDialog_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("default extension added") << "typed"
                                             << "typed.sl";
    // Qt's dialog would take these as lists of quoted names and give back "b.sl" or "hi".
    QTest::newRow("double quote inside") << "a\"b"
                                         << "a\"b.sl";
    QTest::newRow("quoted word, own extension") << "say \"hi\".rib"
                                                << "say \"hi\".rib";
}

void TestRibEditForm::qtSaveDialog() {
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QTemporaryDir dir;
    SaveDialogRequest request;
    request.fileName = dir.filePath("old.sl");
    request.filter = TRibEditForm::SaveFilter();
    request.filterIndex = 2;
    request.defaultSuffix = "sl";
    QStringList filters;
    QString selected;
    whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        filters = dialog->nameFilters();
        selected = dialog->selectedNameFilter();
        // Type the name into the name box as a user would: selectFile() leaves the box alone
        // once it has the focus, which depends on when the window became active.
        auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(nameBox);
        nameBox->setText(typed);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QtDocumentDialogs dialogs;
    const std::optional<QString> chosen = dialogs.ChooseSaveFileName(nullptr, request);
    QCOMPARE(filters, (QStringList{"Renderman Interface Bytestreams (*.RIB)",
                                   "Renderman Shader Sourcecode (*.SL)"}));
    QCOMPARE(selected, QStringLiteral("Renderman Shader Sourcecode (*.SL)"));
    QCOMPARE(chosen, std::optional<QString>(dir.filePath(saved)));
}

QTEST_MAIN(TestRibEditForm)
#include "tst_ribeditform.moc"
