#pragma once

// Session and status types of the main program. The data module holds one TUserInformation and
// one RProxyData for the whole run; everything here is a plain value type, copied freely (the
// version thread gets its own copies).

#include "Funkp.h"
#include "IBDatabase.h"
#include "LookupCache.h"
#include "appserver/ServerConnection.h"
#include "db/ClientDataSet.h"

#include <QDateTime>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QStringView>
#include <QUuid>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QPrinter;
class QProgressBar;
class QWidget;

namespace norvika::erp {
class TErpSys;
}

namespace norvika::data {

class TvbDefault;
class TCompanyRegistry;
class TImageView;
class TThumbnailStrip;
class TKonteraMall;

// Accounting system of a company. The ordinal is what the server's login returns and what
// companies.ERPSYSTEM stores, so the order is fixed.
enum TErpType : int { erptUnkown = 0, erptAdmin = 1, erptCompact = 2, erptMamut = 3 };

// A user's rights in the open company, from the user's row of the company's users table.
struct TAuthorised {
    double AttestBelopp = 0;   // approval limit in SEK; 0 = none
    bool Scanning = false;
    bool Overforing = false;
    bool Administrator = false;
    bool Kontering = false;
    bool AllaFakturor = false;
    bool Arkiv = false;

    // Reads the rights from a users row; column(name) gives the value of that column (names as
    // the table spells them, e.g. ADMINISTATOR). A 'J' in any case is true, anything else false.
    static TAuthorised fromUsersRow(const std::function<QVariant(const QString& column)>& column);
    // SYSDBA: no approval limit and every right, without reading the users table.
    static TAuthorised sysdba();

