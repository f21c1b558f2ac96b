// rendrib as a real process: choosing frames, the frame and progress lines on standard output,
// and the picture streamed to a Unix-domain socket while it is rendered.
#include "ToolRun.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "TestData.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Truncate replaces an earlier file of that name. A failed open marks the test as failed, but the
// macro returns from this function and not from its caller.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
}

// Frame n draws a red sphere of constant colour into frameN.tif.
QByteArray frameRib(int n) {
    return "FrameBegin " + QByteArray::number(n) + "\nDisplay \"frame" + QByteArray::number(n) +
           ".tif\" \"file\" \"rgba\"\nWorldBegin\nSurface \"constant\"\nColor [1 0 0]\n"
           "Translate 0 0 3\nSphere 1 -1 1 360\nWorldEnd\nFrameEnd\n";
}

// Two lines ahead of the first frame. Tests that need a larger picture replace the text "Format 24
// 16".
const QByteArray kCamera = "Format 24 16 1\nProjection \"perspective\" \"fov\" 40\n";

QByteArray threeFrames() {
    return kCamera + frameRib(1) + frameRib(2) + frameRib(3);
}

// The lines expected on standard output when each listed frame begins and ends, in the order
// given. A frame that fails has a begin line without an end, so such rows add that line
// themselves.
QString frameLines(const QList<int>& frames) {
    QString s;
    for (int f : frames)
        s += QString("rendrib: frame %1 begin\nrendrib: frame %1 end\n").arg(f);
    return s;
}

// Listens on a Unix-domain socket and keeps every byte of the one connection it takes (or,
// hangingUp, closes it at once).
class StreamReceiver {
public:
    // Socket, bind and listen are done here, before the thread starts, so that a program started
    // after construction finds somebody listening. SOCK_CLOEXEC keeps the descriptor out of the
    // programs the test starts.
    explicit StreamReceiver(const QString& path, bool hangingUp = false) {
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QByteArray name = path.toLocal8Bit();
        // Copies at most the size of sun_path less one. The structure was zeroed, so the name
        // stays terminated even when it fills the field.
        std::memcpy(address.sun_path, name.constData(),
                    std::min(size_t(name.size()), sizeof address.sun_path - 1));
        m_listening =
            m_listen >= 0 &&
            ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_listen, 1) == 0;
        // When any of the calls failed no thread is started, and finish() then finds nothing to
        // join.
        if (m_listening)
            m_thread = std::thread([this, hangingUp] {
                // Blocks until a sender connects, or until finish() shuts the listening socket
                // down, when it returns a negative value and the thread ends.
                int c = ::accept(m_listen, nullptr, nullptr);
                if (c < 0)
                    return;
                char buffer[65536];
                // With hangingUp the loop is passed over, and the connection is closed without a
                // byte being read.
                while (!hangingUp) {
                    ssize_t n = ::read(c, buffer, sizeof buffer);
                    // A signal interrupted the read; nothing was lost and the read is repeated.
                    if (n < 0 && errno == EINTR)
                        continue;
                    // Zero means the sender has closed its end, a negative value any other error;
                    // both end the recording.
                    if (n <= 0)
                        break;
                    // m_bytes belongs to this thread until finish() has joined it, so it needs no
                    // lock.
                    m_bytes.append(buffer, qsizetype(n));
                }
                ::close(c);
            });
    }
    // A test that returns early at a failed check still gets its thread joined; destroying a
    // joinable std::thread would end the process.
    ~StreamReceiver() { finish(); }
    bool listening() const { return m_listening; }
    // Everything received; call once the sender has ended. Stops waiting for a connection.
    QByteArray finish() {
        // Wakes an accept() that still waits. A connection already accepted is a socket of its own
        // and is read to its end.
        if (m_listen >= 0)
            ::shutdown(m_listen, SHUT_RDWR);
        // Joined before the descriptor is closed, so the thread cannot be using a number that the
        // system has given to something else. The join also makes the thread's bytes visible here.
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
        // Makes a second call harmless: the destructor calls finish() again after a test has done
        // so.
        m_listen = -1;
        return m_bytes;
    }

