#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testenv {

// A Python helper run with /usr/bin/python3 that talks one JSON object per line: its first line
// on stdout reports {"port": N} or {"error": "..."}; later each command line on stdin gets one
// answer line. Every wait is bounded; the process is stopped (and killed if need be) on
// destruction, and it stops by itself when its stdin closes.
class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts the script from tests/common/peers; false with error() set when Python, the script
    // or a module it needs is missing or it did not report a port in time.
    bool start(const QString& scriptName, const QStringList& arguments, int startTimeoutMs = 10000);
    void stop();

    bool isRunning() const { return m_port != 0 && m_process.state() == QProcess::Running; }
    quint16 port() const { return m_port; }
    const QString& error() const { return m_error; }

    // Sends a command and returns its answer; an empty object (and error() set) on failure.
    QJsonObject command(const QJsonObject& request, int timeoutMs = 10000);

private:
    QJsonObject readLine(int timeoutMs);

    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace testenv

// Skips the current test when a peer server could not start (Python or a module missing).
#define NORVIKA_REQUIRE_PEER(peer)                                                                 \
    do {                                                                                           \
        if (!(peer).isRunning())                                                                   \
            GTEST_SKIP() << "Testserver saknas: " << (peer).error().toStdString();                 \
    } while (false)
