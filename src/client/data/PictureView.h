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

#include <memory>

namespace norvika::data {

// What is known of a page image beyond its pixels: what the image-properties dialog shows.
struct TImageParams {
    int OriginalWidth = 0;
    int OriginalHeight = 0;
    int SamplesPerPixel = 0;
    int BitsPerSample = 0;
    int DpiX = 0;
    int DpiY = 0;
    // The picture format's name ("JPEG Bitmap", "Portable Network Graphics", ...); blank for an
    // image made in the program.
    QString FileType;
};

// The parameters of an image as decoded: size, resolution, and samples and bits per sample
// read from its pixel format. FileType stays blank.
TImageParams ImageParamsOf(const QImage& image);
// The format name of a reader's or writer's format ("jpeg", "png", "tiff", ...).
QString ImageFileTypeName(const QByteArray& format);

// One page image with the number of bytes it was loaded from and its file-name tag ("pdf" while
// it shows a rendered page of a PDF, blank otherwise). The page views observe it: they draw
// its image and the note over it and keep their zoom when only the image changes.
class TImageView : public QObject {
    Q_OBJECT
public:
    explicit TImageView(QObject* parent = nullptr);

    // Decodes JPEG, PNG, BMP, GIF, PNM and TIFF (its first page; the format is read from the
    // bytes). False, with the view unchanged, when the bytes hold no readable image.
    bool LoadFromBytes(const QByteArray& bytes);
    // An edited or rendered image; the parameters follow it, keeping the file type.
    void SetImage(const QImage& image);
    void Clear();

    const TImageParams& Params() const { return m_params; }
    // An unsaved edit of the image: set by the editor after a turn or deskew, cleared by the
    // next load or Clear.
    bool Modified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }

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
    TImageParams m_params;
    bool m_modified = false;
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

// What the page toolbar is told of one page of a strip: allocated zeroed when the page enters
// the strip, kept while it moves, freed when it leaves.
struct TImageProperties {
    qint32 FileSize = 0;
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
    // The page's own record; a thumbnail appended again (also a copy of one) gets a new one.
    TImageProperties* Properties(int index) const { return m_properties.at(index).get(); }
    // Moves one thumbnail, with its record, so that it ends at index to.
    void Move(int from, int to);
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
    QList<std::shared_ptr<TImageProperties>> m_properties;
    int m_thumbnailHeight = 148;
    int m_updateDepth = 0;
    bool m_pending = false;
};

} // namespace norvika::data
