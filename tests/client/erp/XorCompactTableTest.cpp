// Visma Compact's table mirrors and writers against the library stand-in.

#include "XorPeerSupport.h"

#include "compact/XorCompact.h"
#include "compact/XorCompactTable.h"

#include <gtest/gtest.h>

using namespace norvika::erp::compact;
using db::ClientDataSet;

namespace {

// Drives the table mirrors on a seeded company and checks, mostly with SQL on the company's file,
// what reached the database. The fixture seeds persons and objects, opens the binding before the
// test body and closes it afterwards; mirror() hands out an opened table. Reading tests walk and
// search by the key of the sort order, and writing tests fill the data sets and call RecordUpdate.
// Supplier invoices go through writeLedger with a shared table of cases, once against the full
// library and once against one lacking the document function, where the entry and its voucher are
// written separately.
QString messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const shared::Exception& e) {
        return e.message();
    }
    // Without an exception the result is empty, which differs from the messages expected in this
    // file, so a missing error fails the comparison.
    return {};
}

class XorMirror : public ::testing::Test {
protected:
    // The build name is a parameter so that a derived fixture can run on another library. inst is
    // declared before x and is therefore destroyed after it.
    explicit XorMirror(const QString& build = QStringLiteral("full"))
        : inst(build)
    {
        inst.addCompany(QStringLiteral("001"), QStringLiteral("Bolaget AB"));
        // The persons go in as L2, L1, K1, so a walk in insertion order cannot pass for one sorted
        // by type and number, which gives K1, L1, L2.
        inst.exec(QStringLiteral("001"),
                  QStringLiteral("INSERT INTO TBLXPERSON (TYPE, ID, PNAME, ADR3) VALUES "
                                 "(2, 'L2', 'Åkeriet', 'Ystad'), (2, 'L1', 'Första', 'Lund'), (1, 'K1', 'Kunden', 'Malmö');"
                                 "INSERT INTO TBLXOBJECT (OBJNO, OBJNAME, OBJTYPE) VALUES ('P1', 'Bygget', 0), ('R1', 'Syd', 1)"));
        x.ProgramPath = inst.programPath;
        x.ClientNo = QStringLiteral("001");
    }
    // The opening is done here rather than in the constructor because ASSERT_TRUE needs a function
    // returning void. If it fails, the test body is skipped.
    void SetUp() override { ASSERT_TRUE(x.Open()); }
    void TearDown() override { x.Close(); }

    TXorCompactTable& mirror(TXorTables table, int sortOrder)
    {
        // The binding's own collection creates the table. Table and SortOrder are set before
        // OpenTable, since they say what is to be opened and by which key.
        TXorCompactTable& t = x.Tables().Add();
        t.Table = table;
        t.SortOrder = sortOrder;
        t.OpenTable();
        return t;
    }
    QString q(const QString& sql) const { return inst.query(QStringLiteral("001"), sql); }

    xorpeer::Installation inst;
    TXorCompact x;
};

} // namespace

TEST_F(XorMirror, WalksTheRecordsInTheSortOrder)
{
    TXorCompactTable& t = mirror(TBLXPERSON, 1);
    QStringList seen;
    // Both conditions end the walk: Eof after the last record, and a negative code for a failure
    // or an empty table.
    for (int rc = t.RecordFirst(); !t.Eof && rc >= 0; rc = t.RecordNext())
        seen << t.DataSet().FieldByName(QStringLiteral("ID")).AsString() + QLatin1Char('/')
                    + t.DataSet().FieldByName(QStringLiteral("PNAME")).AsString();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("K1/Kunden"), QStringLiteral("L1/Första"), QStringLiteral("L2/Åkeriet")}));
    // Running off the end leaves the position on the last record, L2, so one step back gives L1
    // and not L2.
    EXPECT_EQ(t.RecordPrev(), 0);
    EXPECT_EQ(t.DataSet().FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("L1"));
    t.RecordFirst();
    // The step back from K1 is refused, yet the mirror keeps K1: the old copy checked below still
    // reads "Kunden".
    EXPECT_EQ(t.RecordPrev(), xorBeforeStart);
    EXPECT_TRUE(t.Bof);
    // The old copy holds the record as read.
    EXPECT_EQ(t.OldDataSet().FieldByName(QStringLiteral("PNAME")).AsString(), QStringLiteral("Kunden"));
    // An empty table empties the mirror.
    TXorCompactTable& ledger = mirror(TBLXLEDGER, 7);
    // The ledger has no rows at this point, so even the first read gives a negative code.
    EXPECT_LT(ledger.RecordFirst(), 0);
    EXPECT_TRUE(ledger.DataSet().IsEmpty());
}

