#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QAction;
class QDockWidget;

namespace lumenfold {

class TMainForm;

namespace farm {
class FarmQueue;
class FarmQueuePane;
struct SubmitRequest;
} // namespace farm

// What the main window adds for frames on a farm: "Render on farm" for the active scene and for
// a folder of RIB files (render tool bar), the Farm queue dock (View menu), the
// frame logs in child windows, and the submissions of earlier runs followed again. A child
// object of the window.
class TFarmWiring : public QObject {
    Q_OBJECT

public:
    explicit TFarmWiring(TMainForm& main);
    ~TFarmWiring() override;

    farm::FarmQueue& queue() { return *m_queue; }
    QDockWidget* dock() const { return m_dock; }
    QAction* renderOnFarmAction() const { return m_renderScene; }
    QAction* renderFolderOnFarmAction() const { return m_renderFolder; }

    // Render on farm for a scene file or a folder of RIB files: the frames are read and the job
    // folder is made on a worker thread; the dialog asks in between.
    void RenderOnFarm(const QString& scene);

signals:
    // A frame's picture is written (the render view shows it).
    void framePictureReady(const QString& path);
    // The user asked to see a frame's picture (a frame no submission followed here knows).
    void showPictureRequested(const QString& path);
    // Frames of a submission finished with their pictures written: its job folder, its scene,
    // and each frame with its picture (the render view follows them as one entry).
    void framesFinished(const QString& folder, const QString& scene,
                        const QList<std::pair<int, QString>>& frames);
    // The user asked to see a done frame of a submission.
    void showFrameRequested(const QString& folder, int frame, const QString& path);
    // The first frame of a submission made in this window finished (the render view comes into
    // sight, as it does for a render here).
    void firstFrameFinished(const QString& folder);

private:
    void submitPrepared(const farm::SubmitRequest& request);
    void openLog(const QString& path, const QString& folder);
    void rememberJob(const QString& folder);
    void followEarlierJobs();

    TMainForm& m_main;
    farm::FarmQueue* m_queue;
    farm::FarmQueuePane* m_pane;
    QDockWidget* m_dock;
    QAction* m_renderScene;
    QAction* m_renderFolder;
    QSet<QString> m_awaitingFirstFrame; // job folders submitted here, no frame done yet
};

} // namespace lumenfold
