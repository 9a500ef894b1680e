// The data module's direct connection on a real embedded engine: creating a company database,
// updating its schema from an update file, and switching company over the direct connection.
#include "CompanyRegistry.h"
#include "DataModuleFixture.h"
#include "HostileXml.h"
#include "IBDatabase.h"
#include "Msgdlg.h"
#include "TestEnvironment.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace norvika::data;

namespace {

using datatest::execSql;
using datatest::queryValue;
using Boxes = datatest::MessageBoxes;

// The ö gives this password different bytes in UTF-8, Windows-1252 and UTF-16, so the file scan in
// the first update test has to look for three separate byte forms.
const QString kSysDbaPassword = QStringLiteral("Sys-Lösen#8613");

using testenv::writeFile;

// The schema-update file of these tests, on top of the version norvika.sql builds (base): base
// itself, base + 1 adds a table, base + 2 fails on a table that does not exist.
QByteArray updateFile(int base, bool thirdFails)
{
    // Both statements end with ^, the terminator of the update scripts. The working variant alters
    // the table that the row before it creates, so it succeeds only if the scripts run in version
    // order and that table is already in place.
    const QByteArray third = thirdFails ? "ALTER TABLE finns_inte ADD x INTEGER^" : "ALTER TABLE tillagg ADD y INTEGER^";
    // The packet is put together as text so that the version numbers can follow the schema: with
    // base 40 the rows carry 40, 41 and 42. The first row holds just an SQL comment and stands for
    // the version the database already has.
    return "<?xml version=\"1.0\" standalone=\"yes\"?>\n<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
           "<FIELD attrname=\"VERSION\" fieldtype=\"i4\"/><FIELD attrname=\"SCRIPT\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>"
           "<FIELD attrname=\"FELLOG\" fieldtype=\"string\" WIDTH=\"1\"/></FIELDS><PARAMS/></METADATA><ROWDATA>"
           "<ROW VERSION=\"" + QByteArray::number(base) + "\" SCRIPT=\"/* grund */\" FELLOG=\"J\"/>"
           "<ROW VERSION=\"" + QByteArray::number(base + 1) + "\" SCRIPT=\"CREATE TABLE tillagg (id INTEGER NOT NULL)^\" FELLOG=\"J\"/>"
           "<ROW VERSION=\"" + QByteArray::number(base + 2) + "\" SCRIPT=\""
        + third + "\" FELLOG=\"J\"/></ROWDATA></DATAPACKET>\n";
}

// Gives each test its own program folder, database folder and data module, signed in as SYSDBA.
// Tests call createCompany() before updateFile(), because that call is what fills in the base
// version the file is built on.
class DirectDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::ensureFirebird();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to build
        // paths from a folder that could not be created.
        ASSERT_TRUE(m_program.isValid() && m_databases.isValid());
        // The program folder is where the module finds update.xml and companies.xml and where it
        // leaves script.sql and updatelog.txt, so programFile() and RootPath must name the same
        // place.
        data.MainForm.RootPath = m_program.path();
        // Closing the main window is replaced by a counter, which lets a test tell a failed update
        // (one close) from a finished or declined one (none).
        data.MainForm.Close = [this] { ++mainWindowClosed; };
        data.UserInformation.UserId = QStringLiteral("SYSDBA");
        data.UserInformation.Password = kSysDbaPassword;
        // With this password already in place an update can go ahead without asking for it. The
        // test of the ordinary user clears it to bring the SysDbaLogin question into play.
        data.UserInformation.SysDba = kSysDbaPassword;
    }

    QString programFile(const QString& name) const { return m_program.filePath(name); }
    QString databasePath(const QString& name) const { return m_databases.filePath(name); }

    // A company database made through the data module, its direct connection pointed at it.
    fb::Target createCompany(const QString& name)
    {
        const QString path = databasePath(name);
        // SkapaDatabas gets the path and login as arguments. The module's own connection is
        // pointed at the new file separately below, and CheckUpdate depends on that.
        data.SkapaDatabas(testenv::sourcePath(QStringLiteral("db/norvika.sql")), path, QStringLiteral("SYSDBA"), kSysDbaPassword);
        data.IBDatabase.SetDatabaseName(path);
        data.IBDatabase.Credentials = {QStringLiteral("SYSDBA"), kSysDbaPassword};
        const fb::Target target = ParseDatabaseName(path);
        // The version is read from the new database instead of being written as a constant, so the
        // update tests keep working when norvika.sql moves to a higher schema version.
        base = queryValue(target, QStringLiteral("SELECT DBVERSION FROM fast")).toInt();
        return target;
    }

    int base = 0;   // the schema version norvika.sql builds

    // Both folders lie below the test data folder, which puts their files within reach of the
    // password scan. They are declared before data, and members are destroyed in reverse order, so
    // the module is gone before the folders are removed.
    QTemporaryDir m_program{testenv::dataDir() + QStringLiteral("/program-XXXXXX")};
    QTemporaryDir m_databases{testenv::dataDir() + QStringLiteral("/foretag-XXXXXX")};
    TvbnData data;
    int mainWindowClosed = 0;
};

