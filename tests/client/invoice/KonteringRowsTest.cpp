// Coding rows on the seeded company: amounts and rates, the difference and the footer, the
// balance key, credit notes, the automatic first row, the row checks and signed rows.

#include "KonteringTestSupport.h"
#include "ViewLogic.h"

using namespace konteringtest;

namespace {

// Codes the rows in k->cdsLevTransar against the head and follows three figures on each: BELOPP in
// the invoice's currency, and DEBET or KREDIT in SEK at the head's rate. Whichever figure is
// entered, the others are derived, and the core keeps the difference between the coded rows and
// the head's net amount up to date as rows are posted, edited and deleted. The head therefore has
// to be filled in before its rows. The rows helper turns the grid into comparable text and walks
// the dataset to do so, which moves the cursor.
class KonteringRows : public KonteringTest {
protected:
    QStringList rows(const char* a = "BELOPP", const char* b = "DEBET", const char* c = "KREDIT")
    {
        QStringList out;
        // Null prints as "-" and a stored zero as "0.00", so the tests can tell an emptied side
        // from one that holds 0.
        const auto text = [](const db::Field& f) { return f.IsNull() ? QStringLiteral("-") : QString::number(f.AsFloat(), 'f', 2); };
        for (k->cdsLevTransar.First(); !k->cdsLevTransar.Eof(); k->cdsLevTransar.Next())
            out << QStringLiteral("%1 %2 %3 %4")
                       .arg(F(k->cdsLevTransar, "KONTO").AsString(), text(F(k->cdsLevTransar, a)), text(F(k->cdsLevTransar, b)),
                            text(F(k->cdsLevTransar, c)));
        return out;
    }
};

// BELOPP times the rate gives the SEK side, and a SEK side divided by the rate gives BELOPP, both
// rounded to two decimals: 100 at 10.123456 is 1012.35, and 1000 back is 98.78. The sign picks the
// side: a negative amount is a positive credit, and a credit of 30 at 11.5 is -2.61. Zero leaves
// both sides empty.
TEST_F(KonteringRows, AmountsFollowEachOtherAtTheRowsRate)
{
    struct Case {
        double kurs;
        const char* field;
        double value;
        const char* row;   // BELOPP DEBET KREDIT
    };
    const Case cases[] = {
        {10.123456, "BELOPP", 100, "4010 100.00 1012.35 -"},
        {10.123456, "DEBET", 1000, "4010 98.78 1000.00 -"},
        {1.0, "BELOPP", -50, "4010 -50.00 - 50.00"},
        {11.5, "KREDIT", 30, "4010 -2.61 - 30.00"},
        {1.0, "BELOPP", 0, "4010 0.00 - -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        k->Open(-1);
        newInvoice(QStringLiteral("L200"), 1000);
        // The rate is set on the head before the row is added, since the row is reckoned at the
        // head's rate.
        ASSERT_TRUE(assign(k->cdsLevFaktura, "VALUTAKURS", c.kurs));
        addRow(QStringLiteral("4010"), c.value, c.field);
        EXPECT_EQ(rows(), QStringList{QString::fromLatin1(c.row)});
    }
}

// The grid hands every cell Tab passes to its field, blank or not: a blank on the other side of a
// row's amount leaves the row as it is (a blank "Kredit" once made a debit row of 700 count 0).
TEST_F(KonteringRows, ABlankOtherSidePassedByTabLeavesTheRowAsItIs)
{
    struct Case {
        const char* field;   // the row starts with this side
        double value;
        const char* passed;  // the cell Tab passes, and what it hands over
        QVariant handed;
        const char* row;     // BELOPP DEBET KREDIT
    };
    const Case cases[] = {
        {"DEBET", 700, "KREDIT", QVariant(), "4010 700.00 700.00 -"},
        {"DEBET", 700, "KREDIT", 0.0, "4010 700.00 700.00 0.00"},
        {"KREDIT", 300, "DEBET", QVariant(), "4010 -300.00 - 300.00"},
        {"DEBET", 700, "KREDIT", 200.0, "4010 -200.00 - 200.00"},   // a credit typed there turns the row
        {"DEBET", 700, "DEBET", QVariant(), "4010 0.00 - -"},        // the row's own side emptied
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        k->Open(-1);
        newInvoice(QStringLiteral("L200"), 1000);
        addRow(QStringLiteral("4010"), c.value, c.field);
        k->cdsLevTransar.Edit();
        // The value goes directly to the field, blank or not, as the grid does. A null or 0 on the
        // opposite side must not recalculate the row, a real amount there must, and blanking the
        // side that carries the amount sets BELOPP to 0.
        F(k->cdsLevTransar, c.passed).SetValue(c.handed);
        k->cdsLevTransar.Post();
        EXPECT_EQ(rows(), QStringList{QString::fromLatin1(c.row)});
    }
}

TEST_F(KonteringRows, ARateChangeReRatesEveryRowAndRateZeroCountsAsOne)
{
    newInvoice(QStringLiteral("L200"), 1000);
    addRow(QStringLiteral("4010"), 100.0);
    addRow(QStringLiteral("5410"), -20.0);
    // A new rate keeps BELOPP and reckons the SEK side again: 100 becomes 1150 in debit, and -20
    // becomes 230 in credit.
    ASSERT_TRUE(assign(k->cdsLevFaktura, "VALUTAKURS", 11.5));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("4010 100.00 1150.00 -"), QStringLiteral("5410 -20.00 - 230.00")}));
    ASSERT_TRUE(assign(k->cdsLevFaktura, "VALUTAKURS", 0.0));
    addRow(QStringLiteral("6110"), 10.0);
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("4010 100.00 100.00 -"), QStringLiteral("5410 -20.00 - 20.00"),
                                   QStringLiteral("6110 10.00 10.00 -")}));
    // The row was added while the head's rate was 0. It stores 1 and not 0, so dividing by the
    // row's rate stays possible.
    EXPECT_DOUBLE_EQ(F(k->cdsLevTransar, "EXCHANGERATE").AsFloat(), 1.0);
}

