// Handing a deactivated approver's approvals to another user of the company, on the seeded test
// company: approver lists, pending and done approval rows with their seals, the checks of the new
// user and the session's transaction.

#include "ReplaceUserF.h"

#include "AnsweringBoxes.h"
#include "AttestSeal.h"
#include "Msgdlg.h"
#include "vbFunc.h"
#include "ScreenShots.h"
#include "TestCompany.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

using norvika::admin::HandOverApprovals;
using norvika::admin::ReplaceInList;
using norvika::admin::TReplaceUserForm;

namespace {

// The list is split at semicolons, parts are trimmed, empty parts dropped, and each id left is
// written back with a semicolon after it. Ids are compared whole and without regard to case.
TEST(ReplaceApproverList, RewritesIdsAndNormalisesTheList)
{
    // A list that is empty or all blanks comes back as it was. "BO" gains its semicolon although
    // nothing is replaced, "ANNAB" is no match for ANNA, and " ANNA ; ANNA" becomes "CARL;CARL;",
    // so duplicates are not merged.
    const struct {
        const char* list;
        const char* result;
    } cases[] = {
        {"", ""},
        {"   ", "   "},
        {"ANNA;BO;", "CARL;BO;"},
        {"anna;;BO", "CARL;BO;"},
        {";BO;;ANNA;;", "BO;CARL;"},
        {"ANNAB;", "ANNAB;"},
        {"BO", "BO;"},
        {" ANNA ; ANNA", "CARL;CARL;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceInList(QString::fromUtf8(c.list), QStringLiteral("ANNA"), QStringLiteral("CARL")), QString::fromUtf8(c.result))
            << c.list;
}

using Boxes = testenv::AnsweringBoxes;

// Places ANNA in the approver lists of an object, a supplier and the company settings, and gives
// her pending and done approvals. The other lists hold CARL or ANNAB, to show what happens to
// lists without her.
class ReplaceApprover : public companytest::CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        exec(QStringLiteral("UPDATE objekt SET attest1 = 'ANNA;', attest2 = 'BO;' WHERE typ = 101 AND nummer = 'P100' AND yearid = '@'"));
        exec(QStringLiteral("UPDATE objekt SET attest1 = 'CARL', attest2 = NULL WHERE typ = 102 AND nummer = 'R10' AND yearid = '@'"));
        exec(QStringLiteral("UPDATE leverantorer SET attest1 = 'ANNA;', attest2 = 'BO;' WHERE levnr = 'L100'"));
        // ANNAB contains ANNA as text, so a plain search and replace would damage this list.
        exec(QStringLiteral("UPDATE leverantorer SET attest1 = 'ANNAB', attest2 = NULL WHERE levnr = 'L400'"));
        // Lower case and an empty part in one list: after a hand-over to CARL it has to read
        // "BO;CARL;".
        setting(QStringLiteral("attest1"), QString(), QStringLiteral("BO;;anna"));
        setting(QStringLiteral("attest2"), QString(), QString());
        // Pending and done approvals of ANNA; CARL already waits for the second level of 2.
        addAttest(QStringLiteral("ANNA"), 1, 1001);
        // Type 1 is the done approval and must stay with ANNA; types 1001 and 1002 are pending and
        // move.
        addAttest(QStringLiteral("ANNA"), 1, 1);
        addAttest(QStringLiteral("ANNA"), 2, 1002);
        // With this row in place, moving ANNA's would leave CARL with two pending approvals of the
        // same type on one invoice.
        addAttest(QStringLiteral("CARL"), 2, 1002);
        addAttest(QStringLiteral("BO"), 3, 1001);
    }

    // Writes an approval with a valid seal, creating its invoice if needed. Several rows share an
    // invoice, hence UPDATE OR INSERT.
    void addAttest(const QString& user, int invoice, int typ)
    {
        // The seconds vary with the type but stay below 60: typ % 40 is at most 39, so the highest
        // is 51. Type 1002 gives 12 + 2 = 14.
        const QDateTime when(QDate(2026, 3, 4), QTime(10, 11, 12 + typ % 40));
        // Approval rows belong to an invoice.
        exec(QStringLiteral("UPDATE OR INSERT INTO levfakturor (systemnr, id, status) VALUES (?, 'L100', 'psReceived') MATCHING (systemnr)"),
             {invoice});
        // The seal covers invoice, type, user and time, so the time stored must be the one sealed.
        // A row given to another user needs a new seal.
        exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt, keycode) VALUES (?, ?, ?, ?, ?)"),
             {user, invoice, typ, when, norvika::invoice::AttestSeal(invoice, typ, user, when)});
    }
    // Every approval row as "user|invoice|type|seal valid".
    QStringList attestRows()
    {
        QStringList result;
        // Only these invoices, users and types are looked up; a test that adds others must widen
        // the loops. The order is invoice, user, type, and the expected lists have to follow it.
        for (int invoice = 1; invoice <= 3; ++invoice) {
            for (const QString& user : {QStringLiteral("ANNA"), QStringLiteral("BO"), QStringLiteral("CARL")}) {
                for (int typ : {1, 1001, 1002}) {
                    const QVariant key = value(QStringLiteral("SELECT keycode FROM attest WHERE userid = ? AND invoiceid = ? AND typ = ?"),
                                               {user, invoice, typ});
                    // No row and a row without a seal look the same here: both are left out.
                    if (key.isNull())
                        continue;
                    // The seal is checked against the time as stored, so a hand-over that changed
                    // the time without sealing again would show up as 0.
                    const QDateTime when = value(QStringLiteral("SELECT tidpunkt FROM attest WHERE userid = ? AND invoiceid = ? AND typ = ?"),
                                                 {user, invoice, typ}).toDateTime();
                    result << QStringLiteral("%1|%2|%3|%4").arg(user).arg(invoice).arg(typ).arg(
                        norvika::invoice::CheckAttestSeal(key.toString(), invoice, typ, user, when));
                }
            }
        }
        return result;
    }
    // The tests compare these six values by position, so the order must not change.
    QStringList lists()
    {
        return {value(QStringLiteral("SELECT attest1 FROM objekt WHERE typ = 101 AND yearid = '@'")).toString(),
                value(QStringLiteral("SELECT attest2 FROM objekt WHERE typ = 101 AND yearid = '@'")).toString(),
                value(QStringLiteral("SELECT attest1 FROM objekt WHERE typ = 102 AND yearid = '@'")).toString(),
                value(QStringLiteral("SELECT attest1 FROM leverantorer WHERE levnr = 'L100'")).toString(),
                value(QStringLiteral("SELECT attest1 FROM leverantorer WHERE levnr = 'L400'")).toString(),
                value(QStringLiteral("SELECT texter FROM defaults WHERE grupp = 'config' AND id = 'attest1'")).toString()};
    }

    // The final 1 in each entry means that the seal is valid.
    const QStringList before{QStringLiteral("ANNA|1|1|1"),    QStringLiteral("ANNA|1|1001|1"), QStringLiteral("ANNA|2|1002|1"),
                             QStringLiteral("CARL|2|1002|1"), QStringLiteral("BO|3|1001|1")};
};

