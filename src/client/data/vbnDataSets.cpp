// TvbnData, data side: the client datasets of the core tables with their rules, numbering,
// temporary keys and the small lookups.

#include "Belopp.h"
#include "Funkp.h"
#include "vbDefault.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "ErpConnector.h"
#include "vbnDataM_p.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace norvika::data {

namespace {

QString fieldText(const db::ClientDataSet& ds, const QString& name)
{
    return ds.FieldByName(name).AsString();
}

// The text without blanks (and, with hyphens, without hyphens): giro numbers are compared and
// looked up by their digits.
QString withoutSeparators(const QString& text, bool hyphens)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // Only the plain blank and, on request, the hyphen are dropped; tabs and other characters
        // stay. "123-45 67" gives "1234567" with hyphens set and "123-4567" without.
        if (c == QLatin1Char(' ') || (hyphens && c == QLatin1Char('-')))
            continue;
        out += c;
    }
    return out;
}

void setText(db::ClientDataSet& ds, const QString& name, const QString& value)
{
    ds.FieldByName(name).SetAsString(value);
}

} // namespace

void TvbnData::SetCache(TLookupCache* cache)
{
    // Cache() hands this object out by reference, so it must stay alive until another pointer is
    // set. A null pointer sends lookups back to the direct lookup.
    m_cache = cache;
}

TLookupCache& TvbnData::Cache()
{
    if (m_cache)
        return *m_cache;
    // The direct lookup is built on the first call without a shared cache, then kept in
    // m_directLookup for later calls, so returned references stay valid between calls.
    if (!m_directLookup)
        m_directLookup = std::make_unique<DirectLookup>(*this);
    return *m_directLookup;
}

// ---- datasets -------------------------------------------------------------------------------

