/*
 * Turns a submission request into a job folder that the farm can run. PrepareJob settles paths and
 * frame numbers first, then makes the folder, fills it with per-frame RIB files or links where
 * needed, expands the renderer's command and writes the script and manifest last. SceneFrames
 * numbers frames through the same helpers, so a range chosen from its answer means the same frames
 * in PrepareJob. Failures leave as Error exceptions, and FolderGuard clears the job folder on the
 * way out.
 */
#include "JobPreparation.h"

#include "CommandText.h"
#include "Error.h"
#include "RibFrames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lumenfold::farm {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("lumenfold::farm", text);
}

QByteArray readScene(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(tr("The scene %1 could not be read.").arg(path), f.errorString());
    return f.readAll();
}

QStringList folderScenes(const QString& folder) {
    QDir dir(folder);
    if (!dir.exists())
        throw Error(tr("The folder %1 does not exist.").arg(folder));
    // Sorting by name fixes the numbering: PrepareJob takes frame n to be the nth name, so another
    // order would render other files under the same numbers.
    const QStringList names =
        dir.entryList({QStringLiteral("*.rib")}, QDir::Files | QDir::Readable, QDir::Name);
    if (names.isEmpty())
        throw Error(tr("The folder %1 holds no RIB files (*.rib).").arg(folder));
    return names;
}

// The frames of a folder of count scenes, one each: 1 to count.
QList<int> numbered(qsizetype count) {
    QList<int> frames;
    for (qsizetype i = 0; i < count; ++i)
        frames.append(int(i + 1));
    return frames;
}

// An empty name stays empty, which callers take as no picture to record. With output folder /out,
// "a.tif" becomes /out/a.tif, while an absolute name is kept as it is.
QString absolutePicture(const QString& outputFolder, const QString& name) {
    if (name.isEmpty())
        return {};
    return QFileInfo(name).isAbsolute() ? name : outputFolder + u'/' + name;
}

// Removes a job folder that PrepareJob made when a later step fails.
class FolderGuard {
public:
    explicit FolderGuard(QString path)
        : m_path(std::move(path)) {}
    // Runs on every way out of PrepareJob, an exception included; only keep() leaves the folder
    // standing.
    ~FolderGuard() {
        if (!m_kept)
            QDir(m_path).removeRecursively();
    }
    void keep() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

QString makeJobFolder(const QString& root, const QString& name) {
    if (!QDir().mkpath(root))
        throw Error(tr("The job folder root %1 could not be made.").arg(root),
                    tr("Choose a folder you may write to (Preferences, Farm)."));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 0; n < 1000; ++n) {
        // Two jobs of one name made in the same second would share a folder name, so the second
        // try adds "-1", the next "-2", up to "-999". The texts go into a single arg call, so a
        // "%1" inside a scene name is not taken for a place marker.
        const QString folder =
            QStringLiteral("%1/%2-%3%4")
                .arg(root, name, stamp, n ? QStringLiteral("-%1").arg(n) : QString());
        // mkdir fails when the folder exists, so one that succeeds has made a new folder that no
        // other job holds.
        if (QDir().mkdir(folder))
            return folder;
        // The name is still free although mkdir failed, so the cause is not a clash and other
        // suffixes would not help.
        if (!QFileInfo::exists(folder))
            break;
    }
    throw Error(tr("A job folder could not be made in %1.").arg(root),
                tr("Check that the folder is writable and not full."));
}

} // namespace

QList<int> SceneFrames(const QString& scene) {
    if (QFileInfo(scene).isDir())
        return numbered(folderScenes(scene).size());
    return IndexRibFrames(readScene(scene)).numbers();
}

