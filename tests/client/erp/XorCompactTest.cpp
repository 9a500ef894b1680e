// The Visma Compact binding and its table mirrors against the library stand-in.

#include "XorPeerSupport.h"

#include "compact/XorCompact.h"
#include "compact/XorCompactTable.h"

#include "AnsweringBoxes.h"
#include "Msgdlg.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

using namespace norvika::erp::compact;
using db::ClientDataSet;
using shared::EmyException;

namespace {

QString messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const shared::Exception& e) {
        return e.message();
    }
    // An empty result means that nothing was thrown, which the cases with an empty expected
    // message rely on.
    return {};
}

// The binding on one company of an installation.
struct Bound {
    explicit Bound(const xorpeer::Installation& inst, const QString& number = QStringLiteral("001"))
    {
        xor_.ProgramPath = inst.programPath;
        xor_.ClientNo = number;
    }
    // Closing here also covers a test left early by a failed assertion. A Bound is declared after
    // its installation and so is closed before the installation goes.
    ~Bound() { xor_.Close(); }
    // The underscore is needed because xor is an operator keyword in C++.
    TXorCompact xor_;
};

// Remembers the boxes shown and answers each with its first button (Yes before any other).
using Boxes = testenv::AnsweringBoxes;

} // namespace

// ============================================================ the binding

TEST(XorCompact, DayNumbersCountFromTheLastDayOf1979)
{
    EXPECT_EQ(TXorCompact::DayNumberToDate(0), QDate(1979, 12, 31));
    // The time of day is dropped: half past two on 1 January 1980 is still day 1.
    EXPECT_EQ(TXorCompact::DateToDayNumber(QDateTime(QDate(1980, 1, 1), QTime(14, 30))), 1);
    // A round trip through the 16-bit form in which the library counts: 28 February 2026 is day
    // 16861.
    EXPECT_EQ(TXorCompact::DayNumberToDate(std::uint16_t(TXorCompact::DateToDayNumber(QDate(2026, 2, 28)))), QDate(2026, 2, 28));
    // Read as an unsigned 16-bit value: the highest day is still a date, never a negative one.
    EXPECT_EQ(TXorCompact::DayNumberToDate(0xFFFF), QDate(1979, 12, 31).addDays(65535));
}

TEST(XorCompact, OpensTheCompanyAndReadsItsLastFiscalYearStandardTextsAndReservedAccounts)
{
    xorpeer::Installation inst;
    inst.addCompany(QStringLiteral("001"), QStringLiteral("Bolaget AB"));
    Bound b(inst);
    int before = 0, after = 0;
    b.xor_.BeforeOpen = [&](TXorCompact&) { ++before; };
    // Adds 1 when the binding is already active and 100 when it is not, so the expected value of 1
    // proves both a single call and its timing.
    b.xor_.AfterOpen = [&](TXorCompact& x) { after += x.Active() ? 1 : 100; };
    ASSERT_TRUE(b.xor_.Open());
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    // The seeded years are the previous, current and next calendar year, numbered 1 to 3. Opening
    // picks the last one, 3, whereas a lookup by today's date further down gives 2.
    EXPECT_EQ(b.xor_.YearNo(), 3);
    EXPECT_EQ(b.xor_.Version(), QStringLiteral("6.0"));
    EXPECT_EQ(b.xor_.GetText(116), QStringLiteral("Projekt"));
    EXPECT_EQ(b.xor_.GetText(117), QStringLiteral("Kostnadsställe"));
    EXPECT_EQ(b.xor_.GetStandardAccount(28), QStringLiteral("2440"));
    EXPECT_EQ(b.xor_.GetYearNo(QDate::currentDate()), 2);
    // A loaded binding does not open again.
    EXPECT_FALSE(b.xor_.Open());
    EXPECT_TRUE(b.xor_.Close());
    EXPECT_FALSE(b.xor_.Active());
    EXPECT_FALSE(b.xor_.Loaded());
    // Texts and accounts were readable while open. After closing they are refused with an error
    // instead of being answered from what was read before.
    EXPECT_EQ(messageOf([&] { b.xor_.GetText(116); }), QStringLiteral("Visma Compact är inte öppnad"));
    EXPECT_EQ(messageOf([&] { b.xor_.GetStandardAccount(28); }), QStringLiteral("Visma Compact är inte öppnad"));
    // The year number survives the closing; the library is loaded afresh for the next opening.
    EXPECT_EQ(b.xor_.YearNo(), 3);
    ASSERT_TRUE(b.xor_.Open());
}

