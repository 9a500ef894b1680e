/*
 * Links the program to a Mamut company along two paths: SQL queries through FMamutData for
 * registers and lookups, and the automation object Fgba for booking. The public settings are
 * filled by Configure and carried to FMamutData by copySettings before each connection, which a
 * Disconnect guard closes again. The imports share one pattern: run the base step, query Mamut,
 * merge the rows by key into a client dataset, then apply and commit. SaveInvoice needs OpenAPI
 * first, whereas the imports and GetInvoice use only the database. FindTransaction serves both
 * SaveInvoice, to detect an invoice already booked, and GetInvoice, to read one back.
 */
#include "ErpMamut.h"

#include "ErpImport.h"
#include "Funkp.h"
#include "LookupCache.h"
#include "Msgdlg.h"
#include "StatusF.h"
#include "appserver/UnitOfWork.h"
#include "log/DiagnosticLog.h"
#include "vbDefault.h"
#include "vbFunc.h"

#include <QApplication>
#include <QLabel>
#include <QSqlRecord>

#include <cmath>

namespace norvika::erp::mamut {

using shared::EmyException;
using shared::IsBlank;
using shared::TrimBlanks;

namespace {

const QString Group = QStringLiteral("mamut");

double Round(double value, int decimals)
{
    // std::round takes halves away from zero, so Round(0.125, 2) goes through 12.5 and 13 to 0.13,
    // and Round(-0.125, 2) gives -0.13. Debit and credit amounts of the same size therefore round
    // alike.
    const double f = std::pow(10.0, decimals);
    return std::round(value * f) / f;
}

QString text(const db::ClientDataSet& ds, const char* name)
{
    return ds.FieldByName(QString::fromLatin1(name)).AsString();
}

bool isJ(const QString& value)
{
    // Blanks and case do not matter: " j " counts as yes, while an empty value or any other text
    // counts as no.
    return value.trimmed().compare(QLatin1String("J"), Qt::CaseInsensitive) == 0;
}

// Closes the SQL connection on every way out of an import, a read-back or a test.
struct Disconnect {
    // Declare the guard before the queries of the same function. Locals are destroyed in reverse
    // order, so the queries are gone by the time the connection they use is closed.
    TMamutData& data;
    ~Disconnect() { data.Close(); }
};

// A whole number of an object column; a clear message for anything else.
int objectNumber(const QString& value, const char* column, int systemNr)
{
    // toInt also fails on an empty string and on a number too large for int. SaveInvoice therefore
    // calls this only for columns that are not blank, and before anything is saved, so a bad
    // object number stops the booking with nothing written.
    bool ok = false;
    const int number = value.trimmed().toInt(&ok);
    if (!ok)
        throw EmyException(QStringLiteral("Faktura med löpnr %1: %2 \"%3\" på en konteringsrad är inget heltal, vilket Mamut kräver.")
                               .arg(systemNr)
                               .arg(QString::fromLatin1(column), value.trimmed()));
    return number;
}

} // namespace

TErpMamut::TErpMamut(data::TvbnData& AOwner)
    : TErpSys(AOwner)
    , FMamutData(std::make_unique<TMamutData>())
{
    // SaveInvoice follows the same order: objekt1 of a coding row goes to Data14 and objekt2 to
    // Data15. Changing which object type comes first here means changing it there and in the
    // imports.
    Objekt1 = TObjektData{QStringLiteral("Projekt"), otProjekt};
    Objekt2 = TObjektData{QStringLiteral("Resenhet"), otResEnhet};
    Caption = QStringLiteral("Mamut");
    FErpInfo.Name = QStringLiteral("Mamut");
    FErpInfo.ShortName = Caption;
    ErpType = erptMamut;
}

TErpMamut::~TErpMamut() = default;

void TErpMamut::SetWinSec(bool ABol)
{
    // The flag is kept twice. FUseWinSecure is the leading copy, because copySettings writes it
    // over the one in FMamutData before each connection.
    FUseWinSecure = ABol;
    FMamutData->UseWinSecure = ABol;
}

// The settings are public fields that can be changed at any time, while FMamutData works from its
// own copy. Call this before the first query of an operation, or the query would run with the
// settings of an earlier one.
void TErpMamut::copySettings()
{
    FMamutData->Info.ServerNamn = ServerNamn;
    FMamutData->Info.Instans = Instans;
    FMamutData->Info.SystemDb = SystemDb;
    FMamutData->Info.CompanyNr = CompanyNr;
    FMamutData->UseWinSecure = FUseWinSecure;
}

// ============================================================ the automation server

void TErpMamut::OpenAPI()
{
    // A second call while the object is held returns right after the base step, so callers may
    // call this without checking ApiOpen first.
    TErpSys::OpenAPI();
    if (Fgba)
        return;
    if (IsBlank(ServerNamn))
        throw EmyException(QStringLiteral("Inget servernamn angivet!"));
    // The object is stored in the member before the connection is tried. ApiOpen is therefore true
    // even after a refused connection, and CloseAPI has to be called before a new attempt with
    // other settings.
    Fgba = CreateMamutApi();
    if (!Fgba)
        throw EmyException(QStringLiteral("Mamuts automationsserver finns inte på den här datorn. Att bokföra fakturor i Mamut "
                                          "kräver Mamuts Windows-program; registren läses ändå från Mamuts databas."));
    int result = 0;
    {
        // The inner block ends the life of the status window before the result is examined, so it
        // is gone when an error is thrown.
        std::unique_ptr<data::TStatusForm> status;
        // Widgets need a QApplication. Under a plain QCoreApplication, as in a console run, the
        // window is left out and the connection is opened just the same.
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            status = std::make_unique<data::TStatusForm>();
            status->lMeddelande->setText(QStringLiteral("Initierar Mamut"));
            status->show();
            // OpenConnection blocks this thread, so the pending events are handled first to give
            // the window a chance to be painted.
            QApplication::processEvents();
        }
        result = Fgba->OpenConnection(ServerNamn, Instans, SystemDb, CompanyNr);
    }
    if (result == 1)
        return;
    QString message;
    switch (result) {
    case 0: message = QStringLiteral("Okänt fel"); break;
    case -100: message = QStringLiteral("Inloggningen ej godkänd (Unauthenticated)"); break;
    case -101: message = QStringLiteral("Hittar inte SQL-servern ") + ServerNamn; break;
    case -102: message = QStringLiteral("Felaktig databasversion"); break;
    case -103: message = QStringLiteral("Fel när företagsdatabas %1 öppnades").arg(CompanyNr); break;
    case -104: message = QStringLiteral("Databasen inte uppgraderad"); break;
    case -105: message = QStringLiteral("Databaseb håller på och uppgraderas"); break;
    default: break;
    }
    // The objects stay until CloseAPI, so that a later OpenAPI does not try again.
    throw EmyException(message);
}

