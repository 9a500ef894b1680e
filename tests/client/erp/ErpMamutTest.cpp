// Mamut's connector against its stand-ins: the company database through ODBC and the automation
// server booking into it.

#include "../data/DataModuleFixture.h"
#include "MamutPeer.h"

#include "mamut/ErpMamut.h"
#include "mamut/MamutData.h"

#include "core/Settings.h"
#include "db/DbError.h"

using namespace datatest;
using namespace norvika::erp;
using namespace norvika::erp::mamut;
using norvika::data::TvbnData;

namespace {

class MamutConnector : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters here. The connector kinds are registered and the three settings
        // committed before ErpSystemCreate, because the new connector is expected to come up with
        // the saved server and instance names. A failing ASSERT in SetUp makes the framework skip
        // the test body, so the tests can use erp without a null check.
        RegisterErpConnectors();
        data = dataModule(install);
        ASSERT_TRUE(data->LoginNAS(QString()));
        data->UserInformation.Authorised.Administrator = true;
        for (const auto& [id, value] : {std::pair{"servername", "mamutserver"}, {"instans", "MAMUT"}, {"winsecure", "N"}})
            data->SaveUserDefault(QString(), QStringLiteral("mamut"), QString::fromLatin1(id), QString::fromLatin1(value));
        data->Commit();
        data->ErpSystemCreate(erptMamut);
        // The data module owns the connector and this pointer merely borrows it. The cast gives
        // null if no connector, or one of another kind, was created.
        erp = dynamic_cast<TErpMamut*>(data->ErpSystem);
        ASSERT_NE(erp, nullptr);
        server.installApi();
    }

    QVariant value(const QString& sql) const { return queryValue(install.company(), sql); }

    // Good and awkward rows are mixed on purpose, and the import test shows what becomes of them.
    // Account 2440 has trailing blanks to trim, currency codes of two and four letters are passed
    // over, and usd comes in as USD. Kunden AB, the project Vilande, the entry (ingen) and the row
    // under 14 stay out. The second address of contact 1, Fel, must lose to Storgatan 1. The bank
    // account is longer than the 16 characters that are kept.
    void seedRegisters() const
    {
        server.exec(QStringLiteral(
            "INSERT INTO g_payterml (description, qtydays) VALUES ('30 dagar', 30), ('Kontant', 0);"
            "INSERT INTO g_acc VALUES ('2440      ', 'Leverantörsskulder'), ('4010', 'Inköp');"
            "INSERT INTO g_bankacc VALUES (7, '5050-1055 12345678901234');"
            "INSERT INTO g_currency (isocode, devider, kurs) VALUES ('EUR', 1, 11.5), ('DK', 100, 150), ('USDX', 1, 10), ('usd', 1, 10.25);"
            "INSERT INTO g_contac VALUES (1, 10, 'Första € AB', 'True', '', '', '556677-8899', '', 1, '2441', 1, 'SE556677889901', 'True', 7),"
            " (2, 11, 'Kunden AB', 'True', '', '', '', '', NULL, '', NULL, '', 'False', NULL),"
            " (3, 12, 'Utan bank AB', 'False', '', '', '', '', NULL, '2440', 2, '', 'True', NULL);"
            "INSERT INTO g_deli VALUES (1, 1, 2, 'True', 'Storgatan 1', '111 22', 'Växjö'), (1, 1, 1, 'True', 'Fel', '', ''),"
            " (2, 1, 2, 'True', 'Kundgatan', '', ''), (3, 1, 2, 'True', 'Lillgatan 2', '222 33', 'Lund');"
            "INSERT INTO g_proj (task_name, inactiv, availableacc) VALUES ('Bygget', 'False', 'True'), ('Vilande', 'True', 'True');"
            "INSERT INTO g_clisys VALUES (15, 1, 'Syd'), (15, 2, ' (ingen) '), (14, 3, 'Annat register')"));
    }

    // An approved invoice as the card hands it over: the head and its coding rows.
    struct Invoice {
        db::ClientDataSet head, rows;
        // The arguments are what the tests vary; the rest is fixed. Supplier ID 10 must match the
        // contact numbered 10 in seedRegisters, since account 2441 and bank account 7 are found
        // through it. The supplier's invoice number is built from systemNr, so 101 gives F-101.
        Invoice(int systemNr, double belopp, double moms, const QString& kredit = QStringLiteral("N"),
                const QString& valuta = QStringLiteral("SEK"))
        {
            using db::FieldType;
            // Text fields get room for 40 characters and the others size 0. All fields have to be
            // added before CreateDataSet, which builds the data set from them.
            for (const auto& [name, type] : std::vector<std::pair<const char*, FieldType>>{
                     {"SYSTEMNR", FieldType::Integer}, {"ID", FieldType::String}, {"LEVFAKTNR", FieldType::String},
                     {"DATUM", FieldType::DateTime}, {"DUEDATUM", FieldType::DateTime}, {"BELOPP", FieldType::Float},
                     {"MOMS", FieldType::Float}, {"KREDIT", FieldType::String}, {"LEVNAMN", FieldType::String},
                     {"OCR", FieldType::String}, {"VALUTA", FieldType::String}, {"VALUTAKURS", FieldType::Float},
                     {"DOKNR", FieldType::String}, {"REFNR", FieldType::String}, {"STATUS", FieldType::String}})
                head.AddField(QString::fromLatin1(name), type, type == FieldType::String ? 40 : 0);
            head.CreateDataSet();
            head.Append();
            head.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(systemNr);
            head.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("10"));
            head.FieldByName(QStringLiteral("LEVFAKTNR")).SetAsString(QStringLiteral("F-%1").arg(systemNr));
            head.FieldByName(QStringLiteral("DATUM")).SetAsDateTime(QDateTime(QDate(2025, 3, 14), QTime(13, 45)));
            head.FieldByName(QStringLiteral("DUEDATUM")).SetAsDateTime(QDateTime(QDate(2025, 4, 13), QTime(0, 0)));
            head.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(belopp);
            head.FieldByName(QStringLiteral("MOMS")).SetAsFloat(moms);
            head.FieldByName(QStringLiteral("KREDIT")).SetAsString(kredit);
            head.FieldByName(QStringLiteral("LEVNAMN")).SetAsString(QStringLiteral("Första € AB"));
            head.FieldByName(QStringLiteral("OCR")).SetAsString(QStringLiteral("4711"));
            head.FieldByName(QStringLiteral("VALUTA")).SetAsString(valuta);
            // The rate in the head stays 1 even for a foreign currency. The transfer test gives
            // its rows 11.5 instead, so a booked rate of 11.5 cannot have come from the head.
            head.FieldByName(QStringLiteral("VALUTAKURS")).SetAsFloat(1);
            head.FieldByName(QStringLiteral("STATUS")).SetAsString(QStringLiteral("psAttest"));
            head.Post();
            for (const char* name : {"KONTO", "INFO", "OBJEKT1", "OBJEKT2"})
                rows.AddField(QString::fromLatin1(name), FieldType::String, 20);
            rows.AddField(QStringLiteral("VALUTABELOPP"), FieldType::Float);
            rows.AddField(QStringLiteral("EXCHANGERATE"), FieldType::Float);
            rows.CreateDataSet();
        }
        // Adds one coding row with the sign given by the caller, so credit notes pass negative
        // amounts themselves. OBJEKT2 is left unset, which is why a booked line with object 7
        // reads 7/NULL.
        void row(const QString& konto, double amount, const QString& objekt1 = {}, double rate = 1)
        {
            rows.Append();
            rows.FieldByName(QStringLiteral("KONTO")).SetAsString(konto);
            rows.FieldByName(QStringLiteral("INFO")).SetAsString(QStringLiteral("Rad"));
            rows.FieldByName(QStringLiteral("OBJEKT1")).SetAsString(objekt1);
            rows.FieldByName(QStringLiteral("VALUTABELOPP")).SetAsFloat(amount);
            rows.FieldByName(QStringLiteral("EXCHANGERATE")).SetAsFloat(rate);
            rows.Post();
        }
    };

    // Runs one whole transfer, from opening to closing, and returns the transaction id that
    // SaveInvoice gives. No error is caught here, so a refused transfer reaches expectFailure with
    // its message intact.
    QString save(Invoice& invoice)
    {
        erp->OpenAPI();
        // The guard closes the automation server both when SaveInvoice returns and when it throws.
        // Without it a failed transfer would leave the server open, and the next OpenAPI would do
        // nothing instead of opening anew.
        struct Close {
            TErpMamut* erp;
            ~Close() { erp->CloseAPI(); }
        } close{erp};
        return erp->SaveInvoice(invoice.head, invoice.rows, nullptr);
    }

    Installation install;
    mamutpeer::Server server;
    std::unique_ptr<TvbnData> data;
    TErpMamut* erp = nullptr;
    MessageBoxes boxes;
};

} // namespace

