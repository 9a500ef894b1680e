// Visma Compact's connector: discovery, the registers into a fresh company database and the
// transfer of an invoice, against the library stand-in.

#include "../data/DataModuleFixture.h"
#include "XorPeerSupport.h"

#include "compact/ErpCompact.h"
#include "compact/XorCompact.h"

#include "core/Settings.h"
#include "db/DbError.h"

using namespace datatest;
using namespace norvika::erp;
using namespace norvika::erp::compact;
using norvika::data::TvbnData;

namespace {

// Each test gets its own installation, data module and connector, and checks the connector from
// both ends: the tables it writes in the company database and the rows it leaves in the peer's
// company 001. SetUp wires the parts together. Tests then seed the peer, call the connector's
// Import methods or SaveInvoice, and read the results back through value() and peerQuery(). The
// document question is answered from the fixture's own flags, which a test changes before it calls
// SaveInvoice. Several tests also check that the library is unloaded once the connector has
// finished its work.
class CompactConnector : public ::testing::Test {
protected:
    // The connector is built last because its constructor takes the data module and already checks
    // the library version. Setting the company number does not activate it; that waits for the
    // first opening. If the login assertion fails, the test body is skipped but TearDown still
    // runs.
    void SetUp() override
    {
        RegisterErpConnectors();
        data = dataModule(install);
        ASSERT_TRUE(data->LoginNAS(QString()));
        peer.addCompany(QStringLiteral("001"), QStringLiteral("Bolaget AB"));
        erp = std::make_unique<TErpCompact>(*data);
        erp->SetProperty(QStringLiteral("companynummer"), QStringLiteral("001"));
        // The handler is set on the class, not on this connector, so it serves any connector a
        // test makes. It counts each question and passes back both the answer and the "don't ask
        // again" choice.
        TErpCompact::SetDokQuestion([this](bool& dontAsk) {
            ++questions;
            dontAsk = dontAskAgain;
            return answerYes;
        });
    }
    // The handler captures this fixture and is held by the class, so it would outlive the test.
    // Clearing it keeps a later question from calling into a destroyed fixture.
    void TearDown() override { TErpCompact::SetDokQuestion({}); }

    QVariant value(const QString& sql) const { return queryValue(install.company(), sql); }
    void sql(const QString& text) const
    {
        execSql(install.company(), text);
        data->Commit();
    }
    QString peerQuery(const QString& sql) const { return peer.query(QStringLiteral("001"), sql); }

    // The rows carry the edge cases the copying must handle: a padded account number, object
    // numbers differing only in case, an ended project (OBJEND 1), a supplier id with spaces and
    // in lower case, a 17-character supplier id, and a person of TYPE 1 that must not turn up
    // among the suppliers.
    void seedRegisters() const
    {
        peer.exec(QStringLiteral("001"), QStringLiteral(
            "INSERT INTO TBLXACCOUNT (ACCCHART, ACCNO, ACCNAME) VALUES (1, '2440 ', 'Leverantörsskulder'), (1, '4010', 'Inköp');"
            "INSERT INTO TBLXOBJECT (OBJNO, OBJNAME, OBJTYPE, OBJEND) VALUES ('P1', 'Bygget', 0, 0), ('p1', 'Litet', 0, NULL),"
            " ('P9', 'Avslutat', 0, 1), ('R1', 'Syd', 1, NULL);"
            "INSERT INTO TBLXPERSON (TYPE, ID, PNAME, ADR1, ADR2, ADR3, ADR4, CREDIT, CURRENCY, ACC1, BANKGIRO, PLUSGIRO, ORGNO, VATREG) VALUES "
            " (2, ' l1 ', 'Första € AB', 'Box 1', 'c/o Två', 'Växjö', 'Sverige', 0, 'EUR', '2441', '123-4567', '12 34 56-7', '556677-8899', 'se556677889901'),"
            " (2, '12345678901234567', 'För långt AB', '', '', '', '', NULL, '', '', '', '', '', ''),"
            " (1, 'K1', 'Kunden', '', '', '', '', NULL, '', '', '', '', '', '')"));
    }
    // The year comes first, since the account rows carry its id. Payment terms are not part of
    // this run; a test that wants them calls ImportBetVillkor itself.
    void importAll() const
    {
        erp->ImportYear();
        erp->ImportKonto();
        erp->ImportProjekt();
        erp->ImportResEnhet();
        erp->ImportLev();
        erp->ImportValuta();
    }
    // Joins the register tables into one text, so that two runs can be compared with a single
    // check. The sorted subqueries keep row order from causing a difference. A null operand makes
    // a whole || expression null, so the nullable supplier columns go through coalesce, or the
    // supplier would drop out of the list.
    QString snapshot() const
    {
        QStringList rows;
        for (const char* query : {"SELECT LIST(id || starttid || sluttid, ';') FROM bokyear",
                                  "SELECT LIST(yearid || nummer || benamning, ';') FROM (SELECT * FROM konto ORDER BY nummer)",
                                  "SELECT LIST(typ || nummer || benamning || aktiv, ';') FROM (SELECT * FROM objekt ORDER BY typ, nummer)",
                                  "SELECT LIST(levnr || namn || coalesce(konto, '-') || coalesce(valuta, '-'), ';') FROM leverantorer",
                                  "SELECT LIST(kod || enhet || buy || sell, ';') FROM (SELECT * FROM valuta ORDER BY kod)",
                                  "SELECT LIST(betvillk || text || dagar, ';') FROM (SELECT * FROM betvillkor ORDER BY betvillk)"})
            rows << value(QString::fromLatin1(query)).toString();
        return rows.join(QLatin1Char('\n'));
    }

