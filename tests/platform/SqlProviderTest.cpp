// The change log written through SqlProvider into a real embedded database.
#include "DbTestSupport.h"
#include "TestEnvironment.h"
#include "appserver/ProviderRegistry.h"
#include "db/ClientDataSet.h"
#include "db/SqlProvider.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace {

using db::ClientDataSet;
using db::FieldType;
using db::ReconcileAction;
using db::ReconcileError;

// Stands in for the application server by finding providers by name. All of them work on the one
// connection given, so they share its transaction, and a rollback undoes what any of them wrote.
class Server : public db::ProviderResolver {
public:
    explicit Server(QSqlDatabase db) : m_db(std::move(db)) {}
    // Copies the definition into a new provider, so later changes to def have no effect on it.
    // Adding a name again replaces the old provider, which makes pointers to that one invalid.
    void add(const db::ProviderDefinition& def) { m_providers[def.name] = std::make_unique<db::SqlProvider>(def, m_db); }
    db::Provider* provider(const QString& name) override
    {
        auto it = m_providers.find(name);
        // Returns null for an unknown name. The map keeps ownership of the provider.
        return it == m_providers.end() ? nullptr : it->second.get();
    }

private:
    QSqlDatabase m_db;
    std::map<QString, std::unique_ptr<db::SqlProvider>> m_providers;
};

class SqlProviderTest : public ::testing::Test {
protected:
    SqlProviderTest()
        : database(QStringLiteral("tests/data/dataset.sql"), QStringLiteral("dataset.fdb")),
          conn(database.connect()), server(conn)
    {
        // Number texts follow the default locale, so with Swedish set here the tests can expect a
        // decimal comma, as in 79,92, whatever the machine uses.
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        rows = std::make_shared<db::ProviderDefinition>();
        rows->name = QStringLiteral("dspRad");
        // The parameter is filled with the master's key for each head, so one run of this query
        // gives the rows of one invoice.
        rows->selectSql = QStringLiteral("SELECT * FROM rad WHERE fakturasystem = :FAKTURASYSTEM ORDER BY sysnr");
        rows->tableName = QStringLiteral("rad");
        rows->keyFields = {QStringLiteral("SYSNR")};

        head.name = QStringLiteral("dspHead");
        head.selectSql = QStringLiteral("SELECT * FROM head ORDER BY systemnr");
        head.tableName = QStringLiteral("head");
        head.keyFields = {QStringLiteral("SYSTEMNR")};
        head.neverWritten = {QStringLiteral("TIDPUNKT")};
        head.keyGenerator = QStringLiteral("GEN_HEAD");
        // Reads as: the field RADER of a head holds the rows whose FAKTURASYSTEM equals the head's
        // SYSTEMNR. The definition rows is shared by pointer, so copies of head refer to the same
        // one.
        head.details = {{QStringLiteral("RADER"), {QStringLiteral("SYSTEMNR")}, {QStringLiteral("FAKTURASYSTEM")}, rows, {}}};
        server.add(head);
        // Tests write within this transaction, and the destructor rolls it back. A test that needs
        // another user to see or change rows commits it and starts a new one itself.
        conn.transaction();
    }
    ~SqlProviderTest() override
    {
        conn.rollback();
        // The default handler is global and may hold references to a test's local variables.
        // Clearing it keeps a later test from calling into a variable that is gone.
        db::setDefaultReconcileHandler({});
    }

    // Opens the heads with their rows as a nested detail dataset.
    void openHeads(ClientDataSet& heads, ClientDataSet& rader, const QString& provider = QStringLiteral("dspHead"))
    {
        heads.setObjectName(QStringLiteral("cdsHead"));
        heads.SetProviderName(provider);
        heads.SetRemoteServer(&server);
        // The order matters: the field RADER must exist before the detail dataset can be tied to
        // it, and both must be in place when Open brings the nested rows.
        heads.AddField(QStringLiteral("RADER"), FieldType::DataSet);
        rader.setObjectName(QStringLiteral("cdsRader"));
        rader.SetDataSetField(&heads.FieldByName(QStringLiteral("RADER")));
        heads.Open();
    }

    QVariant scalar(const QString& sql)
    {
        // Runs on the same connection as the providers, so it sees what they wrote before any
        // commit. A query without rows gives an invalid QVariant, which reads as 0 or as an empty
        // text.
        QSqlQuery q(conn);
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " " << sql.toStdString();
        return q.next() ? q.value(0) : QVariant();
    }

    // A committed change by another user on a connection of its own.
    void otherUser(const QString& sql)
    {
        // Callers commit or roll back conn before this and start a new transaction after it. That
        // way the two connections do not hold the same row, and conn's next transaction sees the
        // change.
        QSqlDatabase other = database.connect(QStringLiteral("other"));
        QSqlQuery q(other);
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        other.commit();
    }

    // The order of declaration is the order of construction: the database first, then the
    // connection to it, then the server that uses the connection. Destruction runs the other way,
    // so the providers go before their connection.
    testenv::TempDatabase database;
    QSqlDatabase conn;
    Server server;
    std::shared_ptr<db::ProviderDefinition> rows;
    db::ProviderDefinition head;
};

