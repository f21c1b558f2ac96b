#pragma once

#include "SpinnerModel.h"

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace lumenfold {

// One number with a caption and a spin area: dragging sideways in the spin area with the left
// button held changes the number, typing in the box and Tab, Enter, Escape or leaving the box
// commits it, the Up and Down keys step it (Page Up and Page Down by ten steps). 18 pixels high
// whatever height it is given.
class TNumberSpinner : public QWidget {
    Q_OBJECT
    Q_PROPERTY(float Min READ Min WRITE setMin)
    Q_PROPERTY(float Max READ Max WRITE setMax)
    Q_PROPERTY(float Position READ Position WRITE setPosition NOTIFY OnChange)
    Q_PROPERTY(float Step READ Step WRITE setStep)
    Q_PROPERTY(bool SpeedSensitive READ SpeedSensitive WRITE setSpeedSensitive)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)

public:
    static constexpr int kFixedHeight = 18;

    explicit TNumberSpinner(QWidget* parent = nullptr);
    // Its box loses the focus as the base class deletes it: no commit of typed text then.
    ~TNumberSpinner() override;

    float Min() const { return m_model.min(); }
    float Max() const { return m_model.max(); }
    float Position() const { return m_model.position(); }
    float Step() const { return m_model.step(); }
    bool SpeedSensitive() const { return m_model.speedSensitive(); }
    QString Caption() const { return m_caption; }
    QColor BoxColor() const { return m_boxColor; }
    QColor CaptionColor() const { return m_captionColor; }
    // Whether a drag is in progress.
    bool Pressed() const { return m_model.pressed(); }

    void setMin(float value);
    void setMax(float value);
    void setPosition(float value);
    void setStep(float value);
    void setSpeedSensitive(bool on) { m_model.setSpeedSensitive(on); }
    void setCaption(const QString& caption);
    void setBoxColor(const QColor& color);
    void setCaptionColor(const QColor& color);

    QLabel* captionLabel() const { return m_label; }
    QLineEdit* edit() const { return m_edit; }
    // The spin area: the rightmost 15 pixels, full height.
    QRect spinArea() const;

signals:
    // After a change of Position (also one the clamp undoes), BoxColor or CaptionColor.
    void OnChange(QObject* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void changed(bool due);
    void endDrag();
    void showPosition();
    void commitTyped();
    void placeEdit();
    const QPixmap& spinImage();

    SpinnerModel m_model;
    QString m_caption;
    QColor m_boxColor = Qt::white;
    QColor m_captionColor = Qt::black;
    QLabel* m_label;
    QLineEdit* m_edit;
    QPoint m_dragStartScreen;
    QPixmap m_images[2];
    qreal m_imageRatio = 0;
};

} // namespace lumenfold
