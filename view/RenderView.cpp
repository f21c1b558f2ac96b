/*
 * Shows rendered pictures and their history, compares two of them, and follows renders while they
 * run. A run passes through startRun, openStream and runOutput to endRun, which collects its
 * pictures on a worker and adds them as entries; picture files and frame series become entries
 * too. showEntry gets a picture through entryPicture, from the cache or by decoding, and passes it
 * to refresh, which sets up the canvas and then calls applySettings and updatePointer. Slow work
 * goes through m_work, and results check that they are still wanted before they change the view.
 * Calls of workStarted and workDone must pair up.
 */
#include "RenderView.h"

#include "FrameSeriesBar.h"
#include "RenderStream.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lumenfold {

namespace {
// Decoded pictures kept for quick switching and comparing: a few, and not more bytes than this
// beside the two shown.
constexpr int kCachedPictures = 4;
// 768 MiB, or 805306368 bytes, summed over the cached pictures by cachePicture.
constexpr std::size_t kCachedBytes = std::size_t(768) << 20;
// Streamed frames kept for a render's end, where its files do not hold them.
constexpr int kStreamedFrames = 8;
// A series entry shows its file as it is now: there is no copy to compare it with.
RenderHistory::Original ownFile(const HistoryEntry&) {
    // Has the same signature as RenderHistory::checkOriginal, so showEntry can choose between the
    // two by pointer. The fixed answer keeps notes about a removed or rewritten file away from
    // series entries.
    return RenderHistory::Original::Unchanged;
}
// The id of a series entry while it shows frame.
QString seriesFrameId(const QString& run, int frame) {
    // Run "series:shot" at frame 12 gives "series:shot#12". With an id for each frame, several
    // frames of one series can be cached side by side, and a picture that is read late can be told
    // from the frame now shown.
    return run + u'#' + QString::number(frame);
}
} // namespace

// The controls are built before the history load is queued, because the load's callback fills
// m_list and m_otherBox through addEntry. Until that callback runs, the view is usable and a
// render may already add entries.
RenderView::RenderView(std::unique_ptr<RenderHistory> history, QWidget* parent)
    : QWidget(parent)
    , m_history(std::move(history))
    , m_work(new BackgroundWork(this, 2))
    , m_watcher(new QFileSystemWatcher(this)) {
    buildControls();
    // One tick is one step forward. The timer is started and stopped by toggling m_play, so
    // stepFrame ends playback by unchecking that button rather than by touching the timer.
    connect(&m_flip, &QTimer::timeout, this, [this] { stepFrame(1); });
    // Once a second, so the elapsed time moves on even while the renderer writes nothing.
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &RenderView::updateProgress);
    // A path other than the current entry's is ignored, since a signal may still be on its way
    // after another entry was chosen. Going through showEntry also watches the path again, which
    // matters because QFileSystemWatcher drops a file that was removed or replaced.
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
        if (m_current >= 0 && m_entries[m_current].picturePath == path) {
            // A series entry shows the file itself, not a copy: what was read of it is stale.
            if (seriesOf(m_current))
                forgetPicture(m_entries[m_current].id);
            // For an ordinary entry the cached picture stays in use, as it is what the render
            // produced; showing it again serves to repeat the check of the original file and renew
            // the note.
            showEntry(m_current);
        }
    });
    // Entries of earlier sessions; reading them may take a while on a slow disk.
    workStarted();
    // The worker gets a plain pointer into m_history. It stays valid because the destructor waits
    // for the work before the members are destroyed.
    RenderHistory* store = m_history.get();
    m_work->run([store] { return store->load(); },
                [this](QList<HistoryEntry> loaded) {
                    // A render that ended while this ran is already shown, and is also on disk.
                    for (const HistoryEntry& e : loaded) {
                        const bool shown = std::any_of(
                            m_entries.cbegin(), m_entries.cend(),
                            [&](const HistoryEntry& have) { return have.id == e.id; });
                        // The picture is left null: a loaded entry is decoded by entryPicture when
                        // it is first shown or compared, so a long history costs no decoding here.
                        if (!shown)
                            addEntry({e, {}});
                    }
                    // Selects the last entry, unless a render that ended during the load, or the
                    // user, has already chosen one.
                    if (!m_entries.isEmpty() && m_current < 0)
                        showEntry(int(m_entries.size()) - 1);
                    workDone();
                });
}

// Waiting comes first because running tasks use the history through a plain pointer, and m_history
// goes away with the members after this body.
RenderView::~RenderView() {
    m_work->waitForDone();
}

