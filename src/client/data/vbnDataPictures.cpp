// TvbnData, page pictures: storing picture files in bilder, thumbnails, one picture or PDF page
// into a view, storing an edited page, deleting, fetching a PDF, assembling the pages of invoices
// for printing, and the QR payment code of a page.

#include "DataCache.h"
#include "HourGlass.h"
#include "Funkp.h"
#include "MakerServices.h"
#include "PdfEngineAccess.h"
#include "PdfPrint.h"
#include "PdfUnit.h"
#include "PictureFiles.h"
#include "PictureView.h"
#include "PrnAssembly.h"
#include "QrCode.h"
#include "WaitF.h"
#include "vbFunc.h"
#include "vbnDataM.h"
#include "PictureFiles.h"
#include "vbnDataM_p.h"

#include "core/Settings.h"
#include "log/DiagnosticLog.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QUrl>

#include <memory>

namespace norvika::data {

namespace {

using shared::EmyException;

// Moves invoice page pictures between files, the bilder rows, the screen and paper. A row holds an
// image in JPEG and, for a PDF or multi-page image, the document in PDF with its page count in
// SIDOR; GetPictures and AddInvoice treat SIDOR 0 as a plain image. AddPictureFile fills such
// rows, and GetPictures and GetPictureEX turn them into thumbnails and views. For printing,
// SkapaPrnData has a target chosen, BuildPrnData feeds each invoice to a TPrnAssembly, and the
// target delivers the result. The datasets are shared members, so they are closed and reopened
// with new parameters for each read.
const QString kSystemNr = QStringLiteral("SYSTEMNR");
const QString kJpeg = QStringLiteral("JPEG");
const QString kPdf = QStringLiteral("PDF");
const QString kSidor = QStringLiteral("SIDOR");
// A mark on views and thumbnails that show a page of a PDF, not a field name; the field is kPdf.
const QString kPdfTag = QStringLiteral("pdf");

// What the printed documents name as their maker.
const QString kCreator = QStringLiteral("Vebro Norvika (www.vebro.se)");

// An image of 100 bytes or less counts as missing.
constexpr int kMinImageBytes = 100;

using WaitCursor = norvika::data::HourGlass;

// Closes a shared dataset however the method is left, by return or by exception. It holds a
// reference, so the dataset must outlive it.
struct CloseAfter {
    db::ClientDataSet& ds;
    ~CloseAfter() { ds.Close(); }
};

// The program's own exceptions carry their text as a QString; the text of others comes from what()
// and is read in the local 8-bit encoding.
QString messageOf(const std::exception& e)
{
    if (const auto* known = dynamic_cast<const shared::Exception*>(&e))
        return known->message();
    return QString::fromLocal8Bit(e.what());
}

// Work on a document beyond what TvbPdf offers fails with the PDF library's own text.
void check(const pdfengine::Status& status)
{
    if (!status)
        throw EmyException(status.message);
}

} // namespace

// A PDF document set up as every rendering of a stored page wants it: the signed-in user's
// resolution, "Upplösning PDF:er" of the settings pages (at least 200 dots per inch), and the
// company's choice of the external renderer.
void SetUpRendering(TvbnData& data, shared::TvbPdf& pdf)
{
    // The external renderer is switched on by the mere presence of a text in this setting; what
    // the text says is not looked at.
    pdf.LoadPDFIum = !IsEmptyStr(data.GetUserDefaultText(QString(), QStringLiteral("config"), QStringLiteral("pdfrender"), {}));
    // A lower setting is raised to the floor: 150 gives 200 dots per inch, while 300 stays 300.
    pdf.setDPI(qMax(200, data.GetUserDefaultInt(data.UserInformation.UserId, QStringLiteral("config"), QStringLiteral("pdfresolution"), 200)));
}

QByteArray EncodeImage(const QImage& image, const char* format)
{
    // QBuffer writes straight into bytes, so what the writer produces is there to return without a
    // further copy. A failed encoding throws, so a caller never receives half an image as a
    // result.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        throw shared::EmyException(QStringLiteral("Bilden kunde inte kodas som %1: %2")
                               .arg(QString::fromLatin1(format), writer.errorString()));
    return bytes;
}

namespace {

// A file name that fits a column of width characters: longer names keep their extension and
// as much of the name before it as fits.
QString fittedFileName(const QString& name, int width)
{
    // A width of 0 or less means no limit. Example with width 12: "invoice_march.pdf" has 17
    // characters, ".pdf" takes 4 of the 12, and the first 8 of the base remain, giving
    // "invoice_.pdf".
    if (width <= 0 || name.size() <= width)
        return name;
    const QString suffix = QFileInfo(name).suffix();
    const QString extension = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    // An extension that alone fills the column leaves no room for a name, so the whole name is
    // simply cut at the width.
    if (extension.size() >= width)
        return name.left(width);
    const QString base = name.left(name.size() - extension.size());
    return base.left(width - extension.size()) + extension;
}

bool isTiff(const QByteArray& bytes)
{
    // The two TIFF signatures, for little-endian and big-endian files. QByteArrayLiteral keeps the
    // embedded zero byte, so all four bytes are compared; a plain C string would stop at the zero.
    return bytes.startsWith(QByteArrayLiteral("II*\0")) || bytes.startsWith(QByteArrayLiteral("MM\0*"));
}

// The pages of a TIFF file (fax machines and many scanners write one file per document). Qt has
// no TIFF reader on this platform; the PDF engine reads every compression they use.
QList<QImage> readTiffPages(const QByteArray& bytes)
{
    return shared::pdfEngine().readTiffPages(bytes);
}

} // namespace

