/*
 * Exercises the journal's writer and its recovery directly, without a window. The usual course is
 * to make a Folder, open a journal in it with a JournalWriter, send edits as byte offsets, and
 * compare the recovered text with one worked out by hand. RecoveryScan::scan skips a journal whose
 * writer is alive, so tests that scan for a result let the writer's block end first; tests that
 * keep the writer pass the file's bytes to RecoveryScan::read after a flush. A flush also ends a
 * batch, and edits within a batch can be merged into one record, so the placing of the flushes
 * decides how many records there are.
 */
#include "JournalFolder.h"
#include "JournalRecord.h"
#include "JournalWriter.h"
#include "Recovery.h"
#include "SmallDisk.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <mutex>

#include <sys/stat.h>

using namespace lumenfold::journal;
using namespace lumenfold::testsupport;

namespace {

// A base with a caption and no file path, so the text it starts from has to come from the
// journal's own data.
Base untitledBase() {
    Base base;
    base.caption = QStringLiteral("untitled.rib");
    return base;
}

// A prepared journal folder one level below a temporary one, so a test can put its scene files in
// dir without adding to the folder's listing. The member dir must stay declared before path, whose
// initializer uses it.
struct Folder {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("journal"));
    Folder() {
        QString why;
        // QVERIFY would only leave the constructor and the test would go on without a folder, so a
        // failure here ends the whole run.
        if (!JournalFolder::prepare(path, &why))
            qFatal("%s", qPrintable(why));
    }
};

} // namespace

class TestJournalCore : public QObject {
    Q_OBJECT

private slots:
    void damagedJournalRecoversUpToLastWholeRecord_data();
    void damagedJournalRecoversUpToLastWholeRecord();
    void changedBase_data();
    void changedBase();
    void compactionKeepsEveryEdit();
    void replacedTextIsKeptWhileACompactionRuns();
    void runningCopyKeepsItsJournal();
    void unsafeJournalsAreRefused_data();
    void unsafeJournalsAreRefused();
    void closeLeavesNothing();
    void typingAtOnePlaceBecomesOneRecord();
    void typingGoesOnAcrossBatchesWithoutPositions();
    void oldFormatIsStillRecovered_data();
    void oldFormatIsStillRecovered();
    void fullDiskIsReportedOnce_data();
    void fullDiskIsReportedOnce();
    void changedLines_data();
    void changedLines();
};

void TestJournalCore::damagedJournalRecoversUpToLastWholeRecord_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("state");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("noted");
    // The edits lead from "hello" through "hello world" to "ello world". Damage to the last record
    // loses only the final delete and so gives "hello world"; garbage behind whole records loses
    // none of them.
    QTest::newRow("whole") << "none" << int(ReadState::Whole) << QByteArray("ello world") << false;
    QTest::newRow("torn last record")
        << "torn" << int(ReadState::Torn) << QByteArray("hello world") << true;
    QTest::newRow("wrong checksum in last record")
        << "checksum" << int(ReadState::BadChecksum) << QByteArray("hello world") << true;
    QTest::newRow("garbage after the records")
        << "garbage" << int(ReadState::Garbage) << QByteArray("ello world") << true;
    QTest::newRow("garbage only") << "only garbage" << int(ReadState::Garbage) << QByteArray()
                                  << true;
    QTest::newRow("empty file") << "empty" << int(ReadState::Empty) << QByteArray() << true;
}