private:
    int m_listen = -1;
    // Set once in the constructor; tests check it before starting rendrib, since a receiver that
    // failed would otherwise look like a stream that stayed empty.
    bool m_listening = false;
    std::thread m_thread;
    QByteArray m_bytes;
};

struct StreamFrame {
    int width = 0, height = 0, frame = 0;
    QList<int> rowHits; // how often each row came
    // Four floats per pixel, row after row. They start at -1, so a pixel that no tile covered
    // cannot pass for an empty one, which is 0.
    QList<float> rgba;
    bool ended = false;
    // No range check. At 24 pixels wide, pixel (12, 8) begins at float (8 * 24 + 12) * 4 = 816.
    const float* pixel(int x, int y) const { return &rgba[(y * width + x) * 4]; }
};

// Reads a stream as a receiver must: every number checked against the header.
bool parseStream(const QByteArray& bytes, QList<StreamFrame>& frames, QString& error) {
    qsizetype at = 0;
    // Splits the text up to the next line end into words and moves past that line end. Without a
    // line end it returns false and leaves the position alone. It must start at a line, since the
    // binary data of a tile may hold any byte, a line end included.
    auto line = [&](QList<QByteArray>& words) {
        qsizetype end = bytes.indexOf('\n', at);
        if (end < 0)
            return false;
        words = bytes.mid(at, end - at).split(' ');
        at = end + 1;
        return true;
    };
    QList<QByteArray> w;
    while (at < bytes.size()) {
        if (!line(w)) {
            error = "a line without its end";
            return false;
        }
        // The words are the tag, the version 1, width, height, the number of channels and the
        // frame number: "LFSTREAM 1 24 16 4 5" opens frame 5. A header is taken at any line, and
        // whether the frame before it was ended is left to the caller.
        if (w.size() == 6 && w[0] == "LFSTREAM" && w[1] == "1") {
            StreamFrame f;
            f.width = w[2].toInt();
            f.height = w[3].toInt();
            f.frame = w[5].toInt();
            if (f.width <= 0 || f.height <= 0 || w[4] != "4") {
                error = "a bad header";
                return false;
            }
            f.rowHits.fill(0, f.height);
            f.rgba.fill(-1, f.width * f.height * 4);
            frames << f;
        } else if (w.size() == 5 && w[0] == "TILE" && !frames.isEmpty() && !frames.back().ended) {
            StreamFrame& f = frames.back();
            int x = w[1].toInt(), y = w[2].toInt(), tw = w[3].toInt(), th = w[4].toInt();
            // Checked before any copying, as the tile's numbers become offsets into rgba below.
            if (x < 0 || y < 0 || tw <= 0 || th <= 0 || x + tw > f.width || y + th > f.height) {
                error = "a tile outside the picture";
                return false;
            }
            // Four channels of four bytes each: a tile of 24 x 8 pixels brings 3072 bytes. The
            // first factor is widened so that the product is not computed in int.
            qsizetype size = qsizetype(tw) * th * 4 * 4;
            if (at + size > bytes.size()) {
                error = "a tile cut short";
                return false;
            }
            for (int j = 0; j < th; ++j) {
                // A tile counts for its rows when it spans the full width. Rows delivered in
                // narrower tiles would stay at 0 and fail the check for exactly one hit.
                if (x == 0 && tw == f.width)
                    ++f.rowHits[y + j];
                // A tile's data follows a text line and may begin at any address, so the floats
                // are copied as bytes instead of being read in place.
                std::memcpy(&f.rgba[((y + j) * f.width + x) * 4],
                            bytes.constData() + at + qsizetype(j) * tw * 16, size_t(tw) * 16);
            }
            // Steps over the binary data to the start of the next text line.
            at += size;
        } else if (w.size() == 1 && w[0] == "END" && !frames.isEmpty() && !frames.back().ended) {
            // From here on a TILE or a second END is refused until a new header opens another
            // frame.
            frames.back().ended = true;
        } else {
            error = "unexpected line " + QString(w.join(' '));
            return false;
        }
    }
    // A stream that stops between two lines is accepted here, even without its last END; callers
    // look at ended for that.
    return true;
}

} // namespace

class TestRendribFrames : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_work;