// Several images of one file (a multi-page TIFF) as one PDF, one page per image at its own
// size and resolution.
QByteArray ImagesToPdf(const QList<QImage>& images)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setCreator(kCreator);
    std::unique_ptr<QPainter> painter;
    for (const QImage& image : images) {
        // The image states its resolution in dots per metre: 7874 * 0.0254 rounds to 200 dpi. An
        // image without one is taken as 200 dpi too.
        const int dpi = image.dotsPerMeterX() > 0 ? qRound(image.dotsPerMeterX() * 0.0254) : 200;
        // Pixels become points at 72 to the inch: 1600 pixels at 200 dpi make a page 576 points
        // wide.
        const QSizeF points(image.width() * 72.0 / dpi, image.height() * 72.0 / dpi);
        writer.setPageSize(QPageSize(points, QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // With the writer at the image's own resolution one painter unit is one pixel, which is
        // why the image can be drawn into a rectangle of its pixel size.
        writer.setResolution(dpi);
        // The painter starts the first page when it is created, so the page size must be set
        // before that. Later sizes are likewise set before newPage, as they take effect on the
        // page that follows.
        if (!painter)
            painter = std::make_unique<QPainter>(&writer);
        else
            writer.newPage();
        painter->drawImage(QRect(0, 0, image.width(), image.height()), image);
    }
    // Ending the painter finishes the PDF; bytes must not be returned before that.
    painter.reset();
    return bytes;
}

// Walks the marker structure without decoding the picture. Contents that do not begin with FF D8
// are not a JPEG and give false, so false does not mean that the file is a readable picture. A
// bare FF D8 with nothing after it gives true.
bool IsIncompleteJpeg(const QByteArray& contents)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(contents.at(i)); };
    const qsizetype size = contents.size();
    if (size < 2 || byte(0) != 0xFF || byte(1) != 0xD8)
        return false;
    // The segments up to a scan, then the scan's coded data up to the next marker; the picture
    // is whole when its end marker (FF D9) comes before the bytes run out.
    qsizetype i = 2;
    while (i < size) {
        if (byte(i) != 0xFF)
            return true;   // no marker where one must be: cut off inside a segment
        // A marker may be preceded by any number of FF bytes, so all of them are passed before the
        // marker byte is read.
        while (i < size && byte(i) == 0xFF)
            ++i;           // fill bytes
        if (i >= size)
            return true;
        const unsigned char marker = byte(i++);
        if (marker == 0xD9)
            return false;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;      // markers without a length
        if (i + 2 > size)
            return true;
        // The length is big-endian and counts its own two bytes but not the marker: 00 10 is 16,
        // so i moves from the length bytes straight to the next marker. Below 2 it is impossible,
        // and a segment reaching past the end means the file was cut.
        const qsizetype length = (qsizetype(byte(i)) << 8) | byte(i + 1);
        if (length < 2 || i + length > size)
            return true;
        i += length;
        // Only a scan (DA) is followed by coded data without a length of its own; after other
        // segments the next marker must come at once.
        if (marker != 0xDA)
            continue;
        // Coded data: FF 00 is a stuffed byte, FF D0-D7 a restart marker; any other marker ends it.
        while (i + 1 < size) {
            // The loop stops with i on the FF of the marker, where the outer loop expects it. FF
            // FF is stepped over one byte at a time, since the second FF may itself begin the
            // marker. A progressive picture has several scans and passes here once for each.
            if (byte(i) == 0xFF && byte(i + 1) != 0x00 && !(byte(i + 1) >= 0xD0 && byte(i + 1) <= 0xD7) && byte(i + 1) != 0xFF)
                break;
            ++i;
        }
        if (i + 1 >= size)
            return true;
    }
    // Reached when the bytes run out exactly after a whole segment, without an end marker.
    return true;
}

QString IncompleteImageQuestion(const QString& fileName)
{
    return QStringLiteral("Bilden %1 är ofullständig. Importera ändå?").arg(QFileInfo(fileName).fileName());
}

// Returns the frames in file order, or an empty list when nothing could be read. format and error
// may be null; error is written only when the list is empty.
QList<QImage> ReadImageFrames(const QByteArray& contents, QByteArray* format, QString* error)
{
    QBuffer buffer;
    buffer.setData(contents);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The contents decide the format, not a file name, which this function never sees.
    reader.setDecideFormatFromContent(true);
    if (format)
        *format = reader.format();
    QList<QImage> images;
    // Reading ends at the first frame that fails or when there is no next one. Frames read before
    // a failing one are kept, so a damaged later frame shortens the list without an error.
    do {
        QImage frame = reader.read();
        if (frame.isNull())
            break;
        images << frame;
    } while (reader.jumpToNextImage());
    // The engine's TIFF reader is tried only after Qt has delivered nothing, so formats Qt can
    // read never get here.
    if (images.isEmpty() && isTiff(contents))
        images = readTiffPages(contents);
    if (images.isEmpty() && error)
        *error = reader.errorString();
    return images;
}