void TErpMamut::CloseAPI()
{
    TErpSys::CloseAPI();
    // Destroys the automation object. From here on SaveInvoice throws until OpenAPI has been
    // called again, while the imports and GetInvoice still work.
    Fgba.reset();
}

// Tells whether the connector can be used now, in order of cost: user rights, an automation object
// already held, the required settings, a factory that delivers, and last a real database
// connection. The result of that connection is remembered per server, instance, system database
// and company, so repeated calls with the same settings do not connect again.
bool TErpMamut::GetActive()
{
    const auto& rights = Data().UserInformation.Authorised;
    if (!rights.Administrator && !rights.Overforing)
        return false;
    // While the automation object is held the answer is no, without any test and without touching
    // the remembered result.
    if (Fgba)
        return false;
    if (IsBlank(ServerNamn) || IsBlank(Instans))
        return false;
    try {
        // The object made here is thrown away at once; it only shows that a factory is installed
        // and delivers one. This comes before the remembered result, so a good earlier test does
        // not count when no object can be made.
        if (!CreateMamutApi())
            return false;
        if (FTestat.Valid && FTestat.ServerName.compare(ServerNamn, Qt::CaseInsensitive) == 0
            && FTestat.Instan.compare(Instans, Qt::CaseInsensitive) == 0 && FTestat.SystemDB == SystemDb
            && FTestat.CompanyNr == CompanyNr)
            return FTestat.Result;
        // Recorded as valid and failed before the attempt. If Open throws, the failure is what
        // stays remembered, and the next call with the same settings returns false without waiting
        // for the server again.
        FTestat = TTestat{ServerNamn, Instans, SystemDb, CompanyNr, false, true};
        copySettings();
        Disconnect disconnect{*FMamutData};
        FMamutData->Open();
        FTestat.Result = FMamutData->Connected();
        return FTestat.Result;
    } catch (...) {
        // Any exception, of whatever type, becomes a plain no, so a caller that only asks about
        // availability needs no error handling.
        return false;
    }
}

