// The cost-object and account registers over the seeded company: the year list, the active
// filter, the invoices of an object and of an account, the objects of the user's own approvals,
// the approver row made on the first edit, the favourite accounts and the refresh from the
// accounting system.

#include "TestCompany.h"

#include "ObjektRegister.h"

#include "vbFunc.h"

#include <gtest/gtest.h>

using namespace companytest;
using norvika::registers::TObjektRegister;

namespace {

// Reads in dataset order, so comparing the resulting list also checks the sorting. The walk leaves
// the cursor past the last row, so a caller must move it with First or Locate before reading
// fields of a current row.
QStringList column(db::ClientDataSet& ds, const QString& field)
{
    QStringList out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out << ds.FieldByName(field).AsString().trimmed();
    return out;
}

// Returns a set because these tests care which invoices are found, not their order. A number that
// occurs twice collapses into one entry.
QSet<int> numbers(db::ClientDataSet& ds)
{
    QSet<int> out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out.insert(ds.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger());
    return out;
}

class ObjektRegister : public CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        // P300 is inserted by one test and the typ 101 row for P200 is created by another. Both
        // are removed up front so that the lists start at P100 and P200, and P200 starts without
        // approvers.
        exec(QStringLiteral("DELETE FROM objekt WHERE nummer = 'P300' OR (typ = 101 AND nummer = 'P200')"));
    }

    // An invoice of L100 dated on datum with its head on object1 and one coding row.
    int addInvoice(const QDate& datum, const QString& status = QStringLiteral("psReceived"), const QString& headObjekt = QString(),
                   const QString& rowObjekt = QString(), const QString& konto = QStringLiteral("4010"))
    {
        // The first invoice in a test gets 2001, and its coding row gets 20010. Ten times the
        // invoice number stays unique because each invoice has a single row here.
        const int nr = ++m_nr;
        // An empty headObjekt is bound as NULL, not as an empty text. The time is 10:00, so an
        // invoice on 31 December lies after that day's midnight and is lost if a year's upper
        // bound is compared as a bare date.
        exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, belopp, vbelopp, status, authorised, objekt1)"
                            " VALUES (?, 'L100', ?, 100, 100, ?, 0, ?)"),
             {nr, QDateTime(datum, QTime(10, 0)), status, headObjekt.isEmpty() ? QVariant() : QVariant(headObjekt)});
        exec(QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, objekt1, belopp, debet) VALUES (?, ?, ?, ?, 100, 100)"),
             {nr * 10, nr, konto, rowObjekt.isEmpty() ? QVariant() : QVariant(rowObjekt)});
        data->Commit();
        return nr;
    }

    // googletest builds a new fixture object for each test, so the numbering restarts here every
    // time.
    int m_nr = 2000;
};

// With no invoices added, all the years are offered, newest first. Once invoices exist only their
// years remain, so next year drops out of the second list.
TEST_F(ObjektRegister, YearListHoldsYearsWithInvoicesElseAll)
{
    const int year = QDate::currentDate().year();
    TObjektRegister reg(*data, 1);
    reg.LasAr();
    EXPECT_EQ(column(reg.cdsYear, QStringLiteral("ID")),
              (QStringList{QString::number(year + 1), QString::number(year), QString::number(year - 1)}));
    EXPECT_EQ(reg.ValtAr(), QString::number(year + 1));
    // column() has run the cursor to the end, so it must go back to the newest year before PERIOD
    // is read.
    reg.cdsYear.First();
    EXPECT_EQ(reg.cdsYear.FieldByName(QStringLiteral("PERIOD")).AsString(),
              QStringLiteral("%1-01-01 - %1-12-31").arg(year + 1));

    addInvoice(QDate(year - 1, 12, 31));   // late on the year's last day still counts
    addInvoice(QDate(year, 3, 1));
    // Chosen before the reload and deliberately not the newest year, so the check below can tell a
    // kept choice from the default of the first year in the list.
    reg.ValjAr(QString::number(year - 1));
    reg.LasAr();
    EXPECT_EQ(column(reg.cdsYear, QStringLiteral("ID")), (QStringList{QString::number(year), QString::number(year - 1)}));
    EXPECT_EQ(reg.ValtAr(), QString::number(year - 1));   // the chosen year stays
    reg.ValjAr(QStringLiteral("1999"));
    EXPECT_EQ(reg.ValtAr(), QString::number(year - 1));   // not listed: not chosen
}