    bool operator==(const TAuthorised&) const = default;
};

// "J" or "j" is yes; every other value, null included, is no.
bool IsJa(const QVariant& value);

// When the settings table was last re-read; an invalid (zero) time forces the first read.
struct TRefresh {
    QDateTime Default;
};

// The signed-in session. Field order as the data module declares it.
struct TUserInformation {
    QString UserId;
    QString FullName;
    QString Password;               // as typed at login; never logged or stored
    QString Databas;                // "host:folder" prefix for direct database access; blank in the main program
    QString SysDba;                 // SYSDBA password once known in this session; blank = not known
    TAuthorised Authorised;
    QString CompanyName;
    QString DatabaseName;           // blank = no company chosen
    QString GuidStr;                // session GUID, registry form "{XXXXXXXX-XXXX-...}"
    qint32 IpPort = 0;              // Firebird port for direct access; 0 = default
    QString CompanyGuid;            // blank = let the server or the user choose
    bool AutoAttest = false;
    TErpType ErpType = erptUnkown;
    QString HostName;
    QString HostIpPort;             // "8790" when none was typed
    TRefresh Refresh;
    qint32 NyNasVersion = 0;
    qint32 NasVersion = 0;
    qint32 SensateDatabasVersion = 0;
    qint32 httpTimeOut = 0;         // milliseconds
    bool RunSQLCommand = false;
    bool EnkelInmatning = false;
};

// State of an invoice (levfakturor.STATUS) and of a page picture (bilder.STATUS). Stored by the
// value's name; the ordinal order is compared inside the program only. psUnkown keeps its
// spelling: it is what the databases hold.
enum TPictureStatus : int {
    psUnkown = 0,
    psNew,
    psReceived,
    psGodkand,
    psAttest,
    psReady,
    psUpdated,
    psMakulerad,
    psVilande,
    psImporterad,
};
inline constexpr int PictureStatusCount = psImporterad + 1;

// Every value in ordinal order, for loops and tables.
const std::array<TPictureStatus, PictureStatusCount>& AllPictureStatuses();

// The stored text: exactly the value's name ("psReceived"). An out-of-range value gives "psUnkown".
QString PictureStatusName(TPictureStatus status);
// The value of a stored name. Letter case and surrounding blanks (CHAR columns are padded) are
// ignored; anything else that is not a name gives nothing.
std::optional<TPictureStatus> TryPictureStatusFromName(QStringView name);
// As above, an unknown or blank name giving psUnkown.
TPictureStatus PictureStatusFromName(QStringView name);

// The display text of the state table ("Okänd", "Mottagen", "Registrerad", ...).
QString PictureStatusText(TPictureStatus status);
// The display text with partly done approvals: psReceived with antal1 > 0 done level-1 rows is
// "Delgodkänd", psGodkand with antal2 > 0 done level-2 rows is "Delattesterad".
QString GetStatusText(TPictureStatus picStatus, int antal1, int antal2);

// A picture file handed to the picture store.
struct TPictureInfo {
    QUuid Guid;                       // batch GUID
    bool isPdf = false;
    TPictureStatus Status = psUnkown; // psUnkown keeps the new row's default psNew
};

// HTTP proxy settings from norvika.ini, section proxy.
struct RProxyData {
    bool Authentication = false;  // key authenticate
    QString Password;             // key password
    qint32 Port = 0;              // key port; 0 = none
    QString Server;               // key server; blank = no proxy
    QString Username;             // key username
};

// The skin in force when a settings page opens, to tell whether the user changed it.
struct TAktuellt {
    bool UseSkin = false;
    QString SkinName;
    // The grid pack's look-and-feel kind by position: 0 lfFlat, 1 lfStandard, 2 lfUltraFlat, 3 lfOffice11.
    int Kind = 0;
};

// ---------------------------------------------------------------------------------------------
// The main program's data module: the connection to the application server and the login, the
// user's rights, the server-side transaction, the connector of the open company, the client
// datasets of the core tables with their rules, numbering and the small lookups. One instance
// (vbnData) lives for the whole run; the version thread makes its own with its own connection.
//
// Dialogs and services of other units are reached through the hooks below (the company chooser,
// the SYSDBA prompt, the client/server compatibility check), so the data module carries no form.
//
// A second instance works on another company database than the session's (the companies page
// writes each company's users through one, the new-company wizard fills the new company through
// one). It has no server connection: its provider connection dspcNorvika runs the company
// database's providers over its own IBDatabase, in IBDatabase's transaction. Aiming and using it:
//
//     auto other = TvbnData::CreateSecondInstance(session);   // after session.CheckSysDba()
//     other->AimAtCompany(databas);     // a company's DATABAS; as SYSDBA with the session's password
//     other->cdsUsers.Open();           // connects; cdsFast, cdsDefaults (GetUserDefault ...),
//     ... edit, Post ...                // cdsTemp, cdsSearchObjekt, cdsRaderaUser the same way
//     if (other->cdsUsers.ApplyUpdates(0) > 0) { other->IBDatabase.Rollback(); ... }
//     other->IBDatabase.Commit();       // Commit() of the instance does nothing without a server
//     other->IBDatabase.Close();        // closes the datasets too
//
// Pages and forms made over it (InitForm with its dspcNorvika, TFramePropGrund's data module)
// bind their own datasets to the same database. IBDatabaseInfo lists who is attached to it.
class TvbnData : public QObject, public TSessionAccess {
    Q_OBJECT
public:
    explicit TvbnData(QObject* owner = nullptr);
    // A second instance over session's installation (see above): UserInformation and ProxyData
    // copied from the session, without its company (CompanyGuid, CompanyName, DatabaseName blank).
    static std::unique_ptr<TvbnData> CreateSecondInstance(TvbnData& session, QObject* owner = nullptr);
    ~TvbnData() override;
    TvbnData(const TvbnData&) = delete;
    TvbnData& operator=(const TvbnData&) = delete;

    // ---- public fields
    TUserInformation UserInformation;
    RProxyData ProxyData;
    // The connector of the open company, or none. Freed by FreeErpSystem (and the destructor),
    // whoever made it.
    erp::TErpSys* ErpSystem = nullptr;
    TErpType ErpType = erptUnkown;
    // Source of temporary negative keys; 0 at creation, only ever decreases (NextTempNr).
    qint32 TempNr = 0;
    // The progress bar the next picture fetch drives, or none.
    QProgressBar* ProgressBar = nullptr;

