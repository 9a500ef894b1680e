// The work-list forms offscreen on the seeded company: list and card, the search box, printing,
// the lookup of one invoice, the sent list's limit, page removal cancelled in a card, and the
// cost-object host's back button.

#include "ListsTestSupport.h"

#include "KonteringFrame.h"
#include "Listor.h"
#include "ToolfsFrame.h"
#include "UrvalFaktF.h"

#include "grid/DataGrid.h"
#include "grid/GridColumn.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

using namespace liststest;
using norvika::lists::TAllaForm;
using norvika::lists::TAttesteraForm;
using norvika::lists::TKlaraForm;
using norvika::lists::TMottagnaForm;
using norvika::lists::TObjektFakturaForm;
using norvika::lists::TSkickatForm;

namespace {

// Opens the list forms on invoices made for the test, drives their actions and compares the grid,
// the card and the database. A test stores its invoices and settings first, then picks the user,
// and only then calls open(), because the form reads its list there. shown() gives the systemnr
// values in the order of the grid, and BytVisning switches between list and card. Some tests
// change rows behind an open form to see how it copes.
class ListFormTest : public ListTest {
protected:
    // Uppdatera runs last, when the form has its size and is shown, and fills the list for the
    // user current at that moment.
    template <typename Form>
    std::unique_ptr<Form> open()
    {
        auto form = std::make_unique<Form>(*data);
        form->resize(1280, 800);
        form->show();
        form->Uppdatera(true);
        return form;
    }
    // Goes through the grid's model instead of the dataset, so the filter and sorting of the grid
    // count: sourceRowAt turns a grid position into the dataset row to read.
    static QList<int> shown(TMottagnaForm& f)
    {
        QList<int> nr;
        const grid::GridModel& m = f.cxgLista->model();
        const db::Field& fld = f.cdsLista().FieldByName(QStringLiteral("SYSTEMNR"));
        for (int i = 0; i < m.recordCount(); ++i)
            nr << f.cdsLista().viewValue(m.sourceRowAt(i), fld).toInt();
        return nr;
    }
};

TEST_F(ListFormTest, TheListToApproveOpensTheCardAndFollowsTheApproval)
{
    // Two pages here and one for b, so the page count also tells which invoice the card has
    // loaded.
    const int a = saveNew(2);
    const int b = saveNew();
    as(QStringLiteral("ANNA"));
    auto f = open<TAttesteraForm>();
    EXPECT_EQ(shown(*f), (QList<int>{a, b}));
    EXPECT_FALSE(f->cxgLista->columnByField(QStringLiteral("DOKNR"))->visible());
    EXPECT_TRUE(f->cxgLista->columnByField(QStringLiteral("statustext"))->visible());
    EXPECT_FALSE(f->KortVisas());
    // Navigation at the first row.
    f->cxgLista->focusRecord(0);
    EXPECT_FALSE(f->aFirst->isEnabled());
    EXPECT_TRUE(f->aNext->isEnabled());
    // With two rows the last one is b, so from here the forward actions go off and the backward
    // ones on.
    f->aLast->trigger();
    EXPECT_EQ(f->Lista().FokusSysNr(), b);
    EXPECT_FALSE(f->aLast->isEnabled());
    EXPECT_TRUE(f->aPrevioues->isEnabled());
    f->aFirst->trigger();

    // Enter opens the card with the invoice's pages; the next row loads the next invoice.
    emit f->cxgLista->recordActivated(0);
    // Stops here if the card did not open, since the checks below read its dataset.
    ASSERT_TRUE(f->KortVisas());
    EXPECT_EQ(F(f->FrameKontering1->cdsLevFaktura, "SYSTEMNR").AsInteger(), a);
    EXPECT_EQ(f->Sidor.Count(), 2);
    EXPECT_EQ(f->SenasteSysNr, a);
    f->aNext->trigger();
    EXPECT_EQ(F(f->FrameKontering1->cdsLevFaktura, "SYSTEMNR").AsInteger(), b);
    EXPECT_EQ(f->Sidor.Count(), 1);
    // Steps back to a, so that the approval below concerns the first invoice and b is left as the
    // next one.
    f->aPrevioues->trigger();

    // Approved in the card: the invoice leaves the list, the card shows the next one.
    EXPECT_EQ(F(f->FrameKontering1->cdsLevFaktura, "SYSTEMNR").AsInteger(), a);
    EXPECT_TRUE(f->Logic().aAttest1Enabled()) << "panel " << f->Logic().KonteringPanelEnabled << " sparar " << f->Logic().Sparar << " admin "
                                               << f->FrameKontering1->Logic().KanAdmin << " min " << f->FrameKontering1->Logic().minAttestLevel
                                               << " godk " << f->FrameKontering1->Logic().GodkantDenna << " typ "
                                               << F(f->FrameKontering1->cdsLevFaktura, "attesttyp").AsString().toStdString();
    EXPECT_TRUE(f->aAttest1->isEnabled());
    // Approving takes a out of the list while the card stays open, so the form has to load b by
    // itself.
    f->aAttest1->trigger();
    EXPECT_EQ(stored(a, "status"), QStringLiteral("psGodkand"));
    EXPECT_EQ(shown(*f), QList<int>{b});
    EXPECT_TRUE(f->KortVisas());
    EXPECT_EQ(F(f->FrameKontering1->cdsLevFaktura, "SYSTEMNR").AsInteger(), b);
    // Back to the list.
    f->aLista->trigger();
    EXPECT_FALSE(f->KortVisas());
    // The list's focus has followed the card.
    EXPECT_EQ(f->Lista().FokusSysNr(), b);
}

TEST_F(ListFormTest, SearchBoxFilterOnTextColumnsOnlyAndPrintingNeedsASelection)
{
    saveNew();
    const int b = saveNew();
    // The search text Y-1 sits in the middle of XY-123, so a hit shows that the filter matches
    // parts of a value and not just its start.
    exec(QStringLiteral("UPDATE levfakturor SET levfaktnr = 'XY-123' WHERE systemnr = ?"), {b});
    auto f = open<TAllaForm>();
    ASSERT_EQ(shown(*f).size(), 2);
    grid::GridModel& m = f->cxgLista->model();
    // The sorted column is the one the search box works on, which is why the test changes the
    // sorting to change the column.
    m.setSorting({{QStringLiteral("LEVFAKTNR"), grid::SortOrder::Ascending}});
    f->beGrundSearch->setText(QStringLiteral("Y-1"));
    // The actions are brought up to date by hand, so the check does not depend on the event loop.
    f->UppdateraListActions();
    // Triggering a disabled action does nothing, so the filter test would be pointless without
    // this.
    ASSERT_TRUE(f->aFilterButton->isEnabled());
    f->aFilterButton->trigger();
    EXPECT_EQ(shown(*f), QList<int>{b});
    EXPECT_FALSE(f->bFilterButtonRadera->isHidden());
    // Clearing the filter empties the search box as well as bringing back both rows.
    f->aFilterButtonRadera->trigger();
    EXPECT_EQ(shown(*f).size(), 2);
    EXPECT_TRUE(f->beGrundSearch->text().isEmpty());
    // On a date column the filter button stays disabled.
    m.setSorting({{QStringLiteral("DATUM"), grid::SortOrder::Ascending}});
    f->beGrundSearch->setText(QStringLiteral("2026"));
    f->UppdateraListActions();
    EXPECT_FALSE(f->aFilterButton->isEnabled());

    // Earlier texts are dropped, so the comparison below proves that exactly one box came from
    // Skriv.
    boxes.texts.clear();
    f->cxgLista->clearSelection();
    f->Skriv(true);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Inga fakturor valda!")});
    QStringList printed;
    // Takes the place of the real printing and keeps the numbers it is given. The flag passed to
    // Skriv is expected to arrive here unchanged.
    f->SkapaPrnData = [&](const QStringList& nr, bool printIt) { printed = nr; EXPECT_FALSE(printIt); };
    // Row 1 is selected before row 0, and the first printed number has to be that of row 1: the
    // order of selection is kept, not the order of the list.
    f->cxgLista->setRecordSelected(1, true);
    f->cxgLista->setRecordSelected(0, true);
    f->Skriv(false);
    EXPECT_EQ(printed.size(), 2);
    EXPECT_EQ(printed.value(0), f->cdsLista().viewValue(1, f->cdsLista().FieldByName(QStringLiteral("SYSTEMNR"))).toString());
}

TEST_F(ListFormTest, FindingAnInvoiceOutsideTheSelectionAddsItUnlessItIsHidden)
{
    const int gammal = saveNew();
    const int diskret = saveNew(1, 1250, true);
    const int ny = saveNew();
    // With visaalla off and antal 1 the list holds only the highest number, ny, so gammal exists
    // but lies outside the selection.
    data->SaveUserDefault(data->UserInformation.UserId, QStringLiteral("urval"), QStringLiteral("visaalla"), QStringLiteral("N"));
    data->SaveUserDefault(data->UserInformation.UserId, QStringLiteral("urval"), QStringLiteral("antal"), QStringLiteral("1"));
    data->Commit();
    auto f = open<TAllaForm>();
    EXPECT_EQ(shown(*f), QList<int>{ny});
    // The invoice is fetched into the list and opened in the card, although the limit had left it
    // out.
    f->HittaFaktura(gammal);
    EXPECT_TRUE(f->KortVisas());
    EXPECT_EQ(F(f->FrameKontering1->cdsLevFaktura, "SYSTEMNR").AsInteger(), gammal);
    EXPECT_TRUE(f->cdsLista().Locate(QStringLiteral("SYSTEMNR"), gammal));
    f->aLista->trigger();

    // CARL, without rights and not an approver, cannot find the discreet invoice.
    exec(QStringLiteral("UPDATE users SET scanning = 'N', overforing = 'N' WHERE userid = 'CARL'"));
    as(QStringLiteral("CARL"));
    auto carl = open<TAllaForm>();
    // Nothing opens and nothing is added, so CARL's list does not give the invoice away.
    carl->HittaFaktura(diskret);
    EXPECT_FALSE(carl->KortVisas());
    EXPECT_FALSE(carl->cdsLista().Locate(QStringLiteral("SYSTEMNR"), diskret));
}

TEST_F(ListFormTest, TheFilterPanelsSelectionNarrowsTheListWithBoundValues)
{
    const int mottagen = saveNew();
    const int godkand = saveNew();
    // One approval is enough to move this invoice to psGodkand, while the other keeps its first
    // state.
    approve(QStringLiteral("ANNA"), godkand);
    as(QStringLiteral("ANNA"));
    auto f = open<TAllaForm>();
    EXPECT_FALSE(f->pFilter->isHidden()) << "the panel is open at first";
    // The frame hands out a plain widget; the cast gives null for another type, which the next
    // line catches.
    auto* urval = qobject_cast<norvika::lists::TUrvalFakturaForm*>(f->frmUrvalFakturor->Widget());
    ASSERT_TRUE(urval);
    EXPECT_EQ(shown(*f), (QList<int>{mottagen, godkand}));
    // A copy, so changes to it have no effect until SetVal puts them back and the filter button is
    // clicked.
    norvika::lists::TUrvalVal val = urval->Val();
    const auto& statuses = norvika::lists::UrvalStatuses();
    // Ticks psGodkand and unticks the other states, whatever the panel had before.
    for (int i = 0; i < norvika::lists::UrvalStatusCount; ++i)
        val.Status[i] = statuses[i] == nd::psGodkand;
    urval->SetVal(val);
    urval->bFiltrera->click();
    EXPECT_EQ(shown(*f), QList<int>{godkand});
    // No state ticked: no invoice, and no failure.
    val.Status.fill(false);
    urval->SetVal(val);
    // With no state ticked the statement still has to be valid, and an empty text list shows that
    // no error box came up.
    boxes.texts.clear();
    urval->bFiltrera->click();
    EXPECT_TRUE(shown(*f).isEmpty());
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    // A date range that ends before the invoices' date.
    val.Status.fill(true);
    // The states are ticked again, so only the dates can empty the list. The range runs from 31
    // January to 29 February 2000, a valid date as 2000 was a leap year.
    val.Fakturadatum = true;
    val.Period = false;
    val.Fran = QDate(2000, 1, 31);
    val.Till = QDate(2000, 2, 29);
    urval->SetVal(val);
    urval->bFiltrera->click();
    EXPECT_TRUE(shown(*f).isEmpty());
}

TEST_F(ListFormTest, TheSentListShowsTheHighestNumbersUpToTheStoredLimit)
{
    // Invoices with ANNA's done approvals, written straight into the tables.
    exec(QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN WHILE (i <= 60) DO BEGIN"
                        " INSERT INTO levfakturor (systemnr, id, status, belopp, moms, datum) VALUES (:i, 'L100', 'psGodkand', 100, 20, CURRENT_DATE);"
                        " IF (i <> 55) THEN INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('ANNA', :i, 1, CURRENT_TIMESTAMP);"
                        " IF (i = 50) THEN INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('ANNA', :i, 2, CURRENT_TIMESTAMP);"
                        " i = i + 1; END END"));
    // Invoice 55 has a done approval too, but by BO, so it must not show up among ANNA's.
    exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('BO', 55, 1, CURRENT_TIMESTAMP)"));
    // The sent list has its own settings under urval;skickat, apart from the plain urval used by
    // the other list.
    data->SaveUserDefault(QStringLiteral("ANNA"), QStringLiteral("urval;skickat"), QStringLiteral("visaalla"), QStringLiteral("N"));
    data->SaveUserDefault(QStringLiteral("ANNA"), QStringLiteral("urval;skickat"), QStringLiteral("antal"), QStringLiteral("50"));
    data->Commit();
    as(QStringLiteral("ANNA"));
    auto f = open<TSkickatForm>();
    QList<int> nr = shown(*f);
    // Only the set of numbers is tested here, not the order on screen.
    std::sort(nr.begin(), nr.end());
    QList<int> expected;
    // Counts down from 60 and skips 55 until there are 50 numbers. From 60 to 10 there are 51,
    // less 55 makes 50, so the list ends at 10.
    for (int i = 60; expected.size() < 50; --i)
        if (i != 55)
            expected.prepend(i);
    // Invoice 50 has two approvals by ANNA. Were it listed once per approval, it would appear
    // twice and the comparison would fail.
    EXPECT_EQ(nr, expected);
    EXPECT_FALSE(f->bFilter->isHidden());
}

