/*
 * Checks the rules of the data module TvbnData: the defaults and clean-up its datasets apply to
 * rows, its lookups, numbering and counts, and its helpers for JSON and grid sorting. The
 * CoreDataSets tests get an Installation and a logged-in module, edit through the module's client
 * datasets or insert rows by SQL, and compare what the module answers. The SQL checks run on a
 * connection of their own, so edits must be applied and committed before they show up there. The
 * tests of the status, JSON and grid title rules build their datasets in memory and need no
 * installation.
 */
#include "DataModuleFixture.h"

#include "vbFunc.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

using namespace datatest;
using norvika::data::TPictureStatus;
using norvika::data::TvbnData;

namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with a data module of
// its own and with TempNr back at its starting value.
class CoreDataSets : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp keeps the test body from running, so the tests can use data
        // without checking the login again.
        data = dataModule(install);
        ASSERT_TRUE(data->LoginNAS(QString()));
    }

    // Reads one value straight from the company database, past the client datasets. queryValue
    // opens a fresh connection for each call, so a row that the data module has applied but not
    // committed is not found here.
    QVariant company(const QString& sql, const QVariantList& values = {})
    {
        return queryValue(install.company(), sql, values);
    }

    // Sends the dataset's pending changes and makes them visible to company(). The assertion
    // returns from this helper only: if an update fails, the commit is skipped but the calling
    // test goes on to its next line.
    void saveAndCommit(db::ClientDataSet& ds)
    {
        // An edit still open must be settled first, as ApplyUpdates is meant to send finished
        // rows.
        ds.CheckBrowseMode();
        ASSERT_EQ(ds.ApplyUpdates(0), 0);
        data->Commit();
    }

    // Declared before data on purpose of order: members are destroyed in reverse, so the module
    // goes away before the installation whose folder it points at.
    Installation install;
    std::unique_ptr<TvbnData> data;
};

// GetNyStatus derives an invoice status from the TYP values of the approval rows it is handed, so
// a module that has never logged in is enough here.
TEST(NyStatus, FromTheApprovalRows)
{
    struct Case {
        std::vector<int> types;
        TPictureStatus expected;
    };
    // A single row of type 1 gives psGodkand, and a row of type 2 beside it turns that into
    // psAttest. Type 2 together with 1002 is psGodkand, but adding 1001 to that pair brings it
    // back to psReceived. No rows at all, or only types such as 103 and 11, also end as
    // psReceived.
    const Case cases[] = {
        {{}, norvika::data::psReceived},
        {{1, 1002}, norvika::data::psGodkand},
        {{1, 2}, norvika::data::psAttest},
        {{1}, norvika::data::psGodkand},
        {{2, 1002, 1001}, norvika::data::psReceived},
        {{2, 1002}, norvika::data::psGodkand},
        {{103, 11}, norvika::data::psReceived},
    };
    TvbnData data;
    for (const Case& c : cases) {
        // A new dataset for each case, so that no rows of the previous case count towards the
        // status.
        db::ClientDataSet attest;
        attest.AddField(QStringLiteral("TYP"), db::FieldType::Integer);
        attest.CreateDataSet();
        for (int typ : c.types) {
            attest.Append();
            attest.FieldByName(QStringLiteral("TYP")).SetAsInteger(typ);
            attest.Post();
        }
        // The number of rows is printed on failure to help tell the cases apart; two of them have
        // three or fewer rows in common sizes, so the expected status is needed as well.
        EXPECT_EQ(data.GetNyStatus(attest), c.expected) << c.types.size();
    }
}

