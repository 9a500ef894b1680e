/*
 * Checks how a typed host and port become a database location, and how a login there ends in an
 * open company. The location tests compare connection strings and error texts, with norvika.ini
 * written and removed around them. The login tests first open a connection, which checks user and
 * password, and then call Login on its methods, which checks them again and settles the company.
 * The outcome comes back in three ways: the returned database file, the erp argument and the
 * values read with GetProperty. A refusal at either step is thrown as a server error.
 */
#include "ServerFixture.h"

#include "core/Paths.h"

#include <QSettings>

using namespace servertest;

namespace {

TEST(ServerLocation, HostTextNamesHostAndApplicationServerPort)
{
    struct Case {
        QString text, host, port;
    };
    // A text without a colon gets the default port, so "server" splits into "server" and "8790",
    // while "server:9000" keeps the port it names.
    const Case cases[] = {
        {QStringLiteral("server:9000"), QStringLiteral("server"), QStringLiteral("9000")},
        {QStringLiteral("server"), QStringLiteral("server"), QStringLiteral("8790")},
        {QStringLiteral(""), QStringLiteral(""), QStringLiteral("8790")},
    };
    for (const Case& c : cases) {
        const auto [host, port] = server::splitHostPort(c.text);
        EXPECT_EQ(host, c.host) << c.text.toStdString();
        EXPECT_EQ(port, c.port) << c.text.toStdString();
    }
}

TEST(ServerLocation, OtherHostMeansTheFirebirdServerOnTheTypedPort)
{
    QDir().mkpath(platform::configDirectory());
    const QString iniPath = QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini"));
    // The first expectations need an installation without settings; a norvika.ini left from an
    // earlier run would supply another folder.
    QFile::remove(iniPath);

    // Without settings: the port of the host text, the local data folder's path.
    server::ServerLocation plain = server::ServerLocation::resolve(QStringLiteral("server"), QStringLiteral("9000"));
    EXPECT_FALSE(plain.isEmbedded());
    EXPECT_EQ(plain.port, QStringLiteral("9000"));
    EXPECT_EQ(plain.systemDatabase().connectionString(),
              QStringLiteral("server/9000:") + platform::dataDirectory() + QStringLiteral("/licenser.fdb"));

    // The server's folder from norvika.ini. A Firebird port or a privileged login there is
    // never used: the typed port wins, and every session logs in as its user.
    {
        // The inner block ends the life of the QSettings object before resolve reads the file,
        // since its destructor writes pending values to disk.
        QSettings ini(iniPath, QSettings::IniFormat);
        // 3051 differs from each port in the loop below, so a location that took its port from the
        // file would show in the connection string.
        ini.setValue(QStringLiteral("server/ipport"), 3051);
        ini.setValue(QStringLiteral("server/databasepath"), QStringLiteral("/srv/norvika"));
        ini.setValue(QStringLiteral("server/fbuser"), QStringLiteral("SYSDBA"));
        ini.setValue(QStringLiteral("server/fbpassword"), encode(QStringLiteral("hemligt")));
    }
    // Pairs of typed text and expected port. Blanks around the number are dropped, so " 3050 "
    // gives server/3050:/srv/norvika/licenser.fdb, and a null text falls back to 8790.
    for (const auto& [typed, engine] : {std::pair{QStringLiteral("8790"), QStringLiteral("8790")},
                                        std::pair{QStringLiteral("1"), QStringLiteral("1")},
                                        std::pair{QStringLiteral(" 3050 "), QStringLiteral("3050")},
                                        std::pair{QString(), QStringLiteral("8790")}}) {
        const server::ServerLocation configured = server::ServerLocation::resolve(QStringLiteral("server"), typed);
        EXPECT_EQ(configured.systemDatabase().connectionString(), QStringLiteral("server/%1:/srv/norvika/licenser.fdb").arg(engine));
        EXPECT_EQ(configured.companyDatabase(QStringLiteral("Norvika1.fdb")).connectionString(),
                  QStringLiteral("server/%1:/srv/norvika/Norvika1.fdb").arg(engine));
        // A company's DATABAS is a file name in that folder, never a path.
        for (const char* bad : {"../licenser.fdb", "/etc/passwd", "c:x.fdb", "", ".."})
            EXPECT_THROW(configured.companyDatabase(QString::fromLatin1(bad)), server::ServerError) << bad;
    }
    // Later tests resolve locations from the same configuration folder and must not find this
    // server folder there.
    QFile::remove(iniPath);

    // Ports run from 1 to 65535: 0 and 65536 lie just outside, while 1 is accepted in the loop
    // above and 65535 below. Signs, decimals and trailing letters are refused rather than skipped,
    // so "80x" does not become 80. The message quotes the text as it was typed.
    for (const char* port : {"abc", "0", "65536", "-1", "+80", "1.5", "80x"}) {
        SCOPED_TRACE(port);
        expectServerError([&] { server::ServerLocation::resolve(QStringLiteral("server"), QString::fromLatin1(port)); },
                          QStringLiteral("Ogiltigt portnummer \"%1\"").arg(QString::fromLatin1(port)));
    }
    EXPECT_EQ(server::checkedPort(QStringLiteral("65535")), 65535);
}

TEST(ServerLocation, BlankHostIsTheEmbeddedEngineInTheDataFolder)
{
    // With a blank host the typed port has no effect: the connection string is a bare file path,
    // with neither host nor port in front.
    const server::ServerLocation location = server::ServerLocation::resolve(QString(), QStringLiteral("8790"));
    EXPECT_TRUE(location.isEmbedded());
    EXPECT_EQ(location.systemDatabase().connectionString(), platform::dataDirectory() + QStringLiteral("/licenser.fdb"));
}

TEST(ServerConnection, ParametersByName)
{
    server::ServerConnection connection(decode);
    // Parameter names are matched without regard to letter case: "Port" is set here and read back
    // as "PORT". An unknown name such as "Database" throws instead of being stored, so a misspelt
    // parameter is noticed at once.
    connection.setParam(QStringLiteral("hostname"), QStringLiteral("server"));
    connection.setParam(QStringLiteral("Port"), QStringLiteral("9000"));
    connection.setParam(QStringLiteral("DSAuthenticationUser"), QStringLiteral("u"));
    connection.setParam(QStringLiteral("DSAuthenticationPassword"), QStringLiteral("p"));
    EXPECT_EQ(connection.hostName(), QStringLiteral("server"));
    EXPECT_EQ(connection.param(QStringLiteral("PORT")), QStringLiteral("9000"));
    EXPECT_EQ(connection.dsAuthenticationUser(), QStringLiteral("u"));
    EXPECT_EQ(connection.dsAuthenticationPassword(), QStringLiteral("p"));
    EXPECT_THROW(connection.setParam(QStringLiteral("Database"), QStringLiteral("x")), server::ServerError);
}

// GoogleTest creates a new fixture object for each test, so the installation is built anew each
// time. Connections opened in a test body are locals and go away before the installation does.
class ServerLogin : public ::testing::Test {
protected:
    Installation install;
};

TEST_F(ServerLogin, OnlyCompanyIsNamedWithItsAccountingSystem)
{
    // Login must replace the -1 that erp starts with below; a 2 in the company row makes the
    // source of the new value plain.
    execSql(install.system(), QStringLiteral("UPDATE companies SET erpsystem = 2"));
    auto connection = install.open(kAdmin, kAdminPassword);
    int erp = -1;
    // No company GUID is given, but with a single company to choose from Login opens that one and
    // returns its file name.
    const QString database = connection->methods().Login(kAdmin, kAdminPassword, QString(), QStringLiteral("PC1"), erp, QString());
    EXPECT_EQ(database, install.result.companyFile);
    EXPECT_EQ(erp, 2);
    EXPECT_EQ(connection->methods().GetProperty(QStringLiteral("CompanyName")), QStringLiteral("Demo AB"));
    EXPECT_EQ(connection->methods().GetProperty(QStringLiteral("NoCompanies")), QStringLiteral("1"));
    EXPECT_EQ(queryValue(connection->session().companyConnection(), QStringLiteral("SELECT COUNT(*) FROM users WHERE userid = ?"), {kAdmin}).toInt(), 1);
}

TEST_F(ServerLogin, SeveralCompaniesWithoutChoiceNameNone)
{
    const QString second = install.addCompany(QStringLiteral("Bolaget AB"), 0);
    const QString third = install.addCompany(QStringLiteral("Cirkus AB"), 3);
    // BERIT gets rights in the first and second company. The third exists so that a choice without
    // rights can be tried at the end.
    install.addUser(QStringLiteral("BERIT"), QStringLiteral("b-lösen"), true, {install.result.companyGuid, second});

    auto connection = install.open(QStringLiteral("BERIT"), QStringLiteral("b-lösen"));
    server::TServerMethodsNorvika& methods = connection->methods();
    // Starts at 7 so that the 0 expected after the call proves that Login writes erp even when no
    // company is opened.
    int erp = 7;
    EXPECT_EQ(methods.Login(QStringLiteral("BERIT"), QStringLiteral("b-lösen"), QString(), QString(), erp, QString()), QString());
    EXPECT_EQ(erp, 0);
    EXPECT_EQ(methods.GetProperty(QStringLiteral("CompanyName")), QString());
    // The count covers the companies BERIT has rights in, 2, not the 3 that are registered.
    EXPECT_EQ(methods.GetProperty(QStringLiteral("NoCompanies")), QStringLiteral("2"));
    expectServerError([&] { connection->session().companyConnection(); }, QStringLiteral("Inget företag"));

    // The chosen company, its GUID in another letter case, then a company without rights: that
    // one is not opened, the choice is left to the user again.
    erp = 7;
    EXPECT_EQ(methods.Login(QStringLiteral("BERIT"), QStringLiteral("b-lösen"), second.toLower(), QString(), erp, QString()),
              QStringLiteral("Norvika2.fdb"));
    EXPECT_EQ(erp, 0) << "ErpSystem 0: no accounting system";
    EXPECT_EQ(methods.GetProperty(QStringLiteral("CompanyName")), QStringLiteral("Bolaget AB"));
    EXPECT_EQ(methods.Login(QStringLiteral("BERIT"), QStringLiteral("b-lösen"), third, QString(), erp, QString()), QString());
}

TEST_F(ServerLogin, SysDbaInAnyCaseMayChooseEveryCompany)
{
    install.addCompany(QStringLiteral("Bolaget AB"), 1);
    auto connection = install.open(QStringLiteral("sysdba"), kSysDbaPassword);
    int erp = 0;
    // The connection was opened as "sysdba" and the login says "SysDba", so the two are compared
    // without regard to case for this user. "Anna" for an ordinary user is refused in
    // RefusedLogins.
    EXPECT_EQ(connection->methods().Login(QStringLiteral("SysDba"), kSysDbaPassword, QString(), QString(), erp, QString()), QString());
    // Both companies count although this test gives SYSDBA no rights in either.
    EXPECT_EQ(connection->methods().GetProperty(QStringLiteral("NoCompanies")), QStringLiteral("2"));
    EXPECT_EQ(connection->methods().Login(QStringLiteral("SYSDBA"), kSysDbaPassword, install.result.companyGuid, QString(), erp, QString()),
              install.result.companyFile);
}

TEST_F(ServerLogin, RefusedLogins)
{
    // KURT has a company but is inactive, LISA is active but has no company, so each meets exactly
    // one reason for refusal.
    install.addUser(QStringLiteral("KURT"), QStringLiteral("k-lösen"), false, {install.result.companyGuid});
    install.addUser(QStringLiteral("LISA"), QStringLiteral("l-lösen"), true, {});
    struct Case {
        const char* what;
        QString user, password, expected;
    };
    const QString wrong = QStringLiteral("Felaktigt användarnamn eller lösenord.");
    // These are refused while connecting, before Login is reached. An unknown user and a wrong
    // password get the same text, so the answer does not tell which user ids exist. User ids are
    // compared exactly: neither letter case nor a trailing blank is forgiven.
    const Case atOpen[] = {
        {"wrong password", kAdmin, QStringLiteral("fel"), wrong},
        {"id differing only in case", QStringLiteral("Anna"), kAdminPassword, wrong},
        {"unknown user", QStringLiteral("OKAND"), kAdminPassword, wrong},
        {"quote characters", QStringLiteral("ANNA' OR '1'='1"), kAdminPassword, wrong},
        {"quote in password", kAdmin, QStringLiteral("' OR ''='"), wrong},
        {"trailing blank", kAdmin + u' ', kAdminPassword, wrong},
        {"blank user", QString(), QString(), QStringLiteral("Användarnamn saknas")},
    };
    for (const Case& c : atOpen) {
        SCOPED_TRACE(c.what);
        expectServerError([&] { install.open(c.user, c.password); }, c.expected);
    }

    // Both passwords are right, so open succeeds and the refusal has to come from Login.
    const Case atLogin[] = {
        {"inactive user", QStringLiteral("KURT"), QStringLiteral("k-lösen"), QStringLiteral("KURT är inte aktiv")},
        {"user without companies", QStringLiteral("LISA"), QStringLiteral("l-lösen"), QStringLiteral("inte behörighet i något företag")},
    };
    for (const Case& c : atLogin) {
        SCOPED_TRACE(c.what);
        auto connection = install.open(c.user, c.password);
        int erp = 0;
        expectServerError([&] { connection->methods().Login(c.user, c.password, QString(), QString(), erp, QString()); }, c.expected);
    }

    // The server login must be the connection's user with the login's password.
    auto connection = install.open(kAdmin, kAdminPassword);
    int erp = 0;
    expectServerError([&] { connection->methods().Login(kAdmin, QStringLiteral("fel"), QString(), QString(), erp, QString()); }, wrong);
    expectServerError([&] { connection->methods().Login(QStringLiteral("KURT"), QStringLiteral("k-lösen"), QString(), QString(), erp, QString()); },
                      QStringLiteral("annan användare"));
}

TEST_F(ServerLogin, AfterConnectRunsTheServerLoginAndItsFailureClosesTheConnection)
{
    server::ServerConnection connection(decode);
    connection.setLocalDataFolder(install.folder());
    // User and password are handed over encoded here, to match the decode function given to the
    // constructor; plain text would be decoded into something else.
    connection.setDSAuthenticationUser(encode(kAdmin));
    connection.setDSAuthenticationPassword(encode(kAdminPassword));
    QString database;
    // Open calls this once the connection stands, so the handler can already use the methods. An
    // exception thrown in it passes out of Open and leaves the connection closed, as the second
    // half checks.
    connection.AfterConnect = [&](server::ServerConnection& c) {
        int erp = 0;
        database = c.methods().Login(kAdmin, kAdminPassword, QString(), QStringLiteral("PC1"), erp, QString());
    };
    connection.Open();
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(database, install.result.companyFile);

    // Closed before the handler is exchanged, so that the next Open connects anew and runs the new
    // one.
    connection.Close();
    connection.AfterConnect = [](server::ServerConnection& c) {
        int erp = 0;
        c.methods().Login(kAdmin, QStringLiteral("fel"), QString(), QString(), erp, QString());
    };
    EXPECT_THROW(connection.Open(), server::ServerError);
    EXPECT_FALSE(connection.Connected());
}

TEST_F(ServerLogin, ProviderConnectionCannotReachTheLoginTable)
{
    auto connection = install.open(kAdmin, kAdminPassword);
    QSqlQuery q(connection->session().systemConnection());
    // The readable table shows that the connection works, so the two failures after it come from
    // serverlogins being out of reach and not from a dead connection.
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM companies")));
    EXPECT_FALSE(q.exec(QStringLiteral("SELECT hash FROM serverlogins")));
    EXPECT_FALSE(q.exec(QStringLiteral("UPDATE serverlogins SET hash = '00'")));
}

} // namespace