TEST_F(ListFormTest, PagesRemovedInTheCardStayLinkedWhenTheEditIsCancelled)
{
    const int nr = saveNew(3);
    // A copy taken before the form opens, used later to find the pictures whatever the form's own
    // page list has become.
    const QList<TSidaRef> sidor = v->Sidor;
    auto f = open<TAllaForm>();
    f->BytVisning();
    ASSERT_TRUE(f->KortVisas());
    ASSERT_EQ(f->Sidor.Count(), 3);
    f->enmSidor->SetSelected({0});
    // Removal only notes the picture in RaderaBilder and puts the invoice in edit state; the
    // picture itself is not moved until the save.
    f->aBildRaderaExecute();
    EXPECT_EQ(f->Sidor.Count(), 2);
    EXPECT_EQ(f->Lista().RaderaBilder, QList<qint64>{sidor[0].BildNr});
    EXPECT_EQ(f->FrameKontering1->cdsLevFaktura.State(), db::DataSetState::Edit);
    // Cancelling forgets the noted picture, so the pages are back at three and the stored paths
    // still lie under the invoice's number.
    f->aAvbrytExecute();
    EXPECT_TRUE(f->Lista().RaderaBilder.isEmpty());
    EXPECT_EQ(f->Sidor.Count(), 3);
    for (const TSidaRef& s : sidor)
        EXPECT_TRUE(bild(s.BildNr).startsWith(QStringLiteral("psReceived/%1/").arg(nr)));

    // Removed and saved twice: the page returns once, the second save finds nothing to return.
    f->enmSidor->SetSelected({2});
    f->aBildRaderaExecute();
    // The save moves the picture back among the new ones and empties RaderaBilder, so the next
    // save has no page left to return.
    f->aSparaExecute();
    EXPECT_EQ(bild(sidor[2].BildNr), QStringLiteral("psNew//1/"));
    EXPECT_TRUE(f->Lista().RaderaBilder.isEmpty());
    EXPECT_EQ(f->Sidor.Count(), 2);
    // A change to another field gives the second save something to store.
    ASSERT_TRUE(assign(f->FrameKontering1->cdsLevFaktura, "LEVFAKTNR", QStringLiteral("F-2")));
    f->aSparaExecute();
    EXPECT_EQ(stored(nr, "levfaktnr"), QStringLiteral("F-2"));
    // Three pages less the one returned. TRIM takes away padding in id before the comparison.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE TRIM(id) = ?"), {QString::number(nr)}), 2);
}

