// A second data module working on another company database than the session's, on a real
// installation with two company databases: what it reads and writes lands in the other company
// only, and only when its own connection commits.

#include "DataModuleFixture.h"
#include "IBDatabase.h"
#include "vbnDataM.h"

#include <QDate>
#include <QSqlDatabase>

#include <gtest/gtest.h>

using namespace norvika::data;
using datatest::expectFailure;
using datatest::queryValue;
using servertest::execSql;

namespace {

// Gives 1 or 0 for a user id. The tests run it on both companies to see where a write landed.
const QString kUsersOf = QStringLiteral("SELECT COUNT(*) FROM users WHERE userid = ?");

// Signs a session in to the first company, makes a second module from it and aims that at another
// company's database, then checks both databases from outside. Work done through the second module
// stays in its IBDatabase transaction until that connection commits, so the tests commit there
// before they expect to see a change. The session commits its own work through its own Commit.
class SecondInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        otherGuid = install.addCompany(QStringLiteral("Andra AB"), 0);
        // AimAtCompany takes the file name as registered, so it is read back from the system
        // database, without surrounding blanks.
        otherFile = queryValue(install.system(), QStringLiteral("SELECT databas FROM companies WHERE guid = ?"), {otherGuid})
                        .toString()
                        .trimmed();
        // A fatal failure here keeps the test body from running with other still null.
        ASSERT_TRUE(session->LoginNAS(QString()));
        // Set before the second module is made, since that module is expected to take this
        // password over for its SYSDBA connection.
        session->UserInformation.SysDba = datatest::kSysDbaPassword;
        other = TvbnData::CreateSecondInstance(*session);
        other->AimAtCompany(otherFile);
    }

    // Asks the database itself and neither module, so it shows what is committed and not what a
    // dataset holds.
    int count(const fb::Target& target, const QString& sql, const QVariantList& values = {})
    {
        return queryValue(target, sql, values).toInt();
    }

    // The order matters: session is built from install, and members are destroyed in reverse, so
    // both modules are gone before the installation is.
    datatest::Installation install;
    std::unique_ptr<TvbnData> session = datatest::dataModule(install);
    std::unique_ptr<TvbnData> other;
    QString otherGuid;
    QString otherFile;
    fb::Target mine() const { return install.company(); }
    fb::Target theirs() const { return install.companyDb(otherGuid); }
};

TEST_F(SecondInstance, WritesUsersAndSettingsOfTheOtherCompanyOnlyWhenItsConnectionCommits)
{
    EXPECT_TRUE(other->IsSecondInstance());
    EXPECT_FALSE(session->IsSecondInstance());
    EXPECT_FALSE(other->IBDatabase.Connected()) << "aiming opens nothing";
    EXPECT_EQ(other->IBDatabase.Credentials.user, QStringLiteral("SYSDBA"));
    EXPECT_EQ(other->IBDatabase.Credentials.password, datatest::kSysDbaPassword);
    EXPECT_EQ(other->UserInformation.DatabaseName, otherFile);
    EXPECT_EQ(other->UserInformation.UserId, session->UserInformation.UserId);

    // Opening a dataset is what connects; no explicit open of IBDatabase is needed.
    other->cdsUsers.Open();
    EXPECT_TRUE(other->IBDatabase.Connected());
    EXPECT_FALSE(other->cdsUsers.Locate(QStringLiteral("USERID"), datatest::kAdmin)) << "the new company has no users yet";
    other->cdsUsers.Append();
    other->cdsUsers.FieldByName(QStringLiteral("USERID")).SetAsString(QStringLiteral("EVA"));
    other->cdsUsers.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Eva Ödlund"));
    other->cdsUsers.FieldByName(QStringLiteral("AKTIV")).SetAsString(QStringLiteral("J"));
    other->cdsUsers.Post();
    // Sends the new row to the database but does not commit it, as the count further down shows.
    ASSERT_EQ(other->cdsUsers.ApplyUpdates(0), 0);
    // Goes through the same connection as the user row, so the one commit below stores both.
    other->SaveUserDefault(QString(), QStringLiteral("config"), QStringLiteral("attest1"), QStringLiteral("EVA"));

    other->Commit();   // no server connection: nothing happens
    EXPECT_EQ(count(theirs(), kUsersOf, {QStringLiteral("EVA")}), 0) << "nothing is stored before its connection commits";
    // This commit, unlike the one above, makes the row visible to others.
    other->IBDatabase.Commit();
    EXPECT_EQ(count(theirs(), kUsersOf, {QStringLiteral("EVA")}), 1);
    EXPECT_EQ(queryValue(theirs(), QStringLiteral("SELECT data FROM defaults WHERE grupp = 'config' AND id = 'attest1'")).toString(),
              QStringLiteral("EVA"));

    // The session's company is untouched, and its own settings dataset never saw the value.
    EXPECT_EQ(count(mine(), kUsersOf, {QStringLiteral("EVA")}), 0);
    EXPECT_EQ(count(mine(), QStringLiteral("SELECT COUNT(*) FROM defaults WHERE grupp = 'config' AND id = 'attest1'")), 0);
    // The last argument is the value returned when nothing is stored, so "-" means that the
    // session found no such setting.
    EXPECT_EQ(session->GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("attest1"), QStringLiteral("-")),
              QStringLiteral("-"));
    EXPECT_EQ(other->GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("attest1"), QStringLiteral("-")),
              QStringLiteral("EVA"));

    // A second save of the same row (its stored values read back) and a rollback.
    ASSERT_TRUE(other->cdsUsers.Locate(QStringLiteral("USERID"), QStringLiteral("EVA")));
    other->cdsUsers.Edit();
    other->cdsUsers.FieldByName(QStringLiteral("ATTESTBELOPP")).SetAsFloat(-1500.5);
    other->cdsUsers.Post();
    ASSERT_EQ(other->cdsUsers.ApplyUpdates(0), 0);
    other->IBDatabase.Commit();
    // The dataset stays open and on EVA after the commit, so the next edit needs no new Locate.
    other->cdsUsers.Edit();
    other->cdsUsers.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Ångrad"));
    other->cdsUsers.Post();
    ASSERT_EQ(other->cdsUsers.ApplyUpdates(0), 0);
    other->IBDatabase.Rollback();
    // The rollback takes back only the name. The amount of -1500.5 was committed before it and
    // must remain.
    EXPECT_EQ(queryValue(theirs(), QStringLiteral("SELECT namn FROM users WHERE userid = 'EVA'")).toString(), QStringLiteral("Eva Ödlund"));
    EXPECT_DOUBLE_EQ(queryValue(theirs(), QStringLiteral("SELECT attestbelopp FROM users WHERE userid = 'EVA'")).toDouble(), -1500.5);

    // Closing the connection closes what worked on it.
    other->IBDatabase.Close();
    EXPECT_FALSE(other->cdsUsers.Active());
    EXPECT_FALSE(other->cdsDefaults.Active());
}