namespace {

// ---- the page stamp of printed invoices ------------------------------------------------------

// An approver list as the stamp shows it: "A;B;" -> "A,B".
QString approverText(const QString& list)
{
    // Only one closing semicolon is dropped, and this must happen before the replacement, or it
    // would end up as a trailing comma.
    QString text = list.trimmed();
    if (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    return text.replace(QLatin1Char(';'), QLatin1Char(','));
}

// The texts shared by all stamped pages of one invoice; the page number is passed separately
// because it changes from page to page. pageTotal must be complete before the first page is drawn.
struct InvoiceStamp {
    int lopNr = 0;
    QString dokNr;
    QString attest1;        // blank: no level-1 approval
    QString attest2;        // blank: no level-2 approval
    QString statusText;
    int pageTotal = 0;
};

// Draws the black band with the invoice's texts at the top of a page width mm wide; mm converts
// millimetres to the painter's units.
void drawStamp(QPainter& p, double widthMm, double mm, const InvoiceStamp& s, int pageNo)
{
    p.save();
    p.fillRect(QRectF(0, 0, widthMm * mm, 5 * mm), Qt::black);
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(10);
    p.setFont(font);
    p.setPen(Qt::white);
    const double baseline = 4 * mm;
    // Measured for the painter's device, so that text widths are in the same units as the
    // positions they are subtracted from.
    const QFontMetricsF metrics(font, p.device());
    auto left = [&](double xMm, const QString& text) { p.drawText(QPointF(xMm * mm, baseline), text); };
    auto right = [&](double endMm, const QString& text) {
        p.drawText(QPointF(endMm * mm - metrics.horizontalAdvance(text), baseline), text);
    };
    left(2, QStringLiteral("Löp Nr: %1").arg(s.lopNr));
    if (!s.dokNr.trimmed().isEmpty()) {
        bool whole = false;
        // A purely numeric document number loses its leading zeros, "000123" becoming "123";
        // anything else, such as "A-17", is shown as it stands.
        const qlonglong number = s.dokNr.trimmed().toLongLong(&whole);
        left(30, QStringLiteral("Dok Nr: %1").arg(whole ? QString::number(number) : s.dokNr.trimmed()));
    }
    if (!s.attest1.isEmpty())
        left(60, s.attest1);
    if (!s.attest2.isEmpty())
        left(100, s.attest2);
    // The two right-hand texts are placed by where they end, 35 and 4 mm from the right edge, so
    // they follow the page width while the left-hand ones stay at fixed positions.
    right(widthMm - 35, s.statusText);
    right(widthMm - 4, QStringLiteral("Sida %1 av %2").arg(pageNo).arg(s.pageTotal));
    p.restore();
}

// A PDF of stamp pages, one per size in points, each with its own page number from firstPage.
QByteArray stampPages(const QList<QSizeF>& sizes, const InvoiceStamp& s, int firstPage)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(720);
    // Painter units per millimetre at 720 dpi, about 28.35. It must agree with the resolution set
    // on the writer.
    const double mm = 720 / 25.4;
    std::unique_ptr<QPainter> painter;
    for (int i = 0; i < sizes.size(); ++i) {
        writer.setPageSize(QPageSize(sizes[i], QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        if (!painter)
            painter = std::make_unique<QPainter>(&writer);
        else
            writer.newPage();
        // The width goes from points to millimetres: 595 points * 25.4 / 72 is about 210 mm. With
        // firstPage 4, the pages are numbered 4, 5, 6 and so on.
        drawStamp(*painter, sizes[i].width() * 25.4 / 72.0, mm, s, firstPage + i);
    }
    painter.reset();
    return bytes;
}

// Lays the stamp pages over the document's pages, one each, and returns the document written
// anew.
QByteArray overlayStamps(shared::TvbPdf& document, const QByteArray& stamps)
{
    // The stamps are laid into the open document first and the whole is then saved, so the
    // document passed in is changed as well.
    check(document.EngineDocument().overlay(stamps));
    QByteArray bytes;
    document.SaveToStream(bytes);
    return bytes;
}

QList<QSizeF> pageSizes(shared::TvbPdf& document)
{
    // The sizes come in page order, in points, as stampPages takes them.
    QList<QSizeF> sizes;
    check(document.EngineDocument().mediaBoxSizes(sizes));
    return sizes;
}

// One A4 page with the image fitted into the whole page from its top left corner.
QByteArray imagePage(const QImage& image, const InvoiceStamp* stamp, int pageNo)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(720);
    const double mm = 720 / 25.4;
    {
        QPainter p(&writer);
        // A4 in painter units, about 5953 by 8419. An image of 1000 by 2000 pixels is limited by
        // the height and becomes about 4209 wide, leaving the rest of the width white.
        const QSizeF page(210 * mm, 297 * mm);
        const QSizeF fitted = QSizeF(image.size()).scaled(page, Qt::KeepAspectRatio);
        p.drawImage(QRectF(QPointF(0, 0), fitted), image);
        // Drawn after the image, since the band covers the top 5 mm of the page. Without a stamp,
        // pageNo is not used.
        if (stamp)
            drawStamp(p, 210, mm, *stamp, pageNo);
    }
    return bytes;
}

} // namespace

// ---- set-up ---------------------------------------------------------------------------------

void TvbnData::setUpPicturesAndTemplates()
{
    // Every insert through the picture datasets starts as a new, unregistered page.
    const auto newPicture = [this](db::ClientDataSet& ds) {
        // Defaults that the code adding the row can overwrite afterwards, as AddPictureFile does
        // with STATUS and SIDOR. SIDOR 0 stands for a plain image without a PDF.
        ds.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral(" "));
        ds.FieldByName(QStringLiteral("SIDA")).SetAsInteger(1);
        ds.FieldByName(QStringLiteral("STATUS")).SetAsString(PictureStatusName(psNew));
        ds.FieldByName(kSidor).SetAsInteger(0);
        ds.FieldByName(QStringLiteral("EPOST")).Clear();
        ds.FieldByName(kSystemNr).SetAsInteger(NextTempNr());
    };
    for (db::ClientDataSet* ds : {&cdsAddPictures, &cdsPictures, &cdsGetPicture})
        ds->OnNewRecord = newPicture;
    for (db::ClientDataSet* ds : {&cdsPictures, &cdsGetPicture}) {
        // The same order as the ORDER BY in GetPictures, with SYSTEMNR settling the order of rows
        // that share a SIDA.
        ds->AddIndex(QStringLiteral("sida;systemnr"), QStringLiteral("SIDA;SYSTEMNR"));
        ds->SetIndexName(QStringLiteral("sida;systemnr"));
    }
    // The template pickers list the templates by name.
    cdsMallar.AddIndex(QStringLiteral("BENAMNING"), QStringLiteral("BENAMNING"), db::IndexOption::CaseInsensitive);
    cdsMallar.SetIndexName(QStringLiteral("BENAMNING"));
}