// The difference is the coded amount minus the net amount. For 1250 with 250 VAT it starts at
// -1000, goes to -400 after a row of 600 and to +100 after one of 500, and reaches 0 when the
// second row is cut to 400. A credit note runs through the same figures with the signs turned.
TEST_F(KonteringRows, TheDifferenceAndTheFooterFollowEveryChange)
{
    struct Case {
        bool kredit;
        double net;   // the row that balances
    };
    for (const Case c : {Case{false, 1000}, Case{true, -1000}}) {
        SCOPED_TRACE(c.kredit ? "credit note" : "invoice");
        k->Open(-1);
        newInvoice(QStringLiteral("L200"), 1250, 250);
        if (c.kredit) {
            // The switch comes before any row is entered, because it would turn the sign of rows
            // already there.
            ASSERT_TRUE(k->KreditClick(true));
        }
        EXPECT_DOUBLE_EQ(k->DiffBelopp, -c.net);
        addRow(QStringLiteral("4010"), c.net * 0.6);
        EXPECT_DOUBLE_EQ(k->DiffBelopp, -c.net * 0.4);
        addRow(QStringLiteral("5410"), c.net * 0.5);
        EXPECT_DOUBLE_EQ(k->DiffValuta, c.net * 0.1);
        norvika::invoice::TFooter footer = k->Footer();
        EXPECT_DOUBLE_EQ(footer.Belopp, c.net * 0.1);
        EXPECT_TRUE(footer.BeloppRed);
        // Editing the second row down to what balances.
        k->cdsLevTransar.Last();
        k->cdsLevTransar.Edit();
        // An edit may only add the change from 500 to 400 to the difference. Counting the new
        // amount on top of the old one would leave 500 too much.
        F(k->cdsLevTransar, "BELOPP").SetAsFloat(c.net * 0.4);
        k->cdsLevTransar.Post();
        EXPECT_DOUBLE_EQ(k->DiffBelopp, 0.0);
        EXPECT_DOUBLE_EQ(k->DiffValuta, 0.0);
        footer = k->Footer();
        EXPECT_FALSE(footer.BeloppRed || footer.DebetRed || footer.KreditRed);
        // Incremental and full reckoning agree; a deleted row leaves its amount to code again.
        k->BeraknaDiff();
        EXPECT_DOUBLE_EQ(k->DiffBelopp, 0.0);
        k->cdsLevTransar.First();
        // Deleting the row of 600 takes its amount out of the running difference at once. The full
        // reckoning afterwards must give the same -600, otherwise the figure would jump at the
        // next load.
        k->cdsLevTransar.Delete();
        EXPECT_DOUBLE_EQ(k->DiffBelopp, -c.net * 0.6);
        k->BeraknaDiff();
        EXPECT_DOUBLE_EQ(k->DiffBelopp, -c.net * 0.6);
        footer = k->Footer();
        // The footer shows the difference by sign: a negative one under Kredit with its minus, a
        // positive one under Debet. What is left uncoded on an invoice is thus -600 in Kredit, and
        // on a credit note 600 in Debet.
        EXPECT_DOUBLE_EQ(c.kredit ? footer.Debet : footer.Kredit, c.kredit ? 600.0 : -600.0);
    }
}

