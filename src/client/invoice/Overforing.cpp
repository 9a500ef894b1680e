/*
 * Writes, tests and clears the transfer claim on one row of levfakturor. Ta reads the row, sets
 * the claim with a conditional UPDATE, checks that this connection owns it and commits; refusals
 * end in neka, which reads the row again and throws the reason. Hall and Slapp work inside the
 * transaction the caller has open and match only a claim made on the current connection, so Klar
 * must follow the caller's commit. The destructor undoes a claim through slappNu as long as
 * m_tagen is set and m_skriver is not. The static functions need no claim object and serve users
 * who merely see the claim.
 */
#include "Overforing.h"

#include "KonteringLogic_p.h"

#include "DataCache.h"

#include "appserver/ServerMethods.h"
#include "appserver/UnitOfWork.h"
#include "db/DbError.h"
#include "db/EngineMessage.h"
#include "log/DiagnosticLog.h"

namespace norvika::invoice {

using namespace detail;

namespace {

// The fields are read by position: 0 status, 1 doknr, 2 overfors_av, 3 overfors_sedan. A new
// column must go last, or Las, neka and Ta read the wrong one.
const QString kSelectState = QStringLiteral(
    "SELECT status, doknr, overfors_av, overfors_sedan FROM levfakturor WHERE systemnr = :SystemNr");

// For messages only. SlappKontrollerad compares the stored time itself, not this text, which drops
// the seconds.
QString tid(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Separates a clash with another session, which becomes a refusal the user can understand, from
// other database errors, which the callers rethrow.
bool conflict(const db::Error& e)
{
    return db::isConflict(e.sqlCode(), e.message());
}

// Blank and "0" both count as no document number, so " 0 " gives false and "1234" true. The UPDATE
// in Ta spells out the same rule in SQL; change both together.
bool hasDokNr(const QString& doknr)
{
    const QString d = doknr.trimmed();
    return !d.isEmpty() && d != QLatin1String("0");
}

} // namespace

TOverforing::TOverforing(data::TvbnData& data, server::TransactionControl& transaction, int SystemNr, QString ErpNamn)
    : m_data(data), m_transaction(transaction), m_systemNr(SystemNr), m_erpNamn(std::move(ErpNamn))
{
}

// Runs during stack unwinding too, which is why slappNu may not throw. After Klar m_tagen is false
// and nothing is done; after Skriver the claim stays in the database.
TOverforing::~TOverforing()
{
    if (m_tagen && !m_skriver)
        slappNu();
}

// An unknown user, or one with a blank name, gives the trimmed id alone.
QString TOverforing::Anvandare(data::TvbnData& data, const QString& UserId)
{
    const QString id = UserId.trimmed();
    if (!id.isEmpty() && data.Cache().FindUser(id)) {
        const QString namn = data.Cache().UserData().FieldByName(QStringLiteral("NAMN")).AsString().trimmed();
        if (!namn.isEmpty())
            return QStringLiteral("%1 (%2)").arg(id, namn);
    }
    return id;
}

QString TOverforing::SparrText(data::TvbnData& data, int SystemNr, const TOverforingsSparr& Sparr, const QString& ErpNamn)
{
    // The first arg fills %1 with the number. The second call fills %2, %3 and %4 in one pass, so
    // a percent sign in a name is not taken for a placeholder; %2 is used twice.
    return QStringLiteral("Fakturan med löpnr %1 överförs till %2 av %3 sedan %4.\r\n\r\n"
                          "Vänta tills överföringen är klar. Har den avbrutits (programmet eller datorn stängdes av) visas "
                          "spärren på fakturan, och den kan släppas där när du har kontrollerat i %2 att fakturan inte finns där.")
        .arg(SystemNr)
        .arg(ErpNamn, Anvandare(data, Sparr.UserId), tid(Sparr.Sedan));
}

std::optional<TOverforingsSparr> TOverforing::Las(data::TvbnData& data, int SystemNr)
{
    Query q(data, kSelectState);
    q.bind(QStringLiteral("SystemNr"), SystemNr);
    q.ds.Open();
    // A missing invoice and an unclaimed one give the same answer, so a caller cannot tell them
    // apart here.
    if (q.ds.IsEmpty() || q.ds.Fields(2).AsString().trimmed().isEmpty())
        return std::nullopt;
    return TOverforingsSparr{q.ds.Fields(2).AsString().trimmed(), q.ds.Fields(3).AsDateTime()};
}

// Why the invoice cannot be claimed, read in a transaction of its own.
void TOverforing::neka(data::TPictureStatus Status, bool TillatDokNr)
{
    // The tests run from the most specific reason to the least: gone, claimed, already
    // transferred, changed status. A claimed invoice is therefore reported as claimed even if its
    // status has changed as well.
    Query q(m_data, kSelectState);
    q.bind(QStringLiteral("SystemNr"), m_systemNr);
    q.ds.Open();
    if (q.ds.IsEmpty())
        throw EOverforingNekad(QStringLiteral("Fakturan med löpnr %1 finns inte längre.").arg(m_systemNr));
    const QString status = q.ds.Fields(0).AsString().trimmed();
    const QString doknr = q.ds.Fields(1).AsString().trimmed();
    if (!q.ds.Fields(2).AsString().trimmed().isEmpty())
        throw EOverforingNekad(
            SparrText(m_data, m_systemNr, TOverforingsSparr{q.ds.Fields(2).AsString().trimmed(), q.ds.Fields(3).AsDateTime()}, m_erpNamn));
    if (status.compare(QLatin1String("psUpdated"), Qt::CaseInsensitive) == 0 || (hasDokNr(doknr) && !TillatDokNr))
        throw EOverforingNekad(QStringLiteral("Fakturan med löpnr %1 är redan överförd till affärssystemet (dokumentnummer %2).")
                                   .arg(m_systemNr)
                                   .arg(doknr.isEmpty() ? QStringLiteral("-") : doknr));
    // A status name that is not recognised becomes psUnkown, and so is reported as changed when
    // the caller expected a real state.
    const data::TPictureStatus stored = data::TryPictureStatusFromName(status).value_or(data::psUnkown);
    if (stored != Status)
        throw EOverforingNekad(QStringLiteral("Fakturan med löpnr %1 kan inte överföras: en annan användare har ändrat den "
                                              "(den är nu \"%2\"). Läs in fakturan på nytt.")
                                   .arg(m_systemNr)
                                   .arg(data::GetStatusText(stored, 0, 0)));
    // Reached when the row looks claimable again, for instance because the other session let go
    // between the failed claim and this read. It also keeps the promise of [[noreturn]].
    throw EOverforingNekad(QStringLiteral("Fakturan med löpnr %1 kunde inte spärras för överföring. Försök igen.").arg(m_systemNr));
}

void TOverforing::Ta(data::TPictureStatus Status, bool TillatDokNr)
{
    // A claim is a commit of its own: nothing another action left pending may go with it.
    m_data.RollbackLeftover(QStringLiteral("Överföring"));
    {
        // Read first: the session's transaction starts anew for it, so the claim below sees
        // what others have committed up to now.
        Query q(m_data, kSelectState);
        q.bind(QStringLiteral("SystemNr"), m_systemNr);
        q.ds.Open();
        // The same conditions as in the UPDATE below, tested early to refuse without writing. An
        // unrecognised status gives an empty optional, which never equals Status.
        const bool claimable = !q.ds.IsEmpty() && q.ds.Fields(2).AsString().trimmed().isEmpty()
                               && data::TryPictureStatusFromName(q.ds.Fields(0).AsString().trimmed()) == Status
                               && (TillatDokNr || !hasDokNr(q.ds.Fields(1).AsString()));
        if (!claimable) {
            // Ends the transaction of the first read so that neka reads in a new one.
            m_transaction.Rollback();
            neka(Status, TillatDokNr);
        }
    }
    server::UnitOfWork work(m_transaction);
    try {
        // The WHERE repeats the conditions because the row may have changed since the read.
        // TillatDokNr bound as 1 switches the document number test off; as 0 it lets only NULL,
        // blank or "0" through.
        Query claim(m_data, QStringLiteral(
            "UPDATE levfakturor SET overfors_av = :UserId, overfors_sedan = CURRENT_TIMESTAMP, overfors_anslutning = CURRENT_CONNECTION"
            " WHERE systemnr = :SystemNr AND overfors_av IS NULL AND status = :Status"
            " AND (:TillatDokNr = 1 OR doknr IS NULL OR TRIM(doknr) = '' OR TRIM(doknr) = '0')"));
        claim.bind(QStringLiteral("UserId"), m_data.UserInformation.UserId);
        claim.bind(QStringLiteral("SystemNr"), m_systemNr);
        claim.bind(QStringLiteral("Status"), data::PictureStatusName(Status));
        claim.bind(QStringLiteral("TillatDokNr"), TillatDokNr ? 1 : 0);
        claim.ds.Execute();
    } catch (const db::Error& e) {
        // Another session claimed or changed the invoice since it was read.
        if (!conflict(e))
            throw;
        // The failed transaction must end before neka reads, so that the reason comes from what is
        // committed now.
        work.rollback();
        neka(Status, TillatDokNr);
    }
    // An UPDATE that matches no row raises no error, so ownership is read back in the same
    // transaction. A NULL or foreign connection gives 0, and the claim counts as lost.
    Query mine(m_data, QStringLiteral("SELECT IIF(overfors_anslutning = CURRENT_CONNECTION, 1, 0) FROM levfakturor WHERE systemnr = :SystemNr"));
    mine.bind(QStringLiteral("SystemNr"), m_systemNr);
    mine.ds.Open();
    if (mine.ds.IsEmpty() || mine.ds.Fields(0).AsInteger() != 1) {
        work.rollback();
        neka(Status, TillatDokNr);
    }
    work.commit();
    // Set only after the commit: if that throws, the destructor has no claim to release.
    m_tagen = true;
    diag::message(QStringLiteral("Faktura %1 spärrad för överföring till %2 av %3").arg(m_systemNr).arg(m_erpNamn, m_data.UserInformation.UserId));
}

// Writes the time back to itself: the value stays the same, but the uncommitted update keeps the
// row locked for other writers. The lock ends with the transaction, so a commit or rollback in
// between means calling this again.
void TOverforing::Hall()
{
    Query hold(m_data, QStringLiteral(
        "UPDATE levfakturor SET overfors_sedan = overfors_sedan WHERE systemnr = :SystemNr AND overfors_anslutning = CURRENT_CONNECTION"));
    hold.bind(QStringLiteral("SystemNr"), m_systemNr);
    hold.ds.Execute();
}

// Leaves m_tagen alone, since a rollback by the caller would bring the claim back. The connection
// test keeps another session's claim untouched.
void TOverforing::Slapp()
{
    Query release(m_data, QStringLiteral(
        "UPDATE levfakturor SET overfors_av = NULL, overfors_sedan = NULL, overfors_anslutning = NULL"
        " WHERE systemnr = :SystemNr AND overfors_anslutning = CURRENT_CONNECTION"));
    release.bind(QStringLiteral("SystemNr"), m_systemNr);
    release.ds.Execute();
}

void TOverforing::Klar()
{
    m_tagen = false;
}

void TOverforing::slappNu() noexcept
{
    try {
        // Drops whatever the failed transfer left uncommitted, the row lock from Hall included, so
        // that the commit below carries the release alone.
        m_transaction.Rollback();
        server::UnitOfWork work(m_transaction);
        Slapp();
        work.commit();
        m_tagen = false;
        diag::message(QStringLiteral("Faktura %1: spärren släpptes, inget skrevs till %2").arg(m_systemNr).arg(m_erpNamn));
    } catch (const std::exception& e) {
        // An exception leaving a noexcept function would end the program, so failures are only
        // logged. The claim then stays on the invoice until a user releases it.
        diag::error(QStringLiteral("Faktura %1: spärren för överföring kunde inte släppas: %2").arg(m_systemNr).arg(QString::fromUtf8(e.what())));
    } catch (...) {
        diag::error(QStringLiteral("Faktura %1: spärren för överföring kunde inte släppas").arg(m_systemNr));
    }
}

void TOverforing::SlappKontrollerad(data::TvbnData& data, server::TransactionControl& transaction, int SystemNr,
                                    const TOverforingsSparr& Sedd, const QString& ErpNamn)
{
    data.RollbackLeftover(QStringLiteral("Släpp spärr"));
    // Somebody else has already released it, or the invoice is gone: the wish is met, so this is
    // no error.
    if (!Las(data, SystemNr))
        return;
    server::UnitOfWork work(transaction);
    try {
        // Matching both user and time means that only the claim the user saw is cleared. If the
        // same user claimed the invoice again later, the time differs and the row is not touched.
        Query release(data, QStringLiteral(
            "UPDATE levfakturor SET overfors_av = NULL, overfors_sedan = NULL, overfors_anslutning = NULL"
            " WHERE systemnr = :SystemNr AND overfors_av = :UserId AND overfors_sedan = :Sedan"));
        release.bind(QStringLiteral("SystemNr"), SystemNr);
        release.bind(QStringLiteral("UserId"), Sedd.UserId);
        release.bind(QStringLiteral("Sedan"), Sedd.Sedan);
        release.ds.Execute();
    } catch (const db::Error& e) {
        if (!conflict(e))
            throw;
        // The session that claimed it still holds the invoice: the transfer runs.
        throw shared::EmyException(QStringLiteral("Överföringen av fakturan med löpnr %1 till %2 pågår fortfarande (%3, sedan %4). "
                                                  "Spärren kan inte släppas nu.")
                                       .arg(SystemNr)
                                       .arg(ErpNamn, Anvandare(data, Sedd.UserId), tid(Sedd.Sedan)));
    }
    // Read inside the same transaction, so it sees the UPDATE above. A claim still present means
    // that the WHERE did not match it.
    if (Las(data, SystemNr)) {
        work.rollback();
        throw shared::EmyException(
            QStringLiteral("Spärren på fakturan med löpnr %1 har ändrats sedan den visades. Läs in fakturan på nytt.").arg(SystemNr));
    }
    work.commit();
    diag::message(QStringLiteral("Faktura %1: spärren från %2 %3 släpptes av %4 efter kontroll i %5")
                   .arg(SystemNr)
                   .arg(Sedd.UserId, tid(Sedd.Sedan), data.UserInformation.UserId, ErpNamn));
}

} // namespace norvika::invoice
