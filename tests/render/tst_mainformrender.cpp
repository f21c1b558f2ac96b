#include "BusyIndicator.h"
#include "MainForm.h"
#include "PrefsForm.h"
#include "PrivateTempFolder.h"
#include "RibEditForm.h"
#include "ServicedMainForm.h"
#include "SettingsStore.h"
#include "ShaderLib.h"
#include "TestSettings.h"
#include "ToolFixture.h"
#include "ToolOutputPane.h"
#include "ToolRunner.h"
#include "UserDialogs.h"
#include "Wallpaper.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

using namespace lumenfold;
using namespace lumenfold::testsupport;

namespace {

class NoDialogs : public UserDialogs {
public:
    void showError(QWidget*, const QString& message, const QString& detail) override {
        errors << message + " | " + detail;
    }
    QString getOpenFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QStringList errors;
};

// Presses OK on every message box that comes up, keeping what it said.
class MessageCatcher : public QObject {
public:
    MessageCatcher() {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->accept();
            }
        });
        m_timer.start();
    }
    QStringList texts;

private:
    QTimer m_timer;
};

} // namespace

class TestMainFormRender : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_config;

    TRibEditForm* openDocument(TMainForm& main, const QString& path) {
        auto* mdi = main.findChild<QMdiArea*>();
        auto* form = new TRibEditForm(&main);
        QMdiSubWindow* child = mdi->addSubWindow(form);
        form->OpenFile(path);
        child->show();
        mdi->setActiveSubWindow(child);
        return form;
    }

    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private slots:
    void init() { startWithoutSettings(m_config.path()); }

    void buttonsAndPane() {
        auto dialogs = std::make_unique<NoDialogs>();
        ServicedMainForm main(std::move(dialogs));
        for (QToolButton* b : {main.OGLButton(), main.RenderButton(), main.QuickRenderButton(),
                               main.CompileShaderButton()}) {
            QVERIFY(b->isEnabled());
            b->click(); // no active child: nothing happens
        }
        auto* dock = main.findChild<QDockWidget*>("ToolOutputDock");
        QVERIFY(dock);
        QCOMPARE(dock->widget(), &main.ToolOutput());
        QCOMPARE(main.dockWidgetArea(dock), Qt::BottomDockWidgetArea);
        QVERIFY(main.ToolOutput().text().isEmpty());
        // Other windows run their tools through the same launcher and pane.
        ToolCommand convert;
        convert.program = "/nonexistent/convert";
        convert.text = "convert";
        QCOMPARE(RunAndWait(main.Services().Launcher(), convert), -1);
        QVERIFY(main.ToolOutput().text().contains("convert"));
    }

    // The note on missing tools follows each close of the preferences, which stores the tool
    // folder however it closes.
    void toolsNoteFollowsThePreferences() {
        ToolFixture fixture;
        fixture.writeTool("slctell");
        QTemporaryDir wrong;
        {
            SettingsStore store;
            store.WriteString("EnvVariables", "BinPathEdit_Text", wrong.path());
        }
        ServicedMainForm main(std::make_unique<NoDialogs>());
        main.show();
        auto* notice = main.findChild<QLabel*>("ToolsNotice");
        QVERIFY(notice->isVisible());
        const auto answer = [](const QString& folder, const char* button) {
            QTimer::singleShot(0, [folder, button] {
                auto* dialog = qobject_cast<TPrefsForm*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                dialog->BinPathEdit->setText(folder);
                dialog->findChild<QPushButton*>(button)->click();
            });
        };
        answer(wrong.path() + "/elsewhere", "CancelButton");
        main.ShowPreferences();
        QVERIFY(notice->isVisible());
        QVERIFY2(notice->toolTip().contains("/elsewhere"), qPrintable(notice->toolTip()));
        answer(fixture.toolDir(), "OKButton");
        main.ShowPreferences();
        QVERIFY(!notice->isVisible());
        QVERIFY(notice->text().isEmpty());
    }

    void compileReportsAndLinesOpenTheDocument() {
        ToolFixture fixture;
        fixture.setFile("slc.stderr", "glow.sl:3: undeclared\n");
        fixture.setFile("slc.exit", "1");
        const QString shader = fixture.path("glow.sl");
        const QString scene = fixture.path("a.rib");
        writeFile(shader, "surface glow()\r\n{\r\n  Ci = x;\r\n}\r\n");
        writeFile(scene, "##RenderMan RIB-Structure 1.1\r\n");
        {
            SettingsStore store;
            store.WriteString("EnvVariables", "BinPathEdit_Text", fixture.toolDir());
        }
        auto owned = std::make_unique<NoDialogs>();
        NoDialogs* dialogs = owned.get();
        ServicedMainForm main(std::move(owned));
        main.show();
        TRibEditForm* shaderForm = openDocument(main, shader);
        MessageCatcher messages;
        main.CompileShaderButton()->click();
        QTRY_COMPARE(messages.texts.size(), 1);
        QVERIFY2(messages.texts[0].startsWith("Compilation failed"), qPrintable(messages.texts[0]));
        QCOMPARE(fixture.args("slc"), QStringList{shader});
        QVERIFY(dialogs->errors.isEmpty());

        TRibEditForm* sceneForm = openDocument(main, scene);
        Q_UNUSED(sceneForm);
        main.QuickRenderButton()->click();
        QTRY_VERIFY(main.ToolOutput().text().contains("Finished with exit code 0"));
        QCOMPARE(fixture.cwd("rendrib"), canonical(fixture.toolDir())); // where the compile left it

        int line = -1;
        for (QTextBlock b = main.ToolOutput().view()->document()->begin(); b.isValid();
             b = b.next())
            if (b.text() == "glow.sl:3: undeclared")
                line = b.blockNumber();
        QVERIFY(line >= 0);
        // A double-click on the line, as the user does it: the document opens at the line
        // and takes the keyboard.
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        QPlainTextEdit* view = main.ToolOutput().view();
        view->setFocus();
        const QTextBlock block = view->document()->findBlockByNumber(line);
        QTextCursor at(block);
        const QPoint point = view->cursorRect(at).center() + QPoint(4, 0);
        auto* mdi = main.findChild<QMdiArea*>();
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, point);
        QCOMPARE(mdi->activeSubWindow()->widget(), shaderForm);
        int caretLine = -1, index = -1;
        shaderForm->RIBEdit()->getCursorPosition(&caretLine, &index);
        QCOMPARE(caretLine, 2);
        QCOMPARE(mdi->subWindowList().size(), 2);
        QTRY_COMPARE(QApplication::focusWidget(), shaderForm->RIBEdit());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
        QVERIFY(shaderForm->RIBEdit()->text().contains("x  Ci = x;"));
        // The same for a document that is not open yet.
        shaderForm->RIBEdit()->SetModified(false);
        mdi->activeSubWindow()->close();
        QTRY_COMPARE(mdi->subWindowList().size(), 1);
        view->setFocus();
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, point);
        QTRY_COMPARE(mdi->subWindowList().size(), 2);
        auto* reopened = qobject_cast<TRibEditForm*>(mdi->activeSubWindow()->widget());
        QVERIFY(reopened && reopened != sceneForm);
        QTRY_COMPARE(QApplication::focusWidget(), reopened->RIBEdit());
        // And from a pane floating in a window of its own.
        auto* dock = main.findChild<QDockWidget*>("ToolOutputDock");
        dock->setFloating(true);
        dock->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dock));
        view->setFocus();
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, point);
        QTRY_COMPARE(QApplication::focusWidget(), reopened->RIBEdit());
        QTRY_COMPARE(QApplication::activeWindow(), &main);
    }

    void functionKeysStartTheCommands() {
        ToolFixture fixture;
        const QString shader = fixture.path("glow.sl");
        writeFile(shader, "surface glow() {}\r\n");
        {
            SettingsStore store;
            store.WriteString("EnvVariables", "BinPathEdit_Text", fixture.toolDir());
        }
        ServicedMainForm main(std::make_unique<NoDialogs>());
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        TRibEditForm* form = openDocument(main, shader);
        form->RIBEdit()->setFocus();
        QTest::keyClick(form->RIBEdit(), Qt::Key_F6);
        QTRY_VERIFY(!fixture.args("rgl").isEmpty());
        MessageCatcher messages;
        QTest::keyClick(form->RIBEdit(), Qt::Key_F7);
        QTRY_COMPARE(messages.texts, QStringList{"Compilation complete"});
        QCOMPARE(fixture.args("slc"), QStringList{shader});
    }

    void missingRendererShowsInStatusBar() {
        ToolFixture fixture;
        fixture.writeTool("slctell");
        QFile::remove(fixture.path("rgl"));
        const QString scene = fixture.path("a.rib");
        writeFile(scene, "##RenderMan RIB-Structure 1.1\r\n");
        {
            SettingsStore store;
            store.WriteString("EnvVariables", "BinPathEdit_Text", fixture.toolDir());
        }
        ServicedMainForm main(std::make_unique<NoDialogs>());
        main.show();
        // From the start the status bar says which tool is missing and where to set its folder.
        auto* notice = main.findChild<QLabel*>("ToolsNotice");
        QVERIFY(notice && notice->isVisible());
        QCOMPARE(notice->text(), "rgl not found. Set the tool folder in Tools > Preferences.");
        QCOMPARE(notice->toolTip(), "rgl not found (not in the tool folder " + fixture.toolDir() +
                                        "). Set the tool folder in Tools > Preferences.");
        openDocument(main, scene);
        auto* dock = main.findChild<QDockWidget*>("ToolOutputDock");
        dock->close();
        main.OGLButton()->click();
        QVERIFY(dock->isVisible()); // a started tool brings the closed pane back
        QTRY_VERIFY(main.statusBar()->currentMessage().startsWith("Could not start rgl: "));
        QVERIFY(main.statusBar()->currentMessage().contains(
            ". Set the tool folder in Tools > Preferences (looked for it as "));
        // The message has the status bar's room; the note comes back after it.
        QVERIFY(!notice->isVisible());
        main.statusBar()->clearMessage();
        QVERIFY(notice->isVisible());
        // Once the tool is there, the note goes at the next run.
        fixture.writeTool("rgl");
        main.OGLButton()->click();
        main.statusBar()->clearMessage();
        QTRY_VERIFY(!notice->isVisible() && notice->text().isEmpty());
        QVERIFY(main.ToolOutput().text().contains("Could not start: "));
    }

    // Whatever ran before and whatever the settings were then, each command's tool runs with
    // the settings read for it: compile, quick render, inspector and preview in every order,
    // the shader path and home changed before each.
    void commandsCarryNothingOver_data() {
        QTest::addColumn<QStringList>("order");
        QStringList commands{"compile", "inspector", "preview", "quick render"};
        do
            QTest::newRow(qPrintable(commands.join(", "))) << commands;
        while (std::next_permutation(commands.begin(), commands.end()));
    }
    void commandsCarryNothingOver() {
        QFETCH(QStringList, order);
        ToolFixture fixture;
        fixture.writeTool("slctell");
        fixture.setFile("slctell.stdout", "surface \"plastic\"\n"
                                          "    \"Ks\" \"uniform float\"\n"
                                          "\t\tDefault value: 0.5\n\n");
        QDir(fixture.toolDir()).mkpath("shader sources");
        QDir(fixture.toolDir()).mkpath("compiled");
        const QString shader = fixture.path("shader sources/glow.sl");
        const QString scene = fixture.path("a.rib");
        const QString compiled = fixture.path("compiled");
        writeFile(shader, "surface glow() {}\r\n");
        writeFile(scene, "##RenderMan RIB-Structure 1.1\r\n");
        writeFile(fixture.path("compiled/plastic.slc"), "");
        const auto settingsOfStep = [&](int step) {
            writeSettings("EnvVariables",
                          {"BinPathEdit_Text=" + fixture.toolDir(),
                           QString("ShaderPathEdit_Text=%1;/step%2").arg(compiled).arg(step),
                           QString("HomePathEdit_Text=/home%1").arg(step)});
        };
        settingsOfStep(0);

        auto owned = std::make_unique<NoDialogs>();
        NoDialogs* dialogs = owned.get();
        ServicedMainForm main(std::move(owned));
        main.show();
        MessageCatcher messages;
        TRibEditForm* shaderForm = openDocument(main, shader);
        TRibEditForm* sceneForm = openDocument(main, scene);
        QMdiSubWindow* library = main.openChildWindow(childkind::ShaderLibrary);
        auto* form = qobject_cast<TShaderLibForm*>(library->widget());
        const auto chooseShader = [&](bool inspect) {
            form->ShaderCB->showPopup(); // reads the settings again
            form->ShaderCB->hidePopup();
            const int index = form->ShaderCB->findText("plastic");
            form->ShaderCB->setCurrentIndex(index);
            if (!inspect)
                return;
            QSignalSpy ended(form, &TShaderLibForm::inspectionEnded);
            emit form->ShaderCB->activated(index);
            QVERIFY(ended.wait(20000));
        };
        chooseShader(true);
        const QString temp = canonical(main.Services().TempFolder().path());
        const auto activate = [&](QWidget* window) {
            main.MDIWallpaper1()->setActiveSubWindow(
                qobject_cast<QMdiSubWindow*>(window->parentWidget()));
        };

        QString currentFolder = canonical(QDir::currentPath());
        for (int step = 1; step <= order.size(); ++step) {
            const QString command = order[step - 1];
            settingsOfStep(step);
            QString tool;
            QStringList args;
            QString cwd;
            if (command == "compile") {
                tool = "slc";
                QFile::remove(fixture.path("slc.record"));
                activate(shaderForm);
                const qsizetype before = messages.texts.size();
                main.CompileShaderButton()->click();
                QTRY_COMPARE(messages.texts.size(), before + 1);
                QCOMPARE(messages.texts.last(), "Compilation complete");
                args = {shader};
                cwd = currentFolder = canonical(fixture.path("shader sources"));
            } else if (command == "quick render") {
                tool = "rendrib";
                QFile::remove(fixture.path("rendrib.record"));
                activate(sceneForm);
                main.QuickRenderButton()->click();
                QTRY_VERIFY(QFile::exists(fixture.path("rendrib.record")));
                args = {"-stat", "1", "1", "-d", "8", "-res", "320", "240", scene};
                cwd = currentFolder;
            } else if (command == "inspector") {
                tool = "slctell";
                QFile::remove(fixture.path("slctell.record"));
                chooseShader(true);
                args = {fixture.path("compiled/plastic")};
                cwd = temp;
            } else {
                tool = "rendrib";
                QFile::remove(fixture.path("rendrib.record"));
                chooseShader(false);
                QSignalSpy ended(form, &TShaderLibForm::previewEnded);
                form->PreviewButton->click();
                QVERIFY(ended.wait(20000));
                args = {
                    "-samples", "1",
                    "1",        "-res",
                    "160",      "120",
                    "-pos",     "300",
                    "200",      QDir(main.Services().TempFolder().path()).filePath("shadtemp.rib")};
                cwd = temp;
            }
            const QString what = command + " at step " + QString::number(step);
            QVERIFY2(QFile::exists(fixture.path(tool + ".record")), qPrintable(what));
            QCOMPARE(fixture.args(tool), args);
            QCOMPARE(fixture.cwd(tool), cwd);
            QCOMPARE(fixture.variable(tool, "SHADERS"),
                     QString("SHADERS=%1;/step%2").arg(compiled).arg(step));
            QCOMPARE(fixture.variable(tool, "HOME"), QString("HOME=/home%1").arg(step));
            QTRY_VERIFY(!main.Busy().isVisible());
        }
        // The fixture renderer leaves no picture: each preview says so, nothing else failed.
        for (const QString& error : dialogs->errors)
            QVERIFY2(error.contains("left no picture"), qPrintable(error));
        QCOMPARE(dialogs->errors.size(), order.count("preview"));
    }
};

QTEST_MAIN(TestMainFormRender)
#include "tst_mainformrender.moc"
