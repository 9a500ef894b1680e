#pragma once

#include "ProviderRegistry.h"
#include "ServerLocation.h"
#include "db/Provider.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace server {

// Makes the provider that runs a definition on a session's connection and transaction.
using ProviderFactory =
    std::function<std::unique_ptr<db::Provider>(const db::ProviderDefinition& definition, const QSqlDatabase& connection)>;

// The factory every session uses (db::SqlProvider by default).
void setProviderFactory(ProviderFactory factory);
ProviderFactory providerFactory();

// A company as the system database registers it.
struct CompanyInfo {
    QString guid;
    QString name;
    QString database;   // DATABAS: file name of the company database
    QString extra1;
    int erpSystem = 0;
};

// What the diagnostic report tells about an open session.
struct SessionInfo {
    QString guid;
    QString userId;
    QString companyName;
    QString client;
    QString computerName;
    QDateTime openedAt;
};

class SessionProvider;
class SqlConnection;

// One login to the application server. Owns the database connections of the login:
// - the server's own connection to the system database (the look-ups of the server login), which
//   runs each statement in a transaction of its own. On the embedded engine it is privileged and
//   checks the password against the server's login table; on a Firebird server it runs under the
//   user's own login, whose password the engine checks, and no client holds a privileged login;
// - the provider connection to the system database, under the user's own database login;
// - the company database, once the server login has named one; on a Firebird server under the
//   user's own login in the role that the company database grants its users' writes to;
// - once the client gives the database administrator's password (openAdministration), the
//   administration's connections as SYSDBA: the system database, and the company database where
//   the user's own connection is not SYSDBA already (on a Firebird server). What only the
//   administrator may write runs there: every provider of the system database and the company's
//   providers marked as the administration's (the users and their rights, the schema version).
// The provider connections each keep one transaction open for the whole session: Commit and
// Rollback end all of them and start the next. A transaction that has done no work is renewed before
// each read, so a session that only reads sees what others commit (the engine's transactions are
// snapshots); once a provider has written, reads see the session's own work until Commit.
// Used from the thread that created it.
class Session : public db::ProviderResolver {
public:
    // Checks the password (embedded: against the server's login table; on a Firebird server: by the
    // engine, and the login must be a user of the registry spelt exactly so) and attaches the
    // system database. Throws ServerError ("Felaktigt användarnamn eller lösenord." for a wrong login).
    Session(const ServerLocation& location, const QString& userId, const QString& password);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const QString& guid() const { return m_guid; }
    const QString& userId() const { return m_userId; }
    bool isSysDba() const;
    const ServerLocation& location() const { return m_location; }
    QDateTime openedAt() const { return m_openedAt; }
    QString client() const { return m_client; }
    QString computerName() const { return m_computerName; }

    // The server login (TServerMethodsNorvika::Login).
    QString login(const QString& userName, const QString& password, const QString& companyGuid,
                  const QString& computerName, int& erpSystem, const QString& client);
    // Ends the server login: open work is rolled back and the company database closed.
    void logout(const QString& guidText);
    bool isLoggedIn() const { return m_loggedIn; }
    std::optional<CompanyInfo> company() const { return m_company; }
    // The companies the user may choose (every company for SYSDBA), by name.
    QList<CompanyInfo> availableCompanies() const;

    // True when password is the password of userId (embedded: timing-safe against the login
    // table; on a Firebird server: the engine accepts that login).
    bool checkPassword(const QString& userId, const QString& password) const;
    // Creates or replaces a login's hash on the embedded engine (ChangeUserSettings); on a server
    // the caller changes the engine's login and this only notes the session's new password.
    // Removes a user's login of the embedded engine's login table (a server's engine logins are
    // the caller's).
    void removeLogin(const QString& userId);
    void setLoginPassword(const QString& userId, const QString& password);

    // Takes the database administrator's login for the administration's work of this session
    // (see above); the password is checked as CheckUser checks it. Throws ServerError
    // ("Felaktigt lösenord för SYSDBA.") when it is wrong. Lasts until the session ends; a
    // company opened later is reached as SYSDBA with the same password.
    void openAdministration(const QString& sysDbaPassword);
    bool hasAdministration() const { return m_administration; }

    // Commits the company database, then the system database. A failure closes the connection
    // that failed (its work is lost, the session has to be opened anew) and says what was saved:
    // nothing when the company's commit failed, the company's work when only the system's did.
    void commit();
    void rollback();
    // Before a read that must not build on anything pending (a list's or card's refresh): work
    // the session's transactions still hold is a leftover of an operation that neither committed
    // nor rolled back. It is rolled back, never committed; returns whether there was any. Idle
    // transactions need nothing here: they are renewed before every read anyway.
    bool rollbackLeftover();

    // The connections, for the server's own code and tests. Keep no copy beyond the call: the
    // company connection is replaced when the server login names another company.
    QSqlDatabase systemConnection() const;
    // The administration's connection to the system database (openAdministration); invalid without it.
    QSqlDatabase administrationSystemConnection() const;
    QSqlDatabase companyConnection() const;   // throws ServerError when no company is open
    // The server's own connection (see above): privileged only on the embedded engine.
    QSqlDatabase privilegedConnection() const;

    // Providers by name: the company database's first, then the system database's. The returned
    // object lives as long as the session. nullptr for an unknown name.
    db::Provider* provider(const QString& name) override;
    // Only the system database's providers (dspDefaults and dspFast exist in both).
    db::ProviderResolver& systemProviders();

    // Sessions open in this process.
    static QList<SessionInfo> openSessions();

private:
    friend class SessionProvider;
    SqlConnection& connectionFor(ProviderDatabase database);
    // The connection a provider works on: the administration's where the session holds it and
    // the provider is the administration's, else the user's own (see above).
    SqlConnection& connectionFor(const ProviderEntry& entry);
    SqlConnection& administrationFor(ProviderDatabase database);
    // Every open provider connection, the company's first (the order of Commit).
    QList<SqlConnection*> openConnections() const;
    void beforeRead(const ProviderEntry& entry);
    void noteWork(const ProviderEntry& entry);
    db::Provider* providerFor(const ProviderRegistry::EntryPtr& entry);
    void closeCompany();
    void nameUserOnConnection(const QSqlDatabase& connection) const;
    void verifyLogin(const QString& userId, const QString& password);
    void verifyRegistryLogin() const;
    void rememberPassword(const QString& password);
    fb::Credentials engineLogin(const QString& password) const;
    std::unique_ptr<SqlConnection> attach(const fb::Target& target, const fb::Credentials& credentials,
                                          const QString& purpose) const;
    void checkRegistryUser() const;

    class SystemResolver;

    ServerLocation m_location;
    QString m_guid;
    QString m_userId;
    QByteArray m_sessionKey;
    QByteArray m_passwordDigest;
    QDateTime m_openedAt;
    QString m_client;
    QString m_computerName;
    bool m_loggedIn = false;
    std::optional<CompanyInfo> m_company;
    std::unique_ptr<SqlConnection> m_privileged;
    std::unique_ptr<SqlConnection> m_system;
    std::unique_ptr<SqlConnection> m_companyDb;
    bool m_administration = false;
    QString m_administrationPassword;   // the SYSDBA password the client gave; in memory only
    std::unique_ptr<SqlConnection> m_adminSystem;
    std::unique_ptr<SqlConnection> m_adminCompany;   // on a Firebird server only
    std::vector<std::unique_ptr<SessionProvider>> m_providers;
    std::unique_ptr<SystemResolver> m_systemResolver;
};

} // namespace server
