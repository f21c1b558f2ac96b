#include "FarmWiring.h"

#include "CommandText.h"
#include "Error.h"
#include "FarmLogView.h"
#include "FarmQueue.h"
#include "FarmQueuePane.h"
#include "FarmSettings.h"
#include "FarmSubmitDialog.h"
#include "FrameGrid.h"
#include "JobPreparation.h"
#include "MainForm.h"
#include "RibEditForm.h"
#include "SettingsStore.h"
#include "ShellServices.h"
#include "ToolSettings.h"
#include "UserDialogs.h"

#include <QAction>
#include <QDockWidget>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QMenu>
#include <QStandardPaths>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace lumenfold {

namespace {

// The job folders lumenfold made, so a later start follows them again.
constexpr QLatin1StringView kJobsSection{"Farm Jobs"};
constexpr int kRememberedJobs = 100;

// The variables the frames get on top of the nodes' environment: what the tool environment and
// the job's own changes set differently from the program's own environment.
QProcessEnvironment toolVariables(const ToolEnvironment& base, const EnvironmentChanges& job) {
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment tools = base.processEnvironment();
    job.applyTo(tools);
    QProcessEnvironment changes;
    for (const QString& key : tools.keys()) {
        if (!system.contains(key) || system.value(key) != tools.value(key))
            changes.insert(key, tools.value(key));
    }
    return changes;
}

// Runs work on a worker thread and hands its result, or the Error it threw, to done on the
// window's thread.
template <typename T>
void runInBackground(QObject* context, std::function<T()> work, std::function<void(const T&)> done,
                     std::function<void(const Error&)> failed) {
    auto* watcher = new QFutureWatcher<std::optional<T>>(context);
    auto error = std::make_shared<std::optional<Error>>();
    QObject::connect(watcher, &QFutureWatcher<std::optional<T>>::finished, context,
                     [watcher, error, done, failed] {
                         const std::optional<T> result = watcher->result();
                         watcher->deleteLater();
                         if (result)
                             done(*result);
                         else if (*error)
                             failed(**error);
                     });
    watcher->setFuture(QtConcurrent::run([work, error]() -> std::optional<T> {
        try {
            return work();
        } catch (const Error& e) {
            *error = e;
        } catch (const std::exception& e) {
            *error = Error(QString::fromLocal8Bit(e.what()));
        }
        return std::nullopt;
    }));
}

} // namespace

TFarmWiring::TFarmWiring(TMainForm& main)
    : QObject(&main)
    , m_main(main)
    , m_queue(new farm::FarmQueue(QProcessEnvironment::systemEnvironment(), this)) {
    m_pane = new farm::FarmQueuePane(*m_queue);
    m_dock = main.addDockPane(QStringLiteral("FarmQueueDock"), tr("&Farm queue"), m_pane,
                              Qt::BottomDockWidgetArea);

    m_renderScene = new QAction(tr("Render on &farm..."), this);
    m_renderScene->setObjectName(QStringLiteral("RenderOnFarm"));
    m_renderScene->setToolTip(tr("Render the frames of the current scene on a farm"));
    m_renderScene->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F5));
    m_renderFolder = new QAction(tr("Render f&older on farm..."), this);
    m_renderFolder->setObjectName(QStringLiteral("RenderFolderOnFarm"));
    m_renderFolder->setToolTip(tr("Render a folder of RIB files, one frame each, on a farm"));
    // On the render tool bar and in the Render menu (the same actions); Ctrl+F5 works from
    // anywhere.
    main.RenderMenu()->addSeparator();
    for (QAction* action : {m_renderScene, m_renderFolder}) {
        main.render()->addAction(action);
        main.RenderMenu()->addAction(action);
        QWidget* button = main.render()->widgetForAction(action);
        button->setObjectName(action->objectName() + QStringLiteral("Button"));
        button->setAccessibleName(action->text().remove(u'&').remove(QStringLiteral("...")));
    }
    main.addAction(m_renderScene);

    connect(m_renderScene, &QAction::triggered, this, [this] {
        m_main.RunCommand([this] {
            TRibEditForm* form = m_main.ActiveDocument();
            if (!form)
                throw Error(tr("Open the scene to render on the farm first."));
            form->Save1Click();
            if (!form->FileName().isEmpty())
                RenderOnFarm(form->FileName());
        });
    });
    connect(m_renderFolder, &QAction::triggered, this, [this] {
        m_main.RunCommand([this] {
            const std::optional<QString> folder = m_main.Services().Dialogs().chooseFolder(
                &m_main, tr("Folder of RIB files to render on the farm"), QString());
            if (folder)
                RenderOnFarm(*folder);
        });
    });

    connect(m_queue, &farm::FarmQueue::framePictureReady, this, &TFarmWiring::framePictureReady);
    connect(m_queue, &farm::FarmQueue::framesDone, this, [this](int index, const QList<int>& done) {
        const farm::FarmJob& job = m_queue->submissions().at(index).job;
        QList<std::pair<int, QString>> frames;
        frames.reserve(done.size());
        for (int frame : done)
            frames.append({frame, job.pictures.value(frame)});
        const QString folder = job.folder;
        emit framesFinished(folder, job.scene, frames);
        if (m_awaitingFirstFrame.remove(folder))
            emit firstFrameFinished(folder);
    });
    // The pane asks for the picture of its selected frame.
    connect(m_pane, &farm::FarmQueuePane::showPictureRequested, this, [this](const QString& path) {
        const int index = m_pane->currentSubmission();
        const int frame = m_pane->grid().selectedFrame();
        const farm::FarmJob* job = index >= 0 ? &m_queue->submissions().at(index).job : nullptr;
        if (job && frame >= 0 && job->pictures.value(frame) == path)
            emit showFrameRequested(job->folder, frame, path);
        else
            emit showPictureRequested(path);
    });
    connect(m_queue, &farm::FarmQueue::problem, this,
            [this](int, const QString& message, const QString& detail) {
                m_main.ReportError(message, detail);
            });
    connect(m_pane, &farm::FarmQueuePane::openLogRequested, this, [this](const QString& path) {
        const int i = m_pane->currentSubmission();
        openLog(path, i >= 0 ? m_queue->submissions().at(i).job.outputFolder : QString());
    });
    m_main.RunCommand([this] { followEarlierJobs(); });
}

