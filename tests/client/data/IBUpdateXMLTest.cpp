// The schema update on real embedded databases, with the small update files of tests/data/update.
#include "IBUpdateXML.h"
#include "TestEnvironment.h"
#include "vbFunc.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

using norvika::data::TIBUpdateXML;

namespace {

// The name is read as Latin-1, so a file name given here has to stay within plain ASCII to match
// the file on disk.
QString updateFile(const char* name)
{
    return testenv::sourcePath(QStringLiteral("tests/data/update/") + QLatin1String(name));
}

// Gives the first column of the first row. A failed statement or an empty result comes back as the
// error text in angle brackets instead, so a comparison of strings prints the database's own
// message.
QVariant scalar(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return QStringLiteral("<%1>").arg(q.lastError().text());
    return q.value(0);
}

// Each test gets a new fixture, and so a database freshly made from base.sql at version 1, an
// empty log folder and a component wired to both. The callbacks note the version numbers they are
// given, which lets a test tell which scripts were begun and which were completed.
class SchemaUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_db = m_database.connect(QStringLiteral("update"));
        m_update.setDatabase(m_db);
        m_update.setFellog(QStringLiteral("fellog"));
        m_update.setUpdateLog(m_logDir.filePath(QStringLiteral("updatelog.txt")));
        m_update.BeforeDoUpdate = [this](TIBUpdateXML&, int v) { m_before << v; };
        m_update.AfterDoUpdate = [this](TIBUpdateXML&, int v) { m_after << v; };
    }

    // Reads the stamp straight from the table, so a test can hold what is stored against what
    // CurrentVersion() claims.
    int version() { return scalar(m_db, QStringLiteral("SELECT DBVERSION FROM fast")).toInt(); }
    // The file is read anew at each call, so the result follows what a run has just appended.
    // Empty lines are dropped, and a log that can't be opened, for instance because nothing was
    // ever written, counts as an empty list.
    QStringList log()
    {
        QFile f(m_update.UpdateLog());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts) : QStringList{};
    }
    // Runs CheckVersion and expects the exception of the given code, with its text.
    void expectCheckFails(int code)
    {
        // An exception of another type is not caught here and fails the test by itself. The
        // message has to equal ResultText(), as a caller may show either one.
        try {
            m_update.CheckVersion();
            ADD_FAILURE() << "no exception for code " << code;
        } catch (const shared::EmyException& e) {
            EXPECT_EQ(m_update.ResultCode(), code);
            EXPECT_EQ(e.message(), m_update.ResultText());
        }
    }

    // Declared first and therefore destroyed last: the component and the connection handle below
    // are gone before the temporary database they use.
    testenv::TempDatabase m_database{QStringLiteral("tests/data/update/base.sql")};
    QSqlDatabase m_db;
    QTemporaryDir m_logDir{testenv::dataDir() + QStringLiteral("/log-XXXXXX")};
    TIBUpdateXML m_update;
    QList<int> m_before, m_after;
};

TEST_F(SchemaUpdate, RunsEveryScriptAboveTheCurrentVersionAndLogsEach)
{
    // base.sql stands at version 1 and this file goes to 3, so scripts 2 and 3 are due.
    // CheckVersion() returns false when an update is needed, which is a normal answer and not an
    // error.
    m_update.setUpdateFile(updateFile("to3.xml"));
    EXPECT_FALSE(m_update.CheckVersion());
    EXPECT_EQ(m_update.ResultCode(), TIBUpdateXML::kNeedsUpdate);
    EXPECT_EQ(m_update.ResultText(), QStringLiteral("Databasen måste uppdateras"));
    EXPECT_EQ(m_update.CurrentVersion(), 1);
    EXPECT_EQ(m_update.NewVersion(), 3);

    QList<std::pair<int, int>> progress;
    m_update.OnProgress = [&](int position, int maximum) { progress.append({position, maximum}); };
    ASSERT_TRUE(m_update.Update()) << m_update.LastError().toStdString();
    EXPECT_EQ(m_before, (QList<int>{2, 3}));
    EXPECT_EQ(m_after, (QList<int>{2, 3}));
    // The maximum is the count of scripts to run, 3 - 1 = 2, and not a version number. The
    // position goes 0, 1, 2 and then falls back to 0 at the end.
    EXPECT_EQ(progress, (QList<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}, {0, 2}}));
    EXPECT_EQ(version(), 3);
    EXPECT_EQ(m_update.CurrentVersion(), 3);

    // The procedure body kept its semicolons, the "^" inside a text stayed text, and version 3
    // could use the column it added.
    EXPECT_EQ(scalar(m_db, QStringLiteral("SELECT n FROM p_antal")).toInt(), 1);
    // In SQL, joining with NULL gives NULL, so this one comparison fails if either column was left
    // unset.
    EXPECT_EQ(scalar(m_db, QStringLiteral("SELECT namn || '/' || ort FROM kund")).toString(), QStringLiteral("Åkerlund & Söner ^ AB/Malmö"));

    const QStringList lines = log();
    // The lines are indexed below, so a shorter list has to end the test here.
    ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[0].startsWith(u"2 - ") && lines[0].endsWith(u" - OK"));
    EXPECT_TRUE(lines[1].startsWith(u"3 - ") && lines[1].endsWith(u" - OK"));

    // Now current: nothing to do.
    TIBUpdateXML again;
    // A new component has nothing in memory from the run above and must find version 3 in the
    // database. It also shows that the check works without a log, an error table or callbacks.
    again.setDatabase(m_db);
    again.setUpdateFile(updateFile("to3.xml"));
    EXPECT_TRUE(again.CheckVersion());
    EXPECT_EQ(again.ResultCode(), 0);
    EXPECT_EQ(again.ResultText(), QString());
}

