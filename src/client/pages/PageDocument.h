#pragma once

// The document core of the page views: the pages of one invoice or PDF, the page shown with
// its image, the note drawn on it, the zoom mode and the unsaved-edit state. It has no widgets;
// the page view, the page toolbar, the PDF window and the viewer program observe it.

#include "NotisData.h"
#include "PageSources.h"
#include "PictureView.h"

#include <QByteArray>
#include <QObject>
#include <QRect>
#include <QString>

#include <memory>

namespace pdfengine {
class Renderer;
}

namespace norvika::pages {

enum class TZoomMode { Whole, Width, Percent100, Free };

class TPageDocument : public QObject {
    Q_OBJECT
public:
    explicit TPageDocument(QObject* parent = nullptr);
    ~TPageDocument() override;

    // ---- the page model
    // The shown page as a picture: what the data module loads into and what edits change.
    data::TImageView& ImageView() { return m_image; }
    const data::TImageView& ImageView() const { return m_image; }
    // The pages of the invoice, as thumbnails (the card's page strip shows them).
    data::TThumbnailStrip& Strip() { return m_strip; }

    // What the views draw: the picture of ImageView, or a page of the open PDF.
    const TPageSource* Source() const { return m_source.get(); }
    std::shared_ptr<const TPageSource> SharedSource() const { return m_source; }
    // The shown page's own size in pixels; empty without a page.
    QSize PageSize() const;
    // The shown page scaled to 1100 pixels high: the space the note's coordinates live in.
    QSize NotisPage() const;
    // True while the shown page is a rendered page of a PDF (the image's tag is "pdf").
    bool IsPdfPage() const;
    // Empties the page (and the PDF), keeps the note data.
    void ClearPage();

    // ---- a PDF document shown page by page (the PDF window)
    // Opens the bytes as they are given (A4 conversion is the caller's); throws EmyException
    // when they cannot be drawn. dpi sets the pages' natural size (what 100 % shows).
    void OpenPdf(const QByteArray& pdf, int dpi);
    int PdfPageCount() const;
    // Page n (from 1; below 1 means 1, above the count the last) becomes the shown page.
    void ShowPdfPage(int n);
    int CurrentPdfPage() const { return m_pdfPage; }

    // ---- zoom and edit state
    TZoomMode ZoomMode() const { return m_zoomMode; }
    void SetZoomMode(TZoomMode mode);
    bool Modified() const { return m_image.Modified(); }
    void SetModified(bool modified);

    // ---- the note
    TNotisData NotisData;

    // True while there is a note object on the page ("notis").
    bool HasNotis() const { return m_hasNotis; }
    QString NotisText() const { return m_notisText; }
    // The box in note coordinates (pixels of the 1100-high page).
    QRect NotisBox() const { return m_notisBox; }
    bool NotisVisible() const { return m_notisVisible; }
    int NotisState() const { return m_notisState; }
    TNotisButtons NotisButtonStates() const { return NotisButtons(m_notisState, NotisData.Empty); }

    // Shows the note of a stored position, or (Skapa) creates one; a blank text without Skapa
    // removes the note and marks it empty.
    void AddNotis(const QString& AStr, const QString& NotisPos, bool Skapa = false);
    // False, leaving both arguments as they are, without a note object; else the text and
    // "%d;%d;%d;%d" of the box (fitted to the page and to NOTISPOS).
    bool GetNotis(QString& AStr, QString& NotisPos) const;
    // Removes the note object (all vector objects).
    void RemoveNotis();
    void SetNotisVisible(bool visible);
    // The user moved or resized the box, or edited its text: the note is changed (state 2).
    void MoveNotis(const QRect& box);
    void SetNotisText(const QString& text);
    void SetNotisButtons(int state);

signals:
    // The shown page changed (another page, an edit, cleared).
    void pageChanged();
    void notisChanged();
    void notisButtonsChanged();
    void zoomModeChanged();
    void modifiedChanged();

private:
    void imageChanged();

    data::TImageView m_image;
    data::TThumbnailStrip m_strip;
    std::shared_ptr<const TPageSource> m_source;
    std::shared_ptr<pdfengine::Renderer> m_pdf;
    int m_pdfDpi = 200;
    int m_pdfPage = 0;
    bool m_showingPdf = false;
    TZoomMode m_zoomMode = TZoomMode::Whole;

    bool m_hasNotis = false;
    QString m_notisText;
    QRect m_notisBox;
    bool m_notisVisible = true;
    int m_notisState = 0;
};

} // namespace norvika::pages
