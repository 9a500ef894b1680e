// The engine the module hands out: qpdf documents, poppler rendering, leptonica TIFF reading.

#include "PdfEngine.h"
#include "QpdfDocument.h"

#include <leptonica/allheaders.h>
#include <poppler-qt6.h>
#include <poppler-version.h>

#include <atomic>
#include <mutex>

namespace pdfengine {

namespace {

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
        PIX* pix = pixaGetPix(pixa, i, L_CLONE);
        PIX* rgb = pix ? pixConvertTo32(pix) : nullptr;
        if (rgb) {
            const int w = pixGetWidth(rgb);
            const int h = pixGetHeight(rgb);
            const int wpl = pixGetWpl(rgb);
            const l_uint32* data = pixGetData(rgb);
            QImage page(w, h, QImage::Format_RGB32);
            for (int y = 0; y < h; ++y) {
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

std::atomic<void (*)(const QString&)> g_messageHandler{nullptr};

class PdfEngineImpl final : public Engine {
public:
    std::unique_ptr<PdfDocument> newDocument() override { return newQpdfDocument(); }

    std::unique_ptr<Renderer> openRenderer(const QByteArray& pdf) override
    {
        try {
            std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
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

    QString qpdfVersion() const override { return qpdfLibraryVersion(); }

    QString popplerVersion() const override { return Poppler::Version::string(); }

    void setMessageHandler(void (*handler)(const QString& message)) override
    {
        g_messageHandler = handler;
        static std::once_flag once;
        std::call_once(once, [] {
            Poppler::setDebugErrorFunction(
                [](const QString& message, const QVariant&) {
                    if (auto* handler = g_messageHandler.load())
                        handler(message);
                },
                QVariant());
        });
    }
};

} // namespace

} // namespace pdfengine

extern "C" __attribute__((visibility("default"))) pdfengine::Engine* norvika_pdfengine(int interfaceVersion)
{
    static_assert(std::is_same_v<decltype(norvika_pdfengine), pdfengine::EntryPoint>);
    if (interfaceVersion != pdfengine::kInterfaceVersion)
        return nullptr;
    static pdfengine::PdfEngineImpl engine;
    return &engine;
}