// ---- storing a file -------------------------------------------------------------------------

void TvbnData::AddPictureFile(const QString& AFileName, const TPictureInfo& PictureInfo)
{
    // The null dataset selects cdsAddPictures, and with it the immediate write to the database.
    AddPictureFile(nullptr, AFileName, PictureInfo);
}

void TvbnData::AddPictureFile(db::ClientDataSet* ADataSet, const QString& AFileName, const TPictureInfo& PictureInfo)
{
    // With a dataset of the caller's own the row is only posted there, and applying it is the
    // caller's task. Only cdsAddPictures is applied by this method.
    db::ClientDataSet& ds = ADataSet ? *ADataSet : cdsAddPictures;
    const QString name = QFileInfo(AFileName).fileName();

    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EmyException(QStringLiteral("Filen %1 kunde inte läsas: %2").arg(AFileName, file.errorString()));
    const QByteArray contents = file.readAll();
    file.close();

    // Everything is read and converted before a row is made, so a file that cannot be read
    // leaves nothing behind.
    QByteArray pdfSource;
    QByteArray image;
    if (PictureInfo.isPdf) {
        pdfSource = contents;
    } else {
        QByteArray format;
        QString error;
        const QList<QImage> images = ReadImageFrames(contents, &format, &error);
        if (images.isEmpty())
            throw EmyException(QStringLiteral("Filen %1 kan inte läsas som bild: %2").arg(name, error));
        // An image with several frames is treated from here on like a PDF file; a single one stays
        // an image.
        if (images.size() > 1)
            pdfSource = ImagesToPdf(images);
        else
            image = format == "png" ? contents : EncodeImage(images.first(), "PNG");
    }

    QByteArray firstPage;
    QByteArray pdfStored;
    int pages = 0;
    if (!pdfSource.isEmpty()) {
        shared::TvbPdf pdf;
        SetUpRendering(*this, pdf);
        pdf.OpenStream(pdfSource);
        pages = pdf.PageCount();
        if (pages < 1)
            throw EmyException(QStringLiteral("Pdf-filen %1 har inga sidor.").arg(name));
        // Page 1 is rendered as the picture stored in JPEG, so that the row can be shown without
        // opening its PDF. What goes into the PDF field is the document after its page contents
        // were combined, not the file's own bytes.
        pdf.RenderByDC(1, -1, -1, firstPage);
        pdf.CombineContentAllPages();
        pdf.SaveToStream(pdfStored);
    }

    if (!ds.Active())
        ds.Open();
    ds.Append();
    try {
        ds.FieldByName(QStringLiteral("BATCHGUID")).SetAsString(PictureInfo.Guid.toString(QUuid::WithBraces).toUpper());
        // psUnkown leaves the status that the new-record handler has set.
        if (PictureInfo.Status != psUnkown)
            ds.FieldByName(QStringLiteral("STATUS")).SetAsString(PictureStatusName(PictureInfo.Status));
        db::Field& fileName = ds.FieldByName(QStringLiteral("FILNAMN"));
        // The column's own size is the limit, and 50 characters where the field reports no size.
        fileName.SetAsString(fittedFileName(name, fileName.Size() > 0 ? fileName.Size() : 50));
        if (pages > 0) {
            ds.FieldByName(kJpeg).SetAsBytes(firstPage);
            ds.FieldByName(kSidor).SetAsInteger(pages);
            ds.FieldByName(kPdf).SetAsBytes(pdfStored);
        } else {
            ds.FieldByName(kJpeg).SetAsBytes(image);
        }
        ds.Post();
    } catch (...) {
        // Takes the half-filled row out of edit state before the error goes on, so the dataset can
        // be used for the next file.
        ds.Cancel();
        throw;
    }

    // ApplyUpdates returns the number of rows refused, and 0 as its argument tolerates none of
    // them.
    if (&ds == &cdsAddPictures && ds.ApplyUpdates(0) > 0) {
        // The refused row must not stay behind to be written by a later apply.
        ds.CancelUpdates();
        throw EmyException(QStringLiteral("Bilden %1 kunde inte sparas i databasen.").arg(name));
    }
}

