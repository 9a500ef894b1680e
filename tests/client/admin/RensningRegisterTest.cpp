// The register pages of the cleanup window on the seeded test company: only suppliers without
// invoices and inactive users without approvals are offered; a run removes the chosen ones in one
// transaction, and the logins go only after it committed, and only for users no other company
// gives active rights.

#include "RensningF.h"
#include "RensningRegister.h"

#include "AnsweringBoxes.h"
#include "Msgdlg.h"
#include "ScreenShots.h"
#include "TestCompany.h"
#include "vbnLicenserM.h"

#include <QCheckBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using norvika::admin::TRensningLevForm;
using norvika::admin::TRensningUserForm;

namespace {

using Boxes = testenv::AnsweringBoxes;

// Sets up two inactive users, ELSA and FRED, who both have a server login and differ in one point:
// FRED also has active rights in another company. exec() writes to the company database, while
// datatest::execSql() writes to the system database that holds the registry of users, rights and
// logins.
class RegisterCleanup : public companytest::CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        exec(QStringLiteral("DELETE FROM users WHERE userid IN ('ELSA', 'FRED')"));
        exec(QStringLiteral("INSERT INTO users (userid, namn, aktiv) VALUES ('ELSA', 'Elsa E', 'N')"));
        exec(QStringLiteral("INSERT INTO users (userid, namn, aktiv) VALUES ('FRED', 'Fred F', 'N')"));
        // L300 is marked as removed but has no invoice, so it must still be offered for cleanup.
        exec(QStringLiteral("UPDATE leverantorer SET raderad = 'J' WHERE levnr = 'L300'"));
        // One invoice is enough to keep L100 out of the supplier register. It also carries the
        // approval added next, so it has to come first.
        exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum) VALUES (501, 'L100', CURRENT_TIMESTAMP)"));
        // The approval keeps DORA out of the user register.
        exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('DORA', 501, 1, CURRENT_TIMESTAMP)"));
        data->UserInformation.SysDba = servertest::kSysDbaPassword;
        // Logins for the two, and FRED with active rights in another company of the registry.
        for (const QString& user : {QStringLiteral("ELSA"), QStringLiteral("FRED")})
            data->ChangeUser(user, user + QStringLiteral("-lösen"), QString());
        // The system database is not part of the company, so a row left by an interrupted run is
        // cleared before it is inserted again.
        datatest::execSql(s_install->system(), QStringLiteral("DELETE FROM usersettings WHERE guid = '{ANNAT}'"));
        // FRED may already be registered through the login made above, so the row is updated if it
        // exists.
        datatest::execSql(s_install->system(),
                          QStringLiteral("UPDATE OR INSERT INTO users (typ, userid, namn) VALUES (0, 'FRED', 'Fred F') MATCHING (typ, userid)"));
        // This row alone decides that FRED's login survives: active rights under a guid other than
        // the test company's.
        datatest::execSql(s_install->system(), QStringLiteral("INSERT INTO usersettings (userid, guid, aktiv) VALUES ('FRED', '{ANNAT}', 'J')"));
        // The licenser gets a temporary folder as its root, which is deleted together with the
        // fixture.
        root = std::make_unique<QTemporaryDir>();
        licenser = std::make_unique<norvika::data::TvbnLicenser>(*data);
        licenser->MainForm.RootPath = root->path();
    }
    void TearDown() override
    {
        // The licenser was built on *data, so it is released before the base class tears the
        // company down.
        licenser.reset();
        datatest::execSql(s_install->system(), QStringLiteral("DELETE FROM usersettings WHERE guid = '{ANNAT}'"));
        exec(QStringLiteral("UPDATE leverantorer SET raderad = NULL WHERE levnr = 'L300'"));
        CompanyTest::TearDown();
    }
    // Asks the system database directly, so the answer does not depend on what the page under test
    // reports.
    static bool hasLogin(const QString& user)
    {
        return datatest::queryValue(s_install->system(), QStringLiteral("SELECT COUNT(*) FROM serverlogins WHERE userid = ?"), {user})
                   .toInt()
            > 0;
    }

    // Members are destroyed in reverse order, so a licenser still alive goes before the folder it
    // works in.
    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<norvika::data::TvbnLicenser> licenser;
};

