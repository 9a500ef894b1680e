/*
 * Enforces a limit on silence rather than on total time. The constructor sets the connect timeout
 * and installs hooks that call back into this object; the destructor removes them. The hooks share
 * the timer and m_expired with run, which reads the flag to tell its own stop from another network
 * error.
 */
#include "ReadTimeout.h"

#include <QLocale>
#include <QUrl>

namespace norvika::data {

ReadTimeout::ReadTimeout(net::HttpClient& client, int timeoutMs, Progress progress)
    : m_client(client), m_timeoutMs(timeoutMs > 0 ? timeoutMs : 5000), m_progress(std::move(progress))
{
    m_client.setConnectTimeout(m_timeoutMs);
    net::TransferHooks hooks;
    hooks.progress = [this](qint64 done, qint64 total) {
        if (done != m_lastDone) {
            m_lastDone = done;
            m_sinceData.restart();
        }
        if (m_progress)
            m_progress(done, total);
    };
    hooks.cancelRequested = [this] {
        if (m_sinceData.elapsed() > m_timeoutMs)
            m_expired = true;
        return m_expired;
    };
    m_client.setHooks(std::move(hooks));
}

ReadTimeout::~ReadTimeout()
{
    m_client.setHooks({});
}

void ReadTimeout::restart()
{
    m_expired = false;
    // No real count is -1, so the first progress report restarts the timer even at 0 bytes.
    m_lastDone = -1;
    m_sinceData.start();
}

void ReadTimeout::throwTimedOut(const QString& url) const
{
    const QString host = QUrl(url).host();
    throw net::NetError(net::NetError::Kind::TimedOut,
                        QStringLiteral("Servern %1 svarade inte inom %2 sekunder.")
                            .arg(host.isEmpty() ? url : host)
                            .arg(QLocale(QLocale::Swedish).toString(m_timeoutMs / 1000.0, 'g', 3)));
}

} // namespace norvika::data
