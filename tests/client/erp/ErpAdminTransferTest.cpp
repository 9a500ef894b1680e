// Approved invoices into Visma Administration and back, through the library stand-in.

#include "../data/DataModuleFixture.h"
#include "AdkPeerSupport.h"

#include "visma/ErpAdmin.h"

#include "db/ClientDataSet.h"

using namespace datatest;
using namespace norvika::erp;
using namespace norvika::erp::visma;
using adkpeer::Company;
using norvika::data::TvbnData;

namespace {

// The card's datasets of one invoice, in memory.
struct Invoice {
    // head holds a single record and rows one record for each coding row. attest stays empty
    // unless a test calls approvedBy.
    db::ClientDataSet head, rows, attest;

    // Builds an invoice that adds up: 1250 in total less 250 VAT leaves 1000, which the two rows
    // of 600 and 400.004 cover once rounded to two decimals.
    Invoice()
    {
        using db::FieldType;
        for (const char* name : {"ID", "LEVFAKTNR", "OCR", "VALUTA", "KREDIT", "PAYBLOCK", "OBJEKT1", "OBJEKT2", "DOKNR", "STATUS", "KREDITDOKNR"})
            head.AddField(QString::fromLatin1(name), FieldType::String, 25);
        head.AddField(QStringLiteral("SYSTEMNR"), FieldType::Integer);
        for (const char* name : {"BELOPP", "MOMS", "VALUTAKURS"})
            head.AddField(QString::fromLatin1(name), FieldType::Float);
        head.AddField(QStringLiteral("DATUM"), FieldType::DateTime);
        head.AddField(QStringLiteral("DUEDATUM"), FieldType::DateTime);
        head.CreateDataSet();
        // The PERIOD fields stay empty except in the accrual test, which fills them on a row
        // before calling SavePeriod.
        for (const char* name : {"KONTO", "INFO", "OBJEKT1", "OBJEKT2", "FROMDOCNO", "FROMDOCROW", "PERIODID", "PERIODTEXT",
                                 "PERIODNAMN", "PERIODKONTO", "PERIODOBJEKT1", "PERIODOBJEKT2", "PERIODVERSERIE"})
            rows.AddField(QString::fromLatin1(name), FieldType::String, 60);
        rows.AddField(QStringLiteral("SYSNR"), FieldType::Integer);
        rows.AddField(QStringLiteral("PERIODANTAL"), FieldType::Integer);
        rows.AddField(QStringLiteral("PERIODDATUM"), FieldType::Date);
        rows.AddField(QStringLiteral("BELOPP"), FieldType::Float);
        rows.AddField(QStringLiteral("VALUTABELOPP"), FieldType::Float);
        rows.CreateDataSet();
        attest.AddField(QStringLiteral("USERID"), FieldType::String, 6);
        attest.AddField(QStringLiteral("TYP"), FieldType::Integer);
        attest.CreateDataSet();

        // Append leaves the head in insert state, so the set calls below fill one and the same
        // record until it is posted.
        head.Append();
        set(QStringLiteral("SYSTEMNR"), 17);
        set(QStringLiteral("ID"), QStringLiteral("LEV1"));
        set(QStringLiteral("LEVFAKTNR"), QStringLiteral("F-1001"));
        set(QStringLiteral("OCR"), QStringLiteral("1234567"));
        set(QStringLiteral("BELOPP"), 1250.0);
        set(QStringLiteral("MOMS"), 250.0);
        set(QStringLiteral("DATUM"), QDateTime(QDate(2024, 5, 2), QTime(0, 0)));
        set(QStringLiteral("DUEDATUM"), QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
        set(QStringLiteral("VALUTA"), QStringLiteral("EUR"));
        set(QStringLiteral("VALUTAKURS"), 11.5);
        set(QStringLiteral("KREDIT"), QStringLiteral("N"));
        set(QStringLiteral("PAYBLOCK"), QStringLiteral("N"));
        set(QStringLiteral("STATUS"), QStringLiteral("psReady"));
        set(QStringLiteral("OBJEKT1"), QStringLiteral("P1"));
        set(QStringLiteral("OBJEKT2"), QStringLiteral("R10"));
        head.Post();
        addRow(QStringLiteral("4010"), 600, QStringLiteral("P1"), QStringLiteral("R10"));
        // The odd amount shows the rounding: the document must get 400.0. The missing second
        // object matters too, because the head takes over an object only when each row has it.
        addRow(QStringLiteral("4010"), 400.004, QStringLiteral("P1"), QString());
    }
    // Opens the record for editing only from browse state, so it also works while the constructor
    // is inserting. The record is left unposted, and the caller has to post it.
    void set(const QString& name, const QVariant& value)
    {
        if (head.State() == db::DataSetState::Browse)
            head.Edit();
        head.FieldByName(name).SetAsVariant(value);
    }
    // For a single change on a finished invoice: it is posted at once, so the connector receives a
    // head in browse state.
    void change(const QString& name, const QVariant& value)
    {
        set(name, value);
        head.Post();
    }
    // Both amount fields get the same figure, so the rows fit an invoice with or without currency
    // handling. The row text becomes 'Rad ' plus the account, which the checks find again in the
    // document.
    void addRow(const QString& konto, double amount, const QString& objekt1, const QString& objekt2)
    {
        rows.Append();
        rows.FieldByName(QStringLiteral("SYSNR")).SetAsInteger(++lastSysNr);
        rows.FieldByName(QStringLiteral("KONTO")).SetAsString(konto);
        rows.FieldByName(QStringLiteral("VALUTABELOPP")).SetAsFloat(amount);
        rows.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(amount);
        rows.FieldByName(QStringLiteral("INFO")).SetAsString(QStringLiteral("Rad ") + konto);
        rows.FieldByName(QStringLiteral("OBJEKT1")).SetAsString(objekt1);
        rows.FieldByName(QStringLiteral("OBJEKT2")).SetAsString(objekt2);
        rows.Post();
    }
    // The initialiser runs before the constructor's body although it stands further down, so the
    // two standard rows get the numbers 1 and 2.
    int lastSysNr = 0;
    // Adds an approval of type 2. SaveInvoice turns it into the document's approval mark and the
    // approver's name, or the bare user id when no such user exists.
    void approvedBy(const QString& user)
    {
        attest.Append();
        attest.FieldByName(QStringLiteral("USERID")).SetAsString(user);
        attest.FieldByName(QStringLiteral("TYP")).SetAsInteger(2);
        attest.Post();
    }
};

class AdminTransfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterErpConnectors();
        data = dataModule(install);
        ASSERT_TRUE(data->LoginNAS(QString()));
        // The supplier's own account, 2441, is what the document's kntlevf must show.
        execSql(install.company(), QStringLiteral("INSERT INTO leverantorer (levnr, namn, konto) VALUES ('LEV1', 'Ett AB', '2441')"));
        // The unit of 100 is what turns an invoice rate of 1.5 into the document's 150.
        execSql(install.company(), QStringLiteral("INSERT INTO valuta (kod, enhet, buy, sell) VALUES ('DKK', 100, 150, 150)"));
        data->Commit();
        company.exec(QStringLiteral("INSERT INTO tSupplier (levnr, namn) VALUES ('LEV1', 'Ett AB'), ('LEV2', 'Två AB')"));
        company.exec(QStringLiteral("INSERT INTO tAccount (aar_id, konto, txt) VALUES ('B', '4010', 'Inköp'), ('B', '5010', 'Lokal')"));
        erp = std::make_unique<TErpAdmin>(*data);
        erp->SetProperty(QStringLiteral("companypath"), company.path);
    }

