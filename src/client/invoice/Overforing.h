#pragma once

// The claim that keeps an invoice from being booked twice in the accounting system.
//
// Before the accounting system is called, a transfer (and the read-back of an attested invoice)
// claims the invoice in the company database and commits the claim: the columns OVERFORS_AV,
// OVERFORS_SEDAN and OVERFORS_ANSLUTNING of levfakturor. Another session's claim finds it and is
// refused with the user's name and the time, and the database lets no other session change or
// delete the claimed invoice (trigger LEVFAKTUROR_OVERFORING). While the transfer runs its
// session also holds the invoice's row (an update it has not committed), so a release by another
// user waits for it and fails. The claim is cleared in the commit that stores the document
// number. After the accounting system was called a failure or a crash leaves the claim in place:
// the card shows it, and a user who has checked the accounting system may release it. Nothing
// releases it by itself, and a transfer never runs past it.

#include "vbFunc.h"
#include "vbnDataM.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace server {
class TransactionControl;
}

namespace norvika::invoice {

// A claim as the invoice carries it.
struct TOverforingsSparr {
    QString UserId;
    QDateTime Sedan;
};

// A transfer refused because of the invoice's state: claimed by a transfer, transferred already,
// or changed since it was read. The refusal changed nothing.
class EOverforingNekad : public shared::EmyException {
public:
    using shared::EmyException::EmyException;
};

// One transfer's claim of one invoice.
class TOverforing {
public:
    // ErpNamn: the accounting system's name for the messages.
    TOverforing(data::TvbnData& data, server::TransactionControl& transaction, int SystemNr, QString ErpNamn);
    // A claim whose transfer never reached the accounting system is released.
    ~TOverforing();
    TOverforing(const TOverforing&) = delete;
    TOverforing& operator=(const TOverforing&) = delete;

    // Claims the invoice when it is in state Status (psReady or psAttest) and unclaimed, and
    // commits the claim. With TillatDokNr an invoice that carries a document number may be
    // claimed (Visma Administration approves its existing document). Throws EOverforingNekad.
    void Ta(data::TPictureStatus Status, bool TillatDokNr);
    // Holds the invoice's row in the session's open transaction until it ends.
    void Hall();
    // From here on the accounting system may have been written: a failure keeps the claim.
    void Skriver(bool skriver = true) { m_skriver = skriver; }
    // Clears the claim in the session's open transaction; the caller's commit makes it final.
    void Slapp();
    // The commit that carried Slapp went through: the claim is gone.
    void Klar();

    // The invoice's claim as stored now; none when it is unclaimed or gone.
    static std::optional<TOverforingsSparr> Las(data::TvbnData& data, int SystemNr);
    // Releases a claim that a user has seen (user and time as shown) after checking the
    // accounting system. Throws shared::EmyException when the transfer still runs or the claim
    // changed meanwhile.
    static void SlappKontrollerad(data::TvbnData& data, server::TransactionControl& transaction, int SystemNr,
                                  const TOverforingsSparr& Sedd, const QString& ErpNamn);

    // "ANNA (Anna Andersson)", or the id alone when the user is unknown.
    static QString Anvandare(data::TvbnData& data, const QString& UserId);
    // The refusal of a claimed invoice.
    static QString SparrText(data::TvbnData& data, int SystemNr, const TOverforingsSparr& Sparr, const QString& ErpNamn);

private:
    void slappNu() noexcept;
    [[noreturn]] void neka(data::TPictureStatus Status, bool TillatDokNr);

    data::TvbnData& m_data;
    server::TransactionControl& m_transaction;
    int m_systemNr;
    QString m_erpNamn;
    bool m_tagen = false;
    bool m_skriver = false;
};

} // namespace norvika::invoice
