// The users page against a private Firebird server, as a company on a server uses it: a user
// added with a password gets the engine's own login and logs in under it, an approver made
// inactive hands his pending approvals over, and the login dialog lists the engine's logins.

#include "FirebirdInstallation.h"
#include "FirebirdUserF.h"
#include "PropConfigFrame.h"
#include "PropUsersFrame.h"
#include "ReplaceUserF.h"
#include "UserNewF.h"

#include "AttestSeal.h"
#include "Msgdlg.h"
#include "TestEnvironment.h"
#include "vbnDataM.h"
#include "vbnLicenserM.h"
#include "AnsweringBoxes.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using norvika::admin::TFirebirdUserForm;
using norvika::admin::TFramePropUsers;
using norvika::admin::TReplaceUserForm;
using norvika::admin::TUserNewForm;
using norvika::data::TvbnData;

namespace {

const QString kAdmin = QStringLiteral("ANNA");
const QString kAdminPassword = QStringLiteral("Anna-Hemlig1");

// Each test gets its own installation with an administrator and two ordinary users. BO and CARL
// are added after the macro because they go into the installation it sets up.
class UsersPageOnServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        NORVIKA_REQUIRE_FIREBIRD_INSTALLATION(install, kAdmin, QStringLiteral("Anna Andersson"), kAdminPassword);
        install.addUser(QStringLiteral("BO"), QStringLiteral("Bo-Hemlig1"));
        install.addUser(QStringLiteral("CARL"), QStringLiteral("Carl-Hemlig1"));
    }

    // Opens a session of its own for each call, so the administrator and a second user can be
    // logged in at once. A login that returns false gives a null pointer, while a wrong password
    // comes out as an exception.
    std::unique_ptr<TvbnData> loggedIn(const QString& user, const QString& password)
    {
        auto data = std::make_unique<TvbnData>();
        data->MainForm.RootPath = m_program.path();
        data->UserInformation.UserId = user;
        data->UserInformation.Password = password;
        if (!data->LoginNAS(install.hostText()))
            return nullptr;
        return data;
    }
    // These two read the company database and the registry directly through the server, past the
    // page and its datasets, so they show what was really saved.
    QVariant company(const QString& sql) const { return install.server().scalar(install.result().companyFile, sql); }
    QVariant registry(const QString& sql) const { return install.server().scalar(QStringLiteral("licenser.fdb"), sql); }

    testenv::FirebirdInstallation install;
    QTemporaryDir m_program{testenv::dataDir() + QStringLiteral("/program-XXXXXX")};
};