    // Reads an SQL expression from the invoice heads as text, so amounts appear as '1250.0'.
    // Without a condition it covers all documents, which suits counting or a test that has booked
    // just one.
    QString doc(const QString& column, const QString& where = QStringLiteral("1 = 1")) const
    {
        return company.query(QStringLiteral("SELECT %1 FROM tSupplierInvoiceHead WHERE %2").arg(column, where));
    }

    Installation install;
    Company company;
    // The connector below is built on *data, so it is declared after it and destroyed before it.
    std::unique_ptr<TvbnData> data;
    std::unique_ptr<TErpAdmin> erp;
};

} // namespace

TEST_F(AdminTransfer, BooksTheInvoiceAsASupplierInvoice)
{
    // arrange changes the standard invoice before the transfer, and check gets the document number
    // that SaveInvoice returned.
    struct Case {
        const char* name;
        std::function<void(Invoice&)> arrange;
        std::function<void(const QString& loepnr)> check;
    };
    const Case cases[] = {
        {"an ordinary invoice",
         [](Invoice& i) { i.approvedBy(kAdmin); },
         [&](const QString& nr) {
             // The library keeps dates as figures: 2 May 2024 is 20240502.
             EXPECT_EQ(doc(QStringLiteral("levnr || '|' || fkt_nr || '|' || ocr || '|' || total || '|' || momsbel || '|' || fdatum || '|' || ffdatum"),
                           QStringLiteral("loepnr = ") + nr),
                       QStringLiteral("LEV1|F-1001|1234567|1250.0|250.0|20240502|20240601"));
             // The type is blank because this is no credit note. The currency is blank although
             // the invoice says EUR, since UseValuta is off.
             EXPECT_EQ(doc(QStringLiteral("anm3 || '|' || attest || '|' || fattest || '|' || kntlevf || '|' || fkt_typ || '|' || valutakod"),
                           QStringLiteral("loepnr = ") + nr),
                       QStringLiteral("Vebro Norvika: 101|1|Anna Andersson|2441||"));
             EXPECT_EQ(doc(QStringLiteral("projekt || '|' || resenh"), QStringLiteral("loepnr = ") + nr), QStringLiteral("P1|"))
                 << "the head's project only when every row has one";
             // The document also has rows for the debt and the VAT. Only rows with a blank radtyp
             // are coding rows, and their amounts, texts and objects must follow the invoice in
             // the same order.
             EXPECT_EQ(company.query(QStringLiteral("SELECT GROUP_CONCAT(belopp_i || ':' || txt || ':' || projekt || ':' || resenh, ';') FROM "
                                                    "(SELECT * FROM tSupplierInvoiceRow WHERE parent = (SELECT rid FROM tSupplierInvoiceHead WHERE loepnr = %1) "
                                                    "AND radtyp = '' ORDER BY radnr)").arg(nr)),
                       QStringLiteral("600.0:Rad 4010:P1:R10;400.0:Rad 4010:P1:"));
         }},
        {"a credit note",
         [](Invoice& i) { i.change(QStringLiteral("KREDIT"), QStringLiteral("j")); },
         [&](const QString& nr) {
             // A lower-case 'j' counts as yes. The total stays positive and the type K marks the
             // credit, while the coding rows change sign. With no credited document given, the
             // link fields remain 0.
             EXPECT_EQ(doc(QStringLiteral("fkt_typ || '|' || total || '|' || BETSPAERR || '|' || VAD_ATT_KOPIERA"), QStringLiteral("loepnr = ") + nr),
                       QStringLiteral("K|1250.0|0|0"));
             // The rows become -600 and -400, so the smallest is -600.
             EXPECT_EQ(company.query(QStringLiteral("SELECT MIN(belopp_i) FROM tSupplierInvoiceRow WHERE radtyp = '' AND parent = "
                                                    "(SELECT rid FROM tSupplierInvoiceHead WHERE loepnr = %1)").arg(nr)),
                       QStringLiteral("-600.0"));
         }},
        {"a credit note of another supplier's invoice is not linked",
         [&](Invoice& i) {
             // Number 500 exists but belongs to LEV2. Linking it would credit another supplier's
             // invoice, so the note must be booked without a link.
             company.exec(QStringLiteral("INSERT INTO tSupplierInvoiceHead (loepnr, levnr, fkt_nr) VALUES (500, 'LEV2', 'X')"));
             i.change(QStringLiteral("KREDIT"), QStringLiteral("J"));
             i.change(QStringLiteral("KREDITDOKNR"), QStringLiteral("500"));
         },
         [&](const QString& nr) { EXPECT_EQ(doc(QStringLiteral("VAD_ATT_KOPIERA || FKT_ATT_KREDITERA"), QStringLiteral("loepnr = ") + nr), QStringLiteral("00")); }},
        {"a credit note of the supplier's own invoice is linked",
         [&](Invoice& i) {
             // The supplier is stored in lower case here, so the ownership test must ignore case
             // for the link to be made.
             company.exec(QStringLiteral("INSERT INTO tSupplierInvoiceHead (loepnr, levnr, fkt_nr) VALUES (600, 'lev1', 'Y')"));
             i.change(QStringLiteral("KREDIT"), QStringLiteral("J"));
             i.change(QStringLiteral("KREDITDOKNR"), QStringLiteral("600"));
         },
         [&](const QString& nr) { EXPECT_EQ(doc(QStringLiteral("VAD_ATT_KOPIERA || '/' || FKT_ATT_KREDITERA"), QStringLiteral("loepnr = ") + nr), QStringLiteral("1/600")); }},
        {"a payment block",
         [](Invoice& i) { i.change(QStringLiteral("PAYBLOCK"), QStringLiteral("J")); },
         [&](const QString& nr) { EXPECT_EQ(doc(QStringLiteral("BETSPAERR"), QStringLiteral("loepnr = ") + nr), QStringLiteral("1")); }},
        {"with currencies: code and rate times the unit",
         [&](Invoice& i) {
             erp->UseValuta = true;
             i.change(QStringLiteral("VALUTA"), QStringLiteral("DKK"));
             i.change(QStringLiteral("VALUTAKURS"), 1.5);
         },
         [&](const QString& nr) {
             EXPECT_EQ(doc(QStringLiteral("valutakod || '|' || vkurs"), QStringLiteral("loepnr = ") + nr), QStringLiteral("DKK|150.0"));
             // The connector is shared by the cases, so the flag is switched off again before the
             // next one.
             erp->UseValuta = false;
         }},
        {"the document number 0 counts as none",
         [](Invoice& i) { i.change(QStringLiteral("DOKNR"), QStringLiteral("0")); },
         [&](const QString& nr) { EXPECT_EQ(doc(QStringLiteral("fkt_nr"), QStringLiteral("loepnr = ") + nr), QStringLiteral("F-1001")); }},
    };
    // Incremented before use, so the first case gets 101, the number its check expects in anm3.
    // That case must therefore stay first.
    int systemNr = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Invoice invoice;
        // Each case needs a number of its own. SaveInvoice recognises an earlier booking by the
        // number in anm3 and would return that document instead of booking a new one.
        invoice.change(QStringLiteral("SYSTEMNR"), ++systemNr);
        c.arrange(invoice);
        const QString nr = erp->SaveInvoice(invoice.head, invoice.rows, &invoice.attest);
        // Stops here on an empty number, because the queries below append it to 'loepnr = ' and
        // would be invalid SQL.
        ASSERT_FALSE(nr.isEmpty());
        EXPECT_EQ(doc(QStringLiteral("COUNT(*)"), QStringLiteral("loepnr = ") + nr), QStringLiteral("1"));
        EXPECT_EQ(doc(QStringLiteral("anm3"), QStringLiteral("loepnr = ") + nr), QStringLiteral("Vebro Norvika: %1").arg(systemNr));
        c.check(nr);
    }
}

