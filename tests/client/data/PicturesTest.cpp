// Page pictures on a real company database: storing picture files, thumbnails, pages into views,
// edited pages, PDFs, the print assembly and damaged data.

#include "PictureTestSupport.h"

#include "PdfUnit.h"
#include "PictureFiles.h"
#include "vbFunc.h"

#include <QFile>
#include <QImageWriter>
#include <QProgressBar>
#include <QTemporaryDir>

#include <leptonica/allheaders.h>
#include <poppler-qt6.h>

using namespace picturetest;
using norvika::data::TImageView;
using norvika::data::TPictureInfo;
using norvika::data::TThumbnailStrip;

namespace {

// Each test gets its own fixture object, and so an empty folder that is removed with it.
class PictureStore : public SessionTest {
protected:
    QTemporaryDir files;

    // The file is flushed and closed when f goes out of scope, so the returned path can be read at
    // once. Writing the same name again replaces the earlier content.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    // scannedPage puts its block from one quarter to three quarters of both sides, so the middle
    // pixel has the block's colour at any scale.
    static QColor centre(const QImage& image)
    {
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }
};

// JPEG coding and scaling shift colours a little, so each channel may differ by up to 19. The page
// colours in these tests lie much further apart than that.
bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) < 20 && qAbs(a.green() - b.green()) < 20 && qAbs(a.blue() - b.blue()) < 20;
}

TEST_F(PictureStore, ABatchOfPagesIsStoredAndReadBackPageByPage)
{
    // Each page has a different dominant channel, so the colour of its middle is enough to tell
    // which page came back.
    const QList<QColor> colours{QColor(200, 30, 30), QColor(30, 160, 30), QColor(30, 30, 200)};
    const QByteArray png = encoded(scannedPage(colours[1], 100), "PNG");
    const QStringList paths{writeFile(QStringLiteral("sida1.jpg"), encoded(scannedPage(colours[0], 100), "JPEG", 85)),
                            writeFile(QStringLiteral("sida2.png"), png),
                            writeFile(QStringLiteral("sida3.jpeg"), encoded(scannedPage(colours[2], 100), "JPEG", 85))};
    // The three files share one Guid, which is what ties their rows together as a batch; each file
    // still becomes a row of its own.
    TPictureInfo info;
    info.Guid = QUuid::createUuid();
    for (const QString& path : paths)
        data->AddPictureFile(path, info);
    data->Commit();

    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder")), 3);
    // toString gives lowercase hex digits while the column holds uppercase ones, so the text must
    // be raised before it is compared.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE batchguid = ? AND status = 'psNew' AND sidor = 0"
                                   " AND id = ' ' AND sida = 1 AND systemnr > 0"),
                    {info.Guid.toString(QUuid::WithBraces).toUpper()}),
              3);
    EXPECT_EQ(value(QStringLiteral("SELECT jpeg FROM bilder WHERE filnamn = 'sida2.png'")).toByteArray(), png)
        << "a PNG file is stored byte for byte";
    EXPECT_TRUE(value(QStringLiteral("SELECT jpeg FROM bilder WHERE filnamn = 'sida1.jpg'")).toByteArray().startsWith("\x89PNG"))
        << "a JPEG file is stored re-encoded as PNG";

    TThumbnailStrip strip;
    // The height is set before the pictures are fetched, since the thumbnails are made to fit it.
    strip.SetThumbnailHeight(74);
    int changes = 0;
    QObject::connect(&strip, &TThumbnailStrip::thumbnailsChanged, [&] { ++changes; });
    data->GetPictures(strip, norvika::data::psNew);
    ASSERT_EQ(strip.Count(), 3);
    EXPECT_EQ(changes, 1) << "the view is told once, after the run";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(strip.At(i).Image.height(), 74);
        TImageView view;
        // The name is filled in beforehand so that the check below proves GetPicture clears it for
        // an ordinary image.
        view.SetFileName(QStringLiteral("pdf"));
        // On success the result is a size well above zero; a number without a row gives -1, as the
        // end of this test shows.
        const int size = data->GetPicture(static_cast<int>(strip.At(i).ImageId), view);
        EXPECT_GT(size, 100);
        EXPECT_TRUE(view.FileName().isEmpty());
        EXPECT_TRUE(near(centre(view.Image()), colours[i])) << "page " << i + 1 << " in the order stored";
    }

    // The third argument picks an invoice, with -1 for no such filter, and the fourth limits the
    // number of pictures.
    TThumbnailStrip two;
    data->GetPictures(two, norvika::data::psNew, -1, 2);
    EXPECT_EQ(two.Count(), 2);
    TThumbnailStrip none;
    // New pictures have a blank id, so invoice 0 matches none of them, and none has been stored as
    // psReceived.
    data->GetPictures(none, norvika::data::psNew, 0);
    data->GetPictures(none, norvika::data::psReceived);
    EXPECT_EQ(none.Count(), 0);

    // Removing the middle thumbnail by its picture number must move the third one up to index 1.
    TvbnData::RaderaBild(strip, strip.At(1).ImageId);
    EXPECT_EQ(strip.Count(), 2);
    EXPECT_TRUE(near(centre(strip.At(1).Image), colours[2]));

    TImageView missing;
    EXPECT_EQ(data->GetPicture(999999, missing), -1);
}

