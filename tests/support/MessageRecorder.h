#pragma once

#include "DocumentDialogs.h"

#include <QStringList>

namespace lumenfold::testsupport {

// Records the document windows' errors and messages; never blocks. Save questions are answered
// No and save dialogs cancelled.
class MessageRecorder : public DocumentDialogs {
public:
    QStringList messages;

    Answer AskSaveChanges(QWidget*, const QString&) override;
    std::optional<QString> ChooseSaveFileName(QWidget*, const SaveDialogRequest&) override;
    void ShowError(QWidget*, const Error& error) override;
    void ShowMessage(QWidget*, const QString& text) override;
};

} // namespace lumenfold::testsupport
