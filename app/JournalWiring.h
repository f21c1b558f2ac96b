#pragma once

#include <QObject>
#include <QPointer>

#include "RecoveryDialog.h"

class QThread;

namespace lumenfold {

class TMainForm;
class TRibEditForm;

namespace journal {
class JournalKeeper;
class RecoveredDocument;
} // namespace journal

// The recovery journal around the main window: every document window's edits go into a journal
// in the user's state folder, and at start the journals a lumenfold left behind when it ended
// without saving are offered back (a scan on a worker thread; the dialog only when it found
// some). Problems with the journals appear once each in the status bar.
class JournalWiring : public QObject {
    Q_OBJECT
public:
    // folder: the journal folder; empty: the user's
    // ($XDG_STATE_HOME/Brackenvale/lumenfold/journal).
    explicit JournalWiring(TMainForm& main, const QString& folder = QString());
    ~JournalWiring() override;

    // Journals form's edits from now on; returns form.
    TRibEditForm* follow(TRibEditForm* form);
    // Looks for journals to recover and offers them in the recovery dialog.
    void offerRecovery();
    // Opens a recovered document: onto its file when the file is as the journal found it, else
    // as a new untitled document. Its new journal holds the recovered text before this returns.
    TRibEditForm* openRecovered(journal::RecoveredDocument& document);
    journal::JournalKeeper& keeper() const { return *m_keeper; }
    // The dialog while it is shown.
    journal::RecoveryDialog* dialog() const { return m_dialog; }

signals:
    // The scan found nothing to offer, or the dialog was closed.
    void recoveryOffered();

private:
    TMainForm& m_main;
    journal::JournalKeeper* m_keeper;
    QThread* m_scan = nullptr;
    QPointer<journal::RecoveryDialog> m_dialog;
};

} // namespace lumenfold