    // ---- components
    // The application-server connection; opening it runs the server login (ServerLogin).
    server::ServerConnection sqlcDataSnap;
    // What client datasets bind to: the providers of the server, by name.
    db::ProviderResolver& dspcNorvika;
    QTimer NASTimer;

    // Session datasets
    db::ClientDataSet cdsLogin;       // dspLogin: all users of the company database
    db::ClientDataSet cdsForetag;     // in memory: NAME, EXTRA1, DATABAS, GUID, ERPSYSTEM, erpVisa
    db::ClientDataSet cdsDefaults;    // dspDefaults: the settings table
    // Core registers
    db::ClientDataSet cdsLev;         // dspLev
    db::ClientDataSet cdsValuta;      // dspValuta
    db::ClientDataSet cdsKonto;       // dspKonto
    db::ClientDataSet cdsBetVillkor;  // dspBetVillkor
    db::ClientDataSet cdsObjekt;      // dspObjekt
    db::ClientDataSet cdsYear;        // dspYear
    db::ClientDataSet cdsUsers;       // dspUsers
    db::ClientDataSet cdsTexter;      // dspTexter (parameter Typ)
    db::ClientDataSet cdsEpost;       // dspEpost (parameter Guid)
    db::ClientDataSet cdsSearchKonto; // dspSearchKonto
    db::ClientDataSet cdsSearchObjekt;// dspSearchObjekt
    db::ClientDataSet cdsCheckKonto;  // dspCheckKonto
    db::ClientDataSet cdsAntal;       // dspAntal
    db::ClientDataSet cdsFast;        // dspFast
    db::ClientDataSet cdsNyttNummer;  // dspNyttNummer (procedure NYTT_NUMMER)
    db::ClientDataSet cdsMallar;      // dspMallar, coding templates
    db::ClientDataSet cdsMallRader;   // nested rows of cdsMallar (field qMallRader)
    db::ClientDataSet vbnLevFaktura;  // dsplEVFaktura: one invoice head (parameter SystemNr)
    db::ClientDataSet vbnLevTransar;  // nested coding rows of vbnLevFaktura (field qLevTransar)
    db::ClientDataSet cdsTemp;        // dspTemp: SQL text set by the program, values bound
    db::ClientDataSet cdsRaderaUser;  // dspRaderaUser (procedure P_RADERAUSER: USERID in, RESULT out)
    // Page pictures
    db::ClientDataSet cdsAddPictures; // dspAddPictures
    db::ClientDataSet cdsPictures;    // dspPicutres
    db::ClientDataSet cdsGetPicture;  // dspGetPicture
    db::ClientDataSet cdsPdf;         // dspPdf
    db::ClientDataSet cdsSavePNG;     // dspTemp
    db::ClientDataSet cdsSetBild;     // dspSetBild (procedure SP_SETBILD)
    db::ClientDataSet cdsPrnData;     // dspPrnData

    // Every client dataset the data module owns, in declaration order.
    QList<db::ClientDataSet*> ClientDataSets() const;

