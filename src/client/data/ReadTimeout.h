#pragma once

#include "net/HttpClient.h"
#include "net/NetError.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <utility>

namespace norvika::data {

// The time limit of the programs' web requests: connecting, and then every wait for the next
// piece of the reply, may take at most the session's HTTP time-out. A slow but steady download
// runs as long as it needs; a server that accepts and then says nothing is given up on.
//
// Hangs its hooks on the client for its own lifetime; keep it alive until the request ends.
class ReadTimeout {
public:
    using Progress = std::function<void(qint64 done, qint64 total)>;

    ReadTimeout(net::HttpClient& client, int timeoutMs, Progress progress = {});
    ~ReadTimeout();
    ReadTimeout(const ReadTimeout&) = delete;
    ReadTimeout& operator=(const ReadTimeout&) = delete;

    // Runs the request; when this limit stopped it, throws NetError(TimedOut) naming the host of url.
    template <typename Request>
    decltype(auto) run(const QString& url, Request&& request)
    {
        restart();
        try {
            return std::forward<Request>(request)();
        } catch (const net::NetError&) {
            if (m_expired)
                throwTimedOut(url);
            throw;
        }
    }

private:
    void restart();
    [[noreturn]] void throwTimedOut(const QString& url) const;

    net::HttpClient& m_client;
    int m_timeoutMs;
    Progress m_progress;
    QElapsedTimer m_sinceData;
    qint64 m_lastDone = -1;
    bool m_expired = false;
};

} // namespace norvika::data