void TvbnData::setUpDataSets()
{
    struct Binding {
        db::ClientDataSet* ds;
        const char* name;
        const char* provider;
    };
    // A null provider marks a dataset that fetches nothing by itself: cdsForetag is created in
    // memory, while cdsMallRader and vbnLevTransar take their rows from a field of their head
    // dataset further down.
    const Binding bindings[] = {
        {&cdsLogin, "cdsLogin", "dspLogin"},
        {&cdsForetag, "cdsForetag", nullptr},
        {&cdsDefaults, "cdsDefaults", "dspDefaults"},
        {&cdsLev, "cdsLev", "dspLev"},
        {&cdsValuta, "cdsValuta", "dspValuta"},
        {&cdsKonto, "cdsKonto", "dspKonto"},
        {&cdsBetVillkor, "cdsBetVillkor", "dspBetVillkor"},
        {&cdsObjekt, "cdsObjekt", "dspObjekt"},
        {&cdsYear, "cdsYear", "dspYear"},
        {&cdsUsers, "cdsUsers", "dspUsers"},
        {&cdsTexter, "cdsTexter", "dspTexter"},
        {&cdsEpost, "cdsEpost", "dspEpost"},
        {&cdsSearchKonto, "cdsSearchKonto", "dspSearchKonto"},
        {&cdsSearchObjekt, "cdsSearchObjekt", "dspSearchObjekt"},
        {&cdsCheckKonto, "cdsCheckKonto", "dspCheckKonto"},
        {&cdsAntal, "cdsAntal", "dspAntal"},
        {&cdsFast, "cdsFast", "dspFast"},
        {&cdsNyttNummer, "cdsNyttNummer", "dspNyttNummer"},
        {&cdsMallar, "cdsMallar", "dspMallar"},
        {&cdsMallRader, "cdsMallRader", nullptr},
        {&vbnLevFaktura, "vbnLevFaktura", "dsplEVFaktura"},
        {&vbnLevTransar, "vbnLevTransar", nullptr},
        {&cdsTemp, "cdsTemp", "dspTemp"},
        {&cdsRaderaUser, "cdsRaderaUser", "dspRaderaUser"},
        {&cdsAddPictures, "cdsAddPictures", "dspAddPictures"},
        {&cdsPictures, "cdsPictures", "dspPicutres"},
        {&cdsGetPicture, "cdsGetPicture", "dspGetPicture"},
        {&cdsPdf, "cdsPdf", "dspPdf"},
        {&cdsSavePNG, "cdsSavePNG", "dspTemp"},
        {&cdsSetBild, "cdsSetBild", "dspSetBild"},
        {&cdsPrnData, "cdsPrnData", "dspPrnData"},
    };
    for (const Binding& b : bindings) {
        b.ds->setObjectName(QString::fromLatin1(b.name));
        // Parenting ties the datasets to this object in the QObject tree. As members they are
        // destroyed before the QObject base and detach themselves then, so the parent does not
        // delete them a second time.
        b.ds->setParent(this);
        if (b.provider)
            b.ds->SetProviderName(QString::fromLatin1(b.provider));
    }

    // The company list is in memory only: filled by the login's company registry.
    cdsForetag.AddField(QStringLiteral("NAME"), db::FieldType::String, 30);
    cdsForetag.AddField(QStringLiteral("EXTRA1"), db::FieldType::String, 128);
    cdsForetag.AddField(QStringLiteral("DATABAS"), db::FieldType::String, 30);
    cdsForetag.AddField(QStringLiteral("GUID"), db::FieldType::String, 100);
    cdsForetag.AddField(QStringLiteral("ERPSYSTEM"), db::FieldType::Integer);
    // erpVisa is not stored: the handler below derives it from the number in ERPSYSTEM, so code
    // that wants another system for a company sets ERPSYSTEM.
    cdsForetag.AddField(QStringLiteral("erpVisa"), db::FieldType::String, 30, db::FieldKind::Calculated);
    cdsForetag.OnCalcFields = [](db::ClientDataSet& ds) {
        ds.FieldByName(QStringLiteral("erpVisa")).SetAsString(ErpSystemName(ds.FieldByName(QStringLiteral("ERPSYSTEM")).AsInteger()));
    };
    cdsForetag.AddIndex(QStringLiteral("name"), QStringLiteral("NAME"), db::IndexOption::CaseInsensitive);
    cdsForetag.SetIndexName(QStringLiteral("name"));
    // Creation comes last because the fields, the calculated field and the active index describe
    // the structure that is created here. A further stored field belongs above this call.
    cdsForetag.CreateDataSet();

    cdsDefaults.SetIndexFieldNames(QStringLiteral("GRUPP;ID;USERID"));
    cdsLev.AddIndex(QStringLiteral("levnr"), QStringLiteral("LEVNR"));
    cdsLev.SetIndexName(QStringLiteral("levnr"));
    cdsValuta.AddIndex(QStringLiteral("kod"), QStringLiteral("KOD"));
    cdsValuta.SetIndexName(QStringLiteral("kod"));
    // USERID is the one index here declared unique, so two user rows cannot share an id, whereas
    // the supplier and currency indexes above only sort.
    cdsUsers.AddIndex(QStringLiteral("userid"), QStringLiteral("USERID"), db::IndexOption::Unique);
    cdsUsers.SetIndexName(QStringLiteral("userid"));

    // Nested rows: the provider's detail fields of the heads.
    cdsMallar.AddField(QStringLiteral("qMallRader"), db::FieldType::DataSet);
    // The nested field has to be added before FieldByName can bind the row dataset to it. From
    // then on cdsMallRader shows the rows of the current cdsMallar record, and the invoice pair
    // below works the same way.
    cdsMallRader.SetDataSetField(&cdsMallar.FieldByName(QStringLiteral("qMallRader")));
    vbnLevFaktura.AddField(QStringLiteral("qLevTransar"), db::FieldType::DataSet);
    vbnLevTransar.SetDataSetField(&vbnLevFaktura.FieldByName(QStringLiteral("qLevTransar")));
}

