#include "UserDialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>

namespace lumenfold {

void QtUserDialogs::showError(QWidget* parent, const QString& message, const QString& detail) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), message,
                    QMessageBox::Ok, parent);
    if (!detail.isEmpty())
        box.setInformativeText(detail);
    box.exec();
}

std::optional<QString> UserDialogs::chooseFolder(QWidget*, const QString&, const QString&) {
    return std::nullopt;
}

std::optional<QFont> UserDialogs::chooseFont(QWidget*, const QFont&) {
    return std::nullopt;
}

std::optional<QColor> UserDialogs::chooseColor(QWidget*, const QColor&) {
    return std::nullopt;
}

std::optional<QString> UserDialogs::choosePicture(QWidget*, const QString&, const QString&) {
    return std::nullopt;
}

QString QtUserDialogs::getOpenFileName(QWidget* parent, const QString& caption,
                                       const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

} // namespace lumenfold

namespace lumenfold {

std::optional<QString> QtUserDialogs::chooseFolder(QWidget* parent, const QString& title,
                                                   const QString& directory) {
    const QString folder = QFileDialog::getExistingDirectory(parent, title, directory);
    if (folder.isEmpty())
        return std::nullopt;
    return QDir::cleanPath(folder);
}

std::optional<QFont> QtUserDialogs::chooseFont(QWidget* parent, const QFont& initial) {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial, parent);
    return ok ? std::optional(font) : std::nullopt;
}

std::optional<QColor> QtUserDialogs::chooseColor(QWidget* parent, const QColor& initial) {
    const QColor color = QColorDialog::getColor(initial, parent);
    return color.isValid() ? std::optional(color) : std::nullopt;
}

std::optional<QString> QtUserDialogs::choosePicture(QWidget* parent, const QString& filter,
                                                    const QString& fileName) {
    // Qt's own dialog, since a native one takes no preview beside its list.
    QFileDialog dialog(parent, QString(), QFileInfo(fileName).absolutePath(), filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    auto* preview = new QLabel(&dialog);
    preview->setObjectName(QStringLiteral("PicturePreview"));
    preview->setAccessibleName(QStringLiteral("Preview"));
    preview->setFixedSize(160, 160);
    preview->setAlignment(Qt::AlignCenter);
    if (auto* layout = qobject_cast<QGridLayout*>(dialog.layout()))
        layout->addWidget(preview, 1, layout->columnCount(), 1, 1);
    QObject::connect(
        &dialog, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
            QImageReader reader(path);
            reader.setDecideFormatFromContent(true);
            reader.setAutoTransform(true);
            const QImage image = QFileInfo(path).isFile() ? reader.read() : QImage();
            preview->setPixmap(image.isNull() ? QPixmap()
                                              : QPixmap::fromImage(image.scaled(
                                                    preview->size(), Qt::KeepAspectRatio,
                                                    Qt::SmoothTransformation)));
        });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

} // namespace lumenfold
