#pragma once

// The company and user registry of the main program: the data module over the system database,
// which registers every company of the installation, every user and each user's rights per
// company, and holds the client/server compatibility table. The administration of companies and
// users edits the same datasets.

#include "CompanyRegistry.h"
#include "IBDatabase.h"
#include "SystemProviders.h"
#include "vbnDataM.h"

#include "db/ClientDataSet.h"
#include "firebird/FbDatabase.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace server {
class ServerConnection;
}

namespace norvika::data {

class TvbnData;
class TWaitForm;

// What the registry needs of the signed-in session; the main data module offers it.
class TLicenserSession {
public:
    virtual ~TLicenserSession() = default;
    // The session record (TvbnData::UserInformation).
    virtual TUserInformation& UserInfo() = 0;
    // The session's HTTP proxy settings (TvbnData::ProxyData).
    virtual RProxyData Proxy() const = 0;
    // The data module's server connection; the registry's datasets read and write through it.
    virtual server::ServerConnection& Connection() = 0;
    // The session's server-side transaction (TvbnData::Commit, TvbnData::Rollback).
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    // The login of the data module's own direct database connection.
    virtual fb::Credentials DirectCredentials() = 0;
    // TvbnData::CheckSysDba: true once UserInfo().SysDba holds the SYSDBA password.
    virtual bool CheckSysDba() = 0;
    // Where a direct connection finds a database of the installation ("licenser.fdb" or a
    // company's DATABAS): TvbnData::DirectTarget. A name that is not a plain file name throws.
    virtual fb::Target DirectTarget(const QString& fileName) = 0;
};

// The session of a data module as a registry sees it, for a registry of its own beside the
// program's (the new-company wizard's): TvbnLicenser(TLicenserSession&) over it leaves the data
// module's registry and compatibility check alone.
std::unique_ptr<TLicenserSession> DataModuleSession(TvbnData& data);

// What the registry needs of the main window.
struct TLicenserMainForm {
    QWidget* Window = nullptr;   // owner of the progress windows and the update download
    QString RootPath;            // the program folder; blank: the running program's folder
    bool DebugVersion = false;   // developer mode: schema updates do not demand exclusive use
    // A newer client exists: show the new-version button and panel and the status-bar item
    // "Ny version" (which opens the new-version download).
    std::function<void(int KlientMax)> ShowNyVersion;
    // Closes the main window (and so the program).
    std::function<void()> Close;
    // The main window's help (the support page).
    std::function<void()> Help;
};

// The registry's tables are written by the database administrator alone: every operation below
// that writes them asks for the SYSDBA password first when the session does not hold it yet
// (TLicenserSession::CheckSysDba), and does nothing without it.
class TvbnLicenser : public QObject, public TCompanyRegistry {
    Q_OBJECT
public:
    // The program's registry over its data module: binds the datasets to the data module's server
    // connection and becomes the login's compatibility check (TvbnData::VerifyVersions).
    explicit TvbnLicenser(TvbnData& data, QObject* owner = nullptr);
    explicit TvbnLicenser(TLicenserSession& session, QObject* owner = nullptr);
    ~TvbnLicenser() override;

    TLicenserMainForm MainForm;

    // ---- system database, through the application server (providers of the same names)
    db::ClientDataSet cdsAllCompanies;   // dspAllCompanies: companies; NAME unique without regard to case
    db::ClientDataSet cdsLicensUsers;    // dspLicensUsers: users, with their usersettings nested
    db::ClientDataSet cdsUserSettings;   // the nested usersettings of the current user
    db::ClientDataSet cdsDefaults;       // dspDefaults: the system database's settings
    db::ClientDataSet cdsFast;           // dspFast: DBVERSION of the system database
    db::ClientDataSet cdsLog;            // dspLog: opens empty; every new row gets a new GUID
    db::ClientDataSet cdsKlientkontroll; // dspKlientkontroll: the compatibility table
    db::ClientDataSet cdsUserQuery;      // dsplicUserQuery: SQL text of the program's own, values bound
    // ---- one company database's users, through IBCompany
    db::ClientDataSet cdsCompanyUsers;   // filtered (when switched on): AKTIV "J" only
    // ---- caches, in memory
    db::ClientDataSet cdsCacheCompanies;
    db::ClientDataSet cdsCacheUsers;

