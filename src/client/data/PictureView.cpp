#include "PictureView.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace norvika::data {

TImageView::TImageView(QObject* parent) : QObject(parent) {}

bool TImageView::LoadFromBytes(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return false;
    m_image = std::move(image);
    m_loadedSize = bytes.size();
    emit changed();
    return true;
}

void TImageView::SetImage(const QImage& image)
{
    m_image = image;
    m_loadedSize = 0;
    emit changed();
}

void TImageView::Clear()
{
    m_image = QImage();
    m_loadedSize = 0;
    m_fileName.clear();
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
    Append({thumbnail.Image, thumbnail.Id, thumbnail.Tag, thumbnail.BottomText, QString()});
}

void TThumbnailStrip::Append(const TStripThumbnail& thumbnail)
{
    m_items.append(thumbnail);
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

void TThumbnailStrip::RemoveAt(int index)
{
    m_items.removeAt(index);
    notify();
}

void TThumbnailStrip::Clear()
{
    m_items.clear();
    notify();
}

void TThumbnailStrip::BeginUpdate()
{
    ++m_updateDepth;
}

void TThumbnailStrip::EndUpdate()
{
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
