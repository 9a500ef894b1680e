// The users page on the seeded test company with its registry: a new user with a login, the
// user dialog's checks, deactivating an approver with the hand-over of his approvals, saving and
// cancelling as one unit of work, and deleting.

#include "PropUsersFrame.h"
#include "ReplaceUserF.h"
#include "UserNewF.h"
#include "UserNewFtgF.h"

#include "AnsweringBoxes.h"
#include "AttestSeal.h"
#include "Msgdlg.h"
#include "ScreenShots.h"
#include "TestCompany.h"
#include "vbFunc.h"
#include "vbnLicenserM.h"

#include "db/DbError.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using norvika::admin::TFramePropUsers;
using norvika::admin::TReplaceUserForm;
using norvika::admin::TUserNewForm;

namespace {

// Calls the static rule without a window. While the password group is shown, id and password must
// each have more than one character, the password must not be blank, and both entries must match
// letter for letter. Two blanks are long enough and equal, yet refused.
TEST(UserDialogPassword, OkOnlyForTwoExactlyEqualPasswords)
{
    const struct {
        bool shown;
        const char* id;
        const char* password;
        const char* confirm;
        bool ok;
    } cases[] = {
        {false, "", "", "x", true},          // no password group: always
        {true, "ERIK", "Hemlig1", "Hemlig1", true},
        {true, "ERIK", "Hemlig1", "hemlig1", false},  // letter case counts
        {true, "ERIK", "Hemlig1", "Hemlig", false},
        {true, "E", "Hemlig1", "Hemlig1", false},     // one-character id
        {true, "ERIK", "H", "H", false},              // one-character password
        {true, "ERIK", "  ", "  ", false},            // blank
        {true, "ERIK", "", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TUserNewForm::OkEnabled(c.shown, QString::fromUtf8(c.id), QString::fromUtf8(c.password), QString::fromUtf8(c.confirm)),
                  c.ok)
            << c.id << " " << c.password << "/" << c.confirm;
}

using Boxes = testenv::AnsweringBoxes;

// Fixture for the users page, which works on two databases: the company's, reached with exec and
// value, and the system registry, reached with system and registry. Changes to a user have to show
// up in both.
class UsersPage : public companytest::CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        // What earlier tests of the suite changed.
        exec(QStringLiteral("DELETE FROM users WHERE userid = 'ERIK'"));
        exec(QStringLiteral("UPDATE users SET aktiv = 'J' WHERE userid IN ('ANNA', 'BO', 'CARL')"));
        // The rights rows of ERIK go before his user row, so none is left pointing at a user who
        // is gone.
        system(QStringLiteral("DELETE FROM usersettings WHERE userid = 'ERIK'"));
        system(QStringLiteral("DELETE FROM users WHERE userid = 'ERIK'"));
        system(QStringLiteral("UPDATE usersettings SET aktiv = 'J' WHERE userid IN ('BO', 'CARL')"));
        // A deactivation saved by an earlier test handed BO's approvals over.
        exec(QStringLiteral("UPDATE leverantorer SET attest1 = 'ANNA;', attest2 = 'BO;' WHERE levnr = 'L100'"));
        data->UserInformation.SysDba = servertest::kSysDbaPassword;
        root = std::make_unique<QTemporaryDir>();
        licenser = std::make_unique<norvika::data::TvbnLicenser>(*data);
        licenser->MainForm.RootPath = root->path();
        page = std::make_unique<TFramePropUsers>(nullptr, data);
        // The page gets a plain pointer while the fixture keeps ownership, so the licenser has to
        // outlive the page.
        page->Licenser = licenser.get();
        // Set before the first load, so the list holds every change of edit state from the start
        // of the test.
        page->EditEvent = [this](QObject*, bool inEdit) { edits << inEdit; };
        page->Initiera();
        page->Ladda();
    }
    void TearDown() override
    {
        // The order matters: the page uses the licenser, and both use the base fixture's session.
        page.reset();
        licenser.reset();
        CompanyTest::TearDown();
    }

