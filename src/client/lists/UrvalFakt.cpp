/*
 * Turns a TUrvalVal into SQL text plus named values, and converts between it and the user's four
 * stored settings. The state and date conditions are built separately and are empty when they
 * restrict nothing; MakeUrvalQuery joins them into the tail of a host's query, MakeUrvalLevQuery
 * into a complete statement. Settings are read as raw text and interpreted only in
 * ApplyUrvalSettings, which tolerates missing or unusable values. Apart from the settings table
 * nothing here keeps state, and today's date is passed in by the caller.
 */
#include "UrvalFakt.h"

#include "DiskretionsVillkor.h"
#include "Funkp.h"
#include "vbFunc.h"

#include "db/Params.h"

#include <QStringList>

#include <algorithm>

namespace norvika::lists {

using data::TPictureStatus;

// The two first kinds share a group, so saving from one changes the start values of the other. An
// unset type throws before any setting is read or written.
QString GetUrvalTypText(TUrvalTyp typ)
{
    switch (typ) {
    case utMottagna:
    case utAllaFakturor:
        return QStringLiteral("urval");
    case utSkickat:
        return QStringLiteral("urval;skickat");
    case utLeverantorer:
        return QStringLiteral("urval;leverantör");
    case utObjekt1:
        return QStringLiteral("urval;objekt1");
    case utObjekt2:
        return QStringLiteral("urval;objekt2");
    case utKonto:
        return QStringLiteral("urval;konto");
    case utUnkown:
        break;
    }
    throw shared::EmyException(QStringLiteral("Urvalstypen är inte satt!"));
}

// The position in this array ties together the caption, the tick in TUrvalVal::Status and the
// parameter name of a state. A new order must be made in the captions too, or a box would filter
// on another state than the one it shows.
const std::array<TPictureStatus, UrvalStatusCount>& UrvalStatuses()
{
    static const std::array<TPictureStatus, UrvalStatusCount> statuses{
        data::psReceived, data::psGodkand, data::psAttest, data::psReady,
        data::psUpdated,  data::psVilande, data::psMakulerad};
    return statuses;
}

QString UrvalStatusCaption(int index)
{
    static const std::array<const char*, UrvalStatusCount> captions{
        "Registrerad/Delgodkänd", "Godkänd/Delattesterad", "Attesterad", "Klar", "Överförd", "Vilande", "Makulerad"};
    return index >= 0 && index < UrvalStatusCount ? QString::fromUtf8(captions[index]) : QString();
}

QString UrvalStatusParam(int index)
{
    return QStringLiteral("UrvalStatus%1").arg(index);
}

void TUrvalQuery::Bind(db::Params& params) const
{
    params.assign(Params);
}

TUrvalQuery UrvalStatusVillkor(const TUrvalVal& val)
{
    TUrvalQuery q;
    // With every box ticked there is no condition at all, so an invoice whose status is none of
    // the seven is not filtered out either.
    if (std::all_of(val.Status.begin(), val.Status.end(), [](bool b) { return b; }))
        return q;
    QStringList names;
    for (int i = 0; i < UrvalStatusCount; ++i) {
        if (!val.Status[i])
            continue;
        // The number in the name is the position of the box, not a running count: boxes 0 and 3
        // give "lf.status in (:UrvalStatus0,:UrvalStatus3) ".
        names << QLatin1Char(':') + UrvalStatusParam(i);
        q.Params.insert(UrvalStatusParam(i), data::PictureStatusName(UrvalStatuses()[i]));
    }
    // "in ()" is no SQL: with no state ticked the list shows no invoice.
    q.Text = names.isEmpty() ? QStringLiteral("1 = 0 ")
                             : QStringLiteral("lf.status in (") + names.join(QLatin1Char(',')) + QStringLiteral(") ");
    return q;
}

TUrvalQuery UrvalDatumVillkor(const TUrvalVal& val, const QDate& today)
{
    TUrvalQuery q;
    QDate fran;
    QDate till;
    // The form keeps the two date choices apart, but a TUrvalVal filled elsewhere can have both
    // set; the explicit dates then win.
    if (val.Fakturadatum) {
        fran = val.Fran;
        till = val.Till;
    } else if (val.Period) {
        // An index outside the four choices, such as the -1 of a combo box without a selection,
        // falls back to 2, six months. With index 1, 31 May goes back to the last day of February.
        const int index = val.PeriodIndex >= 0 && val.PeriodIndex < int(UrvalPeriodMonths.size()) ? val.PeriodIndex : 2;
        fran = today.addMonths(UrvalPeriodMonths[index]);
        till = today;
    } else {
        return q;
    }
    // BETWEEN includes both end dates. If Fran is later than Till, no row matches.
    q.Text = QStringLiteral(" lf.datum BETWEEN :%1 AND :%2 ").arg(kUrvalFran, kUrvalTill);
    q.Params.insert(kUrvalFran, fran);
    q.Params.insert(kUrvalTill, till);
    return q;
}

namespace {

void append(TUrvalQuery& to, const TUrvalQuery& part)
{
    to.Text += part.Text;
    for (auto it = part.Params.cbegin(); it != part.Params.cend(); ++it)
        to.Params.insert(it.key(), it.value());
}

} // namespace

// Each condition is followed by " AND ", also the last one, and the surplus is cut afterwards.
// AFirstString is used only when a condition follows it, so a host's query does not end in a
// dangling "AND" before ORDER BY. The row limit is not part of this text; the host must apply it.
TUrvalQuery MakeUrvalQuery(const TUrvalVal& val, const QString& AFirstString, const QDate& today)
{
    const TUrvalQuery status = UrvalStatusVillkor(val);
    const TUrvalQuery datum = UrvalDatumVillkor(val, today);
    TUrvalQuery q;
    if (!status.Text.isEmpty() || !datum.Text.isEmpty()) {
        q.Text = AFirstString + QLatin1Char(' ');
        for (const TUrvalQuery* part : {&status, &datum}) {
            if (part->Text.isEmpty())
                continue;
            append(q, *part);
            q.Text += QStringLiteral(" AND ");
        }
        // Takes off "AND " but leaves the space before it, which keeps the last condition apart
        // from ORDER BY.
        q.Text.chop(4);
    }
    q.Text += QStringLiteral("ORDER BY lf.systemnr DESC ");
    return q;
}

TUrvalQuery MakeUrvalLevQuery(const TUrvalVal& val, const QString& LevNr, const QString& UserId, const QDate& today)
{
    TUrvalQuery q;
    // The limit is written into the text instead of bound, as a number forced into 1 to 10000: 0
    // becomes FIRST 1 and 20000 becomes FIRST 10000. Since the order is by falling systemnr, the
    // highest numbers are the ones kept.
    const QString limit = val.Begransa ? QStringLiteral("FIRST %1 ").arg(std::clamp(val.Antal, 1, 10000)) : QString();
    // The subqueries give one value per invoice, so notes and attest rows do not multiply the
    // invoices. "notering" is null for an invoice without notes, and "attestid" is null unless
    // this user has an attest row of one of the listed types.
    q.Text = QStringLiteral(
                 "SELECT %1DISTINCT lf.systemnr, lf.doknr, lf.datum, lf.valuta, lf.vbelopp, lf.levfaktnr,"
                 " lf.duedatum, lf.authorised, lf.attest1, lf.attest2,"
                 " (SELECT MAX(n.fakturasys) FROM noteringar n WHERE n.fakturasys = lf.systemnr) AS notering,"
                 " lf.notis, lf.notispos, lf.id, lf.status,"
                 " (SELECT COUNT(*) FROM attest a1 WHERE a1.invoiceid = lf.systemnr AND a1.typ = 1) AS antalattest1,"
                 " (SELECT COUNT(*) FROM attest a2 WHERE a2.invoiceid = lf.systemnr AND a2.typ = 2) AS antalattest2,"
                 " (SELECT FIRST 1 a.userid FROM attest a WHERE a.invoiceid = lf.systemnr"
                 " AND a.typ IN (1, 2, 1001, 1002) AND a.userid = :%2) AS attestid"
                 " FROM levfakturor lf WHERE lf.id = :LevNr AND %3")
                 .arg(limit, data::kDiskretionsParam, data::DiskretionsVillkor());
    q.Params.insert(data::kDiskretionsParam, UserId);
    q.Params.insert(QStringLiteral("LevNr"), LevNr);
    const TUrvalQuery status = UrvalStatusVillkor(val);
    if (!status.Text.isEmpty()) {
        q.Text += QStringLiteral(" AND ");
        append(q, status);
    }
    const TUrvalQuery datum = UrvalDatumVillkor(val, today);
    if (!datum.Text.isEmpty()) {
        q.Text += QStringLiteral("AND ");
        append(q, datum);
    }
    q.Text += QStringLiteral(" ORDER BY lf.systemnr DESC ");
    return q;
}

// The struct's own defaults are passed as fallbacks, so a value that was never stored comes back
// as "X", which ApplyUrvalSettings can tell from a saved "J" or "N".
TUrvalSettings ReadUrvalSettings(const QString& UserId, TUrvalTyp typ)
{
    const QString group = GetUrvalTypText(typ);
    TUrvalSettings s;
    s.VisaAlla = data::GetUserDefault(UserId, group, QStringLiteral("visaalla"), s.VisaAlla);
    s.Antal = data::GetUserDefault(UserId, group, QStringLiteral("antal"), s.Antal);
    s.VisaPeriod = data::GetUserDefault(UserId, group, QStringLiteral("visaperiod"), s.VisaPeriod);
    s.PeriodIndex = data::GetUserDefault(UserId, group, QStringLiteral("periodindex"), s.PeriodIndex);
    return s;
}

void SaveUrvalSettings(const QString& UserId, TUrvalTyp typ, const TUrvalSettings& settings)
{
    const QString group = GetUrvalTypText(typ);
    data::SaveUserDefault(UserId, group, QStringLiteral("visaalla"), settings.VisaAlla);
    data::SaveUserDefault(UserId, group, QStringLiteral("antal"), settings.Antal);
    data::SaveUserDefault(UserId, group, QStringLiteral("visaperiod"), settings.VisaPeriod);
    data::SaveUserDefault(UserId, group, QStringLiteral("periodindex"), settings.PeriodIndex);
}

namespace {

bool same(const QString& stored, const char* value)
{
    return stored.trimmed().compare(QLatin1String(value), Qt::CaseInsensitive) == 0;
}

} // namespace

void ApplyUrvalSettings(TUrvalVal& val, const TUrvalSettings& s)
{
    // Only "N" turns the limit on; "J" and the unset "X" both mean all rows.
    val.Begransa = same(s.VisaAlla, "N");
    bool ok = false;
    // A number out of range is moved to the nearest end, "0" to 1 and "20000" to 10000; only text
    // that is not an integer gives 1000.
    const int antal = s.Antal.trimmed().toInt(&ok);
    // A stored value the spin edit cannot hold keeps its start value.
    val.Antal = ok ? std::clamp(antal, 1, 10000) : 1000;
    // "X" for both values marks a first use and turns the period on. If "visaalla" has been stored
    // but "visaperiod" has not, the period stays off.
    val.Period = same(s.VisaPeriod, "J") || (same(s.VisaAlla, "X") && same(s.VisaPeriod, "X"));
    // Keeps the two date choices exclusive. When the period is off, the caller's date choice is
    // left as it was.
    if (val.Period)
        val.Fakturadatum = false;
    const int index = s.PeriodIndex.trimmed().toInt(&ok);
    val.PeriodIndex = ok && index >= 0 && index < int(UrvalPeriodMonths.size()) ? index : 2;
}

// Writes "J" or "N", never "X", so after one save the first-use rule no longer applies. The ticked
// states and the explicit dates are not among the stored values.
TUrvalSettings UrvalSettingsOf(const TUrvalVal& val)
{
    TUrvalSettings s;
    s.VisaAlla = val.Begransa ? QStringLiteral("N") : QStringLiteral("J");
    s.Antal = QString::number(val.Antal);
    s.VisaPeriod = val.Period ? QStringLiteral("J") : QStringLiteral("N");
    s.PeriodIndex = QString::number(val.PeriodIndex);
    return s;
}

} // namespace norvika::lists
