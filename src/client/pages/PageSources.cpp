#include "PageSources.h"

#include "pdfengine/PdfEngine.h"

namespace norvika::pages {

TImagePageSource::TImagePageSource(QImage image)
    : m_image(std::move(image))
{
}

QImage TImagePageSource::Render(const QSize& size) const
{
    if (m_image.isNull() || size.isEmpty())
        return {};
    if (size == m_image.size())
        return m_image;
    return m_image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

TPdfPageSource::TPdfPageSource(std::shared_ptr<pdfengine::Renderer> document, int index, int dpi)
    : m_document(std::move(document))
    , m_index(index)
    , m_dpi(dpi > 0 ? dpi : 200)
{
    if (m_document)
        m_page = m_document->page(m_index);
    if (m_page)
        m_points = m_page->sizeInPoints();
}

QSize TPdfPageSource::NaturalSize() const
{
    return (m_points * (m_dpi / 72.0)).toSize();
}

QImage TPdfPageSource::Render(const QSize& size) const
{
    if (!m_page || size.isEmpty() || m_points.height() <= 0)
        return {};
    const double dpi = size.height() * 72.0 / m_points.height();
    QImage image = m_page->render(dpi, QRect());
    if (image.isNull())
        return image;
    // Rounding in the renderer may leave a pixel more or less than asked.
    if (qAbs(image.width() - size.width()) > 1 || qAbs(image.height() - size.height()) > 1)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A page is drawn on opaque paper: its pixels are taken as opaque as they are (no
    // conversion), so that drawing copies them instead of blending.
    if (image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_ARGB32_Premultiplied)
        image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}

} // namespace norvika::pages