void TestJournalCore::damagedJournalRecoversUpToLastWholeRecord() {
    QFETCH(QString, damage);
    QFETCH(int, state);
    QFETCH(QByteArray, text);
    QFETCH(bool, noted);
    Folder folder;
    QString path;
    {
        // The writer ends with this block, so it cannot write to the file once the damage is done.
        JournalWriter writer(folder.path, nullptr);
        const auto id = writer.open(untitledBase(), {});
        writer.insert(id, 0, "hello");
        // Each edit gets a flush of its own, so that it becomes a separate record; merged with its
        // neighbours, the final delete could not be damaged alone.
        writer.flush();
        // No edits, and no records that would stop the reading.
        writer.insert(id, 5, "");
        writer.flush();
        writer.remove(id, 0, 0);
        writer.flush();
        writer.insert(id, 5, " world");
        writer.flush();
        writer.remove(id, 0, 1);
        writer.flush();
        path = writer.journalPath(id);
    }
    QByteArray bytes = readBytes(path);
    // Makes sure there is much more in the file than the eight bytes of the last record, so the
    // damage below stays within that record.
    QVERIFY(bytes.size() > 40);
    // The last record (the delete) is 5 bytes of frame and 3 of body.
    if (damage == "torn")
        bytes.chop(3);
    else if (damage == "checksum")
        bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x20);
    else if (damage == "garbage")
        bytes.append("\xff\xff\xff\xff\xff\x07 not a record at all"); // a length past any
    else if (damage == "only garbage")
        bytes = "#!/bin/sh\nrm -rf ~\n";
    else if (damage == "empty")
        bytes.clear();
    // The damaged bytes go to the disk as well, so the file at path and the bytes passed to read()
    // agree.
    writeAll(path, bytes);
    const RecoveredDocument doc = RecoveryScan::read(path, bytes);
    QCOMPARE(int(doc.readState), state);
    QCOMPARE(doc.text, text);
    QCOMPARE(!doc.note.isEmpty(), noted);
    // In these cases the outcome is Lost exactly when no text comes back, which is true of "only
    // garbage" and "empty".
    QCOMPARE(doc.outcome == RecoveredDocument::Outcome::Lost, text.isEmpty());
}

void TestJournalCore::changedBase_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("changeFile");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("text");
    // "copy": the text as loaded is the base (a small file); "file": the file is, and the
    // writer copies it in the background (a large file); "file, copy lost": that copy is gone.
    const auto text = int(RecoveredDocument::Outcome::Text);
    const auto changed = int(RecoveredDocument::Outcome::ChangedBase);
    QTest::newRow("file unchanged, base is the file")
        << "file" << false << text << QByteArray("one\nTWO\n");
    QTest::newRow("file unchanged, base is the file, its copy lost")
        << "file, copy lost" << false << text << QByteArray("one\nTWO\n");
    QTest::newRow("file unchanged, base is a copy")
        << "copy" << false << text << QByteArray("one\nTWO\n");
    QTest::newRow("file changed, base is a copy: a new untitled document")
        << "copy" << true << changed << QByteArray("one\nTWO\n");
    QTest::newRow("file changed, base is the file: a new untitled document from its copy")
        << "file" << true << changed << QByteArray("one\nTWO\n");
    QTest::newRow("file changed, base is the file, its copy lost: never applied onto it")
        << "file, copy lost" << true << int(RecoveredDocument::Outcome::Lost) << QByteArray();
}

// The edits turn "two" at offset 4 into "TWO" and fit only the original text. Applied to the
// changed file, they would give "someTWO else's text, longer", so recovery has to start from a
// copy of the old text or report the document as lost.
void TestJournalCore::changedBase() {
    QFETCH(QString, base);
    QFETCH(bool, changeFile);
    QFETCH(int, outcome);
    QFETCH(QByteArray, text);
    Folder folder;
    const QString file = folder.dir.filePath(QStringLiteral("scene.rib"));
    const QByteArray original = "one\ntwo\n";
    writeAll(file, original);
    {
        JournalWriter writer(folder.path, nullptr);
        const auto id =
            writer.open(fileBase(file), base == "copy" ? std::optional(original) : std::nullopt);
        writer.remove(id, 4, 3);
        writer.insert(id, 4, "TWO");
        // The copy is made in the background; without the wait the count below could see none, and
        // there might be no file to remove.
        writer.waitForBaseFiles();
        const QStringList copies = QDir(folder.path).entryList({QStringLiteral("*.base")});
        // A base passed as text needs no copy of the file, so a .base file exists only where the
        // file itself is the base.
        QCOMPARE(copies.size(), base == "copy" ? 0 : 1);
        if (base == "file, copy lost")
            QVERIFY(QFile::remove(QDir(folder.path).filePath(copies.front())));
    }
    if (changeFile)
        writeAll(file, "someone else's text, longer\n");
    std::vector<RecoveredDocument> found = RecoveryScan::scan(folder.path);
    QCOMPARE(found.size(), size_t(1));
    QCOMPARE(int(found[0].outcome), outcome);
    QCOMPARE(found[0].text, text);
    // The name stays the path of the file for the changed and the lost base too, so the user can
    // be told which document it was.
    QCOMPARE(found[0].name(), file);
    if (outcome == int(RecoveredDocument::Outcome::Text)) {
        // Replacing "two" by "TWO" counts as one line added and one removed, compared with the
        // file.
        QCOMPARE(found[0].linesAdded, 1);
        QCOMPARE(found[0].linesRemoved, 1);
    }
}

