/*
 * Tests the picture stream at three levels: text fed straight into StreamParser, the fixture
 * process streaming over a local socket into StreamReceiver, and rendrib, whose streamed frames
 * are compared with the files it writes. In the process tests the receiver must listen before the
 * process starts, because the fixture tries to connect once and goes on without a stream if that
 * fails. Pictures arrive through the socket and progress through standard output, two independent
 * channels, so the tests wait for each on its own. The waiting macros keep the event loop running,
 * which is what lets the data in.
 */
#include "Difference.h"
#include "PictureDecoder.h"
#include "RenderProgress.h"
#include "RenderStream.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace lumenfold;

namespace {

// Samples travel as little-endian 32-bit floats. floats(16, 0.5f) gives 64 bytes, the content of
// one 4 x 1 tile with 4 channels.
QByteArray floats(int count, float value) {
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        quint32 bits;
        // Copying the bytes gets at the bit pattern without breaking the aliasing rules, and the
        // conversion below then gives the same order on every host.
        std::memcpy(&bits, &value, 4);
        char le[4];
        qToLittleEndian(bits, le);
        out.append(le, 4);
    }
    return out;
}

} // namespace

// The picture stream: every number checked, a faulty stream stopped with its reason, and a
// real process streaming into the receiver.
class TestRenderStream : public QObject {
    Q_OBJECT

private slots:
    void parser_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("chunk");     // bytes per feed
        QTest::addColumn<QString>("error"); // empty: accepted
        QTest::addColumn<int>("tiles");
        // The fields after the name are version, width, height, channels and frame number: a 4 x 2
        // picture with 4 channels, frame 7. A TILE line gives x, y, width and height, and its
        // samples follow directly.
        const QByteArray header = "LFSTREAM 1 4 2 4 7\n";
        const QByteArray good = header + "TILE 0 0 4 1\n" + floats(16, 0.5f) + "TILE 0 1 4 1\n" +
                                floats(16, 0.25f) + "END\n";
        QTest::newRow("whole") << good << int(good.size()) << QString() << 2;
        // One byte per feed splits each line and each sample, so the parser has to keep partial
        // input between calls.
        QTest::newRow("byte by byte") << good << 1 << QString() << 2;
        // Pieces of 7 bytes do not line up with 4-byte samples, and one piece can hold the end of
        // a frame together with the next header.
        QTest::newRow("two frames") << good + good << 7 << QString() << 4;
        QTest::newRow("wrong version")
            << QByteArray("LFSTREAM 2 4 2 4 1\n") << 64 << "version 1" << 0;
        QTest::newRow("zero width")
            << QByteArray("LFSTREAM 1 0 2 4 1\n") << 64 << "out of range" << 0;
        // 65536 x 65536 is 2^32 pixels, a product that would wrap to 0 in 32 bits.
        QTest::newRow("huge size")
            << QByteArray("LFSTREAM 1 65536 65536 4 1\n") << 64 << "out of range" << 0;
        // Refused for the product of its numbers: 8192 x 8192 pixels x 16 channels x 4 bytes is 4
        // GiB.
        QTest::newRow("too many bytes")
            << QByteArray("LFSTREAM 1 8192 8192 16 1\n") << 64 << "too large" << 0;
        QTest::newRow("too many channels")
            << QByteArray("LFSTREAM 1 4 2 99 1\n") << 64 << "channel count" << 0;
        QTest::newRow("tile outside") << header + "TILE 2 0 4 1\n"
                                      << 64 << "outside the picture" << 0;
        QTest::newRow("negative tile") << header + "TILE -1 0 1 1\n"
                                       << 64 << "outside the picture" << 0;
        QTest::newRow("tile before header")
            << QByteArray("TILE 0 0 1 1\n") << 64 << "outside a frame" << 0;
        // The first tile already covers all 8 pixels (4 x 2 x 4 channels = 32 floats) and is
        // counted. One more pixel is then over the total, even though it lies inside the picture.
        QTest::newRow("more tiles than pixels")
            << header + "TILE 0 0 4 2\n" + floats(32, 1) + "TILE 0 0 1 1\n"
            << 64 << "more tiles" << 1;
        QTest::newRow("malformed numbers") << header + "TILE 0 0 x 1\n" << 64 << "malformed" << 0;
        QTest::newRow("garbage") << QByteArray("GET / HTTP/1.0\n") << 64
                                 << "not part of its protocol" << 0;
        // No newline ever comes, so the line has to be refused by length instead of being
        // collected without end.
        QTest::newRow("endless line") << QByteArray(1000, 'A') << 1000 << "too long" << 0;
    }
    void parser() {
        QFETCH(QByteArray, stream);
        QFETCH(int, chunk);
        QFETCH(QString, error);
        QFETCH(int, tiles);
        StreamParser parser;
        int tileCount = 0, ends = 0;
        std::shared_ptr<Picture> picture;
        // The rows with a refused header carry another frame number than 7, so a call for one of
        // them would fail the comparison. In a lambda a failed QCOMPARE only leaves the lambda,
        // but the test is still marked as failed.
        parser.onFrame = [&](std::shared_ptr<Picture> p, int frame) {
            picture = p;
            QCOMPARE(frame, 7);
        };
        parser.onTile = [&](const QRect&) { ++tileCount; };
        parser.onEnd = [&](int) { ++ends; };
        bool ok = true;
        for (qsizetype i = 0; i < stream.size() && ok; i += chunk)
            ok = parser.feed(stream.mid(i, chunk));
        // Needed besides the next check, because every string contains the empty one: an
        // unexpected error on a good row would pass there.
        QCOMPARE(parser.error().isEmpty(), error.isEmpty());
        QVERIFY2(parser.error().contains(error), qPrintable(parser.error()));
        QCOMPARE(tileCount, tiles);
        if (error.isEmpty()) {
            // A good frame has two tiles and one END, so 2 tiles mean 1 end and 4 mean 2. The
            // upper row was sent as 0.5 and the lower as 0.25.
            QCOMPARE(ends, tiles / 2);
            QCOMPARE(picture->sample(3, 0, 2), 0.5);
            QCOMPARE(picture->sample(0, 1, 0), 0.25);
        }
    }

    void receiverFollowsARenderer_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("failure");
        QTest::newRow("one frame") << QStringList{} << 1 << QString();
        QTest::newRow("three frames") << QStringList{"-frames", "3"} << 3 << QString();
        QTest::newRow("tile outside") << QStringList{"-bad", "tile"} << 0 << "outside the picture";
        QTest::newRow("wrong header") << QStringList{"-bad", "header"} << 0 << "version 1";
    }
    void receiverFollowsARenderer() {
        QFETCH(QStringList, options);
        QFETCH(int, frames);
        QFETCH(QString, failure);
        QTemporaryDir dir;
        StreamReceiver receiver;
        // Has to come before the renderer starts, or its single attempt to connect would find no
        // socket.
        QVERIFY2(receiver.listen(dir.filePath("s.sock")), qPrintable(receiver.error()));
        QSignalSpy ended(&receiver, &StreamReceiver::frameEnded);
        QSignalSpy failed(&receiver, &StreamReceiver::failed);
        QProcess renderer;
        RenderProgress progress(QStringLiteral("^rendrib: progress ([0-9]+(\\.[0-9]+)?)%"));
        connect(&renderer, &QProcess::readyReadStandardOutput, this,
                [&] { progress.feed(renderer.readAllStandardOutput(), 0); });
        renderer.start(QStringLiteral(STREAM_FIXTURE),
                       QStringList{"-progress", "-stream", dir.filePath("s.sock")} + options);
        QVERIFY(renderer.waitForStarted());
        if (failure.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(ended.size(), frames, 20000);
            const auto picture = receiver.picture();
            QCOMPARE(picture->width(), 32);
            // The fixture fills red with x / width, so column 16 of 32 is 0.5. Blue is frame / 10,
            // which shows that the picture belongs to the last frame; it is compared as float
            // because 0.3 has no exact value.
            QCOMPARE(picture->sample(16, 12, 0), 0.5);
            QCOMPARE(float(picture->sample(16, 12, 2)), frames / 10.0f);
            QCOMPARE(ended.last().at(0).toInt(), frames);
        } else {
            // The fixture goes on sending after the fault, with three bad tiles for its 24 rows,
            // yet the failure must be reported once.
            QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
            QVERIFY2(failed.first().at(0).toString().contains(failure),
                     qPrintable(failed.first().at(0).toString()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(renderer.state(), QProcess::NotRunning, 20000);
        // Holds for the faulty streams too: the fixture ignores failed sends and suppresses the
        // broken pipe signal, so it runs to its end whatever the receiver does.
        QCOMPARE(renderer.exitCode(), 0);
        // Picks up output that came after the last readyRead was handled. The last block reports
        // 100 x (16 + 8) / 24 = 100 %.
        progress.feed(renderer.readAllStandardOutput(), 0);
        if (failure.isEmpty()) {
            QCOMPARE(progress.percent().value_or(-1), 100.0);
            QCOMPARE(progress.framesDone(), frames);
        }
    }

    // The stand-in renderer's stream of a three-frame scene: each frame as the float picture it
    // writes, with its progress and frame lines.
    void rendribStreamsWhatItWrites() {
        QTemporaryDir dir;
        QByteArray scene;
        // Kd is 0.3, 0.6 and 0.9, so frames taken in the wrong order would show up as differences.
        // Quantize with zeros keeps the samples as floats, which allows an exact comparison with
        // the stream.
        for (int f = 1; f <= 3; ++f)
            scene += QStringLiteral(
                         "FrameBegin %1\nDisplay \"f%1.tif\" \"file\" \"rgba\"\n"
                         "Format 40 30 1\nQuantize \"rgba\" 0 0 0 0\n"
                         "Projection \"perspective\" \"fov\" 40\nTranslate 0 0 5\n"
                         "WorldBegin\nLightSource \"distantlight\" 1\n"
                         "Surface \"matte\" \"Kd\" %2\nSphere 1 -1 1 360\nWorldEnd\nFrameEnd\n")
                         .arg(f)
                         .arg(0.3 * f)
                         .toUtf8();
        QFile file(dir.filePath("frames.rib"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(scene) == scene.size());
        file.close();
        StreamReceiver receiver;
        QVERIFY2(receiver.listen(dir.filePath("r.sock")), qPrintable(receiver.error()));
        QList<std::shared_ptr<const Picture>> frames;
        // The picture is taken at the end of each frame, since the receiver moves on to the next
        // one afterwards.
        connect(&receiver, &StreamReceiver::frameEnded, this,
                [&] { frames << receiver.picture(); });
        QSignalSpy failed(&receiver, &StreamReceiver::failed);
        QProcess rendrib;
        // The scene and its Display files have relative names, so they resolve in the temporary
        // folder.
        rendrib.setWorkingDirectory(dir.path());
        RenderProgress progress(QStringLiteral("^rendrib: progress ([0-9]+(\\.[0-9]+)?)%"));
        connect(&rendrib, &QProcess::readyReadStandardOutput, this,
                [&] { progress.feed(rendrib.readAllStandardOutput(), 0); });
        rendrib.start(QStringLiteral(LUMENFOLD_TOOLS_DIR "/rendrib"),
                      {"-progress", "-stream", dir.filePath("r.sock"), "frames.rib"});
        QTRY_COMPARE_WITH_TIMEOUT(rendrib.state(), QProcess::NotRunning, 60000);
        QCOMPARE(rendrib.exitCode(), 0);
        // The end of the process does not mean that its last bytes have been read from the socket,
        // so the frames are waited for separately.
        QTRY_COMPARE_WITH_TIMEOUT(frames.size(), 3, 20000);
        QCOMPARE(failed.size(), 0);
        progress.feed(rendrib.readAllStandardOutput(), 0);
        QCOMPARE(progress.framesDone(), 3);
        QCOMPARE(progress.frame(), 3);
        QCOMPARE(progress.percent().value_or(-1), 100.0);
        for (int f = 0; f < 3; ++f) {
            const DecodeResult written =
                DecodePicture({dir.filePath(QStringLiteral("f%1.tif").arg(f + 1)), "rgba"});
            QVERIFY2(written.picture, qPrintable(written.error));
            QCOMPARE(frames[f]->width(), 40);
            QCOMPARE(frames[f]->height(), 30);
            // The tolerance is 0: a streamed sample must equal the written one exactly. List index
            // f belongs to file f + 1, as scene frames count from 1.
            const DifferenceResult d = Difference(*frames[f], *written.picture, 0.0f);
            QVERIFY2(d.differing == 0,
                     qPrintable(
                         QStringLiteral("frame %1: %2 pixels differ").arg(f + 1).arg(d.differing)));
        }
    }
};

QTEST_GUILESS_MAIN(TestRenderStream)
#include "tst_renderstream.moc"
