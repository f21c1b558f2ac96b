#include "Error.h"

namespace lumenfold {

Error::Error(QString message, QString detail)
    : m_message(std::move(message))
    , m_detail(std::move(detail))
    , m_what(m_message.toUtf8()) {}

QString messageWithDetail(const QString& message, const QString& detail) {
    return detail.isEmpty() ? message : message + QStringLiteral("\n\n") + detail;
}

} // namespace lumenfold
