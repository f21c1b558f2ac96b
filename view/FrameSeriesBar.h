#pragma once

#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;

namespace lumenfold {

class FrameSeries;

// The frames of a series entry of the render view: a slider over its finished frames in number
// order, the frame shown, and whether the view shows each frame as it finishes.
class FrameSeriesBar : public QWidget {
    Q_OBJECT

public:
    explicit FrameSeriesBar(QWidget* parent = nullptr);
    void setSeries(const FrameSeries& series);
    QString text() const;

signals:
    // The user chose the frame at position (in number order), or the newest frame and each
    // one after it.
    void positionChosen(int position);
    void followChosen();

private:
    QToolButton* m_follow;
    QSlider* m_slider;
    QLabel* m_label;
    int m_count = 0;
};

} // namespace lumenfold
