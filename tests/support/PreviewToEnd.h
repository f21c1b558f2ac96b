#pragma once

#include "Error.h"
#include "PreviewRun.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <optional>

namespace lumenfold::testsupport {

// Runs the preview and the event loop until it has ended: the new picture's path; throws Error
// with what failed (as the window would show it), or when it did not end within a minute.
inline QString RunPreview(ToolLauncher& launcher, const PreviewJob& job) {
    PreviewRun run(launcher);
    std::optional<QString> picture;
    std::optional<Error> failure;
    QObject::connect(&run, &PreviewRun::finished, [&](const QString& path) { picture = path; });
    QObject::connect(&run, &PreviewRun::failed, [&](const QString& message, const QString& detail) {
        failure = Error(message, detail);
    });
    run.start(job);
    QDeadlineTimer deadline(60000);
    while (!picture && !failure && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (failure)
        throw *failure;
    if (!picture)
        throw Error(QStringLiteral("The preview did not end within a minute."));
    return *picture;
}

} // namespace lumenfold::testsupport