TEST_F(SqlProviderTest, ReadsEngineTypesWidthsFlagsAndNestedRows)
{
    ClientDataSet heads, rader;
    openHeads(heads, rader);
    ASSERT_EQ(heads.RecordCount(), 4);

    // What one column should look like in the dataset. A size of 0 means that the size is not
    // checked.
    struct Expect {
        const char* field;
        FieldType type;
        int size;
        bool required;
        bool readOnly;
        bool key;
    };
    // CBELOPP alone is read-only. TIDPUNKT is on the head's neverWritten list and yet not marked
    // read-only, so that list concerns saving and not what the field allows.
    const Expect expected[] = {
        {"SYSTEMNR", FieldType::Integer, 0, true, false, true},
        {"LEVNR", FieldType::String, 16, true, false, false},
        {"NAMN", FieldType::String, 50, false, false, false},
        {"DATUM", FieldType::Date, 0, false, false, false},
        {"BELOPP", FieldType::Float, 0, false, false, false},
        {"KURS", FieldType::Float, 0, false, false, false},
        {"KREDIT", FieldType::String, 1, false, false, false},
        {"NOTIS", FieldType::Memo, 0, false, false, false},
        {"BILD", FieldType::Blob, 0, false, false, false},
        {"TIDPUNKT", FieldType::DateTime, 0, false, false, false},
        {"CBELOPP", FieldType::Float, 0, false, true, false},
        {"RADER", FieldType::DataSet, 0, false, false, false},
    };
    for (const Expect& e : expected) {
        const db::Field* f = heads.FindField(QString::fromLatin1(e.field));
        ASSERT_TRUE(f) << e.field;
        EXPECT_EQ(f->DataType(), e.type) << e.field;
        if (e.size) {
            EXPECT_EQ(f->Size(), e.size) << e.field;
        }
        EXPECT_EQ(f->Required(), e.required) << e.field;
        EXPECT_EQ(f->ReadOnly(), e.readOnly) << e.field;
        EXPECT_EQ(f->InKey(), e.key) << e.field;
    }
    heads.First();
    EXPECT_EQ(heads.FieldByName(QStringLiteral("NAMN")).AsString(), QStringLiteral("Åkerlund & Söner"));
    EXPECT_EQ(heads.FieldByName(QStringLiteral("KREDIT")).AsString(), QStringLiteral("N")) << "CHAR padding removed";
    EXPECT_EQ(heads.FieldByName(QStringLiteral("NOTIS")).AsString(), QStringLiteral("Notis med åäö"));
    EXPECT_DOUBLE_EQ(heads.FieldByName(QStringLiteral("BELOPP")).AsFloat(), 1250.0);
    EXPECT_EQ(heads.FieldByName(QStringLiteral("DATUM")).AsDate(), QDate(2024, 1, 15));

    // The detail dataset follows the master's current record without being opened again: head 1
    // has two rows, head 2 one and head 3 none.
    EXPECT_EQ(rader.RecordCount(), 2);
    EXPECT_EQ(rader.FieldByName(QStringLiteral("RADTEXT")).AsString(), QStringLiteral("Rad ett"));
    heads.Next();
    EXPECT_EQ(rader.RecordCount(), 1);
    EXPECT_EQ(rader.FieldByName(QStringLiteral("KONTO")).AsString(), QStringLiteral("5010"));
    heads.Next();
    EXPECT_EQ(rader.RecordCount(), 0);
    // A head without rows gives an empty detail dataset, not a closed one, so the program can
    // append the first row to it.
    EXPECT_TRUE(rader.Active());

    // A provider whose table fills missing values itself marks nothing required.
    db::ProviderDefinition loose = head;
    loose.name = QStringLiteral("dspLoose");
    loose.requiredFromSchema = false;
    // The nested rows are not needed for this check. Without them the provider reads the heads
    // alone.
    loose.details.clear();
    server.add(loose);
    ClientDataSet defaults;
    defaults.SetRemoteServer(&server);
    defaults.SetProviderName(QStringLiteral("dspLoose"));
    defaults.Open();
    // With requiredFromSchema off, LEVNR is no longer required, although the engine's schema made
    // it so above. The key is still recognised, since it comes from keyFields.
    EXPECT_FALSE(defaults.FieldByName(QStringLiteral("LEVNR")).Required());
    EXPECT_TRUE(defaults.FieldByName(QStringLiteral("SYSTEMNR")).InKey());
}

TEST_F(SqlProviderTest, DetailsReadOnceForAllMastersMatchThoseReadPerMaster)
{
    db::ProviderDefinition batched = head;
    batched.name = QStringLiteral("dspHeadAll");
    // With allRowsSql the rows of all heads are read by one query and then shared out, instead of
    // one query for each head. The dataset must look the same either way.
    batched.details[0].allRowsSql = QStringLiteral("SELECT * FROM rad ORDER BY sysnr");
    server.add(batched);

    // Writes each head as one text of its key and its rows, so head 1 with rows 11 and 12 becomes
    // "1:11/600 12/400 ". Comparing the lists then covers order, values and which head a row
    // belongs to.
    auto contents = [this](const QString& provider) {
        ClientDataSet heads, rader;
        openHeads(heads, rader, provider);
        QStringList out;
        for (heads.First(); !heads.Eof(); heads.Next()) {
            QString line = heads.FieldByName(QStringLiteral("SYSTEMNR")).AsString() + u':';
            for (rader.First(); !rader.Eof(); rader.Next())
                line += rader.FieldByName(QStringLiteral("SYSNR")).AsString() + u'/' + rader.FieldByName(QStringLiteral("BELOPP")).AsString() + u' ';
            out << line;
        }
        return out;
    };
    const QStringList perMaster = contents(QStringLiteral("dspHead"));
    // Fixed values are checked as well as equality, because two empty results would also be equal.
    // Heads 3 and 4 have no rows and must be left with none when all rows are read at once.
    EXPECT_EQ(perMaster, (QStringList{QStringLiteral("1:11/600 12/400 "), QStringLiteral("2:21/79,92 "), QStringLiteral("3:"), QStringLiteral("4:")}));
    EXPECT_EQ(contents(QStringLiteral("dspHeadAll")), perMaster);
}

