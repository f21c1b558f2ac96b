/*
 * Runs the main form twice in a row and checks which documents the second form opens again. The
 * first form opens three files, sets carets, a window place and the active window, and is closed;
 * the second calls RestoreSession. The two share nothing but the settings file and the documents
 * on disk, so what comes back must have been stored there.
 */
#include "MainForm.h"
#include "RecordingDialogs.h"
#include "RibEditForm.h"
#include "ServicedMainForm.h"
#include "Session.h"
#include "SettingsStore.h"
#include "Wallpaper.h"

#include <QAction>
#include <QFile>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace lumenfold;
using namespace lumenfold::testsupport;

namespace {

struct Main {
    // Declared before the form, which gets their addresses: members are built in this order and
    // destroyed in reverse, so the lists outlive the form.
    QStringList errors, answers, filters;
    ServicedMainForm form{std::make_unique<RecordingDialogs>(&errors, &answers, &filters)};
};

// Each line is 17 bytes with its CRLF, so offset 17 * n is the start of line n, counted from 0.
QString writeFile(const QTemporaryDir& dir, const QString& name, int lines) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        for (int i = 0; i < lines; ++i)
            file.write("Translate 0 0 5\r\n");
    return path;
}

// Creation order does not change when another window is activated, so the result can be compared
// with the order of opening.
QStringList openPaths(TMainForm& form) {
    QStringList paths;
    for (QMdiSubWindow* child : form.MDIWallpaper1()->subWindowList(QMdiArea::CreationOrder))
        if (auto* doc = qobject_cast<TRibEditForm*>(child->widget()))
            paths << doc->FileName();
    return paths;
}

} // namespace

class TestSession : public QObject {
    Q_OBJECT

private slots:
    void documentsOpenAgainOnlyWhenAsked_data();
    void documentsOpenAgainOnlyWhenAsked();
};

void TestSession::documentsOpenAgainOnlyWhenAsked_data() {
    QTest::addColumn<bool>("reopen");
    QTest::newRow("off by default: the start stays as it is") << false;
    QTest::newRow("on: documents, carets and places come back") << true;
}

void TestSession::documentsOpenAgainOnlyWhenAsked() {
    QFETCH(bool, reopen);
    // Both rows need the defaults; settings saved by an earlier run would otherwise decide the
    // first check.
    QFile::remove(settingsFilePath());
    QTemporaryDir dir;
    const QString a = writeFile(dir, QStringLiteral("a.rib"), 10);
    const QString b = writeFile(dir, QStringLiteral("b.rib"), 400);
    const QString gone = writeFile(dir, QStringLiteral("gone.rib"), 1);
    QRect placeOfB;
    {
        Main main;
        main.form.show();
        QCOMPARE(main.form.ReopenDocumentsAction()->isChecked(), false);
        if (reopen)
            main.form.ReopenDocumentsAction()->trigger();
        main.form.OpenDocument(a)->RIBEdit()->SetSelStart(34);
        main.form.OpenDocument(gone);
        TRibEditForm* formB = main.form.OpenDocument(b);
        formB->RIBEdit()->SetSelStart(17 * 300);
        auto* childB = qobject_cast<QMdiSubWindow*>(formB->parentWidget());
        childB->setGeometry(20, 30, 400, 300);
        // Read back instead of using the numbers above, as the window may adjust the geometry it
        // is given.
        placeOfB = childB->geometry();
        // The document opened last would be active anyway. Choosing the first one shows that the
        // active window is stored.
        main.form.MDIWallpaper1()->setActiveSubWindow(
            main.form.MDIWallpaper1()->subWindowList(QMdiArea::CreationOrder).first());
        QVERIFY(main.form.close());
    }
    // Deleted between the two runs: the restored session has to skip this file and, as the last
    // check demands, without an error.
    QFile::remove(gone);
    Main next;
    next.form.show();
    next.form.RestoreSession();
    if (!reopen) {
        QCOMPARE(openPaths(next.form), QStringList());
        // Switched off, the feature must not even write a section to the settings.
        QVERIFY(!SettingsStore().SectionExists(QStringLiteral("Session")));
        return;
    }
    QCOMPARE(openPaths(next.form), (QStringList{a, b}));
    const QList<QMdiSubWindow*> children =
        next.form.MDIWallpaper1()->subWindowList(QMdiArea::CreationOrder);
    auto* formA = qobject_cast<TRibEditForm*>(children[0]->widget());
    auto* formB = qobject_cast<TRibEditForm*>(children[1]->widget());
    QCOMPARE(formA->RIBEdit()->SelStart(), 34);
    QCOMPARE(formB->RIBEdit()->SelStart(), 17 * 300);
    QCOMPARE(children[1]->geometry(), placeOfB);
    QCOMPARE(next.form.MDIWallpaper1()->activeSubWindow(), children[0]);
    QVERIFY(next.errors.isEmpty());
}

QTEST_MAIN(TestSession)
#include "tst_session.moc"