TEST_F(PictureStore, FetchesRunInBatchesOfTenUpToTheAskedNumber)
{
    const QByteArray jpeg = encoded(scannedPage(Qt::gray, 30), "JPEG");
    for (int i = 0; i < 25; ++i)
        insertPicture(jpeg);
    struct Case {
        int first;
        int expected;
    };
    // The limits cover less than ten pictures, a number that is no multiple of ten (12), exactly
    // as many as there are, and -1 for no limit. With 12, a fetch that ran on to the end of its
    // second ten would show 20.
    for (const Case c : {Case{5, 5}, Case{25, 25}, Case{-1, 25}, Case{12, 12}}) {
        SCOPED_TRACE(c.first);
        QProgressBar bar;
        // The bar lives for one round only and GetPictures drops the pointer when done, so it has
        // to be handed over anew each time.
        data->ProgressBar = &bar;
        TThumbnailStrip strip;
        data->GetPictures(strip, norvika::data::psNew, -1, c.first);
        EXPECT_EQ(strip.Count(), c.expected);
        // Each picture counts for ten steps, so 12 pictures give a maximum of 120, and the bar
        // must end exactly there.
        EXPECT_EQ(bar.maximum(), 10 * c.expected);
        EXPECT_EQ(bar.value(), 10 * c.expected);
        EXPECT_EQ(data->ProgressBar, nullptr) << "the hand-over ends with the run";
    }
}