TEST_F(AdminTransfer, APaymentBlockTheInstallationCannotStoreRefusesTheTransfer)
{
    company.library.control("betspaerr", QStringLiteral("0"));
    Invoice invoice;
    invoice.change(QStringLiteral("PAYBLOCK"), QStringLiteral("J"));
    expectFailure([&] { erp->SaveInvoice(invoice.head, invoice.rows, &invoice.attest); },
                  QStringLiteral("Fakturan är satt till ej utbetalning men installerad version av Visma Administration stöder inte detta!"));
    // The refusal must come before anything is written, or a payable document would remain in the
    // accounting program.
    EXPECT_EQ(doc(QStringLiteral("COUNT(*)")), QStringLiteral("0"));
    // Without the block it goes through.
    invoice.change(QStringLiteral("PAYBLOCK"), QStringLiteral("N"));
    EXPECT_FALSE(erp->SaveInvoice(invoice.head, invoice.rows, &invoice.attest).isEmpty());
}

// An invoice that already has a document number is not booked again. Its document is looked up and
// gets the approval, and the amounts and coding the accounting program holds are left as they are.
TEST_F(AdminTransfer, AnInvoiceWithADocumentOnlyApprovesIt)
{
    // Document 41 differs from the invoice in number and total, AUTO and 99 against F-1001 and
    // 1250, so an overwritten field would show at once.
    company.exec(QStringLiteral("INSERT INTO tSupplierInvoiceHead (loepnr, levnr, fkt_nr, total) VALUES (41, 'LEV1', 'AUTO', 99), "
                                "(42, 'LEV1', 'JOURN', 1), (43, 'LEV1', 'VOID', 1)"));
    company.exec(QStringLiteral("UPDATE tSupplierInvoiceHead SET journ_nr = 7 WHERE loepnr = 42"));
    company.exec(QStringLiteral("UPDATE tSupplierInvoiceHead SET makul = 1 WHERE loepnr = 43"));
    // Rows hang on the head's rid and not on its document number, hence the look-up.
    company.exec(QStringLiteral("INSERT INTO tSupplierInvoiceRow (parent, radnr, konto, belopp_i, radtyp) VALUES "
                                "((SELECT rid FROM tSupplierInvoiceHead WHERE loepnr = 41), 1, '5010', 99, '')"));
    Invoice invoice;
    // No such user exists, so the id itself has to appear as the approver's name.
    invoice.approvedBy(QStringLiteral("NOONE"));
    invoice.change(QStringLiteral("DOKNR"), QStringLiteral("41"));
    EXPECT_EQ(erp->SaveInvoice(invoice.head, invoice.rows, &invoice.attest), QStringLiteral("41"));
    EXPECT_EQ(doc(QStringLiteral("attest || '|' || fattest || '|' || anm3 || '|' || fkt_nr || '|' || total"), QStringLiteral("loepnr = 41")),
              QStringLiteral("1|NOONE|Vebro Norvika: 17|AUTO|99.0")) << "only the approval; an unknown user by id";
    // The account 5010 alone proves that the invoice's two 4010 rows were neither added nor put in
    // its place.
    EXPECT_EQ(company.query(QStringLiteral("SELECT GROUP_CONCAT(konto) FROM tSupplierInvoiceRow")), QStringLiteral("5010"));
    EXPECT_EQ(doc(QStringLiteral("COUNT(*)")), QStringLiteral("3"));

    // Journalised: left alone, its number kept; missing or void: said, never a blank number.
    invoice.change(QStringLiteral("DOKNR"), QStringLiteral("42"));
    // A journalised document can no longer be changed, but the transfer still succeeds and returns
    // the number, so the invoice keeps its link.
    EXPECT_EQ(erp->SaveInvoice(invoice.head, invoice.rows, &invoice.attest), QStringLiteral("42"));
    EXPECT_EQ(doc(QStringLiteral("attest"), QStringLiteral("loepnr = 42")), QStringLiteral("0"));
    invoice.change(QStringLiteral("DOKNR"), QStringLiteral("43"));
    expectFailure([&] { erp->SaveInvoice(invoice.head, invoice.rows, &invoice.attest); },
                  QStringLiteral("Faktura med dokumentnr 43 är makulerad i Visma Administration!"));
    invoice.change(QStringLiteral("DOKNR"), QStringLiteral("44"));
    expectFailure([&] { erp->SaveInvoice(invoice.head, invoice.rows, &invoice.attest); },
                  QStringLiteral("Faktura med dokumentnr 44 finns inte i Visma Administration!"));
    // None of the four transfers may have created a document of its own, not even the one whose
    // number was missing.
    EXPECT_EQ(doc(QStringLiteral("COUNT(*)")), QStringLiteral("3"));
}

