/*
 * Shows one submission of a FarmQueue at a time: a box to choose it, a summary, a grid of frames
 * and buttons that cancel, retry or open things. Changes flow one way, from the queue's changed
 * signal through onQueueChanged() to refresh(), which rebuilds everything from the queue's
 * records. The buttons only call the queue or emit requests, and their effect comes back by that
 * same signal. It relies on positions in the box being equal to indexes in the queue.
 */
#include "FarmQueuePane.h"

#include "FarmQueue.h"
#include "FrameGrid.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lumenfold::farm {

namespace {

// Formats as hours, minutes and seconds: 3725 gives 1:02:05. Hours are not wrapped into days, and
// a negative span, as from clocks that disagree, shows as 0:00:00.
QString duration(qint64 seconds) {
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

} // namespace

FarmQueuePane::FarmQueuePane(FarmQueue& queue, QWidget* parent)
    : QWidget(parent)
    , m_queue(queue)
    , m_submissions(new QComboBox(this))
    , m_summary(new QLabel(this))
    , m_scroll(new QScrollArea(this))
    , m_grid(new FrameGrid)
    , m_detail(new QLabel(this))
    , m_cancelAll(new QPushButton(tr("&Cancel submission"), this))
    , m_cancelFrame(new QPushButton(tr("Cancel &frame"), this))
    , m_retry(new QPushButton(tr("&Retry failed"), this))
    , m_log(new QPushButton(tr("Open &log"), this))
    , m_show(new QPushButton(tr("&Show frame"), this)) {
    setObjectName(QStringLiteral("FarmQueuePane"));
    m_submissions->setAccessibleName(tr("Submission"));
    m_summary->setWordWrap(true);
    m_detail->setWordWrap(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_grid->setAccessibleName(tr("Frames"));
    // The grid was made without a parent; the scroll area takes ownership of it here.
    m_scroll->setWidget(m_grid);
    m_scroll->setWidgetResizable(true);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {m_cancelAll, m_cancelFrame, m_retry, m_log, m_show})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_submissions);
    layout->addWidget(m_summary);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(m_detail);
    layout->addLayout(buttons);

    // Looks the record up when the tip is asked for, so the text is current without being set
    // again on each change.
    m_grid->setToolTipText([this](int frame) {
        const int i = currentSubmission();
        if (i < 0)
            return QString();
        const FrameRecord r = m_queue.submissions().at(i).records.value(frame);
        QString text = stateText(frame, r);
        if (!r.reason.isEmpty())
            text += QStringLiteral(" (%1)").arg(r.reason);
        return text;
    });
    connect(&m_queue, &FarmQueue::changed, this, &FarmQueuePane::onQueueChanged);
    connect(m_submissions, &QComboBox::currentIndexChanged, this, &FarmQueuePane::refresh);
    // Selecting a frame leaves the summary and the grid alone, so a full refresh() is not needed.
    connect(m_grid, &FrameGrid::frameSelected, this, [this] {
        updateFrameDetail();
        updateButtons();
    });
    connect(m_cancelAll, &QPushButton::clicked, this, [this] {
        if (currentSubmission() >= 0)
            m_queue.cancel(currentSubmission());
    });
    connect(m_cancelFrame, &QPushButton::clicked, this, [this] {
        if (currentSubmission() >= 0 && m_grid->selectedFrame() >= 0)
            m_queue.cancel(currentSubmission(), {m_grid->selectedFrame()});
    });
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (currentSubmission() >= 0)
            m_queue.retryFailed(currentSubmission());
    });
    connect(m_log, &QPushButton::clicked, this, [this] {
        if (currentSubmission() >= 0 && m_grid->selectedFrame() >= 0)
            emit openLogRequested(m_queue.frameLog(currentSubmission(), m_grid->selectedFrame()));
    });
    connect(m_show, &QPushButton::clicked, this, [this] {
        const int i = currentSubmission();
        if (i >= 0 && m_grid->selectedFrame() >= 0)
            emit showPictureRequested(
                m_queue.submissions().at(i).job.pictures.value(m_grid->selectedFrame()));
    });
    // Submissions added before this pane existed sent their signal too early for it, so they are
    // replayed here.
    for (qsizetype i = 0; i < m_queue.submissions().size(); ++i)
        onQueueChanged(int(i));
    // Needed for an empty queue, where the loop above calls nothing and the pane would stay blank.
    refresh();
}

int FarmQueuePane::currentSubmission() const {
    return m_submissions->currentIndex();
}

void FarmQueuePane::setCurrentSubmission(int index) {
    m_submissions->setCurrentIndex(index);
}

// Adds box entries up to the index, in the queue's order, so that positions and indexes stay
// equal. With two entries and index 4, entries 2, 3 and 4 are added and the last one is selected.
void FarmQueuePane::onQueueChanged(int index) {
    if (index < 0)
        return;
    while (m_submissions->count() <= index) {
        const FarmJob& job = m_queue.submissions().at(m_submissions->count()).job;
        m_submissions->addItem(QStringLiteral("%1 (%2)").arg(job.name, job.folder));
        m_submissions->setCurrentIndex(m_submissions->count() - 1);
    }
    if (index == currentSubmission())
        refresh();
}

QString FarmQueuePane::summaryText() const {
    return m_summary->text();
}