// Covers how a database name divides into host, port and path, and then that the data module
// reports the same host. It needs no engine, since nothing is opened.
TEST(DatabaseName, ServerPortAndLocalForms)
{
    struct Case {
        const char* name;
        const char* host;
        const char* port;
        const char* path;
    };
    const Case cases[] = {
        {"dbserver:/srv/norvika/a.fdb", "dbserver", "", "/srv/norvika/a.fdb"},
        {"dbserver/3051:/srv/norvika/a.fdb", "dbserver", "3051", "/srv/norvika/a.fdb"},
        {"10.0.0.7:C:\\Norvika\\a.fdb", "10.0.0.7", "", "C:\\Norvika\\a.fdb"},
        {"/home/anna/norvika/a.fdb", "", "", "/home/anna/norvika/a.fdb"},
        {"C:\\Norvika\\a.fdb", "", "", "C:\\Norvika\\a.fdb"},
        {"/data/a:b.fdb", "", "", "/data/a:b.fdb"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const fb::Target t = ParseDatabaseName(QString::fromUtf8(c.name));
        EXPECT_EQ(t.host, QString::fromUtf8(c.host)) << c.name;
        EXPECT_EQ(t.port, QString::fromUtf8(c.port)) << c.name;
        EXPECT_EQ(t.path, QString::fromUtf8(c.path)) << c.name;
    }

    TvbnData data;
    data.IBDatabase.SetDatabaseName(QStringLiteral("dbserver/3051:/srv/a.fdb"));
    // The server name comes without the port, while DatabaseName() must hand back the full string
    // unchanged, port included.
    EXPECT_EQ(data.GetServerName(), QStringLiteral("dbserver"));
    EXPECT_EQ(data.IBDatabase.DatabaseName(), QStringLiteral("dbserver/3051:/srv/a.fdb"));
    // Naming a local file afterwards has to clear the host of the earlier name, or the module
    // would still report dbserver.
    data.IBDatabase.SetDatabaseName(QStringLiteral("/srv/a.fdb"));
    EXPECT_EQ(data.GetServerName(), QString());
    EXPECT_FALSE(data.IBDatabase.Connected()) << "naming a database opens nothing";
}

// Runs an update whose first new script works and whose second fails, then checks the boxes, the
// stored version, the logs and the files on disk. With base 40, script 41 is kept and the database
// stays at 41 although the file goes up to 42.
TEST_F(DirectDatabase, UpdateStopsAtTheFailingScriptAndThePasswordIsNeverWritten)
{
    Boxes boxes;
    data.MainForm.DebugVersion = true; // keeps the creation script as script.sql
    const fb::Target company = createCompany(QStringLiteral("bolaget.fdb"));
    EXPECT_GE(base, 1);
    ASSERT_TRUE(QFileInfo::exists(programFile(QStringLiteral("script.sql"))));

    data.MainForm.DebugVersion = false; // the update demands exclusive use
    writeFile(programFile(QStringLiteral("update.xml")), updateFile(base, true));
    data.CheckUpdate(data.UserInformation.UserId);

    // Fatal on purpose, since the checks below index both texts: first the announcement, then the
    // failure.
    ASSERT_EQ(boxes.texts.size(), 2) << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(boxes.texts[0], QStringLiteral("Finns uppdateringar till databasen som kommer att köras!"));
    const QString log = programFile(QStringLiteral("updatelog.txt"));
    EXPECT_TRUE(boxes.texts[1].startsWith(QStringLiteral("Uppdateringen misslyckades\r\nMer information finns i ")
                                          + QDir::toNativeSeparators(log)))
        << boxes.texts[1].toStdString();
    EXPECT_TRUE(boxes.texts[1].contains(QStringLiteral("Skript %1").arg(base + 2))) << "the message names the script";
    // The script writes the table name in lower case, but Firebird folds unquoted identifiers to
    // upper case, so the engine's own error text, passed on in the box, has it in capitals.
    EXPECT_TRUE(boxes.texts[1].contains(QStringLiteral("FINNS_INTE"))) << boxes.texts[1].toStdString();
    EXPECT_EQ(mainWindowClosed, 1);
    EXPECT_EQ(data.UserInformation.SensateDatabasVersion, base + 1) << "the version reached, not the file's newest";

    // The module's connection is closed first, so the queries below read what was stored in the
    // database through connections of their own.
    data.IBDatabase.Close();
    EXPECT_EQ(queryValue(company, QStringLiteral("SELECT DBVERSION FROM fast")).toInt(), base + 1) << "never stamped past the failure";
    EXPECT_EQ(queryValue(company, QStringLiteral("SELECT COUNT(*) FROM tillagg")).toInt(), 0) << "the script after the base ran";
    // The failure is also recorded inside the company database, in one fellog row numbered after
    // the failing script, besides the text log in the program folder.
    EXPECT_EQ(queryValue(company, QStringLiteral("SELECT COUNT(*) FROM fellog WHERE NUMMER = ?"), {base + 2}).toInt(), 1);
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(logFile.readAll());
    // The log needs both marks because the run had both outcomes: a script that worked before the
    // one that failed.
    EXPECT_TRUE(logText.contains(QStringLiteral(" - OK")) && logText.contains(QStringLiteral(" - FEL"))) << logText.toStdString();

    // The SYSDBA password reached the engine and the connections only: no file of the data
    // folder (databases, scripts, logs, settings) holds it in any of the usual encodings.
    const QList<QByteArray> forms{kSysDbaPassword.toUtf8(), shared::ToWindows1252(kSysDbaPassword),
                                  QByteArray(reinterpret_cast<const char*>(kSysDbaPassword.utf16()), kSysDbaPassword.size() * 2)};
    // Counts the files actually read, so that the search cannot pass merely because it found
    // nothing to open.
    int scanned = 0;
    // Starts at the common data folder and goes through its subfolders, hidden files included, to
    // catch a copy left somewhere unexpected. Symbolic links are skipped, which keeps the search
    // to files that really lie there.
    QDirIterator files(testenv::dataDir(), QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        // A file that cannot be opened is passed over and left out of the count instead of failing
        // the test.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        ++scanned;
        for (const QByteArray& form : forms)
            EXPECT_EQ(content.indexOf(form), -1) << "password found in " << path.toStdString();
    }
    // The company database, script.sql, update.xml and updatelog.txt already make four files at
    // this point, so a lower count means the search went wrong.
    EXPECT_GT(scanned, 3);
}

// The counterpart of the failing run: both new scripts succeed, the database ends at base + 2, and
// a second check with the same file finds nothing to do.
TEST_F(DirectDatabase, UpdateRunsWholeWhenEveryScriptSucceeds)
{
    Boxes boxes;
    int klientkontroll = 0;
    // The hook has to run once after a completed update. The counter also shows that it does not
    // run once per script, since two new scripts are applied here.
    data.UpdateKlientkontroll = [&] { ++klientkontroll; };
    const fb::Target company = createCompany(QStringLiteral("hel.fdb"));
    writeFile(programFile(QStringLiteral("update.xml")), updateFile(base, false));

    data.CheckUpdate(data.UserInformation.UserId);
    EXPECT_EQ(boxes.texts, (QStringList{QStringLiteral("Finns uppdateringar till databasen som kommer att köras!"),
                                        QStringLiteral("Databasen har uppdaterats!")}));
    EXPECT_EQ(klientkontroll, 1);
    EXPECT_EQ(mainWindowClosed, 0);
    EXPECT_EQ(data.UserInformation.SensateDatabasVersion, base + 2);

    // Current now: no box, nothing run.
    boxes.texts.clear();
    // The same update.xml is still in the folder, but its highest version now equals the stored
    // one, so the check must return without even the announcement box.
    data.CheckUpdate(data.UserInformation.UserId);
    EXPECT_TRUE(boxes.texts.isEmpty());
    data.IBDatabase.Close();
    EXPECT_EQ(queryValue(company, QStringLiteral("SELECT DBVERSION FROM fast")).toInt(), base + 2);
}

// An ordinary user meets a pending update twice: first the SYSDBA password is refused and the
// database must stay at base, then it is supplied and the same call brings the database to base +
// 2.
TEST_F(DirectDatabase, UserWithoutSysDbaPasswordLeavesTheDatabaseAsItIs)
{
    const fb::Target company = createCompany(QStringLiteral("anna.fdb"));
    writeFile(programFile(QStringLiteral("update.xml")), updateFile(base, false));
    // The switch to ANNA has to come after createCompany(), which needs the SYSDBA login and sets
    // the connection's credentials itself.
    data.UserInformation.UserId = QStringLiteral("ANNA");
    data.UserInformation.SysDba.clear();
    data.IBDatabase.Credentials = {QStringLiteral("ANNA"), QStringLiteral("annas")};
    int asked = 0;
    // Returning false means that no password was given. The counter shows that CheckUpdate asks
    // once and then gives up instead of repeating the question.
    data.SysDbaLogin = [&](TvbnData&, QString&) {
        ++asked;
        return false;
    };

    Boxes boxes;
    data.CheckUpdate(data.UserInformation.UserId);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].endsWith(QStringLiteral("För detta krävs att man är inloggad som SYSDBA!")));
    // A declined update leaves the program open, unlike a failed one, which closes the main
    // window.
    EXPECT_EQ(mainWindowClosed, 0);
    data.IBDatabase.Close();
    EXPECT_EQ(queryValue(company, QStringLiteral("SELECT DBVERSION FROM fast")).toInt(), base);

    // Given the password, the update runs as SYSDBA.
    data.SysDbaLogin = [&](TvbnData&, QString& password) {
        // The password goes back through the reference parameter, and the return value tells
        // CheckUpdate that it may use it.
        password = kSysDbaPassword;
        return true;
    };
    data.CheckUpdate(data.UserInformation.UserId);
    // The call is still made in ANNA's name, so this shows that the update moved the connection
    // over to SYSDBA, and that the change remains after the update is done.
    EXPECT_EQ(data.IBDatabase.Credentials.user, QStringLiteral("SYSDBA"));
    data.IBDatabase.Close();
    EXPECT_EQ(queryValue(company, QStringLiteral("SELECT DBVERSION FROM fast")).toInt(), base + 2);
}

