#include "AccessibilityProbe.h"
#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace lumenfold;

// The real program under a virtual X server: what a start opens, how a second start hands its
// file over, and what the settings file holds after the program ends.
class TestEndToEnd : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_files;
    const QString m_program = QStringLiteral(LUMENFOLD_BINARY_DIR "/app/lumenfold");

    QString makeFile(const QString& name, const QByteArray& content = "##RenderMan RIB\r\n") {
        const QString path = m_files.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
        return path;
    }
    static QString needToLoad() {
        SettingsStore store;
        return store.ReadString("EnvVariables", "NeedToLoad", "<missing>");
    }
    static QString socketPath() {
        return QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath("lumenfold.socket");
    }
    // Starts the program and waits until it listens for later starts.
    void startFirst(QProcess& p, const QStringList& args) {
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(m_program, args);
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socketPath()), 20000);
        // The main window writes NeedToLoad once it exists (and handles SIGTERM from then on).
        QTRY_VERIFY_WITH_TIMEOUT(needToLoad() != QStringLiteral("<missing>"), 20000);
    }
    // Ends the program the way a desktop asks it to: SIGTERM, a normal close.
    static void closeProgram(QProcess& p) {
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }
    int runSecond(const QStringList& args, QByteArray* out = nullptr) {
        QProcess second;
        second.start(m_program, args);
        if (!second.waitForFinished(20000)) {
            second.kill();
            second.waitForFinished();
            return -1;
        }
        if (out)
            *out = second.readAllStandardOutput();
        return second.exitCode();
    }

