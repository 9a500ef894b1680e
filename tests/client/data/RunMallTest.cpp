// The coding-template run on a real company database: templates with and without variables,
// credit notes, failing formulas, the standard cost account and the checks of accounts.

#include "PictureTestSupport.h"

#include "KonteraMall.h"

#include <QLocale>

using namespace picturetest;
using norvika::data::TKonteraMall;

namespace {

// Runs RunMall against a company database with five coding templates, one supplier L1 and an
// invoice head held in memory, then compares the coding rows it leaves behind. SetUp stores the
// year, accounts, object and templates and builds the two datasets; a test then calls supplier,
// invoice and RunMall in that order and reads the outcome through codingRows. Both datasets and
// the supplier cache outlive a single run, so a test that runs twice empties the datasets, and
// clears the cache when the supplier's row has changed.
class TemplateRun : public SessionTest {
protected:
    // The invoice being coded, one record at a time. Its MALL field picks the template and its ID
    // names the supplier.
    db::ClientDataSet head;
    // The coding rows that RunMall fills in.
    db::ClientDataSet rows;

    void SetUp() override
    {
        SessionTest::SetUp();
        // The templates write decimals with a comma, as in 1,25, and the amounts pass through the
        // same locale. This is process-wide state, so TearDown has to undo it.
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        exec(QStringLiteral("INSERT INTO bokyear (id, starttid, sluttid) VALUES ('2024', '2024-01-01', '2024-12-31')"));
        for (const char* konto : {"4010", "2640", "6110", "5410"})
            exec(QStringLiteral("INSERT INTO konto (yearid, nummer, benamning) VALUES ('2024', ?, 'Konto')"), {QString::fromLatin1(konto)});
        // The object's yearid is a dot and not 2024, yet an invoice dated in 2024 is expected to
        // find it.
        exec(QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, benamning, aktiv) VALUES (1, 'P1', '.', 'Projekt', 'J')"));
        addTemplate(1, {{"4010", "", "{netto}"}, {"2640", "", "{moms}"}});
        // Covers each kind of placeholder: {proj} stands where an object goes, {frakt} is an
        // amount used by two formulas, and {Kost.Konto} is filled from the supplier without
        // asking.
        addTemplate(2, {{"4010", "{proj}", "{netto}-{frakt}"}, {"{Kost.Konto}", "", "{frakt}*1,25/1,25"}, {"2640", "", "{moms}"}});
        // One row for each way a formula can yield nothing: division by zero, an operator without
        // its right operand, and no formula at all. The {moms} row between them must still be
        // booked.
        addTemplate(3, {{"4010", "", "{total}/0"}, {"2640", "", "{moms}"}, {"6110", "", "{netto}*"}, {"5410", "", ""}});
        // Account 9999 and object P7 are missing from the rows stored above, so both lines are
        // invalid.
        addTemplate(4, {{"9999", "", "{total}"}, {"4010", "P7", "{total}"}});
        addTemplate(5, {{"{Kost.Konto}", "", "{netto}"}, {"2640", "", "{moms}"}});

        // These names and types are what the helpers below write and read. The datasets are
        // created from the field list alone, so no invoice has to be stored in the database.
        head.AddField(QStringLiteral("ID"), db::FieldType::String, 16);
        head.AddField(QStringLiteral("DATUM"), db::FieldType::DateTime);
        head.AddField(QStringLiteral("MALL"), db::FieldType::Integer);
        head.AddField(QStringLiteral("KREDIT"), db::FieldType::String, 1);
        head.AddField(QStringLiteral("BELOPP"), db::FieldType::Float);
        head.AddField(QStringLiteral("MOMS"), db::FieldType::Float);
        head.CreateDataSet();
        for (const char* name : {"KONTO", "OBJEKT1", "OBJEKT2"})
            rows.AddField(QString::fromLatin1(name), db::FieldType::String, 16);
        rows.AddField(QStringLiteral("BELOPP"), db::FieldType::Float);
        rows.CreateDataSet();
    }

    void TearDown() override
    {
        // Without this the Swedish default would leak into later tests of the same process.
        QLocale::setDefault(QLocale::c());
        SessionTest::TearDown();
    }