// The tab "Noteringar" keeps its mark through "Avbryt": the invoice still has its note.
TEST_F(ListFormTest, TheNotesTabKeepsItsMarkWhenAChangeIsCancelled)
{
    const int nr = saveNew();
    exec(QStringLiteral("INSERT INTO noteringar (sysnr, fakturasys, userid, tidpunkt, subject, body) VALUES (1, ?, 'ANNA', CURRENT_TIMESTAMP, 'Fråga', 'Rätt pris?')"),
         {nr});
    auto f = open<TAllaForm>();
    f->HittaFaktura(nr);
    ASSERT_TRUE(f->KortVisas());
    // Lets queued events run first, as the tab's icon may be set by one of them.
    QApplication::processEvents();
    auto* frame = f->FrameKontering1;
    const auto marked = [&] { return !frame->pcKontering->tabIcon(1).isNull(); };
    // The mark has to be there before the change, or its presence afterwards would say nothing
    // about Avbryt.
    ASSERT_TRUE(marked());
    ASSERT_TRUE(assign(frame->cdsLevFaktura, "LEVFAKTNR", QStringLiteral("F-ändrad")));
    // Enables Avbryt after the change; without it the trigger below could hit a disabled action.
    f->UpdateActions();
    ASSERT_TRUE(f->aAvbryt->isEnabled());
    f->aAvbryt->trigger();
    QApplication::processEvents();
    EXPECT_EQ(F(frame->cdsLevFaktura, "SYSTEMNR").AsInteger(), nr);
    EXPECT_EQ(frame->Logic().cdsNoteringar.RecordCount(), 1);
    EXPECT_TRUE(marked()) << "the note's mark after Avbryt";
}

