/*
 * Copies registers from Visma Administration into the program's own database and writes the
 * integration menu that starts this program from there. An import calls its TErpSys base version,
 * opens a binding of its own with NewBinding, walks one library table, merges each record into a
 * client dataset through MergeIndex, and saves with apply and commit on a unit of work. The order
 * on the binding is fixed: table, open, sort order, then walk. Imports by booking year also set
 * the year code before opening, and find it with GetYearCode in the stored years. A separate
 * binding, ASpcsAdk, can be kept open for batches and is borrowed through UseBinding.
 */
#include "ErpAdmin.h"

#include "ErpImport.h"

#include "Msgdlg.h"
#include "SPCSMenu.h"
#include "vbDefault.h"
#include "vbFunc.h"

#include "appserver/UnitOfWork.h"
#include "core/Settings.h"
#include "db/ClientDataSet.h"
#include "log/DiagnosticLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>

namespace norvika::erp::visma {

using shared::EmyException;
using shared::TrimBlanks;

namespace {

QString text(const db::ClientDataSet& ds, const QString& name)
{
    return ds.FieldByName(name).AsString();
}

// The form in which codes are compared and mostly stored: " ab1 " becomes "AB1", so differences in
// case or padding do not create a second row.
QString key(const QString& value)
{
    return TrimBlanks(value).toUpper();
}

// Walks the open table from its first record: body gets each record read into scratch, which
// takes the table's fields.
void walk(TSPCSAdk& adk, db::ClientDataSet& scratch, const std::function<void()>& body, bool empty = true)
{
    // Closing drops the previous table's fields, so one scratch dataset can serve several tables
    // in turn. A return inside body leaves just the current record, and the walk goes on with the
    // next.
    scratch.Close();
    for (bool more = adk.First(); more && !adk.Eof(); more = adk.Next()) {
        // Without this the rows would pile up in scratch. On the first round scratch is still
        // closed, hence the test for Active.
        if (empty && scratch.Active())
            scratch.EmptyDataSet();
        adk.GetRecord(scratch);
        // Puts the cursor on the record just read, which matters when empty is false and earlier
        // rows are still there.
        scratch.Last();
        body();
    }
}

} // namespace

// ============================================================ life

TErpAdmin::TErpAdmin(data::TvbnData& AOwner)
    : TErpSys(AOwner)
{
    UseYear = true;
    ASpcsAdk = nullptr;
    Objekt1 = {QStringLiteral("Projekt"), otProjekt};
    Objekt2 = {QStringLiteral("Resenhet"), otResEnhet};
    Caption = QStringLiteral("Visma Admin");
    FErpInfo = {QStringLiteral("Visma Administration"), QStringLiteral("Visma Admin")};
    ErpType = erptAdmin;
    // Lets the window repaint during a long import, but holds back clicks and keys, so the user
    // cannot start another operation in the middle of this one. The handler may be replaced or
    // left empty; Pump tests for that.
    ProcessMessages = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
}

TErpAdmin::~TErpAdmin()
{
    delete ASpcsAdk;
}

void TErpAdmin::Pump()
{
    if (ProcessMessages)
        ProcessMessages();
}

// ============================================================ properties

QString TErpAdmin::GetProperty(const QString& Id, QStringList* Params)
{
    // Ids are compared in lower case, so callers may write "CompanyPath" or "companypath".
    const QString id = Id.toLower();
    if (id == u"apipath")
        return FAPIPath;
    if (id == u"companypath")
        return FCompanyPath;
    if (id == u"commonfiles")
        return FCommonFiles;
    if (id == u"defaultcompanypath")
        return FDefaultCompanyPath;
    // Needs the company's path as the first parameter. Without one the id falls through to the
    // error below.
    if (id == u"companyname" && Params && !Params->isEmpty())
        return GetCompanyName(Params->first());
    throw EmyException(QStringLiteral("Felaktig property Id i GetProperty erpAdmin"));
}

// Takes fewer ids than GetProperty: "defaultcompanypath" and "companyname" can be read but not
// set, and raise the error.
void TErpAdmin::SetProperty(const QString& Id, const QString& Value)
{
    const QString id = Id.toLower();
    if (id == u"apipath")
        FAPIPath = Value;
    else if (id == u"companypath")
        FCompanyPath = Value;
    else if (id == u"commonfiles")
        FCommonFiles = Value;
    else
        throw EmyException(QStringLiteral("Felaktig property Id i SetProperty erpAdmin"));
}

// ============================================================ binding

void TErpAdmin::OpenAdk(TSPCSAdk& Adk)
{
    // The company path has to be in place before the binding is activated and the company opened.
    Adk.CompanyPath = FCompanyPath;
    Adk.Activate();
    // Read back after activation, so that the property "apipath" afterwards shows the path the
    // binding has.
    FAPIPath = Adk.APIPath;
    Adk.OpenCompany();
    // Checked last, on a binding already open. When it raises, the unique_ptr in NewBinding
    // destroys the binding.
    if (!Adk.NewApi())
        throw EmyException(QStringLiteral("Programmet kräver Visma Administration 2013 eller senare!"));
}

std::unique_ptr<TSPCSAdk> TErpAdmin::NewBinding()
{
    auto adk = std::make_unique<TSPCSAdk>();
    OpenAdk(*adk);
    return adk;
}

// Gives an operation the batch binding when one is open, and otherwise opens one that lives as
// long as this object. Only the second kind is owned through m_own.
TErpAdmin::UseBinding::UseBinding(TErpAdmin& erp)
{
    if (erp.ASpcsAdk) {
        m_adk = erp.ASpcsAdk;
    } else {
        m_own = erp.NewBinding();
        m_adk = m_own.get();
    }
}

// The destructor body runs before the members are destroyed, so m_adk is still valid here also
// when it points to the binding owned by m_own.
TErpAdmin::UseBinding::~UseBinding()
{
    // The batch binding stays open, without the datasets this operation gave it.
    m_adk->Head = nullptr;
    m_adk->Rows = nullptr;
}

void TErpAdmin::CreateSPCSAdk()
{
    if (ASpcsAdk)
        return;
    // ASpcsAdk is set only once the company has been opened. If that raises, it stays null and a
    // later call can try again.
    auto adk = NewBinding();
    ASpcsAdk = adk.release();
}

void TErpAdmin::CloseAPI()
{
    delete ASpcsAdk;
    // Cleared so that the destructor does not delete the binding twice and CreateSPCSAdk can open
    // a new one.
    ASpcsAdk = nullptr;
    TErpSys::CloseAPI();
}

QString TErpAdmin::GetCompanyName(const QString& Path)
{
    TErpSys::ImportValuta();
    const QString saved = FCompanyPath;
    // A blank path means the company already set.
    if (!shared::IsBlank(Path))
        FCompanyPath = Path;
    // Puts the old path back on every way out, also when NewBinding raises. It is declared before
    // adk, so the binding is closed first and the path restored after that.
    struct Restore {
        TErpAdmin& erp;
        QString path;
        ~Restore() { erp.FCompanyPath = path; }
    } restore{*this, saved};
    auto adk = NewBinding();
    return adk->CompanyName();
}

// Finds the current booking year among the stored years, ordered by start, and steps Offset
// places. With the ids A, B, C and B as current, -1 gives A and 1 gives C; with C as current, 1
// gives a blank string. A current year that is not stored also gives blank, so the years must have
// been imported first. It uses the shared cdsTemp, which must not be in use by the caller.
QString TErpAdmin::GetYearCode(TSPCSAdk& Adk, int Offset)
{
    const QString current = Adk.GetBookYearId(Data().Now().date());
    db::ClientDataSet& temp = Data().cdsTemp;
    temp.Close();
    temp.SetCommandText(QStringLiteral("SELECT id FROM bokyear ORDER BY starttid"));
    temp.Open();
    QStringList ids;
    for (temp.First(); !temp.Eof(); temp.Next())
        ids << temp.FieldByName(QStringLiteral("ID")).AsString();
    temp.Close();
    for (int i = 0; i < ids.size(); ++i) {
        if (ids[i].compare(current, Qt::CaseInsensitive) != 0)
            continue;
        const int target = i + Offset;
        return target >= 0 && target < ids.size() ? ids[target] : QString();
    }
    return {};
}

// ============================================================ imports

void TErpAdmin::ImportYear()
{
    TErpSys::ImportYear();
    auto adk = NewBinding();
    db::ClientDataSet& ds = Data().cdsYear;
    // Apply and commit stand at the end, so an exception during the walk leaves the method before
    // either is reached.
    server::UnitOfWork work(Data().sqlcDataSnap.methods());
    OpenFresh open(ds);
    MergeIndex index(ds, {QStringLiteral("ID")});
    adk->Table = tCODE_OF_BOOKINGYEAR;
    adk->DBOpen();
    adk->SetOrder(soCodeOfBookingyear);
    db::ClientDataSet scratch;
    walk(*adk, scratch, [&] {
        const QString id = key(text(scratch, QStringLiteral("aar_id")));
        // EditOrAppend gives false when the row is new. Only then are the key fields filled in;
        // the other fields are written for old and new rows alike.
        if (!index.EditOrAppend({id}))
            ds.FieldByName(QStringLiteral("ID")).SetAsString(id);
        ds.FieldByName(QStringLiteral("STARTTID")).SetAsVariant(scratch.FieldByName(QStringLiteral("boerjan")).AsVariant());
        ds.FieldByName(QStringLiteral("SLUTTID")).SetAsVariant(scratch.FieldByName(QStringLiteral("slut")).AsVariant());
        index.Post();
        Pump();
    });
    work.apply(ds, QStringLiteral("bokföringsåren"));
    work.commit();
}

void TErpAdmin::ImportKonto()
{
    TErpSys::ImportKonto();
    auto adk = NewBinding();
    db::ClientDataSet scratch;

    // Verification series, as company-wide settings.
    {
        db::ClientDataSet& defaults = Data().cdsDefaults;
        // The series have their own unit of work, committed before the accounts are begun, so a
        // failure among the accounts does not take the series with it.
        server::UnitOfWork work(Data().sqlcDataSnap.methods());
        if (!defaults.Active())
            defaults.Open();
        const QString group = QStringLiteral("spcs;verseries");
        // The filter confines the index to rows of this group, so a setting in another group with
        // the same ID is neither found nor overwritten.
        MergeIndex index(defaults, {QStringLiteral("ID")},
                         [&](db::ClientDataSet& ds) { return text(ds, QStringLiteral("GRUPP")).compare(group, Qt::CaseInsensitive) == 0; });
        adk->Table = tVERIFICATION_SERIES;
        adk->DBOpen();
        walk(*adk, scratch, [&] {
            // An inactive series is passed over, not removed: a row stored earlier stays as it
            // was.
            if (!scratch.FieldByName(QStringLiteral("aktiv")).AsBoolean())
                return;
            const QString serie = TrimBlanks(text(scratch, QStringLiteral("serie")));
            if (!index.EditOrAppend({serie})) {
                defaults.FieldByName(QStringLiteral("GRUPP")).SetAsString(group);
                defaults.FieldByName(QStringLiteral("ID")).SetAsString(serie.toUpper());
                defaults.FieldByName(QStringLiteral("USERID")).SetAsString(QStringLiteral("   "));
            }
            defaults.FieldByName(QStringLiteral("DATA")).SetAsString(TrimBlanks(text(scratch, QStringLiteral("benaemn"))));
            index.Post();
        });
        work.apply(defaults, QStringLiteral("verifikationsserierna"));
        work.commit();
    }

    // Accounts of the previous, the current and the next booking year.
    db::ClientDataSet& ds = Data().cdsKonto;
    server::UnitOfWork work(Data().sqlcDataSnap.methods());
    OpenFresh open(ds);
    MergeIndex index(ds, {QStringLiteral("YEARID"), QStringLiteral("NUMMER")});
    // A year whose code cannot be read is logged and left out, and a blank code, as at either end
    // of the stored years, is passed over; the remaining years are still read.
    for (int offset : {-1, 0, 1}) {
        QString year;
        try {
            year = GetYearCode(*adk, offset);
        } catch (const std::exception&) {
            diag::caught(QStringLiteral("Räkenskapsårets kod kunde inte läsas"));
            continue;
        }
        if (shared::IsBlank(year))
            continue;
        // An exception with LastErrorCode 462 ends only this year: the rows posted so far remain
        // in the dataset and the loop goes on. Any other exception leaves the method and skips the
        // apply and commit below.
        try {
            adk->BookingYearCode = year;
            adk->Table = tAccount;
            adk->DBOpen();
            adk->SetOrder(soAccountNr);
            walk(*adk, scratch, [&] {
                // The year comes from the record itself and forms the key together with the
                // number, since the same account number occurs in several years.
                const QString yearId = key(text(scratch, QStringLiteral("aar_id")));
                const QString number = TrimBlanks(text(scratch, QStringLiteral("konto")));
                if (yearId.isEmpty() || number.isEmpty())
                    return;
                if (scratch.FieldByName(QStringLiteral("ej_aktivt")).AsBoolean()) {
                    // An inactive account is taken out of the register, in contrast to finished
                    // projects, which are just skipped.
                    index.Delete({yearId, number});
                } else {
                    if (!index.EditOrAppend({yearId, number})) {
                        ds.FieldByName(QStringLiteral("YEARID")).SetAsString(yearId);
                        ds.FieldByName(QStringLiteral("NUMMER")).SetAsString(number);
                    }
                    ds.FieldByName(QStringLiteral("BENAMNING")).SetAsString(TrimBlanks(text(scratch, QStringLiteral("txt"))));
                    index.Post();
                }
                Pump();
            });
        } catch (const std::exception&) {
            // The library ends a booking year's accounts with its own code.
            if (adk->LastErrorCode() != 462)
                throw;
        }
    }
    work.apply(ds, QStringLiteral("kontona"));
    work.commit();
}

void TErpAdmin::ImportProjekt()
{
    TErpSys::ImportProjekt();
    auto adk = NewBinding();
    // Returns before anything is changed, so the stored projects keep their state for these
    // versions.
    if (adk->Version == 200 || adk->Version == 500)
        return;
    server::UnitOfWork work(Data().sqlcDataSnap.methods());
    // Done inside the unit of work and before the dataset is opened, so the rows are fetched after
    // it. The loop then marks each unfinished project with AKTIV "J".
    SetObjektAktiv(otProjekt);
    db::ClientDataSet& ds = Data().cdsObjekt;
    OpenFresh open(ds);
    // The object table holds projects and result units together. Without the test on TYP, a
    // project could overwrite a result unit with the same number.
    MergeIndex index(ds, {QStringLiteral("NUMMER")}, [](db::ClientDataSet& o) { return o.FieldByName(QStringLiteral("TYP")).AsInteger() == otProjekt; });
    adk->Table = tProjekt;
    adk->DBOpen();
    adk->SetOrder(soProjectCode);
    db::ClientDataSet scratch;
    walk(*adk, scratch, [&] {
        if (scratch.FieldByName(QStringLiteral("avslutatx")).AsBoolean())
            return;
        const QString number = key(text(scratch, QStringLiteral("projekt")));
        if (!index.EditOrAppend({number})) {
            // Projects belong to no booking year. They all get "." here and are indexed by number
            // alone, whereas result units are keyed by year and number.
            ds.FieldByName(QStringLiteral("YEARID")).SetAsString(QStringLiteral("."));
            ds.FieldByName(QStringLiteral("TYP")).SetAsInteger(otProjekt);
            ds.FieldByName(QStringLiteral("NUMMER")).SetAsString(number);
        }
        ds.FieldByName(QStringLiteral("BENAMNING")).SetAsString(TrimBlanks(text(scratch, QStringLiteral("namn"))));
        ds.FieldByName(QStringLiteral("AKTIV")).SetAsString(QStringLiteral("J"));
        index.Post();
        Pump();
    });
    work.apply(ds, QStringLiteral("projekten"));
    work.commit();
}

void TErpAdmin::ImportResEnhet()
{
    TErpSys::ImportResEnhet();
    auto adk = NewBinding();
    // Held by pointer because each year is committed on its own. This first one also covers
    // SetObjektAktiv and is used up by the first year; the loop makes a new one for each year
    // after that. A failure in the second year therefore leaves the first one saved.
    auto work = std::make_unique<server::UnitOfWork>(Data().sqlcDataSnap.methods());
    SetObjektAktiv(otResEnhet);
    QStringList years;
    for (int offset : {-1, 0, 1}) {
        try {
            const QString year = GetYearCode(*adk, offset);
            if (!shared::IsBlank(year))
                years << year;
        } catch (const std::exception&) {
            diag::caught(QStringLiteral("Räkenskapsårets kod kunde inte läsas"));
        }
    }
    db::ClientDataSet& ds = Data().cdsObjekt;
    db::ClientDataSet scratch;
    for (const QString& year : years) {
        if (!work)
            work = std::make_unique<server::UnitOfWork>(Data().sqlcDataSnap.methods());
        OpenFresh open(ds);
        MergeIndex index(ds, {QStringLiteral("YEARID"), QStringLiteral("NUMMER")},
                         [](db::ClientDataSet& o) { return o.FieldByName(QStringLiteral("TYP")).AsInteger() == otResEnhet; });
        adk->Table = tProfitCentre;
        adk->BookingYearCode = year;
        adk->DBOpen();
        adk->SetOrder(soCodeOfProfitCentre);
        int count = 0;
        // Walks the table by hand instead of through walk, so that each record has its own try
        // block and the error can name the record.
        for (bool more = adk->First(); more && !adk->Eof(); more = adk->Next()) {
            ++count;
            // Declared outside the try block so the message can show as much as had been read when
            // the error came. A failure in GetRecord itself leaves both blank.
            QString number, name;
            try {
                if (scratch.Active())
                    scratch.EmptyDataSet();
                adk->GetRecord(scratch);
                number = key(text(scratch, QStringLiteral("resenh")));
                name = text(scratch, QStringLiteral("namn"));
                if (!index.EditOrAppend({year, number})) {
                    ds.FieldByName(QStringLiteral("YEARID")).SetAsString(year);
                    ds.FieldByName(QStringLiteral("TYP")).SetAsInteger(otResEnhet);
                    ds.FieldByName(QStringLiteral("NUMMER")).SetAsString(number);
                }
                ds.FieldByName(QStringLiteral("BENAMNING")).SetAsString(shared::IsBlank(name) ? QStringLiteral("[saknas]") : name);
                ds.FieldByName(QStringLiteral("AKTIV")).SetAsString(QStringLiteral("J"));
                index.Post();
            } catch (const std::exception& e) {
                // A row still being edited or appended is dropped, so the shared dataset is not
                // left in the middle of an edit.
                if (ds.State() != db::DataSetState::Browse)
                    ds.Cancel();
                throw EmyException(QStringLiteral("Fel vid import av resultatenhet (Post %1)!\r\nNummer: %2\r\nBenamning: %3\r\nÅr: %4\r\n(%5)")
                                       .arg(count).arg(number, name, year, QString::fromUtf8(e.what())));
            }
            Pump();
        }
        // The table is closed before the next round sets another year code and opens it again.
        adk->DBClose();
        work->apply(ds, QStringLiteral("resultatenheterna"));
        work->commit();
        work.reset();
    }
    // Reached with a live unit only when no year was found, since each round resets it. The change
    // made by SetObjektAktiv is then committed by itself.
    if (work)
        work->commit();
}

void TErpAdmin::ImportLev()
{
    TErpSys::ImportLev();
    auto adk = NewBinding();
    db::ClientDataSet scratch;

    adk->Table = tPRM2;
    adk->DBOpen();
    // Stays blank when the table has no record, and new suppliers then get a blank account.
    QString defaultAccount;
    if (adk->First()) {
        adk->GetRecord(scratch);
        defaultAccount = TrimBlanks(text(scratch, QStringLiteral("kntlevsk")));
    }
    scratch.Close();

    db::ClientDataSet& ds = Data().cdsLev;
    Unfiltered unfiltered(ds);
    server::UnitOfWork work(Data().sqlcDataSnap.methods());
    ds.Close();
    ds.Open();

    // Collects the keys of all suppliers read, for the comparison further down that decides which
    // ones are to be deleted.
    QSet<QString> inAdmin;
    {
        // The inner block ends the index before the dataset it works on is closed and opened
        // again.
        MergeIndex index(ds, {QStringLiteral("LEVNR")});
        adk->Table = tSupplier;
        adk->DBOpen();
        adk->SetOrder(soSupplierNr);
        walk(*adk, scratch, [&] {
            const QString number = key(text(scratch, QStringLiteral("levnr")));
            if (number.isEmpty())
                return;
            inAdmin.insert(number);
            if (!index.EditOrAppend({number})) {
                ds.FieldByName(QStringLiteral("LEVNR")).SetAsString(number);
                // Set only when the supplier is new, so an account chosen later in this program
                // survives the next import. The fields below are overwritten each time.
                ds.FieldByName(QStringLiteral("KONTO")).SetAsString(defaultAccount);
            }
            auto set = [&](const char* field, const QString& value) { ds.FieldByName(QString::fromLatin1(field)).SetAsString(value); };
            set("NAMN", text(scratch, QStringLiteral("namn")));
            set("ADRESS1", text(scratch, QStringLiteral("postadr")));
            set("ADRESS2", text(scratch, QStringLiteral("postadr2")));
            set("ADRESS3", text(scratch, QStringLiteral("besoek")));
            set("POSTNR", text(scratch, QStringLiteral("postnr")));
            set("ORT", text(scratch, QStringLiteral("ort")));
            set("LAND", text(scratch, QStringLiteral("land")));
            set("VALUTA", text(scratch, QStringLiteral("valutakod")).left(3));
            set("BETVILLK", TrimBlanks(text(scratch, QStringLiteral("betvillk"))));
            set("ORGNR", TrimBlanks(text(scratch, QStringLiteral("orgnr"))));
            set("BANKGIRO", text(scratch, QStringLiteral("bgiro")));
            set("PLUSGIRO", text(scratch, QStringLiteral("pgiro")));
            index.Post();
            Pump();
        });
    }
    work.apply(ds, QStringLiteral("leverantörerna"));
    // Fetched again after apply, so that the search for vanished suppliers goes through the rows
    // as now stored.
    ds.Close();
    ds.Open();

    // Suppliers the accounting program no longer holds; committed with the import.
    QStringList gone;
    // The numbers are gathered first and deleted afterwards, so the dataset is not changed while
    // it is read. They are compared in key form but kept as stored, because the procedure gets the
    // stored value: "ab1" matches "AB1" from the walk and is kept.
    for (ds.First(); !ds.Eof(); ds.Next()) {
        const QString number = text(ds, QStringLiteral("LEVNR"));
        if (!inAdmin.contains(key(number)))
            gone << number;
    }
    db::ClientDataSet& temp = Data().cdsTemp;
    for (const QString& number : gone) {
        temp.Close();
        temp.SetCommandText(QStringLiteral("EXECUTE PROCEDURE p_raderalev(:LEVNR)"));
        temp.Params().ParamByName(QStringLiteral("LEVNR")).SetAsString(number);
        temp.Execute();
    }
    work.commit();
}

void TErpAdmin::ImportValuta()
{
    // Created before the base import, so that with currencies turned off the commit just below
    // still closes it properly.
    server::UnitOfWork work(Data().sqlcDataSnap.methods());
    TErpSys::ImportValuta();
    if (!UseValuta) {
        work.commit();
        return;
    }
    auto adk = NewBinding();
    db::ClientDataSet& ds = Data().cdsValuta;
    OpenFresh open(ds);
    MergeIndex index(ds, {QStringLiteral("KOD")});
    adk->Table = tCodeOfCurrency;
    adk->DBOpen();
    adk->SetOrder(soCodeOfCurrency);
    db::ClientDataSet scratch;
    walk(*adk, scratch, [&] {
        const QString code = key(text(scratch, QStringLiteral("valutakod")));
        // Codes that are not three characters long after trimming are skipped; "SEK " passes as
        // "SEK", while a blank code does not.
        if (code.size() != 3)
            return;
        if (!index.EditOrAppend({code}))
            ds.FieldByName(QStringLiteral("KOD")).SetAsString(code);
        ds.FieldByName(QStringLiteral("ENHET")).SetAsVariant(scratch.FieldByName(QStringLiteral("enhet")).AsVariant());
        ds.FieldByName(QStringLiteral("BUY")).SetAsVariant(scratch.FieldByName(QStringLiteral("koep")).AsVariant());
        ds.FieldByName(QStringLiteral("SELL")).SetAsVariant(scratch.FieldByName(QStringLiteral("saelj")).AsVariant());
        index.Post();
    });
    work.apply(ds, QStringLiteral("valutorna"));
    work.commit();
}

void TErpAdmin::ImportBetVillkor()
{
    TErpSys::ImportBetVillkor();
    auto adk = NewBinding();
    db::ClientDataSet& ds = Data().cdsBetVillkor;
    server::UnitOfWork work(Data().sqlcDataSnap.methods());
    OpenFresh open(ds);
    MergeIndex index(ds, {QStringLiteral("BETVILLK")});
    adk->Table = tCodeOfTermsOfPayment;
    adk->DBOpen();
    adk->SetOrder(soCodeOfTermsOfPayment);
    db::ClientDataSet scratch;
    walk(*adk, scratch, [&] {
        const QString code = key(text(scratch, QStringLiteral("betvillk")));
        if (!index.EditOrAppend({code}))
            ds.FieldByName(QStringLiteral("BETVILLK")).SetAsString(code);
        ds.FieldByName(QStringLiteral("TEXT")).SetAsString(TrimBlanks(text(scratch, QStringLiteral("text"))));
        bool ok = false;
        // The whole text must be a number: "30" gives 30 days, while a blank or "30 net" fails and
        // is stored as 0.
        const int days = TrimBlanks(text(scratch, QStringLiteral("betkod"))).toInt(&ok);
        ds.FieldByName(QStringLiteral("DAGAR")).SetAsInteger(ok ? days : 0);
        index.Post();
        Pump();
    });
    work.apply(ds, QStringLiteral("betalningsvillkoren"));
    work.commit();
}

// ============================================================ integration menu

void TErpAdmin::CreateDynamicMenu(const QString& Path)
{
    TSPCSMenu menu(this);
    menu.Menu = QStringLiteral("Vebro Norvika");
    // ProgramFolder, when set, takes the place of the running program's folder. The delimiter is
    // added here so that file names can be appended directly.
    const QString folder = shared::AddPathDelimiter(ProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath() : ProgramFolder);
    {
        TSPCSMenuItem& item = menu.Items.Add();
        item.ItemText = QStringLiteral("Norvika");
        item.ProgramPath = folder + QStringLiteral("VebroNorvika");
    }
    menu.Items.Add().Separator = true;
    // The viewer's entry is added only if the program is found in the folder, so the menu does not
    // offer something that cannot start.
    if (QFileInfo::exists(folder + QStringLiteral("NorvikaViewer"))) {
        TSPCSMenuItem& item = menu.Items.Add();
        item.ItemText = QStringLiteral("Visa faktura (NAS)");
        item.ProgramPath = folder + QStringLiteral("NorvikaViewer");
        // The percent signs are written out as they stand; nothing in this method fills them in.
        item.Parameters = QStringLiteral("/lev %R %U %F");
        item.ModuleId = REG_ID_SUPPLIER_INVOICE;
    }
    menu.SPCSPath = Path;
    menu.GemensammaPath = shared::AddPathDelimiter(Path);
    menu.Execute();
    // Shown only when Execute has returned, so an exception while the menu is written gives no
    // message of success.
    shared::MessageDlg(QStringLiteral("Integrationsmenyn i Visma Administration har uppdaterats!\r\nDynamicMenu.xml har skapats i ") + menu.GemensammaPath
                           + QStringLiteral("\r\n") + QStringLiteral("\r\n") + QStringLiteral("Starta om Visma Administration!"),
                       shared::mtInformation, {shared::mbOK}, 0);
}

// ============================================================ registration

data::TErpConnectorKind AdminConnectorKind()
{
    data::TErpConnectorKind kind;
    // Hands over a bare pointer made with new, so the caller must take ownership.
    kind.Create = [](data::TvbnData& data) -> TErpSys* { return new TErpAdmin(data); };
    kind.Configure = [](TErpSys& connector, data::TvbnData&, data::TvbDefault& settings) {
        // Tells where the path came from: true when the program's settings hold it, false when
        // they are blank and the registry is asked instead.
        connector.AllUsers = true;
        QString path = settings.GetDefaultText(QString(), QStringLiteral("spcs"), QStringLiteral("companypath"), QString());
        if (shared::IsBlank(path)) {
            path = platform::registry()->value(QStringLiteral("spcs/companypath")).toString();
            connector.AllUsers = false;
        }
        // With no path in either place the property is left alone, and the connector is still
        // created without a company path.
        if (!shared::IsBlank(path))
            connector.SetProperty(QStringLiteral("companypath"), path);
    };
    return kind;
}

} // namespace norvika::erp::visma
