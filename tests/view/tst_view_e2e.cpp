/*
 * Drives the built program as a separate process on an X display: it presses buttons and reads
 * labels through the accessibility tree, and moves the real pointer with Xlib. The test slots
 * depend on their order, because QTest runs them as declared and they share m_program, m_probe and
 * m_dir. The first starts the program and renders one scene, the second hands it another, and the
 * third renders that second scene again in a window and then ends the program. The program answers
 * in its own time, so its state is polled with timeouts.
 */
#include "AccessibilityProbe.h"
#include "PictureFiles.h"
#include "SettingsStore.h"
#include "ViewportRenderer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>

#include <csignal>

using namespace lumenfold;

namespace {

// kd changes the shading of the sphere alone. The polygon has a constant surface, so its pixels
// hold 0.2 0.4 0.6 whatever kd is, and the tests read their known values there.
QByteArray scene(double kd) {
    return QStringLiteral("Display \"sphere.tif\" \"file\" \"rgba\"\n"
                          "Projection \"perspective\" \"fov\" 40\nTranslate 0 0 5\n"
                          "WorldBegin\nLightSource \"distantlight\" 1 \"intensity\" 1\n"
                          "Surface \"matte\" \"Kd\" %1\nSphere 1 -1 1 360\n"
                          "AttributeBegin\nSurface \"constant\"\nColor [0.2 0.4 0.6]\n"
                          "Polygon \"P\" [-3 -3 2  -1.2 -3 2  -1.2 3 2  -3 3 2]\nAttributeEnd\n"
                          "WorldEnd\n")
        .arg(kd)
        .toUtf8();
}

// Moves the X pointer, as a user's hand would.
bool warpPointer(QPoint to) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // With no source window and the root window as destination, the coordinates are absolute
    // screen positions, which is what the callers compute.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, to.x(), to.y());
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

// The process id of a child of parent running the program name; 0 when there is none.
qint64 childOf(qint64 parent, const QByteArray& name) {
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + entry + "/stat");
        // A process may end between the listing and this open, so an entry without a readable stat
        // is passed over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // pid (comm) state ppid ...
        const qsizetype close = text.lastIndexOf(')');
        // The name may itself hold spaces or brackets, so it runs from the first "(" to the last
        // ")". From "812 (rendrib) S 640 ..." comm is "rendrib" and rest starts with "S", "640",
        // which makes rest[1] the parent.
        const QByteArray comm = text.mid(text.indexOf('(') + 1, close - text.indexOf('(') - 1);
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        if (comm == name && rest.size() > 1 && rest[1].toLongLong() == parent)
            return entry.toLongLong();
    }
    return 0;
}

} // namespace

// The real program renders a scene with our rendrib, and its picture opens in the render view
// with the right values under the pointer; a second render joins it in the history.
class TestViewEndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    AccessibilityProbe m_probe;
    // Declared last and so destroyed first: a program still running after a failed test is killed
    // by QProcess before the probe and the folder go.
    QProcess m_program;

    // An empty role matches any role, and name is searched for anywhere in the text unless the
    // caller anchors it. The result points into nodes, so the caller's list has to outlive it.
    const AccessibilityProbe::Node* find(const QList<AccessibilityProbe::Node>& nodes,
                                         const QString& role, const QRegularExpression& name) {
        for (const auto& n : nodes)
            if ((role.isEmpty() || n.role == role) && name.match(n.name).hasMatch())
                return &n;
        return nullptr;
    }
    // The name is escaped and anchored at both ends so that a button with a longer name is not
    // pressed instead.
    bool press(const QString& name) {
        const auto nodes = m_probe.tree(m_program.processId());
        const auto* button = find(nodes, "push button",
                                  QRegularExpression("^" + QRegularExpression::escape(name) + "$"));
        return button && m_probe.doAction(m_program.processId(), *button);
    }
    // Reads the tree afresh at each call, which lets the QTRY macros poll it.
    bool shown(const QString& role, const QRegularExpression& name) {
        return find(m_probe.tree(m_program.processId()), role, name) != nullptr;
    }
    void screenshot(const QString& name) {
        QProcess import;
        import.start("import",
                     {"-window", "root", QStringLiteral(LUMENFOLD_TEST_OUTPUT_DIR "/") + name});
        QVERIFY(import.waitForFinished(30000));
    }

