#pragma once

#include "DocumentDialogs.h"

// Document questions answered without a dialog: a changed document closes without saving, and a
// save dialog is cancelled.
class AnswerNo : public lumenfold::DocumentDialogs {
public:
    Answer AskSaveChanges(QWidget*, const QString&) override { return Answer::No; }
    std::optional<QString> ChooseSaveFileName(QWidget*,
                                              const lumenfold::SaveDialogRequest&) override {
        return std::nullopt;
    }
    void ShowError(QWidget*, const lumenfold::Error&) override {}
};
