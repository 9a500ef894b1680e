// The registry user dialog of the companies page on the seeded test company's registry: a new
// user gets a login with the password typed twice alike, an existing user is changed without
// touching the login, and the two password entries must match exactly.

#include "UserNewFtgF.h"

#include "Msgdlg.h"
#include "ScreenShots.h"
#include "TestCompany.h"
#include "vbnLicenserM.h"
#include "AnsweringBoxes.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using norvika::admin::TUserNewFtg;

namespace {

// OkEnabled is static, so the rule is tried here without a dialog or a database. The entries must
// be equal to the letter, and they may be empty only when the user has been edited. Two blanks
// equal two blanks but still count as no password.
TEST(RegistryUserDialog, OkNeedsExactlyEqualPasswordsAndOneForANewOrUnchangedUser)
{
    const struct {
        bool edited;
        const char* password;
        const char* confirm;
        bool ok;
    } cases[] = {
        {false, "Hemlig1", "Hemlig1", true},
        {false, "Hemlig1", "hemlig1", false},   // letter case counts
        {false, "Hemlig1", "Hemlig", false},
        {false, "", "", false},                 // a new or unchanged user needs a password
        {false, "  ", "  ", false},
        {true, "", "", true},                   // a changed user keeps his password
        {true, "Hemlig1", "HEMLIG1", false},
        {true, "Hemlig1", "Hemlig1", true},
    };
    // Every case fails on the same source line, so the inputs are written out to tell which one it
    // was.
    for (const auto& c : cases)
        EXPECT_EQ(TUserNewFtg::OkEnabled(c.edited, QString::fromUtf8(c.password), QString::fromUtf8(c.confirm)), c.ok)
            << c.edited << " " << c.password << "/" << c.confirm;
}

class RegistryUser : public companytest::CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        // The row is deleted before the registry users are opened below, so the dataset doesn't
        // load a FRIDA left by an earlier run.
        datatest::execSql(s_install->system(), QStringLiteral("DELETE FROM users WHERE userid = 'FRIDA'"));
        data->UserInformation.SysDba = servertest::kSysDbaPassword;
        licenser = std::make_unique<norvika::data::TvbnLicenser>(*data);
        licenser->cdsLicensUsers.Open();
    }
    void TearDown() override
    {
        // The licenser was built on *data, so it is released before the base class takes down what
        // it set up.
        licenser.reset();
        CompanyTest::TearDown();
    }
    // An empty string means that the login was accepted; a refusal gives a text.
    QString checkUser(const QString& id, const QString& password)
    {
        return data->sqlcDataSnap.methods().CheckUser(id, password);
    }
    // Saves the posted changes and commits them. ApplyUpdates(0) tolerates no errors and returns
    // how many there were. A failed ASSERT leaves only this helper, before the Commit, and the
    // calling test goes on.
    void apply()
    {
        // The companies page saves the registry with the SYSDBA password.
        data->UserInformation.SysDba = servertest::kSysDbaPassword;
        ASSERT_TRUE(data->CheckSysDba());
        ASSERT_EQ(licenser->cdsLicensUsers.ApplyUpdates(0), 0);
        licenser->Commit();
    }

    std::unique_ptr<norvika::data::TvbnLicenser> licenser;
};