// The rules are attached as event handlers, so they apply wherever a dataset is edited. Some
// handlers capture this; they are held by datasets of the same object and so do not outlive it.
void TvbnData::setUpRules()
{
    using db::ClientDataSet;
    using db::Field;
    const auto trimOnPost = [](ClientDataSet& ds) { shared::TrimStringFields(ds); };

    // Suppliers
    for (const char* name : {"cBankGiro", "cPlusGiro", "cVatNo", "cOrgNr"})
        cdsLev.AddField(QString::fromLatin1(name), db::FieldType::String, 16, db::FieldKind::InternalCalc);
    // The filter below accepts only RADERAD = "N", so a new supplier without this value would drop
    // out of the filtered view.
    cdsLev.OnNewRecord = [](ClientDataSet& ds) { setText(ds, QStringLiteral("RADERAD"), QStringLiteral("N")); };
    cdsLev.BeforePost = [](ClientDataSet& ds) {
        // A supplier is never posted with a blank currency by way of this handler; SetLevNr copies
        // VALUTA from the supplier without a fallback of its own.
        if (shared::IsBlank(fieldText(ds, QStringLiteral("VALUTA"))))
            setText(ds, QStringLiteral("VALUTA"), QStringLiteral("SEK"));
        shared::TrimStringFields(ds);
    };
    // The c-fields follow their source fields, so they are not to be edited directly. Hyphens are
    // removed from the two giro numbers and ORGNR but kept in VATNO.
    cdsLev.OnCalcFields = [](ClientDataSet& ds) {
        setText(ds, QStringLiteral("cBankGiro"), withoutSeparators(fieldText(ds, QStringLiteral("BANKGIRO")), true));
        setText(ds, QStringLiteral("cPlusGiro"), withoutSeparators(fieldText(ds, QStringLiteral("PLUSGIRO")), true));
        setText(ds, QStringLiteral("cOrgNr"), withoutSeparators(fieldText(ds, QStringLiteral("ORGNR")), true));
        setText(ds, QStringLiteral("cVatNo"), withoutSeparators(fieldText(ds, QStringLiteral("VATNO")), false));
    };
    cdsLev.OnFilterRecord = [](ClientDataSet& ds, bool& accept) {
        // The comparison ignores case, and a blank or null RADERAD is rejected just like any value
        // other than "N".
        accept = fieldText(ds, QStringLiteral("RADERAD")).compare(u"N", Qt::CaseInsensitive) == 0;
    };

    // Currencies
    cdsValuta.BeforePost = [](ClientDataSet& ds) {
        // No currency is posted with a unit that is zero at two decimals: 0.004 rounds to 0 and
        // becomes 1, while 0.01 is kept as entered.
        Field& enhet = ds.FieldByName(QStringLiteral("ENHET"));
        if (shared::RoundDecimals(enhet.AsFloat(), 2) == 0)
            enhet.SetAsInteger(1);
        // Both rates get the same protection at six decimals: 0.0000004 counts as zero and becomes
        // 1.0. The rounding is only the test, so a rate that passes keeps its full value.
        for (const char* name : {"BUY", "SELL"}) {
            Field& rate = ds.FieldByName(QString::fromLatin1(name));
            if (shared::RoundDecimals(rate.AsFloat(), 6) == 0)
                rate.SetAsFloat(1.0);
        }
        shared::TrimStringFields(ds);
    };

    cdsKonto.BeforePost = trimOnPost;
    cdsBetVillkor.BeforePost = trimOnPost;

    // Cost objects
    cdsObjekt.OnNewRecord = [](ClientDataSet& ds) {
        setText(ds, QStringLiteral("AKTIV"), QStringLiteral("J"));
        setText(ds, QStringLiteral("YEARID"), QStringLiteral("."));
    };
    cdsObjekt.BeforePost = [](ClientDataSet& ds) {
        // The placeholder name is given only when there is a number to go with it; a row with both
        // fields blank keeps its blank name.
        if (shared::IsBlank(fieldText(ds, QStringLiteral("BENAMNING"))) && !shared::IsBlank(fieldText(ds, QStringLiteral("NUMMER"))))
            setText(ds, QStringLiteral("BENAMNING"), QStringLiteral("[Saknas]"));
        shared::TrimStringFields(ds);
    };

    // Users
    cdsUsers.AddField(QStringLiteral("ATTESTBELOPP"), db::FieldType::Float).SetDisplayFormat(QStringLiteral("###,###,###,##0"));
    // Only the blank flag is filled in here; unlike the other BeforePost handlers, this one does
    // not trim the text fields.
    cdsUsers.BeforePost = [](ClientDataSet& ds) {
        if (shared::IsBlank(fieldText(ds, QStringLiteral("EPOSTATTEST"))))
            setText(ds, QStringLiteral("EPOSTATTEST"), QStringLiteral("N"));
    };

    // The key comes from NextTempNr, so a new text has a SYSTEMNR as soon as the row is inserted,
    // before anything is sent to the server.
    cdsTexter.OnNewRecord = [this](ClientDataSet& ds) { ds.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(NextTempNr()); };
    cdsEpost.OnNewRecord = [](ClientDataSet& ds) { ds.FieldByName(QStringLiteral("TYP")).SetAsInteger(0); };

    cdsSearchKonto.BeforeOpen = [this](ClientDataSet& ds) {
        // The user is read at each opening and not when the rules are set up, so after a change of
        // user the dataset has to be reopened to follow. cdsAntal works alike.
        ds.Params().ParamByName(QStringLiteral("userid")).SetAsString(UserInformation.UserId);
    };
    cdsSearchKonto.OnFilterRecord = [](ClientDataSet& ds, bool& accept) { accept = !shared::IsBlank(fieldText(ds, QStringLiteral("ID"))); };
    cdsAntal.BeforeOpen = [this](ClientDataSet& ds) {
        ds.Params().ParamByName(QStringLiteral("UserId")).SetAsString(UserInformation.UserId);
    };

    // Coding rows of the invoice
    vbnLevTransar.OnNewRecord = [this](ClientDataSet& ds) {
        // The new row takes its values from the record the head stands on, so vbnLevFaktura must
        // be positioned on the right invoice before a coding row is added.
        ClientDataSet& head = vbnLevFaktura;
        ds.FieldByName(QStringLiteral("SYSNR")).SetAsInteger(NextTempNr());
        ds.FieldByName(QStringLiteral("FAKTURASYSTEM")).SetValue(head.FieldByName(QStringLiteral("SYSTEMNR")).Value());
        // The row holds its own copy of the rate, rounded to six decimals. A later change of
        // VALUTAKURS in the head does not reach existing rows through this handler.
        ds.FieldByName(QStringLiteral("EXCHANGERATE"))
            .SetAsFloat(shared::RoundDecimals(head.FieldByName(QStringLiteral("VALUTAKURS")).AsFloat(), 6));
        ds.FieldByName(QStringLiteral("OBJEKT1")).SetValue(head.FieldByName(QStringLiteral("OBJEKT1")).Value());
        ds.FieldByName(QStringLiteral("OBJEKT2")).SetValue(head.FieldByName(QStringLiteral("OBJEKT2")).Value());
    };
    // Entering BELOPP drives DEBET and KREDIT, using the EXCHANGERATE the row has at that moment.
    // The rate must therefore be in place first; changing it afterwards does not recalculate the
    // two sides here.
    vbnLevTransar.AddField(QStringLiteral("BELOPP"), db::FieldType::Float).OnValidate = [](Field& belopp) {
        ClientDataSet& ds = *belopp.DataSet();
        const double amount = shared::RoundDecimals(belopp.AsFloat(), 2);
        belopp.SetAsFloat(amount);
        const double rate = ds.FieldByName(QStringLiteral("EXCHANGERATE")).AsFloat();
        Field& debet = ds.FieldByName(QStringLiteral("DEBET"));
        Field& kredit = ds.FieldByName(QStringLiteral("KREDIT"));
        // The sign picks the side and the other side is emptied, so a row never keeps both after
        // validation. With rate 11.25, an amount of 100 gives DEBET 1125 and an empty KREDIT.
        if (amount > 0) {
            debet.SetAsFloat(shared::RoundDecimals(amount * rate, 2));
            kredit.Clear();
        } else if (amount < 0) {
            // The minus turns the product positive, since the side already tells the direction:
            // -100 at rate 11.25 is -1125, stored as KREDIT 1125.
            kredit.SetAsFloat(-shared::RoundDecimals(amount * rate, 2));
            debet.Clear();
        } else {
            // An amount that rounds to zero, such as 0.004, leaves both sides null and not 0.
            debet.Clear();
            kredit.Clear();
        }
    };
}