// SetUp saves no company number or system database number, yet both are expected to be 1. Property
// ids the connector does not know must raise an error, for writing as well as for reading, unlike
// the empty connector, which accepts them silently.
TEST_F(MamutConnector, IdentityAndSettingsFromTheCompany)
{
    EXPECT_EQ(erp->ErpType, erptMamut);
    EXPECT_EQ(erp->Caption, QStringLiteral("Mamut"));
    EXPECT_EQ(erp->ErpInfo().Name, QStringLiteral("Mamut"));
    EXPECT_EQ(erp->Objekt1.Name, QStringLiteral("Projekt"));
    EXPECT_EQ(erp->Objekt2.Typ, otResEnhet);
    EXPECT_EQ(erp->ServerNamn, QStringLiteral("mamutserver"));
    EXPECT_EQ(erp->Instans, QStringLiteral("MAMUT"));
    EXPECT_EQ(erp->CompanyNr, 1);
    EXPECT_EQ(erp->SystemDb, 1);
    EXPECT_FALSE(erp->UseWinSecure());
    expectFailure([&] { erp->GetProperty(QStringLiteral("companypath")); }, QStringLiteral("Felaktig property Id i GetProperty erpMamut"));
    expectFailure([&] { erp->SetProperty(QStringLiteral("x"), QString()); }, QStringLiteral("Felaktig property Id i GetProperty erpMamut"));
}

