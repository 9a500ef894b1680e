// The engine the module hands out: qpdf documents, poppler rendering, leptonica TIFF reading.

#include "PdfEngine.h"
#include "QpdfDocument.h"

#include <leptonica/allheaders.h>
#include <poppler-qt6.h>
#include <poppler-version.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace pdfengine {

namespace {

// Holds the poppler page but no share in its document, so the renderer must outlive the pages
// taken from it.
class PopplerPage final : public RenderPage {
public:
    explicit PopplerPage(std::unique_ptr<Poppler::Page> page)
        : m_page(std::move(page))
    {
    }

    QSizeF sizeInPoints() const override { return m_page->pageSizeF(); }

    QImage render(double dpi, const QRect& area) const override
    {
        try {
            // A null rectangle has width and height 0 and selects the whole page. Otherwise the
            // area counts pixels at the requested dpi: an inch from the left edge is x = 300 at
            // 300 dpi but x = 150 at 150 dpi.
            if (area.isNull())
                return m_page->renderToImage(dpi, dpi);
            return m_page->renderToImage(dpi, dpi, area.x(), area.y(), area.width(), area.height());
        } catch (...) {
            return {};
        }
    }

private:
    std::unique_ptr<Poppler::Page> m_page;
};

class PopplerRenderer final : public Renderer {
public:
    explicit PopplerRenderer(std::unique_ptr<Poppler::Document> document)
        : m_document(std::move(document))
    {
    }

    int pageCount() const override { return m_document->numPages(); }