// Follows two suppliers from Append to the stored row and back. Defaults appear at once on Append,
// clean-up shows in the saved columns, and the calculated fields cBankGiro, cPlusGiro and cVatNo
// are read after the dataset is opened again.
TEST_F(CoreDataSets, SupplierRulesOnNewAndSavedRows)
{
    db::ClientDataSet& lev = data->cdsLev;
    lev.Open();
    struct Case {
        QString levnr, bankgiro, plusgiro, vatno;
    };
    // The two rows differ in their separators: L1 has a hyphen in the bankgiro and blanks in the
    // VAT number, L2 a blank in the bankgiro and a hyphen in the VAT number.
    const Case cases[] = {
        {QStringLiteral("L1"), QStringLiteral("123-4567"), QStringLiteral("12 34-5"), QStringLiteral("SE 5560 1234 01")},
        {QStringLiteral("L2"), QStringLiteral("123 4567"), QString(), QStringLiteral("SE556012-3401")},
    };
    for (const Case& c : cases) {
        lev.Append();
        // The default is there before any field is set, so a new supplier counts as active without
        // the user doing anything.
        EXPECT_EQ(lev.FieldByName(QStringLiteral("RADERAD")).AsString(), QStringLiteral("N"));
        lev.FieldByName(QStringLiteral("LEVNR")).SetAsString(c.levnr);
        // The blanks at both ends must be gone in the database, while those inside the name stay.
        lev.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("  Åkerlund & Söner AB "));
        lev.FieldByName(QStringLiteral("BANKGIRO")).SetAsString(c.bankgiro);
        lev.FieldByName(QStringLiteral("PLUSGIRO")).SetAsString(c.plusgiro);
        lev.FieldByName(QStringLiteral("VATNO")).SetAsString(c.vatno);
        // A currency of one blank counts as not given and is stored as SEK.
        lev.FieldByName(QStringLiteral("VALUTA")).SetAsString(QStringLiteral(" "));
        lev.Post();
    }
    saveAndCommit(lev);

    EXPECT_EQ(company(QStringLiteral("SELECT valuta FROM leverantorer WHERE levnr = 'L1'")).toString(), QStringLiteral("SEK"));
    EXPECT_EQ(company(QStringLiteral("SELECT namn FROM leverantorer WHERE levnr = 'L2'")).toString(),
              QStringLiteral("Åkerlund & Söner AB"));

    // Opening again fetches the stored rows, so the checks below do not rest on values left over
    // from the editing.
    lev.Close();
    lev.Open();
    ASSERT_TRUE(lev.Locate(QStringLiteral("LEVNR"), QStringLiteral("L1")));
    EXPECT_EQ(lev.FieldByName(QStringLiteral("cBankGiro")).AsString(), QStringLiteral("1234567"));
    EXPECT_EQ(lev.FieldByName(QStringLiteral("cPlusGiro")).AsString(), QStringLiteral("12345"));
    // The remove call takes the blank out of the expected text, which makes it SE5560123401, the
    // input without its three blanks.
    EXPECT_EQ(lev.FieldByName(QStringLiteral("cVatNo")).AsString(), QStringLiteral("SE556012340 1").remove(u' '));
    ASSERT_TRUE(lev.Locate(QStringLiteral("LEVNR"), QStringLiteral("L2")));
    EXPECT_EQ(lev.FieldByName(QStringLiteral("cBankGiro")).AsString(), QStringLiteral("1234567"))
        << "a blank in place of the hyphen gives the same digits";
    EXPECT_EQ(lev.FieldByName(QStringLiteral("cVatNo")).AsString(), QStringLiteral("SE556012-3401")) << "only blanks go";

    // An inactive supplier is hidden while filtering is on.
    lev.Edit();
    // A lower-case j marks the supplier as inactive just as an upper-case one would, so the filter
    // must not compare the letter exactly.
    lev.FieldByName(QStringLiteral("RADERAD")).SetAsString(QStringLiteral("j"));
    lev.Post();
    lev.SetFiltered(true);
    EXPECT_EQ(lev.RecordCount(), 1);
    // Filtering only hides the row. It is still in the dataset, and the count goes back from 1 to
    // 2.
    lev.SetFiltered(false);
    EXPECT_EQ(lev.RecordCount(), 2);
    saveAndCommit(lev);
}

