/*
 * Runs dovecot on a temporary Maildir and starts SMTP peers that deliver into the same Maildir, so
 * mail sent by one route can be read by another. Construction goes in a fixed order: remember the
 * environment, create the folders, make the certificates, point SSL_CERT_FILE at the test CA, then
 * start dovecot. A step that fails leaves its reason in m_error and the object not running.
 * SSL_CERT_FILE is shared by the whole process, so objects whose lifetimes overlap must be
 * destroyed in reverse order of creation.
 */
#include "LocalMailServer.h"
#include "TestCertificates.h"

#include "TestEnvironment.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace testenv {

namespace {

const QString dovecotProgram = QStringLiteral("/usr/sbin/dovecot");

quint16 freePort()
{
    // Binding to port 0 makes the system choose a free port. The port is released again before
    // dovecot binds it, so another process can take it in between.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// True once the server on port greets; bounded.
bool greets(quint16 port, const QProcess& server, int timeoutMs)
{
    // The deadline is checked between attempts, so one that is under way may run past it by its
    // own connect and read timeouts. A server process that dies ends the wait early.
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && server.state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        // A successful connect is not enough: the IMAP greeting, which begins with "* OK", shows
        // that the login service is answering.
        if (socket.waitForConnected(1000) && socket.waitForReadyRead(2000) && socket.readAll().startsWith("* OK"))
            return true;
        QThread::msleep(50);
    }
    return false;
}

} // namespace

LocalMailServer::LocalMailServer(QString user, QString password)
    : m_dir(dataDir() + QStringLiteral("/mail-XXXXXX"))
    , m_runDir(QDir::tempPath() + QStringLiteral("/nvdc-XXXXXX"))
    , m_user(std::move(user))
    , m_password(std::move(password))
{
    // Recorded before the first early return, because the destructor restores the variable even
    // when dovecot was never started. The flag tells an unset variable from one set to an empty
    // value.
    m_hadCertFile = qEnvironmentVariableIsSet("SSL_CERT_FILE");
    m_previousCertFile = qgetenv("SSL_CERT_FILE");
    if (!QFileInfo(dovecotProgram).isExecutable()) {
        m_error = QStringLiteral("dovecot saknas (paketet dovecot-imapd/dovecot-pop3d).");
        return;
    }
    QDir(m_dir.path()).mkpath(QStringLiteral("state"));
    // cur, new and tmp are the three folders that make up a Maildir.
    for (const char* sub : {"Maildir/cur", "Maildir/new", "Maildir/tmp", "home"})
        QDir(m_runDir.path()).mkpath(QString::fromLatin1(sub));
    if (!makeCertificates())
        return;
    // Set only after the certificates exist, so the variable never names a CA file that could not
    // be made.
    qputenv("SSL_CERT_FILE", caFile().toLocal8Bit());
    // Each attempt picks new ports, which gets past a port taken between the probe and dovecot's
    // bind.
    for (int attempt = 0; attempt < 3 && !m_running; ++attempt)
        m_running = startDovecot();
}

LocalMailServer::~LocalMailServer()
{
    // Dovecot has to be gone before the members are destroyed, since its sockets, log and mail lie
    // in the temporary folders. Terminating first lets the master process shut down its children;
    // kill is the fallback after five seconds.
    if (m_dovecot.state() != QProcess::NotRunning) {
        m_dovecot.terminate();
        if (!m_dovecot.waitForFinished(5000)) {
            m_dovecot.kill();
            m_dovecot.waitForFinished(3000);
        }
    }
    if (m_hadCertFile)
        qputenv("SSL_CERT_FILE", m_previousCertFile);
    else
        qunsetenv("SSL_CERT_FILE");
}

QString LocalMailServer::certFile(Certificate which) const
{
    switch (which) {
    case Certificate::Good:
        return m_dir.filePath(QStringLiteral("server.pem"));
    case Certificate::WrongName:
        return m_dir.filePath(QStringLiteral("wrongname.pem"));
    case Certificate::UnknownCa:
        return m_dir.filePath(QStringLiteral("rogue.pem"));
    }
    return {};
}

QString LocalMailServer::keyFile(Certificate which) const
{
    // Relies on each key lying beside its certificate under the same base name: wrongname.pem
    // gives wrongname.key.
    QString cert = certFile(which);
    return cert.replace(QStringLiteral(".pem"), QStringLiteral(".key"));
}

bool LocalMailServer::makeCertificates()
{
    return makeTestCertificates(m_dir.path(), m_error);
}

