#include "PrivateTempFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace lumenfold;

namespace {

// A copy in a process of its own: started, its folder's path read from its first line.
struct Copy {
    QProcess process;
    QString folder;
    explicit Copy(const QString& mode, const QString& tmp) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("TEMP");
        env.insert("TMPDIR", tmp);
        process.setProcessEnvironment(env);
        process.start(RUNFOLDER_HELPER, {mode});
    }
    bool readFolder() {
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(30000))
                return false;
        }
        folder = QString::fromLocal8Bit(process.readLine()).trimmed();
        return !folder.isEmpty();
    }
    ~Copy() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(30000);
        }
    }
};

} // namespace

class TestRunTempFolder : public QObject {
    Q_OBJECT

private slots:
    // Two running copies never share a folder; each goes with its copy, and one left by a copy
    // that was killed goes at the next start, while a running copy's stays.
    void copiesOfTheirOwn_data() {
        QTest::addColumn<QString>("other"); // how the other copy ends before this one starts
        QTest::newRow("the other still runs: both folders, apart") << "runs";
        QTest::newRow("the other ended: its folder is gone") << "exit";
        QTest::newRow("the other was killed: its folder goes at this start") << "killed";
    }
    void copiesOfTheirOwn() {
        QFETCH(QString, other);
        QTemporaryDir tmp;
        Copy copy(other == "exit" ? "exit" : "hold", tmp.path());
        QVERIFY(copy.readFolder());
        QVERIFY(PrivateTempFolder::isPrivate(copy.folder));
        QVERIFY(QFile(QDir(copy.folder).filePath("shadinfo")).open(QIODevice::WriteOnly));
        if (other == "exit") {
            copy.process.closeWriteChannel();
            QVERIFY(copy.process.waitForFinished(30000));
            QCOMPARE(copy.process.exitCode(), 0);
            QVERIFY(!QFileInfo::exists(copy.folder));
        } else if (other == "killed") {
            copy.process.kill();
            QVERIFY(copy.process.waitForFinished(30000));
            QVERIFY(QFileInfo::exists(copy.folder)); // left behind by the dead copy
        }
        const PrivateTempFolder user(tmp.path());
        QString mine;
        {
            RunTempFolder folder(user);
            mine = folder.path();
            QVERIFY(PrivateTempFolder::isPrivate(mine));
            QCOMPARE(QFileInfo(mine).absolutePath(), user.path());
            QVERIFY(mine != copy.folder);
            QCOMPARE(QFileInfo::exists(copy.folder), other == "runs");
            QCOMPARE(folder.folder().filePath("shadinfo"), mine + "/shadinfo");
        }
        QVERIFY(!QFileInfo::exists(mine));
    }
};

QTEST_GUILESS_MAIN(TestRunTempFolder)
#include "tst_runtempfolder.moc"