TEST_F(KonteringRows, SwitchingToACreditNoteTurnsTheRows)
{
    newInvoice(QStringLiteral("L200"), 125);
    addRow(QStringLiteral("4010"), 100.0);
    addRow(QStringLiteral("5410"), -50.0);
    // The switch negates BELOPP on the existing rows and moves the SEK amount to the other side.
    // The row that was already negative becomes a debit, so the sign is turned and not forced to
    // minus.
    ASSERT_TRUE(k->KreditClick(true));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("4010 -100.00 - 100.00"), QStringLiteral("5410 50.00 50.00 -")}));
}

TEST_F(KonteringRows, TheBalanceKeyFillsWhatIsLeft)
{
    newInvoice(QStringLiteral("L200"), 1250, 250);
    addRow(QStringLiteral("4010"), 600.0);
    k->cdsLevTransar.Append();
    F(k->cdsLevTransar, "KONTO").SetAsString(QStringLiteral("5410"));
    // The row is still being inserted and has only an account. The key takes 1000 net minus the
    // 600 already coded and puts 400 in debit.
    k->BalanceRow();
    EXPECT_DOUBLE_EQ(F(k->cdsLevTransar, "DEBET").AsFloat(), 400.0);
    k->cdsLevTransar.Post();
    EXPECT_DOUBLE_EQ(k->DiffBelopp, 0.0);
    // On a row already coded the key puts what balances the invoice, not more.
    k->cdsLevTransar.Edit();
    F(k->cdsLevTransar, "BELOPP").SetAsFloat(100.0);
    // The row's own 100 must not count as coded. With 600 and 100 in place 300 is missing, but the
    // row has to end at 400; filling in the bare difference would give 300.
    k->BalanceRow();
    EXPECT_DOUBLE_EQ(F(k->cdsLevTransar, "DEBET").AsFloat(), 400.0);
    k->cdsLevTransar.Post();
    EXPECT_DOUBLE_EQ(k->DiffValuta, 0.0);
}

