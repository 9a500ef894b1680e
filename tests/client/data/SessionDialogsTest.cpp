/*
 * Drives the company chooser, the SYSDBA prompt and the password form as a user would, and checks
 * what their widgets and the session hold afterwards. The chooser and the prompt work on
 * LiveSession's connected data module, so connectAs has to run before the form is shown or the
 * prompt is called for. A modal prompt blocks its caller, which is why withModal polls for it and
 * runs the test's answer inside the dialog's own event loop. The password form needs no session
 * and is tested alone.
 */
#include "CtrSelectCompanyF.h"
#include "PasswordF.h"
#include "SYSDBALoginF.h"
#include "SessionDialogFixture.h"

#include "Msgdlg.h"
#include "AnsweringBoxes.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace norvika::data;

namespace {

using dialogtest::kAdmin;
using dialogtest::kAdminPassword;
using dialogtest::kSysDbaPassword;

// ---- company chooser ----------------------------------------------------------------------

using CompanyChooser = dialogtest::LiveSession;

TEST_F(CompanyChooser, ListsTheUsersCompaniesByNameAndStartsOnTheSessionsCompany)
{
    // The administrator now has two companies. The one added next gets no rights row for him, so a
    // list of 3 would mean that rights were ignored.
    const QString other = secondCompanyForAdmin();
    install.addCompany(QStringLiteral("Bolag utan rätt"), 0);
    install.addUser(QStringLiteral("BO"), QStringLiteral("bo-lösen"), true, {other});
    connectAs(kAdmin, kAdminPassword);
    // connectAs makes no company choice, so the test names the session's company itself. The form
    // uses the name to find its starting row.
    data->UserInformation.CompanyName = QStringLiteral("Demo AB");

    TCtrlSelectCompanyForm form(*data);
    form.show();
    ASSERT_EQ(form.cdsCompanies.RecordCount(), 2) << "only companies with an active rights row";
    EXPECT_EQ(form.cdsCompaniesNAME->AsString(), QStringLiteral("Demo AB"));
    EXPECT_TRUE(form.bOk->isEnabled());
    // The form opened on Demo AB, the second row by name, so the test moves to the first row to
    // see the sorting.
    form.cdsCompanies.First();
    EXPECT_EQ(form.cdsCompaniesNAME->AsString(), QStringLiteral("Annat AB")) << "sorted by name";
    EXPECT_EQ(form.ChosenGuid(), other);
    EXPECT_EQ(form.cxGrid->model()->columnCount(), 1) << "only the name is shown";
    EXPECT_EQ(form.cxGrid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Namn"));

    // The text matches inside the name and across the space: "MO a" is found in "Demo AB" when
    // case is ignored.
    EXPECT_TRUE(form.Search(QStringLiteral("MO a")));
    EXPECT_EQ(form.cdsCompaniesNAME->AsString(), QStringLiteral("Demo AB")) << "anywhere in the name, any case";
    EXPECT_FALSE(form.Search(QStringLiteral("xyz")));

    // Another user sees only his own company, and the session's company missing from the list
    // starts the list on its first row.
    connectAs(QStringLiteral("BO"), QStringLiteral("bo-lösen"));
    data->UserInformation.CompanyName = QStringLiteral("Demo AB");
    // The form is already visible, so its show handler is called directly to reload the list for
    // the new user.
    form.FormShow();
    ASSERT_EQ(form.cdsCompanies.RecordCount(), 1);
    EXPECT_EQ(form.cdsCompaniesNAME->AsString(), QStringLiteral("Annat AB"));
}

TEST_F(CompanyChooser, UserWithoutCompaniesCannotPressOk)
{
    connectAs(kAdmin, kAdminPassword);
    // The rights are switched off after the connection is open and before the form is made, so the
    // login succeeds and the list comes up empty.
    datatest::execSql(install.system(), QStringLiteral("UPDATE usersettings SET aktiv = 'N' WHERE userid = ?"), {kAdmin});
    TCtrlSelectCompanyForm form(*data);
    form.show();
    EXPECT_EQ(form.cdsCompanies.RecordCount(), 0);
    EXPECT_FALSE(form.bOk->isEnabled());
    EXPECT_TRUE(form.ChosenGuid().isEmpty());
}

// ---- SYSDBA prompt ------------------------------------------------------------------------

using SysDbaPrompt = dialogtest::LiveSession;

TEST_F(SysDbaPrompt, AsksUntilTheServerAcceptsAndThenNotAgain)
{
    connectAs(kAdmin, kAdminPassword);
    // Hooks the prompt into the data module, so that CheckSysDba opens the real form.
    TSYSDBALoginForm::Install(*data, nullptr);

    // Starts as true, so that the false expected after a cancel must come from the call.
    bool result = true;
    EXPECT_TRUE(dialogtest::withModal<TSYSDBALoginForm>([&] { result = data->CheckSysDba(); },
        [](TSYSDBALoginForm& dlg) { dlg.bAvbryt->click(); }));
    EXPECT_FALSE(result) << "cancel";
    EXPECT_TRUE(data->UserInformation.SysDba.isEmpty());

    EXPECT_TRUE(dialogtest::withModal<TSYSDBALoginForm>([&] { result = data->CheckSysDba(); },
        [](TSYSDBALoginForm& dlg) {
            EXPECT_EQ(dlg.eUser->text(), QStringLiteral("SYSDBA"));
            EXPECT_FALSE(dlg.eUser->isEnabled());
            // The user name is fixed, so the focus has to start in the password field.
            EXPECT_EQ(dlg.focusWidget(), dlg.ePassword);
            dlg.ePassword->setText(QStringLiteral("fel"));
            // The handler is called directly rather than by a click, so that its exception reaches
            // this catch and doesn't pass through Qt's event handling.
            try {
                dlg.bOkClick();
                ADD_FAILURE() << "a wrong password was accepted";
            } catch (const shared::EmyException& e) {
                EXPECT_FALSE(e.message().isEmpty());
            }
            EXPECT_TRUE(dlg.isVisible()) << "the prompt stays open";
            dlg.ePassword->setText(kSysDbaPassword);
            // The same open dialog is accepted this time, which lets the blocked CheckSysDba
            // return.
            dlg.bOkClick();
        }));
    EXPECT_TRUE(result);
    EXPECT_EQ(data->UserInformation.SysDba, kSysDbaPassword);

    // withModal returns false when the call ends without a dialog. The cancel answer is there so
    // that an unexpected prompt closes instead of blocking the test.
    EXPECT_FALSE(dialogtest::withModal<TSYSDBALoginForm>([&] { result = data->CheckSysDba(); },
        [](TSYSDBALoginForm& dlg) { dlg.bAvbryt->click(); }));
    EXPECT_TRUE(result) << "a known password is not asked for again";
}

// ---- password change ----------------------------------------------------------------------

TEST(PasswordForm, OkOnlyWhenTheOldMatchesAndTheNewOnesAgree)
{
    struct Case {
        const char* typedOld;
        const char* newPassword;
        const char* confirm;
        bool askOld;
        bool ok;
    };
    const Case cases[] = {
        {"gammalt", "Nytt#1", "Nytt#1", true, true},
        {"Gammalt", "Nytt#1", "Nytt#1", true, false},   // the old one with another case
        {"gammalt", "Nytt#1", "nytt#1", true, false},   // the confirmation differs in case
        {"gammalt", "", "", true, false},               // no new password
        {"", "Nytt#1", "Nytt#1", false, true},          // old password not asked for
    };
    // One form serves the five cases, so each case sets the visibility and the three texts again,
    // and the button must follow in both directions.
    TPasswordForm form;
    form.SetOldPassword(QStringLiteral("gammalt"));
    for (const Case& c : cases) {
        // With the old password hidden its field is left out of the check: the last case has an
        // empty old text and still enables OK.
        form.SetOldPasswordVisible(c.askOld);
        form.eOld->setText(QString::fromUtf8(c.typedOld));
        form.eNew->setText(QString::fromUtf8(c.newPassword));
        form.eConfirm->setText(QString::fromUtf8(c.confirm));
        EXPECT_EQ(form.bOk->isEnabled(), c.ok) << c.typedOld << " " << c.newPassword << " " << c.confirm;
    }
}

TEST(PasswordForm, RefusesKeysOutsideThePasswordCharacters)
{
    // Takes the place of the user at the message boxes, which would otherwise block the key
    // clicks, and keeps their texts in order.
    testenv::AnsweringBoxes answerer(shared::mbCancel);
    QStringList& messages = answerer.texts;
    TPasswordForm form;
    form.show();
    // Sent one at a time, so that each refused key gives its own message with that character in
    // it.
    for (const QString& refused : {QStringLiteral(" "), QStringLiteral("_"), QStringLiteral("å")})
        QTest::keyClicks(form.eNew, refused);
    EXPECT_TRUE(form.eNew->text().isEmpty());
    EXPECT_EQ(messages, (QStringList{QStringLiteral("Ogiltigt tecken i lösenordet ( )!"),
                                     QStringLiteral("Ogiltigt tecken i lösenordet (_)!"),
                                     QStringLiteral("Ogiltigt tecken i lösenordet (å)!")}));

    // Three accepted keys give "Za#", Backspace leaves "Za", and Left moves the cursor without
    // changing the text. The message count stays at 3.
    QTest::keyClicks(form.eNew, QStringLiteral("Za#"));
    QTest::keyClick(form.eNew, Qt::Key_Backspace);
    QTest::keyClick(form.eNew, Qt::Key_Left);
    EXPECT_EQ(form.eNew->text(), QStringLiteral("Za"));
    EXPECT_EQ(messages.size(), 3) << "editing keys are no characters";

    form.eNew->setFocus();
    QTest::keyClick(form.eNew, Qt::Key_Return);
    EXPECT_EQ(form.focusWidget(), form.eConfirm) << "Enter moves on";
}

} // namespace
