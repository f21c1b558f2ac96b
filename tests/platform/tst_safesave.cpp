#include "SafeSave.h"
#include "SmallDisk.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumenfold;
using namespace lumenfold::testsupport;

namespace {

constexpr uid_t kNobody = 65534;

struct stat statOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

bool save(const QString& path, const QByteArray& bytes, SafeSave::Mode* mode = nullptr) {
    SafeSave saver(path);
    if (!saver.open())
        return false;
    if (mode)
        *mode = saver.mode();
    return saver.device()->write(bytes) == bytes.size() && saver.commit();
}

// What a folder holds besides the files named: leftovers of a save.
QStringList leftovers(const QString& dir, const QStringList& expected) {
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : expected)
        names.removeAll(name);
    return names;
}

enum class Kind { Single, HardLink, OtherOwner };

// Makes the file to be saved; false (with a reason) when this machine cannot make that kind.
bool makeFile(const QString& dir, Kind kind, const QByteArray& bytes, QString* path,
              QStringList* names, QString* why) {
    *path = dir + "/doc.rib";
    *names = {"doc.rib"};
    if (!tryWriteAll(*path, bytes)) {
        *why = "cannot write the fixture";
        return false;
    }
    if (kind == Kind::HardLink) {
        if (::link(QFile::encodeName(*path).constData(),
                   QFile::encodeName(dir + "/other.rib").constData()) != 0) {
            *why = "no hard links here";
            return false;
        }
        *names << "other.rib";
    }
    if (kind == Kind::OtherOwner) {
        if (::geteuid() != 0 || ::chown(QFile::encodeName(*path).constData(), kNobody, -1) != 0) {
            *why = "giving a file to another user needs root";
            return false;
        }
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestSafeSave : public QObject {
    Q_OBJECT
private slots:
    void replaceKeepsPermissions_data();
    void replaceKeepsPermissions();
    void symbolicLinkStaysALink();
    void inPlaceKeepsTheFile_data();
    void inPlaceKeepsTheFile();
    void failingWriteKeepsOldFile_data();
    void failingWriteKeepsOldFile();
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();
    void fileWhereAFolderShouldBe();
    void backupWhereItFits_data();
    void backupWhereItFits();
};

void TestSafeSave::replaceKeepsPermissions_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("0600") << 0600;
    QTest::newRow("0640") << 0640;
    QTest::newRow("0755 executable") << 0755;
}

void TestSafeSave::replaceKeepsPermissions() {
    QFETCH(int, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath("a.rib");
    QVERIFY(tryWriteAll(path, "old"));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    const ino_t inode = statOf(path).st_ino;
    SafeSave::Mode used{};
    QVERIFY(save(path, "new content", &used));
    QCOMPARE(used, SafeSave::Mode::Replace);
    QCOMPARE(readAll(path), QByteArray("new content"));
    QCOMPARE(int(statOf(path).st_mode & 07777), mode);
    QVERIFY(statOf(path).st_ino != inode);
    QCOMPARE(leftovers(dir.path(), {"a.rib"}), QStringList());
}

void TestSafeSave::symbolicLinkStaysALink() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("real"));
    const QString target = dir.filePath("real/scene.rib");
    const QString link = dir.filePath("scene.rib");
    QVERIFY(tryWriteAll(target, "old"));
    QVERIFY(QFile::link("real/scene.rib", link));
    QVERIFY(save(link, "through the link"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(target), QByteArray("through the link"));
    QCOMPARE(leftovers(dir.filePath("real"), {"scene.rib"}), QStringList());
}

void TestSafeSave::inPlaceKeepsTheFile_data() {
    QTest::addColumn<Kind>("kind");
    QTest::newRow("several hard links") << Kind::HardLink;
    QTest::newRow("another owner") << Kind::OtherOwner;
}

void TestSafeSave::inPlaceKeepsTheFile() {
    QFETCH(Kind, kind);
    QTemporaryDir dir;
    QString path, why;
    QStringList names;
    if (!makeFile(dir.path(), kind, "old", &path, &names, &why))
        QSKIP(qPrintable(why));
    const struct stat before = statOf(path);
    SafeSave::Mode used{};
    QVERIFY(save(path, "new", &used));
    QCOMPARE(used, SafeSave::Mode::InPlace);
    const struct stat after = statOf(path);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_uid, before.st_uid);
    for (const QString& name : names)
        QCOMPARE(readAll(dir.filePath(name)), QByteArray("new"));
    QCOMPARE(leftovers(dir.path(), names), QStringList());
}