TEST_F(PictureStore, APdfIsOneRowWithItsPagesAndEachPageRendersOnDemand)
{
    // The name is 60 characters long. It is stored as 50, cut in front of the extension: 46
    // letters and ".pdf".
    const QString longName = QString(56, QLatin1Char('f')) + QStringLiteral(".pdf");
    TPictureInfo info;
    info.Guid = QUuid::createUuid();
    info.isPdf = true;
    info.Status = norvika::data::psReceived;
    data->AddPictureFile(writeFile(longName, pdfOf(3)), info);
    data->Commit();

    const int nr = value(QStringLiteral("SELECT systemnr FROM bilder")).toInt();
    // The whole document is one row: sidor holds the number of pages, pdf the document and jpeg a
    // picture of it, which is PNG data in spite of the column's name.
    EXPECT_EQ(value(QStringLiteral("SELECT sidor FROM bilder")).toInt(), 3);
    EXPECT_EQ(value(QStringLiteral("SELECT status FROM bilder")).toString(), QStringLiteral("psReceived"));
    EXPECT_EQ(value(QStringLiteral("SELECT filnamn FROM bilder")).toString(), QString(46, QLatin1Char('f')) + QStringLiteral(".pdf"));
    EXPECT_TRUE(value(QStringLiteral("SELECT jpeg FROM bilder")).toByteArray().startsWith("\x89PNG"));

    QByteArray pdf;
    ASSERT_TRUE(data->GetPdf(pdf, nr));
    std::unique_ptr<Poppler::Document> doc(Poppler::Document::loadFromData(pdf));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->numPages(), 3);
    EXPECT_FALSE(data->GetPdf(pdf, 999999));

    TImageView first;
    TImageView second;
    // Page 2 is asked for before the stored image, so that a cache keyed on the picture number
    // alone would show up as the wrong image in the next step. The name "pdf" marks a rendered
    // page.
    ASSERT_GT(data->GetPictureEX(nr, 2, second), 100);
    EXPECT_EQ(second.FileName(), QStringLiteral("pdf"));
    // With page 2 cached, the picture's own image is still its stored one.
    ASSERT_GT(data->GetPicture(nr, first), 100);
    EXPECT_NE(first.Image(), second.Image());
    // Page 0 stands for the stored image, the same one GetPicture returns. The name is filled in
    // first to show that it is cleared.
    TImageView zero;
    zero.SetFileName(QStringLiteral("pdf"));
    ASSERT_GT(data->GetPictureEX(nr, 0, zero), 100);
    EXPECT_TRUE(zero.FileName().isEmpty());
    EXPECT_EQ(zero.Image(), first.Image());

    // The rendered page is kept: the second look needs no stored row.
    exec(QStringLiteral("UPDATE bilder SET pdf = NULL"));
    TImageView again;
    EXPECT_GT(data->GetPictureEX(nr, 2, again), 100);
    EXPECT_EQ(again.Image(), second.Image());
    EXPECT_EQ(again.FileName(), QStringLiteral("pdf"));
    // Page 3 has not been looked at before, so it is not in the cache, and the row no longer has a
    // document to render it from.
    TImageView beyond;
    EXPECT_EQ(data->GetPictureEX(nr, 3, beyond), -1) << "without a PDF no further page renders";
}

