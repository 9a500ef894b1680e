// The QR payment payload on the seeded company: what is read, which supplier it finds, and what
// closing the dialog stores.

#include "QRImport.h"

#include "TestCompany.h"

#include <QLocale>

#include <optional>

using norvika::capture::FindLevNr;
using norvika::capture::TQRImport;

namespace {

// Feeds payloads to TQRImport without any dialog and checks its return value, the invoice row in
// cdsLevFaktura and the search key that Stang stores. SetUp gives only L100 a bankgiro and a VAT
// number, so a match on either must be L100; tests that need more suppliers add them. Data written
// with SQL is followed by ClearCache before the next lookup. TearDown blanks these columns again,
// as the database is used by later tests.
class QRImportTest : public companytest::CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        exec(QStringLiteral("UPDATE leverantorer SET bankgiro = '5050-1055', vatno = 'SE556677889901', levnyckel = NULL WHERE levnr = 'L100'"));
        exec(QStringLiteral("UPDATE leverantorer SET bankgiro = NULL, vatno = NULL, levnyckel = NULL WHERE levnr <> 'L100'"));
        // The suppliers were changed with SQL, past the session's cache, so its old copies must go
        // before a lookup.
        data->Cache().ClearCache();
    }
    void TearDown() override
    {
        // plusgiro is cleared here and not in SetUp, so a test that sets it relies on this line to
        // leave none behind.
        exec(QStringLiteral("UPDATE leverantorer SET bankgiro = NULL, plusgiro = NULL, vatno = NULL, levnyckel = NULL"));
        QLocale::setDefault(QLocale::c());
        CompanyTest::TearDown();
    }
    static QString f(const TQRImport& q, const char* name) { return q.cdsLevFaktura.FieldByName(QString::fromLatin1(name)).AsString(); }
    static double d(const TQRImport& q, const char* name) { return q.cdsLevFaktura.FieldByName(QString::fromLatin1(name)).AsFloat(); }
};

