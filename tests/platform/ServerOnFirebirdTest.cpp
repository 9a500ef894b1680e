// The application server against a real Firebird server: every session under the user's own
// engine login, the engine checking the password, nothing privileged on the client.

#include "FirebirdInstallation.h"
#include "ScopedIni.h"
#include "ServerFixture.h"

#include "appserver/ProviderRegistry.h"
#include "db/ClientDataSet.h"


using namespace servertest;

namespace {

const QString kWrongLogin = QStringLiteral("Felaktigt användarnamn eller lösenord.");

// Each test gets an installation on the Firebird server with one administrator and one company.
// The helpers split a login into its two steps, open for the engine's check and loggedIn for both,
// so a test can show which step refuses.
class ServerOnFirebird : public ::testing::Test {
protected:
    void SetUp() override
    {
        NORVIKA_REQUIRE_FIREBIRD_INSTALLATION(install, kAdmin, QStringLiteral("Anna Andersson"), kAdminPassword);
    }

    // Connects only: the engine checks user and password, but no company is open until Login is
    // called. A hostText of the form host:port points the attempt somewhere other than the
    // installation's own server.
    std::unique_ptr<server::ServerConnection> open(const QString& user, const QString& password, const QString& hostText = {})
    {
        return install.open(user, password, hostText);
    }

    // Opens a connection and runs the server login on it. A refusal in either step leaves as an
    // exception, so a returned connection has passed both. With several companies and no
    // companyGuid no company is opened, and *database is then empty.
    std::unique_ptr<server::ServerConnection> loggedIn(const QString& user, const QString& password,
                                                       const QString& companyGuid = {}, QString* database = nullptr)
    {
        auto connection = open(user, password);
        int erp = 0;
        const QString file = connection->methods().Login(user, password, companyGuid, QStringLiteral("PC1"), erp, QString());
        if (database)
            *database = file;
        return connection;
    }

    QString addCompany(const QString& name, const QString& file) { return install.addCompany(name, file); }
    void addUser(const QString& userId, const QString& password) { install.addUser(userId, password); }

    // Takes the error text of a statement, empty when it succeeded. The ASSERT ends only this
    // helper, not the calling test, which is marked as failed but runs on.
    static void expectDone(const QString& error) { ASSERT_TRUE(error.isEmpty()) << error.toStdString(); }

    // Asks the engine itself who is attached, so the answer does not depend on what the session
    // believes. It is trimmed so that blank padding cannot upset a comparison.
    static QString currentUser(const QSqlDatabase& db)
    {
        return queryValue(db, QStringLiteral("SELECT CURRENT_USER FROM rdb$database")).toString().trimmed();
    }
    static QString currentRole(const QSqlDatabase& db)
    {
        return queryValue(db, QStringLiteral("SELECT CURRENT_ROLE FROM rdb$database")).toString().trimmed();
    }

    // The data set is given the connection by pointer, so the connection must live as long as the
    // data set is in use. In the tests the connection is declared first and therefore destroyed
    // last. Opening or executing is left to the caller.
    static std::unique_ptr<db::ClientDataSet> dataSet(server::ServerConnection& connection, const QString& provider)
    {
        auto ds = std::make_unique<db::ClientDataSet>();
        ds->SetRemoteServer(&connection);
        ds->SetProviderName(provider);
        return ds;
    }