TEST_F(SecondInstance, ReadsVersionObjectsAndRunsStatementsAndTheUserRemovalThere)
{
    execSql(theirs(), QStringLiteral("INSERT INTO bokyear (id, starttid, sluttid) VALUES ('2025', '2025-01-01', '2025-12-31')"));
    execSql(theirs(), QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, benamning, aktiv) VALUES (1, 'P9', '2025', 'Projekt nio', 'J')"));
    execSql(theirs(), QStringLiteral("INSERT INTO users (userid, namn, aktiv) VALUES ('OLLE', 'Olle', 'J')"));
    // The same user id in both companies with different names, so that a statement run on the
    // wrong database is noticed.
    execSql(mine(), QStringLiteral("INSERT INTO users (userid, namn, aktiv) VALUES ('OLLE', 'Olle i Demo', 'J')"));

    other->cdsFast.Open();
    EXPECT_EQ(other->cdsFast.FieldByName(QStringLiteral("DBVERSION")).AsInteger(),
              count(theirs(), QStringLiteral("SELECT dbversion FROM fast")));

    // The parameters must be set before Open. P9 belongs to year 2025, and the March dates fall
    // within that year.
    other->cdsSearchObjekt.Params().ParamByName(QStringLiteral("Typ")).SetAsInteger(1);
    other->cdsSearchObjekt.Params().ParamByName(QStringLiteral("StartTid")).SetValue(QDate(2025, 3, 1));
    other->cdsSearchObjekt.Params().ParamByName(QStringLiteral("SlutTid")).SetValue(QDate(2025, 3, 31));
    other->cdsSearchObjekt.Open();
    ASSERT_EQ(other->cdsSearchObjekt.RecordCount(), 1);
    EXPECT_EQ(other->cdsSearchObjekt.FieldByName(QStringLiteral("NUMMER")).AsString().trimmed(), QStringLiteral("P9"));

    // The text comes first, as it is what introduces the :namn parameter. The name is exactly
    // "Olle" only in the other company, so the count of 1 depends on where the statement runs.
    other->cdsTemp.SetCommandText(QStringLiteral("SELECT COUNT(*) AS ANTAL FROM users WHERE namn = :namn"));
    other->cdsTemp.Params().ParamByName(QStringLiteral("namn")).SetAsString(QStringLiteral("Olle"));
    other->cdsTemp.Open();
    EXPECT_EQ(other->cdsTemp.FieldByName(QStringLiteral("ANTAL")).AsInteger(), 1);
    other->cdsTemp.Close();

    // Given in lower case, yet the stored OLLE is removed. RESULT 0 means that the user was
    // deleted.
    other->cdsRaderaUser.Params().ParamByName(QStringLiteral("USERID")).SetAsString(QStringLiteral("olle"));
    other->cdsRaderaUser.Execute();
    EXPECT_EQ(other->cdsRaderaUser.Params().ParamByName(QStringLiteral("RESULT")).AsInteger(), 0);
    // The removal is part of the open transaction too; the count below reads from outside and
    // needs it committed.
    other->IBDatabase.Commit();
    EXPECT_EQ(count(theirs(), kUsersOf, {QStringLiteral("OLLE")}), 0);
    EXPECT_EQ(count(mine(), kUsersOf, {QStringLiteral("OLLE")}), 1) << "the session's company keeps its user";
}

