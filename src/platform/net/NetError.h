#pragma once

#include <QString>

#include <stdexcept>

namespace net {

// A failed HTTP or FTP request. message() is a Swedish text meant for the user; it names the
// host but never the query or the credentials, so it can be shown and logged as it is.
class NetError : public std::runtime_error {
public:
    enum class Kind {
        HostNotFound,       // the name did not resolve
        ProxyNotFound,      // the proxy's name did not resolve
        ConnectionRefused,  // nothing answered on the port, or the network is unreachable
        TimedOut,           // connect or overall time-out
        HttpStatus,         // the server answered 4xx/5xx
        Cancelled,          // the cancel hook asked to stop
        TlsFailure,         // certificate or handshake failure
        LoginFailed,        // FTP login refused
        RemoteNotFound,     // FTP: no such file
        RemoteRefused,      // FTP: the server refused a command (permissions, delete failed)
        LocalFile,          // the local file could not be read or written
        InvalidRequest,     // bad address, unsupported scheme, unsafe remote name
        TooLarge,           // the download is larger than the limit of the client
        Other,
    };

    NetError(Kind kind, const QString& message, int curlCode = 0, int httpStatus = 0);

    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    int curlCode() const { return m_curlCode; }   // 0 when the failure did not come from libcurl
    int httpStatus() const { return m_httpStatus; } // 0 when no HTTP reply was read

private:
    Kind m_kind;
    QString m_message;
    int m_curlCode;
    int m_httpStatus;
};

} // namespace net