void RenderView::buildControls() {
    setAccessibleName(tr("Render view"));
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    // The tip doubles as the accessible name, since a label such as "R" or "1:1" says little when
    // read aloud.
    const auto button = [this, top](const QString& text, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        top->addWidget(b);
        return b;
    };
    m_canvas = new PictureCanvas(this);
    connect(button(tr("Fit"), tr("Fit the picture into the view (0)")), &QToolButton::clicked,
            m_canvas, &PictureCanvas::fit);
    connect(button(tr("1:1"), tr("One screen pixel per picture pixel (1)")), &QToolButton::clicked,
            m_canvas, &PictureCanvas::oneToOne);
    const char* names[] = {"R", "G", "B", "A"};
    const char* tips[] = {QT_TR_NOOP("Show red"), QT_TR_NOOP("Show green"), QT_TR_NOOP("Show blue"),
                          QT_TR_NOOP("Alpha over a checkerboard")};
    // The index i is also the place in DisplaySettings::channels that applySettings fills. The
    // buttons are checked before they are connected, as applySettings reads controls that do not
    // exist yet at this point.
    for (int i = 0; i < 4; ++i) {
        m_channelButtons[i] = button(QString::fromLatin1(names[i]), tr(tips[i]));
        m_channelButtons[i]->setCheckable(true);
        m_channelButtons[i]->setChecked(true);
        connect(m_channelButtons[i], &QToolButton::toggled, this, &RenderView::applySettings);
    }
    m_channel = new QComboBox(this);
    m_channel->setAccessibleName(tr("Channel"));
    m_channel->setToolTip(tr("Show the colour, or one channel as greys (a depth channel from its "
                             "near to its far value)"));
    // The item data is the channel's index, with -1 for colour. showEntry refills the box for the
    // picture it shows.
    m_channel->addItem(tr("Colour"), -1);
    top->addWidget(m_channel);
    // Connected after the first item is in: adding it moves the current index from -1 to 0, which
    // would run applySettings before the exposure and gamma boxes exist.
    connect(m_channel, &QComboBox::currentIndexChanged, this, &RenderView::applySettings);
    m_exposure = new QDoubleSpinBox(this);
    m_exposure->setRange(-20, 20);
    m_exposure->setSingleStep(0.5);
    m_exposure->setPrefix(tr("Exposure "));
    m_exposure->setAccessibleName(tr("Exposure in stops"));
    top->addWidget(m_exposure);
    m_gamma = new QDoubleSpinBox(this);
    m_gamma->setRange(0.1, 5);
    m_gamma->setSingleStep(0.1);
    m_gamma->setValue(1.0);
    m_gamma->setPrefix(tr("Gamma "));
    m_gamma->setAccessibleName(tr("Display gamma"));
    top->addWidget(m_gamma);
    connect(m_exposure, &QDoubleSpinBox::valueChanged, this, &RenderView::applySettings);
    connect(m_gamma, &QDoubleSpinBox::valueChanged, this, &RenderView::applySettings);
    top->addStretch();

    auto* compare = new QHBoxLayout;
    compare->setContentsMargins(0, 0, 0, 0);
    m_compareBox = new QComboBox(this);
    m_compareBox->setAccessibleName(tr("Comparison"));
    m_compareBox->addItem(tr("Single picture"), int(Compare::None));
    m_compareBox->addItem(tr("Wipe"), int(Compare::Wipe));
    m_compareBox->addItem(tr("Side by side"), int(Compare::SideBySide));
    m_compareBox->addItem(tr("Difference"), int(Compare::Difference));
    compare->addWidget(m_compareBox);
    auto* with = new QLabel(tr("with"), this);
    compare->addWidget(with);
    m_otherBox = new QComboBox(this);
    m_otherBox->setAccessibleName(tr("Compare with"));
    m_otherBox->setMinimumContentsLength(18);
    m_otherBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    compare->addWidget(m_otherBox);
    m_gain = new QDoubleSpinBox(this);
    // The gain is applied as extra stops, log2 of the value: 1 adds nothing and 10000 adds about
    // 13.3. A lower limit of zero would have no logarithm.
    m_gain->setRange(1, 10000);
    m_gain->setValue(1);
    m_gain->setPrefix(tr("Gain x"));
    m_gain->setAccessibleName(tr("Difference gain"));
    compare->addWidget(m_gain);
    m_tolerance = new QDoubleSpinBox(this);
    // Set before the value, because with the spin box's default of two decimals 0.002 would be
    // rounded to 0.
    m_tolerance->setDecimals(4);
    m_tolerance->setRange(0, 1);
    m_tolerance->setSingleStep(0.001);
    m_tolerance->setValue(0.002);
    m_tolerance->setPrefix(tr("Tolerance "));
    m_tolerance->setAccessibleName(tr("Difference tolerance"));
    compare->addWidget(m_tolerance);
    m_stats = new QLabel(this);
    m_stats->setAccessibleName(tr("Difference statistics"));
    compare->addWidget(m_stats, 1);
    // Both boxes lead here, and the two values are read afresh, so one call carries the whole
    // choice. The data of m_otherBox is an index into m_entries, not a row of the box.
    const auto compareChanged = [this] {
        setCompare(Compare(m_compareBox->currentData().toInt()), m_otherBox->currentData().toInt());
    };
    connect(m_compareBox, &QComboBox::currentIndexChanged, this, compareChanged);
    connect(m_otherBox, &QComboBox::currentIndexChanged, this, compareChanged);
    // Another tolerance changes which pixels count as differing, so the difference must be
    // computed again. The gain below changes the display alone and needs just applySettings.
    connect(m_tolerance, &QDoubleSpinBox::valueChanged, this, [this] { refresh(); });
    connect(m_gain, &QDoubleSpinBox::valueChanged, this, &RenderView::applySettings);

    m_split = new QSlider(Qt::Horizontal, this);
    // The slider counts in thousandths of the split: 500 becomes 0.5, the middle.
    m_split->setRange(0, 1000);
    m_split->setValue(500);
    m_split->setAccessibleName(tr("Wipe position"));
    m_split->setVisible(false);
    connect(m_split, &QSlider::valueChanged, this,
            [this](int v) { m_canvas->setSplit(v / 1000.0); });

    m_seriesBar = new FrameSeriesBar(this);
    m_seriesBar->setVisible(false);
    // The bar reports a position along the series, and FrameSeries turns it into a frame.
    // updateSeriesEntry then moves the entry to that frame and shows it, since it is the current
    // one.
    connect(m_seriesBar, &FrameSeriesBar::positionChosen, this, [this](int position) {
        if (Series* s = seriesOf(m_current)) {
            s->frames.showPosition(position);
            updateSeriesEntry(*s);
        }
    });
    connect(m_seriesBar, &FrameSeriesBar::followChosen, this, [this] {
        if (Series* s = seriesOf(m_current)) {
            s->frames.follow();
            updateSeriesEntry(*s);
        }
    });

    auto* info = new QHBoxLayout;
    info->setContentsMargins(0, 0, 0, 0);
    m_pointer = new QLabel(this);
    // No accessible name: a screen reader reads the values themselves.
    m_pointer->setAccessibleDescription(tr("Pixel under the pointer"));
    m_pointer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room for 40 digits, so the row does not shift with each short change of the values. Longer
    // text can still widen the label.
    m_pointer->setMinimumWidth(fontMetrics().horizontalAdvance(QString(40, u'0')));
    info->addWidget(m_pointer);
    m_play = new QToolButton(this);
    m_play->setText(tr("Play"));
    m_play->setCheckable(true);
    m_play->setToolTip(tr("Play the frames of this render (Space; arrow keys step)"));
    m_play->setAccessibleName(tr("Play frames"));
    info->addWidget(m_play);
    m_fps = new QSpinBox(this);
    m_fps->setRange(1, 60);
    m_fps->setValue(12);
    m_fps->setSuffix(tr(" fps"));
    m_fps->setAccessibleName(tr("Frames per second"));
    info->addWidget(m_fps);
    m_loop = new QCheckBox(tr("Loop"), this);
    m_loop->setChecked(true);
    info->addWidget(m_loop);
    // Whole milliseconds, rounded down: 12 fps gives 83 ms and 60 fps gives 16 ms. The spin box
    // starts at 1, so the division cannot be by zero.
    connect(m_play, &QToolButton::toggled, this, [this](bool on) {
        if (on)
            m_flip.start(1000 / m_fps->value());
        else
            m_flip.stop();
    });
    // Changes the pace of running playback at once. On a stopped timer it sets the interval
    // without starting it.
    connect(m_fps, &QSpinBox::valueChanged, this,
            [this](int fps) { m_flip.setInterval(1000 / fps); });

    m_message = new QLabel(this);
    m_message->setWordWrap(true);
    m_message->setAccessibleDescription(tr("Render view message"));
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setVisible(false);

    m_progressRow = new QWidget(this);
    auto* progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    m_bar = new QProgressBar(m_progressRow);
    // In tenths of a percent. startRun replaces the range with 0 to 0 for the busy display, and
    // updateProgress restores it once a percentage is known.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setAccessibleName(tr("Render progress"));
    progress->addWidget(m_bar, 1);
    m_progressText = new QLabel(m_progressRow);
    progress->addWidget(m_progressText);
    m_cancel = new QPushButton(tr("Cancel"), m_progressRow);
    m_cancel->setAccessibleName(tr("Cancel the render"));
    progress->addWidget(m_cancel);
    // Asks for the end of all the runs, although the row describes one. The runs stay in m_runs
    // until endRun is called for them; keys() is a copy, so a slot may call endRun during this
    // loop.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        for (const QString& id : m_runs.keys())
            emit cancelRequested(id);
    });
    m_progressRow->setVisible(false);

    m_list = new QListWidget(this);
    m_list->setViewMode(QListView::IconMode);
    m_list->setFlow(QListView::LeftToRight);
    m_list->setWrapping(false);
    m_list->setIconSize(QSize(kThumbnailSize, kThumbnailSize * 3 / 4));
    m_list->setFixedHeight(kThumbnailSize * 3 / 4 + 2 * fontMetrics().height() + 20);
    m_list->setMovement(QListView::Static);
    m_list->setAccessibleName(tr("Render history"));
    // showEntry sets m_current before it moves the list's row, so the signal caused by that move
    // finds row equal to m_current and does not call showEntry again.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != m_current)
            showEntry(row);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);
    layout->addLayout(top);
    layout->addLayout(compare);
    layout->addWidget(m_canvas, 1);
    layout->addWidget(m_split);
    layout->addWidget(m_seriesBar);
    layout->addLayout(info);
    layout->addWidget(m_message);
    layout->addWidget(m_progressRow);
    layout->addWidget(m_list);

    connect(m_canvas, &PictureCanvas::pointerMoved, this, &RenderView::updatePointer);
    connect(m_canvas, &PictureCanvas::pointerLeft, this, [this] {
        // A negative x means that no pixel is under the pointer; refresh tests it before it renews
        // the pointer text.
        m_lastPixel = QPoint(-1, -1);
        m_pointer->clear();
    });
    // Focus given to the view goes to the canvas. Keys that the canvas ignores are passed on by Qt
    // to its parent, which is how they reach keyPressEvent here.
    setFocusProxy(m_canvas);
}

