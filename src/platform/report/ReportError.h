#pragma once

#include <QString>

#include <stdexcept>

namespace report {

// A fault of a report template (unreadable file, unknown element, a query that is not a single
// SELECT, an expression that does not parse or fails when run). The text is for the user.
class TemplateError : public std::runtime_error {
public:
    explicit TemplateError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// A query of a template that the database refused, or a report run that was cancelled.
class RunError : public std::runtime_error {
public:
    explicit RunError(const QString& message, bool cancelled = false)
        : std::runtime_error(message.toStdString()), m_message(message), m_cancelled(cancelled) {}
    const QString& message() const { return m_message; }
    bool cancelled() const { return m_cancelled; }

private:
    QString m_message;
    bool m_cancelled;
};

} // namespace report