// Covers the values that three datasets supply when a row is incomplete: currency unit and rates,
// the validity and name of a cost object, and a user's e-mail setting.
TEST_F(CoreDataSets, CurrencyObjectAndUserRules)
{
    db::ClientDataSet& valuta = data->cdsValuta;
    valuta.Open();
    struct Case {
        QString kod;
        int enhet;
        double buy, sell;
        int expectedEnhet;
        double expectedBuy, expectedSell;
    };
    // A unit or rate of zero is replaced by 1, since neither can be used for converting. A tiny
    // rate counts as zero too: 0.0000004 becomes 1.0 while 0.0000006 is kept as it is, so the
    // border lies between them. The DKK row shows that a unit of 100 and a real rate are left
    // alone.
    const Case cases[] = {
        {QStringLiteral("EUR"), 0, 0.0, 11.5, 1, 1.0, 11.5},
        {QStringLiteral("USD"), 1, 0.0000004, 0.0000006, 1, 1.0, 0.0000006},
        {QStringLiteral("DKK"), 100, 152.3, 0.0, 100, 152.3, 1.0},
    };
    for (const Case& c : cases) {
        valuta.Append();
        valuta.FieldByName(QStringLiteral("KOD")).SetAsString(c.kod);
        valuta.FieldByName(QStringLiteral("ENHET")).SetAsInteger(c.enhet);
        valuta.FieldByName(QStringLiteral("BUY")).SetAsFloat(c.buy);
        valuta.FieldByName(QStringLiteral("SELL")).SetAsFloat(c.sell);
        valuta.Post();
    }
    // All three rows go in one save, and the stored columns are compared afterwards, so the
    // replacement must have reached the database and not only the screen.
    saveAndCommit(valuta);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kod.toStdString());
        EXPECT_EQ(company(QStringLiteral("SELECT enhet FROM valuta WHERE kod = ?"), {c.kod}).toInt(), c.expectedEnhet);
        EXPECT_DOUBLE_EQ(company(QStringLiteral("SELECT buy FROM valuta WHERE kod = ?"), {c.kod}).toDouble(), c.expectedBuy);
        EXPECT_DOUBLE_EQ(company(QStringLiteral("SELECT sell FROM valuta WHERE kod = ?"), {c.kod}).toDouble(), c.expectedSell);
    }

    db::ClientDataSet& objekt = data->cdsObjekt;
    objekt.Open();
    objekt.Append();
    EXPECT_EQ(objekt.FieldByName(QStringLiteral("AKTIV")).AsString(), QStringLiteral("J"));
    // The point stands for every year, as the lookups in AccountsAndBookkeepingYears show, so a
    // new object is valid without regard to the year until one is chosen.
    EXPECT_EQ(objekt.FieldByName(QStringLiteral("YEARID")).AsString(), QStringLiteral("."));
    objekt.FieldByName(QStringLiteral("TYP")).SetAsInteger(1);
    objekt.FieldByName(QStringLiteral("NUMMER")).SetAsString(QStringLiteral(" P1 "));
    objekt.Post();
    saveAndCommit(objekt);
    // The query finds the row by the exact number P1, so the blanks around the number are gone as
    // well. The name was never set and is stored as the placeholder text.
    EXPECT_EQ(company(QStringLiteral("SELECT benamning FROM objekt WHERE nummer = 'P1'")).toString(), QStringLiteral("[Saknas]"));

    db::ClientDataSet& users = data->cdsUsers;
    users.Open();
    users.Append();
    users.FieldByName(QStringLiteral("USERID")).SetAsString(QStringLiteral("NY"));
    users.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Ny Användare"));
    users.Post();
    saveAndCommit(users);
    // EPOSTATTEST is not touched above; the N comes from the rules for a new user.
    EXPECT_EQ(company(QStringLiteral("SELECT epostattest FROM users WHERE userid = 'NY'")).toString(), QStringLiteral("N"));
}