// Takes back one workStarted, and emits settled when nothing is pending. The callbacks call it
// last: endRun's calls showEntry first, which counts its own work, so the total does not touch
// zero in between.
void RenderView::workDone() {
    if (--m_pending == 0)
        emit settled();
}

// Each kind of note has a slot of its own, so an empty text clears that kind and leaves the others
// standing. The filled slots are joined in the order of the Note values, one line each, and the
// label is hidden when all are empty.
void RenderView::message(const QString& text, Note note) {
    m_notes[int(note)] = text;
    QStringList shown;
    for (const QString& n : m_notes)
        if (!n.isEmpty())
            shown << n;
    m_message->setText(shown.join(u'\n'));
    m_message->setVisible(!shown.isEmpty());
}

QString RenderView::messageText() const {
    return m_message->text();
}
QString RenderView::pointerText() const {
    return m_pointer->text();
}
QString RenderView::differenceText() const {
    return m_stats->text();
}

// Must come before runOutput, openStream and endRun for the same id, since they look the run up in
// m_runs. The clock starts before the run is inserted, because updateProgress reads it at the end
// of this method.
void RenderView::startRun(const RenderRun& run, const QString& progressPattern) {
    auto r = std::make_shared<Run>(Run{run, RenderProgress(progressPattern), {}, nullptr});
    r->clock.start();
    m_runs.insert(run.id, r);
    m_bar->setRange(0, 0); // busy until the renderer says how far it is
    m_progressText->setText(tr("Rendering %1").arg(QFileInfo(run.scene).fileName()));
    message({}, Note::Render);
    m_progressRow->setVisible(true);
    m_tick.start();
    updateProgress();
}