    testenv::FirebirdInstallation install;
    // Both references are bound while the fixture is constructed, before SetUp has run, so they
    // must refer to objects that stay in place inside install. Members are initialised in the
    // order of declaration, so install has to remain the first of the three.
    testenv::FirebirdServer& fbServer = install.server();
    const server::InstallationResult& installation = install.result();
};

TEST_F(ServerOnFirebird, UsersLogInOnTheTypedPortUnderTheirOwnLogin)
{
    QString database;
    auto connection = loggedIn(kAdmin, kAdminPassword, QString(), &database);
    EXPECT_EQ(database, installation.companyFile);
    server::Session& session = connection->session();
    // The session must use the port of the running test server, which differs from one environment
    // to another and is therefore never written as a fixed number here.
    EXPECT_EQ(session.location().enginePort, QString::number(fbServer.port()));
    EXPECT_EQ(session.location().systemDatabase().connectionString(),
              QStringLiteral("127.0.0.1/%1:%2/licenser.fdb").arg(fbServer.port()).arg(fbServer.databaseFolder()));
    for (const QSqlDatabase& db : {session.privilegedConnection(), session.systemConnection(), session.companyConnection()})
        EXPECT_EQ(currentUser(db), kAdmin) << "no connection of the session runs under a privileged login";

    server::TServerMethodsNorvika& methods = connection->methods();
    EXPECT_EQ(methods.GetProperty(QStringLiteral("CompanyName")), QStringLiteral("Demo AB"));
    EXPECT_EQ(methods.GetProperty(QStringLiteral("NoCompanies")), QStringLiteral("1"));
    EXPECT_TRUE(methods.GetProperty(QStringLiteral("FirebirdVersion")).startsWith(QStringLiteral("3.")));
    // CheckUser reports through its return value instead of throwing: an empty string for the
    // right password, the refusal text for a wrong one. The session stays usable after both.
    EXPECT_EQ(methods.CheckUser(kAdmin, kAdminPassword), QString());
    EXPECT_EQ(methods.CheckUser(kAdmin, QStringLiteral("fel")), kWrongLogin);

    // The providers work under that login: a setting saved and committed by one session is read
    // by another; the company's own rows are there.
    auto writer = dataSet(*connection, QStringLiteral("dspDefaults"));
    writer->Open();
    writer->Append();
    writer->FieldByName(QStringLiteral("GRUPP")).SetAsString(QStringLiteral("test"));
    writer->FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("server"));
    writer->FieldByName(QStringLiteral("USERID")).SetAsString(QStringLiteral("  "));
    // The text has letters outside ASCII and a euro sign outside Latin-1, so reading it back
    // unchanged in the other session also checks the character set along the whole way.
    writer->FieldByName(QStringLiteral("DATA")).SetAsString(QStringLiteral("Växjö €"));
    writer->Post();
    // ApplyUpdates returns the number of rows that failed and leaves the transaction open.
    // Firebird shows no uncommitted rows to others, so without the Commit that follows, the second
    // session would not find the row.
    ASSERT_EQ(writer->ApplyUpdates(0), 0);
    methods.Commit();

    auto other = loggedIn(kAdmin, kAdminPassword);
    auto reader = dataSet(*other, QStringLiteral("dspDefaults"));
    reader->Open();
    // Locate also moves to the row it finds. The check on DATA would read some other row if this
    // failed, hence an ASSERT.
    ASSERT_TRUE(reader->Locate(QStringLiteral("ID"), QStringLiteral("server")));
    EXPECT_EQ(reader->FieldByName(QStringLiteral("DATA")).AsString(), QStringLiteral("Växjö €"));
    auto currencies = dataSet(*other, QStringLiteral("dspValuta"));
    currencies->Open();
    EXPECT_TRUE(currencies->Locate(QStringLiteral("KOD"), QStringLiteral("SEK")));
    auto numbers = dataSet(*other, QStringLiteral("dspNyttNummer"));
    // This provider is executed rather than opened. Its parameters have to be fetched first, or
    // there would be no NUMMERID to set; after Execute the result stands in NEXTNUMMER. The first
    // number drawn for MALLAR in a new installation is 1.
    numbers->FetchParams();
    numbers->Params().ParamByName(QStringLiteral("NUMMERID")).SetAsString(QStringLiteral("MALLAR"));
    numbers->Execute();
    EXPECT_EQ(numbers->Params().ParamByName(QStringLiteral("NEXTNUMMER")).AsInteger(), 1);
}

