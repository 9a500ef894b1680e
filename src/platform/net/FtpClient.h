#pragma once

#include "NetError.h"
#include "Transfer.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace net {

namespace detail {
class CurlSession;
}

struct FtpAccount {
    QString host;     // name or IPv4 address
    int port = 21;
    QString username;
    QString password; // handed to libcurl only, never put into an address, message or log
};

// A plain FTP client over libcurl for the files of one account: passive mode, IPv4, never through
// a proxy. Works in the folder the account logs in to; remote names are single file names (no
// folders). The login connection is kept between calls until disconnect() or destruction.
// One thread at a time.
class FtpClient {
public:
    explicit FtpClient(FtpAccount account);
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    void setConnectTimeout(int milliseconds); // 0 = libcurl's default
    // The largest download (0: no limit); the installation's maxfilemb when made. A larger one
    // fails with NetError::Kind::TooLarge and leaves no file.
    void setMaxDownloadBytes(qint64 bytes);
    void setTimeout(int milliseconds);        // per call; 0 = no limit
    void setHooks(TransferHooks hooks);
    // Short Swedish status texts ("Ansluter till ...", "Hämtar ...") for a status bar.
    void setStatusHandler(std::function<void(const QString&)> handler);

    // Logs in; throws NetError when the server cannot be reached or refuses the login.
    void connect();
    // The names in the folder (the server's name list).
    QStringList listNames();
    // Writes the remote file to localPath, replacing a file there only once the whole file
    // arrived; on failure localPath is left as it was. Returns the size written.
    qint64 download(const QString& remoteName, const QString& localPath);
    void remove(const QString& remoteName);
    // Whether the name is a folder of the account (the server lets the client change into it);
    // throws NetError only when the server cannot be reached.
    bool isFolder(const QString& remoteName);
    qint64 upload(const QString& localPath, const QString& remoteName);
    // Ends the session (QUIT). Safe to call when not connected.
    void disconnect();

private:
    void prepare(const QString& remoteName, bool folder = false);
    void status(const QString& text) const;
    static void checkRemoteName(const QString& name);

    FtpAccount m_account;
    QByteArray m_baseUrl;
    std::unique_ptr<detail::CurlSession> m_session;
    int m_connectTimeoutMs = 0;
    int m_timeoutMs = 0;
    TransferHooks m_hooks;
    std::function<void(const QString&)> m_status;
};

} // namespace net