TEST_F(DirectDatabase, CreationScriptBatchesAndFailures)
{
    // Older scripts separate batches with "@@@@@" lines.
    const QString script = programFile(QStringLiteral("batcher.sql"));
    // The text after the @@@@@ mark must be ignored and not run as SQL, and the last mark has
    // nothing after it, so an empty final batch has to be accepted. The INSERT depends on the
    // table created just before it in its own batch.
    writeFile(script, "CREATE TABLE forsta (id INTEGER);\n@@@@@ nästa omgång\nCREATE TABLE andra (id INTEGER);\n"
                      "INSERT INTO andra (id) VALUES (7);\n@@@@@\n");
    data.SkapaDatabas(script, databasePath(QStringLiteral("batcher.fdb")), QStringLiteral("SYSDBA"), kSysDbaPassword);
    const fb::Target made = ParseDatabaseName(databasePath(QStringLiteral("batcher.fdb")));
    EXPECT_EQ(queryValue(made, QStringLiteral("SELECT COUNT(*) FROM forsta")).toInt(), 0);
    EXPECT_EQ(queryValue(made, QStringLiteral("SELECT id FROM andra")).toInt(), 7);

    // A failing statement: the engine's text, and no half-made database left behind.
    writeFile(script, "CREATE TABLE forsta (id INTEGER);\nCREATE TABLE forsta (id INTEGER);\n");
    const QString failed = databasePath(QStringLiteral("trasig.fdb"));
    // Written as try and catch because the message matters as well as the exception: creating the
    // same table twice must report the engine's text, which has the name as FORSTA.
    try {
        data.SkapaDatabas(script, failed, QStringLiteral("SYSDBA"), kSysDbaPassword);
        ADD_FAILURE() << "no exception";
    } catch (const shared::EmyException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("FORSTA"))) << e.message().toStdString();
    }
    // The first CREATE TABLE succeeded, so the file existed when the second one failed. It has to
    // be removed again, or a later attempt at the same path would be refused as an existing
    // database.
    EXPECT_FALSE(QFileInfo::exists(failed));

    // An existing database is never replaced.
    EXPECT_THROW(data.SkapaDatabas(script, databasePath(QStringLiteral("batcher.fdb")), QStringLiteral("SYSDBA"), kSysDbaPassword),
                 shared::EmyException);
    // The row from the first part is still there, so the refused call neither overwrote the file
    // nor removed it the way a half-made database is removed.
    EXPECT_EQ(queryValue(made, QStringLiteral("SELECT id FROM andra")).toInt(), 7);
}

