// The approver picker on a real company database: which users it offers, the chosen list with
// the users who already approved locked in it, adding, removing and the answer; then the window
// as a user drives it, and the note dialog.

#include "../data/DataModuleFixture.h"

#include "DataCache.h"
#include "NoteringF.h"
#include "SelectUsersF.h"

#include "grid/DataGrid.h"
#include "grid/GridColumn.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using norvika::data::TCache;
using norvika::data::TvbnData;
using norvika::invoice::TNoteringForm;
using norvika::invoice::TSelectUsers;
using norvika::invoice::TSelectUsersForm;

namespace {

// One company per suite with the users the cases need: BO (limit 50 000), CARL (5 000), DORA
// (inactive), EVA (no limit) besides the administrator.
class PickerTest : public ::testing::Test {
protected:
    // One installation is built for the whole suite and each case logs in to it afresh, so the
    // rows stored here must suit all cases together. Changing a user's limit or an approval of
    // invoice 41 shifts the expected lists in several of them.
    static void SetUpTestSuite()
    {
        s_install = new datatest::Installation;
        const fb::Target company = s_install->company();
        // Clears the limits of the users the company starts with, so that only those added below
        // can reach a positive limit. It has to run before they are added, or BO and CARL would
        // lose theirs too.
        datatest::execSql(company, QStringLiteral("UPDATE users SET attestbelopp = 0"));
        s_install->addCompanyUser(company, QStringLiteral("BO"), QStringLiteral("J"), 50000);
        s_install->addCompanyUser(company, QStringLiteral("CARL"), QStringLiteral("J"), 5000);
        // Her limit is the highest on purpose: 90000 would reach the 60000 asked for in the limit
        // case, so the empty list expected there shows that being inactive outweighs the limit.
        s_install->addCompanyUser(company, QStringLiteral("DORA"), QStringLiteral("N"), 90000);
        // The flag is in lower case, yet EVA must be offered as active. Her limit of 0 leaves her
        // out as soon as the picker asks for any amount.
        s_install->addCompanyUser(company, QStringLiteral("EVA"), QStringLiteral("j"), 0);
        // Invoice 41: BO approved level 2 (stored in lower case), CARL level 1.
        datatest::execSql(company, QStringLiteral("INSERT INTO levfakturor (systemnr, id, status) VALUES (41, 'L1', 'psAttest')"));
        for (const auto& [user, typ] : {std::pair{"bo", 2}, std::pair{"CARL", 1}})
            datatest::execSql(company, QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES (?, 41, ?, CURRENT_TIMESTAMP)"),
                              {QString::fromLatin1(user), typ});
    }
    static void TearDownTestSuite()
    {
        delete s_install;
        s_install = nullptr;
    }

    // The cache is built on a data module that has logged in, and the module is then given a plain
    // pointer to it. googletest runs TearDown even when the ASSERT fails, so TearDown must cope
    // with a cache that was never made.
    void SetUp() override
    {
        data = datatest::dataModule(*s_install);
        ASSERT_TRUE(data->LoginNAS(QString()));
        cache = std::make_unique<TCache>(*data);
        data->SetCache(cache.get());
    }
    void TearDown() override
    {
        // The module lives on until the fixture is destroyed, so it has to let go of the cache
        // before the cache is deleted.
        data->SetCache(nullptr);
        cache.reset();
    }

    // Reads the user ids through the dataset's own filter, so chosen users do not appear. The walk
    // leaves the dataset at its end; a case that needs a current record must position it again.
    static QStringList offered(TSelectUsers& picker)
    {
        QStringList ids;
        for (picker.cdsUsers.First(); !picker.cdsUsers.Eof(); picker.cdsUsers.Next())
            ids << picker.cdsUsers.FieldByName(QStringLiteral("USERID")).AsString();
        return ids;
    }

