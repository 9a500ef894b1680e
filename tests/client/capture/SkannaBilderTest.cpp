// The scan window's strip and save on a real company database: one picture batch per save with
// JPEG, thumbnail and a PDF entry's document; the file import's readers and refusals; rows the
// server refuses staying in the strip; imported files deleted only once their pages are stored.

#include "../data/PictureTestSupport.h"

#include "SkannaBilder.h"
#include "SkannerF.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using norvika::capture::MakeScannerList;
using norvika::capture::TSkannaBilder;
using norvika::data::TThumbnailStrip;

namespace {

// Gives each test a folder of its own, a strip and a list of the messages shown, on top of the
// database session of the base class. The strip is handed to TSkannaBilder and read directly by
// the tests, so they see what the window would show.
class ScanStrip : public picturetest::SessionTest {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is closed when f goes out of scope, so the bytes are written out before the
        // caller hands the path to an import.
        f.write(bytes);
        return path;
    }
    QString jpeg(const QString& name, const QColor& colour = Qt::darkGreen)
    {
        return write(name, picturetest::encoded(picturetest::scannedPage(colour, 100), "JPEG"));
    }

    QTemporaryDir folder;
    TThumbnailStrip strip;
    // Import messages land here instead of in a dialog, so a test can check their number, order
    // and wording.
    QStringList errors;
    std::function<void(const QString&)> showError = [this](const QString& text) { errors << text; };
};

