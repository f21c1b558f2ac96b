#include "CommandText.h"
#include "Error.h"
#include "ShaderInfoCommand.h"
#include "SmallDisk.h"
#include "ToolEnvironment.h"
#include "ToolFixture.h"
#include "ToolchainProfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lumenfold;
using lumenfold::testsupport::SmallDisk;

namespace {

RenderSettings sampleRender(const QString& doDisplay) {
    RenderSettings s;
    s.Samples = QStringLiteral("-samples 2 2");
    s.DoDisplay = doDisplay;
    s.Display = QStringLiteral("8");
    s.ResX = QStringLiteral("320");
    s.ResY = QStringLiteral("240");
    return s;
}

// The commands of a profile, by the names of the table below.
ToolCommand commandOf(const QString& which, const ToolSettings& tools, const QString& scene,
                      const QString& source, const QString& shader, const QString& temp) {
    if (which == u"render")
        return QuickRenderCommand(tools, sampleRender(QStringLiteral("No")), scene, temp);
    if (which == u"window")
        return QuickRenderCommand(tools, sampleRender(QStringLiteral("Yes")), scene, temp);
    if (which == u"preview")
        return OpenGLPreviewCommand(tools, sampleRender(QStringLiteral("Yes")), scene, temp);
    if (which == u"compile")
        return CompileCommand(tools, source);
    return ShaderInfoCommand(ProfileOf(tools), tools.ToolDir, shader, temp,
                             QDir(temp).filePath(QStringLiteral("shadinfo")));
}

QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestToolchainProfile : public QObject {
    Q_OBJECT

private slots:
    void builtInProfiles() {
        const ToolchainCatalog& catalog = ToolchainCatalog::builtIn();
        QStringList ids;
        for (const ToolchainProfile& p : catalog.profiles())
            ids << p.id;
        QCOMPARE(ids, QStringList({"bmrt", "aqsis", "pixie", "3delight", "prman"}));
        QCOMPARE(catalog.profileOrDefault(QString()).id, kDefaultToolchain);
        QCOMPARE(catalog.profileOrDefault(QStringLiteral("renderman-9000")).id, kDefaultToolchain);
        QCOMPARE(catalog.find(QStringLiteral("bmrt"))->programs(),
                 QStringList({"rendrib", "rgl", "slc", "slctell"}));
        QCOMPARE(catalog.find(QStringLiteral("aqsis"))->compiledExtension, ".slx");
    }

    // Every command of every profile, started for real: recording fixture programs named as the
    // toolchain's write the arguments, folder and shader path variable they were given.
    // FILE, SOURCE, SHADER, FOLDER and PREAMBLE stand for the paths of the run.
    void commandsReachTheTools_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("which");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("variable");

        // Kept as stored for our tools.
        const QString shaders = "SHADERS=/s/a;;/s/b;";
        QTest::newRow("bmrt render")
            << "bmrt"
            << "render" << QStringList{"-stat", "-samples", "2", "2", "-res", "320", "240", "FILE"}
            << shaders;
        QTest::newRow("bmrt window")
            << "bmrt"
            << "window"
            << QStringList{"-stat", "-samples", "2", "2", "-d", "8", "-res", "320", "240", "FILE"}
            << shaders;
        QTest::newRow("bmrt preview")
            << "bmrt"
            << "preview" << QStringList{"-res", "320", "240", "FILE"} << shaders;
        QTest::newRow("bmrt compile") << "bmrt"
                                      << "compile" << QStringList{"SOURCE"} << shaders;
        QTest::newRow("bmrt inspect") << "bmrt"
                                      << "inspect" << QStringList{"SHADER"} << shaders;

        // Each renderer keeps its own folders after the user's: the profile's mark ends the path.
        const QString aqsis = "AQSIS_SHADER_PATH=/s/a:/s/b:&";
        QTest::newRow("aqsis render")
            << "aqsis"
            << "render" << QStringList{"-res", "320", "240", "--option=PixelSamples 2 2", "FILE"}
            << aqsis;
        QTest::newRow("aqsis window")
            << "aqsis"
            << "window"
            << QStringList{"-fb", "-res", "320", "240", "--option=PixelSamples 2 2", "FILE"}
            << aqsis;
        QTest::newRow("aqsis preview")
            << "aqsis"
            << "preview" << QStringList{"-fb", "-res", "320", "240", "FILE"} << aqsis;
        QTest::newRow("aqsis compile") << "aqsis"
                                       << "compile" << QStringList{"SOURCE"} << aqsis;
        QTest::newRow("aqsis inspect") << "aqsis"
                                       << "inspect" << QStringList{"SHADER"} << aqsis;

        // Pixie searches its own folders before SHADERS anyway.
        const QString pixie = "SHADERS=/s/a:/s/b";
        QTest::newRow("pixie render") << "pixie"
                                      << "render" << QStringList{"PREAMBLE", "FILE"} << pixie;
        QTest::newRow("pixie window") << "pixie"
                                      << "window" << QStringList{"-d", "PREAMBLE", "FILE"} << pixie;
        QTest::newRow("pixie preview")
            << "pixie"
            << "preview" << QStringList{"-d", "PREAMBLE", "FILE"} << pixie;
        QTest::newRow("pixie compile") << "pixie"
                                       << "compile" << QStringList{"SOURCE"} << pixie;
        QTest::newRow("pixie inspect") << "pixie"
                                       << "inspect" << QStringList{"SHADER"} << pixie;

        const QString delight = "DL_SHADERS_PATH=/s/a:/s/b:$DELIGHT/shaders";
        QTest::newRow("3delight render") << "3delight"
                                         << "render" << QStringList{"PREAMBLE", "FILE"} << delight;
        QTest::newRow("3delight window")
            << "3delight"
            << "window" << QStringList{"-d", "PREAMBLE", "FILE"} << delight;
        QTest::newRow("3delight preview")
            << "3delight"
            << "preview" << QStringList{"-d", "PREAMBLE", "FILE"} << delight;
        QTest::newRow("3delight compile")
            << "3delight"
            << "compile" << QStringList{"-d", "FOLDER", "SOURCE"} << delight;
        QTest::newRow("3delight inspect") << "3delight"
                                          << "inspect" << QStringList{"SHADER"} << delight;

        const QString prman = "RMAN_SHADERPATH=/s/a:/s/b:@";
        QTest::newRow("prman render") << "prman"
                                      << "render" << QStringList{"PREAMBLE", "FILE"} << prman;
        QTest::newRow("prman window")
            << "prman"
            << "window" << QStringList{"-d", "framebuffer", "PREAMBLE", "FILE"} << prman;
        QTest::newRow("prman preview")
            << "prman"
            << "preview" << QStringList{"-d", "framebuffer", "PREAMBLE", "FILE"} << prman;
        QTest::newRow("prman compile") << "prman"
                                       << "compile" << QStringList{"SOURCE"} << prman;
        QTest::newRow("prman inspect") << "prman"
                                       << "inspect" << QStringList{"SHADER"} << prman;
    }

