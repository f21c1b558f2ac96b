#pragma once

#include <QString>

class QWidget;

namespace lumenfold {

// The modal parts of the main window: message boxes and file dialogs. The main window asks
// through this interface, so tests put in answers and offscreen runs never block.
class UserDialogs {
public:
    virtual ~UserDialogs() = default;

    // Shows a failed command's message (and the cause, when there is one).
    virtual void showError(QWidget* parent, const QString& message, const QString& detail) = 0;
    // An open dialog with one filter ("RIB Files (*.rib)"); empty text when cancelled.
    virtual QString getOpenFileName(QWidget* parent, const QString& caption,
                                    const QString& filter) = 0;
};

// The real dialogs: QMessageBox and QFileDialog.
class QtUserDialogs : public UserDialogs {
public:
    void showError(QWidget* parent, const QString& message, const QString& detail) override;
    QString getOpenFileName(QWidget* parent, const QString& caption,
                            const QString& filter) override;
};

} // namespace lumenfold
