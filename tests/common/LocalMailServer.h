#pragma once

#include "PeerProcess.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace testenv {

// Real mail servers on 127.0.0.1 for the tests, sharing one Maildir: an unprivileged dovecot
// serving it over IMAP and POP3 (plain with STARTTLS, and implicit TLS), and aiosmtpd peers
// (tests/common/peers/smtp_server.py) delivering into it. A test CA signs the servers'
// certificates; the constructor points SSL_CERT_FILE at it, so the mail engine trusts exactly
// that CA. Everything lives in a temporary folder and goes away with the object. Check
// isRunning() first (NORVIKA_REQUIRE_PEER): without dovecot, openssl or aiosmtpd it is false.
class LocalMailServer {
public:
    // Which certificate a server shows.
    enum class Certificate {
        Good,       // for 127.0.0.1 and localhost, signed by the trusted test CA
        WrongName,  // for other.example only, signed by the trusted test CA
        UnknownCa,  // for 127.0.0.1 and localhost, signed by a CA nobody trusts
    };

    explicit LocalMailServer(QString user = QStringLiteral("attest"), QString password = QStringLiteral("hemligt"));
    ~LocalMailServer();
    LocalMailServer(const LocalMailServer&) = delete;
    LocalMailServer& operator=(const LocalMailServer&) = delete;

    bool isRunning() const { return m_running; }
    const QString& error() const { return m_error; }
    const QString& user() const { return m_user; }
    const QString& password() const { return m_password; }

    quint16 imapPort() const { return m_ports[0]; }  // plain, STARTTLS offered
    quint16 imapsPort() const { return m_ports[1]; } // implicit TLS
    quint16 pop3Port() const { return m_ports[2]; }
    quint16 pop3sPort() const { return m_ports[3]; }

    QString maildir() const { return m_runDir.filePath(QStringLiteral("Maildir")); }
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    QString certFile(Certificate which) const;
    QString keyFile(Certificate which) const;

    // dovecot's log (for failure messages).
    QString log() const;

    // Puts a raw message straight into the Maildir (as a mail client's answer would arrive).
    void deliver(const QByteArray& raw) const;
    // Every message in the Maildir, read or not, oldest first.
    QList<QByteArray> messages() const;

    // An SMTP peer delivering into the Maildir. tls: "plain", "starttls" or "implicit"; with
    // requireAuth the peer wants this object's user and password. refuse: recipients it refuses.
    // The peer may fail to start: check isRunning() on it.
    std::unique_ptr<PeerProcess> startSmtp(const QString& tls = QStringLiteral("plain"),
                                           Certificate certificate = Certificate::Good, bool requireAuth = false,
                                           const QStringList& refuse = {}) const;

private:
    bool makeCertificates();
    bool startDovecot();

    QTemporaryDir m_dir;
    QTemporaryDir m_runDir; // dovecot's sockets: short path, reachable by its login user
    QString m_user;
    QString m_password;
    QProcess m_dovecot;
    quint16 m_ports[4] = {0, 0, 0, 0};
    bool m_running = false;
    QString m_error;
    QByteArray m_previousCertFile;
    bool m_hadCertFile = false;
};

} // namespace testenv