private slots:
    // Runs before each row of each test. frames() lists all .tif files in m_work, so each row has
    // to begin in a folder without the images of another.
    void init() { m_work = ToolRun::workFolder(m_dir); }

    // -frames A B renders the frames numbered A to B; every frame run says when it begins and
    // ends on standard output.
    void frames_data() {
        QTest::addColumn<QByteArray>("rib");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("errPattern");
        QTest::addColumn<QStringList>("images");
        // The pattern "^$" stands for an empty standard error; the rows that expect a message give
        // its text instead.
        QTest::newRow("every frame")
            << threeFrames() << QStringList{} << 0 << frameLines({1, 2, 3}) << "^$"
            << QStringList{"frame1.tif", "frame2.tif", "frame3.tif"};
        QTest::newRow("-frames 2 3")
            << threeFrames() << QStringList{"-frames", "2", "3"} << 0 << frameLines({2, 3}) << "^$"
            << QStringList{"frame2.tif", "frame3.tif"};
        // Frames run in the order of the file and are picked by number: of 9, 4 and 6, the range 4
        // to 6 leaves out the first.
        QTest::newRow("numbers out of order")
            << kCamera + frameRib(9) + frameRib(4) + frameRib(6) << QStringList{"-frames", "4", "6"}
            << 0 << frameLines({4, 6}) << "^$" << QStringList{"frame4.tif", "frame6.tif"};
        // A range that meets no frame is reported but is not a failure: the exit code stays 0.
        QTest::newRow("a range without frames")
            << threeFrames() << QStringList{"-frames", "7", "9"} << 0 << QString()
            << "^rendrib: scene.rib has no frame numbered from 7 to 9; nothing was rendered\\n$"
            << QStringList{};
        // A world outside FrameBegin and FrameEnd counts as frame 1, so the range 1 to 1 includes
        // it and 2 to 5 does not.
        QByteArray bare = kCamera + "Display \"bare.tif\" \"file\" \"rgba\"\nWorldBegin\n"
                                    "Sphere 1 -1 1 360\nWorldEnd\n";
        QTest::newRow("without FrameBegin, frame 1")
            << bare << QStringList{"-frames", "1", "1"} << 0 << frameLines({1}) << "^$"
            << QStringList{"bare.tif"};
        QTest::newRow("without FrameBegin, frames 2 to 5")
            << bare << QStringList{"-frames", "2", "5"} << 0 << QString() << "nothing was rendered"
            << QStringList{};
        // The text searched for reaches into "FrameBegin 3", so the sphere of frame 2 alone is
        // changed. Its line is 2 camera lines + 9 lines of frame 1 + 7 = 18.
        QByteArray faulty = threeFrames().replace("Sphere 1 -1 1 360\nWorldEnd\nFrameEnd\n"
                                                  "FrameBegin 3",
                                                  "Sphere 1\nWorldEnd\nFrameEnd\nFrameBegin 3");
        // A fault in the RIB ends the run: frame 2 has begun but not ended, and frame 3 is not
        // started. The message appears twice, once plain and once with the frame it belongs to.
        QTest::newRow("a frame that fails")
            << faulty << QStringList{} << 1 << frameLines({1}) + "rendrib: frame 2 begin\n"
            << "^scene.rib:18: Sphere needs 4 numbers[^\\n]*\\nrendrib: frame 2 failed: "
               "scene.rib:18: Sphere needs 4 numbers[^\\n]*\\n$"
            << QStringList{"frame1.tif"};
        // An image that cannot be written costs its own frame alone. Frame 3 still runs, but the
        // exit code is 1.
        QTest::newRow("an image that cannot be written")
            << threeFrames().replace("frame2.tif", "no/such/frame2.tif") << QStringList{} << 1
            << frameLines({1}) + "rendrib: frame 2 begin\n" + frameLines({3})
            << "^rendrib: cannot write the image no/such/frame2.tif: .*\\nrendrib: frame 2 "
               "failed: cannot write the image no/such/frame2.tif: "
            << QStringList{"frame1.tif", "frame3.tif"};
        // Wrong arguments give exit code 2 and are found before any frame begins, so standard
        // output stays empty.
        QTest::newRow("first above last")
            << threeFrames() << QStringList{"-frames", "3", "2"} << 2 << QString()
            << "^rendrib: -frames needs the first" << QStringList{};
    }
    void frames() {
        writeFile(m_work + "/scene.rib", FETCHED(QByteArray, rib));
        ToolRun r = ToolRun::run("rendrib", FETCHED(QStringList, args) << "scene.rib", m_work, {},
                                 ToolRun::headless());
        QVERIFY(!r.crashed);
        QCOMPARE(r.exitCode, FETCHED(int, exitCode));
        QCOMPARE(QString(r.out), FETCHED(QString, out));
        QVERIFY2(QRegularExpression(FETCHED(QString, errPattern),
                                    QRegularExpression::DotMatchesEverythingOption)
                     .match(QString(r.err))
                     .hasMatch(),
                 r.err);
        // Sorted by name, the order in which the rows list their images.
        QStringList images = QDir(m_work).entryList({"*.tif"}, QDir::Files, QDir::Name);
        QCOMPARE(images, FETCHED(QStringList, images));
    }

    // -progress: lines the toolchain profile's pattern reads, rising within a frame to 100 %.
    void progress() {
        writeFile(m_work + "/scene.rib", threeFrames().replace("Format 24 16", "Format 240 160"));
        ToolRun r = ToolRun::run("rendrib", {"-progress", "-frames", "1", "2", "scene.rib"}, m_work,
                                 {}, ToolRun::headless());
        QCOMPARE(r.exitCode, 0);
        QRegularExpression progressLine("^rendrib: progress ([0-9]+(\\.[0-9]+)?)%$");
        QRegularExpression frameLine("^rendrib: frame ([0-9]+) (begin|end)$");
        QStringList lines = QString(r.out).split('\n');
        // The output ends with a line end, so the last piece of the split is empty. Anything else
        // would be a line cut short.
        QCOMPARE(lines.takeLast(), QString());
        QStringList events;
        // Below any percentage, so that the first line of a frame may read 0.0; it goes back to -1
        // at each frame line.
        double last = -1;
        for (const QString& line : lines) {
            if (auto m = progressLine.match(line); m.hasMatch()) {
                // Narrower than the pattern above, which also takes whole numbers: rendrib writes
                // exactly one digit after the point.
                QVERIFY2(line.contains(QRegularExpression("\\.[0-9]%$")), qPrintable(line));
                double p = m.captured(1).toDouble();
                QVERIFY2(p >= last && p <= 100, qPrintable(line));
                last = p;
            } else if (auto f = frameLine.match(line); f.hasMatch()) {
                // A frame without any progress line fails here too, since last would still be -1.
                if (f.captured(2) == "end")
                    QCOMPARE(last, 100.0);
                last = -1;
                events << line;
            } else {
                QFAIL(qPrintable("unexpected line: " + line));
            }
        }
        QCOMPARE(events.join('\n') + '\n', frameLines({1, 2}));
    }

    // -stream SOCKET: each frame's header, its rows in blocks covering the picture, its end.
    void stream_data() {
        QTest::addColumn<QByteArray>("rib");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QList<int>>("frames");
        QTest::newRow("one frame") << kCamera + frameRib(5) << QStringList{} << QList<int>{5};
        QTest::newRow("frames chosen")
            << threeFrames() << QStringList{"-frames", "2", "3"} << QList<int>{2, 3};
        // The frame's single Translate becomes a motion block. The sphere moves by 0.01, little
        // enough for its centre to stay red and the corner to stay empty.
        QTest::newRow("motion blur")
            << kCamera + "Shutter 0 1\n" +
                   frameRib(1).replace("Translate 0 0 3\n", "MotionBegin [0 1]\nTranslate 0 0 3\n"
                                                            "Translate 0 0.01 3\nMotionEnd\n")
            << QStringList{} << QList<int>{1};
        // The crop keeps columns 6 to 17 of 24 and all 16 rows. The checks therefore hold
        // unchanged: the middle of the cropped picture is still the middle of the sphere.
        QTest::newRow("with a crop window") << kCamera + "CropWindow 0.25 0.75 0 1\n" + frameRib(1)
                                            << QStringList{} << QList<int>{1};
    }
    void stream() {
        // A socket's path has room for about 100 bytes: the build's temporary folders are longer.
        QTemporaryDir shortDir("/tmp/lfstream-XXXXXX");
        QVERIFY(shortDir.isValid());
        const QString socket = shortDir.filePath("s");
        // Has to listen before rendrib starts, because rendrib goes on without the stream when it
        // cannot connect.
        StreamReceiver receiver(socket);
        QVERIFY(receiver.listening());
        writeFile(m_work + "/scene.rib", FETCHED(QByteArray, rib));
        ToolRun r = ToolRun::run("rendrib",
                                 FETCHED(QStringList, args) << "-stream" << socket << "scene.rib",
                                 m_work, {}, ToolRun::headless());
        // ToolRun::run has returned, so the sender has ended and the receiver reads up to the end
        // of the stream.
        QByteArray bytes = receiver.finish();
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.isEmpty(), r.err);
        QList<StreamFrame> frames;
        QString error;
        QVERIFY2(parseStream(bytes, frames, error), qPrintable(error));
        QList<int> numbers;
        for (const StreamFrame& f : frames) {
            numbers << f.frame;
            QVERIFY(f.ended);
            QCOMPARE(f.height, 16);
            // Exactly one hit per row: the blocks leave no gap and send no row again, motion blur
            // and crop window included.
            for (int hits : f.rowHits)
                QCOMPARE(hits, 1);
            // The sphere's centre is red, a corner is empty; the values are not quantised.
            const float* centre = f.pixel(f.width / 2, f.height / 2);
            QCOMPARE(QList<float>({centre[0], centre[1], centre[2], centre[3]}),
                     QList<float>({1, 0, 0, 1}));
            const float* corner = f.pixel(0, 0);
            QCOMPARE(QList<float>({corner[0], corner[1], corner[2], corner[3]}),
                     QList<float>({0, 0, 0, 0}));
        }
        // The headers carry the numbers from FrameBegin, not a count from 1: the chosen frames
        // arrive as 2 and 3.
        QCOMPARE(numbers, FETCHED(QList<int>, frames));
    }

    // A receiver that hangs up: rendrib warns once and renders on (no SIGPIPE).
    void streamToAReceiverThatHangsUp() {
        QTemporaryDir shortDir("/tmp/lfstream-XXXXXX");
        QVERIFY(shortDir.isValid());
        StreamReceiver receiver(shortDir.filePath("s"), true);
        QVERIFY(receiver.listening());
        // At 16 bytes a pixel each frame is 400 x 300 x 16 = 1,920,000 bytes of stream, so much is
        // left to send after the receiver has closed.
        writeFile(m_work + "/scene.rib", threeFrames().replace("Format 24 16", "Format 400 300"));
        ToolRun r = ToolRun::run("rendrib", {"-stream", shortDir.filePath("s"), "scene.rib"},
                                 m_work, {}, ToolRun::headless());
        receiver.finish();
        QVERIFY(!r.crashed);
        QCOMPARE(r.exitCode, 0);
        // Anchored at both ends, so a second warning in frames 2 or 3 would not match.
        QVERIFY2(QRegularExpression("^rendrib: warning: the stream to \\S+ stopped: [^\\n]+; "
                                    "rendering on without it\\n$")
                     .match(QString(r.err))
                     .hasMatch(),
                 r.err);
        QCOMPARE(QString(r.out), frameLines({1, 2, 3}));
        QCOMPARE(QDir(m_work).entryList({"*.tif"}, QDir::Files).size(), 3);
    }

    // Without a listener rendrib warns and renders on.
    void streamWithoutListener() {
        // Nothing listens at "nobody" in the work folder, so the connection fails before a frame
        // begins.
        writeFile(m_work + "/scene.rib", kCamera + frameRib(1));
        ToolRun r = ToolRun::run("rendrib", {"-stream", m_work + "/nobody", "scene.rib"}, m_work,
                                 {}, ToolRun::headless());
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.startsWith("rendrib: warning: cannot connect to the stream socket " +
                                  m_work.toLocal8Bit() + "/nobody: "),
                 r.err);
        QCOMPARE(QString(r.out), frameLines({1}));
        QVERIFY(QFile::exists(m_work + "/frame1.tif"));
    }
};

QTEST_GUILESS_MAIN(TestRendribFrames)
#include "tst_rendribframes.moc"
