/*
 * Works out and carries through what the invoice card does with one invoice: its status,
 * approvals, save, transfer, coding aids, accruals and QR prefill. Callbacks link it to the
 * window, and the datasets it edits belong to the coding frame's logic. A save checks pages and
 * approval rights first, then opens a unit of work in which the number, status, head, page links
 * and page images are written, and at the end it reads the invoice again. The Sparar flag marks a
 * save or cancel in progress and turns the action rules off meanwhile. Approving can start a save
 * and a save can approve, so a parameter of the approval keeps the two from calling each other in
 * a circle.
 */
#include "ViewLogic.h"

#include "AttestSeal.h"
#include "Belopp.h"
#include "QRImport.h"
#include "KonteringLogic_p.h"

#include "Funkp.h"
#include "KonteraMall.h"
#include "PeriodAdm.h"
#include "Msgdlg.h"
#include "vbFunc.h"

#include "ErpPeriod.h"
#include "ErpSys.h"
#include "appserver/ServerMethods.h"
#include "appserver/UnitOfWork.h"
#include "log/DiagnosticLog.h"

#include <QLocale>
#include <QPair>

#include <cmath>
#include <optional>

namespace norvika::invoice {

using namespace detail;
using data::TPictureStatus;

namespace {

// A transaction object set on the coding logic takes precedence; otherwise the unit of work runs
// on the data module's server methods.
server::TransactionControl& transactionOf(TKonteringLogic& k)
{
    return k.Transaction ? *k.Transaction : k.Data().sqlcDataSnap.methods();
}

QString belopp2n(double v)
{
    // The default locale decides the separators: with a Swedish one, 1234.5 is shown with a
    // decimal comma and two decimals, as 1 234,50.
    return QLocale().toString(v, 'f', 2);
}

QString overLimitText(const QString& user, double limit)
{
    // Both values go into one arg call, which fills the places in a single pass, so a user id that
    // itself contains %2 is not expanded.
    return QStringLiteral(" %1 har bara rätt att attestera belopp uppt till %2!").arg(user, belopp2n(limit));
}

void errorBox(const QString& text)
{
    shared::MessageDlg(text, shared::mtError, {shared::mbOK}, 0);
}

// The row of the approval rows of one type (and user, when given); -1 when none.
int findRow(const db::ClientDataSet& rows, int typ, const QString* user)
{
    // An inactive dataset counts as having no such row, so callers need no test of their own. The
    // search goes by row index and does not move the current record.
    if (!rows.Active())
        return -1;
    const db::Field& ft = F(rows, "TYP");
    const db::Field& fu = F(rows, "USERID");
    for (int r = 0; r < rows.RecordCount(); ++r)
        if (rows.viewValue(r, ft).toInt() == typ && (!user || SameId(shared::VarToStrEmpty(rows.viewValue(r, fu)), *user)))
            return r;
    return -1;
}

void deleteRow(db::ClientDataSet& rows, int typ, const QString& user)
{
    const int r = findRow(rows, typ, &user);
    if (r < 0)
        return;
    // Row indexes start at 0 and record numbers at 1, hence the step of one before the delete.
    rows.SetRecNo(r + 1);
    rows.Delete();
}

// One way out of a hold or a void: U's previous end row goes, U's start row becomes an end row,
// and the current user's end is logged.
void endState(TKonteringLogic& k, int startTyp)
{
    // Works with three consecutive types: for a hold 220 is the start row, 221 the end row and 222
    // the logged end; for a void they are 230, 231 and 232. Without a start row nothing happens,
    // so the call may be made at every save of an invoice that is not held or voided.
    db::ClientDataSet& rows = k.cdsAttest;
    const int r = findRow(rows, startTyp, nullptr);
    if (r < 0)
        return;
    const QString u = shared::VarToStrEmpty(rows.viewValue(r, F(rows, "USERID")));
    deleteRow(rows, startTyp + 1, u);
    // The delete may have shifted the rows, so the index found before it can no longer be used.
    const int again = findRow(rows, startTyp, nullptr);
    rows.SetRecNo(again + 1);
    rows.Edit();
    F(rows, "TYP").SetAsInteger(startTyp + 1);
    rows.Post();
    k.AddAttestLog(startTyp + 2);
}

// Puts a flag on for a scope and off again on every way out, telling the listener.
class BusyScope {
public:
    // Keeps a reference to the listener, not a copy, so the function object must outlive the
    // scope. Passing a temporary would leave the destructor with a dangling reference.
    explicit BusyScope(const std::function<void(bool)>& fn) : m_fn(fn)
    {
        if (m_fn)
            m_fn(true);
    }
    ~BusyScope()
    {
        if (m_fn)
            m_fn(false);
    }
    // A copy would report the end of the work a second time.
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    const std::function<void(bool)>& m_fn;
};

// The values of the head's data fields at one moment, to put back after a failed save.
class HeadSnapshot {
public:
    explicit HeadSnapshot(const db::ClientDataSet& head)
    {
        // Nested datasets and fields that are not data fields are left out; what is kept is a
        // pointer to each field with its value, so the head's field objects must stay alive as
        // long as the snapshot.
        for (int i = 0; i < head.FieldCount(); ++i) {
            db::Field& f = head.Fields(i);
            if (f.Kind() == db::FieldKind::Data && f.DataType() != db::FieldType::DataSet)
                m_values.append({&f, f.Value()});
        }
    }
    // Puts back what differs; the head is left in edit state when anything did.
    void restore(db::ClientDataSet& head) const
    {
        for (const auto& [field, value] : m_values) {
            // Equal values are skipped so that an untouched head is not put in edit state for
            // nothing.
            if (field->Value() == value)
                continue;
            EditIfBrowse(head);
            field->SetValue(value);
        }
    }

private:
    QList<QPair<db::Field*, QVariant>> m_values;
};

} // namespace

// ---- status ----------------------------------------------------------------------------------------

TPictureStatus NyStatus(const TStatusUnderlag& u)
{
    // The order of the tests is the order of precedence, since each later one overwrites the
    // result of those before. Example: a received invoice with Level psAttest and Diff 0 becomes
    // psReady, but with ExtraStatus 1 it still ends as psVilande. A forced status wins over
    // everything, and a transferred invoice keeps its status against all but that.
    if (u.Tvinga != data::psUnkown)
        return u.Tvinga;
    if (u.Status == data::psUpdated)
        return u.Status;
    TPictureStatus ny = u.Status;
    if (!u.LevNrBlank)
        ny = data::psReceived;
    if (u.Level == data::psGodkand || u.Level == data::psAttest)
        ny = u.Level;
    // Full approval alone is not enough for psReady: the coding must balance too. With a
    // difference left the invoice stays at psAttest.
    if (ny == data::psAttest && R2(u.Diff) == 0)
        ny = data::psReady;
    if (u.ExtraStatus == 1)
        ny = data::psVilande;
    if (u.ExtraStatus == 9)
        ny = data::psMakulerad;
    return ny;
}

double StatusDiff(TKonteringLogic& k)
{
    // The result is zero when the coding rows add up to the amount without VAT. Example: BELOPP
    // 1250 and MOMS 250 give -1000, and rows of 600 and 400 bring it to 0. For a credit invoice
    // the sign of the head's part is turned, so the same invoice then needs rows of -1000.
    const db::ClientDataSet& head = k.cdsLevFaktura;
    double d = R2(F(head, "MOMS").AsFloat() - F(head, "BELOPP").AsFloat());
    if (S(head, "KREDIT").trimmed().compare(QStringLiteral("J"), Qt::CaseInsensitive) == 0)
        d = -d;
    db::ClientDataSet& rows = k.cdsLevTransar;
    if (rows.Active()) {
        const db::Field& fb = F(rows, "BELOPP");
        for (int r = 0; r < rows.RecordCount(); ++r)
            d += R2(rows.viewValue(r, fb).toDouble());
    }
    return R2(d);
}

TPictureStatus SattFakturaStatus(TKonteringLogic& k, TPictureStatus Level, TPictureStatus Tvinga)
{
    // Computes the status from the head as it stands, brings the hold and void rows of the
    // approvals in line with EXTRASTATUS, and writes the status name into the head. The head is
    // left in edit state, and posting it is the caller's task.
    db::ClientDataSet& head = k.cdsLevFaktura;
    // An empty or unknown status name counts as psUnkown instead of stopping the save.
    const TPictureStatus before = data::TryPictureStatusFromName(S(head, "STATUS").trimmed()).value_or(data::psUnkown);
    const int extra = F(head, "EXTRASTATUS").AsInteger();
    TStatusUnderlag u;
    u.Status = before;
    u.ExtraStatus = extra;
    u.LevNrBlank = S(head, "ID").trimmed().isEmpty();
    u.Level = Level;
    u.Diff = StatusDiff(k);
    const TPictureStatus ny = NyStatus(u);
    const QString user = k.Data().UserInformation.UserId;

    // A transferred invoice keeps its hold and void rows as they are.
    if (before != data::psUpdated) {
        // Hold
        if (extra == 1) {
            // When no start row is logged, the user's own end row is removed instead, so that a
            // hold in force does not stand beside that user's record of having ended it.
            if (!k.AddAttestLog(220))
                deleteRow(k.cdsAttest, 221, user);
        } else {
            endState(k, 220);
        }
        // Void
        if (extra == 9) {
            if (!k.AddAttestLog(230))
                deleteRow(k.cdsAttest, 231, user);
            // A voided invoice loses its mail rows in the dataset here; the save clears the epost
            // table itself through RaderaEpostLogg. A pending edit is settled first, then the
            // first row is deleted until none is left.
            db::ClientDataSet& mails = k.cdsEpost;
            if (mails.Active()) {
                mails.CheckBrowseMode();
                while (!mails.IsEmpty()) {
                    mails.First();
                    mails.Delete();
                }
            }
        } else {
            endState(k, 230);
        }
    }
    const TPictureStatus stored = Tvinga != data::psUnkown ? Tvinga : ny;
    EditIfBrowse(head);
    F(head, "STATUS").SetAsString(data::PictureStatusName(stored));
    return stored;
}

void RaderaEpostLogg(data::TvbnData& data, int SystemNr)
{
    // Runs directly against the table, past the dataset, so rows that were not loaded go as well.
    // The save calls it while its unit of work is open.
    Query q(data, QStringLiteral("DELETE FROM epost WHERE faktsystemnr = :Nr"));
    q.bind(QStringLiteral("Nr"), SystemNr);
    q.ds.Execute();
}

// ---- the transfer's bracket --------------------------------------------------------------------

TErpBracket::TErpBracket(TKonteringLogic& k, const std::function<void(bool)>& onBusy) : m_k(k), m_onBusy(onBusy)
{
    // The listener is told first and FyllerData is raised before the interface opens. Without an
    // accounting system nothing is opened, and m_opened keeps the destructor from closing what was
    // not opened.
    if (m_onBusy)
        m_onBusy(true);
    m_k.FyllerData = true;
    try {
        if (erp::TErpSys* erp = m_k.Data().ErpSystem) {
            erp->OpenAPI();
            m_opened = true;
        }
    } catch (...) {
        // An exception in a constructor means that the destructor will not run, so the flag and
        // the listener are put back here before the error goes on.
        m_k.FyllerData = false;
        if (m_onBusy)
            m_onBusy(false);
        throw;
    }
}

TErpBracket::~TErpBracket()
{
    m_k.FyllerData = false;
    if (m_opened) {
        // A destructor must not let an exception out, least of all while another one is under way:
        // that would end the program. A failed close is therefore logged and the clean-up goes on.
        try {
            if (erp::TErpSys* erp = m_k.Data().ErpSystem)
                erp->CloseAPI();
        } catch (const std::exception& e) {
            diag::error(QStringLiteral("CloseAPI: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    if (m_onBusy)
        m_onBusy(false);
}

// ---- the card's core ---------------------------------------------------------------------------

TViewLogic::TViewLogic(TKonteringLogic& frame, QObject* parent) : QObject(parent), m_k(frame) {}

TViewLogic::~TViewLogic() = default;

TPictureStatus TViewLogic::status() const
{
    // No invoice, an empty status and an unknown status name all give psUnkown, so callers can
    // compare the result without testing the dataset first.
    const db::ClientDataSet& head = m_k.cdsLevFaktura;
    if (!head.Active() || head.IsEmpty())
        return data::psUnkown;
    return data::TryPictureStatusFromName(S(head, "STATUS").trimmed()).value_or(data::psUnkown);
}

void TViewLogic::information(const QString& text)
{
    if (OnInformation)
        OnInformation(text);
    else
        shared::MessageDlg(text, shared::mtInformation, {shared::mbOK}, 0);
}

// Throws unless each stored picture is still free to use, read from the database and not from the
// strip. For a new invoice that means status psNew; otherwise a picture already linked to this
// invoice will do as well.
void TViewLogic::kontrolleraSidor(bool ny, int systemnr)
{
    static const QString taken = QStringLiteral(
        "Bilderna finnns inte längre som oregistrerade!\r\nFakturan har registrerats eller också har bilderna raderats av en annan användare!");
    qint64 previous = 0;
    bool any = false;
    for (const TSidaRef& sida : Sidor) {
        // The pages of one picture follow each other in the strip, so comparing with the previous
        // number is enough to ask once per picture: 7, 7, 9 gives two queries. Entries without a
        // picture number are skipped.
        if (sida.BildNr <= 0 || sida.BildNr == previous)
            continue;
        previous = sida.BildNr;
        any = true;
        Query q(Data(), QStringLiteral("SELECT status, id FROM bilder WHERE systemnr = :Nr"));
        q.bind(QStringLiteral("Nr"), sida.BildNr);
        q.ds.Open();
        const bool ok = !q.ds.IsEmpty()
            && (q.ds.Fields(0).AsString().trimmed() == QLatin1String("psNew")
                || (!ny && systemnr > 0 && q.ds.Fields(1).AsString().trimmed() == QString::number(systemnr)));
        if (!ok)
            throw shared::EmyException(taken);
    }
    // A new invoice must have at least one stored picture; a strip with nothing but unnumbered
    // pages is refused like pictures that are gone.
    if (!any && ny)
        throw shared::EmyException(taken);
}

// Links each picture of the strip to the invoice with its place, the supplier and the invoice's
// status. It tests nothing itself, so kontrolleraSidor must have passed before it is called for a
// new invoice.
void TViewLogic::lankaSidor(int systemnr, const QString& levnr, const QString& stat)
{
    db::ClientDataSet& ds = Data().cdsSetBild;
    // The parameters are fetched once and then kept for later saves, as ParamByName below needs
    // them to exist.
    if (ds.Params().Count() == 0)
        ds.FetchParams();
    qint64 previous = 0;
    int sidnr = 0;
    for (const TSidaRef& sida : Sidor) {
        if (sida.BildNr <= 0 || sida.BildNr == previous)
            continue;
        previous = sida.BildNr;
        ds.Params().ParamByName(QStringLiteral("bildid")).SetValue(sida.BildNr);
        // The number counts pictures, not pages: the strip 7, 7, 9 gives picture 7 number 1 and
        // picture 9 number 2. The counter steps only for a picture that is really linked.
        ds.Params().ParamByName(QStringLiteral("sidnr")).SetValue(++sidnr);
        ds.Params().ParamByName(QStringLiteral("fakturaid")).SetValue(systemnr);
        ds.Params().ParamByName(QStringLiteral("levnr")).SetValue(levnr);
        ds.Params().ParamByName(QStringLiteral("status")).SetValue(stat);
        ds.Execute();
    }
}

// Gives the head and its coding, approval and note rows the same invoice number. The save uses it
// in both directions: with the drawn number before writing, and with the old one after a rollback.
void TViewLogic::gePerNummer(int nr)
{
    db::ClientDataSet& head = m_k.cdsLevFaktura;
    {
        // FyllerData is up while the number is written, which marks the change as the program's
        // own and not the user's.
        FlagGuard filling(m_k.FyllerData, true);
        EditIfBrowse(head);
        F(head, "SYSTEMNR").SetAsInteger(nr);
    }
    const struct {
        db::ClientDataSet* ds;
        const char* field;
    } children[] = {{&m_k.cdsLevTransar, "FAKTURASYSTEM"}, {&m_k.cdsAttest, "INVOICEID"}, {&m_k.cdsNoteringar, "FAKTURASYS"}};
    for (const auto& c : children) {
        if (!c.ds->Active())
            continue;
        c.ds->CheckBrowseMode();
        for (c.ds->First(); !c.ds->Eof(); c.ds->Next()) {
            // Rows that already carry the number are left alone, so they do not turn up as
            // changed.
            if (F(*c.ds, c.field).AsInteger() == nr)
                continue;
            c.ds->Edit();
            F(*c.ds, c.field).SetAsInteger(nr);
            c.ds->Post();
        }
    }
}

void TViewLogic::autoAttestera()
{
    const QString user = Data().UserInformation.UserId;
    // One row of type 10 is enough for the invoice, whoever it belongs to; a second save adds no
    // other.
    if (findRow(m_k.cdsAttest, 10, nullptr) < 0) {
        m_k.cdsAttest.Append();
        F(m_k.cdsAttest, "USERID").SetAsString(user);
        F(m_k.cdsAttest, "TIDPUNKT").SetAsDateTime(Data().Now());
        F(m_k.cdsAttest, "TYP").SetAsInteger(10);
        m_k.cdsAttest.Post();
    }
    // An automatic approver approves in no one's name but his own.
    for (int typ : {1, 2}) {
        // Both levels are approved in one go. An own row that counts keeps its time, an own row
        // that does not count is renewed, and without one a new row is added. The user's request
        // row, 1001 or 1002, is removed after a renewed or added approval.
        const int own = findRow(m_k.cdsAttest, typ, &user);
        if (own >= 0 && m_k.CountedApprovers(typ).contains(user.trimmed(), Qt::CaseInsensitive))
            continue;
        if (own >= 0) {
            m_k.cdsAttest.SetRecNo(own + 1);
            m_k.cdsAttest.Edit();
        } else {
            m_k.cdsAttest.Append();
        }
        F(m_k.cdsAttest, "USERID").SetAsString(user);
        F(m_k.cdsAttest, "TIDPUNKT").SetAsDateTime(Data().Now());
        F(m_k.cdsAttest, "TYP").SetAsInteger(typ);
        m_k.cdsAttest.Post();
        deleteRow(m_k.cdsAttest, typ + 1000, user);
    }
}

bool TViewLogic::aSparaExecute()
{
    // Returns false when the save is refused, in most cases after a message, and throws when the
    // database work fails. On true the invoice has been committed and read again, so record
    // positions and values held from before the call no longer apply.
    diag::enterMethod(QStringLiteral("TViewForm.aSparaExecute"));
    FlagGuard sparar(Sparar, true);
    db::ClientDataSet& head = m_k.cdsLevFaktura;
    if (!head.Active() || head.IsEmpty())
        return false;
    const TPictureStatus before = status();
    // A new invoice carries a negative number until it is saved; this value is also what the
    // records return to if the save fails.
    const int visaSysNr = F(head, "SYSTEMNR").AsInteger();

    // Concurrency
    if (before == data::psNew) {
        // An early check, so that pages taken by someone else stop the save before any dialog or
        // number. It is made again inside the unit of work.
        kontrolleraSidor(true, visaSysNr);
    } else if (visaSysNr > 0 && !Data().IsFakturaChanged(visaSysNr, F(head, "TIDPUNKT").AsDateTime())) {
        errorBox(QStringLiteral("Fakturan har ändrats av en annan användare!"));
        aAvbrytExecute();
        Sparar = true;
        return false;
    }
    // An invoice without pages can be saved when EXTRASTATUS is 9 or more, which lets a void
    // through.
    if (Sidor.isEmpty() && F(head, "EXTRASTATUS").AsInteger() < 9) {
        errorBox(QStringLiteral("Finns inga fakturabilder!"));
        return false;
    }

    BusyScope busy(OnBusy);
    Frozen f1(head), f2(m_k.cdsLevTransar), f3(m_k.cdsAttest), f4(m_k.cdsNoteringar);
    m_k.cdsLevTransar.CheckBrowseMode();
    // A half-finished edit in this dataset is dropped, not posted with the save.
    if (m_k.cdsSparaAttest.Active() && m_k.cdsSparaAttest.State() != db::DataSetState::Browse)
        m_k.cdsSparaAttest.Cancel();

    const QString user = Data().UserInformation.UserId;
    const bool autoAttest = Data().UserInformation.AutoAttest;
    // Approvers
    if ((before >= data::psNew && before <= data::psReady) || before == data::psImporterad) {
        bool signedByMe = false;
        if (m_k.cdsLevTransar.Active()) {
            const db::Field& fu = F(m_k.cdsLevTransar, "USERID");
            // Signing a coding row counts as an intention to approve: one row signed by the user
            // is enough for the save to approve as well, provided that approving is allowed.
            for (int r = 0; r < m_k.cdsLevTransar.RecordCount() && !signedByMe; ++r)
                signedByMe = SameId(shared::VarToStrEmpty(m_k.cdsLevTransar.viewValue(r, fu)), user);
        }
        const bool oldSparar = Sparar;
        // aAttest1Enabled answers false while a save is running, so the flag is lowered just for
        // the question and then put back.
        Sparar = false;
        const bool mayApprove = aAttest1Enabled();
        Sparar = oldSparar;
        // Passing false keeps the approval from starting a save of its own inside this one.
        if (signedByMe && mayApprove && KonteringPanelEnabled)
            attestera(false);
        if (autoAttest) {
            autoAttestera();
        } else {
            m_k.cdsData.CheckBrowseMode();
            // The approver names in the text fields become request rows before the level is worked
            // out below, since the rest of the save goes by the rows.
            m_k.TextToAttest(1001, S(m_k.cdsData, "ATTEST1"));
            m_k.TextToAttest(1002, S(m_k.cdsData, "ATTEST2"));
        }
    }

    // The checks that can stop the save come before a number is drawn.
    TPictureStatus level = data::psUnkown;
    if (before != data::psUpdated) {
        if (R2(F(head, "BELOPP").AsFloat()) == 0) {
            errorBox(QStringLiteral("Fakturans belopp måste anges!"));
            return false;
        }
        // An automatic approver gets the full level without asking KanAttestera, and the amount
        // limits are not tested for that user. For others, the limits are tested when full
        // approval has been reached.
        level = autoAttest ? data::psAttest : m_k.KanAttestera();
        if (level == data::psAttest && !autoAttest && !attestRattHaller())
            return false;
    }
    // The head's own check (approvers named for each level) too, where the head is to be posted:
    // a number once drawn stays used even when the save is then refused.
    if (head.State() != db::DataSetState::Browse)
        m_k.CheckAttestLists();

    const bool ny = visaSysNr < 0;
    // What the save writes into the head (number, status, note, the stamps the database hands
    // back) goes back when it fails: the next save must again see a new invoice with its pages
    // to check, and a stored invoice as it was read.
    const HeadSnapshot snapshot(head);
    // From here on the database is written to. The refusals above return without anything to roll
    // back, so a new check that ends in a plain return belongs above this line.
    server::UnitOfWork work(transactionOf(m_k));
    int nr = visaSysNr;
    try {
        if (ny) {
            // Drawn inside the unit of work, so that a rollback gives the number back. The child
            // rows must have it before they are sent.
            nr = Data().GetNextNumber(QStringLiteral("SYSLEVFAKTURA"));
            gePerNummer(nr);
        }
        if (before == data::psNew)
            m_k.AddAttestLog(101);
        // A transferred invoice does not have its status worked out again; it changes only when
        // TvingaStatus names another one.
        if (before != data::psUpdated)
            SattFakturaStatus(m_k, level, TvingaStatus);
        else if (TvingaStatus != data::psUnkown) {
            EditIfBrowse(head);
            F(head, "STATUS").SetAsString(data::PictureStatusName(TvingaStatus));
        }
        if (GetNotis) {
            QString notis = S(head, "NOTIS");
            // The callback may change the note through its argument and returns the position. An
            // empty position means that neither is stored.
            const QString pos = GetNotis(notis);
            if (!pos.isEmpty()) {
                EditIfBrowse(head);
                F(head, "NOTIS").SetAsString(notis);
                F(head, "NOTISPOS").SetAsString(pos);
            }
        }
        // The head is posted before its status is read, so the pages get the status that is
        // actually sent to the database.
        head.CheckBrowseMode();
        const QString saved = S(head, "STATUS").trimmed();
        // No errors are tolerated, and the change log is kept: until the commit has succeeded the
        // changes must remain pending, so that a failed save can be tried again. MergeChangeLog
        // clears the log after the commit.
        work.apply([&head] { return head.ApplyUpdatesKeepLog(0); }, QStringLiteral("fakturan"));
        if (!ny) {
            // A save that changed only approvals, rows or notes changes the invoice too: its stamp
            // moves, so that a session still showing the invoice without them cannot save over
            // them (a currency changed behind an approval, for one).
            Query stamp(Data(), QStringLiteral("UPDATE levfakturor SET status = status WHERE systemnr = :Nr"));
            stamp.bind(QStringLiteral("Nr"), nr);
            stamp.ds.Execute();
        }
        // Another session may have registered or deleted the pages since the first check. It has
        // to come before lankaSidor, which gives the pages the invoice's status so that they no
        // longer count as psNew.
        if (before == data::psNew)
            kontrolleraSidor(true, nr);
        if (saved == QLatin1String("psMakulerad"))
            RaderaEpostLogg(Data(), nr);
        lankaSidor(nr, S(head, "ID").trimmed(), saved);
        // Comes after the linking, because the pages to convert are found by the invoice number
        // stored on them. An unreadable page throws here and thereby stops the whole save.
        KonverteraPdfSidor(data::TryPictureStatusFromName(saved).value_or(data::psUnkown), nr);
        SparaIEnhet(work);
        work.commit();
    } catch (...) {
        // A unit that has already ended is not rolled back a second time.
        if (work.isOpen())
            work.rollback();
        // The series took the number back with the rollback: the invoice is new again.
        if (ny)
            gePerNummer(visaSysNr);
        {
            // Restoring goes through the same fields as the user's typing, so FyllerData is raised
            // here too. It follows gePerNummer, which also returns the child rows to the old
            // number.
            FlagGuard filling(m_k.FyllerData, true);
            snapshot.restore(head);
        }
        // A conversion that failed leaves the dataset open with half-done edits, which must not
        // follow into the next save.
        if (Data().cdsSavePNG.Active())
            Data().cdsSavePNG.Close();
        throw;
    }
    head.MergeChangeLog();
    if (nr != visaSysNr)
        information(QStringLiteral("Fakturan har fått löpnummer %1!").arg(nr));
    // Reading the invoice again fetches what the database set itself, such as the new stamp that
    // the next save compares with.
    m_k.Open(nr);
    if (OnSparad)
        OnSparad();
    return true;
}

// Drops the changes and shows the stored invoice again, or an empty registration when there was
// none. The save also uses it when the invoice was changed elsewhere.
void TViewLogic::aAvbrytExecute()
{
    FlagGuard sparar(Sparar, true);
    db::ClientDataSet& head = m_k.cdsLevFaktura;
    // The number has to be read before the changes are cancelled, as a newly added head may be
    // gone afterwards. Anything that is not a stored number becomes -1.
    const int nr = head.Active() && !head.IsEmpty() ? F(head, "SYSTEMNR").AsInteger() : -1;
    if (head.Active()) {
        // Cancel drops the edit under way, and CancelUpdates then drops the changes already posted
        // to the log.
        head.Cancel();
        head.CancelUpdates();
    }
    m_k.Open(nr > 0 ? nr : -1);
    if (!head.Active() || head.IsEmpty() || F(head, "SYSTEMNR").AsInteger() == 0) {
        Sidor.clear();
        if (OnNyRegistrering)
            OnNyRegistrering();
    }
    if (UppdateraAntal)
        UppdateraAntal();
}

void TViewLogic::KonverteraPdfSidor(TPictureStatus Status, int SystemNr)
{
    // Voided and transferred invoices are left without new page images.
    if (Status == data::psMakulerad || Status == data::psUpdated)
        return;
    db::ClientDataSet& ds = Data().cdsSavePNG;
    ds.Close();
    ds.SetRemoteServer(&Data().dspcNorvika);
    ds.SetProviderName(QStringLiteral("dspTemp"));
    ds.SetCommandText(QStringLiteral("SELECT systemnr, pdf, jpeg FROM bilder WHERE id = :Id AND jpeg IS NULL AND pdf IS NOT NULL"));
    // The invoice number is stored as text on the picture, so it is bound as text;
    // kontrolleraSidor compares it in the same way. Pictures that already have an image are not
    // selected, so saving again does not render them again.
    ds.Params().ParamByName(QStringLiteral("Id")).SetValue(QString::number(SystemNr));
    ds.Open();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        QByteArray image;
        // Only the first page of each PDF is turned into an image. An empty result throws instead
        // of being stored, as an empty image would keep the picture from being selected next time.
        data::RenderPdfPage(1, F(ds, "PDF").AsBytes(), image);
        if (image.isEmpty())
            throw shared::EmyException(QStringLiteral("Första sidan i bild %1 kunde inte göras om till en bild.").arg(F(ds, "SYSTEMNR").AsInteger()));
        ds.Edit();
        F(ds, "JPEG").SetAsBytes(image);
        ds.Post();
    }
    // The error count is taken before the dataset is closed, and the exception comes after, so the
    // dataset is not left open by it.
    const int errors = ds.ApplyUpdates(0);
    ds.Close();
    if (errors > 0)
        throw shared::EmyException(QStringLiteral("Bilderna kunde inte sparas."));
}

// ---- approvals ---------------------------------------------------------------------------------

bool TViewLogic::attestRattHaller()
{
    // Every level-2 approval that counts must cover the invoice as it is now saved, whoever
    // saves it and in whatever state before the transfer: an amount, a currency or a rate
    // changed after the approval would otherwise ride on it. The limits are the company's as
    // they are now, not as this session read them at login.
    const db::ClientDataSet& head = m_k.cdsLevFaktura;
    for (const QString& approver : m_k.CountedApprovers(2)) {
        Query q(Data(), QStringLiteral("SELECT attestbelopp FROM users WHERE UPPER(userid) = UPPER(:UserId)"));
        q.bind(QStringLiteral("UserId"), approver.trimmed());
        q.ds.Open();
        // An approver who has been removed from the users can no longer vouch for the invoice, so
        // the save is refused instead of the approval being skipped.
        if (q.ds.IsEmpty()) {
            errorBox(QStringLiteral("Attesten av %1 gäller inte längre: användaren finns inte i företaget.").arg(approver));
            return false;
        }
        const double limit = q.ds.Fields(0).AsFloat();
        // The exchange rate goes in with the amount, so a changed rate can bring an approval over
        // its limit even when the amount is the same.
        if (data::TackerAttestRatt(limit, F(head, "BELOPP").AsFloat(), F(head, "VALUTAKURS").AsFloat()))
            continue;
        errorBox(overLimitText(approver, R2(limit)));
        return false;
    }
    return true;
}

bool TViewLogic::aAttest1Enabled() const
{
    const db::ClientDataSet& head = m_k.cdsLevFaktura;
    if (!head.Active() || head.IsEmpty() || !KonteringPanelEnabled || Sparar)
        return false;
    const QString typ = head.FindField(QStringLiteral("attesttyp")) ? S(head, "attesttyp").trimmed() : QString();
    // There are two ways in. The first is for administrators who do not approve automatically,
    // while attesttyp is blank, the level is below psGodkand and GodkantDenna is not set. The
    // second opens at exactly psGodkand and asks only that AttesteratDenna is not set.
    return (typ.isEmpty() && m_k.KanAdmin && !Data().UserInformation.AutoAttest && m_k.minAttestLevel < data::psGodkand && !m_k.GodkantDenna)
        || (m_k.minAttestLevel == data::psGodkand && !m_k.AttesteratDenna);
}

void TViewLogic::aAttest1Execute()
{
    attestera(true);
}

// Takes the user through the levels that are open: level 1 while request rows of type 1001 exist,
// then level 2 in the same call if nothing is left at level 1 and the user is also asked for at
// level 2. sparaDirekt tells whether an approval may save the invoice by itself.
void TViewLogic::attestera(bool sparaDirekt)
{
    try {
        m_k.cdsData.CheckBrowseMode();
        m_k.TextToAttest(1001, S(m_k.cdsData, "ATTEST1"));
        m_k.TextToAttest(1002, S(m_k.cdsData, "ATTEST2"));
        const QString user = Data().UserInformation.UserId;
        if (findRow(m_k.cdsAttest, 1001, nullptr) >= 0) {
            if (!doAttest(atAttest1, sparaDirekt))
                return;
            // Searched again because doAttest removes the user's own request and may have saved
            // and read the invoice again. Example: with requests 1001 for A and B, A's approval
            // leaves B's row, and the call ends here.
            if (findRow(m_k.cdsAttest, 1001, nullptr) >= 0 || findRow(m_k.cdsAttest, 1002, &user) < 0)
                return;
        }
        double limit = 0;
        if (m_k.CheckAttestRatt(user, limit))
            doAttest(atAttest2, sparaDirekt);
        else
            errorBox(overLimitText(user, limit));
    } catch (const shared::EmyException&) {
        throw;
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        // This one message from the dataset is answered by reading the approvals again and ending
        // quietly. Other errors go on as EmyException with their text kept.
        if (text.contains(QLatin1String("At beginning of table"))) {
            m_k.cdsAttest.Refresh();
            return;
        }
        throw shared::EmyException(text);
    }
}

bool TViewLogic::DoAttest(TAttestTyp Typ)
{
    return doAttest(Typ, true);
}

bool TViewLogic::doAttest(TAttestTyp Typ, bool sparaDirekt)
{
    db::ClientDataSet& head = m_k.cdsLevFaktura;
    // Taken before anything is changed here. An approval is saved at once only if the invoice had
    // no pending changes, so that unfinished edits are not saved along with it.
    const bool inget = head.State() == db::DataSetState::Browse && m_k.cdsLevTransar.State() == db::DataSetState::Browse
        && head.ChangeCount() == 0;
    const QString user = Data().UserInformation.UserId;
    const int typ = Typ == atAttest2 ? 2 : 1;
    {
        // The head's calculated fields are the light ones while the row is recorded.
        const db::ClientDataSet::Event calc = head.OnCalcFields;
        head.OnCalcFields = [this](db::ClientDataSet& ds) { m_k.MultiCalcFields(ds); };
        // A local object puts the calculation handler back on every way out, including the early
        // return and exceptions. The block ends before the save, which therefore runs with the
        // ordinary handler.
        struct Restore {
            db::ClientDataSet& ds;
            db::ClientDataSet::Event calc;
            ~Restore() { ds.OnCalcFields = calc; }
        } restore{head, calc};
        const int own = findRow(m_k.cdsAttest, typ, &user);
        // A row of the user's that does not count (its seal does not check out) is made the
        // user's real approval now.
        if (own < 0 || !m_k.CountedApprovers(typ).contains(user.trimmed(), Qt::CaseInsensitive)) {
            if (Typ == atAttest2) {
                double limit = 0;
                // The limit is tested before the row is written, so a refusal leaves the approvals
                // untouched.
                if (!m_k.CheckAttestRatt(user, limit)) {
                    errorBox(QStringLiteral("Attesträtt för belopp upp till %1!").arg(belopp2n(limit)));
                    return false;
                }
            }
            if (own >= 0) {
                m_k.cdsAttest.SetRecNo(own + 1);
                m_k.cdsAttest.Edit();
                F(m_k.cdsAttest, "TIDPUNKT").SetAsDateTime(Data().Now());
            } else {
                m_k.cdsAttest.Append();
                F(m_k.cdsAttest, "TYP").SetAsInteger(typ);
            }
            m_k.cdsAttest.Post();
            EditIfBrowse(head);
            // The number is the same as before; the point is that the head is now being edited, so
            // the save that follows runs CheckAttestLists and posts the head together with the
            // approval.
            F(head, "SYSTEMNR").SetValue(F(head, "SYSTEMNR").Value());
            deleteRow(m_k.cdsAttest, typ + 1000, user);
        }
    }
    // Saving comes after the handler is restored. The return value says that the approval was
    // recorded, not that the save succeeded.
    if (inget && sparaDirekt)
        aSparaExecute();
    return true;
}

// ---- the coding grid's double-click ------------------------------------------------------------

TViewLogic::TDubbelklick TViewLogic::GridDblClick(const QString& FieldName, bool PeriodEnabled, bool GridEditable)
{
    // The rules are tried in order, and the result tells the caller what was done or which window
    // to open. A double-click on a row signed by the user removes the signature from whatever
    // column, except the period column when accruals are enabled.
    db::ClientDataSet& rows = m_k.cdsLevTransar;
    if (!rows.Active() || rows.IsEmpty())
        return TDubbelklick::Inget;
    if (PeriodEnabled && FieldName.compare(QLatin1String("iPeriod"), Qt::CaseInsensitive) == 0)
        return TDubbelklick::Periodisering;
    const QString user = Data().UserInformation.UserId;
    // A row that was already being edited is left so, with the signature in it; otherwise the
    // change is posted at once.
    const bool browsing = rows.State() == db::DataSetState::Browse;
    if (SameId(S(rows, "USERID"), user) && !S(rows, "USERID").trimmed().isEmpty()) {
        EditIfBrowse(rows);
        F(rows, "USERID").Clear();
        F(rows, "TIDPUNKT").Clear();
        if (browsing)
            rows.Post();
        return TDubbelklick::Avsignerad;
    }
    if (FieldName.compare(QLatin1String("USERID"), Qt::CaseInsensitive) == 0) {
        // Signing needs an account and an amount other than zero. A row signed by someone else is
        // not taken over.
        if (S(rows, "USERID").trimmed().isEmpty() && !S(rows, "KONTO").trimmed().isEmpty() && R2(F(rows, "BELOPP").AsFloat()) != 0) {
            EditIfBrowse(rows);
            F(rows, "USERID").SetAsString(user);
            F(rows, "TIDPUNKT").SetAsDateTime(Data().Now());
            if (browsing)
                rows.Post();
            return TDubbelklick::Signerad;
        }
        return TDubbelklick::Inget;
    }
    if (!GridEditable && FieldName.compare(QLatin1String("FROMDOCNO"), Qt::CaseInsensitive) == 0)
        return TDubbelklick::Foljesedel;
    return TDubbelklick::Inget;
}

// ---- transfer and coding aids ------------------------------------------------------------------

bool TViewLogic::aErpEnabled() const
{
    const db::ClientDataSet& head = m_k.cdsLevFaktura;
    // The head must be in browse state, so an edit under way blocks the transfer until it is
    // settled.
    if (!head.Active() || head.IsEmpty() || head.State() != db::DataSetState::Browse || !KonteringPanelEnabled || Sparar)
        return false;
    const TPictureStatus s = status();
    // Two of the system types also take invoices that are approved but not in balance; the others
    // require psReady.
    return s == data::psReady
        || (s == data::psAttest && (Data().ErpType == data::erptAdmin || Data().ErpType == data::erptMamut));
}

bool TViewLogic::aErpExecute()
{
    // The order matters: destructors run in reverse, so the busy state ends first and the
    // interface is closed last, after UpdateErp has given its result or thrown.
    TErpBracket bracket(m_k, OnErpBusy);
    BusyScope busy(OnBusy);
    return m_k.UpdateErp();
}

bool TViewLogic::aMallEnabled(bool GridEditable, bool MallEnabled) const
{
    return MallEnabled && status() != data::psUpdated && KonteringPanelEnabled && GridEditable && !Sparar;
}

bool TViewLogic::aPeriodiseringEnabled(bool GridEditable) const
{
    const db::ClientDataSet& head = m_k.cdsLevFaktura;
    const db::ClientDataSet& rows = m_k.cdsLevTransar;
    if (!head.Active() || head.IsEmpty() || !rows.Active() || rows.IsEmpty() || !KonteringPanelEnabled || Sparar)
        return false;
    // An accrual needs an amount, an account and an invoice marked N in KREDIT. A blank KREDIT
    // therefore gives false, just like a credit invoice.
    if (F(rows, "BELOPP").AsFloat() == 0 || S(rows, "KONTO").trimmed().isEmpty()
        || S(head, "KREDIT").trimmed().compare(QLatin1String("N"), Qt::CaseInsensitive) != 0)
        return false;
    // After the transfer only a row that already has a number of periods keeps the action; before
    // it, the grid must be editable.
    if (status() == data::psUpdated)
        return F(rows, "PERIODANTAL").AsInteger() > 0;
    return GridEditable;
}

bool TViewLogic::aMallExecute(const std::function<bool(data::TKonteraMall& mall)>& showDialog)
{
    db::ClientDataSet& head = m_k.cdsLevFaktura;
    if (!head.Active() || head.IsEmpty() || !showDialog)
        return false;
    data::TKonteraMall mall(Data());
    mall.FakturaDatum = F(head, "DATUM").AsDateTime();
    // A credit invoice gives the template the factor -1, by the same KREDIT test that turns the
    // sign in StatusDiff.
    mall.Faktor = S(head, "KREDIT").trimmed().compare(QLatin1String("J"), Qt::CaseInsensitive) == 0 ? -1 : 1;
    if (Data().Cache().FindLev(S(head, "ID").trimmed()))
        if (const db::Field* kost = Data().Cache().LevData().FindField(QStringLiteral("KONTOKOST")))
            mall.KostKonto = kost->AsString().trimmed();
    mall.SetFaktura(F(head, "MALL").AsInteger(), F(head, "BELOPP").AsFloat(), F(head, "MOMS").AsFloat());
    mall.SetEnabled(m_k.Redigering().BeloppEnabled);
    if (!showDialog(mall))
        return false;
    // Nothing has been touched until the dialog is accepted. The head is then left in edit state,
    // and nothing is saved here.
    EditIfBrowse(head);
    for (const char* name : {"MALL", "BELOPP", "MOMS"}) {
        const db::Field* from = mall.cdsLevFaktura.FindField(QString::fromLatin1(name));
        // Fields the template leaves null keep the head's value, and equal values are not written,
        // so they do not count as changes.
        if (from && !from->IsNull() && F(head, name).Value() != from->Value())
            F(head, name).SetValue(from->Value());
    }
    db::ClientDataSet& rows = m_k.cdsLevTransar;
    db::ClientDataSet& result = mall.cdsVariabler;
    // The template's rows are added after the existing ones, which stay. Running a template twice
    // thus gives its rows twice.
    rows.Last();
    for (result.First(); !result.Eof(); result.Next()) {
        rows.Append();
        F(rows, "KONTO").SetAsString(result.FieldByName(QStringLiteral("konto")).AsString());
        F(rows, "OBJEKT1").SetAsString(result.FieldByName(QStringLiteral("objekt1")).AsString());
        F(rows, "OBJEKT2").SetAsString(result.FieldByName(QStringLiteral("objekt2")).AsString());
        F(rows, "BELOPP").SetAsFloat(result.FieldByName(QStringLiteral("belopp")).AsFloat());
        rows.Post();
    }
    return true;
}

// The mark is looked for anywhere in PERIODID, so other text around it does not matter.
bool TViewLogic::PeriodGammal() const
{
    const db::ClientDataSet& rows = m_k.cdsLevTransar;
    return rows.Active() && !rows.IsEmpty() && S(rows, "PERIODID").contains(QLatin1String("<OLD>"));
}

// Copies the current coding row and the head's date into a new record for the accrual dialog;
// TaPeriod takes the result back. Both use the current row, so the grid must not change row in
// between.
void TViewLogic::FyllPeriod(TPeriodAdm& adm)
{
    const db::ClientDataSet& head = m_k.cdsLevFaktura;
    const db::ClientDataSet& rows = m_k.cdsLevTransar;
    db::ClientDataSet& p = adm.cdsPeriod;
    p.Append();
    F(p, "DATE").SetValue(F(head, "DATUM").Value());
    F(p, "START").SetAsDateTime(QDateTime(PeriodStart(), QTime(0, 0)));
    F(p, "KONTO").SetAsString(S(rows, "KONTO"));
    F(p, "BELOPP").SetAsFloat(F(rows, "BELOPP").AsFloat());
    const struct {
        const char* to;
        const char* from;
    } pairs[] = {{"TXT", "PERIODTEXT"},         {"NAMN", "PERIODNAMN"},         {"INT_MONTH", "PERIODANTAL"},
                 {"KOPPL_VSER", "PERIODVERSERIE"}, {"MOTKONTO", "PERIODKONTO"}, {"PROJEKT", "PERIODOBJEKT1"},
                 {"RESENH", "PERIODOBJEKT2"},   {"ID", "PERIODID"},             {"radPROJEKT", "OBJEKT1"},
                 {"radRESENH", "OBJEKT2"}};
    // Null fields are skipped so that the values the new record starts with are kept.
    for (const auto& pair : pairs)
        if (!F(rows, pair.from).IsNull())
            F(p, pair.to).SetValue(F(rows, pair.from).Value());
    p.Post();
    // A document number on the head means that the invoice has been transferred; TaPeriod uses the
    // same test to choose whether to book at once.
    adm.isInAdmin = !S(head, "DOKNR").trimmed().isEmpty();
}

// Before the transfer the accrual is just written to the row and follows the next save. After it,
// the accrual is booked in the accounting system directly and then saved; the method throws unless
// both succeed, and the texts tell whether the booking was made.
void TViewLogic::TaPeriod(TPeriodAdm& adm)
{
    db::ClientDataSet& head = m_k.cdsLevFaktura;
    db::ClientDataSet& rows = m_k.cdsLevTransar;
    const db::ClientDataSet& p = adm.cdsPeriod;
    // The rows of a transferred invoice may be locked, so the lock is lifted for this method and
    // put back by the local object on every way out.
    const bool readOnly = rows.ReadOnly();
    rows.SetReadOnly(false);
    struct Restore {
        db::ClientDataSet& ds;
        bool readOnly;
        ~Restore() { ds.SetReadOnly(readOnly); }
    } restore{rows, readOnly};
    EditIfBrowse(rows);
    const struct {
        const char* to;
        const char* from;
    } pairs[] = {{"PERIODTEXT", "TXT"},        {"PERIODDATUM", "START"},       {"PERIODNAMN", "NAMN"},
                 {"PERIODANTAL", "INT_MONTH"}, {"PERIODVERSERIE", "KOPPL_VSER"}, {"PERIODKONTO", "MOTKONTO"},
                 {"PERIODOBJEKT1", "PROJEKT"}, {"PERIODOBJEKT2", "RESENH"},     {"PERIODID", "ID"}};
    for (const auto& pair : pairs)
        F(rows, pair.to).SetValue(F(p, pair.from).Value());
    rows.Post();
    if (S(head, "DOKNR").trimmed().isEmpty())
        return;
    const int systemnr = F(head, "SYSTEMNR").AsInteger();
    // Drops the pending changes and reads the stored invoice again, which also removes the accrual
    // just posted to the row.
    auto undo = [&] {
        head.Cancel();
        head.CancelUpdates();
        m_k.Open(systemnr);
    };
    QString id;
    try {
        // The cast gives null both when there is no accounting system and when it does not handle
        // accruals, so one test covers both cases.
        auto* periods = dynamic_cast<erp::TErpPeriod*>(Data().ErpSystem);
        if (!periods)
            throw shared::EmyException(QStringLiteral("Ekonomisystemet tar inte emot periodiseringar."));
        id = periods->SavePeriod(head, rows);
    } catch (const std::exception& e) {
        // Nothing was reported as booked, so the whole accrual is taken back and the user can
        // start again.
        undo();
        throw shared::EmyException(QString::fromUtf8(e.what()));
    }
    // Booked: the id is what tells that the accrual exists, so it must not be lost with a save
    // that fails. Failing that save, the row's accrual is stored alone.
    const int sysnr = F(rows, "SYSNR").AsInteger();
    QVariantMap accrual;
    QString reason;
    try {
        EditIfBrowse(rows);
        F(rows, "PERIODID").SetAsString(id);
        rows.Post();
        // The values are kept outside the dataset because undo reads the rows again and they would
        // be lost; the row number above is read early for the same reason.
        for (const char* name : {"PERIODID", "PERIODTEXT", "PERIODDATUM", "PERIODNAMN", "PERIODANTAL", "PERIODVERSERIE", "PERIODKONTO",
                                 "PERIODOBJEKT1", "PERIODOBJEKT2"})
            accrual.insert(QString::fromLatin1(name), F(rows, name).Value());
        if (aSparaExecute())
            return;
        reason = QStringLiteral("fakturan sparades inte");
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
    }
    undo();
    const QString erp = Data().ErpSystem ? Data().ErpSystem->ErpInfo().Name : QStringLiteral("affärssystemet");
    try {
        server::UnitOfWork work(transactionOf(m_k));
        QString sets;
        // Builds the list from the map, which is sorted by key, so it starts "periodantal =
        // :PERIODANTAL, perioddatum = :PERIODDATUM". The column names come from the fixed list
        // above, and the values are bound as parameters.
        for (auto it = accrual.constBegin(); it != accrual.constEnd(); ++it)
            sets += (sets.isEmpty() ? QString() : QStringLiteral(", ")) + it.key().toLower() + QStringLiteral(" = :") + it.key();
        Query q(Data(), QStringLiteral("UPDATE levtransar SET %1 WHERE sysnr = :SysNr").arg(sets));
        for (auto it = accrual.constBegin(); it != accrual.constEnd(); ++it)
            q.bind(it.key(), it.value());
        q.bind(QStringLiteral("SysNr"), sysnr);
        q.ds.Execute();
        work.commit();
        m_k.Open(systemnr);
    } catch (const std::exception& e) {
        // The accrual exists in the accounting system but not on the row, so the text carries the
        // id and tells the user not to repeat it, which would book it twice.
        throw shared::EmyException(QStringLiteral("Periodiseringen bokfördes i %1 med id %2, men id:t kunde inte sparas på fakturaraden: %3\r\n\r\n"
                                                  "Gör inte om periodiseringen.")
                                       .arg(erp, id, QString::fromUtf8(e.what())));
    }
    // Throws even though the accrual is now stored, since the invoice's other changes were not
    // saved and the caller must not take this for success.
    throw shared::EmyException(QStringLiteral("Periodiseringen bokfördes i %1 med id %2, och id:t är sparat på fakturaraden, men fakturan "
                                              "kunde inte sparas: %3")
                                   .arg(erp, id, reason));
}

QDate TViewLogic::PeriodStart() const
{
    const db::ClientDataSet& rows = m_k.cdsLevTransar;
    const QDate satt = rows.Active() && !rows.IsEmpty() ? F(rows, "PERIODDATUM").AsDateTime().date() : QDate();
    // A date from 1900 or earlier counts as not set. An empty date stored as 1899-12-30 is valid
    // to QDate, yet the start is then worked out from the invoice date.
    if (satt.isValid() && satt.year() > 1900)
        return satt;
    return TPeriodAdm::StartDatum(Data(), F(m_k.cdsLevFaktura, "DATUM").AsDateTime().date());
}

// ---- QR prefill ---------------------------------------------------------------------------------

void TViewLogic::KopieraQrPost(const db::ClientDataSet& record)
{
    db::ClientDataSet& head = m_k.cdsLevFaktura;
    if (record.IsEmpty())
        return;
    // The prefill works both on an empty card, where it adds the head, and on one already started,
    // where it overwrites the fields the code contains.
    if (head.IsEmpty())
        head.Append();
    else
        EditIfBrowse(head);
    // The supplier first: its defaults must not overwrite what the code says.
    const db::Field* id = record.FindField(QStringLiteral("ID"));
    if (id && !id->IsNull() && !id->AsString().trimmed().isEmpty())
        F(head, "ID").SetAsString(id->AsString().trimmed());
    for (int i = 0; i < record.FieldCount(); ++i) {
        const db::Field& f = record.Fields(i);
        const QString name = f.FieldName();
        // Null fields leave the head's value alone. The due date waits until the other fields are
        // in, so that nothing set off by them can replace the one from the code.
        if (f.IsNull() || name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("DUEDATUM"), Qt::CaseInsensitive) == 0)
            continue;
        // Fields the head lacks, and those that are not data fields, are passed over without an
        // error.
        if (db::Field* target = head.FindField(name); target && target->Kind() == db::FieldKind::Data)
            target->SetValue(f.Value());
    }
    if (!F(record, "DUEDATUM").IsNull())
        F(head, "DUEDATUM").SetValue(F(record, "DUEDATUM").Value());
    m_k.PostHeadWhileFilling();
    diag::message(QStringLiteral("QR-kod: faktura %1 från %2, belopp %3")
                      .arg(S(head, "LEVFAKTNR"), S(head, "ID"), S(head, "BELOPP")));
    // The head is posted above and opened for editing again, so the user can go on filling it in.
    head.Edit();
}

bool TViewLogic::QrForifyll(const QString& payload, const std::function<bool(capture::TQRImport& qr)>& showDialog)
{
    capture::TQRImport qr(Data());
    const int result = qr.GetQRCode(payload);
    // A negative result means that the payload is not taken. Zero needs the dialog, and without
    // one, or when it is cancelled, the head stays untouched. A positive result is copied without
    // asking.
    if (result < 0)
        return false;
    if (result == 0 && !(showDialog && showDialog(qr)))
        return false;
    KopieraQrPost(qr.cdsLevFaktura);
    return true;
}

// ---- the hidden status menu --------------------------------------------------------------------

void TViewLogic::SattStatus(TPictureStatus Status)
{
    db::ClientDataSet& head = m_k.cdsLevFaktura;
    if (!head.Active() || head.IsEmpty())
        return;
    // Writes straight to the database without the rules of NyStatus, then reads the invoice again.
    // The invoice must have been saved, as a new one has no row to update.
    const int nr = F(head, "SYSTEMNR").AsInteger();
    if (nr <= 0)
        throw shared::EmyException(QStringLiteral("Fakturan är inte sparad."));
    // What the accounting system holds is not undone by a status: a transferred invoice stays so.
    {
        Query q(Data(), QStringLiteral("SELECT status, doknr FROM levfakturor WHERE systemnr = :Nr"));
        q.bind(QStringLiteral("Nr"), nr);
        q.ds.Open();
        if (q.ds.IsEmpty())
            throw shared::EmyException(QStringLiteral("Fakturan finns inte längre."));
        // Read from the table, as the card may be showing an older state. Either sign is enough:
        // the transferred status or a document number.
        if (q.ds.Fields(0).AsString().trimmed() == QLatin1String("psUpdated") || !q.ds.Fields(1).AsString().trimmed().isEmpty())
            throw shared::EmyException(QStringLiteral("Fakturan är redan överförd till ekonomisystemet och kan inte få en annan status."));
    }
    const QString user = Data().UserInformation.UserId;
    QDateTime now = Data().Now();
    // Fractions of a second are cut off, so 14:03:27.845 becomes 14:03:27. The same value goes
    // into the row and into its seal, and the two must agree.
    now = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    server::UnitOfWork work(transactionOf(m_k));
    Query upd(Data(), QStringLiteral("UPDATE levfakturor SET status = :Status, doknr = NULL WHERE systemnr = :Nr"));
    upd.bind(QStringLiteral("Status"), data::PictureStatusName(Status)).bind(QStringLiteral("Nr"), nr);
    upd.ds.Execute();
    // One row of type 105 is kept per user and invoice: a second change by the same user updates
    // the time and the seal instead of adding a row.
    Query log(Data(), QStringLiteral("UPDATE OR INSERT INTO attest (userid, invoiceid, tidpunkt, typ, keycode)"
                                     " VALUES (:UserId, :InvoiceId, :Tidpunkt, :Typ, :KeyCode) MATCHING (userid, invoiceid, typ)"));
    log.bind(QStringLiteral("UserId"), user)
        .bind(QStringLiteral("InvoiceId"), nr)
        .bind(QStringLiteral("Tidpunkt"), now)
        .bind(QStringLiteral("Typ"), 105)
        .bind(QStringLiteral("KeyCode"), AttestSeal(nr, 105, user, now));
    log.ds.Execute();
    // Done before the commit, so a page that cannot be rendered stops the change of status as
    // well.
    KonverteraPdfSidor(Status, nr);
    work.commit();
    m_k.Open(nr);
}

} // namespace norvika::invoice
