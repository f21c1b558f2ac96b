// A lumenfold main window in a process of its own types into three documents (a new scene, a
// small file, a large file) and is killed with SIGKILL at a random moment; every edit it made
// more than a second before the kill must come back from its journals, in order, and nothing it
// did not type. LUMENFOLD_KILL_RUNS (default 3) and LUMENFOLD_KILL_LARGE_MB (default 8) set the
// count and the large file's size (LUMENFOLD_KILL_TYPIST the typist to run);
// scripts/journal-kill-runs runs 200 with 100 MB.
#include "JournalFolder.h"
#include "Recovery.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <ctime>
#include <map>

using namespace lumenfold::journal;

namespace {

// An edit as the typist reported it, with its time in nanoseconds on the clock that now() reads.
struct TypedEdit {
    qint64 time = 0;
    Edit edit;
};

// One document as the typist saw it: the text it started from and the edits in the order they were
// typed. Replaying the edits on the base gives each state the document went through.
struct Typed {
    QString name;
    QByteArray base;
    std::vector<TypedEdit> edits;
};

// The monotonic clock is common to the processes of a machine and does not jump when the date is
// set, so the typist's times can be compared with the moment of the kill.
qint64 now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// An unset variable, one that is not a number, and zero or a negative value all give the fallback.
int envInt(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// The typist's lines, as far as they are whole.
class TypistLog {
public:
    // The braces give three empty documents: an int does not convert to a Typed, so the 3 is taken
    // as the count.
    std::vector<Typed> docs{3};
    qsizetype edits = 0;
    bool ready = false;
    qint64 firstEdit = 0;
    qint64 lastEdit = 0;

    qint64 typedFor() const { return lastEdit - firstEdit; }

    // Output arrives in pieces that need not end at a line end. From "READY\nE 0" the first line
    // is parsed and "E 0" waits for the rest; a line cut off by the kill stays in m_pending and is
    // not counted.
    void feed(const QByteArray& bytes) {
        m_pending += bytes;
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            parse(m_pending.left(end));
            m_pending.remove(0, end + 1);
        }
    }

private:
    // Fields are split at single spaces, so a name must not contain one. "E 1 500 I 4 6162" means
    // that document 1 got "ab" at offset 4 at time 500; for a delete, the last field is a length
    // in place of hex bytes. Lines of another shape are skipped.
    void parse(const QByteArray& line) {
        const QList<QByteArray> f = line.split(' ');
        if (f.value(0) == "READY") {
            ready = true;
        } else if (f.value(0) == "BASE" && f.size() == 4) {
            Typed& doc = docs.at(f[1].toUInt());
            doc.name = QString::fromUtf8(f[2]);
            // "-" leaves the base empty. The test does not need the large file's text from the
            // typist, as it has that in m_largeText.
            if (f[3] != "-")
                doc.base = QByteArray::fromHex(f[3]);
        } else if (f.value(0) == "E" && f.size() == 6) {
            TypedEdit typed;
            typed.time = f[2].toLongLong();
            lastEdit = typed.time;
            // Zero means that no edit has been seen yet.
            if (!firstEdit)
                firstEdit = typed.time;
            typed.edit.position = f[4].toLongLong();
            if (f[3] == "I") {
                typed.edit.kind = Edit::Kind::Insert;
                typed.edit.bytes = QByteArray::fromHex(f[5]);
            } else {
                typed.edit.kind = Edit::Kind::Delete;
                typed.edit.length = f[5].toLongLong();
            }
            docs.at(f[1].toUInt()).edits.push_back(std::move(typed));
            ++edits;
        }
    }
    QByteArray m_pending;
};

// With LUMENFOLD_KILL_DUMP naming a folder, what a failed run leaves there: the journals, the
// recovered text and the edits as typed.
void dumpFailure(const QString& folder, const Typed& typed, const QByteArray& base,
                 const RecoveredDocument& doc) {
    const QString dump = qEnvironmentVariable("LUMENFOLD_KILL_DUMP");
    if (dump.isEmpty())
        return;
    QDir().mkpath(dump);
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        QFile::copy(QDir(folder).filePath(name), dump + QLatin1Char('/') + name);
    QFile recovered(dump + QStringLiteral("/recovered"));
    if (recovered.open(QIODevice::WriteOnly))
        recovered.write(doc.text);
    QFile start(dump + QStringLiteral("/base"));
    if (start.open(QIODevice::WriteOnly))
        start.write(base);
    QFile log(dump + QStringLiteral("/edits"));
    if (log.open(QIODevice::WriteOnly))
        for (const TypedEdit& t : typed.edits)
            log.write(QByteArray::number(t.time) +
                      (t.edit.kind == Edit::Kind::Insert ? " I " : " D ") +
                      QByteArray::number(t.edit.position) + ' ' +
                      (t.edit.kind == Edit::Kind::Insert ? t.edit.bytes.toHex()
                                                         : QByteArray::number(t.edit.length)) +
                      '\n');
}

} // namespace

