#pragma once

#include "Rendrib.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace lumenfold::tools {

// Shows a frame while it renders: worker threads (job.threads of them, started by the first
// timer tick) render the rows, and the window shows the finished rows from the top, refreshed
// every job.refreshRows lines, so it never waits for the renderer. Escape closes the window and
// stops the workers; w writes the finished picture to job.writeName.
// Where a window of that size goes on a screen's available area: at the asked position moved
// just far enough to lie inside the area (as far as its size allows), or centred when none is
// asked for. Never below or beside the screen, under the program that started the tool.
QPoint PlaceInside(const QRect& available, const QSize& size, const std::optional<QPoint>& asked);

class RenderWindow : public QWidget {
    Q_OBJECT

public:
    explicit RenderWindow(rib::WindowJob& job, QWidget* parent = nullptr);
    ~RenderWindow() override;

    // Whether every row is rendered and shown.
    bool finished() const { return m_shownRow >= m_job.image.height; }
    // The last message shown to the user (written, failed to write ...).
    QString lastMessage() const { return m_message; }

signals:
    void closed();
    void renderingFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void poll();
    void startWorkers();
    void stopWorkers();
    void refreshView(int y0, int y1);
    void writeImage();
    void updateTitle();

    rib::WindowJob& m_job;
    QImage m_view;
    QTimer m_timer;
    int m_nextRow = 0;  // rows from the top that are rendered
    int m_shownRow = 0; // rows from the top that are in m_view
    QString m_message;
    std::vector<std::thread> m_workers;
    std::vector<rib::RenderStats> m_workerStats;
    std::unique_ptr<std::atomic<bool>[]> m_rowDone;
    std::atomic<int> m_claimed{0};
    std::atomic<bool> m_cancel{false};
    bool m_started = false;
};

// Shows the job in a RenderWindow and returns when it is closed (or the process gets SIGINT or
// SIGTERM). Creates the QApplication when there is none; fails when there is no display.
int showInWindow(rib::WindowJob& job, std::string& error);

} // namespace lumenfold::tools