TEST_F(SqlProviderTest, ChangeLogBecomesStatements)
{
    // One kind of change made in the dataset, and a query that shows what it left in the database.
    struct Case {
        const char* name;
        std::function<void(ClientDataSet&)> change;
        QString check;      // a query whose single value must equal expected
        QVariant expected;
    };
    const Case cases[] = {
        {"insert",
         [](ClientDataSet& h) {
             // KREDIT is not set here, yet the check expects N. The insert must therefore not
             // write a null for an untouched column, as that would keep the database from filling
             // in its own value.
             h.Append();
             h.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(100);
             h.FieldByName(QStringLiteral("LEVNR")).SetAsString(QStringLiteral("L100"));
             h.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Ärlig Öl"));
             h.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(12.5);
             h.FieldByName(QStringLiteral("NOTIS")).SetAsString(QStringLiteral("Lång notis – med €"));
             h.Post();
         },
         QStringLiteral("SELECT namn || '|' || belopp || '|' || kredit || '|' || notis FROM head WHERE systemnr = 100"),
         QStringLiteral("Ärlig Öl|12.50|N|Lång notis – med €")},
        {"edit, key unchanged",
         [](ClientDataSet& h) {
             // Only NAMN is changed. The check also reads BELOPP and KURS to show that they still
             // hold 99.90 and 10.50.
             ASSERT_TRUE(h.Locate(QStringLiteral("SYSTEMNR"), 2));
             h.Edit();
             h.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Bertil & Co"));
             h.Post();
         },
         QStringLiteral("SELECT namn || '|' || belopp || '|' || CAST(kurs AS NUMERIC(9,2)) FROM head WHERE systemnr = 2"),
         QStringLiteral("Bertil & Co|99.90|10.50")},
        {"edit, key changed",
         [](ClientDataSet& h) {
             ASSERT_TRUE(h.Locate(QStringLiteral("SYSTEMNR"), 4));
             h.Edit();
             // The row must be looked up by its old key 4 while 40 is written. Looking for 40
             // would find nothing, and an insert in place of an update would leave both numbers in
             // the list.
             h.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(40);
             h.Post();
         },
         QStringLiteral("SELECT LIST(systemnr) FROM head WHERE systemnr IN (4, 40)"), QStringLiteral("40")},
        {"delete",
         [](ClientDataSet& h) {
             // Head 3 has no rows, so it can be deleted without its foreign key coming into play.
             ASSERT_TRUE(h.Locate(QStringLiteral("SYSTEMNR"), 3));
             h.Delete();
         },
         QStringLiteral("SELECT COUNT(*) FROM head WHERE systemnr = 3"), 0},
        {"nulls written and compared",
         [](ClientDataSet& h) {
             ASSERT_TRUE(h.Locate(QStringLiteral("SYSTEMNR"), 2));
             h.Edit();
             h.FieldByName(QStringLiteral("DATUM")).Clear();
             // An empty text is to be stored as null, just like the cleared date above, which
             // COALESCE makes visible as the word null.
             h.FieldByName(QStringLiteral("NAMN")).SetAsString(QString());
             h.Post();
             // Head 4 has null columns, which the WHERE must find with IS NULL.
             ASSERT_TRUE(h.Locate(QStringLiteral("SYSTEMNR"), 4));
             h.Edit();
             h.FieldByName(QStringLiteral("KURS")).SetAsFloat(2.5);
             h.Post();
         },
         QStringLiteral("SELECT COALESCE(namn, 'null') || '|' || COALESCE(datum, 'null') || '|' || "
                        "(SELECT CAST(kurs AS NUMERIC(9,2)) FROM head WHERE systemnr = 4) FROM head WHERE systemnr = 2"),
         QStringLiteral("null|null|2.50")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the case before, which never committed, so each case starts with the four heads
        // of the script.
        conn.rollback();
        conn.transaction();
        ClientDataSet heads, rader;
        openHeads(heads, rader);
        c.change(heads);
        // An ASSERT inside the change function leaves only that function. This check catches a
        // case whose record was not found and which therefore changed nothing.
        EXPECT_GT(heads.ChangeCount(), 0);
        std::vector<QString> refused;
        heads.OnReconcileError = [&](ClientDataSet&, ReconcileError& e) {
            refused.push_back(e.message);
            return ReconcileAction::Skip;
        };
        EXPECT_EQ(heads.ApplyUpdates(0), 0);
        // The text after the arrows is evaluated only when the check fails, so front() is not
        // called on an empty vector.
        EXPECT_TRUE(refused.empty()) << refused.front().toStdString();
        EXPECT_EQ(heads.ChangeCount(), 0);
        // Compared as text, since the database's number type for a COUNT need not be the type of
        // the expected 0.
        EXPECT_EQ(scalar(c.check).toString(), c.expected.toString());
    }
}

TEST_F(SqlProviderTest, UpdateWritesOnlyChangedColumns)
{
    // In this mode the row is looked up by its key alone, so another user's change to a different
    // column is no conflict.
    head.updateMode = db::ProviderDefinition::UpdateMode::WhereKey;
    head.name = QStringLiteral("dspHeadKey");
    server.add(head);
    ClientDataSet heads, rader;
    openHeads(heads, rader, QStringLiteral("dspHeadKey"));
    ASSERT_TRUE(heads.Locate(QStringLiteral("SYSTEMNR"), 1));
    heads.Edit();
    heads.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Mitt namn"));
    heads.Post();
    conn.commit();
    otherUser(QStringLiteral("UPDATE head SET belopp = 777 WHERE systemnr = 1"));
    conn.transaction();
    // The dataset still holds the old BELOPP of 1250. If the update wrote every column it would
    // put that back, and the query below would give 1250.00 instead of 777.00.
    EXPECT_EQ(heads.ApplyUpdates(0), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT namn || '|' || belopp FROM head WHERE systemnr = 1")).toString(),
              QStringLiteral("Mitt namn|777.00"));
}

TEST_F(SqlProviderTest, RowChangedByAnotherUserReachesTheHandlerAndEachActionDoesItsPart)
{
    // The handler's answer, what the dataset holds after it, and what the database holds once the
    // changes have been applied a second time.
    struct Case {
        ReconcileAction action;
        int changeCountAfter;
        QString namnAfter;       // in the dataset
        QString dbAfterSecondApply;
    };
    // Skip keeps the change with its old values, so the second save is refused too. Cancel returns
    // to the values first read, and Refresh takes the other user's. Merge keeps the change but
    // measures it against the present row, so the second save goes through and stores "Mitt namn".
    const Case cases[] = {
        {ReconcileAction::Skip, 1, QStringLiteral("Mitt namn"), QStringLiteral("Annan")},
        {ReconcileAction::Cancel, 0, QStringLiteral("Åkerlund & Söner"), QStringLiteral("Annan")},
        {ReconcileAction::Refresh, 0, QStringLiteral("Annan"), QStringLiteral("Annan")},
        {ReconcileAction::Merge, 1, QStringLiteral("Mitt namn"), QStringLiteral("Mitt namn")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(db::reconcileActionText(c.action).toStdString());
        conn.rollback();
        // The cases commit their changes, so a rollback alone does not restore the name. It is set
        // back here, before the dataset reads it.
        otherUser(QStringLiteral("UPDATE head SET namn = 'Åkerlund & Söner' WHERE systemnr = 1"));
        conn.transaction();
        ClientDataSet heads, rader;
        openHeads(heads, rader);
        ASSERT_TRUE(heads.Locate(QStringLiteral("SYSTEMNR"), 1));
        heads.Edit();
        heads.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Mitt namn"));
        heads.Post();
        // Ends the transaction in which the row was read, so that the other user's change comes
        // between reading and saving and the next transaction sees it.
        conn.commit();
        otherUser(QStringLiteral("UPDATE head SET namn = 'Annan' WHERE systemnr = 1"));
        conn.transaction();

        std::vector<ReconcileError> seen;
        heads.OnReconcileError = [&](ClientDataSet& ds, ReconcileError& e) {
            EXPECT_EQ(&ds, &heads);
            seen.push_back(e);
            return c.action;
        };
        // With -1 there is no limit on errors. The return value still counts the refused row, also
        // when the handler answers Merge or Refresh.
        EXPECT_EQ(heads.ApplyUpdates(-1), 1);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].message, db::SqlProvider::recordChangedMessage());
        EXPECT_EQ(seen[0].kind, db::ChangeKind::Modify);
        // The handler gets three versions of the row: as it was read, as this user wants it and as
        // it now stands in the database. A program needs all three to show who changed what.
        EXPECT_EQ(seen[0].oldValues.value(QStringLiteral("NAMN")).toString(), QStringLiteral("Åkerlund & Söner"));
        EXPECT_EQ(seen[0].newValues.value(QStringLiteral("NAMN")).toString(), QStringLiteral("Mitt namn"));
        EXPECT_EQ(seen[0].currentValues.value(QStringLiteral("NAMN")).toString(), QStringLiteral("Annan"));
        EXPECT_EQ(heads.ChangeCount(), c.changeCountAfter);
        ASSERT_TRUE(heads.Locate(QStringLiteral("SYSTEMNR"), 1));
        EXPECT_EQ(heads.FieldByName(QStringLiteral("NAMN")).AsString(), c.namnAfter);

        // This second save shows the lasting effect of the action. Whatever is refused now is
        // skipped, so the database keeps the value it has.
        heads.OnReconcileError = [](ClientDataSet&, ReconcileError&) { return ReconcileAction::Skip; };
        heads.ApplyUpdates(-1);
        EXPECT_EQ(scalar(QStringLiteral("SELECT namn FROM head WHERE systemnr = 1")).toString(), c.dbAfterSecondApply);
    }
}