    std::unique_ptr<RenderPage> page(int index) const override
    {
        try {
            // Poppler gives a null page for one it cannot read; that must be caught here, since
            // PopplerPage uses its pointer without testing it.
            std::unique_ptr<Poppler::Page> page(m_document->page(index));
            if (!page)
                return nullptr;
            return std::make_unique<PopplerPage>(std::move(page));
        } catch (...) {
            return nullptr;
        }
    }

private:
    std::unique_ptr<Poppler::Document> m_document;
};

// Fax machines and many scanners write one TIFF file per document, in compressions Qt cannot
// read on this platform; leptonica reads them all.
QList<QImage> tiffPages(const QByteArray& bytes)
{
    QList<QImage> pages;
    PIXA* pixa = pixaReadMemMultipageTiff(reinterpret_cast<const l_uint8*>(bytes.constData()), size_t(bytes.size()));
    if (!pixa)
        return pages;
    const int count = pixaGetCount(pixa);
    for (int i = 0; i < count; ++i) {
        // L_CLONE gives a counted handle to the pix, not a copy. It has to be destroyed in the
        // loop as well as through the pixa at the end, or the pixels stay allocated.
        PIX* pix = pixaGetPix(pixa, i, L_CLONE);
        // The conversion brings every depth and any colour map to 32-bit pixels, so the copy loop
        // needs to know one layout only. The result is a separate pix with its own pixDestroy.
        PIX* rgb = pix ? pixConvertTo32(pix) : nullptr;
        if (rgb) {
            const int w = pixGetWidth(rgb);
            const int h = pixGetHeight(rgb);
            const int wpl = pixGetWpl(rgb);
            const l_uint32* data = pixGetData(rgb);
            QImage page(w, h, QImage::Format_RGB32);
            for (int y = 0; y < h; ++y) {
                // Leptonica rows are counted in 32-bit words, so wpl is added to a word pointer;
                // Qt's row start comes from scanLine, because its stride is its own.
                const l_uint32* line = data + qsizetype(y) * wpl;
                auto* out = reinterpret_cast<QRgb*>(page.scanLine(y));
                for (int x = 0; x < w; ++x)
                    out[x] = qRgb(int(line[x] >> 24), int((line[x] >> 16) & 0xff), int((line[x] >> 8) & 0xff));
            }
            if (const int dpi = pixGetXRes(pix); dpi > 0) {
                page.setDotsPerMeterX(qRound(dpi / 0.0254));
                page.setDotsPerMeterY(qRound(dpi / 0.0254));
            }
            pages << page;
            pixDestroy(&rgb);
        }
        if (pix)
            pixDestroy(&pix);
    }
    pixaDestroy(&pixa);
    return pages;
}

// ---- pictures between Qt and leptonica ------------------------------------------------------

struct PixDeleter {
    // pixDestroy wants the address of a pointer, which it sets to null; the by-value parameter
    // supplies one. For a clone this only lowers the reference count.
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// Qt counts dots per metre, leptonica dots per inch: 11811 * 0.0254 = 299.9994, rounded to 300.
// Unless both axes are known, the pix is left without a resolution.
void copyResolution(const QImage& from, PIX* to)
{
    if (from.dotsPerMeterX() > 0 && from.dotsPerMeterY() > 0)
        pixSetResolution(to, qRound(from.dotsPerMeterX() * 0.0254), qRound(from.dotsPerMeterY() * 0.0254));
}

bool isGrey(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        return true;
    case QImage::Format_Indexed8:
        // An indexed picture is grey only if its whole palette is; a single coloured entry sends
        // it down the 32-bit path.
        return image.allGray();
    default:
        return false;
    }
}

// Grey pictures become 8-bit grey pixes (1-bit when the picture is black and white), all others
// 32-bit colour.
PixPtr pixFromImage(const QImage& source)
{
    if (source.isNull())
        return nullptr;
    const int w = source.width();
    const int h = source.height();
    if (isGrey(source)) {
        // The conversion looks pixels up in the colour table, so the bytes copied below are real
        // grey levels, even for a one-bit picture whose index 0 means white.
        const QImage grey = source.convertToFormat(QImage::Format_Grayscale8);
        PixPtr pix(pixCreate(w, h, 8));
        if (!pix)
            return nullptr;
        l_uint32* data = pixGetData(pix.get());
        const int wpl = pixGetWpl(pix.get());
        for (int y = 0; y < h; ++y) {
            const uchar* in = grey.constScanLine(y);
            l_uint32* line = data + qsizetype(y) * wpl;
            for (int x = 0; x < w; ++x)
                SET_DATA_BYTE(line, x, in[x]);
        }
        copyResolution(source, pix.get());
        // One-bit pictures take the detour over 8 bits and are then thresholded: grey 0 is below
        // 128 and becomes 1, leptonica's black, while 255 becomes 0. This settles the polarity
        // whatever the source palette was. If the step fails, the 8-bit pix is returned instead.
        if (source.depth() == 1) {
            PixPtr mono(pixConvertTo1(pix.get(), 128));
            if (mono) {
                copyResolution(source, mono.get());
                return mono;
            }
        }
        return pix;
    }
    const QImage rgb = source.convertToFormat(QImage::Format_RGB32);
    PixPtr pix(pixCreate(w, h, 32));
    if (!pix)
        return nullptr;
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        l_uint32* line = data + qsizetype(y) * wpl;
        // Leptonica keeps red in the top byte, then green, then blue, with the low byte left 0
        // here. Red 0x11, green 0x22, blue 0x33 becomes 0x11223300; the readers in this module
        // shift by 24, 16 and 8 to undo it.
        for (int x = 0; x < w; ++x)
            line[x] = (l_uint32(qRed(in[x])) << 24) | (l_uint32(qGreen(in[x])) << 16) | (l_uint32(qBlue(in[x])) << 8);
    }
    copyResolution(source, pix.get());
    return pix;
}

// A grey pix comes back as a grey picture, every other one as 32-bit colour.
QImage imageFromPix(PIX* pix)
{
    if (!pix)
        return {};
    QImage image;
    const int w = pixGetWidth(pix);
    const int h = pixGetHeight(pix);
    // With a colour map the 8-bit values are palette indices, not grey levels, so such a pix has
    // to go through pixConvertTo32. One-bit pixes take that way too.
    if (pixGetDepth(pix) == 8 && !pixGetColormap(pix)) {
        image = QImage(w, h, QImage::Format_Grayscale8);
        const l_uint32* data = pixGetData(pix);
        const int wpl = pixGetWpl(pix);
        for (int y = 0; y < h; ++y) {
            const l_uint32* line = data + qsizetype(y) * wpl;
            uchar* out = image.scanLine(y);
            for (int x = 0; x < w; ++x)
                out[x] = uchar(GET_DATA_BYTE(line, x));
        }
    } else {
        PixPtr rgb(pixConvertTo32(pix));
        if (!rgb)
            return {};
        image = QImage(w, h, QImage::Format_RGB32);
        const l_uint32* data = pixGetData(rgb.get());
        const int wpl = pixGetWpl(rgb.get());
        for (int y = 0; y < h; ++y) {
            const l_uint32* line = data + qsizetype(y) * wpl;
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                out[x] = qRgb(int(line[x] >> 24), int((line[x] >> 16) & 0xff), int((line[x] >> 8) & 0xff));
        }
    }
    // The resolution is read from the original pix: 300 / 0.0254 gives 11811 dots per metre. A
    // missing vertical value takes the horizontal one; with no horizontal value Qt's default
    // stays.
    if (const int dpi = pixGetXRes(pix); dpi > 0) {
        image.setDotsPerMeterX(qRound(dpi / 0.0254));
        image.setDotsPerMeterY(qRound(pixGetYRes(pix) > 0 ? pixGetYRes(pix) / 0.0254 : dpi / 0.0254));
    }
    return image;
}

