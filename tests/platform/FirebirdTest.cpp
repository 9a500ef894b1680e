/*
 * Checks how SQL scripts are split, how connection strings are built, and how Firebird databases
 * are created, opened and shared between processes. A script goes through splitting and creation
 * into a database file, which is then read back through Qt's SQL classes. The tests that call the
 * engine directly prepare it first with ensureFirebird, while others get their database from
 * TempDatabase. Failures are expected as fb::Error, whose message or codes are examined, and a
 * creation that fails must leave no file behind.
 */
#include "TestEnvironment.h"
#include "firebird/FbDatabase.h"
#include "firebird/SqlScript.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

#include <ibase.h>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

TEST(SqlScript, SplitsOnTerminatorOutsideStringsCommentsAndBodies)
{
    // The semicolons that must not split stand in a line comment, a block comment, a quoted string
    // and a procedure body.
    const QStringList statements = fb::splitScript(QStringLiteral(
        "CREATE TABLE a (x INTEGER); -- tail ; comment\n"
        "/* block ; */ INSERT INTO a VALUES ('it''s; fine');\n"
        "COMMIT;\nSET SQL DIALECT 3;\n"
        "SET TERM ^ ;\nCREATE PROCEDURE p AS BEGIN x = 1; y = 2; END^\nSET TERM ; ^\n"
        "SELECT 1 FROM rdb$database"));
    // COMMIT and the SET lines are not among the statements returned. The last SELECT has no
    // terminator after it and still counts.
    ASSERT_EQ(statements.size(), 4);
    EXPECT_EQ(statements[0], QStringLiteral("CREATE TABLE a (x INTEGER)"));
    // The doubled quote does not end the string, so the semicolon after it is still quoted. It
    // stays doubled in the result, as the statement goes to the engine as written.
    EXPECT_EQ(statements[1], QStringLiteral("INSERT INTO a VALUES ('it''s; fine')"));
    // Between the two SET TERM lines only ^ ends a statement, so the body keeps its semicolons and
    // loses just the ^.
    EXPECT_EQ(statements[2], QStringLiteral("CREATE PROCEDURE p AS BEGIN x = 1; y = 2; END"));
    EXPECT_EQ(statements[3], QStringLiteral("SELECT 1 FROM rdb$database"));
}

TEST(Firebird, TargetConnectionStrings)
{
    // The extra parentheses are for the macro, which would otherwise take the commas between the
    // braces as separators of its own arguments. With no host the path stands alone, and an empty
    // port leaves out the slash too.
    EXPECT_EQ((fb::Target{"", "", "/d/x.fdb"}).connectionString(), QStringLiteral("/d/x.fdb"));
    EXPECT_EQ((fb::Target{"srv", "", "/d/x.fdb"}).connectionString(), QStringLiteral("srv:/d/x.fdb"));
    EXPECT_EQ((fb::Target{"srv", "8790", "/d/x.fdb"}).connectionString(), QStringLiteral("srv/8790:/d/x.fdb"));
}

