#pragma once

// What the shared lookup popup does, apart from its widgets: which columns each lookup shows over
// which dataset, the search that lands on the first match in the sorted column, the "Visa alla"
// filter switch, the re-import from the accounting system and the supplier drop-down's hand-over.
// The popup form drives it; tests drive it over the datasets directly.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include "db/ClientDataSet.h"

namespace norvika::data {

class TvbnData;

// The lookups the popup offers; each is one grid view of the form.
enum class TPopupView { Konto, Objekt, Lev, User, Fakturor, LicensUsers, Companies };

struct TPopupColumn {
    QString FieldName;
    QString Caption;            // blank: the field name
    bool Visible = true;
    bool Customizable = true;   // offered in the column customisation
    bool CheckBox = false;      // "J" checked, "N" unchecked
    QString DisplayFormat;      // amounts: "###,###,##0.00"
};

struct TPopupViewDef {
    TPopupView View;
    QString Name;               // the view's component name: its stored layout goes by it
    QString KeyField;
    QList<TPopupColumn> Columns;
    QString SortField;          // the one sorted column
    bool SortDescending = false;
};

const TPopupViewDef& PopupViewDef(TPopupView view);
const QList<TPopupView>& PopupViews();

// The first row whose value in field matches text, in the order of that column (descending when
// asked): an integer column is located by its number; otherwise the smallest value that starts
// with the text, or failing that contains it, compared the Swedish way without regard to case.
// Moves the cursor there and answers true; a blank text or no match leaves it on the first row.
bool SearchSortedColumn(db::ClientDataSet& ds, const QString& field, const QString& text, bool descending = false);

class TPopupLookup : public QObject {
    Q_OBJECT
public:
    explicit TPopupLookup(TvbnData& data, QObject* parent = nullptr);
    ~TPopupLookup() override;

    // The popup's own lists. cdsFakturor takes the parameters LevNr and SysNr.
    db::ClientDataSet cdsFakturor;      // dspFakturor
    db::ClientDataSet cdsAllCompanies;  // dspAllCompanies
    db::ClientDataSet cdsLicensUsers;   // dspLicensUsers

    // The dataset a view shows: the data module's search lists, suppliers and users, or the
    // popup's own.
    db::ClientDataSet& DataSet(TPopupView view);
    db::ClientDataSet& DataSet() { return DataSet(m_view); }
    // A view over another list than its usual one (a form with a list of its own); nullptr
    // restores the usual one.
    void BindDataSet(TPopupView view, db::ClientDataSet* ds);

    TPopupView View() const { return m_view; }
    // Makes a view current with its designed sort order.
    void SetView(TPopupView view);
    // The column the user sorted the current view by.
    void SetSortColumn(const QString& field, bool descending);
    QString SortField() const { return m_sortField; }

    // Searches the current view's sorted column.
    bool Search(const QString& text);

    // "Visa alla": the current view's dataset filtered while unchecked.
    void SetVisaAlla(bool checked);

    // "&Uppdatera" is offered for the account, object and supplier lookups when the connector
    // works and the user may transfer, administer or code.
    bool UppdateraVisible();
    // "Uppdatera registret från %s" with the connector's name.
    QString UppdateraHint();
    // Re-imports the current view's register through the connector and re-reads the list.
    // Errors reach the caller; the list's controls are released and the progress hidden all the
    // same.
    void Uppdatera();
    // Shows (true) and hides (false) the progress bar around a re-import.
    std::function<void(bool)> OnProgress;

    // Supplier drop-down: filters and re-reads the suppliers, makes the supplier lookup current
    // and locates the editor's supplier number.
    void LevBeforePopup(const QString& editText);
    // Supplier drop-down closed: with ok on the supplier lookup, finds the row by searchText (by
    // name, then as a supplier number; the current row when it is blank) and hands its LEVNR to
    // boundDataSet's field ID (put into edit state when browsing) or, unbound, to editText.
    // Answers whether a supplier was handed over. In every case the suppliers are unfiltered and
    // closed afterwards.
    bool LevCloseUp(bool ok, const QString& searchText, db::ClientDataSet* boundDataSet, QString* editText);

private:
    TvbnData& m_data;
    TPopupView m_view = TPopupView::Konto;
    QHash<int, db::ClientDataSet*> m_bound;
    QString m_sortField;
    bool m_sortDescending = false;
};

} // namespace norvika::data