TEST(XorCompact, DatabaseOpenCodes)
{
    struct Case {
        int code;
        QString message;
    };
    // Only -1 to -4 stop the opening, each with its own message. Other codes, positive or
    // negative, let it through, as 1 and -5 show.
    const Case cases[] = {
        {-1, QStringLiteral("Från Visma Compact. Databas nr 001 kunde inte öppnas!")},
        {-2, QStringLiteral("Från Visma Compact. Databas nr 001 måste frisläppas!")},
        {-3, QStringLiteral("Från Visma Compact. Databasen är äldre än API:et. Databasen 001 måste uppdateras!")},
        {-4, QStringLiteral("Från Visma Compact. Databas nr 001 är nyare än API:et!")},
        {1, {}},
        {-5, {}},
    };
    xorpeer::Installation inst;
    inst.addCompany(QStringLiteral("001"), QStringLiteral("Bolaget AB"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Bound b(inst);
        // Only the first opening after this call gets the code, so the second attempt below meets
        // a library that answers normally.
        inst.library.control("fail", QStringLiteral("DatabaseOpen:1:%1").arg(c.code));
        EXPECT_EQ(messageOf([&] { b.xor_.Open(); }), c.message);
        // A failed opening leaves nothing loaded: the binding opens at the next attempt.
        EXPECT_EQ(b.xor_.Active(), c.message.isEmpty());
        // For the codes that let the opening through, the binding is still loaded and would answer
        // false to another Open. For the others, closing has nothing to undo.
        b.xor_.Close();
        ASSERT_TRUE(b.xor_.Open());
        EXPECT_EQ(b.xor_.YearNo(), 3);
    }
}

TEST(XorCompact, RefusesWhatCannotBeOpened)
{
    xorpeer::Installation inst;
    inst.addCompany(QStringLiteral("001"), QStringLiteral("Bolaget AB"));
    {
        TXorCompact x;
        x.ClientNo = QStringLiteral("001");
        // The path is checked before the company number matters: the number is set here and the
        // error still concerns the path.
        EXPECT_EQ(messageOf([&] { x.Open(); }), QStringLiteral("Ingen sökväg till XOR API angiven"));
        QTemporaryDir empty;
        x.ProgramPath = empty.path();
        // The path was given without a final slash, but the message shows one, so the binding adds
        // it.
        EXPECT_EQ(messageOf([&] { x.Open(); }), QStringLiteral("XOR API finns inte i katalogen %1/").arg(empty.path()));
        EXPECT_FALSE(x.Loaded());
    }
    {
        // A number of blanks only counts as none and is refused without leaving the library
        // loaded.
        Bound b(inst, QStringLiteral("  "));
        EXPECT_EQ(messageOf([&] { b.xor_.Open(); }),
                  QStringLiteral("Från Xor. Inget databasnummer angivet!\rKopplingen till ett bolag i Visma Compact 5 är inte korrekt - kontrollera!"));
        EXPECT_FALSE(b.xor_.Loaded());
    }
    {
        // An unknown company number.
        Bound b(inst, QStringLiteral("999"));
        EXPECT_EQ(messageOf([&] { b.xor_.Open(); }), QStringLiteral("Från Visma Compact. Databas nr 999 kunde inte öppnas!"));
    }
    {
        // A file that is no library.
        QTemporaryDir dir;
        // The file has the right name, so the search succeeds and the failure comes from loading
        // it.
        QFile f(dir.filePath(QStringLiteral("xorbase5.dll")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("MZ no library");
        f.close();
        // This failure is reported in a box and by a false result, not by an exception, so the
        // recorder must be in place before Open.
        Boxes boxes;
        TXorCompact x;
        x.ProgramPath = dir.path();
        x.ClientNo = QStringLiteral("001");
        EXPECT_FALSE(x.Open());
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Kunde inte ladda API:et från katalog %1/!").arg(dir.path())});
        EXPECT_FALSE(x.Active());
    }
}

TEST(XorCompact, ResolvesTheFunctionsOfTheLibraryVersion)
{
    struct Case {
        const char* build;
        const char* version;
        QString expected;       // the binding's Version
        bool yearFunctions;     // GetYearNo, LedgerFind, LedgerAddSupplierInvoice resolved
        bool documents;         // DocumentAddSupplierInvoice present
    };
    const Case cases[] = {
        {"full", "5.0.3.12", QStringLiteral("5.0"), false, true},
        {"full", "5.1.0.7", QStringLiteral("5.1"), true, true},
        // "5.10" compares above "5.1" as text.
        {"full", "5.10.0.1", QStringLiteral("5.10"), true, true},
        {"full", "6.0.1.2", QStringLiteral("6.0"), true, true},
        {"full", "none", QString(), false, true},
        {"no_document", "6.0.1.2", QStringLiteral("6.0"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.build) + " " + c.version);
        xorpeer::Installation inst(QString::fromLatin1(c.build));
        inst.addCompany(QStringLiteral("001"), QStringLiteral("Bolaget AB"));
        // Set before the opening, since the binding decides then which functions to resolve.
        inst.library.control("version", QString::fromLatin1(c.version));
        Bound b(inst);
        // Missing functions do not stop the opening; they are left null, and callers have to test
        // for that.
        ASSERT_TRUE(b.xor_.Open());
        EXPECT_EQ(b.xor_.Version(), c.expected);
        EXPECT_EQ(b.xor_.F.XorGetYearNo != nullptr, c.yearFunctions);
        EXPECT_EQ(b.xor_.F.XorLedgerFind != nullptr, c.yearFunctions);
        EXPECT_EQ(b.xor_.F.XorLedgerAddSupplierInvoice != nullptr, c.yearFunctions);
        EXPECT_EQ(b.xor_.AddSupplierInvoiceExists(), c.documents);
    }
}

TEST(XorCompact, FindsTheLibraryAndTheCompanyFileWithoutRegardToCase)
{
    xorpeer::Installation inst(QStringLiteral("full"), QStringLiteral("XorBase5.dll"));
    inst.addCompany(QStringLiteral("001"), QStringLiteral("Bolaget AB"));
    // The seeding uses lower-case names, so on a case-sensitive file system an exact lookup would
    // miss both the library and this file.
    ASSERT_TRUE(QFile::rename(inst.file(QStringLiteral("001")), inst.companies + QStringLiteral("001/Client.dbf")));
    Bound b(inst);
    ASSERT_TRUE(b.xor_.Open());
    b.xor_.Close();
    QStringList list;
    EXPECT_EQ(b.xor_.GetCompanies(list), 1);
    // An entry is the folder's number, a tab and the company's name.
    EXPECT_EQ(list, QStringList{QStringLiteral("001\tBolaget AB")});
}

TEST(XorCompact, ListsTheCompaniesThatCanBeOpened)
{
    xorpeer::Installation inst;
    inst.addCompany(QStringLiteral("001"), QStringLiteral("Första AB"));
    inst.addCompany(QStringLiteral("002"), QStringLiteral("Åkeri & Söner HB"));
    // The leading dot keeps this folder out of the list, and it is not opened either, which the
    // count of openings below depends on.
    inst.addCompany(QStringLiteral(".003"), QStringLiteral("Dold AB"));
    // This company can be opened, but a name of blanks only keeps it out of the list.
    inst.addCompany(QStringLiteral("004"), QStringLiteral("   "));
    inst.addCompany(QStringLiteral("005"), QStringLiteral("Låst AB"));
    QDir().mkpath(inst.companies + QStringLiteral("006"));   // no client.dbf
    Boxes boxes;
    TXorCompact x;
    x.ProgramPath = inst.programPath;
    // The fourth opening (company 005) fails.
    inst.library.control("fail", QStringLiteral("DatabaseOpen:4:-2"));
    QStringList list;
    EXPECT_EQ(x.GetCompanies(list), 2);
    EXPECT_EQ(list, (QStringList{QStringLiteral("001\tFörsta AB"), QStringLiteral("002\tÅkeri & Söner HB")}));
    // A company that fails is reported in a box and skipped; the listing itself does not throw.
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Kan inte öppna bolaget i 005!")});
    EXPECT_FALSE(x.Loaded());
    // The list is built afresh each time.
    EXPECT_EQ(x.GetCompanies(list), 3);
}

TEST(XorCompact, DatabaseFolderFromTheUsersSettingsThenTheInstallations)
{
    struct Case {
        QString user, spcs, xor5, xorCompact5, expected;
    };
    // The first value that is not blank wins, from left to right. A final slash is not doubled:
    // /s/ gives /s/Företag/. With no value at all the result is empty, not a bare /Företag/.
    const Case cases[] = {
        {QStringLiteral("/u"), QStringLiteral("/s"), QStringLiteral("/x"), QStringLiteral("/c"), QStringLiteral("/u/Företag/")},
        {QStringLiteral(" "), QStringLiteral("/s/"), QStringLiteral("/x"), QStringLiteral("/c"), QStringLiteral("/s/Företag/")},
        {{}, {}, QStringLiteral("/x"), QStringLiteral("/c"), QStringLiteral("/x/Företag/")},
        {{}, {}, {}, QStringLiteral("/c"), QStringLiteral("/c/Företag/")},
        {{}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        platform::registry()->setValue(QStringLiteral("Visma Spcs/Visma Compact/Database"), c.user);
        // Removing the file first lets each case start from the three values written below.
        xorpeer::clearIni();
        xorpeer::writeIni(QStringLiteral("Visma Spcs/Visma Compact/Database"), c.spcs);
        xorpeer::writeIni(QStringLiteral("Visma Xor/Visma Compact 5/Database"), c.xor5);
        xorpeer::writeIni(QStringLiteral("Visma Xor/XOR Compact 5/Database"), c.xorCompact5);
        EXPECT_EQ(TXorCompact::DatabasePathGet(), c.expected);
    }
    // The user's value outranks the ini file, so one left behind would override the installation's
    // folder in later tests.
    platform::registry()->remove(QStringLiteral("Visma Spcs"));
    xorpeer::clearIni();
}

TEST(XorCompact, ReadsTheInstallationSectionsAsWrittenByHand)
{
    QDir().mkpath(platform::configDirectory());
    QFile ini(QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The section name itself contains a slash. QSettings, which writeIni uses, would make only
    // the part before the first slash the section and move the rest into the key, so this layout
    // has to be written as plain text.
    ini.write("[Visma Spcs/Visma Compact]\nProgram=/opt/compact/\nDatabase=/srv/compact\n");
    ini.close();
    EXPECT_EQ(CompactSetting(TCompactStore::Machine, QStringLiteral("Visma Spcs/Visma Compact"), QStringLiteral("Program")),
              QStringLiteral("/opt/compact/"));
    // No user setting exists here, so the ini value is used, with the missing slash and the
    // Företag folder added. Program above comes back exactly as written.
    EXPECT_EQ(TXorCompact::DatabasePathGet(), QStringLiteral("/srv/compact/Företag/"));
    xorpeer::clearIni();
}
