#pragma once

// The incoming delivery notes of an invoice's supplier, without the window: read through the
// accounting system's side, those another invoice uses left out, the articles' purchase accounts,
// the rows' unit prices, and the checked notes turned into coding rows keyed to their rows
// (FROMDOCNO, FROMDOCROW).

#include "db/ClientDataSet.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace norvika::data {
class TvbnData;
}
namespace norvika::erp {
class TErpSys;
}

namespace norvika::reports {

// What the window needs of the accounting system. The Visma Administration connector offers it;
// other connectors have no delivery notes.
class TWaybillSource {
public:
    virtual ~TWaybillSource() = default;
    virtual void CreateSPCSAdk() = 0;
    // Appends the supplier's delivery notes to cdsHuvud and each note's rows to cdsRader (the
    // nested rows of the appended note). EmyException with the connector's own message.
    virtual void GetWaybills(const QString& Id, db::ClientDataSet& cdsHuvud, db::ClientDataSet& cdsRader) = 0;
    // konto of each row of ItemList (ARTNR, KONTO) := the article's purchase account, where known.
    virtual void GetArticleAccounts(db::ClientDataSet& ItemList) = 0;
    virtual void CloseAPI() = 0;
};

// The connector's side of delivery notes, or none when the connector has none.
std::unique_ptr<TWaybillSource> WaybillSourceFor(erp::TErpSys* connector);

class TWaybillLogic {
public:
    TWaybillLogic(data::TvbnData& data, TWaybillSource& source);

    db::ClientDataSet cdsWaybill;     // one row per delivery note (WAYROWS nested)
    db::ClientDataSet cdsWayRows;     // the rows of the current note
    db::ClientDataSet cdsArtiklar;    // ARTNR, KONTO
    db::ClientDataSet cdsFilterLista; // a second cursor on the invoice's coding rows

    db::ClientDataSet* cdsLevFaktura = nullptr;
    db::ClientDataSet* cdsLevTransar = nullptr;
    double AExchangeRate = 1;
    QString ALevNr;
    int ASystemNr = 0;
    QString ALoepNr;
    QString Heading;
    bool isLoading = true;
    bool ViewMode = false;

    void OpenWaybill(db::ClientDataSet& cdsHuvud, db::ClientDataSet& cdsRader);
    // Reads the notes. False when the connector refused with its own message (shown; the window
    // closes with Abort); other errors pass on. The binding is closed in every case.
    bool Load();
    // The SYSTEMNR of another invoice whose coding rows use the note; blank when none.
    QString FinnsPaFaktura(const QVariant& LoepNr);

    // The current row's unit prices: invalid when nothing was delivered.
    QVariant PrisPerStyck() const;
    QVariant PrelPrisSt() const;
    double BeloppUniversal() const;
    // "Pris/st" in the error style: the taken-over amount's unit price differs from the
    // preliminary one.
    bool PrisAvviker() const;
    // The same rule on the two unit prices (invalid or null when nothing was delivered).
    static bool PriserAvviker(const QVariant& prisPerStyck, const QVariant& prelPrisSt);

    // Turns the checked notes (by LOEPNR) into coding rows of the invoice. A row the coding
    // rows refuse is dropped and the error passes on; rows taken over before it stay.
    void TakeOver(const QList<QVariant>& checkedLoepNr);

private:
    void defineFields();
    data::TvbnData& m_data;
    TWaybillSource& m_source;
};

} // namespace norvika::reports
