#pragma once

// Shared machinery of the HTTP and FTP clients: one libcurl easy handle and its multi handle kept
// across requests (so a client reuses its connection), the hooks, and the mapping of failures to
// NetError.

#include "NetError.h"
#include "Transfer.h"

#include <QSaveFile>
#include <QString>

#include "CurlApi.h"

#include <functional>

namespace net::detail {

// What a failure message may name: the host, the remote file, and the local file's own error
// when writing or reading it failed.
struct FailureContext {
    QString host;
    QString remoteName;
    QString localError;
    QString refusedText; // text for a command the server refused (FTP), if the caller has one
};

class CurlSession {
public:
    CurlSession();
    ~CurlSession();
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    CURL* handle() const { return m_curl; }

    // Clears every option of the previous request (the open connection stays cached) and sets
    // the ones every request shares: no signals, the error buffer, the time-outs, the hooks.
    void prepare(int connectTimeoutMs, int timeoutMs, const TransferHooks* hooks);

    template <typename T>
    void set(CURLoption option, T value)
    {
        const CURLcode rc = curlApi().easy_setopt(m_curl, option, value);
        if (rc != CURLE_OK)
            failSetup(option, rc);
    }

    // The largest download a request may bring (0: no limit); the installation's limit
    // (platform::maxFileBytes) when made. Applies from the next prepare.
    void setMaxDownloadBytes(qint64 bytes) { m_maxDownloadBytes = bytes; }
    qint64 maxDownloadBytes() const { return m_maxDownloadBytes; }

    // Runs the request; throws NetError on any failure of libcurl.
    void perform(FailureContext& context);

    // Closes the handle and its connections and opens a fresh one.
    void close();

private:
    CURLcode run();
    [[noreturn]] void failSetup(CURLoption option, CURLcode rc);
    static int onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);

    CURLM* m_multi = nullptr;
    CURL* m_curl = nullptr;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    const TransferHooks* m_hooks = nullptr;
    bool m_cancelled = false;
    bool m_tooLarge = false;
    bool m_upload = false;
    qint64 m_maxDownloadBytes = 0;
};

// The failure of a download larger than the limit.
NetError tooLargeError(const FailureContext& context, qint64 limit, CURLcode code);

// Turns a libcurl code into the NetError the user sees.
NetError errorFor(CURLcode code, CURL* curl, const FailureContext& context);

// libcurl write callback into a QByteArray (userdata: QByteArray*).
size_t writeToBuffer(char* data, size_t size, size_t count, void* userdata);

// Writes a download into a QSaveFile, so the target only appears, whole, on commit.
struct FileSink {
    QSaveFile* file = nullptr;
    FailureContext* context = nullptr;
    std::function<bool()> accept; // false: drop the bytes (an error page that must not be saved)
    qint64 written = 0;
};
size_t writeToFile(char* data, size_t size, size_t count, void* userdata);

// The host part of an address, for messages (never the query).
QString hostOf(const QString& url);

} // namespace net::detail