void TestSafeSave::failingWriteKeepsOldFile_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<qint64>("newSize");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("mode");
    // The old file (10 KiB) is below the 64 KiB limit of the child process. A tail shorter than
    // a write buffer past the limit fails only at the last flush.
    QTest::newRow("replace, under the limit")
        << Kind::Single << qint64(32 << 10) << true << "replace";
    QTest::newRow("replace, over the limit")
        << Kind::Single << qint64(1 << 20) << false << "replace";
    QTest::newRow("hard links, over the limit")
        << Kind::HardLink << qint64(1 << 20) << false << "in-place";
    QTest::newRow("another owner, over the limit")
        << Kind::OtherOwner << qint64(1 << 20) << false << "in-place";
    QTest::newRow("replace, small tail past the limit")
        << Kind::Single << qint64((64 << 10) + 9000) << false << "replace";
    QTest::newRow("hard links, small tail past the limit")
        << Kind::HardLink << qint64((64 << 10) + 9000) << false << "in-place";
}

void TestSafeSave::failingWriteKeepsOldFile() {
    QFETCH(Kind, kind);
    QFETCH(qint64, newSize);
    QFETCH(bool, succeeds);
    QFETCH(QString, mode);
    QTemporaryDir dir;
    QByteArray old(10 << 10, 'o');
    old[0] = '\0';
    old[1] = '\xff';
    QString path, why;
    QStringList names;
    if (!makeFile(dir.path(), kind, old, &path, &names, &why))
        QSKIP(qPrintable(why));

    QProcess child;
    child.start(QStringLiteral(SAFESAVE_CHILD),
                {path, QString::number(64 << 10), QString::number(newSize)});
    QVERIFY(child.waitForFinished(30000));
    const QByteArray output = child.readAllStandardOutput();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), succeeds ? 0 : 1);
    QVERIFY2(output.startsWith(mode.toUtf8()), output.constData());
    if (succeeds) {
        QCOMPARE(readAll(path), QByteArray(newSize, 'n'));
    } else {
        QVERIFY2(output.contains("File too large"), output.constData());
        for (const QString& name : names)
            QVERIFY(readAll(dir.filePath(name)) == old);
    }
    QCOMPARE(leftovers(dir.path(), names), QStringList());
}

void TestSafeSave::fullDiskKeepsOldFile_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<qint64>("free");
    QTest::addColumn<qint64>("newSize");
    // A tail shorter than a write buffer past the free space is the case that once went
    // unnoticed: the failing write came only with the last flush.
    QTest::newRow("far beyond the free space")
        << Kind::Single << qint64(32 << 10) << qint64(300 << 10);
    QTest::newRow("small tail beyond the free space")
        << Kind::Single << qint64(32 << 10) << qint64(42000);
    QTest::newRow("no free space, a short text") << Kind::Single << qint64(0) << qint64(4200);
    QTest::newRow("in place, small tail") << Kind::HardLink << qint64(32 << 10) << qint64(50000);
}

