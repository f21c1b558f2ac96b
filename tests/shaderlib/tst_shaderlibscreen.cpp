#include "MainForm.h"
#include "ServicedMainForm.h"
#include "ShaderLib.h"
#include "ShaderLibFixture.h"
#include "TestSettings.h"
#include "TsColorButton.h"
#include "UserDialogs.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

using namespace lumenfold;
using namespace lumenfold::testsupport;

namespace {

class NoDialogs : public UserDialogs {
public:
    void showError(QWidget*, const QString& message, const QString&) override { errors << message; }
    QString getOpenFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QStringList errors;
};

} // namespace

// The shader library on a real X server: opened from the tool bar, a shader chosen, the screen
// left as a picture in the test's output folder, and every control named for a screen reader.
class TestShaderLibScreen : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_config;
    ShaderFolders m_shaders;

private slots:
    void initTestCase() {
        QString why;
        QVERIFY2(m_shaders.create(&why), qPrintable(why));
        startWithoutSettings(m_config.path());
        writeSettings(QStringLiteral("EnvVariables"),
                      {QStringLiteral("BinPathEdit_Text=" LUMENFOLD_TOOLS_DIR),
                       "ShaderPathEdit_Text=" + m_shaders.shaderPath()});
    }

    void chosenShaderOnScreen() {
        auto owned = std::make_unique<NoDialogs>();
        NoDialogs* dialogs = owned.get();
        ServicedMainForm main(std::move(owned));
        main.resize(900, 700);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        main.ShaderLibButton()->click();
        auto* form = qobject_cast<TShaderLibForm*>(main.ActiveChild()->widget());
        QVERIFY(form);
        QVERIFY(QTest::qWaitForWindowExposed(form->window()));

        // The list opened with the keyboard, plastic chosen with the arrow keys and Enter.
        form->ShaderCB->setFocus();
        QTest::keyClick(form->ShaderCB, Qt::Key_F4);
        QTRY_VERIFY(form->ShaderCB->view()->isVisible());
        QCOMPARE(form->ShaderCB->count(), 7);
        for (int i = 0; i < 7 && form->ShaderCB->view()->currentIndex().row() < 3; ++i)
            QTest::keyClick(form->ShaderCB->view(), Qt::Key_Down);
        QTest::keyClick(form->ShaderCB->view(), Qt::Key_Return);
        QTRY_COMPARE(form->ShaderType(), "surface");
        QCOMPARE(form->ShaderCB->currentText(), "plastic (sh1)");
        QCOMPARE(form->Parameters().size(), 5);
        QVERIFY(dialogs->errors.isEmpty());
        form->PrefsTab->setCurrentWidget(form->FloatSheet);
        QTest::qWait(0);

        const QPixmap shot = main.screen()->grabWindow(main.winId());
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(QStringLiteral(LUMENFOLD_TEST_OUTPUT_DIR "/shader-library.png")));
        QVERIFY(form->grab().save(
            QStringLiteral(LUMENFOLD_TEST_OUTPUT_DIR "/shader-library-form.png")));
        form->PrefsTab->setCurrentWidget(form->ColorSheet);
        QVERIFY(form->grab().save(
            QStringLiteral(LUMENFOLD_TEST_OUTPUT_DIR "/shader-library-colors.png")));

        // Every control a user can reach has a name a screen reader says.
        QStringList unnamed;
        for (QWidget* w : form->findChildren<QWidget*>()) {
            const bool reachable =
                w->focusPolicy() != Qt::NoFocus || qobject_cast<QAbstractButton*>(w);
            if (!reachable || w->isHidden() || w->focusProxy())
                continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << QStringLiteral("%1 (%2)").arg(w->objectName(),
                                                         w->metaObject()->className());
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
        QAccessibleInterface* tabs =
            QAccessible::queryAccessibleInterface(form->PrefsTab->findChild<QTabBar*>());
        QStringList tabNames;
        for (int i = 0; i < tabs->childCount(); ++i)
            tabNames << tabs->child(i)->text(QAccessible::Name);
        QVERIFY2(tabNames.contains("Numeric") && tabNames.contains("Colors"),
                 qPrintable(tabNames.join(", ")));
    }
};

QTEST_MAIN(TestShaderLibScreen)
#include "tst_shaderlibscreen.moc"