TEST_F(QRImportTest, PayloadsAndWhatTheyGive)
{
    const struct {
        const char* payload;
        // 1: read, with the supplier found. 0: something is left for the user, or the text is no
        // payment code. -1: blank text or a "uqr" other than 1.
        int result;
        // nullptr: no invoice row may exist. An empty string: there is a row, but without a
        // supplier.
        const char* id;
        // J for "tp" 2, and also for "tp" 1 with a negative amount.
        const char* kredit;
        // Without sign: "-1250.00" gives 1250 and J. Here an unreadable amount such as "tolv"
        // reads as 0.
        double belopp;
        double moms;
    } cases[] = {
        {R"({"uqr":1,"tp":1,"cid":"SE5566-778899 01","iref":"F-1","idt":"20260115","ddt":"20260214","due":12500.00,"vat":"2500.50","cur":"sek","acc":"5050-1055"})",
         1, "L100", "N", 12500, 2500.5},
        {R"({"uqr":1,"tp":2,"due":1250.00,"acc":"5050-1055"})", 1, "L100", "J", 1250, 0},
        {R"({"uqr":1,"tp":1,"due":"-1250.00","acc":"9999-9999"})", 0, "", "J", 1250, 0},
        {R"({"uqr":1,"tp":1,"due":"tolv","vat":1e300})", 0, "", "N", 0, 0},
        {R"({"uqr":2,"tp":1,"due":100})", -1, nullptr, nullptr, 0, 0},
        {R"({"tp":1,"due":100})", 0, nullptr, nullptr, 0, 0},
        {"https://www.example.se/faktura", 0, nullptr, nullptr, 0, 0},
        {"   ", -1, nullptr, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        // A new object for each payload, so no row from the case before can pass for this one's.
        TQRImport q(*data);
        EXPECT_EQ(q.GetQRCode(QString::fromUtf8(c.payload)), c.result);
        if (!c.id) {
            EXPECT_TRUE(q.cdsLevFaktura.IsEmpty());
            EXPECT_FALSE(q.OkEnabled());
            // There is no row to read fields from, so the checks below must be left out.
            continue;
        }
        ASSERT_FALSE(q.cdsLevFaktura.IsEmpty());
        EXPECT_EQ(f(q, "ID"), QString::fromLatin1(c.id));
        EXPECT_EQ(f(q, "KREDIT"), QString::fromLatin1(c.kredit));
        EXPECT_DOUBLE_EQ(d(q, "BELOPP"), c.belopp);
        EXPECT_DOUBLE_EQ(d(q, "MOMS"), c.moms);
        EXPECT_EQ(q.OkEnabled(), c.result == 1);
    }
    TQRImport q(*data);
    // The first payload once more, for the fields the table does not cover.
    ASSERT_EQ(q.GetQRCode(QString::fromUtf8(cases[0].payload)), 1);
    EXPECT_EQ(f(q, "VATNO"), QStringLiteral("SE5566-778899 01"));
    // VATNO keeps the number as written, while the key drops hyphen and space so that differently
    // written numbers compare equal.
    EXPECT_EQ(f(q, "LevNyckel"), QStringLiteral("SE556677889901"));
    // Given as "sek" and stored in capitals.
    EXPECT_EQ(f(q, "VALUTA"), QStringLiteral("SEK"));
    EXPECT_EQ(q.cdsLevFaktura.FieldByName(QStringLiteral("DATUM")).AsDateTime().date(), QDate(2026, 1, 15));
    EXPECT_TRUE(f(q, "KREDITDOKNR").isEmpty());
    EXPECT_EQ(q.LevNamn(), QStringLiteral("Kontorsvaror AB"));
}

// "pt" names the kind of account in "acc". A plusgiro was taken for a bankgiro, so the supplier
// with that plusgiro was never found, or one whose bankgiro happens to have the same digits was;
// and a number written with other separators than the register's was not found either.
TEST_F(QRImportTest, PlusgiroAndBankgiroFindTheirSupplierHoweverTheyAreWritten)
{
    exec(QStringLiteral("UPDATE leverantorer SET plusgiro = '44 56 68-8' WHERE levnr = 'L200'"));
    // The same digits as L100's bankgiro 5050-1055, so only the kind of account can tell L300 from
    // L100.
    exec(QStringLiteral("UPDATE leverantorer SET plusgiro = '50501055' WHERE levnr = 'L300'"));
    exec(QStringLiteral("UPDATE leverantorer SET bankgiro = '12345678' WHERE levnr = 'L400'"));
    data->Cache().ClearCache();
    const struct {
        const char* account;   // the members "pt" and "acc" as they stand in the payload
        // 1 when an account matches; an unknown plusgiro and an IBAN give 0 but still fill in the
        // row.
        int result;
        const char* id;
        // The account stands as it was written, in the field of its own kind, and the other field
        // is empty. Without "pt" it counts as a bankgiro; an IBAN goes to neither.
        const char* bankgiro;
        const char* plusgiro;
    } cases[] = {
        {R"("pt":"PG","acc":"445668-8")", 1, "L200", "", "445668-8"},
        {R"("pt":"PG","acc":"4456688")", 1, "L200", "", "4456688"},
        {R"("pt":"pg","acc":"44 56 68-8")", 1, "L200", "", "44 56 68-8"},
        {R"("pt":"PG","acc":"5050-1055")", 1, "L300", "", "5050-1055"},   // not L100, whose bankgiro it is
        {R"("pt":"PG","acc":"1111-1111")", 0, "", "", "1111-1111"},
        {R"("pt":"BG","acc":"5050-1055")", 1, "L100", "5050-1055", ""},
        {R"("acc":"50501055")", 1, "L100", "50501055", ""},
        {R"("acc":"1234-5678")", 1, "L400", "1234-5678", ""},
        {R"("pt":"IBAN","acc":"SE4550000000058398257466")", 0, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        TQRImport q(*data);
        // The account members replace %1 inside the object, so a case can leave "pt" out
        // altogether.
        const QString payload = QStringLiteral(R"({"uqr":1,"tp":1,"iref":"F-77","due":100,%1})").arg(QString::fromUtf8(c.account));
        EXPECT_EQ(q.GetQRCode(payload), c.result);
        ASSERT_FALSE(q.cdsLevFaktura.IsEmpty());
        EXPECT_EQ(f(q, "ID"), QString::fromLatin1(c.id));
        EXPECT_EQ(f(q, "BANKGIRO"), QString::fromLatin1(c.bankgiro));
        EXPECT_EQ(f(q, "PLUSGIRO"), QString::fromLatin1(c.plusgiro));
    }
}

// The invoice number is taken whole, up to the 25 characters the invoice keeps; it was cut to 16
// and the cut number taken without asking.
TEST_F(QRImportTest, TheInvoiceNumberIsTakenWholeOrAskedFor)
{
    const struct {
        const char* iref;
        // 0 only for the number that is too long: the supplier is found, yet the user has to act.
        // A missing number, "", does not hold the import up.
        int result;
        const char* levfaktnr;
    } cases[] = {
        {"52456", 1, "52456"},
        {"2026-000123-4567-ABC", 1, "2026-000123-4567-ABC"},                 // 20
        {"OCR 2026 000123 4567 8901", 1, "OCR 2026 000123 4567 8901"},       // 25
        {"2026-000123-4567-8901-ABCD", 0, ""},                               // 26: the user types it
        {"", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iref);
        TQRImport q(*data);
        const QString payload = QStringLiteral(R"({"uqr":1,"tp":1,"iref":"%1","due":100,"acc":"5050-1055"})").arg(QString::fromUtf8(c.iref));
        EXPECT_EQ(q.GetQRCode(payload), c.result);
        ASSERT_FALSE(q.cdsLevFaktura.IsEmpty());
        EXPECT_EQ(f(q, "LEVFAKTNR"), QString::fromLatin1(c.levfaktnr));
        EXPECT_EQ(f(q, "ID"), QStringLiteral("L100"));
    }
}

TEST_F(QRImportTest, DatesAndNumbersOfThePayload)
{
    // 30 February does not exist and gives an invalid date, just as the too short "2026" does;
    // 2028 is a leap year, so its 29 February holds.
    EXPECT_EQ(TQRImport::StrToDatum(QStringLiteral("20260230")), QDate());
    EXPECT_EQ(TQRImport::StrToDatum(QStringLiteral("20280229")), QDate(2028, 2, 29));
    EXPECT_EQ(TQRImport::StrToDatum(QStringLiteral("2026")), QDate());
    // Amounts may come as JSON strings or as JSON numbers, and both must be read.
    const QJsonObject o{{QStringLiteral("a"), QStringLiteral("250.50")}, {QStringLiteral("b"), 12.25}, {QStringLiteral("c"), QStringLiteral("x")},
                        {QStringLiteral("d"), QStringLiteral("-0.5")}};
    EXPECT_DOUBLE_EQ(TQRImport::GetJsonFloat(o, QStringLiteral("a")), 250.5);
    EXPECT_DOUBLE_EQ(TQRImport::GetJsonFloat(o, QStringLiteral("b")), 12.25);
    // Unreadable text gives 0, and so does a missing member below; a caller can't tell either from
    // a real zero.
    EXPECT_DOUBLE_EQ(TQRImport::GetJsonFloat(o, QStringLiteral("c")), 0);
    EXPECT_DOUBLE_EQ(TQRImport::GetJsonFloat(o, QStringLiteral("d")), -0.5);
    EXPECT_DOUBLE_EQ(TQRImport::GetJsonFloat(o, QStringLiteral("saknas")), 0);
    // A JSON number is also accepted where text is wanted.
    EXPECT_EQ(TQRImport::GetJsonString(o, QStringLiteral("b")), QStringLiteral("12.25"));
}

// The amount of a payment code is read as every amount is, whatever the locale; one it does not
// say clearly is left blank and the dialog asks, though the supplier was found.
TEST_F(QRImportTest, AmountsReadTheSameInEveryLocale)
{
    struct Case {
        const char* due;   // as it stands in the JSON text
        int result;
        std::optional<double> belopp;   // nullopt: left blank
    };
    // A lone separator followed by three digits, as in "1,250", could mean 1250 or 1.25, so it is
    // left blank. Two digits after it, as in "1250,50", leave no doubt. An empty string is a plain
    // 0, not blank.
    const Case cases[] = {
        {R"("1250,50")", 1, 1250.50},  {R"("1250.50")", 1, 1250.50},     {R"("1 250,50")", 1, 1250.50},
        {"1250.5", 1, 1250.50},        {R"("-1250,50")", 1, 1250.50},    {R"("1,250")", 0, std::nullopt},
        {R"("1.250")", 0, std::nullopt}, {R"("1.250,50")", 0, std::nullopt}, {R"("nan")", 0, std::nullopt},
        {R"("1e308")", 0, std::nullopt}, {"1e308", 0, std::nullopt},       {R"("")", 1, 0.0},
    };
    for (const QLocale& locale : {QLocale(QLocale::Swedish, QLocale::Sweden), QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        // Set before the payload is read, so that any reading that depends on the default locale
        // would give differing results between the rounds.
        QLocale::setDefault(locale);
        for (const Case& c : cases) {
            SCOPED_TRACE((locale.name() + QStringLiteral(" due ") + QString::fromUtf8(c.due)).toStdString());
            TQRImport q(*data);
            // The VAT amount has a decimal comma in every round, so C and American English must
            // read it as 250.10 too.
            const QString payload = QStringLiteral(R"({"uqr":1,"tp":1,"acc":"5050-1055","vat":"250,10","due":%1})").arg(QString::fromUtf8(c.due));
            EXPECT_EQ(q.GetQRCode(payload), c.result);
            ASSERT_FALSE(q.cdsLevFaktura.IsEmpty());
            EXPECT_EQ(f(q, "ID"), QStringLiteral("L100"));
            const db::Field& belopp = q.cdsLevFaktura.FieldByName(QStringLiteral("BELOPP"));
            // Null and 0 are kept apart: null makes the dialog ask, 0 does not.
            EXPECT_EQ(belopp.IsNull(), !c.belopp.has_value());
            if (c.belopp) {
                EXPECT_DOUBLE_EQ(belopp.AsFloat(), *c.belopp);
            }
            EXPECT_DOUBLE_EQ(d(q, "MOMS"), 250.10);
        }
    }
    // The loop ends on American English, so the Swedish locale of SetUp is put back for the rest.
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    // An unclear VAT amount asks too.
    TQRImport q(*data);
    // One decimal is clear, so "250.1" passes, while "2,500" below has the same doubt as "1,250"
    // above.
    EXPECT_EQ(q.GetQRCode(QStringLiteral(R"({"uqr":1,"tp":1,"acc":"5050-1055","due":1250,"vat":"250.1"})")), 1);
    TQRImport r(*data);
    EXPECT_EQ(r.GetQRCode(QStringLiteral(R"({"uqr":1,"tp":1,"acc":"5050-1055","due":1250,"vat":"2,500"})")), 0);
    EXPECT_TRUE(r.cdsLevFaktura.FieldByName(QStringLiteral("MOMS")).IsNull());
}

TEST_F(QRImportTest, QrCodesSwitchedOff)
{
    setting(QStringLiteral("useqrcode"), QStringLiteral("n"), QStringLiteral("n"));
    TQRImport q(*data);
    // The payload is a proper one, so the -1 comes from the setting alone.
    EXPECT_EQ(q.GetQRCode(QStringLiteral(R"({"uqr":1,"tp":1,"due":100})")), -1);
    EXPECT_TRUE(q.cdsLevFaktura.IsEmpty());
}

TEST_F(QRImportTest, ClosingWithAKnownSupplierStoresItsSearchKey)
{
    TQRImport q(*data);
    // No supplier has a search key after SetUp, so the number is read but finds nobody.
    ASSERT_EQ(q.GetQRCode(QStringLiteral(R"({"uqr":1,"tp":1,"cid":"SE-1122 3344","due":100})")), 0);
    int asked = 0;
    // Makes a callback with a fixed answer that counts its calls. answer is captured by value,
    // since the parameter is gone when the callback runs.
    const auto ask = [&](bool answer) {
        return [&asked, answer] {
            ++asked;
            return answer;
        };
    };
    // An unknown supplier: asked, and kept open on No.
    q.cdsLevFaktura.Edit();
    // L999 is not in the register, which is what makes Stang ask.
    q.cdsLevFaktura.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("L999"));
    q.cdsLevFaktura.Post();
    EXPECT_EQ(q.Stang(1, ask(false)), 0);
    // Yes turns the requested 1 into 2, so the dialog closes as if left with Avbryt; No gives 0
    // and it stays open.
    EXPECT_EQ(q.Stang(1, ask(true)), 2);
    EXPECT_EQ(asked, 2);
    // A known one, left with Avbryt: the key is stored all the same.
    q.cdsLevFaktura.Edit();
    q.cdsLevFaktura.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("L200"));
    q.cdsLevFaktura.Post();
    EXPECT_EQ(q.Stang(2, ask(false)), 2);
    EXPECT_EQ(value(QStringLiteral("SELECT levnyckel FROM leverantorer WHERE levnr = 'L200'")).toString(), QStringLiteral("SE11223344"));
    // The next code with that number finds the supplier at once.
    TQRImport again(*data);
    // Written with other separators than the first code, but both reduce to SE11223344, the key
    // just stored for L200.
    EXPECT_EQ(again.GetQRCode(QStringLiteral(R"({"uqr":1,"tp":1,"cid":"SE 1122-3344","due":100})")), 1);
    EXPECT_EQ(f(again, "ID"), QStringLiteral("L200"));
}

} // namespace
