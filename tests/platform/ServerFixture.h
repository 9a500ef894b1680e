#pragma once

// A real installation of the application server on the embedded engine, in a folder of its own,
// for the server's tests.

#include "TestEnvironment.h"
#include "appserver/Installation.h"
#include "appserver/LoginStore.h"
#include "appserver/ProviderRegistry.h"
#include "appserver/ServerConnection.h"
#include "appserver/ServerError.h"
#include "appserver/ServerMethods.h"
#include "appserver/Session.h"
#include "firebird/FbDatabase.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

namespace servertest {

// The credentials travel encoded; the tests use Base64 so that a missing decode shows.
inline QString encode(const QString& plain) { return QString::fromLatin1(plain.toUtf8().toBase64()); }
inline QString decode(const QString& encoded) { return QString::fromUtf8(QByteArray::fromBase64(encoded.toLatin1())); }

inline const QString kSysDbaPassword = QStringLiteral("Sys-lösen#1");
inline const QString kAdmin = QStringLiteral("ANNA");
inline const QString kAdminPassword = QStringLiteral("anna's lösen");

// The company schema the server tests run against.
inline QString companyScript() { return testenv::sourcePath(QStringLiteral("db/norvika.sql")); }

// Runs a statement with bound values on a fresh privileged connection and commits it.
inline void execSql(const fb::Target& target, const QString& sql, const QVariantList& values = {})
{
    const QString name = QStringLiteral("fixture-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = fb::openConnection(target, {}, name);
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
        for (const QVariant& v : values)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString() << " " << sql.toStdString();
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// The tests check what is hashed and compared, not the cost: cheap hashes keep them quick.
inline void useFastHashes() { server::PasswordHash::setIterationsForNewHashes(2000); }

inline QVariant queryValue(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw std::runtime_error(q.lastError().text().toStdString());
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw std::runtime_error(q.lastError().text().toStdString());
    return q.next() ? q.value(0) : QVariant();
}

class Installation {
public:
    Installation()
        : m_dir(testenv::dataDir() + QStringLiteral("/install-XXXXXX"))
    {
        useFastHashes();
        testenv::ensureFirebird();
        m_scripts = m_dir.filePath(QStringLiteral("scripts"));
        QDir().mkpath(m_scripts);
        QFile::copy(testenv::sourcePath(QStringLiteral("db/licenser.sql")), m_scripts + QStringLiteral("/licenser.sql"));
        QFile::copy(companyScript(), m_scripts + QStringLiteral("/norvika.sql"));
        m_folder = m_dir.filePath(QStringLiteral("data"));

        server::InstallationRequest request;
        request.dataFolder = m_folder;
        request.sysDbaPassword = kSysDbaPassword;
        request.adminUserId = kAdmin;
        request.adminName = QStringLiteral("Anna Andersson");
        request.adminPassword = kAdminPassword;
        request.companyName = QStringLiteral("Demo AB");
        request.scriptFolder = m_scripts;
        result = server::initializeInstallation(request);
    }

    const QString& folder() const { return m_folder; }
    const QString& scripts() const { return m_scripts; }
    fb::Target system() const { return {QString(), QString(), result.systemDatabase}; }
    fb::Target company() const { return {QString(), QString(), result.companyDatabase}; }

    // Registers another company with its own database; returns its GUID.
    QString addCompany(const QString& name, int erpSystem)
    {
        const QString guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        const QString file = QStringLiteral("Norvika%1.fdb").arg(++m_companies + 1);
        fb::createDatabase({QString(), QString(), QDir(m_folder).filePath(file)}, {}, companyScript());
        execSql(system(), QStringLiteral("INSERT INTO companies (guid, name, databas, extra1, erpsystem) VALUES (?, ?, ?, '', ?)"),
                {guid, name, file, erpSystem});
        return guid;
    }

    // A user of the registry with a login; rights in the given companies.
    void addUser(const QString& userId, const QString& password, bool active, const QStringList& companyGuids)
    {
        execSql(system(), QStringLiteral("INSERT INTO users (typ, userid, namn, aktiv) VALUES (0, ?, ?, ?)"),
                {userId, QStringLiteral("Namn ") + userId, active ? QStringLiteral("J") : QStringLiteral("N")});
        for (const QString& guid : companyGuids)
            execSql(system(), QStringLiteral("INSERT INTO usersettings (userid, guid, aktiv) VALUES (?, ?, 'J')"), {userId, guid});
        const QString name = QStringLiteral("fixture-login-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            QSqlDatabase db = fb::openConnection(system(), {}, name);
            server::LoginStore(db).setPassword(userId, password);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    // An opened connection (no server login yet).
    std::unique_ptr<server::ServerConnection> open(const QString& user, const QString& password) const
    {
        auto connection = std::make_unique<server::ServerConnection>(decode);
        connection->setLocalDataFolder(m_folder);
        connection->setDSAuthenticationUser(encode(user));
        connection->setDSAuthenticationPassword(encode(password));
        connection->Open();
        return connection;
    }

    // An opened connection after a server login without a company choice.
    std::unique_ptr<server::ServerConnection> loggedIn(const QString& user, const QString& password) const
    {
        auto connection = open(user, password);
        int erp = 0;
        connection->methods().Login(user, password, QString(), QStringLiteral("PC1"), erp, QString());
        return connection;
    }

    server::InstallationResult result;

private:
    QTemporaryDir m_dir;
    QString m_scripts;
    QString m_folder;
    int m_companies = 0;
};

// A value for each parameter the registered providers take, so that every one can run.
inline QVariant sampleValue(const QString& parameter)
{
    const QString p = parameter.toUpper();
    if (p == QLatin1String("STARTTID") || p == QLatin1String("SLUTTID"))
        return QDate(2024, 6, 30);
    if (p == QLatin1String("USERID"))
        return kAdmin;
    if (p == QLatin1String("GUID"))
        return QStringLiteral("XXX");
    if (p == QLatin1String("STATUS"))
        return QStringLiteral("psNew");
    if (p == QLatin1String("NUMMERID"))
        return QStringLiteral("MALLAR");
    if (p == QLatin1String("LEVNR"))
        return QStringLiteral(" ");
    if (p == QLatin1String("BILDID") || p == QLatin1String("SIDNR") || p == QLatin1String("TYP"))
        return 1;
    return 0; // keys and invoice numbers
}

// Expects fn to throw ServerError whose text contains expected.
template <typename Fn>
void expectServerError(Fn&& fn, const QString& expected)
{
    try {
        fn();
        ADD_FAILURE() << "expected the error \"" << expected.toStdString() << "\"";
    } catch (const server::ServerError& e) {
        EXPECT_TRUE(e.message().contains(expected)) << e.message().toStdString();
    }
}

// Runs every registered provider that has a statement of its own once on connection's session,
// with the sample values: those that change data execute, the others read; with countDetails a
// read must hold a nested dataset for each detail of the provider's definition. The providers
// named in refused must instead be refused by the database, in Swedish (what the session's login
// may not do). Gives how many ran.
inline int runEveryProvider(server::ServerConnection& connection, bool countDetails, const QStringList& refused = {})
{
    int count = 0;
    for (const server::ProviderEntry& entry : server::ProviderRegistry::instance().all()) {
        const QString name = entry.definition.name;
        SCOPED_TRACE(name.toStdString());
        if (entry.definition.selectSql.isEmpty())
            continue; // the generic providers have no statement of their own
        db::ProviderResolver& resolver = entry.database == server::ProviderDatabase::System
                                             ? connection.session().systemProviders()
                                             : static_cast<db::ProviderResolver&>(connection.session());
        db::Provider* provider = resolver.provider(name);
        EXPECT_NE(provider, nullptr);
        if (!provider)
            return count;
        QVariantMap params;
        for (const QString& parameter : provider->parameterNames())
            params.insert(parameter, sampleValue(parameter));
        if (refused.contains(name)) {
            try {
                provider->execute(params);
                ADD_FAILURE() << "the database let the login run it";
            } catch (const std::exception& e) {
                const QString message = QString::fromUtf8(e.what());
                EXPECT_TRUE(message.contains(QStringLiteral("behörighet")) && !message.contains(QStringLiteral("no permission")))
                    << message.toStdString();
            }
            continue;
        }
        try {
            if (entry.changesData || entry.autonomous) {
                provider->execute(params);
            } else {
                const db::DataPacket packet = provider->getRecords(params);
                EXPECT_FALSE(packet.fields.isEmpty());
                if (countDetails) {
                    int nested = 0;
                    for (const db::FieldDef& field : packet.fields)
                        nested += field.type == db::FieldType::DataSet ? 1 : 0;
                    EXPECT_EQ(nested, entry.definition.details.size());
                }
            }
            ++count;
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    return count;
}

} // namespace servertest
