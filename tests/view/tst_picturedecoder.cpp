/*
 * Writes pictures into a temporary folder, decodes them with DecodePicture and compares the
 * samples with the pattern or colour that filled them. A slot ending in _data fills a table, and
 * the slot of the same name runs once for each row. The folder lives as long as the test object,
 * so files need names that do not collide between rows and tests. The last two tests set a picture
 * against the byte limit of a request and check the reduction that follows.
 */
#include "PictureDecoder.h"
#include "PictureFiles.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace lumenfold;

// addColumn and QFETCH find a column's type through its metatype. The macro has to stand at global
// scope, after the using directive that makes the short name visible.
Q_DECLARE_METATYPE(TiffLayout)

// Pictures read in their own precision, whatever layout wrote them; and every kind of bad file
// answered with a message instead of a picture.
class TestPictureDecoder : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void tiffLayouts_data() {
        QTest::addColumn<TiffLayout>("layout");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("names");
        // 37 x 21 divides evenly by neither tile nor strip sizes: TIFF tiles are multiples of 16,
        // so the right and bottom ones are partly filled, and 8-row strips leave a last strip of 5
        // rows.
        const auto layout = [](int channels, int bits, bool floating) {
            TiffLayout l;
            l.width = 37;
            l.height = 21;
            l.channels = channels;
            l.bits = bits;
            l.floating = floating;
            return l;
        };
        QTest::newRow("8-bit rgba strips")
            << layout(4, 8, false) << "rgba" << QStringList{"R", "G", "B", "A"};
        TiffLayout tiled = layout(4, 16, false);
        tiled.tiled = true;
        QTest::newRow("16-bit rgba tiles") << tiled << "rgba" << QStringList{"R", "G", "B", "A"};
        TiffLayout planes = layout(3, 32, true);
        planes.separate = true;
        QTest::newRow("float rgb separate planes") << planes << "rgb" << QStringList{"R", "G", "B"};
        // With an empty mode the names come from the channel count alone: 4 gives R G B A, 6 adds
        // "extra 1" and "extra 2", and 1 gives Y, where mode "z" would name that single channel z.
        TiffLayout tiledPlanes = layout(4, 32, true);
        tiledPlanes.separate = tiledPlanes.tiled = true;
        QTest::newRow("float rgba tiles in planes")
            << tiledPlanes << "" << QStringList{"R", "G", "B", "A"};
        TiffLayout packed = layout(4, 16, false);
        packed.deflate = true;
        packed.rowsPerStrip = 8;
        QTest::newRow("16-bit deflate 8-row strips")
            << packed << "rgba" << QStringList{"R", "G", "B", "A"};
        QTest::newRow("float depth") << layout(1, 32, true) << "z" << QStringList{"z"};
        QTest::newRow("rgbaz") << layout(5, 32, true) << "rgbaz"
                               << QStringList{"R", "G", "B", "A", "z"};
        QTest::newRow("extra channels")
            << layout(6, 16, false) << "" << QStringList{"R", "G", "B", "A", "extra 1", "extra 2"};
        QTest::newRow("16-bit grey") << layout(1, 16, false) << "" << QStringList{"Y"};
    }
    void tiffLayouts() {
        QFETCH(TiffLayout, layout);
        QFETCH(QString, mode);
        QFETCH(QStringList, names);
        // The row's tag becomes the file name, so a tag must be unique and hold no slash.
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".tif");
        QVERIFY(writeTiff(path, layout));
        const DecodeResult r = DecodePicture({path, mode});
        QVERIFY2(r.picture, qPrintable(r.error));
        const Picture& p = *r.picture;
        QCOMPARE(p.width(), layout.width);
        QCOMPARE(p.height(), layout.height);
        QCOMPARE(p.channels(), names);
        // The floating flag is looked at before the bit count, so 32-bit float rows expect Float32
        // and the integer rows go by 16 or 8 bits.
        QCOMPARE(p.type(), layout.floating     ? SampleType::Float32
                           : layout.bits == 16 ? SampleType::UInt16
                                               : SampleType::UInt8);
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x)
                for (int c = 0; c < p.channelCount(); ++c)
                    QCOMPARE(float(p.sample(x, y, c)), float(patternValue(layout, x, y, c)));
        // Nothing has touched the file since it was read, so a stamp taken now must equal the one
        // the decoder returned.
        QCOMPARE(r.stamp, stampOf(path));
    }

    void qtFormatsKeepTheirDepth_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("red");
        QTest::newRow("8-bit png")
            << int(QImage::Format_RGBA8888) << int(SampleType::UInt8) << 255.0;
        QTest::newRow("16-bit png")
            << int(QImage::Format_RGBA64) << int(SampleType::UInt16) << 65535.0;
    }
    void qtFormatsKeepTheirDepth() {
        QFETCH(int, format);
        QFETCH(int, type);
        QFETCH(double, red);
        QImage image(5, 4, QImage::Format(format));
        // Red is full and blue is zero, which are exact at either depth. Green at 0.5 falls
        // between two 8-bit steps (127.5), so it is not compared.
        image.fill(QColor::fromRgbF(1.0f, 0.5f, 0.0f, 1.0f));
        const QString path = m_dir.filePath(QStringLiteral("q%1.png").arg(format));
        QVERIFY(image.save(path, "PNG"));
        const DecodeResult r = DecodePicture({path, {}});
        QVERIFY2(r.picture, qPrintable(r.error));
        QCOMPARE(int(r.picture->type()), type);
        QCOMPARE(r.picture->sample(3, 2, 0), red);
        QCOMPARE(r.picture->sample(3, 2, 2), 0.0);
        QCOMPARE(r.format, QStringLiteral("PNG"));
    }

    // Null bytes mean that no file is written, while QByteArray("") is empty but not null and
    // gives a file of zero length. The two rows expect different messages.
    void badFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("says");
        TiffLayout l;
        l.width = 64;
        l.height = 64;
        l.bits = 16;
        const QString whole = m_dir.filePath("whole.tif");
        QVERIFY(writeTiff(whole, l));
        const QByteArray tiff = readAll(whole);
        // Bytes 4 to 7 of the header become 0x7f7f7f7f, about 2.1 billion in either byte order.
        // The first four bytes stay valid, so the file is still recognised as a TIFF and fails as
        // damaged, not as unknown.
        QByteArray corrupt = tiff;
        // The directory's offset points far past the end.
        for (int i = 4; i < 8; ++i)
            corrupt[i] = char(0x7f);
        QTest::newRow("missing") << "missing.tif" << QByteArray() << "does not exist";
        QTest::newRow("empty") << "empty.tif" << QByteArray("") << "is empty";
        QTest::newRow("truncated")
            << "cut.tif" << tiff.left(tiff.size() / 2) << "damaged or cut short";
        QTest::newRow("corrupt header") << "corrupt.tif" << corrupt << "damaged or cut short";
        // The length is given because the text holds a zero byte, at which the plain constructor
        // would stop after "II*".
        QTest::newRow("garbage after magic")
            << "garbage.tif" << QByteArray("II*\0garbage garbage", 19) << "damaged or cut short";
        QTest::newRow("unknown format")
            << "notes.tif" << QByteArray("just some text\n") << "unknown format";
        QTest::newRow("folder") << "folder" << QByteArray() << "not a picture file";
    }
    void badFiles() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        const QString path = m_dir.filePath(name);
        // The folder row has null bytes like the "missing" row, so it is told apart by name first.
        // For "missing" neither branch runs and the path stays absent.
        if (name == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (!bytes.isNull())
            QVERIFY(writeAll(path, bytes));
        const DecodeResult r = DecodePicture({path, {}});
        QVERIFY(!r.picture);
        QVERIFY2(r.error.contains(says), qPrintable(r.error));
        QVERIFY2(r.error.contains(path), qPrintable(r.error));
    }

    // A 16384 x 16384 float picture (4 GiB of samples) is read at a quarter of its size.
    void hugePictureIsReadReduced() {
        // At 1:4 a side is 16384 / 4 = 4096 pixels, and 4096 x 4096 x 16 bytes is 256 MiB, which
        // must fit the default limit of a request.
        const QString path = m_dir.filePath("huge.tif");
        QVERIFY(writeHugeFloatTiff(path));
        const DecodeResult r = DecodePicture({path, "rgba"});
        QVERIFY2(r.picture, qPrintable(r.error));
        QCOMPARE(r.picture->fullWidth(), 16384);
        QCOMPARE(r.picture->scale(), 4);
        QCOMPARE(r.picture->width(), 4096);
        QVERIFY(r.picture->byteCount() <= DecodeRequest().maxBytes);
        QCOMPARE(r.picture->sample(4095, 4095, 3), 0.0);
    }

    void reducedPictureKeepsEveryNthPixel() {
        TiffLayout l;
        l.width = 33;
        l.height = 17;
        l.bits = 16;
        l.tiled = true;
        const QString path = m_dir.filePath("reduced.tif");
        QVERIFY(writeTiff(path, l));
        // The full picture takes 33 x 17 x 4 x 2 = 4488 bytes and the limit is a third of that,
        // 1496. At 1:2 it needs 17 x 9 x 8 = 1224 bytes, which fits.
        const std::size_t full = std::size_t(33) * 17 * 4 * 2;
        const DecodeResult r = DecodePicture({path, {}, full / 3});
        QVERIFY2(r.picture, qPrintable(r.error));
        QCOMPARE(r.picture->scale(), 2);
        // Odd sizes round up, because the last column, 32, is even and therefore kept: 33 gives 17
        // and 17 gives 9.
        QCOMPARE(r.picture->width(), 17);
        QCOMPARE(r.picture->height(), 9);
        // A kept sample equals the source pixel at twice its coordinates, so an average of
        // neighbours would fail here.
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 17; ++x)
                QCOMPARE(r.picture->sample(x, y, 1), patternValue(l, 2 * x, 2 * y, 1));
    }
};

QTEST_GUILESS_MAIN(TestPictureDecoder)
#include "tst_picturedecoder.moc"
