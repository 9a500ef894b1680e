#include "PdfUnit.h"

#include "log/DiagnosticLog.h"
#include "vbFunc.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

#include <poppler-qt6.h>
#include <poppler-version.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <mutex>

namespace shared {

namespace {

constexpr double kA4Width = 595;
constexpr double kA4Height = 842;

// Error codes of the document layer; the texts the user sees are keyed on them.
constexpr int kErrCannotOpen = 401;
constexpr int kErrEncrypted = 405;
constexpr int kErrDamaged = 409;
constexpr int kErrNotFound = 411;
constexpr int kErrNoSuchPage = 413;
constexpr int kErrUnknown = 0;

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
    throw EmyException(QStringLiteral("PDF-fel (%1): %2").arg(0).arg(kitErrorText(code)));
}

// qpdf reads lazily, so damage can surface in any later call, not only on loading.
int errorCodeFor(const std::exception& e);

template <typename Work> void guardedKitWork(Work&& work)
{
    int code = kErrUnknown;
    try {
        work();
        return;
    } catch (const std::exception& e) {
        diag::warning(QStringLiteral("PDF: ") + QString::fromLocal8Bit(e.what()));
        code = errorCodeFor(e);
    }
    raiseKitFailure(code);
}

// Halves to the even neighbour, as the A4 test and the bitmap sizes want.
long roundEven(double value) { return std::lrint(value); }

int errorCodeFor(const std::exception& exception)
{
    const auto* e = dynamic_cast<const QPDFExc*>(&exception);
    if (!e)
        return kErrDamaged;
    switch (e->getErrorCode()) {
    case qpdf_e_password:
        return kErrEncrypted;
    case qpdf_e_system:
        return kErrCannotOpen;
    case qpdf_e_damaged_pdf:
    case qpdf_e_pages:
    case qpdf_e_object:
        return kErrDamaged;
    default:
        return kErrUnknown;
    }
}

int normalisedRotation(QPDFPageObjectHelper& page)
{
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    int r = rotate.isInteger() ? rotate.getIntValueAsInt() : 0;
    r %= 360;
    if (r < 0)
        r += 360;
    // Only multiples of 90 are meaningful; anything else is treated as no rotation, as readers do.
    return r % 90 == 0 ? r : 0;
}

// The visible area of a page: its crop box, else its media box, as the renderer shows it.
QPDFObjectHandle::Rectangle visibleBox(QPDFPageObjectHelper& page)
{
    QPDFObjectHandle box = page.getCropBox(false, false);
    if (!box.isRectangle())
        box = page.getMediaBox(false);
    if (!box.isRectangle())
        return {0, 0, kA4Width, kA4Height};
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
}

struct UprightSize {
    double width;
    double height;
};

UprightSize uprightSize(QPDFPageObjectHelper& page)
{
    const QPDFObjectHandle::Rectangle box = visibleBox(page);
    const double w = box.urx - box.llx;
    const double h = box.ury - box.lly;
    const int r = normalisedRotation(page);
    return (r == 0 || r == 180) ? UprightSize{w, h} : UprightSize{h, w};
}

bool isA4Upright(QPDFPageObjectHelper& page)
{
    const UprightSize s = uprightSize(page);
    return roundEven(s.width) == kA4Width && roundEven(s.height) == kA4Height;
}

// x' = a*x + c*y + e, y' = b*x + d*y + f
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    // This transformation followed by next.
    Matrix then(const Matrix& n) const
    {
        return {a * n.a + b * n.c,       a * n.b + b * n.d,       c * n.a + d * n.c,
                c * n.b + d * n.d,       e * n.a + f * n.c + n.e, e * n.b + f * n.d + n.f};
    }
};

std::string number(double v)
{
    // Content streams want plain decimals; %g could produce an exponent.
    return QString::number(v, 'f', 4).toStdString();
}

