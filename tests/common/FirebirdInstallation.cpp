/*
 * Sets up a working installation for tests and then grows it with companies, users and client
 * connections. start() has to succeed first: it brings up the private server, runs the program's
 * own installation routine against it and writes the ini file clients read. The administrator's
 * login and the installation result it stores are what addUser() builds on. start() reports
 * failure through its return value and m_error, whereas require() makes the later helpers throw.
 */
#include "FirebirdInstallation.h"

#include "ScopedIni.h"
#include "TestEnvironment.h"
#include "appserver/ServerError.h"
#include "appserver/ServerMethods.h"
#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace testenv {

FirebirdInstallation::FirebirdInstallation() = default;

FirebirdInstallation::~FirebirdInstallation()
{
    // Runs before the members are destroyed, so the ini file goes while the server it names still
    // exists. After a start() that failed early there may be no file; remove() then just returns
    // false.
    QFile::remove(iniPath());
}

bool FirebirdInstallation::start(const QString& adminId, const QString& adminName, const QString& adminPassword)
{
    if (!m_server.start()) {
        m_error = m_server.error();
        return false;
    }
    m_adminId = adminId;
    m_adminPassword = adminPassword;
    server::InstallationRequest request;
    request.serverHost = m_server.host();
    request.serverPort = QString::number(m_server.port());
    request.dataFolder = m_server.databaseFolder();
    request.sysDbaPassword = m_server.sysDbaPassword();
    request.adminUserId = adminId;
    request.adminName = adminName;
    request.adminPassword = adminPassword;
    request.scriptFolder = sourcePath(QStringLiteral("db"));
    // The installation routine reports failure by throwing; caught here, its text reaches the
    // caller through error() like the other failures of start().
    try {
        m_result = server::initializeInstallation(request);
    } catch (const std::exception& e) {
        m_error = QString::fromUtf8(e.what());
        return false;
    }
    // What a client's norvika.ini holds for a server: the folder as the server sees it.
    QDir().mkpath(platform::configDirectory());
    QFile ini(iniPath());
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || ini.write("[server]\ndatabasepath=" + QFile::encodeName(m_server.databaseFolder()) + "\n") < 0) {
        m_error = QStringLiteral("Kunde inte skriva %1").arg(iniPath());
        return false;
    }
    return true;
}

void FirebirdInstallation::require(const QString& error)
{
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

QString FirebirdInstallation::addCompany(const QString& name, const QString& file)
{
    // The database is made before the row that refers to it. A bare name such as b.fdb is placed
    // in the server's database folder by target(), while the companies row keeps the name as
    // passed.
    fb::createDatabase(m_server.target(file), m_server.sysDba(), sourcePath(QStringLiteral("db/norvika.sql")));
    const QString guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    require(m_server.execute(QStringLiteral("licenser.fdb"),
                             QStringLiteral("INSERT INTO companies (guid, name, databas, erpsystem) VALUES (?, ?, ?, 0)"),
                             {guid, name, file}));
    return guid;
}

// Each execute() commits on its own, so a failure halfway leaves the earlier rows in place. The
// display name is derived from the id: KALLE becomes Namn KALLE.
void FirebirdInstallation::addUser(const QString& userId, const QString& password)
{
    const QString name = QStringLiteral("Namn ") + userId;
    require(m_server.execute(QStringLiteral("licenser.fdb"),
                             QStringLiteral("INSERT INTO users (typ, userid, namn, aktiv) VALUES (0, ?, ?, 'J')"), {userId, name}));
    require(m_server.execute(QStringLiteral("licenser.fdb"),
                             QStringLiteral("INSERT INTO usersettings (userid, guid, aktiv) VALUES (?, ?, 'J')"),
                             {userId, m_result.companyGuid}));
    require(m_server.execute(m_result.companyFile, QStringLiteral("INSERT INTO users (userid, namn, aktiv) VALUES (?, ?, 'J')"),
                             {userId, name}));
    auto admin = open(m_adminId, m_adminPassword);
    admin->methods().ChangeUserSettings(m_server.sysDbaPassword(), userId, password, name, m_adminPassword);
}

std::unique_ptr<server::ServerConnection> FirebirdInstallation::open(const QString& user, const QString& password,
                                                                     const QString& hostText) const
{
    // A blank host means this installation's own server; other text is split into host and port
    // the same way.
    const auto [host, port] = server::splitHostPort(hostText.isEmpty() ? m_server.hostText() : hostText);
    // The credentials travel as typed: the tests of the cipher are elsewhere.
    auto connection = std::make_unique<server::ServerConnection>([](const QString& text) { return text; });
    connection->setHostName(host);
    connection->setPort(port);
    connection->setDSAuthenticationUser(user);
    connection->setDSAuthenticationPassword(password);
    connection->Open();
    return connection;
}

} // namespace testenv