    // An approved invoice as the card hands it over: the head and its coding rows.
    struct Invoice {
        db::ClientDataSet head, rows;
        // Fields have to be added before CreateDataSet. The supplier is L1 throughout, and the
        // supplier's invoice number follows from the system number: 7 gives F-7. Two invoices with
        // different system numbers are therefore different invoices unless a test overwrites
        // LEVFAKTNR.
        Invoice(int systemNr, double belopp, double moms, bool kredit, const QString& valuta = QStringLiteral("SEK"),
                double kurs = 1)
        {
            using db::FieldType;
            for (const auto& [name, type] : std::vector<std::pair<const char*, FieldType>>{
                     {"SYSTEMNR", FieldType::Integer}, {"ID", FieldType::String}, {"LEVFAKTNR", FieldType::String},
                     {"DATUM", FieldType::DateTime}, {"DUEDATUM", FieldType::DateTime}, {"BELOPP", FieldType::Float},
                     {"MOMS", FieldType::Float}, {"KREDIT", FieldType::String}, {"LEVNAMN", FieldType::String},
                     {"VALUTA", FieldType::String}, {"VALUTAKURS", FieldType::Float}})
                head.AddField(QString::fromLatin1(name), type, type == FieldType::String ? 40 : 0);
            head.CreateDataSet();
            head.Append();
            head.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(systemNr);
            head.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("L1"));
            head.FieldByName(QStringLiteral("LEVFAKTNR")).SetAsString(QStringLiteral("F-%1").arg(systemNr));
            head.FieldByName(QStringLiteral("DATUM")).SetAsDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
            head.FieldByName(QStringLiteral("DUEDATUM")).SetAsDateTime(QDateTime(QDate::currentDate().addDays(30), QTime(0, 0)));
            head.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(belopp);
            head.FieldByName(QStringLiteral("MOMS")).SetAsFloat(moms);
            // The yes is a lower-case j on purpose of coverage: the credit note case only passes
            // if the connector accepts it in that form.
            head.FieldByName(QStringLiteral("KREDIT")).SetAsString(kredit ? QStringLiteral("j") : QStringLiteral("N"));
            head.FieldByName(QStringLiteral("LEVNAMN")).SetAsString(QStringLiteral("Första € AB"));
            head.FieldByName(QStringLiteral("VALUTA")).SetAsString(valuta);
            head.FieldByName(QStringLiteral("VALUTAKURS")).SetAsFloat(kurs);
            head.Post();
            rows.AddField(QStringLiteral("KONTO"), FieldType::String, 10);
            rows.AddField(QStringLiteral("OBJEKT1"), FieldType::String, 10);
            rows.AddField(QStringLiteral("OBJEKT2"), FieldType::String, 10);
            rows.AddField(QStringLiteral("VALUTABELOPP"), FieldType::Float);
            rows.CreateDataSet();
        }
        // The amount carries its own sign and, in spite of the field name, is booked as given
        // without the rate. A credit note thus needs negative rows, while its head amounts stay
        // positive.
        void row(const QString& konto, double amount, const QString& objekt1 = {})
        {
            rows.Append();
            rows.FieldByName(QStringLiteral("KONTO")).SetAsString(konto);
            rows.FieldByName(QStringLiteral("OBJEKT1")).SetAsString(objekt1);
            rows.FieldByName(QStringLiteral("VALUTABELOPP")).SetAsFloat(amount);
            rows.Post();
        }
    };

