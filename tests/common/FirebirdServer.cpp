/*
 * Runs a throwaway Firebird server from a temporary root and offers small SQL helpers that reach
 * it over the network. start() picks a port and a password, lays out the root, creates the
 * security database with isql and then launches the server, in that order, because each step
 * relies on files or values from the one before. The root, port, password and process are shared
 * by these steps, and the first error they meet ends up in m_error. The helpers open a fresh,
 * uniquely named connection for each call, so they keep no session state between calls.
 */
#include "FirebirdServer.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>

namespace testenv {

namespace {

const char* const kServerProgram = "/usr/sbin/firebird";
const char* const kIsql = "/usr/bin/isql-fb";
constexpr int kStartTimeoutMs = 30000;
// Applied once after terminate() and again after kill(), so stop() waits at most about 6 seconds.
constexpr int kStopTimeoutMs = 3000;

QString systemRoot()
{
    // An empty variable counts the same as an unset one.
    const QString fromEnv = qEnvironmentVariable("NORVIKA_FIREBIRD_SYSTEM_ROOT");
    return fromEnv.isEmpty() ? QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0") : fromEnv;
}

// Asks the system for a free port by binding to port 0. The probe closes on return, so the port is
// known but not reserved. 0 means that no port could be had.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

QString randomPassword()
{
    // Only letters and digits, so the password needs no escaping inside the quoted isql script.
    // The array holds 56 characters plus the terminating NUL; sizeof less one gives indices 0 to
    // 55 and leaves the NUL out.
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString password;
    for (int i = 0; i < 20; ++i)
        password += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    return password;
}

bool writeText(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // Comparing with the full size makes a short write count as a failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace

FirebirdServer::FirebirdServer() = default;

FirebirdServer::~FirebirdServer()
{
    stop();
}

bool FirebirdServer::installed()
{
    return QFileInfo(QString::fromLatin1(kServerProgram)).isExecutable() && QFileInfo(QString::fromLatin1(kIsql)).isExecutable();
}

bool FirebirdServer::isRunning() const
{
    // Both parts matter: start() sets the port before the process runs, and stop() leaves the port
    // set after it has ended.
    return m_port != 0 && m_process.state() == QProcess::Running;
}

QString FirebirdServer::hostText() const
{
    return host() + u':' + QString::number(m_port);
}

QString FirebirdServer::databaseFolder() const
{
    return m_root ? m_root->filePath(QStringLiteral("databases")) : QString();
}

fb::Target FirebirdServer::target(const QString& fileName) const
{
    return fb::Target{host(), QString::number(m_port), QDir(databaseFolder()).filePath(fileName)};
}

bool FirebirdServer::start()
{
    if (isRunning())
        return true;
    m_error.clear();
    if (!installed()) {
        m_error = QStringLiteral("%1 saknas (paketet firebird3.0-server)").arg(QString::fromLatin1(kServerProgram));
        return false;
    }
    // Replacing the old QTemporaryDir deletes its folder, so a start after stop() begins without
    // the earlier databases, and with a new password and port.
    m_root = std::make_unique<QTemporaryDir>(dataDir() + QStringLiteral("/fbserver-XXXXXX"));
    if (!m_root->isValid()) {
        m_error = QStringLiteral("Ingen tillfällig mapp: %1").arg(m_root->errorString());
        return false;
    }
    // Must be set before createSecurityDatabase(), which writes it into the SYSDBA account.
    m_sysDbaPassword = randomPassword();
    // Another process may take the free port between the probe and the server's bind: try anew.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freePort();
        if (m_port == 0) {
            m_error = QStringLiteral("Ingen ledig port");
            return false;
        }
        // Each attempt rewrites the configuration with its new port, but the security database is
        // made only on the first, since the file and its password stay valid for the later ones. A
        // failure here ends the loop, as another port would not cure it.
        if (!prepareRoot() || (attempt == 0 && !createSecurityDatabase()))
            break;
        if (launch())
            return true;
    }
    m_port = 0;
    return false;
}

// May run several times on the same root: links and copies already there are kept, and the two
// configuration files are rewritten.
bool FirebirdServer::prepareRoot()
{
    const QString root = m_root->path();
    const QString sys = systemRoot();
    QDir().mkpath(root + QStringLiteral("/lock"));
    QDir().mkpath(root + QStringLiteral("/intl"));
    QDir().mkpath(databaseFolder());
    for (const char* entry : {"UDF", "lib", "plugins", "firebird.msg", "plugins.conf"}) {
        const QString link = root + u'/' + QLatin1String(entry);
        // Entries the installed package lacks are skipped without an error, as are links made by
        // an earlier attempt.
        if (QFileInfo(link).isSymLink() || !QFileInfo::exists(sys + u'/' + QLatin1String(entry)))
            continue;
        if (!QFile::link(sys + u'/' + QLatin1String(entry), link)) {
            m_error = QStringLiteral("Kunde inte länka %1").arg(link);
            return false;
        }
    }
    // As for the embedded root: the character sets load only from a real copy.
    const QDir intl(sys + QStringLiteral("/intl"));
    for (const QString& name : intl.entryList(QDir::Files)) {
        const QString copy = root + QStringLiteral("/intl/") + name;
        if (!QFileInfo::exists(copy) && !QFile::copy(intl.filePath(name), copy)) {
            m_error = QStringLiteral("Kunde inte kopiera %1").arg(intl.filePath(name));
            return false;
        }
    }
    // The same path goes into both files, so the server's logins are checked against the private
    // security database and not the system's.
    const QByteArray security = QFile::encodeName(root + QStringLiteral("/security3.fdb"));
    const QByteArray conf = "ServerMode = SuperClassic\n"
                            "RemoteServicePort = " + QByteArray::number(m_port) + "\n"
                            "RemoteBindAddress = 127.0.0.1\n"
                            "SecurityDatabase = " + security + "\n";
    if (!writeText(root + QStringLiteral("/firebird.conf"), conf)
        || !writeText(root + QStringLiteral("/databases.conf"), "security.db = " + security + "\n")) {
        m_error = QStringLiteral("Kunde inte skriva serverns inställningar i %1").arg(root);
        return false;
    }
    return true;
}

// The security database and its SYSDBA, made with the embedded engine of the private root
// before the server holds the file.
bool FirebirdServer::createSecurityDatabase()
{
    const QString root = m_root->path();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These variables point the Firebird library at the private root and lock folder, so
    // prepareRoot() must have written the configuration first.
    env.insert(QStringLiteral("FIREBIRD"), root);
    env.insert(QStringLiteral("FIREBIRD_LOCK"), root + QStringLiteral("/lock"));
    // Firebird takes default credentials from these two variables; without them the login depends
    // on the command line alone.
    env.remove(QStringLiteral("ISC_USER"));
    env.remove(QStringLiteral("ISC_PASSWORD"));
    QProcess isql;
    isql.setProcessEnvironment(env);
    // Error output is merged in so that the message built from readAll() below includes it.
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start(QString::fromLatin1(kIsql), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA")});
    if (!isql.waitForStarted(10000)) {
        m_error = QStringLiteral("isql-fb startade inte: %1").arg(isql.errorString());
        return false;
    }
    // The user is created through the connection that create database opens, and the commit makes
    // it permanent before isql exits.
    const QByteArray script = "create database '" + QFile::encodeName(root + QStringLiteral("/security3.fdb"))
                            + "';\ncreate user SYSDBA password '" + m_sysDbaPassword.toLatin1() + "';\ncommit;\nexit;\n";
    isql.write(script);
    // End of input, so isql cannot sit waiting for more commands.
    isql.closeWriteChannel();
    if (!isql.waitForFinished(kStartTimeoutMs)) {
        isql.kill();
        isql.waitForFinished(kStopTimeoutMs);
        m_error = QStringLiteral("isql-fb blev inte klar med säkerhetsdatabasen");
        return false;
    }
    const QByteArray output = isql.readAll();
    // The exit code alone is not relied on: the file must also be there.
    if (isql.exitStatus() != QProcess::NormalExit || isql.exitCode() != 0
        || !QFileInfo::exists(root + QStringLiteral("/security3.fdb"))) {
        m_error = QStringLiteral("Säkerhetsdatabasen kunde inte skapas: %1").arg(QString::fromLocal8Bit(output));
        return false;
    }
    return true;
}

bool FirebirdServer::launch()
{
    const QString root = m_root->path();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), root);
    env.insert(QStringLiteral("FIREBIRD_LOCK"), root + QStringLiteral("/lock"));
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(root);
    m_process.setStandardInputFile(QProcess::nullDevice());
    // Standard output truncates the log and standard error appends to the same file, so the log
    // holds the output of the current attempt only.
    m_process.setStandardOutputFile(root + QStringLiteral("/server.log"));
    m_process.setStandardErrorFile(root + QStringLiteral("/server.log"), QIODevice::Append);
    m_process.start(QString::fromLatin1(kServerProgram), {});
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("Firebird-servern startade inte: %1").arg(m_process.errorString());
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    // A started process is not yet a listening server, so the port is tried until it accepts a
    // connection. The loop ends early when the process has died, since waiting longer would gain
    // nothing.
    while (waited.elapsed() < kStartTimeoutMs) {
        if (m_process.state() != QProcess::Running)
            break;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(250)) {
            socket.abort();
            return true;
        }
        // A refused connection returns at once; the pause keeps the loop from spinning.
        QThread::msleep(50);
    }
    // Read before stop(), and cut to the last 1000 characters for the error text.
    QFile log(root + QStringLiteral("/server.log"));
    const QString logText = log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()).trimmed() : QString();
    m_error = QStringLiteral("Firebird-servern svarade inte på port %1 inom %2 s. %3")
                  .arg(m_port)
                  .arg(kStartTimeoutMs / 1000)
                  .arg(logText.right(1000));
    // The same QProcess is reused by the next attempt and can only be started when it is not
    // running.
    stop();
    return false;
}

void FirebirdServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The server does not always end on SIGTERM; it holds nothing worth a clean shutdown here.
    m_process.terminate();
    if (!m_process.waitForFinished(kStopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(kStopTimeoutMs);
    }
}

QString FirebirdServer::execute(const QString& fileName, const QString& sql, const QVariantList& values) const
{
    return executeAs(sysDba(), fileName, sql, values);
}

// Runs one statement in a transaction of its own. Values are bound by position, so the first one
// fills the first question mark. The error text is the whole result: blank means that the commit
// went through as well.
QString FirebirdServer::executeAs(const fb::Credentials& login, const QString& fileName, const QString& sql,
                                  const QVariantList& values) const
{
    // Qt keeps connections in a registry by name; a fresh UUID keeps calls from replacing each
    // other's connection.
    const QString name = QStringLiteral("fbserver-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    {
        QSqlDatabase db;
        try {
            db = fb::openConnection(target(fileName), login, name);
        } catch (const fb::Error& e) {
            return e.message();
        }
        // The query lives in the inner block so that it is destroyed before the transaction ends
        // and the connection closes.
        db.transaction();
        {
            QSqlQuery query(db);
            if (!query.prepare(sql)) {
                error = query.lastError().text();
            } else {
                for (const QVariant& value : values)
                    query.addBindValue(value);
                if (!query.exec())
                    error = query.lastError().text();
            }
        }
        // Commits only after a clean run. A commit that fails sets the error itself and so leads
        // to the rollback below.
        if (error.isEmpty() && !db.commit())
            error = db.lastError().text();
        if (!error.isEmpty())
            db.rollback();
        db.close();
    }
    // Qt wants no QSqlDatabase or query still using the connection when it is removed, which is
    // why both live in the block above.
    QSqlDatabase::removeDatabase(name);
    return error;
}

// A failed connection, a failed statement and an empty result all give the same invalid QVariant;
// use execute() where the error text is needed.
QVariant FirebirdServer::scalar(const QString& fileName, const QString& sql, const QVariantList& values) const
{
    const QString name = QStringLiteral("fbserver-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVariant result;
    {
        QSqlDatabase db;
        try {
            db = fb::openConnection(target(fileName), sysDba(), name);
        } catch (const fb::Error&) {
            return result;
        }
        {
            QSqlQuery query(db);
            // Only the first row is read, so the result need not be cached for moving backwards.
            query.setForwardOnly(true);
            if (query.prepare(sql)) {
                for (const QVariant& value : values)
                    query.addBindValue(value);
                // The value is taken out while the query is still positioned on its row, before
                // the connection closes.
                if (query.exec() && query.next())
                    result = query.value(0);
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

} // namespace testenv
