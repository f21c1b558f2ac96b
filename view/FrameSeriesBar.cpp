/*
 * Shows the state of a FrameSeries and turns the user's input into signals, without changing the
 * series itself. setSeries is the way in and has to be called again after the series changes,
 * since only its count is kept.
 */
#include "FrameSeriesBar.h"

#include "FrameSeries.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

namespace lumenfold {

FrameSeriesBar::FrameSeriesBar(QWidget* parent)
    : QWidget(parent)
    , m_follow(new QToolButton(this))
    , m_slider(new QSlider(Qt::Horizontal, this))
    , m_label(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_follow->setText(tr("Newest"));
    m_follow->setCheckable(true);
    m_follow->setToolTip(tr("Show each frame as it finishes"));
    m_follow->setAccessibleName(tr("Show each frame as it finishes"));
    row->addWidget(m_follow);
    m_slider->setAccessibleName(tr("Finished frame"));
    m_slider->setToolTip(tr("The finished frames in number order (arrow keys, Page Up and Down, "
                            "Home, End)"));
    // A drag shows the frame where it is let go: no picture is read for the frames passed over.
    m_slider->setTracking(false);
    m_slider->setPageStep(10);
    row->addWidget(m_slider, 1);
    m_label->setAccessibleDescription(tr("The frame shown"));
    row->addWidget(m_label);
    // clicked comes from the user and not from setChecked, so setSeries can update the button
    // without emitting a signal.
    connect(m_follow, &QToolButton::clicked, this, [this](bool on) {
        if (on)
            emit followChosen();
        else
            emit positionChosen(m_slider->value());
    });
    connect(m_slider, &QSlider::valueChanged, this, &FrameSeriesBar::positionChosen);
    // With tracking off, valueChanged waits for the release, so this keeps the label in step
    // during a drag.
    connect(m_slider, &QSlider::sliderMoved, this, [this](int position) {
        m_label->setText(tr("%1 of %2 finished").arg(position + 1).arg(m_count));
    });
}

void FrameSeriesBar::setSeries(const FrameSeries& series) {
    // Without the blocker, setting the range or value would emit positionChosen as if the user had
    // picked a frame.
    const QSignalBlocker block(m_slider);
    m_count = series.count();
    // The range goes first because setValue clamps to it.
    m_slider->setRange(0, std::max(0, m_count - 1));
    m_slider->setValue(series.position());
    m_follow->setChecked(series.following());
    m_label->setText(tr("Frame %1, %2 of %3 finished")
                         .arg(series.shownFrame())
                         .arg(series.position() + 1)
                         .arg(m_count));
}

QString FrameSeriesBar::text() const {
    return m_label->text();
}

} // namespace lumenfold
