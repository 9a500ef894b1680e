#pragma once

#include <QString>
#include <stdexcept>

namespace server {

// A failure of a server method or provider. The message is the server's Swedish text, which
// reaches the user unchanged; like every text of the protocol it holds at most 2000 characters.
// A failure of the database engine behind the server keeps the engine's status code, so that a
// client tells an unreachable database server apart by number.
class ServerError : public std::runtime_error {
public:
    explicit ServerError(const QString& message, long iscCode = 0)
        : std::runtime_error(message.left(kMaxText).toStdString()), m_message(message.left(kMaxText)), m_iscCode(iscCode) {}

    const QString& message() const { return m_message; }
    // The engine's primary status code; 0 when the failure carries none.
    long iscCode() const { return m_iscCode; }

    static constexpr qsizetype kMaxText = 2000;

private:
    QString m_message;
    long m_iscCode = 0;
};

} // namespace server
