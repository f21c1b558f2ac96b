#pragma once

#include "FrameStatus.h"

#include <QList>
#include <QVector>
#include <QWidget>

#include <functional>

namespace lumenfold::farm {

// The frames of a submission as a grid of cells coloured by state; one frame can be selected
// (mouse, or the arrow keys). Paints only the cells in sight, so ten thousand frames stay cheap.
class FrameGrid : public QWidget {
    Q_OBJECT

public:
    explicit FrameGrid(QWidget* parent = nullptr);

    // The frames in order and the state of each (same length), and each one's per cent done
    // (-1 or missing: not known), shown as the filled part of a running frame's cell.
    void setFrames(const QList<int>& numbers, const QVector<FrameState>& states,
                   const QVector<float>& progress = {});
    int selectedFrame() const; // -1 when none
    void selectFrame(int frame);
    // The text shown over a cell.
    void setToolTipText(std::function<QString(int frame)> text) { m_toolTip = std::move(text); }

    static QColor stateColor(FrameState state);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void frameSelected(int frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    int columns() const;
    int cellAt(const QPoint& p) const;
    void selectCell(int cell);

    QList<int> m_numbers;
    QVector<FrameState> m_states;
    QVector<float> m_progress;
    int m_selected = -1; // cell index
    std::function<QString(int)> m_toolTip;
    static constexpr int kCell = 12;
    static constexpr int kGap = 2;
};

} // namespace lumenfold::farm
