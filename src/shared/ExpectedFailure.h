#pragma once

// The one place where the PDF wrapper, the skin controller and the versions window raise an
// expected failure (a Swedish message shown to the user unchanged).

#include <QString>

#include <stdexcept>

namespace shared {

// Stand-in for the library's expected-failure exception until it is available here.
class ExpectedFailureStandIn : public std::runtime_error {
public:
    explicit ExpectedFailureStandIn(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

using ExpectedError = ExpectedFailureStandIn;

[[noreturn]] inline void RaiseExpected(const QString& message)
{
    throw ExpectedError(message);
}

} // namespace shared
