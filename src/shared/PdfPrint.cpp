/*
 * Prints a range of PDF pages by rendering each to a picture and drawing it, centred, on the
 * printer. The range is checked before the painter starts, so a bad one starts no job.
 */
#include "PdfPrint.h"

#include "PdfEngineAccess.h"
#include "vbFunc.h"

#include <QPainter>
#include <QPrinter>

#include <memory>

namespace shared {

void PrintPdf(const QByteArray& pdf, QPrinter& printer, int fromPage, int toPage, const QString& jobName)
{
    const std::unique_ptr<pdfengine::Renderer> doc = pdfEngine().openRenderer(pdf);
    if (!doc)
        throw EmyException(QStringLiteral("Utskriften kunde inte skapas."));
    const int count = doc->pageCount();
    int first = fromPage > 0 ? fromPage : (printer.fromPage() > 0 ? printer.fromPage() : 1);
    // An explicit argument wins over the printer's range, which wins over the whole document. With
    // 5 pages, 0 and 9 give pages 1 to 5.
    int last = toPage > 0 ? toPage : (printer.toPage() > 0 ? printer.toPage() : count);
    last = qMin(last, count);
    if (first < 1 || first > last)
        throw EmyException(QStringLiteral("Sidorna %1-%2 finns inte i dokumentet, som har %3 sidor.")
                               .arg(first)
                               .arg(last)
                               .arg(count));
    printer.setDocName(jobName);
    QPainter painter;
    if (!painter.begin(&printer))
        throw EmyException(QStringLiteral("Skrivaren %1 kunde inte startas.").arg(printer.printerName()));
    // Caps the rendering resolution, and with it the size of each picture; drawImage scales up to
    // the printer's own.
    const double dpi = qMin(printer.resolution(), 300);
    for (int i = first - 1; i < last; ++i) {
        if (i > first - 1)
            printer.newPage();
        const std::unique_ptr<pdfengine::RenderPage> page = doc->page(i);
        if (!page)
            continue;
        QImage image = page->render(dpi, QRect());
        if (image.isNull())
            continue;
        const QRect area = painter.viewport();
        if ((image.width() > image.height()) != (area.width() > area.height()))
            image = image.transformed(QTransform().rotate(90));
        // Example: a 2000 x 3000 picture on an area of 1000 x 1200 becomes 800 x 1200, with 100
        // free on either side.
        const QSize size = image.size().scaled(area.size(), Qt::KeepAspectRatio);
        const QPoint corner((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
        painter.drawImage(QRect(corner, size), image);
    }
    painter.end();
}

} // namespace shared