// ---- numbering and lookups ------------------------------------------------------------------

int TvbnData::GetNextNumber(const QString& Id)
{
    // The parameter list is fetched before NUMMERID and NEXTNUMMER are looked up by name. The
    // series id goes out in upper case, so callers may write it in any case.
    cdsNyttNummer.FetchParams();
    cdsNyttNummer.Params().ParamByName(QStringLiteral("NUMMERID")).SetAsString(QLocale().toUpper(Id));
    db::Param& next = cdsNyttNummer.Params().ParamByName(QStringLiteral("NEXTNUMMER"));
    next.Clear();
    cdsNyttNummer.Execute();
    // A number of an earlier call must never be handed out again.
    if (next.IsNull())
        throw shared::EmyException(QStringLiteral("Nummerserien %1 gav inget nummer.").arg(Id));
    return next.AsInteger();
}

TPictureStatus TvbnData::GetNyStatus(db::ClientDataSet& AcdsAttest)
{
    // The whole dataset is read before anything is decided, so the result depends on which types
    // occur and not on the order or number of rows. Types outside the four cases are ignored.
    bool pending1 = false, pending2 = false, done2 = false, done1 = false;
    const db::Bookmark place = AcdsAttest.GetBookmark();
    AcdsAttest.DisableControls();
    try {
        db::Field& typ = AcdsAttest.FieldByName(QStringLiteral("typ"));
        for (AcdsAttest.First(); !AcdsAttest.Eof(); AcdsAttest.Next()) {
            switch (typ.AsInteger()) {
            case 1001: pending1 = true; break;
            case 1002: pending2 = true; break;
            case 2: done2 = true; break;
            case 1: done1 = true; break;
            default: break;
            }
        }
        if (place && AcdsAttest.BookmarkValid(place))
            AcdsAttest.GotoBookmark(place);
    } catch (...) {
        // EnableControls must match DisableControls on the failing path too, or the bound controls
        // would stay frozen. The error itself is passed on unchanged.
        AcdsAttest.EnableControls();
        throw;
    }
    AcdsAttest.EnableControls();
    // The order of the tests is the rule: open steps (1001, 1002) outrank finished ones (2, 1).
    // Types 1 and 1002 give psGodkand, 1 and 2 give psAttest, and 1001 gives psReceived whatever
    // else is there. No known type, or no rows, also ends in psReceived.
    if (pending1)
        return psReceived;
    if (pending2)
        return psGodkand;
    if (done2)
        return psAttest;
    if (done1)
        return psGodkand;
    return psReceived;
}