// Reads a companies.xml with one fully filled company and one with blank elements, then a file cut
// off in the middle, which must raise an exception instead of giving a partial list.
TEST_F(DirectDatabase, CompanyListOfAnOlderInstallation)
{
    writeFile(programFile(QStringLiteral("companies.xml")),
              "<?xml version=\"1.0\"?><foretag>"
              "<company><name>Berg @@@ Son AB</name><database>berg.fdb</database><extra1>C:\\Spcs\\Berg</extra1>"
              "<guid>{11111111-2222-3333-4444-555555555555}</guid><erpsystem>1</erpsystem></company>"
              "<company><name>Alfa AB</name><database>alfa.fdb</database><extra1/><guid>{A}</guid><erpsystem/></company>"
              "</foretag>");
    data.GetCompanies();
    ASSERT_EQ(data.cdsForetag.RecordCount(), 2);
    // Loading has to leave the cursor on the first record, not on the last one added.
    EXPECT_EQ(data.cdsForetag.RecNo(), 1);
    // Locate moves the cursor, and the field checks below read the record it stops on. Searching
    // by GUID keeps them independent of the order of the list.
    ASSERT_TRUE(data.cdsForetag.Locate(QStringLiteral("GUID"), QStringLiteral("{11111111-2222-3333-4444-555555555555}")));
    // The file writes an ampersand as @@@, so "Berg @@@ Son AB" must come out as "Berg & Son AB".
    EXPECT_EQ(data.cdsForetag.FieldByName(QStringLiteral("NAME")).AsString(), QStringLiteral("Berg & Son AB"));
    EXPECT_EQ(data.cdsForetag.FieldByName(QStringLiteral("DATABAS")).AsString(), QStringLiteral("berg.fdb"));
    EXPECT_EQ(data.cdsForetag.FieldByName(QStringLiteral("EXTRA1")).AsString(), QStringLiteral("C:\\Spcs\\Berg"));
    EXPECT_EQ(data.cdsForetag.FieldByName(QStringLiteral("ERPSYSTEM")).AsInteger(), 1);
    ASSERT_TRUE(data.cdsForetag.Locate(QStringLiteral("GUID"), QStringLiteral("{A}")));
    // The empty erpsystem element must give null and not 0, so that a company without a type can
    // be told from one that has a number.
    EXPECT_TRUE(data.cdsForetag.FieldByName(QStringLiteral("ERPSYSTEM")).IsNull()) << "a blank type stays blank";

    writeFile(programFile(QStringLiteral("companies.xml")), "<foretag><company><name>Halv");
    EXPECT_THROW(data.GetCompanies(), shared::EmyException);
}