// ---- thumbnails -----------------------------------------------------------------------------

void TvbnData::GetPictures(TThumbnailStrip& View, TPictureStatus Status, int Id, int First)
{
    if (Id == 0)
        return;
    diag::enterMethod(QStringLiteral("GetPictures"));

    View.BeginUpdate();
    const bool timerWasActive = NASTimer.isActive();
    SetNastimer(false);
    struct Restore {
        TvbnData& data;
        TThumbnailStrip& view;
        bool timer;
        // Runs on exceptions too, so the view's BeginUpdate is matched by an EndUpdate on each way
        // out. It also lets go of ProgressBar, which the caller must therefore set again before
        // each call.
        ~Restore()
        {
            data.ProgressBar = nullptr;
            view.EndUpdate();
            data.SetNastimer(true);
            Q_UNUSED(timer);
        }
    } restore{*this, View, timerWasActive};

    const QString status = PictureStatusName(Status);
    const QString idFilter = Id > 0 ? QStringLiteral(" AND id = :Id") : QString();

    TempQuery count(dspcNorvika, QStringLiteral("SELECT COUNT(*) FROM bilder WHERE status = :Status") + idFilter);
    count.param(QStringLiteral("Status")).SetAsString(status);
    if (Id > 0)
        count.param(QStringLiteral("Id")).SetAsString(QString::number(Id));
    count.ds.Open();
    const int total = count.ds.Fields(0).AsInteger();
    count.ds.Close();

    // With 23 pictures, First 5 gives 5, while 0 or 30 gives all 23.
    const int wanted = First > 0 && First <= total ? First : total;
    if (ProgressBar) {
        ProgressBar->setMaximum(10 * wanted);
        ProgressBar->setValue(0);
    }

    // A stored PDF of a registered invoice shows all its pages, so its document comes along.
    const bool allPages = Status != psNew;
    const QString sql = QStringLiteral("SELECT FIRST :Antal SKIP :Start systemnr, sida, sidor, jpeg%1"
                                       " FROM bilder WHERE status = :Status%2 ORDER BY sida, systemnr")
                            .arg(allPages ? QStringLiteral(", pdf") : QString(), idFilter);
    // A small First is fetched in one batch, otherwise ten rows at a time: 23 wanted rows come as
    // 10, 10 and 3. This keeps the number of images and documents held at once small.
    const int batch = First >= 1 && First <= 9 ? First : 10;
    const int height = View.ThumbnailHeight();
    int fetched = 0;
    CloseAfter closer{cdsPictures};
    while (fetched < wanted) {
        const int size = qMin(batch, wanted - fetched);
        cdsPictures.Close();
        cdsPictures.SetCommandText(sql);
        cdsPictures.Params().ParamByName(QStringLiteral("Antal")).SetAsInteger(size);
        cdsPictures.Params().ParamByName(QStringLiteral("Start")).SetAsInteger(fetched);
        cdsPictures.Params().ParamByName(QStringLiteral("Status")).SetAsString(status);
        if (Id > 0)
            cdsPictures.Params().ParamByName(QStringLiteral("Id")).SetAsString(QString::number(Id));
        cdsPictures.Open();
        // Rows may have disappeared since they were counted. Without this exit fetched would stand
        // still and the loop would never end.
        if (cdsPictures.IsEmpty())
            break;
        for (cdsPictures.First(); !cdsPictures.Eof(); cdsPictures.Next()) {
            // Rows that are skipped or fail below count as well, because fetched is the SKIP of
            // the next batch; counting only those shown would fetch some rows twice.
            ++fetched;
            if (ProgressBar)
                ProgressBar->setValue(ProgressBar->value() + 10);
            const int systemNr = cdsPictures.FieldByName(kSystemNr).AsInteger();
            const QByteArray jpeg = cdsPictures.FieldByName(kJpeg).AsBytes();
            if (jpeg.size() <= kMinImageBytes)
                continue;
            const int sidor = cdsPictures.FieldByName(kSidor).AsInteger();
            try {
                // A registered PDF adds a thumbnail for its pages through LoadPdfThumbnails. A new
                // one falls through and shows only its stored first page, labelled with the page
                // count.
                if (sidor > 0 && allPages) {
                    LoadPdfThumbnails(systemNr, cdsPictures.FieldByName(kPdf).AsBytes(), View, 1);
                    continue;
                }
                QImage image;
                if (!image.loadFromData(jpeg))
                    continue;
                TStripThumbnail thumbnail;
                // A strip without a thumbnail height gets the image at full size.
                thumbnail.Image = height > 0 ? image.scaledToHeight(height, Qt::SmoothTransformation) : image;
                thumbnail.ImageId = systemNr;
                if (sidor > 0) {
                    thumbnail.BottomText = QStringLiteral("Sida 1 av %1").arg(sidor);
                    thumbnail.FileName = kPdfTag;
                }
                View.Append(thumbnail);
            } catch (const std::exception& e) {
                // One broken picture is logged and left out; the rest of the strip is still
                // filled.
                diag::warning(QStringLiteral("Bild %1 visas inte: %2").arg(systemNr).arg(messageOf(e)));
            }
        }
    }
}