// Replaces the page by an A4 page (portrait or landscape after its upright shape) that draws
// the old page's visible area upright: scaled down on each side on its own where it is larger
// than A4, centred at its own size where it is smaller.
void redrawOnA4(QPDF& pdf, QPDFPageDocumentHelper& pages, QPDFPageObjectHelper page)
{
    const QPDFObjectHandle::Rectangle box = visibleBox(page);
    const double bw = box.urx - box.llx;
    const double bh = box.ury - box.lly;
    const int rotation = normalisedRotation(page);
    const UprightSize upright = uprightSize(page);
    const bool landscape = upright.width > upright.height;
    const double pageW = landscape ? kA4Height : kA4Width;
    const double pageH = landscape ? kA4Width : kA4Height;

    double w = upright.width;
    double h = upright.height;
    if (pageW < w)
        w = pageW;
    if (pageH < h)
        h = pageH;
    const double left = pageW > w ? (pageW - w) / 2 : 0;
    const double top = pageH > h ? (pageH - h) / 2 : 0;

    // The page as a form whose bounding box is the visible area; the page's rotation is turned
    // into the placement, so the copy stands upright without a /Rotate of its own.
    QPDFObjectHandle form = page.getFormXObjectForPage(false);
    form.getDict().replaceKey("/BBox", QPDFObjectHandle::newArray(box));

    Matrix toOrigin{1, 0, 0, 1, -box.llx, -box.lly};
    Matrix rotate;
    switch (rotation) {
    case 90:
        rotate = {0, -1, 1, 0, 0, bw};
        break;
    case 180:
        rotate = {-1, 0, 0, -1, bw, bh};
        break;
    case 270:
        rotate = {0, 1, -1, 0, bh, 0};
        break;
    default:
        break;
    }
    const double sx = upright.width > 0 ? w / upright.width : 1;
    const double sy = upright.height > 0 ? h / upright.height : 1;
    // Positions measured from the top edge, so the bottom of the drawing sits at pageH - top - h.
    Matrix place{sx, 0, 0, sy, left, pageH - top - h};
    const Matrix m = toOrigin.then(rotate).then(place);

    const std::string content = "q " + number(m.a) + " " + number(m.b) + " " + number(m.c) + " " +
                                number(m.d) + " " + number(m.e) + " " + number(m.f) + " cm /Fx0 Do Q\n";

    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Fx0", form);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);

    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    dict.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, pageW, pageH)));
    dict.replaceKey("/Resources", resources);
    dict.replaceKey("/Contents", pdf.newStream(content));
    pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(dict)), false);
    pages.removePage(page);
}

// True when the document was changed.
bool convertToA4(QPDF& pdf)
{
    QPDFPageDocumentHelper pages(pdf);
    std::vector<QPDFPageObjectHelper> all = pages.getAllPages();
    bool allA4 = true;
    for (auto& page : all)
        allA4 = allA4 && isA4Upright(page);
    if (allA4)
        return false;
    // Rotation, boxes and resources may be inherited from the page tree; the copies need them on
    // the page itself.
    pages.pushInheritedAttributesToPage();
    // Stamps, notes and filled-in form fields are annotations, which a copy of the page content
    // would lose; they become part of the content first.
    QPDFAcroFormDocumentHelper(pdf).generateAppearancesIfNeeded();
    pages.flattenAnnotations();
    all = pages.getAllPages();
    for (auto& page : all)
        redrawOnA4(pdf, pages, page);
    return true;
}

class DepthCounter : public QPDFObjectHandle::ParserCallbacks {
public:
    void handleObject(QPDFObjectHandle obj) override
    {
        if (!obj.isOperator())
            return;
        const std::string op = obj.getOperatorValue();
        if (op == "q")
            ++depth;
        else if (op == "Q" && --depth < lowest)
            lowest = depth;
    }
    void handleEOF() override {}

    int depth = 0;
    int lowest = 0;
};

void balanceContent(QPDF& pdf, QPDFPageObjectHelper& page)
{
    page.coalesceContentStreams();
    DepthCounter counter;
    page.parseContents(&counter);
    const int missingSaves = -counter.lowest;
    const int missingRestores = counter.depth + missingSaves;
    if (missingSaves == 0 && missingRestores == 0)
        return;
    std::string before;
    for (int i = 0; i < missingSaves; ++i)
        before += "q\n";
    std::string after = "\n";
    for (int i = 0; i < missingRestores; ++i)
        after += "Q\n";
    if (!before.empty())
        page.addPageContents(pdf.newStream(before), true);
    if (missingRestores > 0)
        page.addPageContents(pdf.newStream(after), false);
    page.coalesceContentStreams();
}

QByteArray writeToMemory(QPDF& pdf)
{
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

void routePopplerMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Poppler::setDebugErrorFunction([](const QString& message, const QVariant&) { diag::message(QStringLiteral("poppler: ") + message); },
                                       QVariant());
    });
}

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

