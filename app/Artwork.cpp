#include "Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace lumenfold {

namespace {

constexpr QSize kToolImageSize(24, 20);

void drawSphere(QPainter& p, const QPointF& centre, qreal radius, const QColor& colour) {
    QRadialGradient shade(centre - QPointF(radius / 3, radius / 3), radius * 1.3);
    shade.setColorAt(0, Qt::white);
    shade.setColorAt(0.35, colour);
    shade.setColorAt(1, colour.darker(300));
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawEllipse(centre, radius, radius);
}

void drawBolt(QPainter& p, const QRectF& box) {
    QPainterPath bolt;
    bolt.moveTo(box.left() + box.width() * 0.6, box.top());
    bolt.lineTo(box.left(), box.top() + box.height() * 0.6);
    bolt.lineTo(box.left() + box.width() * 0.45, box.top() + box.height() * 0.55);
    bolt.lineTo(box.left() + box.width() * 0.3, box.bottom());
    bolt.lineTo(box.right(), box.top() + box.height() * 0.4);
    bolt.lineTo(box.left() + box.width() * 0.55, box.top() + box.height() * 0.45);
    bolt.closeSubpath();
    p.setPen(QPen(QColor(120, 70, 0), 0.8));
    p.setBrush(QColor(255, 200, 30));
    p.drawPath(bolt);
}

void drawCube(QPainter& p) {
    p.setPen(QPen(QColor(20, 140, 40), 1.4));
    p.setBrush(Qt::NoBrush);
    const QPointF f[4] = {{4, 7}, {15, 7}, {15, 18}, {4, 18}};
    const QPointF b[4] = {{9, 2}, {20, 2}, {20, 13}, {9, 13}};
    for (int i = 0; i < 4; ++i) {
        p.drawLine(f[i], f[(i + 1) % 4]);
        p.drawLine(b[i], b[(i + 1) % 4]);
        p.drawLine(f[i], b[i]);
    }
}

void drawCompile(QPainter& p) {
    p.setPen(QPen(QColor(40, 40, 120), 1));
    p.setBrush(QColor(250, 250, 235));
    p.drawRect(QRectF(2.5, 1.5, 11, 15));
    p.setPen(QPen(QColor(90, 90, 160), 1));
    for (int y = 4; y <= 13; y += 3)
        p.drawLine(QPointF(4.5, y + 0.5), QPointF(11.5, y + 0.5));
    p.setPen(QPen(QColor(170, 30, 30), 2));
    p.drawLine(QPointF(14, 10), QPointF(20, 10));
    p.drawLine(QPointF(17.5, 7.5), QPointF(20.5, 10));
    p.drawLine(QPointF(17.5, 12.5), QPointF(20.5, 10));
    drawSphere(p, {18, 16}, 3.5, QColor(200, 60, 40));
}

void drawLibrary(QPainter& p) {
    const QColor colours[3] = {QColor(200, 60, 40), QColor(40, 120, 200), QColor(60, 170, 70)};
    for (int i = 0; i < 3; ++i)
        drawSphere(p, QPointF(6 + i * 6, 14 - (i % 2) * 6), 4.5, colours[i]);
}

QPixmap paintToolImage(ToolImage image) {
    QPixmap pixmap(kToolImageSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (image) {
    case ToolImage::OpenGLPreview:
        drawCube(p);
        break;
    case ToolImage::Render:
        drawSphere(p, {12, 10}, 8, QColor(40, 110, 210));
        break;
    case ToolImage::QuickRender:
        drawSphere(p, {10, 10}, 8, QColor(40, 110, 210));
        drawBolt(p, QRectF(13, 3, 10, 16));
        break;
    case ToolImage::CompileShader:
        drawCompile(p);
        break;
    case ToolImage::ShaderLibrary:
        drawLibrary(p);
        break;
    }
    return pixmap;
}

} // namespace

QIcon toolIcon(ToolImage image) {
    return QIcon(paintToolImage(image));
}

QIcon applicationIcon() {
    QIcon icon;
    for (int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 30, 60));
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        drawSphere(p, QPointF(size * 0.55, size * 0.58), size * 0.32, QColor(240, 150, 30));
        p.setPen(QPen(QColor(255, 240, 180), qMax(1.0, size / 20.0)));
        p.drawLine(QPointF(size * 0.1, size * 0.1), QPointF(size * 0.35, size * 0.35));
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPixmap aboutPicture() {
    QPixmap pixmap(400, 202);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 202);
    sky.setColorAt(0, QColor(12, 16, 48));
    sky.setColorAt(0.7, QColor(60, 40, 110));
    sky.setColorAt(1, QColor(200, 110, 60));
    p.fillRect(pixmap.rect(), sky);
    p.setPen(QPen(QColor(255, 255, 255, 60), 1));
    for (int x = -200; x < 400; x += 25)
        p.drawLine(QPointF(200, 140), QPointF(x * 2.0, 202));
    p.drawLine(QPointF(0, 160), QPointF(400, 160));
    p.drawLine(QPointF(0, 178), QPointF(400, 178));
    drawSphere(p, {300, 105}, 48, QColor(230, 140, 40));
    drawSphere(p, {215, 135}, 22, QColor(50, 130, 210));
    drawSphere(p, {355, 150}, 14, QColor(70, 180, 90));
    QFont font(QStringLiteral("DejaVu Sans"), 28, QFont::Bold);
    p.setFont(font);
    p.setPen(QColor(250, 240, 220));
    p.drawText(QRectF(20, 20, 260, 50), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("lumenfold"));
    font.setPointSize(10);
    font.setBold(false);
    p.setFont(font);
    p.drawText(QRectF(22, 66, 260, 20), Qt::AlignLeft, QStringLiteral("scenes, shaders, light"));
    return pixmap;
}

} // namespace lumenfold
