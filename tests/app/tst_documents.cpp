#include "Application.h"
#include "DocumentDialogs.h"
#include "Error.h"
#include "HandOff.h"
#include "MainForm.h"
#include "RecentFiles.h"
#include "RecordingDialogs.h"
#include "RibEditForm.h"
#include "ServicedMainForm.h"
#include "SettingsStore.h"
#include "Startup.h"
#include "TestFiles.h"
#include "TestSettings.h"
#include "Wallpaper.h"
#include "WindowCaptions.h"

#include <QAction>
#include <QDropEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <deque>

using namespace lumenfold;
using namespace lumenfold::testsupport;

namespace {

// Answers the document windows' questions from a script and records what was asked.
class ScriptedDocumentDialogs : public DocumentDialogs {
public:
    std::deque<Answer> answers;
    QStringList asked;
    QStringList errors;

    Answer AskSaveChanges(QWidget*, const QString& fileName) override {
        asked << fileName;
        if (answers.empty())
            return Answer::Cancel;
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    int saveDialogs = 0;
    std::optional<QString> ChooseSaveFileName(QWidget*, const SaveDialogRequest&) override {
        ++saveDialogs;
        return std::nullopt;
    }
    void ShowError(QWidget*, const Error& error) override { errors << error.message(); }
};

} // namespace

class TestDocuments : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QStringList m_errors;
    QStringList m_openAnswers;
    QStringList m_openFilters;
    ScriptedDocumentDialogs m_docDialogs;

    std::unique_ptr<TMainForm> makeForm() {
        auto form = std::make_unique<ServicedMainForm>(
            std::make_unique<RecordingDialogs>(&m_errors, &m_openAnswers, &m_openFilters),
            &m_docDialogs);
        form->show();
        return form;
    }
    QString makeFile(const QString& name, const QByteArray& content = "Sphere 1 -1 1 360\r\n") {
        const QString path = m_dir.filePath(name);
        tryWriteAll(path, content);
        return path;
    }
    static QMdiSubWindow* addShaderLibrary(TMainForm& form) {
        return form.openChildWindow(childkind::ShaderLibrary);
    }
    static QString setting(const QString& section, const QString& name) {
        SettingsStore store;
        return store.ReadString(section, name, "<missing>");
    }

private slots:
    void init() {
        startWithoutSettings(m_dir.filePath("config"));
        m_errors.clear();
        m_openAnswers.clear();
        m_openFilters.clear();
        m_docDialogs.answers.clear();
        m_docDialogs.asked.clear();
    }

    void newAndOpen() {
        auto form = makeForm();
        form->SceneRIB3Click();
        QCOMPARE(form->ActiveDocument()->windowTitle(), "untitled.rib");
        QCOMPARE(form->ActiveDocument()->RIBEdit()->Text(), "##RenderMan RIB-Structure 1.1\r\n");
        form->ShaderSL3Click();
        QCOMPARE(form->ActiveDocument()->windowTitle(), "untitled.sl");
        const QString a = makeFile("a.rib");
        m_openAnswers << a << QString();
        form->Open1Click();
        form->OpenShaderClick(); // cancelled
        QCOMPARE(m_openFilters,
                 (QStringList{TMainForm::OpenDialogFilter(), TMainForm::OpenShaderDialogFilter()}));
        QCOMPARE(captions(*form), (QStringList{"untitled.rib", "untitled.sl", a}));
        QCOMPARE(form->ActiveDocument()->RIBEdit()->Text(), "Sphere 1 -1 1 360\r\n");
    }

    void ctrlAIsSaveAsInTheEditor() {
        auto form = makeForm();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->SceneRIB3Click();
        TSRichEdit* editor = form->ActiveDocument()->RIBEdit();
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        m_docDialogs.saveDialogs = 0;
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(m_docDialogs.saveDialogs, 1);
        QVERIFY(editor->SelText().isEmpty());
    }