    static void system(const QString& sql, const QVariantList& values = {})
    {
        datatest::execSql(s_install->system(), sql, values);
    }
    static QVariant registry(const QString& sql, const QVariantList& values = {})
    {
        return datatest::queryValue(s_install->system(), sql, values);
    }
    // Gives the ids in the order and selection the page shows now, with padding blanks removed.
    // The walk leaves the data set at its end, so a test that goes on to change or delete calls
    // locate() first.
    QStringList listed()
    {
        QStringList ids;
        for (page->cdsUsers.First(); !page->cdsUsers.Eof(); page->cdsUsers.Next())
            ids << page->cdsUsers.FieldByName(QStringLiteral("USERID")).AsString().trimmed();
        return ids;
    }
    // Moves the page to the row that the change and delete actions will work on.
    void locate(const QString& id) { ASSERT_TRUE(page->cdsUsers.Locate(QStringLiteral("USERID"), id)); }
    // Gives the user an approval that waits on an invoice. The invoice row is inserted or updated
    // first, so a number may be used again.
    void addPendingApproval(const QString& user, int invoice)
    {
        // A fixed time without fractions of a second, because the seal covers the time and a test
        // must be able to repeat it exactly.
        const QDateTime when(QDate(2026, 5, 6), QTime(7, 8, 9));
        // Approval rows belong to an invoice.
        exec(QStringLiteral("UPDATE OR INSERT INTO levfakturor (systemnr, id, status) VALUES (?, 'L100', 'psReceived') MATCHING (systemnr)"),
             {invoice});
        // The seal is made from the same invoice, type, user and time as the row. If one of them
        // differed, the row and its seal would not belong together.
        exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt, keycode) VALUES (?, ?, 1001, ?, ?)"),
             {user, invoice, when, norvika::invoice::AttestSeal(invoice, 1001, user, when)});
    }
    // Deactivates BO through the user dialog and hands his approvals to CARL.
    void deactivateBo()
    {
        locate(QStringLiteral("BO"));
        // Takes the place of running the dialog modally. The page still builds the real form and
        // passes it in; done(Accepted) runs the form's own checks, and the result tells the page
        // whether to keep the change.
        page->ExecUserDialog = [](TUserNewForm& form) {
            EXPECT_FALSE(form.PasswordVisible());
            form.cbAktiv->setChecked(false);
            form.done(QDialog::Accepted);
            return form.result() == QDialog::Accepted;
        };
        int replaceDialogs = 0;
        // Called by the page after the user dialog, because BO is being made inactive. The
        // hand-over happens in aOkExecute, whose result goes back to the page.
        page->ExecReplaceDialog = [&replaceDialogs](TReplaceUserForm& form) {
            ++replaceDialogs;
            EXPECT_EQ(form.OldUserId(), QStringLiteral("BO"));
            form.eNewUser->setText(QStringLiteral("CARL"));
            Boxes yes;
            return form.aOkExecute();
        };
        page->aChangeExecute();
        // The replacement must be asked for exactly once; 0 would mean that BO was made inactive
        // without a successor for his approvals.
        EXPECT_EQ(replaceDialogs, 1);
    }

    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<norvika::data::TvbnLicenser> licenser;
    std::unique_ptr<TFramePropUsers> page;
    QList<bool> edits;
};

TEST_F(UsersPage, F1InBothUserDialogsOpensTheMainWindowsHelp)
{
    int helps = 0;
    licenser->MainForm.Help = [&helps] { ++helps; };
    // Remembers the program-wide licenser pointer when created and puts it back when the test
    // ends, also after a failed ASSERT. The fixture's licenser dies in TearDown, so the global
    // pointer must not be left on it.
    struct Program {
        norvika::data::TvbnLicenser* was = norvika::data::vbnLicenser;
        ~Program() { norvika::data::vbnLicenser = was; }
    } program;
    norvika::data::vbnLicenser = nullptr;
    norvika::data::ShowMainHelp();
    EXPECT_EQ(helps, 0) << "no program registry, no help";
    norvika::data::vbnLicenser = licenser.get();

    locate(QStringLiteral("BO"));
    {
        // The dialog works on the current row of the data set, so BO is located before it is
        // built.
        TUserNewForm form(*data, page->cdsUsers);
        // The key goes to an edit field and not to the window, as it would when the user is
        // typing. The dialog has to react to F1 wherever the focus is.
        QTest::keyClick(form.eNamn, Qt::Key_F1);
        EXPECT_EQ(helps, 1);
        QTest::keyClick(form.eNamn, Qt::Key_F1, Qt::ControlModifier);
        EXPECT_EQ(helps, 1) << "F1 alone only";
        form.done(QDialog::Rejected);
    }
    // The second dialog works on the registry's user list, a different data set from the page's
    // own, and it must be open and on a row first.
    db::ClientDataSet& registryUsers = licenser->cdsLicensUsers;
    registryUsers.Open();
    ASSERT_TRUE(registryUsers.Locate(QStringLiteral("USERID"), QStringLiteral("BO")));
    {
        norvika::admin::TUserNewFtg form(*data, registryUsers);
        QTest::keyClick(form.eNamn, Qt::Key_F1);
        EXPECT_EQ(helps, 2);
        form.done(QDialog::Rejected);
    }
    // Opening and cancelling the dialogs must leave no pending change in either data set.
    EXPECT_EQ(page->cdsUsers.ChangeCount(), 0);
    EXPECT_EQ(registryUsers.ChangeCount(), 0);
}