class TestJournalKill : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyEditOlderThanASecondIsRecovered();

private:
    // The scene files are shared by all runs, while each run has a state folder of its own.
    QTemporaryDir m_dir;
    QString m_small;
    QString m_large;
    QByteArray m_largeText;
};

void TestJournalKill::initTestCase() {
    m_small = m_dir.filePath(QStringLiteral("small.rib"));
    m_large = m_dir.filePath(QStringLiteral("large.rib"));
    QFile small(m_small);
    QVERIFY(small.open(QIODevice::WriteOnly));
    small.write("##RenderMan RIB-Structure 1.1\r\nWorldBegin\r\nSphere 1 -1 1 360\r\nWorldEnd\r\n");
    small.close();
    const qint64 largeBytes = qint64(envInt("LUMENFOLD_KILL_LARGE_MB", 8)) * 1024 * 1024;
    const QByteArray line = "Translate 0 0 5 Sphere 1 -1 1 360 Color [ 0.5 0.25 1 ]\r\n";
    // The loop can pass the wanted size by less than one line, so room for one more line avoids a
    // new allocation.
    m_largeText.reserve(largeBytes + line.size());
    while (m_largeText.size() < largeBytes)
        m_largeText += line;
    QFile large(m_large);
    QVERIFY(large.open(QIODevice::WriteOnly));
    QCOMPARE(large.write(m_largeText), m_largeText.size());
}

