#pragma once

// The renderers: one page of a document, drawn at the size a view shows it. A picture page is
// scaled from its pixels; a PDF page is drawn by the PDF engine at exactly the asked size, never
// at the stored resolution and scaled down.

#include <QImage>
#include <QSize>

#include <memory>

namespace pdfengine {
class Renderer;
class RenderPage;
}

namespace norvika::pages {

class TPageSource {
public:
    virtual ~TPageSource() = default;
    // The page's own size in pixels (a picture's pixels; a PDF page at the document's DPI).
    virtual QSize NaturalSize() const = 0;
    // The page drawn at size (smoothly scaled or rendered); a null image when it cannot be drawn.
    virtual QImage Render(const QSize& size) const = 0;
    virtual bool IsPdf() const { return false; }
};

class TImagePageSource final : public TPageSource {
public:
    explicit TImagePageSource(QImage image);
    QSize NaturalSize() const override { return m_image.size(); }
    QImage Render(const QSize& size) const override;
    const QImage& Image() const { return m_image; }

private:
    QImage m_image;
};

// One page of a PDF opened for drawing. The renderer is shared by the pages of one document.
class TPdfPageSource final : public TPageSource {
public:
    // index from 0; dpi gives the natural size.
    TPdfPageSource(std::shared_ptr<pdfengine::Renderer> document, int index, int dpi);
    QSize NaturalSize() const override;
    QImage Render(const QSize& size) const override;
    bool IsPdf() const override { return true; }
    int Index() const { return m_index; }

private:
    std::shared_ptr<pdfengine::Renderer> m_document;
    std::shared_ptr<pdfengine::RenderPage> m_page;  // opened once, for its size and every render
    int m_index;
    int m_dpi;
    QSizeF m_points;
};

} // namespace norvika::pages