// New rows get keys from a counter shared by the datasets of one module. It runs downwards from
// zero, which keeps the keys unique within the session and apart from positive numbers.
TEST_F(CoreDataSets, TemporaryKeysAreUniqueNegativeNumbersAndCodingRowsFollowTheHead)
{
    EXPECT_EQ(data->TempNr, 0);
    db::ClientDataSet& texter = data->cdsTexter;
    // The parameter selects the rows to fetch, so it has to be set before Open.
    texter.Params().ParamByName(QStringLiteral("Typ")).SetAsInteger(1);
    texter.Open();
    texter.Append();
    EXPECT_EQ(texter.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger(), -1);
    texter.Post();
    texter.Append();
    // The first row has been posted but not saved, and its key of -1 is not handed out again.
    EXPECT_EQ(texter.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger(), -2);
    texter.Post();

    // The invoice's coding rows draw from the same counter and take over the head's values.
    datatest::execSql(install.company(),
                      QStringLiteral("INSERT INTO levfakturor (systemnr, id, valutakurs, objekt1, objekt2, status)"
                                     " VALUES (7, 'L1', 1.23456789, 'P1', 'R1', 'psReceived')"));
    data->vbnLevFaktura.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(7);
    data->vbnLevFaktura.Open();
    db::ClientDataSet& rows = data->vbnLevTransar;
    // Only the head was opened; its coding rows come along with it.
    ASSERT_TRUE(rows.Active());
    rows.Append();
    // The two texts took -1 and -2, so the first coding row gets -3. A counter for each dataset
    // would have started again at -1.
    EXPECT_EQ(rows.FieldByName(QStringLiteral("SYSNR")).AsInteger(), -3);
    EXPECT_EQ(rows.FieldByName(QStringLiteral("FAKTURASYSTEM")).AsInteger(), 7);
    // The head's rate of 1.23456789 arrives on the row with six decimals.
    EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("EXCHANGERATE")).AsFloat(), 1.234568);
    EXPECT_EQ(rows.FieldByName(QStringLiteral("OBJEKT1")).AsString(), QStringLiteral("P1"));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("OBJEKT2")).AsString(), QStringLiteral("R1"));

    struct Case {
        double belopp, rounded;
        QVariant debet, kredit;
    };
    // A simple rate makes the expected sums below easy to work out, and shows that the row's own
    // rate is used once it has been changed.
    rows.FieldByName(QStringLiteral("EXCHANGERATE")).SetAsFloat(1.5);
    // Setting BELOPP rounds it to two decimals and then splits amount times rate by sign: 100.004
    // becomes 100.00 and 150.00 in DEBET, -10 becomes a positive 15.00 in KREDIT. Zero leaves both
    // empty. 0.125 lies exactly halfway and goes to 0.12, not 0.13, so DEBET is 0.12 * 1.5 = 0.18.
    const Case cases[] = {
        {100.004, 100.0, 150.0, QVariant()},
        {-10.0, -10.0, QVariant(), 15.0},
        {0.0, 0.0, QVariant(), QVariant()},
        {0.125, 0.12, 0.18, QVariant()},
    };
    // The same row is used for all cases, so each new amount must also clear the side that the
    // previous one filled: after 100.004 and then -10, DEBET has to be null again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.belopp);
        rows.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(c.belopp);
        EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("BELOPP")).AsFloat(), c.rounded);
        const QVariant debet = rows.FieldByName(QStringLiteral("DEBET")).Value();
        const QVariant kredit = rows.FieldByName(QStringLiteral("KREDIT")).Value();
        EXPECT_EQ(debet.isNull(), c.debet.isNull());
        EXPECT_EQ(kredit.isNull(), c.kredit.isNull());
        if (!c.debet.isNull()) {
            EXPECT_DOUBLE_EQ(debet.toDouble(), c.debet.toDouble());
        }
        if (!c.kredit.isNull()) {
            EXPECT_DOUBLE_EQ(kredit.toDouble(), c.kredit.toDouble());
        }
    }
    rows.Cancel();
    // Cancelling the row does not give its number back; -3 is spent and the next key is -4.
    EXPECT_EQ(data->NextTempNr(), -4);
}

// The name of a series is matched in upper case, so both spellings draw from one row of the table
// nummer, and the stored value is the last number handed out.
TEST_F(CoreDataSets, NumberingSeriesDrawsInUpperCase)
{
    const int first = data->GetNextNumber(QStringLiteral("syslevfaktura"));
    EXPECT_EQ(data->GetNextNumber(QStringLiteral("SYSLEVFAKTURA")), first + 1);
    // Without the commit the separate connection below would still read the number from before the
    // draws.
    data->Commit();
    EXPECT_EQ(company(QStringLiteral("SELECT nummer FROM nummer WHERE id = 'SYSLEVFAKTURA'")).toInt(), first + 1);
    // A draw without a series name must fail with a message and not start a nameless series.
    expectFailure([&] { data->GetNextNumber(QString()); }, QStringLiteral("Nummerserie saknas"));
}

// TIDPUNKT serves as the version mark of an invoice: the time read when it was opened is compared
// with the one now committed. The answer is the reverse of what the function's name suggests, true
// as long as nothing has changed.
TEST_F(CoreDataSets, InvoiceSavedByAnotherSessionCountsAsChanged)
{
    datatest::execSql(install.company(), QStringLiteral("INSERT INTO levfakturor (systemnr, id, status) VALUES (12, 'L1', 'psReceived')"));
    data->vbnLevFaktura.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(12);
    data->vbnLevFaktura.Open();
    // The INSERT names no TIDPUNKT, yet the column must hold a valid time, or there would be
    // nothing to compare with later.
    const QDateTime read = data->vbnLevFaktura.FieldByName(QStringLiteral("TIDPUNKT")).AsDateTime();
    ASSERT_TRUE(read.isValid());
    EXPECT_TRUE(data->IsFakturaChanged(12, read)) << "true means unchanged";

    // A second module with its own login plays the other user. Its changes reach the first
    // module's check only when they are committed.
    auto other = dataModule(install);
    ASSERT_TRUE(other->LoginNAS(QString()));
    other->vbnLevFaktura.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(12);
    other->vbnLevFaktura.Open();
    other->vbnLevFaktura.Edit();
    other->vbnLevFaktura.FieldByName(QStringLiteral("LEVFAKTNR")).SetAsString(QStringLiteral("F-99"));
    other->vbnLevFaktura.Post();
    ASSERT_EQ(other->vbnLevFaktura.ApplyUpdates(0), 0);
    EXPECT_TRUE(data->IsFakturaChanged(12, read)) << "not committed yet";
    other->Commit();

    EXPECT_FALSE(data->IsFakturaChanged(12, read));
    // A missing row gives the same answer as a changed one, so a caller cannot tell the two apart
    // from the result.
    EXPECT_FALSE(data->IsFakturaChanged(999, read)) << "a vanished invoice";
}