bool TvbnData::IsFakturaChanged(int SystemNr, const QDateTime& Tidpunkt)
{
    TempQuery q(dspcNorvika, QStringLiteral("SELECT tidpunkt FROM levfakturor WHERE systemnr = :SystemNr"));
    q.param(QStringLiteral("SystemNr")).SetAsInteger(SystemNr);
    q.ds.Open();
    if (q.ds.IsEmpty())
        return false;
    return q.ds.Fields(0).AsDateTime() == Tidpunkt;
}

bool TvbnData::CheckKonto(const QDateTime& Datum, const QString& Konto, QString& Benamning)
{
    // The destructor closes the dataset on every way out, also when Open or Locate throws. It runs
    // after Benamning has been read, so the name is copied while the row is still there.
    struct Closer {
        db::ClientDataSet& ds;
        ~Closer() { ds.Close(); }
    } closer{cdsCheckKonto};
    cdsCheckKonto.Close();
    // The bookkeeping years are dates: a time of day on the last day still falls inside.
    cdsCheckKonto.Params().ParamByName(QStringLiteral("StartTid")).SetAsDate(Datum.date());
    cdsCheckKonto.Params().ParamByName(QStringLiteral("SlutTid")).SetAsDate(Datum.date());
    cdsCheckKonto.Open();
    // A blank account number is never searched for and counts as not found. Benamning is then
    // emptied, so the caller does not keep the name of an earlier account.
    const bool found = !Konto.isEmpty() && cdsCheckKonto.Locate(QStringLiteral("NUMMER"), Konto);
    Benamning = found ? fieldText(cdsCheckKonto, QStringLiteral("BENAMNING")) : QString();
    return found;
}

QString TvbnData::GetYearId(const QDateTime& Datum)
{
    // Both end dates belong to the year. Should several years cover the date, the one that starts
    // first wins, then the lowest id, so the answer is the same each time. No matching year gives
    // an empty string.
    TempQuery q(dspcNorvika,
                QStringLiteral("SELECT id FROM bokyear WHERE starttid <= :Datum AND sluttid >= :Datum ORDER BY starttid, id"));
    q.param(QStringLiteral("Datum")).SetAsDate(Datum.date());
    q.ds.Open();
    return q.ds.IsEmpty() ? QString() : q.ds.Fields(0).AsString();
}

bool TvbnData::SetLevNr(db::ClientDataSet& DataSet, db::Field& fAttest1, db::Field& fAttest2)
{
    TLookupCache& cache = Cache();
    // An unknown supplier returns before any edit begins, so neither dataset is touched.
    if (!cache.FindLev(fieldText(DataSet, QStringLiteral("ID"))))
        return false;
    db::ClientDataSet& lev = cache.LevData();
    // The approver fields may belong to another dataset than the invoice, so each is put into edit
    // mode separately before its fields are written.
    EditIfBrowse(*fAttest1.DataSet());
    EditIfBrowse(DataSet);
    setText(DataSet, QStringLiteral("VALUTA"), fieldText(lev, QStringLiteral("VALUTA")));
    const QString attest1 = fieldText(lev, QStringLiteral("ATTEST1"));
    const QString attest2 = fieldText(lev, QStringLiteral("ATTEST2"));
    // The approvers are filled in steps: the supplier's own values replace what is there, the
    // settings fill what is still blank, and with AutoAttest the current user fills the rest. A
    // blank supplier value leaves an approver already entered in place.
    if (!shared::IsBlank(attest1))
        fAttest1.SetAsString(attest1);
    if (!shared::IsBlank(attest2))
        fAttest2.SetAsString(attest2);
    // The setting is asked for without a user, as GetCompanyDefaultText does, so it is not the
    // current user's own setting that is requested.
    if (shared::IsBlank(fAttest1.AsString()))
        fAttest1.SetAsString(GetUserDefaultText(QString(), QStringLiteral("config"), QStringLiteral("attest1"), QString()));
    if (shared::IsBlank(fAttest2.AsString()))
        fAttest2.SetAsString(GetUserDefaultText(QString(), QStringLiteral("config"), QStringLiteral("attest2"), QString()));
    DataSet.FieldByName(QStringLiteral("AUTHORISED")).SetValue(lev.FieldByName(QStringLiteral("AUTHORISED")).Value());
    DataSet.FieldByName(QStringLiteral("MALL")).SetValue(lev.FieldByName(QStringLiteral("MALL")).Value());
    if (UserInformation.AutoAttest) {
        if (shared::IsBlank(fAttest1.AsString()))
            fAttest1.SetAsString(UserInformation.UserId);
        if (shared::IsBlank(fAttest2.AsString()))
            fAttest2.SetAsString(UserInformation.UserId);
    }
    return true;
}

