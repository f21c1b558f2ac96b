/*
 * Draws one or two pictures into a cached screen image and turns mouse, wheel and key input into
 * changes of one shared zoom and pan. Setters and input handlers change the state and then call
 * changed(), which marks the cached image stale; paintEvent renders it again only when it is stale
 * or the widget has a new size. While m_fitting is set, a resize or layout change computes the
 * transform anew; zooming, dragging or 1:1 clears it. The transform is kept in the coordinates of
 * the left pane, so code dealing with the right pane must shift by that pane's left edge.
 */
#include "PictureCanvas.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace lumenfold {

PictureCanvas::PictureCanvas(QWidget* parent)
    : QWidget(parent) {
    // Without tracking, move events come only while a button is down, and pointerMoved would be
    // silent on a plain hover.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent covers the whole widget with m_frame, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(160, 120);
    setAccessibleName(tr("Picture"));
}

void PictureCanvas::setPictures(PicturePtr first, PicturePtr second) {
    const QSize before = pictureSize();
    m_first = std::move(first);
    m_second = std::move(second);
    // A new picture of the same full size keeps the user's zoom and pan, even when its decoded
    // scale differs.
    if (m_fitting || pictureSize() != before)
        fit();
    else
        changed();
}

void PictureCanvas::setLayout(Layout layout) {
    m_layout = layout;
    if (m_fitting)
        fit();
    changed();
}

void PictureCanvas::setSplit(double split) {
    m_split = std::clamp(split, 0.0, 1.0);
    changed();
}

void PictureCanvas::setSettings(const DisplaySettings& settings) {
    m_settings = settings;
    changed();
}

QSize PictureCanvas::pictureSize() const {
    return m_first ? QSize(m_first->fullWidth(), m_first->fullHeight()) : QSize();
}

// Outside side by side, both panes are the whole widget. An odd width gives the spare column to
// the right pane: 801 makes 400 and 401.
QRect PictureCanvas::paneRect(int which) const {
    if (m_layout != Layout::SideBySide)
        return rect();
    const int half = width() / 2;
    return which == 0 ? QRect(0, 0, half, height()) : QRect(half, 0, width() - half, height());
}

// Fits the first picture to pane 0; the second is drawn with the same transform, whatever its
// size.
void PictureCanvas::fit() {
    m_fitting = true;
    m_transform = ViewTransform::fit(pictureSize(), paneRect(0).size());
    changed();
    emit zoomChanged(m_transform.zoom);
}

void PictureCanvas::oneToOne() {
    m_fitting = false;
    const QSize p = pictureSize();
    const QRect pane = paneRect(0);
    m_transform.zoom = 1.0;
    m_transform.offset =
        QPointF((pane.width() - p.width()) / 2.0, (pane.height() - p.height()) / 2.0);
    changed();
    emit zoomChanged(1.0);
}

void PictureCanvas::zoomBy(double factor) {
    m_fitting = false;
    m_transform = m_transform.zoomedAbout(QPointF(paneRect(0).center()), factor);
    changed();
    emit zoomChanged(m_transform.zoom);
}

void PictureCanvas::pictureUpdated() {
    changed();
}

// update() only queues a paint, so several changes in a row cost one rendering.
void PictureCanvas::changed() {
    m_dirty = true;
    update();
}

bool PictureCanvas::pixelAt(QPoint point, QPoint* pixel, int* which) const {
    int w = 0;
    QPoint local = point;
    if (m_layout == Layout::SideBySide && point.x() >= paneRect(1).left()) {
        w = 1;
        // The right pane shares the left pane's transform, so its points are moved to start at 0.
        local.rx() -= paneRect(1).left();
    } else if (m_layout == Layout::Wipe && point.x() >= m_split * width()) {
        w = 1;
    }
    const PicturePtr& p = w == 0 ? m_first : m_second;
    if (!p)
        return false;
    // The centre of the screen pixel is mapped, not its corner. Flooring keeps points just left of
    // or above the picture negative, so the test below rejects them; a plain cast would turn -0.3
    // into pixel 0.
    const QPointF at = m_transform.toPicture(QPointF(local) + QPointF(0.5, 0.5));
    const int x = int(std::floor(at.x())), y = int(std::floor(at.y()));
    if (x < 0 || y < 0 || x >= p->fullWidth() || y >= p->fullHeight())
        return false;
    *pixel = QPoint(x, y);
    *which = w;
    return true;
}

