#pragma once

// Printing a finished PDF document on a printer: what the data module's invoice printing, the
// page toolbar and the PDF window share.

#include <QByteArray>
#include <QString>

class QPrinter;

namespace shared {

// Prints pages fromPage to toPage (counted from 1; 0 for either end: the printer's own range
// from its dialog, else the first or the last page) as many times as the printer's copy count
// asks, each page scaled to the printable area at its proportions, centred, and turned when
// its orientation differs from the paper's. The job carries jobName. Throws EmyException with
// a Swedish text when the PDF cannot be read or the printer cannot be started; a range
// outside the document prints nothing and is an EmyException too.
void PrintPdf(const QByteArray& pdf, QPrinter& printer, int fromPage = 0, int toPage = 0,
              const QString& jobName = QStringLiteral("Vebro Norvika"));

} // namespace shared