void TErpMamut::Test()
{
    // An automation object opened here stays held afterwards, so GetActive answers no until
    // CloseAPI is called.
    if (!Fgba)
        OpenAPI();
    std::unique_ptr<TMamutDocument> document = Fgba->CreateDocumentObject();
    if (!document)
        throw EmyException(QStringLiteral("Mamut skapade inget dokument."));
    document->CreateNew();
    shared::MessageDlg(document->location, shared::mtInformation, {shared::mbOK}, 0);
}

void TErpMamut::GetCompanies(QStringList& Lista)
{
    Q_UNUSED(Lista);
}

// ============================================================ properties

QString TErpMamut::GetProperty(const QString& Id, QStringList* Params)
{
    TErpSys::GetProperty(Id, Params);
    throw EmyException(QStringLiteral("Felaktig property Id i GetProperty erpMamut"));
}

void TErpMamut::SetProperty(const QString& Id, const QString& Value)
{
    TErpSys::SetProperty(Id, Value);
    throw EmyException(QStringLiteral("Felaktig property Id i GetProperty erpMamut"));
}

void TErpMamut::InitProperities()
{
    TErpSys::InitProperities();
}

// ============================================================ imports

void TErpMamut::ImportYear()
{
    TErpSys::ImportYear();
    ImportSingleYear();
}

// Merges the payment terms by their trimmed code. Known codes get new text and days, unknown ones
// are added, and codes that Mamut no longer has are left as they are, since the loop deletes
// nothing.
void TErpMamut::ImportBetVillkor()
{
    TErpSys::ImportBetVillkor();
    copySettings();
    Disconnect disconnect{*FMamutData};
    QSqlQuery q = FMamutData->Prepare(sql::qBetVillkor);
    TMamutData::Exec(q);
    db::ClientDataSet& ds = Data().cdsBetVillkor;
    server::UnitOfWork work(Data().sqlcDataSnap.methods());
    OpenFresh open(ds);
    MergeIndex index(ds, {QStringLiteral("BETVILLK")}, {}, true);
    while (TMamutData::Next(q)) {
        const QString key = TrimBlanks(q.value(0).toString());
        // A term without a code has no key to merge on and is passed over.
        if (key.isEmpty())
            continue;
        // EditOrAppend returns false when the key was not found and a new row was started. Only
        // then is the key field written; a found row already has it. The other imports use the
        // same step.
        if (!index.EditOrAppend({key}))
            ds.FieldByName(QStringLiteral("BETVILLK")).SetAsString(key);
        ds.FieldByName(QStringLiteral("TEXT")).SetAsString(q.value(1).toString());
        ds.FieldByName(QStringLiteral("DAGAR")).SetAsInteger(q.value(2).toInt());
        index.Post();
    }
    work.apply(ds, QStringLiteral("betalningsvillkoren"));
    // The commit comes last, after the whole set has been applied, so an exception in the query or
    // the loop leaves the function before anything is committed.
    work.commit();
}

void TErpMamut::ImportKonto()
{
    TErpSys::ImportKonto();
    copySettings();
    Disconnect disconnect{*FMamutData};
    QSqlQuery q = FMamutData->Prepare(sql::qKonto);
    TMamutData::Exec(q);
    db::ClientDataSet& ds = Data().cdsKonto;
    server::UnitOfWork work(Data().sqlcDataSnap.methods());
    OpenFresh open(ds);
    MergeIndex index(ds, {QStringLiteral("YEARID"), QStringLiteral("NUMMER")});
    while (TMamutData::Next(q)) {
        const QString number = TrimBlanks(q.value(0).toString());
        // All accounts are kept under the fixed YEARID "A", so the number alone tells them apart.
        // Both key parts must be written on a new row, or the next import would not find it and
        // would add it again.
        if (!index.EditOrAppend({QStringLiteral("A"), number})) {
            ds.FieldByName(QStringLiteral("YEARID")).SetAsString(QStringLiteral("A"));
            ds.FieldByName(QStringLiteral("NUMMER")).SetAsString(number);
        }
        ds.FieldByName(QStringLiteral("BENAMNING")).SetAsString(q.value(1).toString());
        index.Post();
    }
    work.apply(ds, QStringLiteral("kontona"));
    work.commit();
}

