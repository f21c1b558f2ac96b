/*
 * Checks the logic behind the render view on small inputs made in memory or in temporary folders,
 * with no window open. Many tests come in pairs: a _data function fills a table, and QTest calls
 * the slot of the same name once for each row, which fetches its columns by name. Pictures are
 * built by filled and altered by setSample, both of which take values in the units of the sample
 * type. The history tests write real files and open a second RenderHistory on the same folder to
 * stand for a restart.
 */
#include "Difference.h"
#include "DisplayRequests.h"
#include "Error.h"
#include "FrameSeries.h"
#include "PictureDecoder.h"
#include "PictureFiles.h"
#include "RenderHistory.h"
#include "RenderProgress.h"
#include "SmallDisk.h"
#include "ViewportRenderer.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

using namespace lumenfold;

namespace {

// "name type mode frame" per output, "+" in front of additive ones.
QStringList describe(const SceneOutputs& o) {
    // The plus sign is put back from the additive flag, since the name is expected without it: a
    // display given as "+z.tif" reads "+z.tif zfile z 1" here.
    QStringList out;
    for (const DisplayRequest& d : o.displays)
        out << QStringLiteral("%1%2 %3 %4 %5")
                   .arg(d.additive ? "+" : "", d.name, d.type, d.mode)
                   .arg(d.frame);
    return out;
}

// value is in the units of the sample type: 0 to 255, 0 to 65535, or the float itself. Integer
// types cut off a fraction, and nothing checks x, y, c or the range, so callers have to stay
// inside both.
void setSample(Picture& p, int x, int y, int c, double value) {
    // The channels of a pixel lie next to each other. With four 16-bit channels, x = 2 and c = 1
    // give (2 * 4 + 1) * 2 = byte 18 of the row.
    uint8_t* at = p.row(y) + (std::size_t(x) * p.channelCount() + c) * sampleBytes(p.type());
    if (p.type() == SampleType::UInt8)
        *at = uint8_t(value);
    else if (p.type() == SampleType::UInt16) {
        const uint16_t v = uint16_t(value);
        // Copied bytewise because the pointer is to plain bytes and need not be used as a
        // uint16_t; the float below is handled alike.
        std::memcpy(at, &v, 2);
    } else {
        const float v = float(value);
        std::memcpy(at, &v, 4);
    }
}

// Alpha gets the same value as the colours, so a test that needs an opaque picture has to set
// channel 3 afterwards.
std::shared_ptr<Picture> filled(int w, int h, SampleType type, double value) {
    auto p = std::make_shared<Picture>(w, h, QStringList{"R", "G", "B", "A"}, type);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                setSample(*p, x, y, c, value);
    return p;
}

} // namespace