TEST_F(SqlProviderTest, RowsAreFoundByTimesFinerThanTheClientReads)
{
    db::ProviderDefinition logg;
    logg.name = QStringLiteral("dspLogg");
    logg.selectSql = QStringLiteral("SELECT * FROM logg ORDER BY id");
    logg.tableName = QStringLiteral("logg");
    logg.keyFields = {QStringLiteral("ID")};
    server.add(logg);
    ClientDataSet ds;
    ds.SetRemoteServer(&server);
    ds.SetProviderName(QStringLiteral("dspLogg"));
    ds.Open();
    // Every row is changed, so each must be found again by the values the client holds. A time
    // that was cut short on reading would match no row and be reported as another user's change.
    for (ds.First(); !ds.Eof(); ds.Next()) {
        ds.Edit();
        ds.FieldByName(QStringLiteral("NOTE")).SetAsString(ds.FieldByName(QStringLiteral("NOTE")).AsString() + u'!');
        ds.Post();
    }
    ds.First();
    // The first row already has a posted change when it is deleted. The delete has to find it in
    // the database, where the changed note was never stored.
    ds.Delete();
    int refused = 0;
    ds.OnReconcileError = [&](ClientDataSet&, ReconcileError&) {
        ++refused;
        return ReconcileAction::Skip;
    };
    EXPECT_EQ(ds.ApplyUpdates(-1), 0);
    EXPECT_EQ(refused, 0);
    // Only row 2 is left, with its note b changed to b!, so both the delete and the update found
    // their rows.
    EXPECT_EQ(scalar(QStringLiteral("SELECT LIST(id || note) FROM logg")).toString(), QStringLiteral("2b!"));
}

TEST_F(SqlProviderTest, ConstraintViolationGoesToTheDefaultHandlerWithTheEnginesMessage)
{
    std::vector<ReconcileError> seen;
    // The dataset has no handler of its own in this test, so the refusal must reach this one. It
    // holds a reference to seen, which is why the fixture clears it afterwards.
    db::setDefaultReconcileHandler([&](ClientDataSet&, ReconcileError& e) {
        seen.push_back(e);
        return ReconcileAction::Skip;
    });
    ClientDataSet heads, rader;
    openHeads(heads, rader);
    ASSERT_TRUE(heads.Locate(QStringLiteral("SYSTEMNR"), 2));
    heads.Edit();
    // A negative ANTAL breaks a CHECK of the table. The dataset accepts it, so the refusal comes
    // from the engine when the change is applied.
    heads.FieldByName(QStringLiteral("ANTAL")).SetAsInteger(-5);
    heads.Post();
    EXPECT_EQ(heads.ApplyUpdates(0), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].message.contains(QStringLiteral("CHECK"), Qt::CaseInsensitive)) << seen[0].message.toStdString();
    EXPECT_NE(seen[0].sqlCode, 0);
    EXPECT_EQ(heads.ChangeCount(), 1) << "the refused row stays in the log";
    EXPECT_EQ(heads.UpdateStatus(), db::UpdateStatus::Modified);
}

TEST_F(SqlProviderTest, MaxErrorsZeroUndoesTheWholeDeltaMinusOneKeepsTheGoodRows)
{
    // One good row and one refused row are saved with each limit. With 0 the first error undoes
    // the whole delta, so both changes stay in the log. With -1 the good row is kept, and only the
    // refused one stays.
    for (int maxErrors : {0, -1}) {
        SCOPED_TRACE(maxErrors);
        // Undoes the "Bra rad" a previous round may have stored, so that each limit starts from
        // the original name.
        conn.rollback();
        conn.transaction();
        ClientDataSet heads, rader;
        openHeads(heads, rader);
        ASSERT_TRUE(heads.Locate(QStringLiteral("SYSTEMNR"), 1));
        heads.Edit();
        heads.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Bra rad"));
        heads.Post();
        ASSERT_TRUE(heads.Locate(QStringLiteral("SYSTEMNR"), 2));
        heads.Edit();
        heads.FieldByName(QStringLiteral("ANTAL")).SetAsInteger(-1);
        heads.Post();
        heads.OnReconcileError = [](ClientDataSet&, ReconcileError&) { return ReconcileAction::Skip; };
        EXPECT_EQ(heads.ApplyUpdates(maxErrors), 1);
        const QString stored = scalar(QStringLiteral("SELECT namn FROM head WHERE systemnr = 1")).toString();
        if (maxErrors == 0) {
            EXPECT_EQ(stored, QStringLiteral("Åkerlund & Söner")) << "the good row was undone";
            EXPECT_EQ(heads.ChangeCount(), 2);
        } else {
            EXPECT_EQ(stored, QStringLiteral("Bra rad"));
            EXPECT_EQ(heads.ChangeCount(), 1);
        }
    }
}

TEST_F(SqlProviderTest, NewHeadAndRowsWithTemporaryKeysGetRealNumbersCarriedIntoTheRows)
{
    ClientDataSet heads, rader;
    openHeads(heads, rader);
    heads.Append();
    // A new head gets a negative number until it is saved. Its rows use the same -1 in
    // FAKTURASYSTEM, which ties them to it before a real number exists.
    heads.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(-1);
    heads.FieldByName(QStringLiteral("LEVNR")).SetAsString(QStringLiteral("LNY"));
    for (int i = 0; i < 2; ++i) {
        rader.Append();
        // The two rows get the temporary keys -2 and -3. They must differ from each other so that
        // the log can tell them apart.
        rader.FieldByName(QStringLiteral("SYSNR")).SetAsInteger(-2 - i);
        rader.FieldByName(QStringLiteral("FAKTURASYSTEM")).SetAsInteger(-1);
        rader.FieldByName(QStringLiteral("KONTO")).SetAsString(QStringLiteral("40%1").arg(i));
        rader.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(10.0 * (i + 1));
        rader.Post();
    }
    heads.Post();
    EXPECT_EQ(heads.ChangeCount(), 3);
    EXPECT_EQ(heads.ApplyUpdates(0), 0);
    EXPECT_EQ(heads.ChangeCount(), 0);

    // Saving put the real number into the dataset itself, so the program needs no new read to
    // learn that -1 became 1001.
    const int newNr = heads.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger();
    EXPECT_EQ(newNr, 1001) << "drawn from GEN_HEAD";
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM rad WHERE fakturasystem = 1001")).toInt(), 2);
    ASSERT_EQ(rader.RecordCount(), 2);
    QList<int> keys;
    for (rader.First(); !rader.Eof(); rader.Next()) {
        EXPECT_EQ(rader.FieldByName(QStringLiteral("FAKTURASYSTEM")).AsInteger(), 1001);
        keys << rader.FieldByName(QStringLiteral("SYSNR")).AsInteger();
    }
    // Which of the two rows got which number does not matter here, so the keys are sorted before
    // they are compared.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (QList<int>{5001, 5002})) << "numbered by the trigger";

    // The rows now carry their real keys, so a later edit finds them.
    rader.First();
    rader.Edit();
    rader.FieldByName(QStringLiteral("RADTEXT")).SetAsString(QStringLiteral("Ändrad"));
    rader.Post();
    // Had the dataset kept -2 or -3 as the key, this update would look for a row that does not
    // exist and be refused.
    EXPECT_EQ(heads.ApplyUpdates(0), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT radtext FROM rad WHERE sysnr = %1").arg(keys[0])).toString(), QStringLiteral("Ändrad"));
}

TEST_F(SqlProviderTest, MasterDeletedWithItsRowsDeletesTheRowsFirst)
{
    ClientDataSet heads, rader;
    openHeads(heads, rader);
    ASSERT_TRUE(heads.Locate(QStringLiteral("SYSTEMNR"), 1));
    // A detail change of an unchanged master travels as the master's change.
    rader.First();
    rader.Edit();
    rader.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(650);
    rader.Post();
    // The head itself is not marked as changed, although the count below is 1 because of its row.
    // A program that asks only for the master's status would miss the unsaved change.
    EXPECT_EQ(heads.UpdateStatus(), db::UpdateStatus::Unmodified);
    EXPECT_EQ(heads.ChangeCount(), 1);
    EXPECT_EQ(heads.ApplyUpdates(0), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT belopp FROM rad WHERE sysnr = 11")).toDouble(), 650.0);

    heads.Delete();
    // The head counts as one change and its rows 11 and 12 as one each. The count was back at 0,
    // since the edit above had been applied.
    EXPECT_EQ(heads.ChangeCount(), 3) << "the head and its two rows";
    EXPECT_EQ(heads.ApplyUpdates(0), 0) << "the rows must go before the head (foreign key)";
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM rad WHERE fakturasystem = 1")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM head WHERE systemnr = 1")).toInt(), 0);
}