TEST_F(ObjektRegister, OnlyActiveHidesInactiveObjectsOfDimensionOne)
{
    exec(QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, benamning, aktiv) VALUES (1, 'P300', '.', 'Vilande', 'N')"));
    data->Commit();
    TObjektRegister reg(*data, 1);
    reg.LasAr();
    reg.EndastAktiva = true;
    reg.LasLista();
    EXPECT_EQ(column(reg.cdsObjektLista, QStringLiteral("NUMMER")), (QStringList{QStringLiteral("P100"), QStringLiteral("P200")}));
    // Changing the flag is followed by Filtrera alone, without another LasLista, and P300 must
    // still turn up.
    reg.EndastAktiva = false;
    reg.Filtrera();
    EXPECT_EQ(column(reg.cdsObjektLista, QStringLiteral("NUMMER")),
              (QStringList{QStringLiteral("P100"), QStringLiteral("P200"), QStringLiteral("P300")}));
    // Asserted rather than expected, since the field checks below would otherwise read whatever
    // row is current.
    ASSERT_TRUE(reg.cdsObjektLista.Locate(QStringLiteral("NUMMER"), QStringLiteral("P100")));
    EXPECT_EQ(reg.cdsObjektLista.FieldByName(QStringLiteral("ATTEST1")).AsString(), QStringLiteral("ANNA;"));
    EXPECT_EQ(reg.cdsObjektLista.FieldByName(QStringLiteral("NAMN")).AsString(), QStringLiteral("P100 Projekt Norr"));
}

// The four invoices separate the ways of matching: P100 only on the head, P100 only on the coding
// row, a voided one, and one on another object and account. An account is matched through the
// coding row's konto.
TEST_F(ObjektRegister, AccountInvoicesNeverIncludeVoidedOnesObjectInvoicesDo)
{
    const QDate today = QDate::currentDate();
    const int head = addInvoice(today, QStringLiteral("psReceived"), QStringLiteral("P100"));
    const int row = addInvoice(today, QStringLiteral("psGodkand"), QString(), QStringLiteral("P100"));
    const int voided = addInvoice(today, QStringLiteral("psMakulerad"), QString(), QStringLiteral("P100"));
    const int other = addInvoice(today, QStringLiteral("psReceived"), QString(), QStringLiteral("P200"), QStringLiteral("6110"));

    TObjektRegister objekt(*data, 1);
    objekt.VisaFakturor(QStringLiteral("P100"));
    EXPECT_EQ(numbers(objekt.cdsFakturor), (QSet<int>{head, row, voided}));
    // The invoice selection's state condition still applies.
    objekt.Urval = [] {
        norvika::lists::TUrvalFraga urval;
        // The fragment starts with AND and ends with ORDER BY, so it only fits at the very end of
        // a WHERE clause, in a query that calls the invoice table lf.
        urval.Villkor = QStringLiteral(" AND lf.status <> :Status ORDER BY lf.systemnr DESC");
        urval.Parametrar.append({QStringLiteral("Status"), QStringLiteral("psMakulerad")});
        return urval;
    };
    objekt.VisaFakturor(QStringLiteral("P100"));
    EXPECT_EQ(numbers(objekt.cdsFakturor), (QSet<int>{head, row}));

    // No Urval is set on this register, so leaving out the voided invoice is its own rule and does
    // not depend on the invoice selection.
    TObjektRegister konto(*data, 0);
    konto.VisaFakturor(QStringLiteral("4010"));
    EXPECT_EQ(numbers(konto.cdsFakturor), (QSet<int>{head, row}));
    konto.VisaFakturor(QStringLiteral("6110"));
    EXPECT_EQ(numbers(konto.cdsFakturor), (QSet<int>{other}));
}

