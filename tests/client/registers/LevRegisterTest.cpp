// The supplier register and its mass update over the seeded company: who sees a discreet
// supplier's invoices, which suppliers the selection lists, the card's checks, its save (twice, and
// against a row another session deleted), the question about unsaved changes, the page reload, the
// refresh from the accounting system, and the mass update with a run that fails half-way.

#include "TestCompany.h"

#include "Leverantorer.h"
#include "Massuppdat.h"

#include "vbFunc.h"

#include <gtest/gtest.h>

using namespace companytest;
using norvika::registers::KontoGiltigt;
using norvika::registers::MakeLevListQuery;
using norvika::registers::TLeverantorer;
using norvika::registers::TMassuppdat;
using norvika::registers::TMassuppdatVarden;
using norvika::registers::TOsparat;
using norvika::registers::TTilldelning;
using norvika::registers::VisaUppdatera;

namespace {

// Collects the system numbers as a set, so the order of the rows does not matter to the
// comparison. The walk leaves the dataset at its end, and a caller that needs a current row must
// position it again.
QSet<int> numbers(db::ClientDataSet& ds)
{
    QSet<int> out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out.insert(ds.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger());
    return out;
}

// Numbers are trimmed because the column can come back padded with blanks, and sorted so that the
// listing order does not matter. Unlike a set, the list keeps duplicates, so a supplier listed
// twice makes a test fail.
QStringList levList(db::ClientDataSet& ds)
{
    QStringList out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out << ds.FieldByName(QStringLiteral("LEVNR")).AsString().trimmed();
    out.sort();
    return out;
}

// Every test works on the seeded company: the users are added once for the suite, while supplier
// rows are reset and a new register is built before each test. The helpers add suppliers whose
// numbers begin with T, and invoices on the seeded supplier L100.
class LevRegister : public CompanyTest {
protected:
    // This hides the base class's function of the same name, so the base has to be called by hand,
    // and first, as the inserts need its database.
    static void SetUpTestSuite()
    {
        CompanyTest::SetUpTestSuite();
        // One user per right, and one with none.
        const char* users[][5] = {{"RADM", "J", "N", "N", "N"}, {"ROVF", "N", "J", "N", "N"}, {"RSCN", "N", "N", "J", "N"},
                                  {"RKON", "N", "N", "N", "J"}, {"RNONE", "N", "N", "N", "N"}};
        for (const auto& u : users)
            exec(QStringLiteral("INSERT INTO users (userid, namn, administator, overforing, scanning, kontering, attestbelopp)"
                                " VALUES (?, ?, ?, ?, ?, ?, 1000)"),
                 {QString::fromLatin1(u[0]), QString::fromLatin1(u[0]), QString::fromLatin1(u[1]), QString::fromLatin1(u[2]),
                  QString::fromLatin1(u[3]), QString::fromLatin1(u[4])});
    }

    // The database is shared by the tests, so leftovers are cleared here: page rows, suppliers
    // beginning with T, and the values of L100 that tests change.
    void SetUp() override
    {
        CompanyTest::SetUp();
        exec(QStringLiteral("DELETE FROM bilder"));
        exec(QStringLiteral("DELETE FROM leverantorer WHERE levnr STARTING WITH 'T'"));
        exec(QStringLiteral("UPDATE leverantorer SET konto = NULL, authorised = 0, raderad = 'N', attest1 = 'ANNA;', attest2 = 'BO;',"
                            " kontokost = '6110', mall = 1 WHERE levnr = 'L100'"));
        reg = std::make_unique<TLeverantorer>(*data);
        // With both conditions off the query lists every supplier. L100 must be found by most
        // tests although its page rows were just deleted.
        reg->ListQuery = MakeLevListQuery(false, false);
    }

    // Adds a supplier with fixed start values, 2440, 4010 and template 1, which the mass update
    // tests compare against. With pages set it also gets a row in bilder, which the selection
    // counts as being used.
    void addSupplier(const QString& nr, const QString& raderad = QStringLiteral("N"), bool pages = false)
    {
        exec(QStringLiteral("INSERT INTO leverantorer (levnr, namn, betvillk, raderad, konto, kontokost, mall)"
                            " VALUES (?, ?, '30', ?, '2440', '4010', 1)"),
             {nr, QStringLiteral("Leverantör ") + nr, raderad});
        if (pages)
            exec(QStringLiteral("INSERT INTO bilder (systemnr, sida, id, levnr, status) VALUES (?, 1, ' ', ?, 'psNew')"),
                 {++m_bild, nr});
        data->Commit();
    }

