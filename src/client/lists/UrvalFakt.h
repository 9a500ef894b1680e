#pragma once

// The invoice selection as data: which states, which dates and how many rows a user wants to see
// in an invoice list, the SQL that selection adds to its host's query, and the per-user settings
// it starts from. The form (UrvalFaktF.h) only maps its controls onto TUrvalVal.

#include "vbnDataM.h"

#include <QDate>
#include <QString>
#include <QVariantMap>

#include <array>

namespace db {
class Params;
}

namespace norvika::lists {

// Which kind of list a selection serves; it also picks the settings group. (utUnkown is the
// name every caller knows.)
enum TUrvalTyp {
    utUnkown,
    utMottagna,
    utAllaFakturor,
    utSkickat,
    utLeverantorer,
    utObjekt1,
    utObjekt2,
    utKonto,
};

// The settings group of a kind of list: "urval" for the received and all-invoices lists (they
// share it), else "urval;skickat", "urval;leverantör", ... utUnkown throws shared::EmyException
// "Urvalstypen är inte satt!".
QString GetUrvalTypText(TUrvalTyp typ);

// The state boxes in the order the form shows them and the condition names them.
inline constexpr int UrvalStatusCount = 7;
const std::array<data::TPictureStatus, UrvalStatusCount>& UrvalStatuses();
// Their captions ("Registrerad/Delgodkänd", ...), same order.
QString UrvalStatusCaption(int index);

// Months back of the period choices "Månaden", "3 månaderna", "6 månaderna", "12 månaderna".
inline constexpr std::array<int, 4> UrvalPeriodMonths{-1, -3, -6, -12};

// What the controls hold.
struct TUrvalVal {
    std::array<bool, UrvalStatusCount> Status{true, true, true, true, true, true, true};
    bool Fakturadatum = false;
    QDate Fran;
    QDate Till;
    bool Period = false;
    int PeriodIndex = 3;
    bool Begransa = false;
    int Antal = 1000;
};

// A fragment or statement with its values: every value a user chose enters as a parameter.
struct TUrvalQuery {
    QString Text;
    QVariantMap Params;
    // Sets the values on a dataset's parameters (creating them when missing).
    void Bind(db::Params& params) const;
};

// Names of the parameters the selection binds, so that hosts keep clear of them.
inline const QString kUrvalFran = QStringLiteral("UrvalFran");
inline const QString kUrvalTill = QStringLiteral("UrvalTill");
QString UrvalStatusParam(int index);   // "UrvalStatus<index>"

// The condition on lf.status, empty when every state is ticked. With no state ticked it is a
// condition no invoice meets.
TUrvalQuery UrvalStatusVillkor(const TUrvalVal& val);
// The condition on lf.datum, empty when neither date group is ticked. The period runs from today
// moved back by the chosen number of calendar months (the day clamped to the month) to today.
TUrvalQuery UrvalDatumVillkor(const TUrvalVal& val, const QDate& today);
// The fragment that ends a host's query: AFirstString and the conditions joined by " AND ",
// when there are any, then "ORDER BY lf.systemnr DESC ".
TUrvalQuery MakeUrvalQuery(const TUrvalVal& val, const QString& AFirstString, const QDate& today);
// The whole query of a supplier's invoices for the user, visible by the discretion rule.
TUrvalQuery MakeUrvalLevQuery(const TUrvalVal& val, const QString& LevNr, const QString& UserId, const QDate& today);

// The four stored values of a group, with the defaults used when nothing is stored.
struct TUrvalSettings {
    QString VisaAlla = QStringLiteral("X");
    QString Antal = QStringLiteral("1000");
    QString VisaPeriod = QStringLiteral("X");
    QString PeriodIndex = QStringLiteral("3");
};

// The user's stored values of the group of typ (the session's settings table).
TUrvalSettings ReadUrvalSettings(const QString& UserId, TUrvalTyp typ);
void SaveUrvalSettings(const QString& UserId, TUrvalTyp typ, const TUrvalSettings& settings);
// Applies stored values to a selection: limit, period and its choice. A first use (neither
// "visaalla" nor "visaperiod" stored) shows the last 12 months; a period index that is not one of
// the four choices gives "6 månaderna"; a row limit that is not a number keeps 1000.
void ApplyUrvalSettings(TUrvalVal& val, const TUrvalSettings& settings);
// The values the save button stores.
TUrvalSettings UrvalSettingsOf(const TUrvalVal& val);

} // namespace norvika::lists
