#include "RecentFiles.h"
#include "SettingsStore.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lumenfold;

namespace {

QStringList numbered(int n) {
    QStringList list;
    for (int i = 1; i <= n; ++i)
        list << QStringLiteral("/s/f%1.rib").arg(i);
    return list;
}

} // namespace

class TestRecentFiles : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    struct Fixture {
        QMenu file;
        QAction* separator;
        QAction* close;
        std::unique_ptr<TMRUFileList> mru;
        Fixture() {
            file.addAction("&Revert");
            separator = file.addSeparator();
            close = file.addAction("&Close");
            mru = std::make_unique<TMRUFileList>(&file, separator);
        }
        QStringList captions() const {
            QStringList list;
            for (QAction* a : mru->Submenu()->actions())
                list << a->text();
            return list;
        }
    };

private slots:
    void adding_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("into an empty list") << QStringList{} << "/a.rib" << QStringList{"/a.rib"};
        QTest::newRow("a new path goes last") << QStringList{"/a.rib", "/b.rib"} << "/c.rib"
                                              << QStringList{"/a.rib", "/b.rib", "/c.rib"};
        QStringList full = numbered(20);
        QStringList dropFirst = full.mid(1) << "/new.rib";
        QTest::newRow("full list drops the first entry") << full << "/new.rib" << dropFirst;
        QStringList seventhFirst = full;
        seventhFirst.move(6, 0);
        QTest::newRow("entry 7 moves to the first place") << full << "/s/f7.rib" << seventhFirst;
        QTest::newRow("names differing by case are different files")
            << QStringList{"/s/A.rib"} << "/s/a.rib" << QStringList{"/s/A.rib", "/s/a.rib"};
    }
    void adding() {
        QFETCH(QStringList, before);
        QFETCH(QString, added);
        QFETCH(QStringList, after);
        Fixture f;
        f.mru->SetItems(before);
        f.mru->Add(added);
        QCOMPARE(f.mru->Items(), after);
        QCOMPARE(f.mru->Submenu()->actions().size(), after.size());
    }

    void choosingAnEntryRemovesItFirst() {
        Fixture f;
        f.mru->SetItems(numbered(5));
        QSignalSpy chosen(f.mru.get(), &TMRUFileList::fileChosen);
        QStringList seenAtSignal;
        connect(f.mru.get(), &TMRUFileList::fileChosen, [&] { seenAtSignal = f.mru->Items(); });
        f.mru->Submenu()->actions().at(2)->trigger();
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), "/s/f3.rib");
        QStringList expected = numbered(5);
        expected.removeAt(2);
        QCOMPARE(seenAtSignal, expected);
        // Closing that document later brings it back as the last entry.
        f.mru->Add("/s/f3.rib");
        QCOMPARE(f.mru->Items().last(), "/s/f3.rib");
        QCOMPARE(f.mru->Items().size(), 5);
    }

    void submenuPlaceAndCaptions() {
        Fixture f;
        QAction* reopen = f.mru->Submenu()->menuAction();
        QVERIFY(!reopen->isVisible());
        f.mru->SetItems({"/s/a.rib", "/s/R&D.rib"});
        QVERIFY(reopen->isVisible());
        QCOMPARE(reopen->text(), "&Reopen");
        const QList<QAction*> entries = f.file.actions();
        QCOMPARE(entries.indexOf(reopen) + 1, entries.indexOf(f.separator));
        QCOMPARE(f.captions(), (QStringList{"&1 /s/a.rib", "&2 /s/R&&D.rib"}));
        f.mru->SetItems({});
        QVERIFY(!reopen->isVisible());
    }

    void shortening_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QString>("shown");
        QTest::newRow("fits") << "/a/b/f.rib" << 20 << "/a/b/f.rib";
        QTest::newRow("first folder cut") << "/aaaa/b/f.rib" << 12 << "/.../b/f.rib";
        QTest::newRow("all folders cut") << "/aa/bb/f.rib" << 11 << "/.../f.rib";
        QTest::newRow("root dropped") << "/aa/bb/f.rib" << 9 << ".../f.rib";
        QTest::newRow("file name alone") << "/aa/bb/f.rib" << 6 << "f.rib";
        QTest::newRow("file name too long stays whole")
            << "/a/long-name.rib" << 4 << "long-name.rib";
    }
    void shortening() {
        QFETCH(QString, path);
        QFETCH(int, maxChars);
        QFETCH(QString, shown);
        const auto width = [](const QString& s) { return int(s.size()); };
        QCOMPARE(shortenMenuPath(path, width, maxChars), shown);
    }

    void storage() {
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
        {
            SettingsStore store;
            for (int i = 0; i < 6; ++i)
                store.WriteString("MRU Items", QStringLiteral("F%1").arg(i), "/old.rib");
            store.WriteString("MRU Items", "F3", "");
        }
        Fixture f;
        {
            SettingsStore store;
            f.mru->LoadFrom(store);
        }
        // The empty value contributes nothing.
        QCOMPARE(f.mru->Items().size(), 5);
        f.mru->SetItems({"/a", "/b", "/c", "/d"});
        {
            SettingsStore store;
            f.mru->SaveTo(store);
        }
        SettingsStore store;
        QCOMPARE(store.ReadSectionValues("MRU Items"), (QStringList{"/a", "/b", "/c", "/d"}));
        QCOMPARE(store.ReadString("MRU Items", "F3", "?"), "/d");
        QCOMPARE(store.ReadString("MRU Items", "F4", "gone"), "gone");
        Fixture loaded;
        loaded.mru->LoadFrom(store);
        QCOMPARE(loaded.mru->Items(), (QStringList{"/a", "/b", "/c", "/d"}));
    }
};

QTEST_MAIN(TestRecentFiles)
#include "tst_recentfiles.moc"
