#pragma once

#include "PeerProcess.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace testenv {

// A reply the local HTTP server sends for a registered path (and query).
struct CannedReply {
    int status = 200;
    QByteArray body{};
    QList<QPair<QByteArray, QByteArray>> headers{};
    int delayMs = 0;         // wait before the status line
    int pauseAfter = -1;     // send this many body bytes, wait pauseMs, then the rest
    int pauseMs = 0;
    int truncateAfter = -1;  // announce the whole body but send only this many bytes, then close
};

// One request as the server saw it.
struct RecordedRequest {
    QString method;
    QString target;   // the request line's target as sent (absolute form when sent to a proxy)
    QString path;
    QString rawQuery; // still percent-encoded
    QList<QPair<QString, QString>> queryItems; // decoded, in order
    QMap<QString, QString> headers;            // names in lower case
    QByteArray body{};
};

// A small HTTP server on 127.0.0.1 and a free port (tests/common/peers/http_server.py under
// /usr/bin/python3) that answers with canned replies and records what it got. Unregistered paths
// get 404. Also accepts absolute-form requests, so it can stand in for an HTTP proxy.
// Check isRunning() first; skip with error() when it is not (see NORVIKA_REQUIRE_PEER).
class LocalHttpServer {
public:
    LocalHttpServer();
    // Speaks HTTPS with this certificate and key (PEM files).
    LocalHttpServer(const QString& certificateFile, const QString& keyFile);

    bool isRunning() const { return m_peer.isRunning(); }
    const QString& error() const { return m_peer.error(); }
    quint16 port() const { return m_peer.port(); }
    QString baseUrl() const; // "http://127.0.0.1:<port>", "https://..." with a certificate

    // For requests of the path with any query.
    void addReply(const QString& path, const CannedReply& reply);
    // For requests of the path whose decoded query items equal those of query (given encoded).
    void addReply(const QString& path, const QString& query, const CannedReply& reply);

    QList<RecordedRequest> requests();
    void clearRequests();

private:
    void registerReply(const QString& path, const QString* query, const CannedReply& reply);

    PeerProcess m_peer;
    bool m_tls = false;
};

} // namespace testenv
