// "Inkommande följesedlar" as the invoice card opens it ("&Följesedel"), over the Visma
// Administration connector and its library stand-in, taking notes over into the real coding
// frame: the frame's new-row and amount rules, keys that never meet the frame's own, the
// invoice's save storing FROMDOCNO/FROMDOCROW, and the notes then left to this invoice only.

#ifdef NORVIKA_ADK_PEER_ROOT

#include "../erp/AdkPeerSupport.h"
#include "../invoice/KonteringTestSupport.h"

#include "ReportsModule.h"
#include "WaybillF.h"

#include "ErpSys.h"
#include "KonteringFrame.h"
#include "ViewF.h"
#include "visma/ErpAdmin.h"

#include "../data/SessionDialogFixture.h"

#include "grid/DataGrid.h"
#include "grid/GridColumn.h"
#include "grid/GridModel.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>

using namespace norvika::reports;
using konteringtest::F;
using norvika::invoice::TViewForm;
namespace nd = norvika::data;

namespace {

class WaybillCard : public companytest::CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        norvika::erp::RegisterErpConnectors();
        RegisterReports();
        adk = std::make_unique<adkpeer::Company>();
        adk->library.control("version", QStringLiteral("2019.10"));
        // Note 201 of L300 with two rows; 202 another invoice (systemnr 6) already uses; 203 invoiced.
        adk->exec(QStringLiteral("INSERT INTO tDelivery_Note_Head (rid, LOEPNR, LEVNR, FOELJ_NR, FDATUM, ANKDATUM, FAKTURERAD) VALUES "
                                 "(1, 201, 'L300', 'FS-201', 20240301, 20240302, 0), (2, 202, 'L300', 'FS-202', 20240303, 20240303, 0), "
                                 "(3, 203, 'L300', 'FS-203', 20240304, 20240304, 1)"));
        adk->exec(QStringLiteral("INSERT INTO tDelivery_Note_Row (parent, RADNR, ARTNR, ANTAL1, BELOPP_V, PROJEKT, RESENH, TXT, KONTO) VALUES "
                                 "(1, 1, 'A1', 4, 100, 'P100', 'R10', 'Pärmar', '6110'), (1, 2, 'A2', 0, 30, 'P200', '', 'Frakt', '5410'), "
                                 "(2, 1, 'A1', 1, 5, '', '', 'Pärm', '')"));
        // A1 reaches 4010 in two steps: tArticle gives its kontkod 10, and this table gives the
        // account for 10. The delivery row itself carries 6110, so the resulting coding row tells
        // which of the two accounts was used.
        adk->exec(QStringLiteral("INSERT INTO tCodeOfArticleAccount (kontkod, kntinkoep) VALUES ('10', '4010')"));
        adk->exec(QStringLiteral("INSERT INTO tArticle (artnr, kontkod) VALUES ('A1', '10')"));
        exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, status) VALUES (6, 'L300', 'psReceived')"));
        // What ties note 202 to invoice 6 is fromdocno on this coding row; the note's own head
        // still says FAKTURERAD 0.
        exec(QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, belopp, fromdocno, fromdocrow) VALUES (900, 6, '6110', 5, '202', '1')"));

        auto* connector = new norvika::erp::visma::TErpAdmin(*data);
        data->SetErpSystem(connector, nd::erptAdmin);
        // The inherited pointer is cleared once data has another connector, so no test reaches an
        // earlier system through it.
        erp = nullptr;
        connector->SetProperty(QStringLiteral("companypath"), adk->path);
    }
    // Takes things down against the order they were built: the card that works on data, then the
    // connector that reads adk, then adk itself. The default locale belongs to the whole process
    // and is set back for the tests that follow. CompanyTest comes last because data is needed
    // until then.
    void TearDown() override
    {
        card.reset();
        data->SetErpSystem(nullptr, nd::erptUnkown);
        adk.reset();
        QLocale::setDefault(QLocale::c());
        CompanyTest::TearDown();
    }

    // Opens the card on number -1, which stands for a new invoice with no stored row. A test that
    // wants a stored one calls Open again afterwards, followed by Uppdatera.
    void openCard()
    {
        card = std::make_unique<TViewForm>(*data);
        card->resize(1280, 800);
        card->FrameKontering1->Logic().Open(-1);
        card->Uppdatera();
        card->show();
        QApplication::processEvents();
    }

    // A new EUR invoice of L300, typed, with one row coded by hand.
    void typeInvoice()
    {
        auto& head = card->FrameKontering1->cdsLevFaktura;
        head.Append();
        ASSERT_TRUE(konteringtest::assign(head, "ID", QStringLiteral("L300")));
        ASSERT_TRUE(konteringtest::assign(head, "BELOPP", 1250.0));
        // The rate is what turns BELOPP into DEBET in the expected rows: the hand-coded 50 becomes
        // 50 x 11.5 = 575.
        ASSERT_TRUE(konteringtest::assign(head, "VALUTAKURS", 11.5));
        auto& rows = card->FrameKontering1->cdsLevTransar;
        rows.Append();
        F(rows, "KONTO").SetAsString(QStringLiteral("5410"));
        F(rows, "BELOPP").SetAsFloat(50);
        rows.Post();
        QApplication::processEvents();
    }

    static QStringList listed(TWaybillForm& form)
    {
        QStringList out;
        // Rows are read by their place in the grid and mapped through sourceRowAt, so the list
        // holds what the user sees, in the order shown.
        grid::GridModel& m = form.cxgWaybill->model();
        for (int r = 0; r < m.recordCount(); ++r)
            out << m.displayText(m.sourceRowAt(r), *form.cxgWaybill->columnByField(QStringLiteral("LOEPNR")));
        return out;
    }

    // "&Följesedel" on the card; answer runs once the notes are loaded.
    bool openWaybills(const std::function<void(TWaybillForm&)>& answer)
    {
        // trigger() does not return while the window is open, so the checks run from inside its
        // modal loop. The wait comes first because the notes may still be loading when the window
        // appears.
        return dialogtest::withModal<TWaybillForm>([&] { card->aWaybill->trigger(); }, [&](TWaybillForm& form) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Logic.isLoading; }));
            answer(form);
            // An answer that pressed OK has already closed the window. In the other cases Cancel
            // is pressed here, since an open window would keep trigger() from returning.
            if (form.isVisible())
                form.bAvbryt->click();
        });
    }

    // Rows of the frame as "FROMDOCNO/FROMDOCROW KONTO OBJEKT1 BELOPP DEBET", in row order.
    QStringList frameRows() const
    {
        QStringList out;
        auto& rows = card->FrameKontering1->cdsLevTransar;
        // Although the method is const, the walk moves the card's own cursor and leaves it at the
        // end of the rows.
        for (rows.First(); !rows.Eof(); rows.Next())
            out << QStringLiteral("%1/%2 %3 %4 %5 %6")
                       .arg(F(rows, "FROMDOCNO").AsString().trimmed(), F(rows, "FROMDOCROW").AsString().trimmed(),
                            F(rows, "KONTO").AsString().trimmed(), F(rows, "OBJEKT1").AsString().trimmed())
                       .arg(F(rows, "BELOPP").AsFloat(), 0, 'f', 2)
                       .arg(F(rows, "DEBET").AsFloat(), 0, 'f', 2);
        return out;
    }

    std::unique_ptr<adkpeer::Company> adk;
    std::unique_ptr<TViewForm> card;
    datatest::MessageBoxes boxes;
};

