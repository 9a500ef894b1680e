/*
 * Wraps the PDF engine's document in TvbPdf: loading, conversion to A4, appending, saving and
 * rendering pages to pictures. Opening loads the data, converts it and then reads the page count.
 * Rendering works on a snapshot, a renderer opened on the saved bytes of the document, which is
 * kept until a change marks it stale. Errors travel in two ways: engine statuses go through Check,
 * while the Kit methods return 0 or 1 and leave details in FLastErrorCode or FLastRenderError for
 * CheckResult to throw. RenderPdfMiniatures uses the class to make small JPEG pictures of all the
 * pages.
 */
#include "PdfUnit.h"
#include "PagePng.h"

#include "PdfEngineAccess.h"
#include "log/DiagnosticLog.h"
#include "vbFunc.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

#include <cmath>

namespace shared {

namespace {

// Error codes of the document layer; the texts the user sees are keyed on them. The engine
// reports the others (pdfengine::ErrorCode).
constexpr int kErrCannotOpen = pdfengine::ErrCannotOpen;
constexpr int kErrDamaged = pdfengine::ErrDamaged;
// These two are set in this unit itself, for a missing file and a page number out of range;
// kitErrorText holds their texts.
constexpr int kErrNotFound = 411;
constexpr int kErrNoSuchPage = 413;

// Puts the code in front of its text, for example "Pdf fel: 411 - Kan inte hitta filen". An
// unlisted code keeps its number and gets a general text.
QString kitErrorText(int code)
{
    QString text;
    switch (code) {
    case 101: text = QStringLiteral("The Strength parameter passed to the Encrypt function was invalid"); break;
    case 102: text = QStringLiteral("The Permissions parameter passed to the Encrypt function was invalid. Use the EncodePermissions function to construct a value for this parameter"); break;
    case 103: text = QStringLiteral("The Encrypt function was used on a document that was already encrypted"); break;
    case 104: text = QStringLiteral("The Encrypt function failed for an unknown reason"); break;
    case 201: text = QStringLiteral("The SetInformation function failed because the document is encrypted"); break;
    case 202: text = QStringLiteral("The Key parameter passed to the SetInformation function was out of range"); break;
    case 301: text = QStringLiteral("An invalid combination of barcode and option was sent to the DrawBarcode function"); break;
    case 302: text = QStringLiteral("Non-numeric characters were sent to DrawBarcode using EAN-13"); break;
    case 303: text = QStringLiteral("The EAN-13 barcode has an invalid checksum character"); break;
    case 401: text = QStringLiteral("Kunde inte öppna filen"); break;
    case 402: text = QStringLiteral("Filen finns redan och kan inte skrivas över"); break;
    case 403: text = QStringLiteral("Kan inte öppna filen"); break;
    case 404: text = QStringLiteral("Felaktigt lösenord"); break;
    case 405: text = QStringLiteral("Dokumentet är krypterat"); break;
    case 406: text = QStringLiteral("Document is already encrypted"); break;
    case 407: text = QStringLiteral("Invalid encryption strength"); break;
    case 408: text = QStringLiteral("Felaktig behörighet"); break;
    case 409: text = QStringLiteral("Felaktig struktur i filen eller filen är skadad"); break;
    case 410: text = QStringLiteral("En av filerna är krypterad"); break;
    case 411: text = QStringLiteral("Kan inte hitta filen"); break;
    case 412: text = QStringLiteral("Invalid page range list"); break;
    case 413: text = QStringLiteral("Sidan finns inte i dokumentet"); break;
    case 501: text = QStringLiteral("Den angivna filhanterararen är ogiltig"); break;
    default: text = QStringLiteral("Okänt Pdf-fel"); break;
    }
    return QStringLiteral("Pdf fel: %1 - %2").arg(code).arg(text);
}

// The failure of a call that reports 0 for failure and an error code beside it.
[[noreturn]] void raiseKitFailure(int code)
{
    // The number in brackets is the failed call's result, 0 at all times; the error code follows
    // in the inner text: "PDF-fel (0): Pdf fel: 413 - Sidan finns inte i dokumentet".
    throw EmyException(QStringLiteral("PDF-fel (%1): %2").arg(0).arg(kitErrorText(code)));
}

// Halves to the even neighbour, as the bitmap sizes want.
long roundEven(double value) { return std::lrint(value); }

// Gives the format name QImageWriter expects, or null for an unlisted type, which RenderAPage
// reports as unsupported. Both TIFF types share one name.
const char* writerFormat(TvbPdfBitMapType type)
{
    switch (type) {
    case vbpbmtBMP:
        return "BMP";
    case vbpbmtJPEG:
        return "JPEG";
    case vbpbmtPNG:
        return "PNG";
    case vbpbmtGIF:
        return "GIF";
    case vbpbmtTIFFLZW:
    case vbpbmtTIFFG4:
        return "TIFF";
    default:
        return nullptr;
    }
}

// Returns the picture's bytes, or an empty array on failure, which callers must test for. PNG goes
// to the fast encoder first; when that returns empty, because it does not take the picture, Qt's
// writer does the work.
QByteArray encodeImage(const QImage& image, const char* format)
{
    if (qstricmp(format, "PNG") == 0) {
        QByteArray png = encodePagePng(image);
        if (!png.isEmpty())
            return png;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        return {};
    return bytes;
}

} // namespace

TvbPdf::TvbPdf(QObject* owner)
    : QObject(owner)
    , FDocument(pdfEngine().newDocument())
{
    if (!FDocument)
        throw EmyException(QStringLiteral("PDF-motorn kunde inte skapa ett dokument."));
    // The program's directory is known only once an application object exists. Without one
    // FRootPath is empty and the renderer path becomes relative.
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    FRootPath = dir.isEmpty() ? QString() : dir + u'/';
    FRenderDllPath = FRootPath + QStringLiteral("PDFium32.dll");
}

TvbPdf::~TvbPdf() = default;

// Hands out the document for direct changes and marks the snapshot stale beforehand, as it cannot
// see what the caller does. A reference kept across a rendering does not mark later changes, so
// fetch it anew for them.
pdfengine::PdfDocument& TvbPdf::EngineDocument()
{
    MarkChanged();
    return *FDocument;
}

// Costs almost nothing: the snapshot is rebuilt at the next rendering, so several changes in a row
// lead to one rebuild.
void TvbPdf::MarkChanged()
{
    FRenderStale = true;
}

// For engine calls that return a Status. The engine's own message goes to the log, while the user
// gets the text belonging to the code.
void TvbPdf::Check(const pdfengine::Status& AStatus)
{
    if (AStatus)
        return;
    diag::warning(QStringLiteral("PDF: ") + AStatus.message);
    raiseKitFailure(AStatus.code);
}

// Asks the engine each time, so it follows changes to the document, unlike FPageCount, which
// GetProperties stores.
int TvbPdf::DocumentPageCount() const
{
    int count = 0;
    Check(FDocument->pageCount(count));
    return count;
}

// Does not throw on an engine error but returns 0 with FLastErrorCode set, for CheckResult. On
// success the old snapshot is released at once, since it shows the previous document.
int TvbPdf::KitLoad(const QByteArray& data, const QString& description)
{
    const pdfengine::Status status = FDocument->load(data, description);
    if (!status) {
        diag::warning(QStringLiteral("PDF kunde inte läsas: ") + status.message);
        FLastErrorCode = status.code;
        return 0;
    }
    FRenderDoc.reset();
    FRenderStale = true;
    return 1;
}

// CheckResult(0) throws, so neither failure branch runs on into the reading below. The error code
// must be set before it, because the exception's text is made from it.
void TvbPdf::OpenFile(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.exists()) {
        FLastErrorCode = kErrNotFound;
        CheckResult(0);
    }
    if (!file.open(QIODevice::ReadOnly)) {
        FLastErrorCode = kErrCannotOpen;
        CheckResult(0);
    }
    const QByteArray data = file.readAll();
    file.close();
    // Conversion has to follow a successful load, and the page count is read last so that it
    // describes the converted document.
    CheckResult(KitLoad(data, QFileInfo(AFileName).fileName()));
    ConvertToA4();
    GetProperties();
}

void TvbPdf::OpenStream(const QByteArray& AStream)
{
    CheckResult(KitLoad(AStream, QStringLiteral("ström")));
    ConvertToA4();
    GetProperties();
}

void TvbPdf::GetProperties()
{
    FPageCount = DocumentPageCount();
}

void TvbPdf::ConvertToA4()
{
    // Starts as true so that the snapshot counts as outdated if the engine fails without setting
    // it. MarkChanged also comes before Check, which may throw after some pages have been
    // converted.
    bool changed = true;
    const pdfengine::Status status = FDocument->convertToA4(changed);
    if (changed)
        MarkChanged();
    Check(status);
}

void TvbPdf::CombineContentAllPages()
{
    // Marked before the call, so a failure halfway cannot leave an old snapshot in use.
    MarkChanged();
    Check(FDocument->combineContent());
}

void TvbPdf::AppendDocument(TvbPdf& ASource)
{
    MarkChanged();
    // The engine keeps the source's data for as long as this document needs it.
    Check(FDocument->append(*ASource.FDocument));
}

void TvbPdf::SaveToStream(QByteArray& AStream)
{
    Check(FDocument->save(AStream));
}

void TvbPdf::SaveToFile(const QString& AFileName)
{
    QByteArray bytes;
    SaveToStream(bytes);
    // QSaveFile writes to a temporary file and replaces the target at commit. If opening, writing
    // or committing fails, an existing file keeps its contents.
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EmyException(QStringLiteral("Kunde inte spara pdf-filen \"%1\": %2").arg(AFileName, file.errorString()));
}

bool TvbPdf::LoadExternalRender()
{
    diag::enterMethod(QStringLiteral("LoadExternalRender"));
    if (!LoadPDFIum)
        return false;
    if (PdfiumLoaded)
        return true;
    // The external renderer is a Windows library. This build renders with poppler only, so a
    // renderer file beside the program cannot be taken into use and poppler goes on rendering.
    PdfiumLoaded = false;
    diag::value(QStringLiteral("RenderDLLPath"), FRenderDllPath);
    diag::value(QStringLiteral("Renderer"), QStringLiteral("Splash"));
    return PdfiumLoaded;
}

// Null with FLastErrorCode set when the document cannot be written or the snapshot not drawn.
pdfengine::Renderer* TvbPdf::RenderDocument()
{
    // Rendering page after page reuses one snapshot. The stale flag is cleared only when the new
    // renderer is open, so a failed attempt is made again next time. The returned pointer belongs
    // to FRenderDoc and is valid until the snapshot is replaced.
    if (FRenderStale || !FRenderDoc) {
        FRenderDoc.reset();
        QByteArray bytes;
        const pdfengine::Status saved = FDocument->save(bytes);
        if (!saved) {
            FLastErrorCode = saved.code;
            return nullptr;
        }
        FRenderDoc = pdfEngine().openRenderer(bytes);
        if (!FRenderDoc) {
            FLastErrorCode = kErrDamaged;
            return nullptr;
        }
        FRenderStale = false;
    }
    return FRenderDoc.get();
}

// Page numbers count from 1 here, while the renderer counts from 0. The check uses the document's
// current count.
int TvbPdf::KitSelectPage(int APageNo)
{
    if (APageNo < 1 || APageNo > DocumentPageCount()) {
        FLastErrorCode = kErrNoSuchPage;
        return 0;
    }
    return 1;
}

// Fails in two ways: 0 with FLastErrorCode for a missing page or an unusable document, and 1 with
// FLastRenderError when the picture cannot be made. Pass the result to CheckResult before using
// the image, since a return of 1 alone does not mean there is one.
int TvbPdf::KitRenderPage(int APageNo, double dpi, QImage& image)
{
    // An old message left here would make CheckResult throw for a rendering that went well.
    FLastRenderError.clear();
    if (!KitSelectPage(APageNo))
        return 0;
    pdfengine::Renderer* doc = RenderDocument();
    if (!doc)
        return 0;
    std::unique_ptr<pdfengine::RenderPage> page = doc->page(APageNo - 1);
    if (!page) {
        FLastErrorCode = kErrNoSuchPage;
        return 0;
    }
    // The natural size at the resolution, rounded as the page-size rules are; the renderer is
    // asked for exactly that area so the size never depends on its own rounding.
    const QSizeF points = page->sizeInPoints();
    // A point is 1/72 inch: a page of 595 x 842 points at 200 dpi gives 1653 x 2339 pixels. A
    // resolution of 0 or less gives size 0, which the next test refuses.
    const long w = dpi > 0 ? roundEven(points.width() / 72.0 * dpi) : 0;
    const long h = dpi > 0 ? roundEven(points.height() / 72.0 * dpi) : 0;
    // The upper limit keeps a huge page or resolution from demanding an enormous picture.
    if (w <= 0 || h <= 0 || w > 30000 || h > 30000) {
        FLastRenderError = QStringLiteral("Ogiltig bildstorlek %1 x %2 bildpunkter vid %3 dpi").arg(w).arg(h).arg(dpi);
        return 1;
    }
    image = page->render(dpi, QRect(0, 0, int(w), int(h)));
    if (image.isNull())
        FLastRenderError = QStringLiteral("Sidan %1 kunde inte ritas").arg(APageNo);
    return 1;
}

// Renders a page at FDPI in the format chosen by FBitMapType. Page numbers of 0 or less mean the
// first page; one beyond the end is an error.
void TvbPdf::RenderAPage(int APageNo, QByteArray& AStream)
{
    if (DocumentPageCount() == 0)
        throw EmyException(QStringLiteral("PDF-Unit: Finns inga sidor i pdf-dokumentet"));
    if (APageNo <= 0)
        APageNo = 1;
    FLastPageNoRendered = APageNo;
    // Cleared first, so the caller does not keep an earlier picture if an exception follows.
    AStream.clear();
    LoadExternalRender();
    QImage image;
    CheckResult(KitRenderPage(APageNo, FDPI, image));
    const char* format = writerFormat(FBitMapType);
    // Qt lists its formats in lower case, and which ones exist depends on the installed image
    // plugins, so a known name may still be unavailable.
    if (!format || !QImageWriter::supportedImageFormats().contains(QByteArray(format).toLower())) {
        FLastRenderError = QStringLiteral("Bildformatet %1 stöds inte").arg(int(FBitMapType));
        // The 1 does not mean success here: CheckResult throws because FLastRenderError has just
        // been set. The same pattern is used for the other picture errors.
        CheckResult(1);
    }
    AStream = encodeImage(image, format);
    if (AStream.isEmpty()) {
        FLastRenderError = QStringLiteral("Bilden kunde inte skrivas");
        CheckResult(1);
    }
}

// Renders a page at FDPI, scales it and gives PNG. With -1 for one side that side follows from the
// proportions; two given sides are used as they are, even if that distorts the picture. With -1
// for both, FMaxSize applies if it is above 0, and it only shrinks.
void TvbPdf::RenderByDC(int APageNo, int Width, int Height, QByteArray& AStream)
{
    CheckResult(KitSelectPage(APageNo));
    LoadExternalRender();
    QImage image;
    CheckResult(KitRenderPage(APageNo, FDPI, image));

    if (Width != -1 || Height != -1) {
        // Example: a picture of 1653 x 2339 and a Height of 200 give 1653 * 200 / 2339 = 141.3, so
        // a width of 141.
        if (Width == -1)
            Width = int(roundEven(double(image.width()) * Height / image.height()));
        else if (Height == -1)
            Height = int(roundEven(double(image.height()) * Width / image.width()));
        // Catches sizes given as 0 or negative as well as a computed side that rounds to 0 on a
        // very narrow page.
        if (Width <= 0 || Height <= 0) {
            FLastRenderError = QStringLiteral("Ogiltig bildstorlek %1 x %2").arg(Width).arg(Height);
            CheckResult(1);
        }
        image = image.scaled(Width, Height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else if (FMaxSize > 0 && image.height() > FMaxSize) {
        image = image.scaledToHeight(FMaxSize, Qt::SmoothTransformation);
    } else if (FMaxSize > 0 && image.width() > FMaxSize) {
        image = image.scaledToWidth(FMaxSize, Qt::SmoothTransformation);
    }

    AStream = encodeImage(image, "PNG");
    if (AStream.isEmpty()) {
        FLastRenderError = QStringLiteral("Bilden kunde inte skrivas");
        CheckResult(1);
    }
}

// Asking for the version opens the engine if nothing has done so yet, and can therefore throw.
QString TvbPdf::QpdfVersion()
{
    return pdfEngine().qpdfVersion();
}

QString TvbPdf::PopplerVersion()
{
    return pdfEngine().popplerVersion();
}

QString TvbPdf::Version() const
{
    const QString library = QStringLiteral("qpdf %1, poppler %2").arg(QpdfVersion(), PopplerVersion());
    if (QFileInfo::exists(FRenderDllPath))
        return QStringLiteral("%1 (%2)").arg(library, QStringLiteral("PDFium32.dll"));
    return QStringLiteral("%1 (Splash)").arg(library);
}

// Turns both error channels of the Kit methods into exceptions, and returns the result unchanged
// when neither reports anything.
int TvbPdf::CheckResult(int AResult)
{
    if (AResult == 0)
        raiseKitFailure(FLastErrorCode);
    if (!IsBlank(FLastRenderError)) {
        // The message is copied and cleared before the throw, so it is reported once and does not
        // make the next successful call fail.
        const QString error = FLastRenderError;
        FLastRenderError.clear();
        throw EmyException(QStringLiteral("PDF-fel: Kunde inte konverera Pdf till bild!\r\n") + error);
    }
    return AResult;
}

// Gives one JPEG per page in page order. An exception on any page abandons the whole list.
QList<QByteArray> RenderPdfMiniatures(const QByteArray& pdf, int height)
{
    // The resolution must be set before the first rendering. A height of 200 gives 20 dpi, at
    // which an A4 page is 234 pixels high and is scaled down to 200. Below a height of 100 the
    // resolution stays at 10 dpi.
    TvbPdf document;
    // An A4 page is about 11.7 inches high: render a little larger than asked, then scale down.
    document.setDPI(qMax(10, height / 10));
    document.OpenStream(pdf);
    QList<QByteArray> pages;
    for (int page = 1; page <= document.PageCount(); ++page) {
        QByteArray png;
        document.RenderByDC(page, -1, height, png);
        QImage image;
        image.loadFromData(png, "PNG");
        // RGB32 has no transparency, which suits JPEG. If the writer fails, an empty entry is
        // added, so positions in the list still match the pages.
        pages.append(encodeImage(image.convertToFormat(QImage::Format_RGB32), "JPEG"));
    }
    return pages;
}

} // namespace shared