TEST_F(ListFormTest, AnInvoiceRemovedByAnotherUserIsToldAndTheListStaysUsable)
{
    const int a = saveNew();
    const int b = saveNew();
    const int c = saveNew();
    auto f = open<TAllaForm>();
    ASSERT_EQ(shown(*f).size(), 3);
    // Puts the focus on a while the row still exists. The delete then goes past the form, as when
    // another user does it.
    ASSERT_TRUE(f->Lista().Locate(a));
    exec(QStringLiteral("DELETE FROM levfakturor WHERE systemnr = ?"), {a});
    boxes.texts.clear();
    f->BytVisning();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Fakturan finns inte längre. Den kan ha tagits bort av en annan användare.")});
    EXPECT_FALSE(f->KortVisas());
    // The failed opening also takes the missing invoice out of the list.
    EXPECT_EQ(shown(*f).size(), 2);
    // In the card, moving on to an invoice removed meanwhile.
    ASSERT_TRUE(f->Lista().Locate(b));
    f->BytVisning();
    ASSERT_TRUE(f->KortVisas());
    exec(QStringLiteral("DELETE FROM levfakturor WHERE systemnr = ?"), {c});
    boxes.texts.clear();
    // From b the next one is c, which is gone. The form tells it once, closes the card and goes
    // back to a list with b alone.
    f->aNext->trigger();
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_FALSE(f->KortVisas());
    EXPECT_EQ(shown(*f), QList<int>{b});
    // Opening b again shows that the failure left the form in working order.
    f->BytVisning();
    EXPECT_TRUE(f->KortVisas());
    EXPECT_EQ(F(f->FrameKontering1->cdsLevFaktura, "SYSTEMNR").AsInteger(), b);
}

