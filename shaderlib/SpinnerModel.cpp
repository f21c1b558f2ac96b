#include "SpinnerModel.h"

#include "NumberFormat.h"

#include <algorithm>
#include <cmath>

namespace lumenfold {

bool SpinnerModel::setPosition(float value) {
    if (value == m_position)
        return false;
    if (value < m_min)
        value = m_min;
    if (value > m_max)
        value = m_max;
    m_position = value;
    return true;
}

bool SpinnerModel::setMin(float value) {
    if (value == m_min)
        return false;
    m_min = value;
    return value > m_position && setPosition(value);
}

bool SpinnerModel::setMax(float value) {
    if (value == m_max)
        return false;
    m_max = value;
    return value < m_position && setPosition(value);
}

bool SpinnerModel::setStep(float value) {
    if (value == m_step)
        return false;
    m_step = value;
    return m_position < m_min && setPosition(m_min);
}

bool SpinnerModel::inSpinArea(int x, int y, const QSize& size) {
    return x >= size.width() - kSpinAreaWidth && x < size.width() && y >= 0 && y < size.height();
}

bool SpinnerModel::press(int x, int y, const QSize& size) {
    if (!inSpinArea(x, y, size))
        return false;
    m_pressed = true;
    m_movement = 0;
    // The drag is measured from the press, also when no move was seen before it.
    m_lastX = x;
    return true;
}

bool SpinnerModel::moveTo(int x) {
    if (m_speedSensitive)
        m_movement = x - m_lastX;
    else if (x > m_lastX)
        m_movement = 1;
    else if (x < m_lastX)
        m_movement = -1;
    m_lastX = x;
    return m_pressed && addSteps(m_movement);
}

bool SpinnerModel::release() {
    if (!m_pressed)
        return false;
    m_pressed = false;
    return true;
}

bool SpinnerModel::stepBy(int count) {
    return addSteps(count);
}

namespace {

// The decimal places of a number as the spinner shows it; -1 when it is shown with an exponent.
int shownDecimalPlaces(float value) {
    const QString text = FormatGeneral(value);
    if (text.contains(u'E'))
        return -1;
    const qsizetype point = text.indexOf(u'.');
    return point < 0 ? 0 : int(text.size() - point - 1);
}

} // namespace

bool SpinnerModel::addSteps(long double count) {
    long double next = static_cast<long double>(m_position) + count * m_step;
    // The sum of the shown number and the shown step, to the places of either: a float step
    // such as 0.01 is not exact, and its error would otherwise pile up step by step (2.040001).
    const int positionPlaces = shownDecimalPlaces(m_position);
    const int stepPlaces = shownDecimalPlaces(m_step);
    if (positionPlaces >= 0 && stepPlaces >= 0) {
        const long double scale = std::pow(10.0L, std::max(positionPlaces, stepPlaces));
        next = std::round(next * scale) / scale;
    }
    return setPosition(ToSingle(next));
}

bool SpinnerModel::commit(const QString& text, const QLocale& locale) {
    const auto value = ParseTypedNumber(text, locale);
    return value && setPosition(ToSingle(*value));
}

QString SpinnerModel::display(const QLocale& locale) const {
    return FormatGeneral(m_position, locale.decimalPoint().at(0));
}

} // namespace lumenfold
