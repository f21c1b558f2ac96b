#include "RenderWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace lumenfold::tools {

QPoint PlaceInside(const QRect& available, const QSize& size, const std::optional<QPoint>& asked) {
    if (!asked)
        return {available.left() + (available.width() - size.width()) / 2,
                available.top() + (available.height() - size.height()) / 2};
    // The right and bottom edges first, so that a window larger than the area keeps its top left
    // corner in view.
    const int x =
        std::max(available.left(),
                 std::min(asked->x(), available.left() + available.width() - size.width()));
    const int y =
        std::max(available.top(),
                 std::min(asked->y(), available.top() + available.height() - size.height()));
    return {x, y};
}

RenderWindow::RenderWindow(rib::WindowJob& job, QWidget* parent)
    : QWidget(parent)
    , m_job(job)
    , m_view(job.image.width, job.image.height, QImage::Format_RGB32) {
    m_view.fill(Qt::black);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    QSize size(job.image.width, job.image.height);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QSize room = screen->availableSize() * 0.9;
        if (size.width() > room.width() || size.height() > room.height())
            size.scale(room, Qt::KeepAspectRatio);
    }
    resize(size.expandedTo(QSize(1, 1)));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(PlaceInside(screen->availableGeometry(), this->size(),
                         job.havePosition ? std::optional(QPoint(job.posX, job.posY))
                                          : std::nullopt));
    else if (job.havePosition)
        move(job.posX, job.posY);
    updateTitle();
    connect(&m_timer, &QTimer::timeout, this, &RenderWindow::poll);
    m_timer.start(0);
}

void RenderWindow::updateTitle() {
    QString base = QString::fromStdString(m_job.title);
    if (finished())
        setWindowTitle(base + tr(" - done (w writes %1, Escape closes)")
                                  .arg(QString::fromStdString(m_job.writeName)));
    else
        setWindowTitle(base +
                       tr(" - rendering %1%")
                           .arg(m_job.image.height ? 100 * m_nextRow / m_job.image.height : 0));
}

void RenderWindow::startWorkers() {
    m_started = true;
    int height = m_job.image.height;
    m_rowDone = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(std::max(height, 1)));
    int count = std::clamp(m_job.threads, 1, std::max(height, 1));
    m_workerStats.resize(static_cast<size_t>(count));
    for (int t = 0; t < count; ++t)
        m_workers.emplace_back([this, t, height] {
            while (!m_cancel.load(std::memory_order_relaxed)) {
                int y = m_claimed.fetch_add(1);
                if (y >= height)
                    break;
                try {
                    m_job.renderer.renderRows(y, y + 1, m_job.image,
                                              m_workerStats[static_cast<size_t>(t)]);
                } catch (const std::exception& e) {
                    // A shader that had to be stopped ends the picture where it is.
                    if (!m_cancel.exchange(true))
                        std::fprintf(stderr, "rendrib: %s\n", e.what());
                    break;
                }
                m_rowDone[static_cast<size_t>(y)].store(true, std::memory_order_release);
                if (m_job.rowsDone)
                    m_job.rowsDone(y, y + 1);
            }
        });
}

void RenderWindow::stopWorkers() {
    m_cancel = true;
    for (auto& w : m_workers)
        w.join();
    m_workers.clear();
    for (const auto& s : m_workerStats)
        m_job.stats.add(s);
    m_workerStats.clear();
}

RenderWindow::~RenderWindow() {
    stopWorkers();
}

void RenderWindow::poll() {
    if (!m_started) {
        startWorkers();
        m_timer.start(15);
    }
    while (m_nextRow < m_job.image.height &&
           m_rowDone[static_cast<size_t>(m_nextRow)].load(std::memory_order_acquire))
        ++m_nextRow;
    int step = std::max(m_job.refreshRows, 1);
    while (m_nextRow - m_shownRow >= step) {
        refreshView(m_shownRow, m_shownRow + step);
        m_shownRow += step;
    }
    if (m_nextRow >= m_job.image.height && m_shownRow < m_nextRow) {
        refreshView(m_shownRow, m_nextRow);
        m_shownRow = m_nextRow;
    }
    updateTitle();
    if (finished()) {
        m_timer.stop();
        stopWorkers();
        m_job.complete = true;
        if (m_job.finished)
            m_job.finished();
        emit renderingFinished();
    }
}

