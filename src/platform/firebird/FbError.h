#pragma once

#include <QString>
#include <stdexcept>

namespace fb {

// A failure reported by the Firebird client. Carries the engine's own codes so that callers
// classify failures by number (connection lost, lock conflict, ...) instead of by message text.
class Error : public std::runtime_error {
public:
    Error(const QString& message, long iscCode = 0, int sqlCode = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_iscCode(iscCode), m_sqlCode(sqlCode) {}

    const QString& message() const { return m_message; }
    long iscCode() const { return m_iscCode; }
    int sqlCode() const { return m_sqlCode; }

private:
    QString m_message;
    long m_iscCode;
    int m_sqlCode;
};

} // namespace fb