// Booking and storing the document number happen in two systems, so either step can fail alone.
// The note in anm3, with the invoice's system number, lets a retry find what an earlier attempt
// booked.
TEST_F(AdminTransfer, NeverBooksAnInvoiceTwice)
{
    // The check after the write fails: the document exists, the invoice got no number.
    Invoice invoice;
    invoice.approvedBy(kAdmin);
    company.library.control("fail", QStringLiteral("AdkFind:2:4711"));
    expectFailure([&] { erp->SaveInvoice(invoice.head, invoice.rows, &invoice.attest); }, QStringLiteral("Fel 4711"));
    // The call failed, yet the document is there. This is the state the retry has to cope with.
    EXPECT_EQ(doc(QStringLiteral("COUNT(*)")), QStringLiteral("1"));
    // The head still has no document number, so this call can find the document only by its note.
    const QString first = erp->SaveInvoice(invoice.head, invoice.rows, &invoice.attest);
    // The caller's commit fails after a successful transfer: the retry finds the document again.
    const QString again = erp->SaveInvoice(invoice.head, invoice.rows, &invoice.attest);
    EXPECT_EQ(first, again);
    EXPECT_EQ(doc(QStringLiteral("COUNT(*)"), QStringLiteral("anm3 = 'Vebro Norvika: 17'")), QStringLiteral("1"));
    // Without a condition this reads all heads, so equality also confirms that the returned number
    // is the only one.
    EXPECT_EQ(doc(QStringLiteral("loepnr")), first);

    // A voided earlier booking does not count: the invoice is booked anew.
    company.exec(QStringLiteral("UPDATE tSupplierInvoiceHead SET makul = 1"));
    const QString fresh = erp->SaveInvoice(invoice.head, invoice.rows, &invoice.attest);
    EXPECT_NE(fresh, first);
    // The voided document keeps its note, so makul = 0 is needed to count just the valid booking.
    EXPECT_EQ(doc(QStringLiteral("COUNT(*)"), QStringLiteral("anm3 = 'Vebro Norvika: 17' AND makul = 0")), QStringLiteral("1"));
}

