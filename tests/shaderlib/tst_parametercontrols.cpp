#include "CaptionedBoxes.h"
#include "ColorChooser.h"
#include "ColorPicker.h"
#include "NumberSpinner.h"
#include "SpinImages.h"
#include "Swatch.h"
#include "TsColorButton.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using namespace lumenfold;

namespace {

// A colour dialog that answers at once: the colour given, or cancel. It notes what the calling
// control looked like while it was open.
class AnsweringChooser : public ColorChooser {
public:
    explicit AnsweringChooser(std::optional<QColor> answer)
        : m_answer(answer) {}
    std::optional<QColor> chooseColor(QWidget* parent, const QColor& initial,
                                      const QString&) override {
        ++calls;
        openedWith = initial;
        if (auto* button = qobject_cast<TTsColorButton*>(parent))
            loweredWhileOpen = button->Lowered();
        return m_answer;
    }
    int calls = 0;
    QColor openedWith;
    bool loweredWhileOpen = false;

private:
    std::optional<QColor> m_answer;
};

std::unique_ptr<QWidget> makeControl(const QString& kind) {
    if (kind == u"TNumberSpinner")
        return std::make_unique<TNumberSpinner>();
    if (kind == u"TColorPicker")
        return std::make_unique<TColorPicker>();
    if (kind == u"TCaptionEdit")
        return std::make_unique<TCaptionEdit>();
    if (kind == u"TCaptionXYZ")
        return std::make_unique<TCaptionXYZ>();
    return std::make_unique<TTsColorButton>();
}

QString outputPath(const QString& name) {
    return QStringLiteral(LUMENFOLD_TEST_OUTPUT_DIR "/") + name + QStringLiteral(".png");
}

// The colour in the middle of a child, read from a grab of the whole control.
QColor colourAt(const QImage& grab, const QWidget* child, qreal ratio) {
    const QPoint centre = child->geometry().center();
    return grab.pixelColor(qRound(centre.x() * ratio), qRound(centre.y() * ratio));
}

void showAndWait(QWidget& w) {
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

} // namespace

class TestParameterControls : public QObject {
    Q_OBJECT

private slots:
    void fixedHeights_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("askedHeight");
        QTest::addColumn<int>("height");
        QTest::newRow("spinner") << "TNumberSpinner" << 30 << 18;
        QTest::newRow("spinner made smaller") << "TNumberSpinner" << 10 << 18;
        QTest::newRow("colour picker") << "TColorPicker" << 40 << 27;
        QTest::newRow("caption edit") << "TCaptionEdit" << 25 << 19;
        QTest::newRow("caption xyz") << "TCaptionXYZ" << 25 << 19;
        QTest::newRow("colour button follows its height") << "TTsColorButton" << 40 << 40;
    }
    void fixedHeights() {
        QFETCH(QString, kind);
        QFETCH(int, askedHeight);
        QFETCH(int, height);
        auto control = makeControl(kind);
        control->resize(160, askedHeight);
        QCOMPARE(control->height(), height);
        QCOMPARE(control->width(), 160);
    }

