#pragma once

#include "UserDialogs.h"

#include <QStringList>

// Dialogs that never block: errors are recorded, open dialogs answer from a queue.
class RecordingDialogs : public lumenfold::UserDialogs {
public:
    QStringList* errors;
    QStringList* openAnswers;
    QStringList* openFilters;

    RecordingDialogs(QStringList* errors, QStringList* openAnswers, QStringList* openFilters);
    void showError(QWidget*, const QString& message, const QString& detail) override;
    QString getOpenFileName(QWidget*, const QString&, const QString& filter) override;
};