// Looks up accounts and cost objects by date. An account belongs to a bookkeeping year, so
// CheckKonto needs both a year that covers the date and the number within that year.
TEST_F(CoreDataSets, AccountsAndBookkeepingYears)
{
    datatest::execSql(install.company(),
                      QStringLiteral("INSERT INTO bokyear (id, starttid, sluttid) VALUES ('2024', '2024-01-01', '2024-12-31')"));
    datatest::execSql(install.company(), QStringLiteral("INSERT INTO konto (yearid, nummer, benamning) VALUES ('2024', '4010', 'Inköp varor')"));
    struct Case {
        QDateTime datum;
        QString konto;
        bool found;
        QString benamning, yearId;
    };
    // The last day at 14:30 still belongs to 2024, although the year is stored as ending on a
    // plain date. An unknown account leaves the year found, while a date in 2023 finds neither.
    // The number with quotes in it is compared as plain text and matches nothing.
    const Case cases[] = {
        {QDateTime(QDate(2024, 3, 5), QTime()), QStringLiteral("4010"), true, QStringLiteral("Inköp varor"), QStringLiteral("2024")},
        {QDateTime(QDate(2024, 12, 31), QTime(14, 30)), QStringLiteral("4010"), true, QStringLiteral("Inköp varor"), QStringLiteral("2024")},
        {QDateTime(QDate(2024, 3, 5), QTime()), QStringLiteral("4011"), false, QString(), QStringLiteral("2024")},
        {QDateTime(QDate(2024, 3, 5), QTime()), QStringLiteral("4010' OR '1'='1"), false, QString(), QStringLiteral("2024")},
        {QDateTime(QDate(2023, 12, 31), QTime()), QStringLiteral("4010"), false, QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datum.toString(Qt::ISODate).toStdString() + " " + c.konto.toStdString());
        // Filled beforehand with another text, so that a miss has to empty it and the caller never
        // shows the name of an earlier account.
        QString benamning = QStringLiteral("förra");
        EXPECT_EQ(data->CheckKonto(c.datum, c.konto, benamning), c.found);
        EXPECT_EQ(benamning, c.benamning);
        EXPECT_EQ(data->GetYearId(c.datum), c.yearId);
    }
    // The lookup closes its dataset after use, even when the last one found nothing.
    EXPECT_FALSE(data->cdsCheckKonto.Active());

    // Cost objects valid in every year or in the year of the date, without the cache.
    datatest::execSql(install.company(), QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, aktiv) VALUES (1, 'P1', '.', 'J')"));
    datatest::execSql(install.company(), QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, aktiv) VALUES (1, 'P2', '2024', 'J')"));
    datatest::execSql(install.company(), QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, aktiv) VALUES (1, 'P3', '.', 'N')"));
    // No bookkeeping year covers 2023 here. P1 is found all the same because its year is the
    // point, but P2 is tied to 2024 and is not.
    const QDate in2024(2024, 6, 1), in2023(2023, 6, 1);
    EXPECT_TRUE(data->FindObjekt(in2023, 1, QStringLiteral("p1")));
    EXPECT_TRUE(data->FindObjekt(in2024, 1, QStringLiteral("P2")));
    EXPECT_FALSE(data->FindObjekt(in2023, 1, QStringLiteral("P2")));
    EXPECT_FALSE(data->FindObjekt(in2024, 1, QStringLiteral("P3"))) << "inactive";
    EXPECT_FALSE(data->FindObjekt(in2024, 2, QStringLiteral("P1"))) << "other dimension";
    EXPECT_TRUE(data->FindObjekt(in2024, 1, QStringLiteral(" "))) << "nothing to check";
}