TEST_F(ScanStrip, ASaveIsOneBatchWithThumbnailsAndThePdfOfItsPdfEntry)
{
    TSkannaBilder bilder(*data, strip);
    bilder.AddImage(picturetest::scannedPage(Qt::darkBlue, 100));
    const QString pdf = write(QStringLiteral("faktura.pdf"), picturetest::pdfOf(4));
    // The returned list holds the files whose pages reached the strip, which is what
    // DeleteAfterSave takes further down.
    EXPECT_EQ(bilder.ImportFiles({pdf}, showError), QStringList{pdf});
    bilder.AddImage(picturetest::scannedPage(Qt::darkRed, 100));
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();

    // Four PDF pages make a single entry in the strip, between the two pictures: three entries in
    // all.
    ASSERT_EQ(strip.Count(), 3);
    EXPECT_EQ(strip.At(1).ImageId, 1001) << "the first PDF entry";
    EXPECT_EQ(strip.At(1).BottomText, QStringLiteral("Sida 1 av 4"));
    // A plain picture has id 0; the PDF entry needs an id of its own, because its document and
    // page count belong to it.
    EXPECT_EQ(strip.At(0).ImageId, 0);

    int steps = 0;
    const auto result = bilder.SavePictures([&] { ++steps; });
    EXPECT_EQ(result.Saved, 3);
    EXPECT_EQ(result.Refused, 0);
    // The callback runs once per picture, which is what a progress display needs.
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(strip.Count(), 0);
    EXPECT_FALSE(bilder.HasImages());

    // All three rows share one batch id, though they came in by different ways.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(DISTINCT batchguid) FROM bilder")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE status = 'psNew' AND systemnr > 0")), 3);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE pdf IS NOT NULL")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT sidor FROM bilder WHERE pdf IS NOT NULL")), 4);
    // Stored in strip order: the PDF entry is the second row.
    EXPECT_EQ(count(QStringLiteral("SELECT systemnr FROM bilder WHERE pdf IS NOT NULL")),
              count(QStringLiteral("SELECT MIN(systemnr) FROM bilder")) + 1);
    // FIRST 1 with SKIP 0, 1 and 2 fetches the three rows one at a time in the order they were
    // stored. A thumbnail that can't be decoded gives a null image of height 0 and fails the
    // check.
    for (const QVariant& miniature :
         {value(QStringLiteral("SELECT FIRST 1 miniature FROM bilder ORDER BY systemnr")),
          value(QStringLiteral("SELECT FIRST 1 SKIP 1 miniature FROM bilder ORDER BY systemnr")),
          value(QStringLiteral("SELECT FIRST 1 SKIP 2 miniature FROM bilder ORDER BY systemnr"))}) {
        const QImage thumbnail = QImage::fromData(miniature.toByteArray(), "JPEG");
        EXPECT_EQ(thumbnail.height(), 200);
    }
    // The PDF row has a JPEG too, beside its document.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE jpeg IS NULL")), 0);

    // The window stays open for the next batch: a second save is a batch of its own.
    bilder.AddImage(picturetest::scannedPage(Qt::darkCyan, 100));
    // The progress callback may be left out.
    EXPECT_EQ(bilder.SavePictures().Saved, 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(DISTINCT batchguid) FROM bilder")), 2);
}

TEST_F(ScanStrip, FileImportReadersAndRefusals)
{
    // The names mix upper and lower case in both stem and extension, to test the sorting and the
    // choice of reader.
    const QString fax2 = write(QStringLiteral("fax2.TIF"), picturetest::multiPageTiff(2));
    const QString fax3 = write(QStringLiteral("Fax3.tif"), picturetest::multiPageTiff(3));
    // The two bad PDFs lie on either side of a size limit: 100 bytes are refused as unreadable at
    // once, 101 are given to the PDF reader.
    const QString small = write(QStringLiteral("liten.pdf"), QByteArray(100, 'x'));
    const QString garbage = write(QStringLiteral("skräp.pdf"), QByteArray(101, 'x'));
    const QString text = write(QStringLiteral("text.jpg"), "inte en bild");
    const QString photo = jpeg(QStringLiteral("b.jpg"));

    TSkannaBilder bilder(*data, strip);
    // Handed over unsorted. The import takes them as b.jpg, fax2.TIF, Fax3.tif, liten.pdf,
    // skräp.pdf, text.jpg, which also settles the order of the error messages; a case-sensitive
    // sort would put Fax3.tif first.
    const QStringList added = bilder.ImportFiles({text, small, fax3, garbage, photo, fax2}, showError);
    // Sorted without regard to case; only files whose pages reached the strip.
    EXPECT_EQ(added, (QStringList{photo, fax2, fax3}));
    ASSERT_EQ(strip.Count(), 3);
    EXPECT_EQ(strip.At(1).BottomText, QStringLiteral("Sida 1 av 2"));
    EXPECT_EQ(strip.At(2).BottomText, QStringLiteral("Sida 1 av 3"));
    // Page counts are looked up by the entry's id, not by its place in the strip.
    EXPECT_EQ(bilder.SidorOf(strip.At(1).ImageId), 2);
    EXPECT_EQ(bilder.SidorOf(strip.At(2).ImageId), 3);

    ASSERT_EQ(errors.size(), 3);
    // The outer text is the same for each file and the reason stands in brackets. A bad file
    // doesn't stop the import: three messages here, and three good files above.
    EXPECT_EQ(errors.at(0), QStringLiteral("Kunde int läsa %1\r\n\r\n(Kunde inte läsa %1!)").arg(small));
    EXPECT_TRUE(errors.at(1).startsWith(QStringLiteral("Kunde int läsa %1\r\n\r\n(").arg(garbage)))
        << "a PDF of 101 bytes is opened, and its failure told, not swallowed";
    // The reason must come from the PDF reader and not be the one used for files that are too
    // small.
    EXPECT_FALSE(errors.at(1).contains(QStringLiteral("Kunde inte läsa %1!").arg(garbage)));
    EXPECT_TRUE(errors.at(2).startsWith(QStringLiteral("Kunde int läsa %1").arg(text)));
}

TEST_F(ScanStrip, AnIncompleteJpegIsAddedOnlyWhenTheUserWantsIt)
{
    const QByteArray whole = picturetest::encoded(picturetest::scannedPage(Qt::darkGreen, 100), "JPEG");
    // The first half keeps the JPEG's header, so the file is still known as a picture but its data
    // ends early.
    const QString cut = write(QStringLiteral("avskuren.jpg"), whole.left(whole.size() / 2));
    const QString fine = write(QStringLiteral("hel.jpg"), whole);
    QStringList asked;
    bool wanted = false;
    // Takes wanted by reference, so the same function answers no at first and yes after the change
    // below.
    const auto ask = [&](const QString& file) {
        asked << file;
        return wanted;
    };

    TSkannaBilder bilder(*data, strip);
    const QStringList added = bilder.ImportFiles({cut, fine}, showError, {}, ask);
    EXPECT_EQ(added, QStringList{fine}) << "a refused file is not among those to delete: it stays where it is";
    // The whole file is added without a question.
    EXPECT_EQ(asked, QStringList{cut});
    // Saying no is a choice, not a failure, so no message is shown.
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
    EXPECT_EQ(strip.Count(), 1);
    EXPECT_TRUE(bilder.ImportFiles({cut}, showError).isEmpty()) << "with no one to ask it is left out";

    wanted = true;
    EXPECT_EQ(bilder.ImportFiles({cut}, showError, {}, ask), QStringList{cut});
    EXPECT_EQ(strip.Count(), 2);
    // DeleteAfterSave was not called, so an import by itself leaves the file alone.
    EXPECT_TRUE(QFile::exists(cut));
}

TEST_F(ScanStrip, EachPageLeftInTheStripIsToldWithItsReason)
{
    // Filled in by hand, as the text depends on the result alone and needs no save. The total in
    // the first line is saved plus refused, 1 + 3 = 4.
    norvika::capture::TSkannaBilder::SaveResult result;
    result.Saved = 1;
    result.Refused = 3;
    result.Failures = {{2, QStringLiteral("Disken är full: det finns inte plats kvar i mappen /data.")},
                       {3, QStringLiteral("Sidan kunde inte kodas.")},
                       {4, QStringLiteral("Disken är full: det finns inte plats kvar i mappen /data.")}};
    // Pages with the same reason are gathered in one paragraph, placed where the reason first
    // appears: 2 and 4 together with the plural word, then 3 alone with the singular.
    EXPECT_EQ(norvika::capture::RefusedPagesText(result),
              QStringLiteral("3 av 4 bilder kunde inte sparas. De ligger kvar i fönstret.\r\n\r\n"
                             "Bilderna 2, 4: Disken är full: det finns inte plats kvar i mappen /data.\r\n\r\n"
                             "Bild 3: Sidan kunde inte kodas."));
}

// Follows four files: one stored, one refused by the database, one taken out of the strip before
// the save, and one from a window closed without saving. Deleting a file must depend on its own
// pages being stored, not on the save as a whole.
TEST_F(ScanStrip, RefusedRowsStayAndFilesGoOnlyWhenAllTheirPagesAreStored)
{
    // The database refuses pictures whose JPEG is small: the tiny page below.
    exec(QStringLiteral("CREATE TRIGGER test_refuse_small FOR bilder BEFORE INSERT AS BEGIN"
                        " IF (OCTET_LENGTH(NEW.jpeg) < 2000) THEN NEW.sida = 1 / 0; END"));
    // Drops the trigger when the test ends, also when an ASSERT leaves it early, so that it can't
    // refuse pictures in later tests.
    struct DropTrigger {
        ~DropTrigger() { exec(QStringLiteral("DROP TRIGGER test_refuse_small")); }
    } dropTrigger;

    const QString big = jpeg(QStringLiteral("a.jpg"));
    // An 8 x 8 white picture gives a JPEG below the trigger's 2000 bytes. The trigger measures the
    // stored JPEG, not the PNG file.
    QImage tinyImage(8, 8, QImage::Format_RGB32);
    tinyImage.fill(Qt::white);
    const QString tiny = write(QStringLiteral("b.png"), picturetest::encoded(tinyImage, "PNG"));
    const QString removed = jpeg(QStringLiteral("c.jpg"), Qt::darkYellow);
    const QString kept = jpeg(QStringLiteral("d.jpg"), Qt::darkMagenta);

    {
        TSkannaBilder unsaved(*data, strip);
        // Marks the file for deletion after a save; with no save before the object is destroyed,
        // nothing may happen to it.
        unsaved.DeleteAfterSave(unsaved.ImportFiles({kept}, showError));
    }
    EXPECT_TRUE(QFile::exists(kept)) << "a window closed without saving deletes nothing";

    // Uses the same strip as the closed window. The counts below hold only if that window's page
    // is no longer in it.
    TSkannaBilder bilder(*data, strip);
    const QStringList added = bilder.ImportFiles({big, tiny, removed}, showError);
    ASSERT_EQ(added.size(), 3);
    bilder.DeleteAfterSave(added);
    // Places in the strip count from 0, so this takes out c.jpg, the third page, although its file
    // is already marked for deletion.
    bilder.Remove({2});

    const auto first = bilder.SavePictures();
    EXPECT_EQ(first.Saved, 1);
    EXPECT_EQ(first.Refused, 1);
    // The database's reason reaches the user with the page it belongs to.
    ASSERT_EQ(first.Failures.size(), 1);
    // Counted from 1, as the user sees the pages: b.png is at place 1 in the strip and is told as
    // number 2.
    EXPECT_EQ(first.Failures.first().Number, 2);
    EXPECT_TRUE(norvika::capture::RefusedPagesText(first).contains(QStringLiteral("\r\n\r\nBild 2: ")));
    // The trigger's 1 / 0 is what stops the insert, and Firebird's own words for it must come
    // through.
    EXPECT_TRUE(first.Failures.first().Reason.contains(QStringLiteral("divide by zero"))) << first.Failures.first().Reason.toStdString();
    EXPECT_EQ(first.Deleted, QStringList{big});
    ASSERT_EQ(strip.Count(), 1) << "the refused page stays in the strip";
    EXPECT_TRUE(QFile::exists(tiny));
    EXPECT_TRUE(QFile::exists(removed)) << "its page was taken out of the strip, never stored";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder")), 1);
    // A refused row left among the pending changes would be sent again with the next save, beside
    // the new row for the same page.
    EXPECT_EQ(data->cdsAddPictures.ChangeCount(), 0) << "nothing refused waits for a later apply";

    // Once the database takes it, the second save stores it and deletes its file.
    exec(QStringLiteral("ALTER TRIGGER test_refuse_small INACTIVE"));
    // Nothing is imported or marked again: the page and its deletion mark both outlive the refused
    // save.
    const auto second = bilder.SavePictures();
    EXPECT_EQ(second.Saved, 1);
    // c.jpg was marked as well, but its page was never stored, so it is not in this list either.
    EXPECT_EQ(second.Deleted, QStringList{tiny});
    EXPECT_FALSE(QFile::exists(tiny));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder")), 2);
}

TEST_F(ScanStrip, DemoScannerTakesEveryImageOfItsFolder)
{
    QDir(folder.path()).mkdir(QStringLiteral("demoscan"));
    const QString demo = folder.filePath(QStringLiteral("demoscan"));
    picturetest::scannedPage(Qt::darkBlue, 100).save(demo + QStringLiteral("/1.jpg"), "JPEG");
    QFile tiff(demo + QStringLiteral("/2.tif"));
    ASSERT_TRUE(tiff.open(QIODevice::WriteOnly));
    tiff.write(picturetest::multiPageTiff(2));
    tiff.close();

    TSkannaBilder bilder(*data, strip);
    int steps = 0;
    // The result and the callback count files, the strip counts images: one JPEG and a TIFF of two
    // pages make 2 files and 3 entries. ImportFiles differs here, as it makes one entry of a whole
    // TIFF.
    EXPECT_EQ(bilder.ScanDemoFolder(demo, [&] { ++steps; }), 2);
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(strip.Count(), 3) << "every image of every file";
}

// Checks the choice of scanner without any device: the list of names, the selected row and whether
// the list can be used.
TEST(ScannerList, SourcesDemoAndTheStoredName)
{
    const QStringList two{QStringLiteral("Canon LiDE (genesys:1)"), QStringLiteral("HP Feeder (hpaio:2)")};
    struct Case {
        const char* name;
        QStringList sources;
        bool demo;
        QString stored;
        QStringList items;
        int selected;
        bool enabled;
    };
    // A stored name that is in the list is selected, otherwise row 0. The demo scanner goes last,
    // at index 2 after two real ones, and can be the stored choice like any other. With no source
    // at all a placeholder fills the list and it is disabled, so index 0 is valid in each case.
    const std::vector<Case> cases = {
        {"stored name present", two, false, two.at(1), two, 1, true},
        {"stored name gone", two, false, QStringLiteral("Borta"), two, 0, true},
        {"default never matches", two, false, QStringLiteral("zzz"), two, 0, true},
        {"demo last", two, true, QStringLiteral("Vebro Scanner"), two + QStringList{QStringLiteral("Vebro Scanner")}, 2, true},
        {"demo alone", {}, true, QStringLiteral("zzz"), {QStringLiteral("Vebro Scanner")}, 0, true},
        {"nothing", {}, false, QStringLiteral("zzz"), {QStringLiteral("[Skanner saknas]")}, 0, false},
    };
    for (const Case& c : cases) {
        const auto list = MakeScannerList(c.sources, c.demo, c.stored);
        EXPECT_EQ(list.Items, c.items) << c.name;
        EXPECT_EQ(list.Selected, c.selected) << c.name;
        EXPECT_EQ(list.Enabled, c.enabled) << c.name;
    }
}

} // namespace

