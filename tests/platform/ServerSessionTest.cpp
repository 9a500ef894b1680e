/*
 * Checks one client session of the server: how its transactions over the company and system
 * databases begin, end and fail, what it reports about itself, and how logins and passwords are
 * changed. The fixture's loggedIn() opens connections to one installation, so two of them in a
 * test stand for two clients of the same databases. The transaction tests write rows of the group
 * 'test' into the table defaults and count that group afterwards. Counted through the session's
 * own connection it includes uncommitted work; counted through a fresh connection it shows only
 * what was really committed.
 */
#include "ServerFixture.h"

#include "appserver/UnitOfWork.h"
#include "db/Provider.h"
#include "core/Paths.h"

#include <QXmlStreamReader>
#include <QRegularExpression>

using namespace servertest;

namespace {

// GoogleTest builds a new fixture object for each test, so each test starts with an Installation
// of its own and a password changed in one does not reach the next.
class ServerSession : public ::testing::Test {
protected:
    // The caller owns the connection. A local of the test body is destroyed before the fixture, so
    // install outlives the connections opened from it.
    std::unique_ptr<server::ServerConnection> loggedIn() { return install.loggedIn(kAdmin, kAdminPassword); }

    // Writes a settings row in the session's open transaction, as a provider would.
    static void writeSetting(server::Session& session, const QString& id, const QString& value)
    {
        // The insert has to run on the session's own company connection to join its open
        // transaction; on another connection Rollback could not undo it. An ASSERT here leaves
        // only this helper, so the calling test goes on and its next count shows the missing row.
        QSqlQuery q(session.companyConnection());
        ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO defaults (grupp, id, userid, data) VALUES ('test', ?, '  ', ?)")));
        q.addBindValue(id);
        q.addBindValue(value);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }

    static int settings(server::Session& session)
    {
        // Reads within the session's transaction, so the result counts its own uncommitted rows as
        // well as the committed ones its view includes.
        return queryValue(session.companyConnection(), QStringLiteral("SELECT COUNT(*) FROM defaults WHERE grupp = 'test'")).toInt();
    }