// "Upplösning PDF:er" is the user's own (the settings pages store it per user): stored pages are
// rendered at it, never at a company-wide value.
TEST_F(PictureStore, StoredPdfPagesRenderAtTheUsersResolution)
{
    // SetUp does not empty the defaults table, and the database is shared by the suite. A
    // destructor removes the setting even when the test stops early, so later tests do not inherit
    // it.
    struct Forget {
        ~Forget() { datatest::execSql(company(), QStringLiteral("DELETE FROM defaults WHERE grupp = 'config' AND id = 'pdfresolution'")); }
    } forget;
    const QString user = data->UserInformation.UserId;
    struct Case {
        const char* what;
        const char* companyValue;  // written before the row, when set
        const char* userValue;
        int dpi;
    };
    // The order matters, since settings stay from one case to the next. The company's 300 is still
    // stored in the last two cases, and "96" replaces the user's "300", so 200 at the end comes
    // from neither of the earlier values.
    const Case cases[] = {
        {"nothing stored", nullptr, nullptr, 200},
        {"a company-wide value is not the user's", "300", nullptr, 200},
        {"the user's \"Hög (långsam)\"", nullptr, "300", 300},
        {"the user's \"Låg\" is raised to the least", nullptr, "96", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The queries below have no condition, so there may be just one picture row in each round.
        exec(QStringLiteral("DELETE FROM bilder"));
        if (c.companyValue)
            data->SaveUserDefault(QString(), QStringLiteral("config"), QStringLiteral("pdfresolution"), QString::fromLatin1(c.companyValue));
        if (c.userValue)
            data->SaveUserDefault(user, QStringLiteral("config"), QStringLiteral("pdfresolution"), QString::fromLatin1(c.userValue));
        TPictureInfo info;
        info.Guid = QUuid::createUuid();
        info.isPdf = true;
        info.Status = norvika::data::psNew;
        data->AddPictureFile(writeFile(QStringLiteral("a4.pdf"), pdfOf(1)), info);
        data->Commit();
        const QImage page = QImage::fromData(value(QStringLiteral("SELECT jpeg FROM bilder")).toByteArray());
        // 210 mm is about 1654 pixels at 200 dpi and 2480 at 300, so a tolerance of 4 pixels
        // allows for rounding without mixing up the two.
        EXPECT_NEAR(page.width(), 210 / 25.4 * c.dpi, 4) << "an A4 page";
    }
}

TEST_F(PictureStore, AMultiPageTiffIsStoredAsOnePdfPicture)
{
    TPictureInfo info;
    info.Guid = QUuid::createUuid();
    // The file is handed over without setting isPdf; the two pages must still end up as one
    // document, under the TIFF's own name.
    data->AddPictureFile(writeFile(QStringLiteral("fax.tif"), multiPageTiff(2)), info);
    data->Commit();
    EXPECT_EQ(value(QStringLiteral("SELECT sidor FROM bilder")).toInt(), 2);
    EXPECT_EQ(value(QStringLiteral("SELECT filnamn FROM bilder")).toString(), QStringLiteral("fax.tif"));
    std::unique_ptr<Poppler::Document> doc(
        Poppler::Document::loadFromData(value(QStringLiteral("SELECT pdf FROM bilder")).toByteArray()));
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->numPages(), 2);
    // The black block of page 2 sits lower than page 1's.
    for (int i = 0; i < 2; ++i) {
        const QImage page = std::unique_ptr<Poppler::Page>(doc->page(i))->renderToImage(50, 50);
        // In TIFF pixels the block covers y 300 to 700 on page 1 and 1200 to 1600 on page 2, and x
        // 200 to 1000 on both. The point (600, 1400), scaled to the rendered size, is therefore
        // black on page 2 and white on page 1. It lies well inside the block, away from blurred
        // edges, so exact values can be compared.
        const QPoint spot(page.width() * 600 / 1654, page.height() * 1400 / 2339);
        EXPECT_EQ(qGray(page.pixel(spot)), i == 1 ? 0 : 255) << "page " << i + 1;
    }
}

TEST_F(PictureStore, ThumbnailsShowTheFirstPageOfANewPdfAndEveryPageOfARegisteredOne)
{
    // The rows are written directly so that status, invoice and page count can be chosen freely.
    // The third row has the same status as the second but belongs to invoice 78, and must stay out
    // of the list for 77.
    const int fresh = insertPicture(encoded(scannedPage(Qt::red, 40), "PNG"), pdfOf(3), 3);
    const int registered = insertPicture(encoded(scannedPage(Qt::red, 40), "PNG"), pdfOf(2), 2,
                                         QStringLiteral("psReceived"), QStringLiteral("77"));
    insertPicture(encoded(scannedPage(Qt::red, 40), "PNG"), {}, 0, QStringLiteral("psReceived"), QStringLiteral("78"));

    TThumbnailStrip unregistered;
    data->GetPictures(unregistered, norvika::data::psNew);
    // A new document takes one thumbnail however many pages it has; its text tells that there are
    // three.
    ASSERT_EQ(unregistered.Count(), 1);
    EXPECT_EQ(unregistered.At(0).ImageId, fresh);
    EXPECT_EQ(unregistered.At(0).BottomText, QStringLiteral("Sida 1 av 3"));
    EXPECT_EQ(unregistered.At(0).FileName, QStringLiteral("pdf"));

    TThumbnailStrip invoice;
    data->GetPictures(invoice, norvika::data::psReceived, 77);
    ASSERT_EQ(invoice.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        // Both thumbnails come from the same row and carry the same ImageId, so Tag, counted from
        // 1, is what tells the pages apart.
        EXPECT_EQ(invoice.At(i).ImageId, registered);
        EXPECT_EQ(invoice.At(i).Tag, i + 1);
        EXPECT_EQ(invoice.At(i).BottomText, QStringLiteral("Sida %1 av 2").arg(i + 1));
    }
}

