// What the database does by itself on writes: the invoice's change stamp and derived
// amounts, permanent keys for rows inserted with temporary ones, removing an invoice's child
// rows, blank keys of the settings, and text in the database's character set.

#include "SchemaTestSupport.h"

#include <QDateTime>
#include <QStringList>

using namespace schematest;

namespace {

// Tests on the levfakturor table. GoogleTest builds a new fixture for each test, so the tests can
// all reuse fixed keys such as invoice 1. The base members database and db are constructed before
// SetUp runs, which is why SetUp can already write through the connection.
class InvoiceTriggers : public CompanyDatabase {
protected:
    // The invoices in these tests all carry supplier L1, both those written out in SQL and those
    // from addInvoice, whose default is the same number.
    void SetUp() override { addSupplier("L1"); }

    // Takes the connection as an argument and queries the row anew on each call. The result is an
    // invalid QDateTime when the invoice is missing or its stamp is NULL.
    QDateTime stamp(QSqlDatabase& on, int systemnr)
    {
        return scalar(on, QStringLiteral("SELECT TIDPUNKT FROM levfakturor WHERE SYSTEMNR = ?"), {systemnr}).toDateTime();
    }
};

TEST_F(InvoiceTriggers, ChangeStampMovesOnEveryWriteAndIgnoresTheClient)
{
    // Five seconds of slack allow for a small difference between the test's clock and the
    // database's, while the year 2000 sent below still falls far outside it.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-5);
    run(db, QStringLiteral("INSERT INTO levfakturor (SYSTEMNR, ID, STATUS, TIDPUNKT) "
                           "VALUES (1, 'L1', 'psReceived', TIMESTAMP '2000-01-01 00:00:00')"));
    QDateTime last = stamp(db, 1);
    ASSERT_TRUE(last.isValid());
    EXPECT_GT(last, before) << "the client's value is not taken";

    // Quick successive writes, including one that changes nothing, each give a new stamp.
    const QString writes[] = {
        QStringLiteral("UPDATE levfakturor SET STATUS = 'psGodkand' WHERE SYSTEMNR = 1"),
        QStringLiteral("UPDATE levfakturor SET SYSTEMNR = SYSTEMNR WHERE SYSTEMNR = 1"),
        QStringLiteral("UPDATE levfakturor SET TIDPUNKT = TIMESTAMP '2000-01-01 00:00:00' WHERE SYSTEMNR = 1"),
    };
    // Each stamp is compared with the one from the write just before, and must be strictly later.
    // A stamp too coarse to tell two quick writes apart would therefore fail, and so would the
    // last update if its year 2000 were stored.
    for (const QString& sql : writes) {
        run(db, sql);
        const QDateTime now = stamp(db, 1);
        EXPECT_GT(now, last) << sql.toStdString();
        last = now;
    }

    // The save's check: a stamp read before another session's save no longer matches.
    const QDateTime read = stamp(db, 1);
    // The second connection needs a name of its own, since Qt replaces a connection when its name
    // is used again. No transaction is opened on either one, so the update takes effect without a
    // commit call before db reads the stamp.
    QSqlDatabase other = database.connect(QStringLiteral("other"));
    run(other, QStringLiteral("UPDATE levfakturor SET REFNR = 'X' WHERE SYSTEMNR = 1"));
    EXPECT_NE(stamp(db, 1), read);
}

TEST_F(InvoiceTriggers, DerivedAmountsAreSignedAndInHomeCurrency)
{
    // The sign flag and rate sent with an invoice of 1250 and 250, and the four amounts expected
    // back: VBELOPP and VMOMS carry only the sign, CBELOPP and CMOMS are also multiplied by the
    // rate.
    struct Case {
        const char* kredit;
        double kurs;
        double vbelopp, vmoms, cbelopp, cmoms;
    };
    const Case cases[] = {
        {"N", 1.0, 1250.0, 250.0, 1250.0, 250.0},
        {"J", 1.0, -1250.0, -250.0, -1250.0, -250.0},
        {"N", 10.123456, 1250.0, 250.0, 12654.32, 2530.86},
        {"j", 10.123456, -1250.0, -250.0, -12654.32, -2530.86},
        {"N", 0.0, 1250.0, 250.0, 1250.0, 250.0}, // no rate counts as 1
    };
    int systemnr = 0;
    for (const Case& c : cases) {
        // A new invoice for each case keeps the earlier rows in place, and its number names the
        // failing case in the messages. Invoice 1 is used again after the loop.
        ++systemnr;
        run(db, QStringLiteral("INSERT INTO levfakturor (SYSTEMNR, ID, STATUS, BELOPP, MOMS, KREDIT, VALUTAKURS) "
                               "VALUES (?, 'L1', 'psReceived', 1250, 250, ?, ?)"),
            {systemnr, QString::fromLatin1(c.kredit), c.kurs});
        QSqlQuery q = run(db, QStringLiteral("SELECT VBELOPP, VMOMS, CBELOPP, CMOMS FROM levfakturor WHERE SYSTEMNR = ?"),
                          {systemnr});
        ASSERT_TRUE(q.next());
        EXPECT_NEAR(q.value(0).toDouble(), c.vbelopp, 1e-9) << systemnr;
        EXPECT_NEAR(q.value(1).toDouble(), c.vmoms, 1e-9) << systemnr;
        EXPECT_NEAR(q.value(2).toDouble(), c.cbelopp, 1e-9) << systemnr;
        // The tolerance covers only floating-point noise, so rounding to two decimals is checked
        // as well: 250 × 10.123456 is 2530.864, and without rounding it would miss 2530.86 by
        // 0.004.
        EXPECT_NEAR(q.value(3).toDouble(), c.cmoms, 1e-9) << systemnr;
    }

    // A change of the head recomputes them.
    run(db, QStringLiteral("UPDATE levfakturor SET KREDIT = 'J' WHERE SYSTEMNR = 1"));
    // Invoice 1 was stored with 'N' and rate 1, giving 1250. The update sends no amounts, so the
    // minus sign can only come from deriving them again.
    EXPECT_DOUBLE_EQ(scalar(db, QStringLiteral("SELECT CBELOPP FROM levfakturor WHERE SYSTEMNR = 1")).toDouble(), -1250.0);
}

TEST_F(InvoiceTriggers, InvoiceDateFallsInsideTheFiscalYearOnItsLastDay)
{
    run(db, QStringLiteral("INSERT INTO bokyear (ID, STARTTID, SLUTTID) VALUES ('2024', DATE '2024-01-01', DATE '2024-12-31')"));
    run(db, QStringLiteral("INSERT INTO levfakturor (SYSTEMNR, ID, STATUS, DATUM, DUEDATUM) "
                           "VALUES (1, 'L1', 'psReceived', TIMESTAMP '2024-12-31 15:30:00', TIMESTAMP '2025-01-30 08:00:00')"));
    // SLUTTID means midnight at the start of 31 December. If DATUM kept its 15:30 it would be
    // later than that, the join would find no year and the text would be empty.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT b.ID FROM bokyear b JOIN levfakturor lf "
                                        "ON b.STARTTID <= lf.DATUM AND b.SLUTTID >= lf.DATUM")).toString(),
              QStringLiteral("2024"));
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT DUEDATUM FROM levfakturor")).toDateTime(),
              QDateTime(QDate(2025, 1, 30), QTime(0, 0)));
}

