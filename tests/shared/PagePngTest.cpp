/*
 * Sends pictures through shared::encodePagePng, reads them back with Qt's PNG reader and compares
 * size, pixels and resolution with the source. The format the reader picks shows whether the
 * encoder stored grey or colour. Pictures the encoder declines come back as an empty byte array.
 * The last test takes the longer path, from PDF bytes through TvbPdf to a PNG, and compares that
 * with the engine's direct drawing at the same resolution.
 */
#include "PagePng.h"
#include "PdfEngineAccess.h"
#include "PdfUnit.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A page as the renderer delivers it: white, a blue block, grey text-like rows and a few
// anti-aliased edges.
QImage page(int width, int height, QImage::Format format, bool colour)
{
    QImage image(width, height, format);
    // A new QImage holds uninitialised memory, so it is filled before anything is painted over it.
    image.fill(Qt::white);
    image.setDotsPerMeterX(7874); // 200 dpi
    image.setDotsPerMeterY(7874);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(width / 10, height / 20, width / 3, height / 15), colour ? QColor(30, 57, 91) : QColor(60, 60, 60));
    // Each line falls 2.4 pixels across the page, so its edges get intermediate greys; the pen
    // stays black, so the lines add no colour. With a height of 1 the loop does not run and the
    // block has height 0, leaving a plain white row.
    for (int y = height / 5; y < height - 10; y += 23)
        p.drawLine(QPointF(width / 10.0, y + 0.3), QPointF(width * 0.8, y + 2.7));
    p.end();
    return image;
}

// The page with one blue pixel in its last row: colour however small the page.
QImage dotted(QImage image)
{
    // The image is a by-value copy, and writing to it detaches it from the caller's picture.
    image.setPixel(image.width() - 1, image.height() - 1, qRgb(30, 57, 191));
    return image;
}

// Gives a null image when the bytes cannot be read as PNG. The reader opens the buffer itself.
QImage decoded(const QByteArray& png)
{
    QBuffer buffer;
    buffer.setData(png);
    QImageReader reader(&buffer, "PNG");
    return reader.read();
}

// Both sides are brought to RGB32 first, so a Grayscale8 picture equals an RGB32 one that shows
// the same greys. Alpha takes no part in the comparison.
bool samePixels(const QImage& a, const QImage& b)
{
    return a.size() == b.size()
           && a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

TEST(PagePngTest, DecodesToTheSamePixelsInGreyOrColour)
{
    struct Case {
        const char* what;
        QImage image;
        QImage::Format expectedFormat; // as a reader takes it
    };
    // Colour is decided by the pixels, not by the source format: an RGB32 page with equal channels
    // throughout is expected back as Grayscale8. The dotted 640 x 900 page is grey up to its very
    // last pixel, so a scan that stopped early would lose the blue.
    const std::vector<Case> cases = {
        {"grey A4 page at 200 dpi", page(1654, 2339, QImage::Format_RGB32, false), QImage::Format_Grayscale8},
        {"colour A4 page at 200 dpi", page(1654, 2339, QImage::Format_RGB32, true), QImage::Format_RGB32},
        {"opaque premultiplied", page(300, 401, QImage::Format_ARGB32_Premultiplied, true), QImage::Format_RGB32},
        {"opaque with alpha", page(300, 130, QImage::Format_ARGB32, false), QImage::Format_Grayscale8},
        {"one row", dotted(page(517, 1, QImage::Format_RGB32, true)), QImage::Format_RGB32},
        {"colour in the last row only", dotted(page(640, 900, QImage::Format_RGB32, false)), QImage::Format_RGB32},
        {"one pixel", page(1, 1, QImage::Format_RGB32, false), QImage::Format_Grayscale8},
        {"an odd height over many strips", page(33, 64 * 17 + 5, QImage::Format_RGB32, true), QImage::Format_RGB32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray png = shared::encodePagePng(c.image);
        ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
        const QImage back = decoded(png);
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.format(), c.expectedFormat);
        EXPECT_TRUE(samePixels(back, c.image));
        EXPECT_EQ(back.dotsPerMeterX(), 7874);
        EXPECT_EQ(back.dotsPerMeterY(), 7874);
    }
}

TEST(PagePngTest, LeavesWhatItCannotKeepToQtsWriter)
{
    QImage translucent = page(50, 50, QImage::Format_ARGB32, true);
    // One half-transparent pixel is enough for the whole picture to be declined.
    translucent.setPixel(10, 10, qRgba(0, 0, 0, 128));
    QImage profiled = page(50, 50, QImage::Format_RGB32, true);
    profiled.setColorSpace(QColorSpace::SRgb);
    QImage described = page(50, 50, QImage::Format_RGB32, true);
    described.setText(QStringLiteral("Title"), QStringLiteral("Faktura"));
    const QImage indexed = page(50, 50, QImage::Format_RGB32, true).convertToFormat(QImage::Format_Indexed8);
    for (const QImage& image : {translucent, profiled, described, indexed, QImage()})
        EXPECT_TRUE(shared::encodePagePng(image).isEmpty());
}

// What the card, the viewer and the reports show of a stored page picture is what the engine
// drew: the picture made of a PDF page decodes to the engine's own pixels.
TEST(PagePngTest, PagePictureShowsWhatTheEngineDrew)
{
    // The inner block destroys the painter, then the writer, then the buffer, so the PDF is
    // complete before the bytes are used.
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(72);
        QPainter p(&writer);
        p.fillRect(QRect(40, 20, 120, 40), QColor(30, 57, 91));
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        for (int row = 0; row < 20; ++row)
            p.drawText(QPoint(60, 100 + row * 20), QStringLiteral("Rad %1  Kontorsmaterial  %2,00").arg(row + 1).arg(200 + row));
    }
    shared::TvbPdf document;
    document.setDPI(150);
    document.OpenStream(pdf);
    QByteArray png;
    document.RenderByDC(1, -1, -1, png);
    const std::unique_ptr<pdfengine::Renderer> renderer = shared::pdfEngine().openRenderer(pdf);
    ASSERT_TRUE(renderer);
    // The engine counts pages from 0, TvbPdf from 1. The 150 must match setDPI above, or the sizes
    // would differ.
    const QImage drawn = renderer->page(0)->render(150, QRect());
    EXPECT_TRUE(samePixels(decoded(png), drawn));
}

} // namespace