// A script tells what it did for the user (a step that moved rows aside): its note goes to the
// log under its own line and to the caller, and a later script without one adds none.
TEST_F(SchemaUpdate, AScriptsNoteReachesTheLogAndTheCaller)
{
    m_update.setUpdateFile(updateFile("notice.xml"));
    ASSERT_FALSE(m_update.CheckVersion());
    ASSERT_TRUE(m_update.Update()) << m_update.LastError().toStdString();
    EXPECT_EQ(m_update.Notices(), QStringList{QStringLiteral("Två rader flyttades till tabellen kvar.")});
    const QStringList lines = log();
    ASSERT_EQ(lines.size(), 3) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[0].startsWith(u"2 - ") && lines[0].endsWith(u" - OK"));
    // The log indents the note by four spaces, while Notices() holds the bare text. That makes
    // three lines in all: script 2, its note, script 3.
    EXPECT_EQ(lines[1], QStringLiteral("    Två rader flyttades till tabellen kvar."));
    EXPECT_TRUE(lines[2].startsWith(u"3 - ") && lines[2].endsWith(u" - OK"));
}

TEST_F(SchemaUpdate, FailingScriptLeavesTheLastVersionThatSucceededAndNamesTheScript)
{
    m_update.setUpdateFile(updateFile("fails-at-3.xml"));
    ASSERT_FALSE(m_update.CheckVersion());
    // A script that fails makes Update() return false and leaves the details in LastError() and
    // FailedVersion(). Refusals to start at all are thrown instead, as the later tests show.
    EXPECT_FALSE(m_update.Update());

    EXPECT_EQ(version(), 2) << "never stamped past the failure";
    EXPECT_EQ(m_update.CurrentVersion(), 2);
    EXPECT_EQ(m_update.FailedVersion(), 3);
    EXPECT_EQ(m_before, (QList<int>{2, 3}));
    // Script 3 was begun, so it is in m_before, but AfterDoUpdate is not called for a script that
    // failed.
    EXPECT_EQ(m_after, QList<int>{2});
    const QString error = m_update.LastError();
    // Statements are counted from 1 within their script: the first of the two in script 3 went
    // through and the second failed.
    EXPECT_TRUE(error.startsWith(u"Skript 3, sats 2 av 2 misslyckades: ")) << error.toStdString();
    EXPECT_TRUE(error.contains(u"SAKNAS")) << "the database's own text: " << error.toStdString();
    EXPECT_TRUE(error.contains(u"Sats 1 till 1 i skript 3 är redan utförda.")) << error.toStdString();
    EXPECT_TRUE(error.endsWith(u"Databasen har version 2.")) << error.toStdString();
    // The schema change before the failing statement stays: Firebird commits it on its own.
    EXPECT_EQ(scalar(m_db, QStringLiteral("SELECT COUNT(telefon) FROM kund")).toInt(), 0);

    const QStringList lines = log();
    // At least four lines, not exactly four, because the database's message may run over several.
    // The fixed points are the two status lines, the start of the indented error and the row of 14
    // dashes that closes it.
    ASSERT_GE(lines.size(), 4) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[0].endsWith(u" - OK"));
    EXPECT_TRUE(lines[1].startsWith(u"3 - ") && lines[1].endsWith(u" - FEL"));
    EXPECT_TRUE(lines[2].startsWith(u"    Skript 3, sats 2 av 2"));
    EXPECT_EQ(lines.last(), QString(14, u'-'));

    // The row asked for it: the failure is in the error table.
    EXPECT_EQ(scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM fellog WHERE NUMMER = 3 AND FELKOD = 0 AND DATUM = CURRENT_DATE")).toInt(), 1);
    EXPECT_TRUE(scalar(m_db, QStringLiteral("SELECT MEDDELANDE FROM fellog WHERE NUMMER = 3")).toString().contains(u"SAKNAS"));

    // A corrected file resumes at version 3 and clears the recorded failure.
    TIBUpdateXML rerun;
    rerun.setDatabase(m_db);
    rerun.setFellog(QStringLiteral("fellog"));
    rerun.setUpdateFile(updateFile("to3.xml"));
    // The same log file as the failed run, so the last check can see that a new run adds to it and
    // does not start it over.
    rerun.setUpdateLog(m_update.UpdateLog());
    ASSERT_FALSE(rerun.CheckVersion());
    // The stamp left by the failed run is the starting point, so script 2 is not run again and
    // script 3 is the one still due.
    EXPECT_EQ(rerun.CurrentVersion(), 2);
    ASSERT_TRUE(rerun.Update()) << rerun.LastError().toStdString();
    EXPECT_EQ(version(), 3);
    EXPECT_EQ(scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM fellog")).toInt(), 0);
    EXPECT_TRUE(log().last().startsWith(u"3 - ")) << "appended to the earlier lines";
}

TEST_F(SchemaUpdate, FailingDataScriptIsUndoneWhole)
{
    m_update.setUpdateFile(updateFile("data-change-fails.xml"));
    ASSERT_FALSE(m_update.CheckVersion());
    EXPECT_FALSE(m_update.Update());
    EXPECT_EQ(m_update.FailedVersion(), 2);
    // The one row is the one from base.sql. Unlike the schema change in the test above, a plain
    // insert belongs to the script's transaction and is rolled back with it.
    EXPECT_EQ(scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM fast")).toInt(), 1) << "its first insert went too";
    EXPECT_EQ(version(), 1);
    // Nothing of the script remains, so the message must not tell the user that some statements
    // are already done.
    EXPECT_FALSE(m_update.LastError().contains(u"redan utförda")) << m_update.LastError().toStdString();
    EXPECT_EQ(scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM fellog")).toInt(), 0) << "this row does not ask for the error table";
}

TEST_F(SchemaUpdate, FaultyUpdateFilesChangeNothing)
{
    // failsInCheck tells which call must throw: CheckVersion() for a file it can't accept at all,
    // or Update() for a fault that the check lets through, as with gap.xml.
    struct Case {
        const char* file;
        bool failsInCheck;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"broken.xml", true, TIBUpdateXML::kNotXml, "Uppdateringsfilen är inte i XML-format"},
        {"base.sql", true, TIBUpdateXML::kNotXml, "Uppdateringsfilen är inte i XML-format"},
        {"marked-faulty.xml", true, TIBUpdateXML::kFaultyFile, "Uppdateringsfilen felaktig"},
        {"gap.xml", false, TIBUpdateXML::kFaultyFile, "Uppdateringsfilen felaktig"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A component for each case, so that a result code from the case before can't be mistaken
        // for this one's.
        TIBUpdateXML update;
        update.setDatabase(m_db);
        update.setUpdateFile(updateFile(c.file));
        update.setUpdateLog(m_update.UpdateLog());
        try {
            EXPECT_FALSE(update.CheckVersion());
            // Reached when CheckVersion() returned without throwing, which is right just for the
            // cases that are to fail in Update().
            EXPECT_FALSE(c.failsInCheck);
            update.Update();
            ADD_FAILURE() << "no exception";
        } catch (const shared::EmyException& e) {
            EXPECT_EQ(update.ResultCode(), c.code);
            EXPECT_EQ(e.message(), QString::fromUtf8(c.text));
        }
        EXPECT_EQ(version(), 1);
        // KUND is created by the update scripts, so its absence shows that none of them was begun.
        // Firebird stores unquoted names in upper case, hence the capitals in the text compared.
        EXPECT_EQ(scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM rdb$relations WHERE rdb$relation_name = 'KUND'")).toInt(), 0);
    }
    // Checked once for all the cases, as they share one log path: a refused file leaves no line
    // behind.
    EXPECT_TRUE(log().isEmpty());

    const QString missing = updateFile("finns-inte.xml");
    m_update.setUpdateFile(missing);
    expectCheckFails(TIBUpdateXML::kMissingFile);
    EXPECT_EQ(m_update.ResultText(), QStringLiteral("Uppdatering filen %1 saknas").arg(missing));
}

TEST_F(SchemaUpdate, RefusesToStartWithoutCheckAsOtherUserOrWithOthersAttached)
{
    m_update.setUpdateFile(updateFile("to3.xml"));
    EXPECT_THROW(m_update.Update(), shared::EmyException);
    EXPECT_EQ(m_update.ResultCode(), TIBUpdateXML::kNotChecked);
    EXPECT_EQ(m_update.ResultText(), QStringLiteral("Versionen måste kontrolleras innan uppdatering kan göras"));

    // Another user, whatever the component's own user name says.
    QSqlDatabase other = fb::openConnection(m_database.target(), {QStringLiteral("KALLE"), {}}, QStringLiteral("update-kalle"));
    {
        // The inner block ends the component, and with it its copy of the connection, before the
        // connection is removed further down.
        TIBUpdateXML update;
        update.setDatabase(other);
        update.setUserName(QStringLiteral("SYSDBA"));
        update.setUpdateFile(updateFile("to3.xml"));
        // Checking the version is open to any user; the demand for SYSDBA comes with Update().
        ASSERT_FALSE(update.CheckVersion());
        EXPECT_THROW(update.Update(), shared::EmyException);
        EXPECT_EQ(update.ResultCode(), TIBUpdateXML::kNotSysdba);
        EXPECT_EQ(update.ResultText(), QStringLiteral("Måste vara inloggad som SYSDBA för att uppdateringen ska kunna göras"));
    }

    // Exclusive while another program (isql-fb) is attached; the program's own second
    // attachment ("other" above) is no other user.
    m_update.setExclusive(true);
    QProcess isql;
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                           m_database.target().connectionString()});
    ASSERT_TRUE(isql.waitForStarted());
    // The query is there for its output: a started process need not have reached the database yet,
    // and the answer is the sign that it has.
    isql.write("SELECT 'ansluten' FROM rdb$database;\n");
    ASSERT_TRUE(isql.waitForReadyRead(30000)) << "isql-fb attached";
    ASSERT_FALSE(m_update.CheckVersion());
    EXPECT_THROW(m_update.Update(), shared::EmyException);
    EXPECT_EQ(m_update.ResultCode(), TIBUpdateXML::kOtherUsers);
    EXPECT_EQ(m_update.ResultText(), QStringLiteral("Finna andra användare inloggade. Uppdateringen kan inte göras."));
    EXPECT_EQ(version(), 1);

    isql.write("QUIT;\n");
    isql.closeWriteChannel();
    // Waits for the process to end, so that its attachment is gone before the next attempt.
    ASSERT_TRUE(isql.waitForFinished(30000));
    // No new CheckVersion() is needed: the one made before the refusal still counts.
    EXPECT_TRUE(m_update.Update()) << "alone now: " << m_update.LastError().toStdString();
    EXPECT_EQ(version(), 3);
    other.close();
    // Qt wants no handle left on a connection when it is removed by name, so the variable is
    // emptied first.
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("update-kalle"));

    // Current: the check says so, and a run finds no script above the version.
    TIBUpdateXML current;
    current.setDatabase(m_db);
    current.setUpdateFile(updateFile("to3.xml"));
    EXPECT_TRUE(current.CheckVersion());
    // A caller must therefore stop when CheckVersion() returns true, since running Update() anyway
    // is an error.
    EXPECT_THROW(current.Update(), shared::EmyException);
    EXPECT_EQ(current.ResultCode(), TIBUpdateXML::kFaultyFile);
}

// The installation's own files, once the branch has them: a fresh company database takes every
// update cleanly.
TEST(InstallationSchema, UpdateFileAppliesToAFreshDatabase)
{
    if (!QFileInfo::exists(testenv::sourcePath(QStringLiteral("db/norvika.sql")))
        || !QFileInfo::exists(testenv::sourcePath(QStringLiteral("db/update.xml"))))
        GTEST_SKIP() << "db/norvika.sql or db/update.xml not present";
    testenv::TempDatabase database;
    QSqlDatabase db = database.connect(QStringLiteral("install"));
    TIBUpdateXML update;
    update.setDatabase(db);
    update.setFellog(QStringLiteral("fellog"));
    QTemporaryDir logDir(testenv::dataDir() + QStringLiteral("/log-XXXXXX"));
    update.setUpdateLog(logDir.filePath(QStringLiteral("updatelog.txt")));
    update.setUpdateFile(testenv::sourcePath(QStringLiteral("db/update.xml")));
    // The creation script may already stamp the newest version. Then there is nothing to run, and
    // the check below still has to hold.
    if (!update.CheckVersion()) {
        ASSERT_TRUE(update.Update()) << update.LastError().toStdString();
    }
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT DBVERSION FROM fast")).toInt(), update.NewVersion());
}

} // namespace
