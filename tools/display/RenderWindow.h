#pragma once

#include "Rendrib.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

namespace lumenfold::tools {

// Shows a frame while it renders: a timer renders a few rows at a time so the window stays
// responsive, and the picture is refreshed every job.refreshRows lines. Escape closes the window;
// w writes the finished picture to job.writeName.
class RenderWindow : public QWidget {
    Q_OBJECT

public:
    explicit RenderWindow(rib::WindowJob& job, QWidget* parent = nullptr);

    bool finished() const { return m_nextRow >= m_job.image.height; }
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
    void renderSome();
    void refreshView(int y0, int y1);
    void writeImage();
    void updateTitle();

    rib::WindowJob& m_job;
    QImage m_view;
    QTimer m_timer;
    int m_nextRow = 0;
    int m_shownRow = 0;
    QString m_message;
};

// Shows the job in a RenderWindow and returns when it is closed (or the process gets SIGINT or
// SIGTERM). Creates the QApplication when there is none; fails when there is no display.
int showInWindow(rib::WindowJob& job, std::string& error);

} // namespace lumenfold::tools