void TestSafeSave::fullDiskKeepsOldFile() {
    QFETCH(Kind, kind);
    QFETCH(qint64, free);
    QFETCH(qint64, newSize);
    SmallDisk disk(1 << 20);
    if (!disk.mounted())
        QSKIP(qPrintable(disk.why()));
    QByteArray old(9500, 'o');
    old[0] = '\0';
    QString path, why;
    QStringList names;
    if (!makeFile(disk.path(), kind, old, &path, &names, &why))
        QSKIP(qPrintable(why));
    // The backup of an in-place save needs room for the old content.
    QVERIFY(disk.leaveFree(free + (kind == Kind::HardLink ? 12 << 10 : 0)));

    SafeSave saver(path);
    QVERIFY2(saver.open(), qPrintable(saver.errorString()));
    saver.device()->write(QByteArray(newSize, 'n'));
    QVERIFY(!saver.commit());
    QVERIFY2(saver.errorString().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
             qPrintable(saver.errorString()));
    for (const QString& name : names)
        QVERIFY(readAll(disk.filePath(name)) == old);
    QCOMPARE(leftovers(disk.path(), names << ".filler"), QStringList());
}

void TestSafeSave::backupWhereItFits_data() {
    QTest::addColumn<bool>("roomInTemp");
    QTest::newRow("no room beside the file: the private temporary folder") << true;
    QTest::newRow("no room in either: refused, saying why") << false;
}

// The backup of an in-place save that does not fit beside the file goes to the private
// temporary folder; where it fits nowhere, the save is refused with the reason for each place.
void TestSafeSave::backupWhereItFits() {
    QFETCH(bool, roomInTemp);
    SmallDisk disk(1 << 20);
    SmallDisk temp(1 << 20);
    if (!disk.mounted() || !temp.mounted())
        QSKIP(qPrintable(disk.why() + temp.why()));
    const QByteArray old(20000, 'o');
    QString path, why;
    QStringList names;
    if (!makeFile(disk.path(), Kind::HardLink, old, &path, &names, &why))
        QSKIP(qPrintable(why));
    QVERIFY(disk.leaveFree(0));
    if (!roomInTemp)
        QVERIFY(temp.leaveFree(0));
    const QByteArray tmpdir = qgetenv("TMPDIR");
    const QByteArray tempVar = qgetenv("TEMP");
    qunsetenv("TEMP");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const auto restore = qScopeGuard([&] {
        qputenv("TMPDIR", tmpdir);
        if (!tempVar.isNull())
            qputenv("TEMP", tempVar);
    });

    SafeSave saver(path);
    const QByteArray shorter(5000, 'n');
    if (roomInTemp) {
        QVERIFY2(saver.open(), qPrintable(saver.errorString()));
        QCOMPARE(saver.mode(), SafeSave::Mode::InPlace);
        QVERIFY(saver.device()->write(shorter) == shorter.size());
        QVERIFY2(saver.commit(), qPrintable(saver.errorString()));
        for (const QString& name : names)
            QCOMPARE(readAll(disk.filePath(name)), shorter);
    } else {
        QVERIFY(!saver.open());
        const QString message = saver.errorString();
        QVERIFY2(message.contains(disk.path()) && message.contains(temp.path()) &&
                     message.count(QString::fromLocal8Bit(std::strerror(ENOSPC))) == 2,
                 qPrintable(message));
        QVERIFY2(!message.contains("Unknown error"), qPrintable(message));
        for (const QString& name : names)
            QCOMPARE(readAll(disk.filePath(name)), old);
    }
    // No backup is left behind in either place.
    QCOMPARE(leftovers(disk.path(), names << ".filler"), QStringList());
    QCOMPARE(SafeSave::leftoverBackups(path), QStringList());
}

void TestSafeSave::fileWhereAFolderShouldBe() {
    QTemporaryDir dir;
    QVERIFY(tryWriteAll(dir.filePath("plain"), "not a folder"));
    SafeSave saver(dir.filePath("plain/doc.rib"));
    QVERIFY(!saver.open());
    QVERIFY(!saver.errorString().isEmpty());
    QVERIFY(!saver.commit());
    QCOMPARE(readAll(dir.filePath("plain")), QByteArray("not a folder"));
}

QTEST_GUILESS_MAIN(TestSafeSave)
#include "tst_safesave.moc"