void RenderView::runOutput(const QString& id, const QByteArray& bytes) {
    const auto r = m_runs.value(id);
    // Output for an unknown id, such as one that has already ended, finds a null run and is
    // dropped. The time since the start goes along with the bytes, so that progress can be set
    // against it.
    if (r && r->progress.feed(bytes, r->clock.elapsed()))
        updateProgress();
}

// Needs a run begun by startRun, and returns false without one. The receiver is a child of the
// view; endRun disposes of it when the run ends. If listening fails, the render can go on without
// a live picture, and a note tells the user.
bool RenderView::openStream(const QString& id, const QString& socketPath) {
    const auto r = m_runs.value(id);
    if (!r)
        return false;
    auto* receiver = new StreamReceiver(this);
    if (!receiver->listen(socketPath)) {
        message(tr("The live picture cannot be shown: %1.").arg(receiver->error()), Note::Render);
        delete receiver;
        return false;
    }
    r->stream = receiver;
    // The run whose frame started last takes over the canvas. Its layout is set to a single
    // picture, but m_compare is left alone, so the chosen comparison comes back with the next
    // refresh.
    connect(receiver, &StreamReceiver::frameStarted, this, [this, receiver, id] {
        m_liveRun = id;
        m_canvas->setLayout(PictureCanvas::Layout::Single);
        m_canvas->setPictures(receiver->picture());
    });
    // Keeps the first eight frames for endRun. With eight held, a ninth frame number is not added,
    // while a frame already held is replaced by its newer picture.
    connect(receiver, &StreamReceiver::frameEnded, this, [this, receiver, id](int frame) {
        if (const auto run = m_runs.value(id);
            run && (run->streamed.size() < kStreamedFrames || run->streamed.contains(frame)))
            run->streamed.insert(frame, receiver->picture());
    });
    // The canvas was given the live picture when the frame started, so a tile needs a redraw and
    // not another setPictures. Tiles of a run that has lost the canvas to another cause no redraw.
    connect(receiver, &StreamReceiver::tileArrived, this, [this, id] {
        if (m_liveRun == id)
            m_canvas->pictureUpdated();
    });
    // The run itself is not ended: it stays in m_runs, and its progress goes on until endRun.
    connect(receiver, &StreamReceiver::failed, this, [this](const QString& why) {
        message(tr("The live picture stopped: %1.").arg(why), Note::Render);
    });
    return true;
}

void RenderView::updateProgress() {
    // The last run has ended: the timer would have nothing left to update, and the empty status
    // text clears what was reported before.
    if (m_runs.isEmpty()) {
        m_tick.stop();
        m_progressRow->setVisible(false);
        emit statusText({});
        return;
    }
    // With several runs at once, the one that comes first in the container is described; the
    // others are not mentioned in the row.
    const auto r = m_runs.begin().value();
    const qint64 now = r->clock.elapsed();
    QString text = QFileInfo(r->run.scene).fileName();
    if (r->progress.frame() != 0)
        text += tr(", frame %1").arg(r->progress.frame());
    // There may be no percentage yet, and then the bar stays busy. A value of 42.5 becomes 425 on
    // the bar's scale of 1000.
    if (const auto p = r->progress.percent()) {
        m_bar->setRange(0, 1000);
        m_bar->setValue(int(*p * 10));
        text += QStringLiteral(": %1 %").arg(QLocale().toString(*p, 'f', 1));
    }
    text += tr(", %1 elapsed").arg(durationText(r->progress.elapsedMs(now)));
    if (const auto left = r->progress.remainingMs(now))
        text += tr(", about %1 left").arg(durationText(*left));
    m_progressText->setText(text);
    emit statusText(tr("Rendering %1").arg(text));
}

// The run is taken out of m_runs first, so a second call for the same id does nothing, and
// updateProgress already sees the remaining runs. Collecting goes to a worker, which gets copies
// of the run, its end and the streamed frames.
void RenderView::endRun(const QString& id, const RenderEnd& end) {
    const auto r = m_runs.take(id);
    if (!r)
        return;
    // Deletion is put off until control returns to the event loop, so the stream's parser and
    // picture can still be read further down.
    if (r->stream)
        r->stream->deleteLater();
    if (m_liveRun == id)
        m_liveRun.clear();
    updateProgress();
    workStarted();
    RenderHistory* store = m_history.get();
    const RenderRun run = r->run;
    // A frame whose every pixel arrived counts as streamed even without its end (the renderer's
    // window was closed, which ends the render before the frame).
    if (r->stream && r->stream->parser().frameFilled() &&
        !r->streamed.contains(r->stream->parser().frame()))
        r->streamed.insert(r->stream->parser().frame(), r->stream->picture());
    const QHash<int, PicturePtr> streamed = r->streamed;
    m_work->run([store, run, end, streamed] { return CollectRender(run, end, *store, streamed); },
                [this, end](QList<CollectedPicture> pictures) {
                    // Taken here and not when the work was queued, because other entries may have
                    // been added meanwhile. It is the index of this render's first picture, which
                    // is shown below.
                    const int first = int(m_entries.size());
                    for (const CollectedPicture& c : pictures)
                        addEntry(c);
                    // With nothing collected no entry is added and the view keeps what it shows;
                    // the note tells a render that ended well from one that failed.
                    if (pictures.isEmpty())
                        message(end.succeeded ? tr("The render wrote no picture file (its Display "
                                                   "is a window).")
                                              : tr("The render failed (%1).").arg(end.exitStatus),
                                Note::Render);
                    else
                        showEntry(first);
                    workDone();
                });
}