TEST_F(ListFormTest, AListWhoseStatementFailsStaysUsable)
{
    const int a = saveNew();
    auto f = open<TAllaForm>();
    ASSERT_EQ(shown(*f), QList<int>{a});
    const QString good = f->cdsLista().CommandText();
    // Adds a condition on a column that does not exist, so the database refuses the statement when
    // it is read.
    f->cdsLista().SetCommandText(good + QStringLiteral(" AND no_such_column = 1"));
    EXPECT_ANY_THROW(f->Lista().Las());
    // The controls have to be switched on again even when reading throws, or the grid would stay
    // frozen.
    EXPECT_FALSE(f->cdsLista().ControlsDisabled());
    // The test does not put the old statement back: filtering builds a new one, which is what
    // makes the list recover.
    f->Filtrera(true);
    EXPECT_EQ(shown(*f), QList<int>{a});
    EXPECT_FALSE(f->cdsLista().ControlsDisabled());
}

TEST_F(ListFormTest, TheCostObjectHostsBackButtonFollowsTheList)
{
    saveNew();
    QWidget host;
    QPushButton tillbaka(QStringLiteral("Tillbaka"), &host);
    QGroupBox navigering(&host);
    // Created after the host on the stack and so destroyed before it, which takes it out of the
    // host's children before the host deletes those.
    TObjektFakturaForm f(*data, &host);
    // The form does not own these two; it only hides them while the card is open and shows them
    // again with the list.
    f.TillbakaButton = &tillbaka;
    f.NavigationsBox = &navigering;
    norvika::lists::TUrvalFraga u;
    // An ordering without a condition, so the list takes in the invoice whatever its state.
    u.Villkor = QStringLiteral("ORDER BY lf.systemnr");
    f.Lista().Filtrera(u, true);
    host.show();
    f.BytVisning();
    EXPECT_TRUE(f.KortVisas());
    EXPECT_TRUE(tillbaka.isHidden());
    EXPECT_TRUE(navigering.isHidden());
    f.BytVisning();
    EXPECT_FALSE(f.KortVisas());
    EXPECT_FALSE(tillbaka.isHidden());
    EXPECT_FALSE(navigering.isHidden());
}

