// The binding to the accounting program's library, against the stand-in in its four builds.

#include "AdkPeerSupport.h"

#include "visma/SPCSAdk.h"

#include "db/ClientDataSet.h"

#include <QLocale>

using namespace norvika::erp::visma;
using adkpeer::Company;
using shared::EmyException;

namespace {

// Begins the text of a call the library refused. The binding's own messages, such as "Tabellen är
// ej öppnad", come without it.
const QString kPrefix = QStringLiteral("Programmet får följande felmeddelande tillbaka från Visma Administration\r\r");

// Makes Swedish the default locale for one scope. The member saved is initialised before the
// constructor body runs, so it holds the previous default, which the destructor puts back for the
// tests that follow.
struct SwedishLocale {
    QLocale saved;
    SwedishLocale() { QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden)); }
    ~SwedishLocale() { QLocale::setDefault(saved); }
};

// A binding with the company open.
std::unique_ptr<TSPCSAdk> openBinding(const Company& company)
{
    // CompanyPath has to be set before the company is opened. The checks are EXPECT because a
    // fatal gtest assertion cannot be used in a function that returns a value; a failed opening is
    // therefore reported, and the caller still gets the binding.
    auto adk = std::make_unique<TSPCSAdk>();
    adk->CompanyPath = company.path;
    EXPECT_TRUE(adk->Activate()) << adk->ErrorText().toStdString();
    EXPECT_TRUE(adk->OpenCompany());
    // Zero means no wait when the binding is destroyed, which keeps the tests quick.
    adk->UnloadTimeOut = 0;
    return adk;
}

// Runs fn and hands back a copy of what it raised, so that a test can check both message and code.
// If nothing is raised, the failure is recorded and an exception with an empty message returned,
// letting the caller's comparisons go on. Exceptions of other types pass through.
template <typename Fn>
EmyException expectRaise(Fn&& fn)
{
    try {
        fn();
    } catch (const EmyException& e) {
        return e;
    }
    ADD_FAILURE() << "no EmyException";
    return EmyException(QString());
}

void seedSuppliers(const Company& company)
{
    // LEV2 is left out on purpose: the searches use the gap between LEV1 and LEV3. ÅKE sorts last
    // and tests a key outside ASCII.
    company.exec(QStringLiteral("INSERT INTO tSupplier (levnr, namn) VALUES ('LEV1', 'Ett AB'), ('LEV3', 'Tre AB'), ('ÅKE', 'Åkes Järn')"));
}

} // namespace

TEST(SPCSAdkBinding, ResolvesTheFunctionsOfEachLibraryBuild)
{
    // The flags say which optional functions a build offers, and errorText is what the binding
    // reports after loading. A missing optional function leaves a text but does not stop Activate.
    struct Case {
        const char* build;
        bool newApi, bookingYear, timestamp, version;
        QString errorText;
    };
    // The old build lacks the booking year and timestamp functions too, yet its text names
    // AdkGetCompanyName alone, so the text is no full list of what is missing.
    const Case cases[] = {
        {"full", true, true, true, true, QString()},
        {"no_timestamp", true, true, false, false, QStringLiteral("Kunde inte ladda function: _AdkGetTimestampField@8")},
        {"old", false, false, false, false, QStringLiteral("Kunde inte ladda function: _AdkGetCompanyName@32")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build);
        // The company must exist before the binding: a newly constructed TSPCSAdk already has its
        // APIPath and CommonFiles, before Activate has loaded anything.
        Company company(QString::fromLatin1(c.build));
        company.library.control("version", QStringLiteral("2018.50"));
        company.library.control("fileversion", QStringLiteral("7.3.1.208"));
        company.library.control("edition", QStringLiteral("3"));
        TSPCSAdk adk;
        EXPECT_EQ(adk.APIPath, adkpeer::libraryFolder(QString::fromLatin1(c.build)));
        EXPECT_EQ(adk.CommonFiles, company.commonFiles);
        EXPECT_FALSE(adk.SPCSLoaded());
        adk.CompanyPath = company.path;
        ASSERT_TRUE(adk.Activate());
        EXPECT_EQ(adk.DLLVersion(), QStringLiteral("7.3.1 (208)"));
        EXPECT_EQ(adk.NewApi(), c.newApi);
        // These two are expected in every build, so they are checked without a flag from the
        // table.
        EXPECT_NE(adk.Functions().AdkNextEx, nullptr);
        EXPECT_NE(adk.Functions().AdkGetVariant, nullptr);
        EXPECT_EQ(adk.Functions().AdkGetBookingYearId != nullptr, c.bookingYear);
        EXPECT_EQ(adk.Functions().AdkGetCompanySetting != nullptr, c.bookingYear);
        EXPECT_EQ(adk.Functions().AdkGetTimeStampField != nullptr, c.timestamp);
        EXPECT_EQ(adk.Functions().AdkLongToDateTime != nullptr, c.timestamp);
        EXPECT_EQ(adk.Functions().AdkGetVersion != nullptr, c.version);
        EXPECT_EQ(adk.ErrorText(), c.errorText);
        ASSERT_TRUE(adk.OpenCompany());
        EXPECT_TRUE(adk.CompanyOpen());
        // Without the newer functions the name is empty and both version numbers are 0, while
        // opening the company still succeeds. With them, "2018.50" splits into 2018 and 50.
        EXPECT_EQ(adk.CompanyName(), c.newApi ? QStringLiteral("Testbolaget AB") : QString());
        EXPECT_EQ(adk.MajorVersion(), c.version ? 2018 : 0);
        EXPECT_EQ(adk.MinorVersion(), c.version ? 50 : 0);
        EXPECT_EQ(adk.Version, 500) << "edition index 3";
        EXPECT_TRUE(adk.CurrencyClient());
        EXPECT_EQ(adk.CompanyPath, company.path);
        adk.Table = tSupplierInvoiceHead;
        ASSERT_TRUE(adk.DBOpen());
        // Ordering and searching by time stamp must also be harmless in the builds without the
        // timestamp functions: the answer is false, not a call through a null pointer.
        adk.SetOrder(soTimeStamp);
        EXPECT_EQ(adk.LocateTimeStamp(QDateTime(QDate(2020, 1, 1), QTime(8, 0))), false) << "nothing stored yet";
    }
}