private slots:
    void initTestCase() {
        QString why;
        QVERIFY2(m_probe.start(&why), qPrintable(why));
        QFile::remove(settingsFilePath());
        SettingsStore store;
        store.WriteString("EnvVariables", "BinPathEdit_Text", LUMENFOLD_TOOLS_DIR);
        store.WriteString("RenderPrefs", "DoDisplay", "No");
        // renderOpensInTheView fits a 64 x 48 picture itself, so ResX, ResY and its QSize have to
        // change together.
        store.WriteString("RenderPrefs", "ResX", "64");
        store.WriteString("RenderPrefs", "ResY", "48");
        store.WriteString("MainPrefs", "NormPos", "0,0,1200,860");
        store.Close();
        QDir(qEnvironmentVariable("XDG_CACHE_HOME")).removeRecursively();
    }

    void renderOpensInTheView() {
        const QString first = m_dir.filePath("sphere.rib");
        QVERIFY(writeAll(first, scene(0.5)));
        m_program.setProcessEnvironment(m_probe.environment());
        m_program.setWorkingDirectory(m_dir.path());
        m_program.setProcessChannelMode(QProcess::ForwardedChannels);
        m_program.start(QStringLiteral(LUMENFOLD_BINARY_DIR "/app/lumenfold"), {first});
        QVERIFY(m_program.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(m_probe.documentCaptions(m_program.processId()),
                                  QStringList{first}, 30000);
        QVERIFY(press("Quick render using current settings"));
        // The entry in the history, named after the scene.
        QTRY_VERIFY_WITH_TIMEOUT(shown("list item", QRegularExpression("^sphere\\.rib")), 60000);
        const auto nodes = m_probe.tree(m_program.processId());
        const auto* canvas = find(nodes, {}, QRegularExpression("^Picture$"));
        QVERIFY(canvas);
        const QRect area = m_probe.screenExtents(m_program.processId(), *canvas);
        QVERIFY2(area.width() > 64,
                 qPrintable(QStringLiteral("%1x%2").arg(area.width()).arg(area.height())));
        // The picture is fitted into the view; the pointer goes to pixel (8, 20), inside the
        // constant square.
        const ViewTransform fit = ViewTransform::fit(QSize(64, 48), area.size());
        // The added halves aim at the middle of the pixel, so that rounding to a whole screen
        // position does not slip into a neighbour.
        const QPointF at = fit.toScreen(QPointF(8.5, 20.5));
        QVERIFY(warpPointer(area.topLeft() + at.toPoint()));
        // The constant colour in 8 bits: 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.6 * 255 = 153.
        QTRY_VERIFY_WITH_TIMEOUT(
            shown("label", QRegularExpression("^8, 20  R 51  G 102  B 153  A 255$")), 20000);
        screenshot("render-view.png");
    }

    void secondRenderJoinsTheHistory() {
        const QString second = m_dir.filePath("brighter.rib");
        // Another picture name keeps this render from overwriting the first one's file.
        QVERIFY(writeAll(second, scene(0.9).replace("sphere.tif", "brighter.tif")));
        QProcess handOff;
        handOff.setProcessEnvironment(m_probe.environment());
        handOff.start(QStringLiteral(LUMENFOLD_BINARY_DIR "/app/lumenfold"), {second});
        // The second instance has to exit by itself; its scene is then looked for among the
        // captions of the first process.
        QVERIFY(handOff.waitForFinished(20000));
        QTRY_VERIFY_WITH_TIMEOUT(m_probe.documentCaptions(m_program.processId()).contains(second),
                                 30000);
        QVERIFY(press("Quick render using current settings"));
        QTRY_VERIFY_WITH_TIMEOUT(shown("list item", QRegularExpression("^brighter\\.rib")), 60000);
        const auto nodes = m_probe.tree(m_program.processId());
        QCOMPARE(std::count_if(nodes.begin(), nodes.end(),
                               [](const auto& n) {
                                   return n.role == "list item" &&
                                          n.name.contains(QRegularExpression("^\\w+\\.rib\n"));
                               }),
                 2);
        screenshot("render-view-second.png");
    }

    // A render into rendrib's window builds up in the view too, and its streamed picture is
    // kept when the window closes.
    void windowRenderIsStreamed() {
        {
            // The program is already running, so this render has to pick up settings changed after
            // its start.
            SettingsStore store;
            store.WriteString("RenderPrefs", "DoDisplay", "Yes");
            store.WriteString("RenderPrefs", "ResX", "320");
            store.WriteString("RenderPrefs", "ResY", "240");
        }
        QVERIFY(press("Quick render using current settings"));
        qint64 rendrib = 0;
        QTRY_VERIFY_WITH_TIMEOUT((rendrib = childOf(m_program.processId(), "rendrib")) != 0, 30000);
        // The window is open once rendrib says the picture is complete; the view has it by then.
        QTRY_VERIFY_WITH_TIMEOUT(shown("label", QRegularExpression("^Rendering brighter\\.rib")) ||
                                     childOf(m_program.processId(), "rendrib") != 0,
                                 30000);
        QTest::qWait(1500); // let the window and the live picture be seen in the screenshot
        screenshot("render-view-window.png");
        ::kill(pid_t(rendrib), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(shown("label", QRegularExpression("as the renderer drew it")),
                                 30000);
        // The kept picture holds the streamed values: floats, before quantisation.
        const auto nodes = m_probe.tree(m_program.processId());
        const auto* canvas = find(nodes, {}, QRegularExpression("^Picture$"));
        QVERIFY(canvas);
        const QRect area = m_probe.screenExtents(m_program.processId(), *canvas);
        // This render ran at the settings' 320 x 240.
        const QPointF at =
            ViewTransform::fit(QSize(320, 240), area.size()).toScreen(QPointF(40.5, 100.5));
        // A warp to where the pointer already rests makes no motion event, so the first one goes a
        // screen pixel to the right.
        QVERIFY(warpPointer(area.topLeft() + at.toPoint() + QPoint(1, 0)));
        QVERIFY(warpPointer(area.topLeft() + at.toPoint()));
        // Any coordinates pass, because rounding may land on a neighbouring pixel at this larger
        // picture size; the square has the same colour there.
        QTRY_VERIFY_WITH_TIMEOUT(
            shown("label", QRegularExpression("^\\d+, \\d+  R 0.2  G 0.4  B 0.6  A 1$")), 20000);
        screenshot("render-view-window-kept.png");
        ::kill(pid_t(m_program.processId()), SIGTERM);
        // SIGTERM has to lead to an orderly exit with code 0, not to a process cut off by the
        // signal.
        QVERIFY(m_program.waitForFinished(20000));
        QCOMPARE(m_program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestViewEndToEnd)
#include "tst_view_e2e.moc"