    // Members are destroyed in reverse order, so the connector goes before the data module it
    // refers to, and both go before the peer and the installation. Keep this order when adding
    // members.
    Installation install;
    xorpeer::Installation peer;
    std::unique_ptr<TvbnData> data;
    std::unique_ptr<TErpCompact> erp;
    int questions = 0;
    bool answerYes = true;
    bool dontAskAgain = false;
};

// Gives the newest voucher as one line of account:amount pairs in booking order, such as
// "2441:-1250.00 2640:250.00 4010:1000.00". As it picks the highest VRNO, it has to be read right
// after the transfer being checked.
const QString voucherSql = QStringLiteral(
    "SELECT group_concat(ACCNO || ':' || printf('%.2f', VRAMOUNT), ' ') FROM (SELECT * FROM TBLXVOUCHER WHERE VRNO = "
    "(SELECT MAX(VRNO) FROM TBLXVOUCHER) ORDER BY VRTRANSNO)");

} // namespace

TEST_F(CompactConnector, IdentityPropertiesAndTheOpenCompany)
{
    EXPECT_EQ(erp->ErpType, erptCompact);
    EXPECT_EQ(erp->Caption, QStringLiteral("Compact"));
    EXPECT_EQ(erp->ErpInfo().Name, QStringLiteral("Visma Compact"));
    EXPECT_EQ(erp->ErpInfo().ShortName, QStringLiteral("Compact"));
    EXPECT_EQ(erp->Objekt1.Typ, otProjekt);
    EXPECT_EQ(erp->Objekt2.Typ, otResEnhet);
    EXPECT_EQ(erp->APIPath(), peer.programPath);
    EXPECT_EQ(erp->GetProperty(QStringLiteral("PrgmPath")), peer.programPath);
    EXPECT_EQ(erp->GetProperty(QStringLiteral("companynummer")), QStringLiteral("001"));
    // The company name is looked up for the number passed in the parameter list, not for the
    // connector's own company. An unknown number gives an empty name, whereas an unknown property
    // name fails with that name in the message.
    QStringList params{QStringLiteral("001")};
    EXPECT_EQ(erp->GetProperty(QStringLiteral("companyname"), &params), QStringLiteral("Bolaget AB"));
    EXPECT_EQ(erp->GetCompanyName(QStringLiteral("002")), QString());
    expectFailure([&] { erp->GetProperty(QStringLiteral("okänd")); }, QStringLiteral("okänd"));
    expectFailure([&] { erp->SetProperty(QStringLiteral("okänd"), QString()); }, QStringLiteral("okänd"));
    // Made without a company number it stays inactive; the first opening with one activates it
    // and names the dimensions after the company's standard texts.
    EXPECT_FALSE(erp->Active());
    erp->InitProperities();
    EXPECT_TRUE(erp->Active());
    EXPECT_EQ(erp->Objekt1.Name, QStringLiteral("Projekt"));
    EXPECT_EQ(erp->Objekt2.Name, QStringLiteral("Kostnadsställe"));
    EXPECT_TRUE(erp->IsNewAPI());
    EXPECT_FALSE(erp->Compact().Loaded());

    // The data module's set-up: the company-wide number, else the user's.
    platform::registry()->setValue(QStringLiteral("compact/nummer"), QStringLiteral("001"));
    data->ErpSystemCreate(erptCompact);
    auto* made = dynamic_cast<TErpCompact*>(data->ErpSystem);
    ASSERT_NE(made, nullptr);
    // The number was found in the registry and not in the company-wide setting, so the connector
    // reports that it is not set up for all users.
    EXPECT_FALSE(made->AllUsers);
    EXPECT_TRUE(made->Active());
    EXPECT_EQ(data->GetUserDefaultText(QString(), QStringLiteral("compact"), QStringLiteral("objekt1label"), QString()),
              QStringLiteral("Projekt"));
    platform::registry()->remove(QStringLiteral("compact"));
}