void TestJournalKill::everyEditOlderThanASecondIsRecovered() {
    const int runs = envInt("LUMENFOLD_KILL_RUNS", 3);
    // With a fixed seed the typing times and the typist's seeds are drawn alike in each run of the
    // test, though the exact moment of the kill still varies.
    QRandomGenerator random(envInt("LUMENFOLD_KILL_SEED", 20270104));
    qsizetype recoveredEdits = 0, lateEdits = 0;
    qint64 oldestLate = 0; // the age at the kill of the oldest edit not yet on disk
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir state;
        // This has to be the folder that the typist derives from XDG_STATE_HOME; with any other
        // path, the wait for a journal in the first run would time out.
        const QString folder = state.filePath(QStringLiteral("Brackenvale/lumenfold/journal"));
        QProcess typist;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_STATE_HOME"), state.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), state.filePath(QStringLiteral("config")));
        // The typist opens a real main window, and the offscreen platform lets it do so without a
        // display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        typist.setProcessEnvironment(env);
        typist.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        TypistLog log;
        connect(&typist, &QProcess::readyReadStandardOutput, this,
                [&] { log.feed(typist.readAllStandardOutput()); });
        typist.start(qEnvironmentVariable("LUMENFOLD_KILL_TYPIST", QStringLiteral(JOURNAL_TYPIST)),
                     {m_small, m_large, QString::number(random.generate())});
        QVERIFY(typist.waitForStarted());
        // Killed at a random moment: once it has typed for 50 ms to 3 s.
        const qint64 typeFor = 50000000 + qint64(random.bounded(2950)) * 1000000;
        // The time is measured between the typist's own edits, so a slow start does not count. The
        // wait also ends when the typist stops by itself, which the next check then reports.
        QTRY_VERIFY_WITH_TIMEOUT(log.typedFor() >= typeFor || typist.state() != QProcess::Running,
                                 120000);
        QCOMPARE(typist.state(), QProcess::Running);
        if (run == 0) {
            // A second running copy never takes the journals of one that runs.
            QTRY_VERIFY(!QDir(folder).entryList({QStringLiteral("*.journal")}).isEmpty());
            QVERIFY(RecoveryScan::scan(folder).empty());
            QVERIFY(!QDir(folder).entryList({QStringLiteral("*.journal")}).isEmpty());
        }
        // Taken before the signal is sent, so an edit that is a second older than this is at least
        // that old when the process dies.
        const qint64 killed = now();
        ::kill(pid_t(typist.processId()), SIGKILL);
        QVERIFY(typist.waitForFinished());
        // Takes what was still in the pipe, so the last edits reported before the kill are known
        // too.
        log.feed(typist.readAllStandardOutput());
        QVERIFY(log.ready);

        std::vector<RecoveredDocument> found = RecoveryScan::scan(folder);
        qsizetype runRecovered = 0;
        // The map points into found, which must not change while the map is in use.
        std::map<QString, RecoveredDocument*> byName;
        for (RecoveredDocument& doc : found)
            byName[doc.name()] = &doc;
        for (size_t d = 0; d < 3; ++d) {
            Typed& typed = log.docs[d];
            const QByteArray base = d == 2 ? m_largeText : typed.base;
            // With edits at 1.0, 2.5 and 3.2 s and the kill at 4.0 s, the border is 3.0 s and old
            // becomes 2. The count stops at the first newer edit, so it relies on the times being
            // in order.
            qsizetype old = 0; // edits made more than a second before the kill
            while (old < qsizetype(typed.edits.size()) &&
                   typed.edits[size_t(old)].time <= killed - 1000000000)
                ++old;
            const auto it = byName.find(typed.name);
            // A document without a journal is acceptable only if none of its edits are older than
            // a second.
            if (it == byName.end()) {
                QVERIFY2(old == 0, qPrintable(QStringLiteral("run %1: %2 lost %3 edits")
                                                  .arg(run)
                                                  .arg(typed.name)
                                                  .arg(old)));
                continue;
            }
            const RecoveredDocument& doc = *it->second;
            QCOMPARE(int(doc.outcome), int(RecoveredDocument::Outcome::Text));
            QVERIFY2(doc.note.isEmpty(), qPrintable(doc.note));
            // The recovered text is the document after the first k edits, k >= old.
            QByteArray text = base;
            std::vector<Edit> edits;
            for (const TypedEdit& t : typed.edits)
                edits.push_back(t.edit);
            std::vector<Edit> first(edits.begin(), edits.begin() + old);
            // The old edits are applied without comparing, since a text that lacks one of them is
            // a failure.
            QVERIFY(applyEdits(text, first));
            qsizetype k = old;
            // Adds one edit at a time until the text matches. With 50 edits, 40 of them old, a
            // match at k = 47 means 47 recovered and 3 late. The first match counts, so k is the
            // smallest number of edits that explains the text.
            for (;; ++k) {
                if (text.size() == doc.text.size() && text == doc.text)
                    break;
                if (k == qsizetype(edits.size())) {
                    dumpFailure(folder, typed, base, doc);
                    // Says whether the journal was late (the text after fewer edits) or wrong.
                    QByteArray earlier = base;
                    // Replays from the base again, this time through the old edits, to see whether
                    // the journal stopped at an earlier state. Edit j is then the first one
                    // missing, and its age is printed.
                    for (qsizetype j = 0; j < old; ++j) {
                        if (earlier == doc.text)
                            qWarning("run %d: %s holds the first %lld edits; the next was made "
                                     "%lld ms before the kill",
                                     run, qPrintable(typed.name), qlonglong(j),
                                     qlonglong((killed - typed.edits[size_t(j)].time) / 1000000));
                        applyEdits(earlier, {edits[size_t(j)]});
                    }
                }
                QVERIFY2(k < qsizetype(edits.size()),
                         qPrintable(QStringLiteral("run %1: %2 recovered text that was never "
                                                   "typed, or lost edits older than a second "
                                                   "(%3 of %4 old)")
                                        .arg(run)
                                        .arg(typed.name)
                                        .arg(old)
                                        .arg(edits.size())));
                QVERIFY(applyEdits(text, {edits[size_t(k)]}));
            }
            recoveredEdits += k;
            lateEdits += qsizetype(edits.size()) - k;
            // Edit k is the first that did not reach the disk, so its age shows how far the
            // journal lagged; the largest over all documents and runs is kept.
            if (k < qsizetype(edits.size()))
                oldestLate = std::max(oldestLate, killed - typed.edits[size_t(k)].time);
            runRecovered += k;
        }
        qInfo("run %d: killed after %.2f s of typing, %lld edits recovered", run,
              double(log.typedFor()) / 1e9, qlonglong(runRecovered));
    }
    // The ages are kept in nanoseconds and divided by a million here to print milliseconds.
    qInfo("%d runs: %lld edits recovered, %lld edits of the last second not yet on disk (the "
          "oldest %lld ms old)",
          runs, qlonglong(recoveredEdits), qlonglong(lateEdits), qlonglong(oldestLate / 1000000));
}

QTEST_GUILESS_MAIN(TestJournalKill)
#include "tst_journal_kill.moc"
