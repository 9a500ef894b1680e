#pragma once

// What the page toolbar does to a page image, without a window: the quarter turn, the
// deskew, export to a picture file and printing one picture.

#include <QImage>
#include <QList>
#include <QString>

class QPrinter;

namespace norvika::pages {

// The page turned a quarter clockwise (the toolbar's turn of -90 degrees).
QImage TurnQuarter(const QImage& page);

// The skew of the page's lines, searched over 30 degrees in steps of 0.1 degree on the page
// reduced towards viewWidth / 4 pixels wide, rounded to one decimal: turning the page by it
// straightens it. 0 when nothing could be measured.
double SkewAngle(const QImage& page, int viewWidth);
// The page turned by degrees (the direction SkewAngle measures) at its own size, white brought
// in at the corners. Throws EmyException when the engine cannot turn it.
QImage Straighten(const QImage& page, double degrees);

// One format of the export dialog: what the filter shows and the file extension.
struct TExportFormat {
    QString Description;  // "JPEG Bitmap (JPG)"
    QString Extension;    // "jpg"
};
// The formats a page can be exported to on this system, in the dialog's order.
const QList<TExportFormat>& ExportFormats();
// The save dialog's filter: "JPEG Bitmap (JPG) (*.jpg);;...".
QString ExportFilter();
// Writes the image to fileName in the format of its extension (a name without one gets the
// format of the chosen filter's). Throws EmyException with a Swedish text when the format is
// not offered or the file cannot be written; a failed write leaves no file behind.
void ExportImage(const QImage& image, const QString& fileName);

// The image printed on one page of the printer, fitted inside margins of marginMm on all four
// sides (aspect kept, from the top left corner), as job jobName. Throws EmyException when the
// printer cannot be started.
void PrintImage(const QImage& image, QPrinter& printer, double marginMm, const QString& jobName);

} // namespace norvika::pages
