#pragma once

// The PDF engine: all work on PDF documents (reading, laying out on A4, merging, stamping,
// writing, rendering) and the reading of TIFF pictures. It lives in its own module,
// libnorvika_pdfengine.so, which the programs open on first use (shared/PdfEngineAccess.h): the
// PDF and picture libraries it links took longer to load than the login window took to show.
//
// This header is all the programs see of the engine: abstract classes over Qt types, no header
// of the PDF libraries. No exception leaves the module. The module's own classes have hidden
// typeinfo, so an exception of theirs could not be caught by type in the programs; every
// failure comes back as a Status with the error code the user's texts are keyed on and the
// library's own message for the diagnostic log.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSizeF>
#include <QString>

#include <memory>

namespace pdfengine {

// Raised whenever the classes below change: a module built from other sources than the program
// is then refused instead of being called through a vtable of another shape.
inline constexpr int kInterfaceVersion = 2;

// Error codes of the document layer that the engine reports.
enum ErrorCode : int {
    ErrUnknown = 0,
    ErrCannotOpen = 401,
    ErrEncrypted = 405,
    ErrDamaged = 409,
};

struct Status {
    bool ok = true;
    int code = ErrUnknown;  // when failed
    QString message;        // when failed: the library's own text

    explicit operator bool() const { return ok; }
    static Status failed(int code, QString message) { return {false, code, std::move(message)}; }
};

// One PDF document being worked on. Main thread only, like the documents of shared::TvbPdf.
class PdfDocument {
public:
    virtual ~PdfDocument() = default;

    // Replaces the document by one parsed from bytes, every page read once so that damage in
    // the page tree fails here. On failure the document stays as it was.
    virtual Status load(const QByteArray& bytes, const QString& description) = 0;
    virtual Status pageCount(int& count) const = 0;
    // Lays every page on an A4 page unless every page already measures A4 upright; changed
    // tells whether it did (also true after a failure: pages may be half done).
    virtual Status convertToA4(bool& changed) = 0;
    // One content stream per page, with its save/restore operators balanced.
    virtual Status combineContent() = 0;
    // Appends all pages of other, which may be this document. Other may be destroyed afterwards.
    virtual Status append(PdfDocument& other) = 0;
    // Lays page i of the PDF overlay over page i of this document, as many pages as both have.
    virtual Status overlay(const QByteArray& overlayPdf) = 0;
    // The media box of every page, in points.
    virtual Status mediaBoxSizes(QList<QSizeF>& sizes) const = 0;
    // Sets an entry of the document information ("/Creator", "/Producer").
    virtual Status setInfo(const QByteArray& key, const QString& value) = 0;
    // The document as PDF bytes: the bytes it was loaded from while it is unchanged.
    virtual Status save(QByteArray& bytes) const = 0;
};

class RenderPage {
public:
    virtual ~RenderPage() = default;
    virtual QSizeF sizeInPoints() const = 0;
    // The page at dpi; area in pixels at that resolution, a null rectangle for the whole page.
    // A null image when it cannot be drawn.
    virtual QImage render(double dpi, const QRect& area) const = 0;
};

// A finished PDF opened for drawing its pages (anti-aliased, text too).
class Renderer {
public:
    virtual ~Renderer() = default;
    virtual int pageCount() const = 0;
    // index from 0; null when the page cannot be read.
    virtual std::unique_ptr<RenderPage> page(int index) const = 0;
};

// The engine lives as long as the process; the programs never delete it.
class Engine {
public:
    // An empty document without pages; null only when memory ran out.
    virtual std::unique_ptr<PdfDocument> newDocument() = 0;
    // Null when the bytes are no PDF that can be drawn, or it needs a password.
    virtual std::unique_ptr<Renderer> openRenderer(const QByteArray& pdf) = 0;
    // Every page of a TIFF file, with its resolution; empty when it cannot be read.
    virtual QList<QImage> readTiffPages(const QByteArray& tiff) = 0;
    // The skew of a scanned page's lines of text in degrees, searched in a range of
    // rangeDegrees (half each way) in steps of stepDegrees after reducing the page by
    // reduction (1, 2, 4 or 8); turning the page by the result straightens it. False when the
    // page holds nothing to measure it by.
    virtual bool findSkew(const QImage& page, double rangeDegrees, double stepDegrees, int reduction,
                          double& angle) = 0;
    // The page turned about its centre by degrees (the direction findSkew measures), at its own
    // size, with white brought in at the corners; a null image when it cannot be turned.
    virtual QImage rotate(const QImage& page, double degrees) = 0;
    // The image in a picture format Qt has no writer for here: "gif", "tif", "jp2" (JPEG 2000
    // file) or "j2k" (JPEG 2000 code stream). Empty when the format is unknown or the writing
    // failed.
    virtual QByteArray writeImage(const QImage& image, const QString& format) = 0;
    virtual QString qpdfVersion() const = 0;
    virtual QString popplerVersion() const = 0;
    // Where the renderer's own warnings go.
    virtual void setMessageHandler(void (*handler)(const QString& message)) = 0;

protected:
    ~Engine() = default;
};

// The module's one exported function, by this name: the engine, null for another interface
// version.
inline constexpr char kEntryPoint[] = "norvika_pdfengine";
using EntryPoint = Engine*(int interfaceVersion);

} // namespace pdfengine