TEST_F(UsersPage, ANewUserWithAPasswordIsSavedAndLogsIn)
{
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("ANNA"), QStringLiteral("BO"), QStringLiteral("CARL")})) << "active users only";
    // Three users are listed while the filter is on and four without it: the company also has an
    // inactive one.
    page->SetOnlyActive(false);
    EXPECT_EQ(listed().size(), 4);
    shots::shoot(*page, QStringLiteral("installningar-anvandare"), [](QSize) { return QSize(900, 420); });

    page->ExecUserDialog = [](TUserNewForm& form) {
        EXPECT_TRUE(form.PasswordVisible());
        EXPECT_TRUE(form.cbAktiv->isChecked()) << "a new user may do everything until told otherwise";
        // Typed in small letters on purpose: the queries below look for ERIK, so the dialog must
        // turn the id into capitals.
        form.eUserId->setText(QStringLiteral("erik"));
        form.eNamn->setText(QStringLiteral("Erik Ek"));
        // The window clears its passwords when shown: the picture comes first.
        shots::shoot(form, QStringLiteral("anvandare-ny"), [&form](QSize) { return form.sizeHint(); });
        form.eAttestBelopp->setText(QStringLiteral("-5"));
        form.ePassword->setText(QStringLiteral("ERIK-lösen"));
        form.eConfirm->setText(QStringLiteral("ERIK-lösen"));
        {
            Boxes boxes;
            // The first OK is refused because of the negative limit. The form stays usable with
            // its other entries, so only the amount is corrected before the second OK.
            form.done(QDialog::Accepted);
            EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Attesträtten \"-5\" är inget belopp.")});
        }
        // Read in the Swedish way, with a blank between thousands and a comma before the decimals;
        // the table then holds 12500.5.
        form.eAttestBelopp->setText(QStringLiteral("12 500,50"));
        form.done(QDialog::Accepted);
        return form.result() == QDialog::Accepted;
    };
    page->aNyExecute();
    EXPECT_TRUE(page->InEdit());
    // Exactly one report of entering edit. The new row exists only in the page's data set until
    // Spara.
    EXPECT_EQ(edits, QList<bool>{true});
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM users WHERE userid = 'ERIK'")), 0) << "not before the save";

    ASSERT_TRUE(page->Spara());
    EXPECT_FALSE(page->InEdit());
    EXPECT_EQ(value(QStringLiteral("SELECT namn FROM users WHERE userid = 'ERIK'")).toString(), QStringLiteral("Erik Ek"));
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT attestbelopp FROM users WHERE userid = 'ERIK'")).toDouble(), 12500.5);
    EXPECT_EQ(value(QStringLiteral("SELECT epostattest FROM users WHERE userid = 'ERIK'")).toString(), QStringLiteral("N"))
        << "no mail approval without an address";
    // One save writes to both databases: the user in the company's table and his rights row, tied
    // to the company by its guid, in the registry.
    EXPECT_EQ(registry(QStringLiteral("SELECT aktiv FROM usersettings WHERE userid = 'ERIK' AND guid = ?"),
                       {data->UserInformation.CompanyGuid})
                  .toString(),
              QStringLiteral("J"));

    auto erik = login(QStringLiteral("ERIK"));
    EXPECT_EQ(erik->data->UserInformation.FullName, QStringLiteral("Erik Ek"));

    // A second new user with the same id is refused, whatever the letter case.
    page->ExecUserDialog = [](TUserNewForm& form) {
        form.eUserId->setText(QStringLiteral("Erik"));
        form.eNamn->setText(QStringLiteral("Annan Erik"));
        form.ePassword->setText(QStringLiteral("ab12"));
        form.eConfirm->setText(QStringLiteral("ab12"));
        Boxes boxes;
        form.done(QDialog::Accepted);
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Användare med id ERIK finns redan!")});
        // The refusal leaves the dialog open, so it is closed with Rejected, and false tells the
        // page to drop the row it had added.
        form.done(QDialog::Rejected);
        return false;
    };
    page->aNyExecute();
    EXPECT_EQ(page->cdsUsers.ChangeCount(), 0) << "the cancelled row is gone";
}