// ---- one picture ----------------------------------------------------------------------------

namespace {

// The lookup in use may be one that holds no pictures, as DirectLookup does. Then the shared Cache
// pointer is tried, and without that there is nothing to read from, so it throws.
TCache& pictureCache(TLookupCache& lookup)
{
    if (auto* cache = dynamic_cast<TCache*>(&lookup))
        return *cache;
    if (Cache)
        return *Cache;
    throw EmyException(QStringLiteral("Bildcachen är inte skapad."));
}

} // namespace

// Returns the number of bytes, or -1 when the picture is not found, in which case the view is left
// as it was. Bytes that cannot be decoded throw instead.
int TvbnData::GetPicture(int SystemNr, TImageView& View)
{
    QByteArray bytes;
    if (!pictureCache(Cache()).FindPicture(SystemNr, bytes))
        return -1;
    if (!View.LoadFromBytes(bytes))
        throw EmyException(QStringLiteral("Bilden %1 i databasen är skadad och kan inte visas.").arg(SystemNr));
    View.SetFileName(QString());
    return static_cast<int>(bytes.size());
}

// Tries the cache first and renders the page from the stored PDF only when the cache has no usable
// image. Returns the byte count, or -1 when neither gives one; the view's image is then not
// replaced.
int TvbnData::GetPictureEX(int SystemNr, int PageNo, TImageView& View)
{
    TCache& cache = pictureCache(Cache());
    QByteArray bytes;
    cache.FindPictureEX(SystemNr, PageNo, bytes);
    // Page 0 has no such second source, since it is not a page of the PDF.
    if (bytes.size() <= kMinImageBytes && PageNo > 0) {
        QByteArray pdfBytes;
        if (GetPdf(pdfBytes, SystemNr)) {
            // Whatever goes wrong in the PDF is reported with the page and picture number, which
            // the engine's own message need not contain.
            try {
                shared::TvbPdf pdf;
                SetUpRendering(*this, pdf);
                pdf.OpenStream(pdfBytes);
                pdf.RenderByDC(PageNo, -1, -1, bytes);
            } catch (const std::exception& e) {
                throw EmyException(QStringLiteral("Sidan %1 av bild %2 kunde inte läsas från databasen.\r\n\r\n(%3)")
                                       .arg(PageNo)
                                       .arg(SystemNr)
                                       .arg(messageOf(e)));
            }
            if (bytes.size() > kMinImageBytes)
                cache.FindPictureEX(SystemNr, PageNo, bytes);
        }
    }
    if (bytes.size() <= kMinImageBytes) {
        View.SetFileName(QString());
        return -1;
    }
    if (!View.LoadFromBytes(bytes))
        throw EmyException(QStringLiteral("Bilden %1 i databasen är skadad och kan inte visas.").arg(SystemNr));
    // Pages from 1 on are renderings of the picture's PDF; page 0 is its stored image.
    View.SetFileName(PageNo > 0 ? kPdfTag : QString());
    return static_cast<int>(bytes.size());
}

void TvbnData::SetPicture(int SystemNr, const TImageView& View)
{
    WaitCursor wait;
    // Empties the picture cache on every way out, so that a later read does not return the page as
    // it was before the edit. Errors stop inside the destructor: one leaving it would end the
    // program, above all while another exception is already under way.
    struct ClearAfter {
        TLookupCache& lookup;
        ~ClearAfter()
        {
            try {
                pictureCache(lookup).ClearPicture();
            } catch (...) {
                diag::caught(QStringLiteral("Bildcachen kunde inte tömmas"));
            }
        }
    } clearAfter{Cache()};

    CloseAfter closer{cdsGetPicture};
    // The parameter is set while the dataset is closed, so that opening it fetches the row for
    // this SystemNr and not the previous one.
    cdsGetPicture.Close();
    cdsGetPicture.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(SystemNr);
    cdsGetPicture.Open();
    if (cdsGetPicture.IsEmpty()) {
        ShowErrorMsg(QStringLiteral("Ologiskt systemfel. Hittar inte bilden i databasen!"));
        return;
    }
    // Encoded and checked before Edit, so an empty view can never replace the stored image. Only
    // JPEG is written; the row's PDF and SIDOR stay as they are.
    const QByteArray jpeg = View.SaveToJpeg();
    if (jpeg.size() <= kMinImageBytes)
        throw EmyException(QStringLiteral("Bilden är tom och sparas inte."));
    try {
        cdsGetPicture.Edit();
        cdsGetPicture.FieldByName(kJpeg).SetAsBytes(jpeg);
        cdsGetPicture.Post();
        if (cdsGetPicture.ApplyUpdates(0) > 0)
            throw EmyException(QStringLiteral("Bilden %1 kunde inte sparas i databasen.").arg(SystemNr));
        Commit();
    } catch (...) {
        // Both sides are undone: the pending change in the dataset, which a later apply would
        // otherwise send, and the database transaction.
        cdsGetPicture.CancelUpdates();
        Rollback();
        throw;
    }
}

