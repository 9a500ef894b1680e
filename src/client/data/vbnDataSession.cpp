// TvbnData, session side: creation, the connection and the login, the user's rights, server
// properties, the server-side transaction, the SYSDBA prompt, user settings, the connector.

#include "ErpConnector.h"
#include "HourGlass.h"
#include "Funkp.h"
#include "Twofish.h"
#include "vbDefault.h"
#include "vbFunc.h"
#include "vbnDataM.h"
#include "vbnDataM_p.h"

#include "appserver/ServerError.h"
#include "appserver/ServerMethods.h"
#include "appserver/Session.h"
#include "core/Settings.h"
#include "log/DiagnosticLog.h"

#include <QApplication>
#include <QCursor>
#include <QRegularExpression>

namespace norvika::data {

// Set only through SetProgramDataModule, which hands the same pointer to SetSessionAccess. An
// instance from CreateSecondInstance does not register itself here, so code that reads this
// pointer keeps working with the main session.
TvbnData* vbnData = nullptr;

namespace {

const QString kSysDba = QStringLiteral("SYSDBA");

using WaitCursor = norvika::data::HourGlass;

} // namespace

// ---- creation -------------------------------------------------------------------------------

TvbnData::TvbnData(QObject* owner) : TvbnData(owner, nullptr) {}

std::unique_ptr<TvbnData> TvbnData::CreateSecondInstance(TvbnData& session, QObject* owner)
{
    std::unique_ptr<TvbnData> data(new TvbnData(owner, &session));
    data->UserInformation = session.UserInformation;
    // The user's id, password and rights carry over from the copy above, but company, database and
    // refresh times describe the other instance's connection and data. The new instance starts
    // without them.
    data->UserInformation.CompanyGuid.clear();
    data->UserInformation.CompanyName.clear();
    data->UserInformation.DatabaseName.clear();
    data->UserInformation.Refresh = TRefresh{};
    data->ProxyData = session.ProxyData;
    // Its own failures never close the main window.
    data->MainForm.Window = session.MainForm.Window;
    data->MainForm.RootPath = session.MainForm.RootPath;
    data->MainForm.DebugVersion = session.MainForm.DebugVersion;
    data->Clock = session.Clock;
    return data;
}

// The session argument decides where the datasets get their data: with a session the providers
// work directly on the database, without one they go through the server connection. The cast gives
// both branches of the conditional one common type.
TvbnData::TvbnData(QObject* owner, TvbnData* session)
    : QObject(owner)
    , dspcNorvika(session ? static_cast<db::ProviderResolver&>(m_directProviders) : sqlcDataSnap)
    , m_session(session)
{
    setObjectName(QStringLiteral("vbnData"));
    // The providers let go of the connection before it closes, so closing never leaves a
    // connection in use behind.
    IBDatabase.BeforeDisconnect = [this] { m_directProviders.Reset(); };
    TempNr = 0;
    // Counterpart of the EncodeString calls in LoginNAS, which store user id and password on the
    // connection in encoded form.
    sqlcDataSnap.setDecoder([](const QString& encoded) { return shared::DecodeString(encoded); });
    // Opening the connection therefore also logs in. LoginNAS and Reconnect rely on this and do
    // not call ServerLogin after Open, so UserInformation must hold the right user, password and
    // company before the connection is opened.
    sqlcDataSnap.AfterConnect = [this](server::ServerConnection&) { ServerLogin(); };

    // 60 * 1000 ms is one minute. The timer stays idle until SetNastimer(true).
    NASTimer.setInterval(60 * 1000);
    NASTimer.stop();

    setUpDataSets();
    setUpRules();
    setUpPicturesAndTemplates();
    InitForm(this, &dspcNorvika);

    const auto registry = platform::registry();
    UserInformation.EnkelInmatning =
        registry->value(QStringLiteral("config/enkelinmatning"), false).toBool();
}

TvbnData::~TvbnData()
{
    // Cleared before anything is taken down, so code that goes through the global pointer does not
    // find a half-destroyed object. A second instance leaves the pointer alone.
    if (vbnData == this)
        SetProgramDataModule(nullptr);
    // The connector was created with a reference to this object, so it goes while the datasets and
    // connections still exist.
    FreeErpSystem();
    // The datasets go before the connection their providers belong to.
    for (db::ClientDataSet* ds : ClientDataSets())
        ds->Close();
    // Nothing is told about the direct connection's end any more (the registry may be gone).
    IBDatabase.AfterDisconnect = nullptr;
    m_directProviders.Reset();
    IBDatabase.Close();
    // The handler captures this and would log in again; from here on no connection may start a
    // login on an object that is going away.
    sqlcDataSnap.AfterConnect = nullptr;
    // A destructor that lets an exception out ends the program, so a failed close is only logged.
    try {
        sqlcDataSnap.Close();
    } catch (...) {
        diag::warning(QStringLiteral("Anslutningen kunde inte stängas."));
    }
}

void TvbnData::SetProgramDataModule(TvbnData* data)
{
    vbnData = data;
    SetSessionAccess(data);
}

QList<db::ClientDataSet*> TvbnData::ClientDataSets() const
{
    // The const_cast lets a const method hand out pointers that callers may close through. The
    // destructor and CloseAllClientDataSets both walk this list, so a dataset missing here is
    // closed by neither.
    auto* self = const_cast<TvbnData*>(this);
    return {&self->cdsLogin,       &self->cdsForetag,      &self->cdsDefaults,   &self->cdsLev,
            &self->cdsValuta,      &self->cdsKonto,        &self->cdsBetVillkor, &self->cdsObjekt,
            &self->cdsYear,        &self->cdsUsers,        &self->cdsTexter,     &self->cdsEpost,
            &self->cdsSearchKonto, &self->cdsSearchObjekt, &self->cdsCheckKonto, &self->cdsAntal,
            &self->cdsFast,        &self->cdsNyttNummer,   &self->cdsMallar,     &self->cdsMallRader,
            &self->vbnLevFaktura,  &self->vbnLevTransar,   &self->cdsTemp,       &self->cdsRaderaUser,
            &self->cdsAddPictures, &self->cdsPictures,     &self->cdsGetPicture, &self->cdsPdf,
            &self->cdsSavePNG,     &self->cdsSetBild,      &self->cdsPrnData};
}

QDateTime TvbnData::Now() const
{
    // A clock set from outside replaces the system time; CreateSecondInstance and ErpSystemCreate
    // pass it on, so all of them agree on the time.
    return Clock ? Clock() : QDateTime::currentDateTime();
}

// ---- login ----------------------------------------------------------------------------------

bool TvbnData::LoginNAS(const QString& Host)
{
    // SplitHostPort works on both variables in place: host goes in with a possible port and comes
    // out without it.
    QString host = Host.trimmed();
    QString port;
    SplitHostPort(host, port);
    UserInformation.HostName = host;
    UserInformation.HostIpPort = port;

    // An open connection is closed first, so that the Open below really connects to the new
    // address and runs the login again.
    sqlcDataSnap.Close();
    sqlcDataSnap.setHostName(host);
    sqlcDataSnap.setPort(port);
    sqlcDataSnap.setDSAuthenticationUser(shared::EncodeString(UserInformation.UserId));
    sqlcDataSnap.setDSAuthenticationPassword(shared::EncodeString(UserInformation.Password));

    try {
        sqlcDataSnap.Open();   // runs the server login
    } catch (const server::ServerError&) {
        // These two kinds already carry a message meant for the user and pass unchanged. Their
        // handlers must stand before the std::exception one, which would otherwise put the address
        // text in front of them too.
        throw;
    } catch (const shared::Exception&) {
        throw;
    } catch (const std::exception& e) {
        // Engine and network failures carry the engine's own text; put the address in front.
        throw shared::EmyException(QStringLiteral("Kunde inte ansluta till servern %1.\r\n\r\n%2")
                                       .arg(host.isEmpty() ? QStringLiteral("(lokal)") : host,
                                            QString::fromUtf8(e.what())));
    }
    if (!sqlcDataSnap.Connected())
        return false;

    try {
        bool result = true;
        // An empty database name after Open means that the server accepted the user but opened no
        // company. The chooser supplies one, and ServerLogin is called directly because the
        // connection is already open and AfterConnect has run. No chooser, or a cancelled choice,
        // ends the login with false and no message.
        if (UserInformation.DatabaseName.isEmpty()) {
            QString guid;
            if (ChooseCompany && ChooseCompany(*this, guid)) {
                UserInformation.CompanyGuid = guid;
                ServerLogin();
                // A choice the server does not accept leaves the session without company.
                result = !UserInformation.DatabaseName.isEmpty();
            } else {
                result = false;
            }
        }
        if (!result) {
            closeConnectionQuietly();
            return false;
        }

        // Besides checking access this fills in Authorised and, for ordinary users, FullName, so
        // it has to run before the login counts as complete.
        if (!CheckUserLogin(UserInformation.UserId)) {
            ShowErrorMsg(QStringLiteral("Användaren saknas behöriget i valt bolag"));
            UserInformation.CompanyName.clear();
            // closeConnectionQuietly leaves CompanyGuid as it is. It is cleared here so that the
            // next attempt does not ask for the refused company again.
            UserInformation.CompanyGuid.clear();
            closeConnectionQuietly();
            return false;
        }

        if (!CheckSchemaKnown()) {
            closeConnectionQuietly();
            return false;
        }

        WaitCursor wait;
        int clientBuild = 0;
        QString versionText;
        shared::GetFileVersionEx(QString(), clientBuild, versionText);
        UserInformation.NasVersion = ParseServerBuild(GetNASProperty(QStringLiteral("NASServerVersion")));
        const QString maxUpdate = GetNASProperty(QStringLiteral("MaxUpdate"));
        bool isNumber = false;
        // Only whether the reply is a whole number matters; the value itself is not kept.
        maxUpdate.trimmed().toInt(&isNumber);
        if (!isNumber)
            throw shared::EmyException(QStringLiteral("Felaktigt svar på MaxUpdate från NASServer ") + maxUpdate);

        // The callback decides from the client's and the server's build numbers. Without a
        // callback every combination is accepted.
        result = VerifyVersions ? VerifyVersions(*this, clientBuild, UserInformation.NasVersion) : true;
        if (!result)
            closeConnectionQuietly();
        else
            diag::session(QStringLiteral("Inloggad: %1 i företaget %2 (%3, %4)")
                              .arg(UserInformation.UserId, UserInformation.CompanyName, UserInformation.DatabaseName,
                                   sqlcDataSnap.session().location().describe()));
        return result;
    } catch (...) {
        // Whatever fails after the connection has opened closes it again before the error goes on,
        // so the caller is not left with a half-finished login.
        closeConnectionQuietly();
        throw;
    }
}

void TvbnData::closeConnectionQuietly()
{
    // This also runs inside a catch block in LoginNAS, where an exception from Close would replace
    // the error that is about to be rethrown.
    try {
        sqlcDataSnap.Close();
    } catch (...) {
        diag::caught(QStringLiteral("Anslutningen kunde inte stängas"));
    }
    UserInformation.DatabaseName.clear();
    UserInformation.CompanyName.clear();
}

int TvbnData::ParseServerBuild(const QString& Reply)
{
    // The build is the number after the first parenthesis: "7.1 (345)" splits into "7.1 " and
    // "345)", and removing the closing parenthesis gives 345. "7.1" has only one part and "7.1
    // (x)" no number, so both throw.
    const QStringList parts = Reply.split(QLatin1Char('('));
    bool ok = false;
    int build = 0;
    if (parts.size() >= 2)
        build = QString(parts.at(1)).remove(QLatin1Char(')')).trimmed().toInt(&ok);
    if (!ok)
        throw shared::EmyException(QStringLiteral("Feaktigt vernr från NASServer ") + Reply);
    return build;
}

void TvbnData::ServerLogin()
{
    // Runs from AfterConnect and once more from LoginNAS after a company has been chosen. The
    // login returns the database name, empty when no company was opened, and fills in erpSystem.
    server::TServerMethodsNorvika& methods = sqlcDataSnap.methods();
    int erpSystem = 0;
    QString databaseName;
    try {
        databaseName = methods.Login(UserInformation.UserId, UserInformation.Password, UserInformation.CompanyGuid,
                                     GetComputerNameStr(), erpSystem);
    } catch (const server::ServerError& e) {
        if (e.message().contains(QStringLiteral("CreateFile (open)")))
            throw shared::EmyException(
                QStringLiteral("NAS-servern Du försöker ansluta till är troligen för ny!\r\nUppdatera servern eller "
                               "använd en äldre version av klientprogrammet!\r\n\r\n(%1)")
                    .arg(e.message()));
        throw;
    }
    UserInformation.DatabaseName = databaseName;
    if (databaseName.isEmpty()) {
        UserInformation.CompanyName.clear();
    } else {
        // The server may open another company than the one asked for (the user's only one); the
        // session's company is the one this program shows and saves for the next start.
        if (const std::optional<server::CompanyInfo> company = sqlcDataSnap.session().company())
            UserInformation.CompanyGuid = company->guid;
        UserInformation.CompanyName = methods.GetProperty(QStringLiteral("CompanyName"));
        // The range is checked before the cast, so a number outside the known types becomes
        // erptUnkown instead of an invalid enum value.
        UserInformation.ErpType =
            erpSystem >= erptUnkown && erpSystem <= erptMamut ? static_cast<TErpType>(erpSystem) : erptUnkown;
    }
    // A connection opened anew (a company change, a reconnect) is a new server session: the
    // administration's login the administrator gave this run goes with it.
    if (!UserInformation.SysDba.isEmpty()) {
        try {
            OpenAdministration();
        } catch (const std::exception& e) {
            diag::warning(QStringLiteral("SYSDBA-inloggningen för administrationen gäller inte längre: %1").arg(shared::MessageOf(e)));
            // The login itself still stands. Forgetting the password makes CheckSysDba ask for it
            // again instead of retrying the refused one.
            UserInformation.SysDba.clear();
        }
    }
}

void TvbnData::OpenAdministration()
{
    // Does nothing when the session already has its administration login, so ServerLogin and
    // CheckSysDba can both call it. Without a connection it also returns at once, and ServerLogin
    // tries again after the next connect.
    if (!sqlcDataSnap.Connected() || sqlcDataSnap.session().hasAdministration())
        return;
    sqlcDataSnap.methods().OpenAdministration(UserInformation.SysDba);
}

bool TvbnData::CheckUserLogin(const QString& UserId)
{
    // SYSDBA gets its rights without a row in the user table; FullName keeps its earlier value.
    if (fb::isSysDba(UserId)) {
        UserInformation.Authorised = TAuthorised::sysdba();
        return true;
    }
    // Closes the dataset on every way out, the early returns and exceptions included.
    struct Closer {
        db::ClientDataSet& ds;
        ~Closer() { ds.Close(); }
    } closer{cdsLogin};
    // Closing before opening makes the rows be read afresh, so a changed right or a deactivated
    // user counts from this check on.
    cdsLogin.Close();
    cdsLogin.Open();
    // Exact comparison: a user id that differs in letter case is another user.
    if (UserId.isEmpty() || !cdsLogin.Locate(QStringLiteral("USERID"), UserId))
        return false;
    if (!IsJa(cdsLogin.FieldByName(QStringLiteral("AKTIV")).Value()))
        return false;
    // Reads from the row Locate stopped at, so it must run before the dataset moves or closes. A
    // missing or inactive user has returned earlier, which leaves the previous rights untouched.
    UserInformation.Authorised =
        TAuthorised::fromUsersRow([this](const QString& column) { return cdsLogin.FieldByName(column).Value(); });
    UserInformation.FullName = cdsLogin.FieldByName(QStringLiteral("NAMN")).AsString();
    return true;
}

// ---- properties and transaction -------------------------------------------------------------

QString TvbnData::GetNASProperty(const QString& Namn)
{
    return sqlcDataSnap.methods().GetProperty(Namn);
}

QString TvbnData::GetFirebirdVersion()
{
    return GetNASProperty(QStringLiteral("FirebirdVersion"));
}

void TvbnData::Commit()
{
    // Without a connection there is no server transaction to end, so Commit and Rollback then do
    // nothing.
    if (sqlcDataSnap.Connected())
        sqlcDataSnap.methods().Commit();
}

void TvbnData::Rollback()
{
    if (sqlcDataSnap.Connected())
        sqlcDataSnap.methods().Rollback();
}

void TvbnData::RollbackLeftover(const QString& where)
{
    // The server call tells whether there was anything to roll back; the log line with the calling
    // place is written only in that case.
    if (sqlcDataSnap.Connected() && sqlcDataSnap.methods().RollbackLeftover())
        diag::warning(QStringLiteral("%1: ej sparat arbete låg kvar i sessionen och har rullats tillbaka").arg(where));
}

void TvbnData::LogOut()
{
    if (!sqlcDataSnap.Connected())
        return;
    // Called while the program closes: whatever fails here (the engine too, with exceptions of
    // its own) is logged and never ends the program.
    try {
        sqlcDataSnap.methods().LogOut(UserInformation.GuidStr);
        diag::session(QStringLiteral("Utloggad: %1").arg(UserInformation.UserId));
    } catch (const std::exception& e) {
        diag::warning(QStringLiteral("LogOut misslyckades: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        diag::warning(QStringLiteral("LogOut misslyckades: okänt fel"));
    }
}

void TvbnData::Reconnect()
{
    // Open triggers ServerLogin, which logs in with what UserInformation holds at that moment.
    sqlcDataSnap.Close();
    sqlcDataSnap.Open();
}

void TvbnData::ChangeCompany(const QString& CompanyGuid)
{
    // Must be set before Reconnect, since ServerLogin sends it to the server. The datasets are
    // closed while the old connection is still open, so no rows from the old company remain in
    // them.
    UserInformation.CompanyGuid = CompanyGuid;
    CloseAllClientDataSets();
    UserInformation.Refresh.Default = QDateTime();
    // ServerLogin writes the guid of the company actually opened back to UserInformation. If B was
    // asked for and the server opened A, the comparison below finds A and throws. The connection
    // then stays open with the company the server chose.
    Reconnect();
    // A company the user may not open is no change, even where the server fell back to another.
    if (UserInformation.CompanyGuid.compare(CompanyGuid.trimmed(), Qt::CaseInsensitive) != 0
        || !CheckUserLogin(UserInformation.UserId))
        throw shared::EmyException(QStringLiteral("Saknar behörighet i valt företag!"));
}

bool TvbnData::CheckSysDba()
{
    // The password is asked for once and then kept for the run. Cancelling returns false, while a
    // password the server refuses is forgotten and the error goes on to the caller.
    if (UserInformation.SysDba.isEmpty()) {
        QString password;
        if (!SysDbaLogin || !SysDbaLogin(*this, password))
            return false;
        UserInformation.SysDba = password;
    }
    // What only the database administrator may write, the session writes as SYSDBA from now on.
    try {
        OpenAdministration();
    } catch (...) {
        UserInformation.SysDba.clear();
        throw;
    }
    return true;
}

void TvbnData::ChangeUser(const QString& UserId, const QString& Password, const QString& Namn)
{
    // Letter case is ignored here, although CheckUserLogin compares exactly. For the logged-in
    // user "Anna", a call with "anna" counts as her own and sends the stored spelling "Anna".
    const bool self = UserId.compare(UserInformation.UserId, Qt::CaseInsensitive) == 0;
    sqlcDataSnap.methods().ChangeUserSettings(UserInformation.SysDba, self ? UserInformation.UserId : UserId, Password,
                                              Namn, UserInformation.Password);
    // Reached only when the server has accepted the change. ServerLogin sends this password at the
    // next connect, so it has to follow the new one.
    if (self)
        UserInformation.Password = Password;
}

void TvbnData::SetNastimer(bool Aktiv)
{
    // Starting a timer that already runs begins its minute again.
    if (Aktiv)
        NASTimer.start();
    else
        NASTimer.stop();
}

void TvbnData::CloseAllClientDataSets()
{
    // The company list stays open, since ChangeCompany calls this while moving from one company to
    // another.
    for (db::ClientDataSet* ds : ClientDataSets()) {
        // Details close with their masters.
        if (ds != &cdsForetag && !ds->MasterDataSet())
            ds->Close();
    }
}

QString TvbnData::GetDatabaseHost(const TUserInformation& UserInformation)
{
    if (UserInformation.Databas.isEmpty())
        return {};
    // "server:C:\data\x.fdb" gives "server". A text without a colon is returned whole.
    return UserInformation.Databas.section(QLatin1Char(':'), 0, 0);
}

QString TvbnData::GetDatabasePath(const TUserInformation& UserInformation)
{
    const QStringList parts = UserInformation.Databas.split(QLatin1Char(':'));
    if (parts.size() < 2)
        return {};
    // Only the first colon separates host and path. "server:C:\data\x.fdb" splits into three
    // parts, and joining the last two puts the drive letter's colon back: "C:\data\x.fdb".
    return parts.mid(1).join(QLatin1Char(':'));
}

// ---- connector ------------------------------------------------------------------------------

void TvbnData::ErpSystemCreate(TErpType AErpType)
{
    // Lives only until this method returns, so a connector must take what it needs during
    // Configure and not keep the reference.
    TvbDefault settings;
    settings.SetClientDataSet(&cdsDefaults);
    settings.Clock = Clock;
    // Without a server binding there is no settings table to open: every setting is its default.
    settings.SetDoNotOpenDatabase(!cdsDefaults.RemoteServer() || !sqlcDataSnap.Connected());

    // The old connector goes before the new type is looked up. A type without a Create function
    // thus leaves no connector and erptUnkown, not the previous one.
    FreeErpSystem();
    const TErpConnectorKind kind = ErpConnectorKind(AErpType);
    if (!kind.Create)
        return;
    ErpSystem = kind.Create(*this);
    ErpType = AErpType;
    if (!ErpSystem || !kind.Configure)
        return;
    try {
        kind.Configure(*ErpSystem, *this, settings);
    } catch (const std::exception& e) {
        // The connector stays; what it could not set up it reports when it is used.
        diag::warning(QStringLiteral("Inställning av affärssystemet misslyckades: ") + QString::fromUtf8(e.what()));
    }
}

void TvbnData::FreeErpSystem()
{
    // The fields are cleared before the deletion, so code that runs while the connector is being
    // destroyed no longer finds it through them.
    erp::TErpSys* connector = ErpSystem;
    ErpSystem = nullptr;
    ErpType = erptUnkown;
    DeleteErpConnector(connector);
}

void TvbnData::SetErpSystem(erp::TErpSys* connector, TErpType type)
{
    // The object takes over the connector and deletes it later through FreeErpSystem. Passing the
    // current one again only changes the type; freeing it here would leave a dangling pointer.
    if (connector != ErpSystem)
        FreeErpSystem();
    ErpSystem = connector;
    ErpType = connector ? type : erptUnkown;
}

} // namespace norvika::data