// Ownership follows the attest rows. BO has approved only the first invoice, so the second must
// stay out although its head is also on P100, and its P200 must not be listed.
TEST_F(ObjektRegister, OwnApprovalsListOnlyTheUsersObjectsAndInvoices)
{
    const QDate today = QDate::currentDate();
    const int mine = addInvoice(today, QStringLiteral("psReceived"), QString(), QStringLiteral("P100"));
    addInvoice(today, QStringLiteral("psReceived"), QStringLiteral("P100"), QStringLiteral("P200"));
    exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('BO', ?, 1, CURRENT_TIMESTAMP)"), {mine});
    data->Commit();
    actAs(*data, QStringLiteral("BO"));
    // The approved invoice is dated today and this year is chosen, so the result must be the same
    // with and without the year limit.
    for (bool medAr : {false, true}) {
        SCOPED_TRACE(medAr);
        TObjektRegister reg(*data, 1);
        reg.ArVisas = medAr;
        reg.SetCommandText(1, true);
        reg.LasAr();
        reg.ValjAr(QString::number(today.year()));
        reg.LasLista();
        EXPECT_EQ(column(reg.cdsObjektLista, QStringLiteral("NUMMER")), QStringList{QStringLiteral("P100")});
        reg.VisaFakturor(QStringLiteral("P100"));
        EXPECT_EQ(numbers(reg.cdsFakturor), QSet<int>{mine});
    }
    addInvoice(today.addYears(-1), QStringLiteral("psReceived"), QString(), QStringLiteral("P200"));   // lists last year
    TObjektRegister lastYear(*data, 1);
    lastYear.ArVisas = true;
    lastYear.SetCommandText(1, true);
    lastYear.LasAr();
    lastYear.ValjAr(QString::number(today.year() - 1));
    lastYear.LasLista();
    // ValjAr ignores a year that is not listed without any error, so this confirms that last year
    // was really chosen before the empty list is trusted.
    EXPECT_EQ(lastYear.ValtAr(), QString::number(today.year() - 1));
    // BO's only approval is on an invoice of this year. The P200 invoice puts last year in the
    // year list but has no attest row.
    EXPECT_TRUE(lastYear.cdsObjektLista.IsEmpty());
}

TEST_F(ObjektRegister, TheFirstEditMakesTheApproverRow)
{
    TObjektRegister reg(*data, 1);
    reg.LasAr();
    reg.LasLista();
    // LasAttest reads the approvers of the current list row, so the list must stand on P200 first.
    ASSERT_TRUE(reg.cdsObjektLista.Locate(QStringLiteral("NUMMER"), QStringLiteral("P200")));
    reg.LasAttest();
    EXPECT_TRUE(reg.cdsAttest.IsEmpty());
    // There is no approver row to edit yet, so this begins a new one. Nothing needs to reach the
    // table until SparaAttest.
    reg.RedigeraAttest();
    // An unacceptable user is refused when the field is set, not at saving, and the edit can go on
    // afterwards with valid names. Several approvers are separated by semicolons.
    EXPECT_THROW(reg.cdsAttest.FieldByName(QStringLiteral("ATTEST1")).SetAsString(QStringLiteral("DORA")), shared::EmyException);
    reg.cdsAttest.FieldByName(QStringLiteral("ATTEST1")).SetAsString(QStringLiteral("BO;CARL"));
    reg.cdsAttest.FieldByName(QStringLiteral("ATTEST2")).SetAsString(QStringLiteral("ANNA"));
    EXPECT_TRUE(reg.AttestAndrad());
    reg.SparaAttest();
    EXPECT_FALSE(reg.AttestAndrad());
    // The approvers live in the objekt table as a separate inactive row under typ 101, beside the
    // object's own row of typ 1. The object's name is filled in without the test setting it.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM objekt WHERE typ = 101 AND nummer = 'P200' AND yearid = '@' AND aktiv = 'N'"
                                   " AND attest1 = 'BO;CARL' AND attest2 = 'ANNA' AND benamning = 'Projekt Syd'")),
              1);
    // Saving must keep the list on P200 and show the new approvers there, without a new LasLista.
    EXPECT_EQ(reg.AktuelltNummer(), QStringLiteral("P200"));
    EXPECT_EQ(reg.cdsObjektLista.FieldByName(QStringLiteral("ATTEST1")).AsString(), QStringLiteral("BO;CARL"));

    // The second save edits the same row; cancelling drops the change.
    reg.RedigeraAttest();
    reg.cdsAttest.FieldByName(QStringLiteral("ATTEST2")).SetAsString(QString());
    reg.SparaAttest();
    // Passes for both NULL and an empty text, so either way of storing a cleared approver is
    // accepted.
    EXPECT_TRUE(value(QStringLiteral("SELECT attest2 FROM objekt WHERE typ = 101 AND nummer = 'P200'")).toString().isEmpty());
    reg.RedigeraAttest();
    reg.cdsAttest.FieldByName(QStringLiteral("ATTEST1")).SetAsString(QStringLiteral("ANNA"));
    reg.AvbrytAttest();
    EXPECT_EQ(reg.cdsAttest.FieldByName(QStringLiteral("ATTEST1")).AsString(), QStringLiteral("BO;CARL"));
    // Still one row after two saves and a cancelled edit: a later save must update the row, not
    // insert another.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM objekt WHERE typ = 101 AND nummer = 'P200'")), 1);
}