// Both contents must end in an ordinary exception that a caller can show, with the file path and
// the reason in the text, and not in a crash or exhausted memory.
TEST_F(DirectDatabase, ACompanyListThatCouldBlowUpIsRefusedByName)
{
    // Nested 100 000 levels (a reader following the elements runs out of stack) or expanding to
    // hundreds of megabytes: refused before it is read, with the file named.
    const struct {
        const char* what;
        QByteArray content;
        const char* reason;
    } cases[] = {
        {"nested without end", hostilexml::deeplyNested(100000, "foretag"), "mer än 256 nivåer"},
        {"one entity referenced 20 000 times", hostilexml::entityExpansion("foretag"), "deklarerar entiteter"},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same companies.xml, so the expected start of the message is the
        // same for both and just the reason differs.
        writeFile(programFile(QStringLiteral("companies.xml")), c.content);
        try {
            data.GetCompanies();
            ADD_FAILURE() << c.what << ": read";
        } catch (const shared::EmyException& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Företagslistan %1 läses inte:").arg(programFile(QStringLiteral("companies.xml")))))
                << c.what << ": " << e.message().toStdString();
            // The reasons are the module's own limits: 100 000 levels exceed the 256 allowed, and
            // declaring entities is enough for a refusal, however far they would expand.
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason))) << c.what << ": " << e.message().toStdString();
        }
    }
}