bool TvbnData::CheckUsers(const QString& AStr)
{
    // Amount 0 switches the limit test off, so this form and the one with only ShowException check
    // just that the users exist and are active.
    return CheckUsers(AStr, 0.0, true);
}

bool TvbnData::CheckUsers(const QString& AStr, bool ShowException)
{
    return CheckUsers(AStr, 0.0, ShowException);
}

// Pass the amount as a double: an int fits the bool and the double overload equally well, so such
// a call does not compile.
bool TvbnData::CheckUsers(const QString& AStr, double AAttestBelopp)
{
    return CheckUsers(AStr, AAttestBelopp, true);
}

bool TvbnData::CheckUsers(const QString& AStr, double AAttestBelopp, bool ShowException)
{
    TLookupCache& cache = Cache();
    // The result turns false only for unknown or inactive users. A limit that is too low is
    // reported through the exception text alone, so with ShowException off it does not show in the
    // return value.
    bool result = true;
    QString wrong;
    QString limits;
    const QLocale locale;
    for (const QString& part : AStr.split(QLatin1Char(';'))) {
        const QString id = part.trimmed();
        // Empty parts are skipped, so "anna;;bo;" checks two users, and an empty list is accepted.
        if (id.isEmpty())
            continue;
        if (!cache.FindUser(id)
            || fieldText(cache.UserData(), QStringLiteral("AKTIV")).trimmed().compare(u"N", Qt::CaseInsensitive) == 0) {
            // Each id is preceded by two characters, and mid(2) in the message removes the first
            // pair: " ,anna ,bo" is shown as "anna ,bo".
            wrong += QStringLiteral(" ,") + id;
            result = false;
            continue;
        }
        const double limit = cache.UserData().FieldByName(QStringLiteral("ATTESTBELOPP")).AsFloat();
        // The amount is in SEK already: the limit rule at rate 1.
        if (AAttestBelopp != 0 && !TackerAttestRatt(limit, AAttestBelopp, 1.0))
            limits += QStringLiteral("%1 har attesträtt upp till %2").arg(id, locale.toString(limit, 'f', 2)) + QStringLiteral("\r\n");
    }
    // All users are checked before this point, so a single exception can list every wrong id and
    // every limit that is too low.
    if ((wrong.isEmpty() && limits.isEmpty()) || !ShowException)
        return result;
    QString message;
    if (!wrong.isEmpty())
        message = QStringLiteral("Felaktiga användare angivna: ") + wrong.mid(2) + QStringLiteral("\r\n");
    throw shared::EmyException(message + limits);
}

void TvbnData::OpenAntal()
{
    shared::ReopenDataSet(cdsAntal, true);
}

int TvbnData::GetAntal(const QString& Typ)
{
    // The counts are loaded on first use and then reused; call OpenAntal to get fresh ones.
    if (!cdsAntal.Active())
        OpenAntal();
    db::Field& status = cdsAntal.FieldByName(QStringLiteral("STATUS"));
    // Rows are read by number through viewValue, without the cursor moves used elsewhere. An ANTAL
    // that is empty or not a number gives 0, while an unknown type throws, so a 0 is not a sign of
    // a misspelt type.
    for (int row = 0; row < cdsAntal.RecordCount(); ++row) {
        if (shared::VarToStrEmpty(cdsAntal.viewValue(row, status)).trimmed().compare(Typ.trimmed(), Qt::CaseInsensitive) == 0)
            return shared::VarToStrEmpty(cdsAntal.viewValue(row, cdsAntal.FieldByName(QStringLiteral("ANTAL")))).toInt();
    }
    throw shared::EmyException(Typ + QStringLiteral(" är ingen giltig typ när man ska leta efter anatl"));
}