// Walks through the result codes of the automation server and the message each one must give. Code
// -101 names the configured server and -103 the company number, so those texts depend on the
// settings from SetUp. An unlisted code such as -7 still fails, but with an empty message.
TEST_F(MamutConnector, OpenApiSaysWhatTheServerAnswered)
{
    const struct {
        int result;
        QString message;
    } cases[] = {
        {0, QStringLiteral("Okänt fel")},
        {-100, QStringLiteral("Inloggningen ej godkänd (Unauthenticated)")},
        {-101, QStringLiteral("Hittar inte SQL-servern mamutserver")},
        {-102, QStringLiteral("Felaktig databasversion")},
        {-103, QStringLiteral("Fel när företagsdatabas 1 öppnades")},
        {-104, QStringLiteral("Databasen inte uppgraderad")},
        {-105, QStringLiteral("Databaseb håller på och uppgraderas")},
        {-7, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        server.control.openResult = c.result;
        // The counter is reset for each case so that the check below counts this round alone. Two
        // calls to OpenAPI must reach the server once: the first is counted although it fails, the
        // second stops at the objects already held.
        server.control.opened = 0;
        try {
            erp->OpenAPI();
            ADD_FAILURE() << "opened";
        } catch (const std::exception& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
        }
        // A failed opening keeps the objects: the next OpenAPI does nothing until CloseAPI.
        EXPECT_NO_THROW(erp->OpenAPI());
        EXPECT_EQ(server.control.opened, 1);
        // Lets go of the objects from the failed opening. Otherwise the next case would find them
        // in place, skip the server and throw nothing.
        erp->CloseAPI();
    }
    // From here the server would answer with a code outside the failing cases, so the two
    // remaining errors have their cause in the connector: first an empty server name, then a
    // missing factory. The name is put back in between to keep the causes apart.
    server.control.openResult = 1;
    erp->ServerNamn.clear();
    expectFailure([&] { erp->OpenAPI(); }, QStringLiteral("Inget servernamn angivet!"));
    erp->ServerNamn = QStringLiteral("mamutserver");
    norvika::erp::mamut::SetMamutApiFactory({});
    expectFailure([&] { erp->OpenAPI(); }, QStringLiteral("Mamuts automationsserver finns inte på den här datorn"));
}

// GetActive is answered from a remembered test as long as the settings are unchanged. The test
// therefore takes the database away behind the connector's back and watches when the answer
// changes. The later steps alter one condition at a time and restore it, so each false has a
// single cause.
TEST_F(MamutConnector, GetActiveTestsOncePerSettings)
{
    EXPECT_TRUE(erp->GetActive());
    // The same settings: the remembered result, even though the database went away.
    const QString folder = QFileInfo(server.file()).path();
    QFile::rename(server.file(), server.file() + QStringLiteral(".borta"));
    // A folder now occupies the database's own path. Simply removing the file would not be enough
    // if opening a missing database created an empty one, whereas a folder cannot be opened as a
    // database at all.
    QDir(folder).mkdir(QFileInfo(server.file()).fileName());  // no database can open here
    EXPECT_TRUE(erp->GetActive());
    // Another company: tested again, and the failure is remembered.
    erp->CompanyNr = 2;
    // The name is put together from the system database and the company, four digits each: 1 and 2
    // give 0001 and 0002. The folder makes the connection to company 2 fail in the same way as
    // above.
    QDir(folder).mkdir(QStringLiteral("{Client00010002}"));
    EXPECT_FALSE(erp->GetActive());
    EXPECT_FALSE(erp->Testat().Result);
    EXPECT_EQ(erp->Testat().CompanyNr, 2);

    // The folder must go first, because the database cannot be renamed back while its path is
    // taken. After that company 1 has to be tested afresh and not answered with the failure
    // remembered for company 2.
    QDir(folder).rmdir(QFileInfo(server.file()).fileName());
    QFile::rename(server.file() + QStringLiteral(".borta"), server.file());
    erp->CompanyNr = 1;
    EXPECT_TRUE(erp->GetActive());
    erp->OpenAPI();
    EXPECT_FALSE(erp->GetActive()) << "not while the automation server is open";
    erp->CloseAPI();
    EXPECT_TRUE(erp->GetActive());

    // Without the rights, a server or an instance, or without the automation server: not active.
    data->UserInformation.Authorised.Administrator = false;
    // Either right is enough. With both off the connector is inactive, and Overforing alone brings
    // it back without the administrator right.
    data->UserInformation.Authorised.Overforing = false;
    EXPECT_FALSE(erp->GetActive());
    data->UserInformation.Authorised.Overforing = true;
    EXPECT_TRUE(erp->GetActive());
    erp->Instans.clear();
    EXPECT_FALSE(erp->GetActive());
    erp->Instans = QStringLiteral("mamut");
    EXPECT_TRUE(erp->GetActive()) << "the instance compares without regard to case";
    norvika::erp::mamut::SetMamutApiFactory({});
    EXPECT_FALSE(erp->GetActive());
}

// Fills the company's registers from Mamut and compares them as text, then runs the same imports
// again and expects the same text. The object GAMMAL exists in the company but not in Mamut, so it
// must survive the import and be marked inactive, not deleted.
TEST_F(MamutConnector, ImportsEveryRegisterAndMergesOnTheSecondRun)
{
    seedRegisters();
    data->SaveUserDefault(QString(), QStringLiteral("config"), QStringLiteral("valuta"), QStringLiteral("J"));
    data->Commit();
    erp->UseValuta = true;
    execSql(install.company(), QStringLiteral("INSERT INTO objekt (yearid, typ, nummer, benamning, aktiv) VALUES ('.', 1, 'GAMMAL', 'Gammalt', 'J')"));
    data->Commit();
    // ImportBetVillkor is not called, yet the payment terms are expected in the result, so one of
    // these imports has to bring them in.
    auto importAll = [&] {
        erp->ImportYear();
        erp->ImportKonto();
        erp->ImportLev();
        erp->ImportProjekt();
        erp->ImportResEnhet();
        erp->ImportValuta();
    };
    // Turns each register into one string. The inner selects sort the rows so that two runs can be
    // compared. The optional supplier fields go through coalesce because joining text with NULL
    // gives NULL, and LIST would then silently leave out the whole supplier.
    auto snapshot = [&] {
        QStringList rows;
        for (const char* query : {"SELECT LIST(id || starttid || sluttid, ';') FROM bokyear",
                                  "SELECT LIST(yearid || TRIM(nummer) || benamning, ';') FROM (SELECT * FROM konto ORDER BY nummer)",
                                  "SELECT LIST(typ || TRIM(nummer) || benamning || aktiv, ';') FROM (SELECT * FROM objekt ORDER BY typ, nummer)",
                                  "SELECT LIST(levnr || '|' || namn || '|' || adress1 || '|' || postnr || '|' || ort || '|' || coalesce(valuta, '-') || '|' "
                                  "|| coalesce(betvillk, '-') || '|' || coalesce(konto, '-') || '|' || coalesce(orgnr, '-') || '|' || coalesce(vatno, '-') "
                                  "|| '|' || coalesce(bankgiro, '-'), ';') FROM (SELECT * FROM leverantorer ORDER BY levnr)",
                                  "SELECT LIST(kod || enhet || CAST(sell AS NUMERIC(9, 2)), ';') FROM (SELECT * FROM valuta ORDER BY kod)",
                                  "SELECT LIST(betvillk || text || dagar, ';') FROM (SELECT * FROM betvillkor ORDER BY betvillk)"})
            rows << value(QString::fromLatin1(query)).toString();
        return rows;
    };
    importAll();
    const QStringList first = snapshot();
    // The result is a single year with id A, running from 1900-01-01 to 2099-12-31. The accounts
    // below carry that same A as their year.
    EXPECT_EQ(first[0], QStringLiteral("A1900-01-012099-12-31"));
    EXPECT_EQ(first[1], QStringLiteral("A2440Leverantörsskulder;A4010Inköp"));
    // Read each entry as type, number, name and active flag: 11ByggetJ is type 1, number 1,
    // Bygget, active. The blanks in the literal are there for the reader and are taken out before
    // comparing.
    EXPECT_EQ(first[2], QStringLiteral("11Bygget J;1GAMMALGammaltN;21Syd J").replace(QStringLiteral(" "), QString()));
    // Supplier 10 has currency row 1 and gets EUR; supplier 12 has none and gets SEK. Missing
    // optional values show as a dash. The bank account ends after 123456, which is 16 characters
    // counted with the hyphen and the blank.
    EXPECT_EQ(first[3], QStringLiteral("10|Första € AB|Storgatan 1|111 22|Växjö|EUR|1|2441|556677-8899|SE556677889901|5050-1055 123456;"
                                       "12|Utan bank AB|Lillgatan 2|222 33|Lund|SEK|2|2440|-|-|-"));
    // Code, unit and selling rate run together: EUR111.50 is EUR, unit 1, rate 11.50, and
    // USD110.25 is USD, unit 1, rate 10.25. SEK is not in Mamut's table but is there all the same,
    // at 1.00.
    EXPECT_EQ(first[4], QStringLiteral("EUR111.50;SEK11.00;USD110.25"));
    EXPECT_EQ(first[5], QStringLiteral("130 dagar30;2Kontant0"));
    // A second run merges: nothing new, nothing doubled.
    importAll();
    EXPECT_EQ(snapshot(), first);
}

// Checks that an import is all or nothing. A successful run marks missing objects inactive and
// adds new ones, so a run that breaks off halfway must undo both, or objects would be switched off
// with nothing put in their place.
TEST_F(MamutConnector, AnImportThatFailsLeavesNothingBehind)
{
    seedRegisters();
    execSql(install.company(), QStringLiteral("INSERT INTO objekt (yearid, typ, nummer, benamning, aktiv) VALUES ('.', 2, 'GAMMAL', 'Gammalt', 'J')"));
    data->Commit();
    // The read breaks off on the second row.
    server.exec(QStringLiteral("ALTER TABLE g_clisys RENAME TO g_clisys_t; CREATE VIEW g_clisys AS SELECT id, nr, "
                               "CASE WHEN nr = 2 THEN json('trasig{') ELSE descr END descr FROM g_clisys_t"));
    // The first row, Syd, can be read before the invalid JSON in the second row raises the error.
    // The checks that follow show that GAMMAL is still active, that Syd was not kept and that the
    // connection to Mamut is closed.
    EXPECT_ANY_THROW(erp->ImportResEnhet());
    EXPECT_EQ(value(QStringLiteral("SELECT aktiv FROM objekt WHERE nummer = 'GAMMAL'")).toString(), QStringLiteral("J"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM objekt")).toInt(), 1);
    EXPECT_FALSE(erp->frmMamutData().Connected());
    // Usable afterwards.
    server.exec(QStringLiteral("DROP VIEW g_clisys; ALTER TABLE g_clisys_t RENAME TO g_clisys"));
    // The same connector runs again on the repaired table. Now GAMMAL turns inactive and Syd is
    // added, which makes two objects.
    erp->ImportResEnhet();
    EXPECT_EQ(value(QStringLiteral("SELECT aktiv FROM objekt WHERE nummer = 'GAMMAL'")).toString(), QStringLiteral("N"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM objekt")).toInt(), 2);
}

TEST_F(MamutConnector, TransfersInvoicesLineByLine)
{
    seedRegisters();
    erp->ImportLev();
    // The supplier register has just been filled, so anything cached before the import is dropped
    // before the transfers look suppliers up.
    data->Cache().ClearCache();
    struct Case {
        const char* name;
        double belopp, moms;
        const char* kredit;
        const char* valuta;
        QStringList rows;   // konto:amount[:objekt1]
        QStringList lines;  // what Mamut got
    } cases[] = {
        {"invoice", 125, 25, "N", "SEK", {"4010:100:7"}, {"2441 -125.00 1", "4010 100.00 1 7/NULL", "2640 25.00 0"}},
        {"credit note", 100, 20, "j", "sek", {"4010:-80"}, {"2441 100.00 1", "4010 -80.00 1", "2640 -20.00 0"}},
        {"credit note of 1 250.00", 1250, 250, "J", "SEK", {"4010:-1000", "2640:-250"}, {"2441 1250.00 1", "4010 -1000.00 1", "2640 -250.00 0", "2640 -250.00 0"}},
        {"VAT rounds to nothing", 10, 0.004, "N", "SEK", {"4010:10"}, {"2441 -10.00 1", "4010 10.00 1"}},
        {"EUR", 100, 0, "N", "EUR", {"4010:100"}, {"2441 -100.00 1 1@11.5000", "4010 100.00 1"}},
        {"currency Mamut lacks", 100, 0, "N", "GBP", {"4010:100"}, {"2441 -100.00 1", "4010 100.00 1"}},
    };
    // Each case needs a number of its own, from 101 upwards, because an invoice that is already
    // booked is not booked again and would then produce no lines.
    int systemNr = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Invoice invoice(++systemNr, c.belopp, c.moms, QString::fromLatin1(c.kredit), QString::fromLatin1(c.valuta));
        for (const QString& r : c.rows) {
            const QStringList parts = r.split(QLatin1Char(':'));
            // parts.value(2) gives an empty string when the case names no object, where an index
            // of 2 would be out of range. The rate 11.5 is sent on each row, but shows up in the
            // EUR case alone. SEK and a currency that Mamut lacks are booked without any currency
            // part.
            invoice.row(parts[0], parts[1].toDouble(), parts.value(2), 11.5);
        }
        server.control.lines.clear();
        const QString transid = save(invoice);
        EXPECT_FALSE(transid.isEmpty());
        EXPECT_EQ(server.control.lines, c.lines);
        // The supplier line is the one with linetype 3. It must carry the invoice text, the OCR
        // number, the supplier's invoice number and the due date. The last arg fills both places
        // in the expected text, so 101 gives F-101 and (101).
        EXPECT_EQ(server.query(QStringLiteral("SELECT descmain || '|' || kid || '|' || invoiceid || '|' || duedate FROM g_mainl WHERE linetype = 3 "
                                              "AND mainid = (SELECT mainid FROM g_main WHERE transid = %1)").arg(transid)),
                  QStringLiteral("Faktura F-%1, 10 Första € AB (%1)|4711|F-%1|2025-04-13 00:00:00").arg(systemNr));
        // Account 7 is the last value of contact 1 in seedRegisters.
        EXPECT_EQ(server.query(QStringLiteral("SELECT fk_bankacc FROM g_mainl WHERE linetype = 3 AND mainid = (SELECT mainid FROM g_main WHERE transid = %1)").arg(transid)),
                  QStringLiteral("7"));

        // Read back: the transaction, its due date, state transferred.
        invoice.head.Edit();
        // The due date is emptied first, so that finding 13 April afterwards proves it was read
        // from Mamut and not left over from the invoice.
        invoice.head.FieldByName(QStringLiteral("DUEDATUM")).Clear();
        invoice.head.Post();
        erp->GetInvoice(invoice.head, invoice.rows);
        EXPECT_EQ(invoice.head.FieldByName(QStringLiteral("DOKNR")).AsString(), transid);
        EXPECT_EQ(invoice.head.FieldByName(QStringLiteral("STATUS")).AsString(), QStringLiteral("psUpdated"));
        EXPECT_EQ(invoice.head.FieldByName(QStringLiteral("DUEDATUM")).AsDateTime().date(), QDate(2025, 4, 13));
    }
}

// A negative amount without the credit flag is stored with linesubtype 3, and reading back has to
// find such a line too. Invoice 8 is never transferred, so GetInvoice must leave its status and
// its empty document number as they were.
TEST_F(MamutConnector, ReadBackFindsCreditLinesForANegativeAmountAndLeavesUnknownInvoicesAlone)
{
    seedRegisters();
    erp->ImportLev();
    Invoice credit(7, -50, 0);
    credit.row(QStringLiteral("4010"), -50);
    const QString transid = save(credit);
    EXPECT_EQ(server.query(QStringLiteral("SELECT linesubtype FROM g_mainl WHERE linetype = 3")), QStringLiteral("3"));
    erp->GetInvoice(credit.head, credit.rows);
    EXPECT_EQ(credit.head.FieldByName(QStringLiteral("DOKNR")).AsString(), transid);

    Invoice unknown(8, 50, 0);
    erp->GetInvoice(unknown.head, unknown.rows);
    EXPECT_EQ(unknown.head.FieldByName(QStringLiteral("STATUS")).AsString(), QStringLiteral("psAttest"));
    EXPECT_TRUE(unknown.head.FieldByName(QStringLiteral("DOKNR")).AsString().isEmpty());
}

// Both calls go through save, which opens and closes the server each time, so the second cannot
// rely on an open session to recognise the invoice. It must return the first transaction id and
// leave a single row in g_main.
TEST_F(MamutConnector, NeverBooksAnInvoiceTwice)
{
    seedRegisters();
    erp->ImportLev();
    Invoice invoice(21, 125, 25);
    invoice.row(QStringLiteral("4010"), 100);
    const QString first = save(invoice);
    // The caller's commit failed after the write: the transfer runs again.
    const QString again = save(invoice);
    EXPECT_EQ(again, first);
    EXPECT_EQ(server.count(QStringLiteral("SELECT COUNT(*) FROM g_main")), 1);
}

// Failures before the booking raise an error and leave g_main empty, while a failure after it must
// not look like one, since the user might then transfer the invoice again. The call without an
// open server reuses the invoice with object P1 and still expects the connection message, so that
// check comes before the rows are examined.
TEST_F(MamutConnector, FailuresOfTheTransfer)
{
    seedRegisters();
    erp->ImportLev();
    // Save refused.
    server.control.failSave = true;
    Invoice refused(31, 100, 0);
    refused.row(QStringLiteral("4010"), 100);
    expectFailure([&] { save(refused); }, QStringLiteral("Kunde inte spara faktura med löpnr 31 till Mamut"));
    server.control.failSave = false;
    // An object number that is no number: nothing booked.
    Invoice letters(32, 100, 0);
    letters.row(QStringLiteral("4010"), 100, QStringLiteral("P1"));
    expectFailure([&] { save(letters); }, QStringLiteral("objekt1 \"P1\" på en konteringsrad är inget heltal"));
    EXPECT_EQ(server.count(QStringLiteral("SELECT COUNT(*) FROM g_main")), 0);
    // Without an opened automation server.
    expectFailure([&] { erp->SaveInvoice(letters.head, letters.rows, nullptr); }, QStringLiteral("Förbindelsen med Mamut är inte öppnad."));

    // The bank account cannot be set: booked all the same, the user is told, the id comes back.
    server.exec(QStringLiteral("CREATE TRIGGER locked BEFORE UPDATE ON g_mainl BEGIN SELECT RAISE(ABORT, 'raden är låst'); END"));
    // The trigger blocks updates of g_mainl but not inserts, so the lines are booked and just the
    // later step of setting the bank account fails.
    Invoice booked(33, 100, 0);
    booked.row(QStringLiteral("4010"), 100);
    const QString transid = save(booked);
    EXPECT_FALSE(transid.isEmpty());
    EXPECT_EQ(server.count(QStringLiteral("SELECT COUNT(*) FROM g_main")), 1);
    // ASSERT stops the test here if no box was shown, before texts[0] is read from an empty list.
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Faktura med löpnr 33 är överförd till Mamut (transaktion %1)").arg(transid)));
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("raden är låst")));
}

TEST_F(MamutConnector, ConnectionFailuresAreReportedAndLeaveTheConnectorUsable)
{
    // Windows login is refused with the way to the SQL login.
    erp->SetWinSec(true);
    expectFailure([&] { erp->ImportKonto(); }, QStringLiteral("Windows-inloggning mot Mamuts SQL Server finns inte"));
    // After the refused login the same connector is switched to the SQL login and must import both
    // accounts, so the failure may not leave a half-open connection or a lasting error behind.
    erp->SetWinSec(false);
    seedRegisters();
    erp->ImportKonto();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM konto")).toInt(), 2);
}

// Needs a server that is unreachable from the start, so it builds its own objects instead of using
// the fixture. The error must name the database, the server and the instance.
TEST(MamutDriver, AServerThatCannotBeReachedIsReported)
{
    Installation install;
    mamutpeer::Server server(1, 1, mamutpeer::Server::Reach::Unreachable);
    auto data = dataModule(install);
    ASSERT_TRUE(data->LoginNAS(QString()));
    // This connector lives on the stack and is not handed to the data module. It is declared after
    // data and is therefore destroyed before the module it refers to. Server and instance are set
    // by hand because no settings were saved.
    TErpMamut erp(*data);
    erp.ServerNamn = QStringLiteral("mamutserver");
    erp.Instans = QStringLiteral("MAMUT");
    expectFailure([&] { erp.ImportKonto(); }, QStringLiteral("Kunde inte ansluta till Mamuts databas Client00010001 på mamutserver\\MAMUT"));
    EXPECT_FALSE(erp.frmMamutData().Connected());
}

TEST(MamutPassword, IsKeptEncodedInTheIniFile)
{
    Installation install;
    // The first text holds characters with a meaning in connection strings and ini files and must
    // come back unchanged. The second matters for the file check: the ini format escapes special
    // characters anyway, while a plain word would be readable there unless it was encoded.
    for (const QString& password : {QStringLiteral("a;b}c=d å"), QStringLiteral("enkelt")}) {
        SaveMamutSqlPassword(password);
        EXPECT_EQ(MamutSqlPassword(), password);
        QFile ini(QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini")));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        EXPECT_FALSE(QString::fromUtf8(ini.readAll()).contains(password));
    }
}
