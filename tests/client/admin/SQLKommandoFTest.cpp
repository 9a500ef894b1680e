// The SQL window on real embedded databases: which texts are queries, the table and field lists,
// the editable result with its key, commit and rollback, scripts and command batches, the
// database menu and the question on closing.

#include "SQLKommandoF.h"

#include "AnsweringBoxes.h"
#include "Msgdlg.h"
#include "ScreenShots.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using norvika::admin::CommandBatches;
using norvika::admin::FieldTypeName;
using norvika::admin::IsQueryText;
using norvika::admin::TSQLKommandoForm;

namespace {

// Pins how the first word is found: leading blanks and both kinds of comment are skipped, letter
// case is ignored, and the word must match whole.
TEST(SqlKommandoText, OnlyTextsThatBeginWithSelectOrWithAreQueries)
{
    // The false cases matter as much as the true ones: a select inside a subquery, a string or a
    // leading comment must not turn an update or delete into a query, and "selection" shows that a
    // mere prefix does not count.
    const struct {
        const char* text;
        bool query;
    } cases[] = {
        {"select * from kund", true},
        {"  SeLeCt 1 FROM rdb$database", true},
        {"-- kunder\n/* alla */ select namn from kund", true},
        {"with k as (select id from kund) select * from k", true},
        {"delete from kund where id in (select id from kund where id > 2)", false},
        {"update kund set namn = 'SELECT'", false},
        {"/* select */ update kund set namn = 'x'", false},
        {"selection", false},
        {"", false},
        {"   ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsQueryText(QString::fromUtf8(c.text)), c.query) << c.text;
}

TEST(SqlKommandoText, TypeNamesByEngineCode)
{
    // Types 14 and 37 carry their length in the name, so {37, 30} gives "Varchar (30)"; the other
    // named types ignore it. The last two entries, 10 and 0, have no name and give an empty
    // string.
    const struct {
        int type;
        int length;
        const char* name;
    } cases[] = {
        {7, 2, "Smallint"}, {8, 4, "Integer"},      {12, 4, "Date"},   {13, 4, "Time"},          {14, 1, "Char (1)"},
        {16, 8, "Bigint"},  {27, 8, "Double"},      {35, 8, "Timestamp"}, {37, 30, "Varchar (30)"}, {261, 8, "Blob"},
        {10, 4, ""},        {0, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FieldTypeName(c.type, c.length), QString::fromUtf8(c.name)) << c.type;
}

TEST(SqlKommandoText, CommandBatchesEndAtLinesWithThreeAts)
{
    EXPECT_TRUE(CommandBatches(QStringLiteral("@@@\r\n@@@\n  @@@ slut")).isEmpty()) << "only separators: nothing to run";
    // The line break before a separator belongs to the separator, whether it is \r\n or \n. The
    // second batch is followed by two breaks, so one is dropped and one stays in the text.
    EXPECT_EQ(CommandBatches(QStringLiteral("insert into a values (1);\r\n@@@\r\ninsert into a values (2);\n\n@@@\n")),
              (QStringList{QStringLiteral("insert into a values (1);"), QStringLiteral("insert into a values (2);\n")}));
    EXPECT_EQ(CommandBatches(QStringLiteral("a\nb")), QStringList{QStringLiteral("a\nb")}) << "the last batch needs no separator";
}

// Answers OK unless told otherwise.
struct Boxes : testenv::AnsweringBoxes {
    // The answer is what the boxes return while this object lives. The base collects their texts
    // and types, which lets a test check both what was said and that nothing was said.
    explicit Boxes(shared::TMsgDlgBtn answer = shared::mbOK)
        : AnsweringBoxes(answer)
    {
    }
};

// Builds a database from a script. The script lies in a temporary folder that is deleted on
// return, so the TempDatabase constructor must have finished with the file by then.
std::unique_ptr<testenv::TempDatabase> makeDatabase(const QByteArray& script)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("skript.sql"));
    testenv::writeFile(file, script);
    return std::make_unique<testenv::TempDatabase>(file, QStringLiteral("sql.fdb"));
}

// Runs the window against two databases that the whole suite shares, while the rows and the form
// are made anew for each test. The member db is a session of its own beside the window's, so what
// rows() reads through it is what the window has committed, and what exec() changes looks to the
// window like another user's work.
class SqlKommando : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The tables cover the cases the tests need: kund has a primary key, a padded CHAR column
        // and a scaled number, "noter   " has trailing blanks in its name and no key, and ordrar
        // gives something to join with.
        s_company = makeDatabase(
            "CREATE TABLE kund (id INTEGER NOT NULL PRIMARY KEY, namn VARCHAR(30), ort CHAR(10), belopp NUMERIC(15,2));\n"
            "CREATE TABLE \"noter   \" (rad INTEGER);\n"
            "CREATE TABLE ordrar (nr INTEGER NOT NULL PRIMARY KEY, kund INTEGER);\n");
        s_system = makeDatabase("CREATE TABLE companies (guid VARCHAR(38) NOT NULL PRIMARY KEY, name VARCHAR(30));\n");
    }
    static void TearDownTestSuite()
    {
        s_company.reset();
        s_system.reset();
    }
    void SetUp() override
    {
        db = s_company->connect();
        // Customers 1 and 3 have orders and customer 2 has none; the tests of joins and of the
        // subquery delete count on this. The rows must be in place before the form is created.
        for (const char* sql : {"DELETE FROM kund", "DELETE FROM ordrar",
                                "INSERT INTO kund VALUES (1, 'Åkesson', 'Örebro', -12.50)",
                                "INSERT INTO kund VALUES (2, 'Ärla', 'Umeå', 100)",
                                "INSERT INTO kund VALUES (3, 'Berg', 'Lund', 0)",
                                "INSERT INTO ordrar VALUES (10, 1)", "INSERT INTO ordrar VALUES (11, 3)"})
            exec(QString::fromUtf8(sql));
        form = std::make_unique<TSQLKommandoForm>();
        form->AddDatabase(QStringLiteral("Företag"), s_company->target(), true);
        form->AddDatabase(QStringLiteral("Licenser"), s_system->target());
        form->SetDataBase(s_company->target(), QString());
        form->OpenTables();
    }
    void TearDown() override
    {
        // A test may leave unsaved edits, and its own Boxes object is gone by now, so the question
        // on closing is answered No here. The form is null when the test has already closed and
        // released it.
        if (form) {
            Boxes boxes(shared::mbNo);
            form->done(QDialog::Rejected);
            form.reset();
        }
    }