// Each text given to compact() has to equal the document after the edits sent before it, because
// later offsets count from it. Here "start\na" gets "b" at 7 and loses its first byte, which gives
// "tart\nab", the text of the second compaction.
void TestJournalCore::compactionKeepsEveryEdit() {
    Folder folder;
    qint64 snapshots = 0;
    {
        JournalWriter writer(folder.path, nullptr);
        const auto id = writer.open(untitledBase(), QByteArray("start\n"));
        writer.insert(id, 6, "a");
        writer.flush();
        writer.compact(id, untitledBase(), "start\na");
        writer.insert(id, 7, "b");
        writer.remove(id, 0, 1);
        writer.flush();
        writer.compact(id, untitledBase(), "tart\nab");
        writer.insert(id, 7, "c");
        writer.flush();
        snapshots = writer.snapshotBytesWritten();
    }
    // The opening text has 6 bytes and each compacted text 7, 20 in all; bytes of edit records are
    // not part of this count.
    QCOMPARE(snapshots, qint64(6 + 7 + 7));
    // One journal, its lock and only the newest snapshot are left.
    QCOMPARE(QDir(folder.path).entryList(QDir::Files).size(), 3);
    std::vector<RecoveredDocument> found = RecoveryScan::scan(folder.path);
    QCOMPARE(found.size(), size_t(1));
    QCOMPARE(found[0].text, QByteArray("tart\nabc"));
    // Only the insert of "c" came after the newest snapshot. The earlier edits are part of that
    // snapshot and are not replayed.
    QCOMPARE(found[0].edits, 1);
}

void TestJournalCore::replacedTextIsKeptWhileACompactionRuns() {
    Folder folder;
    JournalWriter writer(folder.path, nullptr);
    const auto id = writer.open(untitledBase(), QByteArray("start\n"));
    writer.insert(id, 6, "a");
    writer.flush();
    // In one batch: a compaction starts, and a whole new text (a replace of all) comes while it
    // runs; then an edit of the new text.
    writer.compact(id, untitledBase(), QByteArray(1 << 20, 'x'));
    writer.compact(id, untitledBase(), "replaced\n", true);
    writer.insert(id, 9, "b");
    writer.flush();
    const RecoveredDocument doc =
        RecoveryScan::read(writer.journalPath(id), readBytes(writer.journalPath(id)));
    QVERIFY2(doc.note.isEmpty(), qPrintable(doc.note));
    QCOMPARE(doc.text, QByteArray("replaced\nb"));
}

// Checks that a scan neither returns nor removes the journal of a writer that is still alive.
void TestJournalCore::runningCopyKeepsItsJournal() {
    Folder folder;
    JournalWriter writer(folder.path, nullptr);
    const auto id = writer.open(untitledBase(), {});
    writer.insert(id, 0, "typed");
    writer.flush();
    // The lock is held by an open file of its own: even this process cannot take it.
    QVERIFY(RecoveryScan::scan(folder.path).empty());
    QVERIFY(QFile::exists(writer.journalPath(id)));
}

void TestJournalCore::unsafeJournalsAreRefused_data() {
    QTest::addColumn<int>("mode");
    // Each mode adds a single permission beyond the owner's, reading by the group or writing by
    // others, so each is shown to be enough for a refusal.
    QTest::newRow("readable by the group") << 0640;
    QTest::newRow("writable by everyone") << 0602;
}

