/*
 * Runs TvbPdf through opening, saving, merging and rendering on PDFs built in memory, and checks
 * the outcome with other readers: qpdf for page structure, Poppler for text and QImage for
 * pictures. Opening may redraw a document on A4, so the tests look at what is saved or rendered
 * afterwards and not at the input. Resolution, size bound and picture format are settings of the
 * TvbPdf object that apply to later renders, so a test sets them before the call they concern.
 * Failures are compared by their full Swedish text.
 */
#include "PdfUnit.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <poppler-qt6.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace shared;

namespace {

// Takes a writer so that the caller can set options such as encryption first. The order is fixed
// by qpdf: memory output is chosen before write, and the buffer exists only after it. The result
// is a copy, since the buffer is released on return.
QByteArray toBytes(QPDFWriter& writer)
{
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

QByteArray toBytes(QPDF& pdf)
{
    QPDFWriter writer(pdf);
    return toBytes(writer);
}

struct PageSpec {
    QSizeF points;        // as written, before any /Rotate
    QString text;         // drawn near the top left corner
    bool black = false;   // the whole page filled black
    int rotate = 0;       // /Rotate set afterwards
};

// Draws the pages with Qt, then lets qpdf set what Qt's writer cannot express. The list must not
// be empty, because the first page's size is needed before painting starts.
QByteArray makePdf(const QList<PageSpec>& pages)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // At 72 dpi and without margins one painter unit is one point, counted from the page's top
        // left corner, so the sizes in PageSpec can be used as they are.
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(QPageSize(pages.first().points, QPageSize::Point, QString(), QPageSize::ExactMatch));
        QPainter painter(&writer);
        for (qsizetype i = 0; i < pages.size(); ++i) {
            const PageSpec& spec = pages[i];
            if (i > 0) {
                // A page size applies to pages begun after it is set, so it has to come before
                // newPage.
                writer.setPageSize(QPageSize(spec.points, QPageSize::Point, QString(), QPageSize::ExactMatch));
                writer.newPage();
            }
            if (spec.black)
                painter.fillRect(QRectF(QPointF(0, 0), spec.points), Qt::black);
            painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
            painter.setPen(spec.black ? Qt::white : Qt::black);
            painter.drawText(QPointF(40, 60), spec.text);
        }
    }
    // The writer rounds page sizes to whole points and knows no page rotation.
    const auto exact = [](const PageSpec& spec) {
        // A width of 595.4 rounds to 595 and so needs the qpdf step, while 595 x 842 without
        // rotation does not.
        return spec.rotate == 0 && spec.points.width() == std::round(spec.points.width()) &&
               spec.points.height() == std::round(spec.points.height());
    };
    if (std::all_of(pages.begin(), pages.end(), exact))
        return bytes;
    QPDF pdf;
    // qpdf reads from this memory without copying it, so the bytes must outlive the QPDF object.
    pdf.processMemoryFile("test", bytes.constData(), size_t(bytes.size()));
    auto all = QPDFPageDocumentHelper(pdf).getAllPages();
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QSizeF size = pages[i].points;
        all[size_t(i)].getObjectHandle().replaceKey(
            "/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, size.width(), size.height())));
        // The false makes the angle absolute, so it replaces any rotation instead of being added
        // to it.
        if (pages[i].rotate)
            all[size_t(i)].rotatePage(pages[i].rotate, false);
    }
    return toBytes(pdf);
}

// Encrypts with separate user and owner passwords and grants every permission. An empty user
// password gives a file that opens without asking, though it is still encrypted; a non-empty one
// locks it.
QByteArray encrypt(const QByteArray& plain, const char* userPassword)
{
    QPDF pdf;
    pdf.processMemoryFile("plain", plain.constData(), size_t(plain.size()));
    QPDFWriter writer(pdf);
    writer.setR6EncryptionParameters(userPassword, "ägarlösen", true, true, true, true, true, true, qpdf_r3p_full, true);
    return toBytes(writer);
}

// A4 is about 595.28 x 841.89 points; whole numbers are used here so that makePdf can return Qt's
// bytes unaltered.
const QSizeF kA4(595, 842);
const QSizeF kA4Landscape(842, 595);
const QSizeF kLetter(612, 792);

struct Box {
    double width;
    double height;
};

