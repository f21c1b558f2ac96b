#include "Error.h"
#include "SettingsNames.h"
#include "SettingsStore.h"
#include "SmallDisk.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

using namespace lumenfold;
using namespace lumenfold::testsupport;

class TestSettingsStore : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath("Brackenvale/lumenfold.conf"); }
    QByteArray fileBytes() const { return readBytes(path()); }
    void writeFile(const QByteArray& bytes) { replaceFile(path(), bytes); }

private slots:
    void init() {
        QFile::remove(path());
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    }

    void pathFollowsXdgConfigHome() {
        QCOMPARE(settingsFilePath(), path());
        qputenv("XDG_CONFIG_HOME", "");
        QCOMPARE(settingsFilePath(), QDir::homePath() + "/.config/Brackenvale/lumenfold.conf");
    }

    void readInteger_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("decimal") << "320" << 320;
        QTest::newRow("negative") << "-11" << -11;
        QTest::newRow("hex 0x1F") << "0x1F" << 31;
        QTest::newRow("hex 0X1f") << "0X1f" << 31;
        QTest::newRow("system colour in hex") << "0x80000008" << int(0x80000008u);
        QTest::newRow("1F is no number") << "1F" << 77;
        QTest::newRow("bare 0x") << "0x" << 77;
        QTest::newRow("empty") << "" << 77;
        QTest::newRow("blank inside") << "1 2" << 77;
        QTest::newRow("too large") << "4294967296" << 77;
        QTest::newRow("system colour decimal") << "-2147483640" << -2147483640;
    }
    void readInteger() {
        QFETCH(QString, stored);
        QFETCH(int, expected);
        {
            SettingsStore store;
            store.WriteString("RenderPrefs", "Fixed", stored);
        }
        SettingsStore store;
        QCOMPARE(store.ReadInteger("RenderPrefs", "Fixed", 77), expected);
    }

    // A typed read validates what the file holds and never changes it; a typed write stores the
    // words the file has always held.
    void typedSettings_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("stored"); // "<missing>": not in the file
        QTest::addColumn<QString>("read");   // the integer, or "on"/"off"
        QTest::newRow("font size in range") << "EditorFontSize"
                                            << "10"
                                            << "10";
        QTest::newRow("font size 0: the lowest size") << "EditorFontSize"
                                                      << "0"
                                                      << "1";
        QTest::newRow("font size too large") << "EditorFontSize"
                                             << "100000"
                                             << "999";
        QTest::newRow("font size no number: default") << "EditorFontSize"
                                                      << "big"
                                                      << "12";
        QTest::newRow("font size missing: default") << "EditorFontSize"
                                                    << "<missing>"
                                                    << "12";
        QTest::newRow("True/False switch") << "SyntaxHighlight"
                                           << "True"
                                           << "on";
        QTest::newRow("True/False switch, any case") << "SyntaxHighlight"
                                                     << "tRUE"
                                                     << "on";
        QTest::newRow("True/False switch, other word: default") << "SyntaxHighlight"
                                                                << "Yes"
                                                                << "off";
        QTest::newRow("Yes/No switch") << "DoDisplay"
                                       << "No"
                                       << "off";
        QTest::newRow("Yes/No switch missing: default") << "DoDisplay"
                                                        << "<missing>"
                                                        << "on";
        QTest::newRow("1/0 switch: any number but 0") << "LineNumbers"
                                                      << "7"
                                                      << "on";
        QTest::newRow("1/0 switch: no number, default") << "FoldMargin"
                                                        << "x"
                                                        << "on";
    }
    void typedSettings() {
        QFETCH(QString, setting);
        QFETCH(QString, stored);
        QFETCH(QString, read);
        const QHash<QString, StoredSetting> settings{
            {"EditorFontSize", settings::env::EditorFontSize},
            {"SyntaxHighlight", settings::env::SyntaxHighlight},
            {"DoDisplay", settings::render::DoDisplay},
            {"LineNumbers", settings::mainprefs::LineNumbers},
            {"FoldMargin", settings::mainprefs::FoldMargin}};
        const StoredSetting& s = settings[setting];
        if (stored != "<missing>") {
            SettingsStore store;
            s.write(store, stored);
        }
        const QByteArray before = QFile::exists(path()) ? fileBytes() : QByteArray();
        {
            SettingsStore store;
            const QString got = s.type == SettingType::Switch
                                    ? QString(s.readSwitch(store) ? "on" : "off")
                                    : QString::number(s.readInteger(store));
            QCOMPARE(got, read);
        }
        QCOMPARE(QFile::exists(path()) ? fileBytes() : QByteArray(), before);
    }

    void switchWrites_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QStringList>("texts"); // on, off
        QTest::newRow("form storage") << "SyntaxHighlight" << QStringList{"True", "False"};
        QTest::newRow("render settings") << "DoDisplay" << QStringList{"Yes", "No"};
        QTest::newRow("flags") << "Radio" << QStringList{"1", "0"};
    }
    void switchWrites() {
        QFETCH(QString, setting);
        QFETCH(QStringList, texts);
        const QHash<QString, StoredSetting> settings{
            {"SyntaxHighlight", settings::env::SyntaxHighlight},
            {"DoDisplay", settings::render::DoDisplay},
            {"Radio", settings::render::Radio}};
        const StoredSetting& s = settings[setting];
        for (int on = 1; on >= 0; --on) {
            {
                SettingsStore store;
                s.writeSwitch(store, on);
            }
            SettingsStore store;
            QCOMPARE(s.read(store), texts[1 - on]);
            QCOMPARE(s.readSwitch(store), bool(on));
        }
    }

    void namesMatchWithoutCase_data() {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("read");
        QTest::newRow("lower case") << "BinPathEdit_Text"
                                    << "binpathedit_text";
        QTest::newRow("FileName/Filename") << "WallpaperDlg_FileName"
                                           << "WallpaperDlg_Filename";
    }
    void namesMatchWithoutCase() {
        QFETCH(QString, written);
        QFETCH(QString, read);
        {
            SettingsStore store;
            store.WriteString("EnvVariables", written, "/opt/bmrt/bin");
        }
        SettingsStore store;
        QCOMPARE(store.ReadString("envvariables", read, "none"), QString("/opt/bmrt/bin"));
        store.WriteString("ENVVARIABLES", read, "x");
        store.Close();
        QCOMPARE(fileBytes(), QByteArray("[EnvVariables]\n") + written.toUtf8() + "=x\n");
    }

    void escapesAndExactText() {
        const QString text = "  a\\b\nc\rd=e  ";
        {
            SettingsStore store;
            store.WriteString("EnvVariables", "X", text);
            store.WriteString("EnvVariables", "Empty", "");
        }
        QCOMPARE(fileBytes(), QByteArray("[EnvVariables]\nX=  a\\\\b\\nc\\rd=e  \nEmpty=\n"));
        SettingsStore store;
        QCOMPARE(store.ReadString("EnvVariables", "X", {}), text);
        QCOMPARE(store.ReadString("EnvVariables", "Empty", "default"), QString());
        QCOMPARE(store.ReadString("EnvVariables", "Missing", "default"), QString("default"));
        QCOMPARE(store.ReadString("Nowhere", "X", "default"), QString("default"));
    }

    void untouchedLinesSurvive() {
        const QByteArray original = "; comment\r\n[EnvVariables]\r\ngarbage \xff\xfe line\r\n"
                                    "A=1\r\nA=2\r\n\r\n[MainPrefs]\r\nB=3\r\n";
        writeFile(original);
        {
            SettingsStore store;
            QCOMPARE(store.ReadString("EnvVariables", "A", {}), QString("1"));
            QCOMPARE(store.ReadInteger("MainPrefs", "B", 0), 3);
            store.WriteString("EnvVariables", "New", "n");
        }
        QCOMPARE(fileBytes(), QByteArray("; comment\r\n[EnvVariables]\r\ngarbage \xff\xfe line\r\n"
                                         "A=1\r\nA=2\r\nNew=n\n\r\n[MainPrefs]\r\nB=3\r\n"));
    }

    void sectionValuesInFileOrderAndErase() {
        {
            SettingsStore store;
            store.WriteString("MRU Items", "F0", "/a.rib");
            store.WriteString("MRU Items", "F1", "");
            store.WriteString("MRU Items", "F2", "/c.rib");
            store.WriteString("EnvVariables", "NeedToLoad", "No");
        }
        SettingsStore store;
        QCOMPARE(store.ReadSectionValues("mru items"), QStringList({"/a.rib", "", "/c.rib"}));
        store.EraseSection("MRU Items");
        store.WriteString("MRU Items", "F0", "/z.rib");
        store.Close();
        QCOMPARE(fileBytes(),
                 QByteArray("[EnvVariables]\nNeedToLoad=No\n\n[MRU Items]\nF0=/z.rib\n"));
    }

    void badInput_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");    // EnvVariables/A as read, "-" for the default
        QTest::addColumn<QByteArray>("survives"); // bytes still in the file after writing A
        const QByteArray other = "[MainPrefs]\nOther=kept\n";
        QTest::newRow("garbage bytes")
            << QByteArray("[EnvVariables]\n\xff\xfe\x01\x00junk\x80\nA=1\n", 29) + other << "1"
            << QByteArray("\xff\xfe\x01\x00junk\x80\nA=changed\n", 20);
        QTest::newRow("CR LF line ends")
            << QByteArray("[EnvVariables]\r\nA=1\r\n[MainPrefs]\r\nOther=kept\r\n") << "1"
            << QByteArray("A=changed\r\n[MainPrefs]\r\nOther=kept\r\n");
        QTest::newRow("line without =") << "[EnvVariables]\nno equals here\nA=1\n" + other << "1"
                                        << QByteArray("no equals here\n");
        QTest::newRow("duplicate names, first wins")
            << "[EnvVariables]\nA=1\na=2\n" + other << "1" << QByteArray("A=changed\na=2\n");
        QTest::newRow("section in two blocks")
            << "[EnvVariables]\nX=1\n" + other + "[envvariables]\nA=2\n"
            << "2" << QByteArray("[envvariables]\nA=changed");
        QTest::newRow("value before any section")
            << "A=0\n[EnvVariables]\nA=1\n" + other << "1" << QByteArray("A=0\n");
        QTest::newRow("no line end at the end") << "[EnvVariables]\nA=1\n" + other.chopped(1) << "1"
                                                << QByteArray("A=changed\n[MainPrefs]\nOther=kept");
        QTest::newRow("very long value")
            << "[EnvVariables]\nA=" + QByteArray(8 << 20, 'v') + "\n" + other
            << QString(8 << 20, u'v') << QByteArray("A=changed\n");
        QTest::newRow("UTF-8 byte order mark")
            << "\xEF\xBB\xBF[EnvVariables]\nA=1\n" + other << "1"
            << QByteArray("\xEF\xBB\xBF[EnvVariables]\nA=changed\n");
        QTest::newRow("empty file") << QByteArray() << "-" << QByteArray("A=changed\n");
    }
    void badInput() {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        QFETCH(QByteArray, survives);
        writeFile(file);
        {
            SettingsStore store;
            QCOMPARE(store.ReadString("EnvVariables", "A", "-"), expected);
            QCOMPARE(store.ReadString("EnvVariables", "no equals here", "-"), QString("-"));
            store.WriteString("EnvVariables", "A", "changed");
        }
        const QByteArray bytes = fileBytes();
        QVERIFY(bytes.contains(survives));
        SettingsStore store;
        QCOMPARE(store.ReadString("EnvVariables", "A", "-"), QString("changed"));
        if (file.contains("Other=kept"))
            QCOMPARE(store.ReadString("MainPrefs", "Other", "-"), QString("kept"));
    }

    void unstorableNames_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("= in a name") << "EnvVariables"
                                     << "a=b"
                                     << "Failed to set data for 'a=b'";
        QTest::newRow("line break in a name") << "EnvVariables"
                                              << "a\nb"
                                              << "Failed to set data for 'a\nb'";
        QTest::newRow("name like a section") << "EnvVariables"
                                             << "[x"
                                             << "Failed to set data for '[x'";
        QTest::newRow("name like a comment") << "EnvVariables"
                                             << ";x"
                                             << "Failed to set data for ';x'";
        QTest::newRow("empty name") << "EnvVariables"
                                    << ""
                                    << "Failed to set data for ''";
        QTest::newRow("] in a section") << "Env]"
                                        << "A"
                                        << "Failed to create key Env]";
        QTest::newRow("empty section") << ""
                                       << "A"
                                       << "Failed to create key ";
    }
    void unstorableNames() {
        QFETCH(QString, section);
        QFETCH(QString, name);
        QFETCH(QString, message);
        SettingsStore store;
        store.WriteString("EnvVariables", "Kept", "1");
        try {
            store.WriteString(section, name, "x");
            QFAIL("the name must be refused");
        } catch (const Error& error) {
            QCOMPARE(error.message(), message);
        }
        store.Close();
        QCOMPARE(fileBytes(), QByteArray("[EnvVariables]\nKept=1\n"));
    }

    void unreadableFileIsReported_data() {
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("named"); // the name the message gives
        QTest::newRow("ReadString") << "ReadString"
                                    << "X";
        QTest::newRow("ReadInteger") << "ReadInteger"
                                     << "X";
        QTest::newRow("ValueExists") << "ValueExists"
                                     << "X";
        QTest::newRow("ReadSectionValues") << "ReadSectionValues"
                                           << "RenderPrefs";
        QTest::newRow("SectionExists") << "SectionExists"
                                       << "RenderPrefs";
    }
    void unreadableFileIsReported() {
        QFETCH(QString, read);
        QFETCH(QString, named);
        // A file that opens but fails every read, even for root.
        const QString unreadable = QStringLiteral("/proc/self/mem");
        if (!QFileInfo(unreadable).isFile())
            QSKIP("needs /proc/self/mem");
        QVERIFY(QDir().mkpath(QFileInfo(path()).absolutePath()));
        QVERIFY(QFile::link(unreadable, path()));
        const SettingsStore store;
        try {
            if (read == "ReadString")
                store.ReadString("RenderPrefs", "X", {});
            else if (read == "ReadInteger")
                store.ReadInteger("RenderPrefs", "X", 0);
            else if (read == "ValueExists")
                store.ValueExists("RenderPrefs", "X");
            else if (read == "ReadSectionValues")
                store.ReadSectionValues("RenderPrefs");
            else
                store.SectionExists("RenderPrefs");
            QFAIL("the read must fail");
        } catch (const Error& e) {
            QCOMPARE(e.message(), "Failed to get data for '" + named + "'");
            QVERIFY2(e.detail().startsWith(path()), qPrintable(e.detail()));
        }
    }

    void fullDiskKeepsTheFile_data() {
        QTest::addColumn<qint64>("free");
        QTest::addColumn<int>("valueSize");
        QTest::newRow("small tail beyond the free space") << qint64(4096) << 6000;
        QTest::newRow("no free space, a short value") << qint64(0) << 100;
    }
    void fullDiskKeepsTheFile() {
        QFETCH(qint64, free);
        QFETCH(int, valueSize);
        SmallDisk disk(1 << 20);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why()));
        qputenv("XDG_CONFIG_HOME", disk.path().toUtf8());
        const QString file = disk.filePath("Brackenvale/lumenfold.conf");
        {
            SettingsStore store;
            store.WriteString("EnvVariables", "BinPathEdit_Text", "/opt/bmrt");
        }
        const QByteArray before = readBytes(file);
        QVERIFY(disk.leaveFree(free));
        SettingsStore store;
        store.WriteString("EnvVariables", "Big", QString(valueSize, u'x'));
        try {
            store.Close();
            QFAIL("the write must fail");
        } catch (const Error& e) {
            QVERIFY2(e.detail().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
                     qPrintable(e.detail()));
        }
        QCOMPARE(readBytes(file), before);
        QCOMPARE(QDir(disk.filePath("Brackenvale")).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"lumenfold.conf", "lumenfold.conf.lock"}));
    }

    void unwritableLocation_data() {
        QTest::addColumn<QString>("blocked"); // what is in the way, below the test folder
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<QString>("configHome"); // XDG_CONFIG_HOME below the test folder
        QTest::addColumn<int>("error");          // the system error the message names
        QTest::newRow("folder where the file should be")
            << "Brackenvale/lumenfold.conf" << true << "" << EISDIR;
        QTest::newRow("file where the settings folder should be")
            << "Brackenvale" << false << "" << ENOTDIR;
        QTest::newRow("file where a parent folder should be")
            << "blocker" << false << "blocker/config" << ENOTDIR;
    }
    void unwritableLocation() {
        QFETCH(QString, blocked);
        QFETCH(bool, isFolder);
        QFETCH(QString, configHome);
        QFETCH(int, error);
        QDir(m_dir.filePath("Brackenvale")).removeRecursively();
        const QString blocker = m_dir.filePath(blocked);
        if (isFolder) {
            QVERIFY(QDir().mkpath(blocker));
        } else {
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        if (!configHome.isEmpty())
            qputenv("XDG_CONFIG_HOME", m_dir.filePath(configHome).toUtf8());
        {
            SettingsStore store;
            QCOMPARE(store.ReadInteger("RenderPrefs", "Fixed", 5), 5);
            QCOMPARE(store.ReadString("EnvVariables", "X", "def"), QString("def"));
            store.WriteInteger("RenderPrefs", "Fixed", 1);
            try {
                store.Close();
                QFAIL("the write must fail");
            } catch (const Error& e) {
                QCOMPARE(e.message(), QString("Failed to create key RenderPrefs"));
                QVERIFY2(e.detail().contains(QString::fromLocal8Bit(std::strerror(error))),
                         qPrintable(e.detail()));
            }
        }
        if (isFolder)
            QDir(blocker).removeRecursively();
        else
            QFile::remove(blocker);
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