void RenderView::showPictureFile(const QString& path, const QString& scene) {
    workStarted();
    RenderHistory* store = m_history.get();
    m_work->run([store, path, scene] { return CollectPictureFile(path, scene, *store); },
                [this](CollectedPicture picture) {
                    addEntry(picture);
                    // addEntry has just appended it, so the new entry is the last one, and a
                    // decoded picture is found in the cache without a second read.
                    showEntry(int(m_entries.size()) - 1);
                    workDone();
                });
}

// Creates the series on its first frames and adds to it afterwards. A whole series has one entry,
// whose frame changes, so a long sequence does not fill the history list. An empty list of frames
// creates nothing.
void RenderView::addSeriesFrames(const QString& series, const QString& scene,
                                 const QList<std::pair<int, QString>>& frames) {
    if (frames.isEmpty())
        return;
    // The prefix is what seriesOf looks for, so it must be the same here, in showSeriesFrame and
    // in seriesOf.
    const QString run = QStringLiteral("series:") + series;
    auto it = m_series.find(run);
    const bool created = it == m_series.end();
    if (created) {
        // A provisional entry without a path or frame. updateSeriesEntry below fills these in and
        // replaces the id by that of the shown frame.
        HistoryEntry e;
        e.id = run;
        e.run = run;
        e.scene = scene;
        e.time = QDateTime::currentDateTime();
        e.succeeded = true;
        addEntry({e, {}});
        // The entry's index is stored for good. It holds because entries are appended and not
        // removed or reordered.
        it = m_series.insert(run, {FrameSeries(), int(m_entries.size()) - 1});
    }
    Series& s = *it;
    const int shownBefore = s.frames.isEmpty() ? 0 : s.frames.shownFrame();
    bool shownAgain = false;
    for (const auto& [frame, path] : frames) {
        // A frame given again was rendered again: what was read of its picture is stale.
        if (s.frames.contains(frame)) {
            forgetPicture(seriesFrameId(run, frame));
            shownAgain = shownAgain || frame == shownBefore;
        }
        s.frames.add(frame, path);
    }
    // The picture must be read again when the series is new, when adding moved it to another
    // frame, or when the shown frame was rendered again. Showing frame 5 and receiving 5 and 6
    // sets shownAgain, even if the view stays at 5.
    if (created || s.frames.shownFrame() != shownBefore || shownAgain) {
        updateSeriesEntry(s);
        if (created)
            showEntry(s.entry);
    } else if (m_current == s.entry) {
        // The picture on view is still right, so just the bar is told of the added frames.
        m_seriesBar->setSeries(s.frames);
    }
}

bool RenderView::showSeriesFrame(const QString& series, int frame) {
    Series* s = seriesOf(m_series.value(QStringLiteral("series:") + series).entry);
    if (!s || !s->frames.show(frame))
        return false;
    updateSeriesEntry(*s);
    // updateSeriesEntry shows the entry itself if it is the current one. Testing m_current here
    // avoids showing it twice.
    if (m_current != s->entry)
        showEntry(s->entry);
    return true;
}

QString RenderView::seriesText() const {
    // isHidden tells whether the bar itself was hidden, so the text is also given while the window
    // around it is not on screen, which isVisible would not allow.
    return m_seriesBar->isHidden() ? QString() : m_seriesBar->text();
}

// Accepts an index out of range, including -1 for no entry, and returns null for it and for
// ordinary entries. The pointer leads into m_series and must not be kept across a change of that
// container.
RenderView::Series* RenderView::seriesOf(int index) {
    if (index < 0 || index >= m_entries.size() || !m_entries[index].run.startsWith(u"series:"))
        return nullptr;
    const auto it = m_series.find(m_entries[index].run);
    return it == m_series.end() ? nullptr : &*it;
}

// Moves the one entry of a series to its shown frame. The id has to change before showEntry runs,
// because entryPicture searches the cache by it and late results are compared with it.
void RenderView::updateSeriesEntry(const Series& s) {
    HistoryEntry& e = m_entries[s.entry];
    const int frame = s.frames.shownFrame();
    e.frame = frame;
    e.picturePath = s.frames.shownPath();
    e.id = seriesFrameId(e.run, frame);
    e.time = QFileInfo(e.picturePath).lastModified();
    QListWidgetItem* item = m_list->item(s.entry);
    item->setText(
        QStringLiteral("%1\n%2").arg(QFileInfo(e.scene).fileName(), tr("frame %1").arg(frame)));
    item->setToolTip(tr("%1\nFrame %2 of the %3 finished: %4")
                         .arg(e.scene)
                         .arg(frame)
                         .arg(s.frames.count())
                         .arg(e.picturePath));
    // A series that gains frames in the background updates its list item without taking the view
    // from another entry.
    if (m_current == s.entry)
        showEntry(s.entry);
}

// Puts the picture at the end of m_cache, replacing an older one with the same id. A null picture,
// from a failed read, is not stored, so the next request tries again.
void RenderView::cachePicture(const QString& id, PicturePtr picture) {
    if (!picture)
        return;
    forgetPicture(id);
    m_cache.append({id, std::move(picture)});
    std::size_t bytes = 0;
    for (const auto& [_, p] : m_cache)
        bytes += p->byteCount();
    // Drops the oldest additions first but leaves two, whatever their size, so that both sides of
    // a comparison fit. Three pictures of 400 MiB make 1200: one goes, and the remaining 800 stay
    // although they exceed 768.
    while (m_cache.size() > 2 && (m_cache.size() > kCachedPictures || bytes > kCachedBytes)) {
        bytes -= m_cache.first().second->byteCount();
        m_cache.removeFirst();
    }
}