// CheckUsers takes a list of user ids separated by semicolons and returns whether all are known
// and active. With show on, the findings are thrown as the text of an EmyException; with show off,
// only the result remains.
TEST_F(CoreDataSets, CheckUsersNamesUnknownUsersAndLimits)
{
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    install.addCompanyUser(install.company(), QStringLiteral("U1"), QStringLiteral("J"), 4000);
    install.addCompanyUser(install.company(), QStringLiteral("U3"), QStringLiteral("n"), 90000);
    const QString limitU1 = QStringLiteral("U1 har attesträtt upp till 4\u00a0000,00\r\n");

    struct Case {
        const char* what;
        QString users;
        double amount;
        bool show;
        bool result;
        QString message;   // empty: no exception
    };
    // An amount over the limit does not make the result false; it only adds a message. The sign is
    // ignored, so -5000 exceeds U1's limit of 4000, while exactly 4000 does not. An inactive user
    // is listed like an unknown one, and when both kinds of finding occur the wrong users come
    // first. A semicolon at the end adds no empty user.
    const Case cases[] = {
        {"known users", QStringLiteral("U1;ANNA;"), 0, true, true, {}},
        {"unknown user", QStringLiteral("U1;U2"), 0, true, false, QStringLiteral("Felaktiga användare angivna: U2\r\n")},
        {"unknown silently", QStringLiteral("U1;U2"), 0, false, false, {}},
        {"inactive and unknown", QStringLiteral("U3;U2;"), 0, true, false, QStringLiteral("Felaktiga användare angivna: U3 ,U2\r\n")},
        {"over the limit", QStringLiteral("U1"), -5000, true, true, limitU1},
        {"over the limit silently", QStringLiteral("U1"), -5000, false, true, {}},
        {"within the limit", QStringLiteral("U1"), 4000, true, true, {}},
        {"both", QStringLiteral("U2;U1"), 5000, true, false, QStringLiteral("Felaktiga användare angivna: U2\r\n") + limitU1},
        {"SQL text as a user id", QStringLiteral("X' OR '1'='1"), 0, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.message.isEmpty()) {
            EXPECT_EQ(data->CheckUsers(c.users, c.amount, c.show), c.result);
            continue;
        }
        // When a message is expected the call throws and returns nothing, so the result column of
        // these rows is not compared.
        try {
            data->CheckUsers(c.users, c.amount, c.show);
            ADD_FAILURE() << "no exception";
        } catch (const shared::EmyException& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    EXPECT_TRUE(data->CheckUsers(QStringLiteral("U1"), -5000.0, false));
    // With two arguments the bool is the show flag, not an amount. Leaving it out shows the
    // message, so the last call throws.
    EXPECT_FALSE(data->CheckUsers(QStringLiteral("U2"), false));
    EXPECT_THROW(data->CheckUsers(QStringLiteral("U2")), shared::EmyException);
    // The default locale belongs to the whole process and would otherwise carry over into tests
    // that run later.
    QLocale::setDefault(QLocale::c());
}

// SetLevNr copies a supplier's defaults into an invoice head. A blank approver is looked for first
// on the supplier, then in the stored setting, and last, with automatic approval on, in the
// session user.
TEST_F(CoreDataSets, SupplierDefaultsGoIntoTheInvoiceHead)
{
    datatest::execSql(install.company(),
                      QStringLiteral("INSERT INTO leverantorer (levnr, namn, valuta, attest1, attest2, authorised, mall)"
                                     " VALUES ('L7', 'Lev', 'EUR', 'U1;', NULL, 1, 7)"));
    // The supplier has no ATTEST2, so this setting is the next source. Without it the field would
    // have nothing to take over at this stage.
    data->SaveUserDefaultText(QString(), QStringLiteral("config"), QStringLiteral("attest2"), QStringLiteral("U2;"));
    data->Commit();

    db::ClientDataSet head;
    for (const char* name : {"ID", "VALUTA", "ATTEST1", "ATTEST2"})
        head.AddField(QString::fromLatin1(name), db::FieldType::String, 100);
    head.AddField(QStringLiteral("AUTHORISED"), db::FieldType::Integer);
    head.AddField(QStringLiteral("MALL"), db::FieldType::Integer);
    head.CreateDataSet();
    head.Append();
    // Lower case on purpose: the supplier is stored as L7 and must be found anyway.
    head.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("l7"));
    head.Post();

    ASSERT_TRUE(data->SetLevNr(head, head.FieldByName(QStringLiteral("ATTEST1")), head.FieldByName(QStringLiteral("ATTEST2"))));
    // The head was posted before the call. SetLevNr puts it into edit mode and leaves it there, so
    // the caller has to post or cancel.
    EXPECT_EQ(head.State(), db::DataSetState::Edit);
    EXPECT_EQ(head.FieldByName(QStringLiteral("VALUTA")).AsString(), QStringLiteral("EUR"));
    EXPECT_EQ(head.FieldByName(QStringLiteral("ATTEST1")).AsString(), QStringLiteral("U1;"));
    EXPECT_EQ(head.FieldByName(QStringLiteral("ATTEST2")).AsString(), QStringLiteral("U2;")) << "the company setting";
    EXPECT_EQ(head.FieldByName(QStringLiteral("AUTHORISED")).AsInteger(), 1);
    EXPECT_EQ(head.FieldByName(QStringLiteral("MALL")).AsInteger(), 7);
    head.Post();

    // Automatic approval fills what is still blank with the session user.
    data->SaveUserDefaultText(QString(), QStringLiteral("config"), QStringLiteral("attest2"), QString());
    data->UserInformation.AutoAttest = true;
    head.Edit();
    // Clears the U2; from the first call, so that a value found below must come from the new
    // lookup. The setting was emptied above for the same reason.
    head.FieldByName(QStringLiteral("ATTEST2")).Clear();
    ASSERT_TRUE(data->SetLevNr(head, head.FieldByName(QStringLiteral("ATTEST1")), head.FieldByName(QStringLiteral("ATTEST2"))));
    EXPECT_EQ(head.FieldByName(QStringLiteral("ATTEST2")).AsString(), kAdmin);
    head.Post();

    head.Edit();
    head.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("OKÄND"));
    // A currency different from the supplier's, so that any write by the failed lookup would show.
    head.FieldByName(QStringLiteral("VALUTA")).SetAsString(QStringLiteral("NOK"));
    EXPECT_FALSE(data->SetLevNr(head, head.FieldByName(QStringLiteral("ATTEST1")), head.FieldByName(QStringLiteral("ATTEST2"))));
    EXPECT_EQ(head.FieldByName(QStringLiteral("VALUTA")).AsString(), QStringLiteral("NOK")) << "nothing changes";
}

