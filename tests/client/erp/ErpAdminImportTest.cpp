// Visma Administration's registers into a fresh company database, from the library stand-in.

#include "../data/DataModuleFixture.h"
#include "AdkPeerSupport.h"

#include "visma/ErpAdmin.h"

#include "core/Settings.h"

using namespace datatest;
using namespace norvika::erp;
using namespace norvika::erp::visma;
using adkpeer::Company;
using norvika::data::TvbnData;

namespace {

class AdminImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterErpConnectors();
        data = dataModule(install);
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test
        // dereferences an erp that was not created.
        ASSERT_TRUE(data->LoginNAS(QString()));
        erp = std::make_unique<TErpAdmin>(*data);
        erp->SetProperty(QStringLiteral("companypath"), company->path);
        // The imports call this hook while they work. Counting the calls is enough to prove that a
        // long import lets the caller handle its messages.
        erp->ProcessMessages = [this] { ++pumped; };
    }

    // Reads through install.company() and not through the session in data, so a test checks what
    // the import stored and not what its session has in memory.
    QVariant value(const QString& sql, const QVariantList& values = {}) const { return queryValue(install.company(), sql, values); }
    int count(const QString& sql, const QVariantList& values = {}) const { return value(sql, values).toInt(); }
    // Another connection's change, which the session sees from its next transaction on.
    void sql(const QString& text) const
    {
        execSql(install.company(), text);
        data->Commit();
    }

    // The rows are deliberately untidy: blanks around keys, lower case, missing names, closed
    // entries and odd currency codes. The expectations in the tests count on exactly these rows,
    // so a row added here changes the totals checked there.
    void seedRegisters() const
    {
        company->seedBookingYears();
        // kntlevsk is the account a new supplier gets on import, so LEV1 ends up with 2440. A
        // supplier already in the target keeps its own.
        company->exec(QStringLiteral("INSERT INTO tPRM2 (ftgnamn, kntlevsk) VALUES ('Testbolaget AB', '2440')"));
        // Keys are trimmed and put in upper case, so ' lev1 ' arrives as LEV1. SEKR becomes SEK,
        // and the euro sign in the second name must survive the library's text conversion.
        company->exec(QStringLiteral(
            "INSERT INTO tSupplier (levnr, namn, postadr, postadr2, besoek, postnr, ort, land, valutakod, betvillk, orgnr, bgiro, pgiro) VALUES "
            "(' lev1 ', 'Ett AB', 'Box 1', 'c/o Två', 'Storgatan 1', '111 22', 'Växjö', 'Sverige', 'SEKR', ' 30 ', ' 556677-8899 ', '123-4567', '12 34 56-7'),"
            "('LEV2', 'Två € AB', '', '', '', '', 'Malmö', '', 'EUR', '10', '', '', '')"));
        // The days come from betkod: '30' gives 30, while 'K' is no number and gives 0. The key
        // 'kont' is stored as KONT.
        company->exec(QStringLiteral("INSERT INTO tCodeOfTermsOfPayment (betvillk, text, betkod) VALUES ('30', ' 30 dagar ', '30'), ('kont', 'Kontant', 'K')"));
        // Only 'eur' and 'DKK' get through, the former in upper case. 'US' and 'NOKK' do not have
        // three letters and are left out, and SEK is added although the register lacks it, which
        // gives DKK, EUR, SEK.
        company->exec(QStringLiteral("INSERT INTO tCodeOfCurrency (valutakod, enhet, koep, saelj) VALUES "
                                     "('eur', 1, 11.25, 11.5), ('DKK', 100, 150.5, 151), ('US', 1, 10, 10), ('NOKK', 100, 99, 99)"));
        // P2 is finished, so it is not added to a target that lacks it. A target that already has
        // it gets it marked inactive instead.
        company->exec(QStringLiteral("INSERT INTO tProjekt (projekt, namn, avslutatx) VALUES ('p1', 'Bygget', 0), ('P2', 'Klart', 1)"));
        // R20 has no name and is stored as [saknas]. The same unit in years B and C gives two
        // target rows, since result units are kept for each year.
        company->exec(QStringLiteral("INSERT INTO tProfitCentre (aar_id, resenh, namn) VALUES ('B', 'r10', 'Försäljning'), ('B', 'R20', ''), ('C', 'R10', 'Försäljning')"));
        company->exec(QStringLiteral("INSERT INTO tVERIFICATION_SERIES (serie, benaemn, aktiv) VALUES ('a', 'Leverantörsfakturor', 1), ('Z', 'Gammal', 0)"));
        // Five accounts give four target rows, because 9999 is inactive. 4010 occurs in three
        // years with different names, which shows whether the year is part of the key.
        company->exec(QStringLiteral("INSERT INTO tAccount (aar_id, konto, txt, ej_aktivt) VALUES "
                                     "('A', '4010', 'Inköp i fjol', 0), ('B', '4010', ' Inköp ', 0), ('B', '2440', 'Leverantörsskulder', 0),"
                                     "('B', '9999', 'Stängt', 1), ('C', '4010', 'Inköp nästa år', 0)"));
    }

    void importAll() const
    {
        // Has to come first: with year A missing from bokyear, ImportKonto brings in no accounts
        // for A.
        erp->ImportYear();
        erp->ImportKonto();
        erp->ImportProjekt();
        erp->ImportResEnhet();
        erp->ImportLev();
        erp->ImportValuta();
        erp->ImportBetVillkor();
    }

    // Gives one line for each table. The inner ORDER BY fixes the order of the listed rows, so two
    // snapshots differ only when the data does. In standard SQL a NULL operand makes the whole
    // concatenation NULL, so coalesce keeps a supplier without an account in the list.
    QString snapshot() const
    {
        QStringList rows;
        for (const char* query : {"SELECT LIST(id || starttid || sluttid, ';') FROM (SELECT * FROM bokyear ORDER BY id)",
                                  "SELECT LIST(yearid || nummer || benamning, ';') FROM (SELECT * FROM konto ORDER BY yearid, nummer)",
                                  "SELECT LIST(typ || yearid || nummer || benamning || aktiv, ';') FROM (SELECT * FROM objekt ORDER BY typ, yearid, nummer)",
                                  "SELECT LIST(levnr || namn || coalesce(konto, '-') || valuta, ';') FROM (SELECT * FROM leverantorer ORDER BY levnr)",
                                  "SELECT LIST(kod || enhet || buy || sell, ';') FROM (SELECT * FROM valuta ORDER BY kod)",
                                  "SELECT LIST(betvillk || text || dagar, ';') FROM (SELECT * FROM betvillkor ORDER BY betvillk)"})
            rows << value(QString::fromLatin1(query)).toString();
        return rows.join(QLatin1Char('\n'));
    }

    Installation install;
    // Held by pointer so that a test can remove this company and install one with an older
    // library.
    std::unique_ptr<Company> company = std::make_unique<Company>();
    std::unique_ptr<TvbnData> data;
    // Declared after data because it is built on *data. Members are destroyed in reverse order, so
    // the connector goes before the module it refers to.
    std::unique_ptr<TErpAdmin> erp;
    int pumped = 0;
};

} // namespace