TEST_F(SqlProviderTest, RefusedDetailRowIsReportedAsTheDetailAndStaysInTheLog)
{
    ClientDataSet heads, rader;
    openHeads(heads, rader);
    ASSERT_TRUE(heads.Locate(QStringLiteral("SYSTEMNR"), 1));
    heads.Edit();
    heads.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Huvudet sparas"));
    heads.Post();
    rader.First();
    rader.Edit();
    rader.FieldByName(QStringLiteral("RADTEXT")).SetAsString(QStringLiteral("Borta"));
    rader.Post();
    // Ends the transaction in which the rows were read, so that the other user can delete row 11
    // before this user's change of it is applied.
    conn.commit();
    otherUser(QStringLiteral("DELETE FROM rad WHERE sysnr = 11"));
    conn.transaction();

    std::vector<ReconcileError> seen;
    heads.OnReconcileError = [&](ClientDataSet&, ReconcileError& e) {
        seen.push_back(e);
        return ReconcileAction::Skip;
    };
    EXPECT_EQ(heads.ApplyUpdates(-1), 1);
    ASSERT_EQ(seen.size(), 1u);
    // The handler of the heads is called for the row as well. detailField tells it that the
    // refused record lies in RADER and is not the head.
    EXPECT_EQ(seen[0].detailField, QStringLiteral("RADER"));
    EXPECT_EQ(seen[0].oldValues.value(QStringLiteral("SYSNR")).toInt(), 11);
    EXPECT_TRUE(seen[0].currentValues.isEmpty()) << "the row is gone";
    // With -1 the refusal of the row does not undo its head, so the new name is stored although
    // the row could not be.
    EXPECT_EQ(scalar(QStringLiteral("SELECT namn FROM head WHERE systemnr = 1")).toString(), QStringLiteral("Huvudet sparas"));
    EXPECT_EQ(heads.ChangeCount(), 1) << "only the detail row stays";
    // The saved head leaves the log while its row stays, so the two statuses differ: the head is
    // unmodified and the row still modified.
    EXPECT_EQ(heads.UpdateStatus(), db::UpdateStatus::Unmodified);
    EXPECT_EQ(rader.UpdateStatus(), db::UpdateStatus::Modified);
}

TEST_F(SqlProviderTest, CancelUpdatesLeavesTheDatabaseAlone)
{
    ClientDataSet heads, rader;
    openHeads(heads, rader);
    heads.First();
    heads.Edit();
    heads.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Ändrad"));
    heads.Post();
    heads.Last();
    heads.Delete();
    // Deleting the last head, number 4, leaves head 3 as the current record, so the new row is
    // appended there and carries 3 as its FAKTURASYSTEM.
    rader.Append();
    rader.FieldByName(QStringLiteral("SYSNR")).SetAsInteger(-9);
    rader.FieldByName(QStringLiteral("FAKTURASYSTEM")).SetAsInteger(3);
    rader.FieldByName(QStringLiteral("KONTO")).SetAsString(QStringLiteral("1"));
    rader.Post();
    // One edited head, one deleted head and one new detail row. Cancelling has to undo each kind,
    // including the one in the nested dataset.
    EXPECT_EQ(heads.ChangeCount(), 3);
    heads.CancelUpdates();
    EXPECT_EQ(heads.ChangeCount(), 0);
    EXPECT_EQ(heads.RecordCount(), 4);
    heads.First();
    EXPECT_EQ(heads.FieldByName(QStringLiteral("NAMN")).AsString(), QStringLiteral("Åkerlund & Söner"));
    EXPECT_EQ(heads.ApplyUpdates(0), 0);
    // The script's rows are two for head 1 and one for head 2. A fourth would mean that the
    // cancelled row was still sent by the ApplyUpdates above.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM rad")).toInt(), 3);
}

TEST_F(SqlProviderTest, ParametersCommandTextExecuteAndRefresh)
{
    db::ProviderDefinition temp;
    temp.name = QStringLiteral("dspTemp");
    // Only a provider with this flag accepts SQL from the client. It has no SELECT of its own.
    temp.acceptsCommandText = true;
    server.add(temp);
    db::ProviderDefinition fixed;
    fixed.name = QStringLiteral("dspFixed");
    fixed.selectSql = QStringLiteral("SELECT systemnr, namn FROM head WHERE namn = :NAMN OR systemnr = :NR");
    server.add(fixed);
    db::ProviderDefinition proc;
    proc.name = QStringLiteral("dspNyttNummer");
    proc.selectSql = QStringLiteral("EXECUTE PROCEDURE nytt_nummer(:NUMMERID)");
    server.add(proc);

    ClientDataSet temp1;
    temp1.SetRemoteServer(&server);
    temp1.SetProviderName(QStringLiteral("dspTemp"));
    // A value with quotes and a colon is a value, never SQL.
    temp1.SetCommandText(QStringLiteral("SELECT systemnr FROM head WHERE namn = :NAMN OR namn = ':NAMN' -- :X"));
    // The ':NAMN' within quotes and the :X within the comment are not parameters, so the list has
    // a single name.
    EXPECT_EQ(temp1.Params().Names(), QStringList{QStringLiteral("NAMN")});
    // Put into the SQL as text this value would make the condition true for every head. Bound as a
    // value it is just a name that no head has, so no record is found. The lookup of the parameter
    // also ignores letter case.
    temp1.Params().ParamByName(QStringLiteral("namn")).SetAsString(QStringLiteral("x' OR '1'='1"));
    temp1.Open();
    EXPECT_EQ(temp1.RecordCount(), 0);
    temp1.Close();
    temp1.Params().ParamByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Östen"));
    temp1.Open();
    ASSERT_EQ(temp1.RecordCount(), 1);
    EXPECT_EQ(temp1.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger(), 3);

    ClientDataSet fixed1;
    fixed1.SetRemoteServer(&server);
    fixed1.SetProviderName(QStringLiteral("dspFixed"));
    // The client does not know the SQL of this provider, so it asks for the parameter names before
    // it can set them.
    fixed1.FetchParams();
    EXPECT_EQ(fixed1.Params().Names(), (QStringList{QStringLiteral("NAMN"), QStringLiteral("NR")}));
    fixed1.SetCommandText(QStringLiteral("SELECT * FROM head"));
    EXPECT_THROW(fixed1.Open(), db::Error) << "the provider takes no command text";
    // The command text has to be emptied again, or the next Open would be refused in the same way.
    fixed1.SetCommandText(QString());
    // NAMN is left null, and a comparison with null is never true in SQL, so only the condition on
    // the number finds a record.
    fixed1.Params().ParamByName(QStringLiteral("NR")).SetAsInteger(2);
    fixed1.Open();
    EXPECT_EQ(fixed1.RecordCount(), 1);
    // Refresh keeps the record by its key and sees the database's present rows.
    fixed1.Params().ParamByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Cesar"));
    // The query runs again with the parameters as they are now: head 2 by its number and Cesar by
    // the name, which makes two records.
    fixed1.Refresh();
    EXPECT_EQ(fixed1.RecordCount(), 2);

    ClientDataSet nummer;
    nummer.SetRemoteServer(&server);
    nummer.SetProviderName(QStringLiteral("dspNyttNummer"));
    nummer.FetchParams();
    nummer.Params().ParamByName(QStringLiteral("NUMMERID")).SetAsString(QStringLiteral("SYSLEVFAKTURA"));
    nummer.Execute();
    // NEXTNUMMER is a value the procedure returns. Execute places it among the parameters, and the
    // second call gives 2, which shows that the procedure really ran again.
    EXPECT_EQ(nummer.Params().ParamByName(QStringLiteral("NEXTNUMMER")).AsInteger(), 1);
    nummer.Execute();
    EXPECT_EQ(nummer.Params().ParamByName(QStringLiteral("NEXTNUMMER")).AsInteger(), 2);
}