    void commandsSkipTheShaderLibrary_data() {
        QTest::addColumn<QString>("command");
        for (const char* c : {"DoSave", "DoSaveAs", "DoRevert", "DoCut", "DoCopy", "DoPaste",
                              "DoDelete", "SelectAll2Click"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }
    void commandsSkipTheShaderLibrary() {
        QFETCH(QString, command);
        const std::map<QString, void (TMainForm::*)()> commands = {
            {"DoSave", &TMainForm::DoSave},     {"DoSaveAs", &TMainForm::DoSaveAs},
            {"DoRevert", &TMainForm::DoRevert}, {"DoCut", &TMainForm::DoCut},
            {"DoCopy", &TMainForm::DoCopy},     {"DoPaste", &TMainForm::DoPaste},
            {"DoDelete", &TMainForm::DoDelete}, {"SelectAll2Click", &TMainForm::SelectAll2Click}};
        auto form = makeForm();
        // With no child window at all nothing happens either.
        (form.get()->*commands.at(command))();
        const QString a = makeFile("a.rib");
        form->OpenDocument(a);
        addShaderLibrary(*form);
        QVERIFY(!form->ActiveDocument());
        (form.get()->*commands.at(command))();
        QCOMPARE(captions(*form), (QStringList{a, "shader library"}));
        QCOMPARE(m_errors, QStringList{});
        // Close is the one command that also closes the shader library.
        form->CloseChild();
        QTRY_COMPARE(captions(*form), QStringList{a});
    }

    void revert_data() {
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("answer"); // to "Save changes?"
        QTest::addColumn<int>("windows");
        QTest::newRow("unchanged file reloads in a new window") << true << false << -1 << 1;
        QTest::newRow("changed, answered No")
            << true << true << int(DocumentDialogs::Answer::No) << 1;
        QTest::newRow("changed, answered Cancel: two windows")
            << true << true << int(DocumentDialogs::Answer::Cancel) << 2;
        QTest::newRow("never saved: left alone") << false << true << -1 << 1;
    }
    void revert() {
        QFETCH(bool, named);
        QFETCH(bool, changed);
        QFETCH(int, answer);
        QFETCH(int, windows);
        if (answer >= 0)
            m_docDialogs.answers.push_back(DocumentDialogs::Answer(answer));
        auto form = makeForm();
        const QString a = makeFile("a.rib", "WorldBegin\r\n");
        if (named)
            form->OpenDocument(a);
        else
            form->SceneRIB3Click();
        TRibEditForm* doc = form->ActiveDocument();
        if (changed)
            doc->Cut1Click();
        form->DoRevert();
        QTRY_COMPARE(form->MDIWallpaper1()->subWindowList().size(), windows);
        QCOMPARE(m_errors, QStringList{});
        if (named) {
            QCOMPARE(form->ActiveDocument()->windowTitle(), a);
            QCOMPARE(form->ActiveDocument()->RIBEdit()->Text(), "WorldBegin\r\n");
        } else {
            QCOMPARE(form->ActiveDocument(), doc);
            QCOMPARE(doc->windowTitle(), " [changed]");
        }
    }

    void closeSequence_data() {
        QTest::addColumn<std::vector<int>>("answers");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("asked");
        using A = DocumentDialogs::Answer;
        QTest::newRow("Cancel for the first stops everything")
            << std::vector<int>{int(A::Cancel)} << false << 1;
        QTest::newRow("No, then Cancel for the second: still nothing closes")
            << std::vector<int>{int(A::No), int(A::Cancel)} << false << 2;
        QTest::newRow("No for both: the program ends")
            << std::vector<int>{int(A::No), int(A::No)} << true << 2;
    }
    void closeSequence() {
        QFETCH(std::vector<int>, answers);
        QFETCH(bool, closed);
        QFETCH(int, asked);
        for (int a : answers)
            m_docDialogs.answers.push_back(DocumentDialogs::Answer(a));
        auto form = makeForm();
        const QString a = makeFile("a.rib");
        const QString b = makeFile("b.rib");
        const QString c = makeFile("c.rib");
        form->OpenDocument(a)->Cut1Click();
        form->OpenDocument(b)->Cut1Click();
        form->OpenDocument(c); // unchanged and active
        QCOMPARE(form->close(), closed);
        QCOMPARE(m_docDialogs.asked, QStringList({a, b}).mid(0, asked));
        QCOMPARE(captions(*form).size(), 3);
        QCOMPARE(setting("MainPrefs", "Toolbar971_DockedTo"),
                 closed ? QString("Dock971") : QString("<missing>"));
        QVERIFY(form->MRUFileList1()->Items().isEmpty() != closed);
        if (closed) {
            form.reset(); // the list is written when the window is destroyed
            SettingsStore store;
            // Only the active document enters the list at exit.
            QCOMPARE(store.ReadSectionValues("MRU Items"), QStringList{c});
        }
    }

    void exitWithTheShaderLibraryActiveAddsNoDocument() {
        auto form = makeForm();
        form->OpenDocument(makeFile("a.rib"));
        addShaderLibrary(*form);
        QVERIFY(form->close());
        QCOMPARE(form->MRUFileList1()->Items(), QStringList{});
    }

    void closingADocumentFeedsTheRecentFiles() {
        auto form = makeForm();
        const QString a = makeFile("a.rib");
        form->SceneRIB3Click();
        form->CloseChild(); // a new document adds nothing
        form->OpenDocument(a)->Cut1Click();
        m_docDialogs.answers.push_back(DocumentDialogs::Answer::No);
        form->CloseChild();
        QTRY_COMPARE(form->MDIWallpaper1()->subWindowList().size(), 0);
        QCOMPARE(form->MRUFileList1()->Items(), QStringList{a});
        // Choosing it removes it from the list and opens it again.
        form->MRUFileList1()->Submenu()->actions().first()->trigger();
        QCOMPARE(form->MRUFileList1()->Items(), QStringList{});
        QCOMPARE(captions(*form), QStringList{a});
    }

    void needToLoad_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("windows");
        QTest::addColumn<int>("messages");
        QTest::newRow("a file opens") << "FILE" << 1 << 0;
        QTest::newRow("No: nothing") << "No" << 0 << 0;
        QTest::newRow("empty: nothing") << "" << 0 << 0;
        QTest::newRow("missing file: one message, window stays") << "/nonexistent/x.rib" << 1 << 1;
    }
    void needToLoad() {
        QFETCH(QString, value);
        QFETCH(int, windows);
        QFETCH(int, messages);
        auto form = makeForm();
        HandOff handOff;
        connectHandOff(nullptr, handOff, *form);
        const QString path = value == "FILE" ? makeFile("a.rib") : value;
        {
            SettingsStore store;
            store.WriteString("EnvVariables", "NeedToLoad", path);
        }
        for (int i = 0; i < 3; ++i)
            handOff.Poll();
        QCOMPARE(form->MDIWallpaper1()->subWindowList().size(), windows);
        QCOMPARE(m_errors.size(), messages);
        if (messages)
            QVERIFY(m_errors.first().startsWith("Cannot open file " + path));
        if (windows)
            QCOMPARE(captions(*form), QStringList{path});
        QCOMPARE(setting("EnvVariables", "NeedToLoad"), windows ? QString("No") : value);
    }

    void pendingFileIsPickedUpWhileRunning_data() {
        QTest::addColumn<bool>("badWallpaper");
        QTest::newRow("plain start") << false;
        QTest::newRow("after a wallpaper that cannot be read") << true;
    }
    void pendingFileIsPickedUpWhileRunning() {
        // A value written by another process is picked up (settings file watch, low-rate check).
        QFETCH(bool, badWallpaper);
        if (badWallpaper) {
            SettingsStore store;
            store.WriteString("EnvVariables", "WallpaperDlg_FileName", "/nonexistent/w.bmp");
        }
        auto form = makeForm();
        HandOff handOff;
        connectHandOff(nullptr, handOff, *form);
        handOff.Start(QString());
        form->FormCreate();
        QCOMPARE(m_errors.size(), badWallpaper ? 1 : 0);
        const QString a = makeFile("a.rib");
        {
            SettingsStore store;
            store.WriteString("EnvVariables", "NeedToLoad", a);
        }
        QTRY_COMPARE_WITH_TIMEOUT(captions(*form), QStringList{a}, 5000);
        QCOMPARE(setting("EnvVariables", "NeedToLoad"), "No");
    }

    void unreadableSettingsAreReportedOnceByTheChecks() {
        auto form = makeForm();
        HandOff handOff;
        connectHandOff(nullptr, handOff, *form);
        const QString file = settingsFilePath();
        const QString a = makeFile("a.rib");
        // A settings file whose reading fails (even for root): a link to /proc/self/mem.
        const auto breakSettings = [&] {
            QFile::remove(file);
            QVERIFY(QFile::link("/proc/self/mem", file));
        };
        breakSettings();
        for (int i = 0; i < 3; ++i)
            handOff.Poll();
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors.first().startsWith("Failed to get data for 'NeedToLoad'"));
        // A hand-off is a request of its own: its failure is shown.
        handOff.Receive(a);
        QCOMPARE(m_errors.size(), 2);
        // Readable again: the checks work, and a later failure is shown again.
        QFile::remove(file);
        {
            SettingsStore store;
            store.WriteString("EnvVariables", "NeedToLoad", a);
        }
        handOff.Poll();
        QCOMPARE(captions(*form), QStringList{a});
        breakSettings();
        handOff.Poll();
        QCOMPARE(m_errors.size(), 3);
        QFile::remove(file);
    }