// The keypad plus reckons what is left in the invoice's currency and lets the SEK amount be what
// is left of the head's SEK amount: both differences are exactly 0, whatever the rate.
TEST_F(KonteringRows, TheBalanceKeyLeavesNothingInEitherCurrency)
{
    struct Case {
        const char* valuta;
        double kurs;
        double belopp;
        double moms;
        double forsta;   // the row typed before the key
        bool kredit;
    };
    const Case cases[] = {
        {"EUR", 11.4832, 1234.57, 246.91, 333.33, false},
        {"JPY", 0.0713, 15431.25, 3086.25, 0, false},
        {"JPY", 0.0713, 15431.25, 3086.25, 1000.01, false},
        {"USD", 10.1, 999.99, 199.99, 333.33, false},
        {"GBP", 13.2, 777.77, 155.55, 100.01, false},
        {"SEK", 1.0, 1000.01, 200.00, 266.67, false},
        {"EUR", 11.4832, 1234.57, 246.91, -333.33, true},
        {"JPY", 0.0713, 0.07, 0.0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(c.valuta)).arg(c.kurs).arg(c.belopp).toStdString());
        k->Open(-1);
        newInvoice(QStringLiteral("L200"), c.belopp, c.moms);
        ASSERT_TRUE(assign(k->cdsLevFaktura, "VALUTAKURS", c.kurs));
        if (c.kredit) {
            ASSERT_TRUE(k->KreditClick(true));
        }
        // A zero here means that no row is typed first, so the key has to place the whole net
        // amount on the only row.
        if (c.forsta != 0)
            addRow(QStringLiteral("4010"), c.forsta);
        k->cdsLevTransar.Append();
        F(k->cdsLevTransar, "KONTO").SetAsString(QStringLiteral("5410"));
        k->BalanceRow();
        const double netto = (c.belopp - c.moms) * (c.kredit ? -1 : 1);
        EXPECT_NEAR(F(k->cdsLevTransar, "BELOPP").AsFloat(), netto - c.forsta, 0.001);
        // The SEK amount differs from the row's amount at the rate by the rounding of the rows only.
        const double sek = F(k->cdsLevTransar, "DEBET").AsFloat() - F(k->cdsLevTransar, "KREDIT").AsFloat();
        EXPECT_NEAR(sek, F(k->cdsLevTransar, "BELOPP").AsFloat() * c.kurs, 0.011);
        k->cdsLevTransar.Post();
        // Compared exactly and not with a tolerance: a leftover fraction in either currency would
        // count as a difference and could colour the footer red.
        EXPECT_EQ(k->DiffBelopp, 0.0);
        EXPECT_EQ(k->DiffValuta, 0.0);
        EXPECT_EQ(norvika::invoice::StatusDiff(*k), 0.0);
        const norvika::invoice::TFooter footer = k->Footer();
        EXPECT_FALSE(footer.BeloppRed || footer.DebetRed || footer.KreditRed) << footer.Belopp << " " << footer.Debet << " " << footer.Kredit;
        // Reckoned again from scratch, as a load does.
        k->BeraknaDiff();
        EXPECT_EQ(k->DiffBelopp, 0.0);
        EXPECT_EQ(k->DiffValuta, 0.0);
        k->cdsLevFaktura.Cancel();
    }
}

TEST_F(KonteringRows, EnteringTheEmptyGridCodesByTemplateOrStandardAccount)
{
    // L200 has no template, so its standard account 5410 takes the whole net amount of 1000. L100
    // is coded by its template, which places 600 and leaves 400 open; the remainder is not filled
    // in automatically.
    newInvoice(QStringLiteral("L200"), 1250, 250);
    k->GridEnter();
    EXPECT_EQ(rows(), QStringList{QStringLiteral("5410 1000.00 1000.00 -")});
    EXPECT_EQ(F(k->cdsLevTransar, "INFO").AsString(), QStringLiteral("Förbrukningsinventarier"));
    EXPECT_DOUBLE_EQ(k->DiffBelopp, 0.0);

    k->Open(-1);
    newInvoice(QStringLiteral("L100"), 1250, 250);
    k->GridEnter();
    EXPECT_EQ(rows(), QStringList{QStringLiteral("6110 600.00 600.00 -")});
    EXPECT_DOUBLE_EQ(k->DiffBelopp, -400.0);

    // Nothing to code by: an empty row waits for input.
    k->Open(-1);
    newInvoice(QStringLiteral("L300"), 100);
    k->GridEnter();
    // The row is begun but not posted, so leaving it untouched adds nothing to the coding, and no
    // message is shown.
    EXPECT_EQ(k->cdsLevTransar.State(), db::DataSetState::Insert);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
}

