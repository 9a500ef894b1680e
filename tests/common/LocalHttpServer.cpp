/*
 * Drives an HTTP peer process from a test by sending JSON commands and turning the JSON answers
 * back into Qt types. The constructors only start the peer, so a failed start shows in isRunning()
 * and error() rather than as an exception. Replies must be registered before the code under test
 * asks for them, and the recorded requests are fetched afterwards. Bodies cross the pipe as Base64
 * because JSON strings cannot carry arbitrary bytes.
 */
#include "LocalHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>

#include <stdexcept>

namespace testenv {

LocalHttpServer::LocalHttpServer()
{
    m_peer.start(QStringLiteral("http_server.py"), {});
}

LocalHttpServer::LocalHttpServer(const QString& certificateFile, const QString& keyFile)
    : m_tls(true)
{
    m_peer.start(QStringLiteral("http_server.py"), {QStringLiteral("--tls"), certificateFile, keyFile});
}

QString LocalHttpServer::baseUrl() const
{
    // The port is known only once the peer has started, so the address has to be built after a
    // successful start.
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(port());
}

void LocalHttpServer::addReply(const QString& path, const CannedReply& reply)
{
    // A null pointer means any query. An empty query string is a different case and is sent as an
    // empty JSON string, not as JSON null.
    registerReply(path, nullptr, reply);
}

void LocalHttpServer::addReply(const QString& path, const QString& query, const CannedReply& reply)
{
    registerReply(path, &query, reply);
}

void LocalHttpServer::registerReply(const QString& path, const QString* query, const CannedReply& reply)
{
    // The object holds one value per name, so a repeated header name keeps its last value.
    QJsonObject headers;
    for (const auto& [name, value] : reply.headers)
        headers.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    QJsonObject command{
        {QStringLiteral("cmd"), QStringLiteral("reply")},
        {QStringLiteral("path"), path},
        {QStringLiteral("query"), query ? QJsonValue(*query) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("status"), reply.status},
        {QStringLiteral("body"), QString::fromLatin1(reply.body.toBase64())},
        {QStringLiteral("headers"), headers},
        {QStringLiteral("delay_ms"), reply.delayMs},
        {QStringLiteral("pause_after"), reply.pauseAfter},
        {QStringLiteral("pause_ms"), reply.pauseMs},
        {QStringLiteral("truncate_after"), reply.truncateAfter},
    };
    // A lost or unreadable answer comes back as an empty object, where ok reads as false, so that
    // case throws as well as an explicit refusal.
    const QJsonObject answer = m_peer.command(command);
    if (!answer.value(QStringLiteral("ok")).toBool())
        throw std::runtime_error("Testservern tog inte emot svarsmallen: " + error().toStdString()
                                 + answer.value(QStringLiteral("error")).toString().toStdString());
}

QList<RecordedRequest> LocalHttpServer::requests()
{
    const QJsonObject answer = m_peer.command({{QStringLiteral("cmd"), QStringLiteral("requests")}});
    // Tests for the key rather than for an empty list, since a server that has received nothing is
    // a valid result.
    if (!answer.contains(QStringLiteral("requests")))
        throw std::runtime_error("Testservern lämnade inga anrop: " + error().toStdString());
    QList<RecordedRequest> list;
    for (const QJsonValue& value : answer.value(QStringLiteral("requests")).toArray()) {
        const QJsonObject object = value.toObject();
        RecordedRequest request;
        request.method = object.value(QStringLiteral("method")).toString();
        request.target = object.value(QStringLiteral("target")).toString();
        request.path = object.value(QStringLiteral("path")).toString();
        request.rawQuery = object.value(QStringLiteral("query")).toString();
        // Query items travel as name and value pairs in an array, which keeps their order and
        // repeated names; a JSON object would lose both.
        for (const QJsonValue& item : object.value(QStringLiteral("items")).toArray()) {
            const QJsonArray pair = item.toArray();
            request.queryItems.append({pair.at(0).toString(), pair.at(1).toString()});
        }
        const QJsonObject headers = object.value(QStringLiteral("headers")).toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            request.headers.insert(it.key(), it.value().toString());
        request.body = QByteArray::fromBase64(object.value(QStringLiteral("body")).toString().toLatin1());
        list.append(request);
    }
    return list;
}

void LocalHttpServer::clearRequests()
{
    m_peer.command({{QStringLiteral("cmd"), QStringLiteral("clear")}});
}

} // namespace testenv