TEST_F(InvoiceTriggers, NullFlagsGetTheirDefaultsSoDiscretionStaysReadable)
{
    // The NULLs are written out because a column's DEFAULT applies only when the column is left
    // out of the INSERT.
    run(db, QStringLiteral("INSERT INTO levfakturor (SYSTEMNR, ID, STATUS, AUTHORISED, EXTRASTATUS, KREDIT, PAYBLOCK) "
                           "VALUES (1, 'L1', 'psReceived', NULL, NULL, NULL, NULL)"));
    QSqlQuery q = run(db, QStringLiteral("SELECT AUTHORISED, EXTRASTATUS, KREDIT, PAYBLOCK FROM levfakturor"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0), QVariant(0));
    EXPECT_EQ(q.value(1), QVariant(0));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("N"));
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("N"));
}

TEST_F(InvoiceTriggers, DeletingAnInvoiceRemovesItsChildRowsButNotItsPictures)
{
    addInvoice(1, "psReceived");
    addInvoice(2, "psReceived");
    // Both invoices get one row in each table, so the counts 0 and 1 below tell a delete limited
    // to invoice 1 from one that empties the table.
    for (int invoice : {1, 2}) {
        // Both turns send -1 as the row's key; the insert replaces it with a permanent one, so the
        // two rows do not collide.
        run(db, QStringLiteral("INSERT INTO levtransar (SYSNR, FAKTURASYSTEM, KONTO, BELOPP) VALUES (-1, ?, '4010', 100)"),
            {invoice});
        addAttest("ANNA", invoice, 1001);
        run(db, QStringLiteral("INSERT INTO noteringar (SYSNR, FAKTURASYS, USERID, TIDPUNKT, SUBJECT) "
                               "VALUES (-1, ?, 'ANNA', CURRENT_TIMESTAMP, 'Fråga')"), {invoice});
        run(db, QStringLiteral("INSERT INTO epost (GUID, FAKTSYSTEMNR, USERID) VALUES (?, ?, 'ANNA')"),
            {QStringLiteral("{G-%1}").arg(invoice), invoice});
        // A picture refers to its invoice through ID, which holds the number as text.
        addPicture(-invoice, "psReceived", QString::number(invoice), "L1");
    }
    run(db, QStringLiteral("DELETE FROM levfakturor WHERE SYSTEMNR = 1"));

    struct Child {
        const char* table;
        const char* column;
    };
    // The column holding the invoice number has a different name in each child table. Table and
    // column names cannot be bound as parameters, so they are put into the text and only the
    // number is bound.
    for (const Child& c : {Child{"levtransar", "FAKTURASYSTEM"}, Child{"attest", "INVOICEID"},
                           Child{"noteringar", "FAKTURASYS"}, Child{"epost", "FAKTSYSTEMNR"}}) {
        const QString count = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(c.table, c.column);
        EXPECT_EQ(scalar(db, count, {1}).toInt(), 0) << c.table;
        EXPECT_EQ(scalar(db, count, {2}).toInt(), 1) << c.table;
    }
    // Both pictures remain, also the one whose ID still names the deleted invoice.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM bilder")).toInt(), 2);
}