TEST_F(RegisterCleanup, SuppliersWithoutInvoicesAreOfferedAndRemovedInOneRun)
{
    TRensningLevForm page(*data);
    page.OpenRegister();
    EXPECT_FALSE(page.RegisterKeys().contains(QStringLiteral("L100"))) << "a supplier with an invoice is never offered";
    EXPECT_TRUE(page.RegisterKeys().contains(QStringLiteral("L300"))) << "one marked removed is offered";
    // The typed "l300" is matched without regard to case and listed under its stored spelling.
    page.Add({QStringLiteral("l300"), QStringLiteral("L400")});
    EXPECT_EQ(page.ListKeys(), (QStringList{QStringLiteral("L300"), QStringLiteral("L400")}));
    // A key is in either the register or the list, never in both: adding L400 takes it out of here
    // and Remove() puts it back.
    EXPECT_FALSE(page.RegisterKeys().contains(QStringLiteral("L400")));
    page.Remove({QStringLiteral("L400")});
    EXPECT_TRUE(page.RegisterKeys().contains(QStringLiteral("L400"))) << "back without reading again";

    // Answers the backup question with yes, so that the run gets as far as its own Yes/No
    // question.
    page.AskForBackup = [] { return true; };
    {
        // The chosen keys must survive a declined run, since the next call to Rensa() works on the
        // same list without a new Add().
        Boxes no(shared::mbNo);
        EXPECT_FALSE(page.Rensa());
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM leverantorer WHERE levnr = 'L300'")), 1);
    // L400 was taken back above, so L300 is the only supplier this run deletes.
    Boxes yes;
    ASSERT_TRUE(page.Rensa());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM leverantorer WHERE levnr = 'L300'")), 0);
    EXPECT_TRUE(page.ListKeys().isEmpty());
    // The run really deleted a seeded supplier, and the UPDATE in TearDown cannot bring a missing
    // row back, so it is inserted again here.
    exec(QStringLiteral("INSERT INTO leverantorer (levnr, namn, betvillk, mall, valuta) VALUES ('L300', 'Euro GmbH', '10', 0, 'EUR')"));
}

// Follows both users through a declined and an accepted run. Their rows in the company go
// together, but the logins are judged one by one.
TEST_F(RegisterCleanup, InactiveUsersGoAndTheirLoginsOnlyAfterTheCommitAndOnlyWithoutOtherRights)
{
    TRensningUserForm page(*data);
    // The page gets a plain pointer; the fixture keeps ownership and outlives the page.
    page.Licenser = licenser.get();
    page.OpenRegister();
    // The whole list is compared, so an extra user such as DORA, who has an approval on invoice
    // 501, would fail the test.
    EXPECT_EQ(page.RegisterKeys(), (QStringList{QStringLiteral("ELSA"), QStringLiteral("FRED")}))
        << "active users and inactive ones with approvals are never offered";
    page.Add({QStringLiteral("ELSA"), QStringLiteral("FRED")});
    shots::shoot(page, QStringLiteral("databasrensning-anvandare"), [](QSize) { return QSize(760, 520); });
    page.AskForBackup = [] { return true; };
    // Nothing in the test ticks this box, so the removal of logins below rests on it being checked
    // from the start.
    EXPECT_TRUE(page.cbFbUser->isChecked());

    {
        // Logins live in the system database, outside the company's transaction, and a rollback
        // there would not restore them. That is why a declined run must not have touched them yet.
        Boxes no(shared::mbNo);
        EXPECT_FALSE(page.Rensa());
    }
    EXPECT_TRUE(hasLogin(QStringLiteral("ELSA"))) << "a declined run keeps the logins";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM users WHERE userid = 'ELSA'")), 1);

    {
        Boxes yes;
        ASSERT_TRUE(page.Rensa());
        // The message about the logins comes last, after the question that started the run.
        EXPECT_EQ(yes.texts.last(), QStringLiteral("Användarna raderade i Firebirdservern!"));
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM users WHERE userid IN ('ELSA', 'FRED')")), 0);
    // Both were chosen, but FRED's active row under {ANNAT} keeps him off this list.
    EXPECT_EQ(page.RemovedLogins, QStringList{QStringLiteral("ELSA")});
    EXPECT_FALSE(hasLogin(QStringLiteral("ELSA")));
    EXPECT_TRUE(hasLogin(QStringLiteral("FRED"))) << "FRED keeps his login for the other company";
}

// Changing the tab opens the register of the new page and closes that of the old one, so no more
// than one of the two is open.
TEST_F(RegisterCleanup, TheCleanupWindowOpensARegisterOnlyWhileItsTabIsShown)
{
    norvika::admin::TRensningsForm form(*data, false);
    // A new window has not opened the supplier register yet; it waits until its tab is chosen.
    EXPECT_FALSE(form.frmRensaLev->RegisterOpen());
    form.pcRensning->setCurrentWidget(form.frmRensaUser);
    EXPECT_TRUE(form.frmRensaUser->RegisterOpen());
    EXPECT_FALSE(form.frmRensaLev->RegisterOpen());
    // Going back checks the closing of the user register, which the first change could not show.
    form.pcRensning->setCurrentWidget(form.frmRensaLev);
    EXPECT_TRUE(form.frmRensaLev->RegisterOpen());
    EXPECT_FALSE(form.frmRensaUser->RegisterOpen());
}

} // namespace