TEST_F(CompactConnector, AcceptsTheLibraryVersionsItWorksWith)
{
    const struct {
        const char* version;
        QString message;
    } cases[] = {
        {"5.0.3.12", QStringLiteral("VEBRO Norvika fungerar inte med version 5.0.3 (12) av Visma Compact")},
        {"5.1.0.7", {}},
        {"6.0.1.2", {}},
        {"7.0.0.1", QStringLiteral("VEBRO Norvika fungerar inte med version 7.0.0 (1) av Visma Compact")},
        {"10.0.0.1", {}},
        {"none", QStringLiteral("Kan inte läsa %1XorBase5.dll").arg(peer.programPath)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        peer.library.control("version", QString::fromLatin1(c.version));
        if (c.message.isEmpty())
            EXPECT_EQ(TErpCompact(*data).APIPath(), peer.programPath);
        else
            expectFailure([&] { TErpCompact made(*data); }, c.message);
    }
    // Without the library Visma Compact counts as not installed.
    peer.library.control("version", QStringLiteral("6.0.1.2"));
    xorpeer::writeIni(QStringLiteral("Visma Spcs/Visma Compact/Program"), QStringLiteral("/saknas/"));
    EXPECT_EQ(TErpCompact(*data).APIPath(), QString());
}

TEST_F(CompactConnector, CopiesTheRegistersAndMergesOnTheSecondRun)
{
    seedRegisters();
    QFile ini(peer.databasePath + QStringLiteral("XClient.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Each line reads code;sell;buy, so "EUR;11.5;11.25" ends up as buy 11.25 and sell 11.50. The
    // last three lines must not reach the table: a two-letter code, a missing second rate and a
    // rate that is not a number.
    ini.write("[General]\nX=1\n[Currency]\neur=EUR;11.5;11.25\nDKK=DKK;1.6;1.5\nUS=US;1;1\nNOK=NOK;1\nGBP=GBP;tretton;13\n");
    ini.close();
    erp->UseValuta = true;
    MessageBoxes boxes;
    importAll();
    erp->ImportBetVillkor();
    // Supplier ' l1 ' is stored as L1, its VAT number in upper case, and its third address line
    // also fills the town. The ended project P9 is left out, while P1 and p1 stay two objects. SEK
    // is not in the currency file but is still there at rate 1. CREDIT 0 arrives as term 0, which
    // is the 30 days net row.
    const struct {
        const char* sql;
        QString expected;
    } checks[] = {
        {"SELECT LIST(id, ',') FROM bokyear", QStringLiteral("A")},
        {"SELECT LIST(nummer || '=' || benamning, ',') FROM (SELECT * FROM konto WHERE yearid = 'A' ORDER BY nummer)",
         QStringLiteral("2440=Leverantörsskulder,4010=Inköp")},
        {"SELECT LIST(typ || nummer || benamning || aktiv, ',') FROM (SELECT * FROM objekt ORDER BY typ, nummer)",
         QStringLiteral("1P1ByggetJ,1p1LitetJ,2R1SydJ")},
        {"SELECT namn || '|' || adress1 || '|' || adress2 || '|' || adress3 || '|' || coalesce(postnr, '') || '|' || ort || '|' || land"
         " FROM leverantorer WHERE levnr = 'L1'",
         QStringLiteral("Första € AB|Box 1|c/o Två|Växjö||Växjö|Sverige")},
        {"SELECT valuta || betvillk || konto || bankgiro || plusgiro || orgnr || vatno FROM leverantorer WHERE levnr = 'L1'",
         QStringLiteral("EUR024411234567" "12 34 56-7" "556677-8899SE556677889901").replace(QStringLiteral("1234567"), QStringLiteral("123-4567"))},
        {"SELECT COUNT(*) FROM leverantorer", QStringLiteral("1")},
        {"SELECT LIST(kod || ':' || CAST(buy AS NUMERIC(9, 2)) || ':' || CAST(sell AS NUMERIC(9, 2)), ',') FROM (SELECT * FROM valuta ORDER BY kod)",
         QStringLiteral("DKK:1.50:1.60,EUR:11.25:11.50,SEK:1.00:1.00")},
        {"SELECT LIST(betvillk || '=' || dagar || '=' || text, ',') FROM (SELECT * FROM betvillkor ORDER BY betvillk)",
         QStringLiteral("0=30=30 dagar netto,1=10=10 dagar,3=0=Kontant")},
    };
    for (const auto& c : checks)
        EXPECT_EQ(value(QString::fromLatin1(c.sql)).toString(), c.expected) << c.sql;
    // One box per register with rejected rows, in import order: the supplier whose number is too
    // long, then the currency with the unreadable rate.
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("12345678901234567 - För långt AB")));
    EXPECT_TRUE(boxes.texts[1].contains(QStringLiteral("GBP")));
    EXPECT_FALSE(erp->Compact().Loaded());

    // The second run meets rows that already exist. An equal snapshot shows that it neither
    // duplicates nor alters them.
    const QString first = snapshot();
    importAll();
    EXPECT_EQ(snapshot(), first);
}

TEST_F(CompactConnector, AnImportThatFailsLeavesNothingBehind)
{
    seedRegisters();
    erp->ImportYear();
    // GAMMAL is not among the peer's objects, so a completed import turns it inactive. That makes
    // its flag a marker for whether an import's changes were kept.
    sql(QStringLiteral("INSERT INTO objekt (yearid, typ, nummer, benamning, aktiv) VALUES ('.', 1, 'GAMMAL', 'Gammalt', 'J')"));
    // The walk breaks off on the second object: the objects marked inactive come back.
    peer.library.control("fail", QStringLiteral("RecordNext:2:-1"));
    peer.library.control("fail", QStringLiteral("FieldValueString:3:0"));
    peer.library.control("fail", QStringLiteral("TableFieldCount:1:-1"));
    expectFailure([&] { erp->ImportProjekt(); }, QStringLiteral("Från Xor. System fel - databasen inte öppen!"));
    // J here means the marking was undone together with the rest of the broken import. The library
    // must be unloaded on this path too.
    EXPECT_EQ(value(QStringLiteral("SELECT aktiv FROM objekt WHERE nummer = 'GAMMAL'")).toString(), QStringLiteral("J"));
    EXPECT_FALSE(erp->Compact().Loaded());
    // Usable afterwards.
    erp->ImportProjekt();
    EXPECT_EQ(value(QStringLiteral("SELECT aktiv FROM objekt WHERE nummer = 'GAMMAL'")).toString(), QStringLiteral("N"));
}

// A missing rate file is shown in a message box and does not throw, and SEK is still written, so
// the base currency exists even without the file.
TEST_F(CompactConnector, MissingCurrencyFileIsReported)
{
    erp->UseValuta = true;
    MessageBoxes boxes;
    erp->ImportValuta();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], QStringLiteral("Kan inte läsa valutakurser!\r\n\r\nFilen %1XClient.ini finns inte!").arg(peer.databasePath));
    EXPECT_EQ(value(QStringLiteral("SELECT LIST(kod) FROM valuta")).toString(), QStringLiteral("SEK"));
}

