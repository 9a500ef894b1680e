/*
 * Turns, straightens, exports and prints a single picture that the caller passes in, keeping no
 * state between calls. Measuring and correcting a skew are two steps: the angle from SkewAngle is
 * meant to be handed to Straighten. The skew search, the free rotation and some export formats go
 * to the shared PDF engine, the rest is done with Qt. One table of formats feeds both the dialog's
 * filter and the check made on export. Failed straightening, export and printing raise
 * EmyException with a Swedish text, while a skew that cannot be measured is simply 0.
 */
#include "PageEdits.h"

#include "PdfEngineAccess.h"
#include "vbFunc.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPrinter>
#include <QSaveFile>
#include <QTransform>

#include <cmath>

namespace norvika::pages {

using shared::EmyException;

QImage TurnQuarter(const QImage& page)
{
    if (page.isNull())
        return page;
    // Width and height change places: 2480 x 3508 pixels become 3508 x 2480.
    QImage turned = page.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
    // A resolution given across and down goes with the turn.
    turned.setDotsPerMeterX(page.dotsPerMeterY());
    turned.setDotsPerMeterY(page.dotsPerMeterX());
    return turned;
}

double SkewAngle(const QImage& page, int viewWidth)
{
    if (page.isNull())
        return 0;
    // The search works on a page reduced to about a quarter of the view's width, in the steps
    // the engine offers.
    const int target = qMax(1, viewWidth / 4);
    int reduction = 1;
    // Halves the page while it stays at least target wide, down to an eighth. A page 2480 wide in
    // a view of 2000 has target 500: 1240 and 620 pass, 310 does not, so reduction ends at 4.
    while (reduction < 8 && page.width() / (reduction * 2) >= target)
        reduction *= 2;
    double angle = 0;
    // A failed search and a straight page both give 0, so a caller cannot tell them apart.
    if (!shared::pdfEngine().findSkew(page, 30.0, 0.1, reduction, angle))
        return 0;
    return std::round(angle * 10.0) / 10.0;
}

QImage Straighten(const QImage& page, double degrees)
{
    QImage turned = shared::pdfEngine().rotate(page, degrees);
    if (turned.isNull())
        throw EmyException(QStringLiteral("Bilden kunde inte rätas upp."));
    return turned;
}

// Built at the first call and kept, so the reference stays valid. ExportImage compares extensions
// exactly: an entry needs lower case and the short spelling (jpg, tif).
const QList<TExportFormat>& ExportFormats()
{
    // Formats that the system has writers for: Qt's own and the PDF engine's picture library.
    static const QList<TExportFormat> formats = {
        {QStringLiteral("JPEG Bitmap (JPG)"), QStringLiteral("jpg")},
        {QStringLiteral("CompuServe Bitmap (GIF)"), QStringLiteral("gif")},
        {QStringLiteral("TIFF Bitmap (TIF)"), QStringLiteral("tif")},
        {QStringLiteral("Portable Network Graphics (PNG)"), QStringLiteral("png")},
        {QStringLiteral("Windows Bitmap (BMP)"), QStringLiteral("bmp")},
        {QStringLiteral("Portable PixMap (PPM)"), QStringLiteral("ppm")},
        {QStringLiteral("Portable GreyMap (PGM)"), QStringLiteral("pgm")},
        {QStringLiteral("Portable Bitmap (PBM)"), QStringLiteral("pbm")},
        {QStringLiteral("JPEG2000 (JP2)"), QStringLiteral("jp2")},
        {QStringLiteral("JPEG2000 Code Stream (J2K)"), QStringLiteral("j2k")},
    };
    return formats;
}

QString ExportFilter()
{
    QStringList filters;
    for (const TExportFormat& f : ExportFormats())
        filters << QStringLiteral("%1 (*.%2)").arg(f.Description, f.Extension);
    return filters.join(QStringLiteral(";;"));
}

namespace {

// Encodes in memory; an empty result means failure, which ExportImage turns into its exception.
// The extension must already be normalised, since "jpeg" would miss the JPEG branch.
QByteArray encodeWithQt(const QImage& image, const QString& extension)
{
    QImage out = image;
    QByteArray format = extension.toLatin1();
    if (extension == QLatin1String("jpg")) {
        format = "jpeg";
        // JPEG stores no transparency, so the picture is first laid on white paper of the same
        // resolution.
        if (out.hasAlphaChannel()) {
            QImage white(out.size(), QImage::Format_RGB32);
            white.fill(Qt::white);
            white.setDotsPerMeterX(out.dotsPerMeterX());
            white.setDotsPerMeterY(out.dotsPerMeterY());
            // The painter is a temporary: it ends with this statement, before white is assigned to
            // out.
            QPainter(&white).drawImage(0, 0, out);
            out = white;
        }
    } else if (extension == QLatin1String("pgm")) {
        out = out.convertToFormat(QImage::Format_Grayscale8);
    } else if (extension == QLatin1String("pbm")) {
        // The threshold makes each pixel plain black or white, without a dither pattern.
        out = out.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (extension == QLatin1String("jpg"))
        writer.setQuality(90);
    if (!writer.write(out))
        return {};
    return bytes;
}

} // namespace

void ExportImage(const QImage& image, const QString& fileName)
{
    if (image.isNull())
        throw EmyException(QStringLiteral("Det finns ingen bild att exportera."));
    const QString extension = QFileInfo(fileName).suffix().toLower();
    const QString ext = extension == QLatin1String("jpeg") ? QStringLiteral("jpg")
                        : extension == QLatin1String("tiff") ? QStringLiteral("tif")
                                                             : extension;
    bool known = false;
    for (const TExportFormat& f : ExportFormats())
        known = known || f.Extension == ext;
    if (!known)
        throw EmyException(QStringLiteral("Bilden kan inte sparas som \"%1\". Välj ett av formaten i listan.").arg(extension));

    // A format added to the table is encoded by Qt unless it is also named here.
    const bool viaEngine = ext == QLatin1String("gif") || ext == QLatin1String("tif") || ext == QLatin1String("jp2")
                           || ext == QLatin1String("j2k");
    const QByteArray bytes = viaEngine ? shared::pdfEngine().writeImage(image, ext) : encodeWithQt(image, ext);
    if (bytes.isEmpty())
        throw EmyException(QStringLiteral("Bilden kunde inte kodas som %1.").arg(ext.toUpper()));
    QSaveFile file(fileName);
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed open
    // or short write skips the commit, so an existing file keeps its content.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EmyException(QStringLiteral("Kunde inte spara bilden \"%1\": %2").arg(fileName, file.errorString()));
}

void PrintImage(const QImage& image, QPrinter& printer, double marginMm, const QString& jobName)
{
    printer.setDocName(jobName);
    // With the full page on, the margins count from the paper's edge, not from the printable area.
    printer.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&printer))
        throw EmyException(QStringLiteral("Skrivaren %1 kunde inte startas.").arg(printer.printerName()));
    const QRect page = painter.viewport();
    const double perMm = printer.resolution() / 25.4;
    // At 600 dpi a millimetre is 23.62 pixels, so a margin of 10 mm is 236.
    const int margin = qRound(marginMm * perMm);
    const QRect area = page.adjusted(margin, margin, -margin, -margin);
    // Without a picture, or with margins that leave no room, the job still runs and gives an empty
    // page.
    if (!image.isNull() && area.isValid()) {
        const QSize size = image.size().scaled(area.size(), Qt::KeepAspectRatio);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(area.topLeft(), size), image);
    }
    painter.end();
}

} // namespace norvika::pages