TEST_F(SqlProviderTest, BlankTextKeyWithADefaultIsNotRequiredAndItsRowStaysWritable)
{
    db::ProviderDefinition def;
    def.name = QStringLiteral("dspInstallning");
    def.selectSql = QStringLiteral("SELECT * FROM installning ORDER BY grupp, id");
    def.tableName = QStringLiteral("installning");
    def.keyFields = {QStringLiteral("GRUPP"), QStringLiteral("ID")};
    // Both ways of looking a row up are tried, since the blank key must be found whether the WHERE
    // holds all columns or the key alone. Adding the definition again replaces the provider of the
    // round before.
    for (const auto mode : {db::ProviderDefinition::UpdateMode::WhereAll, db::ProviderDefinition::UpdateMode::WhereKey}) {
        def.updateMode = mode;
        server.add(def);
        ClientDataSet ds;
        ds.SetRemoteServer(&server);
        ds.SetProviderName(def.name);
        ds.Open();
        // ID is part of the key but has a default, so a row may be posted without it. GRUPP has
        // none and stays required.
        EXPECT_FALSE(ds.FieldByName(QStringLiteral("ID")).Required()) << "the engine fills it";
        EXPECT_TRUE(ds.FieldByName(QStringLiteral("GRUPP")).Required());
        ds.Append();
        ds.FieldByName(QStringLiteral("GRUPP")).SetAsString(QStringLiteral("config"));
        ds.FieldByName(QStringLiteral("DATA")).SetAsString(QStringLiteral("1"));
        ds.Post();
        ASSERT_EQ(ds.ApplyUpdates(0), 0);
        // The row was posted without an ID and is stored with an empty text, not with null, as the
        // comparison with '' finds it.
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM installning WHERE id = ''")).toInt(), 1);

        // The blank key reads back as null; changing and deleting the row must still find it.
        ds.Close();
        ds.Open();
        ASSERT_EQ(ds.RecordCount(), 1);
        // The key in the dataset is null while the table holds an empty text. A lookup with IS
        // NULL would miss the row, so the provider has to treat the two as the same here.
        ds.Edit();
        ds.FieldByName(QStringLiteral("DATA")).SetAsString(QStringLiteral("2"));
        ds.Post();
        ASSERT_EQ(ds.ApplyUpdates(0), 0);
        EXPECT_EQ(scalar(QStringLiteral("SELECT data FROM installning WHERE id = ''")).toString(), QStringLiteral("2"));
        ds.Delete();
        ASSERT_EQ(ds.ApplyUpdates(0), 0);
        // The table must be empty again, both to show that the delete found the row and because
        // the next mode expects a single record.
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM installning")).toInt(), 0);
    }
}

} // namespace

namespace {

TEST_F(SqlProviderTest, AProcedureThatFailsWhileItsRowIsFetchedIsAFailure)
{
    db::ProviderDefinition def;
    def.name = QStringLiteral("dspFel");
    def.selectSql = QStringLiteral("SELECT * FROM p_fel(:N)");
    server.add(def);
    ClientDataSet ds;
    ds.SetRemoteServer(&server);
    ds.SetProviderName(def.name);
    ds.Params().ParamByName(QStringLiteral("N")).SetAsInteger(1);
    ds.Open();
    // With 1 the procedure gives a row, which shows that the provider and its parameter work and
    // that the errors below come from the value -1.
    EXPECT_EQ(ds.RecordCount(), 1);
    ds.Close();
    ds.Params().ParamByName(QStringLiteral("N")).SetAsInteger(-1);
    // The statement may start well and fail only when the first row is fetched. Without a check at
    // that point the failure would look like a result without rows.
    EXPECT_THROW(ds.Open(), db::Error) << "read";
    EXPECT_THROW(ds.Execute(), db::Error) << "executed";
}

} // namespace

