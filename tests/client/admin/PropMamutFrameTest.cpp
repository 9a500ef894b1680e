// The settings page of Mamut, offscreen, against Mamut's stand-ins.

#include "../data/DataModuleFixture.h"
#include "MamutPeer.h"

#include "ControlPanelF.h"
#include "ErpSys.h"
#include "PropMamutFrame.h"
#include "mamut/ErpMamut.h"
#include "mamut/MamutData.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace datatest;
using namespace norvika;
using admin::TFramePropMamut;

namespace {

class PropMamutPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before ErpSystemCreate, which is asked for the connector by its type.
        erp::RegisterErpConnectors();
        admin::RegisterPropMamutPage();
        data = dataModule(install);
        ASSERT_TRUE(data->LoginNAS(QString()));
        data->UserInformation.Authorised.Administrator = true;
        data->ErpSystemCreate(erp::erptMamut);
        // A typed view of the connector that data holds; it must not be deleted here. The cast
        // gives null if another class was created, and the ASSERT then keeps the test body from
        // running.
        erp = dynamic_cast<erp::mamut::TErpMamut*>(data->ErpSystem);
        ASSERT_NE(erp, nullptr);
        server.installApi();
    }
    std::unique_ptr<TFramePropMamut> page(bool wizard = false)
    {
        auto p = std::make_unique<TFramePropMamut>(nullptr, data.get());
        // Set before loading, because the company number the page starts with depends on it: 1
        // normally, 0 in the wizard.
        p->CalledFromWizard = wizard;
        p->Initiera();
        p->Ladda();
        return p;
    }
    QString settings() const
    {
        // Joins the whole group into one string of id=value pairs sorted by id. A missing, extra
        // or doubled key then shows in a single comparison.
        return queryValue(install.company(), QStringLiteral("SELECT LIST(TRIM(id) || '=' || data, ';') FROM "
                                                            "(SELECT * FROM defaults WHERE grupp = 'mamut' ORDER BY id)"))
            .toString();
    }
    void fill(TFramePropMamut& p, const QString& server, const QString& instans, int ftg, int sys, bool win)
    {
        // setText does not emit textEdited, which Qt keeps for typing, so the signal is sent by
        // hand. The spin boxes and the check box emit their own change signals when set from code.
        p.eServer->setText(server);
        emit p.eServer->textEdited(server);
        p.eInstans->setText(instans);
        emit p.eInstans->textEdited(instans);
        p.eNummer1->setValue(ftg);
        p.eNummer2->setValue(sys);
        p.cbWinSecure->setChecked(win);
    }

    Installation install;
    mamutpeer::Server server;
    std::unique_ptr<data::TvbnData> data;
    erp::mamut::TErpMamut* erp = nullptr;
    MessageBoxes boxes;
};

} // namespace

