/*
 * Holds the picture data behind a page view and a thumbnail strip, with no drawing of its own.
 * Bytes are decoded by Qt or, for TIFF, by the PDF engine; the pixel format of the result gives
 * the image parameters. The page view sets all its fields before it emits its signal, so an
 * observer reads a consistent state. The strip keeps two parallel lists, thumbnails and records,
 * and each change goes through notify(), which emits at once or waits for the outermost EndUpdate.
 */
#include "PictureView.h"

#include "PdfEngineAccess.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace norvika::data {

// A null image gives all zeros. Qt stores resolution per metre, so 11811 dots per metre times
// 0.0254 is 299.9994, rounded to 300 dots per inch. Formats without a case of their own count as 8
// bits per sample, with 4 samples when there is an alpha channel and 3 otherwise.
TImageParams ImageParamsOf(const QImage& image)
{
    TImageParams params;
    if (image.isNull())
        return params;
    params.OriginalWidth = image.width();
    params.OriginalHeight = image.height();
    params.DpiX = qRound(image.dotsPerMeterX() * 0.0254);
    params.DpiY = qRound(image.dotsPerMeterY() * 0.0254);
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        params.SamplesPerPixel = 1;
        params.BitsPerSample = 1;
        break;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
        params.SamplesPerPixel = 1;
        params.BitsPerSample = 8;
        break;
    case QImage::Format_Grayscale16:
        params.SamplesPerPixel = 1;
        params.BitsPerSample = 16;
        break;
    case QImage::Format_RGBX64:
        params.SamplesPerPixel = 3;
        params.BitsPerSample = 16;
        break;
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        params.SamplesPerPixel = 4;
        params.BitsPerSample = 16;
        break;
    default:
        params.SamplesPerPixel = image.hasAlphaChannel() ? 4 : 3;
        params.BitsPerSample = 8;
        break;
    }
    return params;
}

QString ImageFileTypeName(const QByteArray& format)
{
    const QByteArray f = format.toLower();
    if (f == "jpeg" || f == "jpg")
        return QStringLiteral("JPEG Bitmap");
    if (f == "png")
        return QStringLiteral("Portable Network Graphics");
    if (f == "bmp")
        return QStringLiteral("Windows Bitmap");
    if (f == "gif")
        return QStringLiteral("CompuServe Bitmap");
    if (f == "tif" || f == "tiff")
        return QStringLiteral("TIFF Bitmap");
    if (f == "ppm")
        return QStringLiteral("Portable PixMap");
    if (f == "pgm")
        return QStringLiteral("Portable GreyMap");
    if (f == "pbm")
        return QStringLiteral("Portable Bitmap");
    if (f == "jp2")
        return QStringLiteral("JPEG2000");
    if (f == "j2k")
        return QStringLiteral("JPEG2000 Code Stream");
    // An unlisted format is shown by its own name in capitals, so "webp" gives "WEBP"; an empty
    // format gives an empty name.
    return QString::fromLatin1(format).toUpper();
}

TImageView::TImageView(QObject* parent) : QObject(parent) {}

bool TImageView::LoadFromBytes(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Asked before read(), while the buffer still stands at the start of the image.
    QByteArray format = reader.format();
    QImage image = reader.read();
    // Only bytes with a TIFF signature, little-endian (II) or big-endian (MM), are passed on to
    // the PDF engine. QByteArrayLiteral keeps the embedded zero byte, so all four bytes are
    // compared.
    if (image.isNull() && (bytes.startsWith(QByteArrayLiteral("II*\0")) || bytes.startsWith(QByteArrayLiteral("MM\0*")))) {
        // Qt reads no TIFF here; the PDF engine reads every compression scanners write.
        const QList<QImage> pages = shared::pdfEngine().readTiffPages(bytes);
        if (!pages.isEmpty()) {
            image = pages.first();
            format = "tiff";
        }
    }
    if (image.isNull())
        return false;
    m_image = std::move(image);
    m_loadedSize = bytes.size();
    m_params = ImageParamsOf(m_image);
    m_params.FileType = ImageFileTypeName(format);
    m_modified = false;
    emit changed();
    return true;
}

// Leaves the modified flag and the file-name tag as they were, so a caller that edits or renders
// must set those itself.
void TImageView::SetImage(const QImage& image)
{
    const QString fileType = m_params.FileType;
    m_image = image;
    m_loadedSize = 0;
    m_params = ImageParamsOf(m_image);
    m_params.FileType = fileType;
    emit changed();
}

void TImageView::Clear()
{
    m_image = QImage();
    m_loadedSize = 0;
    m_fileName.clear();
    m_params = TImageParams();
    m_modified = false;
    emit changed();
}

void TImageView::SetFileName(const QString& tag)
{
    m_fileName = tag;
}

QByteArray TImageView::SaveToJpeg(int quality) const
{
    if (m_image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(quality);
    // JPEG has no alpha; transparent parts of an edited page become white, not black.
    QImage opaque = m_image;
    if (opaque.hasAlphaChannel()) {
        QImage white(opaque.size(), QImage::Format_RGB32);
        white.fill(Qt::white);
        white.setDotsPerMeterX(opaque.dotsPerMeterX());
        white.setDotsPerMeterY(opaque.dotsPerMeterY());
        // The painter is a temporary that ends with this statement, so it no longer holds the
        // image when that is assigned below.
        QPainter(&white).drawImage(0, 0, opaque);
        opaque = white;
    }
    if (!writer.write(opaque))
        return {};
    return bytes;
}

TThumbnailStrip::TThumbnailStrip(QObject* parent) : QObject(parent) {}

void TThumbnailStrip::AppendThumbnail(const TThumbnail& thumbnail)
{
    // The values follow the field order of TStripThumbnail; the file-name tag starts blank.
    Append({thumbnail.Image, thumbnail.Id, thumbnail.Tag, thumbnail.BottomText, QString()});
}

void TThumbnailStrip::Append(const TStripThumbnail& thumbnail)
{
    m_items.append(thumbnail);
    m_properties.append(std::make_shared<TImageProperties>());
    notify();
}

void TThumbnailStrip::Move(int from, int to)
{
    // An index out of range or an unchanged position is ignored without a signal. With A B C D,
    // moving 0 to 2 gives B C A D.
    if (from < 0 || from >= m_items.size() || to < 0 || to >= m_items.size() || from == to)
        return;
    m_items.move(from, to);
    m_properties.move(from, to);
    notify();
}

int TThumbnailStrip::IndexOfId(qint64 imageId) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).ImageId == imageId)
            return i;
    }
    return -1;
}

// The index must be valid, since unlike Move this checks nothing. Both lists lose the same
// position, or later records would belong to the wrong pages.
void TThumbnailStrip::RemoveAt(int index)
{
    m_items.removeAt(index);
    m_properties.removeAt(index);
    notify();
}

void TThumbnailStrip::Clear()
{
    m_items.clear();
    m_properties.clear();
    notify();
}

void TThumbnailStrip::BeginUpdate()
{
    ++m_updateDepth;
}

void TThumbnailStrip::EndUpdate()
{
    // Pairs may be nested and only the outermost end reports, and only if something changed. A
    // surplus call finds depth 0 and does nothing.
    if (m_updateDepth > 0 && --m_updateDepth == 0 && m_pending) {
        m_pending = false;
        emit thumbnailsChanged();
    }
}

void TThumbnailStrip::notify()
{
    if (m_updateDepth > 0)
        m_pending = true;
    else
        emit thumbnailsChanged();
}

} // namespace norvika::data
