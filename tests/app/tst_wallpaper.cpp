#include "Error.h"
#include "ShellServices.h"
#include "Wallpaper.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace lumenfold;

namespace {

// The picture once it is read (through convert, the event loop running meanwhile); throws Error
// when it cannot be read.
QImage loadWallpaperImage(const QString& path, const QString& magickDir, ShellServices& services) {
    QObject context;
    std::optional<QImage> picture;
    std::optional<Error> failure;
    lumenfold::loadWallpaperImage(
        path, magickDir, services, &context, [&](const QImage& image) { picture = image; },
        [&](const Error& error) { failure = error; });
    QDeadlineTimer deadline(60000);
    while (!picture && !failure && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (failure)
        throw *failure;
    return picture.value_or(QImage());
}

} // namespace

// Every format of the wallpaper dialog's filter, written by ImageMagick from one fixture.
class TestWallpaper : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    ShellServices m_services;

    // A 8 x 6 picture: the left half left, the right half right.
    QString makeFixture(const QString& name, const QStringList& options, const QString& left,
                        const QString& right) {
        // "bmp3:w.dib": ImageMagick's format prefix goes before the whole path.
        const qsizetype colon = name.indexOf(':');
        const QString out = name.left(colon + 1) + m_dir.filePath(name.mid(colon + 1));
        QProcess convert;
        QStringList args{"-size", "4x6", "xc:" + left, "-size", "4x6", "xc:" + right, "+append"};
        args << options << out;
        convert.start("convert", args);
        if (!convert.waitForFinished(30000) || convert.exitCode() != 0)
            qWarning() << convert.readAllStandardError();
        return out;
    }
    static bool near(QRgb a, QColor b) {
        return qAbs(qRed(a) - b.red()) < 40 && qAbs(qGreen(a) - b.green()) < 40 &&
               qAbs(qBlue(a) - b.blue()) < 40;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY2(!QStandardPaths::findExecutable("convert").isEmpty(), "ImageMagick is needed");
    }