    static datatest::Installation* s_install;
    std::unique_ptr<TvbnData> data;
    std::unique_ptr<TCache> cache;
};

datatest::Installation* PickerTest::s_install = nullptr;

TEST_F(PickerTest, ChosenListKeepsOfferedUsersAndLocksThoseWhoApproved)
{
    // The list and the answer are ids ended by semicolons. The locked ids are compared with case,
    // so they must be spelled exactly as in the chosen list, while the picker itself matches ids
    // in any case.
    struct Case {
        const char* list;
        int typ;
        int invoice;
        QStringList chosen;
        QStringList locked;
        QString answer;           // after OK
    };
    // For "BO;CARL;" at level 2 of invoice 41, the stored approval "bo" matches the listed BO,
    // which stays one row in the list's spelling and is locked; the answer leaves it out and gives
    // "CARL;". With "CARL;" alone the approver is appended after CARL, in the spelling of the
    // approval row.
    const Case cases[] = {
        {"BO;DORA;", 2, 0, {"BO"}, {}, "BO;"},                         // an inactive user is dropped
        {"carl;Bo;NISSE;;", 1, 0, {"CARL", "BO"}, {}, "CARL;BO;"},     // any case; unknown ids dropped
        {"BO;CARL;", 2, 41, {"BO", "CARL"}, {"BO"}, "CARL;"},          // BO approved level 2
        {"CARL;", 2, 41, {"CARL", "bo"}, {"bo"}, "CARL;"},             // a locked approver not listed is added
        {"BO;CARL;", 1, 41, {"BO", "CARL"}, {"CARL"}, "BO;"},
        {"BO;", -2, -1, {"BO"}, {}, "BO;"},                            // as the settings pages call it
        {"", 2, 41, {"bo"}, {"bo"}, ""},                               // all locked: OK offered, blank answer
    };
    // The same picker runs through all cases, so anything CloseManual left behind would show up in
    // the next one.
    TSelectUsers picker(*data);
    for (const Case& c : cases) {
        picker.SetSelectedUsers(QString::fromLatin1(c.list), c.typ, c.invoice);
        EXPECT_EQ(picker.ChosenIds(), c.chosen) << c.list << " " << c.invoice;
        for (const QString& id : c.chosen)
            EXPECT_EQ(picker.IsLocked(id), c.locked.contains(id)) << c.list << " " << id.toStdString();
        // Approvals are read only for a real invoice number: 0 and -1 leave the dataset closed and
        // nobody locked.
        EXPECT_EQ(picker.cdsAttest.Active(), c.invoice > 0);
        EXPECT_TRUE(picker.cdsUsers.Filtered());
        for (const QString& id : offered(picker))
            EXPECT_FALSE(picker.IsChosen(id)) << "chosen users are not offered: " << id.toStdString();
        EXPECT_TRUE(picker.OkEnabled());
        // Ok only composes the answer; the datasets stay open until CloseManual, which also
        // empties the chosen list.
        picker.Ok();
        EXPECT_EQ(picker.ASelectedUsers, c.answer) << c.list;
        picker.CloseManual();
        EXPECT_TRUE(picker.ChosenIds().isEmpty());
        EXPECT_FALSE(picker.cdsUsers.Active());
        EXPECT_FALSE(picker.cdsAttest.Active());
    }
}

TEST_F(PickerTest, ALimitOffersOnlyUsersWhoseLimitReachesIt)
{
    TSelectUsers picker(*data);
    // The limit is inclusive: CARL's 5000 reaches 5000 but not 5001. 60000 is above BO's 50000,
    // which leaves nobody.
    const std::pair<int, QStringList> cases[] = {
        {5000, {"BO", "CARL"}}, {5001, {"BO"}}, {50000, {"BO"}}, {60000, {}},
    };
    for (const auto& [limit, ids] : cases) {
        picker.AttestBelopp = limit;
        // The picker is not closed between the rounds, so a second call must build the offered
        // list anew with the changed limit.
        picker.SetSelectedUsers(QString(), 2, 0);
        EXPECT_EQ(offered(picker), ids) << limit;
    }
    // Zero means that no limit is asked for, not a limit of zero: EVA is offered again, but
    // inactive DORA still is not.
    picker.AttestBelopp = 0;
    picker.SetSelectedUsers(QString(), 2, 0);
    EXPECT_TRUE(offered(picker).contains(QStringLiteral("EVA")));
    EXPECT_FALSE(offered(picker).contains(QStringLiteral("DORA")));
}

TEST_F(PickerTest, AddRemoveAndOkFollowTheirRules)
{
    TSelectUsers picker(*data);
    picker.SetSelectedUsers(QStringLiteral("CARL;"), 2, 41);
    EXPECT_FALSE(picker.AddEnabled(0));
    EXPECT_TRUE(picker.AddEnabled(1));
    // CARL is already chosen, so only EVA is added, at the end; asking twice for a user must not
    // give two rows.
    picker.Add({QStringLiteral("EVA"), QStringLiteral("CARL")});
    EXPECT_EQ(picker.ChosenIds(), (QStringList{"CARL", "bo", "EVA"}));
    EXPECT_FALSE(offered(picker).contains(QStringLiteral("EVA")));

    // The lock is found although the row is spelled "bo". The first argument is the number of
    // selected rows, the second the user of the current row.
    EXPECT_FALSE(picker.RemoveEnabled(1, QStringLiteral("BO"))) << "the current row is locked";
    EXPECT_FALSE(picker.RemoveEnabled(0, QStringLiteral("EVA")));
    // Only the current row decides whether the command is enabled. A selection of two may
    // therefore include a locked user, and Remove itself has to skip that one, as the next call
    // checks.
    EXPECT_TRUE(picker.RemoveEnabled(2, QStringLiteral("EVA")));
    picker.Remove({QStringLiteral("bo"), QStringLiteral("EVA")});
    EXPECT_EQ(picker.ChosenIds(), (QStringList{"CARL", "bo"})) << "a locked row stays";
    EXPECT_TRUE(offered(picker).contains(QStringLiteral("EVA")));

    picker.Remove({QStringLiteral("CARL")});
    EXPECT_TRUE(picker.OkEnabled()) << "the locked row counts";
    picker.CloseManual();
    // With no invoice there is no locked row to count, so an empty list disables OK until
    // AllowEmptyAnswer is set.
    picker.SetSelectedUsers(QString(), 2, 0);
    EXPECT_FALSE(picker.OkEnabled());
    picker.AllowEmptyAnswer = true;
    EXPECT_TRUE(picker.OkEnabled());
    // AllowChange overrides the other rules: OK goes off even though an empty answer is allowed,
    // and so do adding and removing with a row selected.
    picker.AllowChange = false;
    EXPECT_FALSE(picker.OkEnabled());
    EXPECT_FALSE(picker.AddEnabled(1));
    EXPECT_FALSE(picker.RemoveEnabled(1, QStringLiteral("EVA")));
}

TEST_F(PickerTest, WindowAddsByDoubleClickAndSpaceAndAnswersOk)
{
    TSelectUsersForm form(*data);
    form.SetSelectedUsers(QStringLiteral("CARL;"), 2, 41);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Välj användare"));
    // The limit column is hidden while AttestBelopp is 0 and appears when the form is filled again
    // with 5000 further down.
    EXPECT_FALSE(form.cxgUsers->columnByField(QStringLiteral("ATTESTBELOPP"))->visible());
    EXPECT_FALSE(form.aAdd->isEnabled());
    EXPECT_FALSE(form.aRemove->isEnabled()) << "nothing selected";
    EXPECT_TRUE(form.aOk->isEnabled());

    // The locked row is grey.
    const grid::CellStyle lockedStyle =
        form.cxgSelectUsers->model().cellStyle(1, *form.cxgSelectUsers->columnByField(QStringLiteral("NAMN")));
    // The locked approver was appended after the listed CARL, so CARL is row 0 and "bo" row 1.
    EXPECT_EQ(lockedStyle, grid::CellStyle::Grey());
    EXPECT_TRUE(form.cxgSelectUsers->model().cellStyle(0, *form.cxgSelectUsers->columnByField(QStringLiteral("NAMN"))).isDefault());

    // Down from the search box to the offered list; space adds the selected user.
    QTest::keyClick(form.eSearch, Qt::Key_Down);
    EXPECT_TRUE(form.cxgUsers->view()->hasFocus());
    // RecNo counts from one and the grid rows from zero, so record 1 is row 0.
    form.cxgUsers->setRecordSelected(form.cdsUsers.RecNo() - 1, true);
    // The id is read before the key press, because a user who is added leaves the offered list and
    // the current record is then another one.
    const QString first = form.cdsUsers.FieldByName(QStringLiteral("USERID")).AsString();
    QTest::keyClick(form.cxgUsers->view(), Qt::Key_Space);
    EXPECT_TRUE(form.IsChosen(first)) << first.toStdString();

    // A double click on a chosen unlocked row removes it; on a locked one nothing happens.
    const auto doubleClick = [&](grid::DataGrid* list, int row) {
        // Finds the row's cell through the model, since its place in the view need not equal the
        // source row. The click goes to the viewport, where item views receive mouse events.
        const QRect rect = list->view()->visualRect(list->model().indexOfSourceRow(row, 2));
        QTest::mouseDClick(list->view()->viewport(), Qt::LeftButton, {}, rect.center());
    };
    // The locked row is tried first; as nothing goes away, CARL is still row 0 for the next double
    // click.
    doubleClick(form.cxgSelectUsers, 1);
    EXPECT_TRUE(form.IsChosen(QStringLiteral("BO")));
    doubleClick(form.cxgSelectUsers, 0);
    EXPECT_FALSE(form.IsChosen(QStringLiteral("CARL")));

    // Escape in the search box leaves the window open; OK answers and closes.
    form.eSearch->setFocus();
    // A QDialog rejects itself on Escape by default, so the search box must take the key before
    // the dialog sees it.
    QTest::keyClick(form.eSearch, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());
    QSignalSpy finished(&form, &QDialog::finished);
    form.aOk->trigger();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toInt(), int(QDialog::Accepted));
    // The locked "bo" is still chosen but not part of the answer, and CARL was removed, which
    // leaves the user added with space.
    EXPECT_EQ(form.ASelectedUsers, first + QLatin1Char(';'));
    EXPECT_FALSE(form.isVisible());

