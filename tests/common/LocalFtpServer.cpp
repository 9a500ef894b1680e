/*
 * Starts an FTP peer script on a fresh temporary folder and writes test files into that folder
 * directly, past the FTP protocol.
 */
#include "LocalFtpServer.h"

#include "TestEnvironment.h"

#include <QFile>

#include <stdexcept>

namespace testenv {

LocalFtpServer::LocalFtpServer(QString user, QString password)
    : m_root(dataDir() + QStringLiteral("/ftp-XXXXXX"))
    , m_user(std::move(user))
    , m_password(std::move(password))
{
    m_peer.start(QStringLiteral("ftp_server.py"), {m_root.path(), m_user, m_password});
}

void LocalFtpServer::putFile(const QString& name, const QByteArray& content) const
{
    // An existing file is truncated, and a short write throws just as a failed open does.
    QFile file(filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        throw std::runtime_error("Kunde inte lägga filen i FTP-roten: " + name.toStdString());
}

} // namespace testenv
