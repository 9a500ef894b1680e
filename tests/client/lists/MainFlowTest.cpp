// One invoice through the main window, on a fresh embedded company, logging in as each user in
// turn: registered from two unregistered pictures in "Ej registrerade bilder", approved from "Attestera", refused over a
// limit from "Alla fakturor", attested, transferred from "Attesterat" and shown "Överförd", with
// the tree's counts following each step and no Qt warning on the way.

#include "Listor.h"
#include "NyaF.h"

#include "FlowTestSupport.h"

#include "ErpConnector.h"
#include "KonteringFrame.h"
#include "LoginF.h"
#include "MainF.h"
#include "ScreenShots.h"
#include "TestErpSys.h"
#include "ViewF.h"

#include "grid/DataGrid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

using norvika::main::TMainForm;
namespace nd = norvika::data;
namespace nl = norvika::lists;

namespace {

// Drives the real main form as its users would, through logins, panels and actions, and checks
// most steps twice: in the window and in the database through the inherited query helpers. SetUp
// replaces the inherited session with one made for the window and swaps in a test connector;
// TearDown dismantles that session and restores the shared settings. loggaIn, panel and oppna are
// the moves the flow is built from. The stages share one window and one invoice number, so each
// relies on the state the previous one left and they cannot be reordered.
class MainFlowTest : public flowtest::FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        QApplication::setQuitOnLastWindowClosed(false);
        // BO makes the transfer at the end of the flow and gets the right for it here; TearDown
        // sets it back to 'N'.
        exec(QStringLiteral("UPDATE users SET overforing = 'J' WHERE userid = 'BO'"));
        // TearDown leaves EVA in place, so the count keeps a repeated SetUp on the same company
        // from inserting her twice. She needs two entries: a login in the installation tied to
        // this company, and a row in the company's own users table with scanning = 'J'.
        if (!value(QStringLiteral("SELECT COUNT(*) FROM users WHERE userid = 'EVA'")).toInt()) {
            s_install->addUser(QStringLiteral("EVA"), companytest::password(QStringLiteral("EVA")), true, {s_install->result.companyGuid});
            exec(QStringLiteral("INSERT INTO users (userid, namn, attestbelopp, kontering, aktiv, scanning) VALUES"
                                " ('EVA', 'Eva Skanner', 0, 'J', 'J', 'J')"));
        }
        datatest::execSql(s_install->system(), QStringLiteral("UPDATE companies SET erpsystem = 1"));
        norvika::erp::RegisterErpConnectors();
        // Comes after RegisterErpConnectors so that the test factory is the last one registered
        // for erptAdmin. TearDown runs the ordinary registration again.
        nd::RegisterErpConnectorKind(nd::erptAdmin, {[](nd::TvbnData& d) -> norvika::erp::TErpSys* {
                                                         auto* erp = new testerp::TTestErpSys(d, nd::erptAdmin);
                                                         erp->SetActive(true);
                                                         return erp;
                                                     },
                                                     nullptr});
        nl::RegisterLists();
        nl::RegisterNya();
        // The window's own session, as the program makes it.
        session.reset();
        // loggaIn constructs TMainForm without arguments, so the data module must be set as the
        // program's before the first login. The cache is built on the module and then attached to
        // it, which fixes the order of these steps.
        windowData = std::make_unique<nd::TvbnData>();
        windowData->sqlcDataSnap.setLocalDataFolder(s_install->folder());
        nd::TvbnData::SetProgramDataModule(windowData.get());
        windowCache = std::make_unique<nd::TCache>(*windowData);
        windowData->SetCache(windowCache.get());
        watchWarnings();
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the window goes first because it works on windowData, then the
        // global pointer and the cache pointer are cleared before the objects behind them are
        // destroyed. Otherwise either pointer would dangle for a moment.
        window.reset();
        nd::TvbnData::SetProgramDataModule(nullptr);
        windowData->SetCache(nullptr);
        windowCache.reset();
        windowData.reset();
        stopWatchingWarnings();
        norvika::erp::RegisterErpConnectors();
        datatest::execSql(s_install->system(), QStringLiteral("UPDATE companies SET erpsystem = 0"));
        exec(QStringLiteral("UPDATE users SET overforing = 'N' WHERE userid = 'BO'"));
        FlowTest::TearDown();
    }

    // The first call creates and shows the window; later calls log out and reuse it, so the flow
    // also covers what a change of user leaves behind in the same window. The user must be given
    // in upper case, since the session's id is upper-cased before it is compared.
    void loggaIn(const QString& user)
    {
        if (!window) {
            window = std::make_unique<TMainForm>();
            window->Arguments.clear();
            window->resize(1280, 800);
            window->show();
        } else {
            window->LoggaUt();
        }
        window->frmLogin->eHost->setEditText(QString());
        window->frmLogin->eUser->setText(user);
        window->frmLogin->ePassword->setText(companytest::password(user));
        ASSERT_TRUE(window->frmLogin->bOkClick()) << boxes.texts.join(u'|').toStdString();
        ASSERT_EQ(windowData->UserInformation.UserId.toUpper(), user);
        // Lets events queued by the login run before the caller reads counts or opens a panel.
        QApplication::processEvents();
    }

    template <typename Form>
    Form& panel(const QString& name)
    {
        // The panel is made current first and its form fetched afterwards. The cast ties the
        // panel's name to the form class the test expects, so a name registered for another class
        // fails here.
        window->ChangePanel(name);
        auto* form = dynamic_cast<Form*>(window->FormOf(window->Panel(name)));
        EXPECT_TRUE(form) << name.toStdString();
        QApplication::processEvents();
        return *form;
    }

    // Reads the numbers in the order and selection of the grid, not of the dataset: sourceRowAt
    // translates a grid row to its dataset row. A row the grid filters out is therefore missing
    // here although the dataset still holds it.
    static QList<int> shown(nl::TMottagnaForm& f)
    {
        QList<int> nr;
        const grid::GridModel& m = f.cxgLista->model();
        const db::Field& fld = f.cdsLista().FieldByName(QStringLiteral("SYSTEMNR"));
        for (int i = 0; i < m.recordCount(); ++i)
            nr << f.cdsLista().viewValue(m.sourceRowAt(i), fld).toInt();
        return nr;
    }

    // Opens the card of the invoice from the list.
    static void oppna(nl::TMottagnaForm& f, int nr)
    {
        ASSERT_TRUE(f.cdsLista().Locate(QStringLiteral("SYSTEMNR"), nr));
        // RecNo counts from 1 and the grid's records from 0, so the third record has RecNo 3 and
        // is focused as 2. The signal is emitted by hand in place of the user's double click or
        // Enter.
        f.cxgLista->focusRecord(f.cdsLista().RecNo() - 1);
        emit f.cxgLista->recordActivated(f.cdsLista().RecNo() - 1);
        ASSERT_TRUE(f.KortVisas());
        ASSERT_EQ(F(f.FrameKontering1->cdsLevFaktura, "SYSTEMNR").AsInteger(), nr);
    }

    static db::Field& F(const db::ClientDataSet& ds, const char* name) { return ds.FieldByName(QString::fromLatin1(name)); }

    std::unique_ptr<nd::TvbnData> windowData;
    std::unique_ptr<nd::TCache> windowCache;
    std::unique_ptr<TMainForm> window;
};