TEST_F(UsersPageOnServer, ANewUserLogsInUnderHisOwnLoginAndAnInactiveApproverHandsOver)
{
    // The time is fixed because it is one of the values the seal is made from. The row and both
    // seal calculations must use the very same one.
    const QDateTime when(QDate(2026, 5, 6), QTime(7, 8, 9));
    ASSERT_EQ(install.server().execute(install.result().companyFile,
                                       QStringLiteral("INSERT INTO levfakturor (systemnr, id, status) VALUES (7, 'L1', 'psReceived')")),
              QString());
    // The approval is stored with a valid seal over invoice 7, type 1001, BO and the time.
    // execute() returns an error text, so an empty string means that the row went in.
    ASSERT_EQ(install.server().execute(install.result().companyFile,
                                       QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt, keycode) VALUES (?, ?, 1001, ?, ?)"),
                                       {QStringLiteral("BO"), 7, when, norvika::invoice::AttestSeal(7, 1001, QStringLiteral("BO"), when)}),
              QString());

    auto admin = loggedIn(kAdmin, kAdminPassword);
    ASSERT_TRUE(admin);
    admin->UserInformation.SysDba = install.server().sysDbaPassword();
    norvika::data::TvbnLicenser licenser(*admin);
    licenser.MainForm.RootPath = m_program.path();
    TFramePropUsers page(nullptr, admin.get());
    // The page needs its licenser before it is initialised and loaded. Ladda then fills cdsUsers
    // with ANNA, BO and CARL, which makes 3.
    page.Licenser = &licenser;
    page.Initiera();
    page.Ladda();
    ASSERT_EQ(page.cdsUsers.RecordCount(), 3);

    // The administrator adds ERIK with a password and saves.
    page.ExecUserDialog = [](TUserNewForm& form) {
        form.eUserId->setText(QStringLiteral("ERIK"));
        form.eNamn->setText(QStringLiteral("Erik Ek"));
        form.ePassword->setText(QStringLiteral("Erik-Hemlig1"));
        form.eConfirm->setText(QStringLiteral("Erik-Hemlig1"));
        form.done(QDialog::Accepted);
        // The hook stands in for showing the dialog and tells the page whether it was accepted. It
        // returns the dialog's own result, since done() can refuse the entries and leave the
        // dialog unaccepted.
        return form.result() == QDialog::Accepted;
    };
    page.aNyExecute();
    ASSERT_TRUE(page.Spara());
    // SEC$USERS is the engine's own list of logins. The row shows that Spara made a real login
    // there and put the full name in its first name column.
    EXPECT_EQ(registry(QStringLiteral("SELECT sec$first_name FROM sec$users WHERE sec$user_name = 'ERIK'")).toString().trimmed(),
              QStringLiteral("Erik Ek"))
        << "the engine's own login";
    auto erik = loggedIn(QStringLiteral("ERIK"), QStringLiteral("Erik-Hemlig1"));
    ASSERT_TRUE(erik) << "ERIK logs in on the server";
    EXPECT_EQ(erik->UserInformation.FullName, QStringLiteral("Erik Ek"));
    // The password differs only in its first letter. The refusal comes as an exception, not as the
    // null pointer that loggedIn can return.
    EXPECT_ANY_THROW(loggedIn(QStringLiteral("ERIK"), QStringLiteral("erik-hemlig1"))) << "the password exactly as typed";
    erik.reset();

    // BO is made inactive and his pending approval goes to CARL.
    ASSERT_TRUE(page.cdsUsers.Locate(QStringLiteral("USERID"), QStringLiteral("BO")));
    // The hook is replaced before the change, since the earlier one would fill in ERIK again. Both
    // aNyExecute and aChangeExecute go through it, and the change applies to the row found above.
    page.ExecUserDialog = [](TUserNewForm& form) {
        form.cbAktiv->setChecked(false);
        form.done(QDialog::Accepted);
        return form.result() == QDialog::Accepted;
    };
    // The page asks for a successor because BO has an approval waiting. aOkExecute puts a question
    // of its own, which the boxes object answers with yes while it lives.
    page.ExecReplaceDialog = [](TReplaceUserForm& form) {
        form.eNewUser->setText(QStringLiteral("CARL"));
        testenv::AnsweringBoxes yes(shared::mbYes, testenv::AnsweringBoxes::Otherwise::Close);
        return form.aOkExecute();
    };
    page.aChangeExecute();
    ASSERT_TRUE(page.Spara());
    EXPECT_EQ(company(QStringLiteral("SELECT aktiv FROM users WHERE userid = 'BO'")).toString(), QStringLiteral("N"));
    EXPECT_EQ(company(QStringLiteral("SELECT userid FROM attest WHERE invoiceid = 7")).toString().trimmed(), QStringLiteral("CARL"));
    // The user is part of the seal, so moving the row to CARL needs a new one: the seal made for
    // BO wouldn't match his name. Invoice, type and time are unchanged, and 1 means that the seal
    // fits.
    EXPECT_EQ(norvika::invoice::CheckAttestSeal(company(QStringLiteral("SELECT keycode FROM attest WHERE invoiceid = 7")).toString(), 7,
                                                1001, QStringLiteral("CARL"), when),
              1);

    // The login dialog lists the engine's logins that are not users of the company: none left
    // but a login made outside the program.
    ASSERT_EQ(install.server().execute(QStringLiteral("licenser.fdb"), QStringLiteral("CREATE USER KURT PASSWORD 'k1' FIRSTNAME 'Kurt'")),
              QString());
    TFirebirdUserForm form(*admin);
    form.dsFilter = &page.cdsUsers;
    // The dialog leaves out the logins found in the page's user list, so the inactive users must
    // be in it too. With active users only, BO would be missing from the list and his login would
    // be shown beside KURT, giving 2 rows.
    page.SetOnlyActive(false);
    form.LoadLogins();
    ASSERT_EQ(form.cdsUsers.RecordCount(), 1);
    EXPECT_EQ(form.cdsUsers.FieldByName(QStringLiteral("USER_NAME")).AsString().trimmed(), QStringLiteral("KURT"));
    // The name shown is taken from the login's FIRSTNAME, the only name KURT was given.
    EXPECT_EQ(form.cdsUsers.FieldByName(QStringLiteral("Namn")).AsString(), QStringLiteral("Kurt"));
    // The page works on the administrator's session, so it is closed before that session logs out.
    page.Close();
    admin->LogOut();
}

TEST_F(UsersPageOnServer, TheGeneralPageShowsTheServerAndPortTheSessionUses)
{
    auto data = loggedIn(kAdmin, kAdminPassword);
    ASSERT_TRUE(data);
    const auto [database, engine] = norvika::admin::DatabaseLocationTexts(*data);
    // hostText() holds host and port with a colon between them; section 1 is the part after the
    // colon. The port is read from the installation and not written here as a number.
    EXPECT_EQ(engine, QStringLiteral("Server: 127.0.0.1, port: %1").arg(install.hostText().section(u':', 1)));
    // Only the ends of the text are checked: the host before the first colon and the company file
    // after the last slash. The directory between them belongs to the installation.
    EXPECT_TRUE(database.startsWith(QStringLiteral("127.0.0.1:"))) << database.toStdString();
    EXPECT_TRUE(database.endsWith(u'/' + install.result().companyFile)) << database.toStdString();
}

} // namespace