TEST_F(AdminTransfer, ReadsTheInvoiceBack)
{
    // Both documents share supplier and number. 70 has a lower-case 'f' but the right day, and 71
    // has the exact spelling but is dated a day later, so only a match that ignores case and
    // respects the date finds 70.
    company.exec(QStringLiteral("INSERT INTO tSupplierInvoiceHead (loepnr, levnr, fkt_nr, ocr, total, momsbel, fdatum, ffdatum, fkt_typ) VALUES "
                                "(70, 'LEV1', 'f-1001', '999', 500, 100, 20240502, 20240610, ''), (71, 'LEV1', 'F-1001', '1', 1, 0, 20240503, 0, '')"));
    // The parent is the head's rid, 1 for the first head inserted, which is document 70. Of its
    // three rows only the last is a coding row; S and M carry the debt and the VAT. The object
    // codes have blanks and lower case to be tidied on the way in.
    company.exec(QStringLiteral("INSERT INTO tSupplierInvoiceRow (parent, radnr, konto, belopp_i, belopp_v, txt, projekt, resenh, radtyp) VALUES "
                                "(1, 1, '2440', -500, -500, '', '', '', 'S'), (1, 2, '2641', 100, 100, '', '', '', 'M'),"
                                "(1, 3, '5010', 400, 400, 'Hyra', ' p1 ', 'r10', '')"));
    // status and doknr are what the head must contain after the invoice has been read back.
    struct Case {
        const char* name;
        std::function<void(Invoice&)> arrange;
        QString status, doknr;
    };
    const Case cases[] = {
        {"by supplier, number in any case and the date's day", [](Invoice& i) { i.change(QStringLiteral("STATUS"), QStringLiteral("psAttest")); },
         QStringLiteral("psUpdated"), QStringLiteral("70")},
        {"by document number", [](Invoice& i) { i.change(QStringLiteral("DOKNR"), QStringLiteral("70")); }, QStringLiteral("psUpdated"),
         QStringLiteral("70")},
        {"by document number with a pending approval",
         [&](Invoice& i) {
             i.change(QStringLiteral("DOKNR"), QStringLiteral("70"));
             // The number 17 ties these rows to the invoice in memory. With an approval still
             // pending the status must stay psReady and not become psUpdated. The rows stay in the
             // database, so a case placed after this one would meet them too.
             execSql(install.company(), QStringLiteral("INSERT INTO levfakturor (systemnr, id, status) VALUES (17, 'LEV1', 'psReady')"));
             execSql(install.company(), QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('ANNA', 17, 1002, CURRENT_TIMESTAMP)"));
             data->Commit();
         },
         QStringLiteral("psReady"), QStringLiteral("70")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Invoice invoice;
        // The invoice has a time of day and the document only a date, so the comparison must look
        // at the day alone.
        invoice.set(QStringLiteral("DATUM"), QDateTime(QDate(2024, 5, 2), QTime(15, 30)));
        invoice.head.Post();
        c.arrange(invoice);
        erp->GetInvoice(invoice.head, invoice.rows);
        // Posts the head if GetInvoice left it in edit state, so the checks read the stored
        // record.
        invoice.head.CheckBrowseMode();
        EXPECT_EQ(invoice.head.FieldByName(QStringLiteral("STATUS")).AsString(), c.status);
        EXPECT_EQ(invoice.head.FieldByName(QStringLiteral("DOKNR")).AsString(), c.doknr);
        // The next values differ from the standard invoice, which had 1234567, 1250 and 1 June, so
        // they can only have come from the document.
        EXPECT_EQ(invoice.head.FieldByName(QStringLiteral("OCR")).AsString(), QStringLiteral("999"));
        EXPECT_DOUBLE_EQ(invoice.head.FieldByName(QStringLiteral("BELOPP")).AsFloat(), 500);
        EXPECT_EQ(invoice.head.FieldByName(QStringLiteral("DUEDATUM")).AsDate(), QDate(2024, 6, 10));
        // The invoice's two former rows must be replaced and not added to, and the debt and VAT
        // rows left out. Anything but one row makes the checks below pointless, so the case stops
        // here.
        ASSERT_EQ(invoice.rows.RecordCount(), 1);
        EXPECT_EQ(invoice.rows.FieldByName(QStringLiteral("KONTO")).AsString(), QStringLiteral("5010"));
        EXPECT_EQ(invoice.rows.FieldByName(QStringLiteral("OBJEKT1")).AsString(), QStringLiteral("P1"));
        EXPECT_EQ(invoice.rows.FieldByName(QStringLiteral("OBJEKT2")).AsString(), QStringLiteral("R10"));
        EXPECT_DOUBLE_EQ(invoice.rows.FieldByName(QStringLiteral("BELOPP")).AsFloat(), 400);
    }

    // Nothing found: unchanged.
    Invoice other;
    other.change(QStringLiteral("LEVFAKTNR"), QStringLiteral("OKÄND"));
    erp->GetInvoice(other.head, other.rows);
    EXPECT_EQ(other.head.FieldByName(QStringLiteral("STATUS")).AsString(), QStringLiteral("psReady"));
    // The coding rows must survive a search without a hit, so they may not be cleared before a
    // document has been found.
    EXPECT_EQ(other.rows.RecordCount(), 2);
}

// An accrual is tied to a row of a booked document, so the invoice is transferred first and its
// number put on the head. SavePeriod then works on the current coding row, fills in its texts and
// returns the new adjustment's id.
TEST_F(AdminTransfer, BooksTheAccrualOfACodingRow)
{
    Invoice invoice;
    // The approvals may be left out altogether; the invoice is booked all the same.
    const QString nr = erp->SaveInvoice(invoice.head, invoice.rows, nullptr);
    invoice.change(QStringLiteral("DOKNR"), nr);
    // Added after the transfer, so the document has no such row. This is what the third case
    // needs.
    invoice.addRow(QStringLiteral("5010"), 50, QString(), QString());
    // The expected text lists the columns of the query below in order, and %1 is replaced by the
    // document number in both places. Row numbers count the debt and VAT rows first: coding row 2
    // is document row 4, and coding row 3 would be row 5. In the second case the row already has
    // an id, which is put in upper case and kept in front of the new one, and the account moves to
    // motkonto.
    const struct {
        int recNo;
        QString periodId, expectedId, expected;
    } cases[] = {
        // The second coding row became the document's fourth row (after debt and VAT).
        {2, QString(), QStringLiteral("P1"), QStringLiteral("Hyra 17/%1|1790||6|%1|4|12|20240601|P1|A")},
        {2, QStringLiteral("<old>"), QStringLiteral("<OLD>P2"), QStringLiteral("Hyra 17/%1||1790|3|%1|4|12|20240601|P1|A")},
        // A row the document does not have: its place, after the VAT row.
        {3, QString(), QStringLiteral("P3"), QStringLiteral("Hyra 17/%1|1790||6|%1|5|12|20240601||A")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expectedId.toStdString());
        // Record numbers start at 1, so 2 is the second standard row and 3 the one added above.
        invoice.rows.SetRecNo(c.recNo);
        invoice.rows.Edit();
        // The texts set through this contain {löpnr} and {doknr} in varying case. They stand for
        // the invoice's system number and the document number, so 'Hyra {LÖPNR}/{doknr}' becomes
        // 'Hyra 17/' and the number.
        auto set = [&](const char* name, const QVariant& value) { invoice.rows.FieldByName(QString::fromLatin1(name)).SetAsVariant(value); };
        set("PERIODID", c.periodId);
        set("PERIODTEXT", QStringLiteral("Hyra {LÖPNR}/{doknr}"));
        set("PERIODNAMN", QStringLiteral("{löpnr}"));
        set("PERIODKONTO", QStringLiteral("1790"));
        set("PERIODANTAL", 12);
        set("PERIODDATUM", QDate(2024, 6, 1));
        set("PERIODVERSERIE", QStringLiteral("A"));
        set("PERIODOBJEKT1", c.recNo == 2 ? QStringLiteral("P1") : QString());
        invoice.rows.Post();
        // Accruals are reached through a separate interface, so the test asks the connector for it
        // as a caller that knows only the base type would.
        auto* periods = dynamic_cast<TErpPeriod*>(erp.get());
        ASSERT_NE(periods, nullptr);
        EXPECT_EQ(periods->SavePeriod(invoice.head, invoice.rows), c.expectedId);
        invoice.rows.CheckBrowseMode();
        // The cursor must be back on the row it started from, since the caller goes on working
        // with it.
        EXPECT_EQ(invoice.rows.RecNo(), c.recNo);
        // The finished texts are written back to the coding row as well, not just to the
        // adjustment.
        EXPECT_EQ(invoice.rows.FieldByName(QStringLiteral("PERIODTEXT")).AsString(), QStringLiteral("Hyra 17/") + nr);
        EXPECT_EQ(invoice.rows.FieldByName(QStringLiteral("PERIODNAMN")).AsString(), QStringLiteral("17"));
        // Cuts off the five characters of '<OLD>' so that '<OLD>P2' gives P2, the id under which
        // the adjustment is stored.
        const QString id = c.expectedId.mid(c.expectedId.startsWith(u'<') ? 5 : 0);
        EXPECT_EQ(company.query(QStringLiteral("SELECT txt || '|' || konto || '|' || motkonto || '|' || type || '|' || koppl_dok || '|' || koppl_rad "
                                               "|| '|' || int_month || '|' || start || '|' || projekt || '|' || ver_serie FROM tPERIODIC_ADJUSTMENT WHERE id = '%1'")
                                    .arg(id)),
                  c.expected.arg(nr));
    }
}

TEST_F(AdminTransfer, DeliveryNotesAndArticleAccounts)
{
    // Only FS-1 and FS-2 qualify for LEV1: FS-3 is already invoiced and FS-4 is another
    // supplier's. FS-2 has its supplier in lower case and must still be found.
    company.exec(QStringLiteral("INSERT INTO tDelivery_Note_Head (LOEPNR, LEVNR, FOELJ_NR, FDATUM, FAKTURERAD) VALUES "
                                "(1, 'LEV1', 'FS-1', 20240301, 0), (2, 'lev1', 'FS-2', 20240302, 0), (3, 'LEV1', 'FS-3', 20240303, 1), (4, 'LEV2', 'FS-4', 20240304, 0)"));
    company.exec(QStringLiteral("INSERT INTO tDelivery_Note_Row (parent, RADNR, ARTNR, ANTAL1, KONTO) VALUES (1, 1, 'A1', 5, '4010'), (1, 2, 'A2', 1, ''), (2, 1, 'A1', 2, '')"));
    // These datasets have fewer columns than the library's tables, with no KONTO in the rows for
    // instance, so the reading has to make do with the fields that are defined.
    db::ClientDataSet heads, rows;
    for (const char* name : {"LEVNR", "FOELJ_NR"})
        heads.AddField(QString::fromLatin1(name), db::FieldType::String, 20);
    heads.AddField(QStringLiteral("LOEPNR"), db::FieldType::Integer);
    heads.AddField(QStringLiteral("FDATUM"), db::FieldType::DateTime);
    heads.CreateDataSet();
    rows.AddField(QStringLiteral("ARTNR"), db::FieldType::String, 16);
    rows.AddField(QStringLiteral("ANTAL1"), db::FieldType::Float);
    rows.CreateDataSet();

    // The last version refused. The next one, 2018.41, is accepted, although the message speaks of
    // 2018.6.
    company.library.control("version", QStringLiteral("2018.40"));
    expectFailure([&] { erp->GetWaybills(QStringLiteral("LEV1"), heads, rows); },
                  QStringLiteral("Inkommande följesedklar fungerar bara med version 2018.6 och senare av Visma Administration!"));
    company.library.control("version", QStringLiteral("2018.41"));
    erp->GetWaybills(QStringLiteral("Lev1"), heads, rows);
    QStringList seen;
    for (heads.First(); !heads.Eof(); heads.Next())
        seen << heads.FieldByName(QStringLiteral("FOELJ_NR")).AsString() + QLatin1Char('/') + heads.FieldByName(QStringLiteral("FDATUM")).AsDate().toString(Qt::ISODate);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("FS-1/2024-03-01"), QStringLiteral("FS-2/2024-03-02")})) << "invoiced ones and other suppliers' are left";
    // Two rows of the first note and one of the second. The rows must follow the selected heads.
    EXPECT_EQ(rows.RecordCount(), 3);
    // Emptied so that the check after the next call speaks for LEV3 alone and not for rows left
    // from LEV1.
    heads.EmptyDataSet();
    rows.EmptyDataSet();
    erp->GetWaybills(QStringLiteral("LEV3"), heads, rows);
    EXPECT_TRUE(heads.IsEmpty());

    company.exec(QStringLiteral("INSERT INTO tCodeOfArticleAccount (kontkod, kntinkoep) VALUES ('10', '4010'), ('20', '4020')"));
    // A1 leads by way of code 10 to account 4010. A2 has a code that is not in the register, and
    // A3 below has no article at all.
    company.exec(QStringLiteral("INSERT INTO tArticle (artnr, kontkod) VALUES ('A1', '10'), ('A2', '99')"));
    db::ClientDataSet items;
    items.AddField(QStringLiteral("artnr"), db::FieldType::String, 16);
    items.AddField(QStringLiteral("konto"), db::FieldType::String, 6);
    items.CreateDataSet();
    for (const char* artnr : {"A1", "A2", "A3"}) {
        items.Append();
        items.FieldByName(QStringLiteral("artnr")).SetAsString(QString::fromLatin1(artnr));
        // A preset account shows the difference between a row that was left alone and one that was
        // blanked.
        items.FieldByName(QStringLiteral("konto")).SetAsString(QStringLiteral("9999"));
        items.Post();
    }
    // Starts at the end so that the check on the record number means something: GetArticleAccounts
    // must leave the cursor on the first row.
    items.Last();
    erp->GetArticleAccounts(items);
    EXPECT_EQ(items.RecNo(), 1);
    QStringList accounts;
    for (items.First(); !items.Eof(); items.Next())
        accounts << items.FieldByName(QStringLiteral("konto")).AsString();
    EXPECT_EQ(accounts, (QStringList{QStringLiteral("4010"), QStringLiteral("9999"), QStringLiteral("9999")}));
}