void TestJournalCore::unsafeJournalsAreRefused() {
    QFETCH(int, mode);
    Folder folder;
    QString path;
    {
        JournalWriter writer(folder.path, nullptr);
        const auto id = writer.open(untitledBase(), {});
        writer.insert(id, 0, "typed");
        writer.flush();
        path = writer.journalPath(id);
    }
    // The mode is changed after the writer is gone, so a held lock cannot be the reason why the
    // scan finds nothing.
    QVERIFY(chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
    QStringList refused;
    QVERIFY(RecoveryScan::scan(folder.path, &refused).empty());
    // A refused journal is reported by its path and not passed over in silence.
    QCOMPARE(refused, QStringList{path});

    // The folder is held to the same rule: prepare() accepted it when the fixture made it, but
    // with mode 0755 it fails and names the folder in its message.
    QVERIFY(chmod(QFile::encodeName(folder.path).constData(), 0755) == 0);
    QString why;
    QVERIFY(!JournalFolder::prepare(folder.path, &why));
    QVERIFY(why.contains(folder.path));
}

// Closing has to remove whatever belongs to a journal: the log, its lock, the snapshots and the
// copy of a base file. The first journal is closed right after compact() without a flush, so a
// compaction that is still under way must leave nothing either.
void TestJournalCore::closeLeavesNothing() {
    Folder folder;
    {
        JournalWriter writer(folder.path, nullptr);
        const auto id = writer.open(untitledBase(), QByteArray("base"));
        writer.insert(id, 0, "x");
        writer.compact(id, untitledBase(), "xbase");
        writer.close(id);
        // A journal over a file, with the file's copy.
        const QString file = folder.dir.filePath(QStringLiteral("scene.rib"));
        writeAll(file, "file\n");
        const auto other = writer.open(fileBase(file), std::nullopt);
        writer.insert(other, 0, "x");
        writer.waitForBaseFiles();
        // Proves that there was a copy to remove; without it the final check could pass with no
        // copy ever made.
        QCOMPARE(QDir(folder.path).entryList({QStringLiteral("*.base")}).size(), 1);
        writer.close(other);
    }
    // Hidden files are listed too, so a leftover whose name begins with a dot would also show.
    QCOMPARE(QDir(folder.path).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestJournalCore::typingAtOnePlaceBecomesOneRecord() {
    Folder folder;
    JournalWriter writer(folder.path, nullptr);
    const auto id = writer.open(untitledBase(), {});
    // Opening writes bytes as well; the flush gets them counted before the measuring starts.
    writer.flush();
    const qint64 before = writer.bytesWritten();
    QByteArray typed;
    for (int i = 0; i < 200; ++i) {
        writer.insert(id, i, QByteArray(1, char('a' + i % 26)));
        typed.append(char('a' + i % 26));
    }
    // The backspaces go from offset 199 down to 180 and leave the first 180 letters.
    for (int i = 0; i < 20; ++i)
        writer.remove(id, 199 - i, 1); // backspace
    writer.flush();
    // 200 letters may cost at most 400 bytes. Written as a record each, even in the short form of
    // 6 bytes, they would take 1200.
    QVERIFY(writer.bytesWritten() - before <= 2 * typed.size());
    const RecoveredDocument doc =
        RecoveryScan::read(writer.journalPath(id), readBytes(writer.journalPath(id)));
    QCOMPARE(doc.text, typed.left(180));
    // One insert and one delete: the 200 keys and the 20 backspaces were each merged.
    QCOMPARE(doc.edits, 2);
}

void TestJournalCore::typingGoesOnAcrossBatchesWithoutPositions() {
    Folder folder;
    JournalWriter writer(folder.path, nullptr);
    const auto id = writer.open(untitledBase(), QByteArray("0123456789"));
    // Keeps the bytes of the opened journal out of the first measurement.
    writer.flush();
    // Bytes the journal grew by for an edit written as a batch of its own.
    const auto written = [&](const std::function<void()>& edit) {
        const qint64 before = writer.bytesWritten();
        edit();
        writer.flush();
        return writer.bytesWritten() - before;
    };
    QByteArray text = "0123456789";
    // The first key has a position; each following key, typed slowly, goes on after it: a
    // header byte, the checksum and the key.
    QCOMPARE(written([&] { writer.insert(id, 5, "a"); }), qint64(1 + 4 + 1 + 1 + 1 + 1));
    for (int i = 1; i < 20; ++i)
        QCOMPARE(written([&] { writer.insert(id, 5 + i, "b"); }), qint64(1 + 4 + 1));
    text.insert(5, "a" + QByteArray(19, 'b'));
    // A backspace moves the end of the insert with it; a forward delete after it leaves it.
    written([&] { writer.remove(id, 24, 1); });
    written([&] { writer.remove(id, 24, 2); });
    QCOMPARE(written([&] { writer.insert(id, 24, "c"); }), qint64(1 + 4 + 1));
    // The same change in one step: the last "b" and "56" go, three bytes from offset 24.
    text.remove(24, 3);
    text.insert(24, "c");
    // Elsewhere, the insert has its position again.
    QCOMPARE(written([&] { writer.insert(id, 0, "d"); }), qint64(1 + 4 + 1 + 1 + 1 + 1));
    text.insert(0, "d");
    const RecoveredDocument doc =
        RecoveryScan::read(writer.journalPath(id), readBytes(writer.journalPath(id)));
    QCOMPARE(doc.text, text);
    QCOMPARE(int(doc.readState), int(ReadState::Whole));
    // 20 keys, two deletes, "c" and "d" make 24. Each was flushed by itself, so none were merged.
    QCOMPARE(doc.edits, 24);
}

void TestJournalCore::oldFormatIsStillRecovered_data() {
    QTest::addColumn<int>("chop");
    QTest::addColumn<int>("state");
    QTest::addColumn<QByteArray>("text");
    // The fixture, written by the first format's writer: the base "WorldBegin\nWorldEnd\n",
    // then an insert, a delete and an insert, each a record of its own.
    QTest::newRow("whole") << 0 << int(ReadState::Whole)
                           << QByteArray("WorldBegin\nSphere 2 -2 2 360\n1 -1 1 360\nWorldEnd\n");
    // Cutting 3 bytes tears the last insert, so "Sphere 2 -2 2 360\n" is missing and the two edits
    // before it remain.
    QTest::newRow("torn last record")
        << 3 << int(ReadState::Torn) << QByteArray("WorldBegin\n1 -1 1 360\nWorldEnd\n");
}

void TestJournalCore::oldFormatIsStillRecovered() {
    QFETCH(int, chop);
    QFETCH(int, state);
    QFETCH(QByteArray, text);
    Folder folder;
    const QDir fixtures(QStringLiteral(JOURNAL_FIXTURES "/v1"));
    for (const QString& name : fixtures.entryList(QDir::Files)) {
        QByteArray bytes = readBytes(fixtures.filePath(name));
        QVERIFY(!bytes.isEmpty());
        // Only the log is cut short; the files that go with it are copied whole, as its base must
        // stay readable.
        if (name.endsWith(QStringLiteral(".journal"))) {
            QVERIFY(bytes.startsWith(kMagicV1));
            bytes.chop(chop);
        }
        writeAll(QDir(folder.path).filePath(name), bytes);
        // The scan refuses a journal that others can access, and a freshly written file gets its
        // mode from the umask, so the mode is set to owner only.
        QVERIFY(QFile::setPermissions(QDir(folder.path).filePath(name),
                                      QFile::ReadOwner | QFile::WriteOwner));
    }
    std::vector<RecoveredDocument> found = RecoveryScan::scan(folder.path);
    QCOMPARE(found.size(), size_t(1));
    QCOMPARE(int(found[0].readState), state);
    QCOMPARE(found[0].text, text);
    QCOMPARE(int(found[0].outcome), int(RecoveredDocument::Outcome::Text));
    QCOMPARE(found[0].base.caption, QStringLiteral("untitled.rib"));
}

void TestJournalCore::fullDiskIsReportedOnce_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("message");
    QTest::newRow("an edit that does not fit") << "edit"
                                               << "Cannot write";
    QTest::newRow("a compaction larger than the free space") << "compaction"
                                                             << "paused";
    QTest::newRow("a copy of the base file larger than the free space")
        << "copy"
        << "lacks the room for a copy";
}

// The writer must report a full disk a single time, however many edits follow, and the journal
// must stay readable up to that point.
void TestJournalCore::fullDiskIsReportedOnce() {
    QFETCH(QString, what);
    QFETCH(QString, message);
    lumenfold::testsupport::SmallDisk disk(8 << 20);
    // The test needs a small file system of its own; where none can be mounted it is skipped, not
    // failed.
    if (!disk.mounted())
        QSKIP(qPrintable(disk.why()));
    const QString path = disk.filePath(QStringLiteral("journal"));
    QString why;
    QVERIFY(JournalFolder::prepare(path, &why));
    QStringList errors;
    std::mutex mutex;
    const QByteArray big(256 << 10, 'x');
    QTemporaryDir elsewhere;
    const QString file = elsewhere.filePath(QStringLiteral("scene.rib"));
    QString journal;
    {
        // The callback may run on the writer's thread, hence the mutex. The list is read without
        // it further down, once the writer has been destroyed and can no longer call.
        JournalWriter writer(path, [&](JournalWriter::Id, const QString& message) {
            std::lock_guard lock(mutex);
            errors << message;
        });
        // The base is "kept": a copy of the text or, for the copy, the file (on another disk).
        writeAll(file, "kept");
        const auto id = what == "copy" ? writer.open(fileBase(file), std::nullopt)
                                       : writer.open(untitledBase(), QByteArray("kept"));
        // The opening text, this edit and the flush come before the space is taken away, so
        // "kept!" is on the disk in every case.
        writer.insert(id, 4, "!");
        writer.flush();
        journal = writer.journalPath(id);
        // 128 KiB are left, half the size of big, so neither one such edit nor a compacted text of
        // that size fits.
        QVERIFY(disk.leaveFree(128 << 10));
        if (what == "copy") {
            writer.waitForBaseFiles();
        } else if (what == "edit") {
            writer.insert(id, 0, big);
            writer.flush();
            // A second edit that does not fit checks that the failure is not reported again.
            writer.insert(id, 0, big);
        } else {
            writer.compact(id, untitledBase(), big);
        }
        writer.flush();
        writer.insert(id, 0, "more");
        writer.flush();
    }
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(message), qPrintable(errors[0]));
    // The journal holds what was written before, up to its last whole record.
    const RecoveredDocument doc = RecoveryScan::read(journal, readBytes(journal));
    // Later edits go in at offset 0 and can only put text in front, so "kept!" must still stand at
    // one end.
    QVERIFY(doc.text.startsWith("kept!") || doc.text.endsWith("kept!"));
    QVERIFY(doc.outcome == RecoveredDocument::Outcome::Text);
}

void TestJournalCore::changedLines_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("removed");
    QTest::newRow("same") << QByteArray("a\nb\n") << QByteArray("a\nb\n") << 0 << 0;
    QTest::newRow("one line changed")
        << QByteArray("a\nb\nc\n") << QByteArray("a\nB\nc\n") << 1 << 1;
    QTest::newRow("line inserted") << QByteArray("a\nc\n") << QByteArray("a\nb\nc\n") << 1 << 0;
    QTest::newRow("line removed") << QByteArray("a\nb\nc\n") << QByteArray("a\nc\n") << 0 << 1;
    // A last line without a line end counts as a line, so "x\ny" adds two.
    QTest::newRow("new document") << QByteArray() << QByteArray("x\ny") << 2 << 0;
    // The three equal lines between the changes must not count; taking everything from the first
    // change to the last would give 5 and 5.
    QTest::newRow("two lines changed far apart")
        << QByteArray("a\nb\nc\nd\ne\n") << QByteArray("A\nb\nc\nd\nE\n") << 2 << 2;
    QTest::newRow("change at the end without line end")
        << QByteArray("a\nb") << QByteArray("a\nbc") << 1 << 1;
}

void TestJournalCore::changedLines() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(int, added);
    QFETCH(int, removed);
    // No count can be -1, so an output that is never set fails the comparison.
    int a = -1, r = -1;
    countChangedLines(before, after, &a, &r);
    QCOMPARE(a, added);
    QCOMPARE(r, removed);
}

QTEST_GUILESS_MAIN(TestJournalCore)
#include "tst_journal_core.moc"