TFarmWiring::~TFarmWiring() {
    // The pane reads the queue: it goes first.
    delete m_dock;
}

void TFarmWiring::RenderOnFarm(const QString& scene) {
    SettingsStore store;
    const ToolSettings tools = ReadToolSettings(store, QString());
    farm::SubmitRequest request;
    request.scene = scene;
    request.render = ReadRenderSettings(store);
    const farm::FarmSettings defaults = farm::ReadFarmSettings(store);
    store.Close();
    const ToolchainProfile& profile = ProfileOf(tools);
    // The job's own changes: nothing is set in the shared tool environment.
    EnvironmentChanges changes;
    ApplyToolEnvironment(changes, profile, tools.ShaderPath, tools.HomeDir);
    request.toolchain = profile.id;
    request.toolDir = tools.ToolDir;
    request.environment = toolVariables(m_main.Services().Environment(), changes);

    runInBackground<QList<int>>(
        this, [scene] { return farm::SceneFrames(scene); },
        [this, request, defaults](const QList<int>& frames) mutable {
            farm::FarmSettings chosen = defaults;
            const bool slurmHere =
                !QStandardPaths::findExecutable(QStringLiteral("sbatch")).isEmpty();
            if (!slurmHere)
                chosen.options.kind = farm::FarmKind::Local;
            farm::FarmSubmitDialog dialog(request.scene, frames, chosen, &m_main);
            if (!slurmHere) {
                auto* note = new QLabel(
                    tr("Slurm's sbatch was not found here: install Slurm's client (Debian: "
                       "slurm-client) and set its configuration under Preferences, Farm, or "
                       "render the frames on this machine."),
                    &dialog);
                note->setWordWrap(true);
                static_cast<QVBoxLayout*>(dialog.layout())->insertWidget(0, note);
            }
            if (dialog.exec() != QDialog::Accepted)
                return;
            dialog.fillRequest(request);
            submitPrepared(request);
        },
        [this](const Error& e) { m_main.ReportError(e.message(), e.detail()); });
}

void TFarmWiring::submitPrepared(const farm::SubmitRequest& request) {
    const QString toolchain = request.toolchain;
    runInBackground<farm::FarmJob>(
        this,
        [request, toolchain] {
            return farm::PrepareJob(request,
                                    ToolchainCatalog::builtIn().profileOrDefault(toolchain));
        },
        [this](const farm::FarmJob& job) {
            rememberJob(job.folder);
            m_awaitingFirstFrame.insert(job.folder);
            m_pane->setCurrentSubmission(m_queue->add(job));
            m_dock->show();
            m_dock->raise();
        },
        [this](const Error& e) { m_main.ReportError(e.message(), e.detail()); });
}

void TFarmWiring::openLog(const QString& path, const QString& folder) {
    auto* view = new farm::FarmLogView(path, folder);
    connect(view, &farm::FarmLogView::openDocumentRequested, this,
            [this](const QString& file, int line) {
                m_main.RunCommand([&] { m_main.ShowDocumentLine(file, line); });
            });
    m_main.AddChildWindow(view, QFileInfo(path).fileName());
}

void TFarmWiring::rememberJob(const QString& folder) {
    try {
        SettingsStore store;
        QStringList jobs = store.ReadSectionValues(kJobsSection);
        jobs.removeAll(folder);
        jobs.append(folder);
        while (jobs.size() > kRememberedJobs)
            jobs.removeFirst();
        store.EraseSection(kJobsSection);
        for (qsizetype i = 0; i < jobs.size(); ++i)
            store.WriteString(kJobsSection, QStringLiteral("J%1").arg(i), jobs.at(i));
        store.Close();
    } catch (const Error& e) {
        m_main.ReportError(e.message(), e.detail());
    }
}

void TFarmWiring::followEarlierJobs() {
    SettingsStore store;
    const QStringList jobs = store.ReadSectionValues(kJobsSection);
    const QString root = farm::ReadFarmSettings(store).jobRoot;
    store.Close();
    for (const QString& folder : jobs) {
        try {
            m_queue->loadJob(folder);
        } catch (const Error&) {
            // A job folder deleted or moved since is no longer followed; nothing to show.
        }
    }
    if (!root.isEmpty())
        m_queue->loadJobs(root);
}

} // namespace lumenfold
