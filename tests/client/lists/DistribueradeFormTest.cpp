// The list "Distribuerade" offscreen: the invoices out for approval or dormant by the discretion
// rule, the hidden reminder button and its column, and a reminder from the grid's selection
// through a real SMTP peer on loopback.

#include "ListsTestSupport.h"

#include "DistribueradeF.h"
#include "LocalMailServer.h"
#include "Msgdlg.h"
#include "ScreenShots.h"

#include "grid/DataGrid.h"
#include "grid/GridColumn.h"
#include "AnsweringBoxes.h"

#include <QPushButton>

using namespace liststest;
using norvika::lists::TDistribueradeForm;

namespace {

// Puts three invoices in the database, lists them as CARL and sends a reminder for one of them.
// The rows are changed straight in the tables before the form is built, so the list is read with
// the changed rows and CARL's rights. The mail settings come later, once the local SMTP server has
// a port. The reminder is then checked in four places: the message box, the table epost, the mail
// server and the list's own row.
class DistribueradeFormTest : public ListTest {};

TEST_F(DistribueradeFormTest, TheListShowsInvoicesOutForApprovalAndRemindsTheChosenOnes)
{
    const int a = saveNew();
    const int b = saveNew();
    const int hidden = saveNew(1, 1250, true);
    exec(QStringLiteral("UPDATE levfakturor SET status = 'psVilande' WHERE systemnr = ?"), {b});
    // The approval moves from ANNA to BO instead of being deleted, so the invoice still waits for
    // an approver and that approver is not CARL.
    exec(QStringLiteral("UPDATE attest SET userid = 'BO' WHERE invoiceid = ? AND userid = 'ANNA'"), {hidden});
    as(QStringLiteral("CARL"));
    auto form = std::make_unique<TDistribueradeForm>(*data);
    form->resize(1280, 800);
    form->show();
    form->Uppdatera(true);
    QList<int> rows;
    for (form->cdsLista().First(); !form->cdsLista().Eof(); form->cdsLista().Next())
        rows << form->cdsLista().FieldByName(QStringLiteral("SYSTEMNR")).AsInteger();
    EXPECT_EQ(rows, (QList<int>{a, b})) << "the discreet invoice is not CARL's to see";
    EXPECT_TRUE(form->bReminder->isHidden());
    EXPECT_FALSE(form->cxgLista->columnByField(QStringLiteral("REMINDED"))->visible());
    EXPECT_FALSE(form->cxgLista->columnByField(QStringLiteral("DOKNR"))->visible());
    form->SetReminderVisible(true);
    EXPECT_FALSE(form->bReminder->isHidden());
    EXPECT_TRUE(form->cxgLista->columnByField(QStringLiteral("REMINDED"))->visible());
    shots::shoot(*form, QStringLiteral("distribuerade"));

    testenv::LocalMailServer servers;
    NORVIKA_REQUIRE_PEER(servers);
    auto smtp = servers.startSmtp();
    NORVIKA_REQUIRE_PEER(*smtp);
    data->SaveUserDefault(QString(), QStringLiteral("epost"), QStringLiteral("smtp_server"), QStringLiteral("127.0.0.1"));
    data->SaveUserDefault(QString(), QStringLiteral("epost"), QStringLiteral("smtp_port"), QString::number(smtp->port()));
    data->SaveUserDefault(QString(), QStringLiteral("epost"), QStringLiteral("adress"), QStringLiteral("ekonomi@norvika.test"));
    exec(QStringLiteral("UPDATE users SET epost = 'anna@norvika.test' WHERE userid = 'ANNA'"));
    // ANNA's address was written by plain SQL, so values cached earlier have to go before the
    // reminder looks her up.
    data->Cache().ClearCache();
    testenv::AnsweringBoxes answerer(QList<shared::TMsgDlgBtn>{shared::mbYes, shared::mbCancel});
    QStringList& boxes = answerer.texts;
    form->cdsLista().First();
    // RecNo counts from 1 and the grid from 0: after First, record 1 becomes grid row 0, which is
    // invoice a.
    form->cxgLista->setRecordSelected(form->cdsLista().RecNo() - 1, true);
    form->bReminderClick();
    EXPECT_EQ(boxes.value(0), QStringLiteral("Skicka påminnelse på markerade fakturor?"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE typ = 3 AND faktsystemnr = ? AND userid = 'ANNA'"), {a}), 1);
    EXPECT_EQ(servers.messages().size(), 1);
    EXPECT_EQ(form->cxgLista->selectedCount(), 0);
    // The cursor has to stand on a again, because REMINDED is read from the current record.
    ASSERT_TRUE(form->cdsLista().Locate(QStringLiteral("SYSTEMNR"), a));
    EXPECT_FALSE(form->cdsLista().FieldByName(QStringLiteral("REMINDED")).IsNull());
}

} // namespace
