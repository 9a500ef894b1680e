/*
 * Connects the program to Visma Compact: it merges the accounting program's registers into
 * Norvika's own datasets and writes supplier invoices to its ledger. The operations share one
 * binding, FCompact, which OpenBinding opens and which is closed again when the operation ends.
 * Opening runs CompactBeforeOpen, which supplies path and company, and then CompactAfterOpen,
 * which fetches the object labels. Accounts, objects and suppliers are read from mirror tables and
 * merged by key, while currencies come from a settings file. GetAPIPath must have found the
 * program, and a company number is needed unless a database path is configured.
 */
#include "ErpCompact.h"

#include "CompactDokForm.h"
#include "XorCompact.h"
#include "XorCompactTable.h"

#include "ErpImport.h"
#include "LookupCache.h"
#include "Msgdlg.h"
#include "appserver/UnitOfWork.h"
#include "core/Settings.h"
#include "db/DbError.h"
#include "vbDefault.h"
#include "vbFunc.h"
#include "visma/SPCSAdk.h"
#include "log/DiagnosticLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <cmath>

namespace norvika::erp::compact {

using shared::EmyException;
using shared::IsBlank;
using shared::TrimBlanks;

namespace {

const QString Group = QStringLiteral("compact");

// An empty path stays empty: with a slash added, "no folder known" would turn into the root folder
// and pass the later tests for empty.
QString withDelimiter(QString path)
{
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

QString text(const db::ClientDataSet& ds, const char* name)
{
    return ds.FieldByName(QString::fromLatin1(name)).AsString();
}

// Rounds to two decimals with halves away from zero, so a credit mirrors its invoice: 0.125 gives
// 0.13 and -0.125 gives -0.13.
double Round2(double value)
{
    return std::round(value * 100.0) / 100.0;
}

// Walks the mirror from its first record in its sort order.
void walk(TXorCompactTable& t, const std::function<void(db::ClientDataSet&)>& body)
{
    // A negative code ends the walk just as xorPastEnd does. The body cannot stop it: a return
    // inside the body only moves on to the next record.
    for (int rc = t.RecordFirst(); rc >= 0 && rc != xorPastEnd; rc = t.RecordNext())
        body(t.DataSet());
}

// One question for the whole process, shared by every connector. It is created at first use and
// handed out by reference, so SetDokQuestion can replace it.
TErpCompact::TDokQuestion& dokQuestion()
{
    static TErpCompact::TDokQuestion question = [](bool& dontAsk) { return TCompactDokForm::Ask(dontAsk); };
    return question;
}

// The values of section [Currency] of XClient.ini, read as the Windows program's file: lines of
// key=value in Windows-1252, any case of the section's name.
QList<QPair<QString, QString>> currencySection(const QString& file)
{
    // Pairs keep the file's order and repeated keys; a file that cannot be opened gives an empty
    // list.
    QList<QPair<QString, QString>> values;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return values;
    bool inSection = false;
    const QStringList lines = shared::FromWindows1252(f.readAll()).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inSection = line.compare(QLatin1String("[Currency]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        // A key needs at least one character, so "=5" is dropped along with lines starting with a
        // semicolon. The value is everything after the first equals sign, including later ones.
        const qsizetype at = line.indexOf(QLatin1Char('='));
        if (inSection && at > 0 && !line.startsWith(QLatin1Char(';')))
            values.append({line.left(at), line.mid(at + 1)});
    }
    return values;
}

// Closes the binding on every way out of one operation.
struct Closing {
    TXorCompact& compact;
    // Runs on exceptions and early returns too. Declare it before OpenBinding is called, so that a
    // half-finished opening is also closed.
    ~Closing() { compact.Close(); }
};

} // namespace

// An empty function restores the real dialog, so the stored question can be called without testing
// it first.
void TErpCompact::SetDokQuestion(TDokQuestion question)
{
    dokQuestion() = question ? std::move(question) : [](bool& dontAsk) { return TCompactDokForm::Ask(dontAsk); };
}

// ============================================================ life

TErpCompact::TErpCompact(data::TvbnData& AOwner)
    : TErpSys(AOwner)
    , FCompact(std::make_unique<TXorCompact>())
{
    Caption = QStringLiteral("Compact");
    FErpInfo.Name = QStringLiteral("Visma Compact");
    FErpInfo.ShortName = Caption;
    ErpType = erptCompact;
    Objekt1 = TObjektData{QString(), otProjekt};
    Objekt2 = TObjektData{QString(), otResEnhet};
    // Stands outside the try below, so a refused program version leaves the constructor as an
    // exception, whereas a failed opening only leaves the connector inactive.
    FAPIPath = GetAPIPath();
    try {
        // With no configured database path and FCompanyNr still blank, CompactBeforeOpen aborts
        // here and FActive stays false. Configure sets the number and opens again later.
        SetActive(true);
    } catch (...) {
        FActive = false;
    }
    // The opening above only tests the company; the binding is opened anew for each operation.
    FCompact->Close();
}

TErpCompact::~TErpCompact() = default;

// Returns the program folder and settles FDatabasPath and FAlternativDatabas on the way. A found
// folder is kept in FAPIPath and later calls return it at once; an empty result is not kept, so
// the next call searches again. Norvika's own settings come first, the user's before the common
// ones, then those of the accounting program.
QString TErpCompact::GetAPIPath()
{
    if (!FAPIPath.isEmpty())
        return FAPIPath;
    const QString user = Data().UserInformation.UserId;
    QString program = Data().GetUserDefaultText(user, Group, QStringLiteral("prgmpath"), QString());
    if (IsBlank(program))
        program = Data().GetUserDefaultText(QString(), Group, QStringLiteral("prgmpath"), QString());
    FDatabasPath = Data().GetUserDefaultText(user, Group, QStringLiteral("databaspath"), QString());
    if (IsBlank(FDatabasPath))
        FDatabasPath = Data().GetUserDefaultText(QString(), Group, QStringLiteral("databaspath"), QString());
    // Taken before the installation's settings can fill FDatabasPath, so it is non-empty only when
    // the path was set in Norvika. CompactBeforeOpen and ImportValuta rely on that difference.
    FAlternativDatabas = TrimBlanks(FDatabasPath);

    // The installation's own settings, where the accounting program keeps them.
    QString key = QStringLiteral("Visma Spcs");
    QString section = QStringLiteral("Visma Compact");
    // The Program value decides which key is used for both program and database; the older names
    // are tried only when it is blank.
    if (IsBlank(CompactSetting(TCompactStore::Machine, key + QLatin1Char('/') + section, QStringLiteral("Program")))) {
        key = QStringLiteral("Visma Xor");
        section = QStringLiteral("Visma Compact 5");
    }
    const auto machine = [&](const QString& sec, const char* name) {
        return CompactSetting(TCompactStore::Machine, key + QLatin1Char('/') + sec, QString::fromLatin1(name)).trimmed();
    };
    if (IsBlank(program))
        program = machine(section, "Program");
    if (IsBlank(FDatabasPath))
        FDatabasPath = machine(section, "Database");
    // Last resort, still under the key chosen above. Each value is filled on its own, so program
    // and database may come from different sections.
    if (IsBlank(program))
        program = machine(QStringLiteral("XOR Compact 5"), "Program");
    if (IsBlank(FDatabasPath))
        FDatabasPath = machine(QStringLiteral("XOR Compact 5"), "Database");
    const QString userDatabase =
        CompactSetting(TCompactStore::User, QStringLiteral("Visma Spcs/Visma Compact"), QStringLiteral("Database")).trimmed();
    // The user's own database setting wins over everything found so far in FDatabasPath, but
    // leaves FAlternativDatabas as it was.
    if (!userDatabase.isEmpty())
        FDatabasPath = userDatabase;

    program = withDelimiter(TrimBlanks(program));
    const QString library = FindXorLibrary(program);
    // No program folder or no library in it is not an error: the caller gets an empty path and the
    // connector stays unusable without a message.
    if (program.isEmpty() || library.isEmpty())
        return {};
    FDatabasPath = withDelimiter(TrimBlanks(FDatabasPath));

    const QString version = XorFileVersionText(library);
    const QStringList parts = version.split(QLatin1Char('.'));
    // A version needs at least major and minor number, since both are compared below: "5.0" is
    // refused, "5.1" and "6.0" pass.
    if (version.isEmpty() || parts.size() < 2)
        throw EmyException(QStringLiteral("Kan inte läsa ") + program + QStringLiteral("XorBase5.dll"));
    // Compared as text, as the program always has: "10" passes, "7" does not.
    if (parts[0] > QLatin1String("6") || (parts[0] == QLatin1String("5") && parts[1] < QLatin1String("1")))
        throw EmyException(QStringLiteral("VEBRO Norvika fungerar inte med version %1 av Visma Compact").arg(version));
    FAPIPath = program;
    return FAPIPath;
}

// Runs inside FCompact->Open(). A configured database path is enough by itself, and "xxx" then
// stands in the company number. Without such a path a company number is required.
void TErpCompact::CompactBeforeOpen(TXorCompact& Sender)
{
    Sender.ProgramPath = FAPIPath;
    if (!FAlternativDatabas.isEmpty()) {
        Sender.DatabasePath = FAlternativDatabas;
        FCompanyNr = QStringLiteral("xxx");
    } else if (IsBlank(FCompanyNr)) {
        // Set before the abort so that SaveInvoice can tell "no company chosen" from other
        // openings that returned false; OpenBinding clears it before each attempt.
        FAborted = true;
        db::Abort();
    }
    Sender.ClientNo = FCompanyNr;
}

void TErpCompact::CompactAfterOpen(TXorCompact& Sender)
{
    // Tells that an opening has succeeded, not that the binding is open at this moment, since the
    // operations close it after use. The labels can be read only now, because GetText needs the
    // open company.
    FActive = true;
    Objekt1.Name = Sender.GetText(116);
    Objekt2.Name = Sender.GetText(117);
}

// Returns true when the binding is open, whether newly or from before. An abort becomes false,
// while other exceptions pass on to the caller. The caller closes the binding, usually through a
// Closing declared just before the call.
bool TErpCompact::OpenBinding()
{
    FCompact->BeforeOpen = [this](TXorCompact& s) { CompactBeforeOpen(s); };
    FCompact->AfterOpen = [this](TXorCompact& s) { CompactAfterOpen(s); };
    if (FCompact->Active())
        return true;
    // Clears what an earlier failed attempt may have left before a new opening is tried.
    FCompact->Close();
    FAborted = false;
    try {
        // False: the user was shown why the library could not be loaded.
        return FCompact->Open();
    } catch (const db::AbortError&) {
        return false;
    }
}

// Adds a new table to the binding's list on each call and opens it in the given order. The list
// holds the table, so callers free nothing; they need an open binding first and should not use the
// reference after closing it.
TXorCompactTable& TErpCompact::Mirror(int Table, int SortOrder)
{
    TXorCompactTable& t = FCompact->Tables().Add();
    t.Table = TXorTables(Table);
    t.SortOrder = SortOrder;
    t.OpenTable();
    return t;
}

bool TErpCompact::GetActive()
{
    return FActive;
}

void TErpCompact::SetActive(bool Aktiv)
{
    TErpSys::SetActive(Aktiv);
    if (Aktiv)
        OpenBinding();
    else
        FCompact->Close();
}

// Opens the company just to let CompactAfterOpen fetch the object labels, then closes it. A
// failure is only logged, so the labels keep their former values and start-up goes on.
void TErpCompact::InitProperities()
{
    try {
        OpenBinding();
    } catch (...) {
        diag::caught(QStringLiteral("Visma Compacts egenskaper kunde inte läsas"));
    }
    FCompact->Close();
}

// ============================================================ properties

QString TErpCompact::GetProperty(const QString& Id, QStringList* Params)
{
    // Names are compared in lower case, so "PrgmPath" and "prgmpath" are the same property; an
    // unknown one throws.
    const QString id = Id.toLower();
    if (id == QLatin1String("prgmpath"))
        return FAPIPath;
    if (id == QLatin1String("companyname"))
        return GetCompanyName(Params && !Params->isEmpty() ? Params->first() : QString());
    if (id == QLatin1String("companynummer"))
        return FCompanyNr;
    throw EmyException(QStringLiteral("Visma Compact känner inte till egenskapen %1").arg(Id));
}

void TErpCompact::SetProperty(const QString& Id, const QString& Value)
{
    const QString id = Id.toLower();
    if (id == QLatin1String("companynummer")) {
        FCompanyNr = Value;
    } else if (id == QLatin1String("renewpath")) {
        // Must be emptied first, otherwise GetAPIPath would return the remembered folder without
        // reading the settings again.
        FAPIPath.clear();
        FAPIPath = GetAPIPath();
    } else {
        throw EmyException(QStringLiteral("Visma Compact känner inte till egenskapen %1").arg(Id));
    }
}

// Lists companies without opening one, hence the closing first and the program path set by hand,
// which CompactBeforeOpen does otherwise. With no program found the list is emptied and the count
// is 0.
int TErpCompact::GetCompanies(QStringList& Lista)
{
    FCompact->Close();
    FCompact->ProgramPath = GetAPIPath();
    if (FCompact->ProgramPath.isEmpty()) {
        Lista.clear();
        return 0;
    }
    return FCompact->GetCompanies(Lista);
}

QString TErpCompact::GetCompanyName(const QString& nr)
{
    QStringList list;
    GetCompanies(list);
    // Each line is number, tab, name: for "001", tab, "Firma" and nr "001" the result is "Firma".
    // The number must match exactly, and a tab inside the name is kept.
    for (const QString& line : list)
        if (line.section(QLatin1Char('\t'), 0, 0) == nr)
            return line.section(QLatin1Char('\t'), 1);
    return {};
}

bool TErpCompact::IsNewAPI()
{
    Closing closing{*FCompact};
    if (!OpenBinding())
        return false;
    return FCompact->AddSupplierInvoiceExists();
}

// ============================================================ imports

void TErpCompact::ImportYear()
{
    TErpSys::ImportYear();
    // Supplies the year "A" to which ImportKonto ties each account.
    ImportSingleYear();
}

void TErpCompact::ImportKonto()
{
    TErpSys::ImportKonto();
    Closing closing{*FCompact};
    if (!OpenBinding())
        return;
    db::ClientDataSet& ds = Data().cdsKonto;
    server::UnitOfWork work(Data().sqlcDataSnap.methods());
    OpenFresh open(ds);
    // Accounts are matched on year and number. EditOrAppend answers false when it had to add a
    // record, and only then are the key fields filled; an existing account just gets its name
    // renewed.
    MergeIndex index(ds, {QStringLiteral("YEARID"), QStringLiteral("NUMMER")});
    walk(Mirror(TBLXACCOUNT, 1), [&](db::ClientDataSet& r) {
        const QString number = TrimBlanks(text(r, "ACCNO"));
        if (number.isEmpty())
            return;
        if (!index.EditOrAppend({QStringLiteral("A"), number})) {
            ds.FieldByName(QStringLiteral("YEARID")).SetAsString(QStringLiteral("A"));
            ds.FieldByName(QStringLiteral("NUMMER")).SetAsString(number);
        }
        ds.FieldByName(QStringLiteral("BENAMNING")).SetAsString(text(r, "ACCNAME"));
        index.Post();
    });
    // The walk changes only the dataset; the changes are sent here in one go and become final with
    // the commit.
    work.apply(ds, QStringLiteral("kontona"));
    work.commit();
}

void TErpCompact::ImportProjekt()
{
    TErpSys::ImportProjekt();
    Closing closing{*FCompact};
    if (!OpenBinding())
        return;
    // The unit of work has to begin before SetObjektAktiv, which needs an open transaction.
    server::UnitOfWork work(Data().sqlcDataSnap.methods());
    SetObjektAktiv(otProjekt);
    // Both kinds are cleared because the one walk below covers both. Objects it does not reach, or
    // skips as ended, stay inactive; the others get "J" back. The dataset is opened after this, so
    // that it reads the cleared flags; with an old "J" still in it, setting "J" again could look
    // like no change.
    SetObjektAktiv(otResEnhet);
    db::ClientDataSet& ds = Data().cdsObjekt;
    OpenFresh open(ds);
    MergeIndex index(ds, {QStringLiteral("TYP"), QStringLiteral("NUMMER")}, {}, true);
    const QDate today = QDate::currentDate();
    walk(Mirror(TBLXOBJECT, 1), [&](db::ClientDataSet& r) {
        // An end date before 1980 is none.
        const QDate end = r.FieldByName(QStringLiteral("OBJEND")).AsDateTime().date();
        // An object that ends today is still active; one that ended yesterday is skipped.
        if (end.isValid() && end >= QDate(1980, 1, 1) && end < today)
            return;
        // Shifts Compact's numbering to TObjektTyp: 0 becomes 1 (otProjekt) and 1 becomes 2
        // (otResEnhet).
        const int kind = r.FieldByName(QStringLiteral("OBJTYPE")).AsInteger() + 1;
        const QString number = text(r, "OBJNO");
        if (!index.EditOrAppend({QString::number(kind), number})) {
            ds.FieldByName(QStringLiteral("YEARID")).SetAsString(QStringLiteral("."));
            ds.FieldByName(QStringLiteral("TYP")).SetAsInteger(kind);
            ds.FieldByName(QStringLiteral("NUMMER")).SetAsString(number);
        }
        ds.FieldByName(QStringLiteral("BENAMNING")).SetAsString(text(r, "OBJNAME"));
        ds.FieldByName(QStringLiteral("AKTIV")).SetAsString(QStringLiteral("J"));
        index.Post();
    });
    work.apply(ds, QStringLiteral("objekten"));
    work.commit();
}

void TErpCompact::ImportResEnhet()
{
    // The objects of the second kind come with ImportProjekt.
    TErpSys::ImportResEnhet();
}

void TErpCompact::ImportBetVillkor()
{
    TErpSys::ImportBetVillkor();
    Closing closing{*FCompact};
    if (!OpenBinding())
        return;
    db::ClientDataSet& ds = Data().cdsBetVillkor;
    server::UnitOfWork work(Data().sqlcDataSnap.methods());
    OpenFresh open(ds);
    MergeIndex index(ds, {QStringLiteral("BETVILLK")}, {}, true);
    // The ten terms lie in consecutive program texts, and the code is the distance from the first:
    // text 421 becomes "0", text 423 "2", text 430 "9". A blank text is passed over without moving
    // the codes of those after it.
    for (int textNo = 421; textNo <= 430; ++textNo) {
        const QString term = FCompact->GetText(textNo);
        if (IsBlank(term))
            continue;
        const QString code = QString::number(textNo - 421);
        if (!index.EditOrAppend({code}))
            ds.FieldByName(QStringLiteral("BETVILLK")).SetAsString(code);
        // "30 dagar netto" is 30 days; a text that begins otherwise is 0.
        const QString lead = term.trimmed();
        qsizetype digits = 0;
        while (digits < lead.size() && lead[digits].isDigit())
            ++digits;
        // With no leading digits the text is empty and toInt() gives 0.
        ds.FieldByName(QStringLiteral("DAGAR")).SetAsInteger(lead.left(digits).toInt());
        ds.FieldByName(QStringLiteral("TEXT")).SetAsString(term);
        index.Post();
    }
    work.apply(ds, QStringLiteral("betalningsvillkoren"));
    work.commit();
}

void TErpCompact::ImportLev()
{
    TErpSys::ImportLev();
    // Comes before this method opens the binding: ImportBetVillkor closes it when done, which
    // would end a walk already under way. It also puts the terms in place before suppliers refer
    // to them.
    ImportBetVillkor();
    Closing closing{*FCompact};
    if (!OpenBinding())
        return;

    db::ClientDataSet& ds = Data().cdsLev;
    // A filter on the supplier dataset could hide existing suppliers, and the merge would then add
    // them a second time.
    Unfiltered unfiltered(ds);
    server::UnitOfWork work(Data().sqlcDataSnap.methods());
    ds.Close();
    ds.Open();

    QStringList tooLong;
    MergeIndex index(ds, {QStringLiteral("LEVNR")});
    walk(Mirror(TBLXPERSON, 1), [&](db::ClientDataSet& r) {
        // The register holds other persons too; type 2 marks the suppliers.
        if (r.FieldByName(QStringLiteral("TYPE")).AsInteger() != 2)
            return;
        const QString number = TrimBlanks(text(r, "ID")).toUpper();
        if (number.isEmpty())
            return;
        // Sixteen characters pass, seventeen do not. Such suppliers are collected for the message
        // at the end while the rest are still imported.
        if (number.size() >= 17) {
            tooLong << QStringLiteral("%1 - %2").arg(number, text(r, "PNAME"));
            return;
        }
        if (!index.EditOrAppend({number}))
            ds.FieldByName(QStringLiteral("LEVNR")).SetAsString(number);
        const auto set = [&](const char* field, const QString& value) {
            ds.FieldByName(QString::fromLatin1(field)).SetAsString(value);
        };
        set("NAMN", text(r, "PNAME"));
        set("ADRESS1", text(r, "ADR1"));
        set("ADRESS2", text(r, "ADR2"));
        set("ADRESS3", text(r, "ADR3"));
        set("POSTNR", QString());
        set("ORT", text(r, "ADR3"));
        set("LAND", text(r, "ADR4"));
        // With currencies off the field is left alone, so an existing supplier keeps the currency
        // it has.
        if (UseValuta)
            set("VALUTA", text(r, "CURRENCY"));
        // A missing value must become blank and not "0", because "0" is a real code: the first
        // term of ImportBetVillkor.
        const db::Field& credit = r.FieldByName(QStringLiteral("CREDIT"));
        set("BETVILLK", credit.IsNull() ? QString() : credit.AsString());
        set("KONTO", text(r, "ACC1"));
        set("BANKGIRO", text(r, "BANKGIRO"));
        set("PLUSGIRO", text(r, "PLUSGIRO"));
        set("ORGNR", text(r, "ORGNO"));
        set("VATNO", text(r, "VATREG").toUpper());
        index.Post();
    });
    work.apply(ds, QStringLiteral("leverantörerna"));
    work.commit();
    // Shown after the commit, so the transaction is not held open while the user reads.
    if (!tooLong.isEmpty())
        shared::MessageDlg(QStringLiteral("Följande leverantörer har ett ID som är längre än 16 tkn och kan inte läsas in och "
                                          "kommer inte att kunna använads från VEBRO Norvika.\r\nLägg upp leverantörerna med ett "
                                          "ID som är max16 tecken långt!\r\n\r\n")
                               + tooLong.join(QStringLiteral("\r\n")),
                           shared::mtConfirmation, shared::TMsgDlgButtons{shared::mbOK}, 0);
}

// Needs no binding: the rates are read from XClient.ini, not through the library. An installation
// setting names the folder if present; otherwise it is derived from the database path.
void TErpCompact::ImportValuta()
{
    // Begun before the base call, which may add SEK. For the same reason the early returns below
    // commit first.
    server::UnitOfWork work(Data().sqlcDataSnap.methods());
    TErpSys::ImportValuta();
    if (!UseValuta) {
        work.commit();
        return;
    }
    QString folder = platform::installationIni()->value(QStringLiteral("erpcompact/xclient")).toString().trimmed();
    if (folder.isEmpty()) {
        if (FAlternativDatabas.isEmpty()) {
            folder = FDatabasPath;
        } else {
            folder = withDelimiter(FAlternativDatabas);
            // The file is looked for beside the configured company first, and only when it is
            // missing there does the search move up.
            if (visma::FindFileNoCase(folder, QStringLiteral("XClient.ini")).isEmpty()) {
                // Two levels up: /compact/Företag/001/ gives /compact/.
                QDir up(folder);
                up.cdUp();
                up.cdUp();
                folder = withDelimiter(up.path());
            }
        }
    }
    folder = withDelimiter(folder);
    const QString file = visma::FindFileNoCase(folder, QStringLiteral("XClient.ini"));
    if (file.isEmpty()) {
        work.commit();
        shared::ShowError(QStringLiteral("Kan inte läsa valutakurser!\r\n\r\nFilen %1 finns inte!").arg(folder + QStringLiteral("XClient.ini")));
        return;
    }

    db::ClientDataSet& ds = Data().cdsValuta;
    OpenFresh open(ds);
    MergeIndex index(ds, {QStringLiteral("KOD")}, {}, true);
    const QLocale locale;
    QStringList notNumbers;
    for (const auto& [name, value] : currencySection(file)) {
        const QString code = name.toUpper().trimmed();
        const QStringList parts = value.split(QLatin1Char(';'));
        // The value needs at least three parts separated by semicolons; the second is the selling
        // rate and the third the buying rate. Keys that are not three characters long are no
        // currency codes and are skipped silently.
        if (parts.size() < 3 || code.size() != 3)
            continue;
        bool sellOk = false, buyOk = false;
        // Read in the program's default locale: under a Swedish one "10,50" is 10.5. If either
        // rate fails, the currency is named in the final message and its old rates stay.
        const double sell = locale.toDouble(parts[1], &sellOk);
        const double buy = locale.toDouble(parts[2], &buyOk);
        if (!sellOk || !buyOk) {
            notNumbers << code;
            continue;
        }
        if (!index.EditOrAppend({code})) {
            ds.FieldByName(QStringLiteral("KOD")).SetAsString(code);
            // Only a new currency gets the unit 1; an existing one keeps its own.
            ds.FieldByName(QStringLiteral("ENHET")).SetAsInteger(1);
        }
        ds.FieldByName(QStringLiteral("BUY")).SetAsFloat(buy);
        ds.FieldByName(QStringLiteral("SELL")).SetAsFloat(sell);
        index.Post();
    }
    work.apply(ds, QStringLiteral("valutorna"));
    work.commit();
    if (!notNumbers.isEmpty())
        shared::MessageDlg(QStringLiteral("Kursen för %1 i %2 är inget tal och lästes inte in.")
                               .arg(notNumbers.join(QStringLiteral(", ")), QDir::toNativeSeparators(file)),
                           shared::mtWarning, shared::TMsgDlgButtons{shared::mbOK}, 0);
}

// ============================================================ transfer

int TErpCompact::FindBooked(const QString& Supplier, const QString& InvoiceNo, int SystemNr, const QDate& Date, double Amount)
{
    // Visma Compact keeps the reference only of an entry written again after it was added (one in
    // a foreign currency); an entry in SEK is recognised by its date and amount instead.
    const QString prefix = QString::number(SystemNr) + QLatin1Char('/');
    int found = 0;
    TXorCompactTable& t = Mirror(TBLXLEDGER, 7);
    walk(t, [&](db::ClientDataSet& r) {
        // Testing found first keeps the first match, since the walk runs on to the end.
        if (found || r.FieldByName(QStringLiteral("PERSTYPE")).AsInteger() != 2
            || text(r, "PERSNO").trimmed().compare(Supplier.trimmed(), Qt::CaseInsensitive) != 0
            || text(r, "IVNO").trimmed() != InvoiceNo.trimmed())
            return;
        const QString reference = text(r, "REFERENCE").trimmed();
        const bool same = reference.isEmpty()
            ? r.FieldByName(QStringLiteral("LEDDATE")).AsDateTime().date() == Date
                  && Round2(r.FieldByName(QStringLiteral("AMOUNT")).AsFloat()) == Round2(Amount)
            : reference.startsWith(prefix);
        if (same)
            found = r.FieldByName(QStringLiteral("LEDNO")).AsInteger();
    });
    return found;
}

// Writes the invoice as a ledger entry and returns its number. The order matters: settle the
// document question, look for an earlier booking, write head and rows, then reopen the company and
// check that the entry is there. Refusals before the write leave the ledger untouched.
QString TErpCompact::SaveInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader, db::ClientDataSet*)
{
    TErpSys::SaveInvoice(cdsFaktura, cdsRader, nullptr);
    Closing closing{*FCompact};
    if (!OpenBinding()) {
        if (FAborted)
            throw EmyException(QStringLiteral("Fakturan kan inte överföras: inget företag i Visma Compact är valt för det här "
                                              "företaget.\r\n\r\nVälj företaget under Inställningar, sidan ERP."));
        // Here the user has already been told why the opening failed, so the transfer stops
        // without a second message.
        db::Abort();
    }

    // Starts from the installation's switch and is turned off only by an explicit "0" in
    // StoreDocuments; a missing setting counts as archiving.
    bool stored = DoCreateVbsfFile;
    walk(Mirror(TBLXSETTING, 1), [&](db::ClientDataSet& r) {
        if (text(r, "ID").compare(QLatin1String("StoreDocuments"), Qt::CaseInsensitive) == 0
            && text(r, "VALUE").trimmed() == QLatin1String("0"))
            stored = false;
    });
    // Asked only when a link file is wanted but Compact would not keep it, and nobody has ticked
    // "Fråga inte igen". "Nej" stops before anything is written; the tick is stored only after
    // "Ja", for all users.
    if (DoCreateVbsfFile && !stored
        && Data().GetUserDefault(QString(), Group, QStringLiteral("frågadok"), QStringLiteral("J")).compare(QLatin1String("J"), Qt::CaseInsensitive) == 0) {
        bool dontAsk = false;
        if (!dokQuestion()(dontAsk))
            db::Abort();
        if (dontAsk)
            Data().SaveUserDefault(QString(), Group, QStringLiteral("frågadok"), QStringLiteral("N"));
    }

    const int systemNr = cdsFaktura.FieldByName(QStringLiteral("systemnr")).AsInteger();
    const QString supplier = text(cdsFaktura, "id");
    const QString invoiceNo = text(cdsFaktura, "levfaktnr");
    // A credit turns the amounts negative. With currency on, 100 and VAT 20 at rate 11.5 give
    // belopp -100, moms -20, amount -1150 and vat -230. With currency off the rate is 1 and the
    // amounts are used unrounded.
    const double sign = text(cdsFaktura, "kredit").compare(QLatin1String("J"), Qt::CaseInsensitive) == 0 ? -1 : 1;
    const double belopp = cdsFaktura.FieldByName(QStringLiteral("belopp")).AsFloat() * sign;
    const double moms = cdsFaktura.FieldByName(QStringLiteral("moms")).AsFloat() * sign;
    const double rate = UseValuta ? cdsFaktura.FieldByName(QStringLiteral("valutakurs")).AsFloat() : 1;
    const double amount = UseValuta ? Round2(belopp * rate) : belopp;
    const double vat = UseValuta ? Round2(moms * rate) : moms;
    const QDate date = cdsFaktura.FieldByName(QStringLiteral("datum")).AsDateTime().date();
    // Booked before (and the caller never learnt the number): that number, nothing written again.
    if (const int booked = FindBooked(supplier, invoiceNo, systemNr, date, amount))
        return QString::number(booked);

    TXorCompactTable& t = Mirror(TBLXLEDGER, 1);
    // The link file lives only while Visma Compact copies it, in a folder of its own.
    QTemporaryDir linkFolder;
    if (!linkFolder.isValid())
        throw EmyException(QStringLiteral("Kan inte skapa en tillfällig mapp för länkfilen!"));
    // CreateVbsvFile writes to this folder, so it must be set before the call below. The folder
    // disappears with linkFolder when the method ends.
    DocumentPath = withDelimiter(linkFolder.path());
    db::ClientDataSet& ds = t.DataSet();
    ds.Append();
    // Left blank when the documents are not archived; the entry is then made without a link file.
    if (stored)
        t.Document = CreateVbsvFile(QString(), systemNr);

    const auto set = [&](const char* name, const QVariant& value) { ds.FieldByName(QString::fromLatin1(name)).SetValue(value); };
    set("persno", supplier);
    set("ivno", invoiceNo);
    set("leddate", cdsFaktura.FieldByName(QStringLiteral("datum")).AsDateTime());
    set("ledduedate", cdsFaktura.FieldByName(QStringLiteral("duedatum")).AsDateTime());
    set("amount", amount);
    set("foramount", belopp);
    set("vat", vat);
    set("ledtype", sign < 0 ? 1 : 0);
    set("reference", QStringLiteral("%1/%2").arg(systemNr).arg(text(cdsFaktura, "levnamn")));
    set("rate", rate);
    if (UseValuta) {
        set("currency", text(cdsFaktura, "valuta"));
        set("fresidual", belopp);
        set("forvat", moms);
    }
    set("residual", amount);
    if (Data().Cache().FindLev(supplier)) {
        const int account = Data().Cache().LevData().FieldByName(QStringLiteral("KONTO")).AsString().trimmed().toInt();
        // A blank or non-numeric account reads as 0 and is left out, so vno stays unset.
        if (account != 0)
            set("vno", account);
    }
    // The head is posted before the rows are added to its child dataset.
    ds.Post();
    db::ClientDataSet& rows = t.ChildDataSet();
    for (cdsRader.First(); !cdsRader.Eof(); cdsRader.Next()) {
        rows.Append();
        rows.FieldByName(QStringLiteral("accno")).SetAsString(text(cdsRader, "konto"));
        rows.FieldByName(QStringLiteral("objno1")).SetAsString(text(cdsRader, "objekt1"));
        rows.FieldByName(QStringLiteral("objno2")).SetAsString(text(cdsRader, "objekt2"));
        rows.FieldByName(QStringLiteral("vramount")).SetAsFloat(cdsRader.FieldByName(QStringLiteral("valutabelopp")).AsFloat());
        rows.Post();
    }
    // Up to here only the mirror has been filled; this sends head and rows together, and the new
    // number is read from the mirror afterwards.
    t.RecordUpdate();
    const int number = ds.FieldByName(QStringLiteral("ledno")).AsInteger();
    if (!t.Document.isEmpty())
        QFile::remove(t.Document);

    // The check below should see what the ledger holds after a fresh opening, not what this
    // session remembers. The number was read before because the mirror belongs to the binding
    // being closed. If reopening fails, the caller gets no number though the entry may exist;
    // FindBooked is there to recognise it at the next attempt.
    FCompact->Close();
    if (!OpenBinding())
        db::Abort();
    if (number < 0)
        throw EmyException(QStringLiteral("Visma Compact rapporterade tillbaka nummer %1 som inte är ett giltigt dokumentnummer!"
                                          "\r\n\r\nKör \"Frisläpp företag\" i Visma Compact och försök igen!").arg(number));
    TXorCompactTable& check = Mirror(TBLXLEDGER, 7);
    // The 2 is the same supplier kind that FindBooked tests in PERSTYPE.
    if (!check.RecordFind(QVariantList{2, number}))
        throw EmyException(QStringLiteral("Faktura med dokumentnr %1 skapades i Visma Compact men vid kontroll finns den inte "
                                          "längre!\r\n\r\nKör \"Frisläpp företag\" i Visma Compact och försök igen!").arg(number));
    return QString::number(number);
}

void TErpCompact::GetInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader)
{
    // The base reads nothing, so both datasets stay as the caller passed them.
    TErpSys::GetInvoice(cdsFaktura, cdsRader);
}

// ============================================================ registration

data::TErpConnectorKind CompactConnectorKind()
{
    data::TErpConnectorKind kind;
    kind.Create = [](data::TvbnData& data) -> TErpSys* { return new TErpCompact(data); };
    kind.Configure = [](TErpSys& connector, data::TvbnData&, data::TvbDefault& settings) {
        auto& compact = static_cast<TErpCompact&>(connector);
        connector.AllUsers = true;
        QString number = settings.GetDefaultText(QString(), Group, QStringLiteral("nummer"), QString());
        // A number stored for the company applies to all users; otherwise the one in this user's
        // settings is taken and AllUsers turns false.
        if (IsBlank(number)) {
            number = platform::registry()->value(QStringLiteral("compact/nummer")).toString();
            connector.AllUsers = false;
        }
        // Without a number or an installed program no opening is tried; the labels saved at the
        // last successful set-up are shown instead, or the default words.
        if (IsBlank(number) || compact.APIPath().isEmpty()) {
            connector.Objekt1.Name = settings.GetDefaultText(QString(), Group, QStringLiteral("objekt1label"), QStringLiteral("Objekt 1"));
            connector.Objekt2.Name = settings.GetDefaultText(QString(), Group, QStringLiteral("objekt2label"), QStringLiteral("Objekt 2"));
            return;
        }
        // The number must be in place before SetActive, because CompactBeforeOpen aborts on a
        // blank one. SetActive leaves the binding open, and InitProperities closes it.
        connector.SetProperty(QStringLiteral("companynummer"), number);
        connector.SetActive(true);
        connector.InitProperities();
        // Saved for the branch above, so a computer without Visma Compact can still show the
        // company's own labels.
        settings.SaveDefaultText(QString(), Group, QStringLiteral("objekt1label"), connector.Objekt1.Name);
        settings.SaveDefaultText(QString(), Group, QStringLiteral("objekt2label"), connector.Objekt2.Name);
    };
    return kind;
}

} // namespace norvika::erp::compact