    void handOffOpensOnce() {
        auto form = makeForm();
        HandOff handOff;
        connectHandOff(nullptr, handOff, *form);
        const QString a = makeFile("a.rib");
        const QString b = makeFile("b.rib");
        // The socket message came after the poll had already opened the file: not again.
        {
            SettingsStore store;
            store.WriteString("EnvVariables", "NeedToLoad", a);
        }
        handOff.Poll();
        handOff.Receive(a);
        // The socket message comes first: the pending value is cleared with it.
        {
            SettingsStore store;
            store.WriteString("EnvVariables", "NeedToLoad", b);
        }
        handOff.Receive(b);
        handOff.Poll();
        handOff.Receive(QString());
        QCOMPARE(captions(*form), (QStringList{a, b}));
        QCOMPARE(setting("EnvVariables", "NeedToLoad"), "No");
    }

    void droppedFilesOpenInOrder() {
        auto form = makeForm();
        const QString a = makeFile("a.rib");
        const QString b = makeFile("b.sl");
        const QString c = makeFile("c.txt");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(a), QUrl("https://example.org/x.rib"),
                      QUrl::fromLocalFile("/nonexistent/m.rib"), QUrl::fromLocalFile(b),
                      QUrl::fromLocalFile(c)});
        form->DoDropped(TMainForm::DroppedFiles(&data));
        // Only local files; a missing one reports and the rest still open.
        QCOMPARE(captions(*form), (QStringList{a, "/nonexistent/m.rib", b, c}));
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors.first().startsWith("Cannot open file /nonexistent/m.rib"));
    }
};

int main(int argc, char** argv) {
    lumenfold::TApplication app(argc, argv);
    TestDocuments test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_documents.moc"
