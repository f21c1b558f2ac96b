#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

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

    // The pickers of the preferences. Each gives nothing when the user cancels, which is what
    // these defaults do, so doubles that do not care need not answer them.
    // A folder, with title above the folder tree and directory preselected (when not empty).
    virtual std::optional<QString> chooseFolder(QWidget* parent, const QString& title,
                                                const QString& directory);
    // A font; the dialog opens showing initial.
    virtual std::optional<QFont> chooseFont(QWidget* parent, const QFont& initial);
    virtual std::optional<QColor> chooseColor(QWidget* parent, const QColor& initial);
    // A picture file, in an open dialog with an image preview; filter in Qt's form
    // ("Image files (*.bmp *.dib);;All files (*)"), fileName preselected.
    virtual std::optional<QString> choosePicture(QWidget* parent, const QString& filter,
                                                 const QString& fileName);
};

// The real dialogs: QMessageBox and QFileDialog.
class QtUserDialogs : public UserDialogs {
public:
    void showError(QWidget* parent, const QString& message, const QString& detail) override;
    QString getOpenFileName(QWidget* parent, const QString& caption,
                            const QString& filter) override;
    std::optional<QString> chooseFolder(QWidget* parent, const QString& title,
                                        const QString& directory) override;
    std::optional<QFont> chooseFont(QWidget* parent, const QFont& initial) override;
    std::optional<QColor> chooseColor(QWidget* parent, const QColor& initial) override;
    std::optional<QString> choosePicture(QWidget* parent, const QString& filter,
                                         const QString& fileName) override;
};

} // namespace lumenfold
