// The session cache against a real company database: each row is fetched once, and the clears
// forget what they should.

#include "PictureTestSupport.h"

#include <QFile>

using namespace picturetest;

namespace {

// Takes the cache, the data module and the database helpers from SessionTest; the empty class only
// gives these tests a suite name of their own.
class SessionCache : public SessionTest {};

TEST_F(SessionCache, SuppliersAndUsersAreFetchedOnceAndForgottenByClearCache)
{
    // The payment terms carry trailing blanks, which the cache is expected to strip: BETVILLK
    // reads back as 30.
    exec(QStringLiteral("INSERT INTO leverantorer (levnr, namn, betvillk, kontokost, mall) VALUES ('AB12', 'Åkerlund & Söner AB', '30  ', '4010', 3)"));
    EXPECT_FALSE(cache->FindLev(QString()));
    EXPECT_FALSE(cache->FindLev(QStringLiteral("XX99")));
    ASSERT_TRUE(cache->FindLev(QStringLiteral("AB12")));
    EXPECT_EQ(cache->LevData().FieldByName(QStringLiteral("NAMN")).AsString(), QStringLiteral("Åkerlund & Söner AB"));
    EXPECT_EQ(cache->LevData().FieldByName(QStringLiteral("BETVILLK")).AsString(), QStringLiteral("30"));
    EXPECT_EQ(cache->LevData().FieldByName(QStringLiteral("MALL")).AsInteger(), 3);

    // Gone from the database, still known to the cache, in any letter case: no second fetch.
    exec(QStringLiteral("DELETE FROM leverantorer"));
    // With the table empty only memory can answer. The count of 1 below also shows that the
    // earlier misses left no record behind.
    EXPECT_TRUE(cache->FindLev(QStringLiteral("ab12")));
    EXPECT_EQ(cache->cdsLev.RecordCount(), 1);

    ASSERT_TRUE(cache->FindUser(QStringLiteral("anna")));
    EXPECT_EQ(cache->UserData().FieldByName(QStringLiteral("USERID")).AsString(), datatest::kAdmin);
    EXPECT_FALSE(cache->FindUser(QStringLiteral("NOBODY")));
    EXPECT_FALSE(cache->FindUser(QStringLiteral("  ")));

    // Suppliers and users are both forgotten. AB12 is now asked for in the database again, where
    // it was deleted above, so the lookup fails.
    cache->ClearCache();
    EXPECT_FALSE(cache->FindLev(QStringLiteral("AB12")));
    EXPECT_EQ(cache->cdsUsers.RecordCount(), 0);

    // The data module's own rules look through the session cache.
    EXPECT_TRUE(data->CheckUsers(QStringLiteral("anna;"), false));
    EXPECT_FALSE(data->CheckUsers(QStringLiteral("ANNA;NOBODY;"), false));
    EXPECT_EQ(cache->cdsUsers.RecordCount(), 1);
}

// An exact match wins over one that differs in case. Cd34 and cd34 are separate suppliers, so each
// must be found under its own spelling, while CD34 matches neither exactly and gets Cd34.
TEST_F(SessionCache, SuppliersAreFoundWithoutRegardToCaseInMemoryAndInTheDatabase)
{
    exec(QStringLiteral("INSERT INTO leverantorer (levnr, namn) VALUES ('AB12', 'Versaler')"));
    exec(QStringLiteral("INSERT INTO leverantorer (levnr, namn) VALUES ('Cd34', 'Blandat')"));
    exec(QStringLiteral("INSERT INTO leverantorer (levnr, namn) VALUES ('cd34', 'Gemener')"));
    struct Case {
        const char* asked;
        const char* namn; // nullptr: not found
    };
    // Each lookup once on an empty cache (the database answers) and once more (memory answers).
    const Case cases[] = {
        {"ab12", "Versaler"},
        {" Ab12 ", "Versaler"},
        {"CD34", "Blandat"},
        {"cd34", "Gemener"},
        {"Cd34", "Blandat"},
        {"XX99", nullptr},
    };
    // The second pass clears nothing, so the cache grows as the cases run. By the time cd34 is
    // asked for, Cd34 is already cached, and it must not be given as the answer just because it
    // matches without regard to case.
    for (const bool fresh : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.asked) + (fresh ? " (database)" : " (memory)"));
            if (fresh)
                cache->ClearCache();
            const bool found = cache->FindLev(QString::fromLatin1(c.asked));
            ASSERT_EQ(found, c.namn != nullptr);
            if (found) {
                EXPECT_EQ(cache->LevData().FieldByName(QStringLiteral("NAMN")).AsString(), QString::fromLatin1(c.namn));
            }
        }
    }
    EXPECT_EQ(cache->cdsLev.RecordCount(), 3) << "each supplier cached once";
}

