#include "Interpreter.h"
#include "RenderWindow.h"
#include "ToolRun.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <tiffio.h>

using namespace lumenfold;

namespace {

const char* kScene = "Format 48 36 1 Projection \"perspective\" \"fov\" 40 WorldBegin "
                     "LightSource \"distantlight\" 1 \"to\" [0 0 1] Surface \"plastic\" "
                     "Color [1 0.5 0] Translate 0 0 4 Sphere 1 -1 1 360 WorldEnd";

rib::Scene sceneOf(const char* text) {
    rib::Scene out;
    rib::Interpreter interp([&](rib::Scene& s) { out = s; }, nullptr);
    interp.run(text);
    return out;
}

} // namespace

class TestRenderWindow : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    // Tool windows open inside the screen: where asked when that fits, moved in when not,
    // centred when no place is asked for.
    void placedInsideTheScreen_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QPoint>("placed");
        const QRect screen(0, 0, 1280, 1000);
        QTest::newRow("asked and fitting")
            << screen << QSize(320, 240) << true << QPoint(300, 200) << QPoint(300, 200);
        QTest::newRow("below the bottom-left corner")
            << screen << QSize(320, 240) << true << QPoint(-10, 1015) << QPoint(0, 760);
        QTest::newRow("past the right edge")
            << screen << QSize(320, 240) << true << QPoint(1200, 10) << QPoint(960, 10);
        QTest::newRow("larger than the screen keeps its corner in view")
            << screen << QSize(2000, 1200) << true << QPoint(50, 50) << QPoint(0, 0);
        QTest::newRow("none asked: centred")
            << screen << QSize(320, 240) << false << QPoint() << QPoint(480, 380);
        QTest::newRow("a second screen's area") << QRect(1280, 100, 1024, 768) << QSize(320, 240)
                                                << true << QPoint(10, 10) << QPoint(1280, 100);
    }
    void placedInsideTheScreen() {
        QFETCH(QRect, available);
        QFETCH(QSize, size);
        QFETCH(bool, asked);
        QFETCH(QPoint, at);
        QFETCH(QPoint, placed);
        QCOMPARE(tools::PlaceInside(available, size, asked ? std::optional(at) : std::nullopt),
                 placed);
    }

    void rendersProgressivelyWritesOnWAndClosesOnEscape_data() {
        QTest::addColumn<int>("refreshRows");
        QTest::addColumn<int>("threads");
        QTest::newRow("refresh every line") << 1 << 1;
        QTest::newRow("refresh every 8 lines, 3 threads") << 8 << 3;
        QTest::newRow("refresh interval beyond the height, 4 threads") << 1000 << 4;
    }
    void rendersProgressivelyWritesOnWAndClosesOnEscape() {
        QFETCH(int, refreshRows);
        QFETCH(int, threads);
        rib::Scene scene = sceneOf(kScene);
        rib::Renderer renderer(scene, {});
        rib::Image shown, reference;
        rib::RenderStats stats;
        renderer.render(reference, stats);
        shown.resize(renderer.width(), renderer.height());
        QString target = m_dir.filePath(QString("shown-%1.tif").arg(refreshRows));
        rib::WindowJob job{
            renderer, shown, stats, "rendrib: test", target.toStdString(), true, refreshRows,
            true,     30,    40,    threads};
        tools::RenderWindow window(job);
        QSignalSpy done(&window, &tools::RenderWindow::renderingFinished);
        QSignalSpy closed(&window, &tools::RenderWindow::closed);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.pos(), QPoint(30, 40));
        QTRY_COMPARE(done.count(), 1);
        QVERIFY(window.finished());
        QCOMPARE(shown.rgba, reference.rgba);
        // Every pixel was traced once, whichever thread did it.
        QCOMPARE(stats.eyeRays, 2 * uint64_t(48 * 36));
        QVERIFY(window.windowTitle().contains("done"));

        QTest::keyClick(&window, Qt::Key_W);
        QCOMPARE(window.lastMessage(), "Wrote " + target);
        TIFF* tif = TIFFOpen(target.toLocal8Bit().constData(), "r");
        QVERIFY(tif);
        uint32_t w = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFClose(tif);
        QCOMPARE(w, 48u);

        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!window.isVisible());
    }

    void writeBeforeTheEndWritesNothing() {
        rib::Scene scene = sceneOf(kScene);
        rib::Renderer renderer(scene, {});
        rib::Image shown;
        rib::RenderStats stats;
        shown.resize(renderer.width(), renderer.height());
        QString target = m_dir.filePath("early.tif");
        rib::WindowJob job{renderer, shown, stats, "rendrib: test", target.toStdString(), true, 8,
                           false,    0,     0};
        tools::RenderWindow window(job);
        // No event has run yet, so not a single row is rendered.
        QTest::keyClick(&window, Qt::Key_W);
        QVERIFY(window.lastMessage().startsWith("The picture is not finished yet"));
        QVERIFY(!QFile::exists(target));
    }

    void failedWriteIsShown() {
        rib::Scene scene = sceneOf(kScene);
        rib::Renderer renderer(scene, {});
        rib::Image shown;
        rib::RenderStats stats;
        shown.resize(renderer.width(), renderer.height());
        rib::WindowJob job{renderer, shown, stats, "rendrib: test", "/nonexistent/x.tif", true, 8,
                           false,    0,     0};
        tools::RenderWindow window(job);
        window.show();
        QTRY_VERIFY(window.finished());
        QTest::keyClick(&window, Qt::Key_W);
        QVERIFY2(window.lastMessage().startsWith("Cannot write /nonexistent/x.tif: "),
                 qPrintable(window.lastMessage()));
    }

    // The real programs keep their window open until it is closed; a signal closes it too.
    void programsWaitForTheirWindow_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("rendrib -d") << "rendrib" << QStringList{"-d", "4", "-res", "32", "24"};
        QTest::newRow("rendrib framebuffer") << "rendrib" << QStringList{"-pos", "10", "10"};
        QTest::newRow("rgl") << "rgl" << QStringList{"-res", "32", "24"};
    }
    void programsWaitForTheirWindow() {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QString rib = m_dir.filePath("window.rib");
        QFile f(rib);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("Display \"fb.tif\" \"") +
                (program == "rendrib" && !args.contains("-d") ? "framebuffer" : "file") +
                "\" \"rgba\"\n" + kScene);
        f.close();
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
        p.start(ToolRun::tool(program), args << rib);
        QVERIFY(p.waitForStarted());
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT(
            (err += p.readAllStandardError()).contains("the picture is complete"), 20000);
        QVERIFY2(err.contains("w writes fb.tif, Escape closes the window"), err);
        QCOMPARE(p.state(), QProcess::Running);
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        err += p.readAllStandardError();
        QVERIFY2(err.contains("stopped by a signal before the window was closed"), err);
        QVERIFY(!QFile::exists(m_dir.filePath("fb.tif")));
    }

    // With -d the window takes the first Display's place; the secondary file displays are
    // written as soon as the picture is complete, while the window is still open.
    void windowRenderWritesTheSecondaryDisplays() {
        QTemporaryDir dir;
        const QString rib = dir.filePath("secondary.rib");
        QFile f(rib);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("Display \"main.tif\" \"file\" \"rgba\"\n"
                           "Display \"+second.tif\" \"file\" \"rgb\"\n"
                           "Display \"+third.tif\" \"tiff\" \"rgba\"\n"
                           "Display \"+shown\" \"framebuffer\" \"rgb\"\n") +
                kScene);
        f.close();
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(ToolRun::tool("rendrib"), {"-d", "4", "-res", "32", "24", rib});
        QVERIFY(p.waitForStarted());
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT(
            (err += p.readAllStandardError()).contains("the picture is complete"), 20000);
        QCOMPARE(p.state(), QProcess::Running);
        for (const char* name : {"second.tif", "third.tif"}) {
            TIFF* tif = TIFFOpen(dir.filePath(name).toLocal8Bit().constData(), "r");
            QVERIFY2(tif, name);
            uint32_t w = 0;
            TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
            TIFFClose(tif);
            QCOMPARE(w, 32u);
        }
        QVERIFY(!QFile::exists(dir.filePath("main.tif")));
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
    }
};

QTEST_MAIN(TestRenderWindow)
#include "tst_renderwindow.moc"
