#include "JournalWiring.h"

#include "JournalFolder.h"
#include "JournalKeeper.h"
#include "LanguageScan.h"
#include "MainForm.h"
#include "RecoveryDialog.h"
#include "RibEditForm.h"

#include <QThread>

#include <memory>
#include <vector>

namespace lumenfold {

using journal::RecoveredDocument;

JournalWiring::JournalWiring(TMainForm& main, const QString& folder)
    : QObject(&main)
    , m_main(main)
    , m_keeper(new journal::JournalKeeper(
          folder.isEmpty() ? journal::JournalFolder::defaultPath() : folder, this)) {
    connect(m_keeper, &journal::JournalKeeper::problemFound, &main, &TMainForm::ShowStatus);
}

JournalWiring::~JournalWiring() {
    if (m_scan) {
        m_scan->wait();
        delete m_scan;
    }
}

TRibEditForm* JournalWiring::follow(TRibEditForm* form) {
    m_keeper->follow(form->Document());
    return form;
}

void JournalWiring::offerRecovery() {
    if (!m_keeper->enabled()) {
        m_main.ShowStatus(m_keeper->problem());
        emit recoveryOffered();
        return;
    }
    if (m_scan)
        return;
    auto found = std::make_shared<std::vector<RecoveredDocument>>();
    const QString folder = m_keeper->folder();
    m_scan = QThread::create([found, folder] { *found = journal::RecoveryScan::scan(folder); });
    connect(m_scan, &QThread::finished, this, [this, found] {
        m_scan->deleteLater();
        m_scan = nullptr;
        if (found->empty()) {
            emit recoveryOffered();
            return;
        }
        m_dialog = new journal::RecoveryDialog(std::move(*found), &m_main);
        m_dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_dialog, &journal::RecoveryDialog::recover, this,
                [this](RecoveredDocument& document) { openRecovered(document); });
        connect(m_dialog, &QDialog::finished, this, &JournalWiring::recoveryOffered);
        m_dialog->open();
    });
    m_scan->start();
}

TRibEditForm* JournalWiring::openRecovered(RecoveredDocument& document) {
    const bool onItsFile =
        !document.base.untitled() && document.outcome == RecoveredDocument::Outcome::Text;
    TRibEditForm* form = nullptr;
    if (onItsFile) {
        form = m_main.OpenDocument(document.base.path);
    } else {
        form = m_main.NewDocumentWindow();
        if (languageForFileName(document.name()) == DocumentLanguage::Sl)
            form->NewShader();
        else
            form->NewScene();
        follow(form);
    }
    form->ApplyRecoveredText(document.text);
    m_keeper->flush();
    return form;
}

} // namespace lumenfold