// Follows one note through its life: taken over into an unsaved invoice, saved, opened again from
// the same invoice, and finally looked for from another invoice of the supplier.
TEST_F(WaybillCard, TakingOverFromTheCardFollowsTheCodingFramesRulesAndTheSaveKeepsTheKeys)
{
    openCard();
    typeInvoice();
    norvika::invoice::TKonteringLogic& k = card->FrameKontering1->Logic();
    const int handKey = F(k.cdsLevTransar, "SYSNR").AsInteger();
    // Rows not yet saved carry negative keys, so those made by the take-over must keep clear of
    // this one as well.
    ASSERT_LT(handKey, 0);

    ASSERT_TRUE(openWaybills([&](TWaybillForm& form) {
        EXPECT_EQ(form.lHeading->text(), QStringLiteral("L300 - Euro GmbH"));
        EXPECT_EQ(listed(form), QStringList{QStringLiteral("201")}) << "202 is another invoice's, 203 invoiced";
        EXPECT_TRUE(form.bOk->isVisible()) << "the card's coding may be changed";
        ASSERT_EQ(form.cxgRows->model().recordCount(), 2);
        // Changes the first delivery row from 100 to 120 before its note is checked. The two zeros
        // index different grids: this one the rows, the next one the notes.
        form.SetBelopp(0, 120);
        form.SetChecked(0, true);
        ASSERT_TRUE(form.bOk->isEnabled());
        form.bOk->click();
    }));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    // A1's purchase account (4010) before the row's own (6110); A2 has none, so its row's.

    // The new rows: amounts in the invoice's currency, DEBET at its rate; objects from the note.
    EXPECT_EQ(frameRows(), (QStringList{QStringLiteral("/ 5410  50.00 575.00"), QStringLiteral("201/1 4010 P100 120.00 1380.00"),
                                        QStringLiteral("201/2 5410 P200 30.00 345.00")}));
    QSet<int> keys;
    for (k.cdsLevTransar.First(); !k.cdsLevTransar.Eof(); k.cdsLevTransar.Next()) {
        const int key = F(k.cdsLevTransar, "SYSNR").AsInteger();
        EXPECT_LT(key, 0);
        keys.insert(key);
        EXPECT_DOUBLE_EQ(F(k.cdsLevTransar, "EXCHANGERATE").AsFloat(), 11.5);
        // Only the second record has a travel unit from its note, R10 in RESENH; the hand-coded
        // row and note row 2 have none.
        EXPECT_EQ(F(k.cdsLevTransar, "OBJEKT2").AsString().trimmed(), k.cdsLevTransar.RecNo() == 2 ? QStringLiteral("R10") : QString());
    }
    EXPECT_EQ(keys.size(), 3) << "each row its own key, also beside the frame's own new rows";
    // DiffBelopp is kept up to date as rows arrive, while BeraknaDiff works it out afresh. A row
    // that slipped past the running figure would make the two differ.
    const double running = k.DiffBelopp;
    k.BeraknaDiff();
    EXPECT_DOUBLE_EQ(k.DiffBelopp, running) << "the frame reckoned every taken-over row";

    // The invoice's save stores the keys; the note is then this invoice's.
    const int nr = konteringtest::saveAsCard(k);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levtransar WHERE fakturasystem = ? AND fromdocno = '201'"), {nr}), 2);
    // The amount typed in the window is stored, not the note's 100.
    EXPECT_EQ(value(QStringLiteral("SELECT belopp FROM levtransar WHERE fakturasystem = ? AND fromdocrow = '1'"), {nr}).toDouble(), 120.0);
    card->Uppdatera();
    boxes.texts.clear();
    ASSERT_TRUE(openWaybills([&](TWaybillForm& form) {
        EXPECT_EQ(listed(form), QStringList{QStringLiteral("201")}) << "this invoice's own note";
        EXPECT_EQ(form.lLoepNr->text(), QStringLiteral("201")) << "the note of the current coding row";
        form.SetChecked(0, true);
        form.bOk->click();
    }));
    EXPECT_EQ(k.cdsLevTransar.RecordCount(), 3) << "taken over again: nothing added";
    EXPECT_TRUE(frameRows().contains(QStringLiteral("201/1 4010 P100 120.00 1380.00")));

    // Another new invoice of the supplier no longer sees it.
    card->FrameKontering1->Logic().Open(-1);
    // The first invoice is saved by now, so its rows in levtransar claim note 201. With 202 used
    // by invoice 6 and 203 invoiced, nothing is left to list.
    card->Uppdatera();
    typeInvoice();
    ASSERT_TRUE(openWaybills([&](TWaybillForm& form) { EXPECT_TRUE(listed(form).isEmpty()); }));
}