// ---------------------------------------------------------------------------------------------

TEST_F(CompanyDatabase, TemporaryKeysBecomePermanentOnInsert)
{
    // The insert has a single placeholder, for the key, so the same series of keys can be run
    // through every table.
    struct Table {
        const char* insert;
        const char* key;
        const char* table;
    };
    const Table tables[] = {
        {"INSERT INTO bilder (SYSTEMNR) VALUES (?)", "SYSTEMNR", "bilder"},
        {"INSERT INTO levtransar (SYSNR, FAKTURASYSTEM, KONTO) VALUES (?, 1, '4010')", "SYSNR", "levtransar"},
        {"INSERT INTO noteringar (SYSNR, FAKTURASYS, USERID, TIDPUNKT) VALUES (?, 1, 'ANNA', CURRENT_TIMESTAMP)",
         "SYSNR", "noteringar"},
        {"INSERT INTO import (SYSTEMNR, FILENAME) VALUES (?, 'A.XML')", "SYSTEMNR", "import"},
        {"INSERT INTO texter (SYSTEMNR, TYP, BENAMNING) VALUES (?, 1, 'Text')", "SYSTEMNR", "texter"},
    };
    // The invoice the coding rows and notes belong to.
    addInvoice(1, QStringLiteral("psReceived"));
    for (const Table& t : tables) {
        // Two sessions' counters both start at -1; a key given by a caller is kept.
        for (int key : {-1, -1, -2, 0, 50, -3})
            run(db, QString::fromLatin1(t.insert), {key});
        // The keys sent become -1 → 1, -1 → 2, -2 → 3, 0 → 4, 50 → 50 and -3 → 51. Zero thus
        // counts as temporary too, and a key given by a caller moves the numbering on, since 5
        // would otherwise follow. The database sorts by the key column before the values are
        // turned into text.
        EXPECT_EQ(firstColumn(db, QStringLiteral("SELECT %1 FROM %2 ORDER BY 1").arg(t.key, t.table)),
                  (QStringList{"1", "2", "3", "4", "50", "51"})) << t.table;
    }
}

