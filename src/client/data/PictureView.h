#pragma once

// What the data module's picture operations fill: a page view (one image) and a thumbnail strip
// (many). Both are plain models; the forms' widgets observe them and draw what they hold, so the
// picture logic runs and is tested without a window.

#include "Funkp.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

namespace norvika::data {

// One page image with the number of bytes it was loaded from and its file-name tag ("pdf" while
// it shows a rendered page of a PDF, blank otherwise).
class TImageView : public QObject {
    Q_OBJECT
public:
    explicit TImageView(QObject* parent = nullptr);

    // Decodes JPEG, PNG, BMP, ... (the format is read from the bytes). False, with the view
    // unchanged, when the bytes hold no readable image.
    bool LoadFromBytes(const QByteArray& bytes);
    void SetImage(const QImage& image);
    void Clear();

    const QImage& Image() const { return m_image; }
    bool IsEmpty() const { return m_image.isNull(); }
    // Bytes of the last LoadFromBytes; 0 after SetImage or Clear.
    qint64 LoadedSize() const { return m_loadedSize; }

    const QString& FileName() const { return m_fileName; }
    void SetFileName(const QString& tag);

    // The image encoded as JPEG; empty for an empty view.
    QByteArray SaveToJpeg(int quality = 90) const;

signals:
    void changed();

private:
    QImage m_image;
    qint64 m_loadedSize = 0;
    QString m_fileName;
};

// One thumbnail of a strip: the picture it stands for (ImageId = bilder.SYSTEMNR), the page
// number of a PDF page (Tag), the text under it and its file-name tag ("pdf" for the first page
// of a stored PDF).
struct TStripThumbnail {
    QImage Image;
    qint64 ImageId = 0;
    int Tag = 0;
    QString BottomText;
    QString FileName;
};

// A multi-image thumbnail view. Between BeginUpdate and EndUpdate changes are collected and
// reported once.
class TThumbnailStrip : public QObject, public TThumbnailView {
    Q_OBJECT
public:
    explicit TThumbnailStrip(QObject* parent = nullptr);

    // The height thumbnails are resampled to (74 pixels per size step, step 2 by default).
    int ThumbnailHeight() const override { return m_thumbnailHeight; }
    void SetThumbnailHeight(int height) { m_thumbnailHeight = height; }

    void AppendThumbnail(const TThumbnail& thumbnail) override;
    void Append(const TStripThumbnail& thumbnail);

    int Count() const { return static_cast<int>(m_items.size()); }
    const TStripThumbnail& At(int index) const { return m_items.at(index); }
    // Index of the first thumbnail of that picture; -1 when there is none.
    int IndexOfId(qint64 imageId) const;
    void RemoveAt(int index);
    void Clear();

    void BeginUpdate();
    void EndUpdate();

signals:
    void thumbnailsChanged();

private:
    void notify();

    QList<TStripThumbnail> m_items;
    int m_thumbnailHeight = 148;
    int m_updateDepth = 0;
    bool m_pending = false;
};

} // namespace norvika::data