void TErpMamut::ImportLev()
{
    TErpSys::ImportLev();
    // Must come before this function opens its own connection: ImportBetVillkor uses the same
    // FMamutData and closes it on return. The terms are committed separately, so they stay even if
    // the supplier import fails afterwards.
    ImportBetVillkor();
    copySettings();
    Disconnect disconnect{*FMamutData};
    QSqlQuery q = FMamutData->Prepare(sql::qLev);
    TMamutData::Exec(q);
    db::ClientDataSet& ds = Data().cdsLev;
    Unfiltered unfiltered(ds);
    server::UnitOfWork work(Data().sqlcDataSnap.methods());
    ds.Close();
    ds.Open();
    MergeIndex index(ds, {QStringLiteral("LEVNR")});
    const QSqlRecord record = q.record();
    // The position is looked up once, since the column layout is the same for every row. The
    // remaining columns are read by name through the lambda below, which sees whatever row the
    // query stands on.
    const int vendid = record.indexOf(QStringLiteral("vendid"));
    const auto value = [&](const char* name) { return q.value(QString::fromLatin1(name)).toString(); };
    while (TMamutData::Next(q)) {
        // Trimmed and upper-cased before the lookup, so that " ab1" and "AB1" meet in one supplier
        // row.
        const QString number = TrimBlanks(q.value(vendid).toString()).toUpper();
        if (!index.EditOrAppend({number}))
            ds.FieldByName(QStringLiteral("LEVNR")).SetAsString(number);
        // Writes to the current row of the dataset, so it must be used between EditOrAppend and
        // Post. Values are stored as given; VALUTA and KONTO are trimmed first, and BANKGIRO is
        // cut to 16 characters.
        const auto set = [&](const char* field, const QString& v) { ds.FieldByName(QString::fromLatin1(field)).SetAsString(v); };
        set("NAMN", value("name"));
        set("ADRESS1", value("street"));
        set("POSTNR", value("zipcode"));
        set("ORT", value("city"));
        // Without currency handling the field is not touched, so a currency already on the
        // supplier stays.
        if (UseValuta)
            set("VALUTA", TrimBlanks(value("isocode")));
        set("BETVILLK", value("purdata4"));
        set("KONTO", TrimBlanks(value("vendres")));
        set("ORGNR", value("enterno"));
        set("VATNO", value("vatno"));
        set("BANKGIRO", value("bankaccount").left(16));
        index.Post();
    }
    work.apply(ds, QStringLiteral("leverantörerna"));
    work.commit();
}

void TErpMamut::ImportProjekt()
{
    TErpSys::ImportProjekt();
    copySettings();
    Disconnect disconnect{*FMamutData};
    QSqlQuery q = FMamutData->Prepare(sql::qProj);
    TMamutData::Exec(q);
    server::UnitOfWork work(Data().sqlcDataSnap.methods());
    // Runs inside the unit of work and before the dataset is opened, so it is committed together
    // with the merge. Each project that Mamut returns then gets AKTIV "J" in the loop.
    SetObjektAktiv(otProjekt);
    db::ClientDataSet& ds = Data().cdsObjekt;
    OpenFresh open(ds);
    MergeIndex index(ds, {QStringLiteral("TYP"), QStringLiteral("NUMMER")});
    while (TMamutData::Next(q)) {
        const QString number = TrimBlanks(q.value(0).toString()).toUpper();
        // Projects are matched on type and number alone. An existing row keeps whatever YEARID it
        // has, and "." is given only to new ones.
        if (!index.EditOrAppend({QStringLiteral("1"), number})) {
            ds.FieldByName(QStringLiteral("YEARID")).SetAsString(QStringLiteral("."));
            ds.FieldByName(QStringLiteral("NUMMER")).SetAsString(number);
            ds.FieldByName(QStringLiteral("TYP")).SetAsInteger(otProjekt);
        }
        ds.FieldByName(QStringLiteral("BENAMNING")).SetAsString(q.value(1).toString());
        ds.FieldByName(QStringLiteral("AKTIV")).SetAsString(QStringLiteral("J"));
        index.Post();
    }
    work.apply(ds, QStringLiteral("projekten"));
    work.commit();
}