bool skewOf(const QImage& page, double rangeDegrees, double stepDegrees, int reduction, double& angle)
{
    PixPtr pix = pixFromImage(page);
    if (!pix)
        return false;
    // The skew search works on one-bit pixes. A picture that is already one-bit is shared as a
    // clone; in others, grey levels below 130 count as ink.
    PixPtr mono(pixGetDepth(pix.get()) == 1 ? pixClone(pix.get()) : pixConvertTo1(pix.get(), 130));
    if (!mono)
        return false;
    // Leptonica accepts only these four reductions, so any other value falls back to 4. The finer
    // search may not be reduced more than the sweep, hence the minimum: 8 gives 8 and 2, while 1
    // gives 1 and 1.
    const int sweep = reduction == 1 || reduction == 2 || reduction == 4 || reduction == 8 ? reduction : 4;
    const int search = qMin(sweep, 2);
    l_float32 found = 0;
    l_float32 confidence = 0;
    // The sweep takes a half range: rangeDegrees 10 tries -5 to +5 degrees. Around the best angle
    // a finer search then narrows the step down to 0.01 degree.
    if (pixFindSkewSweepAndSearch(mono.get(), &found, &confidence, sweep, search, l_float32(rangeDegrees / 2),
                                  l_float32(stepDegrees), 0.01f) != 0)
        return false;
    // A call can succeed and still have found no usable lines, which shows as zero confidence. The
    // caller's angle is written only after this test, so it is unchanged when false is returned.
    if (confidence <= 0)
        return false;
    angle = found;
    return true;
}

QImage rotated(const QImage& page, double degrees)
{
    PixPtr pix = pixFromImage(page);
    if (!pix)
        return {};
    constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
    // pixRotate takes radians and, like the angle from skewOf, counts clockwise as positive, so
    // that angle can be passed on unchanged. The zero width and height keep the page size, which
    // means corners turned outside it are cut off.
    PixPtr turned(pixRotate(pix.get(), l_float32(degrees * kRadiansPerDegree), L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0));
    QImage image = imageFromPix(turned.get());
    if (!image.isNull()) {
        // The page's own values are put back because the way through whole dpi rounds them: 11800
        // dots per metre becomes 300 dpi and would return as 11811.
        image.setDotsPerMeterX(page.dotsPerMeterX());
        image.setDotsPerMeterY(page.dotsPerMeterY());
    }
    return image;
}

// Takes over a buffer that leptonica allocated: the bytes are copied and the buffer is released
// with leptonica's own lept_free. The pointer must not be used afterwards.
QByteArray takeMemory(l_uint8* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    lept_free(data);
    return bytes;
}

// The JPEG 2000 code stream is only written to a stream; a temporary file that vanishes when it
// is closed holds it.
QByteArray jpeg2000CodeStream(PIX* pix)
{
    FILE* file = std::tmpfile();
    if (!file)
        return {};
    QByteArray bytes;
    if (pixWriteStreamJp2k(file, pix, 0, 5, L_J2K_CODEC, 0, 0) == 0) {
        // Between writing and reading the same FILE the buffer must be flushed and the position
        // moved back; without the rewind, reading would begin at the end and find nothing.
        std::fflush(file);
        std::rewind(file);
        char buffer[65536];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, qsizetype(n));
    }
    std::fclose(file);
    return bytes;
}

