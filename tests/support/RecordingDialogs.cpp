#include "RecordingDialogs.h"

RecordingDialogs::RecordingDialogs(QStringList* errors, QStringList* openAnswers,
                                   QStringList* openFilters)
    : errors(errors)
    , openAnswers(openAnswers)
    , openFilters(openFilters) {}

void RecordingDialogs::showError(QWidget*, const QString& message, const QString& detail) {
    errors->append(detail.isEmpty() ? message : message + " | " + detail);
}

QString RecordingDialogs::getOpenFileName(QWidget*, const QString&, const QString& filter) {
    openFilters->append(filter);
    return openAnswers->isEmpty() ? QString() : openAnswers->takeFirst();
}
