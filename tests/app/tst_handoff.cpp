#include "Application.h"
#include "MainForm.h"
#include "RecordingDialogs.h"
#include "SettingsStore.h"
#include "SingleInstance.h"
#include "Startup.h"
#include "TestFiles.h"
#include "Wallpaper.h"
#include "WindowCaptions.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace lumenfold;
using namespace lumenfold::testsupport;

// A running instance in this process, and later starts of the real program handing files to it.
class TestHandOff : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    const QString m_program = QStringLiteral(LUMENFOLD_BINARY_DIR "/app/lumenfold");
    QStringList m_errors, m_openAnswers, m_openFilters;

    QString makeFile(const QString& name) {
        const QString path = m_dir.filePath(name);
        tryWriteAll(path, "WorldBegin\r\n");
        return path;
    }

private slots:
    void quickSecondStartsOpenEachFileOnce_data() {
        QTest::addColumn<int>("starts");
        QTest::addColumn<bool>("relative");
        QTest::newRow("one start") << 1 << false;
        QTest::newRow("three quick starts at once") << 3 << false;
        QTest::newRow("relative names from another folder") << 3 << true;
    }
    void quickSecondStartsOpenEachFileOnce() {
        QFETCH(int, starts);
        QFETCH(bool, relative);
        SingleInstance instance("lumenfold", singleInstanceRuntimeDir());
        QCOMPARE(instance.start(), SingleInstance::Role::First);
        TMainForm form(
            std::make_unique<RecordingDialogs>(&m_errors, &m_openAnswers, &m_openFilters));
        connectHandOff(instance, form);
        form.FormCreate(QString());
        form.show();

        QStringList expected;
        std::vector<std::unique_ptr<QProcess>> seconds;
        for (int i = 0; i < starts; ++i) {
            const QString name = QStringLiteral("h%1-%2.rib").arg(starts).arg(i);
            expected << makeFile(name);
            auto p = std::make_unique<QProcess>();
            p->setWorkingDirectory(m_dir.path());
            p->start(m_program, {relative ? name : expected.last()});
            seconds.push_back(std::move(p));
        }
        // Every later start ends by itself, without a window of its own.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(seconds.begin(), seconds.end(),
                        [](const auto& p) { return p->state() == QProcess::NotRunning; }),
            20000);
        for (const auto& p : seconds)
            QCOMPARE(p->exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(captions(form).size(), starts, 10000);
        // Longer than the settings check's interval: nothing opens a second time.
        QTest::qWait(3000);
        QStringList opened = captions(form);
        opened.sort();
        QCOMPARE(opened, expected);
        QCOMPARE(m_errors, QStringList{});
        SettingsStore store;
        QCOMPARE(store.ReadString("EnvVariables", "NeedToLoad", "?"), "No");
    }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TestHandOff test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_handoff.moc"