TEST_F(ListFormTest, TheApprovedListOffersTheTransferOnlyToTransferUsers)
{
    const int nr = saveNew();
    approve(QStringLiteral("ANNA"), nr);
    approve(QStringLiteral("BO"), nr);
    as(QStringLiteral("ANNA"));
    // The right is written after ANNA became the user, so she is made current once more on the
    // next line to have it read.
    exec(QStringLiteral("UPDATE users SET overforing = 'J' WHERE userid = 'ANNA'"));
    actAs(*data, QStringLiteral("ANNA"));
    // The connection is made active before the form opens, since the transfer controls depend on
    // it.
    erp->SetActive(true);
    auto f = open<TKlaraForm>();
    EXPECT_EQ(shown(*f), QList<int>{nr});
    ASSERT_TRUE(erp->Active());
    EXPECT_FALSE(f->gbListErp->isHidden());
    EXPECT_TRUE(f->aErpAll->isEnabled());
    EXPECT_TRUE(f->bErpLista->toolTip().startsWith(QStringLiteral("Överför klara fakturor i listan till ")));
    if (erp->Active()) {
        boxes.texts.clear();
        // The transfer asks first, then sets psUpdated. The invoice thereby leaves the list, and
        // with nothing left to transfer the action goes off.
        f->aErpAll->trigger();
        EXPECT_TRUE(boxes.texts.value(0).startsWith(QStringLiteral("Överför alla klara fakturor till ")));
        EXPECT_EQ(stored(nr, "status"), QStringLiteral("psUpdated"));
        EXPECT_TRUE(shown(*f).isEmpty());
        EXPECT_FALSE(f->aErpAll->isEnabled());
    }
}

} // namespace
