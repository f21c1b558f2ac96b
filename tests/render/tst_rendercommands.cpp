#include "Error.h"
#include "RenderCommands.h"
#include "RenderDlg.h"
#include "SettingsStore.h"
#include "TestSettings.h"
#include "ToolFixture.h"
#include "ToolOutputPane.h"
#include "ToolRunner.h"
#include "ToolchainProfile.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

using namespace lumenfold;
using namespace lumenfold::testsupport;

namespace {

class FakeDocument : public RenderDocument {
public:
    explicit FakeDocument(QString caption, bool saves = true)
        : caption(std::move(caption))
        , saves(saves) {}
    QString FilePath() const override { return caption; }
    bool RendersOrCompiles() const override { return caption != "shader library"; }
    bool Save() override {
        ++saveCount;
        if (failSave)
            throw Error("Cannot save", "disk full");
        return saves;
    }
    QString caption;
    bool saves;
    bool failSave = false;
    int saveCount = 0;
};

class FakeReporter : public RenderReporter {
public:
    void ShowMessage(const QString& text) override { messages << text; }
    void ShowStatus(const QString& text) override { status << text; }
    QStringList messages;
    QStringList status;
};

enum Command { Quick, OpenGL, Compile, Full };

} // namespace

class TestRenderCommands : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_config;

    struct Rig {
        ToolFixture fixture;
        ToolEnvironment env;
        ToolLauncher launcher{env};
        CurrentFolder folder;
        RecordingMonitor monitor;
        FakeReporter reporter;
        RenderCommands commands{launcher, folder, reporter, nullptr};
        Rig() {
            launcher.setMonitor(&monitor);
            QDir(fixture.toolDir()).mkpath("my scenes");
        }
        void run(Command which, RenderDocument* doc) {
            switch (which) {
            case Quick:
                commands.QuickRenderButtonClick(doc);
                break;
            case OpenGL:
                commands.OGLButtonClick(doc);
                break;
            case Compile: {
                // Returns once the compile has ended, as a user waiting for its message.
                QSignalSpy ended(&commands, &RenderCommands::compileEnded);
                commands.CompileShader(doc);
                if (commands.Compiling())
                    QVERIFY(ended.wait(20000));
                break;
            }
            case Full:
                commands.setDialogHook([](TRenderForm& form) {
                    QTimer::singleShot(0, &form, [&form] { form.OKButton->click(); });
                });
                commands.FullRender(doc);
                break;
            }
        }
    };