TEST_F(PictureStore, AnEditedPageIsStoredAsJpegAndAVanishedOneIsReported)
{
    const int nr = insertPicture(encoded(scannedPage(Qt::white, 60), "PNG"));
    TImageView view;
    ASSERT_GT(data->GetPicture(nr, view), 100);
    // Looking at the picture leaves a file on disk and a row in cdsPicture. The path must be read
    // now, because SetPicture empties that dataset.
    const QString cachedFile = cache->cdsPicture.FieldByName(QStringLiteral("PNGFILENAME")).AsString();
    ASSERT_TRUE(QFile::exists(cachedFile));

    QImage edited = view.Image();
    // QImage shares its pixels until one copy is written to. fill() gives edited its own, so the
    // view keeps the old page until SetImage.
    edited.fill(QColor(0, 0, 180));
    view.SetImage(edited);
    data->SetPicture(nr, view);
    const QByteArray stored = value(QStringLiteral("SELECT jpeg FROM bilder WHERE systemnr = ?"), {nr}).toByteArray();
    // FF D8 opens a JPEG. The row held a PNG before, so this also proves that the column was
    // rewritten.
    EXPECT_TRUE(stored.startsWith("\xFF\xD8"));
    EXPECT_TRUE(near(QImage::fromData(stored).pixelColor(5, 5), QColor(0, 0, 180)));
    EXPECT_FALSE(QFile::exists(cachedFile)) << "storing an edited page empties the picture cache";
    EXPECT_EQ(cache->cdsPicture.RecordCount(), 0);

    // A view without an image must be turned down before the row is touched, or the stored page
    // would be lost.
    TImageView empty;
    datatest::expectFailure([&] { data->SetPicture(nr, empty); }, QStringLiteral("tom"));
    EXPECT_EQ(value(QStringLiteral("SELECT jpeg FROM bilder WHERE systemnr = ?"), {nr}).toByteArray(), stored)
        << "a page that cannot be stored leaves the stored one as it was";

    datatest::MessageBoxes boxes;
    // No row has this number. The user gets a message and no new row is made, which the count
    // confirms.
    data->SetPicture(nr + 1000, view);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Ologiskt systemfel. Hittar inte bilden i databasen!")});
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder")), 1);

    data->DeletePicture(nr);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder")), 0);
}

TEST_F(PictureStore, DamagedFilesAndRowsGiveAClearMessageAndLoseNothing)
{
    // The first four bytes are those of a real JPEG, so the data passes for one at a glance and
    // fails only when it is decoded.
    const QByteArray garbage = QByteArray(400, 'x').prepend("\xFF\xD8\xFF\xE0");
    // This sound row stands beside the damaged ones and must come through unchanged.
    const int stored = insertPicture(encoded(scannedPage(Qt::blue, 30), "PNG"));
    TPictureInfo info;
    info.Guid = QUuid::createUuid();

    // A file that cannot be read stores nothing; the next good file goes in alone.
    datatest::expectFailure([&] { data->AddPictureFile(writeFile(QStringLiteral("trasig.jpg"), garbage), info); },
                            QStringLiteral("kan inte läsas som bild"));
    // The same info is used for all three files, so the flag is turned on for the PDF and off
    // again before the PNG.
    info.isPdf = true;
    datatest::expectFailure([&] { data->AddPictureFile(writeFile(QStringLiteral("trasig.pdf"), "%PDF-1.4\n" + garbage), info); },
                            QStringLiteral("PDF"));
    info.isPdf = false;
    data->AddPictureFile(writeFile(QStringLiteral("hel.png"), encoded(scannedPage(Qt::green, 30), "PNG")), info);
    data->Commit();
    // The two rows are the one inserted at the start and hel.png. Had a failed file left a pending
    // row behind, this Commit would have written it too.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE filnamn LIKE 'trasig%'")), 0);
    EXPECT_EQ(data->cdsAddPictures.ChangeCount(), 0);

    // AddPictureFile would refuse these bytes, so the damaged rows are written past it. The second
    // has a sound image beside its broken document, so that only the rendering of a page fails.
    const int badImage = insertPicture(garbage);
    const int badPdf = insertPicture(encoded(scannedPage(Qt::red, 30), "PNG"), "%PDF-1.4\n" + garbage, 2);
    TImageView view;
    // Damage is reported as an error with a message, unlike a missing row, which gives -1.
    datatest::expectFailure([&] { data->GetPicture(badImage, view); }, QStringLiteral("är skadad"));
    datatest::expectFailure([&] { data->GetPictureEX(badPdf, 2, view); }, QStringLiteral("kunde inte läsas från databasen"));
    EXPECT_GT(data->GetPicture(stored, view), 100) << "a sound picture still shows";

    // A thumbnail list skips what it cannot show.
    TThumbnailStrip strip;
    data->GetPictures(strip, norvika::data::psNew);
    // Three of the four rows show: the first one, hel.png and the one with the broken PDF, whose
    // stored image is sound.
    EXPECT_EQ(strip.Count(), 3);
    EXPECT_EQ(strip.IndexOfId(badImage), -1);
}