void RenderView::forgetPicture(const QString& id) {
    m_cache.removeIf([&](const auto& p) { return p.first == id; });
}

// The position in m_entries, the row in m_list and the data in m_otherBox are the same index, so
// all three must grow together here. The picture may be null, in which case nothing is cached.
void RenderView::addEntry(const CollectedPicture& c) {
    m_entries.append(c.entry);
    cachePicture(c.entry.id, c.picture);
    const HistoryEntry& e = c.entry;
    auto* item = new QListWidgetItem(
        QIcon(m_history->thumbnailPath(e)),
        QStringLiteral("%1\n%2").arg(QFileInfo(e.scene).fileName(),
                                     QLocale().toString(e.time.time(), QLocale::ShortFormat)));
    QStringList tip{
        e.scene, QLocale().toString(e.time, QLocale::LongFormat), e.command,
        tr("Frame %1, %2, took %3").arg(e.frame).arg(e.exitStatus, durationText(e.durationMs))};
    if (!e.settings.isEmpty())
        tip << e.settings.join(QStringLiteral(", "));
    if (!e.problem.isEmpty())
        tip << e.problem;
    item->setToolTip(tip.join(u'\n'));
    m_list->addItem(item);
    const QString label = QStringLiteral("%1 %2 #%3")
                              .arg(QFileInfo(e.scene).fileName(),
                                   QLocale().toString(e.time.time(), QLocale::ShortFormat))
                              .arg(m_entries.size());
    // The label counts from 1 and the data from 0: the third entry reads "#3" and carries 2. The
    // first item added to the empty box becomes current and calls setCompare, so the entry has to
    // be in m_entries by now.
    m_otherBox->addItem(label, int(m_entries.size()) - 1);
}

// Calls done with a picture or an error, at once for a cached picture or a known problem, later
// when the file must be decoded. Callers must therefore have their state ready before the call,
// and check in done that the answer is still wanted. The index must be valid.
void RenderView::entryPicture(int index, std::function<void(PicturePtr, QString)> done) {
    const HistoryEntry e = m_entries[index];
    for (const auto& [id, picture] : m_cache)
        if (id == e.id) {
            done(picture, {});
            return;
        }
    // The render's picture could not be shown when it ended: the copy holds the same bytes.
    if (!e.problem.isEmpty()) {
        done({}, e.problem);
        return;
    }
    // A kept copy is preferred, as the render's own file may have been overwritten since. Without
    // a copy the own file is read, and if that fails the decoder's error goes to done.
    const QString path = e.kept ? m_history->keptPicturePath(e) : e.picturePath;
    if (e.kept && !QFileInfo::exists(path)) {
        done({}, tr("This render's picture is no longer in the render history, which keeps the "
                    "newest renders up to its size."));
        return;
    }
    workStarted();
    m_work->run(
        [path, mode = e.mode] {
            return DecodePicture({path, mode});
        },
        [this, id = e.id, done](DecodeResult r) {
            // Stored under the id that was asked for, even if the user has moved on, so returning
            // to that entry can be quick.
            cachePicture(id, r.picture);
            done(r.picture, r.error);
            workDone();
        });
}

// Makes the entry current, then starts two independent tasks: the check of the original file and
// the reading of the picture. They may finish in either order, so each compares its index with
// m_current before it changes anything on view. An index out of range is ignored.
void RenderView::showEntry(int index) {
    if (index < 0 || index >= m_entries.size())
        return;
    // Set before the list's row, whose change signal would otherwise call this method again.
    m_current = index;
    if (m_list->currentRow() != index)
        m_list->setCurrentRow(index);
    const HistoryEntry e = m_entries[index];
    const Series* series = seriesOf(index);
    m_seriesBar->setVisible(series);
    if (series)
        m_seriesBar->setSeries(series->frames);
    // These two notes belong to the entry shown before. Notes about a running render or the
    // comparison stay.
    message({}, Note::Original);
    message({}, Note::Picture);
    // At most the current entry's file is watched. The tests for an empty list and an empty path
    // avoid the warnings that QFileSystemWatcher prints for them.
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    if (!e.picturePath.isEmpty() && QFileInfo::exists(e.picturePath))
        m_watcher->addPath(e.picturePath);
    // Whether the render's own file still holds this picture: hashing a large file takes a
    // while, so it is looked at off the user-interface thread. A series entry shows the file
    // itself.
    workStarted();
    const auto check = series ? &ownFile : &RenderHistory::checkOriginal;
    m_work->run([e, check] { return check(e); },
                [this, e, index](RenderHistory::Original original) {
                    if (m_current == index) {
                        QString note;
                        if (e.live)
                            note = tr("The picture as the renderer drew it: it wrote no file.");
                        // With a known problem the picture cannot be shown anyway, and that
                        // problem is the message, so the state of the file is not reported on top
                        // of it.
                        if (e.problem.isEmpty() && original != RenderHistory::Original::Unchanged) {
                            const QString what =
                                original == RenderHistory::Original::Missing
                                    ? tr("%1 has been removed since this render.")
                                    : tr("%1 has been rewritten since this render.");
                            note = what.arg(e.picturePath) + u' ' +
                                   (e.kept ? tr("The view shows the copy kept with the render.")
                                           : tr("No copy was kept; the picture is not shown."));
                            // Without a kept copy, what the file now holds is not this render's
                            // picture, so it is taken off the canvas.
                            if (!e.kept) {
                                m_shownA.reset();
                                m_canvas->setPictures({});
                            }
                        }
                        message(note, Note::Original);
                    }
                    workDone();
                });
    entryPicture(index, [this, index, id = e.id](PicturePtr picture, QString error) {
        // A series entry's frame may have changed while its picture was read.
        if (m_current != index || m_entries[index].id != id)
            return;
        // The list icon of a series follows its shown frame, and is made from the picture just
        // read.
        if (picture && seriesOf(index))
            m_list->item(index)->setIcon(
                QIcon(QPixmap::fromImage(Thumbnail(*picture, kThumbnailSize))));
        if (!picture)
            message(error, Note::Picture);
        else if (picture->scale() > 1)
            message(tr("The picture is %1 x %2, too large to hold in memory: it is shown at "
                       "1:%3 (every %3th pixel).")
                        .arg(picture->fullWidth())
                        .arg(picture->fullHeight())
                        .arg(picture->scale()),
                    Note::Picture);
        // After a failed read this is null, so refresh passes on an empty picture instead of
        // leaving the previous entry's under the new entry's name.
        m_shownA = std::move(picture);
        // The channels of this picture.
        const int before = m_channel->currentIndex();
        // Emptying and refilling the box would run applySettings on half-filled items. The refresh
        // at the end applies the final choice once.
        QSignalBlocker block(m_channel);
        m_channel->clear();
        m_channel->addItem(tr("Colour"), -1);
        if (m_shownA)
            for (int c = 0; c < m_shownA->channelCount(); ++c)
                m_channel->addItem(m_shownA->channels()[c], c);
        const bool depthOnly = m_shownA && m_shownA->channels() == QStringList{"z"};
        // Row 0 is colour and channel c is in row c + 1, so row 1 is the lone z channel. Otherwise
        // the row is kept by position, not by name, and limited to the last: row 5 with a
        // three-channel picture becomes row 3.
        m_channel->setCurrentIndex(depthOnly ? 1 : std::min(before, m_channel->count() - 1));
        refresh();
    });
}