    void commandsReachTheTools() {
        QFETCH(QString, profile);
        QFETCH(QString, which);
        QFETCH(QStringList, args);
        QFETCH(QString, variable);

        ToolFixture fixture;
        const ToolchainProfile& chosen = *ToolchainCatalog::builtIn().find(profile);
        for (const QString& program : chosen.programs())
            fixture.writeTool(program);
        QTemporaryDir work;
        QVERIFY(QDir(work.path()).mkpath(QStringLiteral("my scenes")));
        QVERIFY(QDir(work.path()).mkpath(QStringLiteral("temp")));
        const QString folder = work.filePath(QStringLiteral("my scenes")) + u'/';
        const QString scene = folder + QStringLiteral("a \"b\" $c.rib");
        const QString source = folder + QStringLiteral("glow.sl");
        const QString shader = folder + QStringLiteral("glow");
        const QString temp = work.filePath(QStringLiteral("temp"));

        ToolSettings tools;
        tools.ToolDir = fixture.toolDir();
        tools.Toolchain = profile;
        ToolCommand command = commandOf(which, tools, scene, source, shader, temp);
        if (command.workingDirectory.isEmpty())
            command.workingDirectory = temp;
        const QString program = QDir(command.program).dirName();
        QVERIFY2(chosen.programs().contains(program), qPrintable(command.program));

        ToolEnvironment environment;
        // Left by an earlier run with another toolchain: only the chosen one's variable stays.
        const QStringList variables{"SHADERS", "AQSIS_SHADER_PATH", "DL_SHADERS_PATH",
                                    "RMAN_SHADERPATH"};
        for (const QString& name : variables)
            environment.setVariable(name, QStringLiteral("/stale"));
        ApplyToolEnvironment(environment, chosen, QStringLiteral("/s/a;;/s/b;"),
                             QStringLiteral("/h"));
        ToolLauncher launcher(environment);
        const ToolOutcome outcome = runAndWait(launcher, command);
        QCOMPARE(outcome.kind, ToolOutcome::Exited);

        QString preamble;
        QStringList expected;
        for (const QString& a : args) {
            if (a == u"PREAMBLE") {
                // The one argument that is not known in advance: checked for its content.
                preamble = fixture.args(program).value(expected.size());
                expected << preamble;
            } else {
                expected << (a == u"FILE"     ? scene
                             : a == u"SOURCE" ? source
                             : a == u"SHADER" ? shader
                             : a == u"FOLDER" ? folder
                                              : a);
            }
        }
        QCOMPARE(fixture.args(program), expected);
        QCOMPARE(fixture.variable(program, variable.section(u'=', 0, 0)), variable);
        for (const QString& name : variables) {
            if (name != variable.section(u'=', 0, 0))
                QCOMPARE(fixture.variable(program, name), name + QStringLiteral(" absent"));
        }
        QCOMPARE(fixture.variable(program, QStringLiteral("HOME")), QStringLiteral("HOME=/h"));
        if (which == u"compile")
            QCOMPARE(fixture.cwd(program), canonical(folder));
        if (!preamble.isEmpty()) {
            QCOMPARE(QFileInfo(preamble).absolutePath(), temp);
            QCOMPARE(readAll(preamble).section(u'\n', 1),
                     QStringLiteral("Format 320 240 1\nPixelSamples 2 2\n"));
        }
    }