void TErpMamut::ImportResEnhet()
{
    TErpSys::ImportResEnhet();
    copySettings();
    Disconnect disconnect{*FMamutData};
    QSqlQuery q = FMamutData->Prepare(sql::qResEnhet);
    TMamutData::Exec(q);
    server::UnitOfWork work(Data().sqlcDataSnap.methods());
    SetObjektAktiv(otResEnhet);
    db::ClientDataSet& ds = Data().cdsObjekt;
    OpenFresh open(ds);
    MergeIndex index(ds, {QStringLiteral("YEARID"), QStringLiteral("TYP"), QStringLiteral("NUMMER")});
    while (TMamutData::Next(q)) {
        // "(Ingen)" means "(None)": the entry stands for no unit at all and must not become an
        // object that can be chosen.
        if (TrimBlanks(q.value(1).toString()).compare(QLatin1String("(Ingen)"), Qt::CaseInsensitive) == 0)
            continue;
        const QString number = TrimBlanks(q.value(0).toString()).toUpper();
        // Unlike the projects, YEARID is part of the key here, so a unit stored under another
        // YEARID than "." is not matched and a new row is added.
        if (!index.EditOrAppend({QStringLiteral("."), QStringLiteral("2"), number})) {
            ds.FieldByName(QStringLiteral("YEARID")).SetAsString(QStringLiteral("."));
            ds.FieldByName(QStringLiteral("NUMMER")).SetAsString(number);
            ds.FieldByName(QStringLiteral("TYP")).SetAsInteger(otResEnhet);
        }
        ds.FieldByName(QStringLiteral("BENAMNING")).SetAsString(q.value(1).toString());
        ds.FieldByName(QStringLiteral("AKTIV")).SetAsString(QStringLiteral("J"));
        index.Post();
    }
    work.apply(ds, QStringLiteral("resultatenheterna"));
    work.commit();
}

void TErpMamut::ImportValuta()
{
    // The unit of work starts before the base step so that its changes fall under the same commit.
    // That is why the early return below commits too.
    server::UnitOfWork work(Data().sqlcDataSnap.methods());
    TErpSys::ImportValuta();
    if (!UseValuta) {
        work.commit();
        return;
    }
    copySettings();
    Disconnect disconnect{*FMamutData};
    QSqlQuery q = FMamutData->Prepare(sql::qValuta);
    TMamutData::Exec(q);
    db::ClientDataSet& ds = Data().cdsValuta;
    OpenFresh open(ds);
    MergeIndex index(ds, {QStringLiteral("KOD")});
    while (TMamutData::Next(q)) {
        const QString code = TrimBlanks(q.value(0).toString());
        // Only three-character codes are taken, the length of an ISO 4217 code; empty and longer
        // values are skipped.
        if (code.size() != 3)
            continue;
        if (!index.EditOrAppend({code}))
            ds.FieldByName(QStringLiteral("KOD")).SetAsString(code.toUpper());
        ds.FieldByName(QStringLiteral("ENHET")).SetAsInteger(q.value(1).toInt());
        // The query supplies one rate, which goes to SELL. BUY is set to 0 on existing rows too,
        // so an earlier buying rate does not survive an import.
        ds.FieldByName(QStringLiteral("BUY")).SetAsFloat(0);
        ds.FieldByName(QStringLiteral("SELL")).SetAsFloat(q.value(2).toDouble());
        index.Post();
    }
    work.apply(ds, QStringLiteral("valutorna"));
    work.commit();
}

// ============================================================ transfer and read-back

QStringList TErpMamut::VatAccounts()
{
    QStringList accounts;
    // The accounts come from three queries and are put in one list. Duplicates do no harm, as the
    // list is only searched.
    for (const QString* text : {&sql::qVatAccount1, &sql::qVatAccount2, &sql::qVatAccount3}) {
        QSqlQuery q = FMamutData->Prepare(*text);
        TMamutData::Exec(q);
        while (TMamutData::Next(q))
            accounts << TrimBlanks(q.value(0).toString()).toUpper();
    }
    return accounts;
}

bool TErpMamut::IsNoVatAccount(const QString& Konto)
{
    // The list is read on the first question and kept. SaveInvoice clears the flag, so each
    // invoice reads it afresh once, however many coding rows it has.
    if (!FVatAccountsRead) {
        FVatAccounts = VatAccounts();
        FVatAccountsRead = true;
    }
    // The account gets the same trimming and upper-casing as the list, or differences in blanks
    // and case would make a VAT account look like one without VAT.
    return !FVatAccounts.contains(TrimBlanks(Konto).toUpper());
}

