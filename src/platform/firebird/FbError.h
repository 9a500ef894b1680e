#pragma once

#include <QString>
#include <stdexcept>

namespace fb {

// A failure reported by the Firebird client. Carries the engine's own codes so that callers
// classify failures by number (connection lost, lock conflict, ...) instead of by message text.
class Error : public std::runtime_error {
public:
    // osError: the operating system's error number the engine reported with an I/O failure (errno
    // on this platform), 0 when it named none.
    Error(const QString& message, long iscCode = 0, int sqlCode = 0, int osError = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_iscCode(iscCode), m_sqlCode(sqlCode),
          m_osError(osError) {}

    const QString& message() const { return m_message; }
    long iscCode() const { return m_iscCode; }
    int sqlCode() const { return m_sqlCode; }
    int osError() const { return m_osError; }

    // Why an attachment was refused, for the failures a caller explains in its own words.
    // Unknown login or wrong password (the engine does not say which).
    bool loginRefused() const { return m_iscCode == 335544472L; }
    // No server answers at that address and port, or the connection broke off.
    bool serverUnreachable() const
    {
        return m_iscCode == 335544721L || m_iscCode == 335544722L || m_iscCode == 335544726L || m_iscCode == 335544375L;
    }
    // The file cannot be opened: missing, or not readable for the engine.
    bool fileUnavailable() const { return m_iscCode == 335544344L; }
    // The file does not exist (the engine could not open it because no such file is there); a
    // file that exists but cannot be opened is no "not found".
    bool fileNotFound() const { return fileUnavailable() && m_osError == 2 /* ENOENT */; }
    // A trigger of the database refused the attachment with an exception.
    bool refusedByDatabase() const { return m_iscCode == 335544517L; }

private:
    QString m_message;
    long m_iscCode;
    int m_sqlCode;
    int m_osError;
};

} // namespace fb