    // The command texts name the placeholders' values as the template writes them.
    void commandTexts_data() {
        QTest::addColumn<QString>("templ");
        QTest::addColumn<PlaceholderValues>("values");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("args");

        QTest::newRow("empty options keep their blanks")
            << "rendrib {type} -stat {samples} {radiosity} -res {resx} {resy} \"{file}\""
            << PlaceholderValues{{"samples", "1 1"},
                                 {"resx", "320"},
                                 {"resy", "240"},
                                 {"file", "/s/a b.rib"}}
            << "/t/rendrib  -stat 1 1  -res 320 240 \"/s/a b.rib\""
            << QStringList{"-stat", "1", "1", "-res", "320", "240", "/s/a b.rib"};
        QTest::newRow("a path with blanks is one argument, unquoted too")
            << "slc {file}" << PlaceholderValues{{"file", "/s/my glow.sl"}}
            << "/t/slc /s/my glow.sl" << QStringList{"/s/my glow.sl"};
        QTest::newRow("a quoted part with options is one argument")
            << "aqsis \"--option=PixelSamples {xsamples} {ysamples}\""
            << PlaceholderValues{{"xsamples", "3"}, {"ysamples", "4"}}
            << "/t/aqsis \"--option=PixelSamples 3 4\"" << QStringList{"--option=PixelSamples 3 4"};
        QTest::newRow("option text is split, a path beside it is not")
            << "aqsis -shaders={shaderpath} {samples}"
            << PlaceholderValues{{"shaderpath", "/a b:/c"}, {"samples", " -x  1 "}}
            << "/t/aqsis -shaders=/a b:/c  -x  1 " << QStringList{"-shaders=/a b:/c", "-x", "1"};
        QTest::newRow("an empty path is still an argument")
            << "slctell \"{shader}\"" << PlaceholderValues{} << "/t/slctell \"\""
            << QStringList{""};
    }

    void commandTexts() {
        QFETCH(QString, templ);
        QFETCH(PlaceholderValues, values);
        QFETCH(QString, text);
        QFETCH(QStringList, args);
        const ToolCommand command = ExpandCommand({templ}, QStringLiteral("/t"), values);
        QCOMPARE(command.program, QStringLiteral("/t/") + templ.section(u' ', 0, 0));
        QCOMPARE(command.text, text);
        QCOMPARE(command.arguments, args);
    }

    void faultyProfileFiles_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");