TEST_F(XorMirror, FindsByTheKeyOfTheSortOrder)
{
    TXorCompactTable& t = mirror(TBLXPERSON, 1);
    // Sort order 1 of the persons has a two-part key, type and number, given as a list in that
    // order.
    EXPECT_TRUE(t.RecordFind(QVariantList{2, QStringLiteral("L2")}));
    EXPECT_EQ(t.DataSet().FieldByName(QStringLiteral("PNAME")).AsString(), QStringLiteral("Åkeriet"));
    // L2 exists, but with type 2, so the pair (1, L2) must miss. Both data sets are then emptied,
    // or the L2 found just before would look like the answer.
    EXPECT_FALSE(t.RecordFind(QVariantList{1, QStringLiteral("L2")}));
    EXPECT_TRUE(t.DataSet().IsEmpty());
    EXPECT_TRUE(t.OldDataSet().IsEmpty());

    TXorCompactTable& objects = mirror(TBLXOBJECT, 1);
    // A key of one field may be given as a plain value instead of a list.
    EXPECT_TRUE(objects.RecordFind(QStringLiteral("R1")));
    EXPECT_EQ(objects.DataSet().FieldByName(QStringLiteral("OBJNAME")).AsString(), QStringLiteral("Syd"));

    struct Case {
        TXorTables table;
        int sortOrder;
        QVariant values;
        QString message;
    };
    // The messages tell two refusals apart: a table or sort order that RecordFind has no key for,
    // and a known key given the wrong number of values. Objects in order 1 take one value, so two
    // are refused, while the ledger in order 1 is refused whatever the count suggests.
    const Case cases[] = {
        {TBLXPERSON, 2, QVariantList{QStringLiteral("Kunden"), 1, QStringLiteral("K1")},
         QStringLiteral("RecordFind måste uppdateras med data sorteringsordningen!")},
        {TBLXBALANCE, 1, 1, QStringLiteral("RecordFind måste uppdateras med data för den sökta tabllen!")},
        {TBLXOBJECT, 1, QVariantList{QStringLiteral("P1"), 0},
         QStringLiteral("Från Xor. Antalet värden att söka efter stämmer inte med sorteringsordning")},
        {TBLXACCOUNT, 9, QVariantList{1, QStringLiteral("2440")},
         QStringLiteral("Från Xor. Antalet värden att söka efter stämmer inte med sorteringsordning")},
        {TBLXLEDGER, 1, QVariantList{1, 1}, QStringLiteral("RecordFind måste uppdateras med data sorteringsordningen!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        TXorCompactTable& m = mirror(c.table, c.sortOrder);
        EXPECT_EQ(messageOf([&] { m.RecordFind(c.values); }), c.message);
    }
    // Built directly on the open binding but without OpenTable, so the error concerns the table
    // and not the company.
    TXorCompactTable closed(x);
    EXPECT_EQ(messageOf([&] { closed.RecordFirst(); }), QStringLiteral("Från Xor. Tabellen inte öppen!"));
}

TEST_F(XorMirror, WritesChangedAndNewRecordsOnce)
{
    TXorCompactTable& t = mirror(TBLXPERSON, 1);
    ASSERT_TRUE(t.RecordFind(QVariantList{2, QStringLiteral("L1")}));
    t.DataSet().Edit();
    t.DataSet().FieldByName(QStringLiteral("PNAME")).SetAsString(QStringLiteral("Första Bygg & Co"));
    // RecordUpdate is called while the data set is still in edit mode, with no Post before it.
    // Only PNAME was changed, and ADR3 must still read Lund.
    t.RecordUpdate();
    // A second call with nothing changed has to pass without an error and leave the row as it is.
    t.RecordUpdate();
    EXPECT_EQ(q(QStringLiteral("SELECT PNAME || '/' || ADR3 FROM TBLXPERSON WHERE ID = 'L1'")), QStringLiteral("Första Bygg & Co/Lund"));

    TXorCompactTable& objects = mirror(TBLXOBJECT, 1);
    objects.DataSet().Append();
    objects.DataSet().FieldByName(QStringLiteral("OBJNO")).SetAsString(QStringLiteral("P2"));
    objects.DataSet().FieldByName(QStringLiteral("OBJNAME")).SetAsString(QStringLiteral("Nybygget"));
    objects.RecordUpdate();
    // Written again: a change of the same record, never a second one.
    objects.DataSet().Edit();
    objects.DataSet().FieldByName(QStringLiteral("OBJNAME")).SetAsString(QStringLiteral("Nybygget 2"));
    objects.RecordUpdate();
    // COUNT shows that no second row was added and MAX that the later name won; either alone would
    // miss one of the two faults.
    EXPECT_EQ(q(QStringLiteral("SELECT COUNT(*) || '/' || MAX(OBJNAME) FROM TBLXOBJECT WHERE OBJNO = 'P2'")), QStringLiteral("1/Nybygget 2"));
}

TEST_F(XorMirror, AddsPersonsThroughTheLibrarysWriter)
{
    const auto add = [this](TPersType type, const QString& id) {
        // Every call takes a fresh mirror, so a refused record left in one cannot disturb the
        // next.
        TXorCompactTable& t = mirror(TBLXPERSON, 1);
        t.PersonType = type;
        t.DataSet().Append();
        t.DataSet().FieldByName(QStringLiteral("ID")).SetAsString(id);
        t.DataSet().FieldByName(QStringLiteral("PNAME")).SetAsString(QStringLiteral("Nya Leverantören"));
        t.RecordUpdate();
    };
    add(ptSupplier, QStringLiteral("L3"));
    // The supplier type is stored as TYPE 2. CREDIT was not filled in and must stay null in the
    // database rather than become a zero.
    EXPECT_EQ(q(QStringLiteral("SELECT PNAME || '/' || IFNULL(CREDIT, 'null') FROM TBLXPERSON WHERE TYPE = 2 AND ID = 'L3'")),
              QStringLiteral("Nya Leverantören/null"));
    EXPECT_EQ(messageOf([&] { add(ptSupplier, QStringLiteral("L3")); }),
              QStringLiteral("Från Xor. Finns redan kund/leverantör med angivet nummer"));
    // This number has 17 characters and is refused for its length, with a message of its own.
    EXPECT_EQ(messageOf([&] { add(ptSupplier, QStringLiteral("12345678901234567")); }),
              QStringLiteral("Från Xor. Kund-/leverantörsnummer är för långt"));
    // The type has to be set before a new person is written, since the record itself carries only
    // number and name here.
    EXPECT_EQ(messageOf([&] { add(ptUnkown, QStringLiteral("L4")); }),
              QStringLiteral("Från Xor. Typ av person inte angiven (PersonType)"));
}

namespace {

struct LedgerCase {
    const char* name;
    double amount, vat;
    std::vector<double> rows;
    // Values up to 999 fall back to the reserved debt account 2440, as the cases with 0 and 999
    // show; 1000 and 2441 are used as given.
    int vno;                    // the supplier's own account on input
    QString currency;
    QString voucher;            // account:amount of each voucher row, in order
    bool updated;               // the entry was written again after the library stored it
};

// Fills a new ledger mirror as the connector does and writes it.
int writeLedger(TXorCompactTable& t, const LedgerCase& c, const QString& objekt1 = {})
{
    ClientDataSet& ds = t.DataSet();
    ds.Append();
    ds.FieldByName(QStringLiteral("persno")).SetAsString(QStringLiteral("L1"));
    ds.FieldByName(QStringLiteral("ivno")).SetAsString(QStringLiteral("F-100"));
    // Today lies in the second of the three seeded fiscal years, so the entry has a year to belong
    // to.
    ds.FieldByName(QStringLiteral("leddate")).SetAsDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
    ds.FieldByName(QStringLiteral("amount")).SetAsFloat(c.amount);
    ds.FieldByName(QStringLiteral("vat")).SetAsFloat(c.vat);
    ds.FieldByName(QStringLiteral("reference")).SetAsString(QStringLiteral("17/Första"));
    // Without a currency both fields stay null, as for a plain domestic invoice.
    if (!c.currency.isEmpty()) {
        ds.FieldByName(QStringLiteral("currency")).SetAsString(c.currency);
        ds.FieldByName(QStringLiteral("rate")).SetAsFloat(11.5);
    }
    ds.FieldByName(QStringLiteral("vno")).SetAsInteger(c.vno);
    ds.Post();
    for (double amount : c.rows) {
        t.ChildDataSet().Append();
        t.ChildDataSet().FieldByName(QStringLiteral("accno")).SetAsString(QStringLiteral("5010"));
        t.ChildDataSet().FieldByName(QStringLiteral("objno1")).SetAsString(objekt1);
        t.ChildDataSet().FieldByName(QStringLiteral("vramount")).SetAsFloat(amount);
        t.ChildDataSet().Post();
    }
    t.RecordUpdate();
    // The number is read back from the mirror, where RecordUpdate has put it.
    return ds.FieldByName(QStringLiteral("ledno")).AsInteger();
}

// The debt row is the amount with its sign turned, followed by VAT if any and the cost rows. In
// the second case 999.994 is rounded to 999.99, and -1000.00 + 999.99 leaves -0.01, so 0.01 goes
// to 3740 to reach zero. In the credit note 1250 - 250 - 1000 is zero as well. "sek" in lower case
// counts as domestic, while EUR causes the second write; the rate of 11.5 does not alter the
// voucher amounts.
const LedgerCase ledgerCases[] = {
    {"balanced, own debt account", 1250, 250, {1000}, 2441, {}, QStringLiteral("2441:-1250.00 2640:250.00 5010:1000.00"), false},
    {"a cent off, reserved debt account", 1000, 0, {999.994}, 999, {}, QStringLiteral("2440:-1000.00 5010:999.99 3740:0.01"), false},
    {"credit note", -1250, -250, {-1000}, 1000, {}, QStringLiteral("1000:1250.00 2640:-250.00 5010:-1000.00"), false},
    {"in SEK", 500, 100, {400}, 0, QStringLiteral("sek"), QStringLiteral("2440:-500.00 2640:100.00 5010:400.00"), false},
    {"in EUR", 1150, 230, {920}, 0, QStringLiteral("EUR"), QStringLiteral("2440:-1150.00 2640:230.00 5010:920.00"), true},
};

// group_concat joins rows as they arrive, so the inner query sorts them by VRTRANSNO first.
const QString voucherSql = QStringLiteral(
    "SELECT group_concat(ACCNO || ':' || printf('%.2f', VRAMOUNT), ' ') FROM (SELECT * FROM TBLXVOUCHER ORDER BY VRTRANSNO)");

} // namespace

TEST_F(XorMirror, WritesASupplierInvoiceWithItsLinkedVoucherAndDocument)
{
    for (const LedgerCase& c : ledgerCases) {
        SCOPED_TRACE(c.name);
        // The cases share one database and the voucher query reads the whole table, so vouchers of
        // the previous case must go.
        inst.exec(QStringLiteral("001"), QStringLiteral("DELETE FROM TBLXVOUCHER"));
        QTemporaryDir dir;
        QFile link(dir.filePath(QStringLiteral("Vebro_17.vbsv")));
        ASSERT_TRUE(link.open(QIODevice::WriteOnly));
        link.write("vbsv 17");
        // Closing flushes the text to disk before the library is handed the file by name.
        link.close();
        TXorCompactTable& t = mirror(TBLXLEDGER, 1);
        t.Document = link.fileName();
        const int number = writeLedger(t, c);
        ASSERT_GT(number, 0);
        EXPECT_EQ(q(voucherSql), c.voucher);
        EXPECT_EQ(q(QStringLiteral("SELECT group_concat(DISTINCT VRTEXT) FROM TBLXVOUCHER")), QStringLiteral("17/Första"));
        // LEDTYPE is 1 for a negative amount and 0 otherwise, while AMOUNT keeps its sign.
        // Reference and currency reach the entry only through the second write, so the other cases
        // expect null in both, shown as a dash.
        const QString entry = QStringLiteral("SELECT LEDTYPE || '/' || printf('%.2f', AMOUNT) || '/' || IFNULL(REFERENCE, '-') || '/' "
                                             "|| IFNULL(CURRENCY, '-') FROM TBLXLEDGER WHERE LEDNO = %1").arg(number);
        EXPECT_EQ(q(entry), QStringLiteral("%1/%2/%3/%4")
                                .arg(c.amount < 0 ? 1 : 0)
                                .arg(c.amount, 0, 'f', 2)
                                .arg(c.updated ? QStringLiteral("17/Första") : QStringLiteral("-"))
                                .arg(c.updated ? c.currency : QStringLiteral("-")));
        EXPECT_EQ(q(QStringLiteral("SELECT CONTENT FROM PEERDOCUMENT WHERE LEDNO = %1").arg(number)), QStringLiteral("vbsv 17"));
        // vno brought in the supplier's account and is emptied by the write, so it cannot be taken
        // for a voucher number.
        EXPECT_TRUE(t.DataSet().FieldByName(QStringLiteral("vno")).IsNull());
    }
}

TEST_F(XorMirror, VoucherFailuresWarnThatTheLedgerMayDisagree)
{
    TXorCompactTable& t = mirror(TBLXLEDGER, 1);
    // P99 is not among the seeded objects P1 and R1, so the voucher row is refused.
    const LedgerCase c{"unknown object", 100, 0, {100}, 0, {}, {}, false};
    EXPECT_EQ(messageOf([&] { writeLedger(t, c, QStringLiteral("P99")); }),
              QStringLiteral("Från Visma Compact. Objekt1 saknas eller har fel typ!") + TXorCompactTable::VoucherWarning());
    // Entry and voucher are written together with this library, so a refused voucher leaves no
    // entry behind.
    EXPECT_EQ(q(QStringLiteral("SELECT COUNT(*) FROM TBLXLEDGER")), QStringLiteral("0"));
}

namespace {
class XorMirrorOldLibrary : public XorMirror {
protected:
    XorMirrorOldLibrary()
        : XorMirror(QStringLiteral("no_document"))
    {
    }
};
} // namespace

TEST_F(XorMirrorOldLibrary, WritesTheEntryFirstAndItsVoucherAfter)
{
    // Makes sure that the test really takes the route without the document function.
    ASSERT_FALSE(x.AddSupplierInvoiceExists());
    TXorCompactTable& t = mirror(TBLXLEDGER, 1);
    const int number = writeLedger(t, ledgerCases[0]);
    ASSERT_EQ(number, 1);
    EXPECT_EQ(q(voucherSql), ledgerCases[0].voucher);
    // The entry exists before its voucher here, so the voucher text can start with FA1, 1 being
    // the entry number asserted above.
    EXPECT_EQ(q(QStringLiteral("SELECT group_concat(DISTINCT VRTEXT) FROM TBLXVOUCHER")), QStringLiteral("FA1/17/Första"));
    const ClientDataSet& ds = t.DataSet();
    // On this route vno changes meaning: the supplier's account 2441 goes in and the number of the
    // new voucher comes out.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("vno")).AsInteger(),
              q(QStringLiteral("SELECT MAX(VRNO) FROM TBLXVOUCHER")).toInt());
    EXPECT_EQ(ds.FieldByName(QStringLiteral("vrserie")).AsInteger(), 3);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("trans")).AsInteger(), 1);
    // An unbalanced voucher is refused after the entry was stored: the message says so.
    TXorCompactTable& second = mirror(TBLXLEDGER, 1);
    // The control names a function, which call of it is to fail, and the code to return. The count
    // starts when the control is set, so the voucher closed earlier in this test does not use it
    // up.
    inst.library.control("fail", QStringLiteral("VoucherClose:1:-3"));
    EXPECT_EQ(messageOf([&] { writeLedger(second, ledgerCases[1]); }),
              QStringLiteral("Från Visma Compact. Verifikatet balanserar inte!") + TXorCompactTable::VoucherWarning());
}