    Installation install;
};

TEST_F(ServerSession, RollbackUndoesWorkAndOthersSeeOnlyCommittedWork)
{
    auto first = loggedIn();
    auto second = loggedIn();

    writeSetting(first->session(), QStringLiteral("a"), QStringLiteral("1"));
    EXPECT_EQ(settings(first->session()), 1);
    // The session stays usable after the rollback: the count below and the next insert run on the
    // same connection without a new login.
    first->methods().Rollback();
    EXPECT_EQ(settings(first->session()), 0);

    writeSetting(first->session(), QStringLiteral("b"), QStringLiteral("2"));
    second->methods().Rollback(); // a fresh view for the reader
    EXPECT_EQ(settings(second->session()), 0) << "uncommitted work is not seen";
    first->methods().Commit();
    // The reader has to end its transaction as well, or its next count could still use the view
    // taken before the commit. Row a was rolled back and row b committed, so the count becomes 1.
    second->methods().Commit();
    EXPECT_EQ(settings(second->session()), 1);

    // Closing a connection drops what it did not commit.
    writeSetting(first->session(), QStringLiteral("c"), QStringLiteral("3"));
    first->Close();
    // Gives the reader a new view again. Without it the count of 1 would prove nothing, since an
    // old view would hide row c even if Close had committed it.
    second->methods().Commit();
    EXPECT_EQ(settings(second->session()), 1);
}

TEST_F(ServerSession, LogOutRollsBackAndAllowsANewServerLogin)
{
    auto connection = loggedIn();
    writeSetting(connection->session(), QStringLiteral("a"), QStringLiteral("1"));
    // Logging out ends the login but not the connection object: the same object refuses its
    // company connection afterwards and then accepts a new Login.
    connection->methods().LogOut(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
    EXPECT_FALSE(connection->session().isLoggedIn());
    expectServerError([&] { connection->session().companyConnection(); }, QStringLiteral("Inget företag"));

    int erp = 0;
    EXPECT_EQ(connection->methods().Login(kAdmin, kAdminPassword, install.result.companyGuid, QString(), erp, QString()),
              install.result.companyFile);
    // Row a was written before the logout and never committed. A count of 1 here would mean that
    // the old transaction had survived into the new login.
    EXPECT_EQ(settings(connection->session()), 0);
}

TEST_F(ServerSession, UnitOfWorkCommitsAllOrNothing)
{
    auto connection = loggedIn();
    server::Session& session = connection->session();
    server::TServerMethodsNorvika& methods = connection->methods();

    {
        server::UnitOfWork work(methods);
        // The step returns the number of rows refused, where 0 lets the unit go on. The text names
        // what was being saved and becomes the start of the error message.
        work.apply([&] { writeSetting(session, QStringLiteral("head"), QStringLiteral("1")); return 0; }, QStringLiteral("huvudet"));
        work.apply([&] { writeSetting(session, QStringLiteral("row"), QStringLiteral("2")); return 0; }, QStringLiteral("raderna"));
        work.commit();
    }
    // Tells a real commit from rows that are merely still visible: had the unit left its work
    // pending, this rollback would bring the count down from 2 to 0.
    methods.Rollback();
    EXPECT_EQ(settings(session), 2) << "committed work stays";

    // A refused row rolls back what the unit applied before it.
    {
        server::UnitOfWork work(methods);
        work.apply([&] { writeSetting(session, QStringLiteral("head2"), QStringLiteral("1")); return 0; });
        // The returned 1 counts as a refusal, so apply throws with "raderna" built into the
        // message. The unit has then already rolled back, which is why it is no longer open
        // although its scope has not ended.
        expectServerError([&] { work.apply([] { return 1; }, QStringLiteral("raderna")); }, QStringLiteral("raderna kunde inte sparas"));
        EXPECT_FALSE(work.isOpen());
    }
    // The two rows of the first unit remain. A count of 3 would mean that head2 had been kept
    // although the step after it was refused.
    EXPECT_EQ(settings(session), 2);

    // An exception, or leaving the scope without commit, rolls back too.
    EXPECT_THROW(
        {
            server::UnitOfWork work(methods);
            work.apply([&] { writeSetting(session, QStringLiteral("head3"), QStringLiteral("1")); return 0; });
            work.apply([]() -> int { throw std::runtime_error("trasig"); });
        },
        std::runtime_error);
    {
        server::UnitOfWork work(methods);
        // Nothing calls commit, so the destructor at the end of this block has to undo head4.
        work.apply([&] { writeSetting(session, QStringLiteral("head4"), QStringLiteral("1")); return 0; });
    }
    // Covers both blocks above: head3, left by an exception, and head4, left by the end of the
    // scope, must both be gone.
    EXPECT_EQ(settings(session), 2);
}

// A setting written through the session's provider of the company or the system database, so
// that the session counts it as work of its transaction.
void applySetting(db::Provider& provider, const QString& id)
{
    db::Change change;
    change.kind = db::ChangeKind::Insert;
    // All four columns are given, with the same blank user id as in writeSetting, so rows from
    // either helper fall under the same count of the group 'test'.
    change.newValues = {{QStringLiteral("GRUPP"), QStringLiteral("test")}, {QStringLiteral("ID"), id},
                        {QStringLiteral("USERID"), QStringLiteral("  ")}, {QStringLiteral("DATA"), QStringLiteral("1")}};
    db::Delta delta;
    delta.changes << change;
    ASSERT_EQ(provider.applyUpdates(delta, 0).errorCount, 0);
}

// What a fresh connection finds committed.
int committedSettings(const fb::Target& target)
{
    // Qt keeps connections in a registry by name, and adding a name that is in use replaces the
    // existing connection. A random part in the name keeps this one apart from the session's
    // connections.
    const QString name = QStringLiteral("fixture-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    int count = -1;
    {
        // The inner block destroys the QSqlDatabase object before removeDatabase is called. Qt
        // requires that no copy of the connection is left by then and otherwise warns that it is
        // still in use.
        QSqlDatabase db = fb::openConnection(target, {}, name);
        count = queryValue(db, QStringLiteral("SELECT COUNT(*) FROM defaults WHERE grupp = 'test'")).toInt();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

// Ends one attachment of a session from outside, as a lost network connection would.
void cutOff(const fb::Target& target, const QSqlDatabase& connection)
{
    // CURRENT_CONNECTION is the number of the attachment that asks, so it must be read over the
    // very connection that is to be cut. Deleting that row of MON$ATTACHMENTS makes Firebird end
    // the attachment.
    const QVariant attachment = queryValue(connection, QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE"));
    execSql(target, QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ?"), {attachment});
}

// A connection whose transaction cannot end or start again is given up: the session never goes
// on in the driver's autocommit, where Rollback would undo nothing.
TEST_F(ServerSession, AConnectionThatLostItsTransactionIsGivenUpNotLeftInAutocommit)
{
    auto connection = loggedIn();
    server::Session& session = connection->session();
    applySetting(*session.provider(QStringLiteral("dspDefaults")), QStringLiteral("a"));
    cutOff(install.company(), session.companyConnection());

    // Only the first Commit after the cut reports that the changes could not be saved. From then
    // on the session has given the connection up, and the uses below are answered with the request
    // to log in again.
    expectServerError([&] { connection->methods().Commit(); }, QStringLiteral("Ändringarna kunde inte sparas"));
    // Reading and writing through a provider are tried as well as Commit and Rollback, since a
    // provider working on a connection without a transaction would have each statement committed
    // by itself. Row b would then turn up in the count below.
    for (const auto& use : std::vector<std::function<void()>>{
             [&] { connection->methods().Rollback(); },
             [&] { connection->methods().Commit(); },
             [&] { session.provider(QStringLiteral("dspDefaults"))->getRecords({}); },
             [&] { applySetting(*session.provider(QStringLiteral("dspDefaults")), QStringLiteral("b")); },
         })
        expectServerError(use, QStringLiteral("logga in på nytt"));
    EXPECT_EQ(committedSettings(install.company()), 0) << "nothing was written in autocommit";

    // The program connects anew and works on.
    connection = loggedIn();
    // The assignment above destroyed the first connection, so the reference session no longer
    // refers to a living object. The provider is therefore fetched through the new connection.
    applySetting(*connection->session().provider(QStringLiteral("dspDefaults")), QStringLiteral("c"));
    connection->methods().Commit();
    EXPECT_EQ(committedSettings(install.company()), 1);
}

// One commit writes both databases; when one of them fails the session says what was saved, and
// no work is left pending to be committed later.
TEST_F(ServerSession, ACommitOverBothDatabasesNamesWhatWasSaved)
{
    // One way of losing a database before the commit, with the message expected and the number of
    // rows that should be found committed in each database afterwards.
    struct Case {
        const char* lost;              // the database whose connection is cut before the commit
        bool companyCut;
        QString message;
        int companySaved, systemSaved;
    };
    // With the company cut, nothing is saved, not even in the system database whose connection
    // still works: 0 and 0. With the system cut, the company's row is already committed and stays
    // so: 1 and 0.
    const Case cases[] = {
        {"company", true, QStringLiteral("Inget av det som skulle sparas har sparats"), 0, 0},
        {"system", false, QStringLiteral("Ändringarna i företagets databas har sparats, men ändringarna i systemdatabasen"), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lost);
        // Rows committed by an earlier case would be counted in a later one, so both databases are
        // emptied first. This keeps the expected counts independent of the order of the cases.
        execSql(install.company(), QStringLiteral("DELETE FROM defaults WHERE grupp = 'test'"));
        execSql(install.system(), QStringLiteral("DELETE FROM defaults WHERE grupp = 'test'"));
        auto connection = loggedIn();
        server::Session& session = connection->session();
        // The system database is written by the administration's login alone.
        connection->methods().OpenAdministration(kSysDbaPassword);
        // One pending row in each database gives the commit work to do in both, so the two counts
        // afterwards tell which half went through.
        applySetting(*session.provider(QStringLiteral("dspDefaults")), QStringLiteral("företag"));
        applySetting(*session.systemProviders().provider(QStringLiteral("dspDefaults")), QStringLiteral("system"));
        if (c.companyCut)
            cutOff(install.company(), session.companyConnection());
        else
            cutOff(install.system(), session.administrationSystemConnection());

        expectServerError([&] { connection->methods().Commit(); }, c.message);
        EXPECT_EQ(committedSettings(install.company()), c.companySaved);
        EXPECT_EQ(committedSettings(install.system()), c.systemSaved);
        // A later commit of the session cannot complete the half that failed.
        EXPECT_THROW(connection->methods().Commit(), server::ServerError);
        // The system row was still unsaved after the failed commit. If the count rose now, the
        // second attempt would have written it long after the client was told that it was not
        // saved.
        EXPECT_EQ(committedSettings(install.system()), c.systemSaved);
    }
}

TEST_F(ServerSession, Properties)
{
    auto connection = loggedIn();
    server::TServerMethodsNorvika& methods = connection->methods();

    const QString version = methods.GetProperty(QStringLiteral("NASServerVersion"));
    EXPECT_EQ(version, QStringLiteral(NORVIKA_VERSION " (%1)").arg(NORVIKA_BUILD));
    // The client reads the build as the text after "(" without ")".
    const QStringList parts = version.split(u'(');
    // The client's way of reading, step by step: "1.2 (45)" splits at the bracket into "1.2 " and
    // "45)", and removing the closing bracket leaves 45.
    ASSERT_EQ(parts.size(), 2);
    bool ok = false;
    EXPECT_EQ(QString(parts[1]).remove(u')').toInt(&ok), NORVIKA_BUILD);
    // toInt returns 0 for text that is not a number, so the flag is what shows that the build was
    // really parsed.
    EXPECT_TRUE(ok);

    EXPECT_TRUE(methods.GetProperty(QStringLiteral("FirebirdVersion")).startsWith(QStringLiteral("3.")));
    methods.GetProperty(QStringLiteral("MaxUpdate")).toInt(&ok);
    EXPECT_TRUE(ok);
    // A name the server does not know is an error, not an empty answer, so a misspelt property
    // cannot pass for one without a value.
    expectServerError([&] { methods.GetProperty(QStringLiteral("Lösenord")); }, QStringLiteral("Okänd serveregenskap"));

    const QString report = methods.GetProperty(QStringLiteral("Diagnostic"));
    EXPECT_GE(report.size(), 100);
    // Well-formed XML whose session count is this one session.
    QXmlStreamReader xml(report);
    // Works as a stack of the open elements: a start tag adds its name and an end tag removes it.
    // Joined with slashes it gives the place of the current text, so an Antal under another parent
    // is not mistaken for the session count.
    QStringList path;
    QString sessionCount;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement())
            path << xml.name().toString();
        else if (xml.isEndElement())
            path.removeLast();
        else if (xml.isCharacters() && path.join(u'/') == QLatin1String("Diagnostik/Sessioner/Antal"))
            sessionCount = xml.text().toString();
    }
    // The loop also ends when the reader meets an error, so only this check tells a complete
    // document from one that broke off.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(sessionCount, QStringLiteral("1"));
    for (const QString& expected : {QStringLiteral(NORVIKA_VERSION), methods.GetProperty(QStringLiteral("FirebirdVersion")),
                                    platform::dataDirectory(), install.result.systemDatabase, QStringLiteral("Demo AB"),
                                    install.result.companyFile, connection->session().guid()})
        EXPECT_TRUE(report.contains(expected)) << expected.toStdString() << "\n" << report.toStdString();
    // The report names the databases, the company and the session, but the password the session
    // logged in with must not be among its contents.
    EXPECT_FALSE(report.contains(kAdminPassword));
}

TEST_F(ServerSession, ChangeUserSettingsNeedsTheSysDbaPassword)
{
    auto connection = loggedIn();
    server::TServerMethodsNorvika& methods = connection->methods();
    const QString name = QStringLiteral("Nils Nilsson");

    expectServerError([&] { methods.ChangeUserSettings(QStringLiteral("fel"), QStringLiteral("NILS"), QStringLiteral("n1"), name, kAdminPassword); },
                      QStringLiteral("Felaktigt lösenord för SYSDBA."));
    // CheckUser gives this answer when name and password do not match a login, so the refused call
    // has not created NILS.
    EXPECT_EQ(methods.CheckUser(QStringLiteral("NILS"), QStringLiteral("n1")), QStringLiteral("Felaktigt användarnamn eller lösenord."));

    methods.ChangeUserSettings(kSysDbaPassword, QStringLiteral("NILS"), QStringLiteral("n1"), name, kAdminPassword);
    // A different answer from the one above: the password is now accepted, but the user is not
    // registered in the program. Later checks use this text as proof that a password of NILS is
    // right.
    EXPECT_EQ(methods.CheckUser(QStringLiteral("NILS"), QStringLiteral("n1")), QStringLiteral("Användaren NILS finns inte i behörighetssystemet."));
    EXPECT_NO_THROW(install.open(QStringLiteral("NILS"), QStringLiteral("n1")));

    // A new password replaces the old one, also for the session's own user.
    methods.ChangeUserSettings(kSysDbaPassword, kAdmin, QStringLiteral("nytt 'lösen'"), QString(), kAdminPassword);
    EXPECT_EQ(methods.CheckUser(kAdmin, kAdminPassword), QStringLiteral("Felaktigt användarnamn eller lösenord."));
    EXPECT_EQ(methods.CheckUser(kAdmin, QStringLiteral("nytt 'lösen'")), QString());
    EXPECT_EQ(methods.CheckUser(QStringLiteral("SYSDBA"), kSysDbaPassword), QString());
    int erp = 0;
    EXPECT_NO_THROW(methods.Login(kAdmin, QStringLiteral("nytt 'lösen'"), QString(), QString(), erp, QString()));

    struct Case {
        QString user, password, expected;
    };
    // The SYSDBA password is right in every case, so the refusal comes from the user name or the
    // password itself: a blank, a quote or nothing as the name, and an empty password or one with
    // a line break.
    const Case refused[] = {
        {QStringLiteral("NI LS"), QStringLiteral("x1"), QStringLiteral("Ogiltigt användarnamn")},
        {QStringLiteral("NI\"LS"), QStringLiteral("x1"), QStringLiteral("Ogiltigt användarnamn")},
        {QStringLiteral("NI'LS"), QStringLiteral("x1"), QStringLiteral("Ogiltigt användarnamn")},
        {QString(), QStringLiteral("x1"), QStringLiteral("Ogiltigt användarnamn")},
        {QStringLiteral("NILS"), QString(), QStringLiteral("får inte vara tomt")},
        {QStringLiteral("NILS"), QStringLiteral("a\nb"), QStringLiteral("otillåtna tecken")},
    };
    for (const Case& c : refused)
        expectServerError([&] { methods.ChangeUserSettings(kSysDbaPassword, c.user, c.password, name, QString()); }, c.expected);
}

TEST_F(ServerSession, UsersChangeTheirOwnPasswordWithTheCurrentOne)
{
    auto connection = loggedIn();
    server::TServerMethodsNorvika& methods = connection->methods();
    methods.ChangeUserSettings(kSysDbaPassword, QStringLiteral("NILS"), QStringLiteral("n1"), QString(), kAdminPassword);

    struct Case {
        const char* what;
        QString sysDba, user, oldPassword, expected;
    };
    // Without the SYSDBA password a user may change only the login of the session, and only with
    // its current password. For another login the answer is about SYSDBA's password even when that
    // login's own password is given, as with NILS and n1.
    const Case refused[] = {
        {"own login, wrong current password", QString(), kAdmin, QStringLiteral("fel"), QStringLiteral("Felaktigt nuvarande lösenord")},
        {"own login, no current password", QString(), kAdmin, QString(), QStringLiteral("Felaktigt nuvarande lösenord")},
        {"another login with the own password", QString(), QStringLiteral("NILS"), kAdminPassword, QStringLiteral("Felaktigt lösenord för SYSDBA.")},
        {"another login with its own password", QString(), QStringLiteral("NILS"), QStringLiteral("n1"), QStringLiteral("Felaktigt lösenord för SYSDBA.")},
        {"SYSDBA's login with the own password", QString(), QStringLiteral("SYSDBA"), kAdminPassword, QStringLiteral("Felaktigt lösenord för SYSDBA.")},
        {"the own id in other case is another login", QString(), kAdmin.toLower(), kAdminPassword, QStringLiteral("Felaktigt lösenord för SYSDBA.")},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        expectServerError([&] { methods.ChangeUserSettings(c.sysDba, c.user, QStringLiteral("taget"), QString(), c.oldPassword); }, c.expected);
    }
    // An empty answer from CheckUser means that the login is accepted. Had any refused case gone
    // through, the password would now be "taget".
    EXPECT_EQ(methods.CheckUser(kAdmin, kAdminPassword), QString()) << "a refused change leaves the password";
    EXPECT_EQ(methods.CheckUser(QStringLiteral("NILS"), QStringLiteral("n1")), QStringLiteral("Användaren NILS finns inte i behörighetssystemet."));

    // The one combination that is allowed: no SYSDBA password, the session's own login and its
    // current password.
    methods.ChangeUserSettings(QString(), kAdmin, QStringLiteral("eget nytt"), QStringLiteral("Admin"), kAdminPassword);
    EXPECT_EQ(methods.CheckUser(kAdmin, kAdminPassword), QStringLiteral("Felaktigt användarnamn eller lösenord."));
    EXPECT_EQ(methods.CheckUser(kAdmin, QStringLiteral("eget nytt")), QString());
    EXPECT_NO_THROW(install.open(kAdmin, QStringLiteral("eget nytt")));
}

TEST_F(ServerSession, LoginIdsThatDifferOnlyInCaseAreRefusedBeforeTheEngineLoginIsTouched)
{
    // The engine knows one login ANNA for "anna", "Anna" and "ANNA"; the program tells them apart.
    auto connection = loggedIn();
    server::TServerMethodsNorvika& methods = connection->methods();
    methods.ChangeUserSettings(kSysDbaPassword, QStringLiteral("NILS"), QStringLiteral("n1"), QString(), QString());
    struct Case {
        QString user, existing;
    };
    // Each id differs from an existing login in letter case alone, and the message has to name the
    // login already there.
    const Case cases[] = {
        {QStringLiteral("anna"), kAdmin},
        {QStringLiteral("Anna"), kAdmin},
        {QStringLiteral("nils"), QStringLiteral("NILS")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user.toStdString());
        expectServerError([&] { methods.ChangeUserSettings(kSysDbaPassword, c.user, QStringLiteral("annat"), QString(), QString()); },
                          QStringLiteral("inloggningen %1 finns redan").arg(c.existing));
    }
    EXPECT_EQ(methods.CheckUser(kAdmin, kAdminPassword), QString()) << "ANNA keeps her password";
    EXPECT_EQ(methods.CheckUser(QStringLiteral("NILS"), QStringLiteral("n1")), QStringLiteral("Användaren NILS finns inte i behörighetssystemet."));
    // Had the change for "anna" reached the engine, it would have given the login ANNA the
    // password "annat", and this check would then not be refused as a wrong password.
    EXPECT_EQ(methods.CheckUser(QStringLiteral("anna"), QStringLiteral("annat")), QStringLiteral("Felaktigt användarnamn eller lösenord."));

    // The same login in its own letter case is changed as before.
    methods.ChangeUserSettings(kSysDbaPassword, QStringLiteral("NILS"), QStringLiteral("n2"), QString(), QString());
    EXPECT_EQ(methods.CheckUser(QStringLiteral("NILS"), QStringLiteral("n2")), QStringLiteral("Användaren NILS finns inte i behörighetssystemet."));
}

TEST(ServerEngineLogin, StatementQuotesWhatItCannotBind)
{
    // A user name and password cannot be bound as parameters in this statement, so they are
    // written into its text. The name is put in upper case within double quotes, and each
    // apostrophe in a value is doubled, so it's becomes it''s.
    EXPECT_EQ(server::engineLoginStatement(QStringLiteral("nils"), QStringLiteral("it's \"x\""), QStringLiteral("Nils O'Hara")),
              QStringLiteral("CREATE OR ALTER USER \"NILS\" PASSWORD 'it''s \"x\"' FIRSTNAME 'Nils O''Hara'"));
    // For SYSDBA the given name is left out of the statement, whatever the caller passes.
    EXPECT_EQ(server::engineLoginStatement(QStringLiteral("sysdba"), QStringLiteral("p"), QStringLiteral("ignored")),
              QStringLiteral("CREATE OR ALTER USER \"SYSDBA\" PASSWORD 'p'"));
    EXPECT_EQ(server::engineOwnLoginStatement(QStringLiteral("it's"), QStringLiteral("Nils O'Hara")),
              QStringLiteral("ALTER CURRENT USER SET PASSWORD 'it''s' FIRSTNAME 'Nils O''Hara'"));
    EXPECT_EQ(server::engineOwnLoginStatement(QStringLiteral("p"), QString()), QStringLiteral("ALTER CURRENT USER SET PASSWORD 'p'"));
    // Line breaks are refused in passwords and names, and a double quote in the user name, since
    // it would end the quoted name early.
    EXPECT_THROW(server::engineOwnLoginStatement(QStringLiteral("p\n"), QString()), server::ServerError);
    EXPECT_THROW(server::engineLoginStatement(QStringLiteral("NI\"LS"), QStringLiteral("p"), QString()), server::ServerError);
    EXPECT_THROW(server::engineLoginStatement(QStringLiteral("NILS"), QStringLiteral("p\r"), QString()), server::ServerError);
    EXPECT_THROW(server::engineLoginStatement(QStringLiteral("NILS"), QStringLiteral("p"), QStringLiteral("a\nb")), server::ServerError);
}

TEST(ServerPasswordHash, SaltedAndVerified)
{
    // Puts a floor under the default cost of a hash. The hashes below use 1000 iterations to keep
    // the test quick.
    EXPECT_GE(server::PasswordHash::kDefaultIterations, 310000);
    useFastHashes();
    const server::PasswordHash a = server::PasswordHash::make(QStringLiteral("lösen"), 1000);
    const server::PasswordHash b = server::PasswordHash::make(QStringLiteral("lösen"), 1000);
    // The same password gets a new salt each time, so two users with equal passwords do not have
    // equal hashes.
    EXPECT_NE(a.salt, b.salt);
    EXPECT_NE(a.hash, b.hash);
    EXPECT_TRUE(a.matches(QStringLiteral("lösen")));
    EXPECT_FALSE(a.matches(QStringLiteral("Lösen")));
    // Goes through the stored form, where salt and hash are hexadecimal text, and must still match
    // the password.
    const server::PasswordHash stored = server::PasswordHash::fromStored(a.iterations, a.saltHex(), a.hashHex());
    EXPECT_TRUE(stored.matches(QStringLiteral("lösen")));
    // Damaged stored values, here no iterations and below a hash that is not hexadecimal, make the
    // password not match instead of raising an error.
    EXPECT_FALSE(server::PasswordHash::fromStored(0, a.saltHex(), a.hashHex()).matches(QStringLiteral("lösen")));
    EXPECT_FALSE(server::PasswordHash::fromStored(a.iterations, a.saltHex(), QStringLiteral("zz")).matches(QStringLiteral("lösen")));
}

} // namespace