        const QString complete = "[x]\nrender = r \"{file}\"\nwindow = r \"{file}\"\n"
                                 "preview = r \"{file}\"\ncompile = c {file}\n"
                                 "inspect = i \"{shader}\"\ncompiled_extension = .x\n"
                                 "shader_path_variable = X\n";
        QTest::newRow("complete") << complete << "";
        QTest::newRow("unknown key") << complete + "colour = red\n"
                                     << "line 9: unknown key";
        QTest::newRow("unknown placeholder") << "# c\n[x]\nrender = r {scene}\n"
                                             << "line 3: unknown placeholder {scene}";
        QTest::newRow("quote not closed") << "[x]\nrender = r \"{file}\n"
                                          << "line 2: a double";
        QTest::newRow("placeholder as program") << "[x]\nrender = {file}\n"
                                                << "line 2: a command";
        QTest::newRow("missing command") << "[x]\nrender = r\n"
                                         << "has no window command";
        QTest::newRow("value before a section") << "render = r\n"
                                                << "line 1: a value before";
        QTest::newRow("twice") << complete + complete << "line 9: the toolchain x is described";
        QTest::newRow("pattern does not compile")
            << complete + "error_line = (?<file>x(?<line>\\d+)\n"
            << "line 9: the pattern";
        QTest::newRow("pattern without line") << complete + "error_line = (?<file>.+):\\d+\n"
                                              << "line 9: an error-line pattern";
        QTest::newRow("unknown dialect") << complete + "report_dialect = mine\n"
                                         << "line 9: unknown report dialect";
        QTest::newRow("nothing") << "# only comments\n"
                                 << "no toolchain";
    }

    void faultyProfileFiles() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        try {
            const ToolchainCatalog catalog = ToolchainCatalog::fromText(text);
            QVERIFY2(message.isEmpty(), "accepted");
            QCOMPARE(catalog.profiles().first().programs(), QStringList({"r", "c", "i"}));
        } catch (const Error& e) {
            QVERIFY2(!message.isEmpty() && e.message().contains(message), qPrintable(e.message()));
        }
    }

    void pixelSamples_data() {
        QTest::addColumn<QString>("samples");
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::newRow("fixed") << "-samples 2 3"
                               << "2"
                               << "3";
        QTest::newRow("the default 1 1") << "1 1"
                                         << "1"
                                         << "1";
        QTest::newRow("variance: square root of the most") << "-var 0.02 1 16"
                                                           << "4"
                                                           << "4";
        QTest::newRow("variance rounds up") << "-var 0.02 1 5"
                                            << "3"
                                            << "3";
        QTest::newRow("nothing") << ""
                                 << "1"
                                 << "1";
    }

    void pixelSamples() {
        QFETCH(QString, samples);
        QFETCH(QString, x);
        QFETCH(QString, y);
        QCOMPARE(PixelSamplesOf(samples), std::make_pair(x, y));
    }

    // The preamble is RIB text: settings that are not plain numbers never reach it.
    void preambleRefusesWhatIsNoNumber_data() {
        QTest::addColumn<QString>("resX");
        QTest::addColumn<QString>("samples");
        QTest::newRow("a request after the width") << "320\nWorldBegin"
                                                   << "2";
        QTest::newRow("zero width") << "0"
                                    << "2";
        QTest::newRow("samples with text") << "320"
                                           << "2 Option";
        QTest::newRow("negative samples") << "320"
                                          << "-1";
    }

    void preambleRefusesWhatIsNoNumber() {
        QFETCH(QString, resX);
        QFETCH(QString, samples);
        QVERIFY_THROWS_EXCEPTION(
            Error, PreambleText(resX, QStringLiteral("240"), samples, QStringLiteral("2")));
    }

    void preambleFileIsReusedByContent() {
        QTemporaryDir dir;
        const QByteArray a = PreambleText("320", "240", "2", "2");
        const QByteArray b = PreambleText("640", "480", "2", "2");
        const QString first = WritePreamble(dir.path(), a);
        QCOMPARE(WritePreamble(dir.path(), a), first);
        const QString second = WritePreamble(dir.path(), b);
        QVERIFY(second != first);
        QCOMPARE(readAll(first).toUtf8(), a);
        QCOMPARE(readAll(second).toUtf8(), b);
        QVERIFY_THROWS_EXCEPTION(Error, WritePreamble(dir.filePath("missing/folder"), a));
    }

    // A preamble that does not fit on the disk fails; none cut short is left to render with.
    void preambleOnAFullDiskFails() {
        SmallDisk disk(1 << 20);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why()));
        QVERIFY(disk.leaveFree(0));
        const QByteArray text = PreambleText("320", "240", "2", "2");
        QVERIFY_THROWS_EXCEPTION(Error, WritePreamble(disk.path(), text));
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files), QStringList{});
    }

    void errorLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("number");
        QTest::newRow("aqsl") << "ERROR: broken.sl : 2 : syntax error"
                              << "/w/broken.sl" << 2;
        QTest::newRow("aqsl after a time stamp") << "12:30:45 ERROR: /s/broken.sl : 14 : undeclared"
                                                 << "/s/broken.sl" << 14;
        QTest::newRow("aqsis RIB parser")
            << "ERROR: Parse error at scene.rib:2 (col 13) while reading Sphere: bad"
            << "/w/scene.rib" << 2;
        QTest::newRow("our tools") << "glow.sl:3: undeclared"
                                   << "/w/glow.sl" << 3;
        QTest::newRow("blank in the path, aqsl") << "ERROR: my shaders/b.sl : 7 : x"
                                                 << "/w/my shaders/b.sl" << 7;
        QTest::newRow("plain text") << "ERROR: could not open display"
                                    << "" << 0;
    }

    void errorLines() {
        QFETCH(QString, line);
        QFETCH(QString, file);
        QFETCH(int, number);
        const auto reference = ParseErrorLine(line, QStringLiteral("/w"), KnownErrorLinePatterns());
        QCOMPARE(reference.has_value(), !file.isEmpty());
        if (reference) {
            QCOMPARE(reference->filePath, file);
            QCOMPARE(reference->line, number);
        }
    }
};

QTEST_GUILESS_MAIN(TestToolchainProfile)
#include "tst_toolchainprofile.moc"