// Note row 1 is acceptable and row 2 names an unknown object, so the take-over fails midway. That
// shows both what is kept and what is dropped.
TEST_F(WaybillCard, AnObjectTheFrameRefusesStopsTheTakeOverWithoutAHalfRow)
{
    adk->exec(QStringLiteral("UPDATE tDelivery_Note_Row SET PROJEKT = 'P999' WHERE parent = 1 AND RADNR = 2"));
    openCard();
    typeInvoice();
    norvika::invoice::TKonteringLogic& k = card->FrameKontering1->Logic();
    auto source = WaybillSourceFor(data->ErpSystem);
    ASSERT_TRUE(source);
    // The window is built directly and not through the card's action, so the exception from
    // TakeOver reaches the test itself.
    TWaybillForm form(*data, *source);
    form.OpenWaybill(k.cdsLevFaktura, k.cdsLevTransar);
    form.LoadWaybills();
    ASSERT_EQ(listed(form), QStringList{QStringLiteral("201")});
    EXPECT_ANY_THROW(form.Logic.TakeOver({201.0}));
    // Browse means that the row being added was given up; an append left open would show as
    // another state.
    EXPECT_EQ(k.cdsLevTransar.State(), db::DataSetState::Browse);
    EXPECT_EQ(frameRows(), (QStringList{QStringLiteral("/ 5410  50.00 575.00"), QStringLiteral("201/1 4010 P100 100.00 1150.00")}))
        << "the row before the refused one stays";
    // The flag must be reset on the way out of a failure too, as openWaybills waits on it.
    EXPECT_FALSE(form.Logic.isLoading);
}

// Note 204 is free and belongs to the same supplier, so an invoice that can still be coded would
// list it. Its absence shows that the status psUpdated puts the window in view mode.
TEST_F(WaybillCard, ATransferredInvoiceShowsItsOwnNotesOnly)
{
    exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, status, valutakurs) VALUES (7, 'L300', 'psUpdated', 1)"));
    exec(QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, belopp, fromdocno, fromdocrow) VALUES (901, 7, '4010', 100, '201', '1')"));
    adk->exec(QStringLiteral("INSERT INTO tDelivery_Note_Head (rid, LOEPNR, LEVNR, FOELJ_NR, FDATUM, FAKTURERAD) VALUES (4, 204, 'L300', 'FS-204', 20240305, 0)"));
    openCard();
    // Has to follow openCard, which opens the card on a new invoice.
    card->FrameKontering1->Logic().Open(7);
    card->Uppdatera();
    ASSERT_TRUE(openWaybills([&](TWaybillForm& form) {
        EXPECT_EQ(listed(form), QStringList{QStringLiteral("201")}) << "204 is on no row of this invoice";
        EXPECT_FALSE(form.bOk->isVisibleTo(&form));
        EXPECT_FALSE(form.cxgRows->editable());
        EXPECT_EQ(form.lLoepNr->text(), QStringLiteral("201")) << "the note of the current coding row";
    }));
}

} // namespace

#endif
