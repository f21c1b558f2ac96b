#include "CommandText.h"
#include "SettingsStore.h"
#include "TestFiles.h"
#include "TestSettings.h"
#include "ToolAvailability.h"
#include "ToolEnvironment.h"
#include "ToolOutputLines.h"
#include "ToolSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lumenfold;
using namespace lumenfold::testsupport;

namespace {

RenderSettings renderSettings(const QString& type, const QString& samples, const QString& doDisplay,
                              const QString& display, const QString& radiosity, const QString& x,
                              const QString& y) {
    RenderSettings s;
    s.Type = type;
    s.Samples = samples;
    s.DoDisplay = doDisplay;
    s.Display = display;
    s.Radiosity = radiosity;
    s.ResX = x;
    s.ResY = y;
    return s;
}

} // namespace

class TestCommandText : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_config;

private slots:
    void init() { startWithoutSettings(m_config.path()); }

    void quickRender_data() {
        QTest::addColumn<QString>("toolDir");
        QTest::addColumn<RenderSettings>("render");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("workingDirectory");
        const QString file = QStringLiteral("/scenes/a.rib");
        QTest::newRow("no stored settings")
            << "/opt/bmrt/bin" << RenderSettings() << file
            << "/opt/bmrt/bin/rendrib  -stat 1 1 -d 8  -res 320 240 \"/scenes/a.rib\""
            << QStringList{"-stat", "1", "1", "-d", "8", "-res", "320", "240", file} << "";
        QTest::newRow("example: samples 2 2, display 8")
            << "/opt/bmrt/bin" << renderSettings("", "-samples 2 2", "Yes", "8", "", "320", "240")
            << file
            << "/opt/bmrt/bin/rendrib  -stat -samples 2 2 -d 8  -res 320 240 \"/scenes/a.rib\""
            << QStringList{"-stat", "-samples", "2", "2", "-d", "8", "-res", "320", "240", file}
            << "";
        QTest::newRow("DoDisplay No drops the display part")
            << "/opt/bmrt/bin"
            << renderSettings("", "-samples 2 2", "No", "8", "-radio 50 -rsamples 2", "640", "480")
            << file
            << "/opt/bmrt/bin/rendrib  -stat -samples 2 2 -radio 50 -rsamples 2 -res 640 480 "
               "\"/scenes/a.rib\""
            << QStringList{"-stat",     "-samples", "2",    "2",   "-radio", "50",
                           "-rsamples", "2",        "-res", "640", "480",    file}
            << "";
        QTest::newRow("DoDisplay is compared exactly")
            << "/b" << renderSettings("", "1 1", "no", "4", "", "1", "2") << file
            << "/b/rendrib  -stat 1 1 -d 4  -res 1 2 \"/scenes/a.rib\""
            << QStringList{"-stat", "1", "1", "-d", "4", "-res", "1", "2", file} << "";
        QTest::newRow("ascii: no display part, document folder")
            << "/opt/bmrt/bin" << renderSettings("-ascii", "1 1", "Yes", "8", "", "320", "240")
            << file << "/opt/bmrt/bin/rendrib -ascii -stat 1 1  -res 320 240 \"/scenes/a.rib\""
            << QStringList{"-ascii", "-stat", "1", "1", "-res", "320", "240", file} << "/scenes/";
        QTest::newRow("-ASCII is not the ascii branch")
            << "/opt/bmrt/bin" << renderSettings("-ASCII", "1 1", "Yes", "8", "", "320", "240")
            << file << "/opt/bmrt/bin/rendrib -ASCII -stat 1 1 -d 8  -res 320 240 \"/scenes/a.rib\""
            << QStringList{"-ASCII", "-stat", "1", "1", "-d", "8", "-res", "320", "240", file}
            << "";
        QTest::newRow("empty tool folder: bare name on PATH")
            << "" << RenderSettings() << file
            << "rendrib  -stat 1 1 -d 8  -res 320 240 \"/scenes/a.rib\""
            << QStringList{"-stat", "1", "1", "-d", "8", "-res", "320", "240", file} << "";
        const QString odd = QStringLiteral("/my scenes/a \"b\" $x;`y`.rib");
        QTest::newRow("file name with blanks and shell characters is one argument")
            << "/opt/bmrt/bin/" << renderSettings("-ascii", "1 1", "Yes", "8", "", "320", "240")
            << odd << "/opt/bmrt/bin/rendrib -ascii -stat 1 1  -res 320 240 \"" + odd + "\""
            << QStringList{"-ascii", "-stat", "1", "1", "-res", "320", "240", odd} << "/my scenes/";
        QTest::newRow("a name starting with - is no option")
            << "/opt/bmrt/bin" << RenderSettings() << "-o.rib"
            << "/opt/bmrt/bin/rendrib  -stat 1 1 -d 8  -res 320 240 \"./-o.rib\""
            << QStringList{"-stat", "1", "1", "-d", "8", "-res", "320", "240", "./-o.rib"} << "";
    }
    void quickRender() {
        QFETCH(QString, toolDir);
        QFETCH(RenderSettings, render);
        QFETCH(QString, file);
        QFETCH(QString, text);
        QFETCH(QStringList, args);
        QFETCH(QString, workingDirectory);
        const ToolCommand command = QuickRenderCommand(ToolSettings{toolDir, {}, {}}, render, file);
        QCOMPARE(command.text, text);
        QCOMPARE(command.arguments, args);
        QCOMPARE(command.workingDirectory, workingDirectory);
        QCOMPARE(command.program, toolDir.isEmpty() ? QStringLiteral("rendrib")
                                                    : QDir::cleanPath(toolDir) + "/rendrib");
    }

    void fullRender_data() {
        QTest::addColumn<RenderSettings>("render");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("workingDirectory");
        QTest::newRow("example: 640x480, every 8th line, radiosity, fixed 2 2")
            << renderSettings("", "-samples 2 2", "Yes", "8", "-radio 50 -rsamples 2", "640", "480")
            << "/scenes/a.rib"
            << "/opt/bmrt/bin/rendrib  -stat -samples 2 2 -d 8 -radio 50 -rsamples 2 -res 640 480 "
               "\"/scenes/a.rib\""
            << "/scenes/";
        QTest::newRow("render to screen off: one blank before radiosity")
            << renderSettings("", "-var 1 1 4", "No", "8", "-radio 5 -rsamples 1", "1", "2")
            << "/scenes/b.rib"
            << "/opt/bmrt/bin/rendrib  -stat -var 1 1 4 -radio 5 -rsamples 1 -res 1 2 "
               "\"/scenes/b.rib\""
            << "/scenes/";
        QTest::newRow("ascii drops the display part")
            << renderSettings("-ascii", "1 1", "Yes", "4", "", "320", "240") << "/x/c.rib"
            << "/opt/bmrt/bin/rendrib -ascii -stat 1 1  -res 320 240 \"/x/c.rib\""
            << "/x/";
        QTest::newRow("file without folder: no working directory")
            << renderSettings("", "1 1", "Yes", "4", "", "320", "240") << "c.rib"
            << "/opt/bmrt/bin/rendrib  -stat 1 1 -d 4  -res 320 240 \"c.rib\""
            << "";
    }
    void fullRender() {
        QFETCH(RenderSettings, render);
        QFETCH(QString, file);
        QFETCH(QString, text);
        QFETCH(QString, workingDirectory);
        const ToolCommand command =
            FullRenderCommand(ToolSettings{"/opt/bmrt/bin", {}, {}}, render, file);
        QCOMPARE(command.text, text);
        QCOMPARE(command.workingDirectory, workingDirectory);
        QCOMPARE(command.arguments.last(), file);
        QCOMPARE(command.arguments.mid(0, command.arguments.size() - 1).join(' '),
                 text.mid(text.indexOf(' ') + 1, text.lastIndexOf(" \"") - text.indexOf(' ') - 1)
                     .simplified());
    }

    void previewAndCompile() {
        const ToolSettings tools{"/opt/bmrt/bin", {}, {}};
        const QString file = QStringLiteral("/my shaders/glow.sl");
        const ToolCommand rgl = OpenGLPreviewCommand(tools, RenderSettings(), file);
        QCOMPARE(rgl.text, "/opt/bmrt/bin/rgl -res 320 240 \"/my shaders/glow.sl\"");
        QCOMPARE(rgl.arguments, (QStringList{"-res", "320", "240", file}));
        QCOMPARE(rgl.workingDirectory, "/my shaders/");
        const ToolCommand slc = CompileCommand(tools, file);
        QCOMPARE(slc.text, "/opt/bmrt/bin/slc /my shaders/glow.sl");
        QCOMPARE(slc.program, "/opt/bmrt/bin/slc");
        QCOMPARE(slc.arguments, QStringList{file});
        QCOMPARE(slc.workingDirectory, "/my shaders/");
        const ToolCommand option = CompileCommand(tools, "-o.sl");
        QCOMPARE(option.arguments, QStringList{"./-o.sl"});
        QCOMPARE(option.text, "/opt/bmrt/bin/slc ./-o.sl");
    }

    // A relative tool folder is the program's, made absolute before any tool starts in a
    // document's folder.
    void relativeToolFolder() {
        const QString own = QCoreApplication::applicationDirPath();
        const ToolSettings tools{"bin", {}, {}};
        QCOMPARE(CompileCommand(tools, "/s/a.sl").program, own + "/bin/slc");
        QCOMPARE(OpenGLPreviewCommand(tools, RenderSettings(), "/s/a.rib").program,
                 own + "/bin/rgl");
        QCOMPARE(ToolProgram("../tools/", "rendrib"),
                 QDir(own).absoluteFilePath("../tools/") + "rendrib");
        QCOMPARE(ToolProgram("", "rendrib"), "rendrib");
    }

    void readToolSettings_data() {
        QTest::addColumn<QStringList>("stored"); // name=value lines of EnvVariables
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QStringList>("expected"); // ToolDir, ShaderPath, HomeDir
        QTest::newRow("nothing stored, no previous")
            << QStringList{} << "" << QStringList{"", "", ""};
        QTest::newRow("nothing stored: remembered tool folder, home follows")
            << QStringList{} << "/remembered" << QStringList{"/remembered", "", "/remembered"};
        QTest::newRow("home absent follows the tool folder")
            << QStringList{"BinPathEdit_Text=/opt/bmrt/bin"} << "/remembered"
            << QStringList{"/opt/bmrt/bin", "", "/opt/bmrt/bin"};
        QTest::newRow("all stored")
            << QStringList{"BinPathEdit_Text=/b", "ShaderPathEdit_Text=/s1;/s2",
                           "HomePathEdit_Text=/h"}
            << "/remembered" << QStringList{"/b", "/s1;/s2", "/h"};
        QTest::newRow("stored empty texts win over defaults")
            << QStringList{"BinPathEdit_Text=", "HomePathEdit_Text="} << "/remembered"
            << QStringList{"", "", ""};
    }
    void readToolSettings() {
        QFETCH(QStringList, stored);
        QFETCH(QString, previous);
        QFETCH(QStringList, expected);
        {
            SettingsStore store;
            for (const QString& line : stored)
                store.WriteString("EnvVariables", line.section('=', 0, 0), line.section('=', 1));
        }
        const ToolSettings tools = ReadToolSettings(previous);
        QCOMPARE((QStringList{tools.ToolDir, tools.ShaderPath, tools.HomeDir}), expected);
    }

    void readRenderSettingsDefaults() {
        SettingsStore store;
        const RenderSettings s = ReadRenderSettings(store);
        QCOMPARE(
            (QStringList{s.ResX, s.ResY, s.Type, s.Display, s.Radiosity, s.Samples, s.DoDisplay}),
            (QStringList{"320", "240", "", "8", "", "1 1", "Yes"}));
    }

    void parseFileLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("line");
        QTest::newRow("absolute") << "/s/glow.sl:12: syntax error"
                                  << "/s/glow.sl" << 12;
        QTest::newRow("relative to the tool's folder") << "glow.sl:3: undeclared"
                                                       << "/work/glow.sl" << 3;
        QTest::newRow("line and column") << "a b.sl:7:5: warning"
                                         << "/work/a b.sl" << 7;
        QTest::newRow("colon in the name") << "x:y.sl:9: e"
                                           << "/work/x:y.sl" << 9;
        QTest::newRow("no line number") << "glow.sl: cannot open"
                                        << "" << 0;
        QTest::newRow("line 0") << "glow.sl:0: e"
                                << "" << 0;
        QTest::newRow("plain text") << "Rendering 50%"
                                    << "" << 0;
        QTest::newRow("no file") << ":12: e"
                                 << "" << 0;
    }
    void parseFileLine() {
        QFETCH(QString, text);
        QFETCH(QString, file);
        QFETCH(int, line);
        const auto ref = ParseFileLine(text, "/work");
        QCOMPARE(ref.has_value(), !file.isEmpty());
        if (ref) {
            QCOMPARE(ref->filePath, file);
            QCOMPARE(ref->line, line);
        }
    }

    // A name with ":NUMBER:" in it: the longest name of an existing file, with its number.
    void parseFileLineWithColons_data() {
        QTest::addColumn<QStringList>("files"); // made below the tool's folder
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("line");
        const QString text = "notes/t:3:x.sl:6: message";
        QTest::newRow("both exist: the longer")
            << QStringList{"notes/t", "notes/t:3:x.sl"} << "notes/t:3:x.sl" << 6;
        QTest::newRow("only the longer exists")
            << QStringList{"notes/t:3:x.sl"} << "notes/t:3:x.sl" << 6;
        QTest::newRow("only the shorter exists") << QStringList{"notes/t"} << "notes/t" << 3;
        QTest::newRow("none exists: the shorter") << QStringList{} << "notes/t" << 3;
        QTest::newRow("a folder is no file") << QStringList{"notes/t:3:x.sl/a"} << "notes/t" << 3;
    }
    void parseFileLineWithColons() {
        QFETCH(QStringList, files);
        QFETCH(QString, file);
        QFETCH(int, line);
        QTemporaryDir dir;
        for (const QString& name : files)
            replaceFile(dir.filePath(name), "Surface \"plastic\"\n");
        const auto ref = ParseFileLine("notes/t:3:x.sl:6: message", dir.path());
        QVERIFY(ref);
        QCOMPARE(ref->filePath, dir.filePath(file));
        QCOMPARE(ref->line, line);
    }

    void toolLineKinds_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("fromStderr");
        QTest::addColumn<int>("kind");
        const int plain = int(ToolLineKind::Plain), note = int(ToolLineKind::Note),
                  warning = int(ToolLineKind::Warning), error = int(ToolLineKind::Error);
        QTest::newRow("aqsis parse error")
            << "ERROR: Parse error at a.rib:3 (col 2)" << true << error;
        QTest::newRow("time-stamped warning") << "09:00:01 WARNING: no light" << true << warning;
        QTest::newRow("inspector error on stdout")
            << "ERROR - could not read shader file" << false << error;
        QTest::newRow("ImageMagick warning")
            << "convert: Unknown field with tag 292 `TIFFReadDirectory' @ "
               "warning/tiff.c/TIFFWarnings/1032."
            << true << warning;
        QTest::newRow("ImageMagick error")
            << "convert: unable to open image 'x': No such file @ error/blob.c/OpenBlob/2924."
            << true << error;
        QTest::newRow("program warning")
            << "rendrib: warning: -d is ignored with -ascii" << true << warning;
        QTest::newRow("file note, blank in path")
            << "/home/a b/x.rib: note: the stream has no WorldBegin/WorldEnd" << true << note;
        QTest::newRow("file and column") << "x.sl:3:7: unexpected ')'" << true << error;
        QTest::newRow("inspector's file line") << "slctell: /p/x.slc:3: bad type" << true << error;
        QTest::newRow("program: message on stdout") << "rendrib: cannot read" << false << plain;
        QTest::newRow("usage line") << "Usage: slc FILE.sl [FILE.sl ...]" << true << plain;
        QTest::newRow("option help") << "  -stat   statistics on standard error" << true << plain;
        QTest::newRow("statistics") << "  time:             0.003 s" << true << plain;
        QTest::newRow("text picture") << ".:-=+*#%@ @@::" << false << plain;
        QTest::newRow("word error in a sentence") << "Wrote error.tif" << true << plain;
    }
    void toolLineKinds() {
        QFETCH(QString, line);
        QFETCH(bool, fromStderr);
        QFETCH(int, kind);
        QCOMPARE(int(ClassifyToolLine(line, fromStderr)), kind);
    }

    void missingTools_data() {
        QTest::addColumn<QStringList>("present"); // executable files in the tool folder
        QTest::addColumn<bool>("folderSet");
        QTest::addColumn<QString>("text"); // {dir}: the tool folder
        QTest::newRow("all there") << QStringList{"rendrib", "rgl", "slc", "slctell"} << true << "";
        QTest::newRow("two missing")
            << QStringList{"rendrib", "slc"} << true
            << "rgl and slctell not found (not in the tool folder {dir}). Set the tool folder in "
               "Tools > Preferences.";
        QTest::newRow("a folder where a tool should be")
            << QStringList{"rgl", "slc", "slctell", "rendrib/"} << true
            << "rendrib not found (not in the tool folder {dir}). Set the tool folder in Tools > "
               "Preferences.";
        QTest::newRow("no folder, not on the PATH")
            << QStringList{} << false
            << "rendrib, rgl, slc and slctell not found (no tool folder is set and the PATH does "
               "not hold them). Set the tool folder in Tools > Preferences.";
    }
    void missingTools() {
        QFETCH(QStringList, present);
        QFETCH(bool, folderSet);
        QFETCH(QString, text);
        QTemporaryDir dir;
        for (const QString& name : present) {
            if (name.endsWith('/')) {
                QVERIFY(QDir(dir.path()).mkpath(name));
                continue;
            }
            QFile tool(dir.filePath(name));
            QVERIFY(tool.open(QIODevice::WriteOnly));
            tool.write("#!/bin/sh\n");
            tool.close();
            tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QByteArray("/nonexistent"));
        const QString toolDir = folderSet ? dir.path() : QString();
        const QStringList missing = MissingTools(toolDir);
        qputenv("PATH", path);
        QCOMPARE(MissingToolsText(toolDir, missing), QString(text).replace("{dir}", dir.path()));
        // The short note for the status bar leaves out where they were looked for.
        QCOMPARE(MissingToolsNote(missing),
                 text.isEmpty() ? QString()
                                : text.section(" (", 0, 0) +
                                      ". Set the tool folder in Tools > Preferences.");
    }

    void sampleToolFolderBesideTheProgram() {
        QTemporaryDir build;
        QVERIFY(QDir(build.path()).mkpath("app"));
        QVERIFY(QDir(build.path()).mkpath("tools"));
        const QString program = build.filePath("app");
        QCOMPARE(SampleToolFolder(program), QString());
        QFile rendrib(build.filePath("tools/rendrib"));
        QVERIFY(rendrib.open(QIODevice::WriteOnly));
        rendrib.close();
        QCOMPARE(SampleToolFolder(program), QString()); // not executable: not a tool
        rendrib.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        QCOMPARE(SampleToolFolder(program), build.filePath("tools"));
    }
};

QTEST_GUILESS_MAIN(TestCommandText)
#include "tst_commandtext.moc"