TEST_F(AdminImport, IdentityAndProperties)
{
    EXPECT_EQ(erp->ErpType, erptAdmin);
    EXPECT_EQ(erp->Caption, QStringLiteral("Visma Admin"));
    EXPECT_EQ(erp->ErpInfo().Name, QStringLiteral("Visma Administration"));
    EXPECT_EQ(erp->ErpInfo().ShortName, QStringLiteral("Visma Admin"));
    EXPECT_EQ(erp->Objekt1.Name, QStringLiteral("Projekt"));
    EXPECT_EQ(erp->Objekt1.Typ, otProjekt);
    EXPECT_EQ(erp->Objekt2.Name, QStringLiteral("Resenhet"));
    EXPECT_EQ(erp->Objekt2.Typ, otResEnhet);
    EXPECT_TRUE(erp->UseYear);
    // Creating the connector and setting its folder must not load the library yet.
    EXPECT_EQ(erp->ASpcsAdk, nullptr);

    // Property ids ignore case: the value was set as companypath and is read here as CompanyPath.
    EXPECT_EQ(erp->GetProperty(QStringLiteral("CompanyPath")), company->path);
    EXPECT_TRUE(erp->GetProperty(QStringLiteral("defaultcompanypath")).isEmpty());
    erp->SetProperty(QStringLiteral("COMMONFILES"), company->commonFiles);
    EXPECT_EQ(erp->GetProperty(QStringLiteral("commonfiles")), company->commonFiles);
    expectFailure([&] { erp->GetProperty(QStringLiteral("okänd")); }, QStringLiteral("Felaktig property Id i GetProperty erpAdmin"));
    // companyname can be read but not set, so the setter must refuse it although the getter
    // accepts it below.
    expectFailure([&] { erp->SetProperty(QStringLiteral("companyname"), QStringLiteral("x")); }, QStringLiteral("SetProperty"));
    // The look-up takes its folder from the parameter list and not from the connector's own
    // companypath, which must be unchanged afterwards.
    QStringList params{company->path};
    EXPECT_EQ(erp->GetProperty(QStringLiteral("companyname"), &params), QStringLiteral("Testbolaget AB"));
    EXPECT_EQ(erp->GetProperty(QStringLiteral("apipath")), adkpeer::libraryFolder());
    EXPECT_EQ(erp->GetProperty(QStringLiteral("companypath")), company->path) << "restored after the look-up";

    // The data module makes it with the company-wide folder, else the user's registry value.
    data->ErpSystemCreate(erptAdmin);
    ASSERT_NE(dynamic_cast<TErpAdmin*>(data->ErpSystem), nullptr);
    EXPECT_TRUE(data->ErpSystem->GetProperty(QStringLiteral("companypath")).isEmpty());
    // The folder is settled when the connector is created, so ErpSystemCreate is called again
    // after each change. The registry value stays in place when the company-wide one is saved
    // below, which proves that the latter wins.
    platform::registry()->setValue(QStringLiteral("spcs/companypath"), company->path);
    data->ErpSystemCreate(erptAdmin);
    EXPECT_EQ(data->ErpSystem->GetProperty(QStringLiteral("companypath")), company->path);
    EXPECT_FALSE(data->ErpSystem->AllUsers);
    data->SaveUserDefaultText(QString(), QStringLiteral("spcs"), QStringLiteral("companypath"), QStringLiteral("/gemensam/"));
    data->Commit();
    data->ErpSystemCreate(erptAdmin);
    EXPECT_EQ(data->ErpSystem->GetProperty(QStringLiteral("companypath")), QStringLiteral("/gemensam/"));
    EXPECT_TRUE(data->ErpSystem->AllUsers);
}