// The embedded engine opens a company as the server; only on a Firebird server do the grants of
// the company database meet a user's own login, so every provider runs here once. An ordinary
// user's login runs everything but the administration's removal of a user, which the database
// keeps for SYSDBA; the administrator runs that too once the session holds the SYSDBA login.
TEST_F(ServerOnFirebird, EveryProviderRunsUnderAUsersOwnLogin)
{
    addUser(QStringLiteral("NILS"), QStringLiteral("n1"));
    expectDone(fbServer.execute(installation.companyFile,
                                QStringLiteral("INSERT INTO bilder (systemnr, sida, id, status) VALUES (1, 1, ' ', 'psNew')")));
    auto connection = loggedIn(QStringLiteral("NILS"), QStringLiteral("n1"));
    // In Firebird a role carries grants of its own. Checking the role first makes sure that the
    // run below meets the grants an ordinary user has.
    EXPECT_EQ(currentRole(connection->session().companyConnection()), QStringLiteral("NORVIKA_ANVANDARE"));
    // The list names the providers to leave out. The lower limit of 30 keeps the test from passing
    // when hardly any provider was run.
    EXPECT_GT(servertest::runEveryProvider(*connection, false, {QStringLiteral("dspRaderaUser")}), 30);
    // Undoes what the providers wrote, so that the administrator's run starts from the same rows
    // and does not collide with changes held by this open transaction.
    connection->methods().Rollback();

    auto admin = loggedIn(kAdmin, kAdminPassword);
    // Must come before the run: this time nothing is left out, and dspRaderaUser needs the SYSDBA
    // login that the session gets here.
    admin->methods().OpenAdministration(fbServer.sysDbaPassword());
    EXPECT_GT(servertest::runEveryProvider(*admin, false), 30);
    admin->methods().Rollback();
}