// Serves callers in code as well as the two boxes. Moving a box calls this method again through
// compareChanged; by then the box agrees with its argument, so the nesting ends.
void RenderView::setCompare(Compare mode, int other) {
    m_compare = mode;
    m_other = other;
    if (m_compareBox->currentData().toInt() != int(mode))
        m_compareBox->setCurrentIndex(m_compareBox->findData(int(mode)));
    if (other >= 0 && m_otherBox->currentData().toInt() != other)
        m_otherBox->setCurrentIndex(m_otherBox->findData(other));
    m_split->setVisible(mode == Compare::Wipe);
    // Without a second picture, B is released, but refresh still has to run to bring back the
    // single layout.
    if (mode == Compare::None || other < 0 || other >= m_entries.size()) {
        m_shownB.reset();
        refresh();
        return;
    }
    message({}, Note::Compare);
    // If another entry was chosen while this one was read, the late answer is dropped.
    entryPicture(other, [this, other](PicturePtr picture, QString error) {
        if (m_other != other)
            return;
        if (!picture)
            message(error, Note::Compare);
        m_shownB = std::move(picture);
        refresh();
    });
}

// Rebuilds the canvas from m_shownA, m_shownB and m_compare. It has to be called after any of them
// changes, and clears the old difference and its statistics first, so they do not stand beside new
// pictures.
void RenderView::refresh() {
    m_stats->clear();
    m_difference.reset();
    // Raised in all modes, so leaving the difference also makes a running count obsolete. If count
    // 7 is under way when the tolerance changes, the number becomes 8 and the result of 7 is
    // ignored, though its workDone still runs.
    ++m_request;
    switch (m_compare) {
    case Compare::None:
        m_canvas->setLayout(PictureCanvas::Layout::Single);
        m_canvas->setPictures(m_shownA);
        break;
    case Compare::Wipe:
        m_canvas->setLayout(PictureCanvas::Layout::Wipe);
        m_canvas->setPictures(m_shownA, m_shownB);
        break;
    case Compare::SideBySide:
        m_canvas->setLayout(PictureCanvas::Layout::SideBySide);
        m_canvas->setPictures(m_shownA, m_shownB);
        break;
    case Compare::Difference: {
        // One side may still be loading or have failed; A is shown alone until a later refresh has
        // both.
        if (!m_shownA || !m_shownB) {
            m_canvas->setLayout(PictureCanvas::Layout::Single);
            m_canvas->setPictures(m_shownA);
            break;
        }
        const PicturePtr a = m_shownA, b = m_shownB;
        // Pictures of one layout: the difference is painted from the two as it is shown and
        // only counted here; others get a difference picture of their own.
        const bool painted = sameLayout(*a, *b);
        if (painted) {
            m_canvas->setLayout(PictureCanvas::Layout::Difference);
            m_canvas->setPictures(a, b);
        }
        const float tolerance = float(m_tolerance->value());
        const quint64 request = m_request;
        workStarted();
        // The task holds a and b itself, so both pictures outlive a change of entry. A difference
        // picture is requested just when the canvas cannot paint the difference from the two.
        m_work->run(
            [a, b, tolerance, painted] { return Difference(*a, *b, tolerance, 0, !painted); },
            [this, request](DifferenceResult r) {
                if (request == m_request) {
                    m_difference = r.picture;
                    if (!r.error.isEmpty()) {
                        m_stats->setText(r.error);
                    } else {
                        // share() is a fraction: 0.0123 is shown as 1.23 %.
                        m_stats->setText(tr("%1 of %2 pixels differ (%3 %)")
                                             .arg(r.differing)
                                             .arg(r.total)
                                             .arg(QLocale().toString(100.0 * r.share(), 'f', 2)));
                        if (m_difference) {
                            m_canvas->setLayout(PictureCanvas::Layout::Single);
                            m_canvas->setPictures(m_difference);
                        }
                    }
                    // A difference picture set above turns on the gain and turns off alpha, which
                    // the call at the end of refresh could not yet know.
                    applySettings();
                }
                workDone();
            });
        break;
    }
    }
    // The difference's display settings (its gain, no alpha) end with it.
    applySettings();
    // The picture under a resting pointer has changed, and no mouse movement will come to renew
    // the values.
    if (m_lastPixel.x() >= 0)
        updatePointer(m_lastPixel, m_lastWhich);
}