TEST_F(AdminImport, CopiesEveryRegisterAndMergesOnTheSecondRun)
{
    seedRegisters();
    const int year = QDate::currentDate().year();
    // Without this flag ImportValuta would only make sure that SEK exists, and the DKK and EUR
    // expectations would fail.
    erp->UseValuta = true;
    importAll();
    EXPECT_GT(pumped, 0);

    // Each query returns a single value. Projects are stored under the year '.', since they do not
    // belong to a booking year, whereas result units carry the year's id.
    const struct {
        const char* sql;
        QVariant expected;
    } checks[] = {
        {"SELECT LIST(id, ',') FROM (SELECT id FROM bokyear ORDER BY starttid)", QStringLiteral("A,B,C")},
        {"SELECT sluttid FROM bokyear WHERE id = 'B'", QDate(year, 12, 31)},
        {"SELECT COUNT(*) FROM konto", 4},
        {"SELECT benamning FROM konto WHERE yearid = 'B' AND nummer = '4010'", QStringLiteral("Inköp")},
        {"SELECT COUNT(*) FROM konto WHERE nummer = '9999'", 0},
        {"SELECT data FROM defaults WHERE grupp = 'spcs;verseries' AND id = 'A' AND userid = '   '", QStringLiteral("Leverantörsfakturor")},
        {"SELECT COUNT(*) FROM defaults WHERE grupp = 'spcs;verseries'", 1},
        {"SELECT benamning || aktiv || yearid FROM objekt WHERE typ = 1 AND nummer = 'P1'", QStringLiteral("ByggetJ.")},
        {"SELECT COUNT(*) FROM objekt WHERE typ = 1", 1},
        {"SELECT benamning FROM objekt WHERE typ = 2 AND yearid = 'B' AND nummer = 'R10'", QStringLiteral("Försäljning")},
        {"SELECT benamning FROM objekt WHERE typ = 2 AND yearid = 'B' AND nummer = 'R20'", QStringLiteral("[saknas]")},
        {"SELECT COUNT(*) FROM objekt WHERE typ = 2 AND yearid = 'C'", 1},
        {"SELECT namn || '|' || adress1 || '|' || adress2 || '|' || adress3 || '|' || postnr || '|' || ort || '|' || land FROM leverantorer WHERE levnr = 'LEV1'",
         QStringLiteral("Ett AB|Box 1|c/o Två|Storgatan 1|111 22|Växjö|Sverige")},
        {"SELECT valuta || betvillk || orgnr || bankgiro || plusgiro || konto FROM leverantorer WHERE levnr = 'LEV1'",
         QStringLiteral("SEK30556677-8899123-456712 34 56-72440")},
        {"SELECT namn FROM leverantorer WHERE levnr = 'LEV2'", QStringLiteral("Två € AB")},
        {"SELECT LIST(kod, ',') FROM (SELECT kod FROM valuta ORDER BY kod)", QStringLiteral("DKK,EUR,SEK")},
        {"SELECT enhet FROM valuta WHERE kod = 'DKK'", 100},
        {"SELECT buy FROM valuta WHERE kod = 'DKK'", 150.5},
        {"SELECT sell FROM valuta WHERE kod = 'EUR'", 11.5},
        {"SELECT text || dagar FROM betvillkor WHERE betvillk = '30'", QStringLiteral("30 dagar30")},
        {"SELECT dagar FROM betvillkor WHERE betvillk = 'KONT'", 0},
    };
    // Both sides are compared as text, so it does not matter which numeric type the driver returns
    // for a count or a rate.
    for (const auto& c : checks)
        EXPECT_EQ(value(QString::fromLatin1(c.sql)).toString(), c.expected.toString()) << c.sql;

    // Importing again changes nothing.
    const QString first = snapshot();
    // This run meets its own rows from the first one. A row inserted twice or a value converted
    // twice would show up as a longer or different line in the snapshot.
    importAll();
    EXPECT_EQ(snapshot(), first);
}