TEST_F(ServerOnFirebird, TheEngineRefusesWrongLoginsWithTheNeutralText)
{
    struct Case {
        const char* what;
        QString user, password;
    };
    // Wrong user and wrong password must give the same text. Firebird folds an unquoted login name
    // to upper case, so "anna" names the engine's login ANNA and the refusal has to come from
    // comparing the spelling with the registry. The toUpper row needs a kAdminPassword that
    // contains a lower-case letter.
    const Case cases[] = {
        {"wrong password", kAdmin, QStringLiteral("fel")},
        {"password of another letter case", kAdmin, kAdminPassword.toUpper()},
        {"unknown user", QStringLiteral("OKAND"), kAdminPassword},
        {"the engine's login, but another spelling than the registry's", QStringLiteral("anna"), kAdminPassword},
        {"blank password", kAdmin, QString()},
        {"quote characters", QStringLiteral("ANNA' OR '1'='1"), kAdminPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectServerError([&] { open(c.user, c.password); }, kWrongLogin);
    }

    // The port typed is the port used: nothing listens on port 1 (below the range a test may be
    // given), though norvika.ini names the server's real port as its Firebird port.
    testenv::writeFile(testenv::iniPath(), "[server]\ndatabasepath=" + QFile::encodeName(fbServer.databaseFolder())
                                               + "\nipport=" + QByteArray::number(fbServer.port()) + "\n");
    expectServerError([&] { open(kAdmin, kAdminPassword, QStringLiteral("127.0.0.1:1")); },
                      QStringLiteral("Databasservern 127.0.0.1:1 svarar inte"));
    // A port that is no number is refused for its text, with another message than for a server
    // that does not answer.
    expectServerError([&] { open(kAdmin, kAdminPassword, QStringLiteral("127.0.0.1:abc")); },
                      QStringLiteral("Ogiltigt portnummer \"abc\""));
}

TEST_F(ServerOnFirebird, AUsersLoginReachesNeitherTheLoginTableNorAnotherCompany)
{
    const QString second = addCompany(QStringLiteral("Bolaget AB"), QStringLiteral("Bolaget.fdb"));
    addUser(QStringLiteral("BERIT"), QStringLiteral("b-lösen"));
    const fb::Credentials berit{QStringLiteral("BERIT"), QStringLiteral("b-lösen")};

    // BERIT is a user of the first company only, and choosing it by GUID makes this session
    // certain to stand there while the second company exists.
    auto connection = loggedIn(berit.user, berit.password, installation.companyGuid);
    // Both connections are tried because on a Firebird server the one called privileged also runs
    // under BERIT's login and must be just as limited.
    for (const QSqlDatabase& db : {connection->session().privilegedConnection(), connection->session().systemConnection()}) {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM companies")));
        EXPECT_FALSE(q.exec(QStringLiteral("SELECT hash FROM serverlogins")));
        EXPECT_FALSE(q.exec(QStringLiteral("UPDATE serverlogins SET hash = '00'")));
    }

    // The engine refuses the other company's database to her login, directly or through the
    // server login, even after the registry gives her rights there.
    try {
        // Attaches straight to the engine with no session in between, so the refusal is the
        // database's own. An error of another kind, for which refusedByDatabase is false, fails
        // the test.
        fb::checkAttach(fbServer.target(QStringLiteral("Bolaget.fdb")), berit);
        ADD_FAILURE() << "BERIT attached another company's database";
    } catch (const fb::Error& e) {
        EXPECT_TRUE(e.refusedByDatabase()) << e.message().toStdString();
    }
    // The same credentials open the first company, so the refusal above was not about the login
    // itself.
    EXPECT_NO_THROW(fb::checkAttach(fbServer.target(installation.companyFile), berit));
    // Rights stand in two places: usersettings in licenser.fdb and users in the company's own
    // database. With just this first row in place Login must still refuse.
    expectDone(fbServer.execute(QStringLiteral("licenser.fdb"),
                                QStringLiteral("INSERT INTO usersettings (userid, guid, aktiv) VALUES ('BERIT', ?, 'J')"), {second}));
    auto again = open(berit.user, berit.password);
    int erp = 0;
    expectServerError([&] { again->methods().Login(berit.user, berit.password, second, QString(), erp, QString()); },
                      QStringLiteral("BERIT har inte behörighet i företaget Bolaget AB"));

    // Once a user of that company (and active), the same login may open it.
    expectDone(fbServer.execute(QStringLiteral("Bolaget.fdb"),
                                QStringLiteral("INSERT INTO users (userid, namn, aktiv) VALUES ('BERIT', 'Berit', 'N')")));
    // A row in users is not enough while aktiv is 'N'; the update to 'J' after this is what lets
    // her in.
    EXPECT_THROW(fb::checkAttach(fbServer.target(QStringLiteral("Bolaget.fdb")), berit), fb::Error) << "inactive";
    expectDone(fbServer.execute(QStringLiteral("Bolaget.fdb"), QStringLiteral("UPDATE users SET aktiv = 'J' WHERE userid = 'BERIT'")));
    // Runs on the connection that was refused above: a refused Login leaves it open for another
    // attempt.
    EXPECT_EQ(again->methods().Login(berit.user, berit.password, second, QString(), erp, QString()), QStringLiteral("Bolaget.fdb"));
}

TEST_F(ServerOnFirebird, ChangeUserSettingsKeepsTheEnginesLogins)
{
    addUser(QStringLiteral("NILS"), QStringLiteral("n1"));
    auto nils = loggedIn(QStringLiteral("NILS"), QStringLiteral("n1"));
    EXPECT_EQ(currentUser(nils->session().companyConnection()), QStringLiteral("NILS"));

    // Without the right SYSDBA password only the own login, proven by its current password.
    server::TServerMethodsNorvika& methods = nils->methods();
    // The arguments are the SYSDBA password, the user, the new password, the name and the current
    // password. This call fails on the first of them; the next gives no SYSDBA password and fails
    // on the last.
    expectServerError([&] { methods.ChangeUserSettings(QStringLiteral("fel"), kAdmin, QStringLiteral("x1"), QString(), QString()); },
                      QStringLiteral("Felaktigt lösenord för SYSDBA"));
    expectServerError([&] { methods.ChangeUserSettings(QString(), QStringLiteral("NILS"), QStringLiteral("n2"), QString(), QStringLiteral("fel")); },
                      QStringLiteral("Felaktigt nuvarande lösenord"));
    // Firebird takes a new password as a quoted literal in which quotes must be doubled, so the
    // quotes in this one check that it arrives unchanged. The logins that follow use exactly the
    // same text.
    methods.ChangeUserSettings(QString(), QStringLiteral("NILS"), QStringLiteral("nytt 'lösen'"), QStringLiteral("Nils"),
                               QStringLiteral("n1"));
    // The change takes effect at once: a new session with the old password is refused, while the
    // one that made the change can log in again with the new one.
    expectServerError([&] { open(QStringLiteral("NILS"), QStringLiteral("n1")); }, kWrongLogin);
    EXPECT_NO_THROW(loggedIn(QStringLiteral("NILS"), QStringLiteral("nytt 'lösen'")));
    int erp = 0;
    EXPECT_NO_THROW(methods.Login(QStringLiteral("NILS"), QStringLiteral("nytt 'lösen'"), QString(), QString(), erp, QString()))
        << "the session goes on with the new password";

    // "nils" is another user of the program but the same login of the engine: never given its
    // password, and the shared login no longer opens a session at all.
    expectDone(fbServer.execute(QStringLiteral("licenser.fdb"),
                                QStringLiteral("INSERT INTO users (typ, userid, namn, aktiv) VALUES (0, 'nils', 'nils', 'J')")));
    auto admin = open(kAdmin, kAdminPassword);
    // The right SYSDBA password does not help here. Setting a password for "nils" would replace
    // that of NILS, since the engine knows one login for both spellings.
    expectServerError([&] { admin->methods().ChangeUserSettings(fbServer.sysDbaPassword(), QStringLiteral("nils"), QStringLiteral("stulet"),
                                                               QString(), QString()); },
                      QStringLiteral("användaren NILS har redan den"));
    // The password is the right one for NILS; the refusal comes from the two spellings in the
    // registry, so the text differs from the neutral one.
    expectServerError([&] { open(QStringLiteral("NILS"), QStringLiteral("nytt 'lösen'")); }, QStringLiteral("flera stavningar"));
}

TEST_F(ServerOnFirebird, DeleteUserLoginDropsTheEnginesLoginOnlyWithTheSysDbaPassword)
{
    addUser(QStringLiteral("OLLE"), QStringLiteral("o1"));
    EXPECT_NO_THROW(loggedIn(QStringLiteral("OLLE"), QStringLiteral("o1")));
    auto admin = open(kAdmin, kAdminPassword);
    server::TServerMethodsNorvika& methods = admin->methods();
    expectServerError([&] { methods.DeleteUserLogin(QStringLiteral("fel"), QStringLiteral("OLLE")); },
                      QStringLiteral("Felaktigt lösenord för SYSDBA"));
    // SYSDBA itself can never be dropped this way, not even with its own password.
    expectServerError([&] { methods.DeleteUserLogin(fbServer.sysDbaPassword(), QStringLiteral("SYSDBA")); },
                      QStringLiteral("kan inte tas bort"));
    methods.DeleteUserLogin(fbServer.sysDbaPassword(), QStringLiteral("OLLE"));
    // sec$users is Firebird's view of its logins. A query without rows gives an invalid value, so
    // this proves that OLLE is gone from the engine and not merely from the registry.
    EXPECT_FALSE(fbServer.scalar(QStringLiteral("licenser.fdb"), QStringLiteral("SELECT 1 FROM sec$users WHERE sec$user_name = 'OLLE'")).isValid());
    EXPECT_THROW(fb::checkAttach(fbServer.target(QStringLiteral("licenser.fdb")), fb::Credentials{QStringLiteral("OLLE"), QStringLiteral("o1")}),
                 fb::Error);
    EXPECT_NO_THROW(methods.DeleteUserLogin(fbServer.sysDbaPassword(), QStringLiteral("OLLE"))) << "gone already: nothing to do";
}

TEST_F(ServerOnFirebird, ListLoginsGivesTheEnginesLoginsWithTheirNamesAndWhoIsAttached)
{
    addUser(QStringLiteral("OLLE"), QStringLiteral("o1"));
    // KURT is created in the engine alone, with no row in the program's users table, and must be
    // listed all the same. His three names show which column each part ends up in.
    expectDone(fbServer.execute(QStringLiteral("licenser.fdb"),
                                QStringLiteral("CREATE USER KURT PASSWORD 'k1' FIRSTNAME 'Kurt' MIDDLENAME 'Åke' LASTNAME 'Öst'")));
    auto admin = loggedIn(kAdmin, kAdminPassword);
    auto olle = loggedIn(QStringLiteral("OLLE"), QStringLiteral("o1"));
    server::TServerMethodsNorvika& methods = admin->methods();
    expectServerError([&] { methods.ListLogins(QStringLiteral("fel")); }, QStringLiteral("Felaktigt lösenord för SYSDBA"));

    QStringList rows;
    for (const QVariantList& row : methods.ListLogins(fbServer.sysDbaPassword()).rows) {
        QStringList values;
        // Each row becomes one text: login, first, middle and last name, then J or N for attached.
        // KURT thus gives KURT|Kurt|Åke|Öst|N, and missing names leave empty places between the
        // bars.
        for (const QVariant& v : row)
            values << (v.typeId() == QMetaType::Bool ? (v.toBool() ? QStringLiteral("J") : QStringLiteral("N")) : v.toString());
        rows << values.join(QLatin1Char('|'));
    }
    // Sorted here so that the comparison does not depend on the order in which the engine lists
    // its logins.
    rows.sort();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("ANNA|Anna Andersson|||J"), QStringLiteral("KURT|Kurt|Åke|Öst|N"),
                                 QStringLiteral("OLLE|Namn OLLE|||J"), QStringLiteral("SYSDBA||||N")}));
    // OLLE had to stay attached while ListLogins ran; had this connection been let go earlier, his
    // row would end in N.
    olle.reset();
}