TEST_F(ObjektRegister, FavouritesAreTickedSavedUntickedAndCancelled)
{
    addInvoice(QDate::currentDate(), QStringLiteral("psReceived"), QString(), QString(), QStringLiteral("4010"));
    TObjektRegister reg(*data, 0);
    reg.LasAr();
    reg.ValjAr(QString::number(QDate::currentDate().year()));
    reg.EndastAnvanda = true;
    reg.LasLista();
    EXPECT_EQ(column(reg.cdsObjektLista, QStringLiteral("NUMMER")), QStringList{QStringLiteral("4010")});

    reg.EndastAnvanda = false;
    reg.Filtrera();
    EXPECT_EQ(reg.cdsObjektLista.RecordCount(), 5);
    // The trailing space is intended: a padded account number must find the same account as 6110.
    reg.SetFavorit(QStringLiteral("6110 "), true);
    EXPECT_TRUE(reg.FavoriterAndrade());
    // Read without a Locate, so SetFavorit has to leave the cursor on the account it ticked.
    EXPECT_TRUE(reg.cdsObjektLista.FieldByName(QStringLiteral("FAVORIT")).AsBoolean());
    reg.SparaFavoriter();
    EXPECT_FALSE(reg.FavoriterAndrade());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM favoriter WHERE typ = 19 AND id = '6110' AND userid = ''")), 1);

    reg.EndastAnvanda = true;
    reg.Filtrera();
    // No invoice uses 6110, yet it is listed as a favourite and comes ahead of 4010 in spite of
    // its higher number.
    EXPECT_EQ(column(reg.cdsObjektLista, QStringLiteral("NUMMER")), (QStringList{QStringLiteral("6110"), QStringLiteral("4010")}));

    reg.SetFavorit(QStringLiteral("6110"), false);
    EXPECT_FALSE(reg.ArFavorit(QStringLiteral("6110")));
    // Unticking shows in ArFavorit at once but the table is untouched until SparaFavoriter, so
    // cancelling brings the tick back and the stored row is still there.
    reg.AvbrytFavoriter();
    EXPECT_TRUE(reg.ArFavorit(QStringLiteral("6110")));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM favoriter")), 1);
    reg.SetFavorit(QStringLiteral("6110"), false);
    reg.SparaFavoriter();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM favoriter")), 0);
    // EndastAnvanda is still on, so 6110 leaves the list as soon as it is no longer a favourite,
    // with no call to Filtrera here.
    EXPECT_EQ(column(reg.cdsObjektLista, QStringLiteral("NUMMER")), QStringList{QStringLiteral("4010")});
}

// The refresh runs the four imports in order, each announced first.
class CountingErp : public testerp::TTestErpSys {
public:
    using TTestErpSys::TTestErpSys;
    QStringList imports;
    bool failKonto = false;
    void ImportYear() override { imports << QStringLiteral("ImportYear"); }
    void ImportKonto() override
    {
        // Logged before the possible throw, so a failed import still counts as attempted.
        imports << QStringLiteral("ImportKonto");
        if (failKonto)
            throw shared::EmyException(QStringLiteral("Affärssystemet svarade inte"));
    }
    void ImportProjekt() override { imports << QStringLiteral("ImportProjekt"); }
    void ImportResEnhet() override { imports << QStringLiteral("ImportResEnhet"); }
};

TEST_F(ObjektRegister, RefreshImportsYearsAccountsAndObjectsStepByStep)
{
    // The test keeps this pointer to read the call log and to set failKonto, so the object must
    // stay alive until the last Importera.
    auto* erpSys = new CountingErp(*data);
    data->SetErpSystem(erpSys, norvika::data::erptAdmin);
    TObjektRegister reg(*data, 2);
    QList<int> steps;
    reg.Importera([&](int step) { steps << step; });
    EXPECT_EQ(steps, (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(erpSys->imports,
              (QStringList{QStringLiteral("ImportYear"), QStringLiteral("ImportKonto"), QStringLiteral("ImportProjekt"),
                           QStringLiteral("ImportResEnhet")}));
    // The list is filled although the test never calls LasLista: Importera loads it after the
    // imports.
    EXPECT_EQ(column(reg.cdsObjektLista, QStringLiteral("NUMMER")), (QStringList{QStringLiteral("R10"), QStringLiteral("R20")}));
    erpSys->failKonto = true;
    steps.clear();
    EXPECT_THROW(reg.Importera([&](int step) { steps << step; }), shared::EmyException);
    // Step 2 is reported although its import fails, which shows that the announcement comes first.
    // Steps 3 and 4 are missing because the exception ends the run and reaches the caller.
    EXPECT_EQ(steps, (QList<int>{1, 2}));
}

} // namespace