TEST_F(CompactConnector, TransfersInvoices)
{
    seedRegisters();
    sql(QStringLiteral("INSERT INTO leverantorer (levnr, namn, konto) VALUES ('L1', 'Första € AB', '2441')"));
    // The invoice head names the supplier as L1 while the seeded person has the id ' l1 ', so a
    // person with the exact id is added.
    peer.exec(QStringLiteral("001"), QStringLiteral("INSERT INTO TBLXPERSON (TYPE, ID, PNAME) VALUES (2, 'L1', 'Första')"));
    struct Case {
        const char* name;
        double belopp, moms;
        bool kredit;
        QString valuta;
        double kurs;
        std::vector<double> rows;
        bool useValuta;
        QString voucher;
        QString entry;   // LEDTYPE/AMOUNT/VAT/CURRENCY of the ledger entry
    };
    // Each voucher sums to zero. In the euro case the head is converted at 11.2345: 100 becomes
    // 1123.45 and 20 becomes 224.69, which leaves 898.76 for the coding row, already in kronor.
    // For the credit note the flag turns the head's signs, giving 1250 - 250 - 1000.
    const Case cases[] = {
        {"invoice", 1250, 250, false, QStringLiteral("SEK"), 1, {1000}, false, QStringLiteral("2441:-1250.00 2640:250.00 4010:1000.00"),
         QStringLiteral("0/1250.00/250.00/-")},
        {"credit note", 1250, 250, true, QStringLiteral("SEK"), 1, {-1000}, false,
         QStringLiteral("2441:1250.00 2640:-250.00 4010:-1000.00"), QStringLiteral("1/-1250.00/-250.00/-")},
        {"in euro", 100, 20, false, QStringLiteral("EUR"), 11.2345, {898.76}, true,
         QStringLiteral("2441:-1123.45 2640:224.69 4010:898.76"), QStringLiteral("0/1123.45/224.69/EUR")},
    };
    // Counting up gives each case its own invoice number, F-101 and on. The first two cases share
    // supplier and amount, so with equal numbers the second could be taken for one already booked.
    int systemNr = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        erp->UseValuta = c.useValuta;
        Invoice inv(++systemNr, c.belopp, c.moms, c.kredit, c.valuta, c.kurs);
        for (double amount : c.rows)
            inv.row(QStringLiteral("4010"), amount);
        const QString number = erp->SaveInvoice(inv.head, inv.rows, nullptr);
        ASSERT_FALSE(number.isEmpty());
        EXPECT_EQ(peerQuery(voucherSql), c.voucher);
        // An invoice in SEK leaves CURRENCY null, shown here as a dash; without IFNULL the whole
        // text would be null.
        EXPECT_EQ(peerQuery(QStringLiteral("SELECT LEDTYPE || '/' || printf('%.2f', AMOUNT) || '/' || printf('%.2f', VAT) || '/' || "
                                           "IFNULL(CURRENCY, '-') FROM TBLXLEDGER WHERE LEDNO = %1").arg(number)),
                  c.entry);
        // The ledger entry also keeps the unconverted euro amounts and the rate. Its reference is
        // the system number and the supplier name, "103/Första € AB".
        if (c.useValuta) {
            EXPECT_EQ(peerQuery(QStringLiteral("SELECT FORAMOUNT || '/' || FORVAT || '/' || RATE || '/' || REFERENCE FROM TBLXLEDGER "
                                               "WHERE LEDNO = %1").arg(number)),
                      QStringLiteral("100.0/20.0/11.2345/%1/Första € AB").arg(systemNr));
        }
        // The link file went to Visma Compact and is gone here.
        const QString link = peerQuery(QStringLiteral("SELECT PATH FROM PEERDOCUMENT WHERE LEDNO = %1").arg(number));
        EXPECT_TRUE(link.endsWith(QStringLiteral("Vebro_%1.vbsv").arg(systemNr))) << link.toStdString();
        EXPECT_FALSE(peerQuery(QStringLiteral("SELECT CONTENT FROM PEERDOCUMENT WHERE LEDNO = %1").arg(number)).isEmpty());
        EXPECT_FALSE(QFile::exists(link));
        EXPECT_FALSE(erp->Compact().Loaded());
    }
}