QString TErpMamut::FindTransaction(db::ClientDataSet& cdsFaktura, QSqlQuery* found)
{
    // The credit flag and the sign of the amount together choose the query. A marked credit of 100
    // gives -100 and uses qKredit; an unmarked invoice of -100 does too. A marked credit of -100
    // gives 100 and uses qFaktura.
    const int sign = isJ(text(cdsFaktura, "kredit")) ? -1 : 1;
    const bool credit = cdsFaktura.FieldByName(QStringLiteral("belopp")).AsFloat() * sign < 0;
    QSqlQuery q = FMamutData->Prepare(credit ? sql::qKredit : sql::qFaktura);
    q.bindValue(QStringLiteral(":LevNr"), TrimBlanks(text(cdsFaktura, "id")).toInt());
    q.bindValue(QStringLiteral(":LevFaktNr"), text(cdsFaktura, "levfaktnr"));
    // Only the date is bound, as midnight, so a time of day in datum does not take part in the
    // match.
    q.bindValue(QStringLiteral(":Datum"), QDateTime(cdsFaktura.FieldByName(QStringLiteral("datum")).AsDateTime().date(), QTime(0, 0)));
    TMamutData::Exec(q);
    // A row whose transid is null counts as not found, just like no row.
    if (!q.next() || q.value(QStringLiteral("transid")).isNull())
        return {};
    const QString transid = QString::number(q.value(QStringLiteral("transid")).toLongLong());
    // The query is handed over still standing on its row, so the caller can read further columns.
    // The id is taken out first, because q must not be read after the move. The caller has to keep
    // the connection open while it uses the query.
    if (found)
        *found = std::move(q);
    return transid;
}