// A new user starts with every right ticked and no approval by mail, as the users page gives a
// new row (the table's own defaults are narrower, but rows written here carry every column);
// approval limits show in whole kronor, grouped as the program's other amounts.
TEST_F(UsersPage, ANewUserStartsWithEveryRightAndLimitsShowInWholeKronor)
{
    // The default locale is shared by the whole program. The destructor sets it back to C, so the
    // tests that follow do not get Swedish number formats.
    struct SwedishFormats {
        SwedishFormats() { QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden)); }
        ~SwedishFormats() { QLocale::setDefault(QLocale::c()); }
    } swedish;
    // Loaded again because SetUp filled the page before the locale was changed.
    page->Ladda();
    QAbstractItemModel* shown = page->cxGrid->model();
    int bo = -1;
    int limit = -1;
    // The limit column is found by its heading and BO by the first column, so the order of columns
    // and rows may change. Both indexes start at -1, which the two ASSERTs below catch before the
    // model is asked.
    for (int c = 0; c < shown->columnCount(); ++c)
        if (shown->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Attesträtt (SEK)"))
            limit = c;
    for (int r = 0; r < shown->rowCount(); ++r)
        if (shown->index(r, 0).data().toString().trimmed() == QStringLiteral("BO"))
            bo = r;
    ASSERT_GE(limit, 0);
    ASSERT_GE(bo, 0);
    // The grouping sign is a no-break space, as in the Swedish locale, so an ordinary blank would
    // not match. 50000 shows without decimals.
    EXPECT_EQ(shown->index(bo, limit).data().toString(), QStringLiteral("50\u00A0000"));

    page->ExecUserDialog = [](TUserNewForm& form) {
        for (QCheckBox* right : {form.cbScanning, form.cbKontering, form.cbOverforing, form.cbAdministrator, form.cbAllaFakturor,
                                 form.cbAktiv, form.cbFakturaarkiv})
            EXPECT_TRUE(right->isChecked()) << right->text().toStdString();
        EXPECT_FALSE(form.cbEpostAttest->isChecked()) << "approval by mail needs an address first";
        form.done(QDialog::Rejected);
        return false;
    };
    page->aNyExecute();
    EXPECT_EQ(page->cdsUsers.ChangeCount(), 0);
}

TEST_F(UsersPage, DeactivatingAnApproverHandsHisApprovalsOverWithTheSave)
{
    // The approval must exist before BO is deactivated, as it is what has to be handed over. The
    // tests use invoices 7, 8 and 9, one each, so a row left by another test cannot answer their
    // queries.
    addPendingApproval(QStringLiteral("BO"), 7);
    deactivateBo();
    EXPECT_TRUE(page->InEdit());
    // The change takes effect on the page at once: BO falls out of the active users before
    // anything is saved.
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("ANNA"), QStringLiteral("CARL")}));
    EXPECT_EQ(value(QStringLiteral("SELECT userid FROM attest WHERE invoiceid = 7")).toString(), QStringLiteral("BO"))
        << "nothing committed before the save";

    ASSERT_TRUE(page->Spara());
    EXPECT_EQ(value(QStringLiteral("SELECT aktiv FROM users WHERE userid = 'BO'")).toString(), QStringLiteral("N"));
    EXPECT_EQ(registry(QStringLiteral("SELECT aktiv FROM usersettings WHERE userid = 'BO' AND guid = ?"), {data->UserInformation.CompanyGuid})
                  .toString(),
              QStringLiteral("N"));
    EXPECT_EQ(value(QStringLiteral("SELECT userid FROM attest WHERE invoiceid = 7")).toString(), QStringLiteral("CARL"));
    const QString seal = value(QStringLiteral("SELECT keycode FROM attest WHERE invoiceid = 7")).toString();
    // The seal covers the user id, so the hand-over has to make a new one for CARL. It is checked
    // with the approval's first time, which shows that the time was kept; 1 is the result for a
    // seal that fits.
    EXPECT_EQ(norvika::invoice::CheckAttestSeal(seal, 7, 1001, QStringLiteral("CARL"), QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9))), 1);
}

TEST_F(UsersPage, CancellingRollsTheEditsAndTheHandOverBack)
{
    addPendingApproval(QStringLiteral("BO"), 8);
    deactivateBo();
    // Avbryt has to undo two things: the edited row in the page's data set, and the hand-over
    // already made in the session's open transaction.
    page->Avbryt();
    EXPECT_FALSE(page->InEdit());
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("ANNA"), QStringLiteral("BO"), QStringLiteral("CARL")}));
    data->Commit();   // whatever the session commits next, the hand-over is gone
    EXPECT_EQ(value(QStringLiteral("SELECT userid FROM attest WHERE invoiceid = 8")).toString(), QStringLiteral("BO"));
    // It is enough that BO stands in one of the two approver fields. SetUp put him in attest2, and
    // a hand-over that survived would have replaced him with CARL.
    EXPECT_EQ(value(QStringLiteral("SELECT attest1 FROM leverantorer WHERE levnr = 'L100'")).toString().contains(QStringLiteral("BO"))
                  || value(QStringLiteral("SELECT attest2 FROM leverantorer WHERE levnr = 'L100'")).toString().contains(QStringLiteral("BO")),
              true);
}

