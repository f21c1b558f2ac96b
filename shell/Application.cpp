#include "Application.h"

#include "Error.h"

#include <QMessageBox>

#include <exception>

namespace lumenfold {

void runCommand(const ErrorReporter& report, const std::function<void()>& command) {
    try {
        command();
    } catch (const Error& e) {
        report(e.message(), e.detail());
    } catch (const std::exception& e) {
        report(QString::fromLocal8Bit(e.what()), QString());
    }
}

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    // Written out rather than through runCommand(): this runs for every event.
    try {
        return QApplication::notify(receiver, event);
    } catch (const Error& e) {
        showCaught(e.message(), e.detail());
    } catch (const std::exception& e) {
        showCaught(QString::fromLocal8Bit(e.what()), QString());
    }
    return false;
}

void TApplication::showCaught(const QString& message, const QString& detail) {
    if (m_report) {
        m_report(message, detail);
        return;
    }
    QMessageBox::critical(nullptr, applicationDisplayName(), messageWithDetail(message, detail));
}

} // namespace lumenfold
