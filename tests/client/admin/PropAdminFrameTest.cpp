// The settings page of Visma Administration, offscreen, against the library stand-in.

#include "../data/DataModuleFixture.h"
#include "../erp/AdkPeerSupport.h"

#include "ControlPanelF.h"
#include "ErpSys.h"
#include "PropAdminFrame.h"
#include "vbnLicenserM.h"
#include "visma/ErpAdmin.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QProgressBar>
#include <QVBoxLayout>

using namespace datatest;
using namespace norvika;
using adkpeer::Company;

namespace {

// Gives each test a new installation, a session logged in on it with the administrator right, and
// a connector of the erptAdmin kind. The tests build a page on that session, call Initiera and
// then Ladda, and read the result from its widgets. Effects outside the page are checked by SQL on
// the installation's databases, through the session's connector and through the message texts
// gathered in boxes.
class PropAdminPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        erp::RegisterErpConnectors();
        admin::RegisterPropAdminPage();
        data = dataModule(install);
        ASSERT_TRUE(data->LoginNAS(QString()));
        data->UserInformation.Authorised.Administrator = true;
        data->ErpSystemCreate(erp::erptAdmin);
        ASSERT_NE(data->ErpSystem, nullptr);
    }

    int count(const QString& sql) const { return queryValue(install.company(), sql).toInt(); }

    Installation install;
    std::unique_ptr<data::TvbnData> data;
    MessageBoxes boxes;
};

} // namespace

TEST_F(PropAdminPage, WithoutTheProgramShowsTheWarningAndOffersNothing)
{
    Company::uninstall();
    EXPECT_TRUE(admin::PageRegistered(QStringLiteral("TFramePropAdmin")));
    admin::TFramePropAdmin page(nullptr, data.get());
    page.Initiera();
    page.Ladda();
    EXPECT_TRUE(page.isRegError);
    // The page is not shown here, so isVisible would be false for everything; isVisibleTo tells
    // whether the label would appear if the page did.
    EXPECT_TRUE(page.lVarning->isVisibleTo(&page));
    EXPECT_EQ(page.lVarning->text(), QStringLiteral("Visma Adminstration är inte rätt installerat. Nycklar i registryt saknas eller är felaktiga!"));
    // A property that was not set reads as false too. The next test expects true for the same two
    // icons, which is what shows that the page sets the mark.
    EXPECT_FALSE(page.iCommonFiles->property("ok").toBool());
    EXPECT_FALSE(page.iApiPath->property("ok").toBool());
    EXPECT_FALSE(page.lVismaMeny->isVisibleTo(&page));
    EXPECT_FALSE(page.eCompanyPath->isEnabled());
    EXPECT_FALSE(page.cbAllaUsers->isEnabled());
    EXPECT_FALSE(page.aKontrollera->isEnabled());
    EXPECT_FALSE(page.aUppdatera->isEnabled());
}