TEST(SPCSAdkBinding, FindsTheInstallationAndRefusesLibrariesItCannotUse)
{
    Company company;
    // Only the form program's registration: both paths come from it.
    Company::install(adkpeer::libraryFolder(), company.commonFiles, QStringLiteral("SpcsFor.Exe"));
    EXPECT_EQ(FindAdkInstallation().AdkDll, adkpeer::libraryFolder());
    EXPECT_EQ(FindAdkInstallation().CommonFiles, company.commonFiles);
    // With the registration gone the search answers an empty path and does not raise. The cases
    // below therefore set APIPath themselves.
    Company::uninstall();
    EXPECT_TRUE(FindAdkInstallation().AdkDll.isEmpty());

    QTemporaryDir empty;
    // Two kinds of failure are told apart. A missing file or a missing required function raises
    // from Activate, while a file that cannot be loaded makes it return false and leaves the
    // reason in ErrorText.
    const struct {
        QString folder;
        QByteArray file;    // written as adk.dll when not empty
        QString message;
        bool raises;
    } cases[] = {
        {empty.path() + QStringLiteral("/saknas"), {}, QStringLiteral("Adk.dll finns inte i %1/saknas!").arg(empty.path()), true},
        {empty.path() + QStringLiteral("/trasig"), "inget bibliotek", QStringLiteral("Kan inte ladda SPCS API (ADK.DLL) från katalogen %1/trasig").arg(empty.path()), false},
        {adkpeer::libraryFolder(QStringLiteral("broken")), {}, QStringLiteral("Kunde inte ladda function: _AdkAdd@4"), true},
    };
    for (const auto& c : cases) {
        if (!c.file.isEmpty())
            adkpeer::writeText(c.folder + QStringLiteral("/ADK.DLL"), c.file);
        TSPCSAdk adk;
        adk.APIPath = c.folder;
        adk.CompanyPath = company.path;
        if (c.raises) {
            EXPECT_EQ(expectRaise([&] { adk.Activate(); }).message(), c.message);
        } else {
            EXPECT_FALSE(adk.Activate());
            EXPECT_EQ(adk.ErrorText(), c.message);
            EXPECT_FALSE(adk.SPCSLoaded());
            // Opening after a failed Activate raises with the text Activate left, so a caller that
            // ignored the false result still learns the cause.
            EXPECT_EQ(expectRaise([&] { adk.OpenCompany(); }).message(), c.message);
        }
    }

    // A library without its version is not used either.
    company.library.control("fileversion", QString());
    // This folder holds a library that loads in the other tests, so the refusal comes from the
    // empty file version alone. The text is the same as for a file that cannot be loaded.
    TSPCSAdk adk;
    adk.APIPath = adkpeer::libraryFolder();
    EXPECT_FALSE(adk.Activate());
    EXPECT_EQ(adk.ErrorText(), QStringLiteral("Kan inte ladda SPCS API (ADK.DLL) från katalogen %1").arg(adkpeer::libraryFolder()));
}