void TvbnData::OpenValuta()
{
    shared::ReopenDataSet(cdsValuta, true);
}

void TvbnData::UsersFilterRecord(db::ClientDataSet& DataSet, bool& Accept)
{
    // Both conditions must hold: an active user with a limit of 0 or no limit is left out too.
    Accept = IsJa(DataSet.FieldByName(QStringLiteral("aktiv")).Value())
             && DataSet.FieldByName(QStringLiteral("attestbelopp")).AsFloat() > 0;
}

void TvbnData::DataSetToJSONArray(db::ClientDataSet& DataSet, QJsonArray& Array)
{
    const db::Bookmark place = DataSet.GetBookmark();
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) {
        QJsonObject object;
        for (int i = 0; i < DataSet.FieldCount(); ++i) {
            const db::Field& field = DataSet.Fields(i);
            QString text;
            // A null field is still written, as a single blank through the test further down, so
            // apart from skipped types each object has the same keys.
            if (!field.IsNull()) {
                switch (field.DataType()) {
                case db::FieldType::Date:
                case db::FieldType::DateTime:
                    // The time of day is lost here, also for DateTime fields.
                    text = field.AsDate().toString(QStringLiteral("MM-dd-yyyy"));
                    break;
                case db::FieldType::Blob:
                case db::FieldType::DataSet:
                    // This continues the field loop, not just the switch, so blobs and nested
                    // datasets get no key in the object at all.
                    continue;
                default:
                    text = field.AsString();
                    break;
                }
            }
            // Tabs and line breaks are removed, not replaced, so words on either side of a break
            // run together: "a\nb" becomes "ab".
            text.remove(QLatin1Char('\t')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
            if (shared::IsBlank(text))
                text = QStringLiteral(" ");
            object.insert(field.FieldName(), text);
        }
        Array.append(object);
        QCoreApplication::processEvents();
    }
    // The loop leaves the cursor at the end, so the caller's row is restored, provided there was
    // one and it still exists.
    if (place && DataSet.BookmarkValid(place))
        DataSet.GotoBookmark(place);
}

void TvbnData::GridTitleButtonClick(db::ClientDataSet& DataSet, const QString& FieldName)
{
    const db::Field* field = DataSet.FindField(FieldName);
    // Calculated, nested and blob columns cannot be sorted this way; a click on one, or on an
    // unknown name, leaves the current order alone.
    if (!field || field->Kind() == db::FieldKind::Calculated || field->DataType() == db::FieldType::DataSet
        || field->DataType() == db::FieldType::Blob)
        return;
    // When nothing is active, the first defined index counts as the current order. If that is A_
    // of the clicked column, the first click therefore goes straight to descending.
    if (DataSet.IndexName().isEmpty() && DataSet.IndexFieldNames().isEmpty() && !DataSet.IndexDefs().isEmpty())
        DataSet.SetIndexName(DataSet.IndexDefs().first().name);
    const QString ascending = QStringLiteral("A_") + field->FieldName();
    // Clicks on NUMMER alternate between A_NUMMER and D_NUMMER; coming from any other index, the
    // column starts ascending. SetGridTitleImage reads the same prefixes back, so both must change
    // together.
    DataSet.SetIndexName(DataSet.IndexName().compare(ascending, Qt::CaseInsensitive) == 0
                             ? QStringLiteral("D_") + field->FieldName()
                             : ascending);
}

TvbnData::TTitleSort TvbnData::SetGridTitleImage(const db::ClientDataSet& DataSet, const QString& FieldName)
{
    const QString index = DataSet.IndexName();
    if (index.compare(QStringLiteral("A_") + FieldName, Qt::CaseInsensitive) == 0)
        return TTitleSort::Ascending;
    if (index.compare(QStringLiteral("D_") + FieldName, Qt::CaseInsensitive) == 0)
        return TTitleSort::Descending;
    return TTitleSort::None;
}

// ---- settings -------------------------------------------------------------------------------