TEST_F(RegistryUser, ANewUserGetsALoginWithThePasswordTypedTwiceAlike)
{
    db::ClientDataSet& users = licenser->cdsLicensUsers;
    // The caller appends the row before the dialog is made. The dialog takes the dataset as it
    // stands: on a row being inserted the user id can be typed, on an existing row it is locked.
    users.Append();
    {
        TUserNewFtg form(*data, users);
        EXPECT_TRUE(form.eUserId->isEnabled());
        EXPECT_TRUE(form.cbAktiv->isChecked()) << "a new user is active";
        form.eUserId->setText(QStringLiteral("FRIDA"));
        form.eNamn->setText(QStringLiteral("Frida Öberg"));
        form.eEpost->setText(QStringLiteral("frida@example.se"));
        EXPECT_FALSE(form.bOk->isEnabled()) << "a new user needs a password";
        form.ePassword->setText(QStringLiteral("Frida-1"));
        form.eConfirm->setText(QStringLiteral("frida-1"));
        EXPECT_FALSE(form.bOk->isEnabled()) << "entries that differ in letter case are not equal";
        {
            // Accepting is called directly although OK is disabled, to show that done() checks the
            // passwords itself. The boxes object answers message boxes while it lives and keeps
            // their texts; comparing the whole list also shows that just one came up.
            testenv::AnsweringBoxes boxes(QList<shared::TMsgDlgBtn>{}, testenv::AnsweringBoxes::Otherwise::Close);
            form.done(QDialog::Accepted);
            EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Lösenorden stämmer inte överens.")});
        }
        // The refusal leaves the row in insert state, so the entries can be corrected and accepted
        // in the same dialog, as happens next.
        EXPECT_EQ(users.State(), db::DataSetState::Insert) << "nothing posted";
        form.eConfirm->setText(QStringLiteral("Frida-1"));
        EXPECT_TRUE(form.bOk->isEnabled());
        shots::shoot(form, QStringLiteral("foretag-anvandare"), [&form](QSize) { return form.sizeHint(); });
        form.done(QDialog::Accepted);
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
    // Accepting posts the row to the dataset only. The database and the login are reached first by
    // apply() below.
    EXPECT_EQ(users.State(), db::DataSetState::Browse);
    EXPECT_EQ(users.FieldByName(QStringLiteral("USERID")).AsString().trimmed(), QStringLiteral("FRIDA"));
    // The check box is stored as a letter: J when checked, N when not, as the next test shows.
    EXPECT_EQ(users.FieldByName(QStringLiteral("AKTIV")).AsString(), QStringLiteral("J"));
    apply();   // the companies page's save
    // The pair shows that the login has the password as typed: the right one gives an empty
    // answer, and the same word with a small first letter gives a text.
    EXPECT_EQ(checkUser(QStringLiteral("FRIDA"), QStringLiteral("Frida-1")), QString());
    EXPECT_FALSE(checkUser(QStringLiteral("FRIDA"), QStringLiteral("frida-1")).isEmpty());

    // A second new user with that id is refused, whatever the letter case.
    users.Append();
    TUserNewFtg again(*data, users);
    again.eUserId->setText(QStringLiteral("frida"));
    again.eNamn->setText(QStringLiteral("Annan Frida"));
    again.ePassword->setText(QStringLiteral("ab12"));
    again.eConfirm->setText(QStringLiteral("ab12"));
    testenv::AnsweringBoxes boxes(QList<shared::TMsgDlgBtn>{}, testenv::AnsweringBoxes::Otherwise::Close);
    // The id was typed in small letters, but the message names FRIDA: the id is compared in
    // capitals. The passwords are alike, so the id alone causes the refusal.
    again.done(QDialog::Accepted);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Användare med id FRIDA finns redan!")});
    // Rejecting must cancel the appended row. The first user's change was already applied, so any
    // count above zero would come from this one.
    again.done(QDialog::Rejected);
    EXPECT_EQ(users.ChangeCount(), 0) << "the cancelled row is gone";
}

TEST_F(RegistryUser, ChangingAUserWithoutAPasswordLeavesTheLoginAndTheApplyToTheCaller)
{
    db::ClientDataSet& users = licenser->cdsLicensUsers;
    // The dialog edits the row the dataset stands on, so BO must be found before it is made.
    ASSERT_TRUE(users.Locate(QStringLiteral("USERID"), QStringLiteral("BO")));
    TUserNewFtg form(*data, users);
    EXPECT_FALSE(form.eUserId->isEnabled());
    EXPECT_FALSE(form.bOk->isEnabled()) << "an unchanged user needs a password";
    // Changing a field makes the user edited, and from then on two empty password entries are
    // accepted. This is the case with true and two empty strings in the table above.
    form.eEpost->setText(QStringLiteral("bo@example.se"));
    form.cbAktiv->setChecked(false);
    EXPECT_TRUE(form.bOk->isEnabled());
    form.done(QDialog::Accepted);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // Two fields were changed, but changes are counted by row, so the count is 1.
    EXPECT_EQ(users.ChangeCount(), 1) << "posted, not applied";
    apply();
    // Joining the columns checks both in one query: the address followed by N. A NULL in either
    // would make the whole value NULL and fail the comparison.
    EXPECT_EQ(datatest::queryValue(s_install->system(), QStringLiteral("SELECT epost || aktiv FROM users WHERE userid = 'BO' AND typ = 0"))
                  .toString(),
              QStringLiteral("bo@example.seN"));
    datatest::execSql(s_install->system(), QStringLiteral("UPDATE users SET aktiv = 'J', epost = NULL WHERE userid = 'BO' AND typ = 0"));
    // The login is untouched; BO is inactive in the registry meanwhile, so the check is made
    // after he was put back.
    EXPECT_EQ(checkUser(QStringLiteral("BO"), companytest::password(QStringLiteral("BO"))), QString());
}

} // namespace