    // ---- direct database connection (vbnDataDirect.cpp): database creation, schema update, the
    // administration's direct work. No database is named until an operation names one.
    TIBDatabase IBDatabase{[this] { IBDatabaseAfterDisconnect(); }};
    // The user names attached to IBDatabase's database.
    TIBDatabaseInfo IBDatabaseInfo{IBDatabase};
    TvbnDataMainForm MainForm;
    // The company and user registry (not owned), for SetCompany and the after-disconnect handler.
    TCompanyRegistry* Registry = nullptr;
    // Refreshes the client/server compatibility table after a schema update; unset: nothing.
    std::function<void()> UpdateKlientkontroll;
    // Creates a database from an SQL script; Path is a database name as ParseDatabaseName reads
    // it. A failing statement drops the half-made database and throws shared::EmyException.
    void SkapaDatabas(const QString& ScriptFil, const QString& Path, const QString& User, const QString& Password);
    // Brings the database of IBDatabase (when none is named: the session's company database) to
    // the version of update.xml in the program folder; true when an update ran and succeeded.
    bool CheckUpdate(const QString& UserId);
    // The company databases' update file: update.xml in the program folder, else in the folder of
    // the database scripts (server::findScriptFolder).
    QString CompanyUpdateFile() const;
    // At login: false, after telling the user, when the company's database is at a schema version
    // above the newest of CompanyUpdateFile (a newer program made it). The administrator's message
    // names both versions.
    bool CheckSchemaKnown();
    bool SetCompany(const QString& AGuidStr);
    // cdsForetag := the companies of companies.xml in the program folder, on the first row.
    void GetCompanies();
    // The Firebird server of IBDatabase; blank for a database of this computer.
    QString GetServerName() const;
    // Where the direct connection finds a database file of the installation (a company's DATABAS,
    // "licenser.fdb"): below the session prefix UserInformation.Databas when set, else where the
    // application server keeps its databases.
    fb::Target DirectTarget(const QString& fileName);
    void IBDatabaseAfterDisconnect();
    // A second instance: closes IBDatabase and aims it at the company database Databas (a plain
    // file name, found as the session's DirectTarget finds it), as SYSDBA with the session's
    // SYSDBA password; DatabaseName := Databas. Throws shared::EmyException for a name that is no
    // plain file name, or on the session's instance.
    void AimAtCompany(const QString& Databas);
    // True for an instance made by CreateSecondInstance.
    bool IsSecondInstance() const { return m_session != nullptr; }

    // ---- hooks to the dialogs and services of other units
    // The company chooser: shown when the server named no company. Returns false on cancel,
    // else true with the chosen company's GUID in companyGuid.
    std::function<bool(TvbnData& data, QString& companyGuid)> ChooseCompany;
    // The SYSDBA prompt: false on cancel, else true with the password the server accepted.
    std::function<bool(TvbnData& data, QString& sysDbaPassword)> SysDbaLogin;
    // The client/server compatibility check after login (opens and refreshes the compatibility
    // table, shows its own messages). Unset: the versions count as compatible.
    std::function<bool(TvbnData& data, int clientBuild, int serverBuild)> VerifyVersions;
    // The clock of the settings' 60-second re-read; the system clock when unset.
    std::function<QDateTime()> Clock;

    // ---- session (login, rights, properties, transaction)
    bool LoginNAS(const QString& Host);
    // The server login on the open connection (also run after every opening of it).
    void ServerLogin();
    bool CheckUserLogin(const QString& UserId);
    QString GetNASProperty(const QString& Namn);
    QString GetFirebirdVersion();
    void Commit();
    void Rollback();
    // Before a refresh: rolls back (and logs, naming where) work some operation left pending in
    // the session instead of letting a later commit store it unseen.
    void RollbackLeftover(const QString& where);
    // Ends the server session of the session GUID when the connection is open; failures ignored.
    void LogOut();
    bool Connected() const { return sqlcDataSnap.Connected(); }
    // Closes and reopens the connection (the server login names UserInformation.CompanyGuid).
    void Reconnect();
    // The company change: CompanyGuid := guid, close the datasets, reconnect, check the user's
    // rights (EmyException "Saknar behörighet i valt företag!" without them).
    void ChangeCompany(const QString& CompanyGuid);
    // True once UserInformation.SysDba holds the SYSDBA password (asked for when unknown); the
    // server session then writes what only the database administrator may write (the users and
    // their rights, the registry, the schema version) as SYSDBA. A stored password the server no
    // longer accepts is forgotten and its refusal thrown.
    bool CheckSysDba();
    // The server session's administration login with UserInformation.SysDba (see CheckSysDba);
    // nothing while disconnected or when the session holds it already.
    void OpenAdministration();
    void ChangeUser(const QString& UserId, const QString& Password, const QString& Namn);
    void SetNastimer(bool Aktiv);
    void CloseAllClientDataSets();
    static QString GetDatabaseHost(const TUserInformation& UserInformation);
    static QString GetDatabasePath(const TUserInformation& UserInformation);
    // The build number inside a "NASServerVersion" reply ("1.0 (345)" -> 345); EmyException
    // "Feaktigt vernr från NASServer " + reply when it has none.
    static int ParseServerBuild(const QString& Reply);

