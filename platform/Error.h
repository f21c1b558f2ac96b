#pragma once

#include <QString>

#include <exception>

namespace lumenfold {

// The exception type of lumenfold. A command that fails throws one; the application's default
// handler shows message() (and detail(), the cause reported by the system, when there is one) in
// a message box, and the program goes on.
class Error : public std::exception {
public:
    explicit Error(QString message, QString detail = {});

    const QString& message() const { return m_message; }
    const QString& detail() const { return m_detail; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QString m_detail;
    QByteArray m_what;
};

// The text of a message box that shows an error: the message, then the detail after a blank line
// when there is one.
QString messageWithDetail(const QString& message, const QString& detail);

} // namespace lumenfold
