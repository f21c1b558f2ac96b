#pragma once

#include "BackgroundWork.h"
#include "Difference.h"
#include "FrameSeries.h"
#include "PictureCanvas.h"
#include "RenderCollector.h"
#include "RenderHistory.h"
#include "RenderProgress.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFileSystemWatcher;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QToolButton;

namespace lumenfold {

class FrameSeriesBar;
class StreamReceiver;

// The render view: the pictures of every render, the one chosen shown with its values under the
// pointer, two compared (wipe, side by side, difference), the frames of a render played as a
// flip-book, and the progress of the render running.
class RenderView : public QWidget {
    Q_OBJECT

public:
    enum class Compare { None, Wipe, SideBySide, Difference };

    explicit RenderView(std::unique_ptr<RenderHistory> history, QWidget* parent = nullptr);
    ~RenderView() override;

    // A render starts: its progress is followed (pattern: the toolchain's progress lines).
    void startRun(const RenderRun& run, const QString& progressPattern);
    // A piece of the renderer's output.
    void runOutput(const QString& id, const QByteArray& bytes);
    // Listens for the render's picture stream at socketPath; false (and said in the view) when
    // it cannot.
    bool openStream(const QString& id, const QString& socketPath);
    // The render ended: its pictures are read and kept.
    void endRun(const QString& id, const RenderEnd& end);
    // Shows a picture file made elsewhere (a frame rendered on the farm) as an entry of its own.
    void showPictureFile(const QString& path, const QString& scene);
    // The finished frames of a series made elsewhere (the frames of a farm submission, series
    // naming it) as one entry: it shows each frame as it arrives until the user steps to another
    // (Left and Right, Space, the frame slider), and only the frame shown is read. A frame given
    // again has a new picture.
    void addSeriesFrames(const QString& series, const QString& scene,
                         const QList<std::pair<int, QString>>& frames);
    // Shows frame of a series entry; false when the series has no such frame.
    bool showSeriesFrame(const QString& series, int frame);
    // What the frame slider's line says (the frame shown of a series entry).
    QString seriesText() const;

    // The entries shown, oldest first.
    const QList<HistoryEntry>& entries() const { return m_entries; }
    // Shows entry index (A), and B for a comparison (-1: none).
    void showEntry(int index);
    void setCompare(Compare mode, int other);
    PictureCanvas* canvas() const { return m_canvas; }
    QString pointerText() const;
    QString messageText() const;
    QString differenceText() const;
    bool busy() const { return m_pending > 0; }

signals:
    void cancelRequested(const QString& id);
    // Progress for the status bar; empty when no render runs.
    void statusText(const QString& text);
    // All work asked for so far is done (tests wait on it).
    void settled();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Run {
        RenderRun run;
        RenderProgress progress;
        QElapsedTimer clock;
        StreamReceiver* stream = nullptr;
        // The frames the stream completed, by frame number (a few; a window render has one).
        QHash<int, PicturePtr> streamed;
    };
    void buildControls();
    void addEntry(const CollectedPicture& collected);
    void entryPicture(int index, std::function<void(PicturePtr, QString)> done);
    void refresh();
    void updateProgress();
    void updatePointer(QPoint pixel, int which);
    void applySettings();
    void stepFrame(int step);
    // What the view says, by what it is about; each kind is replaced on its own.
    enum class Note { Render, Picture, Original, Compare };
    void message(const QString& text, Note note);
    void workStarted() { ++m_pending; }
    void workDone();
    void cachePicture(const QString& id, PicturePtr picture);
    // Drops what was read of the picture id (its file changed).
    void forgetPicture(const QString& id);
    struct Series {
        FrameSeries frames;
        int entry = -1;
    };
    // The series of entry index, or nullptr.
    Series* seriesOf(int index);
    // The series entry says (and, when current, shows) the frame its series shows.
    void updateSeriesEntry(const Series& series);

    std::unique_ptr<RenderHistory> m_history;
    BackgroundWork* m_work;
    QList<HistoryEntry> m_entries;
    QList<std::pair<QString, PicturePtr>> m_cache; // newest last, bounded
    QHash<QString, std::shared_ptr<Run>> m_runs;
    QHash<QString, Series> m_series; // by their entries' run
    int m_current = -1;
    int m_other = -1;
    Compare m_compare = Compare::None;
    PicturePtr m_shownA;
    PicturePtr m_shownB;
    std::shared_ptr<Picture> m_difference;
    int m_pending = 0;
    quint64 m_request = 0;
    QString m_liveRun;

    PictureCanvas* m_canvas;
    QSlider* m_split;
    FrameSeriesBar* m_seriesBar;
    QLabel* m_pointer;
    QLabel* m_message;
    QString m_notes[4];
    QLabel* m_stats;
    QProgressBar* m_bar;
    QLabel* m_progressText;
    QPushButton* m_cancel;
    QWidget* m_progressRow;
    QListWidget* m_list;
    QComboBox* m_channel;
    QToolButton* m_channelButtons[4];
    QDoubleSpinBox* m_exposure;
    QDoubleSpinBox* m_gamma;
    QComboBox* m_compareBox;
    QComboBox* m_otherBox;
    QDoubleSpinBox* m_gain;
    QDoubleSpinBox* m_tolerance;
    QToolButton* m_play;
    QSpinBox* m_fps;
    QCheckBox* m_loop;
    QTimer m_flip;
    QTimer m_tick;
    QFileSystemWatcher* m_watcher;
    QPoint m_lastPixel{-1, -1};
    int m_lastWhich = 0;
};

} // namespace lumenfold
