#pragma once

#include "FrameStatus.h"

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace lumenfold::farm {

class FarmQueue;
class FrameGrid;

// The queue pane: a submission's frames as a grid coloured by state, its progress, elapsed and
// estimated time left, and the buttons to cancel it or a frame, retry failed frames, open a
// frame's log and show a frame's picture.
class FarmQueuePane : public QWidget {
    Q_OBJECT

public:
    explicit FarmQueuePane(FarmQueue& queue, QWidget* parent = nullptr);

    int currentSubmission() const;
    void setCurrentSubmission(int index);
    // Reads the current submission's states again (done on every change the queue reports).
    void refresh();
    FrameGrid& grid() { return *m_grid; }
    QString summaryText() const;
    // "Frame N: running, 42 %": the state and a running frame's per cent.
    static QString stateText(int frame, const FrameRecord& r);

signals:
    // The user asked to see a frame's picture (the render view shows it).
    void showPictureRequested(const QString& path);
    // The user asked for a frame's log (an editor window opens it).
    void openLogRequested(const QString& path);

private:
    void onQueueChanged(int index);
    void updateFrameDetail();
    void updateButtons();

    FarmQueue& m_queue;
    QComboBox* m_submissions;
    QLabel* m_summary;
    QScrollArea* m_scroll;
    FrameGrid* m_grid;
    QLabel* m_detail;
    QPushButton* m_cancelAll;
    QPushButton* m_cancelFrame;
    QPushButton* m_retry;
    QPushButton* m_log;
    QPushButton* m_show;
};

} // namespace lumenfold::farm