TEST_F(CompactConnector, NeverBooksAnInvoiceTwice)
{
    peer.exec(QStringLiteral("001"), QStringLiteral("INSERT INTO TBLXPERSON (TYPE, ID, PNAME) VALUES (2, 'L1', 'Första')"));
    Invoice inv(7, 500, 100, false);
    inv.row(QStringLiteral("4010"), 400);
    // The check after the reopening does not find the entry: the transfer fails ...
    peer.library.control("fail", QStringLiteral("RecordFind:1:0"));
    // The failure is reported after the booking, so the entry stays in the ledger even though the
    // caller got no number. A user will naturally try again, and that is the case the next lines
    // cover.
    expectFailure([&] { erp->SaveInvoice(inv.head, inv.rows, nullptr); },
                  QStringLiteral("Faktura med dokumentnr 1 skapades i Visma Compact men vid kontroll finns den inte längre!"));
    // ... and the retry gets the entry's number without booking it again.
    EXPECT_EQ(erp->SaveInvoice(inv.head, inv.rows, nullptr), QStringLiteral("1"));
    EXPECT_EQ(erp->SaveInvoice(inv.head, inv.rows, nullptr), QStringLiteral("1"));
    EXPECT_EQ(peerQuery(QStringLiteral("SELECT COUNT(*) FROM TBLXLEDGER")), QStringLiteral("1"));
    // A voucher has one row per account, so distinct numbers are counted instead of rows.
    EXPECT_EQ(peerQuery(QStringLiteral("SELECT COUNT(DISTINCT VRNO) FROM TBLXVOUCHER")), QStringLiteral("1"));
    // Another invoice of the supplier under the same invoice number, but of another amount, is booked.
    Invoice other(8, 600, 120, false);
    other.head.Edit();
    other.head.FieldByName(QStringLiteral("LEVFAKTNR")).SetAsString(QStringLiteral("F-7"));
    other.head.Post();
    other.row(QStringLiteral("4010"), 480);
    EXPECT_EQ(erp->SaveInvoice(other.head, other.rows, nullptr), QStringLiteral("2"));
}