    // ---- accounting-system connector
    void ErpSystemCreate(TErpType AErpType);
    // Frees the present connector (whoever made it); ErpSystem := none, ErpType := erptUnkown.
    void FreeErpSystem();
    // Makes conn the present connector (the main window's company set-up), freeing the previous.
    void SetErpSystem(erp::TErpSys* connector, TErpType type);

    // ---- cache
    // The session's lookup cache (not owned); nullptr: the data module's own direct lookups.
    void SetCache(TLookupCache* cache);
    TLookupCache& Cache();

    // ---- numbering, status and lookups
    qint32 NextTempNr() { return --TempNr; }
    int GetNextNumber(const QString& Id);
    TPictureStatus GetNyStatus(db::ClientDataSet& AcdsAttest);
    // True when the invoice's stored TIDPUNKT is exactly Tidpunkt (unchanged since read).
    bool IsFakturaChanged(int SystemNr, const QDateTime& Tidpunkt);
    bool CheckKonto(const QDateTime& Datum, const QString& Konto, QString& Benamning);
    QString GetYearId(const QDateTime& Datum);
    bool SetLevNr(db::ClientDataSet& DataSet, db::Field& fAttest1, db::Field& fAttest2);
    // The ";"-list of users exist and are active; with an amount (in SEK, as AttestBeloppSEK
    // gives it) each one's limit also covers it (TackerAttestRatt), else a note per user.
    bool CheckUsers(const QString& AStr);
    bool CheckUsers(const QString& AStr, bool ShowException);
    bool CheckUsers(const QString& AStr, double AAttestBelopp);
    bool CheckUsers(const QString& AStr, double AAttestBelopp, bool ShowException);
    void OpenAntal();
    int GetAntal(const QString& Typ);
    void OpenValuta();
    // Filter handler for user datasets: active users with an approval limit above 0.
    static void UsersFilterRecord(db::ClientDataSet& DataSet, bool& Accept);
    static void DataSetToJSONArray(db::ClientDataSet& DataSet, QJsonArray& Array);

    // ---- grid title sorting (the grid calls these for its title row)
    enum class TTitleSort { None, Ascending, Descending };
    // A click on the title of FieldName: sorts by "A_<field>", or by "D_<field>" when the
    // ascending one is current.
    static void GridTitleButtonClick(db::ClientDataSet& DataSet, const QString& FieldName);
    // The glyph the title of FieldName shows.
    static TTitleSort SetGridTitleImage(const db::ClientDataSet& DataSet, const QString& FieldName);

    // ---- settings of this data module's own settings dataset (cdsDefaults), with the lookup rule
    // and the 60-second re-read of UserInformation.Refresh. A blank UserId is the company-wide
    // value. The Funkp procedures of the same names work on vbnData.
    bool FindUserDefault(const QString& UserId, const QString& Grupp, const QString& Id);
    QString GetUserDefault(const QString& UserId, const QString& Grupp, const QString& Id, const QString& Default);
    int GetUserDefaultInt(const QString& UserId, const QString& Grupp, const QString& Id, int Default);
    QString GetUserDefaultText(const QString& UserId, const QString& Grupp, const QString& Id, const QString& Default);
    void SaveUserDefault(const QString& UserId, const QString& Grupp, const QString& Id, const QString& Value);
    void SaveUserDefaultText(const QString& UserId, const QString& Grupp, const QString& Id, const QString& Value);

