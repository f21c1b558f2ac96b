#include "NumberFormat.h"
#include "SpinnerModel.h"

#include <QTest>

using namespace lumenfold;

namespace {

const QSize kSpinnerSize(89, 18);
constexpr int kInSpinArea = 80;

// "Min 10" and the like: a property setter called with a value; collects whether the change
// event was due after the last call.
bool apply(SpinnerModel& m, const QStringList& steps) {
    bool due = false;
    for (const QString& s : steps) {
        const QString name = s.section(u' ', 0, 0);
        const float v = s.section(u' ', 1).toFloat();
        if (name == u"Min")
            due = m.setMin(v);
        else if (name == u"Max")
            due = m.setMax(v);
        else if (name == u"Step")
            due = m.setStep(v);
        else
            due = m.setPosition(v);
    }
    return due;
}

} // namespace

class TestSpinnerModel : public QObject {
    Q_OBJECT

private slots:
    void generalFormat_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("decimalPoint");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << 0.5 << "."
                              << "0.5";
        QTest::newRow("whole") << 255.0 << "."
                               << "255";
        QTest::newRow("negative fraction") << -0.001 << "."
                                           << "-0.001";
        QTest::newRow("below 1E-4 is scientific") << 0.00001 << "."
                                                  << "1E-5";
        QTest::newRow("1E-4 is plain") << 0.0001 << "."
                                       << "0.0001";
        QTest::newRow("rounded to 7 digits") << 12345678.0 << "."
                                             << "1.234568E7";
        QTest::newRow("zero") << 0.0 << "."
                              << "0";
        QTest::newRow("negative zero") << -0.0 << "."
                                       << "0";
        QTest::newRow("largest plain") << 9999999.0 << "."
                                       << "9999999";
        QTest::newRow("rounding up to 1E7") << 9999999.6 << "."
                                            << "1E7";
        QTest::newRow("fraction rounded") << 123456.75 << "."
                                          << "123456.8";
        QTest::newRow("small plain") << 0.000123456789 << "."
                                     << "0.0001234568";
        QTest::newRow("large negative") << -2.5e20 << "."
                                        << "-2.5E20";
        QTest::newRow("float step") << double(0.001f) << "."
                                    << "0.001";
        QTest::newRow("float tenth") << double(0.1f) << "."
                                     << "0.1";
        QTest::newRow("locale comma") << 0.5 << ","
                                      << "0,5";
        QTest::newRow("locale comma scientific") << 1.5e-5 << ","
                                                 << "1,5E-5";
    }
    void generalFormat() {
        QFETCH(double, value);
        QFETCH(QString, decimalPoint);
        QFETCH(QString, text);
        QCOMPARE(FormatGeneral(value, decimalPoint.at(0)), text);
    }

    void reportNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << "0.5" << true << 0.5;
        QTest::newRow("signed exponent") << "-1.5e-3" << true << -0.0015;
        QTest::newRow("leading point") << ".25" << true << 0.25;
        QTest::newRow("trailing point") << "3." << true << 3.0;
        QTest::newRow("blanks around") << "  7 " << true << 7.0;
        QTest::newRow("overflow is infinite") << "1e999" << true << qInf();
        QTest::newRow("comma") << "0,5" << false << 0.0;
        QTest::newRow("word") << "abc" << false << 0.0;
        QTest::newRow("nan") << "nan" << false << 0.0;
        QTest::newRow("inf") << "inf" << false << 0.0;
        QTest::newRow("hexadecimal") << "0x10" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("bare exponent") << "e5" << false << 0.0;
    }
    void reportNumber() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(double, value);
        const auto n = ParseReportNumber(text);
        QCOMPARE(n.has_value(), valid);
        if (valid)
            QCOMPARE(*n, value);
    }

    void setters_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<float>("position");
        QTest::addColumn<bool>("changeDue");
        QTest::newRow("Min above the position moves it") << QStringList{"Min 10"} << 10.f << true;
        QTest::newRow("Max below Min: Max is applied last")
            << QStringList{"Max -5"} << -5.f << true;
        QTest::newRow("Min below the position leaves it") << QStringList{"Min -3"} << 0.f << false;
        QTest::newRow("over Max at Max still raises the event")
            << QStringList{"Position 255", "Position 300"} << 255.f << true;
        QTest::newRow("the same position raises nothing")
            << QStringList{"Position 0"} << 0.f << false;
        QTest::newRow("below Min is clamped") << QStringList{"Position -7"} << 0.f << true;
    }
    void setters() {
        QFETCH(QStringList, steps);
        QFETCH(float, position);
        QFETCH(bool, changeDue);
        SpinnerModel m;
        QCOMPARE(apply(m, steps), changeDue);
        QCOMPARE(m.position(), position);
    }

    void drag_data() {
        QTest::addColumn<bool>("speedSensitive");
        QTest::addColumn<float>("step");
        QTest::addColumn<int>("pressX");
        QTest::addColumn<QList<int>>("moves");
        QTest::addColumn<float>("position");
        QList<int> byPixel;
        for (int x = kInSpinArea + 1; x <= kInSpinArea + 100; ++x)
            byPixel << x;
        QTest::newRow("100 pixels right")
            << true << 0.001f << kInSpinArea << QList<int>{kInSpinArea + 100} << 0.1f;
        QTest::newRow("100 pixels left")
            << true << 0.001f << kInSpinArea << QList<int>{kInSpinArea - 100} << -0.1f;
        QTest::newRow("100 pixels right, one by one")
            << true << 0.001f << kInSpinArea << byPixel << 0.1f;
        QTest::newRow("step mode: one step per move whatever the distance")
            << false << 0.001f << kInSpinArea << QList<int>{kInSpinArea + 1, kInSpinArea + 300}
            << 0.002f;
        QTest::newRow("step mode: no horizontal change repeats the last direction")
            << false << 0.001f << kInSpinArea
            << QList<int>{kInSpinArea - 40, kInSpinArea - 40, kInSpinArea - 40} << -0.003f;
        QTest::newRow("step mode: a move back turns the direction")
            << false << 0.001f << kInSpinArea
            << QList<int>{kInSpinArea + 5, kInSpinArea + 9, kInSpinArea + 9, kInSpinArea + 2}
            << 0.002f;
        QTest::newRow("never above Max")
            << true << 1.f << kInSpinArea << QList<int>{kInSpinArea + 200, kInSpinArea + 400}
            << 255.f;
        QTest::newRow("never below Min")
            << true << 1.f << kInSpinArea
            << QList<int>{kInSpinArea + 200, kInSpinArea - 300, kInSpinArea - 900} << -255.f;
        QTest::newRow("a press outside the spin area drags nothing")
            << true << 0.001f << 20 << QList<int>{120} << 0.f;
        QTest::newRow("a press below the control drags nothing")
            << true << 0.001f << -1 << QList<int>{kInSpinArea + 50} << 0.f;
    }
    void drag() {
        QFETCH(bool, speedSensitive);
        QFETCH(float, step);
        QFETCH(int, pressX);
        QFETCH(QList<int>, moves);
        QFETCH(float, position);
        SpinnerModel m;
        m.setMin(-255);
        m.setMax(255);
        m.setStep(step);
        m.setSpeedSensitive(speedSensitive);
        m.moveTo(3); // a hover before the press changes nothing
        // pressX -1 stands for a press in the spin area's column but below the control.
        const bool started = pressX < 0 ? m.press(kInSpinArea, kSpinnerSize.height(), kSpinnerSize)
                                        : m.press(pressX, 5, kSpinnerSize);
        for (int x : moves)
            m.moveTo(x);
        QCOMPARE(m.release(), started);
        QVERIFY2(qAbs(m.position() - position) < 1e-6f,
                 qPrintable(QString::number(m.position(), 'g', 9)));
        QCOMPARE(m.display(QLocale::c()), FormatGeneral(position));
        m.moveTo(moves.last() + 50); // after the release, moves change nothing
        QVERIFY(qAbs(m.position() - position) < 1e-6f);
    }

    // Steps add the shown step to the shown number: no float error piles up.
    void stepsWithoutDrift_data() {
        QTest::addColumn<float>("start");
        QTest::addColumn<float>("step");
        QTest::addColumn<int>("steps"); // one at a time
        QTest::addColumn<QString>("shown");
        QTest::newRow("2 by 0.01, four times") << 2.f << 0.01f << 4 << "2.04";
        QTest::newRow("0 by 0.01, a hundred times") << 0.f << 0.01f << 100 << "1";
        QTest::newRow("0 by 0.1, thirty times") << 0.f << 0.1f << 30 << "3";
        QTest::newRow("the number's own digits stay") << 0.523599f << 0.1f << 1 << "0.623599";
        QTest::newRow("down by 0.001") << 1.f << 0.001f << -7 << "0.993";
        QTest::newRow("scientific numbers step as they are") << 1e-5f << 1e-6f << 2 << "1.2E-5";
    }
    void stepsWithoutDrift() {
        QFETCH(float, start);
        QFETCH(float, step);
        QFETCH(int, steps);
        QFETCH(QString, shown);
        SpinnerModel m;
        m.setMin(-255);
        m.setStep(step);
        m.setPosition(start);
        for (int i = 0; i < std::abs(steps); ++i)
            m.stepBy(steps < 0 ? -1 : 1);
        QCOMPARE(m.display(QLocale::c()), shown);
    }

    void commit_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<float>("position");
        QTest::addColumn<bool>("changeDue");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1e3 is clamped to Max") << "C"
                                               << "1e3" << 255.f << true << "255";
        QTest::newRow("abc keeps the value") << "C"
                                             << "abc" << 2.f << false << "2";
        QTest::newRow("empty keeps the value") << "C"
                                               << "" << 2.f << false << "2";
        QTest::newRow("blanks around a number") << "C"
                                                << " 12.5 " << 12.5f << true << "12.5";
        QTest::newRow("the same value raises nothing") << "C"
                                                       << "2" << 2.f << false << "2";
        QTest::newRow("below Min") << "C"
                                   << "-4" << 0.f << true << "0";
        QTest::newRow("nan is not a number") << "C"
                                             << "nan" << 2.f << false << "2";
        QTest::newRow("inf is not a number") << "C"
                                             << "inf" << 2.f << false << "2";
        QTest::newRow("huge is not a number") << "C"
                                              << "1e999" << 2.f << false << "2";
        QTest::newRow("a comma is no decimal point here") << "C"
                                                          << "0,5" << 2.f << false << "2";
        QTest::newRow("decimal comma locale") << "de_DE"
                                              << "0,5" << 0.5f << true << "0,5";
    }
    void commit() {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(float, position);
        QFETCH(bool, changeDue);
        QFETCH(QString, shown);
        const QLocale l(locale);
        SpinnerModel m;
        m.setPosition(2);
        QCOMPARE(m.commit(text, l), changeDue);
        QCOMPARE(m.position(), position);
        QCOMPARE(m.display(l), shown);
    }
};

QTEST_GUILESS_MAIN(TestSpinnerModel)
#include "tst_spinnermodel.moc"