TEST_F(AdminImport, MergeRulesOfTheRegisters)
{
    seedRegisters();
    erp->ImportYear();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> act;
        std::function<void()> check;
    };
    // The cases run in this order on one database and nothing is reset between them. The year case
    // counts exactly three result units, for instance, because the edition case before it emptied
    // objekt.
    const Case cases[] = {
        {"a supplier gone from the accounting program is handed to p_raderalev; one differing in case is not",
         [&] {
             sql(QStringLiteral("INSERT INTO leverantorer (levnr, namn, konto) VALUES ('GAMMAL', 'Borta AB', '2441')"));
             // The account 2442 differs from the default 2440, so the check can tell a kept
             // account from one that was filled in anew.
             sql(QStringLiteral("INSERT INTO leverantorer (levnr, namn, konto) VALUES ('LEV2', 'Två', '2442')"));
         },
         [&] { erp->ImportLev(); },
         [&] {
             EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM leverantorer WHERE levnr = 'GAMMAL'")), 0);
             EXPECT_EQ(value(QStringLiteral("SELECT konto FROM leverantorer WHERE levnr = 'LEV2'")).toString(), QStringLiteral("2442"))
                 << "an existing supplier keeps its account";
             EXPECT_EQ(value(QStringLiteral("SELECT konto FROM leverantorer WHERE levnr = 'LEV1'")).toString(), QStringLiteral("2440"));
         }},
        {"a removed supplier with invoices is only marked",
         [&] {
             sql(QStringLiteral("INSERT INTO leverantorer (levnr, namn) VALUES ('MEDFAKT', 'Har fakturor')"));
             // The invoice refers to the supplier through id. That is what separates this case
             // from GAMMAL, whose row disappears altogether.
             sql(QStringLiteral("INSERT INTO levfakturor (systemnr, id, status) VALUES (1, 'MEDFAKT', 'psNew')"));
         },
         [&] { erp->ImportLev(); },
         [&] { EXPECT_EQ(value(QStringLiteral("SELECT raderad FROM leverantorer WHERE levnr = 'MEDFAKT'")).toString(), QStringLiteral("J")); }},
        {"without currency handling only SEK is made sure",
         [&] { sql(QStringLiteral("DELETE FROM valuta")); },
         [&] {
             erp->UseValuta = false;
             erp->ImportValuta();
         },
         [&] { EXPECT_EQ(value(QStringLiteral("SELECT LIST(kod) FROM valuta")).toString(), QStringLiteral("SEK")); }},
        {"a finished project stays, inactive",
         [&] { sql(QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, benamning, aktiv) VALUES (1, 'P2', '.', 'Klart', 'J')")); },
         [&] { erp->ImportProjekt(); },
         [&] {
             EXPECT_EQ(value(QStringLiteral("SELECT aktiv FROM objekt WHERE typ = 1 AND nummer = 'P2'")).toString(), QStringLiteral("N"));
             EXPECT_EQ(value(QStringLiteral("SELECT aktiv FROM objekt WHERE typ = 1 AND nummer = 'P1'")).toString(), QStringLiteral("J"));
         }},
        {"editions 200 and 500 leave the projects alone",
         [&] {
             // Emptied first, so a count of 0 proves that neither of the two ImportProjekt calls
             // below added anything.
             sql(QStringLiteral("DELETE FROM objekt"));
             company->library.control("edition", QStringLiteral("5"));
         },
         [&] {
             erp->ImportProjekt();
             company->library.control("edition", QStringLiteral("3"));
             erp->ImportProjekt();
         },
         [&] {
             EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM objekt")), 0);
             company->library.control("edition", QStringLiteral("1"));
         }},
        {"today in the first booking year imported: no previous-year pass",
         [&] { sql(QStringLiteral("DELETE FROM bokyear WHERE id = 'A'")); },
         [&] {
             erp->ImportKonto();
             erp->ImportResEnhet();
         },
         [&] {
             EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM konto WHERE yearid = 'A'")), 0);
             // Two open accounts in B and one in C make three. The later year is still imported
             // when the previous one is missing.
             EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM konto WHERE yearid IN ('B', 'C')")), 3);
             EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM objekt WHERE typ = 2")), 3);
         }},
        {"a result unit that is no more becomes inactive",
         [&] { sql(QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, benamning, aktiv) VALUES (2, 'R99', 'B', 'Nedlagd', 'J')")); },
         [&] { erp->ImportResEnhet(); },
         [&] { EXPECT_EQ(value(QStringLiteral("SELECT aktiv FROM objekt WHERE typ = 2 AND nummer = 'R99'")).toString(), QStringLiteral("N")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        c.act();
        c.check();
    }
}

TEST_F(AdminImport, AFailureRollsBackTheImportAndFreesTheBinding)
{
    seedRegisters();
    // A successful import would remove this supplier, so finding it afterwards shows that the
    // removal was undone too.
    sql(QStringLiteral("INSERT INTO leverantorer (levnr, namn) VALUES ('GAMMAL', 'Borta AB')"));
    // The second supplier cannot be read: nothing of the import stays, not even the first one.
    company->library.control("fail", QStringLiteral("AdkNext:1:4711"));
    // Switched on beforehand so that the test can see whether the failed import restores the state
    // it found.
    data->cdsLev.SetFiltered(true);
    expectFailure([&] { erp->ImportLev(); }, QStringLiteral("Fel 4711"));
    // Stores whatever the session might still have pending. Had the import not rolled back, its
    // rows would now be visible to the count.
    data->Commit();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM leverantorer")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM leverantorer WHERE levnr = 'GAMMAL'")), 1);
    // No company may stay open in the library after a failure, or the next import would start from
    // a binding left half finished.
    EXPECT_EQ(company->library.state("open"), QStringLiteral("0"));
    EXPECT_FALSE(data->cdsLev.Active());
    EXPECT_TRUE(data->cdsLev.Filtered()) << "the supplier filter is back";

    // A result unit that cannot be read names its record.
    erp->ImportYear();
    company->library.control("fail", QStringLiteral("AdkGetStr:3:4712"));
    // The text is returned so that its second half can be checked as well. The seed has no result
    // units for year A, so the first record read belongs to B.
    const QString message = expectFailure([&] { erp->ImportResEnhet(); }, QStringLiteral("Fel vid import av resultatenhet (Post 1)!\r\nNummer: "));
    EXPECT_TRUE(message.contains(QStringLiteral("År: B\r\n(Programmet får följande felmeddelande"))) << message.toStdString();
    data->Commit();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM objekt WHERE typ = 2")), 0);

    // A folder without FTG.INI, and an older library.
    erp->SetProperty(QStringLiteral("companypath"), company->commonFiles);
    expectFailure([&] { erp->ImportBetVillkor(); }, QStringLiteral("Företaget kan inte öppnas"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM betvillkor")), 0);
    // The old company must be gone before the new one is created. Assigning directly would
    // construct the second while the first still existed.
    company.reset();
    company = std::make_unique<Company>(QStringLiteral("old"));
    // The connector still has the folder of the removed company and must be pointed at the new
    // one.
    erp->SetProperty(QStringLiteral("companypath"), company->path);
    expectFailure([&] { erp->ImportYear(); }, QStringLiteral("Programmet kräver Visma Administration 2013 eller senare!"));
    // No library at all.
    Company::uninstall();
    expectFailure([&] { erp->ImportYear(); }, QStringLiteral("Adk.dll finns inte i !"));
}