    void everyFormatLoads_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        const QStringList none;
        QTest::newRow("BMP") << "w.bmp" << none << "red"
                             << "blue";
        QTest::newRow("DIB") << "bmp3:w.dib" << none << "red"
                             << "blue";
        QTest::newRow("RLE, 8-bit run-length BMP")
            << "bmp3:w.rle" << QStringList{"-type", "Palette", "-compress", "RLE"} << "red"
            << "blue";
        QTest::newRow("JPEG") << "w.jpg" << none << "red"
                              << "blue";
        QTest::newRow("JIF") << "jpeg:w.jif" << none << "red"
                             << "blue";
        QTest::newRow("PNG") << "w.png" << none << "red"
                             << "blue";
        QTest::newRow("PCX, through convert") << "w.pcx" << none << "red"
                                              << "blue";
        QTest::newRow("PBM") << "w.pbm" << none << "black"
                             << "white";
        QTest::newRow("PGM") << "w.pgm" << none << "black"
                             << "white";
        QTest::newRow("PPM") << "w.ppm" << none << "red"
                             << "blue";
        QTest::newRow("TGA") << "w.tga" << none << "red"
                             << "blue";
        QTest::newRow("TIFF") << "w.tif" << none << "red"
                              << "blue";
    }
    void everyFormatLoads() {
        QFETCH(QString, file);
        QFETCH(QStringList, options);
        QFETCH(QString, left);
        QFETCH(QString, right);
        makeFixture(file, options, left, right);
        const QString path = m_dir.filePath(file.mid(file.indexOf(':') + 1));
        QVERIFY2(QFile::exists(path), qPrintable(path));
        const QImage image = loadWallpaperImage(path, QString(), m_services);
        QCOMPARE(image.size(), QSize(8, 6));
        QVERIFY(near(image.pixel(1, 2), QColor(left)));
        QVERIFY(near(image.pixel(6, 3), QColor(right)));
    }

    // convert is given the picture, not its name: a name with pattern characters reads only
    // that file, not the picture beside it that the pattern would match.
    void patternCharactersInNameReadOnlyThatFile() {
        makeFixture("decoy1.pcx", {}, "red", "blue");
        const QString path = m_dir.filePath("decoy?.pcx");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("no picture here");
        f.close();
        QVERIFY_THROWS_EXCEPTION(Error, loadWallpaperImage(path, QString(), m_services));
    }

    void unreadablePictures_data() {
        QTest::addColumn<QByteArray>("content"); // empty: the file does not exist
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("magickDir");
        QTest::addColumn<QString>("detailPart");
        QTest::newRow("missing") << QByteArray() << "gone.png" << QString() << "does not exist";
        QTest::newRow("garbage, convert fails too")
            << QByteArray("this is no picture\n") << "bad.png" << QString() << "";
        QTest::newRow("no convert in the ImageMagick folder")
            << QByteArray("still no picture") << "bad.pcx"
            << "/nonexistent/magick"
            << "could not be started";
    }
    void unreadablePictures() {
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        QFETCH(QString, magickDir);
        QFETCH(QString, detailPart);
        const QString path = m_dir.filePath(name);
        if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        try {
            loadWallpaperImage(path, magickDir, m_services);
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(e.message(), "Cannot read the picture " + path);
            QVERIFY(!e.detail().isEmpty());
            QVERIFY2(e.detail().contains(detailPart), qPrintable(e.detail()));
        }
    }

    void painting_data() {
        QTest::addColumn<WallpaperMode>("mode");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QColor>("expected");
        // A 2 x 2 picture (red, green / blue, white) in a 6 x 4 area on a black background.
        QTest::newRow("tile repeats from the top left")
            << Stored::wpTile << QPoint(2, 0) << QColor(Qt::red);
        QTest::newRow("tile, second row") << Stored::wpTile << QPoint(5, 3) << QColor(Qt::white);
        QTest::newRow("center draws once in the middle")
            << Stored::wpCenter << QPoint(2, 1) << QColor(Qt::red);
        QTest::newRow("center leaves the background")
            << Stored::wpCenter << QPoint(0, 0) << QColor(Qt::black);
        QTest::newRow("stretch covers the area")
            << Stored::wpStretch << QPoint(5, 3) << QColor(Qt::white);
        QTest::newRow("stretch scales") << Stored::wpStretch << QPoint(2, 1) << QColor(Qt::red);
    }
    void painting() {
        QFETCH(WallpaperMode, mode);
        QFETCH(QPoint, at);
        QFETCH(QColor, expected);
        QImage picture(2, 2, QImage::Format_RGB32);
        picture.setPixel(0, 0, qRgb(255, 0, 0));
        picture.setPixel(1, 0, qRgb(0, 255, 0));
        picture.setPixel(0, 1, qRgb(0, 0, 255));
        picture.setPixel(1, 1, qRgb(255, 255, 255));
        TMDIWallpaper area;
        area.setBackground(Qt::black);
        area.setBitmap(picture);
        area.setMode(mode);
        QImage out(6, 4, QImage::Format_RGB32);
        QPainter painter(&out);
        area.paintWallpaper(painter, out.rect());
        painter.end();
        QCOMPARE(QColor(out.pixel(at)), expected);
    }

    // Form storage keeps the mode through the Mode property, by its stored identifier.
    void modeIsStoredByIdentifier() {
        TMDIWallpaper area;
        const QMetaEnum modes = QMetaEnum::fromType<Stored::WallpaperMode>();
        area.setMode(Stored::wpStretch);
        QCOMPARE(encodeEnumeration(modes, area.property("Mode").toInt()), "wpStretch");
        QVERIFY(area.setProperty("Mode", *decodeEnumeration(modes, u"WPCENTER")));
        QCOMPARE(area.Mode(), Stored::wpCenter);
    }
};

QTEST_MAIN(TestWallpaper)
#include "tst_wallpaper.moc"