namespace {

// A provider on a connection without an open transaction cannot undo what it wrote before a
// stop at maxErrors; the rows it never got to must stay in the change log.
TEST_F(SqlProviderTest, RowsAfterAStopWithoutATransactionStayInTheLog)
{
    conn.rollback(); // no transaction: every statement commits by itself
    ClientDataSet heads, rader;
    openHeads(heads, rader);
    for (int nr : {1, 200}) { // 1 exists already and is refused
        heads.Append();
        heads.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(nr);
        heads.FieldByName(QStringLiteral("LEVNR")).SetAsString(QStringLiteral("LX"));
        heads.Post();
    }
    heads.OnReconcileError = [](ClientDataSet&, ReconcileError&) { return ReconcileAction::Skip; };
    // The limit 0 stops the provider at the first refusal, which is head 1. Head 200 is never sent
    // and so cannot be taken as saved.
    EXPECT_EQ(heads.ApplyUpdates(0), 1);
    const bool written = scalar(QStringLiteral("SELECT COUNT(*) FROM head WHERE systemnr = 200")).toInt() == 1;
    // The row must be in exactly one place. Written and still logged, it would be inserted twice;
    // neither written nor logged, it would be lost without a word.
    EXPECT_EQ(heads.ChangeCount(), written ? 1 : 2) << "the second row is either written or still logged";
    EXPECT_FALSE(written) << "the provider stops at the first refusal";
    conn.transaction();
}

// A schema update during the session adds a column: the provider's columns, read once, are read
// again when the column turns up, and the new column is written, not silently dropped.
TEST_F(SqlProviderTest, AColumnAddedDuringTheSessionIsWritten)
{
    ClientDataSet heads, rader;
    openHeads(heads, rader);
    ASSERT_TRUE(heads.Locate(QStringLiteral("SYSTEMNR"), 1));
    heads.Edit();
    heads.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Före"));
    heads.Post();
    // This save makes the provider read the table's columns before the new one exists. Without it
    // the test would not cover columns that are already known and out of date.
    ASSERT_EQ(heads.ApplyUpdates(0), 0);
    // The change of the table is made on another connection, so this one first ends its
    // transaction, which has used the table.
    conn.commit();
    otherUser(QStringLiteral("ALTER TABLE head ADD extra VARCHAR(20)"));
    conn.transaction();

    // Rows built by the program itself, never read through the provider since the update.
    ClientDataSet made;
    made.FieldDefs() = heads.FieldDefs();
    // The nested rows have no column in the table. The fields left are plain columns, and EXTRA is
    // added to them by hand.
    made.FieldDefs().removeIf([](const db::FieldDef& d) { return d.type == FieldType::DataSet; });
    db::FieldDef extra;
    extra.name = QStringLiteral("EXTRA");
    extra.type = FieldType::String;
    extra.size = 20;
    made.FieldDefs() << extra;
    made.CreateDataSet();
    made.SetRemoteServer(&server);
    made.SetProviderName(QStringLiteral("dspHead"));
    made.Append();
    made.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(300);
    made.FieldByName(QStringLiteral("LEVNR")).SetAsString(QStringLiteral("L300"));
    made.FieldByName(QStringLiteral("EXTRA")).SetAsString(QStringLiteral("ny kolumn"));
    made.Post();
    // The provider has not read rows since the table changed, so it can learn of EXTRA only from
    // the delta it is given here.
    ASSERT_EQ(made.ApplyUpdates(0), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT extra FROM head WHERE systemnr = 300")).toString(), QStringLiteral("ny kolumn"));

    // The provider's own rows, read again, carry the column and write it.
    heads.Close();
    // Opening again is what brings the new column into the dataset; the fields of the first Open
    // did not include EXTRA.
    heads.Open();
    ASSERT_TRUE(heads.Locate(QStringLiteral("SYSTEMNR"), 1));
    heads.Edit();
    heads.FieldByName(QStringLiteral("EXTRA")).SetAsString(QStringLiteral("ändrad"));
    heads.Post();
    ASSERT_EQ(heads.ApplyUpdates(0), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT extra FROM head WHERE systemnr = 1")).toString(), QStringLiteral("ändrad"));
    EXPECT_EQ(heads.FieldByName(QStringLiteral("EXTRA")).Size(), 20);
}

// The program's own company schema and providers: triggers and defaults change what is stored.
class CompanySchemaSaves : public ::testing::Test {
protected:
    CompanySchemaSaves() : conn(database.connect()), server(conn)
    {
        // The definitions are the ones the server itself uses, so the tests also cover their key
        // fields, details and columns that are never written. The registry is only read here,
        // since add copies each definition.
        for (const char* name : {"dsplEVFaktura", "dspValuta", "dspLev", "dspUsers"})
            server.add(server::ProviderRegistry::instance().find(QString::fromLatin1(name))->definition);
        conn.transaction();
    }
    ~CompanySchemaSaves() override { conn.rollback(); }

    // Ends the transaction and starts the next at once, so the tests never run outside one. The
    // new transaction also sees what other users have committed in the meantime.
    void commit()
    {
        conn.commit();
        conn.transaction();
    }

    QVariant scalar(const QString& sql)
    {
        QSqlQuery q(conn);
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " " << sql.toStdString();
        return q.next() ? q.value(0) : QVariant();
    }

    void run(QSqlDatabase& db, const QString& sql)
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " " << sql.toStdString();
    }

    // A committed change by another user on a connection of its own.
    void otherUser(const QString& sql)
    {
        QSqlDatabase other = database.connect(QStringLiteral("other"));
        // Opens a transaction of its own so that the commit below ends exactly this one statement.
        other.transaction();
        run(other, sql);
        other.commit();
    }

    testenv::TempDatabase database;
    QSqlDatabase conn;
    Server server;
};

TEST_F(CompanySchemaSaves, ARowSavedOnceIsSavedAgainAndAnotherUsersChangeIsStillRefused)
{
    // A new row is saved three times by this user, and once by another user before the last. The
    // first two changes must go through and the third must be refused.
    struct Case {
        const char* provider;
        QVariantMap params;
        QVariantMap inserted;              // the new row's values
        QString field1, field2;            // changed by the second and the third save
        QVariant value1, value2;
        const char* otherUser;             // another user's committed change of the row ...
        QVariant value3;                   // ... and this user's later change of field1
        const char* check;                 // shows what the database made of the row
        QString stored;
    };
    // Has a time of day on purpose, while the check on the invoice compares only the date.
    const QDateTime morning(QDate(2024, 5, 2), QTime(10, 30));
    // The invoice shows what the database works out: it is a credit, so the amount 1200 is stored
    // in VBELOPP as -1200, and with the rate 10.5 CBELOPP becomes -12600. These follow the second
    // save, not the 1000 first inserted.
    const Case cases[] = {
        {"dsplEVFaktura", {{QStringLiteral("SystemNr"), 7001}},
         {{QStringLiteral("SYSTEMNR"), 7001}, {QStringLiteral("ID"), QStringLiteral("L1")}, {QStringLiteral("DATUM"), morning},
          {QStringLiteral("DUEDATUM"), morning.addDays(30)}, {QStringLiteral("BELOPP"), 1000.0}, {QStringLiteral("MOMS"), 250.0},
          {QStringLiteral("VALUTAKURS"), 10.5}, {QStringLiteral("KREDIT"), QStringLiteral("J")}, {QStringLiteral("STATUS"), QStringLiteral("psNew")}},
         QStringLiteral("BELOPP"), QStringLiteral("STATUS"), 1200.0, QStringLiteral("psReceived"),
         "UPDATE levfakturor SET notis = 'Annan' WHERE systemnr = 7001", 1300.0,
         "SELECT CAST(vbelopp AS INTEGER) || '|' || CAST(cbelopp AS INTEGER) || '|' || CAST(datum AS DATE) || '|' || valuta FROM levfakturor WHERE systemnr = 7001",
         QStringLiteral("-1200|-12600|2024-05-02|SEK")},
        {"dspValuta", {},
         {{QStringLiteral("KOD"), QStringLiteral("EUR")}, {QStringLiteral("ENHET"), 1}, {QStringLiteral("BUY"), 11.5}, {QStringLiteral("SELL"), 11.75}},
         QStringLiteral("SELL"), QStringLiteral("BUY"), 12.0, 11.25,
         "UPDATE valuta SET enhet = 1, sell = 99 WHERE kod = 'EUR'", 12.5,
         "SELECT CAST(ratebuy AS NUMERIC(9,2)) || '|' || CAST(ratesell AS NUMERIC(9,2)) FROM valuta WHERE kod = 'EUR'",
         QStringLiteral("11.25|12.00")},
        {"dspLev", {},
         {{QStringLiteral("LEVNR"), QStringLiteral("L9")}, {QStringLiteral("NAMN"), QStringLiteral("Åkesson AB")}},
         QStringLiteral("NAMN"), QStringLiteral("ORT"), QStringLiteral("Åkesson & Co"), QStringLiteral("Örebro"),
         "UPDATE leverantorer SET ort = 'Malmö' WHERE levnr = 'L9'", QStringLiteral("Åkesson Ltd"),
         "SELECT authorised || '|' || raderad || '|' || valuta || '|' || ort FROM leverantorer WHERE levnr = 'L9'",
         QStringLiteral("0|N|SEK|Örebro")},
        {"dspUsers", {},
         {{QStringLiteral("USERID"), QStringLiteral("OLLE")}, {QStringLiteral("NAMN"), QStringLiteral("Olle")}},
         QStringLiteral("NAMN"), QStringLiteral("EPOST"), QStringLiteral("Olle Ek"), QStringLiteral("olle@example.se"),
         "UPDATE users SET attestbelopp = 5000 WHERE userid = 'OLLE'", QStringLiteral("Olle E"),
         "SELECT CAST(attestbelopp AS INTEGER) || '|' || attest || '|' || aktiv FROM users WHERE userid = 'OLLE'", QStringLiteral("0|J|J")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider);
        ClientDataSet ds;
        ds.SetRemoteServer(&server);
        ds.SetProviderName(QString::fromLatin1(c.provider));
        for (auto it = c.params.constBegin(); it != c.params.constEnd(); ++it)
            ds.Params().ParamByName(it.key()).SetValue(it.value());
        ds.Open();
        std::vector<QString> refused;
        ds.OnReconcileError = [&](ClientDataSet&, ReconcileError& e) {
            refused.push_back(e.message);
            return ReconcileAction::Skip;
        };
        // Saves one changed field and returns the number of errors. It commits after a refusal
        // too, so that the next step starts in a new transaction.
        auto save = [&](const QString& field, const QVariant& value) {
            ds.Edit();
            ds.FieldByName(field).SetAsVariant(value);
            ds.Post();
            const int errors = ds.ApplyUpdates(0);
            commit();
            return errors;
        };

        ds.Append();
        for (auto it = c.inserted.constBegin(); it != c.inserted.constEnd(); ++it)
            ds.FieldByName(it.key()).SetAsVariant(it.value());
        ds.Post();
        ASSERT_EQ(ds.ApplyUpdates(0), 0) << (refused.empty() ? std::string() : refused.front().toStdString());
        commit();
        // The dataset is not opened again between the saves. It must therefore have taken over
        // what triggers and defaults stored, or the row would no longer match its values and be
        // refused as changed by another user.
        EXPECT_EQ(save(c.field1, c.value1), 0) << "first change of the saved row";
        EXPECT_EQ(save(c.field2, c.value2), 0) << "second change";
        EXPECT_TRUE(refused.empty()) << refused.front().toStdString();
        // Read after both changes, so it shows the values the database derived from the latest
        // save and the defaults of columns the client never set.
        EXPECT_EQ(scalar(QString::fromLatin1(c.check)).toString(), c.stored);
        EXPECT_EQ(ds.ChangeCount(), 0);

        otherUser(QString::fromLatin1(c.otherUser));
        commit(); // a fresh view, as the session takes before it reads
        // The other user need not have changed the same column: on the invoice it was NOTIS, while
        // this user changes BELOPP. The row is refused all the same.
        EXPECT_EQ(save(c.field1, c.value3), 1) << "another user's change is not overwritten";
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0], db::SqlProvider::recordChangedMessage());
    }
}

