#pragma once

#include <QString>
#include <stdexcept>

namespace server {

// A failure of a server method or provider. The message is the server's Swedish text, which
// reaches the user unchanged; like every text of the protocol it holds at most 2000 characters.
class ServerError : public std::runtime_error {
public:
    explicit ServerError(const QString& message)
        : std::runtime_error(message.left(kMaxText).toStdString()), m_message(message.left(kMaxText)) {}

    const QString& message() const { return m_message; }

    static constexpr qsizetype kMaxText = 2000;

private:
    QString m_message;
};

} // namespace server