QByteArray written(const QImage& image, const QString& format)
{
    PixPtr pix = pixFromImage(image);
    if (!pix)
        return {};
    const QString kind = format.toLower();
    // The memory writers below fill these two and return 0 on success; only then does takeMemory
    // get the buffer.
    l_uint8* data = nullptr;
    size_t size = 0;
    if (kind == QLatin1String("gif")) {
        if (pixWriteMemGif(&data, &size, pix.get()) == 0)
            return takeMemory(data, size);
        return {};
    }
    if (kind == QLatin1String("tif") || kind == QLatin1String("tiff")) {
        // G4 is a fax compression for one-bit pictures only, so grey and colour use the lossless
        // ZIP instead.
        const int compression = pixGetDepth(pix.get()) == 1 ? IFF_TIFF_G4 : IFF_TIFF_ZIP;
        if (pixWriteMemTiff(&data, &size, pix.get(), compression) == 0)
            return takeMemory(data, size);
        return {};
    }
    if (kind == QLatin1String("jp2") || kind == QLatin1String("j2k")) {
        // JPEG 2000 holds grey or colour, not single bits.
        PixPtr deep(pixGetDepth(pix.get()) == 1 ? pixConvertTo8(pix.get(), 0) : pixClone(pix.get()));
        if (!deep)
            return {};
        if (kind == QLatin1String("j2k"))
            return jpeg2000CodeStream(deep.get());
        // The 0 leaves the quality to leptonica's default, and 5 is the number of resolution
        // levels; jpeg2000CodeStream passes the same pair, so both forms are coded alike.
        if (pixWriteMemJp2k(&data, &size, deep.get(), 0, 5, 0, 0) == 0)
            return takeMemory(data, size);
        return {};
    }
    return {};
}

// Atomic because poppler may report from a thread that is drawing while another one sets the
// handler.
std::atomic<void (*)(const QString&)> g_messageHandler{nullptr};

// Has no state of its own. Its methods that call the helpers above turn an exception into the
// null, empty or false result that also stands for an ordinary failure, so callers have one case
// to test.
class PdfEngineImpl final : public Engine {
public:
    std::unique_ptr<PdfDocument> newDocument() override { return newQpdfDocument(); }

    std::unique_ptr<Renderer> openRenderer(const QByteArray& pdf) override
    {
        try {
            std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
            // A document that needs a password does load, but locked; it is dropped here, before a
            // renderer exists whose pages could not be drawn.
            if (!document || document->isLocked())
                return nullptr;
            document->setRenderHint(Poppler::Document::Antialiasing, true);
            document->setRenderHint(Poppler::Document::TextAntialiasing, true);
            return std::make_unique<PopplerRenderer>(std::move(document));
        } catch (...) {
            return nullptr;
        }
    }

    QList<QImage> readTiffPages(const QByteArray& tiff) override
    {
        try {
            return tiffPages(tiff);
        } catch (...) {
            return {};
        }
    }

    bool findSkew(const QImage& page, double rangeDegrees, double stepDegrees, int reduction, double& angle) override
    {
        try {
            return skewOf(page, rangeDegrees, stepDegrees, reduction, angle);
        } catch (...) {
            return false;
        }
    }

    QImage rotate(const QImage& page, double degrees) override
    {
        try {
            return rotated(page, degrees);
        } catch (...) {
            return {};
        }
    }

    QByteArray writeImage(const QImage& image, const QString& format) override
    {
        try {
            return written(image, format);
        } catch (...) {
            return {};
        }
    }

    QString qpdfVersion() const override { return qpdfLibraryVersion(); }

    QString popplerVersion() const override { return Poppler::Version::string(); }

    void setMessageHandler(void (*handler)(const QString& message)) override
    {
        // Stored before poppler's hook is installed, so the first message already finds it. Later
        // calls only exchange this pointer; null silences the messages.
        g_messageHandler = handler;
        static std::once_flag once;
        std::call_once(once, [] {
            Poppler::setDebugErrorFunction(
                [](const QString& message, const QVariant&) {
                    // Loaded once into a local, so that a change to null between the test and the
                    // call cannot matter.
                    if (auto* handler = g_messageHandler.load())
                        handler(message);
                },
                QVariant());
        });
    }
};

} // namespace

} // namespace pdfengine

// C linkage keeps the name unmangled, so a lookup by kEntryPoint finds it; the two spellings must
// stay equal.
extern "C" __attribute__((visibility("default"))) pdfengine::Engine* norvika_pdfengine(int interfaceVersion)
{
    // The program calls through a pointer of type EntryPoint, where a differing signature would go
    // unnoticed; this stops the build instead.
    static_assert(std::is_same_v<decltype(norvika_pdfengine), pdfengine::EntryPoint>);
    if (interfaceVersion != pdfengine::kInterfaceVersion)
        return nullptr;
    // Built on the first call with a matching version; every later one gets the same object.
    static pdfengine::PdfEngineImpl engine;
    return &engine;
}