void PictureCanvas::paintEvent(QPaintEvent*) {
    if (m_frame.size() != size() * 1) {
        m_frame = QImage(size(), QImage::Format_RGB32);
        m_dirty = true;
    }
    if (m_dirty) {
        // A null picture stands in when no first picture is set, and the first stands in for a
        // missing second.
        static const Picture none;
        const Picture& a = m_first ? *m_first : none;
        const Picture& b = m_second ? *m_second : a;
        switch (m_layout) {
        case Layout::Single:
            RenderViewport(a, m_settings, m_transform, m_frame, m_frame.rect());
            break;
        case Layout::Difference:
            RenderDifferenceViewport(a, m_second ? m_second.get() : nullptr, m_settings,
                                     m_transform, m_frame, m_frame.rect());
            break;
        case Layout::Wipe: {
            const int split = int(m_split * width());
            RenderViewport(a, m_settings, m_transform, m_frame, QRect(0, 0, split, height()));
            RenderViewport(b, m_settings, m_transform, m_frame,
                           QRect(split, 0, width() - split, height()));
            break;
        }
        case Layout::SideBySide: {
            RenderViewport(a, m_settings, m_transform, m_frame, paneRect(0));
            ViewTransform right = m_transform;
            // Moving the offset by the pane's left edge shows the same picture point at the same
            // place in both halves.
            right.offset.rx() += paneRect(1).left();
            RenderViewport(b, m_settings, right, m_frame, paneRect(1));
            break;
        }
        }
        m_dirty = false;
    }
    // The split and divider lines are drawn over the frame, never into it, so the cached image
    // holds picture pixels only.
    QPainter painter(this);
    painter.drawImage(0, 0, m_frame);
    if (m_layout == Layout::Wipe) {
        painter.setPen(QPen(Qt::white, 1));
        const int split = int(m_split * width());
        painter.drawLine(split, 0, split, height());
    } else if (m_layout == Layout::SideBySide) {
        painter.setPen(QPen(palette().color(QPalette::Window), 2));
        painter.drawLine(paneRect(1).left(), 0, paneRect(1).left(), height());
    }
}

void PictureCanvas::resizeEvent(QResizeEvent*) {
    if (m_fitting)
        fit();
    else
        changed();
}

void PictureCanvas::wheelEvent(QWheelEvent* event) {
    // One wheel notch is 120 units. Two notches up give 1.25 * 1.25 = 1.5625, one notch down gives
    // 0.8; a purely sideways scroll gives 0 and is left unhandled.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    m_fitting = false;
    QPointF at = event->position();
    if (m_layout == Layout::SideBySide && at.x() >= paneRect(1).left())
        at.rx() -= paneRect(1).left();
    m_transform = m_transform.zoomedAbout(at, std::pow(1.25, steps));
    changed();
    emit zoomChanged(m_transform.zoom);
    event->accept();
}

void PictureCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragFrom = event->position().toPoint();
        setCursor(Qt::ClosedHandCursor);
    }
}

void PictureCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (m_dragging) {
        m_fitting = false;
        m_transform.offset += QPointF(at - m_dragFrom);
        // The start point moves along, so each event adds only its own step: from 10 to 15 to 18
        // adds 5, then 3.
        m_dragFrom = at;
        changed();
    }
    QPoint pixel;
    int which = 0;
    // Looked up after the pan, so the reported pixel matches the new offset.
    if (pixelAt(at, &pixel, &which))
        emit pointerMoved(pixel, which);
    else
        emit pointerLeft();
}

void PictureCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
        unsetCursor();
    }
}

void PictureCanvas::leaveEvent(QEvent*) {
    emit pointerLeft();
}

void PictureCanvas::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomBy(1.25);
        break;
    case Qt::Key_Minus:
        // 0.8 is 1 / 1.25, so this key undoes one press of plus.
        zoomBy(0.8);
        break;
    case Qt::Key_0:
        fit();
        break;
    case Qt::Key_1:
        oneToOne();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace lumenfold