// A registry of companies held in memory, standing in for the system database.
class MemoryRegistry : public TCompanyRegistry {
public:
    // The licence update and the two imports do no work and give fixed answers, so what SetCompany
    // does in the test depends on the list below and shows in the close counter.
    bool LicensDatabaseUpdate() override { return false; }
    QList<TCompanyRow> Companies() override { return companies; }
    void AddCompany(const TCompanyRow& company) override { companies << company; }
    void ImportUsers() override {}
    bool ImportCompaniesXML() override { return true; }
    void CloseSystemDatabase() override { ++systemClosed; }

    QList<TCompanyRow> companies;
    int systemClosed = 0;
};

// Switches company by GUID through a registry: an unknown GUID is refused, a registered company
// opens with the rights of an active user, and an inactive user is turned away and the open
// connection closed.
TEST_F(DirectDatabase, SetCompanyOpensARegisteredCompanyForItsActiveUsers)
{
    // The installation's databases lie in the data folder (the embedded engine's default).
    const QString file = QStringLiteral("byte-%1.fdb").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    // Eight random hex digits in the name keep a new run clear of a database already in the shared
    // data folder, since creation refuses to replace an existing file.
    const QString path = QDir(testenv::dataDir()).filePath(file);
    data.SkapaDatabas(testenv::sourcePath(QStringLiteral("db/norvika.sql")), file, QStringLiteral("SYSDBA"), kSysDbaPassword);
    ASSERT_TRUE(QFileInfo::exists(path)) << "a bare file name lands in the data folder";
    const fb::Target company = ParseDatabaseName(path);
    // The file offers version 1, which is not above what norvika.sql builds, so SetCompany finds
    // the database current and has no reason to show a box.
    writeFile(programFile(QStringLiteral("update.xml")),
              "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"V\" fieldtype=\"i4\"/>"
              "<FIELD attrname=\"S\" fieldtype=\"bin.hex\"/></FIELDS></METADATA><ROWDATA><ROW V=\"1\" S=\"/* */\"/>"
              "</ROWDATA></DATAPACKET>");
    // The lower-case 'j' in KONTERING must count as yes just like the capital J. Rights left out
    // of the INSERT, such as scanning, must come out as no.
    execSql(company, QStringLiteral("INSERT INTO users (USERID, NAMN, ADMINISTATOR, KONTERING, ATTESTBELOPP, AKTIV) "
                                    "VALUES ('BERIT', 'Berit Ek', 'J', 'j', 5000, 'J')"));
    execSql(company, QStringLiteral("INSERT INTO users (USERID, NAMN, AKTIV) VALUES ('SLUTAT', 'Sven', 'N')"));

    MemoryRegistry registry;
    // The wanted company stands second, so opening the first row of the list would show up as a
    // wrong name and database. Its last value, 2, is what has to become erptCompact.
    registry.companies << TCompanyRow{QStringLiteral("Annat AB"), QStringLiteral("annat.fdb"), {}, QStringLiteral("{B}"), 0}
                       << TCompanyRow{QStringLiteral("Byte AB"), file, QStringLiteral("C:\\Spcs\\Byte"),
                                      QStringLiteral("{C0FFEE00-0000-0000-0000-000000000001}"), 2};
    data.Registry = &registry;
    data.UserInformation.UserId = QStringLiteral("BERIT");
    data.UserInformation.Password = QStringLiteral("berits");
    Boxes boxes;

    EXPECT_FALSE(data.SetCompany(QStringLiteral("{FINNS-INTE}")));
    // The lookup failed, yet the list was already replaced by the registry's two rows, so a
    // refused switch still refreshes the companies on offer.
    EXPECT_EQ(data.cdsForetag.RecordCount(), 2) << "the session's company list is the registry's";

    // The GUID is asked for in lower case while the registry has it in capitals; the match must
    // ignore case.
    ASSERT_TRUE(data.SetCompany(QStringLiteral("{c0ffee00-0000-0000-0000-000000000001}")));
    EXPECT_TRUE(boxes.texts.isEmpty()) << "current database, no box";
    // The name is kept as registered, a bare file name, and not expanded to the full path in the
    // data folder.
    EXPECT_EQ(data.UserInformation.DatabaseName, file);
    EXPECT_EQ(data.UserInformation.CompanyName, QStringLiteral("Byte AB"));
    EXPECT_EQ(data.UserInformation.ErpType, erptCompact);
    EXPECT_EQ(data.UserInformation.FullName, QStringLiteral("Berit Ek"));
    EXPECT_TRUE(data.UserInformation.Authorised.Administrator);
    EXPECT_TRUE(data.UserInformation.Authorised.Kontering);
    EXPECT_FALSE(data.UserInformation.Authorised.Scanning);
    EXPECT_EQ(data.UserInformation.Authorised.AttestBelopp, 5000);
    EXPECT_TRUE(data.IBDatabase.Connected());
    // The company is opened with the user's own login, not with the SYSDBA login that created it.
    EXPECT_EQ(data.IBDatabase.Credentials.user, QStringLiteral("BERIT"));

    // An inactive user gets no company; closing the direct connection closes the registry's too.
    const int closedBefore = registry.systemClosed;
    data.UserInformation.UserId = QStringLiteral("SLUTAT");
    // The company is the one that was just opened, so the refusal comes from the user's AKTIV
    // value 'N' and not from the lookup.
    EXPECT_FALSE(data.SetCompany(QStringLiteral("{C0FFEE00-0000-0000-0000-000000000001}")));
    EXPECT_FALSE(data.IBDatabase.Connected());
    EXPECT_GT(registry.systemClosed, closedBefore);
    // The registry is a local variable while data belongs to the fixture and lives longer, so the
    // pointer is cleared before the registry goes out of scope.
    data.Registry = nullptr;
}

} // namespace
