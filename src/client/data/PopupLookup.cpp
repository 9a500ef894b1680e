/*
 * Defines the lookup views and does their work without a window: finding a row for typed text,
 * refreshing a register and handing over a chosen supplier. The current view decides which data
 * set is used; a list bound to that view goes before the standard one, which belongs either to the
 * data module or to this object. Setting a view also resets the search column to that view's
 * default. For suppliers, LevBeforePopup opens and filters the list and LevCloseUp must follow,
 * also after a cancel, to undo it.
 */
#include "PopupLookup.h"

#include "ErpConnector.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "Msgdlg.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "db/SwedishOrder.h"

#include <QCoreApplication>
#include <QLocale>

namespace norvika::data {

namespace {

TPopupColumn col(const char* field, const QString& caption = {}, bool visible = true, bool customizable = true)
{
    TPopupColumn c;
    c.FieldName = QString::fromLatin1(field);
    c.Caption = caption;
    c.Visible = visible;
    c.Customizable = customizable;
    return c;
}

// The pattern groups thousands and keeps at least one digit before the decimal mark and two after
// it, so zero is still shown with decimals.
TPopupColumn amount(const char* field, const QString& caption)
{
    TPopupColumn c = col(field, caption);
    c.DisplayFormat = QStringLiteral("###,###,##0.00");
    return c;
}

TPopupColumn checkBox(const char* field, const QString& caption)
{
    TPopupColumn c = col(field, caption);
    c.CheckBox = true;
    return c;
}

// The values stand in the order view, grid name, key field, columns, sort field and, where given,
// descending. The grid name is also the name the layout is stored under, so changing one loses the
// users' saved layout for that view.
QList<TPopupViewDef> makeViews()
{
    QList<TPopupViewDef> v;
    // Where no caption is given, the columns carry the captions of the registers they come from.
    v.append({TPopupView::Konto, QStringLiteral("cxrDBVKonto"), QStringLiteral("NUMMER"),
              {col("NUMMER", QStringLiteral("Konto")), col("BENAMNING", QStringLiteral("Benämning"))}, QStringLiteral("BENAMNING")});
    v.append({TPopupView::Objekt, QStringLiteral("cxrDBVObjekt"), QStringLiteral("NUMMER"),
              {col("NUMMER", QStringLiteral("Nummer")), col("BENAMNING", QStringLiteral("Benämning"))}, QStringLiteral("BENAMNING")});
    // VALUTA starts hidden but stays customizable, unlike the hidden columns of the last two
    // views, which are marked as not customizable.
    v.append({TPopupView::Lev, QStringLiteral("cxrDBVLev"), QStringLiteral("LEVNR"),
              {col("LEVNR", QStringLiteral("Nummer")), col("NAMN", QStringLiteral("Namn")), col("ADRESS1", QStringLiteral("Adress 1")),
               col("ADRESS2", QStringLiteral("Adress 2")), col("ADRESS3", QStringLiteral("Adress 3")),
               col("POSTNR", QStringLiteral("Post Nr")), col("ORT", QStringLiteral("Ort")), col("LAND", QStringLiteral("Land")),
               col("VALUTA", QStringLiteral("Valuta"), false), col("Bankgiro", QStringLiteral("Bankgiro")),
               col("PlusGiro", QStringLiteral("PlusGiro"))},
              QStringLiteral("NAMN")});
    v.append({TPopupView::User, QStringLiteral("cxrDBvUser"), QStringLiteral("USERID"),
              {col("USERID", QStringLiteral("Id")), col("NAMN", QStringLiteral("Namn")),
               col("ATTESTBELOPP", QStringLiteral("Attesträtt")), col("EPOST", QStringLiteral("E-post")),
               checkBox("EPOSTATTEST", QStringLiteral("E-postattest"))},
              QStringLiteral("NAMN")});
    // Sorted descending, so the highest SYSTEMNR comes first.
    v.append({TPopupView::Fakturor, QStringLiteral("cxrDBVFakturor"), QStringLiteral("SYSTEMNR"),
              {col("SYSTEMNR", QStringLiteral("Löp Nr")), col("DOKNR", QStringLiteral("Dok Nr")),
               col("LEVFAKTNR", QStringLiteral("Fakturanummer")), col("DATUM", QStringLiteral("Fakturadatum")),
               col("DUEDATUM", QStringLiteral("Förfallodatum")), amount("BELOPP", QStringLiteral("Total")),
               amount("MOMS", QStringLiteral("Moms"))},
              QStringLiteral("SYSTEMNR"), true});
    v.append({TPopupView::LicensUsers, QStringLiteral("crDBVLicensUsers"), QStringLiteral("USERID"),
              {col("USERID", QStringLiteral("Id")), col("NAMN", QStringLiteral("Namn")), col("TYP", {}, false, false),
               col("EPOST", {}, false, false), col("AKTIV", {}, false, false)},
              QStringLiteral("USERID")});
    // Rows are identified by GUID, which stays hidden; only the name is shown.
    v.append({TPopupView::Companies, QStringLiteral("crDBVCompanies"), QStringLiteral("GUID"),
              {col("NAME", QStringLiteral("Namn")), col("DATABAS", {}, false, false), col("EXTRA1", {}, false, false),
               col("GUID", {}, false, false), col("ERPSYSTEM", {}, false, false)},
              QStringLiteral("NAME")});
    return v;
}

// Tries the part at each position where it still fits. For "tor" in "kontor" these are 0 to 3, and
// it matches at 3. A part longer than the text gives false at once.
bool containsSwedish(QStringView text, QStringView part)
{
    for (qsizetype i = 0; i + part.size() <= text.size(); ++i)
        if (db::startsWithSwedish(text.mid(i), part, true))
            return true;
    return false;
}

void reread(db::ClientDataSet& ds)
{
    if (ds.Active())
        ds.Refresh();
    else
        ds.Open();
}

} // namespace

// The list is built at the first call and lives as long as the program, so the reference may be
// kept. A view without a definition gets the first one, Konto.
const TPopupViewDef& PopupViewDef(TPopupView view)
{
    static const QList<TPopupViewDef> views = makeViews();
    for (const TPopupViewDef& def : views)
        if (def.View == view)
            return def;
    return views.front();
}

// This order is also the order of the form's pages and grids. A new view needs an entry here, a
// definition in makeViews and a case in DataSet.
const QList<TPopupView>& PopupViews()
{
    static const QList<TPopupView> all = {TPopupView::Konto,    TPopupView::Objekt,      TPopupView::Lev,
                                          TPopupView::User,     TPopupView::Fakturor,    TPopupView::LicensUsers,
                                          TPopupView::Companies};
    return all;
}

// Looks first for an equal number in a numeric column, then for the best text match among the
// values as displayed. True leaves the cursor on the match. False leaves an open data set on its
// first row, also for blank text or an unknown field.
bool SearchSortedColumn(db::ClientDataSet& ds, const QString& fieldName, const QString& text, bool descending)
{
    if (!ds.Active())
        return false;
    // Holds the bound controls still until the function returns, so the grid does not follow the
    // cursor through the scan.
    db::ControlsDisabled release(ds);
    ds.First();
    const QString wanted = text.trimmed();
    db::Field* field = ds.FindField(fieldName);
    if (wanted.isEmpty() || !field || ds.IsEmpty())
        return false;

    // An equal number goes before text matches, so 12 finds 12 even where 120 stands earlier in
    // the column. Decimal numbers are read with the program's default locale. When nothing is
    // equal, the text scan below still has its turn.
    const db::FieldType type = field->DataType();
    if (type == db::FieldType::Integer || type == db::FieldType::LargeInt) {
        bool ok = false;
        const qlonglong number = wanted.toLongLong(&ok);
        if (ds.Locate(fieldName, ok ? number : 0))
            return true;
    } else if (type == db::FieldType::Float) {
        bool ok = false;
        const double number = QLocale().toDouble(wanted, &ok);
        if (ok && ds.Locate(fieldName, number))
            return true;
    }

    // The first match in the column's own order, whatever order the dataset keeps.
    int best = 0;
    bool bestIsPrefix = false;
    QString bestValue;
    // Reads every row, as the data set may be ordered by another field than the column searched. A
    // best of 0 stands for no match yet, which relies on record numbers starting at 1.
    for (ds.First(); !ds.Eof(); ds.Next()) {
        const QString value = field->DisplayText();
        const bool prefix = db::startsWithSwedish(value, wanted, true);
        if (!prefix && (bestIsPrefix || !containsSwedish(value, wanted)))
            continue;
        // A value that begins with the text beats one that merely contains it; within the same
        // kind the column's order decides. For "hyr" and the rows lokalhyra, hyror, hyra, the
        // first is taken, then replaced by hyror as a prefix match and by hyra as the earlier in
        // order. Descending would keep hyror. Equal values keep the row met first.
        bool better = best == 0 || (prefix && !bestIsPrefix);
        if (!better && prefix == bestIsPrefix) {
            const int order = db::compareSwedish(value, bestValue, true);
            better = descending ? order > 0 : order < 0;
        }
        if (better) {
            best = ds.RecNo();
            bestIsPrefix = prefix;
            bestValue = value;
        }
    }
    // The scan has run to the end of the data set, so the cursor is brought back to the first row.
    if (best == 0) {
        ds.First();
        return false;
    }
    ds.SetRecNo(best);
    return true;
}

TPopupLookup::TPopupLookup(TvbnData& data, QObject* parent)
    : QObject(parent), m_data(data)
{
    setObjectName(QStringLiteral("PopupForm"));
    const std::pair<db::ClientDataSet*, const char*> own[] = {
        {&cdsFakturor, "dspFakturor"}, {&cdsAllCompanies, "dspAllCompanies"}, {&cdsLicensUsers, "dspLicensUsers"}};
    // The data sets are members as well as children. Members are destroyed before the QObject
    // base, and each then leaves its parent's child list, so none is deleted twice.
    for (const auto& [ds, provider] : own) {
        ds->setParent(this);
        ds->SetProviderName(QString::fromLatin1(provider));
        ds->SetReadOnly(true);
    }
    cdsFakturor.setObjectName(QStringLiteral("cdsFakturor"));
    cdsAllCompanies.setObjectName(QStringLiteral("cdsAllCompanies"));
    cdsLicensUsers.setObjectName(QStringLiteral("cdsLicensUsers"));
    // The index must be added before it can be selected by name below. It keeps the companies in
    // name order without regard to letter case.
    cdsAllCompanies.AddIndex(QStringLiteral("name"), QStringLiteral("NAME"),
                             db::IndexOption::Unique | db::IndexOption::CaseInsensitive);
    cdsAllCompanies.SetIndexName(QStringLiteral("name"));
    InitForm(this, &m_data.dspcNorvika);
    SetView(TPopupView::Konto);
}

TPopupLookup::~TPopupLookup() = default;

// Only the pointer is kept, so the bound list must outlive the binding or be unbound first by
// passing null.
void TPopupLookup::BindDataSet(TPopupView view, db::ClientDataSet* ds)
{
    if (ds)
        m_bound.insert(int(view), ds);
    else
        m_bound.remove(int(view));
}

db::ClientDataSet& TPopupLookup::DataSet(TPopupView view)
{
    if (db::ClientDataSet* bound = m_bound.value(int(view)))
        return *bound;
    switch (view) {
    case TPopupView::Konto: return m_data.cdsSearchKonto;
    case TPopupView::Objekt: return m_data.cdsSearchObjekt;
    case TPopupView::Lev: return m_data.cdsLev;
    case TPopupView::User: return m_data.cdsUsers;
    case TPopupView::Fakturor: return cdsFakturor;
    case TPopupView::LicensUsers: return cdsLicensUsers;
    case TPopupView::Companies: return cdsAllCompanies;
    }
    return m_data.cdsSearchKonto;
}

// Drops any sort column set earlier with SetSortColumn. The form hands over the grid's actual
// sorting again before each typed search.
void TPopupLookup::SetView(TPopupView view)
{
    m_view = view;
    const TPopupViewDef& def = PopupViewDef(view);
    m_sortField = def.SortField;
    m_sortDescending = def.SortDescending;
}

void TPopupLookup::SetSortColumn(const QString& field, bool descending)
{
    m_sortField = field;
    m_sortDescending = descending;
}

bool TPopupLookup::Search(const QString& text)
{
    return SearchSortedColumn(DataSet(), m_sortField, text, m_sortDescending);
}

// Showing all means switching the filter off, hence the negation. It affects the current view's
// data set only.
void TPopupLookup::SetVisaAlla(bool checked)
{
    DataSet().SetFiltered(!checked);
}

bool TPopupLookup::UppdateraVisible()
{
    // These are the three views Uppdatera has a case for; the others would make it throw. One of
    // the three rights below is enough.
    if (m_view != TPopupView::Konto && m_view != TPopupView::Objekt && m_view != TPopupView::Lev)
        return false;
    const TAuthorised& rights = m_data.UserInformation.Authorised;
    if (!rights.Overforing && !rights.Administrator && !rights.Kontering)
        return false;
    return ErpActive(m_data);
}

QString TPopupLookup::UppdateraHint()
{
    return QStringLiteral("Uppdatera registret från %1").arg(ErpName(m_data));
}

// The missing connection is checked before anything is changed, so that failure needs no cleaning
// up. The import comes before the reread, since the open list still holds the earlier rows.
void TPopupLookup::Uppdatera()
{
    if (!m_data.ErpSystem)
        throw shared::EmyException(QStringLiteral("Inget affärssystem är anslutet!"));
    db::ClientDataSet& ds = DataSet();

    HourGlass hourGlass;
    if (OnProgress)
        OnProgress(true);
    ds.DisableControls();
    // A failed import must not leave the list frozen or the progress running.
    struct Release {
        TPopupLookup& self;
        db::ClientDataSet& ds;
        // Runs on a normal return and on an exception alike, so each DisableControls is matched by
        // one EnableControls.
        ~Release()
        {
            ds.EnableControls();
            if (self.OnProgress)
                self.OnProgress(false);
        }
    } release{*this, ds};
    // Lets the progress bar just switched on be painted before the import occupies this thread.
    QCoreApplication::processEvents();

    switch (m_view) {
    case TPopupView::Lev:
        ErpImportRegister(m_data, TErpRegister::Lev);
        reread(m_data.cdsLev);
        break;
    case TPopupView::Konto:
        ErpImportRegister(m_data, TErpRegister::Konto);
        reread(m_data.cdsSearchKonto);
        if (m_data.cdsSearchKonto.IsEmpty())
            shared::MessageDlg(QStringLiteral("Finns inga konton i affärssystemet angivet datum!\r\n"
                                              "Lägg upp ett nytt bokföringsår i affärssystemet!"),
                               shared::mtWarning, {shared::mbOK}, 0);
        break;
    case TPopupView::Objekt:
        ErpImportRegister(m_data, TErpRegister::Objekt);
        reread(m_data.cdsSearchObjekt);
        break;
    default:
        throw shared::EmyException(QStringLiteral("Saknas kod i bUppdateraClick"));
    }
    // The controls are still disabled here, so they are released with the cursor already on the
    // first row.
    if (!ds.IsEmpty())
        ds.First();
}

// The filter is switched on before the rows are read again. A number in the editor is trimmed and
// looked up as a whole LEVNR; blank text leaves the cursor where the reread put it.
void TPopupLookup::LevBeforePopup(const QString& editText)
{
    db::ClientDataSet& lev = m_data.cdsLev;
    lev.SetFiltered(true);
    reread(lev);
    SetView(TPopupView::Lev);
    if (!editText.trimmed().isEmpty())
        lev.Locate(QStringLiteral("LEVNR"), editText.trimmed(), db::LocateOption::CaseInsensitive);
}

// Answers true only when a supplier number was handed over, to the bound data set's ID field or
// else to editText. Text that matches nothing hands over nothing, although the failed search has
// moved the cursor to the first row.
bool TPopupLookup::LevCloseUp(bool ok, const QString& searchText, db::ClientDataSet* boundDataSet, QString* editText)
{
    db::ClientDataSet& lev = m_data.cdsLev;
    bool handed = false;
    if (ok && m_view == TPopupView::Lev && lev.Active() && !lev.IsEmpty()) {
        bool found = true;
        const QString text = searchText.trimmed();
        // The sorted column is tried first, by default the name, and then the number. If the popup
        // opened with 1001 in the field and no name contains it, the search fails and the LEVNR
        // lookup finds the supplier. Blank text skips both and takes the current row.
        if (!text.isEmpty())
            found = Search(text) || lev.Locate(QStringLiteral("LEVNR"), text, db::LocateOption::CaseInsensitive);
        if (found) {
            const QString levnr = lev.FieldByName(QStringLiteral("LEVNR")).AsString();
            if (boundDataSet) {
                // The data set must be in edit state before its field can be set. The change is
                // not posted here; that is left to the caller.
                EditIfBrowse(*boundDataSet);
                boundDataSet->FieldByName(QStringLiteral("ID")).SetAsString(levnr);
            } else if (editText) {
                *editText = levnr;
            }
            handed = true;
        }
    }
    // Reached after a cancel as well. The list belongs to the data module, so the filter from
    // LevBeforePopup must not stay on for its other users. The number was copied above because
    // closing the list takes its rows away.
    lev.SetFiltered(false);
    if (m_view == TPopupView::Lev)
        lev.Close();
    return handed;
}

} // namespace norvika::data
