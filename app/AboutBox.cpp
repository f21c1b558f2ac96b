#include "AboutBox.h"

#include "Artwork.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace lumenfold {

namespace {

QStringList bannerLines() {
    return {
        QStringLiteral("lumenfold %1, copyright the Brackenvale authors.")
            .arg(TAboutBox::Version()),
        QString(),
        QStringLiteral("lumenfold is unsupported freeware. You may copy and"),
        QStringLiteral("distribute it freely, but you may not charge for it."),
        QStringLiteral("It comes without any warranty; no responsibility is"),
        QStringLiteral("accepted for what it does or fails to do."),
        QString(),
        QStringLiteral("Code and design: the Brackenvale authors."),
        QStringLiteral("Suggestions and testing: everyone who sent them."),
        QString(),
        QStringLiteral("The RenderMan Interface Procedures and RIB Protocol are"),
        QStringLiteral("copyright Pixar. RenderMan is a registered trademark"),
        QStringLiteral("of Pixar."),
        QString(),
        QStringLiteral("The Blue Moon Rendering Tools are copyright"),
        QStringLiteral("Larry Gritz."),
        QString(),
    };
}

} // namespace

TBanner::TBanner(QStringList lines, QWidget* parent)
    : QWidget(parent)
    , m_lines(std::move(lines))
    , m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("Banner1"));
    setAccessibleName(QStringLiteral("Credits"));
    setAccessibleDescription(m_lines.join(u' ').simplified());
    setFixedSize(384, 70);
    // The first lines show at once, whole; from there the text scrolls up.
    m_offset = height() - TextBand().top();
    m_timer->setInterval(StepMs);
    connect(m_timer, &QTimer::timeout, this, &TBanner::Step);
    m_timer->start();
}

QRect TBanner::TextBand() const {
    // As many whole lines as the banner holds, centred: no line is shown cut at the bottom.
    const int spacing = fontMetrics().lineSpacing();
    const int band = std::max(1, (height() - 2 * kMargin) / spacing) * spacing;
    return QRect(0, (height() - band) / 2, width(), band);
}

int TBanner::textHeight() const {
    return int(m_lines.size()) * fontMetrics().lineSpacing();
}

void TBanner::Step() {
    // The text enters at the bottom edge and leaves at the top, then starts again.
    m_offset = (m_offset + 1) % (textHeight() + height());
    update();
}

void TBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::black);
    p.setClipRect(TextBand());
    const int spacing = fontMetrics().lineSpacing();
    int y = height() - m_offset;
    for (const QString& line : m_lines) {
        if (y + spacing > 0 && y < height())
            p.drawText(QRect(0, y, width(), spacing), Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += spacing;
    }
}

void TBanner::mousePressEvent(QMouseEvent*) {
    emit clicked();
}

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_banner(new TBanner(bannerLines(), this)) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About lumenfold"));
    setAccessibleName(QStringLiteral("About lumenfold"));
    setFixedSize(402, 285);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setAccessibleName(QStringLiteral("lumenfold picture"));
    picture->setPixmap(aboutPicture());
    picture->setGeometry(1, 1, 400, 202);
    picture->installEventFilter(this);

    auto* version = new QLabel(Version(), this);
    version->setObjectName(QStringLiteral("VersionLabel"));
    version->setAccessibleName(QStringLiteral("Version ") + Version());
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(36);
    font.setBold(true);
    font.setItalic(true);
    version->setFont(font);
    QPalette versionPalette = version->palette();
    versionPalette.setColor(QPalette::WindowText, QColor(255, 220, 120));
    version->setPalette(versionPalette);
    auto* shadow = new QGraphicsDropShadowEffect(version);
    shadow->setColor(Qt::black);
    shadow->setOffset(2, 2);
    shadow->setBlurRadius(0);
    version->setGraphicsEffect(shadow);
    version->setGeometry(300, 150, 95, 48);
    version->installEventFilter(this);

    // The gap between the picture and the banner is too narrow for a line of text, so the link
    // sits on the picture's dark sky, under the program's name.
    auto* link = new QLabel(this);
    link->setObjectName(QStringLiteral("UrlLabel1"));
    link->setText(QStringLiteral("<a style=\"color:#ffe6a0\" "
                                 "href=\"https://brackenvale.example.org/lumenfold/\">"
                                 "Brackenvale</a>"));
    link->setAccessibleName(QStringLiteral("Brackenvale web site"));
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    link->setOpenExternalLinks(true);
    link->adjustSize();
    link->move(23, 92);

    m_banner->move(9, 285 - 70 - 2);
    connect(m_banner, &TBanner::clicked, this, &QDialog::accept);

    if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void TAboutBox::mousePressEvent(QMouseEvent*) {
    accept();
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace lumenfold