TEST_F(PropAdminPage, ChecksTheFolderWritesTheMenuAndImportsEveryRegister)
{
    Company company;
    // These seeds decide the counts checked after the import: the booking years give 3, and the
    // supplier, the account and the term of payment give 1 each.
    company.seedBookingYears();
    company.exec(QStringLiteral("INSERT INTO tSupplier (levnr, namn) VALUES ('LEV1', 'Ett AB')"));
    company.exec(QStringLiteral("INSERT INTO tAccount (aar_id, konto, txt) VALUES ('B', '4010', 'Inköp')"));
    company.exec(QStringLiteral("INSERT INTO tCodeOfTermsOfPayment (betvillk, text, betkod) VALUES ('30', '30 dagar', '30')"));
    admin::TFramePropAdmin page(nullptr, data.get());
    page.Initiera();
    page.Ladda();
    EXPECT_FALSE(page.isRegError);
    EXPECT_FALSE(page.lVarning->isVisibleTo(&page));
    EXPECT_TRUE(page.iCommonFiles->property("ok").toBool());
    EXPECT_TRUE(page.iApiPath->property("ok").toBool());
    EXPECT_EQ(page.lApiPath->text(), adkpeer::libraryFolder());
    EXPECT_FALSE(page.aUppdatera->isEnabled()) << "no folder yet";

    // A folder without FTG.INI is refused; a file other than FTG.INI is refused; FTG.INI is taken.
    expectFailure([&] { page.SetCompanyPath(company.commonFiles); },
                  QStringLiteral("Filen FTG.INI finns inte i katalogen %1!").arg(company.commonFiles));
    // ChooseFile takes the place of the file dialog: the button's handler goes on with the path
    // returned here, so no window has to be answered.
    page.ChooseFile = [&](const QString&) { return company.commonFiles + QStringLiteral("ADM_INFO.ini"); };
    page.eCompanyPathPropertiesButtonClick();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], company.commonFiles + QStringLiteral("ADM_INFO.ini är inte rätt fil! Ska vara FTI.INI"));
    page.ChooseFile = [&](const QString&) { return company.path + QStringLiteral("FTG.INI"); };
    page.eCompanyPathPropertiesButtonClick();
    // Choosing the file stores its folder: company.path + FTG.INI comes back as company.path, and
    // the check action is available once a folder has been accepted.
    EXPECT_EQ(page.eCompanyPath->text(), company.path) << "kept with its trailing delimiter";
    EXPECT_TRUE(page.aKontrollera->isEnabled());

    boxes.texts.clear();
    page.aKontrollera->trigger();
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(boxes.texts[0], QStringLiteral("Företagets namn i katalogen %1 är Testbolaget AB").arg(company.path));
    EXPECT_TRUE(boxes.texts[1].startsWith(QStringLiteral("Integrationsmenyn i Visma Administration har uppdaterats!")));
    EXPECT_TRUE(QFileInfo::exists(company.commonFiles + QStringLiteral("DynamicMenu.xml")));

    page.aUppdatera->trigger();
    // Label and bar keep the last values of the run after the bar is hidden, so they tell that
    // terms of payment came last and that the bar reached 80.
    EXPECT_EQ(page.lRegister->text(), QStringLiteral("(Betalningsvillkor)"));
    EXPECT_EQ(page.ProgressBar->value(), 80);
    EXPECT_FALSE(page.ProgressBar->isVisibleTo(&page));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bokyear")), 3);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM konto")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM leverantorer WHERE levnr = 'LEV1'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM betvillkor")), 1);

    // Saved for every user: the company-wide row only, and the connector follows.
    execSql(install.company(), QStringLiteral("INSERT INTO defaults (grupp, id, userid, texter) VALUES ('spcs', 'companypath', 'ANNA', '/egen/')"));
    data->Commit();
    EXPECT_FALSE(page.cbAllaUsers->isChecked()) << "no company-wide folder yet";
    page.SetAllUsers(true);
    ASSERT_TRUE(page.Spara());
    // LIST joins one userid:folder entry per row. The company-wide row has a blank userid, which
    // TRIM makes empty, hence the leading colon. Had ANNA's row survived, the text would also hold
    // ANNA:/egen/, so equality proves that saving for every user removes her own row.
    EXPECT_EQ(queryValue(install.company(), QStringLiteral("SELECT LIST(TRIM(userid) || ':' || texter) FROM defaults WHERE grupp = 'spcs' AND id = 'companypath'")).toString(),
              QStringLiteral(":") + company.path);
    EXPECT_EQ(data->ErpSystem->GetProperty(QStringLiteral("companypath")), company.path);

    // An approved invoice goes through the session's connector and comes back transferred.
    db::ClientDataSet head, rows;
    for (const char* name : {"ID", "LEVFAKTNR", "OCR", "DOKNR", "STATUS", "KREDIT", "PAYBLOCK", "OBJEKT1", "OBJEKT2", "VALUTA"})
        head.AddField(QString::fromLatin1(name), db::FieldType::String, 25);
    head.AddField(QStringLiteral("SYSTEMNR"), db::FieldType::Integer);
    head.AddField(QStringLiteral("BELOPP"), db::FieldType::Float);
    head.AddField(QStringLiteral("MOMS"), db::FieldType::Float);
    head.AddField(QStringLiteral("VALUTAKURS"), db::FieldType::Float);
    head.AddField(QStringLiteral("DATUM"), db::FieldType::DateTime);
    head.AddField(QStringLiteral("DUEDATUM"), db::FieldType::DateTime);
    head.CreateDataSet();
    for (const char* name : {"KONTO", "INFO", "OBJEKT1", "OBJEKT2"})
        rows.AddField(QString::fromLatin1(name), db::FieldType::String, 60);
    rows.AddField(QStringLiteral("BELOPP"), db::FieldType::Float);
    rows.CreateDataSet();
    head.Append();
    // This number returns as the 5 at the end of the anm3 text in the last check, which ties the
    // booked invoice to this record.
    head.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(5);
    head.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("LEV1"));
    head.FieldByName(QStringLiteral("LEVFAKTNR")).SetAsString(QStringLiteral("A-1"));
    head.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(100);
    head.FieldByName(QStringLiteral("DATUM")).SetAsDateTime(QDateTime(QDate(2024, 1, 10), QTime(0, 0)));
    head.FieldByName(QStringLiteral("STATUS")).SetAsString(QStringLiteral("psReady"));
    head.Post();
    rows.Append();
    rows.FieldByName(QStringLiteral("KONTO")).SetAsString(QStringLiteral("4010"));
    rows.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(100);
    rows.Post();
    const QString dokNr = data->ErpSystem->SaveInvoice(head, rows, nullptr);
    ASSERT_FALSE(dokNr.isEmpty());
    head.Edit();
    // SaveInvoice returns the document number, and the test stores it with status psAttest itself,
    // since GetInvoice is given nothing but the two sets to find the invoice by.
    head.FieldByName(QStringLiteral("DOKNR")).SetAsString(dokNr);
    head.FieldByName(QStringLiteral("STATUS")).SetAsString(QStringLiteral("psAttest"));
    head.Post();
    data->ErpSystem->GetInvoice(head, rows);
    // Ends any edit GetInvoice left open, so that STATUS is read from a posted record.
    head.CheckBrowseMode();
    EXPECT_EQ(head.FieldByName(QStringLiteral("STATUS")).AsString(), QStringLiteral("psUpdated"));
    EXPECT_EQ(company.count(QStringLiteral("SELECT COUNT(*) FROM tSupplierInvoiceHead WHERE anm3 = 'Vebro Norvika: 5'")), 1);
}