// ---- print assembly -------------------------------------------------------------------------

class PicturePrint : public SessionTest {
protected:
    // Invoice nr with the given pictures as its pages, in order.
    void addInvoice(int nr, const QList<int>& pictures)
    {
        exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, doknr, status, datum) VALUES (?, 'L1', '4711', 'psAttest', ?)"),
             {nr, QDateTime(QDate(2024, 3, 1), QTime(0, 0))});
        exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('ANNA', ?, 1, ?)"),
             {nr, QDateTime(QDate(2024, 3, 2), QTime(10, 0))});
        int page = 0;
        // Pages are numbered from 1 in list order. The pictures must already be stored, since an
        // UPDATE for an unknown number changes nothing and gives no error.
        for (int picture : pictures)
            exec(QStringLiteral("UPDATE bilder SET id = ?, sida = ?, status = 'psAttest' WHERE systemnr = ?"),
                 {QString::number(nr), ++page, picture});
    }

    // Data that cannot be opened as a PDF gives an empty list, so a test fails on the page count
    // instead of reading through a null pointer. The empty rectangle asks for the text of the
    // whole page.
    static QStringList pageTexts(const QByteArray& pdf)
    {
        std::unique_ptr<Poppler::Document> doc(Poppler::Document::loadFromData(pdf));
        QStringList texts;
        if (!doc)
            return texts;
        for (int i = 0; i < doc->numPages(); ++i)
            texts << std::unique_ptr<Poppler::Page>(doc->page(i))->text(QRectF());
        return texts;
    }
};

