/*
 * Checks the image edits behind a page, the texts that describe a picture, the loading of XML into
 * a tree, and the printing of a page range from a PDF. Pages are painted or encoded in memory,
 * passed through the functions, and the result is measured again or read back from the written
 * file. Failure takes two forms here: export and printing throw EmyException with a Swedish
 * message, while loading a picture or XML returns false. The tests share no objects; the one
 * process-wide setting changed is the default locale, which its test puts back.
 */
#include "ImageProperties.h"
#include "PageEdits.h"
#include "PdfEngineAccess.h"
#include "PdfPrint.h"
#include "XmlDocument.h"
#include "vbFunc.h"

#include "PictureTestSupport.h"

#include <QFile>
#include <QImageReader>
#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace norvika::pages;

namespace {

// A scanned page of text lines at 150 dpi, turned by degrees as a crooked scan would be.
QImage crookedPage(double degrees)
{
    // 1240 x 1754 pixels is A4 at 150 dpi. The 40 baselines run from y = 200 to 200 + 39 * 34 =
    // 1526, so the text stays on the sheet and gives the angle search many parallel lines.
    QImage page(1240, 1754, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        // The inner block ends this painter before the page is used as the source of the second
        // drawing.
        QPainter p(&page);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(22);
        p.setFont(font);
        p.setPen(Qt::black);
        for (int line = 0; line < 40; ++line)
            p.drawText(QPoint(120, 200 + line * 34),
                       QStringLiteral("Faktura %1 Åkerlund & Söner AB att betala 1 234,50 kr").arg(line));
    }
    QTransform turn;
    // Qt applies the last call first: the centre is moved to the origin, the page is rotated, and
    // the centre is moved back. Turning about the centre keeps most of the text inside an image of
    // unchanged size.
    turn.translate(page.width() / 2.0, page.height() / 2.0).rotate(degrees).translate(-page.width() / 2.0, -page.height() / 2.0);
    QImage crooked(page.size(), QImage::Format_RGB32);
    // The rotated sheet leaves wedges at the corners uncovered. A new QImage has undefined pixels,
    // so they are filled white like the paper.
    crooked.fill(Qt::white);
    QPainter p(&crooked);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setTransform(turn);
    p.drawImage(0, 0, page);
    return crooked;
}

TEST(PageEditsTest, ACrookedPageIsStraightenedToWithinAFifthOfADegree)
{
    const QImage crooked = crookedPage(3.0);
    const double angle = SkewAngle(crooked, 900);
    // Only the size of the angle is checked here. Its sign is covered by the straightening below.
    EXPECT_NEAR(std::abs(angle), 3.0, 0.2);
    EXPECT_DOUBLE_EQ(angle, std::round(angle * 10) / 10);  // one decimal

    // The measured angle is passed on unchanged, so SkewAngle and Straighten must agree on its
    // sign. If they did not, the page would be turned further, to about 6 degrees, and the second
    // measurement would fail.
    const QImage straight = Straighten(crooked, angle);
    EXPECT_EQ(straight.size(), crooked.size());
    EXPECT_NEAR(SkewAngle(straight, 900), 0.0, 0.2);
    // A page without lines has nothing to straighten by.
    QImage blank(800, 1100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    // Exactly zero is expected, not just a small angle, so a blank page would not be turned at
    // all.
    EXPECT_EQ(SkewAngle(blank, 900), 0.0);
}

TEST(PageEditsTest, AQuarterTurnIsClockwiseAtFullSize)
{
    QImage page(200, 300, QImage::Format_RGB32);
    page.fill(Qt::white);
    // One marked corner is enough to tell the direction. Clockwise, a pixel (x, y) goes to (299 -
    // y, x), so (0, 0) lands on (299, 0); counterclockwise it would land on (0, 199).
    page.setPixelColor(0, 0, Qt::black);  // top left
    // The two resolutions differ on purpose, about 200 and 100 dpi. A quarter turn has to swap
    // them along with width and height, or the page would get the wrong physical proportions.
    page.setDotsPerMeterX(7874);
    page.setDotsPerMeterY(3937);
    const QImage turned = TurnQuarter(page);
    EXPECT_EQ(turned.size(), QSize(300, 200));
    EXPECT_EQ(turned.pixelColor(299, 0), QColor(Qt::black));  // now top right
    EXPECT_EQ(turned.dotsPerMeterX(), 3937);
    // With the first turn this makes four quarter turns, a full circle, so 300 x 200 is back at
    // 200 x 300.
    EXPECT_EQ(TurnQuarter(TurnQuarter(TurnQuarter(turned))).size(), page.size());
}

// Every format the export dialog offers writes a file a reader recognises, and nothing else is
// offered.
TEST(PageEditsTest, EveryOfferedExportFormatWritesItsFile)
{
    QTemporaryDir dir;
    const QImage page = picturetest::scannedPage(Qt::darkGreen, 50);
    const QList<TExportFormat>& formats = ExportFormats();
    // The count is fixed together with the signature table below. A format added to the export
    // list needs a signature here too, or the test stops.
    ASSERT_EQ(formats.size(), 10);
    // Lengths are given where a signature holds zero bytes, because QByteArray would otherwise end
    // the text at the first one. The jp2 entry would then be empty and match every file.
    const std::map<QString, QByteArray> magic = {
        {QStringLiteral("jpg"), QByteArray("\xFF\xD8\xFF", 3)},
        {QStringLiteral("gif"), QByteArray("GIF8")},
        {QStringLiteral("tif"), QByteArray("II*\0", 4)},
        {QStringLiteral("png"), QByteArray("\x89PNG", 4)},
        {QStringLiteral("bmp"), QByteArray("BM")},
        {QStringLiteral("ppm"), QByteArray("P6")},
        {QStringLiteral("pgm"), QByteArray("P5")},
        {QStringLiteral("pbm"), QByteArray("P4")},
        {QStringLiteral("jp2"), QByteArray("\0\0\0\x0CjP  ", 8)},
        {QStringLiteral("j2k"), QByteArray("\xFF\x4F\xFF\x51", 4)},
    };
    for (const TExportFormat& f : formats) {
        SCOPED_TRACE(f.Extension.toStdString());
        const QString name = dir.filePath(QStringLiteral("faktura.") + f.Extension);
        ExportImage(page, name);
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ASSERT_TRUE(magic.count(f.Extension));
        // The content is tested rather than the extension, so a file written in another format
        // under the right name fails. The first 12 bytes are shown in hex on failure.
        EXPECT_TRUE(bytes.startsWith(magic.at(f.Extension))) << bytes.left(12).toHex().toStdString();
        EXPECT_TRUE(ExportFilter().contains(QStringLiteral("(*.%1)").arg(f.Extension)));
    }
    // Formats without a writer here are refused with a Swedish text, and no file is left.
    const QString pcx = dir.filePath(QStringLiteral("faktura.pcx"));
    // Stays empty if nothing is thrown, so a pcx export that went through would fail the message
    // check below.
    QString error;
    try {
        ExportImage(page, pcx);
    } catch (const shared::EmyException& e) {
        error = e.message();
    }
    EXPECT_TRUE(error.contains(QStringLiteral("kan inte sparas som"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(pcx));
}

TEST(PageEditsTest, AnExportToAFolderThatCannotBeWrittenSaysSoAndLeavesNothing)
{
    QTemporaryDir dir;
    // A "folder" that is a file cannot be written into, whatever rights the test runs with.
    const QString locked = dir.filePath(QStringLiteral("låst"));
    {
        QFile f(locked);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    try {
        ExportImage(picturetest::scannedPage(Qt::red, 30), locked + QStringLiteral("/sida.png"));
        ADD_FAILURE() << "the export did not fail";
    } catch (const shared::EmyException& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Kunde inte spara bilden"))) << e.message().toStdString();
    }
    // Hidden files are listed too, so a leftover temporary file with a dot name would also be
    // found. The blocking file itself must still be there.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("låst")});
}

TEST(ImagePropertiesTest, LabelTexts)
{
    const QLocale previous;
    // The expected texts depend on the locale, such as the no-break space in 65 536. The guard
    // below restores the previous default when the test ends, also when it ends early, so later
    // tests are not affected.
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    struct Restore {
        QLocale locale;
        ~Restore() { QLocale::setDefault(locale); }
    } restore{previous};

    norvika::data::TImageParams bw;
    bw.OriginalWidth = 2480;
    bw.OriginalHeight = 3508;
    bw.SamplesPerPixel = 1;
    bw.BitsPerSample = 1;
    bw.DpiX = 300;
    bw.DpiY = 300;
    bw.FileType = QStringLiteral("TIFF Bitmap");
    // A row of 2480 one-bit pixels takes 310 bytes and is padded to a multiple of four, 312. Times
    // 3508 rows that is 1 094 496 bytes.
    EXPECT_EQ(UncompressedSize(bw), 3508 * 312);
    TImagePropertyTexts t = ImagePropertyTexts(bw, 52000, 42);
    EXPECT_EQ(t.Size, QStringLiteral("2480 x 3508 bildpunkter"));
    // Kilobytes are cut off, not rounded: 52000 / 1024 = 50.8 gives 50, and 1 094 496 / 1024 =
    // 1068.8 gives 1068.
    EXPECT_EQ(t.FileSize, QStringLiteral("50 KB (Fil), 1068 KB (okomprimerad)"));
    EXPECT_EQ(t.Colors, QStringLiteral("2 färger (1 bit)"));
    EXPECT_EQ(t.Dpi, QStringLiteral("300 x 300 dpi"));
    EXPECT_EQ(t.Typ, QStringLiteral("TIFF Bitmap"));
    EXPECT_EQ(t.System, QStringLiteral("(42)"));

    struct Case {
        int samples;
        int bits;
        QString count;
    };
    // Samples times bits gives the depth. 4 x 8 is 32 bits but still reads 16M, as does a single
    // 24-bit sample, while 48 bits is told as a bit count instead of a number of colours.
    const std::vector<Case> cases = {
        {3, 16, QStringLiteral("48 bit")},
        {3, 8, QStringLiteral("16M")},
        {4, 8, QStringLiteral("16M")},
        {1, 24, QStringLiteral("16M")},
        {1, 8, QStringLiteral("256")},
        {1, 16, QStringLiteral("65\u00A0536")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples * 100 + c.bits);
        EXPECT_EQ(ColorCountText(c.samples, c.bits), c.count);
    }
    // Without known dimensions the size label is left empty instead of reading 0 x 0. The file
    // size is still told, and 800 stays in bytes.
    norvika::data::TImageParams none;
    t = ImagePropertyTexts(none, 800, 7);
    EXPECT_TRUE(t.Size.isEmpty());
    EXPECT_EQ(t.FileSize, QStringLiteral("800 bytes (Fil), 0 bytes (okomprimerad)"));
}

// Loading a picture fills what the properties dialog shows.
TEST(ImagePropertiesTest, ALoadedPictureKnowsItsParameters)
{
    // One view takes all the loads in turn, so each check also shows that the values of the
    // previous picture were replaced.
    norvika::data::TImageView view;
    QImage rgb = picturetest::scannedPage(Qt::blue, 72);
    ASSERT_TRUE(view.LoadFromBytes(picturetest::encoded(rgb, "JPEG")));
    EXPECT_EQ(view.Params().SamplesPerPixel, 3);
    EXPECT_EQ(view.Params().BitsPerSample, 8);
    EXPECT_EQ(view.Params().DpiX, 72);
    EXPECT_EQ(view.Params().FileType, QStringLiteral("JPEG Bitmap"));
    EXPECT_EQ(view.Params().OriginalWidth, rgb.width());

    const QImage mono = rgb.convertToFormat(QImage::Format_Mono);
    ASSERT_TRUE(view.LoadFromBytes(picturetest::encoded(mono, "PNG")));
    // A product of 1 means one sample of one bit, so the black and white depth survives the PNG
    // and is not reported as that of a wider pixel format.
    EXPECT_EQ(view.Params().SamplesPerPixel * view.Params().BitsPerSample, 1);

    // A TIFF is read through the PDF engine.
    const QByteArray tiff = shared::pdfEngine().writeImage(rgb, QStringLiteral("tif"));
    ASSERT_TRUE(view.LoadFromBytes(tiff));
    EXPECT_EQ(view.Params().FileType, QStringLiteral("TIFF Bitmap"));
    EXPECT_EQ(view.Image().size(), rgb.size());
    // Bytes that are no picture leave the view as it was.
    EXPECT_FALSE(view.LoadFromBytes(QByteArray("inte en bild")));
    EXPECT_EQ(view.Image().size(), rgb.size());
}

TEST(XmlDocumentTest, GoodBrokenAndExternalEntity)
{
    TXmlDocument doc;
    ASSERT_TRUE(doc.Load(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<Faktura nr=\"17\"><Leverantör>Åkerlund &amp; Söner</Leverantör><Belopp>1 234,50</Belopp></Faktura>\n")
                             .toUtf8()));
    QStandardItemModel& tree = doc.Tree();
    ASSERT_EQ(tree.rowCount(), 1);
    QStandardItem* root = tree.item(0, 0);
    EXPECT_EQ(root->text(), QStringLiteral("Faktura"));
    // Attributes come first as rows of their own, marked with @, followed by the child elements:
    // one attribute and two elements make three. Column 0 holds the name and column 1 the value.
    ASSERT_EQ(root->rowCount(), 3);
    EXPECT_EQ(root->child(0, 0)->text(), QStringLiteral("@nr"));
    EXPECT_EQ(root->child(0, 1)->text(), QStringLiteral("17"));
    EXPECT_EQ(root->child(1, 0)->text(), QStringLiteral("Leverantör"));
    EXPECT_EQ(root->child(1, 1)->text(), QStringLiteral("Åkerlund & Söner"));
    // The text keeps the markup as written, while the tree above shows &amp; decoded to a plain
    // ampersand.
    EXPECT_TRUE(doc.Text().contains(QStringLiteral("<Leverantör>")));

    // Latin-1 declared: the text is decoded as declared.
    ASSERT_TRUE(doc.Load(QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>V\xE4xj\xF6</a>")));
    EXPECT_EQ(doc.Tree().item(0, 1)->text(), QStringLiteral("Växjö"));
    EXPECT_TRUE(doc.Text().contains(QStringLiteral("Växjö")));

    // Broken: the text stays, the line of the error is told.
    EXPECT_FALSE(doc.Load(QByteArray("<a>\n<b>text</b>\n<c></a>\n")));
    // Lines count from 1: the end tag that does not match <c> stands on the third line.
    EXPECT_EQ(doc.ErrorLine(), 3);
    EXPECT_FALSE(doc.ErrorText().isEmpty());
    EXPECT_TRUE(doc.Text().contains(QStringLiteral("<c></a>")));

    // An external entity is shown as a reference, never fetched or read.
    QTemporaryDir dir;
    // The file really exists and can be read, so its word missing from the result shows that the
    // entity was not followed, not that there was nothing to find.
    const QString secret = dir.filePath(QStringLiteral("hemlig.txt"));
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("HEMLIGT");
    }
    const QByteArray xxe = QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY ext SYSTEM \"file://%1\">]>\n<a>&ext;</a>\n")
                               .arg(secret)
                               .toUtf8();
    // A document that declares entities is not read at all: its text is shown with the reason.
    EXPECT_FALSE(doc.Load(xxe));
    EXPECT_TRUE(doc.ErrorText().contains(QStringLiteral("deklarerar entiteter"))) << doc.ErrorText().toStdString();
    EXPECT_FALSE(doc.Text().isEmpty());
    for (int r = 0; r < doc.Tree().rowCount(); ++r) {
        for (int c = 0; c < 2; ++c) {
            if (QStandardItem* item = doc.Tree().item(r, c)) {
                EXPECT_FALSE(item->text().contains(QStringLiteral("HEMLIGT")));
            }
        }
    }
    // A refused document leaves no rows, so nothing from an earlier load can be taken for its
    // content.
    EXPECT_EQ(doc.Tree().rowCount(), 0);
    EXPECT_TRUE(doc.Text().contains(QStringLiteral("<a>&ext;</a>")));
    EXPECT_FALSE(doc.Text().contains(QStringLiteral("HEMLIGT")));

    // A missing file is reported like broken XML, by false and an error text, and not by an
    // exception.
    EXPECT_FALSE(doc.LoadFile(dir.filePath(QStringLiteral("finns-inte.xml"))));
    EXPECT_TRUE(doc.ErrorText().startsWith(QStringLiteral("Filen ")));
}

// Pages from-to of a PDF printed on a printer writing a PDF file: exactly those pages, in order.
TEST(PdfPrintTest, PagesTwoToThreeGiveTwoPages)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("utskrift.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);
    // Pages count from 1 and both ends are included, so 2 to 3 of four gives two pages. Poppler
    // counts from 0: page(0) of the output is source page 2.
    shared::PrintPdf(picturetest::pdfOf(4), printer, 2, 3, QStringLiteral("VEBRO Norvika"));
    std::unique_ptr<Poppler::Document> printed = Poppler::Document::load(out);
    ASSERT_TRUE(printed);
    ASSERT_EQ(printed->numPages(), 2);
    // Each printed page is a picture of its page; the title tells the job.
    EXPECT_EQ(printed->info(QStringLiteral("Title")), QStringLiteral("VEBRO Norvika"));
    // 40 dpi is coarse but enough, since only the colour of the page is looked for.
    const QImage second = printed->page(0)->renderToImage(40, 40);
    const QImage third = printed->page(1)->renderToImage(40, 40);
    // pdfOf colours page 2 dark red and page 3 dark blue.
    const auto hasColour = [](const QImage& image, QColor colour) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The margin of 30 per channel allows for small shifts from rendering. Dark red
                // and dark blue differ by 128 in two channels, so pages in the wrong order would
                // still be told apart.
                if (qAbs(c.red() - colour.red()) < 30 && qAbs(c.green() - colour.green()) < 30 && qAbs(c.blue() - colour.blue()) < 30)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(hasColour(second, QColor(Qt::darkRed)));
    EXPECT_TRUE(hasColour(third, QColor(Qt::darkBlue)));

    QPrinter again(QPrinter::HighResolution);
    again.setOutputFormat(QPrinter::PdfFormat);
    again.setOutputFileName(dir.filePath(QStringLiteral("fel.pdf")));
    // A range wholly past the end of a two-page PDF throws instead of printing an empty job.
    EXPECT_THROW(shared::PrintPdf(picturetest::pdfOf(2), again, 3, 4), shared::EmyException);
    // The data starts like a PDF but has no document behind the header, so checking the first
    // bytes alone would not catch it.
    EXPECT_THROW(shared::PrintPdf(QByteArray("%PDF-1.4 trasig"), again), shared::EmyException);
}

} // namespace
