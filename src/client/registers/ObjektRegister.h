#pragma once

// The cost-object and account registers without their windows: the years that hold invoices, the
// object (or account) list of a dimension, the objects of the user's own approvals, each object's
// default approvers, the company's favourite accounts, the invoices coded to an object or account,
// and the refresh of years, accounts and objects from the accounting system.

#include "MottagnaLista.h"
#include "db/ClientDataSet.h"

#include <QSet>
#include <QString>

#include <functional>

namespace norvika::data {
class TvbnData;
}

namespace norvika::registers {

// The object list of a dimension (1 or 2): the register's (objects valid in every year or in the
// bound :YearId, with their approver row's lists), or the objects of the user's own approvals
// (the bound :UserId), of the chosen year when the year choice shows, else of any year.
QString ObjektListQuery(int objektTyp, bool isSkickat, bool medAr);
// The account list: the accounts of every year or of :YearId, KONTO not null when some coding row
// uses the account.
QString KontoListQuery();
// The selection of the invoices coded to AKonto for the general invoice list: for a dimension
// (1, 2) the head's or a coding row's object, for the accounts (0) a coding row's account and never
// a voided invoice; endastSkickat keeps only invoices the user has an approval row on. The invoice
// selection's own limit, conditions and order follow.
lists::TUrvalFraga ObjektFakturaUrval(int objektTyp, bool endastSkickat, const QString& AKonto, const lists::TUrvalFraga& urval);

class TObjektRegister {
public:
    TObjektRegister(data::TvbnData& data, int objektTyp);

    data::TvbnData& Data;
    const int ObjektTyp;          // 1 or 2; 0 for the accounts
    bool EndastSkickat = false;   // only the objects of the user's own approvals
    bool ArVisas = false;         // the year choice shows (the list is then of the chosen year)
    bool EndastAktiva = false;    // dimension 1: only objects with AKTIV exactly 'J'
    bool EndastAnvanda = false;   // accounts: only used accounts and favourites

    db::ClientDataSet cdsYear;        // in memory: PERIOD, ID, newest first
    db::ClientDataSet cdsObjektLista; // dspObjektLista
    db::ClientDataSet cdsAttest;      // dspObjektListaAttest: the object's approver row
    db::ClientDataSet cdsFavoriter;   // dspFavoriter: the company's favourite accounts
    db::ClientDataSet cdsFakturor;    // dspLista: the invoices of the current object

    // The invoice selection's part of the invoice list; unset: every invoice, newest first.
    std::function<lists::TUrvalFraga()> Urval;
    // Where the invoices go (the embedded invoice list); unset: cdsFakturor.
    std::function<void(const lists::TUrvalFraga& urval)> OnFakturor;

    // Sets the object list's query (dimension, own approvals). The account register keeps its own.
    void SetCommandText(int AObjektTyp, bool isSkickat);

    // ---- years
    // The years that hold an invoice date, newest first; all years when none does. Keeps the
    // chosen year when it is still listed, else takes the newest.
    void LasAr();
    QString ValtAr() const { return m_valtAr; }
    void ValjAr(const QString& id);

    // ---- list
    // Reads the list again (favourites first for the accounts) and puts it back on its object.
    void LasLista();
    QString AktuelltNummer() const;
    void Filtrera();

    // ---- approvers of the current object (dimension registers)
    void LasAttest();
    // Puts the approver row in edit state, making it with its defaults when the object has none.
    void RedigeraAttest();
    bool AttestAndrad() const;
    void SparaAttest();
    void AvbrytAttest();

    // ---- favourites (accounts)
    bool ArFavorit(const QString& nummer) const;
    void SetFavorit(const QString& nummer, bool favorit);
    bool FavoriterAndrade() const { return cdsFavoriter.Active() && cdsFavoriter.ChangeCount() > 0; }
    void SparaFavoriter();
    void AvbrytFavoriter();

    // ---- invoices
    void VisaFakturor(const QString& AKonto);

    // ---- refresh from the accounting system: years, accounts, projects, result units, each
    // announced to step (1 to 4) before it runs.
    void Importera(const std::function<void(int step)>& step);

private:
    void lasFavoriter();
    void markFavorit(const QString& nummer);

    QString m_valtAr;
    QSet<QString> m_favoriter;   // upper-cased, trimmed account numbers
    QString m_query;
};

} // namespace norvika::registers
