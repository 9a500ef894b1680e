#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace pdfengine {
class PdfDocument;
class Renderer;
struct Status;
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
// The document lives in the PDF engine (shared/PdfEngineAccess.h), whose module is opened when
// the first TvbPdf is made; a module that cannot be opened is an EmyException too. Rendering
// draws a snapshot of the document, taken again whenever the document may have changed.
// Main thread only; every user creates its own.
class TvbPdf : public QObject {
    Q_OBJECT
public:
    explicit TvbPdf(QObject* owner = nullptr);
    ~TvbPdf() override;

    TvbPdf(const TvbPdf&) = delete;
    TvbPdf& operator=(const TvbPdf&) = delete;

    // The document in the engine, for work this class has no call for. Handing it out marks the
    // render snapshot stale, so callers may change it freely and render afterwards.
    pdfengine::PdfDocument& EngineDocument();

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

    // The versions of the engine's libraries; they open the engine.
    static QString QpdfVersion();
    static QString PopplerVersion();

private:
    // 0 raises the coded failure of FLastErrorCode; otherwise a pending render error is raised.
    int CheckResult(int AResult);
    // A failed engine call raises the coded failure CheckResult raises.
    static void Check(const pdfengine::Status& AStatus);

    // Calls into the engine that report failure by 0 and an error code, as the error texts are
    // keyed on those codes.
    int KitLoad(const QByteArray& data, const QString& description);
    int KitSelectPage(int APageNo);
    int KitRenderPage(int APageNo, double dpi, class QImage& image);
    pdfengine::Renderer* RenderDocument();
    void MarkChanged();

    std::unique_ptr<pdfengine::PdfDocument> FDocument;
    std::unique_ptr<pdfengine::Renderer> FRenderDoc;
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

// The thumbnails of every page of a PDF document, each a JPEG of the given height, in page order
// (what the application server's GetMiniatures hands out for a PDF picture). Throws on a
// document the engine cannot read.
QList<QByteArray> RenderPdfMiniatures(const QByteArray& pdf, int height);

} // namespace shared