// This needs no database, so it is a plain TEST and does without the session that the fixtures set
// up.
TEST(IncompleteJpeg, AFileThatEndsBeforeItsPictureIsTold)
{
    const QImage page = scannedPage(Qt::darkGreen, 100);
    const QByteArray whole = encoded(page, "JPEG");
    QByteArray progressive;
    {
        // QImage::save cannot ask for progressive scans, so the writer is used directly. Both
        // writer and buffer are gone before the bytes are cut up below.
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(page));
    }
    // A JPEG counts as incomplete when the data stops before its end marker, the last two bytes of
    // a whole file; bytes after the marker do not matter. Other formats and empty data are not
    // judged, so a shortened PNG gives false.
    const struct {
        const char* what;
        QByteArray bytes;
        bool incomplete;
    } cases[] = {
        {"a whole JPEG", whole, false},
        {"a whole progressive JPEG", progressive, false},
        {"a whole JPEG with bytes after its end", whole + QByteArray(300, '\0'), false},
        {"cut in half", whole.left(whole.size() / 2), true},
        {"cut in the middle of a progressive scan", progressive.left(progressive.size() * 2 / 3), true},
        {"only its end marker missing", whole.left(whole.size() - 2), true},
        {"cut inside its headers", whole.left(300), true},
        {"a PNG", encoded(page, "PNG"), false},
        {"a PNG cut in half", encoded(page, "PNG").left(5000), false},
        {"nothing", QByteArray(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(norvika::data::IsIncompleteJpeg(c.bytes), c.incomplete) << c.what;
    // The question shows the file name without its folder.
    EXPECT_EQ(norvika::data::IncompleteImageQuestion(QStringLiteral("/in/skannat/sida 1.jpg")),
              QStringLiteral("Bilden sida 1.jpg är ofullständig. Importera ändå?"));
}

TEST_F(PicturePrint, PagesOfAPdfAndAnImageAreStampedOneToThreeOfThree)
{
    const int pdfPicture = insertPicture(encoded(scannedPage(Qt::red, 40), "PNG"), pdfOf(2), 2);
    const int imagePicture = insertPicture(encoded(scannedPage(QColor(0, 120, 0), 60), "JPEG"));
    // The list order decides the print order: the two PDF pages come first and the image is page
    // 3.
    addInvoice(501, {pdfPicture, imagePicture});

    QByteArray pdf;
    // The second argument turns the stamps on; the finished document is returned through the
    // third.
    ASSERT_TRUE(data->BuildPrnData({QStringLiteral("501")}, true, pdf));
    const QStringList pages = pageTexts(pdf);
    ASSERT_EQ(pages.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Löp Nr: 501"))) << pages[i].toStdString();
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Dok Nr: 4711")));
        // Numbering runs through all the invoice's pictures, so the image is stamped "Sida 3 av 3"
        // although it is a single page in its own row.
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Sida %1 av 3").arg(i + 1)));
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Attesterad")));
    }
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Sida 1: Åkerlund & Söner"))) << "the invoice's own text stays";
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Sida 2: Åkerlund & Söner")));

    std::unique_ptr<Poppler::Document> doc(Poppler::Document::loadFromData(pdf));
    EXPECT_EQ(doc->creator(), QStringLiteral("Vebro Norvika (www.vebro.se)"));
    for (int i = 0; i < 3; ++i) {
        const QSizeF size = std::unique_ptr<Poppler::Page>(doc->page(i))->pageSizeF();
        // A4 is 595.3 by 841.9 points at 72 per inch. The image page must have that size as well,
        // although its picture was made at 60 dpi.
        EXPECT_NEAR(size.width(), 595.3, 1.0);
        EXPECT_NEAR(size.height(), 841.9, 1.0);
    }
    // The image page shows the image from the top left corner.
    const QImage third = std::unique_ptr<Poppler::Page>(doc->page(2))->renderToImage(36, 36);
    // The image's block reaches from one quarter to three quarters of the page, so the middle is
    // green when the image fills the sheet.
    EXPECT_TRUE(near(third.pixelColor(third.width() / 2, third.height() / 2), QColor(0, 120, 0)));

    QByteArray plain;
    // Invoice 9999 does not exist and adds no pages, but it does not stop the others from being
    // printed.
    ASSERT_TRUE(data->BuildPrnData({QStringLiteral("501"), QStringLiteral("9999")}, false, plain));
    const QStringList plainPages = pageTexts(plain);
    ASSERT_EQ(plainPages.size(), 3);
    EXPECT_FALSE(plainPages[0].contains(QStringLiteral("Löp Nr")));
}

TEST_F(PicturePrint, ADamagedPdfStopsTheAssemblyWithItsPage)
{
    // The data starts like a PDF but has no document in it, while the row claims two pages and has
    // a sound image. The assembly must stop there rather than print that image in its place.
    const int bad = insertPicture(encoded(scannedPage(Qt::red, 30), "PNG"), "%PDF-1.4\n" + QByteArray(300, 'x'), 2);
    addInvoice(502, {bad});
    QByteArray pdf;
    datatest::expectFailure([&] { data->BuildPrnData({QStringLiteral("502")}, true, pdf); },
                            QStringLiteral("Sidan 1 av löpnummer 502 kunde inte läsas"));
    // After a failure the caller gets no half-finished document that could be printed by mistake.
    EXPECT_TRUE(pdf.isEmpty());
}

} // namespace