    struct Row {
        const char* konto;
        const char* objekt1;
        const char* formel;
    };
    // Stores a template with its lines numbered from 1 in list order. Those numbers come back to
    // the user, as in "på rad 2" for the second line.
    void addTemplate(int nummer, const QList<Row>& lines)
    {
        exec(QStringLiteral("INSERT INTO mallar (nummer, benamning) VALUES (?, ?)"), {nummer, QStringLiteral("Mall %1").arg(nummer)});
        int radnummer = 0;
        for (const Row& r : lines)
            exec(QStringLiteral("INSERT INTO mallrader (mall, radnummer, konto, objekt1, formel) VALUES (?, ?, ?, ?, ?)"),
                 {nummer, ++radnummer, QString::fromUtf8(r.konto), QString::fromUtf8(r.objekt1), QString::fromUtf8(r.formel)});
    }

    // Stores supplier L1. The number is fixed, so a test that wants another cost account deletes
    // or updates the row first and then clears the cache.
    void supplier(const QString& kontokost, int mall = 0)
    {
        exec(QStringLiteral("INSERT INTO leverantorer (levnr, namn, kontokost, mall) VALUES ('L1', 'Leverantör', ?, ?)"), {kontokost, mall});
    }

    // Adds the invoice and leaves it as the current record. belopp includes moms, so {netto} is
    // the difference: 1250 with 250 in moms gives 1000. The date lies inside the year stored in
    // SetUp, which the account checks depend on.
    void invoice(int mall, double belopp, double moms, const QString& kredit = QStringLiteral("N"),
                 const QString& levnr = QStringLiteral("L1"))
    {
        head.Append();
        head.FieldByName(QStringLiteral("ID")).SetAsString(levnr);
        head.FieldByName(QStringLiteral("DATUM")).SetAsDateTime(QDateTime(QDate(2024, 5, 2), QTime(9, 0)));
        head.FieldByName(QStringLiteral("MALL")).SetAsInteger(mall);
        head.FieldByName(QStringLiteral("KREDIT")).SetAsString(kredit);
        head.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(belopp);
        head.FieldByName(QStringLiteral("MOMS")).SetAsFloat(moms);
        head.Post();
    }

    // One line for each row as "account object amount". An empty object leaves two spaces, as in
    // "4010  1000", and an amount that was never set shows as "-", which keeps it apart from 0.
    // QString::number ignores the default locale, so expected texts use a decimal point and a
    // plain minus.
    QStringList codingRows()
    {
        QStringList out;
        for (rows.First(); !rows.Eof(); rows.Next())
            out << QStringLiteral("%1 %2 %3")
                       .arg(rows.FieldByName(QStringLiteral("KONTO")).AsString(), rows.FieldByName(QStringLiteral("OBJEKT1")).AsString())
                       .arg(rows.FieldByName(QStringLiteral("BELOPP")).IsNull() ? QStringLiteral("-")
                                                                                 : QString::number(rows.FieldByName(QStringLiteral("BELOPP")).AsFloat()));
        return out;
    }
};

TEST_F(TemplateRun, ATemplateWithoutInputIsAppliedAtOnceAndACreditNoteTurnsTheSigns)
{
    supplier(QStringLiteral("4010"), 1);
    datatest::MessageBoxes boxes;
    invoice(1, 1250, 250);
    data->RunMall(head, rows, true, false);
    EXPECT_EQ(codingRows(), (QStringList{QStringLiteral("4010  1000"), QStringLiteral("2640  250")}));

    // Both datasets start over, so the list below holds the credit note's rows alone.
    rows.EmptyDataSet();
    head.EmptyDataSet();
    // The lower-case j must count as a credit note too. The net is 1250.5 - 250.1 = 1000.4, booked
    // as -1000.4, and the moms turns with it.
    invoice(1, 1250.5, 250.1, QStringLiteral("j"));
    data->RunMall(head, rows, true, false);
    EXPECT_EQ(codingRows(), (QStringList{QStringLiteral("4010  -1000.4"), QStringLiteral("2640  -250.1")}));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
}

TEST_F(TemplateRun, VariablesAreAskedForInTheDialogAndUsedInTheFormulas)
{
    supplier(QStringLiteral("6110"), 2);
    invoice(2, 1000, 200);
    // The last argument tells whether a user can be asked. With false the whole template is
    // dropped, even its {moms} row that needs no input.
    data->RunMall(head, rows, true, false);
    EXPECT_TRUE(codingRows().isEmpty()) << "an import without a user adds nothing when the template needs input";

    int shown = 0;
    // Stands in for the dialog: it fills in the two lists as a user would and returns what
    // Kalkylera returns. The run above left no rows, so the same invoice can be used again.
    data->ShowKonteraMall = [&](TKonteraMall& mall) {
        ++shown;
        EXPECT_TRUE(mall.RaknaEnabled());
        EXPECT_EQ(mall.cdsBelopp.RecordCount(), 1) << "{frakt} is listed once";
        EXPECT_EQ(mall.cdsKonto.RecordCount(), 1);
        mall.cdsBelopp.Edit();
        mall.cdsBelopp.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(50.25);
        mall.cdsBelopp.Post();
        mall.cdsKonto.Edit();
        // Typed in lower case: the lookup still finds P1 and its name, while the coding row keeps
        // the text as typed.
        mall.cdsKonto.FieldByName(QStringLiteral("KONTO")).SetAsString(QStringLiteral("p1"));
        mall.cdsKonto.Post();
        EXPECT_EQ(mall.cdsKonto.FieldByName(QStringLiteral("benamning")).AsString(), QStringLiteral("Projekt"));
        return mall.Kalkylera();
    };
    data->RunMall(head, rows, true, true);
    EXPECT_EQ(shown, 1);
    // The net is 1000 - 200 = 800. Less 50.25 in {frakt} that leaves 749.75, and 50.25*1,25/1,25
    // comes back as 50.25 on the supplier's account 6110.
    EXPECT_EQ(codingRows(), (QStringList{QStringLiteral("4010 p1 749.75"), QStringLiteral("6110  50.25"), QStringLiteral("2640  200")}));
}

TEST_F(TemplateRun, AFormulaThatCannotBeCalculatedIsReportedAndItsRowLeftOut)
{
    supplier(QStringLiteral("4010"), 3);
    datatest::MessageBoxes boxes;
    invoice(3, 1000, 200);
    data->RunMall(head, rows, true, false);
    // Two messages for three rows without a result, because an empty formula is no error. The
    // assertion also guards the indexing below.
    ASSERT_EQ(boxes.texts.size(), 2) << boxes.texts.join(u'|').toStdString();
    for (const QString& text : boxes.texts)
        EXPECT_TRUE(text.startsWith(QStringLiteral("Beräkningen misslyckades!\r\n\r\n"))) << text.toStdString();
    // Messages follow the row order, so the division by zero comes first.
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("noll"))) << boxes.texts[0].toStdString();
    EXPECT_EQ(codingRows(), QStringList{QStringLiteral("2640  200")}) << "the row without a formula books nothing";
}

