/*
 * Keeps the client's registry of companies, users and their rights in step with the company
 * databases, and decides at start whether client, server and schema versions fit together.
 * Registry rows pass through client datasets on the session's server connection, while company
 * user lists are read and written over a direct connection that is opened for one company at a
 * time. Changes collect in the datasets until ApplyUpdates, after which Commit or Rollback ends
 * both the direct and the session transaction. Writing users or companies first requires
 * CheckSysDba to succeed. A schema update takes over the direct registry connection and can run
 * both imports.
 */
#include "vbnLicenserM.h"
#include "HourGlass.h"

#include "Funkp.h"
#include "IBUpdateXML.h"
#include "Klientkontroll.h"
#include "MakerServices.h"
#include "SetupDownload.h"
#include "Msgdlg.h"
#include "WaitF.h"
#include "vbFunc.h"
#include "vbUpdate.h"
#include "vbnDataM.h"

#include "appserver/ProviderRegistry.h"
#include "appserver/ServerConnection.h"
#include "appserver/Session.h"
#include "db/SqlProvider.h"
#include "log/DiagnosticLog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QSet>
#include <QSqlError>
#include <QUuid>
#include <QXmlStreamReader>

namespace norvika::data {

namespace {

const QString kSysDba = QStringLiteral("SYSDBA");
const QString kCompanyUsersProvider = QStringLiteral("dspCompanyUsers");
// Matches the width of the NAME field that createCaches defines. uniqueCompanyName cuts to it
// before comparing, so that two long names which differ only after character 30 still count as
// equal.
constexpr int kCompanyNameWidth = 30;

// The rights columns that a company's users table and the registry's usersettings share.
const QStringList kRightsColumns{
    QStringLiteral("ATTEST"),      QStringLiteral("SCANNING"),     QStringLiteral("OVERFORING"),
    QStringLiteral("ADMINISTATOR"), QStringLiteral("AKTIV"),        QStringLiteral("KONTERING"),
    QStringLiteral("OBJEKT1"),     QStringLiteral("OBJEKT2"),      QStringLiteral("ATTESTBELOPP"),
    QStringLiteral("EPOST"),       QStringLiteral("EPOSTATTEST"),  QStringLiteral("ALLAFAKTUROR"),
    QStringLiteral("FAKTURAARKIV"),
};

// The failures of every layer carry their Swedish text as UTF-8.
QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

bool sameText(const QString& a, const QString& b)
{
    // Qt's plain compare folds case without regard to locale, so the result is the same on every
    // client.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString textOf(const db::ClientDataSet& ds, const QString& field)
{
    return ds.FieldByName(field).AsString();
}

void setText(db::ClientDataSet& ds, const QString& field, const QString& value)
{
    ds.FieldByName(field).SetAsString(value);
}

// Copies into `to` every data field that `from` has under the same name (only the names listed,
// when a list is given).
void copyFieldsByName(const db::ClientDataSet& from, db::ClientDataSet& to, const QStringList& only = {})
{
    // The loop runs over the target's fields, so surplus columns in the source are ignored and a
    // target field with no counterpart keeps its value. That lets datasets with different layouts
    // be passed here, such as a company's user row and a registry user.
    for (int i = 0; i < to.FieldCount(); ++i) {
        db::Field& field = to.Fields(i);
        // Calculated fields get their values from the dataset and nested datasets hold rows of
        // their own, so neither can be assigned as a plain value.
        if (field.IsCalculated() || field.DataType() == db::FieldType::DataSet)
            continue;
        // An empty list means no restriction, not that nothing is copied.
        if (!only.isEmpty() && !only.contains(field.FieldName(), Qt::CaseInsensitive))
            continue;
        const db::Field* source = from.FindField(field.FieldName());
        if (source && source->DataType() != db::FieldType::DataSet && !source->IsCalculated())
            field.SetAsVariant(source->AsVariant());
    }
}

void addFieldDef(db::ClientDataSet& ds, const QString& name, db::FieldType type, int size = 0)
{
    db::FieldDef def;
    def.name = name;
    def.type = type;
    def.size = size;
    ds.FieldDefs().append(def);
}

// The hourglass for as long as it lives.
using WaitCursor = norvika::data::HourGlass;

// Closes a dataset when it goes, whatever happened in between.
class CloseOnExit {
public:
    // Holds a reference, so the dataset must outlive the guard: declare the guard after the
    // dataset. Closing then also happens on early returns and exceptions.
    explicit CloseOnExit(db::ClientDataSet& ds) : m_ds(ds) {}
    ~CloseOnExit()
    {
        // Destructors are noexcept by default, so an exception that left this one would end the
        // program. It is logged instead, and an error already on its way to the caller is kept.
        try {
            m_ds.Close();
        } catch (...) {
            diag::caught(QStringLiteral("En lista i behörighetssystemet kunde inte stängas"));
        }
    }
    // A copy would close the same dataset a second time, possibly while the first guard's scope
    // still reads from it.
    CloseOnExit(const CloseOnExit&) = delete;
    CloseOnExit& operator=(const CloseOnExit&) = delete;

private:
    db::ClientDataSet& m_ds;
};

// The progress window of a registry run, hidden and freed when it goes.
std::unique_ptr<TWaitForm> showWaitForm(QWidget* owner, const QString& message, int maximum)
{
    // The callers pass the number of companies as maximum and step once per company. The returned
    // pointer owns the window, so an exception in the middle of a run also removes it.
    auto form = std::make_unique<TWaitForm>(owner);
    form->SetMax(maximum);
    form->show();
    form->SetMeddelande(message);
    return form;
}

// A company name not yet used by any name in `taken` (compared without regard to case), of at
// most 30 characters: the name itself, else the name followed by the first of 1, 2, 3 ... that
// is free.
QString uniqueCompanyName(const QString& wanted, const QSet<QString>& taken)
{
    // The names in `taken` must already be trimmed and case-folded, as the callers build them. A
    // blank name passes through as an empty string, which is why AddCompany and the import of the
    // signed-in company substitute a word first.
    const QString base = wanted.trimmed().left(kCompanyNameWidth);
    if (!taken.contains(base.toCaseFolded()))
        return base;
    for (int n = 1;; ++n) {
        const QString suffix = QString::number(n);
        // The base gives up as many characters as the number needs. A taken 30-character name
        // becomes its first 29 characters plus "1", and from 10 on its first 28 plus two digits,
        // while a taken "Nord AB" simply becomes "Nord AB1". The loop ends because `taken` is
        // finite.
        const QString candidate = base.left(kCompanyNameWidth - suffix.size()) + suffix;
        if (!taken.contains(candidate.toCaseFolded()))
            return candidate;
    }
}

} // namespace

// Does not own the object. The destructor clears it when the instance it points to goes away, so
// users must test it for null, as ShowMainHelp does.
TvbnLicenser* vbnLicenser = nullptr;

void ShowMainHelp()
{
    if (vbnLicenser && vbnLicenser->MainForm.Help)
        vbnLicenser->MainForm.Help();
}

// =============================================================================================
// The registry

// The one provider of cdsCompanyUsers: the company users' provider run on IBCompany.
class TvbnLicenser::CompanyUsersResolver : public db::ProviderResolver {
public:
    // An unknown name gives null, while the known name without a bound company throws. Opening
    // cdsCompanyUsers before openCompany has bound a database therefore fails with a readable
    // message instead of reaching a missing provider.
    db::Provider* provider(const QString& name) override
    {
        if (name.compare(kCompanyUsersProvider, Qt::CaseInsensitive) != 0)
            return nullptr;
        if (!m_provider)
            throw db::Error(QStringLiteral("Ingen företagsdatabas är öppnad."));
        return m_provider.get();
    }
    // Takes the provider's definition from the server's own registry, so the direct connection
    // uses the same definition as the server does. The connection must already be open. Binding
    // again replaces the previous provider, so at most one company is served at a time.
    void bind(const QSqlDatabase& database)
    {
        const auto entry = server::ProviderRegistry::instance().find(kCompanyUsersProvider, server::ProviderDatabase::Company);
        if (!entry)
            throw db::Error(QStringLiteral("Servern har ingen leverantör %1.").arg(kCompanyUsersProvider));
        m_provider = std::make_unique<db::SqlProvider>(entry->definition, database);
    }
    void reset() { m_provider.reset(); }

private:
    std::unique_ptr<db::SqlProvider> m_provider;
};

// What the registry needs of the program's data module.
class TDataModuleSession : public TLicenserSession {
public:
    // Keeps a reference to the data module, which must therefore outlive the session.
    explicit TDataModuleSession(TvbnData& data) : m_data(data) {}
    TUserInformation& UserInfo() override { return m_data.UserInformation; }
    RProxyData Proxy() const override { return m_data.ProxyData; }
    server::ServerConnection& Connection() override { return m_data.sqlcDataSnap; }
    void Commit() override { m_data.Commit(); }
    void Rollback() override { m_data.Rollback(); }
    // Maintenance over direct connections runs as the database administrator once the session
    // knows that password, else as the signed-in user.
    fb::Credentials DirectCredentials() override
    {
        const TUserInformation& info = m_data.UserInformation;
        // SysDba is empty until the password is known. With it filled in, the pair is SYSDBA and
        // that password. Otherwise the signed-in user's own name and password are used, and that
        // user's database rights apply.
        if (!info.SysDba.isEmpty())
            return {kSysDba, info.SysDba};
        return {info.UserId, info.Password};
    }
    bool CheckSysDba() override { return m_data.CheckSysDba(); }
    fb::Target DirectTarget(const QString& fileName) override { return m_data.DirectTarget(fileName); }

private:
    TvbnData& m_data;
};

// Gives the caller a session of its own over the data module, without creating a TvbnLicenser. The
// caller owns the result and must drop it before the data module goes.
std::unique_ptr<TLicenserSession> DataModuleSession(TvbnData& data)
{
    return std::make_unique<TDataModuleSession>(data);
}

TvbnLicenser::TvbnLicenser(TvbnData& data, QObject* owner)
    : TvbnLicenser(std::make_unique<TDataModuleSession>(data), &data, owner)
{
}

TvbnLicenser::TvbnLicenser(TLicenserSession& session, QObject* owner)
    : TvbnLicenser(nullptr, nullptr, owner, &session)
{
}

// Both public constructors end here. One hands over a session to own together with the data
// module, the other a borrowed session and no data module. Exactly one of `own` and `session` must
// be set, since m_session refers to whichever was given. A borrowed session must outlive this
// object, and without a data module no hooks are installed or removed.
TvbnLicenser::TvbnLicenser(std::unique_ptr<TLicenserSession> own, TvbnData* data, QObject* owner, TLicenserSession* session)
    : QObject(owner),
      m_ownSession(std::move(own)),
      m_data(data),
      m_session(session ? *session : *m_ownSession),
      m_systemProviders(m_session.Connection()),
      m_companyUsers(std::make_unique<CompanyUsersResolver>())
{
    setObjectName(QStringLiteral("vbnLicenser"));
    // Ties a dataset to a named provider reached through m_systemProviders. Nothing is fetched
    // until the dataset is opened.
    const auto bind = [this](db::ClientDataSet& ds, const char* name, const char* provider) {
        ds.setObjectName(QString::fromLatin1(name));
        ds.SetRemoteServer(&m_systemProviders);
        ds.SetProviderName(QString::fromLatin1(provider));
    };
    bind(cdsAllCompanies, "cdsAllCompanies", "dspAllCompanies");
    bind(cdsLicensUsers, "cdsLicensUsers", "dspLicensUsers");
    bind(cdsDefaults, "cdsDefaults", "dspDefaults");
    bind(cdsFast, "cdsFast", "dspFast");
    bind(cdsLog, "cdsLog", "dspLog");
    bind(cdsKlientkontroll, "cdsKlientkontroll", "dspKlientkontroll");
    bind(cdsUserQuery, "cdsUserQuery", "dsplicUserQuery");

    // A user's rights travel as a nested dataset inside the user row. cdsUserSettings therefore
    // shows the rows of the current user in cdsLicensUsers only, which is why saveRights can
    // search by GUID alone, and ApplyUpdates on cdsLicensUsers delivers changes to both. The field
    // must exist before the detail dataset is attached to it.
    cdsLicensUsers.AddField(QStringLiteral("qUserSettings"), db::FieldType::DataSet);
    cdsUserSettings.setObjectName(QStringLiteral("cdsUserSettings"));
    cdsUserSettings.SetDataSetField(&cdsLicensUsers.FieldByName(QStringLiteral("qUserSettings")));

    // Gives a new company a defined type from the start. The XML import relies on this when a
    // company in the file carries none.
    cdsAllCompanies.OnNewRecord = [](db::ClientDataSet& ds) { ds.FieldByName(QStringLiteral("ERPSYSTEM")).SetAsInteger(erptUnkown); };
    // Company names are unique without regard to case.
    cdsAllCompanies.BeforePost = [](db::ClientDataSet& ds) {
        const db::Field& name = ds.FieldByName(QStringLiteral("NAME"));
        const QString mine = name.AsString().trimmed();
        // RecNo counts from 1 and viewValue's rows from 0. The record's own row must be left out,
        // or posting an unchanged name would be refused as a duplicate of itself.
        const int current = ds.RecNo() - 1;
        for (int row = 0; row < ds.RecordCount(); ++row) {
            if (row != current && sameText(ds.viewValue(row, name).toString().trimmed(), mine))
                throw db::Error(QStringLiteral("Det finns redan ett företag med namnet %1.").arg(mine));
        }
    };
    cdsLog.OnNewRecord = [](db::ClientDataSet& ds) { setText(ds, QStringLiteral("GUID"), shared::CreateGuidString()); };

    cdsCompanyUsers.setObjectName(QStringLiteral("cdsCompanyUsers"));
    cdsCompanyUsers.SetRemoteServer(m_companyUsers.get());
    cdsCompanyUsers.SetProviderName(kCompanyUsersProvider);
    // Takes effect only while the dataset is filtered, and then hides inactive users. ImportUsers
    // and UpdateUserAllComp turn filtering off because they must also reach users who are inactive
    // in a company.
    cdsCompanyUsers.OnFilterRecord = [](db::ClientDataSet& ds, bool& accept) {
        accept = IsJa(ds.FieldByName(QStringLiteral("AKTIV")).AsVariant());
    };

    IBLicenser.BeforeConnect = [this](TIBDatabase& connection) {
        // LicensDatabaseUpdate sets target and credentials itself and reconnects as SYSDBA along
        // the way. Without this exit, each reopening would put the ordinary sign-in back.
        if (isDoingUpdate)
            return;
        const TUserInformation& info = m_session.UserInfo();
        connection.Target = m_session.DirectTarget(QStringLiteral("licenser.fdb"));
        // A folder of this name among the program files makes the connection use the direct
        // credentials, which prefer SYSDBA when its password is known. A plain file with that name
        // does not count.
        if (QFileInfo(programFile(QStringLiteral("demoscan"))).isDir())
            connection.Credentials = m_session.DirectCredentials();
        else
            connection.Credentials = {info.UserId, info.Password};
    };

    createCaches();
    if (m_data)
        m_data->Registry = this;
    // The lambda captures this object, so the destructor has to remove it from the data module
    // before the object is gone.
    if (m_data)
        m_data->VerifyVersions = [this](TvbnData&, int clientBuild, int serverBuild) {
            return VerifyVersions(clientBuild, serverBuild);
        };
}

TvbnLicenser::~TvbnLicenser()
{
    // The outside references go first, so that nobody can reach the registry through them while
    // its datasets are being closed. The global pointer and Registry are cleared only if they
    // still point here, since another instance may have taken their place.
    if (vbnLicenser == this)
        vbnLicenser = nullptr;
    if (m_data)
        m_data->VerifyVersions = nullptr;
    if (m_data && m_data->Registry == this)
        m_data->Registry = nullptr;
    closeCompany();
    // The nested rights list comes before the user list that contains it. Each close has its own
    // try, so one failure is logged and the rest are still closed.
    for (db::ClientDataSet* ds : {&cdsUserSettings, &cdsLicensUsers, &cdsAllCompanies, &cdsDefaults, &cdsFast, &cdsLog,
                                  &cdsKlientkontroll, &cdsUserQuery}) {
        try {
            ds->Close();
        } catch (...) {
            diag::caught(QStringLiteral("En lista i behörighetssystemet kunde inte stängas"));
        }
    }
    IBLicenser.Close();
}

void TvbnLicenser::createCaches()
{
    using db::FieldType;
    // The field names must equal the column names of the companies and users tables, because
    // readIntoCache fills the caches by name. A column not defined here is dropped without notice,
    // so a new one has to be added here before it can be read from a cache. The definitions must
    // be complete before CreateDataSet builds the empty dataset from them.
    cdsCacheCompanies.setObjectName(QStringLiteral("cdsCacheCompanies"));
    addFieldDef(cdsCacheCompanies, QStringLiteral("NAME"), FieldType::String, 30);
    addFieldDef(cdsCacheCompanies, QStringLiteral("DATABAS"), FieldType::String, 30);
    addFieldDef(cdsCacheCompanies, QStringLiteral("EXTRA1"), FieldType::String, 128);
    addFieldDef(cdsCacheCompanies, QStringLiteral("GUID"), FieldType::String, 100);
    addFieldDef(cdsCacheCompanies, QStringLiteral("ERPSYSTEM"), FieldType::Integer);
    cdsCacheCompanies.CreateDataSet();

    cdsCacheUsers.setObjectName(QStringLiteral("cdsCacheUsers"));
    addFieldDef(cdsCacheUsers, QStringLiteral("USERID"), FieldType::String, 16);
    addFieldDef(cdsCacheUsers, QStringLiteral("NAMN"), FieldType::String, 30);
    addFieldDef(cdsCacheUsers, QStringLiteral("ATTESTBELOPP"), FieldType::Float);
    addFieldDef(cdsCacheUsers, QStringLiteral("EPOST"), FieldType::String, 200);
    for (const QString& letter : {QStringLiteral("ATTEST"), QStringLiteral("SCANNING"), QStringLiteral("OVERFORING"),
                                  QStringLiteral("ADMINISTATOR"), QStringLiteral("AKTIV"), QStringLiteral("KONTERING"),
                                  QStringLiteral("EPOSTATTEST"), QStringLiteral("ALLAFAKTUROR"), QStringLiteral("FAKTURAARKIV")})
        addFieldDef(cdsCacheUsers, letter, FieldType::String, 1);
    addFieldDef(cdsCacheUsers, QStringLiteral("OBJEKT1"), FieldType::String, 16);
    addFieldDef(cdsCacheUsers, QStringLiteral("OBJEKT2"), FieldType::String, 16);
    cdsCacheUsers.CreateDataSet();
}

QString TvbnLicenser::programFile(const QString& name) const
{
    return ProgramFileIn(MainForm.RootPath, name);
}

// ---------------------------------------------------------------------------------------------
// Caches

namespace {

// Looks rows up through the generic query dataset and adds the first one found to a cache.
bool readIntoCache(db::ClientDataSet& query, db::ClientDataSet& cache, const QString& sql, const QString& param,
                   const QString& value)
{
    // The guard closes the shared query dataset on every way out, including a failed Open. The
    // Close that follows is needed too, since the command text must be replaced while the dataset
    // is closed.
    CloseOnExit closeQuery(query);
    query.Close();
    query.SetCommandText(sql);
    query.Params().ParamByName(param).SetAsString(value);
    query.Open();
    // A miss leaves the cache as it was, so the next lookup of the same key asks the server again.
    if (query.IsEmpty())
        return false;
    cache.Append();
    copyFieldsByName(query, cache);
    cache.Post();
    return true;
}

} // namespace

// Tries the cache first and asks the server only on a miss. Callers read the company from
// cdsCacheCompanies after a true result, since the found or newly added row is then the current
// one. After false the current row means nothing.
bool TvbnLicenser::FindCompany(const QString& AGuidStr)
{
    if (cdsCacheCompanies.Locate(QStringLiteral("GUID"), AGuidStr, db::LocateOption::CaseInsensitive))
        return true;
    return readIntoCache(cdsUserQuery, cdsCacheCompanies, QStringLiteral("SELECT * FROM companies WHERE guid = :guid"),
                         QStringLiteral("guid"), AGuidStr);
}

// Works like FindCompany, with the user id as key and cdsCacheUsers as the place where the caller
// finds the row.
bool TvbnLicenser::FindUser(const QString& AUserId)
{
    if (cdsCacheUsers.Locate(QStringLiteral("USERID"), AUserId, db::LocateOption::CaseInsensitive))
        return true;
    return readIntoCache(cdsUserQuery, cdsCacheUsers, QStringLiteral("SELECT * FROM users WHERE userid = :userid"),
                         QStringLiteral("userid"), AUserId);
}

// Cached rows are not compared with the database again, so changes to a company or user show up in
// FindCompany and FindUser only after this call.
void TvbnLicenser::EmptyCache()
{
    cdsCacheCompanies.EmptyDataSet();
    cdsCacheUsers.EmptyDataSet();
}

// ---------------------------------------------------------------------------------------------
// Transactions

void TvbnLicenser::Commit()
{
    // Registry work can lie in two separate transactions, one on the direct connection and one in
    // the session. Both are ended here, so callers need not know which of them their changes went
    // through.
    IBLicenser.Commit();
    m_session.Commit();
}

void TvbnLicenser::Rollback()
{
    IBLicenser.Rollback();
    m_session.Rollback();
}

// ---------------------------------------------------------------------------------------------
// Company databases through IBCompany

void TvbnLicenser::openCompany(const QString& databas)
{
    // The order matters: the provider is built on the open connection, and cdsCompanyUsers can
    // find its provider only after bind. If a step throws, what was opened stays open, so callers
    // run closeCompany in their exception handlers.
    closeCompany();
    IBCompany.Target = m_session.DirectTarget(databas);
    IBCompany.Credentials = m_session.DirectCredentials();
    IBCompany.Open();
    IBCompany.StartTransaction();
    m_companyUsers->bind(IBCompany.Database());
    cdsCompanyUsers.Open();
}

// Takes down in the reverse order of openCompany: the dataset, the provider holding the
// connection, then the connection itself. It is called from the destructor, from exception
// handlers and before the first company is opened, so it must cope with nothing being open and
// must not throw.
void TvbnLicenser::closeCompany() noexcept
{
    try {
        cdsCompanyUsers.Close();
    } catch (...) {
        diag::caught(QStringLiteral("Företagets användarlista kunde inte stängas"));
    }
    m_companyUsers->reset();
    IBCompany.Close();
}

// Reads from the database of the session's connection, not from the company opened through
// IBCompany. Only rows with a blank user id count, that is, settings not tied to a user, and TRIM
// also catches ids padded with spaces. A missing setting gives a null string.
QString TvbnLicenser::companySetting(const QString& group, const QString& id)
{
    db::ClientDataSet query;
    query.SetRemoteServer(&m_session.Connection());
    query.SetProviderName(QStringLiteral("dspTemp"));
    query.SetCommandText(QStringLiteral(
        "SELECT texter FROM defaults WHERE grupp = :grupp AND id = :id AND TRIM(userid) = ''"));
    query.Params().ParamByName(QStringLiteral("grupp")).SetAsString(group);
    query.Params().ParamByName(QStringLiteral("id")).SetAsString(id);
    query.Open();
    return query.IsEmpty() ? QString() : query.Fields(0).AsString();
}

// ---------------------------------------------------------------------------------------------
// Users

void TvbnLicenser::saveRights(const db::ClientDataSet& source, const QString& guid, db::LocateOptions guidMatch)
{
    // The user must already be the current row of cdsLicensUsers, since the search covers that
    // user's rights only. There is one row per user and company: an existing one is edited,
    // otherwise one is added with both keys. Only the rights columns are copied, so TYP or NAMN in
    // the source cannot end up here. The result stays pending until the caller applies
    // cdsLicensUsers.
    if (cdsUserSettings.Locate(QStringLiteral("GUID"), guid, guidMatch)) {
        cdsUserSettings.Edit();
    } else {
        cdsUserSettings.Append();
        setText(cdsUserSettings, QStringLiteral("USERID"), textOf(cdsLicensUsers, QStringLiteral("USERID")));
        setText(cdsUserSettings, QStringLiteral("GUID"), guid);
    }
    copyFieldsByName(source, cdsUserSettings, kRightsColumns);
    cdsUserSettings.Post();
}

// Rebuilds the registry's users and rights from every company database that can be read. Users are
// matched on user id without regard to case, so a person found in three companies becomes one user
// with three rights rows. Everything is gathered in cdsLicensUsers and sent in one ApplyUpdates at
// the end.
void TvbnLicenser::ImportUsers()
{
    if (!m_session.CheckSysDba())
        return;
    WaitCursor hourglass;
    cdsCompanyUsers.SetFiltered(false);
    cdsAllCompanies.Close();
    cdsAllCompanies.Open();
    cdsLicensUsers.Close();
    cdsLicensUsers.Open();
    const auto wait = showWaitForm(MainForm.Window, QStringLiteral("Importerar användare"), cdsAllCompanies.RecordCount());

    QSet<QString> activeIds;   // case-folded
    QSet<QString> failedGuids; // case-folded
    cdsAllCompanies.First();
    while (!cdsAllCompanies.Eof()) {
        wait->StepIt();
        const QString companyName = textOf(cdsAllCompanies, QStringLiteral("NAME"));
        const QString guid = textOf(cdsAllCompanies, QStringLiteral("GUID"));
        // The try covers one company at a time, so a database that cannot be opened is reported
        // and skipped while the others are still imported.
        try {
            openCompany(textOf(cdsAllCompanies, QStringLiteral("DATABAS")));
            cdsCompanyUsers.First();
            while (!cdsCompanyUsers.Eof()) {
                const QString userId = textOf(cdsCompanyUsers, QStringLiteral("USERID"));
                // Being active in a single company is enough to keep the user active in the
                // registry.
                if (IsJa(cdsCompanyUsers.FieldByName(QStringLiteral("AKTIV")).AsVariant()))
                    activeIds.insert(userId.toCaseFolded());

                // A new user is posted before being edited below, so that new and known users
                // follow the same path from there on. AKTIV starts as J even if the company says
                // otherwise; the pass after the loop sets N when no company had the user active.
                if (!cdsLicensUsers.Locate(QStringLiteral("USERID"), userId, db::LocateOption::CaseInsensitive)) {
                    cdsLicensUsers.Append();
                    setText(cdsLicensUsers, QStringLiteral("USERID"), userId);
                    copyFieldsByName(cdsCompanyUsers, cdsLicensUsers, {QStringLiteral("EPOST"), QStringLiteral("NAMN")});
                    cdsLicensUsers.FieldByName(QStringLiteral("TYP")).SetAsInteger(0);
                    setText(cdsLicensUsers, QStringLiteral("AKTIV"), QStringLiteral("J"));
                    cdsLicensUsers.Post();
                }
                cdsLicensUsers.Edit();
                // A blank name in a company does not wipe out one already known, whereas the
                // e-mail address is taken over even when blank. With several companies, the last
                // one read decides.
                if (!IsEmptyStr(textOf(cdsCompanyUsers, QStringLiteral("NAMN"))))
                    copyFieldsByName(cdsCompanyUsers, cdsLicensUsers, {QStringLiteral("NAMN")});
                copyFieldsByName(cdsCompanyUsers, cdsLicensUsers, {QStringLiteral("EPOST")});
                cdsLicensUsers.Post();

                saveRights(cdsCompanyUsers, guid, db::LocateOption::CaseInsensitive);
                cdsCompanyUsers.Next();
            }
            closeCompany();
        } catch (const std::exception& e) {
            closeCompany();
            failedGuids.insert(guid.toCaseFolded());
            // Only the half-finished row is cancelled, because a dataset left in edit state would
            // disturb the next company. Users already posted from the failed company remain and
            // are applied with the rest.
            for (db::ClientDataSet* ds : {&cdsUserSettings, &cdsLicensUsers}) {
                if (ds->State() == db::DataSetState::Edit || ds->State() == db::DataSetState::Insert)
                    ds->Cancel();
            }
            shared::MessageDlg(QStringLiteral("Kunde inte importera %1!\r\n\r\n(%2)").arg(companyName, errorText(e)),
                               shared::mtError, {shared::mbOK}, 0);
        }
        cdsAllCompanies.Next();
    }

    // Users active in no company that was read become inactive. What a company that could not
    // be read says of its users is unknown: a user with rights recorded there keeps what the
    // registry holds.
    cdsLicensUsers.First();
    while (!cdsLicensUsers.Eof()) {
        // Suppose Anna is active nowhere that was read. If company B failed and she has a rights
        // row with B's GUID, she keeps her present state; if her rows concern only companies that
        // were read, she is set to N. Moving through cdsLicensUsers also switches cdsUserSettings
        // to that user's rows.
        bool keep = activeIds.contains(textOf(cdsLicensUsers, QStringLiteral("USERID")).toCaseFolded());
        if (!keep && !failedGuids.isEmpty()) {
            cdsUserSettings.First();
            while (!keep && !cdsUserSettings.Eof()) {
                keep = failedGuids.contains(textOf(cdsUserSettings, QStringLiteral("GUID")).toCaseFolded());
                cdsUserSettings.Next();
            }
        }
        // Users already at N are left alone, so that they do not become needless updates.
        if (!keep && textOf(cdsLicensUsers, QStringLiteral("AKTIV")) != QLatin1String("N")) {
            cdsLicensUsers.Edit();
            setText(cdsLicensUsers, QStringLiteral("AKTIV"), QStringLiteral("N"));
            cdsLicensUsers.Post();
        }
        cdsLicensUsers.Next();
    }

    // Zero is the number of errors tolerated, and the return value is the number of rows refused.
    // A single refused row therefore undoes the whole import.
    const int refused = cdsLicensUsers.ApplyUpdates(0);
    if (refused > 0)
        Rollback();
    else
        Commit();
    cdsLicensUsers.Close();
    cdsAllCompanies.Close();
    cdsCompanyUsers.SetFiltered(false);
    wait->hide();
}

// Copies the users of one company, given by its GUID, into the registry, and returns true only if
// every row was accepted and committed. The given dataset is walked from first to last, so its
// current row is moved. cdsLicensUsers is opened if needed and left open.
bool TvbnLicenser::SparaAUser(db::ClientDataSet& ADataSet, const QString& AGuidStr)
{
    if (!m_session.CheckSysDba())
        return false;
    if (!cdsLicensUsers.Active())
        cdsLicensUsers.Open();
    ADataSet.First();
    while (!ADataSet.Eof()) {
        const QString userId = textOf(ADataSet, QStringLiteral("USERID"));
        // The key includes TYP, so a row with the same user id but another TYP is not touched, and
        // a new user is added beside it.
        if (!cdsLicensUsers.Locate(QStringLiteral("TYP;USERID"), QVariantList{0, userId}, db::LocateOption::CaseInsensitive)) {
            cdsLicensUsers.Append();
            copyFieldsByName(ADataSet, cdsLicensUsers);
            // Set after the copy, which may have brought in another TYP from the source. Otherwise
            // the next Locate for this user would miss the row.
            cdsLicensUsers.FieldByName(QStringLiteral("TYP")).SetAsInteger(0);
            cdsLicensUsers.Post();
        }
        cdsLicensUsers.Edit();
        copyFieldsByName(ADataSet, cdsLicensUsers, {QStringLiteral("EPOST"), QStringLiteral("NAMN")});
        cdsLicensUsers.Post();

        // The empty options demand an exact match on the GUID, unlike the import, which ignores
        // case.
        saveRights(ADataSet, AGuidStr, {});
        ADataSet.Next();
    }
    const int refused = cdsLicensUsers.ApplyUpdates(0);
    if (refused > 0) {
        Rollback();
        return false;
    }
    Commit();
    return true;
}

// Goes the opposite way to ImportUsers: the current registry user is written out to the companies.
// It returns without a word when no user is current or CheckSysDba fails. Each company is
// committed on its own, so companies already handled keep the change if a later one throws.
void TvbnLicenser::UpdateUserAllComp()
{
    if (!cdsLicensUsers.Active() || cdsLicensUsers.IsEmpty() || !m_session.CheckSysDba())
        return;
    const QString userId = textOf(cdsLicensUsers, QStringLiteral("USERID"));
    if (!cdsAllCompanies.Active())
        cdsAllCompanies.Open();
    const auto wait = showWaitForm(MainForm.Window, QStringLiteral("Uppdaterar företag"), cdsAllCompanies.RecordCount());
    try {
        cdsCompanyUsers.SetFiltered(false);
        cdsAllCompanies.First();
        while (!cdsAllCompanies.Eof()) {
            wait->StepIt();
            openCompany(textOf(cdsAllCompanies, QStringLiteral("DATABAS")));
            // Only companies that already have the user are changed; nobody is added. Of the
            // columns shared with the rights, just AKTIV and EPOST are carried over, so each
            // company keeps its own approval amounts and other permissions.
            if (cdsCompanyUsers.Locate(QStringLiteral("USERID"), userId)) {
                cdsCompanyUsers.Edit();
                copyFieldsByName(cdsLicensUsers, cdsCompanyUsers,
                                 {QStringLiteral("USERID"), QStringLiteral("NAMN"), QStringLiteral("AKTIV"), QStringLiteral("EPOST")});
                cdsCompanyUsers.Post();
                // A refusal undoes this company only, and the loop goes on with the next. The
                // transaction must be ended here, before closeCompany takes the connection down.
                if (cdsCompanyUsers.ApplyUpdates(0) > 0)
                    IBCompany.Rollback();
                else
                    IBCompany.Commit();
            }
            closeCompany();
            cdsAllCompanies.Next();
        }
    } catch (...) {
        closeCompany();
        throw;
    }
    wait->hide();
}

// ---------------------------------------------------------------------------------------------
// Companies

bool TvbnLicenser::ImportCompaniesXML()
{
    // Registers the companies listed in companies.xml or, without that file, the company of the
    // signed-in user. True means that everything was stored, also when there was nothing to add.
    // cdsAllCompanies is left open.
    if (!m_session.CheckSysDba())
        return false;
    WaitCursor hourglass;
    cdsAllCompanies.Close();
    cdsAllCompanies.Open();

    QSet<QString> taken; // case-folded names of the list
    cdsAllCompanies.First();
    while (!cdsAllCompanies.Eof()) {
        taken.insert(textOf(cdsAllCompanies, QStringLiteral("NAME")).trimmed().toCaseFolded());
        cdsAllCompanies.Next();
    }

    const QString xmlFile = programFile(QStringLiteral("companies.xml"));
    const bool fromFile = QFileInfo::exists(xmlFile);
    try {
        if (fromFile) {
            for (const TCompanyRow& company : ReadCompaniesXml(xmlFile)) {
                // The GUID identifies a company, so importing the same file twice updates rows
                // instead of doubling them. A company already registered keeps its registry name,
                // since NAME is set only for new rows.
                if (cdsAllCompanies.Locate(QStringLiteral("GUID"), company.Guid, db::LocateOption::CaseInsensitive)) {
                    cdsAllCompanies.Edit();
                } else {
                    cdsAllCompanies.Append();
                    const QString name = uniqueCompanyName(company.Name, taken);
                    // Makes the name count for the rest of the file as well. If "Nord AB" occurs
                    // twice with different GUIDs, the second becomes "Nord AB1"; without this line
                    // BeforePost would refuse it and stop the import.
                    taken.insert(name.toCaseFolded());
                    setText(cdsAllCompanies, QStringLiteral("NAME"), name);
                }
                setText(cdsAllCompanies, QStringLiteral("GUID"), company.Guid);
                setText(cdsAllCompanies, QStringLiteral("EXTRA1"), company.Extra1);
                setText(cdsAllCompanies, QStringLiteral("DATABAS"), company.Databas);
                // A file without this value leaves an existing company's type alone, and a new one
                // keeps the default from OnNewRecord.
                if (company.ErpSystem)
                    cdsAllCompanies.FieldByName(QStringLiteral("ERPSYSTEM")).SetAsInteger(*company.ErpSystem);
                cdsAllCompanies.Post();
            }
        } else {
            TUserInformation& info = m_session.UserInfo();
            // `info` refers to the session's own data, so the new GUID stays with the session. A
            // second call in the same session then finds the company instead of adding it again.
            if (IsEmptyStr(info.CompanyGuid))
                info.CompanyGuid = shared::CreateGuidString();
            if (!cdsAllCompanies.Locate(QStringLiteral("GUID"), info.CompanyGuid, db::LocateOption::CaseInsensitive)) {
                cdsAllCompanies.Append();
                setText(cdsAllCompanies, QStringLiteral("DATABAS"), info.DatabaseName);
                setText(cdsAllCompanies, QStringLiteral("EXTRA1"), companySetting(QStringLiteral("spcs"), QStringLiteral("companypath")));
                setText(cdsAllCompanies, QStringLiteral("GUID"), info.CompanyGuid);
                cdsAllCompanies.FieldByName(QStringLiteral("ERPSYSTEM")).SetAsInteger(erptUnkown);
                setText(cdsAllCompanies, QStringLiteral("NAME"),
                        uniqueCompanyName(IsEmptyStr(info.CompanyName) ? QStringLiteral("Företag") : info.CompanyName, taken));
                cdsAllCompanies.Post();
            }
        }
    } catch (...) {
        // A row still being edited is cancelled first, then the posted but unsent changes.
        // Otherwise a later ApplyUpdates on this shared dataset would send half an import.
        if (cdsAllCompanies.State() == db::DataSetState::Edit || cdsAllCompanies.State() == db::DataSetState::Insert)
            cdsAllCompanies.Cancel();
        cdsAllCompanies.CancelUpdates();
        throw;
    }

    int refused = 0;
    try {
        refused = cdsAllCompanies.ApplyUpdates(0);
    } catch (...) {
        Rollback();
        cdsAllCompanies.CancelUpdates();
        throw;
    }
    if (refused > 0) {
        Rollback();
        cdsAllCompanies.CancelUpdates();
        return false;
    }
    Commit();
    // The file is put aside only after Commit, so a failed import leaves it in place for the next
    // attempt.
    if (fromFile) {
        const QString orgFile = programFile(QStringLiteral("companies.org"));
        // QFile::copy does not overwrite an existing file, so an older companies.org has to go
        // first.
        QFile::remove(orgFile);
        QFile::copy(xmlFile, orgFile);
        QFile::remove(xmlFile);
    }
    return true;
}

// Reads the list afresh on each call and closes it again, even after an exception. A
// cdsAllCompanies that the caller had open is therefore closed afterwards.
QList<TCompanyRow> TvbnLicenser::Companies()
{
    CloseOnExit closeCompanies(cdsAllCompanies);
    cdsAllCompanies.Close();
    cdsAllCompanies.Open();
    QList<TCompanyRow> companies;
    for (cdsAllCompanies.First(); !cdsAllCompanies.Eof(); cdsAllCompanies.Next()) {
        TCompanyRow company;
        company.Name = textOf(cdsAllCompanies, QStringLiteral("NAME")).trimmed();
        company.Databas = textOf(cdsAllCompanies, QStringLiteral("DATABAS")).trimmed();
        company.Extra1 = textOf(cdsAllCompanies, QStringLiteral("EXTRA1"));
        company.Guid = textOf(cdsAllCompanies, QStringLiteral("GUID")).trimmed();
        const db::Field& erp = cdsAllCompanies.FieldByName(QStringLiteral("ERPSYSTEM"));
        // A null type leaves ErpSystem unset, which keeps "not recorded" apart from a recorded
        // erptUnkown.
        if (!erp.IsNull())
            company.ErpSystem = erp.AsInteger();
        companies << company;
    }
    return companies;
}

// Adds one company and reports failure by exception, where the imports return false or nothing.
// The list is read first because the new name must be unique against the names registered now.
void TvbnLicenser::AddCompany(const TCompanyRow& company)
{
    if (!m_session.CheckSysDba())
        throw shared::EmyException(QStringLiteral("Företaget registreras bara med lösenordet för SYSDBA."));
    CloseOnExit closeCompanies(cdsAllCompanies);
    cdsAllCompanies.Close();
    cdsAllCompanies.Open();
    QSet<QString> taken;
    for (cdsAllCompanies.First(); !cdsAllCompanies.Eof(); cdsAllCompanies.Next())
        taken.insert(textOf(cdsAllCompanies, QStringLiteral("NAME")).trimmed().toCaseFolded());
    cdsAllCompanies.Append();
    // A blank name becomes "Företag", or "Företag1" if that is taken. The stored name can thus
    // differ from the one the caller passed in.
    setText(cdsAllCompanies, QStringLiteral("NAME"),
            uniqueCompanyName(IsEmptyStr(company.Name) ? QStringLiteral("Företag") : company.Name, taken));
    setText(cdsAllCompanies, QStringLiteral("DATABAS"), company.Databas);
    setText(cdsAllCompanies, QStringLiteral("EXTRA1"), company.Extra1);
    setText(cdsAllCompanies, QStringLiteral("GUID"), IsEmptyStr(company.Guid) ? shared::CreateGuidString() : company.Guid);
    cdsAllCompanies.FieldByName(QStringLiteral("ERPSYSTEM")).SetAsInteger(company.ErpSystem.value_or(erptUnkown));
    cdsAllCompanies.Post();
    int refused = 0;
    try {
        refused = cdsAllCompanies.ApplyUpdates(0);
    } catch (...) {
        Rollback();
        throw;
    }
    // The row is sent alone, so any refusal means that the company was not registered.
    if (refused > 0) {
        Rollback();
        throw shared::EmyException(QStringLiteral("Företaget %1 kunde inte registreras.").arg(company.Name.trimmed()));
    }
    Commit();
}

// ---------------------------------------------------------------------------------------------
// Schema update of the system database

bool TvbnLicenser::LicensDatabaseUpdate()
{
    // Runs on every way out, exceptions included. The flag must be reset, or BeforeConnect would
    // keep skipping its settings, and the connection closed, since it may be signed in as SYSDBA.
    // `update` is declared later and is therefore destroyed first, before the connection it uses
    // is closed.
    struct Finish {
        TvbnLicenser& self;
        ~Finish()
        {
            self.isDoingUpdate = false;
            self.IBLicenser.Close();
        }
    } finish{*this};

    isDoingUpdate = true;
    IBLicenser.Close();
    const TUserInformation& info = m_session.UserInfo();
    IBLicenser.Target = m_session.DirectTarget(QStringLiteral("licenser.fdb"));
    IBLicenser.Credentials = {info.UserId, info.Password};

    TIBUpdateXML update;
    update.setUpdateFile(programFile(QStringLiteral("updatelic.xml")));
    update.setUpdateLog(programFile(QStringLiteral("updateliclog.txt")));
    update.setExclusive(!MainForm.DebugVersion);
    IBLicenser.Open();
    update.setDatabase(IBLicenser.Database());
    // Nothing to update. False means that no update was made, not that something went wrong, so
    // callers cannot use it as an error sign.
    if (update.CheckVersion()) {
        Commit();
        return false;
    }

    // The last callback moves the work to a SYSDBA connection. The updater must let go of its
    // handle before the old connection closes and gets the new one afterwards. The password is
    // read from the session when the callback runs, not when it is created, so one entered in the
    // meantime is used.
    const bool confirmed = ConfirmSchemaUpdate(info.UserId, [this] { return m_session.CheckSysDba(); }, [&] {
        update.setDatabase(QSqlDatabase());
        IBLicenser.Close();
        IBLicenser.Credentials = {kSysDba, m_session.UserInfo().SysDba};
        IBLicenser.Open();
        update.setDatabase(IBLicenser.Database());
    });
    if (!confirmed)
        return false;

    if (update.Update()) {
        {
            // The inner block closes cdsFast before the imports and the message box, which may
            // stay open for long.
            CloseOnExit closeFast(cdsFast);
            cdsFast.Close();
            cdsFast.Open();
            // The new version is recorded only in a row that already exists; none is created.
            if (!cdsFast.IsEmpty()) {
                cdsFast.Edit();
                cdsFast.FieldByName(QStringLiteral("DBVERSION")).SetAsInteger(update.NewVersion());
                cdsFast.Post();
                cdsFast.ApplyUpdates(0);
            }
        }
        // Applies when the update ends at exactly version 6; one ending at 7 skips it. Companies
        // come first because ImportUsers walks the company list.
        if (update.NewVersion() == 6) {
            ImportCompaniesXML();
            ImportUsers();
        }
        shared::MessageDlg(QStringLiteral("Licensdatabasen har uppdaterats!"), shared::mtInformation, {shared::mbOK}, 0);
        // The updater gives up its handle before the connection is closed, the same order as in
        // the reconnection above.
        update.setDatabase(QSqlDatabase());
        IBLicenser.Close();
        Commit();
        return true;
    }

    // A failed update names the log file and then asks the main window to close, if it has
    // supplied a Close callback.
    ShowErrorMsg(QStringLiteral("Uppdateringen av licensdatabasen misslyckades\r\nMer information finns i ")
                 + QDir::toNativeSeparators(update.UpdateLog()));
    if (MainForm.Close)
        MainForm.Close();
    Commit();
    return false;
}

// ---------------------------------------------------------------------------------------------
// Compatibility check

bool TvbnLicenser::UpdateKlientkontroll()
{
    // Fetches the table of permitted version ranges and stores it through cdsKlientkontroll. False
    // covers every case in which nothing was stored: no service address, no right to write, or a
    // refused write.
    const QString serviceUrl = TableVersionServiceUrl();
    if (serviceUrl.isEmpty())
        return false;
    const TUserInformation& info = m_session.UserInfo();
    // Only the database administrator writes the table, which decides who may log in: another
    // session leaves it to the next update of the databases.
    server::ServerConnection& connection = m_session.Connection();
    // The connection test comes first because the session is asked about its rights only on a live
    // connection. Either being signed in as SYSDBA or having administration in the session is
    // enough.
    if (!connection.Connected() || (!fb::isSysDba(info.UserId) && !connection.session().hasAdministration())) {
        diag::value(QStringLiteral("Klientkontroll"), QStringLiteral("uppdateras av administratören"));
        return false;
    }
    const QList<TKlientkontroll> rows = FetchTableVersions(serviceUrl, m_session.Proxy(), info.httpTimeOut);
    if (!WriteKlientkontroll(cdsKlientkontroll, rows))
        return false;
    Commit();
    return true;
}

// Returns true if the program may go on. The limits are looked up by the schema version of the
// company database, so the same client can be accepted for one company and turned away for
// another.
bool TvbnLicenser::VerifyUpdateCode(int verKlient, int verNasServer)
{
    // The company database's schema version.
    db::ClientDataSet companyFast;
    // A dataset of its own rather than the member cdsFast: the provider name is the same, but this
    // one asks the session's connection and so gets the company's version, not the registry's.
    companyFast.setObjectName(QStringLiteral("cdsFast"));
    companyFast.SetRemoteServer(&m_session.Connection());
    companyFast.SetProviderName(QStringLiteral("dspFast"));
    CloseOnExit closeFast(companyFast);
    CloseOnExit closeQuery(cdsUserQuery);
    companyFast.Open();
    // A database without a version row counts as version 0 and is looked up as such.
    const int schemaVersion = companyFast.IsEmpty() ? 0 : companyFast.FieldByName(QStringLiteral("DBVERSION")).AsInteger();

    cdsUserQuery.Close();
    cdsUserQuery.SetCommandText(QStringLiteral(
        "SELECT klientmin, klientmax, servermin, servermax FROM klientkontroll WHERE produkt = 'norvika' AND databas = :databas"));
    cdsUserQuery.Params().ParamByName(QStringLiteral("databas")).SetAsInteger(schemaVersion);
    cdsUserQuery.Open();
    TKlientkontroll limits;
    limits.Databas = schemaVersion;
    // Without a row for this schema version, the limits keep the initial values of
    // TKlientkontroll, and CompatibilityCode judges from those.
    if (!cdsUserQuery.IsEmpty()) {
        limits.KlientMin = cdsUserQuery.FieldByName(QStringLiteral("KLIENTMIN")).AsInteger();
        limits.KlientMax = cdsUserQuery.FieldByName(QStringLiteral("KLIENTMAX")).AsInteger();
        limits.ServerMin = cdsUserQuery.FieldByName(QStringLiteral("SERVERMIN")).AsInteger();
        limits.ServerMax = cdsUserQuery.FieldByName(QStringLiteral("SERVERMAX")).AsInteger();
    }
    diag::value(QStringLiteral("Klientkontroll"), QStringLiteral("databas %1, klient %2 (%3-%4), server %5 (%6-%7)")
                                                      .arg(schemaVersion)
                                                      .arg(verKlient)
                                                      .arg(limits.KlientMin)
                                                      .arg(limits.KlientMax)
                                                      .arg(verNasServer)
                                                      .arg(limits.ServerMin)
                                                      .arg(limits.ServerMax));

    switch (CompatibilityCode(limits, verKlient, verNasServer)) {
    case ucOk:
        // The client is accepted but a newer one is permitted. With build 115 and a maximum of
        // 120, the main window is told of 120 and the session remembers it; at 120 nothing is
        // shown.
        if (verKlient < limits.KlientMax) {
            if (MainForm.ShowNyVersion)
                MainForm.ShowNyVersion(limits.KlientMax);
            m_session.UserInfo().NyNasVersion = limits.KlientMax;
        }
        return true;
    case ucClientTooOld:
        // Answering no does not let the user carry on: the result is false in either case, and yes
        // only starts the download first.
        if (shared::MessageDlg(QStringLiteral("Programmet MÅSTE uppdateras till senaste versionen!\r\nHämta hem den och uppdatera?"),
                               shared::mtError, shared::mbYesNo, 0)
            == shared::mrYes)
            forcedUpdate(limits.KlientMax);
        return false;
    case ucServerTooOld:
        ShowErrorMsg(QStringLiteral("NASServern MÅSTE uppdateras för att programmet ska kunna köras!\r\n"
                                    "Kontakt systemansvarig på företaget!\r\n\r\nProgammet avslutas!"));
        if (MainForm.Close)
            MainForm.Close();
        return false;
    // A client newer than the limits is let in without a message.
    case ucClientNewer:
        return true;
    }
    // Reached only for a code that none of the cases names, which then counts as not permitted.
    return false;
}

// The check that the data module calls through its VerifyVersions hook. An empty table is filled
// first if this session may do so. The outcome of that is not needed, since VerifyUpdateCode goes
// by whatever the table then holds.
bool TvbnLicenser::VerifyVersions(int verKlient, int verNasServer)
{
    CloseOnExit closeTable(cdsKlientkontroll);
    cdsKlientkontroll.Close();
    cdsKlientkontroll.Open();
    if (cdsKlientkontroll.IsEmpty())
        UpdateKlientkontroll();
    return VerifyUpdateCode(verKlient, verNasServer);
}

void TvbnLicenser::forcedUpdate(int klientMax)
{
    // The program closes only when the setup was reported as downloaded and started. After a
    // failure it stays open, and the caller still gets false from VerifyUpdateCode.
    if (DownloadAndStartSetup(MainForm.Window, klientMax) && MainForm.Close)
        MainForm.Close();
}

} // namespace norvika::data