    // ---- page pictures, PDFs and QR codes (vbnDataPictures.cpp)
    // Stores one file as one picture row of ADataSet (cdsAddPictures when none is given; that one
    // is applied to the server at once, the caller commits).
    void AddPictureFile(const QString& AFileName, const TPictureInfo& PictureInfo);
    void AddPictureFile(db::ClientDataSet* ADataSet, const QString& AFileName, const TPictureInfo& PictureInfo);
    // Fills the view with the pictures of a state (of invoice Id when Id > 0; Id 0: nothing),
    // at most First of them (-1: all).
    void GetPictures(TThumbnailStrip& View, TPictureStatus Status, int Id = -1, int First = -1);
    // The picture's image into the view; its size in bytes, -1 when there is none.
    int GetPicture(int SystemNr, TImageView& View);
    // Page PageNo of the picture (0: its image) into the view; its size in bytes, -1 when none.
    int GetPictureEX(int SystemNr, int PageNo, TImageView& View);
    // Stores the view's image as the picture's image and commits.
    void SetPicture(int SystemNr, const TImageView& View);
    // Deletes the picture and commits.
    void DeletePicture(int SystemNr);
    // Removes the first thumbnail of picture ID from the view.
    static void RaderaBild(TThumbnailStrip& View, qint64 ID);
    // The picture's PDF; true when it holds more than 100 bytes.
    bool GetPdf(QByteArray& AStream, int Id);
    // The printer SkapaPrnData prints on: the print dialog unless set (false: cancelled).
    std::function<bool(QPrinter& printer, QWidget* owner)> ChoosePrinter;
    // Prints the pages of the listed invoices, or saves them as one PDF file and opens it.
    void SkapaPrnData(const QStringList& NrLista, bool PrintIt, bool WithHeader);
    // The pages of the listed invoices as one PDF document (what SkapaPrnData prints or saves).
    // False, with Pdf empty, when the user cancelled in the progress window.
    bool BuildPrnData(const QStringList& NrLista, bool WithHeader, QByteArray& Pdf, QWidget* owner = nullptr);
    // The text of the first QR code on the page; blank when there is none.
    QString FindQRCode(int BildNr, int SidaNr);

    // ---- coding templates (vbnDataMall.cpp)
    // Codes the invoice of the head cdsLevFaktura by its supplier's template, or with the
    // supplier's standard cost account, appending rows to cdsLevTransar.
    void RunMall(db::ClientDataSet& cdsLevFaktura, db::ClientDataSet& cdsLevTransar, bool Enabled, bool ShowModalForm);
    // The template dialog, shown modally over the template's calculation: true when the user
    // closed it with OK. Unset: a template that needs input is not applied.
    std::function<bool(TKonteraMall& mall)> ShowKonteraMall;

    // ---- TSessionAccess (the Funkp procedures' view of the session)
    int GetUserDefaultInt(const QString& group, const QString& id, int defaultValue) override;
    QString GetCompanyDefaultText(const QString& group, const QString& id, const QString& defaultValue) override;
    QByteArray GetPicturePdf(qint64 systemNr) override;
    bool FindObjekt(const QDate& datum, int typ, const QString& text) override;

    // The current time by Clock.
    QDateTime Now() const;

    // Makes data the program's data module (vbnData) and the session the Funkp procedures read;
    // nullptr clears both. The destructor clears them when they point at the dying module.
    static void SetProgramDataModule(TvbnData* data);

private:
    TvbnData(QObject* owner, TvbnData* session);
    void setUpDataSets();
    void setUpRules();
    void setUpPicturesAndTemplates();
    void closeConnectionQuietly();

    class DirectLookup;
    std::unique_ptr<DirectLookup> m_directLookup;
    TLookupCache* m_cache = nullptr;
    // A second instance's session, and the providers its dspcNorvika hands out.
    TvbnData* m_session = nullptr;
    TDirectProviders m_directProviders{IBDatabase};
};

// The program's data module, set by the program body; nullptr before.
extern TvbnData* vbnData;

} // namespace norvika::data
