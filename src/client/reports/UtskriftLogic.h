#pragma once

// The rules of the print dialogs without their windows: which printer to select, the settings
// remembered per template, and the selection dialog's criteria turned into the template's
// auto-search criteria.

#include "vbnDataM.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace norvika::reports {

class TvbReport;

// The index to select among printers: the stored printer when it is not blank and found, else
// the default printer when found, else the first; -1 when there is no printer.
int ChoosePrinterIndex(const QStringList& printers, const QString& stored, const QString& defaultPrinter);

// Remembered per template under rapporter/<the template's path>.
struct TReportSettings {
    QString skrivare;   // blank: the default printer
    int vanster = -1;   // mm; -1: the template's own
    int topp = -1;
};
TReportSettings ReadReportSettings(const QString& reportPath);
void SaveReportSettings(const QString& reportPath, const TReportSettings& settings);

// The states of the selection dialog's boxes, in the order the status list is built.
const QList<data::TPictureStatus>& UrvalStatuses();

struct TUrvalCriteria {
    int SysNrFrom = 0;
    int SysNrTo = 0;
    double Total = 0;
    QString UserId;
    QString LevId;
    bool Period = false;
    QDate From;
    QDate To;
    QList<data::TPictureStatus> Checked;   // the ticked status boxes
};

// Each ticked state's name followed by ","; the trailing comma removed unless all are ticked.
QString StatusList(const QList<data::TPictureStatus>& checked);

// Sets the template's auto-search fields systemnr, cbelopp, datum, userid, id and status (and
// info_period) from the criteria; a field whose condition does not hold keeps its criterion.
void ApplyCriteria(TvbReport& report, const TUrvalCriteria& criteria);

} // namespace norvika::reports
