#pragma once

// The outputs of a laid-out report: painting (printer, PDF writer, preview image) and the
// exports to PDF, text and RTF files, and the table form the spreadsheet export writes.
// Files are written through QSaveFile: a failed export leaves an earlier file of the name whole.
// A text wider than its column (never a number or a date) ends in "…" inside it on paper, in the
// preview and in RTF; the spreadsheet keeps it whole.

#include "ReportDocument.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <vector>

class QPainter;
class QPagedPaintDevice;

namespace report {

// Paints one page with its top left corner at the painter's origin, at the device's resolution.
void paintPage(QPainter& painter, const ReportDocument& doc, int pageIndex, double dpiX, double dpiY);

// Prints pages [fromPage, toPage] (1-based; 0 for all) on a paged device whose painting origin is
// the paper's corner (a QPrinter with full-page on, a QPdfWriter). Sets the page size and
// orientation. cancelled is asked between pages.
void printDocument(const ReportDocument& doc, QPagedPaintDevice& device, int fromPage = 0, int toPage = 0,
                   const std::function<bool()>& cancelled = {});

// A page as an image at the zoom (percent of 96 dots per inch), for the preview.
QImage renderPage(const ReportDocument& doc, int pageIndex, double zoomPercent);

// Throws RunError with the file name and the reason when the file cannot be written.
void writePdf(const ReportDocument& doc, const QString& fileName);
void writeText(const ReportDocument& doc, const QString& fileName);
void writeRtf(const ReportDocument& doc, const QString& fileName);
void writeFile(const QString& fileName, const QByteArray& bytes);

// The pages as fixed-width text, one line per printed line, pages separated by a form feed. A
// character is as wide as a digit at the report's most used font size; a text that runs out of
// its column into the next text is cut before it, ending in "…".
QString toText(const ReportDocument& doc);
QByteArray toRtf(const ReportDocument& doc);

// The report as a table: one row per printed line, one column per distinct left edge of the
// texts. The page header is kept from the first page only and page footers are left out.
struct TableCell {
    int column = 0;
    QString text;
    QVariant value;   // numbers and dates as values; else invalid
    bool bold = false;
};
struct ReportTable {
    std::vector<double> columnLefts;        // mm
    std::vector<std::vector<TableCell>> rows;
};
ReportTable toTable(const ReportDocument& doc);

} // namespace report