TEST(SPCSAdkBinding, BuildsTheMessageOfARefusedCall)
{
    // The name parts are added only when they say something. A blank name or the library's
    // placeholder for "no table" or "no field" is dropped, each independently of the other; the
    // third case loses its table but keeps its field. The placeholder may also stand inside a
    // longer text, as "ingen DATABASTABELL här" shows.
    const struct {
        QString table, field, expected;
    } cases[] = {
        {QStringLiteral("Leverantörsfakturor"), QStringLiteral("Fakturanummer"),
         QStringLiteral("Fel 4711\r Tabell Leverantörsfakturor \r Fält: Fakturanummer ")},
        {QStringLiteral("Ingen databastabell"), QStringLiteral("Inget databasfält"), QStringLiteral("Fel 4711")},
        // Only a-z are compared upper-cased: an upper-case Ä is another letter.
        {QStringLiteral("ingen DATABASTABELL här"), QStringLiteral("INGET DATABASFÄLT"), QStringLiteral("Fel 4711\r Fält: INGET DATABASFÄLT ")},
        {QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("Fel 4711")},
    };
    Company company;
    seedSuppliers(company);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // A new binding for each case, so that no error code or text from the previous one can
        // satisfy the checks.
        auto adk = openBinding(company);
        adk->Table = tSupplier;
        adk->DBOpen();
        // The failure is set up after DBOpen, which leaves First as the call that meets it.
        company.library.control("errortable", c.table);
        company.library.control("errorfield", c.field);
        company.library.control("fail", QStringLiteral("AdkFirst:1:4711:13:3"));
        const EmyException e = expectRaise([&] { adk->First(); });
        EXPECT_EQ(e.message(), kPrefix + c.expected);
        // The code is kept in the exception and in the binding, so it can still be read after the
        // exception has been handled.
        EXPECT_EQ(e.ErrorCode, 4711);
        EXPECT_EQ(adk->ErrorCode(), 4711);
        EXPECT_EQ(adk->LastErrorCode(), 4711);
        EXPECT_EQ(adk->ErrorText(), e.message());
    }
}

TEST(SPCSAdkBinding, MovesTakeTheEndAndTheQuietCodesWithoutRaising)
{
    Company company;
    seedSuppliers(company);
    auto adk = openBinding(company);
    adk->Table = tSupplier;
    ASSERT_TRUE(adk->DBOpen());
    ASSERT_TRUE(adk->SetOrder(soSupplierNr));
    int scrolled = 0;
    // Counts the moves that reached a record. The single successful First makes it 1, and the
    // refused moves below must leave it there.
    adk->AfterScroll = [&](TSPCSAdk&) { ++scrolled; };
    ASSERT_TRUE(adk->First());
    EXPECT_TRUE(adk->Found());

    // All three codes make Next return false, but 79 alone means the end. It comes first on
    // purpose: the 78 that follows expects Eof to be false again, so an earlier end must not
    // linger.
    const struct {
        int code;
        bool eof;
    } quiet[] = {{79, true}, {78, false}, {115, false}};
    for (const auto& c : quiet) {
        company.library.control("fail", QStringLiteral("AdkNext:1:%1").arg(c.code));
        EXPECT_FALSE(adk->Next()) << c.code;
        EXPECT_EQ(adk->Eof(), c.eof) << c.code;
    }
    EXPECT_EQ(scrolled, 1);
    // 207 is a find's answer only.
    company.library.control("fail", QStringLiteral("AdkNext:1:207"));
    EXPECT_EQ(expectRaise([&] { adk->Next(); }).ErrorCode, 207);

    // Walking to the end.
    ASSERT_TRUE(adk->First());
    QStringList seen;
    db::ClientDataSet rows;
    // GetRecord adds the current record to rows, which had no fields before the first call, so the
    // set grows by one row per turn. The last Next meets the end and sets Eof without raising,
    // which is what stops the loop.
    while (!adk->Eof()) {
        adk->GetRecord(rows);
        adk->Next();
    }
    for (rows.First(); !rows.Eof(); rows.Next())
        seen << rows.FieldByName(QStringLiteral("levnr")).AsString();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("LEV1"), QStringLiteral("LEV3"), QStringLiteral("ÅKE")}));
    // After the loop the set stands past its last row, and its fields still read that row.
    EXPECT_EQ(rows.FieldByName(QStringLiteral("namn")).AsString(), QStringLiteral("Åkes Järn"));

    // Without an open company or table.
    TSPCSAdk closed;
    closed.CompanyPath = company.path;
    ASSERT_TRUE(closed.Activate());
    EXPECT_EQ(expectRaise([&] { closed.DBOpen(); }).message(), QStringLiteral("Företaget ej öppnat"));
    EXPECT_EQ(expectRaise([&] { closed.Locate(static_cast<AdkData>(nullptr), QStringLiteral("X")); }).message(), QStringLiteral("Tabellen är ej öppnad"));
}

