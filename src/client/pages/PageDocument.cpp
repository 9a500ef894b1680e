/*
 * Holds the shown page and its note, and tells observers of changes by signals. A page arrives in
 * one of two ways: a change of the image reaches imageChanged, which wraps the picture as the
 * source, or ShowPdfPage sets a PDF page as the source directly. The note's box is kept in the
 * 1100-high space, so it depends on the page's proportions and not on its resolution.
 */
#include "PageDocument.h"

#include "PdfEngineAccess.h"
#include "vbFunc.h"

namespace norvika::pages {

namespace {

// Where a note stands when there is no page to measure it by: an A4 page scaled to 1100 high.
const QSize kNoPage(778, kNotisPageHeight);

} // namespace

TPageDocument::TPageDocument(QObject* parent)
    : QObject(parent)
{
    connect(&m_image, &data::TImageView::changed, this, &TPageDocument::imageChanged);
}

TPageDocument::~TPageDocument() = default;

// Runs on the image's changed signal and ends PDF display, though an open PDF stays open.
void TPageDocument::imageChanged()
{
    m_showingPdf = false;
    if (m_image.IsEmpty())
        m_source.reset();
    else
        m_source = std::make_shared<TImagePageSource>(m_image.Image());
    emit pageChanged();
}

QSize TPageDocument::PageSize() const
{
    return m_source ? m_source->NaturalSize() : QSize();
}

QSize TPageDocument::NotisPage() const
{
    const QSize page = NotisPageSize(PageSize());
    return page.isEmpty() ? kNoPage : page;
}

bool TPageDocument::IsPdfPage() const
{
    return m_showingPdf || m_image.FileName().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
}

void TPageDocument::ClearPage()
{
    // Read before the image is cleared, so that observers still hear of an edit that is dropped
    // here.
    const bool wasModified = Modified();
    m_pdf.reset();
    m_pdfPage = 0;
    m_image.Clear();  // emits pageChanged through imageChanged
    if (wasModified)
        emit modifiedChanged();
}

void TPageDocument::OpenPdf(const QByteArray& pdf, int dpi)
{
    std::unique_ptr<pdfengine::Renderer> renderer = shared::pdfEngine().openRenderer(pdf);
    // Failing before m_pdf is replaced leaves the previous document and page in place.
    if (!renderer || renderer->pageCount() < 1)
        throw shared::EmyException(QStringLiteral("Pdf-dokumentet kan inte visas: det är skadat eller lösenordsskyddat."));
    m_pdf = std::move(renderer);
    m_pdfDpi = dpi > 0 ? dpi : 200;
    m_pdfPage = 0;
    ShowPdfPage(1);
}

int TPageDocument::PdfPageCount() const
{
    return m_pdf ? m_pdf->pageCount() : 0;
}

void TPageDocument::ShowPdfPage(int n)
{
    if (!m_pdf)
        return;
    const int page = qBound(1, n, m_pdf->pageCount());
    {
        // With its signal let through, clearing the image would run imageChanged, which drops the
        // source and emits an extra pageChanged.
        const QSignalBlocker block(&m_image);
        m_image.Clear();
        m_image.SetFileName(QStringLiteral("pdf"));
    }
    m_pdfPage = page;
    // Pages count from 1 here but from 0 in the source.
    m_source = std::make_shared<TPdfPageSource>(m_pdf, page - 1, m_pdfDpi);
    m_showingPdf = true;
    emit pageChanged();
}

void TPageDocument::SetZoomMode(TZoomMode mode)
{
    if (m_zoomMode == mode)
        return;
    m_zoomMode = mode;
    emit zoomModeChanged();
}

void TPageDocument::SetModified(bool modified)
{
    if (m_image.Modified() == modified)
        return;
    m_image.SetModified(modified);
    emit modifiedChanged();
}

void TPageDocument::AddNotis(const QString& AStr, const QString& NotisPos, bool Skapa)
{
    const TNotisPos pos = ParseNotisPos(NotisPos);
    // The stored Text and Pos in NotisData are not cleared, only marked empty.
    if (AStr.trimmed().isEmpty() && !Skapa) {
        RemoveNotis();
        SetNotisButtons(0);
        NotisData.Empty = true;
        return;
    }
    // A created note leaves NotisData alone, so it stays marked as it was.
    if (!Skapa) {
        NotisData.Empty = false;
        NotisData.Text = AStr;
        NotisData.Pos = NotisPos;
    }
    m_hasNotis = true;
    m_notisText = AStr;
    // Default places are measured on the page shown at this moment, so the page should be loaded
    // before its note is added.
    m_notisBox = NotisRect(pos, NotisPage());
    m_notisVisible = true;
    emit notisChanged();
    SetNotisButtons(1);
}

bool TPageDocument::GetNotis(QString& AStr, QString& NotisPos) const
{
    if (!m_hasNotis)
        return false;
    AStr = m_notisText;
    // The box from AddNotis was not fitted and the page may have changed since, so fitting happens
    // here on a copy.
    NotisPos = FormatNotisPos(m_notisBox, NotisPage());
    return true;
}

// Leaves NotisData and the button state to the caller; AddNotis resets them itself.
void TPageDocument::RemoveNotis()
{
    if (!m_hasNotis)
        return;
    m_hasNotis = false;
    m_notisText.clear();
    m_notisBox = QRect();
    emit notisChanged();
}

void TPageDocument::SetNotisVisible(bool visible)
{
    if (m_notisVisible == visible)
        return;
    m_notisVisible = visible;
    emit notisChanged();
}

void TPageDocument::MoveNotis(const QRect& box)
{
    if (!m_hasNotis)
        return;
    // Fitted at every move, so the box on screen is one that can be stored.
    m_notisBox = FittedNotisRect(box, NotisPage());
    emit notisChanged();
    SetNotisButtons(2);
}

void TPageDocument::SetNotisText(const QString& text)
{
    if (!m_hasNotis)
        return;
    m_notisText = text;
    emit notisChanged();
    SetNotisButtons(2);
}

// Emits even for an unchanged state, because the buttons also depend on NotisData.Empty.
void TPageDocument::SetNotisButtons(int state)
{
    m_notisState = state;
    emit notisButtonsChanged();
}

} // namespace norvika::pages
