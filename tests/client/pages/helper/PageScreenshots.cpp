// Saves pictures of the page views with pages made on the spot: the page toolbar with a page
// and its note at the invoice card's size, the full-screen, PDF and XML windows, and the
// image-properties and note dialogs.
//   norvika_page_screenshots <output folder>
// Run it under Xvfb.
#include "BildF.h"
#include "ImagePropertiesF.h"
#include "MemoF.h"
#include "PageView.h"
#include "PdfDokumentF.h"
#include "ToolfsFrame.h"
#include "VisaXMLF.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

using namespace norvika::pages;

namespace {

// All measures are given for a page 2480 wide and scaled by u, so the same drawing serves the PDF,
// where u is 1, and the scan of 1654 pixels, where u is about 0.667.
void drawInvoice(QPainter& p, int width, int height, int page)
{
    const double u = width / 2480.0;
    p.fillRect(QRectF(0, 0, width, height), Qt::white);
    p.fillRect(QRectF(150 * u, 150 * u, 600 * u, 250 * u), QColor(0x1e, 0x39, 0x5b));
    QFont large(QStringLiteral("DejaVu Sans"));
    // Fonts are set in pixels and not points, so that the text follows u and not the device's
    // resolution. On the scan 80 becomes 53 and 38 becomes 25, while qMax keeps very small pages
    // from getting a size of zero.
    large.setPixelSize(qMax(8, int(80 * u)));
    large.setBold(true);
    QFont normal(QStringLiteral("DejaVu Sans"));
    normal.setPixelSize(qMax(6, int(38 * u)));
    p.setPen(Qt::black);
    p.setFont(large);
    p.drawText(QPointF(1700 * u, 300 * u), QStringLiteral("FAKTURA"));
    p.setFont(normal);
    p.drawText(QPointF(150 * u, 550 * u), QStringLiteral("Åkerlund & Söner AB, Storgatan 12, 352 31 Växjö"));
    p.drawText(QPointF(1500 * u, 550 * u), QStringLiteral("Fakturanummer: 52456   Sida %1").arg(page));
    p.drawLine(QPointF(150 * u, 900 * u), QPointF(2330 * u, 900 * u));
    // The last of the 28 rows lies at 960 + 27 * 60 = 2580, which leaves room above the total's
    // box at 2900.
    for (int row = 0; row < 28; ++row) {
        const double y = (960 + row * 60) * u;
        p.drawText(QPointF(150 * u, y), QString::number(10400 + row * 7));
        p.drawText(QPointF(400 * u, y), QStringLiteral("Kontorsmaterial, sort %1 (förpackning om 12 st)").arg(row + 1));
        // The amounts are made up so that they vary: row 2 gives (95 + 6) * 3, shown as "303,00".
        p.drawText(QPointF(2000 * u, y), QStringLiteral("%1,00").arg((95 + row * 3) * (row % 5 + 1)));
    }
    p.drawRect(QRectF(1500 * u, 2900 * u, 830 * u, 250 * u));
    p.drawText(QPointF(1550 * u, 3000 * u), QStringLiteral("Att betala: 23 071,25 kr"));
}

QImage scannedInvoice()
{
    // 7874 dots per metre is 200 per inch, and 1654 pixels at that density are 210 mm, the width
    // of A4.
    QImage page(1654, 2339, QImage::Format_RGB32);
    page.setDotsPerMeterX(7874);
    page.setDotsPerMeterY(7874);
    QPainter p(&page);
    drawInvoice(p, page.width(), page.height(), 1);
    return page;
}

QByteArray invoicePdf(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Without margins and at 300 dots per inch, an A4 page is about 2480 x 3508 painter units, the
    // size passed to drawInvoice below.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(300);
    QPainter p(&writer);
    for (int i = 1; i <= pages; ++i) {
        // The writer opens its first page by itself. A newPage before it would leave a blank page
        // at the front.
        if (i > 1)
            writer.newPage();
        drawInvoice(p, 2480, 3508, i);
    }
    // Ending the painter finishes the PDF in the buffer. This has to happen before the bytes are
    // returned.
    p.end();
    return bytes;
}

void save(QWidget* window, const QString& path)
{
    // Handling one event can post others, such as a layout followed by a repaint, so several
    // rounds are run before the picture is taken. A failed save is reported and the run goes on.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    if (!window->grab().save(path))
        std::fprintf(stderr, "could not save %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

void showAndSave(QWidget* window, const QString& path)
{
    window->show();
    save(window, path);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // QApplication has already taken its own options out of argc, so what is left after the
    // program name is the output folder. Without it the exit code is 2.
    if (argc < 2)
        return 2;
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QImage page = scannedInvoice();

    {
        TFrameTools frame;
        frame.resize(760, 950);
        frame.NotisData.FaktSysNr = 1042;
        frame.Initiera(nullptr);
        frame.SystemNrBild = 17;
        frame.show();
        frame.Document.ImageView().SetImage(page);
        // The page is in place before the note is added and the whole page is fitted, so both work
        // on the real picture. This note gives only two numbers, its position.
        frame.AddNotis(QStringLiteral("Kontrollera momsen med\r\nleverantören innan attest."), QStringLiteral("0;0"));
        frame.spbPreviewWholeClick();
        showAndSave(&frame, out.filePath(QStringLiteral("sidverktyg.png")));
    }
    {
        TBildForm form;
        // The window state is reset first, so that the size set next is the one in the picture and
        // not that of a full screen.
        form.setWindowState(Qt::WindowNoState);
        form.resize(1280, 800);
        form.FrameTools1->Document.ImageView().SetImage(page);
        form.FrameTools1->sbClose->show();
        form.FrameTools1->SystemNrBild = 17;
        showAndSave(&form, out.filePath(QStringLiteral("fullskarm.png")));
    }
    {
        TPdfDokumentForm form;
        form.setWindowState(Qt::WindowNoState);
        form.resize(1100, 850);
        form.LoadPdf(invoicePdf(3));
        // Page 2 of 3 has a page on either side, so the picture shows navigation possible both
        // ways.
        form.eSida->setValue(2);
        showAndSave(&form, out.filePath(QStringLiteral("pdf-dokument.png")));
    }
    {
        QTemporaryDir dir;
        const QString xml = dir.filePath(QStringLiteral("faktura.xml"));
        QFile file(xml);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<Faktura nummer=\"52456\">\n  <Leverantör orgnr=\"556677-8899\">Åkerlund &amp; Söner AB</Leverantör>\n"
                                  "  <Datum>2024-03-01</Datum>\n  <Förfallodatum>2024-03-31</Förfallodatum>\n"
                                  "  <Rader>\n    <Rad artikel=\"10400\">Kontorsmaterial</Rad>\n    <Rad artikel=\"10407\">Pärmar</Rad>\n  </Rader>\n"
                                  "  <Belopp valuta=\"SEK\">23071.25</Belopp>\n</Faktura>\n")
                       .toUtf8());
        // The file is closed before the viewer opens it, otherwise part of the text could still be
        // in the write buffer.
        file.close();
        TVisaXMLForm form;
        form.Navigate(xml);
        showAndSave(&form, out.filePath(QStringLiteral("xml-fil.png")));
    }
    {
        TImagePropertiesForm form;
        norvika::data::TImageView view;
        view.SetImage(page);
        norvika::data::TImageParams params = view.Params();
        // The picture was drawn in memory and not read from a file, so the file type to display is
        // filled in by hand.
        params.FileType = QStringLiteral("JPEG Bitmap");
        form.ShowIOParams(&params, 412345, 17);
        showAndSave(&form, out.filePath(QStringLiteral("egenskaper.png")));
    }
    {
        TMemoForm form;
        form.SetText(QStringLiteral("Kontrollera momsen med\r\nleverantören innan attest."));
        showAndSave(&form, out.filePath(QStringLiteral("notis.png")));
    }
    return 0;
}
