/*
 * Logs in to a freshly made installation through TvbnData and checks which session fields,
 * connection state and messages remain after each success or refusal. A typical case adds users
 * and companies to the installation, takes a new module from dataModule, sets the wanted company
 * or callbacks, and then calls LoginNAS. A refusal shows in one of two ways: an exception, which
 * expectFailure catches, or a false result, sometimes with a message that MessageBoxes collects.
 * The ChooseCompany, VerifyVersions and SysDbaLogin callbacks stand in for dialogs and must be set
 * before the call that needs them. A last fixture repeats the login against a separate Firebird
 * server.
 */
#include "DataModuleFixture.h"
#include "FirebirdInstallation.h"
#include "IBUpdateXML.h"

#include "Twofish.h"
#include "vbFunc.h"

#include "appserver/ServerError.h"
#include "core/Settings.h"

#include <QSettings>

using namespace datatest;
using norvika::data::TAuthorised;
using norvika::data::TUserInformation;
using norvika::data::TvbnData;

namespace {

class SessionLogin : public ::testing::Test {
protected:
    // Made anew for each test, so users, companies and version numbers changed by one test don't
    // reach the next.
    Installation install;
};

TEST_F(SessionLogin, HostTextsAreSplitAndABrokenOneIsRefusedBeforeConnecting)
{
    struct Case {
        QString host, expectedHost, expectedPort, error;
    };
    // A host without a colon gets port 8790, also when it is empty. "server:9000" is split at the
    // colon, and a colon with nothing on one side is an error that names the missing part.
    const Case cases[] = {
        {QString(), QString(), QStringLiteral("8790"), {}},
        {QStringLiteral("server"), QStringLiteral("server"), QStringLiteral("8790"), {}},
        {QStringLiteral("server:9000"), QStringLiteral("server"), QStringLiteral("9000"), {}},
        {QStringLiteral("server:"), {}, {}, QStringLiteral("Portnummer saknas")},
        {QStringLiteral(":9000"), {}, {}, QStringLiteral("Servernamn saknas")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        // A new module for each row, so that no host, port or open connection is left over from
        // the row before.
        auto data = dataModule(install);
        if (!c.error.isEmpty()) {
            // A broken text raises an exception rather than returning false, and no connection may
            // be open afterwards.
            expectFailure([&] { data->LoginNAS(c.host); }, c.error);
            EXPECT_FALSE(data->Connected());
            continue;
        }
        ASSERT_TRUE(data->LoginNAS(c.host));
        EXPECT_EQ(data->UserInformation.HostName, c.expectedHost);
        EXPECT_EQ(data->UserInformation.HostIpPort, c.expectedPort);
        // The credentials travel encoded.
        EXPECT_EQ(shared::DecodeString(data->sqlcDataSnap.dsAuthenticationUser()), kAdmin);
        // Encoding is checked from two sides: the user name decodes back to what was given, and
        // the password on the connection differs from the plain one.
        EXPECT_NE(data->sqlcDataSnap.dsAuthenticationPassword(), kAdminPassword);
        EXPECT_EQ(data->UserInformation.DatabaseName, install.result.companyFile);
        EXPECT_EQ(data->UserInformation.CompanyName, QStringLiteral("Demo AB"));
        EXPECT_EQ(data->UserInformation.ErpType, norvika::data::erptUnkown);
        EXPECT_EQ(data->UserInformation.FullName, QStringLiteral("Anna Andersson"));
        EXPECT_TRUE(data->UserInformation.Authorised.Administrator);
        EXPECT_GT(data->UserInformation.NasVersion, 0);
    }
}

TEST_F(SessionLogin, AUserNameLongerThanTheLoginTableGetsTheNeutralMessage)
{
    // The lengths start just above the limit and go far beyond it. Each must end in the same text
    // as a wrong password, not in a database error about a value that is too long.
    for (const int length : {31, 32, 40, 200}) {
        SCOPED_TRACE(length);
        auto data = dataModule(install, QString(length, QLatin1Char('A')), kAdminPassword);
        expectFailure([&] { data->LoginNAS(QString()); }, QStringLiteral("Felaktigt användarnamn eller lösenord."));
        EXPECT_FALSE(data->Connected());
    }
}

TEST_F(SessionLogin, BlankHostIsTheEmbeddedInstallationOfTheDataFolder)
{
    // The data folder belongs to the whole test program and not to this fixture, so an
    // installation may already be there. Creating it is skipped in that case.
    if (!server::isInstalled(platform::dataDirectory()))
        server::initializeInstallation(installationRequest(platform::dataDirectory()));
    // Made directly and not through dataModule(install), so that the blank host has to lead to the
    // data folder by itself and not to the fixture's installation.
    TvbnData data;
    data.UserInformation.UserId = kAdmin;
    data.UserInformation.Password = kAdminPassword;
    ASSERT_TRUE(data.LoginNAS(QString()));
    EXPECT_EQ(data.UserInformation.CompanyName, QStringLiteral("Demo AB"));
    data.LogOut();
}

TEST_F(SessionLogin, ServerBuildIsTheNumberInParentheses)
{
    EXPECT_EQ(TvbnData::ParseServerBuild(QStringLiteral("1.0 (345)")), 345);
    // A second closing parenthesis does no harm: "(12))" still gives 12.
    EXPECT_EQ(TvbnData::ParseServerBuild(QStringLiteral("2018.6.1 (12))")), 12);
    // The four replies fail for different reasons: no parentheses, no digits inside them, an empty
    // text, and a parenthesis that is opened and never closed.
    for (const QString& reply : {QStringLiteral("1.0 345"), QStringLiteral("1.0 (abc)"), QString(), QStringLiteral("(")}) {
        SCOPED_TRACE(reply.toStdString());
        const QString text = expectFailure([&] { TvbnData::ParseServerBuild(reply); }, QStringLiteral("Feaktigt vernr från NASServer "));
        // The whole message is compared, because it has to end with the reply as received. For an
        // empty reply the fixed text stands alone.
        EXPECT_EQ(text, QStringLiteral("Feaktigt vernr från NASServer ") + reply);
    }
}

TEST_F(SessionLogin, RefusedCredentialsLeaveTheSessionLoggedOutAndWriteNothing)
{
    // Counted before the attempts, so that the SQL text in one of the user ids would be noticed if
    // it were run as a statement.
    const QVariant usersBefore = queryValue(install.company(), QStringLiteral("SELECT COUNT(*) FROM users"));
    struct Case {
        const char* what;
        QString user, password;
    };
    // User ids are compared exactly, so "anna" is not "ANNA". Quotes and SQL in an id are plain
    // characters that match no user. The five cases give one and the same message, which doesn't
    // reveal whether the user or the password was wrong.
    const Case cases[] = {
        {"wrong password", kAdmin, QStringLiteral("fel")},
        {"user id differing only in case", QStringLiteral("anna"), kAdminPassword},
        {"unknown user", QStringLiteral("OKAND"), QStringLiteral("x")},
        {"quotes in the user id", QStringLiteral("ANNA' OR '1'='1"), kAdminPassword},
        {"SQL text in the user id", QStringLiteral("'; DELETE FROM users; --"), kAdminPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto data = dataModule(install, c.user, c.password);
        expectFailure([&] { data->LoginNAS(QString()); }, QStringLiteral("Felaktigt användarnamn eller lösenord."));
        EXPECT_FALSE(data->Connected());
        // A refusal must leave no database or company name behind, since other code could take
        // these for an open session.
        EXPECT_TRUE(data->UserInformation.DatabaseName.isEmpty());
        EXPECT_TRUE(data->UserInformation.CompanyName.isEmpty());
    }
    EXPECT_EQ(queryValue(install.company(), QStringLiteral("SELECT COUNT(*) FROM users")), usersBefore);
    EXPECT_TRUE(dataModule(install)->LoginNAS(QString())) << "the real user still logs in";
}

TEST_F(SessionLogin, UserRightsComeFromTheCompanysUsersRow)
{
    // BERTIL: inactive in the company; CESAR: no row at all; DORA: active with a lower-case 'j'.
    install.addUser(QStringLiteral("BERTIL"), QStringLiteral("b-lösen"), true, {install.result.companyGuid});
    // CESAR may log in to the server and has rights in the company, but gets no row in the
    // company's own users table below. Both levels have to agree before a login succeeds.
    install.addUser(QStringLiteral("CESAR"), QStringLiteral("c-lösen"), true, {install.result.companyGuid});
    install.addUser(QStringLiteral("DORA"), QStringLiteral("d-lösen"), true, {install.result.companyGuid});
    install.addCompanyUser(install.company(), QStringLiteral("BERTIL"), QStringLiteral("N"));
    // The amount 4000 comes back as AttestBelopp, and the lower-case flags must be read the same
    // way as upper-case ones.
    install.addCompanyUser(install.company(), QStringLiteral("DORA"), QStringLiteral("j"), 4000, QStringLiteral("j"));

    for (const char* user : {"BERTIL", "CESAR"}) {
        SCOPED_TRACE(user);
        MessageBoxes boxes;
        // The password is built from the first letter of the name: BERTIL gives "b-lösen" and
        // CESAR "c-lösen".
        auto data = dataModule(install, QString::fromLatin1(user), QString::fromLatin1(user).left(1).toLower() + QStringLiteral("-lösen"));
        // The company is set beforehand, so that the check for an empty GUID below shows that the
        // refusal cleared it.
        data->UserInformation.CompanyGuid = install.result.companyGuid;
        // The credentials are right here, so the refusal is a message box and a false result, not
        // the exception that wrong credentials raise.
        EXPECT_FALSE(data->LoginNAS(QString()));
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Användaren saknas behöriget i valt bolag")});
        EXPECT_FALSE(data->Connected());
        EXPECT_TRUE(data->UserInformation.CompanyName.isEmpty());
        EXPECT_TRUE(data->UserInformation.CompanyGuid.isEmpty());
    }

    auto dora = dataModule(install, QStringLiteral("DORA"), QStringLiteral("d-lösen"));
    ASSERT_TRUE(dora->LoginNAS(QString()));
    EXPECT_TRUE(dora->UserInformation.Authorised.Scanning) << "'j' counts as yes";
    EXPECT_FALSE(dora->UserInformation.Authorised.Administrator);
    EXPECT_EQ(dora->UserInformation.Authorised.AttestBelopp, 4000);
    // CheckUserLogin is called on a session that is already logged in. It returns false for an
    // unknown id and must leave the rights loaded for DORA as they were.
    EXPECT_FALSE(dora->CheckUserLogin(QStringLiteral("dora"))) << "a user id differing in case is another user";
    EXPECT_FALSE(dora->CheckUserLogin(QStringLiteral("X' OR '1'='1")));
    EXPECT_EQ(dora->UserInformation.Authorised.AttestBelopp, 4000) << "a failed check changes nothing";
}

TEST_F(SessionLogin, SysDbaHasEveryRightWithoutAUsersRow)
{
    // The name is given in lower case on purpose: unlike ordinary user ids, SYSDBA is recognised
    // in any case.
    auto data = dataModule(install, QStringLiteral("sysdba"), kSysDbaPassword);
    data->UserInformation.CompanyGuid = install.result.companyGuid;
    ASSERT_TRUE(data->LoginNAS(QString()));
    // The complete set of rights is compared with the fixed one, so a right that is added later is
    // covered too.
    EXPECT_EQ(data->UserInformation.Authorised, TAuthorised::sysdba());
    EXPECT_EQ(data->UserInformation.Authorised.AttestBelopp, 0);
    // Confirms that the rights didn't come from a row that the login or the setup had put in the
    // table.
    EXPECT_EQ(queryValue(install.company(), QStringLiteral("SELECT COUNT(*) FROM users WHERE UPPER(userid) = 'SYSDBA'")).toInt(), 0);
}

TEST_F(SessionLogin, CompanyChooserDecidesWhenTheServerNamesNoCompany)
{
    // With rights in two companies the server can't pick one by itself, which is what brings the
    // chooser into play. The 2 given here is read back as erptCompact after the login.
    const QString second = install.addCompany(QStringLiteral("Andra AB"), 2);
    install.grant(kAdmin, second);
    // The rights row lets the user open the company, and this row gives the rights inside it.
    // Without it the login at the end would be refused.
    install.addCompanyUser(install.companyDb(second), kAdmin, QStringLiteral("J"));
    const QString secondFile = QFileInfo(install.companyDb(second).path).fileName();

    // Cancelled: logged out, nothing chosen.
    {
        auto data = dataModule(install);
        int asked = 0;
        // The callback returns whether a choice was made and hands the company back through its
        // second parameter. Returning false counts as a cancel.
        data->ChooseCompany = [&](TvbnData& d, QString&) {
            ++asked;
            EXPECT_TRUE(d.Connected()) << "the chooser runs on the open connection";
            return false;
        };
        EXPECT_FALSE(data->LoginNAS(QString()));
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(data->Connected());
        EXPECT_TRUE(data->UserInformation.CompanyGuid.isEmpty());
    }
    // No chooser at all: the same.
    EXPECT_FALSE(dataModule(install)->LoginNAS(QString()));
    // A company GUID nobody knows: the server names none and the chooser is asked.
    {
        // Both GUIDs are unknown to the server, the preset one and the one the chooser hands back.
        // A true result from the chooser is therefore not enough: the second server login has to
        // name the company as well.
        auto data = dataModule(install);
        data->UserInformation.CompanyGuid = QStringLiteral("{00000000-0000-0000-0000-000000000000}");
        bool asked = false;
        data->ChooseCompany = [&](TvbnData&, QString& guid) {
            asked = true;
            guid = QStringLiteral("{11111111-1111-1111-1111-111111111111}");
            return true;
        };
        EXPECT_FALSE(data->LoginNAS(QString())) << "a chosen company the server does not open is no login";
        EXPECT_TRUE(asked);
        EXPECT_FALSE(data->Connected());
    }
    // Chosen: the server login runs again and names it.
    auto data = dataModule(install);
    data->ChooseCompany = [&](TvbnData&, QString& guid) {
        guid = second;
        return true;
    };
    // The server login runs twice here: the first pass names no company, and the second one, with
    // the GUID from the chooser, opens the company.
    ASSERT_TRUE(data->LoginNAS(QString()));
    EXPECT_EQ(data->UserInformation.CompanyGuid, second);
    EXPECT_EQ(data->UserInformation.DatabaseName, secondFile);
    EXPECT_EQ(data->UserInformation.CompanyName, QStringLiteral("Andra AB"));
    EXPECT_EQ(data->UserInformation.ErpType, norvika::data::erptCompact);

    // Company change back to the first; then to one without a users row of ours.
    data->cdsForetag.Append();
    // The company list is filled by hand with one row, so the test can see both that it survives
    // the company change and that its display text erpVisa is worked out from the number in
    // ERPSYSTEM.
    data->cdsForetag.FieldByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("Demo AB"));
    data->cdsForetag.FieldByName(QStringLiteral("ERPSYSTEM")).SetAsInteger(1);
    data->cdsForetag.Post();
    // Opened just so that there is a dataset for the company change to close.
    data->cdsLev.Open();
    data->ChangeCompany(install.result.companyGuid);
    EXPECT_EQ(data->UserInformation.CompanyName, QStringLiteral("Demo AB"));
    // The type follows the company that is opened, so the value from the second company must not
    // remain.
    EXPECT_EQ(data->UserInformation.ErpType, norvika::data::erptUnkown);
    EXPECT_FALSE(data->cdsLev.Active()) << "every dataset is closed at a company change";
    ASSERT_TRUE(data->cdsForetag.Active()) << "but the company list";
    EXPECT_EQ(data->cdsForetag.FieldByName(QStringLiteral("erpVisa")).AsString(), QStringLiteral("Visma Administration"));

    const QString third = install.addCompany(QStringLiteral("Tredje AB"), 0);
    // The rights row is given but no row in the company's users table. ChangeCompany reports this
    // with an exception, where LoginNAS would show a message and return false.
    install.grant(kAdmin, third);
    expectFailure([&] { data->ChangeCompany(third); }, QStringLiteral("Saknar behörighet i valt företag!"));
}

TEST_F(SessionLogin, TheSessionsCompanyIsTheOneKeptWhenTheServerFallsBackToTheOnlyOne)
{
    // The user has rights in one company only; another one is asked for.
    const QString other = install.addCompany(QStringLiteral("Annat AB"), 0);
    const QString own = install.result.companyGuid;
    const QString ownFile = QFileInfo(install.company().path).fileName();

    auto data = dataModule(install);
    // The session asks for a company that the user has no rights in. Since exactly one company is
    // open to the user, the server opens that one instead of refusing.
    data->UserInformation.CompanyGuid = other;
    ASSERT_TRUE(data->LoginNAS(QString()));
    EXPECT_EQ(data->UserInformation.DatabaseName, ownFile);
    // Compared in lower case because the two GUID texts may differ in the case of their letters.
    // The session must hold the company actually opened, not the one asked for.
    EXPECT_EQ(data->UserInformation.CompanyGuid.toLower(), own.toLower()) << "saved at close for the next start";

    // An explicit change gets no such fallback: it is refused, and the session keeps its company
    // and database as they were.
    expectFailure([&] { data->ChangeCompany(other); }, QStringLiteral("Saknar behörighet i valt företag!"));
    EXPECT_EQ(data->UserInformation.CompanyGuid.toLower(), own.toLower());
    EXPECT_EQ(data->UserInformation.DatabaseName, ownFile);
}

TEST_F(SessionLogin, VersionCheckDecidesAndItsFailureLogsOut)
{
    auto data = dataModule(install);
    // Neither value can be a real build number, so a callback that never ran would show up in the
    // comparisons below.
    int clientBuild = -1, serverBuild = -1;
    data->VerifyVersions = [&](TvbnData&, int client, int server) {
        clientBuild = client;
        serverBuild = server;
        return false;
    };
    // Everything before the version check succeeds here, so a false result and a closed connection
    // come from the callback's answer.
    EXPECT_FALSE(data->LoginNAS(QString()));
    EXPECT_FALSE(data->Connected());
    EXPECT_EQ(clientBuild, NORVIKA_BUILD);
    // The callback gets the same server build that the session keeps in NasVersion.
    EXPECT_EQ(serverBuild, data->UserInformation.NasVersion);

    // The return type is written out because a lambda that only throws would otherwise return void
    // and not fit the callback. The same module is used again, which also shows that a refused
    // login can be followed by another attempt.
    data->VerifyVersions = [](TvbnData&, int, int) -> bool { throw shared::EmyException(QStringLiteral("Uppdatera programmet")); };
    expectFailure([&] { data->LoginNAS(QString()); }, QStringLiteral("Uppdatera programmet"));
    EXPECT_FALSE(data->Connected());
    // An exception from the callback must clean up just as a false answer does, although it leaves
    // LoginNAS by another way.
    EXPECT_TRUE(data->UserInformation.CompanyName.isEmpty());
}

TEST_F(SessionLogin, ACompanyDatabaseNewerThanTheProgramIsRefusedAndTheAdministratorToldBothVersions)
{
    // A newer program brought the database to a version this program's update file does not know.
    norvika::data::TIBUpdateXML update;
    update.setUpdateFile(testenv::sourcePath(QStringLiteral("db/update.xml")));
    // The limit is read from the update file and not written into the test, so the test still
    // holds when the schema gets a new version.
    const int newest = update.ReadNewestVersion();
    ASSERT_GT(newest, 0);
    install.addUser(QStringLiteral("DORA"), QStringLiteral("d-lösen"), true, {install.result.companyGuid});
    install.addCompanyUser(install.company(), QStringLiteral("DORA"), QStringLiteral("J"));
    // One above the newest known version is the smallest step that has to be refused.
    execSql(install.company(), QStringLiteral("UPDATE fast SET dbversion = ?"), {newest + 1});
    bool checked = false;
    // Records the call and accepts in one go: the assignment sets the flag, and its value, true,
    // is returned.
    const auto verify = [&](TvbnData&, int, int) { return checked = true; };

    struct Case {
        QString user, password, message;
    };
    // The administrator gets both numbers and DORA gets none, only the advice to contact the
    // administrator. The first arg fills both places marked %1 and the second fills %2: with 40 as
    // the newest version the text would show 41 twice and 40 once.
    const Case cases[] = {
        {kAdmin, kAdminPassword,
         QStringLiteral("Företagets databas har version %1, men det här programmet känner bara till databasversioner till och med "
                        "%2.\r\nUppdatera programmet till en version som känner till databasversion %1 innan någon loggar in i företaget.")
             .arg(newest + 1)
             .arg(newest)},
        {QStringLiteral("DORA"), QStringLiteral("d-lösen"),
         QStringLiteral("Företagets databas är nyare än det här programmet. Programmet måste uppdateras innan du kan logga "
                        "in.\r\nKontakta administratören.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user.toStdString());
        // One collector for each row, so that exactly one message is expected and none is carried
        // over.
        MessageBoxes boxes;
        auto data = dataModule(install, c.user, c.password);
        data->VerifyVersions = verify;
        EXPECT_FALSE(data->LoginNAS(QString()));
        EXPECT_EQ(boxes.texts, QStringList{c.message});
        EXPECT_FALSE(data->Connected());
        EXPECT_FALSE(checked) << "refused before the compatibility check, which would let a newer schema pass";
    }

    // At the newest version the program knows, the login goes on.
    execSql(install.company(), QStringLiteral("UPDATE fast SET dbversion = ?"), {newest});
    // This is the other side of the limit: equal to the newest known version is accepted, without
    // a message, and the version check is reached this time.
    MessageBoxes boxes;
    auto data = dataModule(install);
    data->VerifyVersions = verify;
    EXPECT_TRUE(data->LoginNAS(QString()));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    EXPECT_TRUE(checked);
}

TEST_F(SessionLogin, AServerThatIsNotThereFailsClearly)
{
    // A server address needs the server's own login to the engine in norvika.ini.
    platform::ensureDirectory(platform::configDirectory());
    {
        // The settings object lives in a block of its own, because its destructor writes the file.
        // The entry has to be on disk before LoginNAS reads it.
        QSettings ini(QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("server/fbpassword"), shared::EncodeString(QStringLiteral("hemligt")));
    }
    TvbnData data;
    data.UserInformation.UserId = kAdmin;
    data.UserInformation.Password = kAdminPassword;
    // Names under .invalid are reserved and never resolve, so the attempt fails without depending
    // on any real server. The message has to name the host that was typed.
    const QString text = expectFailure([&] { data.LoginNAS(QStringLiteral("ingen-sadan-server.invalid:9000")); },
                                       QStringLiteral("ingen-sadan-server.invalid"));
    EXPECT_FALSE(data.Connected());
    // The engine password from the settings file must not turn up in an error text that is shown
    // to the user.
    EXPECT_FALSE(text.contains(QStringLiteral("hemligt")));
    // The configuration folder is shared with other tests, which must not find this server entry.
    QFile::remove(QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini")));
}

TEST_F(SessionLogin, TransactionSysDbaPromptAndPasswordChange)
{
    auto data = dataModule(install);
    // Both calls come before the login and must neither fail nor open a connection.
    data->Commit();   // closed: nothing happens
    data->Rollback();
    ASSERT_TRUE(data->LoginNAS(QString()));

    int prompts = 0;
    data->SysDbaLogin = [&](TvbnData&, QString&) {
        ++prompts;
        return false;
    };
    // A refused prompt returns false and stores nothing, so the next call has to ask again.
    EXPECT_FALSE(data->CheckSysDba());
    data->SysDbaLogin = [&](TvbnData&, QString& password) {
        ++prompts;
        password = kSysDbaPassword;
        return true;
    };
    EXPECT_TRUE(data->CheckSysDba());
    EXPECT_EQ(data->UserInformation.SysDba, kSysDbaPassword);
    EXPECT_TRUE(data->CheckSysDba()) << "known: no prompt";
    // Three calls but two prompts: one refused, one answered, and none once the password was
    // known.
    EXPECT_EQ(prompts, 2);

    // The id is typed in lower case while the session's user is in upper case. It must still count
    // as the session's own user, or the stored password would stay the old one.
    data->ChangeUser(QStringLiteral("anna"), QStringLiteral("nytt lösen"), QStringLiteral("Anna Andersson"));
    EXPECT_EQ(data->UserInformation.Password, QStringLiteral("nytt lösen")) << "the session's own user, in any case";
    // The new password is put on the connection in encoded form before Reconnect, so the
    // reconnection proves that the server accepts it.
    data->sqlcDataSnap.setDSAuthenticationPassword(shared::EncodeString(data->UserInformation.Password));
    data->Reconnect();
    EXPECT_TRUE(data->Connected());
}

TEST_F(SessionLogin, AUserWithoutTheSysDbaPasswordChangesOnlyTheirOwnPassword)
{
    // ERIK is there just as the target of the refused change and needs no row in the company,
    // because nobody logs in as him.
    install.addUser(QStringLiteral("DORA"), QStringLiteral("d-lösen"), true, {install.result.companyGuid});
    install.addUser(QStringLiteral("ERIK"), QStringLiteral("e-lösen"), true, {install.result.companyGuid});
    install.addCompanyUser(install.company(), QStringLiteral("DORA"), QStringLiteral("J"));
    auto dora = dataModule(install, QStringLiteral("DORA"), QStringLiteral("d-lösen"));
    ASSERT_TRUE(dora->LoginNAS(QString()));
    // The test's condition: without a known SYSDBA password the session has nothing but DORA's own
    // login to act with.
    ASSERT_TRUE(dora->UserInformation.SysDba.isEmpty());

    // Changing somebody else needs the SYSDBA password, so the refusal speaks of that password and
    // not of missing rights.
    expectFailure([&] { dora->ChangeUser(QStringLiteral("ERIK"), QStringLiteral("taget"), QString()); },
                  QStringLiteral("Felaktigt lösenord för SYSDBA."));
    // The refused call must not store the password meant for the other user in this session.
    EXPECT_EQ(dora->UserInformation.Password, QStringLiteral("d-lösen"));

    dora->ChangeUser(QStringLiteral("dora"), QStringLiteral("nytt-lösen"), QStringLiteral("Dora D"));
    EXPECT_EQ(dora->UserInformation.Password, QStringLiteral("nytt-lösen"));
    dora->sqlcDataSnap.setDSAuthenticationPassword(shared::EncodeString(dora->UserInformation.Password));
    dora->Reconnect();
    EXPECT_TRUE(dora->Connected());
    // A new session with the new password shows that the change was saved on the server and not
    // just in the open session.
    EXPECT_TRUE(dataModule(install, QStringLiteral("DORA"), QStringLiteral("nytt-lösen"))->LoginNAS(QString()));
    // CheckUser answers with an empty text when the user and password are accepted, so the old
    // password still works for ERIK.
    EXPECT_EQ(dora->sqlcDataSnap.methods().CheckUser(QStringLiteral("ERIK"), QStringLiteral("e-lösen")), QString())
        << "the refused change left the other user's password";
}

TEST(SessionTexts, DatabaseHostAndPath)
{
    struct Case {
        QString databas, host, path;
    };
    // The text is split at the first colon only, so a Windows path keeps its drive:
    // "server:C:\data\" gives the host "server" and the path "C:\data\". Without a colon the whole
    // text is the host and the path is empty.
    const Case cases[] = {
        {QString(), QString(), QString()},
        {QStringLiteral("server:/data/"), QStringLiteral("server"), QStringLiteral("/data/")},
        {QStringLiteral("server:C:\\data\\"), QStringLiteral("server"), QStringLiteral("C:\\data\\")},
        {QStringLiteral("server"), QStringLiteral("server"), QString()},
    };
    for (const Case& c : cases) {
        TUserInformation info;
        info.Databas = c.databas;
        EXPECT_EQ(TvbnData::GetDatabaseHost(info), c.host) << c.databas.toStdString();
        EXPECT_EQ(TvbnData::GetDatabasePath(info), c.path) << c.databas.toStdString();
    }
}

} // namespace

namespace {

// The program's own login path against a Firebird server: the host as typed in the login window.
class SessionLoginOnServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        NORVIKA_REQUIRE_FIREBIRD_INSTALLATION(install, kAdmin, QStringLiteral("Anna Andersson"), kAdminPassword);
    }

    // Hides the shared function of the same name inside this fixture. The module gets no
    // installation to work on, so the server has to be reached through the host text given to
    // LoginNAS.
    std::unique_ptr<TvbnData> dataModule(const QString& user, const QString& password)
    {
        auto data = std::make_unique<TvbnData>();
        // The program folder is a temporary one, where the test can put the update file that the
        // module is to find.
        data->MainForm.RootPath = m_program.path();
        data->UserInformation.UserId = user;
        data->UserInformation.Password = password;
        return data;
    }

    testenv::FirebirdInstallation install;
    // QTemporaryDir replaces the six X with random characters and deletes the folder with its
    // contents when the fixture is destroyed.
    QTemporaryDir m_program{testenv::dataDir() + QStringLiteral("/program-XXXXXX")};
};

TEST_F(SessionLoginOnServer, TheTypedServerAndPortWithTheUsersOwnLogin)
{
    // Copied before the login, so that the update file is in the program folder when the database
    // version is checked.
    QFile::copy(testenv::sourcePath(QStringLiteral("db/update.xml")), m_program.filePath(QStringLiteral("update.xml")));
    auto data = dataModule(kAdmin, kAdminPassword);
    ASSERT_TRUE(data->LoginNAS(install.hostText()));
    EXPECT_EQ(data->UserInformation.HostIpPort, QString::number(install.server().port()));
    EXPECT_EQ(data->UserInformation.DatabaseName, install.result().companyFile);
    EXPECT_EQ(data->UserInformation.FullName, QStringLiteral("Anna Andersson"));
    EXPECT_TRUE(data->UserInformation.Authorised.Administrator);

    // The direct connection (schema check) goes to the same server under the same login.
    MessageBoxes boxes;
    // Opens the direct connection beside the session's own one. No message means that the schema
    // is up to date.
    data->CheckUpdate(data->UserInformation.UserId);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(data->IBDatabase.Target.port, QString::number(install.server().port()));
    // Asks the engine itself who is connected, since the login name kept by the client would prove
    // nothing. The one-row system table gives a single answer, and trimmed() removes padding.
    EXPECT_EQ(servertest::queryValue(data->IBDatabase.Database(), QStringLiteral("SELECT CURRENT_USER FROM rdb$database"))
                  .toString()
                  .trimmed(),
              kAdmin);
    // The direct connection is separate from the session, so the test closes it before logging
    // out.
    data->IBDatabase.Close();
    data->LogOut();

    // An empty password must be sent and refused like a wrong one; it must not fall back to
    // another login.
    for (const QString& password : {QStringLiteral("fel"), QString()}) {
        auto refused = dataModule(kAdmin, password);
        expectFailure([&] { refused->LoginNAS(install.hostText()); }, QStringLiteral("Felaktigt användarnamn eller lösenord."));
        EXPECT_FALSE(refused->Connected());
    }
    // The overlong name gets the same neutral text here as on the embedded engine, although
    // another server does the checking.
    auto tooLong = dataModule(QString(40, QLatin1Char('A')), kAdminPassword);
    expectFailure([&] { tooLong->LoginNAS(install.hostText()); }, QStringLiteral("Felaktigt användarnamn eller lösenord."));
    // A port that isn't a number gets its own message, different from the one for a missing port.
    auto badPort = dataModule(kAdmin, kAdminPassword);
    expectFailure([&] { badPort->LoginNAS(QStringLiteral("127.0.0.1:abc")); }, QStringLiteral("Ogiltigt portnummer"));
}

} // namespace
