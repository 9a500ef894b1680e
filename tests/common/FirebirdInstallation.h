#pragma once

#include "FirebirdServer.h"
#include "appserver/Installation.h"
#include "appserver/ServerConnection.h"

#include <QString>
#include <memory>

namespace testenv {

// Norvika installed on a private Firebird server (see FirebirdServer), as the set-up program
// makes it: licenser.fdb and the first company database created through the server as its
// SYSDBA, the administrator with every right and a Firebird login of their own. norvika.ini of
// the test process names the server's database folder ([server] databasepath) for as long as
// the object lives, so a connection to hostText() finds the databases as a client would.
class FirebirdInstallation {
public:
    FirebirdInstallation();
    ~FirebirdInstallation();
    FirebirdInstallation(const FirebirdInstallation&) = delete;
    FirebirdInstallation& operator=(const FirebirdInstallation&) = delete;

    // Starts the server and installs with the given administrator; false with error() set.
    bool start(const QString& adminId, const QString& adminName, const QString& adminPassword);
    const QString& error() const { return m_error; }

    FirebirdServer& server() { return m_server; }
    const FirebirdServer& server() const { return m_server; }
    const server::InstallationResult& result() const { return m_result; }
    // "127.0.0.1:<port>", as a user types it.
    QString hostText() const { return m_server.hostText(); }

    // Another company with its own database on the server; returns its GUID.
    QString addCompany(const QString& name, const QString& file);
    // A user of the registry with rights in the installation's first company (the company's users
    // table too). The Firebird login is given as the program gives it: the administrator's
    // session calls ChangeUserSettings with the server's SYSDBA password.
    void addUser(const QString& userId, const QString& password);

    // An opened connection (the server login not run yet), as the login window makes it from the
    // typed host (blank: hostText()), user and password.
    std::unique_ptr<server::ServerConnection> open(const QString& user, const QString& password,
                                                   const QString& hostText = QString()) const;

private:
    void require(const QString& error);

    FirebirdServer m_server;
    server::InstallationResult m_result;
    QString m_adminId;
    QString m_adminPassword;
    QString m_error;
};

} // namespace testenv

// Installs for the current test; skips it when the server package is not installed and fails it
// when the installation does not come up.
#define NORVIKA_REQUIRE_FIREBIRD_INSTALLATION(installation, adminId, adminName, adminPassword)     \
    do {                                                                                           \
        if (!testenv::FirebirdServer::installed())                                                 \
            GTEST_SKIP() << "Firebird-servern saknas (paketet firebird3.0-server)";                \
        ASSERT_TRUE((installation).start(adminId, adminName, adminPassword))                       \
            << (installation).error().toStdString();                                               \
    } while (false)
