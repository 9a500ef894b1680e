// TKonteringLogic, the coding rows: amounts and rates, checks, the difference between head and
// rows, the automatic first row and the grid's own commands.

#include "KonteringLogic.h"
#include "KonteringLogic_p.h"

#include "Belopp.h"
#include "Funkp.h"
#include "Msgdlg.h"

#include "appserver/UnitOfWork.h"
#include "db/DbError.h"

namespace norvika::invoice {

using namespace detail;

// Keeps an invoice's coding rows and a running difference between them and the head. The handlers
// set here link BELOPP to DEBET and KREDIT through EXCHANGERATE, and the row events carry each
// change into DiffBelopp and DiffValuta: OldBelopp and OldValuta hold what a row counted for
// before an edit, and posting swaps that for the new amounts. BeraknaDiff rebuilds both
// differences from head and rows, and writeDifference turns what is left into a row. Fyller
// silences the amount handlers and m_rowChecksOff the account and object checks, so code that
// fills rows sets the flag it needs first.
void TKonteringLogic::setUpRows()
{
    using db::FieldKind;
    using db::FieldType;
    db::ClientDataSet& r = cdsLevTransar;
    r.AddField(QStringLiteral("valutabelopp"), FieldType::Float, 0, FieldKind::Calculated);
    r.AddField(QStringLiteral("iPeriod"), FieldType::Integer, 0, FieldKind::Calculated);
    r.AddField(QStringLiteral("visaPERIODID"), FieldType::String, 16, FieldKind::Calculated);
    r.OnCalcFields = [](db::ClientDataSet& ds) {
        // Signed net of the row: a credit of 50 shows as -50. The difference in DiffValuta is kept
        // in the same sign.
        F(ds, "valutabelopp").SetAsFloat(R2(F(ds, "DEBET").AsFloat() - F(ds, "KREDIT").AsFloat()));
        F(ds, "iPeriod").SetAsInteger(F(ds, "PERIODANTAL").AsInteger() >= 1 ? 3 : -1);
        F(ds, "visaPERIODID").SetAsString(S(ds, "PERIODID").remove(QStringLiteral("<OLD>"), Qt::CaseInsensitive));
    };

    // The three amounts follow each other; Fyller keeps one change from starting the others.
    db::Field& belopp = r.AddField(QStringLiteral("BELOPP"), FieldType::Float);
    data::SetBeloppField(belopp, QStringLiteral("Belopp"));
    data::SetBeloppField(r.AddField(QStringLiteral("DEBET"), FieldType::Float), QStringLiteral("Debet"));
    data::SetBeloppField(r.AddField(QStringLiteral("KREDIT"), FieldType::Float), QStringLiteral("Kredit"));
    data::SetKursField(r.AddField(QStringLiteral("EXCHANGERATE"), FieldType::Float), QStringLiteral("Kurs"));
    belopp.OnChange = [this](db::Field& f) {
        if (Fyller)
            return;
        FlagGuard guard(Fyller, true);
        db::ClientDataSet& ds = *f.DataSet();
        // The rounded amount picks the side, so 0.004 counts as zero and clears both columns. At
        // rate 11.5 an amount of 100 gives DEBET 1150, and -100 gives KREDIT 1150, stored without
        // its sign.
        const double b = R2(f.AsFloat());
        const double rate = F(ds, "EXCHANGERATE").AsFloat();
        if (b > 0) {
            F(ds, "DEBET").SetAsFloat(R2(rate * f.AsFloat()));
            F(ds, "KREDIT").Clear();
        } else if (b < 0) {
            F(ds, "KREDIT").SetAsFloat(-R2(rate * f.AsFloat()));
            F(ds, "DEBET").Clear();
        } else {
            F(ds, "DEBET").Clear();
            F(ds, "KREDIT").Clear();
        }
    };
    // Works the other way: DEBET 1150 at rate 11.5 gives BELOPP 100. A zero rate gives BELOPP 0
    // instead of a division by zero.
    F(r, "DEBET").OnChange = [this](db::Field& f) {
        if (Fyller)
            return;
        FlagGuard guard(Fyller, true);
        db::ClientDataSet& ds = *f.DataSet();
        // A blank debit beside a credit (the cell passed by Tab) leaves the credit row as it is.
        if (R2(f.AsFloat()) == 0 && R2(F(ds, "KREDIT").AsFloat()) != 0)
            return;
        // A row holds one side only, so a real debit pushes out the credit. Fyller is already on,
        // which keeps this clearing from running the KREDIT handler.
        if (R2(f.AsFloat()) != 0)
            F(ds, "KREDIT").Clear();
        const double rate = F(ds, "EXCHANGERATE").AsFloat();
        F(ds, "BELOPP").SetAsFloat(rate != 0 ? R2(f.AsFloat() / rate) : 0.0);
    };
    F(r, "KREDIT").OnChange = [this](db::Field& f) {
        if (Fyller)
            return;
        FlagGuard guard(Fyller, true);
        db::ClientDataSet& ds = *f.DataSet();
        // A blank credit beside a debit (the cell passed by Tab) leaves the debit row as it is.
        if (R2(f.AsFloat()) == 0 && R2(F(ds, "DEBET").AsFloat()) != 0)
            return;
        if (R2(f.AsFloat()) != 0)
            F(ds, "DEBET").Clear();
        const double rate = F(ds, "EXCHANGERATE").AsFloat();
        // Credits count as negative amounts: KREDIT 1150 at rate 11.5 gives BELOPP -100.
        F(ds, "BELOPP").SetAsFloat(rate != 0 ? -R2(f.AsFloat() / rate) : 0.0);
    };
    // The account is checked after the change, so a wrong one is reported but stays in the row.
    // The objects are checked in OnValidate, where the abort in rowObjektValidate can refuse the
    // value.
    r.AddField(QStringLiteral("KONTO"), FieldType::String, 16).OnChange = [this](db::Field&) { checkKonto(false); };
    r.AddField(QStringLiteral("OBJEKT1"), FieldType::String, 16).OnValidate = [this](db::Field& f) { rowObjektValidate(f, 1); };
    r.AddField(QStringLiteral("OBJEKT2"), FieldType::String, 16).OnValidate = [this](db::Field& f) { rowObjektValidate(f, 2); };

    r.OnNewRecord = [this](db::ClientDataSet& ds) { rowNewRecord(ds); };
    r.BeforePost = [this](db::ClientDataSet& ds) { rowBeforePost(ds); };
    r.AfterPost = [this](db::ClientDataSet& ds) { rowAfterPost(ds); };
    r.BeforeDelete = [this](db::ClientDataSet& ds) { rowBeforeDelete(ds); };
    r.BeforeEdit = [this](db::ClientDataSet& ds) { rowBeforeEdit(ds); };
}

// The head's rate to six decimals. A missing or zero rate counts as 1, so new and re-rated rows
// get equal amounts in both currencies and the handlers have a rate to divide by.
double TKonteringLogic::rowRate() const
{
    const double rate = R6(F(cdsLevFaktura, "VALUTAKURS").AsFloat());
    return rate != 0 ? rate : 1.0;
}

void TKonteringLogic::rowNewRecord(db::ClientDataSet& rows)
{
    // A new row has counted for nothing yet, so its first post adds the full amounts to the
    // differences.
    OldBelopp = 0;
    OldValuta = 0;
    // Counting down gives each new row a SYSNR of its own, which reRate uses to find its way back
    // to the current row.
    --TempNr;
    F(rows, "SYSNR").SetAsInteger(TempNr);
    F(rows, "FAKTURASYSTEM").SetValue(F(cdsLevFaktura, "SYSTEMNR").Value());
    F(rows, "EXCHANGERATE").SetAsFloat(rowRate());
    {
        // The head's objects were checked when they were set.
        FlagGuard noChecks(m_rowChecksOff, true);
        F(rows, "OBJEKT1").SetValue(F(cdsLevFaktura, "OBJEKT1").Value());
        F(rows, "OBJEKT2").SetValue(F(cdsLevFaktura, "OBJEKT2").Value());
    }
    if (m_data.ErpType == data::erptCompact)
        F(rows, "INFO").SetAsString(S(cdsLevFaktura, "levnamn"));
}

// Must see the amounts before they change. rowAfterPost subtracts them, and BeraknaDiff uses them
// for a row in the middle of an edit.
void TKonteringLogic::rowBeforeEdit(db::ClientDataSet& rows)
{
    OldBelopp = R2(F(rows, "BELOPP").AsFloat());
    OldValuta = R2(F(rows, "valutabelopp").AsFloat());
}

// Reports an unknown account and returns false, but throws nothing, so a caller that ignores the
// result carries on. With the checks off it returns true without looking and leaves INFO alone.
bool TKonteringLogic::checkKonto(bool beforePost)
{
    if (m_rowChecksOff)
        return true;
    const QString konto = S(cdsLevTransar, "KONTO").trimmed();
    QString benamning;
    if (!m_data.CheckKonto(F(cdsLevFaktura, "DATUM").AsDateTime(), konto, benamning)) {
        shared::ShowError(QStringLiteral("Felaktigt konto angivet!"));
        return false;
    }
    // A newly chosen account replaces INFO with its own name, cut to 60 characters. At post only a
    // blank INFO is filled, so a text the user typed after choosing the account survives.
    if (!beforePost || S(cdsLevTransar, "INFO").trimmed().isEmpty())
        F(cdsLevTransar, "INFO").SetAsString(benamning.left(60));
    return true;
}

// Runs when an object is assigned and once more from rowBeforePost, so AddObjektUsers can get the
// same value more than once. A blank object is accepted. The lookup depends on the head's DATUM,
// so a value accepted earlier can be refused at post if that date has changed.
void TKonteringLogic::rowObjektValidate(db::Field& field, int typ)
{
    if (FyllerData || m_rowChecksOff)
        return;
    const QString value = field.AsString().trimmed();
    if (value.isEmpty())
        return;
    if (!m_data.Cache().FindObjekt(F(cdsLevFaktura, "DATUM").AsDate(), typ, value)) {
        shared::ShowError(QStringLiteral("Felaktigt %1 angivet").arg(typ == 1 ? Objekt1Namn() : Objekt2Namn()));
        db::Abort();
    }
    AddObjektUsers(typ, value);
}

void TKonteringLogic::rowBeforePost(db::ClientDataSet& rows)
{
    if (!m_rowChecksOff) {
        // An unknown account is reported and may stay; an unknown object refuses the post.
        checkKonto(true);
        // Objects that rowNewRecord copied with the checks off are tested here for the first time.
        // On failure the grid gets the focus and the exception goes on, which is what stops the
        // post.
        try {
            for (int typ : {1, 2}) {
                db::Field& f = F(rows, typ == 1 ? "OBJEKT1" : "OBJEKT2");
                rowObjektValidate(f, typ);
            }
        } catch (...) {
            focus(QStringLiteral("grid"));
            throw;
        }
    }
    // Read again at post, so the row follows the head's present number even if it was appended
    // under another.
    F(rows, "FAKTURASYSTEM").SetValue(F(cdsLevFaktura, "SYSTEMNR").Value());
}

void TKonteringLogic::rowAfterPost(db::ClientDataSet& rows)
{
    // Takes out the old amount and puts in the new. With a difference of -300 and a row changed
    // from 500 to 600, the result is 600 + (-300 - 500) = -200.
    DiffBelopp = R2(R2(F(rows, "BELOPP").AsFloat()) + (DiffBelopp - OldBelopp));
    DiffValuta = R2(R2(F(rows, "valutabelopp").AsFloat()) + (DiffValuta - OldValuta));
    // Cleared so that a later writeDifference or BeraknaDiff does not count this row's earlier
    // amounts again.
    OldBelopp = 0;
    OldValuta = 0;
    changed();
}

// The amounts are taken out while the row can still be read: deleting a row of 500 turns a
// difference of -300 into -800.
void TKonteringLogic::rowBeforeDelete(db::ClientDataSet& rows)
{
    EditIfBrowse(cdsLevFaktura);
    DiffBelopp = R2(DiffBelopp - R2(F(rows, "BELOPP").AsFloat()));
    DiffValuta = R2(DiffValuta - R2(F(rows, "valutabelopp").AsFloat()));
    changed();
}

// Rebuilds both differences from scratch. The head counts as MOMS minus BELOPP, so an invoice of
// 1000 with 200 VAT starts at -800 and rows of 500 leave -300; zero means fully coded. A credit
// invoice turns the head's sign, and its rows are then negative.
void TKonteringLogic::BeraknaDiff()
{
    if (!cdsLevFaktura.Active() || cdsLevFaktura.IsEmpty()) {
        DiffBelopp = DiffValuta = 0;
        return;
    }
    const double sign = data::IsJa(F(cdsLevFaktura, "KREDIT").Value()) ? -1 : 1;
    const double net = F(cdsLevFaktura, "MOMS").AsFloat() - F(cdsLevFaktura, "BELOPP").AsFloat();
    double belopp = R2(net * sign);
    double valuta = R2(net * F(cdsLevFaktura, "VALUTAKURS").AsFloat() * sign);
    if (cdsLevTransar.Active()) {
        const db::Field& fb = F(cdsLevTransar, "BELOPP");
        const db::Field& fd = F(cdsLevTransar, "DEBET");
        const db::Field& fk = F(cdsLevTransar, "KREDIT");
        const bool editing = cdsLevTransar.State() == db::DataSetState::Edit;
        for (int row = 0; row < cdsLevTransar.RecordCount(); ++row) {
            // A row being edited counts as it was; its post adds the change.
            const bool current = editing && cdsLevTransar.isCurrentRowEdited(row);
            if (current) {
                belopp += OldBelopp;
                valuta += OldValuta;
                continue;
            }
            // Each row is rounded before it is added, as in rowAfterPost, so the rebuilt sum and
            // the running one agree.
            belopp += R2(shared::VarToFloatZero(cdsLevTransar.viewValue(row, fb)));
            valuta += R2(shared::VarToFloatZero(cdsLevTransar.viewValue(row, fd)) - shared::VarToFloatZero(cdsLevTransar.viewValue(row, fk)));
        }
    }
    DiffBelopp = R2(belopp);
    DiffValuta = R2(valuta);
    changed();
}

// Puts the head's present rate on every row and keeps BELOPP, so it is DEBET and KREDIT that move.
// Without rows only the differences are reckoned again.
void TKonteringLogic::reRate()
{
    if (!cdsLevTransar.Active() || cdsLevTransar.IsEmpty()) {
        BeraknaDiff();
        return;
    }
    Frozen frozen(cdsLevTransar);
    cdsLevTransar.CheckBrowseMode();
    const int sysnr = F(cdsLevTransar, "SYSNR").AsInteger();
    const double rate = rowRate();
    for (cdsLevTransar.First(); !cdsLevTransar.Eof(); cdsLevTransar.Next()) {
        cdsLevTransar.Edit();
        // The rate must be in place before BELOPP is touched, since the BELOPP handler reads it
        // from the row.
        F(cdsLevTransar, "EXCHANGERATE").SetAsFloat(rate);
        db::Field& belopp = F(cdsLevTransar, "BELOPP");
        const QVariant value = belopp.Value();
        // Clearing and restoring the amount makes it change, so the handler recounts DEBET or
        // KREDIT. BELOPP 100 going from rate 11 to 11.5 moves DEBET from 1100 to 1150.
        belopp.Clear();
        belopp.SetValue(value);
        cdsLevTransar.Post();
    }
    // The posts above only added row changes; the head's own amount at the new rate comes in here.
    BeraknaDiff();
    cdsLevTransar.Locate(QStringLiteral("SYSNR"), sysnr);
}

// Turns the sign of each row. The BELOPP handler moves the amount to the other column at the row's
// own rate, so DEBET 1150 becomes KREDIT 1150. The posts shift the differences by the rows' change
// only; the head's sign is read in BeraknaDiff.
void TKonteringLogic::creditSwitch()
{
    if (!cdsLevTransar.Active() || cdsLevTransar.IsEmpty())
        return;
    Frozen frozen(cdsLevTransar);
    cdsLevTransar.CheckBrowseMode();
    for (cdsLevTransar.First(); !cdsLevTransar.Eof(); cdsLevTransar.Next()) {
        cdsLevTransar.Edit();
        F(cdsLevTransar, "BELOPP").SetAsFloat(-F(cdsLevTransar, "BELOPP").AsFloat());
        cdsLevTransar.Post();
    }
}

// Opens a first row and leaves it unposted for the user. Returns false when rows already exist or
// the grid may not be edited.
bool TKonteringLogic::NyRad()
{
    if (!cdsLevTransar.Active() || !cdsLevTransar.IsEmpty() || !m_redigering.GridEdit || cdsLevTransar.ReadOnly())
        return false;
    cdsLevTransar.Append();
    focus(QStringLiteral("grid"));
    return true;
}

// Needs the current row in edit or insert. Its old amounts are left out of the difference first,
// so the row takes the whole remainder: with -200 left and an old amount of 600 it gets 800, and
// posting it brings the difference to 0.
void TKonteringLogic::writeDifference()
{
    // What is left is reckoned in the invoice's currency, and the amount in SEK is what is left of
    // the head's SEK amount, not the row's amount at the rate: rounding each row to whole öre
    // would otherwise leave an öre or two that no row can take, in one currency or the other.
    const double belopp = -R2(DiffBelopp - OldBelopp);
    const double valuta = -R2(DiffValuta - OldValuta);
    // Without this the BELOPP and DEBET handlers would recount each other at the rate and
    // overwrite the two separately reckoned amounts.
    FlagGuard filling(Fyller, true);
    F(cdsLevTransar, "BELOPP").SetAsFloat(belopp);
    if (valuta > 0) {
        F(cdsLevTransar, "DEBET").SetAsFloat(valuta);
        F(cdsLevTransar, "KREDIT").Clear();
    } else if (valuta < 0) {
        F(cdsLevTransar, "KREDIT").SetAsFloat(-valuta);
        F(cdsLevTransar, "DEBET").Clear();
    } else {
        F(cdsLevTransar, "DEBET").Clear();
        F(cdsLevTransar, "KREDIT").Clear();
    }
}

// Fills an empty grid on entry. Rows from a numbered MALL keep the amounts RunMall gave them; with
// MALL 0 the last row gets the remainder. NyRad then adds a blank row only if RunMall produced
// none.
void TKonteringLogic::GridEnter()
{
    if (!cdsLevTransar.Active() || !cdsLevTransar.IsEmpty() || !m_redigering.GridEdit || cdsLevTransar.ReadOnly())
        return;
    const int before = cdsLevTransar.RecordCount();
    m_data.RunMall(cdsLevFaktura, cdsLevTransar, m_redigering.BeloppEnabled, true);
    if (F(cdsLevFaktura, "MALL").AsInteger() == 0 && cdsLevTransar.RecordCount() > before) {
        // The standard account's row carries what the head leaves to code.
        cdsLevTransar.Last();
        // Edit runs rowBeforeEdit, which stores the amounts this row already counts for;
        // writeDifference relies on them.
        cdsLevTransar.Edit();
        writeDifference();
        cdsLevTransar.Post();
    }
    NyRad();
}

// Puts the remainder on the current row, or on a new one if the grid is empty. The row is left
// unposted, so the differences do not move until it is posted.
void TKonteringLogic::BalanceRow()
{
    if (!cdsLevTransar.Active() || cdsLevTransar.ReadOnly())
        return;
    if (cdsLevTransar.IsEmpty() && cdsLevTransar.State() != db::DataSetState::Insert)
        cdsLevTransar.Append();
    EditIfBrowse(cdsLevTransar);
    writeDifference();
}

// A row that carries a USERID can be edited by that user only, compared without regard to case or
// outer blanks. Unsigned rows are open, and so is an index outside the rows, such as a row not yet
// there.
bool TKonteringLogic::KanRedigeraRad(int row) const
{
    if (!cdsLevTransar.Active() || row < 0 || row >= cdsLevTransar.RecordCount())
        return true;
    const QString signer = shared::VarToStrEmpty(cdsLevTransar.viewValue(row, F(cdsLevTransar, "USERID"))).trimmed();
    return signer.isEmpty() || SameId(signer, userId());
}

bool TKonteringLogic::StandardKontoEnabled() const
{
    return cdsLevTransar.Active() && !cdsLevTransar.IsEmpty() && !S(cdsLevTransar, "KONTO").trimmed().isEmpty() && IsCoder();
}

// Makes the current row's account the supplier's standard account. True means the change was
// committed; an unknown supplier, an unchanged account or a No to the question gives false. A
// supplier without an account gets one without being asked.
bool TKonteringLogic::StandardKonto()
{
    if (!StandardKontoEnabled())
        return false;
    const QString konto = S(cdsLevTransar, "KONTO").trimmed();
    Query q(m_data, QStringLiteral("SELECT levnr, kontokost FROM leverantorer WHERE levnr = :LevNr"));
    q.ds.SetProviderName(QStringLiteral("dspTemp"));
    q.bind(QStringLiteral("LevNr"), S(cdsLevFaktura, "ID").trimmed());
    q.ds.Open();
    if (q.ds.IsEmpty())
        return false;
    const QString old = S(q.ds, "KONTOKOST").trimmed();
    if (old.compare(konto, Qt::CaseInsensitive) == 0)
        return false;
    if (!old.isEmpty()
        && shared::MessageDlg(QStringLiteral("Ersätt tidigare angivna kontot %1 med %2").arg(old, konto), shared::mtConfirmation,
                              shared::mbYesNo, 0)
               != shared::mrYes)
        return false;
    // The generic provider cannot write rows back; the change goes as one bound statement.
    server::UnitOfWork work(transaction());
    Query update(m_data, QStringLiteral("UPDATE leverantorer SET kontokost = :Konto WHERE levnr = :LevNr"));
    update.bind(QStringLiteral("Konto"), konto).bind(QStringLiteral("LevNr"), S(q.ds, "LEVNR"));
    update.ds.Execute();
    work.commit();
    // Cleared after the commit, so that what is read into the cache next holds the new account.
    m_data.Cache().ClearCache();
    return true;
}

} // namespace norvika::invoice