TEST_F(ReplaceApprover, HandsPendingApprovalsAndListsOverInTheSessionsTransaction)
{
    // Confirms the starting point first; otherwise a faulty setup would look like a faulty
    // hand-over.
    ASSERT_EQ(attestRows(), before);
    // The new id is given in lower case, yet the rows and lists below must hold it as "CARL".
    HandOverApprovals(*data, QStringLiteral("ANNA"), QStringLiteral("carl"));

    // Nothing is committed yet: another connection sees the old state.
    EXPECT_EQ(attestRows(), before);
    data->Commit();

    // Five rows become four: ANNA's pending approval of invoice 2 merges with the one CARL already
    // had.
    EXPECT_EQ(attestRows(), (QStringList{QStringLiteral("ANNA|1|1|1"), QStringLiteral("CARL|1|1001|1"), QStringLiteral("CARL|2|1002|1"),
                                         QStringLiteral("BO|3|1001|1")}))
        << "only pending rows move, sealed for their new user; done approvals keep user and seal";
    // The third and fifth lists never held ANNA, yet "CARL" and "ANNAB" each gain their closing
    // semicolon.
    EXPECT_EQ(lists(), (QStringList{QStringLiteral("CARL;"), QStringLiteral("BO;"), QStringLiteral("CARL;"), QStringLiteral("CARL;"),
                                    QStringLiteral("ANNAB;"), QStringLiteral("BO;CARL;")}))
        << "lists without the id are written back normalised; a longer id holding it is kept";
}