// Gives the boxes as stored, in points and without regard to /Rotate: a landscape page turned by
// 90 degrees still reports 842 x 595.
std::vector<Box> mediaBoxes(const QByteArray& bytes)
{
    QPDF pdf;
    pdf.processMemoryFile("saved", bytes.constData(), size_t(bytes.size()));
    std::vector<Box> boxes;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        auto r = page.getMediaBox().getArrayAsRectangle();
        boxes.push_back({r.urx - r.llx, r.ury - r.lly});
    }
    return boxes;
}

// Texts in page order, with surrounding white space removed; the null rectangle selects the whole
// page. The list is empty if Poppler cannot load the bytes.
QStringList pageTexts(const QByteArray& bytes)
{
    auto doc = Poppler::Document::loadFromData(bytes);
    QStringList texts;
    for (int i = 0; doc && i < doc->numPages(); ++i)
        texts << doc->page(i)->text(QRectF()).trimmed();
    return texts;
}

QByteArray sha(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

// Each test gets its own fixture object and so its own temporary directory, which is removed with
// its files when the test ends.
class PdfTest : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        testsupport::writeFile(path, bytes);
        return path;
    }
    static QByteArray read(const QString& path) { return testsupport::readFile(path); }
    static QByteArray saved(TvbPdf& pdf)
    {
        QByteArray bytes;
        pdf.SaveToStream(bytes);
        return bytes;
    }
    QTemporaryDir dir;
};

TEST_F(PdfTest, A4DocumentIsLeftByteIdenticalAndTheFileUntouched)
{
    const QByteArray original = makePdf({{kA4, QStringLiteral("Sida ett")}, {kA4, QStringLiteral("Sida två")}});
    const QString path = write(QStringLiteral("a4.pdf"), original);

    TvbPdf pdf;
    pdf.OpenFile(path);

    EXPECT_EQ(pdf.PageCount(), 2);
    // Equal digests show that opening and saving passed the bytes through, with no rewriting even
    // of parts that a reader would not notice.
    EXPECT_EQ(sha(saved(pdf)), sha(original));
    EXPECT_EQ(sha(read(path)), sha(original));
}

// Which documents are redrawn on A4, and the page sizes they end up with.
TEST_F(PdfTest, PagesAreRedrawnOnA4UnlessEveryPageIsA4Upright)
{
    struct Case {
        const char* name;
        QList<PageSpec> pages;
        bool changed;
        std::vector<Box> result;
    };
    // The expected boxes are stored sizes. The turned page keeps 842 x 595 because it is shown as
    // 595 x 842 and left alone, whereas the unturned landscape page has the same box only after
    // being redrawn. The 300 x 200 page is wider than high, so it lands on landscape A4.
    const std::vector<Case> cases = {
        {"A4 turned by its rotation counts as portrait A4",
         {{kA4Landscape, QStringLiteral("Vriden"), false, 90}}, false, {{842, 595}}},
        {"A4 sizes within rounding are A4", {{QSizeF(595.4, 841.6), QStringLiteral("Nästan")}}, false, {{595.4, 841.6}}},
        {"A4 landscape goes on an A4 landscape page", {{kA4Landscape, QStringLiteral("Liggande")}}, true, {{842, 595}}},
        {"one other page among A4 pages redraws every page",
         {{kA4, QStringLiteral("Ett")}, {kLetter, QStringLiteral("Två")}, {kA4, QStringLiteral("Tre")}},
         true,
         {{595, 842}, {595, 842}, {595, 842}}},
        {"a small page keeps its shape", {{QSizeF(300, 200), QStringLiteral("Kvitto")}}, true, {{842, 595}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray original = makePdf(c.pages);
        TvbPdf pdf;
        pdf.OpenStream(original);
        const QByteArray result = saved(pdf);

        EXPECT_EQ(result != original, c.changed);
        const std::vector<Box> boxes = mediaBoxes(result);
        ASSERT_EQ(boxes.size(), c.result.size());
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_NEAR(boxes[i].width, c.result[i].width, 0.01);
            EXPECT_NEAR(boxes[i].height, c.result[i].height, 0.01);
        }
        // The texts must still be extractable and in order after a redraw, so pages may not be
        // turned into pictures or change places.
        QStringList expected;
        for (const PageSpec& page : c.pages)
            expected << page.text;
        EXPECT_EQ(pageTexts(result), expected);
    }
}

TEST_F(PdfTest, LetterPageIsCentredVerticallyAndSqueezedToA4Width)
{
    TvbPdf pdf;
    pdf.OpenStream(makePdf({{kLetter, QString(), true}}));
    // At 72 dpi one pixel is one point, so the probes below can be read as page positions.
    pdf.setDPI(72);
    // RenderAPage writes the format chosen here; without it the result is a BMP.
    pdf.setBitMapType(vbpbmtPNG);
    QByteArray png;
    pdf.RenderAPage(1, png);
    const QImage image = QImage::fromData(png).convertToFormat(QImage::Format_RGB32);

    ASSERT_EQ(image.size(), QSize(595, 842));
    // (842 - 792) / 2 = 25 points of paper above and below the letter page, none at the sides.
    const auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 64; };
    // The black area runs from y 25 to 25 + 792 = 817, so 20 and 822 hit paper while 30 and 811
    // hit the page. Across, 612 points are squeezed into 595, which makes x 1 and x 593 dark too.
    EXPECT_FALSE(dark(297, 20));
    EXPECT_TRUE(dark(297, 30));
    EXPECT_TRUE(dark(297, 811));
    EXPECT_FALSE(dark(297, 822));
    EXPECT_TRUE(dark(1, 400));
    EXPECT_TRUE(dark(593, 400));
}