void RenderWindow::refreshView(int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        auto* line = reinterpret_cast<QRgb*>(m_view.scanLine(y));
        for (int x = 0; x < m_job.image.width; ++x) {
            const float* p = m_job.image.pixel(x, y);
            auto c = [&](int k) { return int(std::clamp(p[k], 0.0f, 1.0f) * 255.0f + 0.5f); };
            line[x] = qRgb(c(0), c(1), c(2));
        }
    }
    update();
}

void RenderWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(48, 48, 48));
    QSize shown = m_view.size().scaled(size(), Qt::KeepAspectRatio);
    QRect target(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
    painter.drawImage(target, m_view);
}

void RenderWindow::writeImage() {
    bool failed = false;
    if (!finished()) {
        m_message = tr("The picture is not finished yet; press w again when it is done.");
    } else {
        std::string error;
        if (rib::writeDisplayFile(m_job.writeName, m_job.image, m_job.alpha, error)) {
            m_message = tr("Wrote %1").arg(QString::fromStdString(m_job.writeName));
        } else {
            m_message =
                tr("Cannot write %1: %2")
                    .arg(QString::fromStdString(m_job.writeName), QString::fromStdString(error));
            failed = true;
        }
    }
    // A failure in the tools' error form ("rendrib: NAME: ..."), the rest as plain lines.
    if (failed)
        std::fprintf(stderr, "%s: %s\n", m_job.title.c_str(), m_message.toLocal8Bit().constData());
    else
        std::fprintf(stderr, "%s\n", m_message.toLocal8Bit().constData());
    setWindowTitle(QString::fromStdString(m_job.title) + " - " + m_message);
}

void RenderWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (event->key() == Qt::Key_W && !(event->modifiers() & ~Qt::ShiftModifier)) {
        writeImage();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RenderWindow::closeEvent(QCloseEvent* event) {
    m_timer.stop();
    stopWorkers();
    event->accept();
    emit closed();
}

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

QApplication* application() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app;
    static int argc = 1;
    static char name[] = "lumenfold-tool";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

bool haveDisplay() {
    auto set = [](const char* v) { return std::getenv(v) && *std::getenv(v); };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

} // namespace

int showInWindow(rib::WindowJob& job, std::string& error) {
    if (!QCoreApplication::instance() && !haveDisplay()) {
        error = "no display to show the window on (DISPLAY is not set); render to a file instead";
        return 1;
    }
    application();
    if (g_signalPipe[0] < 0) {
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            error = std::string("cannot set up the signal pipe: ") + std::strerror(errno);
            return 1;
        }
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGINT, &sa, nullptr);
        ::sigaction(SIGTERM, &sa, nullptr);
    }
    RenderWindow window(job);
    QEventLoop loop;
    bool interrupted = false;
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &window, [&] {
        char buf[16];
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        interrupted = true;
        window.close();
    });
    QObject::connect(&window, &RenderWindow::closed, &loop, &QEventLoop::quit);
    QObject::connect(&window, &RenderWindow::renderingFinished, &window, [&] {
        std::fprintf(stderr,
                     "%s: note: the picture is complete; w writes %s, Escape closes the window\n",
                     job.title.c_str(), job.writeName.c_str());
        std::fflush(stderr);
    });
    window.show();
    window.raise();
    window.activateWindow();
    loop.exec();
    if (interrupted) {
        error = "stopped by a signal before the window was closed";
        return 1;
    }
    return 0;
}

} // namespace lumenfold::tools