void TvbnData::DeletePicture(int SystemNr)
{
    TempQuery q(dspcNorvika, QStringLiteral("DELETE FROM bilder WHERE systemnr = :SystemNr"));
    q.param(QStringLiteral("SystemNr")).SetAsInteger(SystemNr);
    // The statement runs directly, without a dataset row, and a number that matches no row deletes
    // nothing. Commit makes the deletion final at once.
    q.ds.Execute();
    Commit();
}

void TvbnData::RaderaBild(TThumbnailStrip& View, qint64 ID)
{
    // Takes the thumbnail out of the strip only; the row in bilder is deleted by DeletePicture. An
    // ID that is not in the strip is ignored.
    const int index = View.IndexOfId(ID);
    if (index >= 0)
        View.RemoveAt(index);
}

bool TvbnData::GetPdf(QByteArray& AStream, int Id)
{
    CloseAfter closer{cdsPdf};
    cdsPdf.Close();
    cdsPdf.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(Id);
    cdsPdf.Open();
    AStream = cdsPdf.IsEmpty() ? QByteArray() : cdsPdf.FieldByName(kPdf).AsBytes();
    // False means no usable document, but AStream may still hold up to 100 bytes then. Callers
    // must go by the result, not by whether the array is empty.
    return AStream.size() > kMinImageBytes;
}

QString TvbnData::FindQRCode(int BildNr, int SidaNr)
{
    TImageView page;
    // Works on a view of its own, so nothing on screen changes. A missing page gives an empty
    // string, while a damaged one throws as in GetPictureEX.
    if (GetPictureEX(BildNr, SidaNr, page) < 0)
        return {};
    return FindQRCodeInImage(page.Image());
}

// ---- printing -------------------------------------------------------------------------------

// ---- the print document -----------------------------------------------------------------------

TPrnAssembly::TPrnAssembly() = default;
TPrnAssembly::~TPrnAssembly() = default;

// Every part is a document of its own; the first becomes the result and takes the others' pages,
// which keep reading from their sources until the result is written.
void TPrnAssembly::append(const QByteArray& bytes)
{
    // Opened before m_result is touched, so bytes that cannot be opened leave the pages collected
    // so far as they were.
    auto part = std::make_unique<shared::TvbPdf>();
    part->OpenStream(bytes);
    if (!m_result)
        m_result = std::move(part);
    else
        m_result->AppendDocument(*part);
}

void TPrnAssembly::AddInvoice(db::ClientDataSet& cdsPrnData, int nr, bool WithHeader)
{
    if (cdsPrnData.IsEmpty())
        return;
    InvoiceStamp stamp;
    if (WithHeader) {
        stamp.lopNr = nr;
        stamp.dokNr = cdsPrnData.FieldByName(QStringLiteral("DOKNR")).AsString();
        // An approver is printed only when the approval has a time; the name alone is not enough.
        // Level 2 also shows the date of its approval.
        if (!cdsPrnData.FieldByName(QStringLiteral("ATTEST1TID")).IsNull())
            stamp.attest1 = approverText(cdsPrnData.FieldByName(QStringLiteral("ATTEST1")).AsString());
        if (!cdsPrnData.FieldByName(QStringLiteral("ATTEST2TID")).IsNull()) {
            const QDate date = cdsPrnData.FieldByName(QStringLiteral("ATTEST2TID")).AsDateTime().date();
            stamp.attest2 = QStringLiteral("%1: %2")
                                .arg(approverText(cdsPrnData.FieldByName(QStringLiteral("ATTEST2")).AsString()),
                                     QLocale().toString(date, QLocale::ShortFormat));
        }
        stamp.statusText = GetStatusText(PictureStatusFromName(cdsPrnData.FieldByName(QStringLiteral("STATUS")).AsString()),
                                         cdsPrnData.FieldByName(QStringLiteral("ANTALATTEST1")).AsInteger(),
                                         cdsPrnData.FieldByName(QStringLiteral("ANTALATTEST2")).AsInteger());
        // The total is needed on the very first page, hence a pass of its own. Rows with SIDOR 3,
        // 0 and 2 give 3 + 1 + 2 = 6 pages.
        for (cdsPrnData.First(); !cdsPrnData.Eof(); cdsPrnData.Next()) {
            const int sidor = cdsPrnData.FieldByName(kSidor).AsInteger();
            stamp.pageTotal += sidor > 0 ? sidor : 1;
        }
    }

    // Pages of this invoice stamped so far. In the example above the rows are numbered 1 to 3, 4,
    // and 5 to 6.
    int counter = 0;
    for (cdsPrnData.First(); !cdsPrnData.Eof(); cdsPrnData.Next()) {
        const int sida = cdsPrnData.FieldByName(QStringLiteral("SIDA")).AsInteger();
        try {
            if (cdsPrnData.FieldByName(kSidor).AsInteger() > 0) {
                shared::TvbPdf document;
                document.OpenStream(cdsPrnData.FieldByName(kPdf).AsBytes());
                document.CombineContentAllPages();
                // Must come before the sizes are read, or the stamps would be made for the pages'
                // former sizes.
                document.ConvertToA4();
                QByteArray bytes;
                if (WithHeader) {
                    const QList<QSizeF> sizes = pageSizes(document);
                    bytes = overlayStamps(document, stampPages(sizes, stamp, counter + 1));
                    counter += static_cast<int>(sizes.size());
                } else {
                    document.SaveToStream(bytes);
                }
                append(bytes);
            } else {
                QImage image;
                if (!image.loadFromData(cdsPrnData.FieldByName(kJpeg).AsBytes()))
                    throw EmyException(QStringLiteral("bilden är skadad"));
                ++counter;
                append(imagePage(image, WithHeader ? &stamp : nullptr, counter));
            }
        } catch (const std::exception& e) {
            // Stops the whole document instead of leaving a page out, and names the row's SIDA and
            // the invoice so that the picture can be found.
            throw EmyException(QStringLiteral("Sidan %1 av löpnummer %2 kunde inte läsas från databasen.\r\n\r\n(%3)")
                                   .arg(sida)
                                   .arg(nr)
                                   .arg(messageOf(e)));
        }
    }
}