    // ASSERT_TRUE leaves just this helper when the statement fails; the calling test is marked as
    // failed but goes on.
    void exec(const QString& sql)
    {
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(sql)) << sql.toStdString();
    }
    // Gives one string per row with the values joined by "|". Trimming removes the padding of CHAR
    // columns, and NULL becomes an empty part, so a row without ort reads "4|Öberg|".
    QStringList rows(const QString& sql)
    {
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
        QStringList result;
        while (query.next()) {
            QStringList values;
            for (int i = 0; i < query.record().count(); ++i)
                values << query.value(i).toString().trimmed();
            result << values.join(QLatin1Char('|'));
        }
        return result;
    }
    // The tab is set first because Run acts on the current tab. A successful query leaves the
    // window on the result tab, where Run is disabled and a trigger would do nothing, so a second
    // query would never start.
    void query(const QString& text)
    {
        form->pcSQL->setCurrentWidget(form->tsFraga);
        form->mSQL->setPlainText(text);
        form->aRun->trigger();
    }
    // Looks the column up by its header, with letter case significant; the tests pass upper case
    // names because unquoted names are reported that way. A missing column fails the test and
    // gives an invalid index, whose data() is empty.
    QModelIndex cell(int row, const QString& column)
    {
        for (int c = 0; c < form->cdsResultat->columnCount(); ++c) {
            if (form->cdsResultat->headerData(c, Qt::Horizontal).toString() == column)
                return form->cdsResultat->index(row, c);
        }
        ADD_FAILURE() << "no column " << column.toStdString();
        return {};
    }

    static std::unique_ptr<testenv::TempDatabase> s_company;
    static std::unique_ptr<testenv::TempDatabase> s_system;
    QSqlDatabase db;
    std::unique_ptr<TSQLKommandoForm> form;
};

