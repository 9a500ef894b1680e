/*
 * Lets the user choose printer and pages, with the incoming from and to serving both as limits and
 * as preset.
 */
#include "PrintRangeDialog.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>

namespace norvika::pages {

bool ChoosePrintRange(QPrinter& printer, int& from, int& to)
{
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setMinMax(from, to);
    dialog.setFromTo(from, to);
    printer.setPrintRange(QPrinter::PageRange);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // After a choice of all pages this test fails, so from and to keep the caller's values.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = printer.fromPage();
        to = printer.toPage();
    }
    return true;
}

} // namespace norvika::pages
