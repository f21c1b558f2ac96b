#include "BusyIndicator.h"
#include "ToolFixture.h"
#include "ToolOutputPane.h"
#include "ToolRunner.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

using namespace lumenfold;

namespace {
ToolCommand command(const QString& program, const QString& dir = {}) {
    return ToolCommand{program, {QStringLiteral("x y.rib")}, dir, program + " \"x y.rib\""};
}

QByteArray fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

int lineOf(const ToolOutputPane& pane, const QString& text) {
    for (QTextBlock b = pane.view()->document()->begin(); b.isValid(); b = b.next())
        if (b.text() == text)
            return b.blockNumber();
    return -1;
}
} // namespace

class TestToolOutputPane : public QObject {
    Q_OBJECT

private slots:
    void showsCommandOutputAndEnd_data() {
        QTest::addColumn<QString>("program"); // relative to the fixture folder
        QTest::addColumn<QString>("exitCode");
        QTest::addColumn<QStringList>("lines"); // in this order, each a whole line
        QTest::newRow("exit code and both channels")
            << "slc"
            << "2"
            << QStringList{"cd {dir} && {dir}/slc 'x y.rib'", "compiling",
                           "glow.sl:3: undeclared variable", "Finished with exit code 2"};
        QTest::newRow("success") << "rgl"
                                 << "0"
                                 << QStringList{"cd {dir} && {dir}/rgl 'x y.rib'", "compiling",
                                                "glow.sl:3: undeclared variable",
                                                "Finished with exit code 0"};
        QTest::newRow("could not start")
            << "missing"
            << "" << QStringList{"cd {dir} && {dir}/missing 'x y.rib'"};
    }
    void showsCommandOutputAndEnd() {
        QFETCH(QString, program);
        QFETCH(QString, exitCode);
        QFETCH(QStringList, lines);
        ToolFixture fixture;
        fixture.setFile(program + ".stdout", "compiling\n");
        fixture.setFile(program + ".stderr", "glow.sl:3: undeclared variable\n");
        if (!exitCode.isEmpty())
            fixture.setFile(program + ".exit", exitCode.toUtf8());
        ToolEnvironment env;
        ToolLauncher launcher(env);
        ToolOutputPane pane;
        launcher.setMonitor(&pane);
        const ToolOutcome outcome =
            runAndWait(launcher, command(fixture.path(program), fixture.toolDir()));
        const QStringList shown = pane.text().split('\n');
        int at = -1;
        for (QString line : lines) {
            line.replace("{dir}", fixture.toolDir());
            const int next = shown.indexOf(line, at + 1);
            QVERIFY2(next > at, qPrintable(line + " not in order in:\n" + pane.text()));
            at = next;
        }
        if (outcome.kind == ToolOutcome::FailedToStart)
            QVERIFY(pane.text().contains("Could not start: "));
    }

    void echoedCommandRunsTheSame() {
        // What the pane shows, pasted into a shell, runs the tool with the same arguments, folder,
        // variables and output file, whatever characters they hold.
        ToolFixture fixture;
        fixture.setFile("rendrib.stdout", "report\n");
        const QString folder = fixture.path("it's here");
        QVERIFY(QDir().mkpath(folder));
        ToolEnvironment env;
        env.setVariable("SHADERS", "/a b/$HOME:`x`;'q'");
        env.removeVariable("HOME");
        ToolLauncher launcher(env);
        ToolOutputPane pane;
        launcher.setMonitor(&pane);
        const QStringList arguments{"-stat", "", "a b; $(touch pwned) \"d\" \\ *", "ünï~#"};
        ToolCommand command{fixture.path("rendrib"), arguments, folder, "shown"};
        command.outputFile = QDir(folder).filePath("out 'file'");
        QCOMPARE(runAndWait(launcher, command).result(), 0);
        const QStringList first = fixture.record("rendrib");
        QCOMPARE(fileText(command.outputFile), "report\n");
        QFile::remove(command.outputFile);
        QCOMPARE(fixture.args("rendrib"), arguments);
        const QString line = pane.text().section('\n', 0, 0);
        QVERIFY2(line.startsWith("cd '"), qPrintable(line));
        QFile::remove(fixture.path("rendrib.record"));

        QProcess shell;
        shell.start("/bin/sh", {"-c", line});
        QVERIFY(shell.waitForFinished(20000));
        QCOMPARE(shell.exitCode(), 0);
        QCOMPARE(fixture.record("rendrib"), first);
        QCOMPARE(fileText(command.outputFile), "report\n");
        QVERIFY(!QFileInfo::exists(QDir(folder).filePath("pwned")));
    }

