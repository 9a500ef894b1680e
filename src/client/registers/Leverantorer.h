#pragma once

// The supplier register without its window: the list of suppliers as the selection asks, one
// supplier's card with its checks and its save, the supplier's invoices under the discretion rule,
// the refresh from the accounting system, and the rights that decide what the user may do.

#include "UrvalFakt.h"
#include "db/ClientDataSet.h"
#include "vbnDataM.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

namespace norvika::registers {

// Who may change suppliers, see "Diskretion:" and refresh the register: Administrator, Kontering
// or Overforing.
bool HarLevRatt(const data::TAuthorised& rights);
// "&Uppdatera" shows when the connector is active and the user has one of those rights.
bool VisaUppdatera(bool erpActive, const data::TAuthorised& rights);
// Throws the Swedish refusal unless the user has one of those rights (checked when an action runs,
// not only by its button's visibility).
void KravLevRatt(const data::TAuthorised& rights);

// The supplier selection's query of the register's list: every supplier, or only the active ones
// ("Aktiva") and only those with a page picture ("Använda").
QString MakeLevListQuery(bool aktiva, bool anvanda);

// The card's "Felaktigt konto angivet!" rule: blank and "0" pass, anything else must be an account
// of the chart valid on datum.
bool KontoGiltigt(data::TvbnData& data, const QString& konto, const QDate& datum);

// What to do with unsaved card changes when the user leaves the card.
enum class TOsparat { Spara, Slappa, Stanna };

class TLeverantorer {
public:
    explicit TLeverantorer(data::TvbnData& data);

    data::TvbnData& Data;
    db::ClientDataSet cdsLista;     // dspLista, command text from the selection
    db::ClientDataSet cdsLevReg;    // dspLevReg: the card (parameter LevNr)
    db::ClientDataSet cdsFakturor;  // dspTemp: the supplier's invoices
    db::ClientDataSet cdsMallar;    // dspMallar: the coding templates

    bool FyllerData = false;   // lists being refilled: no page reload meanwhile
    bool Sparar = false;       // save or cancel running: no card reload meanwhile
    int SenasteSysNr = 0;      // invoice whose pages are shown; 0: none

    // The list's query; MakeLevListQuery(true, true) until the selection says otherwise.
    QString ListQuery;
    // The supplier's invoices as the invoice selection asks (its MakeLevQuery); unset: every
    // invoice of the supplier the user may see.
    std::function<lists::TUrvalQuery(const QString& levNr)> FakturaQuery;
    // Asked when unsaved card changes would be lost ("Vill du spara ändringarna för leverantören?").
    std::function<TOsparat()> FragaSpara;

    // ---- list
    // Reads the list and puts it back on the supplier that was current (the first row when gone).
    void LasLista();
    QString AktuellLevNr() const;
    bool HittaLev(const QString& levNr, bool caseInsensitive = true);
    // The supplier numbers of the given list rows.
    QStringList LevNrAv(const QList<int>& rows) const;

    // ---- card
    // Reads the card of the list's current supplier and its invoices.
    void LasKort();
    void StangKort();
    bool KortAndrat() const;
    // Unsaved card changes: ask and act. False when the user chose to stay on the card.
    bool LamnaKort();
    // Saves the card as one unit of work and re-reads the list on the supplier.
    void Spara();
    // Drops the card's changes and re-reads the list on the supplier.
    void Avbryt();
    // Whether the card's upper part may be edited and "Diskretion:" seen.
    bool KortRedigerbart() const { return HarLevRatt(Data.UserInformation.Authorised); }

    // ---- the supplier's invoices
    void LasFakturor();
    // The invoice whose pages should now show; 0 when the shown pages are already the current
    // invoice's (or nothing is current). Sets SenasteSysNr.
    int NyaBilder();

    // ---- refresh from the accounting system ("Från ...")
    // Imports suppliers and payment terms; the caller unticks "Använda" and re-reads.
    void FranErp();

private:
    void setUpCard();
    void setUpFakturor();
};

} // namespace norvika::registers