TEST_F(CompanyDatabase, NewPictureGetsItsStoringTimeAndUnregisteredDefaults)
{
    const QDateTime before = QDateTime::currentDateTime().addSecs(-5);
    run(db, QStringLiteral("INSERT INTO bilder (SYSTEMNR, ID, SIDA, STATUS, SIDOR) VALUES (-1, NULL, NULL, NULL, NULL)"));
    QSqlQuery q = run(db, QStringLiteral("SELECT ID, SIDA, STATUS, SIDOR, TIDPUNKT FROM bilder"));
    ASSERT_TRUE(q.next());
    // One blank, the same ID that addPicture sends by default, and not an empty text or NULL.
    EXPECT_EQ(q.value(0).toString(), QStringLiteral(" "));
    EXPECT_EQ(q.value(1).toInt(), 1);
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("psNew"));
    EXPECT_EQ(q.value(3).toInt(), 0);
    // The insert does not mention TIDPUNKT, so the time comes from the database.
    EXPECT_GT(q.value(4).toDateTime(), before);
}

// A page's version moves on every change, whatever the writer sent: a save that read the page
// before another user changed only its picture no longer finds the row.
TEST_F(CompanyDatabase, PictureVersionMovesOnEveryChange)
{
    run(db, QStringLiteral("INSERT INTO bilder (SYSTEMNR) VALUES (-1)"));
    // The -1 was replaced on insert, so the permanent key has to be read back. MAX finds it
    // because this is the only row.
    const int page = scalar(db, QStringLiteral("SELECT MAX(SYSTEMNR) FROM bilder")).toInt();
    auto version = [&] { return scalar(db, QStringLiteral("SELECT RADVERSION FROM bilder WHERE SYSTEMNR = ?"), {page}).toInt(); };
    EXPECT_EQ(version(), 0);
    run(db, QStringLiteral("UPDATE bilder SET JPEG = ? WHERE SYSTEMNR = ?"), {QByteArray("vriden"), page});
    EXPECT_EQ(version(), 1);
    run(db, QStringLiteral("UPDATE bilder SET RADVERSION = 0 WHERE SYSTEMNR = ?"), {page});
    EXPECT_EQ(version(), 2) << "the writer's value is not taken";
    // An empty list means the procedure returned no output values. execute ends its query before
    // returning, so the change is committed when the version is read next.
    EXPECT_EQ(execute(db, QStringLiteral("EXECUTE PROCEDURE SP_SETBILD(?, 1, 7, 'L1', 'psReceived')"), {page}), QVariantList{});
    EXPECT_EQ(version(), 3) << "linking the page to an invoice changes it too";
}

TEST_F(CompanyDatabase, MailRowWithoutTypesStillBelongsToTheMailLog)
{
    addInvoice(1, QStringLiteral("psReceived"));
    run(db, QStringLiteral("INSERT INTO epost (GUID, FAKTSYSTEMNR, TYP, EPOSTTYP) VALUES ('{A}', 1, NULL, NULL)"));
    // A comparison with NULL is never true, so the row is counted only if both NULLs were stored
    // as 0.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM epost WHERE typ = 0 AND eposttyp = 0")).toInt(), 1);
}

TEST_F(CompanyDatabase, CurrencyRatesArePerUnit)
{
    run(db, QStringLiteral("INSERT INTO valuta (KOD, ENHET, BUY, SELL) VALUES ('DKK', 100, 150.5, 152.25)"));
    run(db, QStringLiteral("INSERT INTO valuta (KOD, ENHET, BUY, SELL) VALUES ('EUR', 0, 11.2, 11.4)"));
    // Sorting by KOD puts DKK first and EUR second, the order in which the rows are checked. For
    // DKK, 150.5 for 100 units gives 1.505 and 152.25 gives 1.5225.
    QSqlQuery q = run(db, QStringLiteral("SELECT RATEBUY, RATESELL FROM valuta WHERE KOD IN ('DKK', 'EUR') ORDER BY KOD"));
    ASSERT_TRUE(q.next());
    EXPECT_DOUBLE_EQ(q.value(0).toDouble(), 1.505);
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 1.5225);
    ASSERT_TRUE(q.next());
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 11.4) << "a unit of 0 counts as 1";
}