    // A tool that printed an error line and exited 0 ends as failed, with the line it printed.
    void errorLineEndsAsFailure() {
        ToolFixture fixture;
        fixture.setFile("rendrib.stdout", "INFO: start\nERROR: Shader \"x\" not found\n");
        ToolEnvironment env;
        ToolLauncher launcher(env);
        ToolOutputPane pane;
        launcher.setMonitor(&pane);
        ToolCommand command{fixture.path("rendrib"), {}, {}, "rendrib"};
        command.errorLine = QRegularExpression("^ERROR:");
        QCOMPARE(runAndWait(launcher, command).result(), 0);
        const QString end =
            "Failed: it printed an error (exit code 0): ERROR: Shader \"x\" not found";
        const int number = lineOf(pane, end);
        QVERIFY2(number >= 0, qPrintable(pane.text()));
        const QTextBlock block = pane.view()->document()->findBlockByNumber(number);
        QCOMPARE(QTextCursor(block).charFormat().foreground().color(),
                 pane.lineColor(ToolLineKind::Error));
    }

    void linesMarkedByWhatTheyAre() {
        ToolFixture fixture;
        fixture.setFile("rendrib.stdout", "slc: glow.sl: surface shader \"glow\" compiled\n");
        fixture.setFile("rendrib.stderr", "Wrote columns.tif\n"
                                          "rendrib statistics:\n"
                                          "  frames rendered:  1\n"
                                          "usage: rendrib [options] [FILE]\n"
                                          "a.rib:3: unknown request Foo\n"
                                          "rendrib: cannot read b.rib: No such file\n"
                                          "glow.sl:4: warning: #include is skipped\n"
                                          "a.rib:7: note: Displacement is not run\n");
        fixture.setFile("rendrib.exit", "1");
        ToolEnvironment env;
        ToolLauncher launcher(env);
        ToolOutputPane pane;
        launcher.setMonitor(&pane);
        runAndWait(launcher, {fixture.path("rendrib"), {}, {}, "rendrib"});
        const QMap<QString, ToolLineKind> expected{
            {"slc: glow.sl: surface shader \"glow\" compiled", ToolLineKind::Plain},
            {"Wrote columns.tif", ToolLineKind::Plain},
            {"rendrib statistics:", ToolLineKind::Plain},
            {"  frames rendered:  1", ToolLineKind::Plain},
            {"usage: rendrib [options] [FILE]", ToolLineKind::Plain},
            {"a.rib:3: unknown request Foo", ToolLineKind::Error},
            {"rendrib: cannot read b.rib: No such file", ToolLineKind::Error},
            {"glow.sl:4: warning: #include is skipped", ToolLineKind::Warning},
            {"a.rib:7: note: Displacement is not run", ToolLineKind::Note},
            {"Finished with exit code 1", ToolLineKind::Error}};
        const QSet<QRgb> colours{pane.lineColor(ToolLineKind::Error).rgb(),
                                 pane.lineColor(ToolLineKind::Warning).rgb(),
                                 pane.lineColor(ToolLineKind::Note).rgb()};
        QCOMPARE(colours.size(), 3);
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const int number = lineOf(pane, it.key());
            QVERIFY2(number >= 0, qPrintable(it.key()));
            const QTextBlock block = pane.view()->document()->findBlockByNumber(number);
            const QTextCharFormat format = QTextCursor(block).charFormat();
            QTextCursor end(block);
            end.movePosition(QTextCursor::EndOfBlock);
            QCOMPARE(end.charFormat().foreground(), format.foreground()); // the whole line
            if (it.value() == ToolLineKind::Plain)
                QVERIFY2(!format.hasProperty(QTextFormat::ForegroundBrush), qPrintable(it.key()));
            else
                QCOMPARE(format.foreground().color(), pane.lineColor(it.value()));
        }
    }

    void linesOfTwoToolsDoNotMix() {
        ToolFixture fixture;
        fixture.setFile("rgl.stdout", "partial without newline");
        fixture.setFile("slc.stdout", "second\n");
        ToolEnvironment env;
        ToolLauncher launcher(env);
        ToolOutputPane pane;
        launcher.setMonitor(&pane);
        runAndWait(launcher, command(fixture.path("rgl")));
        runAndWait(launcher, command(fixture.path("slc")));
        QVERIFY(lineOf(pane, "partial without newline") >= 0);
        QVERIFY(lineOf(pane, "second") >= 0);
    }

    // A renderer's progress lines take one line of the pane, the newest; every other line stays,
    // in order, and a tool without a progress pattern keeps all of its lines.
    void progressTakesOneLine_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("lines"); // the output lines shown, in this order
        const QString progress = "^rendrib: progress ([0-9]+)%";
        QTest::newRow("renderer reporting progress")
            << progress
            << QStringList{"frame 1", "glow.sl:3: warning: unused", "rendrib: progress 100%",
                           "Finished with exit code 0"};
        QTest::newRow("tool without progress lines")
            << QString() << QStringList{"rendrib: progress 10%",  "frame 1",
                                        "rendrib: progress 50%",  "glow.sl:3: warning: unused",
                                        "rendrib: progress 100%", "Finished with exit code 0"};
    }
    void progressTakesOneLine() {
        QFETCH(QString, pattern);
        QFETCH(QStringList, lines);
        ToolFixture fixture;
        fixture.setFile("rendrib.stdout", "rendrib: progress 10%\nframe 1\nrendrib: progress "
                                          "50%\nglow.sl:3: warning: unused\nrendrib: progress "
                                          "100%\n");
        ToolEnvironment env;
        ToolLauncher launcher(env);
        ToolOutputPane pane;
        launcher.setMonitor(&pane);
        ToolRunner* runner = launcher.start(command(fixture.path("rendrib"), fixture.toolDir()));
        QVERIFY(runner);
        QSignalSpy ended(runner, &ToolRunner::ended);
        pane.setProgressLine(*runner, QRegularExpression(pattern));
        QVERIFY(ended.wait());
        QStringList shown = pane.text().split('\n');
        shown.removeFirst(); // the command line
        shown.removeAll(QString());
        QCOMPARE(shown, lines);
        // The lines after a removed progress line are still activated as FILE:LINE.
        QSignalSpy open(&pane, &ToolOutputPane::openDocumentRequested);
        QVERIFY(pane.activateLine(lineOf(pane, "glow.sl:3: warning: unused")));
        QCOMPARE(open.constFirst().at(1).toInt(), 3);
    }

    // New output scrolls into view, also after a click in the lines shown, unless the user has
    // scrolled up; Clear in the context menu empties the pane.
    void followsNewOutput_data() {
        QTest::addColumn<QString>("before"); // what the user did once the pane overflowed
        QTest::addColumn<bool>("follows");
        QTest::newRow("nothing") << "" << true;
        QTest::newRow("a click in a line in view") << "click" << true;
        QTest::newRow("scrolled up") << "scroll" << false;
    }
    void followsNewOutput() {
        QFETCH(QString, before);
        QFETCH(bool, follows);
        ToolFixture fixture;
        QByteArray many;
        for (int i = 0; i < 200; ++i)
            many += "line " + QByteArray::number(i) + "\n";
        fixture.setFile("slc.stdout", many);
        fixture.setFile("rgl.stdout", "newest\n");
        ToolEnvironment env;
        ToolLauncher launcher(env);
        ToolOutputPane pane;
        pane.resize(400, 150);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        launcher.setMonitor(&pane);
        runAndWait(launcher, command(fixture.path("slc")));
        QScrollBar* bar = pane.view()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        if (before == "click")
            QTest::mouseClick(pane.view()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        else if (before == "scroll")
            bar->setValue(bar->maximum() / 2);
        const int wasAt = bar->value();
        runAndWait(launcher, command(fixture.path("rgl")));
        QCOMPARE(bar->value() == bar->maximum(), follows);
        if (!follows)
            QCOMPARE(bar->value(), wasAt);

        emit pane.view()->customContextMenuRequested(QPoint(10, 10));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        auto* clear = menu->findChild<QAction*>("ClearToolOutput");
        QVERIFY(clear && clear->isEnabled());
        clear->trigger();
        menu->close();
        QVERIFY(pane.view()->document()->isEmpty());
    }

    void activatingFileLine_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("activateLine") << "call";
        QTest::newRow("double click") << "double click";
        QTest::newRow("Enter") << "enter";
    }
    void activatingFileLine() {
        QFETCH(QString, how);
        ToolFixture fixture;
        fixture.setFile("slc.stderr", "glow.sl:12: syntax error\nnot a reference\n");
        ToolEnvironment env;
        ToolLauncher launcher(env);
        ToolOutputPane pane;
        pane.resize(600, 300);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        launcher.setMonitor(&pane);
        runAndWait(launcher, command(fixture.path("slc"), fixture.toolDir()));
        QSignalSpy open(&pane, &ToolOutputPane::openDocumentRequested);
        const int line = lineOf(pane, "glow.sl:12: syntax error");
        QVERIFY(line >= 0);
        const int plain = lineOf(pane, "not a reference");
        QVERIFY(plain >= 0);
        auto activate = [&](int number) {
            if (how == "call") {
                pane.activateLine(number);
                return;
            }
            QTextCursor cursor(pane.view()->document()->findBlockByNumber(number));
            pane.view()->setTextCursor(cursor);
            if (how == "enter") {
                QTest::keyClick(pane.view(), Qt::Key_Return);
            } else {
                const QRect r = pane.view()->cursorRect(cursor);
                QTest::mouseDClick(pane.view()->viewport(), Qt::LeftButton, {},
                                   r.center() + QPoint(4, 0));
            }
        };
        activate(plain);
        QCOMPARE(open.size(), 0);
        activate(line);
        QCOMPARE(open.size(), 1);
        QCOMPARE(open[0][0].toString(), fixture.toolDir() + "/glow.sl");
        QCOMPARE(open[0][1].toInt(), 12);
    }

    void busyIndicatorNamesToolAndCancels() {
        ToolFixture fixture;
        fixture.setFile("slc.hang", "");
        ToolEnvironment env;
        ToolLauncher launcher(env);
        launcher.setKillDelay(200);
        QWidget main;
        main.show();
        BusyIndicator indicator(&main);
        launcher.setWaitIndicator(&indicator);
        QString shownText;
        bool modal = false;
        QTimer::singleShot(300, &indicator, [&] {
            shownText = indicator.label()->text();
            modal = QApplication::activeModalWidget() == &indicator;
            QTest::mouseClick(indicator.cancelButton(), Qt::LeftButton);
        });
        const ToolOutcome outcome = runAndWait(launcher, command(fixture.path("slc")));
        QCOMPARE(int(outcome.kind), int(ToolOutcome::Cancelled));
        QCOMPARE(outcome.result(), -1);
        QCOMPARE(shownText, "Running slc ...");
        // The other windows stay usable while the tool runs.
        QVERIFY(!modal);
        QVERIFY(!indicator.isVisible());
    }
};

QTEST_MAIN(TestToolOutputPane)
#include "tst_tooloutputpane.moc"
