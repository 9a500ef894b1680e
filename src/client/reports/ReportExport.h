#pragma once

// The report's exports to files: the formats of the export dialog, the extension rule, and the
// writing (PDF, spreadsheet, RTF, text), always through a temporary file that replaces the old
// one only when complete.

#include "report/ReportDocument.h"
#include "report/ReportOutput.h"

#include <QByteArray>
#include <QString>

namespace norvika::reports {

enum class TExportFormat { Pdf = 0, Excel = 1, Rtf = 2, Text = 3 };

struct TExportFormatInfo {
    QString item;     // the radio item
    QString device;   // the device name shown in the save dialog's filter
    QString ext;      // without the dot
    QByteArray mimeType; // of the file when it goes by e-mail
};
const TExportFormatInfo& ExportFormatInfo(TExportFormat format);

// OK is offered while the name is not blank and does not begin with ".".
bool ExportNameAcceptable(const QString& fileName);
// The name with "." + extension appended unless it holds "." + extension anywhere, in any case.
QString ExportFileName(const QString& fileName, TExportFormat format);

// Writes the document; throws report::RunError naming the file when it cannot be written (an
// earlier file of the name is then left as it was).
void ExportDocument(const report::ReportDocument& doc, TExportFormat format, const QString& fileName);

// The spreadsheet form: one row per printed line, numbers and dates as values.
void writeXlsx(const report::ReportDocument& doc, const QString& fileName);
// A table as a spreadsheet: texts, numbers and dates in their columns, bold where marked.
void writeXlsxTable(const report::ReportTable& table, const QString& fileName);

} // namespace norvika::reports
