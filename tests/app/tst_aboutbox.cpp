#include "AboutBox.h"

#include <QLabel>
#include <QTest>

using namespace lumenfold;

class TestAboutBox : public QObject {
    Q_OBJECT

private slots:
    void linkClearOfPictureAndBanner() {
        TAboutBox box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        auto* link = box.findChild<QLabel*>("UrlLabel1");
        QVERIFY(link);
        const QRect banner = box.Banner()->geometry();
        QVERIFY2(!link->geometry().intersects(banner), "the link stays off the scrolling text");
        QVERIFY(!link->geometry().intersects(box.findChild<QLabel*>("VersionLabel")->geometry()));
        QVERIFY(box.rect().contains(link->geometry()));
        // The whole line of text fits its label, so nothing is cut off.
        QVERIFY(link->height() >= link->sizeHint().height());
        QVERIFY(link->width() >= link->sizeHint().width());
    }

    // The credits open with whole lines: none is cut at the bottom, and the banner stays below
    // the picture and inside the box.
    void creditsShowWholeLines() {
        TAboutBox box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        TBanner* banner = box.Banner();
        const int spacing = banner->fontMetrics().lineSpacing();
        const QRect band = banner->TextBand();
        QCOMPARE(band.height() % spacing, 0);
        QVERIFY(band.height() >= spacing);
        QVERIFY(band.top() >= TBanner::kMargin && band.bottom() < banner->height());
        QVERIFY(box.rect().contains(banner->geometry()));
        // The first line starts at the band's top.
        QCOMPARE(banner->height() - banner->Offset(), band.top());
    }
};

QTEST_MAIN(TestAboutBox)
#include "tst_aboutbox.moc"
