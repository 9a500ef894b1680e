#pragma once

#include <QString>

#include <functional>

class QSqlDatabase;

namespace server {

// What the setup tool asks for when it prepares a new installation.
struct InstallationRequest {
    QString dataFolder;          // where licenser.fdb and the first company database are created;
                                 // with serverHost: the folder as the Firebird server sees it
    QString serverHost;          // blank: the embedded engine; else the Firebird server to create on
    QString serverPort;          // that server's port; blank: 8790
    QString sysDbaPassword;      // embedded: the new SYSDBA login of the server's login table;
                                 // on a Firebird server: the password of the server's SYSDBA
    QString adminUserId;         // 2 to 6 letters or digits; stored in upper case
    QString adminName;           // at most 30 characters
    QString adminPassword;
    QString companyName = QStringLiteral("Demo AB");
    QString scriptFolder;        // holds licenser.sql and norvika.sql; blank: findScriptFolder()
    // Called with the new company database open, after its administrator; what it writes is
    // part of the installation (a failure undoes it all). Empty: the company starts empty.
    std::function<void(QSqlDatabase& companyDb)> fillCompany;
};

struct InstallationResult {
    QString systemDatabase;      // path of licenser.fdb
    QString companyDatabase;     // path of the company database
    QString companyFile;         // its file name, as companies.DATABAS holds it
    QString companyGuid;         // "{...}" in upper case
};

// The first-run initialisation of an installation: creates licenser.fdb from licenser.sql and the
// company database from norvika.sql, registers the company with a new GUID and gives the
// administrator a user row with every right in both databases. On the embedded engine it stores
// the server logins of SYSDBA and the administrator in the login table; on a Firebird server it
// works as the server's SYSDBA and creates (or changes) the administrator's own Firebird login,
// which is the administrator's login from then on. Refuses (ServerError) when the folder already
// holds licenser.fdb. On any failure the databases it created are dropped again, so nothing half
// made stays registered. Passwords are never written to a message or a log.
InstallationResult initializeInstallation(const InstallationRequest& request);

// True when the folder holds a system database.
bool isInstalled(const QString& dataFolder);

// The folder of the database scripts: "db" beside the program, then share/norvika/db beside its
// folder, then the source tree of a developer build. Blank when none holds licenser.sql.
QString findScriptFolder();

} // namespace server