TEST_F(CompactConnector, AsksBeforeBookingWithoutDocumentArchiving)
{
    peer.exec(QStringLiteral("001"), QStringLiteral("INSERT INTO TBLXPERSON (TYPE, ID, PNAME) VALUES (2, 'L1', 'Första');"
                                                    "INSERT INTO TBLXSETTING (ID, VALUE) VALUES ('storedocuments', '0')"));
    Invoice inv(9, 500, 100, false);
    inv.row(QStringLiteral("4010"), 400);
    // A no aborts before anything is booked. It comes with dontAskAgain still false, so the next
    // transfer asks once more.
    answerYes = false;
    EXPECT_THROW(erp->SaveInvoice(inv.head, inv.rows, nullptr), db::AbortError);
    EXPECT_EQ(peerQuery(QStringLiteral("SELECT COUNT(*) FROM TBLXLEDGER")), QStringLiteral("0"));
    answerYes = true;
    dontAskAgain = true;
    EXPECT_EQ(erp->SaveInvoice(inv.head, inv.rows, nullptr), QStringLiteral("1"));
    // One question for the refusal and one for the acceptance. The accepted invoice is booked, but
    // no document path is handed over with it.
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(peerQuery(QStringLiteral("SELECT COUNT(*) FROM PEERDOCUMENT WHERE PATH <> ''")), QStringLiteral("0"));
    // The amounts equal those of the previous invoice, but the number is F-10 instead of F-9, so
    // it is booked as a new entry and not matched to the old one.
    Invoice next(10, 500, 100, false);
    next.row(QStringLiteral("4010"), 400);
    EXPECT_EQ(erp->SaveInvoice(next.head, next.rows, nullptr), QStringLiteral("2"));
    EXPECT_EQ(questions, 2) << "not asked again";
}

// The two directions differ without a company: a transfer fails with the reason, while an import
// returns quietly and copies nothing.
TEST_F(CompactConnector, WithoutACompanyNothingIsBookedAndTheTransferSaysWhy)
{
    erp->SetProperty(QStringLiteral("companynummer"), QString());
    Invoice inv(11, 500, 100, false);
    expectFailure([&] { erp->SaveInvoice(inv.head, inv.rows, nullptr); },
                  QStringLiteral("inget företag i Visma Compact är valt"));
    // Company 001 is given accounts first, so the zero below comes from no company being chosen
    // and not from an empty register.
    seedRegisters();
    erp->ImportKonto();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM konto")).toInt(), 0);
}