// Accounts and objects are treated differently. An unknown account is reported but stays in the
// field, while an unknown or inactive object is refused.
TEST_F(KonteringRows, RowChecksReportAccountsAndRefuseObjects)
{
    newInvoice(QStringLiteral("L200"), 100);
    k->cdsLevTransar.Append();
    F(k->cdsLevTransar, "KONTO").SetAsString(QStringLiteral("9999"));
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Felaktigt konto angivet!")});
    EXPECT_EQ(F(k->cdsLevTransar, "KONTO").AsString(), QStringLiteral("9999")) << "an unknown account stays";
    // Correcting the account on the same open row also fetches its name into INFO.
    F(k->cdsLevTransar, "KONTO").SetAsString(QStringLiteral("4010"));
    EXPECT_EQ(F(k->cdsLevTransar, "INFO").AsString(), QStringLiteral("Inköp varor"));
    boxes.texts.clear();
    EXPECT_FALSE(assign(k->cdsLevTransar, "OBJEKT1", QStringLiteral("P999")));
    EXPECT_FALSE(assign(k->cdsLevTransar, "OBJEKT2", QStringLiteral("R20")));
    EXPECT_EQ(boxes.texts, (QStringList{QStringLiteral("Felaktigt Projekt angivet"), QStringLiteral("Felaktigt Resenhet angivet")}));
    EXPECT_TRUE(assign(k->cdsLevTransar, "OBJEKT2", QStringLiteral("R10")));
    EXPECT_EQ(F(k->cdsData, "ATTEST1").AsString(), QStringLiteral("CARL;")) << "the object's approvers join the list";
    F(k->cdsLevTransar, "BELOPP").SetAsFloat(80);
    k->cdsLevTransar.Post();
    // Posting ties the row to its head through the head's system number, which is still temporary
    // here. The row gets a negative temporary number of its own as well.
    EXPECT_EQ(F(k->cdsLevTransar, "FAKTURASYSTEM").AsInteger(), F(k->cdsLevFaktura, "SYSTEMNR").AsInteger());
    EXPECT_LT(F(k->cdsLevTransar, "SYSNR").AsInteger(), 0);
}

TEST_F(KonteringRows, OnlyUnsignedAndOwnRowsMayBeEdited)
{
    newInvoice(QStringLiteral("L200"), 100);
    addRow(QStringLiteral("4010"), 50.0);
    addRow(QStringLiteral("5410"), 30.0);
    addRow(QStringLiteral("6110"), 20.0);
    // The signers lie in row order: nobody, the signed-in user in lower case, and someone else.
    // KanRedigeraRad takes the row's index from 0, so its arguments match this array.
    const char* signers[] = {"", "anna", "BO"};
    int row = 0;
    for (k->cdsLevTransar.First(); !k->cdsLevTransar.Eof(); k->cdsLevTransar.Next()) {
        k->cdsLevTransar.Edit();
        F(k->cdsLevTransar, "USERID").SetAsString(QString::fromLatin1(signers[row++]));
        k->cdsLevTransar.Post();
    }
    EXPECT_TRUE(k->KanRedigeraRad(0));
    EXPECT_TRUE(k->KanRedigeraRad(1)) << "signed by the signed-in user in another case";
    EXPECT_FALSE(k->KanRedigeraRad(2));
}

TEST_F(KonteringRows, TheRowsAccountBecomesTheSuppliersStandardAccountAfterAQuestion)
{
    newInvoice(QStringLiteral("L200"), 100);
    addRow(QStringLiteral("4010"), 80.0);
    // The key works on the current row, which is the one just added with account 4010.
    ASSERT_TRUE(k->StandardKontoEnabled());
    EXPECT_TRUE(k->StandardKonto());
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Ersätt tidigare angivna kontot 5410 med 4010")});
    // The supplier's row is changed at once, although the invoice itself has not been saved. A
    // second call finds 4010 already in place and returns false.
    EXPECT_EQ(value(QStringLiteral("SELECT kontokost FROM leverantorer WHERE levnr = 'L200'")).toString(), QStringLiteral("4010"));
    EXPECT_FALSE(k->StandardKonto()) << "already the standard account";
    actAs(*data, QStringLiteral("CARL"));
    EXPECT_FALSE(k->StandardKontoEnabled()) << "only coders set it";
}

} // namespace
