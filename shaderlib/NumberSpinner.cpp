#include "NumberSpinner.h"

#include "ControlLook.h"
#include "SpinImages.h"

#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace lumenfold {

namespace {

constexpr int kEditWidth = 40;
// The box's frame and text margins around its text.
constexpr int kEditPadding = 10;
constexpr int kEditHeight = 19;

} // namespace

TNumberSpinner::TNumberSpinner(QWidget* parent)
    : QWidget(parent)
    , m_caption(QStringLiteral("Number"))
    , m_label(new QLabel(m_caption, this))
    , m_edit(new QLineEdit(QStringLiteral("0"), this)) {
    m_label->setFont(ControlFont(false));
    m_label->move(4, 2);
    m_label->adjustSize();
    SetTextColor(m_label, m_captionColor);

    SetUpBox(m_edit, m_boxColor);
    m_edit->setFixedSize(kEditWidth, kEditHeight);
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::editingFinished, this, &TNumberSpinner::commitTyped);

    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_edit);
    setMouseTracking(true);
    setAccessibleName(m_caption);
    m_edit->setAccessibleName(m_caption);
    setFixedHeight(kFixedHeight);
    resize(89, kFixedHeight);
    placeEdit();
}

QRect TNumberSpinner::spinArea() const {
    return QRect(width() - SpinnerModel::kSpinAreaWidth, 0, SpinnerModel::kSpinAreaWidth, height());
}

void TNumberSpinner::changed(bool due) {
    showPosition();
    if (due)
        emit OnChange(this);
}

void TNumberSpinner::setMin(float value) {
    changed(m_model.setMin(value));
    update();
}

void TNumberSpinner::setMax(float value) {
    changed(m_model.setMax(value));
    update();
}

void TNumberSpinner::setPosition(float value) {
    changed(m_model.setPosition(value));
}

void TNumberSpinner::setStep(float value) {
    changed(m_model.setStep(value));
    update();
}

void TNumberSpinner::setCaption(const QString& caption) {
    if (caption == m_caption)
        return;
    m_caption = caption;
    m_label->setText(caption);
    m_label->adjustSize();
    setAccessibleName(caption);
    m_edit->setAccessibleName(caption);
}

void TNumberSpinner::setBoxColor(const QColor& color) {
    if (color == m_boxColor)
        return;
    m_boxColor = color;
    SetBoxColor(m_edit, color);
    emit OnChange(this);
}

void TNumberSpinner::setCaptionColor(const QColor& color) {
    if (color == m_captionColor)
        return;
    m_captionColor = color;
    SetTextColor(m_label, color);
    emit OnChange(this);
}

void TNumberSpinner::showPosition() {
    m_edit->setText(m_model.display(locale()));
    placeEdit();
}

TNumberSpinner::~TNumberSpinner() {
    m_edit->removeEventFilter(this);
    disconnect(m_edit, nullptr, this, nullptr);
}

void TNumberSpinner::commitTyped() {
    changed(m_model.commit(m_edit->text(), locale()));
}

void TNumberSpinner::placeEdit() {
    // The box widens to its whole number, leftwards up to the caption; a number longer still
    // shows its start, not its last digits.
    const int needed = m_edit->fontMetrics().horizontalAdvance(m_edit->text()) + kEditPadding;
    const int room = width() - SpinnerModel::kSpinAreaWidth - m_label->geometry().right() - 3;
    const int boxWidth = std::clamp(needed, kEditWidth, std::max(kEditWidth, room));
    m_edit->setFixedWidth(boxWidth);
    m_edit->move(width() - boxWidth - SpinnerModel::kSpinAreaWidth, 0);
    if (!m_edit->hasFocus())
        m_edit->setCursorPosition(0);
}

void TNumberSpinner::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeEdit();
}

const QPixmap& TNumberSpinner::spinImage() {
    const qreal ratio = devicePixelRatioF();
    if (ratio != m_imageRatio) {
        m_images[0] = PaintSpinImage(SpinImage::Off, ratio);
        m_images[1] = PaintSpinImage(SpinImage::On, ratio);
        m_imageRatio = ratio;
    }
    return m_images[m_model.pressed() ? 1 : 0];
}

void TNumberSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.drawPixmap(spinArea(), spinImage());

    // A one-pixel frame around the caption area, sunken: grey above and left, white below
    // and right.
    const int x = m_edit->x() - 3;
    const int bottom = height() - 1;
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawLine(x, 0, 0, 0);
    p.drawLine(0, 0, 0, bottom);
    p.setPen(Qt::white);
    p.drawLine(0, bottom, x, bottom);
    p.drawLine(x, bottom, x, 0);
}

void TNumberSpinner::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    const QPoint pos = event->position().toPoint();
    if (event->button() != Qt::LeftButton || !m_model.press(pos.x(), pos.y(), size()))
        return;
    update();
    m_dragStartScreen = event->globalPosition().toPoint();
    // The pointer is hidden while the drag runs and put back where it was afterwards.
    setCursor(Qt::BlankCursor);
}

void TNumberSpinner::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    // A release the window system never delivered (the pointer grab was taken away): the drag
    // ends at the first move without the button, instead of leaving the pointer hidden.
    if (m_model.pressed() && !(event->buttons() & Qt::LeftButton)) {
        endDrag();
        return;
    }
    changed(m_model.moveTo(event->position().toPoint().x()));
}

void TNumberSpinner::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        endDrag();
}

void TNumberSpinner::endDrag() {
    if (!m_model.release())
        return;
    QCursor::setPos(screen(), m_dragStartScreen);
    unsetCursor();
    showPosition();
    update();
}

bool TNumberSpinner::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // Escape commits like Enter; it does not bring back the old value.
            commitTyped();
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // The focus moves on; leaving the box commits too, without a second change.
            commitTyped();
            return false;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            const int steps = key->key() == Qt::Key_PageUp     ? 10
                              : key->key() == Qt::Key_PageDown ? -10
                              : key->key() == Qt::Key_Up       ? 1
                                                               : -1;
            changed(m_model.stepBy(steps));
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lumenfold