    // Adds an invoice on L100 dated today and returns its number. The numbers rise from 1001 in
    // each test, so a later call gives the higher number.
    int addInvoice(int authorised, const QString& status = QStringLiteral("psReceived"))
    {
        const int nr = ++m_nr;
        exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, belopp, vbelopp, status, authorised)"
                            " VALUES (?, 'L100', ?, 100, 100, ?, ?)"),
             {nr, QDateTime(QDate::currentDate(), QTime(0, 0)), status, authorised});
        data->Commit();
        return nr;
    }

    std::unique_ptr<TLeverantorer> reg;
    int m_nr = 1000;
    int m_bild = 0;
};

// ---- discretion ---------------------------------------------------------------------------------

TEST_F(LevRegister, DiscreetInvoicesShowOnlyToTheRightsAndTheirApprovers)
{
    // The approval row each invoice carries: none, the user's own of each type, another user's.
    const QList<int> kinds{0, 1, 2, 1001, 1002, -1};
    struct Case {
        const char* user;
        bool seesAll;   // one of Administrator, Overforing, Scanning
    };
    // Only the first three rights open every discreet invoice. RKON is in the list to show that
    // the right to enter accounts does not.
    const Case cases[] = {{"RADM", true}, {"ROVF", true}, {"RSCN", true}, {"RKON", false}, {"RNONE", false}};
    for (const Case& c : cases) {
        const QString user = QString::fromLatin1(c.user);
        SCOPED_TRACE(user.toStdString());
        // Each user starts with empty tables, so the expected set holds only the invoices of this
        // round.
        exec(QStringLiteral("DELETE FROM attest"));
        exec(QStringLiteral("DELETE FROM levfakturor"));
        QSet<int> expected;
        // Each user gets 2 * 6 = 12 invoices. One who sees everything expects all 12. The others
        // expect the 6 open ones and the 4 discreet ones with an approval row of their own, so 10.
        for (int authorised : {0, 1}) {
            for (int kind : kinds) {
                const int nr = addInvoice(authorised);
                // Kind 0 adds no approval row, and -1 adds a row of type 1 for BO. Another user's
                // row must not open a discreet invoice.
                if (kind != 0)
                    exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES (?, ?, ?, CURRENT_TIMESTAMP)"),
                         {kind == -1 ? QStringLiteral("BO") : user, nr, kind == -1 ? 1 : kind});
                if (authorised == 0 || c.seesAll || kind > 0)
                    expected.insert(nr);
            }
        }
        // The user is switched before anything is read, because the rights decide what the card
        // loads. The order is fixed: read the list, find the supplier in it, then load the card
        // with its invoices.
        actAs(*data, user);
        reg->LasLista();
        ASSERT_TRUE(reg->HittaLev(QStringLiteral("L100")));
        reg->LasKort();
        EXPECT_EQ(numbers(reg->cdsFakturor), expected);
    }
}

TEST_F(LevRegister, InvoiceListHasNoteAndPartialStatusColumns)
{
    const int plain = addInvoice(0);
    const int noted = addInvoice(0, QStringLiteral("psReceived"));
    // The invoice with a note must show 0 in the NOT column, and the one without must show -1.
    exec(QStringLiteral("INSERT INTO noteringar (sysnr, fakturasys, userid, tidpunkt) VALUES (1, ?, 'ANNA', CURRENT_TIMESTAMP)"), {noted});
    // The status stays psReceived in the table. One approval row is enough for the list to show
    // another text than the plain invoice gets.
    exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('BO', ?, 1, CURRENT_TIMESTAMP)"), {noted});
    reg->LasLista();
    // The number is given in lower case on purpose: the search must still find L100.
    ASSERT_TRUE(reg->HittaLev(QStringLiteral("l100")));
    reg->LasKort();
    auto& f = reg->cdsFakturor;
    // Locate makes the invoice the current row, and the fields below are read from it, so a miss
    // has to stop the test.
    ASSERT_TRUE(f.Locate(QStringLiteral("SYSTEMNR"), plain));
    EXPECT_EQ(f.FieldByName(QStringLiteral("NOT")).AsInteger(), -1);
    EXPECT_EQ(f.FieldByName(QStringLiteral("STATUSTEXT")).AsString(), norvika::data::PictureStatusText(norvika::data::psReceived));
    ASSERT_TRUE(f.Locate(QStringLiteral("SYSTEMNR"), noted));
    EXPECT_EQ(f.FieldByName(QStringLiteral("NOT")).AsInteger(), 0);
    EXPECT_EQ(f.FieldByName(QStringLiteral("STATUSTEXT")).AsString(), QStringLiteral("Delgodkänd"));
    // Both invoices carry today's date, so the date cannot decide between them and the higher
    // number must come first.
    f.First();
    EXPECT_EQ(f.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger(), noted);   // newest first
}