TEST(Firebird, CreatesFromScriptAndRoundTripsWindows1252Text)
{
    testenv::TempDatabase database(QStringLiteral("tests/data/minimal.sql"));
    QSqlDatabase db = database.connect();
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT namn FROM t WHERE id = 0")));
    ASSERT_TRUE(q.next());
    // The apostrophe and the semicolon come from the script, so this row shows that a quoted value
    // gets through splitting and execution whole.
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("Don't ; split"));

    // The dash, the curly quotes and the euro sign exist in Windows-1252 but not in Latin-1, so
    // the two character sets can be told apart.
    const QString text = QStringLiteral("Åkerlund & Söner – “räkning” 100 €");
    ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO t (id, namn) VALUES (?, ?)")));
    q.addBindValue(1);
    q.addBindValue(text);
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT namn, OCTET_LENGTH(namn) FROM t WHERE id = 1")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), text);
    // The text has 34 characters, and so 34 bytes in WIN1252. In UTF-8 it would take 45, because
    // the three Swedish letters need two bytes and the dash, quotes and euro sign three.
    EXPECT_EQ(q.value(1).toInt(), text.size()) << "one byte a character: stored as WIN1252";

    ASSERT_TRUE(q.exec(QStringLiteral("SELECT id FROM next_id")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
}

TEST(Firebird, FailedScriptLeavesNoDatabaseAndNamesTheStatement)
{
    testenv::ensureFirebird();
    QTemporaryDir dir(testenv::dataDir() + QStringLiteral("/bad-XXXXXX"));
    const QString script = dir.filePath(QStringLiteral("bad.sql"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first statement is valid and the second fails, so the error comes when the creation is
    // already under way and there is something to clean up.
    f.write("CREATE TABLE ok1 (x INTEGER);\nCREATE TABLE broken (x NOSUCHTYPE);\n");
    // Closing writes out the buffered text before createDatabase reads the file by its path.
    f.close();
    const fb::Target target{"", "", dir.filePath(QStringLiteral("bad.fdb"))};
    try {
        fb::createDatabase(target, {}, script);
        // Reached only if no exception came; FAIL leaves the test at once.
        FAIL() << "expected an error";
    } catch (const fb::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("NOSUCHTYPE"))) << e.what();
        // A code other than zero shows that the error carries the engine's own status and not just
        // a text.
        EXPECT_NE(e.iscCode(), 0);
    }
    EXPECT_FALSE(QFile::exists(target.path));
}

TEST(Firebird, BadInputGivesClearMessages)
{
    testenv::ensureFirebird();
    QTemporaryDir dir(testenv::dataDir() + QStringLiteral("/badinput-XXXXXX"));
    struct Case {
        const char* name;
        QString script;
        QString path;
        QString expected;
    };
    const QString minimal = testenv::sourcePath(QStringLiteral("tests/data/minimal.sql"));
    const QString readOnly = dir.filePath(QStringLiteral("readonly"));
    QDir().mkpath(readOnly);
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Asks whether the folder can be written to in spite of its permissions, which is how a run as
    // root is recognised.
    const bool root = QFileInfo(readOnly).isWritable();
    // Each row has one fault and is otherwise usable, so the message can only be about that fault.
    // The first two expect the same words, once for the script and once for the folder.
    const Case cases[] = {
        {"missing script", dir.filePath(QStringLiteral("none.sql")), dir.filePath(QStringLiteral("a.fdb")), QStringLiteral("finns inte")},
        {"missing folder", minimal, dir.filePath(QStringLiteral("no/such/b.fdb")), QStringLiteral("finns inte")},
        {"read-only folder", minimal, readOnly + QStringLiteral("/c.fdb"), QStringLiteral("inte skrivbar")},
    };
    for (const Case& c : cases) {
        if (root && QString::fromLatin1(c.name) == QStringLiteral("read-only folder"))
            continue; // root writes anywhere
        try {
            fb::createDatabase({"", "", c.path}, {}, c.script);
            // Unlike FAIL this does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": expected an error";
        } catch (const fb::Error& e) {
            EXPECT_TRUE(e.message().contains(c.expected)) << c.name << ": " << e.what();
        }
        EXPECT_FALSE(QFile::exists(c.path)) << c.name;
    }
    // Opening must not create a file that is missing; it has to throw.
    EXPECT_THROW(fb::openConnection({"", "", dir.filePath(QStringLiteral("nowhere.fdb"))}, {}, QStringLiteral("x")), fb::Error);
}

TEST(Firebird, TwoProcessesShareOneEmbeddedDatabase)
{
    testenv::TempDatabase database(QStringLiteral("tests/data/minimal.sql"));
    QSqlDatabase db = database.connect();
    QSqlQuery q(db);
    // The query makes this process use the file before the second one starts.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM t")));

    // isql-fb is a second process on the same file while this one stays attached.
    QProcess isql;
    isql.setProgram(QStringLiteral("isql-fb"));
    // The bare path without a host makes isql-fb open the file itself instead of going through a
    // named server.
    isql.setArguments({QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), database.path()});
    isql.start();
    ASSERT_TRUE(isql.waitForStarted());
    isql.write("INSERT INTO t (id, namn) VALUES (7, 'från isql'); COMMIT; SELECT COUNT(*) FROM t; QUIT;\n");
    // Ends the input, so that isql-fb stops at the end of it even if QUIT is not carried out.
    isql.closeWriteChannel();
    ASSERT_TRUE(isql.waitForFinished(30000));
    // Both output channels are joined, so an engine message is found by the search for "lock" and
    // shown when a check fails, whichever channel it came on.
    const QString output = QString::fromUtf8(isql.readAllStandardOutput() + isql.readAllStandardError());
    EXPECT_EQ(isql.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("lock"))) << output.toStdString();

    db.commit();
    // Counts only the row the other process inserted, so the rows from the script don't matter.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM t WHERE id = 7")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
}

} // namespace

TEST(Firebird, AnUnreachableServerCarriesTheEnginesNetworkCode)
{
    testenv::ensureFirebird();
    // A loopback port nothing listens on: the engine's own code, not its text, says so, also
    // through the application server.
    QTcpServer probe;
    // Port 0 lets the operating system choose a free port. Closing the socket afterwards leaves a
    // number that was free a moment ago, so the connection is refused without any fixed port being
    // assumed.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(probe.serverPort());
    probe.close();
    try {
        fb::openConnection({QStringLiteral("127.0.0.1"), port, QStringLiteral("/tmp/ingen.fdb")}, {QStringLiteral("SYSDBA"), QStringLiteral("x")},
                           QStringLiteral("unreachable"));
        ADD_FAILURE() << "connected to a closed port";
    } catch (const fb::Error& e) {
        // The code is compared with the constant from ibase.h, and -902 is the SQL code Firebird
        // gives together with it.
        EXPECT_EQ(e.iscCode(), isc_network_error) << e.message().toStdString();
        EXPECT_EQ(e.sqlCode(), -902);
    }
}