private slots:
    void init() { QFile::remove(settingsFilePath()); }

    void informationWithoutAWindow_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("answer");
        QTest::newRow("version") << "--version"
                                 << "lumenfold 0.6\n";
        QTest::newRow("help") << "--help"
                              << "Usage:";
    }
    void informationWithoutAWindow() {
        QFETCH(QString, option);
        QFETCH(QString, answer);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY"); // no window system at all: it must not need one
        p.setProcessEnvironment(env);
        p.start(m_program, {option});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(QString::fromLocal8Bit(p.readAllStandardOutput()).startsWith(answer),
                 qPrintable(option));
        QVERIFY(!QFile::exists(settingsFilePath()));
    }

    void startWithoutArgumentOpensNothing() {
        {
            SettingsStore store;
            store.WriteString("MRU Items", "F0", "/s/old.rib");
        }
        AccessibilityProbe probe;
        QString why;
        QVERIFY2(probe.start(&why), qPrintable(why));
        QProcess p;
        p.setProcessEnvironment(probe.environment());
        startFirst(p, {});
        const auto documentsPaneShown = [&] {
            const auto nodes = probe.tree(p.processId());
            return std::any_of(nodes.begin(), nodes.end(),
                               [](const auto& n) { return n.name == "Documents"; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(documentsPaneShown(), 20000);
        QCOMPARE(needToLoad(), QString());
        // A second start without argument activates the running one, which opens nothing.
        QCOMPARE(runSecond({}), 0);
        QTest::qWait(2500); // past the low-rate check
        QCOMPARE(probe.documentCaptions(p.processId()), QStringList{});
        QCOMPARE(needToLoad(), QString());
        closeProgram(p);
        SettingsStore store;
        QCOMPARE(store.ReadSectionValues("MRU Items"), QStringList{"/s/old.rib"});
        QCOMPARE(store.ReadString("MainPrefs", "Toolbar971_DockedTo", "?"), "Dock971");
        QCOMPARE(store.ReadString("MainPrefs", "render_DockedTo", "?"), "Dock971");
        QCOMPARE(store.ReadString("MainPrefs", "ShaderToolbar_DockedTo", "?"), "Dock971");
        QCOMPARE(store.ReadString("MainPrefs", "MDIWallpaper1_Mode", "?"), "wpTile");
        QVERIFY(store.ReadString("MainPrefs", "ShowCmd", "") != "");
        QVERIFY(!QFile::exists(socketPath()));
    }

    void startWithFileOpensIt() {
        const QString a = makeFile("a.rib");
        QProcess p;
        startFirst(p, {a});
        QTRY_COMPARE_WITH_TIMEOUT(needToLoad(), QString("No"), 20000);
        closeProgram(p);
        SettingsStore store;
        QCOMPARE(store.ReadString("EnvVariables", "NeedToLoad", "?"), "No");
        // The document was open and active at exit, so it entered the recent files.
        QCOMPARE(store.ReadSectionValues("MRU Items"), QStringList{a});
        QCOMPARE(store.ReadString("MainPrefs", "MDIWallpaper1_Mode", "?"), "wpTile");
        QVERIFY(!store.ReadString("MainPrefs", "NormPos", "").isEmpty());
    }

    // Under a file size limit a save must fail with its message, not end the program (SIGXFSZ).
    void fileSizeLimitSignalIsIgnored() {
        QProcess p;
        startFirst(p, {});
        QFile status(QStringLiteral("/proc/%1/status").arg(p.processId()));
        QVERIFY(status.open(QIODevice::ReadOnly));
        quint64 ignored = 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("SigIgn:"))
                ignored = line.mid(7).trimmed().toULongLong(nullptr, 16);
        }
        QVERIFY(ignored & (quint64(1) << (SIGXFSZ - 1)));
        closeProgram(p);
    }

    void secondStartHandsItsFileOver() {
        const QString a = makeFile("a.rib");
        const QString b = makeFile("b with blank.rib");
        {
            SettingsStore store;
            store.WriteString("MRU Items", "F0", "/s/old.rib");
        }
        QProcess p;
        startFirst(p, {a});
        QTRY_COMPARE_WITH_TIMEOUT(needToLoad(), QString("No"), 20000);
        // Given as a name relative to the second start's folder.
        QProcess second;
        second.setWorkingDirectory(m_files.path());
        second.start(m_program, {"b with blank.rib"});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(needToLoad(), QString("No"), 20000);
        QVERIFY(p.state() == QProcess::Running);
        closeProgram(p);
        SettingsStore store;
        // b's window was the newest, hence the active one at exit.
        QCOMPARE(store.ReadSectionValues("MRU Items"), (QStringList{"/s/old.rib", b}));
    }

    void quickSecondStartsEachOpenTheirFileOnce() {
        // Read through the accessibility interface, as a screen reader sees the windows.
        AccessibilityProbe probe;
        QString why;
        QVERIFY2(probe.start(&why), qPrintable(why));
        const QString a = makeFile("a.rib");
        QProcess p;
        p.setProcessEnvironment(probe.environment());
        startFirst(p, {a});
        QTRY_COMPARE_WITH_TIMEOUT(probe.documentCaptions(p.processId()), QStringList{a}, 20000);
        const QList<AccessibilityProbe::Node> nodes = probe.tree(p.processId());
        const auto named = [&](const QString& role, const QString& name) {
            return std::any_of(nodes.begin(), nodes.end(),
                               [&](const auto& n) { return n.role == role && n.name == name; });
        };
        QVERIFY(named("push button", "Quick render using current settings"));
        QVERIFY(named("push button", "Find"));
        QVERIFY(named("text", "Text to search for"));
        QVERIFY(named("check box", "CaSe"));

        QStringList files{a};
        std::vector<std::unique_ptr<QProcess>> seconds;
        for (const char* name : {"b.rib", "c.sl", "d.rib"}) {
            files << makeFile(name);
            auto second = std::make_unique<QProcess>();
            second->setProcessEnvironment(probe.environment());
            second->start(m_program, {files.last()});
            seconds.push_back(std::move(second));
        }
        for (const auto& second : seconds) {
            QVERIFY(second->waitForFinished(20000));
            QCOMPARE(second->exitCode(), 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(probe.documentCaptions(p.processId()).size(), 4, 20000);
        // Longer than the low-rate check: nothing opens twice.
        QTest::qWait(3000);
        QStringList shown = probe.documentCaptions(p.processId());
        shown.sort();
        files.sort();
        QCOMPARE(shown, files);
        QVERIFY(p.state() == QProcess::Running);
        closeProgram(p);
        QCOMPARE(needToLoad(), QString("No"));
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
