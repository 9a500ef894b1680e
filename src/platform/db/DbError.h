#pragma once

#include <QString>
#include <stdexcept>

namespace db {

// A failure of the dataset layer or of a provider, with a Swedish text for the user. Provider
// failures carry the engine's codes (SQLCODE and, where known, the ISC status code).
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message, long iscCode = 0, int sqlCode = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_iscCode(iscCode), m_sqlCode(sqlCode) {}

    const QString& message() const { return m_message; }
    long iscCode() const { return m_iscCode; }
    int sqlCode() const { return m_sqlCode; }

private:
    QString m_message;
    long m_iscCode;
    int m_sqlCode;
};

// The silent exception: an event handler throws it (through Abort()) to call off the operation
// that raised the event, e.g. a BeforePost that refuses the record after showing its own message.
// Callers that reach the user swallow it without a message.
class AbortError : public std::exception {
public:
    const char* what() const noexcept override { return "Åtgärden avbröts"; }
};

[[noreturn]] inline void Abort() { throw AbortError(); }

} // namespace db