TEST_F(ReplaceApprover, OnlyAnActiveOtherUserOfTheCompanyTakesOver)
{
    // An inactive user and an unknown one give the same message. "anna" is recognised as the old
    // user despite its case.
    const struct {
        const char* newId;
        const char* message;
    } cases[] = {
        {"DORA", "Felaktiga användare angivna: DORA"},
        {"NOONE", "Felaktiga användare angivna: NOONE"},
        {"anna", "kan inte ersättas med sig själv"},
        {"", "Ange användaren som ska ta över."},
    };
    const QStringList listsBefore = lists();
    for (const auto& c : cases) {
        try {
            HandOverApprovals(*data, QStringLiteral("ANNA"), QString::fromUtf8(c.newId));
            // Reached only when no exception came. It records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "accepted " << c.newId;
        } catch (const shared::EmyException& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << e.message().toStdString();
        }
    }
    // The checks read through another connection, so without a commit they would miss changes that
    // a refused call had left open in the session.
    data->Commit();
    EXPECT_EQ(attestRows(), before);
    EXPECT_EQ(lists(), listsBefore);
}

TEST_F(ReplaceApprover, TheDialogAsksAndARollbackUndoesTheHandOver)
{
    TReplaceUserForm form(*data);
    // Filling in the old user is enough to enable OK; the new user is not checked until OK is
    // carried out.
    form.SetOldUser(QStringLiteral("ANNA"));
    EXPECT_EQ(form.lBefintlig->text(), QStringLiteral("ANNA - Anna Andersson"));
    EXPECT_TRUE(form.aOk->isEnabled());

    {
        Boxes boxes;
        form.eNewUser->setText(QStringLiteral("DORA"));
        EXPECT_FALSE(form.aOkExecute());
        // The whole list is compared: one error box and nothing after it.
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Felaktiga användare angivna: DORA\r\n")}) << "no question for an inactive user";
    }
    {
        Boxes no(shared::mbNo);
        // The name beside the field is looked up as soon as the text changes, before OK.
        form.eNewUser->setText(QStringLiteral("BO"));
        EXPECT_EQ(form.lNewName->text(), QStringLiteral("Bo Berg"));
        shots::shoot(form, QStringLiteral("ersatt-anvandare"), [&form](QSize) { return form.sizeHint().expandedTo(QSize(420, 0)); });
        EXPECT_FALSE(form.aOkExecute());
        ASSERT_EQ(no.texts.size(), 1);
        EXPECT_EQ(no.texts.first(), QStringLiteral("Ersätt användaren ANNA med BO för godkännande/attest?\r\n"
                                                   "Fakturor, leverantörer och objekt kommer att uppdateras!"));
    }
    {
        // BO is still in the field from the declined attempt, so the same hand-over now goes
        // through.
        Boxes yes;
        EXPECT_TRUE(form.aOkExecute());
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
    // The dialog leaves the commit to its caller. Had it committed by itself, this rollback would
    // come too late and the old rows would be gone.
    data->Rollback();
    EXPECT_EQ(attestRows(), before) << "the hand-over belongs to the session's transaction";
    EXPECT_EQ(value(QStringLiteral("SELECT attest1 FROM leverantorer WHERE levnr = 'L100'")).toString(), QStringLiteral("ANNA;"));
}

} // namespace
