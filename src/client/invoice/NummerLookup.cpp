/*
 * Lets the user pick an account or object number in a shared popup. BeforePopup opens the search
 * set for the kind and date and prepares the popup, and CloseUp reads the choice and resets both.
 * Every BeforePopup needs its CloseUp, also on cancel, because the dataset and popup are reused;
 * Run does the whole round.
 */
#include "NummerLookup.h"

#include "PopupF.h"
#include "vbnDataM.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>

namespace norvika::invoice {

namespace {

// Objekt1 and Objekt2 share one dataset and are told apart by the Typ parameter.
db::ClientDataSet& searchSet(data::TvbnData& data, TNummerKind kind)
{
    return kind == TNummerKind::Konto ? data.cdsSearchKonto : data.cdsSearchObjekt;
}

} // namespace

void TNummerLookup::BeforePopup(TNummerKind kind, const QDate& datum, const QString& text)
{
    m_kind = kind;
    db::ClientDataSet& ds = searchSet(m_data, kind);
    // Closed first so that the new parameters take effect when it is opened again.
    ds.Close();
    // Both ends get the same date, so the search covers that single day.
    ds.Params().ParamByName(QStringLiteral("StartTid")).SetAsDate(datum);
    ds.Params().ParamByName(QStringLiteral("SlutTid")).SetAsDate(datum);
    if (kind != TNummerKind::Konto)
        ds.Params().ParamByName(QStringLiteral("Typ")).SetAsInteger(kind == TNummerKind::Objekt1 ? 1 : 2);
    m_popup.SetView(kind == TNummerKind::Konto ? data::TPopupView::Konto : data::TPopupView::Objekt);
    ds.Open();
    if (kind == TNummerKind::Konto) {
        // The favourite accounts first (the user's and the company's); every account when there are none.
        db::ClientDataSet q;
        q.SetRemoteServer(&m_data.dspcNorvika);
        q.SetProviderName(QStringLiteral("dspTemp"));
        q.SetCommandText(QStringLiteral("SELECT COUNT(*) FROM favoriter WHERE typ = 19 AND (userid IS NULL OR TRIM(userid) = '' OR userid = :UserId)"));
        q.Params().ParamByName(QStringLiteral("UserId")).SetAsString(m_data.UserInformation.UserId);
        q.Open();
        const bool favoriter = !q.IsEmpty() && q.Fields(0).AsInteger() > 0;
        m_popup.cxcbAlla->show();
        m_popup.cxcbAlla->setChecked(!favoriter);
        m_popup.Lookup().SetVisaAlla(!favoriter);
    }
    m_popup.resize(m_popup.GetColumnWidths(), m_popup.height());
    // DoSearch is off while the text is set by code, so that this does not count as the user
    // typing.
    m_popup.DoSearch = false;
    m_popup.eSearch->setText(text.trimmed());
    m_popup.DoSearch = true;
    // Moves to the first number that begins with the text: 19 can land on 1910.
    if (!text.trimmed().isEmpty())
        ds.Locate(QStringLiteral("NUMMER"), text.trimmed(), db::LocateOption::CaseInsensitive | db::LocateOption::PartialKey);
    m_popup.eSearch->setFocus();
}

// Returns nothing on cancel. With typedWhenNotFound the typed text stands unless a matching row
// replaces it with the number as stored; a blank text takes the current row.
std::optional<QString> TNummerLookup::CloseUp(bool ok, bool typedWhenNotFound)
{
    db::ClientDataSet& ds = searchSet(m_data, m_kind);
    std::optional<QString> chosen;
    const QString text = m_popup.eSearch->text().trimmed();
    if (ok && typedWhenNotFound && !text.isEmpty())
        chosen = text;
    if (ok && ds.Active() && !ds.IsEmpty()) {
        bool found = text.isEmpty() || m_popup.Lookup().Search(text);
        if (!found) {
            // Not among the shown (favourite) accounts: looked for among all of them.
            ds.SetFiltered(false);
            // The whole number must match here, unlike the partial match in BeforePopup, so a
            // half-typed number does not pick some other account.
            found = ds.Locate(QStringLiteral("NUMMER"), text, db::LocateOption::CaseInsensitive);
        }
        if (found)
            chosen = ds.FieldByName(QStringLiteral("NUMMER")).AsString();
    }
    // The number has been copied out by now; closing earlier would lose the row it is read from.
    ds.Close();
    ds.SetFiltered(false);
    m_popup.cxcbAlla->hide();
    m_popup.DoSearch = false;
    m_popup.eSearch->clear();
    m_popup.DoSearch = true;
    return chosen;
}

// CloseUp runs whatever the result, so a cancelled popup is reset too.
std::optional<QString> TNummerLookup::Run(QWidget* anchor, TNummerKind kind, const QDate& datum, const QString& text)
{
    BeforePopup(kind, datum, text);
    const int result = m_popup.PopupBelow(anchor);
    return CloseUp(result == QDialog::Accepted);
}

} // namespace norvika::invoice
