// TKonteringLogic: notes, the e-mail log and the transfer to the accounting system.

#include "KonteringLogic.h"
#include "KonteringLogic_p.h"

#include "ErpPeriod.h"
#include "Overforing.h"
#include "ErpSys.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "Msgdlg.h"

#include "appserver/UnitOfWork.h"
#include "db/DbError.h"
#include "log/DiagnosticLog.h"

#include <QLocale>

namespace norvika::invoice {

using namespace detail;

// ---- notes ---------------------------------------------------------------------------------

void TKonteringLogic::NyNotering(const QString& Subject, const QString& Body)
{
    // A note is a change of the invoice: it reaches the table with the invoice's save, which
    // the head in edit state offers.
    EditIfBrowse(cdsLevFaktura);
    cdsNoteringar.CheckBrowseMode();
    cdsNoteringar.Append();
    // A temporary number for a note not yet in the table. Counting down gives each new note a
    // number of its own, and AndraNotering takes a number of 0 or below as not yet saved.
    --TempNr;
    F(cdsNoteringar, "SYSNR").SetAsInteger(TempNr);
    F(cdsNoteringar, "FAKTURASYS").SetValue(F(cdsLevFaktura, "SYSTEMNR").Value());
    F(cdsNoteringar, "USERID").SetAsString(userId());
    F(cdsNoteringar, "TIDPUNKT").SetAsDateTime(m_data.Now());
    // Subject and text are cut to 256 and 1024 characters, here and in AndraNotering alike.
    F(cdsNoteringar, "SUBJECT").SetAsString(Subject.left(256));
    F(cdsNoteringar, "BODY").SetAsString(Body.left(1024));
    cdsNoteringar.Post();
    changed();
}

// Changes the current note in one of two ways. A note not yet saved is simply rewritten with the
// new subject and text. A saved one keeps what it says: the comment is added under a dividing
// line, and Subject and Body are not used.
void TKonteringLogic::AndraNotering(const QString& Subject, const QString& Body, const QString& Comment)
{
    if (!cdsNoteringar.Active() || cdsNoteringar.IsEmpty())
        return;
    EditIfBrowse(cdsLevFaktura);
    cdsNoteringar.Edit();
    if (F(cdsNoteringar, "SYSNR").AsInteger() <= 0) {
        F(cdsNoteringar, "SUBJECT").SetAsString(Subject.left(256));
        F(cdsNoteringar, "BODY").SetAsString(Body.left(1024));
    } else {
        // The divider names who added the comment and when, to the minute, so that the additions
        // to a note can be told apart.
        const QString line = QStringLiteral("------------------ %1 %2 ------------------")
                                 .arg(userId(), m_data.Now().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        const QString body = S(cdsNoteringar, "BODY") + QStringLiteral("\r\n") + line + QStringLiteral("\r\n") + Comment;
        F(cdsNoteringar, "BODY").SetAsString(body.left(1024));
    }
    cdsNoteringar.Post();
    changed();
}

// ---- e-mail log --------------------------------------------------------------------------------

void TKonteringLogic::EMailDelete()
{
    // The deletion is made in the dataset and, with the head in edit, goes to the table when the
    // invoice is saved.
    if (!cdsEpost.Active() || cdsEpost.IsEmpty())
        return;
    EditIfBrowse(cdsLevFaktura);
    cdsEpost.Delete();
    changed();
}

namespace {
// Held in a function so that it is created at the first call, whatever order the global objects of
// the program are set up in.
TEpostResenderFactory& EpostResenderFactory()
{
    static TEpostResenderFactory factory;
    return factory;
}
} // namespace

// Replaces the factory for the whole program. Setting an empty one leaves EMailResend with the
// message that resending is not available, unless the card has a resender of its own.
void SetEpostResenderFactory(TEpostResenderFactory factory)
{
    EpostResenderFactory() = std::move(factory);
}

// Sends the current mail of the log again. A resender set on the card goes before one from the
// factory; with neither, the user is told and nothing is deleted.
void TKonteringLogic::EMailResend()
{
    if (!cdsEpost.Active() || cdsEpost.IsEmpty())
        return;
    // Owns a resender made by the factory until the method ends, while the plain pointer serves
    // both sources.
    std::unique_ptr<TEpostResender> own;
    TEpostResender* resender = EpostResender;
    if (!resender && EpostResenderFactory()) {
        own = EpostResenderFactory()(m_data);
        resender = own.get();
    }
    if (!resender) {
        shared::MessageDlg(QStringLiteral("Att skicka e-post igen finns inte i den här versionen av programmet."), shared::mtInformation,
                           {shared::mbOK}, 0);
        return;
    }
    data::HourGlass hourglass;
    const QString guid = S(cdsEpost, "GUID");
    // Delete, send and record go together: a failure keeps the old mail row.
    server::UnitOfWork work(transaction());
    Query del(m_data, QStringLiteral("DELETE FROM epost WHERE eposttyp = 0 AND guid = :Guid"));
    del.bind(QStringLiteral("Guid"), guid);
    del.ds.Execute();
    resender->SkickaEpost(F(cdsLevFaktura, "SYSTEMNR").AsInteger(), S(cdsEpost, "EPOST"), S(cdsEpost, "USERID"));
    work.commit();
    // The time shown is only for the eye: the row it was read with is gone from the table.
    const bool logged = cdsEpost.LogChanges();
    // With change logging off, the new time does not count as a change to save. Otherwise the
    // invoice's save would try to update a row that was deleted above.
    cdsEpost.SetLogChanges(false);
    // The mail is already sent and committed here, so a failure to show the new time is not
    // reported as a failed sending.
    try {
        cdsEpost.Edit();
        F(cdsEpost, "SKICKAT").SetAsDateTime(m_data.Now());
        cdsEpost.Post();
    } catch (...) {
        cdsEpost.Cancel();
    }
    cdsEpost.SetLogChanges(logged);
    changed();
}

// ---- transfer ----------------------------------------------------------------------------------

void TKonteringLogic::setRowsWritable(bool writable)
{
    cdsLevTransar.SetReadOnly(!writable);
}

void TKonteringLogic::reReadHead()
{
    // Read before Open, which loads the invoice anew into the same datasets.
    const int systemnr = F(cdsLevFaktura, "SYSTEMNR").AsInteger();
    Open(systemnr);
}

namespace {

// A connector without a name gives the general word for an accounting system, so the messages
// still read as sentences.
QString erpNamnAv(const erp::TErpSys& connector)
{
    return connector.ErpInfo().Name.isEmpty() ? QStringLiteral("affärssystemet") : connector.ErpInfo().Name;
}

// Puts the row lock back when the scope ends, also when an exception ends it. Create it before the
// rows are made writable, as it must be given the former value.
struct RestoreReadOnly {
    db::ClientDataSet& rows;
    bool readOnly;
    ~RestoreReadOnly() { rows.SetReadOnly(readOnly); }
};

} // namespace

// Transfers the loaded invoice. One that stands at psAttest is read back from the accounting
// system, any other is exported. Both ways first need the claim, and the same claim object follows
// the work through. False without a loaded invoice; a company without an accounting system is an
// error.
bool TKonteringLogic::UpdateErp()
{
    erp::TErpSys* connector = m_data.ErpSystem;
    if (!connector)
        throw shared::EmyException(QStringLiteral("Företaget har inget affärssystem att överföra till."));
    if (!cdsLevFaktura.Active() || cdsLevFaktura.IsEmpty())
        return false;
    const int systemnr = F(cdsLevFaktura, "SYSTEMNR").AsInteger();
    // Settled before the claim is taken, since a refused claim re-reads the card and may change
    // the status.
    const bool readBack = status() == data::psAttest;
    // The claim decides, not what this card read earlier: another user or another window may be
    // transferring the invoice, or have transferred it, meanwhile.
    TOverforing overforing(m_data, transaction(), systemnr, erpNamnAv(*connector));
    try {
        // The claim is asked for with the status the chosen way expects, so an invoice that has
        // moved on meanwhile is refused.
        overforing.Ta(readBack ? data::psAttest : data::psReady, connector->ErpType == data::erptAdmin);
    } catch (const EOverforingNekad&) {
        // The card shows the invoice as it is now, with the claim that stopped the transfer.
        reReadHead();
        throw;
    }
    return readBack ? lasTillbaka(*connector, overforing) : exportera(*connector, overforing);
}

// An attested invoice read back: the accounting system decides whether it holds it approved.
// Nothing is written there, so every failure releases the claim.
bool TKonteringLogic::lasTillbaka(erp::TErpSys& connector, TOverforing& overforing)
{
    {
        server::UnitOfWork work(transaction());
        overforing.Hall();
        // Read again inside the unit of work, so that the connector fills in the invoice as stored
        // and not as the card last showed it.
        reReadHead();
        RestoreReadOnly restore{cdsLevTransar, cdsLevTransar.ReadOnly()};
        setRowsWritable(true);
        connector.GetInvoice(cdsLevFaktura, cdsLevTransar);
        cdsLevTransar.CheckBrowseMode();
        // The connector may leave the head in edit; it must be posted before its changes can be
        // applied.
        if (cdsLevFaktura.State() != db::DataSetState::Browse)
            cdsLevFaktura.Post();
        work.apply(cdsLevFaktura, QStringLiteral("fakturan"));
        // Released in the same unit of work as the save: the invoice cannot be stored with the
        // claim left on it, or lose the claim without being stored. Klar comes after the commit,
        // when both are certain.
        overforing.Slapp();
        work.commit();
        overforing.Klar();
    }
    reReadHead();
    // The answer is taken from the status as stored: true when the accounting system's answer made
    // the invoice psUpdated.
    return S(cdsLevFaktura, "STATUS").trimmed().compare(QStringLiteral("psUpdated"), Qt::CaseInsensitive) == 0;
}

// Writes the invoice to the accounting system and then stores the document number it returns. The
// write there cannot be rolled back from here, so the errors are split by where they occur: before
// the write, during it, or after it when the number is known.
bool TKonteringLogic::exportera(erp::TErpSys& connector, TOverforing& overforing)
{
    const int systemnr = F(cdsLevFaktura, "SYSTEMNR").AsInteger();
    const QString namn = erpNamnAv(connector);
    server::UnitOfWork work(transaction());
    overforing.Hall();
    // What the accounting system gets is the invoice as stored.
    reReadHead();
    cdsLevTransar.CheckBrowseMode();
    cdsAttest.CheckBrowseMode();
    QString docNr;
    // From here on a failure may mean that the invoice has reached the accounting system. The mark
    // must therefore be set before the call, and is taken back when the connector says it stopped
    // in time.
    overforing.Skriver();
    try {
        docNr = connector.SaveInvoice(cdsLevFaktura, cdsLevTransar, &cdsAttest);
    } catch (const db::AbortError&) {
        // The connector stopped before writing (the user said no to its question).
        overforing.Skriver(false);
        throw;
    } catch (const std::exception& e) {
        // Undoes the unfinished work here before the error is logged and shown. The claim is meant
        // to outlive it, since the text asks the user to look in the accounting system first.
        work.rollback();
        const QString text =
            QStringLiteral("Överföringen av fakturan med löpnr %1 till %2 misslyckades: %3\r\n\r\n"
                           "Fakturan kan ändå ha skrivits till %2 och är därför spärrad för ny överföring. Kontrollera i %2 om "
                           "den finns där; spärren kan sedan släppas på fakturan.")
                .arg(systemnr)
                .arg(namn, QString::fromUtf8(e.what()));
        diag::error(text);
        throw shared::EmyException(text);
    }
    // Past this point the document number exists in the accounting system. If it cannot be stored
    // here, the text gives the number so that the user can find the document.
    try {
        EditIfBrowse(cdsLevFaktura);
        {
            // Number and status are filled in by the program, not typed, and the flag marks them
            // as such.
            FlagGuard filling(FyllerData, true);
            F(cdsLevFaktura, "DOKNR").SetAsString(docNr);
            F(cdsLevFaktura, "STATUS").SetAsString(QStringLiteral("psUpdated"));
        }
        // Added before the post and the apply, so that the log row of the transfer is saved
        // together with the status.
        AddAttestLog(103);
        {
            FlagGuard noChecks(m_rowChecksOff, true);
            cdsLevFaktura.Post();
        }
        work.apply(cdsLevFaktura, QStringLiteral("fakturan"));
        overforing.Slapp();
        work.commit();
        overforing.Klar();
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("Fakturan med löpnr %1 fick dokumentnummer %2 i %3, men det kunde inte sparas i fakturan: %4\r\n\r\n"
                                            "Fakturan är spärrad för ny överföring. Kontrollera i %3 att den finns där med dokumentnummer %2; "
                                            "spärren kan sedan släppas på fakturan.")
                                 .arg(systemnr)
                                 .arg(docNr, namn, QString::fromUtf8(e.what()));
        diag::error(text);
        throw shared::EmyException(text);
    }
    reReadHead();

    // Accruals need a connector that also implements TErpPeriod; for others the cast gives null
    // and the step is skipped.
    auto* periods = dynamic_cast<erp::TErpPeriod*>(&connector);
    if (connector.ErpType == data::erptAdmin && periods)
        periodisera(*periods, namn, docNr);
    // Changes still unsaved in the card would be lost by reading it again, so it is re-read when
    // there are none.
    if (cdsLevFaktura.ChangeCount() == 0)
        reReadHead();
    return true;
}

// The accruals of a transferred invoice, one by one: each id is stored and committed as the
// accounting system returns it, and a failure names what was booked and what was not.
void TKonteringLogic::periodisera(erp::TErpPeriod& periods, const QString& namn, const QString& docNr)
{
    RestoreReadOnly restore{cdsLevTransar, cdsLevTransar.ReadOnly()};
    setRowsWritable(true);
    FlagGuard noChecks(m_rowChecksOff, true);
    QStringList rader;
    // Set at the first failure. The rows after it are not sent but still listed: of three rows
    // where the second fails, the text says booked, failed and not transferred.
    bool fel = false;
    for (cdsLevTransar.First(); !cdsLevTransar.Eof(); cdsLevTransar.Next()) {
        // A row without a number of periods has nothing to accrue and is not mentioned in the text
        // either.
        if (F(cdsLevTransar, "PERIODANTAL").AsInteger() <= 0)
            continue;
        const QString rad = QStringLiteral("konto %1, %2: ")
                                .arg(S(cdsLevTransar, "KONTO").trimmed(), QLocale().toString(F(cdsLevTransar, "BELOPP").AsFloat(), 'f', 2));
        if (fel) {
            rader << rad + QStringLiteral("inte överförd");
            continue;
        }
        QString id;
        try {
            id = periods.SavePeriod(cdsLevFaktura, cdsLevTransar).trimmed();
        } catch (const std::exception& e) {
            // Drops what the connector may have begun to change on the row, so that the loop can
            // move on.
            cdsLevTransar.Cancel();
            rader << rad + QStringLiteral("misslyckades (%1). Kontrollera i %2 om den finns där innan du periodiserar raden igen")
                               .arg(QString::fromUtf8(e.what()), namn);
            fel = true;
            continue;
        }
        // No id without an exception means that no accrual was made. It is noted in the list but
        // does not stop the rows that follow.
        if (id.isEmpty()) {
            cdsLevTransar.CheckBrowseMode();
            rader << rad + QStringLiteral("ingen periodisering skapades");
            continue;
        }
        try {
            EditIfBrowse(cdsLevTransar);
            F(cdsLevTransar, "PERIODID").SetAsString(id);
            cdsLevTransar.Post();
            if (cdsLevFaktura.State() != db::DataSetState::Browse)
                cdsLevFaktura.Post();
            // One unit of work for each row: an id that is committed stays stored even if a later
            // row fails.
            server::UnitOfWork work(transaction());
            work.apply(cdsLevFaktura, QStringLiteral("periodiseringen"));
            work.commit();
            rader << rad + QStringLiteral("bokförd (%1)").arg(id);
        } catch (const std::exception& e) {
            // Booked there but not noted here, which differs from a failed booking: the text gives
            // the id and warns against sending the row again.
            rader << rad + QStringLiteral("bokförd i %1 som %2, men det kunde inte sparas på raden (%3). Gör inte om den")
                               .arg(namn, id, QString::fromUtf8(e.what()));
            fel = true;
        }
    }
    // When nothing failed the collected lines are not shown; they serve the error text below.
    if (!fel)
        return;
    const int systemnr = F(cdsLevFaktura, "SYSTEMNR").AsInteger();
    QString text = QStringLiteral("Fakturan med löpnr %1 är överförd till %2 med dokumentnummer %3, men alla periodiseringar "
                                  "överfördes inte:\r\n")
                       .arg(systemnr)
                       .arg(namn, docNr);
    for (const QString& rad : rader)
        text += QStringLiteral("\r\n- ") + rad + u'.';
    diag::error(text);
    throw shared::EmyException(text);
}

// The same fallback word is used when the company has no accounting system at all, so the texts
// about the claim can be built without one.
QString TKonteringLogic::erpNamn() const
{
    return m_data.ErpSystem ? erpNamnAv(*m_data.ErpSystem) : QStringLiteral("affärssystemet");
}

// Reads the claim from the head as last loaded. No value means no invoice, a dataset without the
// two claim fields, or an empty holder.
std::optional<TOverforingsSparr> TKonteringLogic::OverforingsSparr() const
{
    if (!cdsLevFaktura.Active() || cdsLevFaktura.IsEmpty())
        return std::nullopt;
    const db::Field* av = cdsLevFaktura.FindField(QStringLiteral("OVERFORS_AV"));
    const db::Field* sedan = cdsLevFaktura.FindField(QStringLiteral("OVERFORS_SEDAN"));
    if (!av || !sedan || av->AsString().trimmed().isEmpty())
        return std::nullopt;
    return TOverforingsSparr{av->AsString().trimmed(), sedan->AsDateTime()};
}

QString TKonteringLogic::OverforingsSparrText() const
{
    const std::optional<TOverforingsSparr> sparr = OverforingsSparr();
    if (!sparr)
        return {};
    return QStringLiteral("Spärrad: överförs av %1 sedan %2").arg(sparr->UserId, sparr->Sedan.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

// The longer explanation of the claim, with the holder given through TOverforing::Anvandare
// instead of the bare id; empty when there is no claim.
QString TKonteringLogic::OverforingsSparrTips() const
{
    const std::optional<TOverforingsSparr> sparr = OverforingsSparr();
    if (!sparr)
        return {};
    return QStringLiteral("Överföringen till %1 påbörjades av %2 %3 och har inte avslutats. Ingen kan överföra eller ändra fakturan "
                          "så länge spärren finns.")
        .arg(erpNamn(), TOverforing::Anvandare(m_data, sparr->UserId), sparr->Sedan.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

// Either right is enough. SlappOverforingsSparr asks this again itself, so hiding a button is not
// what upholds the rule.
bool TKonteringLogic::KanSlappaSparr() const
{
    const data::TAuthorised& rights = m_data.UserInformation.Authorised;
    return rights.Overforing || rights.Administrator;
}

// The question put before a claim is released. It gives supplier, invoice number and amount
// because those are what the user needs to search for the invoice in the accounting system. Empty
// when there is no claim.
QString TKonteringLogic::SlappSparrFraga() const
{
    const std::optional<TOverforingsSparr> sparr = OverforingsSparr();
    if (!sparr)
        return {};
    const QString namn = erpNamn();
    return QStringLiteral("Överföringen av fakturan med löpnr %1 till %2 påbörjades av %3 den %4 men har inte avslutats.\r\n\r\n"
                          "Fakturan kan redan finnas i %2. Kontrollera där att den inte finns (leverantör %5, fakturanummer %6, "
                          "belopp %7) innan du släpper spärren: annars kan den bokföras två gånger.\r\n\r\n"
                          "Har du kontrollerat att fakturan INTE finns i %2, och ska spärren släppas?")
        .arg(F(cdsLevFaktura, "SYSTEMNR").AsInteger())
        .arg(namn, TOverforing::Anvandare(m_data, sparr->UserId), sparr->Sedan.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
             S(cdsLevFaktura, "ID").trimmed(), S(cdsLevFaktura, "LEVFAKTNR").trimmed(),
             QLocale().toString(F(cdsLevFaktura, "BELOPP").AsFloat(), 'f', 2));
}

// Releases the claim that the card shows and then opens the invoice again. The claim as read is
// passed along, so the release concerns that one. Without a claim nothing happens; without the
// right it is an error.
void TKonteringLogic::SlappOverforingsSparr()
{
    const std::optional<TOverforingsSparr> sparr = OverforingsSparr();
    if (!sparr)
        return;
    if (!KanSlappaSparr())
        throw shared::EmyException(QStringLiteral("Du saknar behörighet att släppa spärren: det kräver rätt att överföra fakturor."));
    const int systemnr = F(cdsLevFaktura, "SYSTEMNR").AsInteger();
    TOverforing::SlappKontrollerad(m_data, transaction(), systemnr, *sparr, erpNamn());
    Open(systemnr);
}

// Fetches the invoice from the accounting system into the card. If the card had no edits under
// way, the result is saved at once and read again; otherwise it stays in the card together with
// the user's edits, to be saved or dropped with them.
void TKonteringLogic::RefreshErp()
{
    erp::TErpSys* connector = m_data.ErpSystem;
    if (!connector || !cdsLevFaktura.Active() || cdsLevFaktura.IsEmpty())
        return;
    data::HourGlass hourglass;
    // Noted before the connector runs, since filling in the invoice may itself put the head in
    // edit.
    const bool browsing = cdsLevFaktura.State() == db::DataSetState::Browse;
    const bool readOnly = cdsLevTransar.ReadOnly();
    FlagGuard filling(FyllerData, true);
    try {
        setRowsWritable(true);
        connector->GetInvoice(cdsLevFaktura, cdsLevTransar);
        BeraknaDiff();
        if (browsing) {
            cdsLevTransar.CheckBrowseMode();
            if (cdsLevFaktura.State() != db::DataSetState::Browse)
                cdsLevFaktura.Post();
            server::UnitOfWork work(transaction());
            work.apply(cdsLevFaktura, QStringLiteral("fakturan"));
            work.commit();
            // Put back before the invoice is read again, so that the old lock is not laid over one
            // that Open may set for the new status.
            cdsLevTransar.SetReadOnly(readOnly);
            reReadHead();
            return;
        }
    } catch (...) {
        // The rows were made writable above and must not remain so when the fetch or the save
        // fails.
        cdsLevTransar.SetReadOnly(readOnly);
        throw;
    }
    cdsLevTransar.SetReadOnly(readOnly);
}

// Imports the currency rates for the company and then applies them to the loaded invoice, if there
// is one and its rate is not locked. The import is done even with no invoice loaded.
void TKonteringLogic::RefreshValuta()
{
    erp::TErpSys* connector = m_data.ErpSystem;
    if (!connector)
        return;
    {
        data::HourGlass hourglass;
        connector->ImportValuta();
        // The rates are opened again after the import, so that valutaChange below works with the
        // new ones.
        m_data.OpenValuta();
    }
    // An approved invoice keeps the rate its approvals were given at.
    if (!cdsLevFaktura.Active() || cdsLevFaktura.IsEmpty() || ValutaLast())
        return;
    EditIfBrowse(cdsLevFaktura);
    valutaChange();
}

} // namespace norvika::invoice
