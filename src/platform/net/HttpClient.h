#pragma once

#include "NetError.h"
#include "ProxySettings.h"
#include "Transfer.h"
#include "UrlBuilder.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace net {

namespace detail {
class CurlSession;
}

struct HttpReply {
    int status = 0;      // the final status after redirects
    QString reason;      // its reason phrase as the server sent it ("Not Found")
    QString contentType; // the Content-Type header, empty when none
    QByteArray body;

    // The body as text: the charset of the Content-Type when it names one; otherwise UTF-8,
    // or Latin-1 when the bytes are no valid UTF-8.
    QString text() const;
};

// An HTTP(S) client over libcurl for one thread at a time (make one per thread). Keeps its
// connection between requests to the same server. TLS peers are always verified; only http and
// https addresses are fetched, also on redirects.
class HttpClient {
public:
    // How a 4xx/5xx reply is treated.
    enum class StatusPolicy {
        FailOnError, // throw NetError(Kind::HttpStatus)
        ReturnBody,  // return the reply with its status and body
    };

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void setConnectTimeout(int milliseconds); // 0 = libcurl's default
    // The largest download (0: no limit); the installation's maxfilemb when made. A larger one
    // fails with NetError::Kind::TooLarge and leaves no file.
    void setMaxDownloadBytes(qint64 bytes);
    void setTimeout(int milliseconds);        // whole request; 0 = no limit
    void setProxy(const ProxySettings& proxy);
    void setMaxRedirects(int count);          // default 5; 0 = do not follow redirects
    void setHeader(const QByteArray& name, const QByteArray& value); // replaces a header of that name
    void setHooks(TransferHooks hooks);

    // GET into memory.
    HttpReply get(const QString& url, StatusPolicy policy = StatusPolicy::FailOnError);
    HttpReply get(const UrlBuilder& url, StatusPolicy policy = StatusPolicy::FailOnError);

    // GET into a file. The body goes to a temporary file beside the target, which replaces the
    // target only once the whole reply arrived with a 2xx status; on any failure (4xx/5xx,
    // time-out, broken connection, cancel) the target is left as it was. Returns the size written.
    qint64 download(const QString& url, const QString& targetPath);

private:
    void prepareRequest(const QString& url, QByteArray& statusLine);
    [[noreturn]] void throwStatus(const QString& url, int status, const QString& reason) const;

    std::unique_ptr<detail::CurlSession> m_session;
    int m_connectTimeoutMs = 0;
    int m_timeoutMs = 0;
    int m_maxRedirects = 5;
    ProxySettings m_proxy;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    TransferHooks m_hooks;
};

} // namespace net
