#include "DocumentDialogs.h"

#include "Error.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace lumenfold {

DocumentDialogs::Answer QtDocumentDialogs::AskSaveChanges(QWidget* parent,
                                                          const QString& fileName) {
    const auto button = QMessageBox::question(
        parent, QCoreApplication::translate("DocumentDialogs", "Confirm"),
        QCoreApplication::translate("DocumentDialogs", "Save changes to %1?").arg(fileName),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    switch (button) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

std::optional<QString> QtDocumentDialogs::ChooseSaveFileName(QWidget* parent,
                                                             const SaveDialogRequest& request) {
    QFileDialog dialog(parent, QCoreApplication::translate("DocumentDialogs", "Save As"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = request.filter.split(QStringLiteral(";;"));
    dialog.setNameFilters(filters);
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // Qt's own dialog reads a double quote in the name box as the start of a list of quoted
    // names and would hand back another name ("a\"b.rib" gives "b.rib"): the name as typed is
    // the one the user means, and a double quote is a valid character in a Linux file name.
    if (const auto* nameBox = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        QString typed = nameBox->text();
        if (typed.contains(QLatin1Char('"'))) {
            if (!request.defaultSuffix.isEmpty() && !typed.contains(QLatin1Char('.')))
                typed += QLatin1Char('.') + request.defaultSuffix;
            return dialog.directory().absoluteFilePath(typed);
        }
    }
    return dialog.selectedFiles().constFirst();
}

void QtDocumentDialogs::ShowError(QWidget* parent, const Error& error) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("lumenfold"), error.message(),
                    QMessageBox::Ok, parent);
    if (!error.detail().isEmpty())
        box.setInformativeText(error.detail());
    box.exec();
}

void DocumentDialogs::ShowMessage(QWidget*, const QString&) {}

void QtDocumentDialogs::ShowMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("lumenfold"), text, QMessageBox::Ok,
                    parent);
    box.exec();
}

bool DocumentDialogs::AskRestoreBackup(QWidget*, const QString&) {
    return false;
}

bool QtDocumentDialogs::AskRestoreBackup(QWidget* parent, const QString& fileName) {
    QMessageBox box(
        QMessageBox::Question, QStringLiteral("lumenfold"),
        QCoreApplication::translate("DocumentDialogs", "restore the previous contents of %1?")
            .arg(fileName),
        QMessageBox::Yes | QMessageBox::No, parent);
    box.setInformativeText(QCoreApplication::translate(
        "DocumentDialogs",
        "Its last save was cut off half way; a copy of what it held before that save was kept."));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

QtDocumentDialogs& QtDocumentDialogs::instance() {
    static QtDocumentDialogs dialogs;
    return dialogs;
}

} // namespace lumenfold