// ---- selection ----------------------------------------------------------------------------------

TEST_F(LevRegister, SelectionBoxesDecideTheListedSuppliers)
{
    // T1 is active with pages, T2 is active without, and T3 is inactive with pages. Each box
    // therefore removes exactly one of them: aktiva drops T3 and anvanda drops T2.
    addSupplier(QStringLiteral("T1"), QStringLiteral("N"), true);
    addSupplier(QStringLiteral("T2"), QStringLiteral("N"), false);
    addSupplier(QStringLiteral("T3"), QStringLiteral("J"), true);
    struct Case {
        bool aktiva, anvanda;
        QStringList expected;
    };
    const Case cases[] = {{true, true, {QStringLiteral("T1")}},
                          {true, false, {QStringLiteral("T1"), QStringLiteral("T2")}},
                          {false, true, {QStringLiteral("T1"), QStringLiteral("T3")}},
                          {false, false, {QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("T3")}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(MakeLevListQuery(c.aktiva, c.anvanda).toStdString());
        reg->ListQuery = MakeLevListQuery(c.aktiva, c.anvanda);
        reg->LasLista();
        // Seeded suppliers such as L100 are filtered away, so the expected lists name only the
        // three added here.
        QStringList listed = levList(reg->cdsLista).filter(QRegularExpression(QStringLiteral("^T")));
        EXPECT_EQ(listed, c.expected);
    }
    // The whole text of the query is compared, blanks included, so any change in how it is put
    // together shows up here.
    EXPECT_EQ(MakeLevListQuery(true, true),
              QStringLiteral("SELECT DISTINCT lev.* FROM leverantorer lev WHERE lev.levnr IN (SELECT levnr FROM bilder ) AND lev.raderad='N' "));
}

// ---- card ---------------------------------------------------------------------------------------

TEST_F(LevRegister, AccountFieldsAcceptBlankZeroAndTodaysAccountsOnly)
{
    const int year = QDate::currentDate().year();
    // The account exists in last year's chart only. It must be refused, which proves that the
    // check looks at the year of the date and not just at the number.
    exec(QStringLiteral("INSERT INTO konto (yearid, nummer, benamning) VALUES (?, '1930', 'Gammalt konto')"), {QString::number(year - 1)});
    struct Case {
        const char* konto;
        bool ok;
    };
    const Case cases[] = {{"", true}, {"0", true}, {"4010", true}, {"1930", false}, {"ABC", false}, {"99999", false}};
    reg->LasLista();
    ASSERT_TRUE(reg->HittaLev(QStringLiteral("L100")));
    reg->LasKort();
    for (const Case& c : cases) {
        const QString konto = QString::fromLatin1(c.konto);
        SCOPED_TRACE(konto.toStdString());
        // The function and the card's two account fields are tested with the same values, so that
        // the rule and the fields cannot drift apart.
        EXPECT_EQ(KontoGiltigt(*data, konto, QDate::currentDate()), c.ok);
        for (const char* field : {"KONTO", "KONTOKOST"}) {
            // A field can be set only while the row is being edited. The Cancel at the end of the
            // round restores the row for the next value.
            reg->cdsLevReg.Edit();
            if (c.ok) {
                EXPECT_NO_THROW(reg->cdsLevReg.FieldByName(QString::fromLatin1(field)).SetAsString(konto));
            } else {
                try {
                    // The refusal comes when the field is set, not when the card is saved. If the
                    // value is accepted, the next line reports the failure.
                    reg->cdsLevReg.FieldByName(QString::fromLatin1(field)).SetAsString(konto);
                    ADD_FAILURE() << "accepted";
                } catch (const shared::EmyException& e) {
                    EXPECT_EQ(e.message(), QStringLiteral("Felaktigt konto angivet!"));
                }
            }
            reg->cdsLevReg.Cancel();
        }
    }
    // The chart of accounts is not reset by SetUp, so the added account is removed here.
    exec(QStringLiteral("DELETE FROM konto WHERE nummer = '1930'"));
}

TEST_F(LevRegister, ApproverFieldsRefuseUnknownAndInactiveUsers)
{
    reg->LasLista();
    ASSERT_TRUE(reg->HittaLev(QStringLiteral("L100")));
    reg->LasKort();
    reg->cdsLevReg.Edit();
    // Approvers are user names separated by semicolons, and the last one does not need a semicolon
    // after it.
    EXPECT_NO_THROW(reg->cdsLevReg.FieldByName(QStringLiteral("ATTEST1")).SetAsString(QStringLiteral("ANNA;BO")));
    // One unknown name is enough to refuse the whole list, although ANNA is valid.
    EXPECT_THROW(reg->cdsLevReg.FieldByName(QStringLiteral("ATTEST1")).SetAsString(QStringLiteral("ANNA;NOBODY")), shared::EmyException);
    // DORA exists but is inactive, and the second approver field must refuse her in the same way
    // as a name that does not exist.
    EXPECT_THROW(reg->cdsLevReg.FieldByName(QStringLiteral("ATTEST2")).SetAsString(QStringLiteral("DORA")), shared::EmyException);
    reg->cdsLevReg.Cancel();
}

TEST_F(LevRegister, RefreshButtonNeedsActiveConnectorAndRights)
{
    struct Case {
        bool active;
        const char* user;
        bool shown;
    };
    // The button needs both an active connector and a fitting right. RSCN and RNONE have no such
    // right, and without a connector not even the administrator sees it.
    const Case cases[] = {{true, "RADM", true},  {true, "RKON", true},   {true, "ROVF", true},   {true, "RSCN", false},
                          {true, "RNONE", false}, {false, "RADM", false}, {false, "RKON", false}};
    for (const Case& c : cases) {
        actAs(*data, QString::fromLatin1(c.user));
        EXPECT_EQ(VisaUppdatera(c.active, data->UserInformation.Authorised), c.shown) << c.user << " " << c.active;
        // Whether the card can be edited depends on the user's rights alone, so the connector has
        // no part in this check.
        EXPECT_EQ(reg->KortRedigerbart(), norvika::registers::HarLevRatt(data->UserInformation.Authorised));
    }
    actAs(*data, QStringLiteral("RSCN"));
    EXPECT_FALSE(reg->KortRedigerbart());
    // FranErp is called directly here. For this user it must throw, and not rely on the button
    // being hidden.
    EXPECT_THROW(reg->FranErp(), shared::EmyException);
}

TEST_F(LevRegister, SavingTwiceWritesBothChanges)
{
    reg->LasLista();
    ASSERT_TRUE(reg->HittaLev(QStringLiteral("L100")));
    reg->LasKort();
    // The second round fails if the first save leaves the card comparing against old values or
    // still holding its change. The stored value is read from the table after each save, not from
    // the card.
    for (const char* konto : {"4010", "5410"}) {
        reg->cdsLevReg.Edit();
        reg->cdsLevReg.FieldByName(QStringLiteral("KONTOKOST")).SetAsString(QString::fromLatin1(konto));
        reg->Spara();
        EXPECT_EQ(value(QStringLiteral("SELECT kontokost FROM leverantorer WHERE levnr = 'L100'")).toString().trimmed(),
                  QString::fromLatin1(konto));
        // Saving must keep the same supplier current, since LasKort then reloads the card from
        // that position.
        EXPECT_EQ(reg->AktuellLevNr(), QStringLiteral("L100"));
        reg->LasKort();
    }
}

TEST_F(LevRegister, SavingASupplierAnotherUserDeletedWritesNothing)
{
    addSupplier(QStringLiteral("T9"), QStringLiteral("N"), true);
    reg->LasLista();
    ASSERT_TRUE(reg->HittaLev(QStringLiteral("T9")));
    reg->LasKort();
    // The row disappears after the card was read, so the card still holds a supplier that the
    // table no longer has.
    exec(QStringLiteral("DELETE FROM leverantorer WHERE levnr = 'T9'"));
    reg->cdsLevReg.Edit();
    reg->cdsLevReg.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Nytt namn"));
    EXPECT_ANY_THROW(reg->Spara());
    // Anything the failed save left pending would be written by this commit. The count of 0 shows
    // that the supplier was neither changed nor put back.
    data->Commit();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM leverantorer WHERE levnr = 'T9'")), 0);
}

TEST_F(LevRegister, UnsavedChangesAreSavedDroppedOrKeptAsAnswered)
{
    struct Case {
        TOsparat answer;
        bool leaves;
        const char* stored;
    };
    // From a stored 6110 and an edit to 4010, Spara stores 4010 and leaves, Slappa leaves with
    // 6110 still stored, and Stanna stays on the card with the edit unsaved.
    const Case cases[] = {{TOsparat::Spara, true, "4010"}, {TOsparat::Slappa, true, "6110"}, {TOsparat::Stanna, false, "6110"}};
    for (const Case& c : cases) {
        exec(QStringLiteral("UPDATE leverantorer SET kontokost = '6110' WHERE levnr = 'L100'"));
        int asked = 0;
        // The callback stands in for the question to the user and counts how often it is asked.
        // One call in all means that LamnaKort asks only when something has changed.
        reg->FragaSpara = [&] {
            ++asked;
            return c.answer;
        };
        reg->LasLista();
        ASSERT_TRUE(reg->HittaLev(QStringLiteral("L100")));
        reg->LasKort();
        EXPECT_TRUE(reg->LamnaKort());   // nothing changed: no question
        reg->cdsLevReg.Edit();
        reg->cdsLevReg.FieldByName(QStringLiteral("KONTOKOST")).SetAsString(QStringLiteral("4010"));
        EXPECT_EQ(reg->LamnaKort(), c.leaves);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(value(QStringLiteral("SELECT kontokost FROM leverantorer WHERE levnr = 'L100'")).toString().trimmed(),
                  QString::fromLatin1(c.stored));
        // The card still counts as changed only after Stanna. The other two answers must leave
        // nothing pending.
        EXPECT_EQ(reg->KortAndrat(), !c.leaves);
        // This drops the edit that Stanna kept. After the other two answers there is none left to
        // drop.
        reg->cdsLevReg.Cancel();
    }
}

TEST_F(LevRegister, ChoosingTheSameInvoiceAgainKeepsItsPages)
{
    const int older = addInvoice(0);
    const int newer = addInvoice(0);
    reg->LasLista();
    ASSERT_TRUE(reg->HittaLev(QStringLiteral("L100")));
    reg->LasKort();
    // NyaBilder gives the number of the invoice whose pages are to be loaded, or 0 when it is the
    // one it gave last. Right after LasKort the newest invoice is current.
    EXPECT_EQ(reg->NyaBilder(), newer);
    EXPECT_EQ(reg->NyaBilder(), 0);
    reg->cdsFakturor.Next();
    EXPECT_EQ(reg->NyaBilder(), older);
    // Only the latest choice is remembered: going back to the newer invoice after the older one
    // must give its number again.
    reg->cdsFakturor.First();
    EXPECT_EQ(reg->NyaBilder(), newer);
    // While data is being filled, moves in the list are not the user's choices, so the answer is 0
    // although another invoice has become current.
    reg->FyllerData = true;
    reg->cdsFakturor.Next();
    EXPECT_EQ(reg->NyaBilder(), 0);
}

// The accounting system of these tests, whose supplier import brings a supplier without pages.
class ImportingErp : public testerp::TTestErpSys {
public:
    using TTestErpSys::TTestErpSys;
    // The calls are recorded in the order they come, so the test can check the order as well as
    // the calls themselves.
    QStringList imports;
    // This must be set before ImportLev runs, since calling an empty std::function throws.
    std::function<void()> onImportLev;
    void ImportLev() override
    {
        imports << QStringLiteral("ImportLev");
        onImportLev();
    }
    void ImportBetVillkor() override { imports << QStringLiteral("ImportBetVillkor"); }
};

TEST_F(LevRegister, AfterTheImportTheNewSupplierWithoutPagesIsListed)
{
    addSupplier(QStringLiteral("T1"), QStringLiteral("N"), true);
    // The plain pointer is kept to read the recorded calls after the import; the test does not
    // delete the object.
    auto* erpSys = new ImportingErp(*data);
    erpSys->onImportLev = [] { exec(QStringLiteral("INSERT INTO leverantorer (levnr, namn, betvillk) VALUES ('T50', 'Ny från ERP', '30')")); };
    data->SetErpSystem(erpSys, norvika::data::erptAdmin);
    reg->LasLista();
    ASSERT_TRUE(reg->HittaLev(QStringLiteral("T1")));
    reg->FranErp();
    // Suppliers are imported before payment terms, and each import runs exactly once.
    EXPECT_EQ(erpSys->imports, (QStringList{QStringLiteral("ImportLev"), QStringLiteral("ImportBetVillkor")}));
    // T50 has no page row, so a query that asks for pages would hide it. Its insert gives no value
    // for raderad, so this also expects a new supplier to count as active.
    reg->ListQuery = MakeLevListQuery(true, false);
    reg->LasLista();
    // T1 was current before the import and must still be current after the list has been read
    // again.
    EXPECT_EQ(reg->AktuellLevNr(), QStringLiteral("T1"));
    EXPECT_TRUE(levList(reg->cdsLista).contains(QStringLiteral("T50")));
}

// ---- mass update --------------------------------------------------------------------------------

TEST_F(LevRegister, NewValuesTakeTheUnlockedEditorsInOrder)
{
    struct Case {
        const char* name;
        TMassuppdatVarden varden;
        QList<TTilldelning> expected;
    };
    // A member that is set stands for an unlocked editor, and one left alone for a locked one.
    // They are filled in another order than the expected list, so the order of the result must
    // come from TMassuppdat itself.
    TMassuppdatVarden all;
    all.Mall = 0;
    all.Attest2 = QStringLiteral("BO");
    all.Attest1 = QStringLiteral(" ");
    all.Konto = QStringLiteral("2440");
    // An empty string still counts as set. The account is therefore cleared to NULL, just as the
    // blank Attest1 and template 0 are.
    all.KontoKost = QString();
    // The column says the opposite of the editor: not active gives raderad 'J', and active gives
    // 'N'.
    all.Aktiv = false;
    all.Diskretion = true;
    TMassuppdatVarden mall;
    mall.Mall = 1;
    TMassuppdatVarden aktiv;
    aktiv.Aktiv = true;
    const Case cases[] = {
        {"none", {}, {}},
        {"all", all,
         {{QStringLiteral("authorised"), 1}, {QStringLiteral("raderad"), QStringLiteral("J")}, {QStringLiteral("kontokost"), QVariant()},
          {QStringLiteral("konto"), QStringLiteral("2440")}, {QStringLiteral("attest1"), QVariant()},
          {QStringLiteral("attest2"), QStringLiteral("BO")}, {QStringLiteral("mall"), QVariant()}}},
        {"template only", mall, {{QStringLiteral("mall"), 1}}},
        {"active ticked", aktiv, {{QStringLiteral("raderad"), QStringLiteral("N")}}},
    };
    TMassuppdat m(*data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.SetValues(c.varden);
        EXPECT_EQ(m.Tilldelningar(), c.expected);
        // NagotUpplast must be true exactly when there is something to write, so only the first
        // case gives false.
        EXPECT_EQ(c.varden.NagotUpplast(), !c.expected.isEmpty());
    }
    m.SetValues(all);
    // The placeholders are numbered in the order of Tilldelningar, so value number n belongs to
    // :Vn. The values themselves do not appear in the text.
    EXPECT_EQ(m.NewValues(), QStringLiteral("authorised = :V0,raderad = :V1,kontokost = :V2,konto = :V3,attest1 = :V4,attest2 = :V5,mall = :V6"));
}

TEST_F(LevRegister, MassUpdateWritesEverySelectedSupplier)
{
    for (const char* nr : {"T1", "T2", "T3"})
        addSupplier(QString::fromLatin1(nr));
    TMassuppdatVarden v;
    v.Konto = QString();            // unlocked and blank: cleared
    v.Aktiv = false;                // unlocked, unticked: inactive
    v.Mall = 0;                     // unlocked, none chosen: cleared
    v.Attest1 = QStringLiteral("ANNA;BO");
    TMassuppdat m(*data);
    m.SetValues(v);
    // The run returns the number of suppliers updated. T2 is left out of the list on purpose, so
    // the last check can show that it kept its account.
    EXPECT_EQ(m.Kor({QStringLiteral("T1"), QStringLiteral("T3")}), 2);
    for (const char* nr : {"T1", "T3"}) {
        const QString n = QString::fromLatin1(nr);
        EXPECT_TRUE(value(QStringLiteral("SELECT konto FROM leverantorer WHERE levnr = ?"), {n}).isNull());
        EXPECT_TRUE(value(QStringLiteral("SELECT mall FROM leverantorer WHERE levnr = ?"), {n}).isNull());
        EXPECT_EQ(value(QStringLiteral("SELECT raderad FROM leverantorer WHERE levnr = ?"), {n}).toString(), QStringLiteral("J"));
        EXPECT_EQ(value(QStringLiteral("SELECT attest1 FROM leverantorer WHERE levnr = ?"), {n}).toString(), QStringLiteral("ANNA;BO"));
        // The cost account was locked, so it must still be the 4010 that addSupplier gave it.
        EXPECT_EQ(value(QStringLiteral("SELECT kontokost FROM leverantorer WHERE levnr = ?"), {n}).toString().trimmed(), QStringLiteral("4010"));
    }
    EXPECT_EQ(value(QStringLiteral("SELECT konto FROM leverantorer WHERE levnr = 'T2'")).toString().trimmed(), QStringLiteral("2440"));
}

// The mass update wrote what the card refuses ("konto = 'ABC'", "attest1 = 'NOSUCH;DORA'"), and
// new invoices of those suppliers then got unknown approvers.
TEST_F(LevRegister, MassUpdateRefusesWhatTheCardRefusesBeforeWritingAnything)
{
    const int year = QDate::currentDate().year();
    exec(QStringLiteral("INSERT INTO konto (yearid, nummer, benamning) VALUES (?, '1930', 'Gammalt konto')"), {QString::number(year - 3)});
    for (const char* nr : {"T1", "T2"})
        addSupplier(QString::fromLatin1(nr));
    struct Case {
        const char* name;
        TMassuppdatVarden varden;
        const char* refused;   // column refused; nullptr: written
        const char* message;   // the start of the card's message
    };
    // Takes a pointer to a member and gives back values with only that member unlocked, so each
    // case below fits on one line.
    const auto v = [](auto member, const char* text) {
        TMassuppdatVarden varden;
        varden.*member = QString::fromUtf8(text);
        return varden;
    };
    // Two good values come before the bad approver. If columns were checked and written one at a
    // time, the first two would already be stored when the third is refused.
    TMassuppdatVarden laterRefused = v(&TMassuppdatVarden::KontoKost, "6110");
    laterRefused.Aktiv = false;
    laterRefused.Attest2 = QStringLiteral("BO;NOSUCH");
    const Case cases[] = {
        {"cost account not in the chart", v(&TMassuppdatVarden::KontoKost, "ABC"), "kontokost", "Felaktigt konto angivet!"},
        {"liability account of an old year", v(&TMassuppdatVarden::Konto, "1930"), "konto", "Felaktigt konto angivet!"},
        {"unknown approver", v(&TMassuppdatVarden::Attest1, "NOSUCH;BO"), "attest1", "Felaktiga användare angivna: NOSUCH"},
        {"inactive approver", v(&TMassuppdatVarden::Attest1, "DORA"), "attest1", "Felaktiga användare angivna: DORA"},
        {"unknown level-2 approver after good values", laterRefused, "attest2", "Felaktiga användare angivna: NOSUCH"},
        {"accounts of today's chart", v(&TMassuppdatVarden::Konto, "2440"), nullptr, nullptr},
        {"account 0", v(&TMassuppdatVarden::KontoKost, "0"), nullptr, nullptr},
        {"blank account clears", v(&TMassuppdatVarden::Konto, ""), nullptr, nullptr},
        {"known active approvers", v(&TMassuppdatVarden::Attest2, "ANNA;BO;"), nullptr, nullptr},
        {"blank approvers clear", v(&TMassuppdatVarden::Attest1, "  "), nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Accepted cases change the suppliers, so both are put back before each case.
        exec(QStringLiteral("UPDATE leverantorer SET konto = '2440', kontokost = '4010', attest1 = 'ANNA;', attest2 = 'BO;', raderad = 'N'"
                            " WHERE levnr STARTING WITH 'T'"));
        data->Commit();
        TMassuppdat m(*data);
        m.SetValues(c.varden);
        const std::optional<norvika::registers::TMassuppdatFel> fel = m.Kontrollera();
        // The test stops on a mismatch, because the lines below read fel and that is allowed only
        // when it holds a value.
        ASSERT_EQ(fel.has_value(), c.refused != nullptr);
        // The suppliers are joined into one text to be compared after the run. A NULL in any
        // column would drop that supplier from the list, but the update above has just filled all
        // of them.
        const QString before = value(QStringLiteral("SELECT LIST(levnr || konto || kontokost || attest1 || attest2 || raderad, ',')"
                                                    " FROM leverantorer WHERE levnr STARTING WITH 'T'")).toString();
        if (c.refused) {
            EXPECT_EQ(fel->Kolumn, QString::fromLatin1(c.refused));
            EXPECT_TRUE(fel->Text.startsWith(QString::fromUtf8(c.message))) << fel->Text.toStdString();
            try {
                // Kor is called although Kontrollera has already refused. It must make the same
                // check itself and throw with the same text.
                m.Kor({QStringLiteral("T1"), QStringLiteral("T2")});
                ADD_FAILURE() << "written";
            } catch (const shared::EmyException& e) {
                EXPECT_EQ(e.message(), fel->Text);
            }
            // A change left pending by the refused run would be stored here and show up in the
            // comparison that follows.
            data->Commit();
            EXPECT_EQ(value(QStringLiteral("SELECT LIST(levnr || konto || kontokost || attest1 || attest2 || raderad, ',')"
                                           " FROM leverantorer WHERE levnr STARTING WITH 'T'")).toString(),
                      before);
        } else {
            EXPECT_EQ(m.Kor({QStringLiteral("T1"), QStringLiteral("T2")}), 2);
        }
    }
    exec(QStringLiteral("DELETE FROM konto WHERE nummer = '1930'"));
}

TEST_F(LevRegister, AFailingMassUpdateLeavesEverySupplierAsItWas)
{
    for (const char* nr : {"T1", "T2", "T3", "T4"})
        addSupplier(QString::fromLatin1(nr));
    exec(QStringLiteral("CREATE EXCEPTION e_test_lev 'Leverantören är låst'"));
    // The trigger stops the third of four suppliers. T1 and T2 come before it in the list, so the
    // test shows that their updates are undone too, and not only that T4 is not reached.
    exec(QStringLiteral("CREATE TRIGGER t_test_lev FOR leverantorer BEFORE UPDATE AS BEGIN"
                        " IF (NEW.levnr = 'T3') THEN EXCEPTION e_test_lev; END"));
    TMassuppdatVarden v;
    v.Konto = QStringLiteral("4010");
    TMassuppdat m(*data);
    m.SetValues(v);
    try {
        m.Kor({QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("T3"), QStringLiteral("T4")});
        ADD_FAILURE() << "the run succeeded";
    } catch (const shared::EmyException& e) {
        // The message has to name the supplier that stopped the run, so the user knows which one
        // to look at.
        EXPECT_TRUE(e.message().contains(QStringLiteral("T3"))) << e.message().toStdString();
    }
    data->Commit();   // a later commit of the session writes nothing of the run
    // The trigger uses the exception, so it must be dropped first. Both have to go, since the
    // tests that follow use the same database.
    exec(QStringLiteral("DROP TRIGGER t_test_lev"));
    exec(QStringLiteral("DROP EXCEPTION e_test_lev"));
    // All four must still have the 2440 that addSupplier gave them. If T1 and T2 had kept the new
    // 4010, the count would be 2.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM leverantorer WHERE levnr STARTING WITH 'T' AND konto = '2440'")), 4);
}

} // namespace