FarmJob PrepareJob(const SubmitRequest& request, const ToolchainProfile& profile) {
    FarmJob job;
    const QFileInfo sceneInfo(request.scene);
    job.scene = sceneInfo.absoluteFilePath();
    job.sceneIsFolder = sceneInfo.isDir();
    // Without a chosen folder, pictures go next to the scene: /work/a.rib gives /work, and a scene
    // folder /work/shots gives /work/shots itself.
    job.outputFolder =
        QDir::cleanPath(QDir(request.outputFolder.isEmpty()
                                 ? (job.sceneIsFolder ? job.scene : sceneInfo.absolutePath())
                                 : request.outputFolder)
                            .absolutePath());
    job.toolchain = profile.id;
    job.options = request.options;
    job.environment = request.environment;
    job.name = SafeName(job.sceneIsFolder ? sceneInfo.fileName() : sceneInfo.completeBaseName());
    job.created = QDateTime::currentDateTimeUtc();
    if (!QDir().mkpath(job.outputFolder))
        throw Error(tr("The output folder %1 could not be made.").arg(job.outputFolder));

    // What the frames are, before anything is written.
    QByteArray rib;
    RibFrameIndex index;
    QStringList files;
    QList<int> available;
    if (job.sceneIsFolder) {
        files = folderScenes(job.scene);
        available = numbered(files.size());
    } else {
        rib = readScene(job.scene);
        index = IndexRibFrames(rib);
        available = index.numbers();
    }
    job.frames = request.selection.pick(available);
    if (job.frames.isEmpty())
        throw Error(tr("No frame of the scene is in the chosen range."),
                    tr("The scene's frames: %1 to %2.")
                        .arg(available.isEmpty() ? 0 : available.first())
                        .arg(available.isEmpty() ? 0 : available.last()));

    const QString root = request.jobRoot.isEmpty()
                             ? job.outputFolder + QStringLiteral("/lumenfold-jobs")
                             : request.jobRoot;
    job.folder = makeJobFolder(QDir(root).absolutePath(), job.name);
    // From here on an exception removes the job folder with all in it. The output folder and the
    // job root are not covered and stay.
    FolderGuard guard(job.folder);
    for (const QString& sub : {paths::ribFolder(job.folder), paths::statusFolder(job.folder),
                               paths::logFolder(job.folder)}) {
        if (!QDir().mkdir(sub))
            throw Error(tr("The job folder %1 could not be written.").arg(job.folder));
    }

    const bool framesOption = !profile.framesOption.isEmpty();
    QString fileArgument = job.scene;
    if (job.sceneIsFolder) {
        // A link per frame, so every frame's command has the same form.
        job.split = true;
        for (int n : std::as_const(job.frames)) {
            // Frame numbers start at 1 and the list at 0, so frame 3 links to files.at(2).
            const QString target = job.scene + u'/' + files.at(n - 1);
            if (!QFile::link(target, paths::frameRib(job.folder, n)))
                throw Error(tr("The job folder %1 could not be written.").arg(job.folder));
            const RibFrameIndex fileIndex = IndexRibFrames(readScene(target));
            // first() needs a list that is not empty; IndexRibFrames gives at least one frame,
            // even for a file without FrameBegin. Later frames in the same file do not count here.
            const QString picture =
                absolutePicture(job.outputFolder, fileIndex.frames.first().picture);
            if (!picture.isEmpty())
                job.pictures.insert(n, picture);
        }
    } else {
        // Only a file with several numbered blocks and a renderer without a frames option needs
        // cutting up. A file without FrameBegin is passed whole.
        job.split = !framesOption && index.framed;
        // The pointers lead into index.frames, so index must not change while this hash is used.
        QHash<int, const RibFrame*> byNumber;
        for (const RibFrame& f : index.frames)
            byNumber.insert(f.number, &f);
        for (int n : std::as_const(job.frames)) {
            // Each n must come from index, since value() gives a null pointer for an unknown
            // number and frame is dereferenced below.
            const RibFrame* frame = byNumber.value(n);
            if (job.split)
                WriteJobFile(paths::frameRib(job.folder, n), FrameRib(rib, index, *frame));
            const QString picture = absolutePicture(job.outputFolder, frame->picture);
            if (!picture.isEmpty())
                job.pictures.insert(n, picture);
        }
    }
    // The mark stands in for the frame number, so one command serves all frames of the job.
    if (job.split)
        fileArgument = paths::ribFolder(job.folder) + u'/' + kFrameMark + QStringLiteral(".rib");

    PlaceholderValues values;
    values.insert(QStringLiteral("file"), fileArgument);
    values.insert(QStringLiteral("folder"), QFileInfo(job.scene).absolutePath());
    values.insert(QStringLiteral("type"),
                  request.render.Type == kAsciiType ? QString() : request.render.Type);
    values.insert(QStringLiteral("samples"), request.render.Samples);
    values.insert(QStringLiteral("radiosity"), request.render.Radiosity);
    values.insert(QStringLiteral("resx"), request.render.ResX);
    values.insert(QStringLiteral("resy"), request.render.ResY);
    const auto [xs, ys] = PixelSamplesOf(request.render.Samples);
    values.insert(QStringLiteral("xsamples"), xs);
    values.insert(QStringLiteral("ysamples"), ys);
    // The preamble file is written only when the render command refers to it.
    if (profile.render.uses(QStringLiteral("preamble")))
        values.insert(QStringLiteral("preamble"),
                      WritePreamble(job.folder, PreambleText(request.render.ResX,
                                                             request.render.ResY, xs, ys)));
    const ToolCommand command = ExpandCommand(profile.render, request.toolDir, values);
    job.program = command.program;
    job.arguments = command.arguments;
    // First and last both become the frame mark, so each run renders a single frame out of the
    // whole scene. Split jobs skip this because their file argument already picks the frame.
    if (framesOption && !job.split) {
        QString option = profile.framesOption;
        option.replace(QStringLiteral("{first}"), kFrameMark);
        option.replace(QStringLiteral("{last}"), kFrameMark);
        job.arguments = SplitOptions(option) + job.arguments;
    }
    // The queue reads each running frame's per cent from its log.
    if (!profile.progressOptions.isEmpty() && !profile.progressPattern.isEmpty())
        job.arguments = SplitOptions(profile.progressOptions) + job.arguments;

    // The script is built from job, so program, arguments and pictures must be final by now.
    WriteJobFile(paths::script(job.folder), BatchScript(job).toUtf8());
    QFile::setPermissions(paths::script(job.folder), QFile::ReadOwner | QFile::WriteOwner |
                                                         QFile::ExeOwner | QFile::ReadGroup |
                                                         QFile::ExeGroup | QFile::ReadOther |
                                                         QFile::ExeOther);
    SaveManifest(job);
    // Must stay after the last step that can throw, or a failure would leave a half-made folder
    // behind.
    guard.keep();
    return job;
}

} // namespace lumenfold::farm