TEST_F(ServerOnFirebird, SetUpOnTheServerOnlyOnceAndOnlyWithItsSysDbaPassword)
{
    server::InstallationRequest request;
    request.serverHost = fbServer.host();
    request.serverPort = QString::number(fbServer.port());
    request.dataFolder = fbServer.databaseFolder();
    request.sysDbaPassword = fbServer.sysDbaPassword();
    request.adminUserId = QStringLiteral("BO");
    request.adminName = QStringLiteral("Bo");
    request.adminPassword = QStringLiteral("bo-lösen");
    request.scriptFolder = testenv::sourcePath(QStringLiteral("db"));
    // The SYSDBA password is right, but the folder already holds the installation made by the
    // fixture, and that alone stops the set-up.
    expectServerError([&] { server::initializeInstallation(request); }, QStringLiteral("redan gjord"));

    // The folder is made, and later inspected, through the local file system, so the test needs a
    // Firebird server that works on the same files.
    QDir().mkpath(fbServer.databaseFolder() + QStringLiteral("/andra"));
    request.dataFolder = fbServer.databaseFolder() + QStringLiteral("/andra");
    // The new folder holds no installation, which leaves the wrong password as the only reason to
    // refuse.
    request.sysDbaPassword = QStringLiteral("fel");
    expectServerError([&] { server::initializeInstallation(request); }, QStringLiteral("godtog inte lösenordet för SYSDBA"));
    // A refused set-up must leave nothing behind, neither a database file nor a login. BO is tried
    // against the first installation's licenser.fdb, since that database exists and logins are
    // kept for the server, not for one folder.
    EXPECT_FALSE(QFileInfo::exists(request.dataFolder + QStringLiteral("/licenser.fdb")));
    EXPECT_THROW(fb::checkAttach(fbServer.target(QStringLiteral("licenser.fdb")), {QStringLiteral("BO"), QStringLiteral("bo-lösen")}),
                 fb::Error)
        << "no login for the refused administrator";
}

} // namespace
