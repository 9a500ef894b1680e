// TKonteringLogic, the invoice head: defaults of a new invoice, the checks of its fields, the
// check before posting, the calculated fields and the object lists.

#include "KonteringLogic.h"
#include "KonteringLogic_p.h"

#include "Belopp.h"
#include "ErpSys.h"
#include "Funkp.h"
#include "Msgdlg.h"

#include "db/DbError.h"

#include <QFileInfo>
#include <QLocale>

namespace norvika::invoice {

using namespace detail;

namespace {

// Only informs: there is just an OK button and the answer is not used, so the entered value
// stands. Checks that must refuse a value show an error and call db::Abort instead.
void warn(const QString& text)
{
    shared::MessageDlg(text, shared::mtWarning, {shared::mbOK}, 0);
}

const QString kKreditNegativ = QStringLiteral("Fakturabeloppet ska inte vara <0 för en kreditfatkura!");

bool isCredit(const db::ClientDataSet& head)
{
    return data::IsJa(F(head, "KREDIT").Value());
}

} // namespace

// Declares the head's fields and ties each one to its check or follow-up. OnValidate handlers
// refuse a value by aborting, while OnChange handlers work out what depends on it. Many of these
// write further fields, whose own handlers then run in turn, so a new handler must not write back
// to the field that started the chain without a stopping condition.
void TKonteringLogic::setUpHead()
{
    using db::FieldKind;
    using db::FieldType;
    db::ClientDataSet& h = cdsLevFaktura;
    // The fields from here to tolkid are not stored; cdsLevFakturaCalcFields fills them. A field
    // added to this group needs its value set there as well.
    h.AddField(QStringLiteral("levnamn"), FieldType::String, 50, FieldKind::Calculated);
    h.AddField(QStringLiteral("visaSysNr"), FieldType::Integer, 0, FieldKind::Calculated);
    h.AddField(QStringLiteral("MinAttest"), FieldType::DateTime, 0, FieldKind::Calculated);
    h.AddField(QStringLiteral("statustext"), FieldType::String, 40, FieldKind::Calculated);
    h.AddField(QStringLiteral("extrastatustext"), FieldType::String, 40, FieldKind::Calculated);
    h.AddField(QStringLiteral("tidattest1"), FieldType::DateTime, 0, FieldKind::Calculated);
    h.AddField(QStringLiteral("tidattest2"), FieldType::DateTime, 0, FieldKind::Calculated);
    h.AddField(QStringLiteral("attesttyp"), FieldType::Integer, 0, FieldKind::Calculated);
    h.AddField(QStringLiteral("frmAntalAttest1"), FieldType::Integer, 0, FieldKind::Calculated);
    h.AddField(QStringLiteral("frmAntalAttest2"), FieldType::Integer, 0, FieldKind::Calculated);
    h.AddField(QStringLiteral("kreditdoknr"), FieldType::String, 16, FieldKind::Calculated);
    h.AddField(QStringLiteral("kreditsystemnr"), FieldType::Integer, 0, FieldKind::Calculated);
    h.AddField(QStringLiteral("calcBelopp"), FieldType::Float, 0, FieldKind::Calculated);
    h.AddField(QStringLiteral("calcValuta"), FieldType::Float, 0, FieldKind::Calculated);
    h.AddField(QStringLiteral("tolkid"), FieldType::String, 50, FieldKind::Calculated);

    h.AddField(QStringLiteral("ID"), FieldType::String, 16).OnValidate = [this](db::Field& f) { idValidate(f); };
    h.AddField(QStringLiteral("DATUM"), FieldType::DateTime).OnChange = [this](db::Field&) { datumChange(); };
    db::Field& belopp = h.AddField(QStringLiteral("BELOPP"), FieldType::Float);
    data::SetBeloppField(belopp, QStringLiteral("Faktura Belopp"));
    belopp.OnValidate = [this](db::Field& f) { beloppValidate(f); };
    belopp.OnChange = [this](db::Field&) { beloppChange(); };
    db::Field& moms = h.AddField(QStringLiteral("MOMS"), FieldType::Float);
    data::SetBeloppField(moms, QStringLiteral("Varav moms"));
    moms.OnChange = [this](db::Field&) { BeraknaDiff(); };
    h.AddField(QStringLiteral("KREDIT"), FieldType::String, 1).OnChange = [this](db::Field&) { kreditChange(); };
    db::Field& valuta = h.AddField(QStringLiteral("VALUTA"), FieldType::String, 3);
    // Currency and rate share one check, since the approvals hold for both. The check tells them
    // apart by data type, so VALUTAKURS has to stay a Float.
    valuta.OnValidate = [this](db::Field& f) { valutaValidate(f); };
    valuta.OnChange = [this](db::Field&) { valutaChange(); };
    db::Field& kurs = h.AddField(QStringLiteral("VALUTAKURS"), FieldType::Float);
    data::SetKursField(kurs, QStringLiteral("Kurs"));
    kurs.OnValidate = [this](db::Field& f) { valutaValidate(f); };
    kurs.OnChange = [this](db::Field&) { valutakursChange(); };
    h.AddField(QStringLiteral("OCR"), FieldType::String, 25).OnChange = [this](db::Field& f) { ocrChange(f); };
    h.AddField(QStringLiteral("LEVFAKTNR"), FieldType::String, 25).OnChange = [this](db::Field& f) { ocrChange(f); };
    h.AddField(QStringLiteral("OBJEKT1"), FieldType::String, 16).OnValidate = [this](db::Field& f) { headObjektValidate(f, 1); };
    h.AddField(QStringLiteral("OBJEKT2"), FieldType::String, 16).OnValidate = [this](db::Field& f) { headObjektValidate(f, 2); };

    h.OnNewRecord = [this](db::ClientDataSet& ds) { cdsLevFakturaNewRecord(ds); };
    h.OnCalcFields = [this](db::ClientDataSet& ds) { cdsLevFakturaCalcFields(ds); };
    h.BeforePost = [this](db::ClientDataSet&) { headBeforePost(); };
    h.BeforeOpen = [this](db::ClientDataSet&) { cdsLevFakturaBeforeOpen(); };
    h.AfterOpen = [this](db::ClientDataSet&) { cdsLevFakturaAfterOpen(); };
    // Three outcomes: a row changed by someone else cancels the user's changes, an invoice held by
    // another session throws and keeps them, and other errors go to the standard handler, or are
    // skipped if none is set. The cases are recognised by message text, so rewording those
    // messages at their source changes the outcome here.
    h.OnReconcileError = [](db::ClientDataSet& ds, db::ReconcileError& error) {
        if (error.message.contains(QStringLiteral("Record not found or changed by another user"), Qt::CaseInsensitive)
            || error.message.contains(QStringLiteral("har ändrats av en annan användare"), Qt::CaseInsensitive)) {
            shared::ShowError(QStringLiteral("Posten har ändrats av en annan användare!\r\nÄndringarna har inte sparats"));
            return db::ReconcileAction::Cancel;
        }
        // Another session holds the invoice (its save, or its transfer to the accounting system):
        // nothing was saved, the user's changes stay for another try.
        if (error.message.contains(QStringLiteral("ändras just nu av")) || error.message.contains(QStringLiteral("överförs till affärssystemet av")))
            throw shared::EmyException(error.message + QStringLiteral("\r\n\r\nDina ändringar av fakturan finns kvar; spara igen senare."));
        const db::ReconcileHandler& standard = db::defaultReconcileHandler();
        return standard ? standard(ds, error) : db::ReconcileAction::Skip;
    };
}

// ---- new invoice ---------------------------------------------------------------------------

void TKonteringLogic::cdsLevFakturaNewRecord(db::ClientDataSet& DataSet)
{
    // Trusted defaults: the checks of the frame's own head need not run for them.
    FlagGuard filling(FyllerData, &DataSet == &cdsLevFaktura ? true : FyllerData);
    // The counter is only read, not advanced. The new invoice gets the next number negated: a
    // counter at 41 gives SYSTEMNR -42, and a missing counter row gives -1. The minus marks a
    // provisional number, and visaSysNr shows it without the sign.
    Query q(m_data, QStringLiteral("SELECT nummer FROM nummer WHERE id = :Id"));
    q.bind(QStringLiteral("Id"), QStringLiteral("SYSLEVFAKTURA"));
    q.ds.Open();
    const int current = q.ds.IsEmpty() ? 0 : q.ds.Fields(0).AsInteger();
    // Fields the dataset lacks are passed over, so the same defaults can serve a dataset that has
    // only some of the head's columns.
    const auto set = [&DataSet](const char* name, const QVariant& value) {
        if (db::Field* f = DataSet.FindField(QString::fromLatin1(name)))
            f->SetValue(value);
    };
    set("SYSTEMNR", -(current + 1));
    set("VALUTA", QStringLiteral("SEK"));
    set("STATUS", QStringLiteral("psNew"));
    // Both dates are set here because setDueDate does not run while FyllerData is up; the due date
    // would otherwise stay empty until the date or the supplier is entered.
    const QDateTime yesterday(m_data.Now().date().addDays(-1), QTime(0, 0));
    set("DATUM", yesterday);
    set("DUEDATUM", yesterday);
    set("BELOPP", 0.0);
    set("MOMS", 0.0);
    set("ATTEST1", textSetting(QStringLiteral("attest1"), QString()));
    set("ATTEST2", textSetting(QStringLiteral("attest2"), QString()));
    set("EXTRASTATUS", 0);
    set("AUTHORISED", 0);
    set("KREDIT", QStringLiteral("N"));
    set("KREDITNUMMER", 0);
    set("PAYBLOCK", QStringLiteral("N"));
    // The user's own cost objects are proposed. A user the cache does not find leaves both fields
    // as they are.
    data::TLookupCache& cache = m_data.Cache();
    if (cache.FindUser(userId())) {
        set("OBJEKT1", cache.UserData().FieldByName(QStringLiteral("OBJEKT1")).Value());
        set("OBJEKT2", cache.UserData().FieldByName(QStringLiteral("OBJEKT2")).Value());
    }
}

// ---- field checks ----------------------------------------------------------------------------

void TKonteringLogic::idValidate(db::Field& field)
{
    // While data is being filled in, the number only has to exist in the supplier cache. When the
    // user enters it, SetLevNr also receives the head and the two approver fields of cdsData.
    const bool known = FyllerData ? m_data.Cache().FindLev(field.AsString())
                                  : m_data.SetLevNr(cdsLevFaktura, F(cdsData, "ATTEST1"), F(cdsData, "ATTEST2"));
    if (!known) {
        shared::ShowError(QStringLiteral("Felaktigt leverantörsnummer!"));
        focus(QStringLiteral("ID"));
        db::Abort();
    }
    // The steps below belong to a user's entry: open the invoice for editing, work out the due
    // date from the supplier's terms and move on to the invoice number. A fill must not move the
    // focus or replace a due date it brings itself.
    if (FyllerData)
        return;
    SetRedigering(true);
    setDueDate();
    focus(QStringLiteral("LEVFAKTNR"));
}

// The due date is the invoice date plus the DAGAR of the supplier's payment terms, so 30 days'
// terms put it 30 days after DATUM. An unknown supplier or an empty code counts as 0 days. Without
// a valid invoice date the old due date stays. A due date typed by hand is overwritten each time
// the supplier, the date or the credit mark changes.
void TKonteringLogic::setDueDate()
{
    const QDateTime datum = F(cdsLevFaktura, "DATUM").AsDateTime();
    if (!datum.isValid())
        return;
    data::TLookupCache& cache = m_data.Cache();
    int dagar = 0;
    if (cache.FindLev(S(cdsLevFaktura, "ID"))) {
        const db::Field* code = cache.LevData().FindField(QStringLiteral("BETVILLK"));
        const QString villkor = code ? code->AsString().trimmed() : QString();
        db::ClientDataSet& terms = m_data.cdsBetVillkor;
        shared::ReopenDataSet(terms, false);
        // A code the terms list does not hold gives no days: the due date is the invoice date.
        if (!villkor.isEmpty() && terms.Locate(QStringLiteral("BETVILLK"), villkor, db::LocateOption::CaseInsensitive))
            dagar = F(terms, "DAGAR").AsInteger();
    }
    F(cdsLevFaktura, "DUEDATUM").SetAsDateTime(datum.addDays(dagar));
}

// Warns about a date far from today but keeps it. With the default settings, a date more than 30
// days back or more than 5 days ahead gives the warning; a negative setting switches off the limit
// on its side.
void TKonteringLogic::datumChange()
{
    if (!FyllerData) {
        const int minus = m_data.GetUserDefaultInt(QString(), QStringLiteral("config"), QStringLiteral("datum;minus"), 30);
        const int add = m_data.GetUserDefaultInt(QString(), QStringLiteral("config"), QStringLiteral("datum;add"), 5);
        const QDateTime datum = F(cdsLevFaktura, "DATUM").AsDateTime();
        const QDateTime today(m_data.Now().date(), QTime(0, 0));
        if (datum.isValid()
            && ((add >= 0 && datum > today.addDays(add)) || (minus >= 0 && datum < today.addDays(-minus))))
            warn(QStringLiteral("Kontrollera datumet!"));
        setDueDate();
    }
    // Runs during a fill too, because the object lists are selected by the invoice date and would
    // otherwise show the objects of the previous one.
    RefreshObjektLists();
}

// A negative amount is refused on a credit invoice, where the credit mark already carries the
// sign. On an ordinary invoice it only gives a warning and the amount stands.
void TKonteringLogic::beloppValidate(db::Field& field)
{
    if (FyllerData)
        return;
    const double b = R2(field.AsFloat());
    if (isCredit(cdsLevFaktura) && b < 0) {
        shared::ShowError(kKreditNegativ);
        db::Abort();
    }
    if (b < 0) {
        // The flag is up while the warning is open, so a field handler that runs in the meantime
        // skips the checks meant for user input.
        FlagGuard filling(FyllerData, true);
        warn(QStringLiteral("Fakturabeloppet ska INTE registreras negativt utan fakturan ska anges som kredit!"));
    }
}

// Always brings the difference up to date, then proposes the VAT for an amount entered by the
// user. The proposal is left out unless the rate is 1, as for an invoice in the home currency.
void TKonteringLogic::beloppChange()
{
    BeraknaDiff();
    if (FyllerData)
        return;
    if (R2(F(cdsLevFaktura, "VALUTAKURS").AsFloat()) != 1.0)
        return;
    // The setting is text with a decimal comma. Text that cannot be read as a number counts as 0,
    // which the next check takes as no VAT proposal.
    const double p = shared::StrToFloatWith(setting(QStringLiteral("moms;procent"), QStringLiteral("25")).trimmed(), QLatin1Char(','))
                         .value_or(0.0);
    if (R2(p) <= 0)
        return;
    // The amount includes VAT, so the share is taken out of the total: 25 percent gives 1 - 1/1.25
    // = 0.2, and a BELOPP of 1250 gets a MOMS of 250. Writing MOMS runs BeraknaDiff once more, now
    // with the new VAT.
    const double f = R4(1.0 - 1.0 / (p / 100.0 + 1.0));
    F(cdsLevFaktura, "MOMS").SetAsFloat(R2(F(cdsLevFaktura, "BELOPP").AsFloat() * f));
}

// After a user's change, the reference to the credited invoice is cleared if its field no longer
// applies, before the due date and the rows are handled. During a fill only the difference and the
// display are brought up to date, so the loaded KREDITNUMMER is kept.
void TKonteringLogic::kreditChange()
{
    if (!FyllerData) {
        if (!KreditNummerVisible())
            F(cdsLevFaktura, "KREDITNUMMER").Clear();
        setDueDate();
        creditSwitch();
    }
    BeraknaDiff();
    changed();
}

// Refuses a new currency or rate while ValutaLast holds. Setting the old value again is allowed:
// codes are compared without regard to case or outer blanks, so "sek" equals "SEK", and rates are
// compared as numbers. A rate that was null before counts as different.
void TKonteringLogic::valutaValidate(db::Field& field)
{
    if (FyllerData || !ValutaLast())
        return;
    // The approvals were given for the amount in the currency and at the rate the invoice had.
    const QVariant was = field.OldValue();
    const bool same = field.DataType() == db::FieldType::Float
                          ? !was.isNull() && R6(was.toDouble()) == R6(field.AsFloat())
                          : shared::VarToStrEmpty(was).trimmed().compare(field.AsString().trimmed(), Qt::CaseInsensitive) == 0;
    if (same)
        return;
    // The message quotes the old currency and rate, not the ones just entered, since those are
    // what the approvals were given for.
    shared::ShowError(QStringLiteral("%1 kan inte ändras när fakturan har godkänts: godkännandena gäller beloppet i %2 till kursen %3. "
                                     "Ta först tillbaka godkännandena under Spårning.")
                          .arg(field.DataType() == db::FieldType::Float ? QStringLiteral("Kursen") : QStringLiteral("Valutan"),
                               shared::VarToStrEmpty(F(cdsLevFaktura, "VALUTA").OldValue()).trimmed(),
                               QLocale().toString(F(cdsLevFaktura, "VALUTAKURS").OldValue().toDouble(), 'f', 4)));
    db::Abort();
}

// Fetches the selling rate of the chosen currency. An unknown code or a rate of 0 becomes 1.0, so
// the amount is never multiplied by zero. Writing VALUTAKURS sets off the rate's own check and
// then valutakursChange, which is how the rows get to know the new rate.
void TKonteringLogic::valutaChange()
{
    if (FyllerData)
        return;
    db::ClientDataSet& valuta = m_data.cdsValuta;
    if (!valuta.Active())
        valuta.Open();
    double rate = 0;
    if (valuta.Locate(QStringLiteral("KOD"), S(cdsLevFaktura, "VALUTA").trimmed(), db::LocateOption::CaseInsensitive))
        rate = R6(F(valuta, "RATESELL").AsFloat());
    F(cdsLevFaktura, "VALUTAKURS").SetAsFloat(rate != 0 ? rate : 1.0);
}

void TKonteringLogic::valutakursChange()
{
    if (FyllerData)
        return;
    reRate();
}

// Serves both the OCR field and the supplier's invoice number. The number is first looked up among
// the supplier's other invoices, then both go through the Luhn check, provided they consist of
// digits only. Nothing here refuses the value; the user is just told.
void TKonteringLogic::ocrChange(db::Field& field)
{
    if (FyllerData)
        return;
    const QString value = field.AsString().trimmed();
    bool digits = !value.isEmpty();
    for (QChar c : value)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const bool isNumber = field.FieldName().compare(QStringLiteral("LEVFAKTNR"), Qt::CaseInsensitive) == 0;
    if (isNumber && !value.isEmpty()) {
        // The invoice's own stored row is not a duplicate of itself.
        Query q(m_data, QStringLiteral("SELECT COUNT(*) FROM levfakturor WHERE id = :Id AND UPPER(levfaktnr) = UPPER(:Nr)"
                                       " AND (status IS NULL OR status <> 'psMakulerad') AND systemnr <> :SystemNr"));
        q.bind(QStringLiteral("Id"), S(cdsLevFaktura, "ID").trimmed())
            .bind(QStringLiteral("Nr"), value)
            .bind(QStringLiteral("SystemNr"), F(cdsLevFaktura, "SYSTEMNR").AsInteger());
        q.ds.Open();
        if (!q.ds.IsEmpty() && q.ds.Fields(0).AsInteger() > 0)
            warn(QStringLiteral("Finns redan faktura med angivet nummer i VEBRO Norvika!"));
    }
    if (!digits)
        return;
    const bool luhn = data::CheckLuhn(value);
    if (!isNumber) {
        if (!luhn)
            shared::ShowError(QStringLiteral("Felaktigt OCR-nummer!"));
    } else if (luhn && OcrVisible() && S(cdsLevFaktura, "OCR").trimmed().isEmpty()) {
        // An invoice number that passes the Luhn check is proposed as OCR number, but only into an
        // empty, visible field. The assignment calls this handler again for OCR; there the value
        // passes the same check and nothing more is written, so it ends.
        F(cdsLevFaktura, "OCR").SetAsString(value);
    }
}

// The object must be valid on the invoice date, or the entry is aborted. An accepted object is
// also handed down to coding rows that lack one. Emptying the field is allowed and leaves the rows
// as they are.
void TKonteringLogic::headObjektValidate(db::Field& field, int typ)
{
    if (FyllerData)
        return;
    const QString value = field.AsString().trimmed();
    if (value.isEmpty())
        return;
    if (!m_data.Cache().FindObjekt(F(cdsLevFaktura, "DATUM").AsDate(), typ, value)) {
        shared::ShowError(QStringLiteral("Felaktigt %1 angivet").arg(typ == 1 ? Objekt1Namn() : Objekt2Namn()));
        db::Abort();
    }
    AddObjektUsers(typ, value);
    if (!cdsLevTransar.Active() || cdsLevTransar.IsEmpty())
        return;
    // Rows coded without this dimension take the head's object; their own checks need not run.
    const char* name = typ == 1 ? "OBJEKT1" : "OBJEKT2";
    FlagGuard noChecks(m_rowChecksOff, true);
    Frozen frozen(cdsLevTransar);
    cdsLevTransar.CheckBrowseMode();
    // The walk below moves the current row, so the place is remembered and restored afterwards, if
    // it is still valid.
    const db::Bookmark place = cdsLevTransar.GetBookmark();
    for (cdsLevTransar.First(); !cdsLevTransar.Eof(); cdsLevTransar.Next()) {
        // Skipped are rows that have an object of this dimension, rows that carry a USERID and
        // rows with a zero amount. The head's object thus fills gaps and does not replace a choice
        // made on a row.
        if (!S(cdsLevTransar, name).trimmed().isEmpty() || !S(cdsLevTransar, "USERID").trimmed().isEmpty()
            || R2(F(cdsLevTransar, "BELOPP").AsFloat()) == 0)
            continue;
        cdsLevTransar.Edit();
        F(cdsLevTransar, name).SetAsString(value);
        cdsLevTransar.Post();
    }
    if (place && cdsLevTransar.BookmarkValid(place))
        cdsLevTransar.GotoBookmark(place);
}

// ---- before post -------------------------------------------------------------------------------

void TKonteringLogic::headBeforePost()
{
    // The flag is shared with the row checks: whoever raises it, such as PostHeadWhileFilling,
    // also posts the head without the approver check.
    if (m_rowChecksOff)
        return;
    CheckAttestLists();
}

// Lets a head be saved before its approvers are known. The guard covers this one post only, so
// later posts are checked again.
void TKonteringLogic::PostHeadWhileFilling()
{
    FlagGuard noChecks(m_rowChecksOff, true);
    cdsLevFaktura.Post();
}

// Each level needs either an approval of its type or a name in its approver list; otherwise the
// error is shown and the abort stops the post. Level 1 is tested first, so the user gets one
// message at a time. Without a current row in cdsData nothing is checked.
void TKonteringLogic::CheckAttestLists()
{
    if (!cdsData.Active() || cdsData.IsEmpty())
        return;
    if (!hasAttestType(1) && S(cdsData, "ATTEST1").trimmed().isEmpty()) {
        shared::ShowError(QStringLiteral("Måste anges vem som ska godkänna fakturan!"));
        db::Abort();
    }
    if (!hasAttestType(2) && S(cdsData, "ATTEST2").trimmed().isEmpty()) {
        shared::ShowError(QStringLiteral("Måste anges vem som ska attestera fakturan!"));
        db::Abort();
    }
}

// ---- calculated fields -------------------------------------------------------------------------

void TKonteringLogic::cdsLevFakturaCalcFields(db::ClientDataSet& DataSet)
{
    // Works out every calculated field of the row from the caches, the approvals and the credit
    // link. Fields without a value are mostly cleared explicitly, so nothing is left over from an
    // earlier calculation.
    data::TLookupCache& cache = m_data.Cache();
    const QString lev = S(DataSet, "ID");
    if (!lev.trimmed().isEmpty() && cache.FindLev(lev))
        F(DataSet, "levnamn").SetAsString(cache.LevData().FieldByName(QStringLiteral("NAMN")).AsString());
    else
        F(DataSet, "levnamn").Clear();

    const int systemnr = F(DataSet, "SYSTEMNR").AsInteger();
    F(DataSet, "visaSysNr").SetAsInteger(systemnr < 1 ? -systemnr : systemnr);

    int antal1 = 0, antal2 = 0;
    QVariant minAttest, tid1, tid2;
    int attesttyp = 0;
    if (cdsAttest.Active()) {
        const db::Field& fu = F(cdsAttest, "USERID");
        const db::Field& ft = F(cdsAttest, "TYP");
        const db::Field& fz = F(cdsAttest, "TIDPUNKT");
        // The approvals are read by row number, which leaves the current row of cdsAttest alone.
        // Everyone's approvals are counted per level, while the times below concern the current
        // user's own.
        for (int row = 0; row < cdsAttest.RecordCount(); ++row) {
            const int typ = cdsAttest.viewValue(row, ft).toInt();
            const bool own = SameId(shared::VarToStrEmpty(cdsAttest.viewValue(row, fu)), userId());
            if (typ == 1)
                ++antal1;
            if (typ == 2)
                ++antal2;
            if (!own)
                continue;
            // The first own approval in the order of the rows is taken; times are not compared.
            // For tid1 and tid2 it is the last own row of the level that counts.
            if (!minAttest.isValid())
                minAttest = cdsAttest.viewValue(row, fz);
            if (typ == 1)
                tid1 = cdsAttest.viewValue(row, fz);
            if (typ == 2)
                tid2 = cdsAttest.viewValue(row, fz);
        }
    }
    if (minAttest.isValid())
        F(DataSet, "MinAttest").SetValue(minAttest);
    F(DataSet, "frmAntalAttest1").SetAsInteger(antal1);
    F(DataSet, "frmAntalAttest2").SetAsInteger(antal2);
    const QString statustext = data::GetStatusText(data::PictureStatusFromName(S(DataSet, "STATUS")), antal1, antal2);
    F(DataSet, "statustext").SetAsString(statustext);
    if (tid1.isValid())
        attesttyp = 1;
    // The second level comes last on purpose of the result: a user who has approved at both levels
    // gets attesttyp 2, at the first only 1, and at neither a null.
    if (tid2.isValid())
        attesttyp = 2;
    F(DataSet, "tidattest1").SetValue(tid1);
    F(DataSet, "tidattest2").SetValue(tid2);
    if (attesttyp)
        F(DataSet, "attesttyp").SetAsInteger(attesttyp);
    else
        F(DataSet, "attesttyp").Clear();

    // EXTRASTATUS overrides the ordinary status text: 1 shows as resting, any other value but 0 as
    // cancelled, and 0 lets the ordinary text through.
    const int extra = F(DataSet, "EXTRASTATUS").AsInteger();
    F(DataSet, "extrastatustext").SetAsString(extra == 1 ? QStringLiteral("Vilande") : extra != 0 ? QStringLiteral("Makulerad") : statustext);

    // The credit link, read once per combination of the two numbers.
    const int kreditnummer = F(DataSet, "KREDITNUMMER").AsInteger();
    // Calculated fields may be worked out often, so the database is asked only when KREDITNUMMER
    // or SYSTEMNR differs from the last time. An empty answer is remembered as well.
    CreditLink& link = m_creditLink;
    if (!link.valid || link.kreditnummer != kreditnummer || link.systemnr != systemnr) {
        link = CreditLink{kreditnummer, systemnr, true, 0, QString(), false};
        if (m_data.Connected()) {
            // The link is followed in either direction. An invoice with a KREDITNUMMER fetches the
            // document number of the invoice it credits; one without looks for an invoice that
            // credits it, and only that case sets found.
            if (kreditnummer != 0) {
                Query q(m_data, QStringLiteral("SELECT doknr FROM levfakturor WHERE systemnr = :Nr"));
                q.bind(QStringLiteral("Nr"), kreditnummer);
                q.ds.Open();
                link.doknr = q.ds.IsEmpty() ? QString() : q.ds.Fields(0).AsString();
            } else {
                Query q(m_data, QStringLiteral("SELECT systemnr, doknr FROM levfakturor WHERE kreditnummer = :Nr"));
                q.bind(QStringLiteral("Nr"), systemnr);
                q.ds.Open();
                if (!q.ds.IsEmpty()) {
                    link.found = true;
                    link.foundSystemnr = q.ds.Fields(0).AsInteger();
                    link.doknr = q.ds.Fields(1).AsString();
                }
            }
        }
    }
    m_krediteradVisible = kreditnummer == 0 && link.found;
    F(DataSet, "kreditdoknr").SetAsString(link.doknr);
    if (link.found)
        F(DataSet, "kreditsystemnr").SetAsInteger(link.foundSystemnr);
    else
        F(DataSet, "kreditsystemnr").Clear();

    // The net is MOMS minus BELOPP, so an ordinary invoice comes out negative: 1250 with 250 VAT
    // gives -1000, and the same figures on a credit give 1000. calcValuta is that net times the
    // rate, -11500 at 11.5.
    const double sign = isCredit(DataSet) ? -1 : 1;
    const double net = F(DataSet, "MOMS").AsFloat() - F(DataSet, "BELOPP").AsFloat();
    F(DataSet, "calcBelopp").SetAsFloat(R2(net * sign));
    F(DataSet, "calcValuta").SetAsFloat(R2(net * F(DataSet, "VALUTAKURS").AsFloat() * sign));

    QString tolk;
    const QString filnamn = S(DataSet, "FILNAMN");
    // When the file name holds TolkId, the id shown is the base name without that prefix and its
    // underscore: with TolkId "AB", "AB_123.pdf" gives "123". If the underscore does not follow,
    // the whole base name is kept; without a match the field is empty.
    if (!TolkId.trimmed().isEmpty() && filnamn.toUpper().contains(TolkId.trimmed().toUpper())) {
        QString name = QFileInfo(filnamn).completeBaseName();
        const int at = name.indexOf(TolkId.trimmed() + QLatin1Char('_'), 0, Qt::CaseInsensitive);
        if (at >= 0)
            name.remove(at, TolkId.trimmed().size() + 1);
        tolk = name;
    }
    F(DataSet, "tolkid").SetAsString(tolk);
}

// The amount is tested before the dataset goes into edit, so a refused tick leaves the invoice
// untouched. changed() is called then too, since the box on screen may differ from the stored
// KREDIT. An accepted tick runs kreditChange through the field.
bool TKonteringLogic::KreditClick(bool ticked)
{
    if (ticked && R2(F(cdsLevFaktura, "BELOPP").AsFloat()) < 0) {
        shared::ShowError(kKreditNegativ);
        changed();
        return false;
    }
    EditIfBrowse(cdsLevFaktura);
    F(cdsLevFaktura, "KREDIT").SetAsString(ticked ? QStringLiteral("J") : QStringLiteral("N"));
    changed();
    return true;
}

// Reloads the two object lists for the invoice date. Both ends of the period get the same day,
// which asks for objects valid on that day; without a head or a valid date they are null.
void TKonteringLogic::RefreshObjektLists()
{
    if (!m_data.Connected() || !cdsSearchObjekt1.RemoteServer())
        return;
    const bool hasHead = cdsLevFaktura.Active() && !cdsLevFaktura.IsEmpty();
    const QDate datum = hasHead ? F(cdsLevFaktura, "DATUM").AsDate() : QDate();
    int typ = 1;
    for (db::ClientDataSet* list : {&cdsSearchObjekt1, &cdsSearchObjekt2}) {
        list->Close();
        // The counter follows the order of the lists in the loop: the first gets type 1, the
        // second type 2. Parameters are set while the list is closed, so that Open reads with the
        // new ones.
        list->Params().ParamByName(QStringLiteral("Typ")).SetAsInteger(typ++);
        list->Params().ParamByName(QStringLiteral("StartTid")).SetValue(datum.isValid() ? QVariant(datum) : QVariant());
        list->Params().ParamByName(QStringLiteral("SlutTid")).SetValue(datum.isValid() ? QVariant(datum) : QVariant());
        list->Open();
    }
}

} // namespace norvika::invoice
