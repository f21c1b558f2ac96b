#include "MessageRecorder.h"

#include "Error.h"

namespace lumenfold::testsupport {

DocumentDialogs::Answer MessageRecorder::AskSaveChanges(QWidget*, const QString&) {
    return Answer::No;
}

std::optional<QString> MessageRecorder::ChooseSaveFileName(QWidget*, const SaveDialogRequest&) {
    return std::nullopt;
}

void MessageRecorder::ShowError(QWidget*, const Error& error) {
    messages << error.message();
}

void MessageRecorder::ShowMessage(QWidget*, const QString& text) {
    messages << text;
}

} // namespace lumenfold::testsupport
