/*
 * Draws one small square per frame, wrapped into as many columns as the width allows, and lets the
 * user pick one by mouse or keyboard. A cell index is a position in m_numbers, m_states and
 * m_progress alike, and setFrames replaces the three together. Mouse, keys and selectFrame all go
 * through selectCell, which checks the index, repaints and emits frameSelected. Painting, hit
 * testing and the height calculation share the same cell and gap sizes and must change together.
 */
#include "FrameGrid.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

namespace lumenfold::farm {

// The height-for-width flag makes a layout ask heightForWidth, so the grid grows taller as it gets
// narrower. Strong focus lets a click or Tab bring the keys here.
FrameGrid::FrameGrid(QWidget* parent)
    : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QColor FrameGrid::stateColor(FrameState state) {
    switch (state) {
    case FrameState::Pending:
        return QColor(0xb0, 0xb0, 0xb0);
    case FrameState::Running:
        return QColor(0x3a, 0x7b, 0xd5);
    case FrameState::Done:
        return QColor(0x3c, 0xa0, 0x4a);
    case FrameState::Failed:
        return QColor(0xd0, 0x3b, 0x30);
    case FrameState::Cancelled:
        return QColor(0xe0, 0xa0, 0x30);
    }
    return Qt::black;
}

// The selection follows the frame number, not the cell: if frame 7 moves from cell 6 to cell 3,
// cell 3 becomes selected. If the frame is gone, nothing is selected. No frameSelected is emitted
// in either case.
void FrameGrid::setFrames(const QList<int>& numbers, const QVector<FrameState>& states,
                          const QVector<float>& progress) {
    const int selected = selectedFrame();
    const bool resized = numbers.size() != m_numbers.size();
    m_numbers = numbers;
    m_states = states;
    m_progress = progress;
    m_selected = selected < 0 ? -1 : int(m_numbers.indexOf(selected));
    if (resized)
        updateGeometry();
    update();
}

int FrameGrid::selectedFrame() const {
    return m_selected >= 0 && m_selected < m_numbers.size() ? m_numbers.at(m_selected) : -1;
}

void FrameGrid::selectFrame(int frame) {
    selectCell(int(m_numbers.indexOf(frame)));
}

// An index outside the grid is ignored, so callers may pass -1 or a value past the end unchecked.
// Choosing the selected cell again emits nothing.
void FrameGrid::selectCell(int cell) {
    if (cell < 0 || cell >= m_numbers.size() || cell == m_selected)
        return;
    m_selected = cell;
    update();
    emit frameSelected(m_numbers.at(cell));
}

int FrameGrid::columns() const {
    return qMax(1, (width() - kGap) / (kCell + kGap));
}

// Rows are rounded up: at width 300 there are (300 - 2) / 14 = 21 columns, so 100 frames need 5
// rows and a height of 2 + 5 * 14 = 72.
int FrameGrid::heightForWidth(int width) const {
    const int cols = qMax(1, (width - kGap) / (kCell + kGap));
    const int rows = int((m_numbers.size() + cols - 1) / cols);
    return kGap + rows * (kCell + kGap);
}

QSize FrameGrid::sizeHint() const {
    return {300, heightForWidth(300)};
}

int FrameGrid::cellAt(const QPoint& p) const {
    const int col = (p.x() - kGap) / (kCell + kGap);
    const int row = (p.y() - kGap) / (kCell + kGap);
    // Integer division rounds towards zero, so a point in the left or top margin would count as
    // column or row 0 without this test. The column test keeps a point right of the last column
    // from landing in the next row.
    if (p.x() < kGap || p.y() < kGap || col >= columns())
        return -1;
    const int cell = row * columns() + col;
    return cell < m_numbers.size() ? cell : -1;
}

void FrameGrid::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const int cols = columns();
    const int step = kCell + kGap;
    const int firstRow = qMax(0, (event->rect().top() - kGap) / step);
    const int lastRow = (event->rect().bottom() - kGap) / step;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = 0; col < cols; ++col) {
            const int cell = row * cols + col;
            // Cells are visited in ascending order, so the first one past the end finishes the
            // whole paint.
            if (cell >= m_states.size())
                return;
            const QRect r(kGap + col * step, kGap + row * step, kCell, kCell);
            p.fillRect(r, stateColor(m_states.at(cell)));
            const float percent = m_progress.value(cell, -1);
            // The progress list may be shorter than the grid; a missing entry reads as -1 and
            // draws no fill. At 42 per cent, 12 * 0.42 rounds to 5 pixels.
            if (percent > 0) {
                // The done part of a running frame, from the bottom, in the done colour.
                const int filled = qRound(kCell * qMin(percent, 100.0F) / 100);
                p.fillRect(QRect(r.left(), r.bottom() + 1 - filled, kCell, filled),
                           stateColor(FrameState::Done));
            }
            if (cell == m_selected) {
                p.setPen(QPen(palette().color(QPalette::Highlight), 2));
                p.drawRect(r.adjusted(-1, -1, 0, 0));
            }
        }
    }
}

void FrameGrid::mousePressEvent(QMouseEvent* event) {
    selectCell(cellAt(event->position().toPoint()));
}

void FrameGrid::keyPressEvent(QKeyEvent* event) {
    const int cols = columns();
    // With nothing selected, Right and Down choose the first cell, while Left and Up compute a
    // negative index that selectCell ignores. A move past either end also leaves the selection
    // alone.
    const int from = m_selected < 0 ? 0 : m_selected;
    switch (event->key()) {
    case Qt::Key_Left:
        selectCell(from - 1);
        break;
    case Qt::Key_Right:
        selectCell(m_selected < 0 ? 0 : from + 1);
        break;
    case Qt::Key_Up:
        selectCell(from - cols);
        break;
    case Qt::Key_Down:
        selectCell(m_selected < 0 ? 0 : from + cols);
        break;
    case Qt::Key_Home:
        selectCell(0);
        break;
    case Qt::Key_End:
        selectCell(int(m_numbers.size() - 1));
        break;
    default:
        // The base class ignores the key, which lets the parent widget handle it.
        QWidget::keyPressEvent(event);
    }
}

bool FrameGrid::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && m_toolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int cell = cellAt(help->pos());
        if (cell < 0)
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), m_toolTip(m_numbers.at(cell)), this);
        return true;
    }
    return QWidget::event(event);
}

} // namespace lumenfold::farm
