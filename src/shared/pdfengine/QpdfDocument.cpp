#include "QpdfDocument.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <new>
#include <vector>

namespace pdfengine {

namespace {

constexpr double kA4Width = 595;
constexpr double kA4Height = 842;

// qpdf reads lazily, so damage can surface in any call, not only on loading.
int errorCodeFor(const std::exception& exception)
{
    const auto* e = dynamic_cast<const QPDFExc*>(&exception);
    if (!e)
        return ErrDamaged;
    switch (e->getErrorCode()) {
    case qpdf_e_password:
        return ErrEncrypted;
    case qpdf_e_system:
        return ErrCannotOpen;
    case qpdf_e_damaged_pdf:
    case qpdf_e_pages:
    case qpdf_e_object:
        return ErrDamaged;
    default:
        return ErrUnknown;
    }
}

// Runs work whose library failures surface as exceptions; none leaves the module.
template <typename Work> Status guarded(Work&& work)
{
    try {
        work();
        return {};
    } catch (const std::exception& e) {
        return Status::failed(errorCodeFor(e), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return Status::failed(ErrUnknown, QStringLiteral("unknown failure"));
    }
}

// Halves to the even neighbour, as the A4 test wants.
long roundEven(double value) { return std::lrint(value); }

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
bool layOutOnA4(QPDF& pdf)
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

// Lays page i of overlay over page i of target: the overlay page becomes a form drawn after the
// page's own content, which is wrapped in save/restore so its state cannot leak into it.
void overlayPages(QPDF& target, QPDF& overlay)
{
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(target).getAllPages();
    std::vector<QPDFPageObjectHelper> overlays = QPDFPageDocumentHelper(overlay).getAllPages();
    for (size_t i = 0; i < pages.size() && i < overlays.size(); ++i) {
        QPDFPageObjectHelper& page = pages[i];
        QPDFObjectHandle form = target.copyForeignObject(overlays[i].getFormXObjectForPage());
        QPDFObjectHandle resources = page.getAttribute("/Resources", true);
        if (!resources.isDictionary()) {
            resources = QPDFObjectHandle::newDictionary();
            page.getObjectHandle().replaceKey("/Resources", resources);
        }
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (!xobjects.isDictionary()) {
            xobjects = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
        }
        int suffix = 0;
        const std::string name = resources.getUniqueResourceName("/NvStamp", suffix);
        xobjects.replaceKey(name, form);
        const std::string place =
            page.placeFormXObject(form, name, page.getMediaBox().getArrayAsRectangle(), true, true, true);
        page.addPageContents(target.newStream("q\n"), true);
        page.addPageContents(target.newStream("\nQ\n" + place), false);
    }
}

QByteArray writeToMemory(QPDF& pdf)
{
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

// A document and the bytes it was parsed from: qpdf reads lazily from that memory, and pages
// copied into other documents keep reading from it until those are written.
struct Source {
    QByteArray bytes;
    QPDF pdf;
};

class QpdfDocument final : public PdfDocument {
public:
    QpdfDocument()
        : m_source(std::make_shared<Source>())
    {
        m_source->pdf.setSuppressWarnings(true);
        m_source->pdf.emptyPDF();
    }

    Status load(const QByteArray& bytes, const QString& description) override
    {
        auto source = std::make_shared<Source>();
        const Status status = guarded([&] {
            source->bytes = bytes;
            source->pdf.setSuppressWarnings(true);
            source->pdf.processMemoryFile(description.toStdString().c_str(), source->bytes.constData(),
                                          size_t(source->bytes.size()), "");
            // Damage in the page tree shows up only when the pages are read; fail on opening then.
            source->pdf.getAllPages();
        });
        if (!status)
            return status;
        m_source = std::move(source);
        m_foreign.clear();
        m_changed = false;
        return status;
    }

    Status pageCount(int& count) const override
    {
        return guarded([&] { count = int(m_source->pdf.getAllPages().size()); });
    }

    Status convertToA4(bool& changed) override
    {
        changed = true;
        const Status status = guarded([&] { changed = layOutOnA4(m_source->pdf); });
        m_changed = m_changed || changed;
        return status;
    }

    Status combineContent() override
    {
        m_changed = true;
        return guarded([&] {
            for (auto& page : QPDFPageDocumentHelper(m_source->pdf).getAllPages())
                balanceContent(m_source->pdf, page);
        });
    }

    Status append(PdfDocument& other) override
    {
        m_changed = true;
        // Every document comes from this module's newDocument.
        auto& source = static_cast<QpdfDocument&>(other);
        const bool self = &source == this;
        const Status status = guarded([&] {
            QPDFPageDocumentHelper target(m_source->pdf);
            for (auto& page : QPDFPageDocumentHelper(source.m_source->pdf).getAllPages())
                target.addPage(self ? page.shallowCopyPage() : page, false);
        });
        if (!status || self)
            return status;
        // Stream data of the appended pages is read from the source when this document is written.
        m_foreign.push_back(source.m_source);
        m_foreign.insert(m_foreign.end(), source.m_foreign.begin(), source.m_foreign.end());
        return status;
    }

    Status overlay(const QByteArray& overlayPdf) override
    {
        m_changed = true;
        auto overlay = std::make_shared<Source>();
        const Status status = guarded([&] {
            overlay->bytes = overlayPdf;
            overlay->pdf.setSuppressWarnings(true);
            overlay->pdf.processMemoryFile("overlay", overlay->bytes.constData(), size_t(overlay->bytes.size()));
            overlayPages(m_source->pdf, overlay->pdf);
        });
        // The copied forms read their streams from the overlay until this document is written.
        m_foreign.push_back(std::move(overlay));
        return status;
    }

    Status mediaBoxSizes(QList<QSizeF>& sizes) const override
    {
        sizes.clear();
        return guarded([&] {
            for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(m_source->pdf).getAllPages()) {
                const QPDFObjectHandle::Rectangle box = page.getMediaBox().getArrayAsRectangle();
                sizes << QSizeF(box.urx - box.llx, box.ury - box.lly);
            }
        });
    }

    Status setInfo(const QByteArray& key, const QString& value) override
    {
        m_changed = true;
        return guarded([&] {
            QPDF& pdf = m_source->pdf;
            QPDFObjectHandle trailer = pdf.getTrailer();
            QPDFObjectHandle info = trailer.getKey("/Info");
            if (!info.isDictionary()) {
                info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
                trailer.replaceKey("/Info", info);
            }
            info.replaceKey(key.toStdString(), QPDFObjectHandle::newUnicodeString(value.toStdString()));
        });
    }

    Status save(QByteArray& bytes) const override
    {
        if (!m_changed) {
            bytes = m_source->bytes;
            return {};
        }
        return guarded([&] { bytes = writeToMemory(m_source->pdf); });
    }

private:
    std::shared_ptr<Source> m_source;
    std::vector<std::shared_ptr<Source>> m_foreign;  // documents whose pages or forms were copied in
    bool m_changed = true;                           // an empty document has no bytes of its own
};

} // namespace

std::unique_ptr<PdfDocument> newQpdfDocument()
{
    try {
        return std::make_unique<QpdfDocument>();
    } catch (...) {
        return nullptr;
    }
}

QString qpdfLibraryVersion()
{
    return QString::fromStdString(QPDF::QPDFVersion());
}

} // namespace pdfengine