TEST(SPCSAdkBinding, LocatesOnTextAndNumberKeys)
{
    // Set before any search, because the "12,0" case below depends on the comma being the decimal
    // sign.
    SwedishLocale swedish;
    Company company;
    seedSuppliers(company);
    // The numbers 12 and 40 leave a gap, so a search for 13 has a next record to land on.
    company.exec(QStringLiteral("INSERT INTO tSupplierInvoiceHead (loepnr, levnr, fkt_nr) VALUES (12, 'LEV1', 'F1'), (40, 'LEV3', 'F2')"));
    auto adk = openBinding(company);

    adk->Table = tSupplier;
    adk->DBOpen();
    adk->SetOrder(soSupplierNr);
    // An empty value asks the key's type and finds nothing: the failure waiting for the next find
    // is still there afterwards.
    company.library.control("fail", QStringLiteral("AdkFind:1:4711"));
    EXPECT_FALSE(adk->Locate(QString()));
    // This find uses up the waiting failure, so the table of cases below starts without one.
    EXPECT_EQ(expectRaise([&] { adk->Locate(QStringLiteral("LEV1")); }).ErrorCode, 4711);

    // An empty keyFromSpcs means the key is not checked, not that it should be empty. Text keys
    // match regardless of case, å included. An exact search for LEV2 fails, yet KeyFromSPCS gives
    // LEV3, the record it landed on; with softSeek that landing counts as found. ÖÖÖ lies after
    // the last key, so even softSeek finds nothing. For a number key, 13 lands on 40 in the same
    // way, while "12,0" does not match 12.
    const struct {
        TTables table;
        TSortOrder order;
        QString value;
        bool softSeek, found;
        QString keyFromSpcs;
    } cases[] = {
        {tSupplier, soSupplierNr, QStringLiteral("lev1"), false, true, QStringLiteral("LEV1")},
        {tSupplier, soSupplierNr, QStringLiteral("åke"), false, true, QStringLiteral("ÅKE")},
        {tSupplier, soSupplierNr, QStringLiteral("LEV2"), false, false, QStringLiteral("LEV3")},
        {tSupplier, soSupplierNr, QStringLiteral("LEV2"), true, true, QString()},
        {tSupplier, soSupplierNr, QStringLiteral("ÖÖÖ"), true, false, QString()},
        {tSupplierInvoiceHead, soSupplierInvoiceNr, QStringLiteral("12"), false, true, QString()},
        {tSupplierInvoiceHead, soSupplierInvoiceNr, QStringLiteral("12,0"), false, false, QString()},
        {tSupplierInvoiceHead, soSupplierInvoiceNr, QStringLiteral("13"), false, false, QString()},
        {tSupplierInvoiceHead, soSupplierInvoiceNr, QStringLiteral("13"), true, true, QString()},
        {tSupplierInvoiceHead, soSupplierNr, QStringLiteral("lev3"), false, true, QStringLiteral("LEV3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        // The order belongs to the opened table, so each change of Table is followed by DBOpen and
        // then SetOrder before the search.
        adk->Table = c.table;
        adk->DBOpen();
        adk->SetOrder(c.order);
        EXPECT_EQ(adk->Locate(c.value, c.softSeek), c.found);
        EXPECT_EQ(adk->Found(), c.found);
        // A failed search is no end of table: Eof stays false even for ÖÖÖ, and callers must look
        // at Found or the result instead.
        EXPECT_FALSE(adk->Eof());
        if (!c.keyFromSpcs.isEmpty()) {
            EXPECT_EQ(adk->KeyFromSPCS(), c.keyFromSpcs);
        }
    }

    // Time stamps: a time in the first hour of a day goes one millisecond later.
    const struct {
        QTime time;
        QString sent;
    } stamps[] = {{QTime(0, 30), QStringLiteral("2024-03-01 00:30:00.001")}, {QTime(1, 0), QStringLiteral("2024-03-01 01:00:00.000")}};
    for (const auto& s : stamps) {
        // The returned number is not used; the check is on the text the library received for
        // conversion.
        adk->DateTimeToAdkLong(QDateTime(QDate(2024, 3, 1), s.time));
        EXPECT_EQ(company.library.state("datetimetext"), s.sent);
    }
    // Stamps count seconds from the start of 2000, so 100 is 00:01:40 on the first day and
    // 900000000 falls in mid-2028. The search for noon on 1 January 2020, about 631 million, must
    // pass over record 12 and stop at record 40.
    company.exec(QStringLiteral("UPDATE tSupplierInvoiceHead SET tidsstampel = 100 WHERE loepnr = 12"));
    company.exec(QStringLiteral("UPDATE tSupplierInvoiceHead SET tidsstampel = 900000000 WHERE loepnr = 40"));
    adk->Table = tSupplierInvoiceHead;
    adk->DBOpen();
    adk->SetOrder(soTimeStamp);
    ASSERT_TRUE(adk->LocateTimeStamp(QDateTime(QDate(2020, 1, 1), QTime(12, 0))));
    db::ClientDataSet head;
    adk->GetRecord(head);
    EXPECT_EQ(head.FieldByName(QStringLiteral("loepnr")).AsInteger(), 40);
    EXPECT_EQ(adk->LongToDateTime(100), QDateTime(QDate(2000, 1, 1), QTime(0, 1, 40)));
}

TEST(SPCSAdkBinding, WaitsBeforeUnloadingOnlyWithinTheLimit)
{
    Company company;
    // Both ends of the range are tried. A time above 10000 ms is not cut down to the limit but
    // ignored, so 10001 gives no wait at all.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {100, 100}, {10000, 10000}, {10001, 0}, {20000, 0}};
    for (const auto& [timeout, waited] : cases) {
        // Declared outside the inner block because the wait happens in the binding's destructor,
        // which adds to this variable through the reference held by Wait.
        int slept = 0;
        {
            TSPCSAdk adk;
            adk.CompanyPath = company.path;
            ASSERT_TRUE(adk.Activate());
            ASSERT_TRUE(adk.OpenCompany());
            adk.UnloadTimeOut = timeout;
            // Stands in for the real sleep, which would hold the test for ten seconds in the 10000
            // case.
            adk.Wait = [&](int ms) { slept += ms; };
        }
        EXPECT_EQ(slept, waited) << timeout;
    }
    EXPECT_EQ(company.library.state("open"), QStringLiteral("0")) << "the company was closed";
}

TEST(SPCSAdkBinding, LeavesOutFieldsByEditionAndCurrency)
{
    // The ids are samples, chosen to show where a rule changes. In tInvoiceRow, field 3 is left
    // out at 500 but kept from 1000, field 4 is kept only at 2000, and field 27 goes the other
    // way, left out at 2000. In tSupplierInvoiceHead at 2000, fields 10 and 11 are left out only
    // when the company has no currency for suppliers.
    const struct {
        int edition;
        bool currencySupplier;
        TTables table;
        std::vector<int> skipped, kept;
    } cases[] = {
        {1000, true, tCustomer, {2, 40, 60}, {27, 37}},
        {500, true, tCustomer, {2, 27, 28, 40, 58, 60}, {37}},
        {500, true, tArticle, {3, 11, 14, 17, 18, 26, 28, 49, 66}, {2, 15, 48, 67}},
        {2000, true, tArticle, {}, {3, 49}},
        {500, true, tInvoiceRow, {3, 4, 13, 25}, {27}},
        {1000, true, tInvoiceRow, {4, 25}, {3, 27}},
        {2000, true, tInvoiceRow, {25, 27}, {3, 4}},
        {2000, true, tSupplierInvoiceRow, {25, 27}, {26}},
        {2000, false, tSupplierInvoiceHead, {10, 11, 27, 29, 32}, {9, 12, 28, 33}},
        {2000, true, tSupplierInvoiceHead, {}, {10, 11}},
        {2000, false, tSupplier, {15, 16, 32, 42}, {14, 17, 43}},
        {2000, true, tCustomer, {}, {37, 38}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        // A new company for each case, since the currency setting is given when it is constructed.
        Company company(QStringLiteral("full"), c.currencySupplier);
        auto adk = openBinding(company);
        // Set after openBinding, because loading and opening give Version a value from the
        // company's own edition.
        adk->Version = c.edition;
        for (int id : c.skipped)
            EXPECT_TRUE(adk->IsSkipField(c.table, id)) << id;
        for (int id : c.kept)
            EXPECT_FALSE(adk->IsSkipField(c.table, id)) << id;
    }
}

TEST(SPCSAdkRecords, WritesAHeadWithItsRowsAndReadsItBack)
{
    Company company;
    seedSuppliers(company);
    company.exec(QStringLiteral("INSERT INTO tAccount (aar_id, konto, txt) VALUES ('B', '4010', 'Inköp'), ('B', '2440', 'Skulder')"));
    auto adk = openBinding(company);

    db::ClientDataSet head, rows;
    // Two steps: the binding defines the fields from the table's description, then the data set's
    // own CreateDataSet makes it ready for records.
    adk->CreateDataSet(head, tSupplierInvoiceHead);
    head.CreateDataSet();
    adk->CreateDataSet(rows, tSupplierInvoiceRow);
    rows.CreateDataSet();
    EXPECT_EQ(head.FieldCount(), 48);
    EXPECT_EQ(head.Fields(0).FieldName(), QStringLiteral("loepnr"));
    // An unused field keeps its place under a made-up name, so a field's index in the set stays
    // equal to its number in the table.
    EXPECT_EQ(head.Fields(8).FieldName(), QStringLiteral("Field8")) << "an unused field";
    EXPECT_EQ(head.Fields(8).DataType(), db::FieldType::Blob);
    EXPECT_EQ(head.FieldByName(QStringLiteral("fkt_nr")).Size(), 20);
    EXPECT_EQ(head.FieldByName(QStringLiteral("fdatum")).DataType(), db::FieldType::DateTime);

    head.Append();
    head.FieldByName(QStringLiteral("levnr")).SetAsString(QStringLiteral("LEV1"));
    head.FieldByName(QStringLiteral("fkt_nr")).SetAsString(QStringLiteral("F-100"));
    // The amounts agree: the rows below add up to 1000, and with 250 in momsbel that makes the
    // total of 1250.
    head.FieldByName(QStringLiteral("total")).SetAsFloat(1250);
    head.FieldByName(QStringLiteral("momsbel")).SetAsFloat(250);
    head.FieldByName(QStringLiteral("fdatum")).SetAsDate(QDate(2024, 5, 2));
    // The euro sign exists in Windows-1252 but not in Latin-1, so it shows that the right code
    // page is used on the way to the library.
    head.FieldByName(QStringLiteral("anm3")).SetAsString(QStringLiteral("Räksmörgås €"));
    head.Post();
    for (double amount : {500.0, 300.0, 200.0}) {
        rows.Append();
        rows.FieldByName(QStringLiteral("konto")).SetAsString(QStringLiteral("4010"));
        rows.FieldByName(QStringLiteral("belopp_i")).SetAsFloat(amount);
        rows.Post();
    }
    adk->Table = tSupplierInvoiceHead;
    ASSERT_TRUE(adk->DBOpen());
    // The binding holds plain pointers to the caller's sets, which must stay alive until
    // SaveRecords has returned.
    adk->Head = &head;
    adk->Rows = &rows;
    int saving = 0;
    adk->OnSaveRecords = [&](TSPCSAdk&) { ++saving; };
    ASSERT_TRUE(adk->SaveRecords());
    // The event comes once for the whole save, not once for each of the four records.
    EXPECT_EQ(saving, 1);
    // loepnr was left unset; the save writes the number the library assigned back into the
    // caller's set.
    EXPECT_EQ(head.FieldByName(QStringLiteral("loepnr")).AsInteger(), 1);
    EXPECT_EQ(company.count(QStringLiteral("SELECT COUNT(*) FROM tSupplierInvoiceRow WHERE radtyp = ''")), 3);
    EXPECT_EQ(company.query(QStringLiteral("SELECT anm3 FROM tSupplierInvoiceHead")), QStringLiteral("Räksmörgås €"));
    EXPECT_EQ(company.query(QStringLiteral("SELECT fdatum FROM tSupplierInvoiceHead")), QStringLiteral("20240502"));

    // Read back: the head and its rows, the library's own rows first.
    adk->DBOpen();
    adk->SetOrder(soSupplierInvoiceNr);
    ASSERT_TRUE(adk->Locate(QStringLiteral("1")));
    // readRows is given its fields beforehand, while readHead is left bare and gets them from
    // GetRecord.
    db::ClientDataSet readHead, readRows;
    adk->CreateDataSet(readRows, tSupplierInvoiceRow);
    readRows.CreateDataSet();
    adk->GetRecord(readHead, &readRows);
    EXPECT_EQ(readHead.FieldByName(QStringLiteral("fkt_nr")).AsString(), QStringLiteral("F-100"));
    EXPECT_EQ(readHead.FieldByName(QStringLiteral("fdatum")).AsDate(), QDate(2024, 5, 2));
    EXPECT_TRUE(readHead.FieldByName(QStringLiteral("ffdatum")).IsNull()) << "a date never given";
    // The three rows written plus two that the library made itself, marked S.
    EXPECT_EQ(readRows.RecordCount(), 5);
    EXPECT_EQ(readRows.FieldByName(QStringLiteral("radtyp")).AsString(), QStringLiteral("S"));

    // A head whose fields were all left unset is neither added nor updated.
    db::ClientDataSet blank;
    adk->CreateDataSet(blank, tSupplierInvoiceHead);
    blank.CreateDataSet();
    blank.Append();
    blank.Post();
    adk->DBOpen();
    adk->Head = &blank;
    // Saving nothing counts as success, so the result alone does not tell whether a record was
    // stored; the count does.
    ASSERT_TRUE(adk->SaveRecords());
    EXPECT_EQ(company.count(QStringLiteral("SELECT COUNT(*) FROM tSupplierInvoiceHead")), 1);

    // A refused add names table and field; a code a read passes over still refuses a write.
    head.Edit();
    // Clearing the number makes the head a new record again, so the save goes through an add and
    // not an update of record 1.
    head.FieldByName(QStringLiteral("loepnr")).Clear();
    head.FieldByName(QStringLiteral("levnr")).SetAsString(QStringLiteral("OKÄND"));
    head.Post();
    // Without rows, the head is the only thing the library can refuse.
    rows.EmptyDataSet();
    adk->DBOpen();
    adk->Head = &head;
    adk->Rows = &rows;
    EXPECT_EQ(expectRaise([&] { adk->SaveRecords(); }).message(),
              kPrefix + QStringLiteral("Leverantören finns inte\r Tabell tSupplierInvoiceHead \r Fält: levnr "));
    head.Edit();
    // LEV3 exists, so the refusal that follows comes from the code set up below and not from the
    // supplier.
    head.FieldByName(QStringLiteral("levnr")).SetAsString(QStringLiteral("LEV3"));
    head.Post();
    adk->DBOpen();
    adk->Head = &head;
    company.library.control("fail", QStringLiteral("AdkAdd:1:208"));
    EXPECT_EQ(expectRaise([&] { adk->SaveRecords(); }).ErrorCode, 208);
    // Neither refused add left a head behind.
    EXPECT_EQ(company.count(QStringLiteral("SELECT COUNT(*) FROM tSupplierInvoiceHead")), 1);
}

TEST(SPCSAdkRecords, UpdatesOnlyWhatTheCurrentChangeSet)
{
    Company company;
    seedSuppliers(company);
    company.exec(QStringLiteral("INSERT INTO tSupplierInvoiceHead (loepnr, levnr, fkt_nr, ocr) VALUES (7, 'LEV1', 'F7', '777')"));
    auto adk = openBinding(company);
    adk->Table = tSupplierInvoiceHead;
    adk->DBOpen();
    adk->SetOrder(soSupplierInvoiceNr);
    ASSERT_TRUE(adk->Locate(QStringLiteral("7")));
    db::ClientDataSet head;
    // Fills every field of head, ocr with 777 among them. Writing the whole record back later
    // would therefore overwrite the newer value.
    adk->GetRecord(head);
    // Changed in the accounting program meanwhile: the update must not put the old value back.
    company.exec(QStringLiteral("UPDATE tSupplierInvoiceHead SET ocr = '999'"));
    head.Edit();
    head.FieldByName(QStringLiteral("fattest")).SetAsString(QStringLiteral("Anna Andersson"));
    head.FieldByName(QStringLiteral("attest")).SetAsBoolean(true);
    head.Post();
    // The marks have to outlive Post, since SaveRecords reads them afterwards to choose what to
    // send. Values loaded by GetRecord do not count as assigned.
    EXPECT_TRUE(head.FieldByName(QStringLiteral("attest")).AssignedInCurrentChange());
    EXPECT_FALSE(head.FieldByName(QStringLiteral("ocr")).AssignedInCurrentChange());
    adk->DBOpen();
    adk->Head = &head;
    ASSERT_TRUE(adk->SaveRecords());
    // The two edited fields are stored, the boolean as 1, and ocr keeps the 999 from outside. The
    // count below shows that record 7 was updated and not added a second time.
    EXPECT_EQ(company.query(QStringLiteral("SELECT fattest || '/' || attest || '/' || ocr FROM tSupplierInvoiceHead")),
              QStringLiteral("Anna Andersson/1/999"));
    EXPECT_EQ(company.count(QStringLiteral("SELECT COUNT(*) FROM tSupplierInvoiceHead")), 1);
}

TEST(SPCSAdkRecords, FilterNamesAndMalformedDates)
{
    Company company;
    seedSuppliers(company);
    // The second date has month 13 and day 99. The column is a plain number, so it can be stored
    // and is found out only when read.
    company.exec(QStringLiteral("INSERT INTO tSupplierInvoiceHead (loepnr, levnr, fkt_nr, fdatum) VALUES (1, 'LEV1', 'A', 20240101), (2, 'LEV1', 'B', 20241399)"));
    company.exec(QStringLiteral("INSERT INTO tSupplierInvoiceRow (parent, radnr, konto, radtyp) VALUES (1, 1, '2440', 'S'), (1, 2, '4010', '')"));
    company.exec(QStringLiteral("INSERT INTO tArticle (artnr, benaemn, enhet, vikt) VALUES ('A1', 'Skruv', 'st', 2.5)"));
    auto adk = openBinding(company);

    // Rejected by the filter: the head is not kept, its rows are.
    adk->Table = tSupplierInvoiceHead;
    adk->DBOpen();
    adk->SetOrder(soSupplierInvoiceNr);
    ASSERT_TRUE(adk->Locate(QStringLiteral("1")));
    db::ClientDataSet head, rows;
    adk->CreateDataSet(rows, tSupplierInvoiceRow);
    rows.CreateDataSet();
    // The filter decides about the head alone, so a caller that rejects records must clear the
    // rows itself.
    adk->OnFilter = [](TSPCSAdk&, bool& accept) { accept = false; };
    adk->GetRecord(head, &rows);
    EXPECT_EQ(head.RecordCount(), 0);
    EXPECT_EQ(rows.RecordCount(), 2);
    // Removed so that the next read is stopped by the date and nothing else.
    adk->OnFilter = nullptr;

    // A malformed date names its field; the pending record is dropped.
    ASSERT_TRUE(adk->Locate(QStringLiteral("2")));
    const EmyException e = expectRaise([&] { adk->GetRecord(head); });
    EXPECT_EQ(e.message(), QStringLiteral("Felaktigt datum \"2024-13-99\" i fältet fdatum"));
    EXPECT_EQ(head.RecordCount(), 0);
    // Back in Browse with no half-filled record, so the caller can go on using the same set after
    // the exception.
    EXPECT_EQ(head.State(), db::DataSetState::Browse);

    // A name the table has twice keeps its first field; field 52 of the articles gets its own name,
    // and the fields after the dropped one still read their own values.
    adk->Table = tArticle;
    adk->DBOpen();
    adk->SetOrder(soArticleNr);
    ASSERT_TRUE(adk->Locate(QStringLiteral("A1")));
    db::ClientDataSet articles;
    adk->GetRecord(articles);
    // The duplicate name is dropped from the set, so from there on a field's index no longer
    // equals its number in the table. Reading 2.5 from vikt shows that values are still fetched by
    // the table's own number.
    EXPECT_EQ(articles.FieldCount(), 77);
    EXPECT_EQ(articles.FieldByName(QStringLiteral("benaemn")).Index(), 1);
    EXPECT_EQ(articles.FieldByName(QStringLiteral("enhet_f")).AsString(), QStringLiteral("st"));
    EXPECT_DOUBLE_EQ(articles.FieldByName(QStringLiteral("vikt")).AsFloat(), 2.5);
}