void RenderView::applySettings() {
    DisplaySettings s;
    for (int i = 0; i < 4; ++i)
        s.channels[std::size_t(i)] = m_channelButtons[i]->isChecked();
    s.exposure = m_exposure->value();
    s.gamma = m_gamma->value();
    // True when a difference is really on the canvas. While its picture is still being computed,
    // or one side is missing, A is shown and must not get the gain.
    const bool difference =
        m_compare == Compare::Difference &&
        (m_difference || m_canvas->layout() == PictureCanvas::Layout::Difference);
    if (difference) {
        // Stops are powers of two, so a factor becomes an addition: a gain of 8 adds 3 stops to
        // the exposure.
        s.exposure += std::log2(m_gain->value());
        s.channels[3] = false; // a difference of alpha is a value, not a coverage
    }
    const PicturePtr& shown = m_canvas->first();
    s.soloChannel = m_channel->currentData().toInt();
    // The canvas may hold another picture than the one that filled the box, such as a difference
    // or a live frame with fewer channels. Colour is used then, and the index below stays in
    // range.
    if (shown && s.soloChannel >= shown->channelCount())
        s.soloChannel = -1;
    if (shown && s.soloChannel >= 0 && shown->channels()[s.soloChannel] == QLatin1String("z"))
        s.soloRange = channelRange(*shown, s.soloChannel);
    m_canvas->setSettings(s);
}

// The pixel is given in the full picture's coordinates and shown as such, while samples are looked
// up in the reduced copy.
void RenderView::updatePointer(QPoint pixel, int which) {
    m_lastPixel = pixel;
    m_lastWhich = which;
    const PicturePtr& p = which == 0 ? m_canvas->first() : m_canvas->second();
    if (!p) {
        m_pointer->clear();
        return;
    }
    // Division can land one past the end if the reduced size was rounded down: pixel 10000 at
    // scale 2 gives 5000, which a width of 5000 limits to 4999.
    const int x = std::min(pixel.x() / p->scale(), p->width() - 1);
    const int y = std::min(pixel.y() / p->scale(), p->height() - 1);
    const bool painted =
        m_canvas->layout() == PictureCanvas::Layout::Difference && m_canvas->second();
    QStringList parts;
    if (m_compare == Compare::Wipe || m_compare == Compare::SideBySide)
        parts << (which == 0 ? QStringLiteral("A") : QStringLiteral("B"));
    else if (m_compare == Compare::Difference && (m_difference || painted))
        parts << tr("|A-B|");
    parts << QStringLiteral("%1, %2").arg(pixel.x()).arg(pixel.y());
    for (int c = 0; c < p->channelCount(); ++c) {
        QString value = sampleText(*p, x, y, c);
        // The canvas holds A and B here, not their difference, so it is worked out for this pixel.
        // Integer samples 200 and 197 give 3; float samples are shown with six significant digits.
        if (painted) {
            const double d = std::fabs(p->sample(x, y, c) - m_canvas->second()->sample(x, y, c));
            value = p->type() == SampleType::Float32 ? QString::number(d, 'g', 6)
                                                     : QString::number(qint64(d));
        }
        parts << QStringLiteral("%1 %2").arg(p->channels()[c], value);
    }
    if (p->scale() > 1)
        parts << tr("(read at 1:%1)").arg(p->scale());
    m_pointer->setText(parts.join(QStringLiteral("  ")));
}

// Serves playback and the arrow keys. A series steps through its own frames; otherwise the entries
// of the same run are the frames. Where no step is possible, m_play is unchecked, which stops the
// timer.
void RenderView::stepFrame(int step) {
    if (m_current < 0)
        return;
    if (Series* s = seriesOf(m_current)) {
        if (s->frames.step(step, m_loop->isChecked()))
            updateSeriesEntry(*s);
        else
            m_play->setChecked(false);
        return;
    }
    const QString run = m_entries[m_current].run;
    QList<int> frames;
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].run == run && !run.isEmpty())
            frames << i;
    // Entries arrive in no promised frame order. The stable sort keeps those with equal frame
    // numbers in the order they were added, so stepping visits them in the same order each time.
    std::stable_sort(frames.begin(), frames.end(),
                     [this](int a, int b) { return m_entries[a].frame < m_entries[b].frame; });
    const qsizetype at = frames.indexOf(m_current);
    if (frames.size() < 2 || at < 0) {
        m_play->setChecked(false);
        return;
    }
    qsizetype next = at + step;
    if (next < 0 || next >= frames.size()) {
        if (!m_loop->isChecked()) {
            m_play->setChecked(false);
            return;
        }
        // The size is added first because % keeps the sign of a negative number in C++. With five
        // frames, a step back from 0 gives (-1 + 5) % 5 = 4, and a step on from 4 gives 10 % 5 =
        // 0.
        next = (next + frames.size()) % frames.size();
    }
    showEntry(frames[next]);
}

void RenderView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        stepFrame(-1);
        break;
    case Qt::Key_Right:
        stepFrame(1);
        break;
    case Qt::Key_Space:
        // Goes through the button, so its state and the timer stay in step.
        m_play->toggle();
        break;
    default:
        // The base class ignores the keys it has no use for, which lets them travel on to the
        // parent widget.
        QWidget::keyPressEvent(event);
    }
}

} // namespace lumenfold
