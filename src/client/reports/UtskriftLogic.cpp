/*
 * Holds the decisions behind the print dialogs, separate from any window. Printer choice and the
 * settings per template serve the basic dialog; the status list and ApplyCriteria turn a selection
 * into values for the report. UrvalStatuses fixes the order and extent of the states for both of
 * these, so a state added there takes part in the list, in the criteria and in the test for all
 * being ticked.
 */
#include "UtskriftLogic.h"

#include "vbReport.h"

#include "core/Settings.h"
#include <QDir>
#include "db/Format.h"

#include <cmath>

namespace norvika::reports {

int ChoosePrinterIndex(const QStringList& printers, const QString& stored, const QString& defaultPrinter)
{
    if (printers.isEmpty())
        return -1;
    int index = -1;
    if (!stored.trimmed().isEmpty())
        index = static_cast<int>(printers.indexOf(stored));
    // The comparison is exact, including case. For printers A, B and C with X stored, the default
    // B gives 1; if the default is not in the list either, the result is 0.
    if (index < 0)
        index = static_cast<int>(printers.indexOf(defaultPrinter));
    return index < 0 ? 0 : index;
}

namespace {

QString settingsGroup(const QString& reportPath)
{
    // Reading and saving both build the key here, so they meet in the same group. Leading slashes
    // are removed to avoid empty parts in the key: "/mallar/lista.xml" gives
    // "rapporter/mallar/lista.xml".
    QString path = QDir::fromNativeSeparators(reportPath);
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    return QStringLiteral("rapporter/") + path;
}

} // namespace

TReportSettings ReadReportSettings(const QString& reportPath)
{
    auto reg = platform::registry();
    reg->beginGroup(settingsGroup(reportPath));
    TReportSettings s;
    s.skrivare = reg->value(QStringLiteral("skrivare")).toString();
    s.vanster = platform::readInt(*reg, QStringLiteral("vänster"), -1);
    s.topp = platform::readInt(*reg, QStringLiteral("topp"), -1);
    return s;
}

void SaveReportSettings(const QString& reportPath, const TReportSettings& settings)
{
    auto reg = platform::registry();
    reg->beginGroup(settingsGroup(reportPath));
    reg->setValue(QStringLiteral("skrivare"), settings.skrivare);
    reg->setValue(QStringLiteral("vänster"), settings.vanster);
    reg->setValue(QStringLiteral("topp"), settings.topp);
    reg->endGroup();
    // Writes the values to storage at once and does not wait for the object to be destroyed.
    reg->sync();
}

const QList<data::TPictureStatus>& UrvalStatuses()
{
    static const QList<data::TPictureStatus> order{data::psReceived, data::psGodkand, data::psAttest, data::psReady,
                                                   data::psUpdated, data::psVilande, data::psMakulerad};
    return order;
}

QString StatusList(const QList<data::TPictureStatus>& checked)
{
    QString list;
    // Walking the fixed order, not the ticked list, makes the result independent of the order of
    // ticking, and a duplicate is named once. Ticking psAttest and then psReceived gives the name
    // of psReceived, a comma and the name of psAttest.
    for (data::TPictureStatus s : UrvalStatuses())
        if (checked.contains(s))
            list += data::PictureStatusName(s) + u',';
    bool all = true;
    for (data::TPictureStatus s : UrvalStatuses())
        all = all && checked.contains(s);
    if (!all && !list.isEmpty())
        list.chop(1);
    return list;
}

void ApplyCriteria(TvbReport& report, const TUrvalCriteria& c)
{
    using report::SearchOperator;
    report::ReportTemplate& t = report.Template;
    // Gives null for a field the template does not have; each use below tests for that, so one set
    // of criteria fits templates with different fields.
    auto field = [&](const char* name) { return t.findAutoSearch(QString::fromLatin1(name)); };
    const int from = c.SysNrFrom, to = c.SysNrTo;
    if (auto* f = field("systemnr"); f && (from > 0 || to > 0))
        f->SetCriterion(SearchOperator::soBetween, {from, to});
    if (auto* f = field("cbelopp"); f && c.Total != 0) {
        // The sign chooses the direction, so a credit is searched by size too: 1250.4 becomes at
        // least 1250, and -1250.4 becomes at most -1250. In the default rounding mode halves go to
        // the even number, 2.5 to 2 and 3.5 to 4.
        const double total = std::nearbyint(c.Total);
        f->SetCriterion(c.Total > 0 ? SearchOperator::soGreaterThanOrEqualTo : SearchOperator::soLessThanOrEqualTo, {total});
    }
    if (c.Period) {
        if (auto* f = field("datum")) {
            // A date column compared with a whole day: up to the end of the last day.
            if (f->type == report::ValueKind::DateTime)
                f->SetCriterion(SearchOperator::soBetween, {QDateTime(c.From, QTime(0, 0)), QDateTime(c.To, QTime(23, 59, 59, 999))});
            else
                f->SetCriterion(SearchOperator::soBetween, {db::dateToStr(c.From), db::dateToStr(c.To)});
        }
        // Set even when the template has no datum field, so the period can still be printed in the
        // report.
        report.SetParameter(QStringLiteral("info_period"),
                            QStringLiteral("%1 - %2").arg(db::dateToStr(c.From), db::dateToStr(c.To)));
    }
    if (auto* f = field("userid"); f && !c.UserId.trimmed().isEmpty())
        f->SetCriterion(SearchOperator::soEqual, {c.UserId.trimmed()});
    if (auto* f = field("id"); f && !c.LevId.trimmed().isEmpty())
        f->SetCriterion(SearchOperator::soEqual, {c.LevId.trimmed()});
    bool all = true;
    for (data::TPictureStatus s : UrvalStatuses())
        all = all && c.Checked.contains(s);
    // With every state ticked no criterion is set, and the field keeps what the template gave it.
    // Otherwise the names go in as separate values and not as the joined text of StatusList.
    if (auto* f = field("status"); f && !all) {
        QVariantList names;
        for (data::TPictureStatus s : UrvalStatuses())
            if (c.Checked.contains(s))
                names << data::PictureStatusName(s);
        f->SetCriterion(SearchOperator::soInList, names);
    }
}

} // namespace norvika::reports