TEST_F(UsersPage, DeletingRemovesAUserWithoutHistoryAndDeactivatesOneWithHistory)
{
    addPendingApproval(QStringLiteral("CARL"), 9);
    {
        // Answering No must end the action there: the question is the only box, and CARL is still
        // on the page for the second attempt.
        Boxes no(shared::mbNo);
        locate(QStringLiteral("CARL"));
        page->aRaderaExecute();
        EXPECT_EQ(no.texts, QStringList{QStringLiteral("Radera Carl Cederlund?")});
    }
    {
        Boxes yes;
        locate(QStringLiteral("CARL"));
        page->aRaderaExecute();
        // Only the last box is compared, as the question comes before it. The pending approval
        // keeps CARL from being removed, so he is made inactive instead, in the company and in the
        // registry.
        EXPECT_EQ(yes.texts.last(), QStringLiteral("Användaren kunde inte raderats utan har satts till ej aktiv!"));
    }
    // Read straight after the action, with no Spara in between: unlike a change in the dialog, a
    // deletion is stored at once.
    EXPECT_EQ(value(QStringLiteral("SELECT aktiv FROM users WHERE userid = 'CARL'")).toString(), QStringLiteral("N"));
    EXPECT_EQ(registry(QStringLiteral("SELECT aktiv FROM usersettings WHERE userid = 'CARL' AND guid = ?"), {data->UserInformation.CompanyGuid})
                  .toString(),
              QStringLiteral("N"));

    // A user without history goes, with his rights row of this company.
    exec(QStringLiteral("INSERT INTO users (userid, namn, aktiv) VALUES ('ERIK', 'Erik Ek', 'J')"));
    // ERIK is written by hand to the company's users, the registry's users and his rights row, so
    // that there is something to delete in each place but no approval. MATCHING makes the
    // statement update a row that is already there.
    system(QStringLiteral("UPDATE OR INSERT INTO users (userid, namn, typ) VALUES ('ERIK', 'Erik Ek', 0) MATCHING (typ, userid)"));
    system(QStringLiteral("INSERT INTO usersettings (userid, guid, aktiv) VALUES ('ERIK', ?, 'J')"), {data->UserInformation.CompanyGuid});
    // The rows were written behind the page's back, so it has to load again before ERIK can be
    // located.
    page->Ladda();
    {
        Boxes yes;
        locate(QStringLiteral("ERIK"));
        page->aRaderaExecute();
        EXPECT_EQ(yes.texts.last(), QStringLiteral("Användaren har raderats!"));
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM users WHERE userid = 'ERIK'")), 0);
    EXPECT_EQ(registry(QStringLiteral("SELECT COUNT(*) FROM usersettings WHERE userid = 'ERIK'")).toInt(), 0);
    // Both outcomes show in the list: ERIK is deleted, and CARL is missing because only active
    // users are shown.
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("ANNA"), QStringLiteral("BO")}));
}

} // namespace

// A rule of the user dialog that tells the user what is wrong and calls the change off: its box is
// the only one (the page's action does not add "Åtgärden avbröts"), and the page goes on.
TEST_F(UsersPage, ARuleThatRefusesTheChangeLeavesOnlyItsOwnBox)
{
    locate(QStringLiteral("BO"));
    // The return type is written out because the body has no return statement: db::Abort() leaves
    // by an exception, and without "-> bool" the lambda would count as void.
    page->ExecUserDialog = [](TUserNewForm&) -> bool {
        shared::ShowError(QStringLiteral("Användaren har attester som väntar!"));
        db::Abort();
    };
    // Triggering a disabled action does nothing, so the test first makes sure that the action is
    // on.
    ASSERT_TRUE(page->aChange->isEnabled());
    Boxes boxes;
    // Triggered as a click would do it and not called as aChangeExecute, so the abort passes
    // through the handling around the action, where a second box could appear.
    page->aChange->trigger();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Användaren har attester som väntar!")});
    // Back in browse state: the edit that was begun for the dialog has been called off, and BO's
    // row is unchanged.
    EXPECT_EQ(page->cdsUsers.State(), db::DataSetState::Browse);
    EXPECT_EQ(value(QStringLiteral("SELECT aktiv FROM users WHERE userid = 'BO'")).toString(), QStringLiteral("J"));
}
