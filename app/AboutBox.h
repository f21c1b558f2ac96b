#pragma once

#include <QDialog>
#include <QStringList>

class QTimer;

namespace lumenfold {

// A strip of text lines that scrolls upwards one pixel per step, continuously.
class TBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int StepMs = 150;
    // The least room left above and below the lines.
    static constexpr int kMargin = 4;

    explicit TBanner(QStringList lines, QWidget* parent = nullptr);

    int Offset() const { return m_offset; }
    // Where the text shows: whole lines only, the rest of the banner left blank.
    QRect TextBand() const;
    // Moves the text up one pixel (the timer calls this every StepMs).
    void Step();

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int textHeight() const;

    QStringList m_lines;
    int m_offset = 0;
    QTimer* m_timer;
};

// The about box: borderless, white, 402 x 285, centred on the screen; a click anywhere closes it.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // The program's version, also what --version prints.
    static QString Version() { return QStringLiteral("0.6"); }
    TBanner* Banner() const { return m_banner; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TBanner* m_banner;
};

} // namespace lumenfold
