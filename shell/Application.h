#pragma once

#include <QApplication>

#include <functional>

namespace lumenfold {

// Shows a failure: the message and, when there is one, its cause.
using ErrorReporter = std::function<void(const QString& message, const QString& detail)>;

// Runs one command. A lumenfold::Error or std::exception thrown by it ends the command there and
// is shown through report; the program goes on. Every handler of the main window runs through it.
void runCommand(const ErrorReporter& report, const std::function<void()>& command);

// The application object. Its notify() is the safety net behind runCommand(): an exception that
// leaves any event handler is shown instead of ending the program.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    // Where the safety net shows what it caught (the main window's dialogs once it exists).
    void setErrorReporter(ErrorReporter report) { m_report = std::move(report); }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void showCaught(const QString& message, const QString& detail);

    ErrorReporter m_report;
};

} // namespace lumenfold
