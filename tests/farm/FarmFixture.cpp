/*
 * Gives a farm test a temporary directory with a scene folder and a record folder, and a FarmQueue
 * built from an environment that names the record folder and the rendrib program. A test writes an
 * animation, turns its path into a request and submits it, then polls the queue's frame counts or
 * reads the files left in the record folder. Tests that change the environment call restartQueue()
 * before they submit, so that a queue is built with the changed variables.
 */
#include "FarmFixture.h"

#include "ToolchainProfile.h"

#include <QTest>

using namespace lumenfold;
using namespace lumenfold::farm;

FarmFixture::FarmFixture(FarmKind k, const QString& sceneFolderName)
    : kind(k) {
    root = m_dir.filePath(sceneFolderName);
    record = m_dir.filePath("record");
    QDir().mkpath(root);
    QDir().mkpath(record);
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert("FARM_TEST_RECORD", record);
    environment.insert("FARM_TEST_RENDRIB", LUMENFOLD_TOOLS_DIR "/rendrib");
    m_queue = std::make_unique<FarmQueue>(environment);
    m_queue->setPollInterval(200);
}

QString FarmFixture::writeAnimation(const QString& fileName, int frames) {
    QByteArray rib = "##RenderMan RIB\nFormat 48 36 1\nProjection \"perspective\" \"fov\" 40\n";
    for (int n = 1; n <= frames; ++n) {
        // The picture number is padded to two digits, so frame 3 writes frame03.tif. The sphere
        // moves by 0.1 a frame: with 3 frames, 3 / 2 is 1, and x runs 0, 0.1, 0.2.
        rib += QStringLiteral("FrameBegin %1\nDisplay \"frame%2.tif\" \"file\" \"rgba\"\n"
                              "WorldBegin\nTranslate %3 0 5\nSphere 1 -1 1 360\nWorldEnd\n"
                              "FrameEnd\n")
                   .arg(n)
                   .arg(n, 2, 10, QChar(u'0'))
                   .arg((n - frames / 2) * 0.1)
                   .toUtf8();
    }
    const QString path = root + u'/' + fileName;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(rib) != rib.size())
        qFatal("the test scene cannot be written");
    return path;
}

SubmitRequest FarmFixture::request(const QString& scene) const {
    SubmitRequest r;
    r.scene = scene;
    r.options.kind = kind;
    r.options.slurmConf = qEnvironmentVariable("SLURM_CONF");
    r.toolchain = "bmrt";
    r.toolDir = LUMENFOLD_SOURCE_DIR "/tests/farm/fixtures";
    r.render.ResX = "48";
    r.render.ResY = "36";
    return r;
}

int FarmFixture::submit(const SubmitRequest& request) {
    const ToolchainProfile& profile =
        ToolchainCatalog::builtIn().profileOrDefault(request.toolchain);
    return m_queue->add(PrepareJob(request, profile));
}

void FarmFixture::restartQueue() {
    // The old queue is destroyed before the new one is built, so the two never exist together.
    // References taken from queue() earlier dangle after this, so a pane has to be made
    // afterwards.
    m_queue.reset();
    m_queue = std::make_unique<FarmQueue>(environment);
    m_queue->setPollInterval(200);
}

void FarmFixture::openGate() {
    // Creating the empty file is the signal. The environment must already hold its path in
    // FARM_TEST_GATE.
    QFile gate(environment.value("FARM_TEST_GATE"));
    if (!gate.open(QIODevice::WriteOnly))
        qFatal("the gate cannot be opened");
}

bool FarmFixture::waiting(int frame) const {
    return QFile::exists(record + QStringLiteral("/waiting-%1").arg(frame));
}

QStringList FarmFixture::recordedArguments(int frame) const {
    QFile f(record + QStringLiteral("/argv-%1").arg(frame));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray& a : f.readAll().split('\0'))
        out.append(QString::fromUtf8(a));
    // Each argument ends with a NUL, so "a\0b\0" splits into "a", "b" and an empty piece that is
    // no argument.
    out.removeLast(); // after the last NUL
    return out;
}

int FarmFixture::stateCount(int index, FrameState state) const {
    return m_queue->submissions().at(index).count(state);
}

bool FarmFixture::allFinal(int index) const {
    const Submission& s = m_queue->submissions().at(index);
    // A submission without frames counts as final too.
    return s.count(FrameState::Pending) + s.count(FrameState::Running) == 0;
}