    void childGeometry_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<QRect>>("children");
        QTest::newRow("xyz boxes at the right edge, Z rightmost")
            << "TCaptionXYZ" << QSize(317, 19)
            << QList<QRect>{{234, 1, 25, 19}, {261, 1, 25, 19}, {288, 1, 25, 19}};
        QTest::newRow("string box at the right edge")
            << "TCaptionEdit" << QSize(317, 19) << QList<QRect>{{137, 1, 180, 19}};
        QTest::newRow("spinner box left of the spin area")
            << "TNumberSpinner" << QSize(160, 18) << QList<QRect>{{105, 0, 40, 19}};
        QTest::newRow("swatch of a 23 pixel colour button")
            << "TTsColorButton" << QSize(90, 23) << QList<QRect>{{4, 4, 23, 15}};
        QTest::newRow("picker swatch")
            << "TColorPicker" << QSize(160, 27) << QList<QRect>{{4, 4, 23, 18}};
    }
    void childGeometry() {
        QFETCH(QString, kind);
        QFETCH(QSize, size);
        QFETCH(QList<QRect>, children);
        auto control = makeControl(kind);
        control->resize(size);
        showAndWait(*control);
        QList<QRect> actual;
        for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (qobject_cast<QLineEdit*>(child) || qobject_cast<Swatch*>(child))
                actual << child->geometry();
        }
        std::sort(actual.begin(), actual.end(),
                  [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
        QCOMPARE(actual, children);
    }

    // A long number shows whole: the box widens to it, up to the caption; one longer still
    // shows its start.
    void spinnerShowsTheWholeNumber_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<float>("value");
        QTest::addColumn<bool>("whole");
        QTest::newRow("short: the designed box") << "Ka" << 1.f << true;
        QTest::newRow("coneangle 0.523599") << "coneangle" << 0.523599f << true;
        QTest::newRow("a long caption leaves the start in view")
            << "a very long parameter name" << -1.234567e-12f << false;
    }
    void spinnerShowsTheWholeNumber() {
        QFETCH(QString, caption);
        QFETCH(float, value);
        QFETCH(bool, whole);
        TNumberSpinner spinner;
        spinner.setCaption(caption);
        spinner.resize(160, 18);
        spinner.setMin(-255);
        spinner.setPosition(value);
        showAndWait(spinner);
        QLineEdit* box = spinner.edit();
        const int text = box->fontMetrics().horizontalAdvance(box->text());
        QCOMPARE(box->width() - 6 >= text, whole);
        QVERIFY(box->width() >= 40);
        QVERIFY(box->geometry().right() < spinner.spinArea().left());
        if (whole)
            QVERIFY(box->x() > spinner.captionLabel()->geometry().right());
        QCOMPARE(box->cursorPosition(), 0);
    }

    // One real drag in the spin area: 100 pixels right, then back 250 pixels left.
    void spinnerDrag() {
        TNumberSpinner spinner;
        spinner.setMin(-255);
        spinner.setMax(255);
        spinner.setStep(0.001f);
        spinner.resize(160, 18);
        showAndWait(spinner);
        QSignalSpy changes(&spinner, &TNumberSpinner::OnChange);
        const QPoint start = spinner.spinArea().center();
        const QPoint startOnScreen = spinner.mapToGlobal(start);
        QCursor::setPos(startOnScreen);

        QTest::mousePress(&spinner, Qt::LeftButton, {}, start);
        QVERIFY(spinner.Pressed());
        QCOMPARE(spinner.cursor().shape(), Qt::BlankCursor);
        QTest::mouseMove(&spinner, start + QPoint(100, 0));
        QCOMPARE(spinner.edit()->text(), "0.1");
        QTest::mouseMove(&spinner, start + QPoint(-150, 3));
        QTest::mouseRelease(&spinner, Qt::LeftButton, {}, start + QPoint(-150, 3));

        QVERIFY(!spinner.Pressed());
        QCOMPARE(spinner.edit()->text(), "-0.15");
        QCOMPARE(changes.size(), 2);
        QCOMPARE(spinner.cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(QCursor::pos(), startOnScreen);
    }

    // A spinner deleted while its box has the focus and typed text: the box loses the focus
    // as the spinner goes, and that must not commit into (or notify from) a spinner half gone.
    void spinnerDeletedWhileTyping() {
        auto spinner = std::make_unique<TNumberSpinner>();
        spinner->resize(160, 18);
        showAndWait(*spinner);
        spinner->activateWindow();
        spinner->edit()->setFocus();
        QTRY_VERIFY(spinner->edit()->hasFocus());
        spinner->edit()->setText(QStringLiteral("12"));
        int changes = 0;
        connect(spinner.get(), &TNumberSpinner::OnChange, this, [&changes] { ++changes; });
        spinner.reset();
        QCOMPARE(changes, 0);
    }

    // A drag whose release never arrives ends at the next move without the button held.
    void spinnerDragWithoutRelease() {
        TNumberSpinner spinner;
        spinner.setStep(1);
        showAndWait(spinner);
        const QPoint start = spinner.spinArea().center();
        const QPoint startOnScreen = spinner.mapToGlobal(start);
        QTest::mousePress(&spinner, Qt::LeftButton, {}, start);
        QVERIFY(spinner.Pressed());
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(30, 0)),
                         QPointF(spinner.mapToGlobal(start + QPoint(30, 0))), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&spinner, &move);
        QVERIFY(!spinner.Pressed());
        QCOMPARE(spinner.Position(), 0.f);
        QCOMPARE(spinner.cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(QCursor::pos(), startOnScreen);
        QTest::mouseRelease(&spinner, Qt::LeftButton, {}, start);
    }

    // Typed text committed by each key and by leaving the box.
    void spinnerCommit_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("changes");
        QTest::newRow("1e3 and Enter gives Max") << "1e3"
                                                 << "Enter"
                                                 << "255" << 1;
        QTest::newRow("abc and Tab restores the value") << "abc"
                                                        << "Tab"
                                                        << "2" << 0;
        QTest::newRow("Escape commits like Enter") << "7.5"
                                                   << "Escape"
                                                   << "7.5" << 1;
        QTest::newRow("leaving the box commits") << "12"
                                                 << "focus"
                                                 << "12" << 1;
        QTest::newRow("keypad Enter") << "3"
                                      << "keypad"
                                      << "3" << 1;
    }
    void spinnerCommit() {
        QFETCH(QString, typed);
        QFETCH(QString, how);
        QFETCH(QString, shown);
        QFETCH(int, changes);
        QWidget window;
        auto* spinner = new TNumberSpinner(&window);
        auto* other = new QLineEdit(&window);
        other->move(0, 30);
        spinner->setPosition(2);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        spinner->setFocus();
        QVERIFY(spinner->edit()->hasFocus());
        QSignalSpy spy(spinner, &TNumberSpinner::OnChange);

        spinner->edit()->clear();
        QTest::keyClicks(spinner->edit(), typed);
        if (how == u"Enter")
            QTest::keyClick(spinner->edit(), Qt::Key_Return);
        else if (how == u"keypad")
            QTest::keyClick(spinner->edit(), Qt::Key_Enter, Qt::KeypadModifier);
        else if (how == u"Escape")
            QTest::keyClick(spinner->edit(), Qt::Key_Escape);
        else if (how == u"Tab")
            QTest::keyClick(spinner->edit(), Qt::Key_Tab);
        else
            QTest::mouseClick(other, Qt::LeftButton);

        QCOMPARE(spinner->edit()->text(), shown);
        QCOMPARE(spy.size(), changes);
        if (how == u"Tab" || how == u"focus")
            QVERIFY(other->hasFocus());
    }

    void spinnerKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<float>("position");
        QTest::newRow("Up") << int(Qt::Key_Up) << 2.5f;
        QTest::newRow("Down") << int(Qt::Key_Down) << 1.5f;
        QTest::newRow("Page Up") << int(Qt::Key_PageUp) << 7.f;
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 0.f;
    }
    void spinnerKeys() {
        QFETCH(int, key);
        QFETCH(float, position);
        TNumberSpinner spinner;
        spinner.setStep(0.5f);
        spinner.setPosition(2);
        QTest::keyClick(spinner.edit(), Qt::Key(key));
        QCOMPARE(spinner.Position(), position);
        QCOMPARE(spinner.edit()->text(), QString::number(position));
    }

    // The colour dialogs, answered and cancelled, opened by the mouse and by the keyboard.
    void colourDialogs_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<bool>("confirm");
        for (const char* kind : {"TColorPicker", "TTsColorButton"}) {
            QTest::addRow("%s confirmed", kind) << kind << false << true;
            QTest::addRow("%s cancelled", kind) << kind << false << false;
            QTest::addRow("%s by Space", kind) << kind << true << true;
        }
    }
    void colourDialogs() {
        QFETCH(QString, kind);
        QFETCH(bool, keyboard);
        QFETCH(bool, confirm);
        const QColor before(10, 20, 30);
        const QColor chosen(200, 100, 50);
        AnsweringChooser chooser(confirm ? std::optional<QColor>(chosen) : std::nullopt);
        auto control = makeControl(kind);
        auto* picker = qobject_cast<TColorPicker*>(control.get());
        auto* button = qobject_cast<TTsColorButton*>(control.get());
        if (picker) {
            picker->setColorChooser(&chooser);
            picker->setColor(before);
        } else {
            button->setColorChooser(&chooser);
            button->setPickedColor(before);
        }
        control->resize(90, 27);
        showAndWait(*control);
        if (keyboard) {
            control->setFocus();
            QTest::keyClick(control.get(), Qt::Key_Space);
        } else {
            QTest::mouseClick(control.get(), Qt::LeftButton, {}, QPoint(45, 12));
        }

        QCOMPARE(chooser.calls, 1);
        QCOMPARE(chooser.openedWith, before);
        const QColor now = picker ? picker->Color() : button->PickedColor();
        QCOMPARE(now, confirm ? chosen : before);
        QCOMPARE(qobject_cast<Swatch*>(control->findChild<Swatch*>())->color(), now);
        if (button) {
            QVERIFY(chooser.loweredWhileOpen);
            QVERIFY(!button->Lowered());
        }
    }

    // Each control drawn offscreen: its size and, where it has one, the swatch colour at the
    // swatch's place. The grabs are left in the test's output folder.
    void grabs_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("size");
        QTest::newRow("TNumberSpinner") << "TNumberSpinner" << QSize(160, 18);
        QTest::newRow("TColorPicker") << "TColorPicker" << QSize(160, 27);
        QTest::newRow("TCaptionEdit") << "TCaptionEdit" << QSize(317, 19);
        QTest::newRow("TCaptionXYZ") << "TCaptionXYZ" << QSize(317, 19);
        QTest::newRow("TTsColorButton") << "TTsColorButton" << QSize(90, 23);
    }
    void grabs() {
        QFETCH(QString, kind);
        QFETCH(QSize, size);
        const QColor swatchColour(0, 255, 0);
        auto control = makeControl(kind);
        control->resize(size);
        if (auto* picker = qobject_cast<TColorPicker*>(control.get())) {
            picker->setCaption(QStringLiteral("specularcolor"));
            picker->setColor(swatchColour);
        } else if (auto* button = qobject_cast<TTsColorButton*>(control.get())) {
            button->setCaption(QStringLiteral("         Base Color"));
            button->setPickedColor(swatchColour);
        } else if (auto* spinner = qobject_cast<TNumberSpinner*>(control.get())) {
            spinner->setCaption(QStringLiteral("Ks"));
            spinner->setPosition(0.5f);
        }
        showAndWait(*control);
        const QPixmap grab = control->grab();
        const qreal ratio = grab.devicePixelRatio();
        QCOMPARE(grab.deviceIndependentSize().toSize(), size);
        QVERIFY(grab.save(outputPath(kind)));
        const QImage image = grab.toImage();
        if (auto* swatch = control->findChild<Swatch*>())
            QCOMPARE(colourAt(image, swatch, ratio), swatchColour);
        if (auto* spinner = qobject_cast<TNumberSpinner*>(control.get())) {
            // The released spin image: grey face in the corner of the spin area.
            const QRect spin = spinner->spinArea();
            QCOMPARE(image.pixelColor(qRound((spin.left() + 3) * ratio), qRound(3 * ratio)),
                     QColor(0xc0, 0xc0, 0xc0));
            QCOMPARE(spinner->edit()->text(), "0.5");
        }
    }

    // The spin images at the screen's density: 15 x 18 points, painted at full resolution, the
    // arrow black when released and white, one pixel lower and right, when pressed.
    void spinImages_data() {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("standard") << 1.0;
        QTest::newRow("one and a half") << 1.5;
        QTest::newRow("twice") << 2.0;
    }
    void spinImages() {
        QFETCH(qreal, ratio);
        const QImage off = PaintSpinImage(SpinImage::Off, ratio).toImage();
        const QImage on = PaintSpinImage(SpinImage::On, ratio).toImage();
        for (const QImage* image : {&off, &on})
            QCOMPARE(image->size(), QSize(qRound(15 * ratio), qRound(18 * ratio)));
        const auto at = [ratio](const QImage& image, qreal x, qreal y) {
            return image.pixelColor(int(x * ratio), int(y * ratio));
        };
        QCOMPARE(at(off, 7.5, 9.5), QColor(Qt::black));
        QCOMPARE(at(on, 8.5, 10.5), QColor(Qt::white));
        QCOMPARE(at(off, 7.5, 4.5), QColor(0xc0, 0xc0, 0xc0));
        if (ratio == 2) {
            // Not the standard image blown up: the edge line is one point, two pixels, but the
            // shaft's ends are drawn at the finer grid.
            const QImage blownUp =
                PaintSpinImage(SpinImage::Off, 1)
                    .toImage()
                    .scaled(off.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                    .convertToFormat(off.format());
            QVERIFY(blownUp != off);
        }
    }

    // Screen readers name every control and box after its caption.
    void accessibleNames_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("spinner") << "TNumberSpinner" << QStringList{"Kd", "Kd"};
        QTest::newRow("caption edit") << "TCaptionEdit" << QStringList{"Kd", "Kd"};
        QTest::newRow("caption xyz") << "TCaptionXYZ" << QStringList{"Kd", "Kd X", "Kd Y", "Kd Z"};
        QTest::newRow("colour picker") << "TColorPicker" << QStringList{"Kd"};
        QTest::newRow("colour button, leading blanks dropped")
            << "TTsColorButton" << QStringList{"Kd"};
    }
    void accessibleNames() {
        QFETCH(QString, kind);
        QFETCH(QStringList, names);
        auto control = makeControl(kind);
        if (auto* spinner = qobject_cast<TNumberSpinner*>(control.get()))
            spinner->setCaption(QStringLiteral("Kd"));
        else if (auto* boxes = qobject_cast<CaptionedBoxes*>(control.get()))
            boxes->setCaption(QStringLiteral("Kd"));
        else if (auto* picker = qobject_cast<TColorPicker*>(control.get()))
            picker->setCaption(QStringLiteral("Kd"));
        else
            qobject_cast<TTsColorButton*>(control.get())->setCaption(QStringLiteral("     Kd"));
        QStringList actual{control->accessibleName()};
        for (QLineEdit* box : control->findChildren<QLineEdit*>())
            actual << box->accessibleName();
        QCOMPARE(actual, names);
        QVERIFY(control->focusPolicy() & Qt::TabFocus);
    }
};

QTEST_MAIN(TestParameterControls)
#include "tst_parametercontrols.moc"