// A cost object is valid only in its own year, or in every year when the year is a point, and only
// while active. Approvers may come from a separate row.
TEST_F(SessionCache, CostObjectsAreFoundOnlyWhereTheyAreValid)
{
    exec(QStringLiteral("INSERT INTO bokyear (id, starttid, sluttid) VALUES ('2024', '2024-01-01', '2024-12-31')"));
    exec(QStringLiteral("INSERT INTO bokyear (id, starttid, sluttid) VALUES ('2023', '2023-01-01', '2023-12-31')"));
    exec(QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, benamning, aktiv) VALUES (1, 'P1', '2024', 'Projekt ett', 'J')"));
    // Type 101 holds the approvers for type 1: the lookup of P1 below returns the name from the
    // 2024 row and ATTEST1 and ATTEST2 from this one.
    exec(QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, attest1, attest2) VALUES (101, 'P1', '@', 'ANNA;', 'BO;')"));
    exec(QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, benamning, aktiv) VALUES (2, 'K9', '.', 'Alla år', 'J')"));
    exec(QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, benamning, aktiv) VALUES (1, 'P2', '2024', 'Vilande', 'N')"));

    // The evening of the last day must still count as part of 2024.
    const QDateTime inYear(QDate(2024, 12, 31), QTime(18, 30));
    EXPECT_TRUE(cache->FindObjekt(inYear, 1, QString())) << "a blank number has nothing to check";
    ASSERT_TRUE(cache->FindObjekt(inYear, 1, QStringLiteral("p1")));
    EXPECT_EQ(cache->cdsObjekt.FieldByName(QStringLiteral("BENAMNING")).AsString(), QStringLiteral("Projekt ett"));
    EXPECT_EQ(cache->cdsObjekt.FieldByName(QStringLiteral("ATTEST1")).AsString(), QStringLiteral("ANNA;"));
    EXPECT_EQ(cache->cdsObjekt.FieldByName(QStringLiteral("ATTEST2")).AsString(), QStringLiteral("BO;"));

    // Remembered as a starting point, so the checks below count only what later lookups add.
    const int cached = cache->cdsObjekt.RecordCount();
    EXPECT_FALSE(cache->FindObjekt(QDateTime(QDate(2023, 6, 1), QTime()), 1, QStringLiteral("P1")));
    EXPECT_FALSE(cache->FindObjekt(inYear, 2, QStringLiteral("P1"))) << "another dimension";
    EXPECT_FALSE(cache->FindObjekt(inYear, 1, QStringLiteral("P2"))) << "inactive";
    EXPECT_EQ(cache->cdsObjekt.RecordCount(), cached) << "misses cache nothing";

    // K9 is asked for in two different years and in two letter cases, yet it may add just one
    // record.
    EXPECT_TRUE(cache->FindObjekt(QDateTime(QDate(2023, 6, 1), QTime()), 2, QStringLiteral("K9")));
    EXPECT_TRUE(cache->FindObjekt(inYear, 2, QStringLiteral("k9")));
    EXPECT_EQ(cache->cdsObjekt.RecordCount(), cached + 1) << "an object of every year is fetched once";
}

// Each cached picture has a file on disk beside its record, so every way of dropping the record
// must remove the file too.
TEST_F(SessionCache, PicturesAreFetchedOnceAndClearsRemoveTheirFiles)
{
    const QByteArray image = encoded(scannedPage(Qt::red, 40), "PNG");
    const int nr = insertPicture(image);
    QByteArray bytes;
    ASSERT_TRUE(cache->FindPicture(nr, bytes));
    EXPECT_EQ(bytes, image);
    const QString file = cache->cdsPicture.FieldByName(QStringLiteral("PNGFILENAME")).AsString();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("tmp")));

    // Takes the stored pictures away, so the next lookup can succeed only from the cache.
    exec(QStringLiteral("DELETE FROM bilder"));
    QByteArray again;
    EXPECT_TRUE(cache->FindPicture(nr, again)) << "the second look needs no server";
    EXPECT_EQ(again, image);

    cache->ClearPicture();
    EXPECT_FALSE(QFile::exists(file));
    QByteArray gone;
    EXPECT_FALSE(cache->FindPicture(nr, gone)) << "after the clear the server is asked again";

    // A page with a temporary number stays through the work lists' clear; one with a real number goes.
    QByteArray rendered = image;
    // The number -3 has no row in the database; the bytes passed in are what gets cached under it.
    ASSERT_TRUE(cache->FindPictureEX(-3, 0, rendered));
    const int real = insertPicture(image);
    QByteArray realBytes;
    ASSERT_TRUE(cache->FindPicture(real, realBytes));
    // Removes the picture with a real number, which can be fetched again, and keeps -3, which
    // could not.
    cache->PictureClearNonePdf();
    ASSERT_EQ(cache->cdsPicture.RecordCount(), 1);
    EXPECT_EQ(cache->cdsPicture.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger(), -3);

    // A small image counts as missing and is not kept.
    const int tiny = insertPicture(QByteArray(50, 'x'));
    QByteArray small;
    EXPECT_FALSE(cache->FindPicture(tiny, small));
    EXPECT_EQ(cache->cdsPicture.RecordCount(), 1);

    // The path must be read before the cache goes away, as it is known only from the cached
    // record.
    const QString kept = cache->cdsPicture.FieldByName(QStringLiteral("PNGFILENAME")).AsString();
    // The test lets go of the cache and then detaches it from the data module; the file is checked
    // only after both steps.
    cache.reset();
    data->SetCache(nullptr);
    EXPECT_FALSE(QFile::exists(kept)) << "the end of the run removes every file";
}

} // namespace