TEST_F(CompanyDatabase, SettingsKeysAreNeverNullAndBlankUsersAreOneRow)
{
    run(db, QStringLiteral("INSERT INTO defaults (GRUPP, ID, USERID, DATA) VALUES ('config', NULL, NULL, 'J')"));
    QSqlQuery q = run(db, QStringLiteral("SELECT ID, USERID FROM defaults"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QString());
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("  "));
    // A company-wide row written with one, two or three blanks is the same row.
    EXPECT_FALSE(failureOf(db, QStringLiteral("INSERT INTO defaults (GRUPP, ID, USERID) VALUES ('config', '', '   ')")).isEmpty());

    run(db, QStringLiteral("INSERT INTO favoriter (TYP, ID, USERID) VALUES (19, '4010', NULL)"));
    // Trailing blanks do not count in the comparison, so '' matches a blank user of any length,
    // but it would not match NULL.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM favoriter WHERE typ = 19 AND userid = ''")).toInt(), 1);
}

TEST_F(CompanyDatabase, UserIdsAreUniqueWithoutRegardToCase)
{
    addUser("ANNA", "Anna");
    // failureOf gives an empty text when the statement succeeds, so a text here means the second
    // spelling was refused.
    EXPECT_FALSE(failureOf(db, QStringLiteral("INSERT INTO users (USERID, NAMN) VALUES ('anna', 'Anna igen')")).isEmpty());
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT AKTIV FROM users WHERE USERID = 'ANNA'")).toString(), QStringLiteral("J"));
}

// ---------------------------------------------------------------------------------------------

TEST_F(CompanyDatabase, SwedishTextRoundTripsThroughBoundParameters)
{
    // The dash, the curly quotes and the euro sign exist in Windows-1252 but not in ISO 8859-1, so
    // a round trip through the narrower set would lose them.
    const QString name = QStringLiteral("Åkerlund & Söner – ”räkning” ‘nr’ 100 € äÄöÖåÅ");
    addSupplier("L1", name);
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT NAMN FROM leverantorer WHERE LEVNR = 'L1'")).toString(), name);
    // Each character here is one QChar, so size() is the number of characters. In UTF-8 the octet
    // count would be higher, with two bytes for Å and three for €.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT OCTET_LENGTH(NAMN) FROM leverantorer WHERE LEVNR = 'L1'")).toInt(),
              name.size()) << "stored one byte a character";
    // Here the text is bound as a search value, so the parameter must be converted the same way in
    // a comparison as when it was stored.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT LEVNR FROM leverantorer WHERE NAMN = ?"), {name}).toString(),
              QStringLiteral("L1"));

    // Mail text comes from any mail program, also with characters outside the single-byte set.
    const QString body = QStringLiteral("Godkänd – ”OK” 100 € · Łódź ✓");
    run(db, QStringLiteral("INSERT INTO epost (GUID, BODY, HEADER) VALUES ('{B}', ?, ?)"), {body, body});
    QSqlQuery q = run(db, QStringLiteral("SELECT BODY, HEADER FROM epost WHERE GUID = '{B}'"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), body);
    EXPECT_EQ(q.value(1).toString(), body);
}

TEST_F(CompanyDatabase, NamesSortInSwedishOrder)
{
    const QStringList names = {"Öberg", "Zetterlund", "Ågren", "Älvsbyn", "Adolfsson"};
    int n = 0;
    for (const QString& name : names)
        addSupplier(QStringLiteral("L%1").arg(++n), name);
    // Sorting by character code would put Ä before Å and so Älvsbyn before Ågren. The Swedish
    // alphabet ends in Å, Ä, Ö, all after Z.
    EXPECT_EQ(firstColumn(db, QStringLiteral("SELECT NAMN FROM leverantorer ORDER BY NAMN")),
              (QStringList{"Adolfsson", "Zetterlund", "Ågren", "Älvsbyn", "Öberg"}));
}

} // namespace