std::unique_ptr<testenv::TempDatabase> SqlKommando::s_company;
std::unique_ptr<testenv::TempDatabase> SqlKommando::s_system;

TEST_F(SqlKommando, ListsTheTablesAndTheirFieldsAndWritesQueriesFromThem)
{
    QStringList tables;
    for (int i = 0; i < form->gTables->count(); ++i)
        tables << form->gTables->item(i)->text();
    // Upper case names come before lower case ones. The row numbers used below, 0 for KUND and 2
    // for noter, depend on this order.
    EXPECT_EQ(tables, (QStringList{QStringLiteral("KUND"), QStringLiteral("ORDRAR"), QStringLiteral("noter")}))
        << "the engine's own tables are left out, names trimmed";

    form->gTables->setCurrentRow(0);
    QStringList fields;
    for (int row = 0; row < form->gFields->rowCount(); ++row)
        fields << form->gFields->item(row, 0)->text() + QLatin1Char('|') + form->gFields->item(row, 1)->text();
    // The fields are sorted by name, not by their place in the table. BELOPP shows as Bigint
    // because NUMERIC(15,2) is stored as a scaled 64-bit integer.
    EXPECT_EQ(fields, (QStringList{QStringLiteral("BELOPP|Bigint"), QStringLiteral("ID|Integer"), QStringLiteral("NAMN|Varchar (30)"),
                                   QStringLiteral("ORT|Char (10)")}));

    form->gTables->setCurrentRow(2);
    form->aAllt->trigger();
    EXPECT_EQ(form->mSQL->toPlainText(), QStringLiteral("SELECT *\nFROM noter")) << "trimmed and in lower case";

    form->gTables->setCurrentRow(0);
    form->mSQL->setPlainText(QStringLiteral("SELECT  FROM kund"));
    QTextCursor cursor = form->mSQL->textCursor();
    // Position 7 lies between the two blanks after SELECT, so the inserted "id, namn" gets one
    // blank on either side.
    cursor.setPosition(7);
    form->mSQL->setTextCursor(cursor);
    form->gFields->clearSelection();
    // Rows 1 and 2 are ID and NAMN in the sorted field list; the insertion writes them in lower
    // case with a comma between.
    form->gFields->item(1, 0)->setSelected(true);
    form->gFields->item(2, 0)->setSelected(true);
    form->aLaggTill->trigger();
    EXPECT_EQ(form->mSQL->toPlainText(), QStringLiteral("SELECT id, namn FROM kund"));
}