TEST_F(PropMamutPage, LoadsDefaultsEnablesByTheFieldsAndSavesAtOnce)
{
    EXPECT_TRUE(admin::PageRegistered(QStringLiteral("TFramePropMamut")));
    int edits = 0;
    auto p = page();
    p->EditEvent = [&](QObject*, bool inEdit) { edits += inEdit ? 1 : 0; };
    EXPECT_EQ(p->eServer->text(), QString());
    EXPECT_EQ(p->eNummer1->value(), 1);
    EXPECT_EQ(p->eNummer2->value(), 1);
    EXPECT_TRUE(p->cbWinSecure->isChecked());
    // The page is never shown, so isVisible would be false whatever the code did. isVisibleTo
    // tells whether the box would appear along with the page.
    EXPECT_FALSE(p->gbKontroll->isVisibleTo(p.get()));
    EXPECT_EQ(edits, 0) << "loading is no edit";

    // One expectation, kontrollera, covers both the check and the update action. They need a
    // server, an instance that is not just blanks, and both numbers above 0. Creating the login
    // also needs Windows login switched off.
    struct Case {
        const char* name;
        QString server, instans;
        int ftg, sys;
        bool win;
        bool kontrollera, user;
    } cases[] = {
        {"all set, Windows login", QStringLiteral("srv"), QStringLiteral("MAMUT"), 1, 1, true, true, false},
        {"all set, SQL login", QStringLiteral("srv"), QStringLiteral("MAMUT"), 1, 1, false, true, true},
        {"no server", QString(), QStringLiteral("MAMUT"), 1, 1, false, false, false},
        {"no instance", QStringLiteral("srv"), QStringLiteral(" "), 1, 1, false, false, false},
        {"company 0", QStringLiteral("srv"), QStringLiteral("MAMUT"), 0, 1, false, false, false},
        {"system database 0", QStringLiteral("srv"), QStringLiteral("MAMUT"), 1, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use the same page, so every field is written in each round and nothing is
        // carried over from the case before.
        fill(*p, c.server, c.instans, c.ftg, c.sys, c.win);
        EXPECT_EQ(p->aKontrollera->isEnabled(), c.kontrollera);
        EXPECT_EQ(p->aUppdatera->isEnabled(), c.kontrollera);
        EXPECT_EQ(p->aUser->isEnabled(), c.user);
    }
    EXPECT_GT(edits, 0) << "typing is an edit";

    fill(*p, QStringLiteral("mamutserver"), QStringLiteral("MAMUT"), 3, 2, false);
    ASSERT_TRUE(p->Spara());
    EXPECT_EQ(settings(), QStringLiteral("companyno=3;instans=MAMUT;servername=mamutserver;systemdatabase=2;winsecure=N"));
    // The save also reaches the connector already in use, without it being created again.
    EXPECT_EQ(erp->ServerNamn, QStringLiteral("mamutserver"));
    EXPECT_EQ(erp->CompanyNr, 3);
    EXPECT_EQ(erp->SystemDb, 2);
    EXPECT_FALSE(erp->UseWinSecure());
    // A second save has to update the stored settings; if it added them again, the keys would
    // appear twice in the string.
    ASSERT_TRUE(p->Spara());
    EXPECT_EQ(settings(), QStringLiteral("companyno=3;instans=MAMUT;servername=mamutserver;systemdatabase=2;winsecure=N"));

    // In the new-company wizard the company number starts at 0.
    auto w = page(true);
    // Everything but the company number comes from the saved settings. The 0 alone keeps the check
    // disabled until a company is chosen.
    EXPECT_EQ(w->eNummer1->value(), 0);
    EXPECT_EQ(w->eServer->text(), QStringLiteral("mamutserver"));
    EXPECT_FALSE(w->aKontrollera->isEnabled());
}

// The check marks the database connection and the automation interface separately, so one can fail
// without the other.
TEST_F(PropMamutPage, CheckShowsBothMarksAndUpdateImportsEverything)
{
    // One account, and one contact with the number 10, which the import below is expected to turn
    // into a supplier.
    server.exec(QStringLiteral("INSERT INTO g_acc VALUES ('4010', 'Inköp');"
                               "INSERT INTO g_contac VALUES (1, 10, 'Första AB', 'True', '', '', '', '', NULL, '2440', NULL, '', 'True', NULL);"
                               "INSERT INTO g_deli VALUES (1, 1, 2, 'True', 'Storgatan 1', '111 22', 'Växjö')"));
    auto p = page();
    fill(*p, QStringLiteral("mamutserver"), QStringLiteral("MAMUT"), 1, 1, false);
    p->aKontrollera->trigger();
    EXPECT_TRUE(p->gbKontroll->isVisibleTo(p.get()));
    EXPECT_TRUE(p->iADO->property("ok").toBool());
    EXPECT_TRUE(p->iAPI->property("ok").toBool());
    EXPECT_FALSE(erp->ApiOpen()) << "closed again";

    // The automation server refuses: ADO good, API failed, no message.
    server.control.openResult = -100;
    // The first check left both marks good, so this one must also turn the API mark back to failed
    // and not just set marks that are blank.
    p->aKontrolleraExecute();
    EXPECT_TRUE(p->iADO->property("ok").toBool());
    EXPECT_FALSE(p->iAPI->property("ok").toBool());
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_FALSE(erp->ApiOpen());

    // The automation server still refuses at this point, yet the import has to fill both tables.
    p->aUppdatera->trigger();
    // The bar is hidden after the run but keeps its last value, which lets the test see how far
    // the import came.
    EXPECT_EQ(p->ProgressBar->value(), 7);
    EXPECT_FALSE(p->ProgressBar->isVisibleTo(p.get()));
    EXPECT_EQ(queryValue(install.company(), QStringLiteral("SELECT LIST(TRIM(nummer)) FROM konto")).toString(), QStringLiteral("4010"));
    EXPECT_EQ(queryValue(install.company(), QStringLiteral("SELECT COUNT(*) FROM leverantorer WHERE levnr = '10'")).toInt(), 1);
}

TEST_F(PropMamutPage, CreatingTheSqlLoginShowsTheServersAnswer)
{
    auto p = page();
    fill(*p, QStringLiteral("mamutserver"), QStringLiteral("MAMUT"), 1, 1, false);
    int shown = 0;
    // Fills in the form in place of the user. The cast is to a reference, so a dialog of another
    // class throws and does not pass unnoticed.
    p->ExecDialog = [&](QDialog& dialog) {
        ++shown;
        auto& form = dynamic_cast<admin::TMamutSqlLoginForm&>(dialog);
        EXPECT_NE(form.eNewPassword, nullptr) << "no password stored yet";
        form.eAdminPassword->setText(QStringLiteral("hemligt"));
        form.eNewPassword->setText(QStringLiteral("nytt'lösen"));
        form.eNewPassword2->setText(QStringLiteral("nytt'lösen"));
        return int(QDialog::Accepted);
    };
    // The stand-in is no SQL Server: its refusal reaches the user, and no password is stored.
    expectFailure([&] { p->aUserExecute(); }, QStringLiteral("Inloggningen \"Norvika\" kunde inte skapas:"));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(erp::mamut::MamutSqlPassword(), QString());

    p->ExecDialog = [](QDialog&) { return int(QDialog::Rejected); };
    EXPECT_NO_THROW(p->aUserExecute());
}

// End to end: the settings saved on the page, the check, the import, then the session's connector
// books an invoice and reads it back as transferred.
TEST_F(PropMamutPage, EndToEndCheckUpdateTransferAndReadBack)
{
    // Account 2440 is entered both in the chart and on the contact, because the booked invoice is
    // expected to use it as the supplier's account.
    server.exec(QStringLiteral("INSERT INTO g_acc VALUES ('4010', 'Inköp'), ('2440', 'Leverantörsskulder');"
                               "INSERT INTO g_contac VALUES (1, 10, 'Första AB', 'True', '', '', '', '', NULL, '2440', NULL, '', 'True', NULL);"
                               "INSERT INTO g_deli VALUES (1, 1, 2, 'True', 'Storgatan 1', '111 22', 'Växjö')"));
    auto p = page();
    fill(*p, QStringLiteral("mamutserver"), QStringLiteral("MAMUT"), 1, 1, false);
    // Saved first, so that the session's connector has the settings when it books the invoice
    // further down.
    ASSERT_TRUE(p->Spara());
    p->aKontrollera->trigger();
    EXPECT_TRUE(p->iADO->property("ok").toBool());
    EXPECT_TRUE(p->iAPI->property("ok").toBool());
    p->aUppdatera->trigger();
    EXPECT_TRUE(data->ErpSystem->Active());

    // The invoice is built in memory: fields are added first, and CreateDataSet then makes the
    // empty dataset from them.
    db::ClientDataSet head, rows;
    for (const char* name : {"ID", "LEVFAKTNR", "OCR", "DOKNR", "REFNR", "STATUS", "KREDIT", "VALUTA", "LEVNAMN"})
        head.AddField(QString::fromLatin1(name), db::FieldType::String, 25);
    head.AddField(QStringLiteral("SYSTEMNR"), db::FieldType::Integer);
    for (const char* name : {"BELOPP", "MOMS", "VALUTAKURS"})
        head.AddField(QString::fromLatin1(name), db::FieldType::Float);
    head.AddField(QStringLiteral("DATUM"), db::FieldType::DateTime);
    head.AddField(QStringLiteral("DUEDATUM"), db::FieldType::DateTime);
    head.CreateDataSet();
    for (const char* name : {"KONTO", "INFO", "OBJEKT1", "OBJEKT2"})
        rows.AddField(QString::fromLatin1(name), db::FieldType::String, 20);
    rows.AddField(QStringLiteral("VALUTABELOPP"), db::FieldType::Float);
    rows.AddField(QStringLiteral("EXCHANGERATE"), db::FieldType::Float);
    rows.CreateDataSet();
    head.Append();
    head.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(5);
    head.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("10"));
    head.FieldByName(QStringLiteral("LEVFAKTNR")).SetAsString(QStringLiteral("A-1"));
    // The amounts agree: 125 in total, of which 25 is VAT, leaves the 100 that the single row on
    // account 4010 carries.
    head.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(125);
    head.FieldByName(QStringLiteral("MOMS")).SetAsFloat(25);
    head.FieldByName(QStringLiteral("VALUTAKURS")).SetAsFloat(1);
    head.FieldByName(QStringLiteral("VALUTA")).SetAsString(QStringLiteral("SEK"));
    head.FieldByName(QStringLiteral("DATUM")).SetAsDateTime(QDateTime(QDate(2025, 5, 2), QTime(0, 0)));
    head.FieldByName(QStringLiteral("DUEDATUM")).SetAsDateTime(QDateTime(QDate(2025, 6, 1), QTime(0, 0)));
    head.FieldByName(QStringLiteral("STATUS")).SetAsString(QStringLiteral("psReady"));
    head.Post();
    rows.Append();
    rows.FieldByName(QStringLiteral("KONTO")).SetAsString(QStringLiteral("4010"));
    rows.FieldByName(QStringLiteral("VALUTABELOPP")).SetAsFloat(100);
    rows.Post();
    // The connector's interface has to be open around SaveInvoice, and the caller both opens and
    // closes it.
    data->ErpSystem->OpenAPI();
    const QString transid = data->ErpSystem->SaveInvoice(head, rows, nullptr);
    data->ErpSystem->CloseAPI();
    ASSERT_FALSE(transid.isEmpty());
    // The status is set by hand to something else, so the psUpdated expected below can only come
    // from reading the invoice back.
    head.Edit();
    head.FieldByName(QStringLiteral("STATUS")).SetAsString(QStringLiteral("psAttest"));
    head.Post();
    data->ErpSystem->GetInvoice(head, rows);
    EXPECT_EQ(head.FieldByName(QStringLiteral("STATUS")).AsString(), QStringLiteral("psUpdated"));
    // DOKNR was never filled in by the test, so GetInvoice must have found the booked invoice and
    // put its number there.
    EXPECT_EQ(head.FieldByName(QStringLiteral("DOKNR")).AsString(), transid);
    // The invoice rows name only 4010, so 2440 must have been taken from the supplier's own
    // record.
    EXPECT_EQ(server.query(QStringLiteral("SELECT accid FROM g_mainl WHERE linetype = 3")).trimmed(), QStringLiteral("2440"));
}

// Pictures for the documentation, taken when NORVIKA_SCREENSHOT_DIR names a folder (run under
// Xvfb); otherwise skipped.
TEST_F(PropMamutPage, Screenshots)
{
    const QString out = qEnvironmentVariable("NORVIKA_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "NORVIKA_SCREENSHOT_DIR not set";
    QWidget window;
    window.setWindowTitle(QStringLiteral("Inställningar - Mamut"));
    auto* layout = new QVBoxLayout(&window);
    // Owned by the window through its parent, so it is not deleted here. page() is not used
    // because it builds a page without a parent.
    auto* p = new TFramePropMamut(&window, data.get());
    layout->addWidget(p);
    p->Initiera();
    p->Ladda();
    fill(*p, QStringLiteral("mamutserver"), QStringLiteral("MAMUT"), 1, 1, false);
    // Makes the check end with one good and one failed mark, so the picture shows both.
    server.control.openResult = -100;
    p->aKontrolleraExecute();
    window.resize(560, 400);
    window.show();
    // Lets the pending layout and paint events run before the window is grabbed.
    QApplication::processEvents();
    EXPECT_TRUE(window.grab().save(QDir(out).filePath(QStringLiteral("installningar-mamut.png"))));
}