    form.CloseManual();
    form.AttestBelopp = 5000;
    form.SetSelectedUsers(QStringLiteral("BO;"), -1, -1);
    EXPECT_TRUE(form.cxgUsers->columnByField(QStringLiteral("ATTESTBELOPP"))->visible());
    EXPECT_TRUE(form.cxgSelectUsers->columnByField(QStringLiteral("ATTESTBELOPP"))->visible());
    // A limit of 5000 is reached by BO and CARL; BO is already chosen, so CARL alone is offered.
    EXPECT_EQ(form.OfferedCount(), 1);
}

TEST(NoteDialog, OkOnlyWithASubjectAndTheCommentOnlyWhenShown)
{
    TNoteringForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Notering"));
    EXPECT_FALSE(form.bOk->isEnabled());
    // The subject counts without its surrounding blanks: three spaces are no subject, " x " is
    // one. Going back to an empty text must disable OK again.
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("   "), false}, {QStringLiteral("Fråga om moms"), true}, {QString(), false}, {QStringLiteral(" x "), true},
    };
    for (const auto& [subject, enabled] : cases) {
        form.eSubject->setText(subject);
        EXPECT_EQ(form.bOk->isEnabled(), enabled) << subject.toStdString();
    }
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_FALSE(form.mKommentar->isVisible());
    EXPECT_TRUE(form.eSubject->hasFocus());
    // Height of the body while the comment is hidden, kept to show below that the comment takes
    // its space from the body.
    const int bodyAlone = form.mBody->height();
    form.hide();

    // Showing a stored note with a comment to write: the comment takes the focus and a share.
    form.eSubject->setEnabled(false);
    // The window is hidden here, so this only marks the comment to be shown; it becomes visible
    // together with the window.
    form.mKommentar->show();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::setActiveWindow(&form);   // offscreen windows are not activated again by themselves
    EXPECT_TRUE(form.mKommentar->hasFocus());
    EXPECT_LT(form.mBody->height(), bodyAlone);
    EXPECT_GT(form.mBody->height(), form.mKommentar->height());
    QSignalSpy finished(&form, &QDialog::finished);
    // OK is still enabled because the disabled subject box keeps " x " from the last case above.
    form.bOk->click();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toInt(), int(QDialog::Accepted));
}

} // namespace

namespace {

// A picture of the note dialog for the documentation, taken when NORVIKA_SCREENSHOT_DIR names a
// folder (run under Xvfb); otherwise skipped.
TEST(NoteDialog, Screenshot)
{
    const QString out = qEnvironmentVariable("NORVIKA_SCREENSHOT_DIR");
    // An unset variable and an empty one both read as an empty string, so either skips the
    // picture.
    if (out.isEmpty())
        GTEST_SKIP() << "NORVIKA_SCREENSHOT_DIR not set";
    TNoteringForm form;
    form.eSubject->setText(QStringLiteral("Leveransen"));
    form.mBody->setPlainText(QStringLiteral("Pappret kom i två omgångar; andra delen levererad i dag.\nFöljesedel 4471 bifogad."));
    form.mKommentar->show();
    form.mKommentar->setPlainText(QStringLiteral("Kontrollerat mot beställningen, stämmer."));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Gives the window a moment to finish layout and painting before it is grabbed.
    QTest::qWait(50);
    EXPECT_TRUE(form.grab().save(QDir(out).filePath(QStringLiteral("notering.png"))));
}

} // namespace