QByteArray TPrnAssembly::Result(const QString& creator)
{
    // Without a single page there is no document, and the empty array is what SkapaPrnData
    // recognises as an invoice selection without pictures.
    if (!m_result)
        return {};
    pdfengine::PdfDocument& pdf = m_result->EngineDocument();
    // Set before saving, since the information is written as part of the file.
    check(pdf.setInfo("/Creator", creator));
    check(pdf.setInfo("/Producer", creator));
    QByteArray bytes;
    m_result->SaveToStream(bytes);
    return bytes;
}

QString TPrnAssembly::Creator()
{
    const QString site = platform::installationIni()->value(QStringLiteral("system/") + QString::fromLatin1(kMakerWebKey)).toString().trimmed();
    // Without a configured site the name stands alone, without empty parentheses.
    return site.isEmpty() ? QStringLiteral("Vebro Norvika") : QStringLiteral("Vebro Norvika (%1)").arg(site);
}

TPrnTarget::TPrnTarget() = default;
TPrnTarget::~TPrnTarget() = default;

bool TPrnTarget::Choose(bool PrintIt, QWidget* owner, const std::function<bool(QPrinter&, QWidget*)>& chooser)
{
    // A printer object in m_printer is also what Deliver goes by: with one it prints, without one
    // it writes m_fileName. Deliver must be called only after Choose has returned true.
    if (PrintIt) {
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // A given chooser takes the place of the print dialog, and its answer is the result.
        if (chooser)
            return chooser(*m_printer, owner);
        QPrintDialog dialog(m_printer.get(), owner);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
        return dialog.exec() == QDialog::Accepted;
    }
    QFileDialog dialog(owner, QStringLiteral("Spara PDF-fil"), QStringLiteral("Norvika.pdf"), QStringLiteral("PDF-Filer (*.pdf)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(QStringLiteral("Norvika.pdf"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    m_fileName = dialog.selectedFiles().constFirst();
    return true;
}

void TPrnTarget::Deliver(const QByteArray& pdf)
{
    if (m_printer) {
        shared::PrintPdf(pdf, *m_printer);
        return;
    }
    QSaveFile out(m_fileName);
    // The order matters: each step runs only if the one before succeeded, and QSaveFile replaces
    // the target only on commit. An existing file therefore survives a failed or short write.
    if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size() || !out.commit())
        throw EmyException(QStringLiteral("Kunde inte spara pdf-filen \"%1\": %2").arg(m_fileName, out.errorString()));
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_fileName));
}

// False means that the user cancelled, and Pdf is then empty. True with an empty Pdf means that
// none of the numbers had a picture. A page that cannot be read throws.
bool TvbnData::BuildPrnData(const QStringList& NrLista, bool WithHeader, QByteArray& Pdf, QWidget* owner)
{
    Pdf.clear();
    TWaitForm wait(owner);
    wait.SetMeddelande(QStringLiteral("Sammanställer fakturabilder"));
    wait.bAvbryt->show();
    wait.SetMax(static_cast<int>(NrLista.size()));
    wait.show();

    TPrnAssembly assembly;
    CloseAfter closer{cdsPrnData};
    for (const QString& nrText : NrLista) {
        wait.StepIt();
        // Checked once per invoice, so a cancel takes effect between invoices, not in the middle
        // of one.
        if (wait.Avbryt)
            return false;
        bool isNumber = false;
        const int nr = nrText.trimmed().toInt(&isNumber);
        // Entries that are not whole numbers are passed over without a message, though they have
        // already moved the progress on.
        if (!isNumber)
            continue;
        cdsPrnData.Close();
        cdsPrnData.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(nr);
        cdsPrnData.Open();
        assembly.AddInvoice(cdsPrnData, nr, WithHeader);
    }
    wait.hide();
    Pdf = assembly.Result(kCreator);
    return true;
}

void TvbnData::SkapaPrnData(const QStringList& NrLista, bool PrintIt, bool WithHeader)
{
    QWidget* owner = QApplication::activeWindow();
    TPrnTarget target;
    // The target is chosen first, so that nobody waits for the pages to be assembled only to
    // cancel the dialog afterwards.
    if (!target.Choose(PrintIt, owner, ChoosePrinter))
        return;
    QByteArray pdf;
    if (!BuildPrnData(NrLista, WithHeader, pdf, owner))
        return;
    // Asked before Deliver, so that no empty file is written and no empty job is sent to the
    // printer.
    if (pdf.isEmpty()) {
        shared::MessageDlg(QStringLiteral("De valda fakturorna har inga bilder."), shared::mtInformation, {shared::mbOK}, 0);
        return;
    }
    target.Deliver(pdf);
}

} // namespace norvika::data
