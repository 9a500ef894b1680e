// The new-company wizard and the company dialog on the seeded test installation: the proposed
// database name, the checks of the first page (the test connection that counts only a missing
// file as free), the user list, the copy from a company and the creation with its undo.

#include "NewCompanyWizF.h"
#include "PropConfigFrame.h"
#include "PropUsersFrame.h"
#include "SkapaForetagF.h"

#include "Msgdlg.h"
#include "vbFunc.h"
#include "TestEnvironment.h"
#include "ScreenShots.h"
#include "TestCompany.h"
#include "vbnLicenserM.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTableView>
#include <QTableWidget>

#include <gtest/gtest.h>

using norvika::admin::TNewCompanyWizForm;
using norvika::admin::TSkapaForetagForm;

namespace {

TEST(NewCompanyWizName, TheSmallestFreeNumberWithoutRegardToCase)
{
    const struct {
        QStringList used;
        const char* proposed;
    } cases[] = {
        {{}, "Norvika1.fdb"},
        {{QStringLiteral("norvika1.fdb"), QStringLiteral("NORVIKA2.FDB")}, "Norvika3.fdb"},
        {{QStringLiteral("Norvika2.fdb"), QStringLiteral("annat.fdb")}, "Norvika1.fdb"},
        {{QStringLiteral("Norvika1.fdb"), QStringLiteral("Norvika3.fdb")}, "Norvika2.fdb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TNewCompanyWizForm::ProposeDatabaseName(c.used), QString::fromLatin1(c.proposed)) << c.used.join(u',').toStdString();
}

// Collects the message boxes and answers each with the first of its buttons.
struct Boxes {
    QStringList texts;
    shared::ScopedMessageDlgAnswerer answerer{[this](const shared::MessageDlgPrompt& prompt) -> std::optional<shared::TMsgDlgBtn> {
        texts << prompt.text;
        for (int b = 0; b < shared::kMsgDlgButtonCount; ++b)
            if (prompt.buttons.contains(static_cast<shared::TMsgDlgBtn>(b)))
                return static_cast<shared::TMsgDlgBtn>(b);
        return std::nullopt;
    }};
};

class NewCompanyWiz : public companytest::CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        data->UserInformation.SysDba = servertest::kSysDbaPassword;
        data->MainForm.RootPath = QFileInfo(servertest::companyScript()).absolutePath();
        wizard = std::make_unique<TNewCompanyWizForm>(*data);
        wizard->AskCopy = [this](const QString& company) {
            asked << company;
            return copyAnswer;
        };
        wizard->AskCreate = [] { return true; };
        wizard->ReadCompanies(true);
    }
    void TearDown() override
    {
        wizard.reset();
        CompanyTest::TearDown();
    }
    QString folder() const { return s_install->folder(); }
    QString registered() const
    {
        return datatest::queryValue(s_install->system(), QStringLiteral("SELECT databas FROM companies WHERE guid = ?"),
                                    {s_install->result.companyGuid})
            .toString()
            .trimmed();
    }
    QString checkFailure()
    {
        try {
            wizard->CheckNamn();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    std::unique_ptr<TNewCompanyWizForm> wizard;
    QStringList asked;
    int copyAnswer = QMessageBox::No;
};

TEST_F(NewCompanyWiz, TheFirstPageRefusesWhatIsTakenOrNoPlainFileName)
{
    EXPECT_FALSE(wizard->eDatabas->text().isEmpty());
    EXPECT_NE(wizard->eDatabas->text().compare(registered(), Qt::CaseInsensitive), 0) << "a name no company uses";
    // A database file of the folder that no company registers.
    QFile stray(QDir(folder()).filePath(QStringLiteral("Lost.fdb")));
    if (!stray.exists())
        fb::createDatabase({QString(), QString(), stray.fileName()}, {}, servertest::companyScript());

    const struct {
        const char* namn;
        QString databas;
        QString message;   // blank: passes
    } cases[] = {
        {"", QStringLiteral("Ny.fdb"), QStringLiteral("Inget företagsnamn angivet!")},
        {"Nya AB", QString(), QStringLiteral("Inget databasnamn angivet!")},
        {"demo ab", QStringLiteral("Ny.fdb"), QStringLiteral("Finns redan ett företag med namnet demo ab!")},
        {"Nya AB", registered().toUpper(), QStringLiteral("Finns redan en databas med namnet %1!").arg(registered().toUpper())},
        {"Nya AB", QStringLiteral("Lost.fdb"), QStringLiteral("Finns redan en databas med namnet Lost.fdb!")},
        {"Nya AB", QStringLiteral("../Ny.fdb"), QStringLiteral("Ogiltigt databasnamn")},
        {"Nya AB", QStringLiteral("under/Ny.fdb"), QStringLiteral("Ogiltigt databasnamn")},
        {"Nya AB", QStringLiteral("Ny.fdb"), QString()},
    };
    for (const auto& c : cases) {
        wizard->eNamn->setText(QString::fromUtf8(c.namn));
        wizard->eDatabas->setText(c.databas);
        const QString failure = checkFailure();
        if (c.message.isEmpty())
            EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        else
            EXPECT_TRUE(failure.contains(c.message)) << c.namn << " / " << c.databas.toStdString() << ": " << failure.toStdString();
    }
}

TEST_F(NewCompanyWiz, OnlyAMissingFileCountsAsFree)
{
    EXPECT_FALSE(wizard->DatabaseExists(QStringLiteral("Saknas.fdb")));
    EXPECT_TRUE(wizard->DatabaseExists(registered()));
    // A file that is there but no database the engine can open is not free either.
    testenv::writeFile(QDir(folder()).filePath(QStringLiteral("Skrap.fdb")), "inte en databas");
    EXPECT_THROW(wizard->DatabaseExists(QStringLiteral("Skrap.fdb")), shared::EmyException);
    QFile::remove(QDir(folder()).filePath(QStringLiteral("Skrap.fdb")));
}

TEST_F(NewCompanyWiz, TheUserListTakesRegistryUsersWithEveryRight)
{
    db::ClientDataSet& users = wizard->cdsUsers();
    EXPECT_THROW(wizard->AddUser(QStringLiteral("OKAND")), std::exception);
    EXPECT_TRUE(users.IsEmpty());
    wizard->AddUser(QStringLiteral("bo"));
    wizard->AddUser(QStringLiteral("BO"));   // once only
    ASSERT_EQ(users.RecordCount(), 1);
    EXPECT_EQ(users.FieldByName(QStringLiteral("USERID")).AsString(), QStringLiteral("BO"));
    EXPECT_EQ(users.FieldByName(QStringLiteral("NAMN")).AsString(), QStringLiteral("Namn BO"));
    for (const char* right : {"ATTEST", "SCANNING", "OVERFORING", "ADMINISTATOR", "KONTERING", "FAKTURAARKIV", "AKTIV", "ALLAFAKTUROR"})
        EXPECT_EQ(users.FieldByName(QLatin1String(right)).AsString(), QStringLiteral("J")) << right;
    EXPECT_EQ(users.FieldByName(QStringLiteral("EPOSTATTEST")).AsString(), QStringLiteral("N")) << "no address, no approval by mail";

    // The approvers of the properties page come from this list.
    wizard->AddUser(QStringLiteral("CARL"));
    users.Locate(QStringLiteral("USERID"), QStringLiteral("CARL"));
    users.Edit();
    users.FieldByName(QStringLiteral("ATTESTBELOPP")).SetAsFloat(5000);
    users.Post();
    EXPECT_EQ(wizard->ApproverCandidates(1), (QStringList{QStringLiteral("BO"), QStringLiteral("CARL")}));
    EXPECT_EQ(wizard->ApproverCandidates(2), (QStringList{QStringLiteral("CARL")}));
    EXPECT_THROW(wizard->frmConfig->SetAttest(1, QStringLiteral("ANNA")), shared::EmyException) << "not in the new company";
    wizard->frmConfig->SetAttest(2, QStringLiteral("carl"));
    EXPECT_EQ(wizard->frmConfig->cdsData.FieldByName(QStringLiteral("ATTEST2")).AsString(), QStringLiteral("CARL"));
}

TEST_F(NewCompanyWiz, TheCompanyDialogWritesNameAndAccountingSystemOnOkOnly)
{
    norvika::data::TvbnLicenser& registry = *wizard->frmLicenser;
    registry.cdsAllCompanies.Close();
    registry.cdsAllCompanies.Open();
    ASSERT_TRUE(registry.cdsAllCompanies.Locate(QStringLiteral("GUID"), s_install->result.companyGuid));
    {
        TSkapaForetagForm form(registry.cdsAllCompanies);
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Ändra företag"));
        EXPECT_EQ(form.lDatabas->text(), registered());
        EXPECT_EQ(form.lGuid->text(), s_install->result.companyGuid);
        EXPECT_EQ(form.cbErpSystem->count(), 4);
        form.eNamn->setText(QStringLiteral("Omdöpt AB"));
        form.cbErpSystem->setCurrentIndex(2);
        form.reject();
        EXPECT_EQ(registry.cdsAllCompanies.State(), db::DataSetState::Browse);
        EXPECT_EQ(registry.cdsAllCompanies.FieldByName(QStringLiteral("NAME")).AsString(), QStringLiteral("Demo AB"));
    }
    {
        TSkapaForetagForm form(registry.cdsAllCompanies);
        form.eNamn->setText(QStringLiteral("  "));
        Boxes boxes;
        form.accept();
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Inget företagsnamn angivet!")});
        EXPECT_EQ(registry.cdsAllCompanies.State(), db::DataSetState::Browse);
        form.eNamn->setText(QStringLiteral("Omdöpt AB"));
        form.cbErpSystem->setCurrentIndex(2);
        shots::shoot(form, QStringLiteral("andra-foretag"), [](QSize) { return QSize(420, 200); });
        form.accept();
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_EQ(registry.cdsAllCompanies.State(), db::DataSetState::Edit) << "the caller posts";
        EXPECT_EQ(registry.cdsAllCompanies.FieldByName(QStringLiteral("NAME")).AsString(), QStringLiteral("Omdöpt AB"));
        EXPECT_EQ(registry.cdsAllCompanies.FieldByName(QStringLiteral("ERPSYSTEM")).AsInteger(), 2);
        registry.cdsAllCompanies.Cancel();
    }
}

} // namespace