TEST_F(MainFlowTest, AnInvoiceFromItsPagesToTheAccountingSystemThroughTheLists)
{
    // Two unregistered pictures, the first with a QR payment code.
    const QDate idag = QDate::currentDate();
    // The dates are relative to today, yesterday and 29 days ahead, so the test does not age. The
    // total of 12 500 includes 2 500 VAT, which leaves 10 000 to be coded in the rows further
    // down.
    const QString payload = QStringLiteral(R"({"uqr":1,"tp":1,"iref":"F-200","idt":"%1","ddt":"%2","due":"12500.00","vat":"2500.00","cur":"SEK","acc":"5050-1055"})")
                                .arg(idag.addDays(-1).toString(QStringLiteral("yyyyMMdd")), idag.addDays(29).toString(QStringLiteral("yyyyMMdd")));
    const QString p1 = dir.filePath(QStringLiteral("sida1.jpg"));
    const QString p2 = dir.filePath(QStringLiteral("sida2.jpg"));
    ASSERT_TRUE(flowtest::pageWithQr(payload, QStringLiteral("Kontorsvaror AB — Faktura F-200")).save(p1, "JPG", 95));
    QImage plain(1240, 1754, QImage::Format_RGB32);
    plain.fill(Qt::white);
    ASSERT_TRUE(plain.save(p2, "JPG"));

    // EVA (scanning) registers both pictures as one invoice.
    loggaIn(QStringLiteral("EVA"));
    for (const QString& file : {p1, p2}) {
        nd::TPictureInfo info;
        info.Guid = QUuid::createUuid();
        windowData->AddPictureFile(file, info);
    }
    windowData->Commit();
    // The pictures were added directly through the data module, so the window is told to count
    // again.
    window->UppdateraAntal();
    EXPECT_EQ(window->AntalFakturor.Nya, 2u);
    // In "Ej registrerade bilder" she selects both and registers them as one invoice.
    auto& nya = panel<nl::TNyaForm>(QStringLiteral("pNya"));
    ASSERT_EQ(nya.Bilder.Count(), 2);
    // The indices are given in reverse order; what is checked below is that both pages come along
    // and that the code is found, not which page comes first.
    nya.EnMView->SetSelected({1, 0});
    ASSERT_TRUE(nya.bNyRegistrera->isEnabled());
    nya.bNyRegistrera->click();
    ASSERT_FALSE(nya.VisarBilder());
    ASSERT_EQ(nya.Sidor.Count(), 2);
    db::ClientDataSet& head = nya.FrameKontering1->cdsLevFaktura;
    // The QR code fills the head; the supplier names the approvers.
    EXPECT_EQ(F(head, "ID").AsString(), QStringLiteral("L100"));
    EXPECT_DOUBLE_EQ(F(head, "BELOPP").AsFloat(), 12500.0);
    EXPECT_EQ(F(head, "LEVFAKTNR").AsString(), QStringLiteral("F-200"));
    // The approver lists are stored with semicolons, "ANNA;" for one name, which are stripped
    // before comparing.
    EXPECT_EQ(F(nya.FrameKontering1->cdsData, "ATTEST1").AsString().remove(QLatin1Char(';')), QStringLiteral("ANNA"));
    EXPECT_EQ(F(nya.FrameKontering1->cdsData, "ATTEST2").AsString().remove(QLatin1Char(';')), QStringLiteral("BO"));
    db::ClientDataSet& rows = nya.FrameKontering1->cdsLevTransar;
    // 6 000 + 4 000 is the 10 000 net of the 12 500 invoice, so the coding balances and the save
    // can be enabled.
    for (const auto& [konto, belopp] : {std::pair{"4010", 6000.0}, std::pair{"5410", 4000.0}}) {
        rows.Append();
        rows.FieldByName(QStringLiteral("KONTO")).SetAsString(QString::fromLatin1(konto));
        rows.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(belopp);
        rows.Post();
    }
    // No event loop runs between these statements, so the actions' state is brought up to date by
    // hand before it is read.
    nya.UpdateActions();
    ASSERT_TRUE(nya.aSpara->isEnabled());
    nya.aSpara->trigger();
    // The newest number is that of the invoice just saved. An empty table would give NULL, read as
    // 0, which the check of nr below catches.
    const int nr = value(QStringLiteral("SELECT MAX(systemnr) FROM levfakturor")).toInt();
    EXPECT_TRUE(nya.VisarBilder()) << "no picture left: the thumbnails again";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE TRIM(id) = ?"), {QString::number(nr)}), 2);
    ASSERT_GT(nr, 0);
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psReceived"));
    window->UppdateraAntal();
    EXPECT_EQ(window->AntalFakturor.Nya, 0u);

    // ANNA finds it in "Attestera" and approves it: it leaves her list and shows in "Skickat".
    loggaIn(QStringLiteral("ANNA"));
    // Read without calling UppdateraAntal: the login itself has to refresh the counts.
    EXPECT_EQ(window->AntalFakturor.Attestera, 1u);
    auto& attestera = panel<nl::TAttesteraForm>(QStringLiteral("pAttest"));
    EXPECT_EQ(shown(attestera), QList<int>{nr});
    shots::shoot(*window, QStringLiteral("lista-attestera"));
    EXPECT_TRUE(window->pLeftControl->isVisible());
    oppna(attestera, nr);
    EXPECT_FALSE(window->pLeftControl->isVisible()) << "no way out of the card but its own buttons";
    shots::shoot(*window, QStringLiteral("kort-fran-lista"));
    ASSERT_TRUE(attestera.aAttest1->isEnabled());
    // ANNA is the level 1 approver, so the status stops at psGodkand and level 2 is left for BO.
    // The action also has to refresh the list and the counts, as nothing here asks for it.
    attestera.aAttest1->trigger();
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psGodkand"));
    EXPECT_TRUE(shown(attestera).isEmpty());
    EXPECT_FALSE(attestera.KortVisas()) << "an emptied list shows the list again";
    EXPECT_TRUE(window->pLeftControl->isVisible());
    EXPECT_EQ(window->AntalFakturor.Attestera, 0u);
    auto& skickat = panel<nl::TSkickatForm>(QStringLiteral("pSkickat"));
    EXPECT_EQ(shown(skickat), QList<int>{nr});

    // CARL (limit 5 000) is refused from "Alla fakturor".
    loggaIn(QStringLiteral("CARL"));
    auto& alla = panel<nl::TAllaForm>(QStringLiteral("pAlla"));
    ASSERT_TRUE(shown(alla).contains(nr));
    alla.HittaFaktura(nr);
    ASSERT_TRUE(alla.KortVisas());
    // Clears messages from earlier steps, so value(0) below is the first one this attempt raises.
    // With no message at all it gives an empty string and the check fails in an orderly way.
    boxes.texts.clear();
    // Called directly instead of through the action, so the limit is tested whether or not the
    // button is enabled. 12 500 is over CARL's 5 000, and neither an approval row nor a new status
    // may result.
    alla.aAttest1Execute();
    EXPECT_TRUE(boxes.texts.value(0).startsWith(QStringLiteral(" CARL har bara rätt att attestera belopp uppt till ")))
        << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND userid = 'CARL'"), {nr}), 0);
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psGodkand"));

    // BO finds it in his "Attestera" and attests it; it moves to "Attesterat".
    loggaIn(QStringLiteral("BO"));
    EXPECT_EQ(window->AntalFakturor.Attestera, 1u);
    EXPECT_EQ(window->AntalFakturor.Ready, 0u);
    auto& boAttest = panel<nl::TAttesteraForm>(QStringLiteral("pAttest"));
    EXPECT_EQ(shown(boAttest), QList<int>{nr});
    oppna(boAttest, nr);
    ASSERT_TRUE(boAttest.aAttest1->isEnabled());
    boAttest.aAttest1->trigger();
    // With both levels done the invoice leaves BO's work list and enters the ready list, so the
    // two counts change places: 1 and 0 before, 0 and 1 after.
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psReady"));
    EXPECT_EQ(window->AntalFakturor.Attestera, 0u);
    EXPECT_EQ(window->AntalFakturor.Ready, 1u);

    // "Överför" in "Attesterat" moves it through the test connector.
    auto& klara = panel<nl::TKlaraForm>(QStringLiteral("pReady"));
    EXPECT_EQ(shown(klara), QList<int>{nr});
    ASSERT_FALSE(klara.gbListErp->isHidden());
    ASSERT_TRUE(klara.aErpAll->isEnabled());
    boxes.texts.clear();
    // The transfer asks for confirmation first; the recorded text shows that the question was put.
    // The document number checked below was not set by an earlier step that the test makes.
    klara.aErpAll->trigger();
    EXPECT_TRUE(boxes.texts.value(0).startsWith(QStringLiteral("Överför alla klara fakturor till "))) << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psUpdated"));
    EXPECT_FALSE(stored(nr, "doknr").isEmpty());
    EXPECT_TRUE(shown(klara).isEmpty());
    EXPECT_EQ(window->AntalFakturor.Ready, 0u);

    // "Alla fakturor" shows it "Överförd".
    auto& boAlla = panel<nl::TAllaForm>(QStringLiteral("pAlla"));
    ASSERT_TRUE(boAlla.cdsLista().Locate(QStringLiteral("SYSTEMNR"), nr));
    EXPECT_EQ(F(boAlla.cdsLista(), "statustext").AsString(), QStringLiteral("Överförd"));
    boAlla.VisaFilter(true);
    shots::shoot(*window, QStringLiteral("lista-alla-fakturor"));

    // Closing and draining the events comes before the warnings are read, so that a warning raised
    // while the window closes counts too.
    window->close();
    QApplication::processEvents();
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

} // namespace