TEST_F(TemplateRun, BadAccountsAndObjectsStopTheTemplateWithOneMessage)
{
    supplier(QStringLiteral("4010"), 4);
    datatest::MessageBoxes boxes;
    invoice(4, 100, 20);
    data->RunMall(head, rows, true, false);
    ASSERT_EQ(boxes.texts.size(), 1);
    // Both faults are gathered in a single box, and neither row is booked, although account 4010
    // on the second line exists.
    EXPECT_EQ(boxes.texts[0], QStringLiteral("Följande är fel:\r\nFelaktigt konto 9999 på rad 1\r\nFelaktigt Objekt 1 P7 på rad 2\r\n"));
    EXPECT_TRUE(codingRows().isEmpty());
}

TEST_F(TemplateRun, WithoutATemplateTheStandardCostAccountIsBookedWhenValid)
{
    struct Case {
        QString kontokost;
        QStringList rows;
        QString message;
    };
    // A valid account gives a row whose amount is left unset, 0 and a blank account mean that
    // there is none and pass silently, and only an unknown account is reported.
    const Case cases[] = {
        {QStringLiteral("4010"), {QStringLiteral("4010  -")}, {}},
        {QStringLiteral("0"), {}, {}},
        {QString(), {}, {}},
        {QStringLiteral("9999"), {}, QStringLiteral("Felaktigt standardkonto 9999 angivet för leverantören!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kontokost.toStdString());
        exec(QStringLiteral("DELETE FROM leverantorer"));
        // Each case stores L1 anew with another account, so the cached supplier must go or the
        // previous case's account could be used.
        cache->ClearCache();
        rows.EmptyDataSet();
        head.EmptyDataSet();
        supplier(c.kontokost);
        datatest::MessageBoxes boxes;
        invoice(0, 500, 100);
        data->RunMall(head, rows, true, true);
        EXPECT_EQ(codingRows(), c.rows);
        EXPECT_EQ(boxes.texts, c.message.isEmpty() ? QStringList() : QStringList{c.message});
    }
}

TEST_F(TemplateRun, TheSuppliersCostAccountStandsInForItsPlaceholder)
{
    supplier(QStringLiteral("5410"), 5);
    invoice(5, 125, 25);
    data->RunMall(head, rows, true, false);
    // 125 - 25 = 100 goes to 5410, which the template itself never names.
    EXPECT_EQ(codingRows(), (QStringList{QStringLiteral("5410  100"), QStringLiteral("2640  25")}));

    rows.EmptyDataSet();
    head.EmptyDataSet();
    exec(QStringLiteral("UPDATE leverantorer SET kontokost = NULL"));
    // The row was changed behind the cache's back; without this the lookup could still answer with
    // 5410.
    cache->ClearCache();
    invoice(5, 125, 25);
    data->RunMall(head, rows, true, false);
    EXPECT_EQ(codingRows(), QStringList{QStringLiteral("2640  25")}) << "without a cost account that row is left out";
}

TEST_F(TemplateRun, NegativeAmountsReachTheFormulasUnderTheSwedishLocale)
{
    // Swedish writes its minus as U+2212; the formulas must still get numbers they can read.
    ASSERT_EQ(QLocale().toString(-1.5), QStringLiteral("\u2212" "1,5"));
    supplier(QStringLiteral("4010"), 1);
    struct Case {
        const char* what;
        double belopp, moms;
        const char* kredit;
        QStringList expected;
    };
    // The sign turns relative to the amount and is not forced negative: -1250.5 + 250.1 = -1000.4
    // on a credit note is booked as 1000.4.
    const Case cases[] = {
        {"negative invoice", -1250, -250, "N", {QStringLiteral("4010  -1000"), QStringLiteral("2640  -250")}},
        {"negative credit note", -1250.5, -250.1, "J", {QStringLiteral("4010  1000.4"), QStringLiteral("2640  250.1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        datatest::MessageBoxes boxes;
        rows.EmptyDataSet();
        head.EmptyDataSet();
        invoice(1, c.belopp, c.moms, QString::fromLatin1(c.kredit));
        data->RunMall(head, rows, true, false);
        EXPECT_EQ(codingRows(), c.expected);
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    }

    // A negative amount typed into the dialog.
    exec(QStringLiteral("UPDATE leverantorer SET mall = 2"));
    cache->ClearCache();
    rows.EmptyDataSet();
    head.EmptyDataSet();
    invoice(2, 1000, 200);
    // Subtracting a negative amount puts two minus signs together in {netto}-{frakt}: 800 -
    // (-50.25) = 850.25. The supplier's account is 4010 here, so the {frakt} row lands on 4010 as
    // well.
    data->ShowKonteraMall = [](TKonteraMall& mall) {
        mall.cdsBelopp.Edit();
        mall.cdsBelopp.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(-50.25);
        mall.cdsBelopp.Post();
        mall.cdsKonto.Edit();
        mall.cdsKonto.FieldByName(QStringLiteral("KONTO")).SetAsString(QStringLiteral("P1"));
        mall.cdsKonto.Post();
        return mall.Kalkylera();
    };
    datatest::MessageBoxes boxes;
    data->RunMall(head, rows, true, true);
    EXPECT_EQ(codingRows(), (QStringList{QStringLiteral("4010 P1 850.25"), QStringLiteral("4010  -50.25"), QStringLiteral("2640  200")}))
        << boxes.texts.join(u'|').toStdString();
}

TEST_F(TemplateRun, AnUnknownSupplierLendsNoAccountOfTheSupplierFoundBefore)
{
    supplier(QStringLiteral("5410"), 5);
    ASSERT_TRUE(cache->FindLev(QStringLiteral("L1")));
    struct Case {
        const char* what;
        int mall;
        QString levnr;
        QStringList expected;
    };
    // The template comes from the invoice and not from the supplier: template 5 runs for an
    // unknown number, and MALL 0 books nothing although L1 has template 5 and a valid account.
    const Case cases[] = {
        {"unknown supplier, template with the cost account", 5, QStringLiteral("OKAND"), {QStringLiteral("2640  25")}},
        {"blank supplier, template with the cost account", 5, QStringLiteral(" "), {QStringLiteral("2640  25")}},
        {"unknown supplier, no template", 0, QStringLiteral("OKAND"), {}},
        {"blank supplier, no template", 0, QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        datatest::MessageBoxes boxes;
        // Puts the cache back on L1 before each case, so there is an account to leak. A leak would
        // show as an extra row on 5410, with 100 under template 5.
        ASSERT_TRUE(cache->FindLev(QStringLiteral("L1")));
        rows.EmptyDataSet();
        head.EmptyDataSet();
        invoice(c.mall, 125, 25, QStringLiteral("N"), c.levnr);
        data->RunMall(head, rows, true, false);
        EXPECT_EQ(codingRows(), c.expected);
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    }
}

} // namespace
