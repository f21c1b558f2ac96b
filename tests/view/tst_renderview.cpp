/*
 * Drives RenderView through the life of a render: startRun announces it, a picture is written by
 * rendrib, by the test itself or streamed by the fixture, and endRun makes the view collect the
 * result. That work finishes in the event loop, so a test waits for the settled signal or for
 * busy() to turn false before it checks anything. Checks read what a user would see: the message,
 * the entries and the text for the pixel under the pointer. The history folder is emptied before
 * each test, while the scenes and pictures in m_dir stay for the whole run.
 */
#include "PictureFiles.h"
#include "RenderView.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace lumenfold;

namespace {

// A sphere lit from the camera on black, in a 64 x 48 picture; kd is the one shader value the
// two renders of a comparison differ in.
QByteArray sphereScene(const QString& picture, double kd,
                       const QString& quantize = "\"rgba\" 255 0 255 0.0") {
    // The square needs no light, so its pixels are exactly 0.2 0.4 0.6 before quantizing. It lies
    // at distance 7, where x from -3 to -1.2 lands at about columns 4 to 21 over the full height,
    // so pixel (8, 20) is well inside it. The attribute block keeps its surface and colour from
    // reaching anything else. The last Quantize number is the dither amplitude; at 0 the values
    // repeat from render to render.
    return QStringLiteral("Display \"%1\" \"file\" \"rgba\"\n"
                          "Format 64 48 1\nQuantize %3\n"
                          "Projection \"perspective\" \"fov\" 40\nTranslate 0 0 5\n"
                          "WorldBegin\nLightSource \"distantlight\" 1 \"intensity\" 1\n"
                          "Surface \"matte\" \"Kd\" %2\nSphere 1 -1 1 360\n"
                          "AttributeBegin\nSurface \"constant\"\nColor [0.2 0.4 0.6]\n"
                          "Polygon \"P\" [-3 -3 2  -1.2 -3 2  -1.2 3 2  -3 3 2]\nAttributeEnd\n"
                          "WorldEnd\n")
        .arg(picture)
        .arg(kd)
        .arg(quantize)
        .toUtf8();
}

} // namespace

// The view over real renders of the stand-in renderer: the picture with its values under the
// pointer, two renders that differ in one shader value compared, files that changed, went
// missing or were never written, the frames of one render stepped through, a live picture.
class TestRenderView : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts up over all tests of the object, so no two runs started by render() share an id.
    int m_runs = 0;

    // Renders scene text in the test folder with rendrib and hands the run to the view.
    void render(RenderView& view, const QString& name, const QByteArray& scene,
                const QStringList& options = {}) {
        // The checks in this helper return from the helper and not from the test, so a test
        // carries on after a failure here with whatever the view holds.
        const QString path = m_dir.filePath(name);
        QVERIFY(writeAll(path, scene));
        RenderRun run;
        run.id = QString::number(++m_runs);
        run.scene = path;
        run.workingDirectory = m_dir.path();
        run.command = QStringLiteral("rendrib \"%1\"").arg(path);
        // Taken before rendrib starts: a picture file older than the start of its run is reported
        // as not written by it.
        run.started = QDateTime::currentDateTime();
        view.startRun(run, {});
        QProcess rendrib;
        rendrib.setWorkingDirectory(m_dir.path());
        rendrib.start(QStringLiteral(LUMENFOLD_TOOLS_DIR "/rendrib"), options + QStringList{path});
        QVERIFY(rendrib.waitForFinished(60000));
        QCOMPARE(rendrib.exitCode(), 0);
        // wait() looks for a signal that arrives while it waits, so this relies on settled coming
        // from the event loop after endRun has returned.
        QSignalSpy settled(&view, &RenderView::settled);
        view.endRun(run.id, {QStringLiteral("exit code 0"), true, 100});
        QVERIFY(settled.wait(20000));
        QTRY_VERIFY_WITH_TIMEOUT(!view.busy(), 20000);
    }
    static void pointAt(PictureCanvas* canvas, int px, int py) {
        // Half a pixel is added to aim at the middle of the picture pixel, where rounding cannot
        // slip to a neighbour. The position goes through the canvas's own transform, so it holds
        // at any zoom.
        const QPointF at = canvas->transform().toScreen(QPointF(px + 0.5, py + 0.5));
        QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // sendEvent delivers the move before it returns, so the pointer text can be read on the
        // next line and the real cursor plays no part.
        QCoreApplication::sendEvent(canvas, &move);
    }
    // The screen as the user sees it (the virtual X server's whole screen), for a person to look
    // at.
    static void screenshot(RenderView& view, const QString& name) {
        // The window has to be on the screen and painted before the grab. import is ImageMagick's
        // screen grabber; if it cannot be started, waitForFinished fails and so does the check.
        QTest::qWaitForWindowExposed(&view);
        QCoreApplication::processEvents();
        QProcess import;
        import.start("import",
                     {"-window", "root", QStringLiteral(LUMENFOLD_TEST_OUTPUT_DIR "/") + name});
        QVERIFY(import.waitForFinished(30000));
    }
    static void settle(RenderView& view) {
        // For steps that are not followed by a spy on settled. The extra round of events delivers
        // updates queued while the view finished its work.
        QTRY_VERIFY_WITH_TIMEOUT(!view.busy(), 20000);
        QCoreApplication::processEvents();
    }