TEST_F(PdfTest, AnnotationsStayVisibleOnTheA4Copy)
{
    // A stamp annotation: a black square drawn by its appearance stream over an empty page.
    const QByteArray plain = makePdf({{kLetter, QString()}});
    QPDF doc;
    doc.processMemoryFile("stamp", plain.constData(), size_t(plain.size()));
    QPDFObjectHandle appearance = doc.newStream(std::string("0 0 0 rg 0 0 100 100 re f\n"));
    appearance.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    appearance.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    // The box is 100 x 100, the same size as the annotation's /Rect, so the appearance is placed
    // without scaling.
    appearance.getDict().replaceKey("/BBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, 100, 100)));
    QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
    ap.replaceKey("/N", appearance);
    QPDFObjectHandle annot = QPDFObjectHandle::newDictionary();
    annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Stamp"));
    // Centred on the letter page: (256 + 356) / 2 = 306 and (346 + 446) / 2 = 396.
    annot.replaceKey("/Rect", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(256, 346, 356, 446)));
    // Flag value 4 is the Print bit, which marks the annotation as part of the printed page.
    annot.replaceKey("/F", QPDFObjectHandle::newInteger(4));
    annot.replaceKey("/AP", ap);
    QPDFObjectHandle annots = QPDFObjectHandle::newArray();
    annots.appendItem(doc.makeIndirectObject(annot));
    QPDFPageDocumentHelper(doc).getAllPages()[0].getObjectHandle().replaceKey("/Annots", annots);

    TvbPdf pdf;
    pdf.OpenStream(toBytes(doc));
    pdf.setDPI(72);
    QByteArray png;
    pdf.RenderByDC(1, -1, -1, png);
    const QImage image = QImage::fromData(png);
    ASSERT_EQ(image.size(), QSize(595, 842));
    // Letter-page point (306, 396) lies at x 306 * 595 / 612, y 25 + (792 - 396) on the A4 page.
    EXPECT_LT(qGray(image.pixel(297, 421)), 64);
    // A spot outside the stamp stays light, so the dark centre cannot come from a page that is
    // black all over.
    EXPECT_GT(qGray(image.pixel(100, 100)), 192);
}

TEST_F(PdfTest, RotatedOtherPageIsRedrawnUpright)
{
    // A letter page turned a quarter: upright it is 792 wide and 612 high, so landscape.
    TvbPdf pdf;
    pdf.OpenStream(makePdf({{kLetter, QStringLiteral("Vriden text"), false, 90}}));
    const QByteArray result = saved(pdf);
    const std::vector<Box> boxes = mediaBoxes(result);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].width, 842);
    EXPECT_EQ(boxes[0].height, 595);
    QPDF check;
    check.processMemoryFile("r", result.constData(), size_t(result.size()));
    // The redrawn content is already upright; a /Rotate left on the page or inherited from the
    // page tree would turn it a second time.
    EXPECT_FALSE(QPDFPageDocumentHelper(check).getAllPages()[0].getAttribute("/Rotate", false).isInteger());
    EXPECT_EQ(pageTexts(result), QStringList{QStringLiteral("Vriden text")});
}