QByteArray encodeImage(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        return {};
    return bytes;
}

} // namespace

// The document and the bytes it was parsed from: qpdf reads lazily from that memory, and
// pages appended elsewhere keep reading from it until that document is written.
struct TvbPdf::Source {
    QByteArray bytes;
    QPDF pdf;
};

template <typename Work> void TvbPdf::Guarded(Work&& work)
{
    guardedKitWork(std::forward<Work>(work));
}

TvbPdf::TvbPdf(QObject* owner)
    : QObject(owner)
    , FSource(std::make_shared<Source>())
{
    FSource->pdf.setSuppressWarnings(true);
    FSource->pdf.emptyPDF();
    FChanged = true;
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    FRootPath = dir.isEmpty() ? QString() : dir + u'/';
    FRenderDllPath = FRootPath + QStringLiteral("PDFium32.dll");
    routePopplerMessages();
}

TvbPdf::~TvbPdf() = default;

QPDF& TvbPdf::pdfDok()
{
    MarkChanged();
    return FSource->pdf;
}

void TvbPdf::MarkChanged()
{
    FChanged = true;
    FRenderStale = true;
}

int TvbPdf::DocumentPageCount() const
{
    return int(FSource->pdf.getAllPages().size());
}

int TvbPdf::KitLoad(const QByteArray& data, const QString& description)
{
    auto source = std::make_shared<Source>();
    source->bytes = data;
    source->pdf.setSuppressWarnings(true);
    try {
        source->pdf.processMemoryFile(description.toStdString().c_str(), source->bytes.constData(),
                                      size_t(source->bytes.size()), "");
        // Damage in the page tree shows up only when the pages are read; fail on opening then.
        source->pdf.getAllPages();
    } catch (const std::exception& e) {
        diag::warning(QStringLiteral("PDF kunde inte läsas: ") + QString::fromLocal8Bit(e.what()));
        FLastErrorCode = errorCodeFor(e);
        return 0;
    }
    FSource = std::move(source);
    FForeign.clear();
    FRenderDoc.reset();
    FChanged = false;
    FRenderStale = true;
    return 1;
}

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
    bool changed = true;
    try {
        Guarded([&] { changed = convertToA4(FSource->pdf); });
    } catch (...) {
        MarkChanged();
        throw;
    }
    if (changed)
        MarkChanged();
}

void TvbPdf::ConvertToA4(QPDF& APdfDoc)
{
    guardedKitWork([&] { convertToA4(APdfDoc); });
}

void TvbPdf::CombineContentAllPages()
{
    MarkChanged();
    Guarded([&] {
        for (auto& page : QPDFPageDocumentHelper(FSource->pdf).getAllPages())
            balanceContent(FSource->pdf, page);
    });
}

void TvbPdf::AppendDocument(TvbPdf& ASource)
{
    MarkChanged();
    const bool self = &ASource == this;
    Guarded([&] {
        QPDFPageDocumentHelper target(FSource->pdf);
        for (auto& page : QPDFPageDocumentHelper(ASource.FSource->pdf).getAllPages())
            target.addPage(self ? page.shallowCopyPage() : page, false);
    });
    if (self)
        return;
    // Stream data of the appended pages is read from the source when this document is written.
    FForeign.push_back(ASource.FSource);
    FForeign.insert(FForeign.end(), ASource.FForeign.begin(), ASource.FForeign.end());
}

void TvbPdf::SaveToStream(QByteArray& AStream)
{
    if (!FChanged) {
        AStream = FSource->bytes;
        return;
    }
    Guarded([&] { AStream = writeToMemory(FSource->pdf); });
}