private slots:
    // Runs before each test and each table row, so the entry counts start from zero. A test that
    // opens a second view finds the entries of the first, because the folder stays untouched in
    // between.
    void init() { QDir(RenderHistory::defaultFolder()).removeRecursively(); }

    void pictureValuesUnderThePointer() {
        RenderView view(std::make_unique<RenderHistory>(RenderHistory::defaultFolder(), 1 << 26));
        view.resize(640, 480);
        view.show();
        render(view, "one.rib", sphereScene("one.tif", 0.5));
        QCOMPARE(view.entries().size(), 1);
        QVERIFY2(view.messageText().isEmpty(), qPrintable(view.messageText()));
        const PicturePtr shown = view.canvas()->first();
        QVERIFY(shown);
        QCOMPARE(shown->width(), 64);
        QCOMPARE(shown->channels(), (QStringList{"R", "G", "B", "A"}));
        // The constant square on the left: 0.2 0.4 0.6 in 8 bits.
        pointAt(view.canvas(), 8, 20);
        // 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153. Alpha is full where something was hit
        // and 0 in the empty corner checked next.
        QCOMPARE(view.pointerText(), QStringLiteral("8, 20  R 51  G 102  B 153  A 255"));
        pointAt(view.canvas(), 63, 0);
        QCOMPARE(view.pointerText(), QStringLiteral("63, 0  R 0  G 0  B 0  A 0"));
        // 16 bits and float keep their precision.
        render(view, "deep.rib", sphereScene("deep.tif", 0.5, "\"rgba\" 65535 0 65535 0.0"));
        pointAt(view.canvas(), 8, 20);
        // The same colour times 65535: 13107, 26214 and 39321. Values that had passed through 8
        // bits on the way could not be told from these, but the full alpha of 65535 shows that the
        // range is the file's own.
        QCOMPARE(view.pointerText(), QStringLiteral("8, 20  R 13107  G 26214  B 39321  A 65535"));
        render(view, "float.rib", sphereScene("float.tif", 0.5, "\"rgba\" 0 0 0 0"));
        pointAt(view.canvas(), 8, 20);
        QCOMPARE(view.pointerText(), QStringLiteral("8, 20  R 0.2  G 0.4  B 0.6  A 1"));
    }

    void twoRendersCompared() {
        RenderView view(std::make_unique<RenderHistory>(RenderHistory::defaultFolder(), 1 << 26));
        view.resize(900, 640);
        view.show();
        render(view, "kd.rib", sphereScene("kd.tif", 0.5));
        // Writes the same kd.tif again, so entry 0 loses its file to entry 1. The end of this test
        // depends on that.
        render(view, "kd.rib", sphereScene("kd.tif", 0.9));
        QCOMPARE(view.entries().size(), 2);
        view.showEntry(1);
        settle(view);
        // Difference: the sphere's pixels differ, the square and the background do not.
        view.setCompare(RenderView::Compare::Difference, 0);
        settle(view);
        const QString stats = view.differenceText();
        // The first word is the number of differing pixels and the third the total, 64 x 48 =
        // 3072.
        const QStringList numbers = stats.split(u' ');
        QVERIFY2(numbers.size() > 3 && numbers[2] == "3072", qPrintable(stats));
        const int differing = numbers[0].toInt();
        // The sphere's outline has a radius of about 13.5 pixels (radius 1 at distance 5, 40
        // degrees over 48 rows), so roughly 570 pixels can differ. The bounds leave room for edge
        // pixels but exclude an empty result and one that covers the whole picture.
        QVERIFY2(differing > 300 && differing < 2000, qPrintable(stats));
        screenshot(view, "difference.png");
        pointAt(view.canvas(), 8, 20);
        QCOMPARE(view.pointerText(), QStringLiteral("|A-B|  8, 20  R 0  G 0  B 0  A 0"));
        pointAt(view.canvas(), 32, 24);
        // The space after the 0 matters: a small difference such as 0.4 would also begin with "R
        // 0".
        QVERIFY2(!view.pointerText().contains("R 0 "), qPrintable(view.pointerText()));
        // Wipe: left of the split the newer render, right of it the older one.
        view.setCompare(RenderView::Compare::Wipe, 0);
        settle(view);
        // Alpha, left out of the difference, is back over the checkerboard.
        QVERIFY(view.canvas()->settings().channels[3]);
        // The difference view must not leave an exposure behind for the next mode.
        QCOMPARE(view.canvas()->settings().exposure, 0.0);
        view.canvas()->setSplit(0.5);
        // Columns 30 and 34 lie just either side of the middle of a picture 64 wide, and both are
        // on the sphere, where the two renders differ.
        pointAt(view.canvas(), 30, 24);
        const QString left = view.pointerText();
        pointAt(view.canvas(), 34, 24);
        const QString right = view.pointerText();
        QVERIFY2(left.startsWith("A ") && right.startsWith("B "), qPrintable(left + " / " + right));
        // Takes the word after the first "R ": "8, 20  R 51  G 102" gives 51. toInt() turns a
        // fraction into 0, so this suits integer pictures only.
        const auto red = [](const QString& text) {
            return text.section("R ", 1).section(' ', 0, 0).toInt();
        };
        // The left side shows the render with Kd 0.9 and the right the one with 0.5, so the left
        // must be brighter.
        QVERIFY2(red(left) > red(right), qPrintable(left + " / " + right));
        screenshot(view, "wipe.png");
        view.setCompare(RenderView::Compare::SideBySide, 0);
        settle(view);
        screenshot(view, "side-by-side.png");
        // The older entry's file was overwritten by the newer render: said, and its kept copy
        // shown.
        view.setCompare(RenderView::Compare::None, -1);
        view.showEntry(0);
        settle(view);
        QVERIFY2(view.messageText().contains("has been rewritten since this render"),
                 qPrintable(view.messageText()));
        QVERIFY(view.messageText().contains("copy kept"));
        pointAt(view.canvas(), 32, 24);
        // Read from the kept copy. Had the view opened the overwritten file instead, this value
        // would equal the newer one and the last check would fail.
        const int older = red(view.pointerText());
        view.showEntry(1);
        settle(view);
        // Entry 1 still matches the file on disk, so there is nothing to report.
        QVERIFY(view.messageText().isEmpty());
        pointAt(view.canvas(), 32, 24);
        QVERIFY(red(view.pointerText()) > older);
    }

    void entriesSurviveARestart() {
        {
            // The inner scope destroys this view before the next one opens the same folder, as a
            // restart would.
            RenderView view(
                std::make_unique<RenderHistory>(RenderHistory::defaultFolder(), 1 << 26));
            render(view, "kept.rib", sphereScene("kept.tif", 0.5));
        }
        // With the original gone, the picture shown below can only come from the history.
        QFile::remove(m_dir.filePath("kept.tif"));
        RenderView again(std::make_unique<RenderHistory>(RenderHistory::defaultFolder(), 1 << 26));
        again.resize(640, 480);
        again.show();
        // The entries may be loaded after the constructor has returned, so the count is waited
        // for.
        QTRY_COMPARE_WITH_TIMEOUT(again.entries().size(), 1, 20000);
        settle(again);
        QVERIFY(again.canvas()->first());
        QVERIFY2(again.messageText().contains("has been removed"), qPrintable(again.messageText()));
    }

    void badOutcomes_data() {
        QTest::addColumn<QByteArray>("picture"); // what the Display file holds after the render
        QTest::addColumn<bool>("old");           // the file is from before the render
        QTest::addColumn<QString>("says");
        TiffLayout l;
        l.width = 64;
        l.height = 64;
        const QString whole = m_dir.filePath("whole.tif");
        QVERIFY(writeTiff(whole, l));
        const QByteArray tiff = readAll(whole);
        // Null bytes again mean that no file is written, and empty ones a file of zero length.
        QTest::newRow("not written") << QByteArray() << false << "did not write";
        QTest::newRow("empty") << QByteArray("") << false << "is empty";
        QTest::newRow("truncated") << tiff.left(tiff.size() / 2) << false << "damaged or cut short";
        QTest::newRow("unknown format") << QByteArray("plain text\n") << false << "unknown format";
        // The only row with a sound picture: it is refused for its age alone.
        QTest::newRow("left from before") << tiff << true << "not written by this render";
    }
    void badOutcomes() {
        QFETCH(QByteArray, picture);
        QFETCH(bool, old);
        QFETCH(QString, says);
        RenderView view(std::make_unique<RenderHistory>(RenderHistory::defaultFolder(), 1 << 26));
        view.show();
        const QString path = m_dir.filePath("bad.rib");
        const QString output = m_dir.filePath("bad.tif");
        // The rows share one output name, so a file left by an earlier row has to go, or "not
        // written" would find it.
        QFile::remove(output);
        QVERIFY(writeAll(path, "Display \"bad.tif\" \"file\" \"rgba\"\nWorldBegin\nWorldEnd\n"));
        // The values go by position: id, scene, working directory, command, one member left empty,
        // and the start time. The start is taken before the picture is written below.
        RenderRun run{
            "bad", path, m_dir.path(), "rendrib bad.rib", {}, QDateTime::currentDateTime()};
        view.startRun(run, {});
        if (!picture.isNull()) {
            QVERIFY(writeAll(output, picture));
            if (old) {
                QFile f(output);
                // ReadWrite keeps the content, where WriteOnly alone would truncate the file. The
                // time is then moved back by 3600 seconds, one hour before the run.
                QVERIFY(f.open(QIODevice::ReadWrite));
                QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                      QFileDevice::FileModificationTime));
            }
        }
        QSignalSpy settled(&view, &RenderView::settled);
        view.endRun("bad", {"exit code 0", true, 10});
        QVERIFY(settled.wait(20000));
        settle(view);
        QVERIFY2(view.messageText().contains(says), qPrintable(view.messageText()));
        QVERIFY(view.messageText().contains(output));
        // A failed outcome still leaves an entry, so the reason can be looked up, but no picture
        // is put on the canvas.
        QVERIFY(!view.canvas()->first());
        QCOMPARE(view.entries().size(), 1);
    }

    void windowOnlyWritesNoPicture() {
        RenderView view(std::make_unique<RenderHistory>(RenderHistory::defaultFolder(), 1 << 26));
        const QString path = m_dir.filePath("window.rib");
        // A framebuffer display names a window and not a file. Without a stream there is nothing
        // to keep, so unlike the bad outcomes above this run leaves no entry.
        QVERIFY(writeAll(path, "Display \"w\" \"framebuffer\" \"rgb\"\nWorldBegin\nWorldEnd\n"));
        RenderRun run{
            "w", path, m_dir.path(), "rendrib window.rib", {}, QDateTime::currentDateTime()};
        view.startRun(run, {});
        QSignalSpy settled(&view, &RenderView::settled);
        view.endRun("w", {"exit code 0", true, 10});
        QVERIFY(settled.wait(20000));
        QVERIFY2(view.messageText().contains("no picture file"), qPrintable(view.messageText()));
        QCOMPARE(view.entries().size(), 0);
    }

    // A picture far larger than the screen (16384 x 16384 float) is shown reduced, and says so.
    void hugePictureShownReduced() {
        RenderView view(std::make_unique<RenderHistory>(RenderHistory::defaultFolder(), 1 << 26));
        view.resize(640, 480);
        view.show();
        const QString path = m_dir.filePath("huge.rib");
        QVERIFY(writeAll(path, "Display \"huge.tif\" \"file\" \"rgba\"\nWorldBegin\nWorldEnd\n"));
        RenderRun run{
            "huge", path, m_dir.path(), "rendrib huge.rib", {}, QDateTime::currentDateTime()};
        view.startRun(run, {});
        // Written after startRun, so that the file counts as this run's output.
        QVERIFY(writeHugeFloatTiff(m_dir.filePath("huge.tif")));
        QSignalSpy settled(&view, &RenderView::settled);
        view.endRun("huge", {"exit code 0", true, 10});
        // A longer limit than in the other tests, as the picture has 4 GiB of samples.
        QVERIFY(settled.wait(60000));
        settle(view);
        QVERIFY(view.canvas()->first());
        QCOMPARE(view.canvas()->first()->scale(), 4);
        QVERIFY2(view.messageText().contains("1:4"), qPrintable(view.messageText()));
        // The coordinates are those of the full picture, not of the 4096 pixels that were read.
        // Shown whole in 480 rows, one screen pixel spans at least 34 picture pixels (16384 /
        // 480), so the pattern accepts 16000 to 16099 and 9000 to 9099.
        pointAt(view.canvas(), 16000, 9000);
        // A screen pixel covers many picture pixels here: the one under its middle is named.
        QVERIFY2(QRegularExpression("^160\\d\\d, 90\\d\\d  R 0  G 0  B 0  A 0  \\(read at 1:4\\)$")
                     .match(view.pointerText())
                     .hasMatch(),
                 qPrintable(view.pointerText()));
    }

    // The render's file rewritten (here with bytes that are no picture) while it is shown: said at
    // once, and the picture kept with the render stays on the screen.
    void rewrittenWhileShown() {
        RenderView view(std::make_unique<RenderHistory>(RenderHistory::defaultFolder(), 1 << 26));
        view.resize(640, 480);
        view.show();
        render(view, "shown.rib", sphereScene("shown.tif", 0.5));
        QVERIFY(view.messageText().isEmpty());
        QVERIFY(writeAll(m_dir.filePath("shown.tif"), "not a picture any more"));
        // No call tells the view about the change; it has to notice by itself while the event loop
        // runs.
        QTRY_VERIFY_WITH_TIMEOUT(
            view.messageText().contains("has been rewritten since this render"), 20000);
        settle(view);
        QVERIFY(view.canvas()->first());
        pointAt(view.canvas(), 8, 20);
        // These are still the values of the render, although the file on disk no longer holds a
        // picture.
        QCOMPARE(view.pointerText(), QStringLiteral("8, 20  R 51  G 102  B 153  A 255"));
    }

    void cancelIsOneClick() {
        RenderView view(std::make_unique<RenderHistory>(RenderHistory::defaultFolder(), 1 << 26));
        view.show();
        RenderRun run{"long", m_dir.filePath("long.rib"),  m_dir.path(), "rendrib long.rib",
                      {},     QDateTime::currentDateTime()};
        view.startRun(run, {});
        QSignalSpy cancel(&view, &RenderView::cancelRequested);
        // Takes the first QPushButton found anywhere in the view, so another push button added to
        // the view could be clicked instead.
        auto* button = view.findChild<QPushButton*>();
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        // No process runs here: the view's part is to ask, with the run's id, and one click must
        // ask exactly once.
        QCOMPARE(cancel.size(), 1);
        QCOMPARE(cancel.first().at(0).toString(), QStringLiteral("long"));
    }

    void framesStepWithTheArrowKeys() {
        RenderView view(std::make_unique<RenderHistory>(RenderHistory::defaultFolder(), 1 << 26));
        view.resize(640, 480);
        view.show();
        QByteArray scene;
        // The constant surface fills the picture with red 0.2, 0.4 or 0.6, so the 8-bit value 51,
        // 102 or 153 tells which frame is shown.
        for (int f = 1; f <= 3; ++f)
            scene += QStringLiteral(
                         "FrameBegin %1\nDisplay \"f%1.tif\" \"file\" \"rgba\"\nFormat 16 8 1\n"
                         "WorldBegin\nSurface \"constant\"\nColor [%2 0 0]\n"
                         "Polygon \"P\" [-9 -9 5  9 -9 5  9 9 5  -9 9 5]\nWorldEnd\nFrameEnd\n")
                         .arg(f)
                         .arg(0.2 * f)
                         .toUtf8();
        render(view, "frames.rib", scene);
        // One run with three frames gives three entries, and the first of them is the one shown.
        QCOMPARE(view.entries().size(), 3);
        settle(view);
        const auto redAt = [&] {
            pointAt(view.canvas(), 4, 4);
            return view.pointerText().section("R ", 1).section(' ', 0, 0).toInt();
        };
        QCOMPARE(redAt(), 51); // frame 1: 0.2
        QTest::keyClick(&view, Qt::Key_Right);
        settle(view);
        QCOMPARE(redAt(), 102);
        // The first press goes from frame 2 back to frame 1, and the second wraps around to frame
        // 3.
        QTest::keyClick(&view, Qt::Key_Left);
        QTest::keyClick(&view, Qt::Key_Left); // loops to the last frame
        settle(view);
        QCOMPARE(redAt(), 153);
    }

    // The frames of a farm submission as one entry: it shows each frame as it finishes; after
    // a step back the newest keep arriving without taking the picture away; the frame slider
    // reaches the frames from the keyboard; "Newest" follows again; a frame rendered again is
    // read again; of 10,000 frames only the one shown is read (the others' files do not exist).
    void seriesFollowsItsFrames() {
        RenderView view(std::make_unique<RenderHistory>(RenderHistory::defaultFolder(), 1 << 26));
        view.resize(640, 480);
        view.show();
        // Writes an 8 x 4 picture whose red value marks the frame, with 255 in the other channels,
        // and returns the number and path that addSeriesFrames takes.
        const auto frame = [&](int n, int red) {
            const QString path = m_dir.filePath(QStringLiteral("series%1.tif").arg(n));
            TiffLayout layout;
            layout.width = 8;
            layout.height = 4;
            writeTiff(path, layout, [red](int, int, int c) { return c == 0 ? red : 255; });
            return std::pair<int, QString>(n, path);
        };
        const auto red = [&] {
            const PicturePtr p = view.canvas()->first();
            // -1 means that the canvas has no picture, which no red value used here can be
            // mistaken for.
            return p ? int(p->sample(0, 0, 0)) : -1;
        };
        // The job path is what ties later calls to the same entry: all frames added under it go
        // into one series.
        const QString job = m_dir.filePath("walk-job"), scene = m_dir.filePath("walk.rib");
        view.addSeriesFrames(job, scene, {frame(1, 10)});
        settle(view);
        QCOMPARE(view.entries().size(), 1);
        QCOMPARE(red(), 10);
        QCOMPARE(view.seriesText(), QStringLiteral("Frame 1, 1 of 1 finished"));
        // The frames come out of order on purpose. The view follows the last one delivered, frame
        // 2, and not the highest number, while the text gives its place in frame order: 2 of 3.
        view.addSeriesFrames(job, scene, {frame(3, 30), frame(2, 20)});
        settle(view);
        QCOMPARE(view.entries().size(), 1);
        QCOMPARE(view.entries().at(0).frame, 2);
        QCOMPARE(red(), 20);
        QCOMPARE(view.seriesText(), QStringLiteral("Frame 2, 2 of 3 finished"));

        // Stepping back also ends the following of new frames, so frame 4 below raises the count
        // but leaves frame 1 on the canvas.
        QTest::keyClick(&view, Qt::Key_Left);
        settle(view);
        QCOMPARE(red(), 10);
        view.addSeriesFrames(job, scene, {frame(4, 40)});
        settle(view);
        QCOMPARE(red(), 10);
        QCOMPARE(view.seriesText(), QStringLiteral("Frame 1, 1 of 4 finished"));

        // Found by its accessible name, because the view may hold other sliders. Renaming it for
        // screen readers means changing it here too.
        QSlider* slider = nullptr;
        for (QSlider* s : view.findChildren<QSlider*>())
            if (s->accessibleName() == "Finished frame")
                slider = s;
        QVERIFY(slider && slider->isVisible() && slider->focusPolicy() & Qt::TabFocus);
        // End goes to the last finished frame, 4, and Left from there to frame 3.
        QTest::keyClick(slider, Qt::Key_End);
        settle(view);
        QCOMPARE(red(), 40);
        QTest::keyClick(slider, Qt::Key_Left);
        settle(view);
        QCOMPARE(red(), 30);

        QToolButton* newest = nullptr;
        for (QToolButton* b : view.findChildren<QToolButton*>())
            if (b->accessibleName() == "Show each frame as it finishes")
                newest = b;
        // Unchecked because of the step back. The click shows the newest frame at once, without
        // waiting for another to arrive.
        QVERIFY(newest && !newest->isChecked());
        newest->click();
        settle(view);
        QCOMPARE(red(), 40);
        // The same number and path with new content: the frame must be read again, and not shown
        // from what was read before.
        view.addSeriesFrames(job, scene, {frame(4, 44)});
        settle(view);
        QCOMPARE(red(), 44);

        // Frames 5 to 9999 all point to a file that does not exist, so reading any of them would
        // leave a message. With the four earlier frames and frame 10000 the series has 10000.
        QList<std::pair<int, QString>> many;
        for (int n = 5; n < 10000; ++n)
            many.append({n, m_dir.filePath("missing.tif")});
        many.append(frame(10000, 100));
        view.addSeriesFrames(job, scene, many);
        settle(view);
        QCOMPARE(red(), 100);
        QVERIFY2(view.messageText().isEmpty(), qPrintable(view.messageText()));
        QCOMPARE(view.seriesText(), QStringLiteral("Frame 10000, 10000 of 10000 finished"));
        QCOMPARE(view.entries().size(), 1);
        // A frame whose picture is gone says so.
        QVERIFY(view.showSeriesFrame(job, 5));
        settle(view);
        QVERIFY(!view.canvas()->first());
        QVERIFY2(view.messageText().contains("missing.tif"), qPrintable(view.messageText()));
        // Frame 10001 is not in the series, and the other job was never added. Both are answered
        // with false.
        QVERIFY(!view.showSeriesFrame(job, 10001));
        QVERIFY(!view.showSeriesFrame(m_dir.filePath("other-job"), 1));
    }

    void liveStreamBuildsUp() {
        RenderView view(std::make_unique<RenderHistory>(RenderHistory::defaultFolder(), 1 << 26));
        view.resize(640, 480);
        view.show();
        // A render into a window: no file, the streamed picture is what the history keeps.
        QVERIFY(writeAll(m_dir.filePath("window.rib"),
                         "Display \"w\" \"framebuffer\" \"rgba\"\nWorldBegin\nWorldEnd\n"));
        RenderRun run{"live", m_dir.filePath("window.rib"), m_dir.path(), "fixture",
                      {},     QDateTime::currentDateTime()};
        view.startRun(run, QStringLiteral("^rendrib: progress ([0-9]+(\\.[0-9]+)?)%"));
        const QString socket = m_dir.filePath("live.sock");
        // The view must be listening before the fixture starts, since the fixture tries to connect
        // only once.
        QVERIFY(view.openStream("live", socket));
        QSignalSpy status(&view, &RenderView::statusText);
        QProcess fixture;
        connect(&fixture, &QProcess::readyReadStandardOutput, this,
                [&] { view.runOutput("live", fixture.readAllStandardOutput()); });
        // The fixture sends its whole frame and then waits for this file, so the live picture can
        // be checked while the process still runs.
        const QString hold = m_dir.filePath("hold");
        fixture.start(QStringLiteral(STREAM_FIXTURE),
                      {"-progress", "-stream", socket, "-hold", hold});
        QTRY_VERIFY_WITH_TIMEOUT(view.canvas()->first() && view.canvas()->first()->width() == 32,
                                 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            !status.isEmpty() && status.last().at(0).toString().contains("100.0 %"), 20000);
        // Progress and samples come through different channels, so 100 % does not prove that the
        // last tile has arrived. This waits for the bottom right pixel itself.
        QTRY_COMPARE_WITH_TIMEOUT(view.canvas()->first()->sample(31, 23, 3), 1.0, 20000);
        // Creating the file lets the fixture end; it looks for it every 20 ms.
        writeAll(hold, "");
        QTRY_COMPARE_WITH_TIMEOUT(fixture.state(), QProcess::NotRunning, 20000);
        QSignalSpy settled(&view, &RenderView::settled);
        view.endRun("live", {"exit code 0", true, 10});
        QVERIFY(settled.wait(20000));
        settle(view);
        // The progress text must be cleared once the run is over.
        QVERIFY(status.last().at(0).toString().isEmpty());
        QCOMPARE(view.entries().size(), 1);
        QVERIFY2(view.entries()[0].live, qPrintable(view.entries()[0].problem));
        QVERIFY2(view.messageText().contains("wrote no file"), qPrintable(view.messageText()));
        pointAt(view.canvas(), 16, 12);
        // The fixture's formula gives 16 / 32, 12 / 24 and 1 / 10 for the first frame.
        QCOMPARE(view.pointerText(), QStringLiteral("16, 12  R 0.5  G 0.5  B 0.1  A 1"));
        // Kept as a float picture: the same values after a restart.
        RenderView again(std::make_unique<RenderHistory>(RenderHistory::defaultFolder(), 1 << 26));
        again.resize(640, 480);
        again.show();
        QTRY_COMPARE_WITH_TIMEOUT(again.entries().size(), 1, 20000);
        settle(again);
        // The entry can be listed before its picture has been read, so the picture is waited for
        // as well.
        QTRY_VERIFY2_WITH_TIMEOUT(again.canvas()->first(), qPrintable(again.messageText()), 20000);
        pointAt(again.canvas(), 16, 12);
        QCOMPARE(again.pointerText(), QStringLiteral("16, 12  R 0.5  G 0.5  B 0.1  A 1"));
    }
};

// Widgets need a full QApplication, which this macro creates. The moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestRenderView)
#include "tst_renderview.moc"