// Builds one transaction: a supplier line, a line per coding row and a VAT line when there is VAT.
// For an ordinary invoice of 1250 with 250 VAT the supplier line is -1250, the coding rows sum to
// 1000 and the VAT line is 250, so the lines add up to zero. Everything that can be rejected is
// checked before Save; after it, the transaction id must reach the caller.
QString TErpMamut::SaveInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader, db::ClientDataSet* cdsAttest)
{
    TErpSys::SaveInvoice(cdsFaktura, cdsRader, cdsAttest);
    if (!Fgba)
        throw EmyException(QStringLiteral("Förbindelsen med Mamut är inte öppnad."));
    const int systemNr = cdsFaktura.FieldByName(QStringLiteral("systemnr")).AsInteger();
    const QString supplier = TrimBlanks(text(cdsFaktura, "id"));
    bool numeric = false;
    const int supplierNr = supplier.toInt(&numeric);
    if (!numeric)
        throw EmyException(QStringLiteral("Faktura med löpnr %1: leverantörsnumret \"%2\" är inget heltal, vilket Mamut kräver.")
                               .arg(systemNr)
                               .arg(supplier));
    copySettings();
    Disconnect disconnect{*FMamutData};
    // VAT accounts remembered from an earlier invoice may be out of date or belong to another
    // company, so they are read again for this one.
    FVatAccountsRead = false;

    // Booked before (the caller's commit failed after the write): the same transaction again.
    if (const QString booked = FindTransaction(cdsFaktura); !booked.isEmpty())
        return booked;

    // The opposite of the sign in FindTransaction: here it is -1 for an ordinary invoice, because
    // the supplier line is a credit posting, and 1 for one marked as credit.
    const int sign = isJ(text(cdsFaktura, "kredit")) ? 1 : -1;
    const QDate datum = cdsFaktura.FieldByName(QStringLiteral("datum")).AsDateTime().date();
    std::unique_ptr<TMamutTransaction> trans = Fgba->CreateTransObject();
    if (!trans)
        throw EmyException(QStringLiteral("Mamut skapade ingen transaktion."));
    trans->RegDate = datum;
    trans->Data59 = 2;

    QString vatAccount;
    {
        QSqlQuery q = FMamutData->Prepare(sql::qMomsKonto);
        TMamutData::Exec(q);
        if (q.next())
            vatAccount = TrimBlanks(q.value(0).toString());
    }
    // Stays empty for SEK, and the supplier line then carries neither currency nor rate.
    std::optional<int> currencyId;
    const QString valuta = TrimBlanks(text(cdsFaktura, "valuta"));
    if (valuta.compare(QLatin1String("SEK"), Qt::CaseInsensitive) != 0) {
        QSqlQuery q = FMamutData->Prepare(sql::qValuta);
        TMamutData::Exec(q);
        while (TMamutData::Next(q))
            if (TrimBlanks(q.value(0).toString()) == valuta) {
                // Column 3 of the currency query is Mamut's own id for the currency; ImportValuta
                // reads the same query but does not store it.
                currencyId = q.value(3).toInt();
                break;
            }
    }

    // The supplier line's account: the supplier's ledger account in the cache.
    QString supplierAccount;
    if (Data().Cache().FindLev(supplier))
        supplierAccount = TrimBlanks(Data().Cache().LevData().FieldByName(QStringLiteral("KONTO")).AsString());
    const QString levFaktNr = text(cdsFaktura, "levfaktnr");
    TMamutLine& head = trans->NewLine();
    head.AccId = supplierAccount;
    head.Invoid = levFaktNr;
    head.Duedate = cdsFaktura.FieldByName(QStringLiteral("duedatum")).AsDateTime().date();
    head.CustVendid = supplierNr;
    head.Kid = text(cdsFaktura, "ocr");
    head.Saldo = Round(cdsFaktura.FieldByName(QStringLiteral("belopp")).AsFloat(), 2) * sign;
    head.DescMain = QStringLiteral("Faktura %1, %2 %3 (%4)").arg(levFaktNr, supplier, text(cdsFaktura, "levnamn")).arg(systemNr);
    head.Data57 = 1;
    if (currencyId) {
        head.CurrencyId = currencyId;
        cdsRader.First();
        // The rate is taken from the first coding row, or 0 when the invoice has none. The loop
        // below starts with First again, so moving the cursor here costs nothing.
        head.Currencyrate = cdsRader.IsEmpty() ? 0 : Round(cdsRader.FieldByName(QStringLiteral("exchangerate")).AsFloat(), 4);
    }

    for (cdsRader.First(); !cdsRader.Eof(); cdsRader.Next()) {
        TMamutLine& line = trans->NewLine();
        line.AccId = text(cdsRader, "konto");
        // The rows keep the sign they are stored with; only the supplier and VAT lines are turned
        // by sign.
        line.Saldo = Round(cdsRader.FieldByName(QStringLiteral("valutabelopp")).AsFloat(), 2);
        line.Data57 = IsNoVatAccount(line.AccId) ? 1 : 0;
        line.DescMain = QStringLiteral("%1 (%2)").arg(text(cdsRader, "info")).arg(systemNr);
        // A blank object leaves Data14 or Data15 unset rather than 0, so no object number is sent
        // for it.
        if (!text(cdsRader, "objekt1").trimmed().isEmpty())
            line.Data14 = objectNumber(text(cdsRader, "objekt1"), "objekt1", systemNr);
        if (!text(cdsRader, "objekt2").trimmed().isEmpty())
            line.Data15 = objectNumber(text(cdsRader, "objekt2"), "objekt2", systemNr);
    }

    const double moms = cdsFaktura.FieldByName(QStringLiteral("moms")).AsFloat();
    // Tested after rounding, so VAT below half an öre, such as 0.004, makes no line.
    if (Round(moms, 2) != 0) {
        TMamutLine& vat = trans->NewLine();
        vat.AccId = vatAccount;
        // The VAT is converted at the invoice's rate and rounded to four decimals, then two: 25.00
        // at 11.2345 is 280.8625 and becomes 280.86. With -sign it is positive on an ordinary
        // invoice, opposite to the supplier line.
        vat.Saldo = Round(Round(moms * cdsFaktura.FieldByName(QStringLiteral("valutakurs")).AsFloat(), 4), 2) * -sign;
        vat.Data57 = 0;
        vat.DescMain = QStringLiteral("Ingående moms (%1)").arg(systemNr);
    }

    if (trans->Save(-1) != 1)
        throw EmyException(QStringLiteral("Kunde inte spara faktura med löpnr %1 till Mamut").arg(systemNr));
    // Read only after Save has reported success, and kept as text since it is both the return
    // value and part of the warning below.
    const QString result = QString::number(trans->Transid());

    // The supplier's bank account on the new transaction. The invoice is booked by now: a failure
    // here must not make the caller book it again, so it is reported and the id still returned.
    try {
        QSqlQuery trq = FMamutData->Prepare(sql::qTrans);
        trq.bindValue(QStringLiteral(":Transid"), trans->Transid());
        trq.bindValue(QStringLiteral(":JournalType"), 2);
        TMamutData::Exec(trq);
        const int mainId = trq.next() ? trq.value(0).toInt() : 0;
        QSqlQuery konto = FMamutData->Prepare(sql::qGetKonto);
        konto.bindValue(QStringLiteral(":LevNr"), supplierNr);
        TMamutData::Exec(konto);
        const int bank = konto.next() ? konto.value(0).toInt() : 0;
        // 0 means that no bank account was found for the supplier, and the transaction is then
        // left as it was booked.
        if (bank > 0) {
            QSqlQuery update = FMamutData->Prepare(sql::qBankKonto);
            update.bindValue(QStringLiteral(":KontoNr"), bank);
            update.bindValue(QStringLiteral(":MainId"), mainId);
            TMamutData::Exec(update);
        }
    } catch (const std::exception& e) {
        const QString message = QStringLiteral("Faktura med löpnr %1 är överförd till Mamut (transaktion %2), men leverantörens "
                                               "bankkonto kunde inte sättas på transaktionen:\r\n%3")
                                    .arg(systemNr)
                                    .arg(result, QString::fromUtf8(e.what()));
        diag::warning(message);
        shared::MessageDlg(message, shared::mtWarning, {shared::mbOK}, 0);
    }
    return result;
}

