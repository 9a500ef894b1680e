#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QPDF;

namespace Poppler {
class Document;
}

namespace shared {

// Image format of RenderAPage; the numbering is the stored format code.
enum TvbPdfBitMapType {
    vbpbmtBMP,
    vbpbmtJPEG,
    vbpbmtWMF,
    vbpbmtEMF,
    vbpbmtEPS,
    vbpbmtPNG,
    vbpbmtGIF,
    vbpbmtTIFFLZW,
    vbpbmtEMFPlus,
    vbpbmtHTML5,
    vbpbmtTIFFG4
};

// One PDF document, opened for one task: every document is laid out on A4 pages when it is
// opened, pages render to image streams at DPI with the longer side bounded by MaxSize, and
// every failure of the PDF libraries becomes an EmyException with a Swedish text.
//
// The document itself is a qpdf document (pdfDok); rendering goes through poppler on a
// snapshot of it, taken again whenever the document may have changed.
// Main thread only; every user creates its own.
class TvbPdf : public QObject {
    Q_OBJECT
public:
    explicit TvbPdf(QObject* owner = nullptr);
    ~TvbPdf() override;

    TvbPdf(const TvbPdf&) = delete;
    TvbPdf& operator=(const TvbPdf&) = delete;

    // The document. Handing it out for writing marks the render snapshot stale, so callers may
    // change it freely and render afterwards.
    QPDF& pdfDok();

    TvbPdfBitMapType BitMapType() const { return FBitMapType; }
    void setBitMapType(TvbPdfBitMapType value) { FBitMapType = value; }
    int DPI() const { return FDPI; }
    void setDPI(int value) { FDPI = value; }
    int MaxSize() const { return FMaxSize; }
    void setMaxSize(int value) { FMaxSize = value; }
    int LastPageNoRendered() const { return FLastPageNoRendered; }
    // The page count taken when the document was opened; after a change read DocumentPageCount().
    int PageCount() const { return FPageCount; }

    // Ask for the external renderer beside the program (see LoadExternalRender).
    bool LoadPDFIum = false;

    // Load, lay out on A4, take the page count. On failure the object keeps its previous document
    // and page count. The file is read whole first and never written.
    void OpenFile(const QString& AFileName);
    void OpenStream(const QByteArray& AStream);
    void GetProperties();

    // Lays every page on an A4 page unless every page already measures A4 upright.
    void ConvertToA4();
    static void ConvertToA4(QPDF& APdfDoc);

    // One content stream per page, with its save/restore operators balanced.
    void CombineContentAllPages();

    bool LoadExternalRender();

    // One page in BitMapType at DPI; page numbers below 1 mean page 1.
    void RenderAPage(int APageNo, QByteArray& AStream);
    // One page as PNG; Width/Height -1 follow the page's proportions, both -1 the natural size at
    // DPI bounded by MaxSize.
    void RenderByDC(int APageNo, int Width, int Height, QByteArray& AStream);

    QString Version() const;

    // The document's own page count now.
    int DocumentPageCount() const;
    // Appends all pages of another open document, in order. The other document may be freed
    // afterwards.
    void AppendDocument(TvbPdf& ASource);
    // The document as PDF bytes: the bytes it was opened from while it is unchanged.
    void SaveToStream(QByteArray& AStream);
    // Writes through a temporary file, so a failed write never leaves a half file behind.
    void SaveToFile(const QString& AFileName);

    static QString QpdfVersion();
    static QString PopplerVersion();

private:
    struct Source;

    // 0 raises the coded failure of FLastErrorCode; otherwise a pending render error is raised.
    int CheckResult(int AResult);
    // Runs document work whose library failures surface as exceptions, raising them as the
    // coded failures CheckResult raises.
    template <typename Work> void Guarded(Work&& work);

    // Calls into the PDF libraries that report failure by 0 and an error code, as the error
    // texts are keyed on those codes.
    int KitLoad(const QByteArray& data, const QString& description);
    int KitSelectPage(int APageNo);
    int KitRenderPage(int APageNo, double dpi, class QImage& image);
    Poppler::Document* RenderDocument();
    void MarkChanged();

    std::shared_ptr<Source> FSource;                 // the document and the bytes it was read from
    std::vector<std::shared_ptr<Source>> FForeign;    // documents whose pages were appended
    std::unique_ptr<Poppler::Document> FRenderDoc;
    bool FChanged = false;
    bool FRenderStale = true;

    TvbPdfBitMapType FBitMapType = vbpbmtBMP;
    int FDPI = 300;
    int FMaxSize = 4000;
    int FLastPageNoRendered = 0;
    int FPageCount = 0;
    QString FRootPath;
    QString FRenderDllPath;
    bool PdfiumLoaded = false;

    int FLastErrorCode = 0;
    QString FLastRenderError;
};

} // namespace shared