// The view's logic without widgets: a scene's outputs, progress lines, differences, the
// viewport's colours, the history folder and a series of frames arriving.
class TestViewCore : public QObject {
    Q_OBJECT

private slots:
    void sceneOutputs_data() {
        QTest::addColumn<QByteArray>("rib");
        QTest::addColumn<QStringList>("outputs");
        QTest::addColumn<QList<int>>("frames");
        QTest::newRow("one display")
            << QByteArray("Display \"a.tif\" \"file\" \"rgba\"\nWorldBegin\nWorldEnd\n")
            << QStringList{"a.tif file rgba 1"} << QList<int>{1};
        // A scene that names no output still yields one, under the default name ri.tif.
        QTest::newRow("no display writes ri.tif")
            << QByteArray("WorldBegin WorldEnd") << QStringList{"ri.tif file rgba 1"}
            << QList<int>{1};
        // a.tif has no plus and so drops x.tif, which was set before it; +z.tif joins a.tif
        // instead of replacing it.
        QTest::newRow("plus adds, plain replaces")
            << QByteArray(
                   "Display \"x.tif\" \"file\" \"rgb\"\nDisplay \"a.tif\" \"tiff\" \"rgba\"\n"
                   "Display \"+z.tif\" \"zfile\" \"z\"\nWorldBegin WorldEnd")
            << QStringList{"a.tif tiff rgba 1", "+z.tif zfile z 1"} << QList<int>{1};
        QTest::newRow("framebuffer kept as such")
            << QByteArray("Display \"win\" \"framebuffer\" \"rgb\" WorldBegin WorldEnd")
            << QStringList{"win framebuffer rgb 1"} << QList<int>{1};
        // The Display inside frame 2 ends with that frame, so frame 3 is back to all.tif. The
        // frame number of each output is that of the frame it is written in.
        QTest::newRow("frames: outside holds for all, inside for one")
            << QByteArray("Display \"all.tif\" \"file\" \"rgba\"\n"
                          "FrameBegin 1 WorldBegin WorldEnd FrameEnd\n"
                          "FrameBegin 2 Display \"two.tif\" \"file\" \"rgb\" WorldBegin WorldEnd "
                          "FrameEnd\n"
                          "FrameBegin 3 WorldBegin WorldEnd FrameEnd\n")
            << QStringList{"all.tif file rgba 1", "two.tif file rgb 2", "all.tif file rgba 3"}
            << QList<int>{1, 2, 3};
        // A Display in a comment does not count, escaped quotes become part of the name, and the
        // parameters after the mode are read past.
        QTest::newRow("comments, escapes and parameters")
            << QByteArray(
                   "##RenderMan RIB\n# Display \"no.tif\" \"file\" \"rgb\"\n"
                   "Display \"my \\\"pic\\\".tif\" \"file\" \"rgba\" \"quantize\" [0 255 0 255]\n"
                   "WorldBegin WorldEnd")
            << QStringList{"my \"pic\".tif file rgba 1"} << QList<int>{1};
        // The word after FrameBegin is not a number here and must not be swallowed as one, or the
        // Display would be lost. The frame then counts as 1.
        QTest::newRow("FrameBegin without number, Display after it")
            << QByteArray(
                   "FrameBegin Display \"f.tif\" \"file\" \"rgb\" WorldBegin WorldEnd FrameEnd")
            << QStringList{"f.tif file rgb 1"} << QList<int>{1};
        // Without a mode the request is dropped as a whole, which leaves the default output.
        QTest::newRow("incomplete display ignored")
            << QByteArray("Display \"a.tif\" \"file\" WorldBegin WorldEnd")
            << QStringList{"ri.tif file rgba 1"} << QList<int>{1};
    }
    void sceneOutputs() {
        QFETCH(QByteArray, rib);
        QFETCH(QStringList, outputs);
        QFETCH(QList<int>, frames);
        const SceneOutputs o = ReadSceneOutputs(rib);
        QCOMPARE(describe(o), outputs);
        QCOMPARE(o.frames, frames);
        // Holds for the incomplete Display too: it is ignored without being reported as a problem.
        QVERIFY(o.problem.isEmpty());
    }
    void sceneProblems() {
        // A string that never closes and bytes that are no readable text both have to be reported,
        // not passed over.
        QVERIFY(!ReadSceneOutputs("Display \"a.tif").problem.isEmpty());
        QVERIFY(!ReadSceneOutputs("WorldBegin \x91\x02").problem.isEmpty());
        const DisplayRequest window{"w", "framebuffer", "rgb", false, 1};
        const DisplayRequest file{"w.tif", "tiff", "rgb", false, 1};
        QVERIFY(!window.isFile());
        QVERIFY(file.isFile());
    }

