#pragma once

#include "ViewportRenderer.h"

#include <QImage>
#include <QWidget>

namespace lumenfold {

// Shows a picture, or two for a comparison (a wipe: the first left of the split, the second
// right of it; side by side: each in its half), at the zoom and pan the user gives: fit, 1:1,
// the wheel zooms about the pointer, dragging pans. The screen image is painted from the
// decoded samples for the visible part only.
class PictureCanvas : public QWidget {
    Q_OBJECT

public:
    // Difference: |first - second| per channel, the exposure being its gain.
    enum class Layout { Single, Wipe, SideBySide, Difference };

    explicit PictureCanvas(QWidget* parent = nullptr);

    void setPictures(PicturePtr first, PicturePtr second = {});
    const PicturePtr& first() const { return m_first; }
    const PicturePtr& second() const { return m_second; }
    void setLayout(Layout layout);
    Layout layout() const { return m_layout; }
    // The wipe's split, 0 .. 1 of the width.
    void setSplit(double split);
    double split() const { return m_split; }
    void setSettings(const DisplaySettings& settings);
    const DisplaySettings& settings() const { return m_settings; }

    void fit();
    void oneToOne();
    void zoomBy(double factor);
    bool fitting() const { return m_fitting; }
    const ViewTransform& transform() const { return m_transform; }
    // The picture area for the first picture (the left half side by side).
    QRect paneRect(int which) const;
    // Marks the picture's pixels in rect (stored pixels) as new (a live picture drew them).
    void pictureUpdated();

    // The full-size pixel under a widget point and which picture shows there; false outside.
    bool pixelAt(QPoint point, QPoint* pixel, int* which) const;

signals:
    void pointerMoved(QPoint pixel, int which);
    void pointerLeft();
    void zoomChanged(double zoom);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QSize pictureSize() const;
    void changed();

    PicturePtr m_first;
    PicturePtr m_second;
    Layout m_layout = Layout::Single;
    double m_split = 0.5;
    DisplaySettings m_settings;
    ViewTransform m_transform;
    bool m_fitting = true;
    QImage m_frame;
    bool m_dirty = true;
    QPoint m_dragFrom;
    bool m_dragging = false;
};

} // namespace lumenfold