private slots:
    void init() { startWithoutSettings(m_config.path()); }

    void quickRender_data() {
        QTest::addColumn<QStringList>("renderPrefs");
        QTest::addColumn<QStringList>("envVariables"); // besides BinPathEdit_Text
        QTest::addColumn<QStringList>("args");         // the file name follows
        QTest::addColumn<bool>("inDocumentFolder");
        QTest::addColumn<QString>("shaders");
        QTest::addColumn<QString>("home");
        QTest::newRow("no render settings: defaults")
            << QStringList{} << QStringList{}
            << QStringList{"-stat", "1", "1", "-d", "8", "-res", "320", "240"} << false
            << "SHADERS absent"
            << "HOME={tools}";
        QTest::newRow("DoDisplay No, radiosity, shader path and home")
            << QStringList{"DoDisplay=No", "Samples=-samples 2 2",
                           "Radiosity=-radio 50 -rsamples 2", "ResX=640", "ResY=480"}
            << QStringList{"ShaderPathEdit_Text=/s1:/my shaders", "HomePathEdit_Text=/home/bmrt"}
            << QStringList{"-stat",     "-samples", "2",    "2",   "-radio", "50",
                           "-rsamples", "2",        "-res", "640", "480"}
            << false << "SHADERS=/s1:/my shaders"
            << "HOME=/home/bmrt";
        QTest::newRow("ascii branch in the document folder, display dropped")
            << QStringList{"Type=-ascii", "DoDisplay=Yes"} << QStringList{}
            << QStringList{"-ascii", "-stat", "1", "1", "-res", "320", "240"} << true
            << "SHADERS absent"
            << "HOME={tools}";
        QTest::newRow("-ASCII is not the ascii branch")
            << QStringList{"Type=-ASCII"} << QStringList{"HomePathEdit_Text="}
            << QStringList{"-ASCII", "-stat", "1", "1", "-d", "8", "-res", "320", "240"} << false
            << "SHADERS absent"
            << "HOME absent";
    }
    void quickRender() {
        QFETCH(QStringList, renderPrefs);
        QFETCH(QStringList, envVariables);
        QFETCH(QStringList, args);
        QFETCH(bool, inDocumentFolder);
        QFETCH(QString, shaders);
        QFETCH(QString, home);
        Rig rig;
        writeSettings("RenderPrefs", renderPrefs);
        writeSettings("EnvVariables",
                      envVariables + QStringList{"BinPathEdit_Text=" + rig.fixture.toolDir()});
        QTemporaryDir elsewhere;
        rig.folder.set(elsewhere.path());
        const QString file = rig.fixture.path("my scenes/a $b `c`; \"d\".rib");
        FakeDocument doc(file);
        rig.run(Quick, &doc);
        QTRY_COMPARE(rig.monitor.outcomes.size(), 1);
        QCOMPARE(doc.saveCount, 1);
        QCOMPARE(rig.fixture.args("rendrib"), args + QStringList{file});
        QCOMPARE(rig.fixture.cwd("rendrib"),
                 canonical(inDocumentFolder ? rig.fixture.path("my scenes") : elsewhere.path()));
        QCOMPARE(rig.fixture.variable("rendrib", "SHADERS"), shaders);
        QCOMPARE(rig.fixture.variable("rendrib", "HOME"),
                 QString(home).replace("{tools}", rig.fixture.toolDir()));
        QCOMPARE(rig.commands.ToolDir(), rig.fixture.toolDir());
    }

    // A user of our tools who never picks a toolchain: the commands read the settings and leave
    // the file byte for byte as it was, and the tools get the commands they always got.
    void settingsOfAUserWhoNeverPicksAToolchain() {
        Rig rig;
        const QByteArray before =
            "; my settings\n[EnvVariables]\nBinPathEdit_Text=" + rig.fixture.toolDir().toUtf8() +
            "\nShaderPathEdit_Text=/s1;/s2\n\n[RenderPrefs]\n"
            "ResX=64\nResY=48\nDoDisplay=No\n";
        QDir().mkpath(QFileInfo(settingsFilePath()).absolutePath());
        {
            QFile file(settingsFilePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
        }
        FakeDocument scene(rig.fixture.path("my scenes/a.rib"));
        FakeDocument source(rig.fixture.path("my scenes/glow.sl"));
        rig.run(Quick, &scene);
        rig.run(OpenGL, &scene);
        rig.run(Compile, &source);
        QTRY_COMPARE(rig.monitor.outcomes.size(), 3);
        QCOMPARE(rig.fixture.args("rendrib"),
                 QStringList({"-stat", "1", "1", "-res", "64", "48", scene.caption}));
        QCOMPARE(rig.fixture.args("rgl"), QStringList({"-res", "64", "48", scene.caption}));
        QCOMPARE(rig.fixture.args("slc"), QStringList({source.caption}));
        QCOMPARE(rig.fixture.variable("slc", "SHADERS"), QStringLiteral("SHADERS=/s1;/s2"));
        QFile file(settingsFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    void openGLPreview() {
        Rig rig;
        writeSettings("RenderPrefs", {"ResX=64", "ResY=48", "DoDisplay=No"});
        writeSettings("EnvVariables", {"BinPathEdit_Text=" + rig.fixture.toolDir()});
        const QString file = rig.fixture.path("my scenes/a b.rib");
        FakeDocument doc(file);
        rig.run(OpenGL, &doc);
        QTRY_COMPARE(rig.monitor.outcomes.size(), 1);
        QCOMPARE(rig.fixture.args("rgl"), (QStringList{"-res", "64", "48", file}));
        QCOMPARE(rig.fixture.cwd("rgl"), canonical(rig.fixture.path("my scenes")));
        QCOMPARE(rig.monitor.texts.first(),
                 rig.fixture.toolDir() + "/rgl -res 64 48 \"" + file + "\"");
    }

    void nothingStarts_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("saves");
        QTest::addColumn<int>("expectedSaves");
        QTest::newRow("quick render, shader library")
            << int(Quick) << "shader library" << true << 0;
        QTest::newRow("OpenGL, shader library") << int(OpenGL) << "shader library" << true << 0;
        QTest::newRow("compile, shader library") << int(Compile) << "shader library" << true << 0;
        QTest::newRow("quick render, save cancelled") << int(Quick) << "untitled.rib" << false << 1;
        QTest::newRow("OpenGL, save cancelled") << int(OpenGL) << "untitled.rib" << false << 1;
        QTest::newRow("compile, save cancelled") << int(Compile) << "untitled.sl" << false << 1;
        QTest::newRow("full render, save cancelled") << int(Full) << "untitled.rib" << false << 1;
    }
    void nothingStarts() {
        QFETCH(int, command);
        QFETCH(QString, caption);
        QFETCH(bool, saves);
        QFETCH(int, expectedSaves);
        Rig rig;
        writeSettings("EnvVariables", {"BinPathEdit_Text=" + rig.fixture.toolDir()});
        FakeDocument doc(caption, saves);
        bool dialogShown = false;
        rig.commands.setDialogHook([&](TRenderForm&) { dialogShown = true; });
        if (command == Full)
            rig.commands.FullRender(&doc);
        else
            rig.run(Command(command), &doc);
        rig.run(Command(command), nullptr); // no active child
        QTest::qWait(50);
        QCOMPARE(doc.saveCount, expectedSaves);
        QVERIFY(!dialogShown);
        QVERIFY(rig.monitor.texts.isEmpty());
        QVERIFY(rig.reporter.messages.isEmpty());
        QCOMPARE(rig.commands.ToolDir(), QString());
    }

    void failedSaveStartsNothing() {
        Rig rig;
        FakeDocument doc(rig.fixture.path("a.rib"));
        doc.failSave = true;
        QVERIFY_THROWS_EXCEPTION(Error, rig.run(Quick, &doc));
        QVERIFY_THROWS_EXCEPTION(Error, rig.run(Compile, &doc));
        QVERIFY(rig.monitor.texts.isEmpty());
    }

    void rememberedToolDir() {
        Rig rig;
        rig.commands.setToolDir(rig.fixture.toolDir());
        FakeDocument doc(rig.fixture.path("my scenes/a.rib"));
        rig.run(OpenGL, &doc); // nothing stored: the remembered folder is used
        QTRY_COMPARE(rig.monitor.outcomes.size(), 1);
        QCOMPARE(rig.fixture.args("rgl").size(), 4);
        QCOMPARE(rig.fixture.variable("rgl", "HOME"), "HOME=" + rig.fixture.toolDir());

        ToolFixture second;
        writeSettings("EnvVariables", {"BinPathEdit_Text=" + second.toolDir()});
        rig.run(OpenGL, &doc);
        QTRY_COMPARE(rig.monitor.outcomes.size(), 2);
        QCOMPARE(rig.commands.ToolDir(), second.toolDir());
        QCOMPARE(second.args("rgl").size(), 4);
    }

    void compile_data() {
        QTest::addColumn<QString>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("exit 0") << "0"
                                << "Compilation complete";
        QTest::newRow("exit 1 is a failure")
            << "1"
            << "Compilation failed: slc exited with code 1. The compiler's messages are in the "
               "Tool output pane.";
    }
    void compile() {
        QFETCH(QString, exitCode);
        QFETCH(QString, message);
        Rig rig;
        rig.fixture.setFile("slc.exit", exitCode.toUtf8());
        writeSettings("EnvVariables", {"BinPathEdit_Text=" + rig.fixture.toolDir(),
                                       "ShaderPathEdit_Text=/shaders", "HomePathEdit_Text="});
        const QString file = rig.fixture.path("my scenes/glow it.sl");
        const QString ownCwd = QDir::currentPath();
        FakeDocument doc(file);
        rig.run(Compile, &doc);
        QCOMPARE(rig.reporter.messages, QStringList{message});
        QCOMPARE(rig.fixture.args("slc"), QStringList{file});
        QCOMPARE(rig.fixture.cwd("slc"), canonical(rig.fixture.path("my scenes")));
        QCOMPARE(rig.fixture.variable("slc", "SHADERS"), "SHADERS=/shaders");
        QCOMPARE(rig.fixture.variable("slc", "HOME"), "HOME absent");
        QCOMPARE(rig.monitor.texts, QStringList{rig.fixture.toolDir() + "/slc " + file});
        QCOMPARE(QDir::currentPath(), ownCwd);

        // The tools stay in the shader's folder: a quick render runs there.
        FakeDocument scene(rig.fixture.path("elsewhere.rib"));
        rig.run(Quick, &scene);
        QTRY_COMPARE(rig.monitor.outcomes.size(), 2);
        QCOMPARE(rig.fixture.cwd("rendrib"), canonical(rig.fixture.path("my scenes")));
    }

    // A compile returns at once; a second while it runs is refused and saves nothing; Cancel
    // ends the first.
    void secondCompileIsRefused() {
        Rig rig;
        rig.launcher.setKillDelay(50);
        rig.fixture.setFile("slc.hang", "");
        writeSettings("EnvVariables", {"BinPathEdit_Text=" + rig.fixture.toolDir()});
        FakeDocument doc(rig.fixture.path("my scenes/glow.sl"));
        QSignalSpy ended(&rig.commands, &RenderCommands::compileEnded);
        rig.commands.CompileShader(&doc);
        QVERIFY(rig.commands.Compiling());
        rig.commands.CompileShader(&doc);
        QCOMPARE(doc.saveCount, 1);
        QCOMPARE(rig.reporter.status,
                 QStringList{"slc is still compiling: wait for it, or cancel it."});
        rig.commands.Compiling()->cancel();
        QVERIFY(ended.wait(20000));
        QCOMPARE(rig.reporter.status.last(), "Compilation cancelled");
        QVERIFY(rig.reporter.messages.isEmpty());
        QCOMPARE(rig.monitor.texts.size(), 1);
        QVERIFY(!rig.commands.Compiling());
    }

    void compileProblems_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QString>("status");
        QTest::newRow("folder missing") << "gone/glow.sl" << true << "";
        QTest::newRow("a file where the folder should be") << "plain/glow.sl" << true << "";
        QTest::newRow("compiler missing")
            << "my scenes/glow.sl" << false << "Could not start slc: ";
    }
    void compileProblems() {
        QFETCH(QString, file);
        QFETCH(bool, throws);
        QFETCH(QString, status);
        Rig rig;
        rig.fixture.setFile("plain", "");
        QFile::remove(rig.fixture.path("slc"));
        writeSettings("EnvVariables", {"BinPathEdit_Text=" + rig.fixture.toolDir()});
        FakeDocument doc(rig.fixture.path(file));
        if (throws) {
            QVERIFY_THROWS_EXCEPTION(Error, rig.run(Compile, &doc));
            QVERIFY(rig.monitor.texts.isEmpty());
        } else {
            rig.run(Compile, &doc);
            QCOMPARE(rig.reporter.status.size(), 1);
            QVERIFY2(rig.reporter.status[0].startsWith(status), qPrintable(rig.reporter.status[0]));
        }
        QVERIFY(rig.reporter.messages.isEmpty());
    }

    // A relative tool folder is the program's: a shader folder that ships its own bin/slc does
    // not get it run.
    void relativeToolFolderIsNotTheDocumentsOwn() {
        Rig rig;
        QVERIFY(QDir(rig.fixture.path("my scenes")).mkpath("bin"));
        const QString own = rig.fixture.path("my scenes/bin/slc");
        QVERIFY(QFile::copy(rig.fixture.path("slc"), own));
        writeSettings("EnvVariables", {"BinPathEdit_Text=bin"});
        FakeDocument doc(rig.fixture.path("my scenes/glow.sl"));
        rig.run(Compile, &doc);
        QVERIFY(!QFile::exists(own + ".record"));
        QCOMPARE(rig.monitor.texts,
                 QStringList{QCoreApplication::applicationDirPath() + "/bin/slc " +
                             rig.fixture.path("my scenes/glow.sl")});
        QCOMPARE(rig.reporter.status.size(), 1);
        QVERIFY2(rig.reporter.status[0].startsWith("Could not start slc: "),
                 qPrintable(rig.reporter.status[0]));
    }

    // A document named like an option reaches the compiler as a file.
    void nameStartingWithDashIsAFile() {
        Rig rig;
        writeSettings("EnvVariables", {"BinPathEdit_Text=" + rig.fixture.toolDir()});
        const QString ownCwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(rig.fixture.path("my scenes")));
        FakeDocument doc("-o.sl");
        rig.run(Compile, &doc);
        QDir::setCurrent(ownCwd);
        QCOMPARE(rig.fixture.args("slc"), QStringList{"./-o.sl"});
    }

    void standInCompiler_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("errorLine");
        QTest::addColumn<QString>("toolchain"); // empty: never picked
        QTest::newRow("compiles") << QByteArray("surface glow()\r\n{\r\n  Ci = Cs;\r\n}\r\n")
                                  << "Compilation complete" << 0 << "";
        QTest::newRow("syntax error")
            << QByteArray("surface glow(\r\n{\r\n  Ci = ;\r\n")
            << "Compilation failed: slc exited with code 1. The compiler's messages are in the "
               "Tool output pane."
            << 2 << "";
        // The BMRT-compatible toolchain picked in the preferences: the same as never picked.
        QTest::newRow("syntax error, BMRT-compatible toolchain picked")
            << QByteArray("surface glow(\r\n{\r\n  Ci = ;\r\n")
            << "Compilation failed: slc exited with code 1. The compiler's messages are in the "
               "Tool output pane."
            << 2 << "bmrt";
    }
    void standInCompiler() {
        QFETCH(QByteArray, source);
        QFETCH(QString, message);
        QFETCH(int, errorLine);
        QFETCH(QString, toolchain);
        Rig rig;
        ToolOutputPane pane;
        rig.launcher.setMonitor(&pane);
        writeSettings("EnvVariables", {"BinPathEdit_Text=" LUMENFOLD_TOOLS_DIR});
        if (!toolchain.isEmpty())
            writeSettings("EnvVariables", {"ToolchainCB_Text=" + toolchain});
        const QString file = rig.fixture.path("my scenes/glow.sl");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(source);
        f.close();
        FakeDocument doc(file);
        rig.run(Compile, &doc);
        QCOMPARE(rig.reporter.messages, QStringList{message});
        QCOMPARE(QFile::exists(rig.fixture.path("my scenes/glow.slc")), errorLine == 0);
        if (errorLine == 0)
            return;
        QSignalSpy open(&pane, &ToolOutputPane::openDocumentRequested);
        bool activated = false;
        for (QTextBlock b = pane.view()->document()->begin(); b.isValid() && !activated;
             b = b.next())
            activated = pane.activateLine(b.blockNumber());
        QVERIFY2(activated, qPrintable(pane.text()));
        QCOMPARE(open[0][0].toString(), file);
        QCOMPARE(open[0][1].toInt(), errorLine);
    }

    void standInAsciiRender() {
        Rig rig;
        ToolOutputPane pane;
        rig.launcher.setMonitor(&pane);
        writeSettings("EnvVariables", {"BinPathEdit_Text=" LUMENFOLD_TOOLS_DIR});
        writeSettings("RenderPrefs", {"Type=-ascii", "Samples=-samples 1 1", "ResX=40", "ResY=20",
                                      "Radiosity=-radio 50 -rsamples 2"});
        const QString scene = rig.fixture.path("my scenes/sphere $1.rib");
        QVERIFY(QFile::copy(LUMENFOLD_SOURCE_DIR "/examples/scenes/preview-sphere.rib", scene));
        FakeDocument doc(scene);
        rig.run(Quick, &doc);
        QTRY_VERIFY_WITH_TIMEOUT(pane.text().contains("Finished with exit code 0"), 20000);
        // The image, 20 lines of text, arrived in the pane.
        QVERIFY2(pane.view()->document()->blockCount() > 20, qPrintable(pane.text()));
        QVERIFY(rig.reporter.status.isEmpty());
    }

    void renderFailedStartIsReported_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("tool");
        QTest::newRow("quick render") << int(Quick) << "rendrib";
        QTest::newRow("OpenGL preview") << int(OpenGL) << "rgl";
        QTest::newRow("full render") << int(Full) << "rendrib";
    }
    void renderFailedStartIsReported() {
        QFETCH(int, command);
        QFETCH(QString, tool);
        Rig rig;
        QFile::remove(rig.fixture.path(tool));
        writeSettings("EnvVariables", {"BinPathEdit_Text=" + rig.fixture.toolDir()});
        FakeDocument doc(rig.fixture.path("my scenes/a.rib"));
        rig.run(Command(command), &doc);
        QTRY_COMPARE(rig.reporter.status.size(), 1);
        QVERIFY2(rig.reporter.status[0].startsWith("Could not start " + tool + ": "),
                 qPrintable(rig.reporter.status[0]));
    }

    // A renderer that prints an error line and exits 0 has failed (the profile's error pattern
    // decides); one that finds no window display renders to the scene's own display instead.
    void errorLinesAndTheScreenFallback_data() {
        QTest::addColumn<QString>("toolchain");
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QStringList>("fallbackArgs"); // empty: no fallback; the file follows
        const QStringList toFile{"-res", "320", "240", "--option=PixelSamples 1 1"};
        QTest::newRow("aqsis F5 without piqsl: failed, then rendered to the file")
            << "aqsis" << int(Quick) << QByteArray("WARNING: x\npiqsl executable not found\n")
            << true << toFile;
        QTest::newRow("aqsis F6 without piqsl, no line end")
            << "aqsis" << int(OpenGL) << QByteArray("piqsl executable not found") << true << toFile;
        QTest::newRow("aqsis missing shader: failed, nothing else runs")
            << "aqsis" << int(Quick) << QByteArray("ERROR: Shader \"ambientlight\" not found\n")
            << true << QStringList{};
        QTest::newRow("aqsis, nothing wrong")
            << "aqsis" << int(Quick) << QByteArray("INFO: done\n") << false << QStringList{};
        QTest::newRow("our tools decide by the exit code alone")
            << "bmrt" << int(Quick) << QByteArray("ERROR: only words\n") << false << QStringList{};
    }
    void errorLinesAndTheScreenFallback() {
        QFETCH(QString, toolchain);
        QFETCH(int, command);
        QFETCH(QByteArray, printed);
        QFETCH(bool, failed);
        QFETCH(QStringList, fallbackArgs);
        Rig rig;
        const ToolchainProfile& profile = *ToolchainCatalog::builtIn().find(toolchain);
        const QString tool =
            QDir(
                ExpandCommand(command == OpenGL ? profile.preview : profile.window, {}, {}).program)
                .dirName();
        rig.fixture.writeTool(tool);
        rig.fixture.setFile(tool + ".stdout", printed);
        writeSettings("EnvVariables", {"BinPathEdit_Text=" + rig.fixture.toolDir(),
                                       "ToolchainCB_Text=" + toolchain,
                                       "HomePathEdit_Text=/home/render"});
        writeSettings("RenderPrefs", {"DoDisplay=Yes"});
        FakeDocument doc(rig.fixture.path("my scenes/a.rib"));
        rig.run(Command(command), &doc);
        const int runs = fallbackArgs.isEmpty() ? 1 : 2;
        QTRY_COMPARE(rig.monitor.outcomes.size(), runs);
        QCOMPARE(rig.monitor.texts.size(), runs);

        QCOMPARE(rig.monitor.outcomes.first().exitCode, 0);
        QCOMPARE(rig.monitor.outcomes.first().failed(), failed);
        if (!fallbackArgs.isEmpty()) {
            QCOMPARE(rig.fixture.args(tool), fallbackArgs + QStringList{doc.caption});
            // The second run has the first one's environment.
            QCOMPARE(rig.fixture.variable(tool, "HOME"), "HOME=/home/render");
            QVERIFY(rig.reporter.status.join('|').contains("no window display"));
        }
    }

    void fullRender_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("field");
        QTest::newRow("document") << "{dir}/my scenes/a.rib"
                                  << "{dir}/my scenes/a.rib";
        QTest::newRow("shader library: empty file field") << "shader library"
                                                          << "";
    }
    void fullRender() {
        QFETCH(QString, caption);
        QFETCH(QString, field);
        Rig rig;
        caption.replace("{dir}", rig.fixture.toolDir());
        field.replace("{dir}", rig.fixture.toolDir());
        writeSettings("EnvVariables", {"BinPathEdit_Text=" + rig.fixture.toolDir()});
        FakeDocument doc(caption);
        QString seen;
        rig.commands.setDialogHook([&](TRenderForm& form) {
            seen = form.FileNameEdit->text();
            QTimer::singleShot(0, &form, [&form] { form.CancelButton->click(); });
        });
        rig.commands.FullRender(&doc);
        QCOMPARE(seen, field);
        QCOMPARE(doc.saveCount, caption == "shader library" ? 0 : 1);
        QVERIFY(!SettingsStore().SectionExists("RenderPrefs"));

        if (field.isEmpty())
            return;
        rig.run(Full, &doc);
        QTRY_COMPARE(rig.monitor.outcomes.size(), 1);
        QCOMPARE(rig.fixture.args("rendrib"),
                 (QStringList{"-ascii", "-stat", "-samples", "1", "1", "-radio", "50", "-rsamples",
                              "2", "-res", "320", "240", field}));
        QCOMPARE(rig.fixture.cwd("rendrib"), canonical(rig.fixture.path("my scenes")));
        // The stored -ascii makes the next quick render an ascii one as well.
        rig.run(Quick, &doc);
        QTRY_COMPARE(rig.monitor.outcomes.size(), 2);
        QCOMPARE(rig.fixture.args("rendrib").first(), "-ascii");
    }
};

QTEST_MAIN(TestRenderCommands)
#include "tst_rendercommands.moc"