TEST_F(PdfTest, MergingKeepsPageCountAndOrder)
{
    TvbPdf first;
    first.OpenStream(makePdf({{kA4, QStringLiteral("A1")}, {kLetter, QStringLiteral("A2")}}));
    {
        // This document is destroyed before the first one is counted and saved, so the appended
        // pages must not depend on it any longer.
        TvbPdf second;
        second.OpenStream(makePdf({{kA4, QStringLiteral("B1")}}));
        first.AppendDocument(second);
    }
    EXPECT_EQ(first.DocumentPageCount(), 3);
    const QString path = dir.filePath(QStringLiteral("samlad.pdf"));
    first.SaveToFile(path);
    EXPECT_EQ(pageTexts(read(path)), (QStringList{QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("B1")}));

    // Source and target are the same object here. The pages to add are those present before the
    // call, so three pages become six.
    first.AppendDocument(first);
    EXPECT_EQ(pageTexts(saved(first)),
              (QStringList{QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("B1"), QStringLiteral("A1"),
                           QStringLiteral("A2"), QStringLiteral("B1")}));
}

TEST_F(PdfTest, RenderByDCSizes)
{
    struct Case {
        int dpi;
        int maxSize;
        int width;
        int height;
        QSize expected;
    };
    // The natural size is points * dpi / 72: 595 * 300 / 72 = 2479.2 and 842 * 300 / 72 = 3508.3.
    // A bound of 2000 on the height gives a width of 2000 * 2479 / 3508 = 1413. A side of -1
    // follows from the other one, and when both are given the proportions are not kept.
    const std::vector<Case> cases = {
        {300, 4000, -1, -1, {2479, 3508}},  // natural size within the bound
        {300, 2000, -1, -1, {1413, 2000}},  // the height is bounded first
        {300, 0, -1, -1, {2479, 3508}},     // no bound
        {300, 100, -1, 600, {424, 600}},    // an asked size ignores the bound
        {150, 4000, 500, -1, {500, 707}},
        {150, 4000, 300, 200, {300, 200}},
    };
    TvbPdf pdf;
    pdf.OpenStream(makePdf({{kA4, QStringLiteral("Faktura")}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi, max " << c.maxSize << ", " << c.width << " x " << c.height);
        pdf.setDPI(c.dpi);
        pdf.setMaxSize(c.maxSize);
        QByteArray png;
        pdf.RenderByDC(1, c.width, c.height, png);
        ASSERT_TRUE(png.startsWith("\x89PNG"));
        EXPECT_EQ(QImage::fromData(png, "PNG").size(), c.expected);
    }

    // A landscape page within the height bound is bounded by its width.
    TvbPdf landscape;
    landscape.OpenStream(makePdf({{kA4Landscape, QStringLiteral("Liggande")}}));
    landscape.setDPI(72);
    // The natural size is 842 x 595, so only the width exceeds 700; the height becomes 595 * 700 /
    // 842 = 494.7, rounded to 495.
    landscape.setMaxSize(700);
    QByteArray png;
    landscape.RenderByDC(1, -1, -1, png);
    EXPECT_EQ(QImage::fromData(png, "PNG").size(), QSize(700, 495));
}

TEST_F(PdfTest, RenderAPageTakesPageZeroAsPageOne)
{
    TvbPdf pdf;
    pdf.OpenStream(makePdf({{kA4, QStringLiteral("Första")}, {kA4, QStringLiteral("Andra")}}));
    pdf.setDPI(50);

    QByteArray first;
    QByteArray zero;
    pdf.RenderAPage(1, first);
    pdf.RenderAPage(0, zero);
    // The page number is recorded as corrected, 1 and not the 0 that was asked for. RenderByDC, in
    // contrast, refuses page 0.
    EXPECT_EQ(pdf.LastPageNoRendered(), 1);
    EXPECT_TRUE(zero.startsWith("BM"));  // the default format
    EXPECT_EQ(zero, first);

    QByteArray second;
    pdf.RenderAPage(2, second);
    EXPECT_NE(second, first);
    EXPECT_EQ(pdf.LastPageNoRendered(), 2);

    pdf.setBitMapType(vbpbmtJPEG);
    // The array still holds the BMP from before; a JPEG marker at its start shows that the output
    // replaces old content and is not appended to it.
    pdf.RenderAPage(1, first);
    EXPECT_TRUE(first.startsWith("\xFF\xD8"));
}

TEST_F(PdfTest, RendersTheDocumentAsChangedAfterOpening)
{
    TvbPdf pdf;
    pdf.OpenStream(makePdf({{kA4, QStringLiteral("Ett")}}));
    TvbPdf other;
    other.OpenStream(makePdf({{kA4, QString(), true}}));
    pdf.setDPI(20);
    QByteArray before;
    // Rendering once before the merge matters: anything the object keeps for rendering now
    // describes a document of one page and must not be used for page 2.
    pdf.RenderByDC(1, -1, -1, before);

    pdf.AppendDocument(other);
    QByteArray added;
    pdf.RenderByDC(2, -1, -1, added);
    // At 20 dpi the page is about 165 x 234 pixels, so this point lies well inside the black page.
    EXPECT_LT(qGray(QImage::fromData(added).pixel(80, 100)), 64);
}

TEST_F(PdfTest, FailuresGiveSwedishTextsAndKeepThePreviousDocument)
{
    const QByteArray good = makePdf({{kA4, QStringLiteral("Kvar")}, {kA4, QStringLiteral("Kvar 2")}});
    QByteArray truncated = good.left(good.size() / 3);
    // The cut removes the cross-reference table at the end of the file, which qpdf can rebuild by
    // scanning for objects. Renaming the page tree entries leaves it no pages to find.
    truncated.replace("/Pages", "/Xxxxx");
    const QString locked = write(QStringLiteral("låst.pdf"), encrypt(good, "hemligt"));
    const QString damaged = write(QStringLiteral("skadad.pdf"), QByteArray("Det här är ingen pdf.\n").repeated(50));
    const QByteArray lockedBytes = read(locked);
    const QByteArray damagedBytes = read(damaged);

    struct Case {
        const char* name;
        std::function<void(TvbPdf&)> call;
        QString message;
    };
    // Each call gets a TvbPdf that already holds the good two-page document, which makes page 3
    // the first one beyond the end. The lambdas refer to the local files and bytes above, which
    // outlive this list.
    const std::vector<Case> cases = {
        {"missing file", [&](TvbPdf& p) { p.OpenFile(dir.filePath(QStringLiteral("saknas.pdf"))); },
         QStringLiteral("PDF-fel (0): Pdf fel: 411 - Kan inte hitta filen")},
        {"damaged file", [&](TvbPdf& p) { p.OpenFile(damaged); },
         QStringLiteral("PDF-fel (0): Pdf fel: 409 - Felaktig struktur i filen eller filen är skadad")},
        {"truncated stream", [&](TvbPdf& p) { p.OpenStream(truncated); },
         QStringLiteral("PDF-fel (0): Pdf fel: 409 - Felaktig struktur i filen eller filen är skadad")},
        {"empty stream", [&](TvbPdf& p) { p.OpenStream(QByteArray()); },
         QStringLiteral("PDF-fel (0): Pdf fel: 409 - Felaktig struktur i filen eller filen är skadad")},
        {"password-protected", [&](TvbPdf& p) { p.OpenFile(locked); },
         QStringLiteral("PDF-fel (0): Pdf fel: 405 - Dokumentet är krypterat")},
        {"page beyond the last", [&](TvbPdf& p) { QByteArray s; p.RenderByDC(3, -1, -1, s); },
         QStringLiteral("PDF-fel (0): Pdf fel: 413 - Sidan finns inte i dokumentet")},
        {"page zero in RenderByDC", [&](TvbPdf& p) { QByteArray s; p.RenderByDC(0, -1, -1, s); },
         QStringLiteral("PDF-fel (0): Pdf fel: 413 - Sidan finns inte i dokumentet")},
        {"format the renderer cannot write",
         [&](TvbPdf& p) { p.setBitMapType(vbpbmtEMF); QByteArray s; p.RenderAPage(1, s); },
         QStringLiteral("PDF-fel: Kunde inte konverera Pdf till bild!\r\nBildformatet 3 stöds inte")},
        {"resolution zero", [&](TvbPdf& p) { p.setDPI(0); QByteArray s; p.RenderByDC(1, -1, -1, s); },
         QStringLiteral("PDF-fel: Kunde inte konverera Pdf till bild!\r\nOgiltig bildstorlek 0 x 0 bildpunkter vid 0 dpi")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TvbPdf pdf;
        pdf.OpenStream(good);
        pdf.setDPI(30);
        EXPECT_EQ(testsupport::errorOf([&] { c.call(pdf); }), c.message);
        // The earlier document is still there and still renders.
        EXPECT_EQ(pdf.PageCount(), 2);
        // A case may have changed the resolution or the format, so both are set again before the
        // check that page 2 still renders.
        pdf.setDPI(30);
        pdf.setBitMapType(vbpbmtPNG);
        QByteArray png;
        pdf.RenderAPage(2, png);
        EXPECT_FALSE(QImage::fromData(png).isNull());
    }
    // A failed opening must leave the file on disk as it was.
    EXPECT_EQ(read(locked), lockedBytes);
    EXPECT_EQ(read(damaged), damagedBytes);
}

// A document with no pages opens without error. The failure comes only on rendering, with a text
// of its own and not the one for a page number out of range.
TEST_F(PdfTest, DocumentWithoutPages)
{
    QPDF empty;
    empty.emptyPDF();

    TvbPdf pdf;
    pdf.OpenStream(toBytes(empty));
    EXPECT_EQ(pdf.PageCount(), 0);
    QByteArray image;
    EXPECT_EQ(testsupport::errorOf([&] { pdf.RenderAPage(1, image); }), QStringLiteral("PDF-Unit: Finns inga sidor i pdf-dokumentet"));
}

TEST_F(PdfTest, OwnerPasswordOnlyOpensAndRenders)
{
    TvbPdf pdf;
    // A letter page makes the document go through the A4 redraw, so the test covers changing an
    // encrypted document as well as reading it. The saved text is then read without a password.
    pdf.OpenStream(encrypt(makePdf({{kLetter, QStringLiteral("Skyddad")}}), ""));
    EXPECT_EQ(pdf.PageCount(), 1);
    pdf.setDPI(72);
    QByteArray png;
    pdf.RenderByDC(1, -1, -1, png);
    EXPECT_EQ(QImage::fromData(png).size(), QSize(595, 842));
    EXPECT_EQ(pageTexts(saved(pdf)), QStringList{QStringLiteral("Skyddad")});
}

TEST_F(PdfTest, CombineContentLeavesOneBalancedStreamPerPage)
{
    // An unbalanced restore before and an unbalanced save after the page's own content.
    const QByteArray plain = makePdf({{kA4, QStringLiteral("Innehåll")}});
    QPDF unbalanced;
    unbalanced.processMemoryFile("unbalanced", plain.constData(), size_t(plain.size()));
    {
        auto page = QPDFPageDocumentHelper(unbalanced).getAllPages()[0];
        // The true puts this stream before the existing content; the false in the next call puts
        // the other one after it.
        page.addPageContents(unbalanced.newStream(std::string("Q\n")), true);
        page.addPageContents(unbalanced.newStream(std::string("q 1 0 0 RG\n")), false);
    }
    TvbPdf pdf;
    pdf.OpenStream(toBytes(unbalanced));
    pdf.CombineContentAllPages();
    const QByteArray result = saved(pdf);

    QPDF doc;
    doc.processMemoryFile("combined", result.constData(), size_t(result.size()));
    auto page = QPDFPageDocumentHelper(doc).getAllPages()[0];
    QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
    // A page's /Contents may also be an array of streams, as it is after the two additions above;
    // combining must leave a single stream.
    ASSERT_TRUE(contents.isStream());
    // Decodes compression such as Flate, so that the operators can be read as text.
    const std::shared_ptr<Buffer> buffer = contents.getStreamData(qpdf_dl_generalized);
    const QString data = QString::fromLatin1(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    // Both values are needed. The added Q and q alone take the depth to -1 and back to 0, so the
    // final depth looks balanced and only the lowest value shows the restore that had no save.
    int depth = 0;
    int lowest = 0;
    for (const QString& token : data.split(QRegularExpression(QStringLiteral("\\s+")))) {
        if (token == u"q")
            ++depth;
        else if (token == u"Q")
            lowest = std::min(lowest, --depth);
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(pageTexts(result), QStringList{QStringLiteral("Innehåll")});
}

// A missing external renderer is reported by the return value and not as an error. The version
// text then names Poppler's Splash backend, and rendering still gives a full-size page.
TEST_F(PdfTest, ExternalRendererMissingKeepsPopplerAndSaysSo)
{
    TvbPdf pdf;
    pdf.LoadPDFIum = true;
    EXPECT_FALSE(pdf.LoadExternalRender());
    EXPECT_TRUE(pdf.Version().endsWith(QStringLiteral("(Splash)")));
    EXPECT_TRUE(pdf.Version().contains(TvbPdf::QpdfVersion()));
    pdf.OpenStream(makePdf({{kA4, QStringLiteral("Ett")}}));
    pdf.setDPI(72);
    QByteArray png;
    pdf.RenderByDC(1, -1, -1, png);
    EXPECT_EQ(QImage::fromData(png).size(), QSize(595, 842));
}

} // namespace