    void progress_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<double>("percent"); // -1: none
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("framesDone");
        // The first group captures the percentage; the inner one merely allows decimals.
        const QString rendrib = QStringLiteral("^rendrib: progress ([0-9]+(\\.[0-9]+)?)%");
        QTest::newRow("one line") << rendrib << QList<QByteArray>{"rendrib: progress 42.5%\n"}
                                  << 42.5 << 0 << 0;
        // Text counts once its line is complete. The pieces join to "progress 70%", while the last
        // "progress 8" has no line end yet, so the result stays 70 and not 8.
        QTest::newRow("split across pieces")
            << rendrib << QList<QByteArray>{"rendrib: prog", "ress 7", "0%\nrendrib: progress 8"}
            << 70.0 << 0 << 0;
        // The start of frame 5 clears the 100% of frame 4, so there is no percentage until the new
        // frame reports one. One frame has ended by then.
        QTest::newRow("frame lines") << rendrib
                                     << QList<QByteArray>{"rendrib: frame 4 begin\nrendrib: "
                                                          "progress 100%\nrendrib: frame 4 end\n"
                                                          "rendrib: frame 5 begin\n"}
                                     << -1.0 << 5 << 1;
        QTest::newRow("crlf and other lines")
            << rendrib << QList<QByteArray>{"hello\r\nrendrib: progress 12%\r\n"} << 12.0 << 0 << 0;
        // 250% matches the pattern but is no valid percentage, so the earlier 20 stands.
        QTest::newRow("out of range ignored")
            << rendrib << QList<QByteArray>{"rendrib: progress 20%\nrendrib: progress 250%\n"}
            << 20.0 << 0 << 0;
        // An empty pattern switches progress off; it must not match each line.
        QTest::newRow("no pattern")
            << QString() << QList<QByteArray>{"rendrib: progress 20%\n"} << -1.0 << 0 << 0;
        QTest::newRow("aqsis form")
            << QStringLiteral("([0-9]+(\\.[0-9]+)?)% complete")
            << QList<QByteArray>{"Frame (1) 33.25% complete [ 1 secs / 2 left ]\n"} << 33.25 << 0
            << 0;
    }
    void progress() {
        QFETCH(QString, pattern);
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(double, percent);
        QFETCH(int, frame);
        QFETCH(int, framesDone);
        RenderProgress p(pattern);
        qint64 t = 0;
        for (const QByteArray& piece : pieces)
            p.feed(piece, t += 100);
        QCOMPARE(p.percent().value_or(-1.0), percent);
        QCOMPARE(p.frame(), frame);
        QCOMPARE(p.framesDone(), framesDone);
    }
    void remainingTime() {
        RenderProgress p(QStringLiteral("^p ([0-9]+)%"), 0);
        // Nothing has been reported yet, so there is no rate to estimate from.
        QVERIFY(!p.remainingMs(10).has_value());
        p.feed("p 25%\n", 1000);
        // 25% took 1000 ms, so the other 75% should take 1000 * 75 / 25 = 3000 ms.
        QCOMPARE(p.remainingMs(1000).value(), 3000);
        QCOMPARE(durationText(65000), QStringLiteral("1:05"));
    }

    // tolerance is a fraction of the full range, while base, changed and delta are in the units of
    // the type. differing counts pixels beyond the tolerance.
    void difference_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("base");
        QTest::addColumn<double>("changed");
        QTest::addColumn<float>("tolerance");
        QTest::addColumn<qint64>("differing");
        QTest::addColumn<double>("delta");
        // 0.02 * 255 is 5.1, so a change of 10 counts and the change of 3 in the next row does
        // not. That row still expects 3.0 in the difference picture, which is not cut by the
        // tolerance.
        QTest::newRow("8-bit beyond tolerance")
            << int(SampleType::UInt8) << 100.0 << 110.0 << 0.02f << qint64(3) << 10.0;
        QTest::newRow("8-bit within tolerance")
            << int(SampleType::UInt8) << 100.0 << 103.0 << 0.02f << qint64(0) << 3.0;
        // With tolerance 0 a single step of a 16-bit sample is already a difference, and 999
        // against 1000 gives 1 and not a negative value.
        QTest::newRow("16-bit exact")
            << int(SampleType::UInt16) << 1000.0 << 999.0 << 0.0f << qint64(3) << 1.0;
        QTest::newRow("float") << int(SampleType::Float32) << 0.5 << 0.25 << 0.1f << qint64(3)
                               << 0.25;
        // A plain "greater than" is false for NaN, so a comparison that relied on it would count
        // these pixels as equal.
        QTest::newRow("float NaN differs")
            << int(SampleType::Float32) << 0.5 << double(NAN) << 0.5f << qint64(3) << double(NAN);
    }
    void difference() {
        QFETCH(int, type);
        QFETCH(double, base);
        QFETCH(double, changed);
        QFETCH(float, tolerance);
        QFETCH(qint64, differing);
        QFETCH(double, delta);
        auto a = filled(7, 5, SampleType(type), base);
        auto b = filled(7, 5, SampleType(type), base);
        // The three changes sit in different rows and channels, among them alpha and the very last
        // pixel. A miscounted edge or a skipped channel would make the count fall short of 3.
        setSample(*b, 1, 1, 0, changed);
        setSample(*b, 6, 4, 2, changed);
        setSample(*b, 3, 0, 3, changed);
        // The result must not depend on the number of threads; five rows do not divide evenly
        // among three, so the shares are unequal.
        for (int threads : {1, 3}) {
            // The last argument turns the picture off, leaving the count, which has to agree with
            // the full run below.
            const DifferenceResult counted = Difference(*a, *b, tolerance, threads, false);
            QVERIFY(!counted.picture);
            QCOMPARE(counted.differing, differing);
            const DifferenceResult r = Difference(*a, *b, tolerance, threads);
            QVERIFY(r.picture);
            QCOMPARE(r.total, qint64(35));
            QCOMPARE(r.differing, differing);
            // NaN is not equal to itself, so it is tested for apart from the ordinary values.
            if (std::isnan(delta))
                QVERIFY(std::isnan(r.picture->sample(1, 1, 0)));
            else
                QCOMPARE(float(r.picture->sample(1, 1, 0)), float(delta));
            QCOMPARE(r.picture->sample(2, 2, 0), 0.0);
        }
    }
    void differenceOfUnequalPictures() {
        // Pictures of different sizes have no pixelwise difference: the result holds no picture,
        // and its error names a size.
        const DifferenceResult r =
            Difference(*filled(4, 4, SampleType::UInt8, 0), *filled(4, 5, SampleType::UInt8, 0), 0);
        QVERIFY(!r.picture);
        QVERIFY(r.error.contains("4 x 5"));
        // 255 in 8 bits and 65535 in 16 bits are both full intensity, so they compare as equal
        // once scaled to a common range. The difference of mixed types is kept as float.
        const DifferenceResult mixed = Difference(*filled(2, 2, SampleType::UInt8, 255),
                                                  *filled(2, 2, SampleType::UInt16, 65535), 0.001f);
        QCOMPARE(mixed.differing, qint64(0));
        QCOMPARE(mixed.picture->type(), SampleType::Float32);
    }

    void viewport_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("exposure");
        QTest::addColumn<int>("grey");
        QTest::newRow("8-bit as is") << int(SampleType::UInt8) << 128.0 << 0.0 << 128;
        // 32896 is 128 * 257, the 16-bit value for byte 128.
        QTest::newRow("16-bit to byte") << int(SampleType::UInt16) << 32896.0 << 0.0 << 128;
        // One stop doubles the value: 0.25 * 2 = 0.5, and 0.5 * 255 = 127.5 rounds to 128.
        QTest::newRow("float one stop up") << int(SampleType::Float32) << 0.25 << 1.0 << 128;
        QTest::newRow("float clipped") << int(SampleType::Float32) << 7.0 << 0.0 << 255;
    }
    void viewport() {
        QFETCH(int, type);
        QFETCH(double, value);
        QFETCH(double, exposure);
        QFETCH(int, grey);
        auto p = filled(4, 4, SampleType(type), value);
        // filled has put the test value into alpha as well; full alpha in the units of each type
        // lets the colour alone decide the grey.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                setSample(*p, x, y, 3,
                          type == int(SampleType::UInt8)    ? 255
                          : type == int(SampleType::UInt16) ? 65535
                                                            : 1.0);
        QImage target(10, 10, QImage::Format_RGB32);
        DisplaySettings s;
        s.exposure = exposure;
        // The picture is drawn at twice its size and moved by (1, 1), so target pixel (5, 5) falls
        // inside it while the corner (0, 0) stays background.
        RenderViewport(*p, s, ViewTransform{2.0, QPointF(1, 1)}, target, target.rect());
        QCOMPARE(qRed(target.pixel(5, 5)), grey);
        QCOMPARE(target.pixel(0, 0), qRgb(0x30, 0x30, 0x30)); // outside the picture
        // Switching red off has to blank that channel and leave green as it was.
        s.channels = {false, true, true, true};
        RenderViewport(*p, s, ViewTransform{2.0, QPointF(1, 1)}, target, target.rect());
        QCOMPARE(qRed(target.pixel(5, 5)), 0);
        QCOMPARE(qGreen(target.pixel(5, 5)), grey);
    }
    void differencePaintedWithItsGain_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<double>("exposure");
        QTest::addColumn<int>("grey");
        QTest::newRow("8-bit, b larger") << int(SampleType::UInt8) << 100.0 << 110.0 << 0.0 << 10;
        // Exposure acts as the gain of the difference: two stops are a factor of 4, so 10 becomes
        // 40.
        QTest::newRow("8-bit, gain 4") << int(SampleType::UInt8) << 110.0 << 100.0 << 2.0 << 40;
        // 257 * 12 in 16 bits is 12 in a byte. The float row below works out as 0.25 * 255 =
        // 63.75, shown as 64.
        QTest::newRow("16-bit") << int(SampleType::UInt16) << 1000.0 << 1000.0 + 257 * 12 << 0.0
                                << 12;
        QTest::newRow("float") << int(SampleType::Float32) << 0.5 << 0.25 << 0.0 << 64;
    }
    void differencePaintedWithItsGain() {
        QFETCH(int, type);
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(double, exposure);
        QFETCH(int, grey);
        const auto pa = filled(4, 4, SampleType(type), a);
        const auto pb = filled(4, 4, SampleType(type), b);
        QImage target(4, 4, QImage::Format_RGB32);
        DisplaySettings s;
        s.exposure = exposure;
        // Alpha differs by the same amount as the colours, since filled writes all four channels,
        // and that must not dim the painted result.
        RenderDifferenceViewport(*pa, pb.get(), s, ViewTransform{}, target, target.rect());
        QVERIFY2(qAbs(qRed(target.pixel(2, 2)) - grey) <= 1,
                 qPrintable(QString::number(qRed(target.pixel(2, 2)))));
        QCOMPARE(qBlue(target.pixel(2, 2)), qRed(target.pixel(2, 2)));
    }

    // A solo channel is spread over its own range: 2 becomes black, 6 white, and 4 gives (4 - 2) /
    // (6 - 2) = 0.5, about 128. Shown without the range, these depths would all be clipped to
    // white.
    void depthShownBetweenNearAndFar() {
        auto p = std::make_shared<Picture>(3, 1, QStringList{"z"}, SampleType::Float32);
        setSample(*p, 0, 0, 0, 2.0);
        setSample(*p, 1, 0, 0, 4.0);
        setSample(*p, 2, 0, 0, 6.0);
        const auto range = channelRange(*p, 0);
        QCOMPARE(range->first, 2.0f);
        QCOMPARE(range->second, 6.0f);
        DisplaySettings s;
        s.soloChannel = 0;
        s.soloRange = range;
        QImage target(3, 1, QImage::Format_RGB32);
        RenderViewport(*p, s, ViewTransform{}, target, target.rect());
        QCOMPARE(qRed(target.pixel(0, 0)), 0);
        QVERIFY(qAbs(qRed(target.pixel(1, 0)) - 128) <= 1);
        QCOMPARE(qRed(target.pixel(2, 0)), 255);
    }
    // Changing the scale alone would move the picture under the pointer, so zoomedAbout has to
    // adjust the offset too. The small margin allows for rounding in floating point.
    void zoomKeepsThePointUnderThePointer() {
        ViewTransform t{1.5, QPointF(10, 20)};
        const QPointF screen(123, 77);
        const QPointF before = t.toPicture(screen);
        const QPointF after = t.zoomedAbout(screen, 2.0).toPicture(screen);
        QVERIFY(qAbs(before.x() - after.x()) < 1e-9 && qAbs(before.y() - after.y()) < 1e-9);
    }

    void historySurvivesAndIsBounded() {
        QTemporaryDir dir;
        TiffLayout l;
        l.width = 64;
        l.height = 64; // 16 KiB of samples
        const QString picture = dir.filePath("pic.tif");
        QVERIFY(writeTiff(picture, l));
        const qint64 size = QFileInfo(picture).size();
        {
            // The limit has room for three copies of the picture and a little extra for the rest,
            // so five additions force older entries out.
            RenderHistory history(dir.filePath("cache"), size * 3 + 4096);
            for (int i = 0; i < 5; ++i) {
                HistoryEntry e;
                e.scene = QStringLiteral("scene%1.rib").arg(i);
                e.picturePath = picture;
                e.command = "rendrib \"scene.rib\"";
                e.time = QDateTime::currentDateTime();
                const HistoryEntry kept = history.add(e, QImage(8, 8, QImage::Format_RGB32));
                QVERIFY(kept.kept);
                // Checked right after each addition, because a later one may push this entry out
                // of the folder.
                QCOMPARE(readAll(history.keptPicturePath(kept)), readAll(picture));
            }
        }
        // The first history is gone by now, so what this one loads comes from the folder alone.
        RenderHistory again(dir.filePath("cache"), size * 3 + 4096);
        const QList<HistoryEntry> entries = again.load();
        QVERIFY(entries.size() >= 2 && entries.size() <= 3);
        // load returns the newest entry last, and it is the oldest ones that have been dropped.
        QCOMPARE(entries.last().scene, QStringLiteral("scene4.rib"));
        QCOMPARE(entries.last().command, QStringLiteral("rendrib \"scene.rib\""));
        QCOMPARE(RenderHistory::checkOriginal(entries.last()), RenderHistory::Original::Unchanged);
        // Rewritten with other pixels: noted; the kept copy still holds the old ones.
        l.bits = 16;
        QVERIFY(writeTiff(picture, l));
        QCOMPARE(RenderHistory::checkOriginal(entries.last()), RenderHistory::Original::Changed);
        const DecodeResult old = DecodePicture({again.keptPicturePath(entries.last()), {}});
        QVERIFY(old.picture);
        // The original is now 16-bit, so 8-bit samples show that the kept copy was read.
        QCOMPARE(old.picture->type(), SampleType::UInt8);
        QFile::remove(picture);
        QCOMPARE(RenderHistory::checkOriginal(entries.last()), RenderHistory::Original::Missing);
    }
    void historyLeavesOutAPictureLargerThanItsLimit() {
        QTemporaryDir dir;
        TiffLayout l;
        l.width = 64;
        l.height = 64;
        const QString picture = dir.filePath("pic.tif");
        QVERIFY(writeTiff(picture, l));
        // 1000 bytes is far less than the 16 KiB of samples. The entry is still listed and has the
        // hash of its picture, but no copy of it.
        RenderHistory history(dir.filePath("cache"), 1000);
        HistoryEntry e;
        e.picturePath = picture;
        const HistoryEntry kept = history.add(e, {});
        QVERIFY(!kept.kept);
        QVERIFY(!kept.pictureHash.isEmpty());
        QCOMPARE(history.load().size(), 1);
    }
    // A history on a full disk either keeps a whole entry or says it could not: an entry that is
    // reported as kept is there after a restart, with its whole picture.
    void historyOnAFullDisk_data() {
        QTest::addColumn<qint64>("free");
        QTest::newRow("room for nothing") << qint64(0);
        // 20 KiB holds the picture, 16 KiB of samples plus its header, with little left over; 28
        // KiB leaves some 8 KiB more.
        QTest::newRow("room for the picture only") << qint64(20 << 10);
        QTest::newRow("room for the picture and its thumbnail") << qint64(28 << 10);
    }
    void historyOnAFullDisk() {
        QFETCH(qint64, free);
        QTemporaryDir dir;
        TiffLayout l;
        l.width = 64;
        l.height = 64;
        const QString picture = dir.filePath("pic.tif");
        QVERIFY(writeTiff(picture, l));
        // The disk has 4 MiB and the history may use 1 MiB, so it is the space left by leaveFree
        // that runs out and not the limit.
        testsupport::SmallDisk disk(4 << 20);
        QVERIFY2(disk.mounted(), qPrintable(disk.why()));
        QDir().mkpath(disk.filePath("cache"));
        // Comes after mkpath, since creating the folder takes space as well.
        QVERIFY(disk.leaveFree(free));
        bool added = false;
        {
            RenderHistory history(disk.filePath("cache"), 1 << 20);
            HistoryEntry e;
            e.scene = QStringLiteral("scene.rib");
            e.picturePath = picture;
            // A full disk may show as an Error or as an entry with kept false. Both leave added
            // false, and the check below treats them alike.
            try {
                added = history.add(e, QImage(8, 8, QImage::Format_RGB32)).kept;
            } catch (const Error&) {
            }
        }
        const QList<HistoryEntry> entries = RenderHistory(disk.filePath("cache"), 1 << 20).load();
        // An addition that failed must leave no half-written entry behind. This differs from a
        // picture above the limit, which stays listed without its copy.
        QCOMPARE(entries.size(), added ? 1 : 0);
        if (added)
            QCOMPARE(readAll(RenderHistory(disk.filePath("cache"), 1 << 20)
                                 .keptPicturePath(entries.first())),
                     readAll(picture));
    }

    // The frame a series shows as frames arrive and the user steps: "+N" frame N arrives,
    // "<" and ">" step without wrapping, "]" steps forward wrapping round, "@P" picks position
    // P, "=N" picks frame N, "F" follows the newest again.
    void frameSeries_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("following");
        // Frames are sorted by number, so the places are 1, 2, 3. Frame 2 arrived last and is
        // shown, at position 1 counted from 0.
        QTest::newRow("follows the newest arrival, in number order")
            << "+3 +1 +2" << 2 << 1 << 3 << true;
        QTest::newRow("a step stops following") << "+1 +2 +3 <" << 2 << 1 << 3 << false;
        QTest::newRow("an arrival after a step is not shown")
            << "+1 +2 < +3" << 1 << 0 << 3 << false;
        // The newest is the latest arrival and not the highest number: F goes to frame 2 although
        // frame 3 exists.
        QTest::newRow("follow shows the newest again") << "+1 +3 < +2 F" << 2 << 1 << 3 << true;
        QTest::newRow("a step stays at the first frame") << "+1 +2 < <" << 1 << 0 << 2 << false;
        // A refused step changes nothing, so the series goes on following. The same holds for an
        // unknown frame number.
        QTest::newRow("a step past the last frame is refused") << "+1 +2 >" << 2 << 1 << 2 << true;
        QTest::newRow("a looped step wraps round") << "+1 +2 +3 ]" << 1 << 0 << 3 << false;
        // After the step back frame 4 is shown; position 7 is then brought down to the last place,
        // 2, which holds frame 9. Picking a place ends following even when it is the last.
        QTest::newRow("a position past the end is the last")
            << "+4 +9 +6 < @7" << 9 << 2 << 3 << false;
        // Frame 1 is not entered twice, but its return counts as an arrival and it is shown again.
        QTest::newRow("a frame given again keeps one place") << "+1 +2 +1" << 1 << 0 << 2 << true;
        QTest::newRow("an unknown frame is refused") << "+1 +2 =7" << 2 << 1 << 2 << true;
        QTest::newRow("a known frame is shown") << "+1 +2 +3 =1" << 1 << 0 << 3 << false;
        // Zero and negative numbers are ordinary frames, sorted as -2, 0, 5, so a step back from 5
        // reaches 0 at position 1.
        QTest::newRow("frame 0 and negative numbers") << "+0 +-2 +5 <" << 0 << 1 << 3 << false;
    }
    void frameSeries() {
        QFETCH(QString, script);
        FrameSeries series;
        for (const QString& op : script.split(u' ')) {
            // Gives 0 for "<", ">", "]" and "F", where n is not used; "+-2" gives -2.
            const int n = op.mid(1).toInt();
            switch (op.at(0).unicode()) {
            case u'+':
                series.add(n, QStringLiteral("/out/%1.tif").arg(n));
                break;
            case u'<':
                series.step(-1, false);
                break;
            case u'>':
                series.step(1, false);
                break;
            case u']':
                series.step(1, true);
                break;
            case u'@':
                series.showPosition(n);
                break;
            case u'=':
                series.show(n);
                break;
            case u'F':
                series.follow();
                break;
            }
        }
        QTEST(series.shownFrame(), "shown");
        QTEST(series.position(), "position");
        QTEST(series.count(), "count");
        QTEST(series.following(), "following");
        // The path has to move together with the frame: each was added under a name made from its
        // number.
        QCOMPARE(series.shownPath(), QStringLiteral("/out/%1.tif").arg(series.shownFrame()));
    }
};

// QImage works without a QGuiApplication, so a plain core application is enough and no display is
// needed.
QTEST_GUILESS_MAIN(TestViewCore)
#include "tst_viewcore.moc"