TEST_F(SecondInstance, ListsTheUsersAttachedToItsDatabase)
{
    const QString name = QStringLiteral("second-instance-karin");
    {
        // A second attachment under another user name. The inner block ends the life of this
        // handle before removeDatabase, which Qt requires if the connection is not to be reported
        // as still in use.
        QSqlDatabase karin = fb::openConnection(theirs(), {QStringLiteral("KARIN"), QString()}, name);
        // Asking for the names opens the module's connection when it is closed, which is why
        // SYSDBA is in the list.
        const QStringList users = other->IBDatabaseInfo.UserNames();
        EXPECT_TRUE(other->IBDatabase.Connected());
        EXPECT_TRUE(users.contains(QStringLiteral("KARIN"))) << users.join(u',').toStdString();
        EXPECT_TRUE(users.contains(QStringLiteral("SYSDBA"))) << users.join(u',').toStdString();
        EXPECT_EQ(users.count(QStringLiteral("SYSDBA")), 1) << "each name once";
        karin.close();
    }
    QSqlDatabase::removeDatabase(name);
    // The list must be read anew at each call; a kept one would still hold KARIN.
    EXPECT_FALSE(other->IBDatabaseInfo.UserNames().contains(QStringLiteral("KARIN"))) << "a fresh look after she left";
}

TEST_F(SecondInstance, RefusesNamesOutsideTheInstallationAndTheSessionItself)
{
    // A step upwards, an absolute path and a subfolder: a name with any path part is refused.
    for (const QString& bad : {QStringLiteral("../licenser.fdb"), QStringLiteral("/tmp/x.fdb"), QStringLiteral("a/b.fdb")})
        expectFailure([&] { other->AimAtCompany(bad); }, QStringLiteral("Ogiltigt databasnamn"));
    // The file name is valid here. What is refused is the module, since only a second instance may
    // be aimed at another company.
    expectFailure([&] { session->AimAtCompany(otherFile); }, QStringLiteral("kan inte riktas"));
}

TEST_F(SecondInstance, SessionRemovesAUserThroughItsOwnProcedureDataset)
{
    execSql(mine(), QStringLiteral("INSERT INTO users (userid, namn, aktiv) VALUES ('PER', 'Per', 'J')"));
    execSql(mine(), QStringLiteral("INSERT INTO levfakturor (systemnr, id, status) VALUES (1, 'L1', 'psReceived')"));
    // The note ties PER to invoice 1, and that is what keeps the user from being removed.
    execSql(mine(), QStringLiteral("INSERT INTO noteringar (sysnr, fakturasys, userid, tidpunkt) VALUES (1, 1, 'PER', CURRENT_TIMESTAMP)"));
    execSql(mine(), QStringLiteral("INSERT INTO users (userid, namn, aktiv) VALUES ('LISA', 'Lisa', 'J')"));
    session->Commit(); // a fresh view of the company after the rows above
    struct Case {
        const char* user;
        int result;
        int left;
    };
    // LISA has no notes, so RESULT is 0 and no row is left. PER has one, so RESULT is 1 and the
    // row stays.
    for (const Case c : {Case{"LISA", 0, 0}, Case{"PER", 1, 1}}) {
        session->cdsRaderaUser.Params().ParamByName(QStringLiteral("USERID")).SetAsString(QString::fromLatin1(c.user));
        session->cdsRaderaUser.Execute();
        EXPECT_EQ(session->cdsRaderaUser.Params().ParamByName(QStringLiteral("RESULT")).AsInteger(), c.result) << c.user;
        // The count reads from outside the session, so the removal has to be committed first.
        session->Commit();
        EXPECT_EQ(count(mine(), kUsersOf, {QString::fromLatin1(c.user)}), c.left) << c.user;
    }
}

} // namespace