    // Direct connections besides the application server, each with a transaction of its own.
    TIBDatabase IBLicenser{QStringLiteral("IBLicenser")};
    TIBDatabase IBCompany{QStringLiteral("IBCompany")};

    // True while LicensDatabaseUpdate runs.
    bool isDoingUpdate = false;

    // The company of that GUID (without regard to case) in the cache, read into it when missing;
    // true with the cache positioned on it.
    bool FindCompany(const QString& AGuidStr);
    // The same for a user id, from the system database's users.
    bool FindUser(const QString& AUserId);
    void EmptyCache();

    // The system database's direct transaction, then the session's server-side transaction,
    // which holds what the registry's datasets applied.
    void Commit();
    void Rollback();

    // Copies the users and rights of every registered company database into the registry.
    // A company that cannot be read is reported and skipped; its users keep what the registry
    // knows of them.
    void ImportUsers() override;
    // Registers the companies of the old installation's companies.xml in the program folder
    // (then renamed to companies.org), or, without that file, the session's company. True when
    // the server accepted every row.
    bool ImportCompaniesXML() override;
    // Saves the users of ADataSet (a company's users) with their rights in the company AGuidStr
    // into the registry; true when the server accepted everything.
    bool SparaAUser(db::ClientDataSet& ADataSet, const QString& AGuidStr);
    // Writes the current registry user (cdsLicensUsers) into the users table of every
    // registered company that has the user.
    void UpdateUserAllComp();
    // Schema update of the system database from updatelic.xml in the program folder; true when
    // an update ran and succeeded.
    bool LicensDatabaseUpdate() override;

    // The registry as the data module's switch of company sees it (TvbnData::Registry).
    // Every registered company, read afresh from cdsAllCompanies.
    QList<TCompanyRow> Companies() override;
    // Registers a company (its name made unique without regard to case) and commits; throws
    // when the server refuses the row.
    void AddCompany(const TCompanyRow& company) override;
    void CloseSystemDatabase() override { IBLicenser.Close(); }

    // Refreshes cdsKlientkontroll from the table-version service; true when the table was
    // rewritten. Without a table-version host it makes no request and returns false; a reply
    // without a valid row leaves the table as it is. Service failures throw net::NetError.
    bool UpdateKlientkontroll();
    // The compatibility check of a login: true when the login may go on. Shows the check's own
    // questions and messages; may download and start a forced client update or close the main
    // window.
    bool VerifyUpdateCode(int verKlient, int verNasServer);
    // The check as a login runs it: the compatibility table is refreshed from the service when
    // it holds no row, then VerifyUpdateCode decides.
    bool VerifyVersions(int verKlient, int verNasServer);

private:
    TvbnLicenser(std::unique_ptr<TLicenserSession> own, TvbnData* data, QObject* owner,
                 TLicenserSession* session = nullptr);
    void createCaches();
    QString programFile(const QString& name) const;
    // Points IBCompany at a company database, opens it and the company users; throws.
    void openCompany(const QString& databas);
    void closeCompany() noexcept;
    QString companySetting(const QString& group, const QString& id);
    // The current registry user's rights row of the company guid takes the rights of source's
    // current row; a missing row is added.
    void saveRights(const db::ClientDataSet& source, const QString& guid, db::LocateOptions guidMatch);
    void forcedUpdate(int klientMax);

    std::unique_ptr<TLicenserSession> m_ownSession; // the data module's, when made over one
    TvbnData* m_data = nullptr;
    TLicenserSession& m_session;
    TSystemProviders m_systemProviders;
    class CompanyUsersResolver;
    std::unique_ptr<CompanyUsersResolver> m_companyUsers;
};

// The program's registry, set by the program body once it has made it (after the main window and
// the data module); nullptr before.
extern TvbnLicenser* vbnLicenser;

// F1 of the dialogs without help of their own: the main window's help through the program's
// registry; nothing before there is one.
void ShowMainHelp();

} // namespace norvika::data