namespace {

// The preview of a chosen file: a picture of the asked height, with a page count as text for a
// PDF. What can't be read gives an empty preview, not an exception.
TEST(FilePreview, PdfPageCountPicturesAndUnreadableFiles)
{
    QTemporaryDir dir;
    // Returns the full path; the file is closed on return, before PreviewOf opens it.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    struct Case {
        const char* name;
        QString file;
        bool image;
        QString text;
    };
    // The files are written while this table is built, so dir has to be declared before it and
    // live until the loop is done.
    const std::vector<Case> cases = {
        {"pdf", write(QStringLiteral("a.PDF"), picturetest::pdfOf(4)), true, QStringLiteral("Antal sidor: 4")},
        {"picture", write(QStringLiteral("b.jpg"), picturetest::encoded(picturetest::scannedPage(Qt::darkBlue, 100), "JPEG")),
         true, QString()},
        {"not a pdf", write(QStringLiteral("c.pdf"), QByteArray(300, 'x')), false, QString()},
        {"folder", dir.path(), false, QString()},
    };
    for (const Case& c : cases) {
        const auto preview = norvika::capture::PreviewOf(c.file, 254);
        // The file c.pdf has the right extension but no PDF inside, and a folder can't be read as
        // a file; both must give a null image.
        EXPECT_EQ(!preview.Image.isNull(), c.image) << c.name;
        if (c.image) {
            EXPECT_EQ(preview.Image.height(), 254) << c.name;
        }
        // The picture case expects an empty text, so the page count is kept for PDFs.
        EXPECT_EQ(preview.Text, c.text) << c.name;
    }
}

} // namespace