bool LocalMailServer::startDovecot()
{
    for (quint16& port : m_ports)
        port = freePort();
    // getpwuid and getpwnam share one buffer: take what is needed at once.
    const passwd* pw = getpwuid(getuid());
    if (!pw) {
        m_error = QStringLiteral("Användaren för testet saknas.");
        return false;
    }
    const QString userName = QString::fromLocal8Bit(pw->pw_name);
    const group* gr = getgrgid(getgid());
    const QString groupName = gr ? QString::fromLocal8Bit(gr->gr_name) : QString::number(getgid());
    // Dovecot refuses to run its login processes as root: under root they take its own users,
    // which must reach the socket folder.
    const bool root = getuid() == 0;
    // Nor does it deliver as root: the mail then belongs to its own user.
    QString mailUserName = userName;
    // Without root, the mail belongs to the user and group running the test, so nothing has to
    // change owner.
    QString mailGroupName = groupName;
    if (root) {
        const passwd* mailUser = getpwnam("dovecot");
        if (!mailUser) {
            m_error = QStringLiteral("Användaren dovecot saknas.");
            return false;
        }
        mailUserName = QString::fromLocal8Bit(mailUser->pw_name);
        const uid_t uid = mailUser->pw_uid;
        const gid_t gid = mailUser->pw_gid;
        // A group id without a name is passed on as a number, as for the test's own group above.
        const group* mailGroup = getgrgid(gid);
        mailGroupName = mailGroup ? QString::fromLocal8Bit(mailGroup->gr_name) : QString::number(gid);
        for (const char* sub : {"Maildir", "Maildir/cur", "Maildir/new", "Maildir/tmp", "home"})
            if (::chown(QFile::encodeName(m_runDir.filePath(QString::fromLatin1(sub))).constData(), uid, gid) != 0) {
                m_error = QStringLiteral("Kunde inte ge Maildir till dovecot.");
                return false;
            }
    }
    // QTemporaryDir opens its folder to the owner alone. The added read and search rights let
    // dovecot's other users get to the sockets and the password file inside.
    if (root)
        QFile::setPermissions(m_runDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                   | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                   | QFileDevice::ExeOther);
    const QString d = m_dir.path();
    // Read by dovecot's auth process, which under root runs as dovecot's own user.
    writeFile(m_runDir.filePath(QStringLiteral("passwd")),
              (m_user + QStringLiteral(":{PLAIN}") + m_password + QStringLiteral("::::\n")).toUtf8());
    // The "<" before a path makes dovecot read the setting's value from that file. Setting
    // first_valid_uid to 0 admits the low ids of system accounts, which the default limit would
    // turn away. The empty chroot settings keep login processes out of a chroot, which an
    // unprivileged process may not enter. Plaintext login is allowed without TLS so that the plain
    // ports can be used with a password.
    QString config = QStringLiteral(R"(listen = 127.0.0.1
base_dir = @RUN@
state_dir = @DIR@/state
log_path = @DIR@/dovecot.log
protocols = imap pop3
default_login_user = @LOGINUSER@
default_internal_user = @INTERNALUSER@
default_internal_group = @GROUP@
first_valid_uid = 0
first_valid_gid = 0
ssl = yes
ssl_cert = <@DIR@/server.pem
ssl_key = <@DIR@/server.key
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
login_trusted_networks = 127.0.0.0/8
pop3_uidl_format = %08Xu%08Xv
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u @RUN@/passwd
}
userdb {
  driver = static
  args = uid=@MAILUSER@ gid=@MAILGROUP@ home=@RUN@/home
}
mail_location = maildir:@RUN@/Maildir
service imap-login {
  inet_listener imap {
    port = @IMAP@
  }
  inet_listener imaps {
    port = @IMAPS@
    ssl = yes
  }
  chroot =
}
service pop3-login {
  inet_listener pop3 {
    port = @POP3@
  }
  inet_listener pop3s {
    port = @POP3S@
    ssl = yes
  }
  chroot =
}
service anvil {
  chroot =
}
service imap-urlauth-login {
  chroot =
}
service submission-login {
  chroot =
}
)");
    // The closing @ is part of each placeholder, so replacing @IMAP@ cannot damage @IMAPS@. The
    // ports follow the order of m_ports: IMAP, IMAPS, POP3, POP3S.
    config.replace(QStringLiteral("@DIR@"), d)
        .replace(QStringLiteral("@RUN@"), m_runDir.path())
        .replace(QStringLiteral("@LOGINUSER@"), root ? QStringLiteral("dovenull") : userName)
        .replace(QStringLiteral("@INTERNALUSER@"), root ? QStringLiteral("dovecot") : userName)
        .replace(QStringLiteral("@MAILUSER@"), mailUserName)
        .replace(QStringLiteral("@MAILGROUP@"), mailGroupName)
        .replace(QStringLiteral("@USER@"), userName)
        .replace(QStringLiteral("@GROUP@"), groupName)
        .replace(QStringLiteral("@IMAP@"), QString::number(m_ports[0]))
        .replace(QStringLiteral("@IMAPS@"), QString::number(m_ports[1]))
        .replace(QStringLiteral("@POP3@"), QString::number(m_ports[2]))
        .replace(QStringLiteral("@POP3S@"), QString::number(m_ports[3]));
    writeFile(m_dir.filePath(QStringLiteral("dovecot.conf")), config.toUtf8());
    // QProcess cannot start a second program while one is running, so a leftover from an earlier
    // attempt is ended first.
    if (m_dovecot.state() != QProcess::NotRunning) {
        m_dovecot.kill();
        m_dovecot.waitForFinished(3000);
    }
    m_dovecot.setProgram(dovecotProgram);
    // With -F dovecot stays in the foreground. Otherwise it would detach, and the QProcess state
    // used in greets() and the destructor would say nothing about the server.
    m_dovecot.setArguments({QStringLiteral("-F"), QStringLiteral("-c"), m_dir.filePath(QStringLiteral("dovecot.conf"))});
    m_dovecot.setProcessChannelMode(QProcess::MergedChannels);
    m_dovecot.start();
    if (!m_dovecot.waitForStarted(10000)) {
        m_error = QStringLiteral("dovecot kunde inte startas: ") + m_dovecot.errorString();
        return false;
    }
    // Only the plain IMAP port is probed; its greeting is taken as the sign that the server is up.
    if (greets(m_ports[0], m_dovecot, 15000))
        return true;
    QFile log(m_dir.filePath(QStringLiteral("dovecot.log")));
    m_dovecot.waitForFinished(100);
    // Takes the last 400 characters of both the console output and the log, as a startup error may
    // land in either.
    m_error = QStringLiteral("dovecot startade inte: ") + QString::fromUtf8(m_dovecot.readAll()).right(400)
              + (log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).right(400) : QString());
    m_dovecot.kill();
    m_dovecot.waitForFinished(3000);
    return false;
}