TEST_F(SqlKommando, AQueryInLowerCaseOpensAnEditableResultKeyedByThePrimaryKey)
{
    Boxes boxes;
    query(QStringLiteral("select id, namn, ort, belopp from kund order by id"));
    EXPECT_EQ(form->pcSQL->currentWidget(), form->tsResultat);
    ASSERT_EQ(form->cdsResultat->rowCount(), 3);
    // The query is written in lower case, but the engine folds unquoted names to upper case, so
    // the key must be matched as "ID".
    EXPECT_EQ(form->cdsResultat->KeyFields(), QStringList{QStringLiteral("ID")});
    EXPECT_EQ(cell(0, QStringLiteral("NAMN")).data().toString(), QStringLiteral("Åkesson"));
    EXPECT_DOUBLE_EQ(cell(0, QStringLiteral("BELOPP")).data().toDouble(), -12.5);
    EXPECT_FALSE(form->aRun->isEnabled()) << "nothing to run on the result tab";
    shots::shoot(*form, QStringLiteral("sqlkommando-resultat"));
    form->pcSQL->setCurrentWidget(form->tsFraga);
    shots::shoot(*form, QStringLiteral("sqlkommando-fraga"));
    form->pcSQL->setCurrentWidget(form->tsResultat);
    EXPECT_FALSE(form->aCommit->isEnabled());

    // Edit, add and delete; nothing reaches the database before Commit.
    ASSERT_TRUE(form->cdsResultat->setData(cell(0, QStringLiteral("NAMN")), QStringLiteral("Åström")));
    // AppendRow returns a row number, not a lasting handle. The new row is filled before the
    // removal below, which can shift the rows after row 2.
    const int added = form->cdsResultat->AppendRow();
    form->cdsResultat->setData(cell(added, QStringLiteral("ID")), 4);
    form->cdsResultat->setData(cell(added, QStringLiteral("NAMN")), QStringLiteral("Öberg"));
    form->cdsResultat->removeRows(2, 1);
    // One edited, one added and one deleted row count as three changes, although two cells were
    // set in the added row.
    EXPECT_EQ(form->cdsResultat->ChangeCount(), 3);
    EXPECT_TRUE(form->aCommit->isEnabled());
    EXPECT_EQ(rows(QStringLiteral("SELECT namn FROM kund ORDER BY id")),
              (QStringList{QStringLiteral("Åkesson"), QStringLiteral("Ärla"), QStringLiteral("Berg")}));

    form->aCommit->trigger();
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('/')).toStdString();
    EXPECT_EQ(rows(QStringLiteral("SELECT id, namn, ort FROM kund ORDER BY id")),
              (QStringList{QStringLiteral("1|Åström|Örebro"), QStringLiteral("2|Ärla|Umeå"), QStringLiteral("4|Öberg|")}));
    // Three rows, less Berg and plus Öberg, are three again.
    EXPECT_EQ(form->cdsResultat->rowCount(), 3) << "read again";
    EXPECT_EQ(form->cdsResultat->ChangeCount(), 0);
    EXPECT_FALSE(form->aCommit->isEnabled());

    // A second save of the same row.
    ASSERT_TRUE(form->cdsResultat->setData(cell(0, QStringLiteral("BELOPP")), -7.25));
    // This save works only if the first one left the model with fresh rows and keys to build the
    // next update from.
    form->aCommit->trigger();
    EXPECT_EQ(rows(QStringLiteral("SELECT belopp FROM kund WHERE id = 1")), QStringList{QStringLiteral("-7.25")});

    // Rollback forgets edits.
    form->cdsResultat->setData(cell(1, QStringLiteral("NAMN")), QStringLiteral("Glömd"));
    form->aRollback->trigger();
    EXPECT_EQ(form->cdsResultat->ChangeCount(), 0);
    EXPECT_EQ(cell(1, QStringLiteral("NAMN")).data().toString(), QStringLiteral("Ärla"));
}

TEST_F(SqlKommando, ResultsWithoutOneTablesKeyAreReadOnly)
{
    Boxes boxes;
    // Reasons for refusal, in order: a join, a missing key column, a computed column, a common
    // table expression, swapped aliases where the column called ID really holds namn, an alias
    // without "as", a join behind "*", and a table without a primary key. Saving by key could hit
    // the wrong row or none.
    for (const char* text : {"select k.namn, o.nr from kund k join ordrar o on o.kund = k.id",
                             "select namn from kund",
                             "select id, upper(namn) as stor from kund",
                             "with k as (select id, namn from kund) select * from k",
                             "select id as namn, namn as id from kund",
                             "select id, namn n from kund",
                             "select * from kund k join ordrar o on o.kund = k.id",
                             "select * from \"noter   \""}) {
        query(QString::fromUtf8(text));
        ASSERT_TRUE(form->cdsResultat->IsOpen()) << text;
        EXPECT_FALSE(form->cdsResultat->Editable()) << text << " " << form->cdsResultat->TableName().toStdString();
        EXPECT_FALSE(form->cdsResultat->flags(form->cdsResultat->index(0, 0)) & Qt::ItemIsEditable) << text;
        EXPECT_FALSE(form->cdsResultat->setData(form->cdsResultat->index(0, 0), QStringLiteral("x"))) << text;
    }
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('/')).toStdString();

    // A table alias, a condition, sorting by position and a row limit still leave one table with
    // its key, so these results stay editable.
    for (const char* text : {"SELECT * FROM kund", "select k.id, k.namn from kund k where k.id > 1 order by 2",
                             "select id, ort from kund rows 2"}) {
        query(QString::fromUtf8(text));
        EXPECT_TRUE(form->cdsResultat->Editable()) << text;
    }
}

