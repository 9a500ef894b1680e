#pragma once

#include "PeerProcess.h"

#include <QString>
#include <QTemporaryDir>

namespace testenv {

// pyftpdlib (tests/common/peers/ftp_server.py under /usr/bin/python3) on 127.0.0.1 and a free
// port, serving a temporary root folder to one user with full rights. The folder and the server
// go away with the object. Check isRunning() first (NORVIKA_REQUIRE_PEER).
class LocalFtpServer {
public:
    explicit LocalFtpServer(QString user = QStringLiteral("kund"), QString password = QStringLiteral("hemligt"));

    bool isRunning() const { return m_peer.isRunning(); }
    const QString& error() const { return m_peer.error(); }
    quint16 port() const { return m_peer.port(); }
    const QString& user() const { return m_user; }
    const QString& password() const { return m_password; }

    // The served folder; tests put files in and look at them directly.
    QString rootPath() const { return m_root.path(); }
    QString filePath(const QString& name) const { return m_root.filePath(name); }
    void putFile(const QString& name, const QByteArray& content) const;

private:
    QTemporaryDir m_root;
    QString m_user;
    QString m_password;
    PeerProcess m_peer;
};

} // namespace testenv