QString LocalMailServer::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("dovecot.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void LocalMailServer::deliver(const QByteArray& raw) const
{
    static int counter = 0;
    // The counter keeps names apart within one second: two deliveries might be
    // 1700000000.test1.norvika and 1700000000.test2.norvika.
    const QString name = QStringLiteral("%1.test%2.norvika").arg(QDateTime::currentSecsSinceEpoch()).arg(++counter);
    // The file is written in tmp and then renamed into new, so a reader of the Maildir never sees
    // a half-written message.
    const QString tmp = maildir() + QStringLiteral("/tmp/") + name;
    writeFile(tmp, raw);
    if (!QFile::rename(tmp, maildir() + QStringLiteral("/new/") + name))
        throw std::runtime_error("Kunde inte lägga meddelandet i Maildir");
}

QList<QByteArray> LocalMailServer::messages() const
{
    QFileInfoList files;
    for (const char* sub : {"Maildir/new", "Maildir/cur"})
        files += QDir(m_runDir.filePath(QString::fromLatin1(sub))).entryInfoList(QDir::Files);
    // Compares names up to the colon only. A message that has been read moves to cur and gains
    // flags, as in 1700000000.test1.norvika:2,S, and must not change place because of them.
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.fileName().section(QLatin1Char(':'), 0, 0) < b.fileName().section(QLatin1Char(':'), 0, 0);
    });
    QList<QByteArray> result;
    for (const QFileInfo& info : files) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            result.append(file.readAll());
    }
    return result;
}

std::unique_ptr<PeerProcess> LocalMailServer::startSmtp(const QString& tls, Certificate certificate, bool requireAuth,
                                                        const QStringList& refuse) const
{
    // The peer writes into this object's Maildir, so the caller should let go of it before this
    // object is destroyed.
    auto peer = std::make_unique<PeerProcess>();
    QStringList arguments{maildir(), QStringLiteral("--tls"), tls};
    // The chosen certificate has no effect with "plain", since no TLS files are passed then.
    if (tls != QLatin1String("plain"))
        arguments << QStringLiteral("--cert") << certFile(certificate) << QStringLiteral("--key") << keyFile(certificate);
    if (requireAuth)
        arguments << QStringLiteral("--user") << m_user << QStringLiteral("--password") << m_password;
    for (const QString& address : refuse)
        arguments << QStringLiteral("--refuse") << address;
    peer->start(QStringLiteral("smtp_server.py"), arguments);
    return peer;
}

} // namespace testenv