TEST_F(SqlKommando, ARowGoneMeanwhileStopsTheWholeSaveAndKeepsTheEdits)
{
    Boxes boxes;
    query(QStringLiteral("SELECT * FROM kund ORDER BY id"));
    form->cdsResultat->setData(cell(0, QStringLiteral("NAMN")), QStringLiteral("Först"));
    form->cdsResultat->setData(cell(2, QStringLiteral("NAMN")), QStringLiteral("Borta"));
    exec(QStringLiteral("DELETE FROM kund WHERE id = 3"));  // another session

    // The update of customer 1 goes through, then that of customer 3 finds no row. One failure
    // must stop the save as a whole.
    form->aCommit->trigger();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.types.first(), shared::mtError);
    EXPECT_TRUE(boxes.texts.first().contains(QStringLiteral("finns inte längre"))) << boxes.texts.first().toStdString();
    EXPECT_EQ(form->cdsResultat->ChangeCount(), 2) << "the edits stay to be mended";

    // The rollback also ends the transaction holding the update of customer 1. Had that been
    // committed on its own, "Först" would show below.
    form->aRollback->trigger();
    EXPECT_EQ(rows(QStringLiteral("SELECT namn FROM kund ORDER BY id")), (QStringList{QStringLiteral("Åkesson"), QStringLiteral("Ärla")}))
        << "the row saved before the refused one was undone";
}

TEST_F(SqlKommando, StatementsAndScriptsRunAndCommit)
{
    Boxes boxes;
    // The subquery gives customers 1 and 3, so customer 2 is left.
    query(QStringLiteral("delete from kund where id in (select kund from ordrar)"));
    EXPECT_EQ(form->pcSQL->currentWidget(), form->tsFraga) << "a statement, not a query";
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Kommandot utfört!")});
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM kund")), QStringList{QStringLiteral("2")});
    EXPECT_FALSE(form->aCommit->isEnabled()) << "committed";

    // A script that makes a table and fills it; a procedure body needs its own terminator.
    boxes.texts.clear();
    // In Firebird a new table or procedure can be used first when the statement that makes it is
    // committed, so the script cannot run as one single transaction. "set term" moves the
    // terminator to ^ so that the semicolons in the procedure body do not split it.
    query(QStringLiteral("create table extra (n integer);\ninsert into extra values (1);\n"
                         "set term ^;\ncreate procedure tva returns (n integer) as begin n = 2; suspend; end^\nset term ;^\n"
                         "insert into extra select n from tva;"));
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Kommandot utfört!")});
    EXPECT_EQ(rows(QStringLiteral("SELECT n FROM extra ORDER BY n")), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));

    // Command batches, then a batch of separators only.
    boxes.texts.clear();
    form->pcSQL->setCurrentWidget(form->tsKommando);
    // One batch ends without a semicolon and the other with one; both must run. With the two rows
    // from the script, the table then holds four.
    form->mKommando->setPlainText(QStringLiteral("insert into extra values (3)\r\n@@@\r\ninsert into extra values (4);\r\n@@@"));
    form->aRun->trigger();
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM extra")), QStringList{QStringLiteral("4")});
    form->mKommando->setPlainText(QStringLiteral("@@@\n@@@"));
    form->aRun->trigger();
    EXPECT_EQ(boxes.texts, (QStringList{QStringLiteral("Kommandot utfört!"), QStringLiteral("Kommandot utfört!")}));

    // The databases live on through the suite, and the test of the table list expects exactly
    // three tables, so what was made here must be dropped again.
    exec(QStringLiteral("DROP PROCEDURE tva"));
    exec(QStringLiteral("DROP TABLE extra"));
}