void TvbPdf::SaveToFile(const QString& AFileName)
{
    QByteArray bytes;
    SaveToStream(bytes);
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

Poppler::Document* TvbPdf::RenderDocument()
{
    if (FRenderStale || !FRenderDoc) {
        FRenderDoc.reset();
        const QByteArray bytes = FChanged ? writeToMemory(FSource->pdf) : FSource->bytes;
        FRenderDoc = Poppler::Document::loadFromData(bytes);
        if (!FRenderDoc || FRenderDoc->isLocked()) {
            FRenderDoc.reset();
            return nullptr;
        }
        FRenderDoc->setRenderHint(Poppler::Document::Antialiasing, true);
        FRenderDoc->setRenderHint(Poppler::Document::TextAntialiasing, true);
        FRenderStale = false;
    }
    return FRenderDoc.get();
}

int TvbPdf::KitSelectPage(int APageNo)
{
    if (APageNo < 1 || APageNo > DocumentPageCount()) {
        FLastErrorCode = kErrNoSuchPage;
        return 0;
    }
    return 1;
}

int TvbPdf::KitRenderPage(int APageNo, double dpi, QImage& image)
{
    FLastRenderError.clear();
    if (!KitSelectPage(APageNo))
        return 0;
    Poppler::Document* doc = nullptr;
    try {
        doc = RenderDocument();
    } catch (const std::exception& e) {
        FLastErrorCode = errorCodeFor(e);
        return 0;
    }
    if (!doc) {
        FLastErrorCode = kErrDamaged;
        return 0;
    }
    std::unique_ptr<Poppler::Page> page(doc->page(APageNo - 1));
    if (!page) {
        FLastErrorCode = kErrNoSuchPage;
        return 0;
    }
    // The natural size at the resolution, rounded as the page-size rules are; the renderer is
    // asked for exactly that area so the size never depends on its own rounding.
    const QSizeF points = page->pageSizeF();
    const long w = dpi > 0 ? roundEven(points.width() / 72.0 * dpi) : 0;
    const long h = dpi > 0 ? roundEven(points.height() / 72.0 * dpi) : 0;
    if (w <= 0 || h <= 0 || w > 30000 || h > 30000) {
        FLastRenderError = QStringLiteral("Ogiltig bildstorlek %1 x %2 bildpunkter vid %3 dpi").arg(w).arg(h).arg(dpi);
        return 1;
    }
    image = page->renderToImage(dpi, dpi, 0, 0, int(w), int(h));
    if (image.isNull())
        FLastRenderError = QStringLiteral("Sidan %1 kunde inte ritas").arg(APageNo);
    return 1;
}

void TvbPdf::RenderAPage(int APageNo, QByteArray& AStream)
{
    if (DocumentPageCount() == 0)
        throw EmyException(QStringLiteral("PDF-Unit: Finns inga sidor i pdf-dokumentet"));
    if (APageNo <= 0)
        APageNo = 1;
    FLastPageNoRendered = APageNo;
    AStream.clear();
    LoadExternalRender();
    QImage image;
    CheckResult(KitRenderPage(APageNo, FDPI, image));
    const char* format = writerFormat(FBitMapType);
    if (!format || !QImageWriter::supportedImageFormats().contains(QByteArray(format).toLower())) {
        FLastRenderError = QStringLiteral("Bildformatet %1 stöds inte").arg(int(FBitMapType));
        CheckResult(1);
    }
    AStream = encodeImage(image, format);
    if (AStream.isEmpty()) {
        FLastRenderError = QStringLiteral("Bilden kunde inte skrivas");
        CheckResult(1);
    }
}

void TvbPdf::RenderByDC(int APageNo, int Width, int Height, QByteArray& AStream)
{
    CheckResult(KitSelectPage(APageNo));
    LoadExternalRender();
    QImage image;
    CheckResult(KitRenderPage(APageNo, FDPI, image));

    if (Width != -1 || Height != -1) {
        if (Width == -1)
            Width = int(roundEven(double(image.width()) * Height / image.height()));
        else if (Height == -1)
            Height = int(roundEven(double(image.height()) * Width / image.width()));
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

QString TvbPdf::QpdfVersion()
{
    return QString::fromStdString(QPDF::QPDFVersion());
}

QString TvbPdf::PopplerVersion()
{
    return Poppler::Version::string();
}

QString TvbPdf::Version() const
{
    const QString library = QStringLiteral("qpdf %1, poppler %2").arg(QpdfVersion(), PopplerVersion());
    if (QFileInfo::exists(FRenderDllPath))
        return QStringLiteral("%1 (%2)").arg(library, QStringLiteral("PDFium32.dll"));
    return QStringLiteral("%1 (Splash)").arg(library);
}

int TvbPdf::CheckResult(int AResult)
{
    if (AResult == 0)
        raiseKitFailure(FLastErrorCode);
    if (!IsBlank(FLastRenderError)) {
        const QString error = FLastRenderError;
        FLastRenderError.clear();
        throw EmyException(QStringLiteral("PDF-fel: Kunde inte konverera Pdf till bild!\r\n") + error);
    }
    return AResult;
}

} // namespace shared
