#pragma once

// The work lists' core without widgets: the list of invoices (cdsLista) with its calculated
// columns, the general list query with the discretion rule, the refresh that keeps the focused
// invoice, one invoice fetched into the list, the pages removed from a card until its save, and
// the rules that enable the list's navigation and search filter. TMottagnaForm wires its
// widgets to it; tests drive it without a window.

#include "ViewLogic.h"

#include "db/ClientDataSet.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>

namespace server {
class UnitOfWork;
}

namespace norvika::lists {

// What the invoice selection adds to a list's statement: a row limit, further conditions (each
// beginning with " AND ", the last part " ORDER BY ...") and the values of their parameters.
struct TUrvalFraga {
    int Radgrans = 0;   // 0: every row
    QString Villkor;
    QList<QPair<QString, QVariant>> Parametrar;
};

// The general list query: the list columns of every invoice the user may see (the discretion
// rule), with an optional row limit, an extra join and further conditions. The user is the
// parameter :UserId (and the discretion rule's own parameter); see BindAllmanLista.
QString AllmanListaSql(int radgrans, const QString& villkor, const QString& extraJoin = QString());
// Sets the command text of the general list with the selection and binds every value.
void SattAllmanLista(db::ClientDataSet& ds, const QString& userId, const TUrvalFraga& urval, const QString& extraJoin = QString());

class TMottagnaLogic : public QObject {
    Q_OBJECT
public:
    TMottagnaLogic(invoice::TViewLogic& card, QObject* parent = nullptr);
    ~TMottagnaLogic() override;

    data::TvbnData& Data() const { return m_card.Data(); }
    invoice::TViewLogic& Card() const { return m_card; }
    invoice::TKonteringLogic& Frame() const { return m_card.Frame(); }

    // The list, over the provider dspLista (descendants may name another).
    db::ClientDataSet cdsLista;
    // Pictures removed from the card's page strip since its last save or cancel.
    QList<qint64> RaderaBilder;
    // The selection's part of the statement of the general list (set by Filtrera).
    TUrvalFraga Urval;
    // An extra join of the general list (empty in the work lists).
    QString ExtraJoin;

    // ---- the list's handlers, replaceable by descendants and the imported list
    std::function<void(db::ClientDataSet&)> BeforeOpen;
    std::function<void(db::ClientDataSet&)> AfterOpen;
    virtual void cdsListaCalcFields(db::ClientDataSet& ds);

    // The general list with the selection becomes the list's statement; with lasOm the list is
    // read again.
    void Filtrera(const TUrvalFraga& urval, bool lasOm);
    // Opens the list (or reads it again), keeping nothing.
    void Las();

    // ---- focus
    int FokusSysNr() const;
    // Re-reads the list keeping the focused invoice: gone, the row at the same index (or the new
    // last row) is focused; with AlltidGamla the invoice is fetched into the list instead.
    void LasOmBehallFokus(bool AlltidGamla);
    // Fetches the invoice through the general list query (without row limit, only when the user
    // may see it) and appends it to the list locally; false when not found.
    bool HamtaTillListan(int SystemNr);
    bool Locate(int SystemNr);

    // ---- removed pages
    // Collects the picture of a page removed from the strip.
    void BildBorttagen(qint64 BildNr);
    // The card's save step inside its unit of work: the removed pictures still linked to this
    // invoice (and not put back on the strip) return to the unregistered pages.
    void AterstallBilder(server::UnitOfWork& work);

    // ---- rules
    struct TNavigering {
        bool First = false, Prior = false, Next = false, Last = false;
    };
    // Enabled navigation for the focused row (position 0-based among count shown rows, -1 none).
    static TNavigering Navigering(int position, int count, bool headEditing, bool sparar);
    // The search box's filter button: text, the first sorted column's field a text field.
    static bool FilterKnappEnabled(const QString& text, const db::Field* sortField, bool sparar);

    // Whether the approver column's cell is bold for the row (level 1 or 2 waiting).
    bool AttestFet(int row, int level) const;
    // The hint of an approver cell: the names of the user ids, each followed by a line break,
    // after the grid's own text, with the last line break removed.
    QString AttestHint(const QString& proposed, const QString& ids) const;

private:
    void sparaIEnhet(server::UnitOfWork& work);

    invoice::TViewLogic& m_card;
};

} // namespace norvika::lists