// The counts are a snapshot: OpenAntal reads them and GetAntal answers from that reading, in any
// letter case, until OpenAntal is called again. An unknown list name throws instead of giving
// zero, which would look like an empty list.
TEST_F(CoreDataSets, CountsPerWorkListAndApproverFilter)
{
    data->OpenAntal();
    EXPECT_EQ(data->GetAntal(QStringLiteral("nya")), 0);
    datatest::execSql(install.company(), QStringLiteral("INSERT INTO bilder (systemnr, id, sida, status, sidor) VALUES (-1, ' ', 1, 'psNew', 0)"));
    EXPECT_EQ(data->GetAntal(QStringLiteral("NYA")), 0) << "read once";
    data->OpenAntal();
    EXPECT_EQ(data->GetAntal(QStringLiteral("NYA")), 1);
    EXPECT_EQ(data->GetAntal(QStringLiteral("ATTEST")), 0);
    try {
        data->GetAntal(QStringLiteral("FEL"));
        ADD_FAILURE();
    } catch (const shared::EmyException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("FEL är ingen giltig typ när man ska leta efter anatl"));
    }

    // The filter keeps users who are active and have an approval limit above zero. U2 fails on the
    // first condition and U3 on the second. ANNA already exists in the company, so her limit is
    // set to 0 to leave U1 alone in the list.
    install.addCompanyUser(install.company(), QStringLiteral("U1"), QStringLiteral("j"), 4000);
    install.addCompanyUser(install.company(), QStringLiteral("U2"), QStringLiteral("N"), 4000);
    install.addCompanyUser(install.company(), QStringLiteral("U3"), QStringLiteral("J"), 0);
    datatest::execSql(install.company(), QStringLiteral("UPDATE users SET attestbelopp = 0 WHERE userid = 'ANNA'"));
    db::ClientDataSet& users = data->cdsUsers;
    users.OnFilterRecord = &TvbnData::UsersFilterRecord;
    users.SetFiltered(true);
    users.Open();
    QStringList shown;
    for (users.First(); !users.Eof(); users.Next())
        shown << users.FieldByName(QStringLiteral("USERID")).AsString();
    EXPECT_EQ(shown, QStringList{QStringLiteral("U1")});
}