// Fills the invoice with the document number, due date, reference and status of its transaction.
// When Mamut has no such transaction, nothing is changed after the base step, so the caller sees
// the invoice as it was.
void TErpMamut::GetInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader)
{
    TErpSys::GetInvoice(cdsFaktura, cdsRader);
    copySettings();
    Disconnect disconnect{*FMamutData};
    // Declared after the guard so that it is destroyed before the connection closes; its columns
    // are read below while the connection is still open.
    QSqlQuery found;
    const QString transid = FindTransaction(cdsFaktura, &found);
    if (transid.isEmpty())
        return;
    data::EditIfBrowse(cdsFaktura);
    cdsFaktura.FieldByName(QStringLiteral("doknr")).SetAsString(transid);
    cdsFaktura.FieldByName(QStringLiteral("duedatum")).SetAsDateTime(found.value(QStringLiteral("DUEDATE")).toDateTime());
    const QVariant purchase = found.value(QStringLiteral("purchaseid"));
    cdsFaktura.FieldByName(QStringLiteral("refnr")).SetAsString(purchase.isNull() ? QString() : purchase.toString());
    cdsFaktura.FieldByName(QStringLiteral("status")).SetAsString(QStringLiteral("psUpdated"));
    cdsFaktura.Post();
}

// ============================================================ registration

data::TErpConnectorKind MamutConnectorKind()
{
    data::TErpConnectorKind kind;
    // The object is created with new and passes to the caller, which has to delete it.
    kind.Create = [](data::TvbnData& data) -> TErpSys* { return new TErpMamut(data); };
    kind.Configure = [](TErpSys& connector, data::TvbnData&, data::TvbDefault& settings) {
        // The cast is unchecked, so Configure may only be given a connector that Create of this
        // same entry has made.
        auto& mamut = static_cast<TErpMamut&>(connector);
        mamut.ServerNamn = settings.GetDefault(QString(), Group, QStringLiteral("servername"), QString());
        mamut.Instans = settings.GetDefault(QString(), Group, QStringLiteral("instans"), QString());
        // The default "1" applies when the setting is absent. Text that is not a number becomes 0
        // through toInt, without any error.
        mamut.CompanyNr = settings.GetDefault(QString(), Group, QStringLiteral("companyno"), QStringLiteral("1")).trimmed().toInt();
        mamut.SystemDb = settings.GetDefault(QString(), Group, QStringLiteral("systemdatabase"), QStringLiteral("1")).trimmed().toInt();
        // Goes through SetWinSec rather than the field so that both copies of the flag are set.
        mamut.SetWinSec(isJ(settings.GetDefault(QString(), Group, QStringLiteral("winsecure"), QStringLiteral("J"))));
    };
    return kind;
}

} // namespace norvika::erp::mamut