TEST_F(CompanySchemaSaves, AnInvoiceWithRowsApprovalsNotesAndMailsIsDeletedWhole)
{
    // Invoice 7001 gets records in each of the four tables that hang on it. Invoice 7002 is there
    // to show that the delete does not reach further.
    run(conn, QStringLiteral("INSERT INTO levfakturor (systemnr, id, status, belopp) VALUES (7001, 'L1', 'psAttest', 100)"));
    run(conn, QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, belopp) VALUES (-1, 7001, '4010', 60)"));
    run(conn, QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, belopp) VALUES (-1, 7001, '4020', 40)"));
    run(conn, QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('ANNA', 7001, 101, CURRENT_TIMESTAMP)"));
    run(conn, QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('BO', 7001, 1001, CURRENT_TIMESTAMP)"));
    run(conn, QStringLiteral("INSERT INTO noteringar (sysnr, fakturasys, userid, tidpunkt, subject) VALUES (-1, 7001, 'ANNA', CURRENT_TIMESTAMP, 'Notis')"));
    run(conn, QStringLiteral("INSERT INTO epost (guid, faktsystemnr, typ, userid, subject) VALUES ('G1', 7001, 0, 'BO', 'Attestera')"));
    run(conn, QStringLiteral("INSERT INTO levfakturor (systemnr, id, status) VALUES (7002, 'L1', 'psNew')"));
    run(conn, QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto) VALUES (-1, 7002, '4010')"));
    commit();

    ClientDataSet invoice;
    invoice.SetRemoteServer(&server);
    invoice.SetProviderName(QStringLiteral("dsplEVFaktura"));
    invoice.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(7001);
    invoice.Open();
    ASSERT_EQ(invoice.RecordCount(), 1);
    // Another user's change of a coding row does not block the delete of the whole invoice.
    otherUser(QStringLiteral("UPDATE levtransar SET info = 'ändrad' WHERE fakturasystem = 7001 AND konto = '4010'"));
    // Starts a new transaction, so the delete meets the changed coding row while the dataset still
    // holds the row as it was read.
    commit();
    invoice.Delete();
    std::vector<QString> refused;
    invoice.OnReconcileError = [&](ClientDataSet&, ReconcileError& e) {
        refused.push_back(e.message);
        return ReconcileAction::Skip;
    };
    // The coding row no longer equals what the dataset read. The delete must go through all the
    // same, or one changed detail would keep the whole invoice from being deleted.
    EXPECT_EQ(invoice.ApplyUpdates(0), 0);
    EXPECT_TRUE(refused.empty()) << refused.front().toStdString();
    EXPECT_EQ(invoice.ChangeCount(), 0) << "the details left the log with their master";
    // Each entry holds a table and its column for the invoice number, so the query becomes, for
    // example, SELECT COUNT(*) FROM attest WHERE invoiceid = 7001.
    for (const char* table : {"levfakturor WHERE systemnr", "levtransar WHERE fakturasystem", "attest WHERE invoiceid",
                              "noteringar WHERE fakturasys", "epost WHERE faktsystemnr"})
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM %1 = 7001").arg(QString::fromLatin1(table))).toInt(), 0) << table;
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM levtransar WHERE fakturasystem = 7002")).toInt(), 1) << "other invoices stay";
}

} // namespace