// Each record becomes an object with the field names as keys and texts as values, numbers and
// dates included.
TEST(DataSetToJSON, OneObjectOfTextsPerRecord)
{
    db::ClientDataSet ds;
    ds.AddField(QStringLiteral("NAMN"), db::FieldType::String, 50);
    ds.AddField(QStringLiteral("DATUM"), db::FieldType::Date);
    ds.AddField(QStringLiteral("TID"), db::FieldType::DateTime);
    ds.AddField(QStringLiteral("ANTAL"), db::FieldType::Integer);
    ds.CreateDataSet();
    ds.Append();
    // Tabs and line breaks are dropped without a blank in their place, so the words on either side
    // run together in the expected text.
    ds.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Rad\tett\r\nslut"));
    ds.FieldByName(QStringLiteral("DATUM")).SetAsDate(QDate(2024, 3, 5));
    ds.FieldByName(QStringLiteral("TID")).SetAsDateTime(QDateTime(QDate(2024, 12, 31), QTime(23, 59)));
    ds.FieldByName(QStringLiteral("ANTAL")).SetAsInteger(3);
    ds.Post();
    // A record with no values at all, to show what null fields turn into.
    ds.Append();
    ds.Post();
    // Puts the cursor on a known record; the conversion visits both records and must come back to
    // this one.
    ds.First();

    QJsonArray array;
    TvbnData::DataSetToJSONArray(ds, array);
    ASSERT_EQ(array.size(), 2);
    const QJsonObject first = array.at(0).toObject();
    EXPECT_EQ(first.value(QStringLiteral("NAMN")).toString(), QStringLiteral("Radettslut"));
    // Dates are written month first, so 5 March 2024 is 03-05-2024. A date with a time keeps only
    // its date part.
    EXPECT_EQ(first.value(QStringLiteral("DATUM")).toString(), QStringLiteral("03-05-2024"));
    EXPECT_EQ(first.value(QStringLiteral("TID")).toString(), QStringLiteral("12-31-2024"));
    EXPECT_EQ(first.value(QStringLiteral("ANTAL")).toString(), QStringLiteral("3"));
    const QJsonObject second = array.at(1).toObject();
    EXPECT_EQ(second.value(QStringLiteral("NAMN")).toString(), QStringLiteral(" ")) << "a blank value becomes one blank";
    EXPECT_EQ(second.value(QStringLiteral("DATUM")).toString(), QStringLiteral(" "));
    EXPECT_EQ(ds.RecNo(), 1) << "the cursor stays";
}

// A first click on a column sorts it ascending and a second one descending; a click on another
// column starts ascending there. Both helpers are static and get the dataset each time, so the
// current order has to be read from the dataset itself.
TEST(GridTitle, ClicksToggleTheFieldsSortOrder)
{
    db::ClientDataSet ds;
    ds.AddField(QStringLiteral("NAMN"), db::FieldType::String, 50);
    ds.AddField(QStringLiteral("NR"), db::FieldType::Integer);
    ds.AddField(QStringLiteral("calc"), db::FieldType::String, 10, db::FieldKind::Calculated);
    ds.CreateDataSet();
    // The names are in neither ascending nor descending order, so the first record changes with
    // each sort. Örjan also checks that Ö comes after the plain letters.
    for (const auto& [namn, nr] : {std::pair{"Örjan", 1}, std::pair{"Anna", 3}, std::pair{"Bo", 2}}) {
        ds.Append();
        ds.FieldByName(QStringLiteral("NAMN")).SetAsString(QString::fromUtf8(namn));
        ds.FieldByName(QStringLiteral("NR")).SetAsInteger(nr);
        ds.Post();
    }
    using S = TvbnData::TTitleSort;
    TvbnData::GridTitleButtonClick(ds, QStringLiteral("NAMN"));
    EXPECT_EQ(TvbnData::SetGridTitleImage(ds, QStringLiteral("NAMN")), S::Ascending);
    EXPECT_EQ(TvbnData::SetGridTitleImage(ds, QStringLiteral("NR")), S::None);
    ds.First();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAMN")).AsString(), QStringLiteral("Anna"));
    TvbnData::GridTitleButtonClick(ds, QStringLiteral("NAMN"));
    EXPECT_EQ(TvbnData::SetGridTitleImage(ds, QStringLiteral("NAMN")), S::Descending);
    ds.First();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAMN")).AsString(), QStringLiteral("Örjan"));
    TvbnData::GridTitleButtonClick(ds, QStringLiteral("NR"));
    EXPECT_EQ(TvbnData::SetGridTitleImage(ds, QStringLiteral("NR")), S::Ascending);
    EXPECT_EQ(TvbnData::SetGridTitleImage(ds, QStringLiteral("NAMN")), S::None);
    // The click is ignored and does not clear the order: the ascending index on NR from the click
    // before is still in use.
    TvbnData::GridTitleButtonClick(ds, QStringLiteral("calc"));
    EXPECT_EQ(ds.IndexName(), QStringLiteral("A_NR")) << "a calculated column does not sort";
}

} // namespace