// Pictures of the page for the documentation, taken when NORVIKA_SCREENSHOT_DIR names a folder
// (run under Xvfb); otherwise skipped.
TEST_F(PropAdminPage, Screenshots)
{
    const QString out = qEnvironmentVariable("NORVIKA_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "NORVIKA_SCREENSHOT_DIR not set";
    // Builds a new page for each picture, so it shows what is stored and installed at the time of
    // the call. The window on the stack owns the page as its child and deletes it when the lambda
    // returns.
    auto shoot = [&](const QString& file) {
        QWidget window;
        window.setWindowTitle(QStringLiteral("Inställningar - Visma Administration"));
        auto* layout = new QVBoxLayout(&window);
        auto* page = new admin::TFramePropAdmin(&window, data.get());
        layout->addWidget(page);
        page->Initiera();
        page->Ladda();
        window.resize(760, 420);
        window.show();
        QApplication::processEvents();
        EXPECT_TRUE(window.grab().save(QDir(out).filePath(file)));
    };
    {
        Company company;
        data->SaveUserDefaultText(QString(), QStringLiteral("spcs"), QStringLiteral("companypath"), company.path);
        data->Commit();
        shoot(QStringLiteral("installningar-visma-administration.png"));
    }
    // The block above has already destroyed its Company while the stored folder remains, so the
    // second picture shows the page with the program gone.
    Company::uninstall();
    shoot(QStringLiteral("installningar-visma-administration-saknas.png"));
}

TEST_F(PropAdminPage, SavingKeepsTheFolderInTheSessionsCompanyRegistry)
{
    Company company;
    // The page is not handed the licenser; the session is what the two share. Declared before the
    // page, it is also destroyed after it.
    data::TvbnLicenser licenser(*data);
    // The registry takes the folder with the SYSDBA password, asked once.
    int asked = 0;
    data->SysDbaLogin = [&asked](data::TvbnData&, QString& password) {
        ++asked;
        password = servertest::kSysDbaPassword;
        return true;
    };
    admin::TFramePropAdmin page(nullptr, data.get());
    page.Initiera();
    page.Ladda();
    page.SetCompanyPath(company.path);
    ASSERT_TRUE(page.Spara());
    // The companies table lies in the system database, not in the company's own, so the row is
    // picked by the GUID of the session's company.
    EXPECT_EQ(queryValue(install.system(), QStringLiteral("SELECT extra1 FROM companies WHERE guid = ?"), {data->UserInformation.CompanyGuid})
                  .toString(),
              company.path);
    // Saved again with another folder: the registry follows.
    Company other;
    page.SetCompanyPath(other.path);
    ASSERT_TRUE(page.Spara());
    EXPECT_EQ(queryValue(install.system(), QStringLiteral("SELECT extra1 FROM companies WHERE guid = ?"), {data->UserInformation.CompanyGuid})
                  .toString(),
              other.path);
    // Two saves, one question: the password from the first is used again for the second.
    EXPECT_EQ(asked, 1);
}