// Rebuilds the grid, the summary, the frame detail and the buttons for the chosen submission in
// one pass over its frames.
void FarmQueuePane::refresh() {
    const int i = currentSubmission();
    if (i < 0 || i >= m_queue.submissions().size()) {
        m_grid->setFrames({}, {});
        m_summary->setText(tr("No submission yet: Render, Render on farm."));
        updateButtons();
        return;
    }
    const Submission& s = m_queue.submissions().at(i);
    QVector<FrameState> states;
    QVector<float> progress;
    states.reserve(s.job.frames.size());
    progress.reserve(s.job.frames.size());
    // Indexed by the number of the state, so FrameState values must stay within 0 to 4; a further
    // state needs a larger array.
    int counts[5] = {};
    qint64 firstStart = 0, lastEnd = 0, doneSeconds = 0;
    for (int f : s.job.frames) {
        const auto it = s.records.constFind(f);
        const FrameState st = it == s.records.constEnd() ? FrameState::Pending : it->state;
        states.append(st);
        // -1 stands for no known progress, as it does in the records.
        progress.append(st == FrameState::Running ? float(it->progress) : -1.0F);
        ++counts[int(st)];
        // A start time of 0 means not started. firstStart uses 0 for unset in the same way, so the
        // first real time replaces it instead of losing to it in qMin.
        if (it != s.records.constEnd() && it->startedAt > 0) {
            firstStart = firstStart == 0 ? it->startedAt : qMin(firstStart, it->startedAt);
            lastEnd = qMax(lastEnd, it->endedAt);
            // Only done frames with a plausible end time add to the sum behind the estimate.
            if (st == FrameState::Done && it->endedAt >= it->startedAt)
                doneSeconds += it->endedAt - it->startedAt;
        }
    }
    m_grid->setFrames(s.job.frames, states, progress);
    const int total = int(s.job.frames.size());
    const int done = counts[int(FrameState::Done)];
    const int running = counts[int(FrameState::Running)];
    const int pending = counts[int(FrameState::Pending)];
    QString text = tr("%1 frames: %2 done, %3 running, %4 pending, %5 failed, %6 cancelled")
                       .arg(total)
                       .arg(done)
                       .arg(running)
                       .arg(pending)
                       .arg(counts[int(FrameState::Failed)])
                       .arg(counts[int(FrameState::Cancelled)]);
    if (firstStart > 0) {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The clock runs while frames are open and then stops at the last end. qMax keeps the span
        // from going negative when no end time was recorded.
        const qint64 end = running + pending > 0 ? now : qMax(lastEnd, firstStart);
        text += tr(" · elapsed %1").arg(duration(end - firstStart));
        if (done > 0 && running + pending > 0) {
            // Frames left, at the mean frame time, spread over the frames that run at once.
            const double perFrame = double(doneSeconds) / done;
            // With 4 frames done in 240 s altogether, the mean is 60 s; 2 running and 6 pending
            // then give 60 * 8 / 2 = 240 s, shown as 0:04:00. Running frames count in full, and
            // qMax avoids a division by zero while all wait.
            const double left = perFrame * (running + pending) / qMax(1, running);
            text += tr(" · about %1 left").arg(duration(qint64(left + 0.5)));
        }
    }
    m_summary->setText(text);
    updateFrameDetail();
    updateButtons();
}

// The per cent is cut, not rounded, so 99.7 shows as 99.
QString FarmQueuePane::stateText(int frame, const FrameRecord& r) {
    if (r.state == FrameState::Running && r.progress >= 0)
        return tr("Frame %1: %2, %3 %").arg(frame).arg(StateName(r.state)).arg(int(r.progress));
    return tr("Frame %1: %2").arg(frame).arg(StateName(r.state));
}

// Called on a new selection and at the end of refresh(), so the line follows both the chosen frame
// and its changing state.
void FarmQueuePane::updateFrameDetail() {
    const int i = currentSubmission();
    const int frame = m_grid->selectedFrame();
    if (i < 0 || frame < 0) {
        m_detail->setText(tr("Select a frame to see its state."));
        return;
    }
    const FrameRecord r = m_queue.submissions().at(i).records.value(frame);
    QString text = stateText(frame, r);
    if (!r.reason.isEmpty())
        text += QStringLiteral(" (%1)").arg(r.reason);
    if (!r.host.isEmpty())
        text += tr(" on %1").arg(r.host);
    m_detail->setText(text);
}

void FarmQueuePane::updateButtons() {
    const int i = currentSubmission();
    const bool has = i >= 0 && i < m_queue.submissions().size();
    const int frame = m_grid->selectedFrame();
    const Submission* s = has ? &m_queue.submissions().at(i) : nullptr;
    // Pending is only a placeholder when no frame is selected; the tests of frame below keep it
    // from enabling a button.
    const FrameState st = s && frame >= 0 ? s->records.value(frame).state : FrameState::Pending;
    const bool open = s && s->count(FrameState::Pending) + s->count(FrameState::Running) > 0;
    m_cancelAll->setEnabled(open);
    m_cancelFrame->setEnabled(s && frame >= 0 &&
                              (st == FrameState::Pending || st == FrameState::Running));
    m_retry->setEnabled(s && s->count(FrameState::Failed) + s->count(FrameState::Cancelled) > 0);
    // The log may appear on disk after the frame has started, and the button follows only at the
    // next call. An empty path does not exist, so a frame without an attempt leaves it disabled.
    m_log->setEnabled(s && frame >= 0 && QFileInfo::exists(m_queue.frameLog(i, frame)));
    m_show->setEnabled(s && frame >= 0 && st == FrameState::Done &&
                       !s->job.pictures.value(frame).isEmpty());
}

} // namespace lumenfold::farm
