#pragma once

// The pivot panel's rules without its widgets: the sheets stored in `defaults` (group "pivot",
// company-wide), their names, their XML with the Base64 layout, the analysis query with the
// discretion rule, and the period choices.

#include "vbnDataM.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

namespace db {
class ClientDataSet;
}

namespace norvika::reports {

// The sheet name a user typed, in upper case with only 0-9 and A-Z kept.
QString CleanSheetName(const QString& typed);
// "TS_" + name + n, n the first number from 1 that no existing name has (compared without case).
QString UniqueSheetName(const QString& name, const QStringList& existing);

struct TStoredSheet {
    QString id;        // the tab's component name
    QString caption;
    QString position;  // TEXTER: compared as text
    QByteArray xml;
};
// The rows of group "pivot" (company-wide) in the text order of their positions.
std::vector<TStoredSheet> ReadStoredSheets(db::ClientDataSet& defaults);

struct TPivotSheetState {
    QString tabName;
    QString caption;
    QString formName;
    bool periodUse = false;
    QDate start, slut;
    QByteArray layout;   // the pivot layout (decoded)
};
// The sheet's XML document, ISO-8859-1, nodes indented.
QByteArray BuildSheetXml(const TPivotSheetState& state);
// False for an XML of 100 bytes or less (the sheet then takes the design layout). Throws
// pivot::LayoutError for XML that cannot be read or a layout that is no Base64.
bool ParseSheetXml(const QByteArray& xml, TPivotSheetState& state);

// The analysis query (dspPivot's text): coding rows with invoice, supplier, year, account and
// objects; the discretion rule of invoice lists; with period, :Start and :Slut on the invoice
// date.
QString PivotSql(bool period);

struct TPerioder {
    QDate Start;
    QDate Slut;
};
struct TUrvalPeriod {
    TPerioder DettaYear;
    TPerioder ForraYear;
};
// With the Visma Administration connector the fiscal years (bokyear rows as start/end dates in
// order; the last is this year), else the calendar years of today.
TUrvalPeriod PeriodsFor(data::TErpType erp, const std::vector<TPerioder>& years, const QDate& today);
TPerioder ThisWeek(const QDate& today);
TPerioder LastWeek(const QDate& today);
TPerioder ThisMonth(const QDate& today);
TPerioder LastMonth(const QDate& today);

} // namespace norvika::reports