namespace {

// The settings dataset re-read by the session's stamp; false when there is no session to ask.
bool readyForLookup(TvbnData& data)
{
    // A second instance reads through its own direct connection once it is aimed.
    const bool reachable = data.IsSecondInstance() ? !data.IBDatabase.Target.path.isEmpty() : data.Connected();
    // Without a remote server or a reachable database nothing is read, and the getters below fall
    // back on the caller's default instead of failing.
    if (!data.cdsDefaults.RemoteServer() || !reachable)
        return false;
    // The stamp in UserInformation.Refresh.Default is passed along with the current time, so every
    // reader and writer of settings in this class shares one refresh state.
    defaults::Reread(data.cdsDefaults, data.UserInformation.Refresh.Default, data.Now(), true);
    return true;
}

} // namespace

bool TvbnData::FindUserDefault(const QString& UserId, const QString& Grupp, const QString& Id)
{
    // This looks for the row with FindRow, while the getters use FindByRule, so a false here does
    // not prove that GetUserDefault would return its default.
    return readyForLookup(*this) && defaults::FindRow(cdsDefaults, UserId, Grupp, Id);
}

QString TvbnData::GetUserDefault(const QString& UserId, const QString& Grupp, const QString& Id, const QString& Default)
{
    if (!readyForLookup(*this) || !defaults::FindByRule(cdsDefaults, UserId, Grupp, Id))
        return Default;
    // DATA is returned as it stands, even when blank; only a missing row or session gives the
    // default. GetUserDefaultText differs, as it also replaces a blank text.
    return fieldText(cdsDefaults, QStringLiteral("DATA"));
}

int TvbnData::GetUserDefaultInt(const QString& UserId, const QString& Grupp, const QString& Id, int Default)
{
    bool ok = false;
    // The default travels as text through GetUserDefault and back. A stored " 12 " gives 12, while
    // a blank or "abc" fails to parse and gives the default.
    const int value = GetUserDefault(UserId, Grupp, Id, QString::number(Default)).trimmed().toInt(&ok);
    return ok ? value : Default;
}

QString TvbnData::GetUserDefaultText(const QString& UserId, const QString& Grupp, const QString& Id, const QString& Default)
{
    if (!readyForLookup(*this) || !defaults::FindByRule(cdsDefaults, UserId, Grupp, Id))
        return Default;
    const QString text = fieldText(cdsDefaults, QStringLiteral("TEXTER"));
    return shared::IsBlank(text) ? Default : text;
}

void TvbnData::SaveUserDefault(const QString& UserId, const QString& Grupp, const QString& Id, const QString& Value)
{
    // Writing does not go through readyForLookup, so it has no quiet way out without a session.
    // The settings are re-read first, so that SaveValue works on refreshed rows.
    defaults::Reread(cdsDefaults, UserInformation.Refresh.Default, Now(), true);
    defaults::SaveValue(cdsDefaults, UserId, Grupp, Id, QStringLiteral("DATA"), Value);
}

void TvbnData::SaveUserDefaultText(const QString& UserId, const QString& Grupp, const QString& Id, const QString& Value)
{
    defaults::Reread(cdsDefaults, UserInformation.Refresh.Default, Now(), true);
    defaults::SaveValue(cdsDefaults, UserId, Grupp, Id, QStringLiteral("TEXTER"), Value);
}

// ---- TSessionAccess -------------------------------------------------------------------------

int TvbnData::GetUserDefaultInt(const QString& group, const QString& id, int defaultValue)
{
    // This overload supplies the current user; the one with four arguments lets the caller choose
    // whose setting is read.
    return GetUserDefaultInt(UserInformation.UserId, group, id, defaultValue);
}

QString TvbnData::GetCompanyDefaultText(const QString& group, const QString& id, const QString& defaultValue)
{
    return GetUserDefaultText(QString(), group, id, defaultValue);
}

QByteArray TvbnData::GetPicturePdf(qint64 systemNr)
{
    // No connection, no such picture and an empty PDF all give an empty array, so the caller
    // cannot tell them apart.
    if (!Connected())
        return {};
    TempQuery q(dspcNorvika, QStringLiteral("SELECT pdf FROM bilder WHERE systemnr = :SystemNr"));
    q.param(QStringLiteral("SystemNr")).SetValue(systemNr);
    q.ds.Open();
    return q.ds.IsEmpty() ? QByteArray() : q.ds.Fields(0).AsBytes();
}

bool TvbnData::FindObjekt(const QDate& datum, int typ, const QString& text)
{
    // Tested before Cache(), so without a connection neither a shared cache nor a direct lookup is
    // asked, and the answer is simply false.
    if (!Connected())
        return false;
    return Cache().FindObjekt(datum, typ, text);
}

} // namespace norvika::data