TEST_F(SqlKommando, AFailingStatementLeavesWhatRanBeforeToCommitOrRollback)
{
    Boxes boxes;
    // The first statement is valid; the second names a column, namm, that the table lacks.
    query(QStringLiteral("update kund set namn = 'Ny' where id = 1;\nupdate kund set namm = 'x';"));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.types.first(), shared::mtError);
    EXPECT_TRUE(boxes.texts.first().startsWith(QStringLiteral("Kommandot misslyckades"))) << boxes.texts.first().toStdString();
    EXPECT_TRUE(form->aCommit->isEnabled()) << "the transaction is still open";
    // The other session still reads the old name: the first update has run but is not committed.
    EXPECT_EQ(rows(QStringLiteral("SELECT namn FROM kund WHERE id = 1")), QStringList{QStringLiteral("Åkesson")});

    form->aRollback->trigger();
    EXPECT_FALSE(form->aCommit->isEnabled());
    EXPECT_EQ(rows(QStringLiteral("SELECT namn FROM kund WHERE id = 1")), QStringList{QStringLiteral("Åkesson")});

    // A query with a syntax error leaves the window as it was.
    boxes.texts.clear();
    // The text begins with select, so it is taken as a query and fails when opened; the window
    // must not switch to an empty result tab.
    query(QStringLiteral("select * frum kund"));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(form->pcSQL->currentWidget(), form->tsFraga);
    EXPECT_FALSE(form->cdsResultat->IsOpen());
}

TEST_F(SqlKommando, TheDatabaseMenuSwitchesToTheSystemDatabase)
{
    const QList<QAction*> entries = form->pmDatabas->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_TRUE(entries[0]->isChecked());
    // OpenTables is not called after this, so the table list checked below must have been
    // refreshed by the switch itself.
    form->SelectDatabaseClick(entries[1]);
    EXPECT_TRUE(entries[1]->isChecked());
    EXPECT_FALSE(entries[0]->isChecked()) << "one radio group";
    EXPECT_EQ(form->lDatabas->text(), QStringLiteral("Licenser"));
    ASSERT_EQ(form->gTables->count(), 1);
    EXPECT_EQ(form->gTables->item(0)->text(), QStringLiteral("COMPANIES"));
    EXPECT_EQ(form->locIBDatabase.Credentials.user, QStringLiteral("SYSDBA"));
}

TEST_F(SqlKommando, ClosingWithUnsavedEditsAsks)
{
    query(QStringLiteral("SELECT * FROM kund ORDER BY id"));
    form->cdsResultat->setData(cell(0, QStringLiteral("NAMN")), QStringLiteral("Sparad"));
    {
        // Each Boxes object has a block of its own, so that Cancel no longer answers when the
        // second button is tried.
        Boxes cancel(shared::mbCancel);
        form->bStang->click();
        EXPECT_EQ(cancel.texts, QStringList{QStringLiteral("Spara ändringarna innan fönstret stängs?")});
        EXPECT_TRUE(form->locIBDatabase.Connected()) << "Cancel keeps the window open";
    }
    {
        Boxes yes(shared::mbYes);
        form->bLoggaUt->click();
        EXPECT_EQ(form->result(), TSQLKommandoForm::mrClose);
        EXPECT_FALSE(form->locIBDatabase.Connected());
    }
    EXPECT_EQ(rows(QStringLiteral("SELECT namn FROM kund WHERE id = 1")), QStringList{QStringLiteral("Sparad")});
    // The window is already closed; with the form released, TearDown does not close it a second
    // time.
    form.reset();
}

TEST_F(SqlKommando, SearchFindsTheKeyAndDownMovesToTheGrid)
{
    // The key is the second column and the rows are sorted by name, so neither the first column
    // nor the row number can pass for the key. The row of customer 3 is looked up below, since its
    // place depends on how the engine sorts Å and Ä.
    query(QStringLiteral("SELECT namn, id FROM kund ORDER BY namn"));
    form->show();
    int berg = -1;
    for (int row = 0; row < form->cdsResultat->rowCount(); ++row) {
        if (cell(row, QStringLiteral("ID")).data().toInt() == 3)
            berg = row;
    }
    EXPECT_TRUE(form->Search(QStringLiteral("3")));
    EXPECT_EQ(form->gResultat->currentIndex().row(), berg) << "searched in the key column";
    EXPECT_FALSE(form->Search(QStringLiteral("9")));
    form->eSok->setFocus();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(form->eSok, &down);
    // Without an active window, as can happen offscreen, no widget has the focus at all; that is
    // accepted too.
    EXPECT_TRUE(form->gResultat->hasFocus() || !QApplication::focusWidget());
    form->hide();
}

} // namespace
