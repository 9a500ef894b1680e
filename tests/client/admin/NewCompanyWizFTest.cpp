// The new-company wizard and the company dialog on the seeded test installation: the proposed
// database name, the checks of the first page (the test connection that counts only a missing
// file as free), the user list, the copy from a company and the creation with its undo.

#include "NewCompanyWizF.h"
#include "PopupF.h"
#include "PropConfigFrame.h"
#include "PropEpostFrame.h"
#include "PropUsersFrame.h"
#include "ReplaceUserF.h"
#include "UserNewF.h"
#include "SkapaForetagF.h"

#include "Msgdlg.h"
#include "vbFunc.h"
#include "FirebirdInstallation.h"
#include "FirebirdServer.h"
#include "NetTestSupport.h"
#include "TestEnvironment.h"
#include "CtrSelectCompanyF.h"
#include "ScreenShots.h"
#include "TestCompany.h"
#include "vbnLicenserM.h"
#include "AnsweringBoxes.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPushButton>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>

#include <QTest>

#include <gtest/gtest.h>

using norvika::admin::TNewCompanyWizForm;
using norvika::admin::TSkapaForetagForm;

namespace {

// Gaps are filled before the series is extended: with 1 and 3 taken the answer is 2, and with just
// 2 taken it is 1. Names outside the series, such as annat.fdb, do not count.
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
struct Boxes : testenv::AnsweringBoxes {
    Boxes() : AnsweringBoxes(QList<shared::TMsgDlgBtn>{}) {}
};

// Builds the wizard on the seeded company's session and replaces its questions with answers from
// the test. The installation is shared by the suite, so whatever a test adds to the folder or the
// registry stays there for the following tests unless it is taken away.
class NewCompanyWiz : public companytest::CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        // Creating a database needs the SYSDBA password and the creation script, which is looked
        // for as norvika.sql in RootPath. Both must be set before Skapa is called.
        data->UserInformation.SysDba = servertest::kSysDbaPassword;
        data->MainForm.RootPath = QFileInfo(servertest::companyScript()).absolutePath();
        wizard = std::make_unique<TNewCompanyWizForm>(*data);
        // The answer is read when the question is put, so a test can change copyAnswer between two
        // visits to the page.
        wizard->AskCopy = [this](const QString& company) {
            asked << company;
            return copyAnswer;
        };
        wizard->AskCreate = [] { return true; };
        wizard->ReadCompanies(true);
    }
    void TearDown() override
    {
        // The wizard refers to the session in data, so it goes before the base class cleans up.
        wizard.reset();
        CompanyTest::TearDown();
    }
    QString folder() const { return s_install->folder(); }
    // The file name under which the registry knows the seeded company; trimmed so that padding
    // from the column does not disturb comparisons.
    QString registered() const
    {
        return datatest::queryValue(s_install->system(), QStringLiteral("SELECT databas FROM companies WHERE guid = ?"),
                                    {s_install->result.companyGuid})
            .toString()
            .trimmed();
    }
    // Turns the exception from CheckNamn into text, so the table of cases can compare it. An empty
    // result means the page passed.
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
    // The file is not removed afterwards, so it may already be here from an earlier run.
    if (!stray.exists())
        fb::createDatabase({QString(), QString(), stray.fileName()}, {}, servertest::companyScript());

    // Each row breaks one rule and keeps the rest valid. Lost.fdb is in no registry row, so it has
    // to be found on disk, and the registered name is given in upper case to check that case is
    // ignored. The last row shows that Ny.fdb itself is acceptable, so the refusals above it have
    // other causes.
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
        // Both fields are set for each case, because the same wizard is used throughout and would
        // keep the previous values.
        wizard->eNamn->setText(QString::fromUtf8(c.namn));
        wizard->eDatabas->setText(c.databas);
        const QString failure = checkFailure();
        if (c.message.isEmpty())
            EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        else
            EXPECT_TRUE(failure.contains(c.message)) << c.namn << " / " << c.databas.toStdString() << ": " << failure.toStdString();
    }
}

// The check has three outcomes: false for no file, true for a database that opens, and an
// exception for anything in between. Treating the third as false would let the creation run
// against an existing file.
TEST_F(NewCompanyWiz, OnlyAMissingFileCountsAsFree)
{
    EXPECT_FALSE(wizard->DatabaseExists(QStringLiteral("Saknas.fdb")));
    EXPECT_TRUE(wizard->DatabaseExists(registered()));
    // A file that is there but no database the engine can open is not free either.
    testenv::writeFile(QDir(folder()).filePath(QStringLiteral("Skrap.fdb")), "inte en databas");
    EXPECT_THROW(wizard->DatabaseExists(QStringLiteral("Skrap.fdb")), shared::EmyException);
    // The folder is shared, so the junk file must not meet a later test.
    QFile::remove(QDir(folder()).filePath(QStringLiteral("Skrap.fdb")));
}

TEST_F(NewCompanyWiz, TheUserListTakesRegistryUsersWithEveryRight)
{
    db::ClientDataSet& users = wizard->cdsUsers();
    // A user the registry does not know is refused before a row is added; the list is still empty
    // afterwards.
    EXPECT_THROW(wizard->AddUser(QStringLiteral("OKAND")), std::exception);
    EXPECT_TRUE(users.IsEmpty());
    // The identifier is looked up without regard to case and stored as the registry writes it, so
    // bo and BO are the same user and give one row.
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
    // Edit works on the current row, so CARL has to be found first.
    users.Locate(QStringLiteral("USERID"), QStringLiteral("CARL"));
    users.Edit();
    users.FieldByName(QStringLiteral("ATTESTBELOPP")).SetAsFloat(5000);
    users.Post();
    // Level 1 takes both users, level 2 just the one with an approval amount: CARL has 5000, while
    // BO has none.
    EXPECT_EQ(wizard->ApproverCandidates(1), (QStringList{QStringLiteral("BO"), QStringLiteral("CARL")}));
    EXPECT_EQ(wizard->ApproverCandidates(2), (QStringList{QStringLiteral("CARL")}));
    // ANNA is known to the registry but was not added to the wizard's list, and that list decides.
    EXPECT_THROW(wizard->frmConfig->SetAttest(1, QStringLiteral("ANNA")), shared::EmyException) << "not in the new company";
    wizard->frmConfig->SetAttest(2, QStringLiteral("carl"));
    EXPECT_EQ(wizard->frmConfig->cdsData.FieldByName(QStringLiteral("ATTEST2")).AsString(), QStringLiteral("CARL"));
}

TEST_F(NewCompanyWiz, UsersAreAddedThroughThePopupOverTheRegistryUsersNotYetListed)
{
    db::ClientDataSet& users = wizard->cdsUsers();
    wizard->AddUser(QStringLiteral("BO"));
    QStringList offered;
    QString search;
    QString focus;   // the row the user moves to; blank: where the popup opened
    int answer = QDialog::Accepted;
    wizard->RunPopup = [&](norvika::data::TPopupForm& popup, QWidget*) {
        EXPECT_EQ(popup.CurrentView(), norvika::data::TPopupView::LicensUsers);
        db::ClientDataSet& registry = popup.Lookup().DataSet();
        // The popup works directly on the wizard's registry list. Because it is the same object,
        // its filter and open state can be checked after the popup has gone.
        EXPECT_EQ(&registry, &wizard->frmLicenser->cdsLicensUsers);
        offered.clear();
        for (registry.First(); !registry.Eof(); registry.Next())
            offered << registry.FieldByName(QStringLiteral("USERID")).AsString().trimmed();
        // The walk above ended past the last row, so the cursor is brought back before the user's
        // move is imitated.
        registry.First();
        if (!focus.isEmpty())
            registry.Locate(QStringLiteral("USERID"), focus);
        popup.eSearch->setText(search);
        return answer;
    };
    // The order matters, as the list grows: BO is there from the start, CARL comes with the first
    // row and ANNA with the third. A search text takes precedence over the focused row, so zz adds
    // nobody although a row is in focus.
    const struct {
        const char* search;
        const char* focus;
        int answer;
        const char* added;   // nullptr: none
    } cases[] = {
        {"", "CARL", QDialog::Accepted, "CARL"},        // the focused row
        {"zz", "", QDialog::Accepted, nullptr},         // found neither way
        {"an", "", QDialog::Accepted, "ANNA"},          // by the sorted column, any letter case
        {"", "", QDialog::Rejected, nullptr},
    };
    for (const auto& c : cases) {
        search = QLatin1String(c.search);
        focus = QLatin1String(c.focus);
        answer = c.answer;
        const int before = users.RecordCount();
        // Read before the command runs, since these are the users the popup has to leave out.
        const QStringList listed = [&users] {
            QStringList ids;
            for (users.First(); !users.Eof(); users.Next())
                ids << users.FieldByName(QStringLiteral("USERID")).AsString();
            return ids;
        }();
        wizard->frmUsers->aNyExecute();
        for (const QString& id : listed)
            EXPECT_FALSE(offered.contains(id, Qt::CaseInsensitive)) << id.toStdString() << " is listed already";
        // A refused search and a cancelled popup must leave the count as it was.
        EXPECT_EQ(users.RecordCount(), before + (c.added ? 1 : 0)) << c.search;
        if (c.added) {
            EXPECT_TRUE(offered.contains(QLatin1String(c.added))) << c.added;
            EXPECT_TRUE(users.Locate(QStringLiteral("USERID"), QLatin1String(c.added))) << c.added;
        }
        EXPECT_FALSE(wizard->frmLicenser->cdsLicensUsers.Active()) << "the registry list is closed again";
        EXPECT_FALSE(wizard->frmLicenser->cdsLicensUsers.Filtered());
    }
}

TEST_F(NewCompanyWiz, ApproversAreChosenInThePopupOverTheListsUsersWhoMayApprove)
{
    db::ClientDataSet& users = wizard->cdsUsers();
    for (const char* id : {"ANNA", "BO", "CARL"})
        wizard->AddUser(QLatin1String(id));
    // Changes one field of one user. An ASSERT inside a lambda leaves just the lambda, so the test
    // itself goes on after a failure here.
    auto set = [&users](const char* id, const char* field, const QVariant& value) {
        ASSERT_TRUE(users.Locate(QStringLiteral("USERID"), QLatin1String(id)));
        users.Edit();
        users.FieldByName(QLatin1String(field)).SetAsVariant(value);
        users.Post();
    };
    set("ANNA", "AKTIV", QStringLiteral("N"));
    set("ANNA", "ATTESTBELOPP", 9000.0);
    set("CARL", "ATTESTBELOPP", 5000.0);

    // What the popup showed, copied out while it was open, because the filter is gone when
    // PickApprover returns.
    struct Shown {
        QStringList offered;
        QString focused;
        QWidget* anchor = nullptr;
    } shown;
    int answer = QDialog::Accepted;
    QString take;   // the row the user moves to; blank: where the popup opened
    wizard->RunPopup = [&](norvika::data::TPopupForm& popup, QWidget* anchor) {
        EXPECT_EQ(popup.CurrentView(), norvika::data::TPopupView::User);
        db::ClientDataSet& shownList = popup.Lookup().DataSet();
        EXPECT_EQ(&shownList, &users) << "the wizard's list, not the data module's users";
        shown = {};
        shown.anchor = anchor;
        // Read before the walk, which moves the cursor away from the row the popup opened on.
        shown.focused = shownList.FieldByName(QStringLiteral("USERID")).AsString();
        for (shownList.First(); !shownList.Eof(); shownList.Next())
            shown.offered << shownList.FieldByName(QStringLiteral("USERID")).AsString();
        // Puts the cursor back where the popup had it, or on the row the user moves to; this is
        // the row an accepted popup hands over.
        shownList.Locate(QStringLiteral("USERID"), take.isEmpty() ? shown.focused : take);
        return answer;
    };

    // ANNA is never offered: she is inactive, and her 9000 does not help. The typed text picks the
    // opening row: c opens on CARL, while x matches nobody and opens on the first row, BO. At
    // level 2 an approval amount is needed as well, which leaves CARL even when b is typed.
    const struct {
        int level;
        const char* typed;
        QStringList offered;
        const char* focused;
        const char* take;
        int answer;
        const char* chosen;   // nullptr: nothing chosen, the typed text stays
    } cases[] = {
        {1, "c", {QStringLiteral("BO"), QStringLiteral("CARL")}, "CARL", "", QDialog::Accepted, "CARL"},
        {1, "", {QStringLiteral("BO"), QStringLiteral("CARL")}, "BO", "", QDialog::Accepted, "BO"},
        {1, "x", {QStringLiteral("BO"), QStringLiteral("CARL")}, "BO", "CARL", QDialog::Accepted, "CARL"},
        {2, "b", {QStringLiteral("CARL")}, "CARL", "", QDialog::Accepted, "CARL"},   // BO may not approve amounts
        {1, "bo", {QStringLiteral("BO"), QStringLiteral("CARL")}, "BO", "", QDialog::Rejected, nullptr},
    };
    for (const auto& c : cases) {
        answer = c.answer;
        take = QLatin1String(c.take);
        QString value = QLatin1String(c.typed);
        const bool chosen = wizard->PickApprover(c.level, value);
        EXPECT_EQ(shown.offered, c.offered) << c.level << c.typed;
        EXPECT_EQ(shown.focused, QLatin1String(c.focused)) << c.level << c.typed;
        EXPECT_EQ(shown.anchor, c.level == 1 ? wizard->frmConfig->eAttest1 : wizard->frmConfig->eAttest2);
        EXPECT_EQ(chosen, c.chosen != nullptr) << c.level << c.typed;
        // value goes in as the typed text and comes out as the chosen identifier; after a cancel
        // it is unchanged.
        EXPECT_EQ(value, c.chosen ? QLatin1String(c.chosen) : QLatin1String(c.typed)) << c.level << c.typed;
        // The filter goes with the popup.
        EXPECT_EQ(users.RecordCount(), 3);
    }

    // Through the page: the chosen id lands in its field.
    wizard->frmConfig->eAttest2->setText(QStringLiteral("c"));
    answer = QDialog::Accepted;
    take.clear();
    QString value = wizard->frmConfig->eAttest2->text();
    ASSERT_TRUE(wizard->frmConfig->AttestPicker(2, value));
    // The picker changes the text variable alone; SetAttest is what writes it to the page's data.
    wizard->frmConfig->SetAttest(2, value);
    EXPECT_EQ(wizard->frmConfig->cdsData.FieldByName(QStringLiteral("ATTEST2")).AsString(), QStringLiteral("CARL"));
}

TEST_F(NewCompanyWiz, TheCompanyDialogWritesNameAndAccountingSystemOnOkOnly)
{
    norvika::data::TvbnLicenser& registry = *wizard->frmLicenser;
    // Opened afresh and placed on the seeded company, since the dialog shows and edits the row
    // that is current.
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
        // Both fields were changed on screen, but the row is not touched before OK, so there is
        // nothing to undo.
        form.reject();
        EXPECT_EQ(registry.cdsAllCompanies.State(), db::DataSetState::Browse);
        EXPECT_EQ(registry.cdsAllCompanies.FieldByName(QStringLiteral("NAME")).AsString(), QStringLiteral("Demo AB"));
    }
    {
        TSkapaForetagForm form(registry.cdsAllCompanies);
        // A name of blanks counts as none: the message appears and the row does not enter edit
        // state.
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
        // Throws away the edit that the dialog left open. The registry is shared, and the company
        // must still be called Demo AB for later tests.
        registry.cdsAllCompanies.Cancel();
    }
}

// LeaveNamnPage tells whether the page may be left. No leaves it without copying and keeps the box
// ticked, Cancel stays, and each further attempt asks again.
TEST_F(NewCompanyWiz, AnsweringNoToTheCopyQuestionCopiesNothingAndAsksAgain)
{
    wizard->eNamn->setText(QStringLiteral("Nya AB"));
    wizard->eDatabas->setText(QStringLiteral("Kopia.fdb"));
    wizard->gbKopiera->setChecked(true);
    // Chooses the company to copy from; the question that follows names it.
    wizard->FocusCompany(s_install->result.companyGuid);

    copyAnswer = QMessageBox::No;
    EXPECT_TRUE(wizard->LeaveNamnPage());
    EXPECT_EQ(asked, QStringList{QStringLiteral("Demo AB")});
    EXPECT_TRUE(wizard->gbKopiera->isChecked());
    EXPECT_TRUE(wizard->cdsUsers().IsEmpty());
    EXPECT_TRUE(wizard->CopyName.isEmpty());

    copyAnswer = QMessageBox::Cancel;
    EXPECT_FALSE(wizard->LeaveNamnPage()) << "stays on the page";
    copyAnswer = QMessageBox::No;
    EXPECT_TRUE(wizard->LeaveNamnPage());
    // One for each of the three calls: No, Cancel and No.
    EXPECT_EQ(asked.size(), 3) << "asked on every visit while ticked";
}

// Walks through the wizard with its own navigation, then back to the users page to try changes
// there. Nothing is created, so no cleaning up is needed.
TEST_F(NewCompanyWiz, ThePagesInTurn)
{
    wizard->resize(860, 640);
    wizard->show();
    QAbstractButton* next = wizard->button(QWizard::NextButton);
    wizard->eNamn->clear();
    // Each of the two fields is emptied while the other is filled, so that either one alone is
    // seen to block the button.
    EXPECT_FALSE(next->isEnabled()) << "no name";
    wizard->eNamn->setText(QStringLiteral("Nya AB"));
    EXPECT_TRUE(next->isEnabled());
    wizard->eDatabas->clear();
    EXPECT_FALSE(next->isEnabled()) << "no database";
    wizard->eDatabas->setText(QStringLiteral("Sidor.fdb"));
    EXPECT_FALSE(wizard->button(QWizard::HelpButton)->isVisible());
    wizard->AddUser(QStringLiteral("ANNA"));
    wizard->AddUser(QStringLiteral("BO"));
    const auto size = [](QSize) { return QSize(860, 640); };
    shots::shoot(*wizard, QStringLiteral("nytt-foretag-1-namn"), size);

    // In the order the wizard must visit them; each call to next has to land on the listed page.
    const struct {
        int id;
        const char* shot;
    } pages[] = {
        {TNewCompanyWizForm::wcpUsers, "nytt-foretag-2-anvandare"},
        {TNewCompanyWizForm::wcpProperties, "nytt-foretag-3-egenskaper"},
        {TNewCompanyWizForm::wcpTolkning, "nytt-foretag-4-tolkning"},
        {TNewCompanyWizForm::wcpEpost, "nytt-foretag-5-epost"},
        {TNewCompanyWizForm::wcpCreate, "nytt-foretag-6-skapa"},
    };
    for (const auto& p : pages) {
        wizard->next();
        ASSERT_EQ(wizard->currentId(), p.id) << p.shot;
        shots::shoot(*wizard, QString::fromLatin1(p.shot), size);
    }
    // The text is put together from the two fields of the first page.
    EXPECT_EQ(wizard->lSkapa->text(), QStringLiteral("När guiden avslutas kommer företaget Nya AB skapas i databasen Sidor.fdb"));
    EXPECT_FALSE(wizard->gbUtfort->isVisible()) << "shown when the creation starts";
    EXPECT_EQ(wizard->clUtfort->count(), 5);
    // The users page shows the wizard's list, without its delete button and "Aktiva".
    EXPECT_EQ(wizard->frmUsers->cxGrid->model()->rowCount(), 2);
    EXPECT_TRUE(wizard->frmUsers->bRadera->isHidden());
    EXPECT_TRUE(wizard->frmUsers->cbAktiva->isHidden());
    // Two steps from the last page pass the mail page and end on wcpTolkning; the two further down
    // pass the properties page and end on the users.
    wizard->back();
    wizard->back();
    EXPECT_EQ(wizard->currentId(), TNewCompanyWizForm::wcpTolkning);

    // On the users page: a user made inactive hands nothing over (the company has no approvals
    // yet), and the delete key takes a user out of the list.
    wizard->back();
    wizard->back();
    ASSERT_EQ(wizard->currentId(), TNewCompanyWizForm::wcpUsers);
    norvika::admin::TFramePropUsers& page = *wizard->frmUsers;
    bool handOver = false;
    // Notes that the hand-over dialog was asked for. The assignment is also the return value, so
    // the dialog would count as accepted.
    page.ExecReplaceDialog = [&handOver](norvika::admin::TReplaceUserForm&) { return handOver = true; };
    // Plays the user who clears the active box and saves.
    page.ExecUserDialog = [](norvika::admin::TUserNewForm& form) {
        form.cbAktiv->setChecked(false);
        form.Save();
        return true;
    };
    // The change command works on the current row, so BO is made current first.
    ASSERT_TRUE(wizard->cdsUsers().Locate(QStringLiteral("USERID"), QStringLiteral("BO")));
    page.aChangeExecute();
    EXPECT_FALSE(handOver);
    // Found again before reading, as the edit may have moved the cursor.
    ASSERT_TRUE(wizard->cdsUsers().Locate(QStringLiteral("USERID"), QStringLiteral("BO")));
    EXPECT_EQ(wizard->cdsUsers().FieldByName(QStringLiteral("AKTIV")).AsString(), QStringLiteral("N"));
    // BO is still in the list but inactive, so he no longer qualifies as an approver.
    EXPECT_EQ(wizard->ApproverCandidates(1), QStringList{QStringLiteral("ANNA")});
    QTest::keyClick(page.cxGrid, Qt::Key_Delete);
    EXPECT_EQ(wizard->cdsUsers().RecordCount(), 1);
    EXPECT_EQ(page.cxGrid->model()->rowCount(), 1);
}

// What a creation leaves in the installation, for the checks and the cleaning up.
struct Made {
    // A reference: the installation has to outlive this object.
    const datatest::Installation& install;
    QString databas;

    QString path() const { return QDir(install.folder()).filePath(databas); }
    fb::Target target() const { return {QString(), QString(), path()}; }
    // Looks the company up by its file name. An unregistered company gives an empty string, which
    // the tests use as proof that nothing was registered.
    QString guid() const
    {
        return datatest::queryValue(install.system(), QStringLiteral("SELECT guid FROM companies WHERE databas = ?"), {databas})
            .toString()
            .trimmed();
    }
    // Reads from the new company's own database; inRegistry below asks the shared registry
    // instead.
    QVariant inCompany(const QString& sql, const QVariantList& values = {}) const { return datatest::queryValue(target(), sql, values); }
    QVariant inRegistry(const QString& sql, const QVariantList& values = {}) const
    {
        return datatest::queryValue(install.system(), sql, values);
    }
    // The suite shares the installation: the company goes again.
    void remove() const
    {
        // Fetched first, because it is found through the companies row that is deleted below.
        const QString g = guid();
        if (!g.isEmpty()) {
            datatest::execSql(install.system(), QStringLiteral("DELETE FROM usersettings WHERE guid = ?"), {g});
            datatest::execSql(install.system(), QStringLiteral("DELETE FROM companies WHERE guid = ?"), {g});
        }
        // Registration and file are handled separately, so this also works when one of them is
        // absent, and calling it twice does no harm.
        if (QFileInfo::exists(path()))
            fb::dropDatabase(target(), {});
    }
};

TEST_F(NewCompanyWiz, TheCreationRegistersTheCompanyWithItsUsersAndSettings)
{
    Made made{*s_install, QStringLiteral("Skapad.fdb")};
    // Clears what an interrupted earlier run may have left, since a name in use could not be
    // created again.
    made.remove();
    wizard->eNamn->setText(QStringLiteral("Skapade AB"));
    wizard->eDatabas->setText(made.databas);
    wizard->AddUser(QStringLiteral("ANNA"));
    wizard->AddUser(QStringLiteral("BO"));
    wizard->frmConfig->SetAttest(1, QStringLiteral("BO"));
    // Runs the whole creation without the buttons. It throws on failure, so the checks below are
    // reached only after it has returned normally.
    wizard->Skapa();

    ASSERT_TRUE(QFileInfo::exists(made.path()));
    const QString guid = made.guid();
    // The identifier in the registry must be the one the wizard reports, as callers open the
    // company with it.
    EXPECT_EQ(guid, wizard->Created().Guid);
    EXPECT_TRUE(guid.startsWith(u'{') && guid.endsWith(u'}')) << guid.toStdString();
    EXPECT_EQ(made.inRegistry(QStringLiteral("SELECT name FROM companies WHERE guid = ?"), {guid}).toString().trimmed(),
              QStringLiteral("Skapade AB"));
    EXPECT_EQ(made.inRegistry(QStringLiteral("SELECT erpsystem FROM companies WHERE guid = ?"), {guid}).toInt(), 0)
        << "the first accounting-system entry";
    EXPECT_EQ(made.inRegistry(QStringLiteral("SELECT COUNT(*) FROM usersettings WHERE guid = ? AND aktiv = 'J'"), {guid}).toInt(), 2);
    // The log is shared, so the newest entry of this kind is taken instead of counting entries.
    EXPECT_EQ(made.inRegistry(QStringLiteral("SELECT loggning FROM log WHERE rutin = 'FÖRETAG' AND atgard = 'NYTT' "
                                             "ORDER BY tidpunkt DESC ROWS 1"))
                  .toString()
                  .trimmed(),
              QStringLiteral("Skapade AB Skapad.fdb"));
    // The inner query sorts, so that the joined text has a known order.
    EXPECT_EQ(made.inCompany(QStringLiteral("SELECT LIST(TRIM(userid), ';') FROM (SELECT userid FROM users ORDER BY userid)")).toString(),
              QStringLiteral("ANNA;BO"));
    EXPECT_EQ(made.inCompany(QStringLiteral("SELECT administator FROM users WHERE userid = 'BO'")).toString(), QStringLiteral("J"));
    EXPECT_EQ(made.inCompany(QStringLiteral("SELECT texter FROM defaults WHERE grupp = 'config' AND id = 'attest1'")).toString(),
              QStringLiteral("BO"));
    // What was not set in the wizard is stored with the defaults a company without settings has.
    EXPECT_EQ(made.inCompany(QStringLiteral("SELECT TRIM(data) FROM defaults WHERE grupp = 'epost' AND id = 'protokoll'")).toString(),
              QStringLiteral("POP3"));
    EXPECT_EQ(made.inCompany(QStringLiteral("SELECT TRIM(data) FROM defaults WHERE grupp = 'config' AND id = 'moms;procent'")).toString(),
              QStringLiteral("25"));
    // The demo master data belongs to the default installation only.
    for (const char* table : {"leverantorer", "konto", "bokyear", "objekt", "betvillkor"})
        EXPECT_EQ(made.inCompany(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt(), 0) << table;
    // Each of the steps shown on the last page must have been ticked off.
    for (int item = 0; item < wizard->clUtfort->count(); ++item)
        EXPECT_EQ(wizard->clUtfort->item(item)->checkState(), Qt::Checked) << item;
    made.remove();
}

// Three creations with one wizard and one name: the script fails, then the settings fail, then it
// succeeds. The third works only if the first two left neither a file nor a registration.
TEST_F(NewCompanyWiz, AFailedCreationLeavesNoDatabaseAndTheSameNameWorksAgain)
{
    Made made{*s_install, QStringLiteral("Igen.fdb")};
    made.remove();
    wizard->eNamn->setText(QStringLiteral("Igen AB"));
    wizard->eDatabas->setText(made.databas);
    wizard->AddUser(QStringLiteral("ANNA"));

    // A creation script that fails half-way: the database is not made.
    QTemporaryDir root;
    const QString real = servertest::companyScript();
    QFile script(real);
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QByteArray full = script.readAll();
    // The real script with a broken statement at the end, so the failure comes after the tables
    // have been made. The name trasig is in the error text, which ties the failure to this
    // statement.
    testenv::writeFile(root.filePath(QStringLiteral("norvika.sql")), full + "\nCREATE TABLE trasig (;\n");
    // Skapa now finds the altered script instead of the real one.
    data->MainForm.RootPath = root.path();
    datatest::expectFailure([&] { wizard->Skapa(); }, QStringLiteral("trasig"));
    EXPECT_FALSE(QFileInfo::exists(made.path()));
    EXPECT_TRUE(made.guid().isEmpty());

    // A database whose settings table refuses every row: made, then the settings fail.
    testenv::writeFile(root.filePath(QStringLiteral("norvika.sql")),
                       full + "\nALTER TABLE defaults ADD CONSTRAINT ingen_installning CHECK (grupp = 'ingen');\n");
    QString failure;
    try {
        // The script itself goes through this time. The constraint then refuses the first settings
        // row, at a point where the file exists and must be dropped again.
        wizard->Skapa();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    EXPECT_TRUE(failure.contains(QStringLiteral("ingen_installning"), Qt::CaseInsensitive)) << failure.toStdString();
    EXPECT_FALSE(QFileInfo::exists(made.path())) << "dropped again: " << failure.toStdString();
    EXPECT_TRUE(made.guid().isEmpty()) << "never registered";
    // The first step had succeeded before the settings failed; its tick is taken back along with
    // the database.
    EXPECT_EQ(wizard->clUtfort->item(0)->checkState(), Qt::Unchecked);

    // The retry with the same name.
    data->MainForm.RootPath = QFileInfo(real).absolutePath();
    // The list still holds ANNA from before the failures, so the user count below is 1 and not
    // more.
    wizard->Skapa();
    EXPECT_TRUE(QFileInfo::exists(made.path()));
    EXPECT_FALSE(made.guid().isEmpty());
    EXPECT_EQ(made.inCompany(QStringLiteral("SELECT COUNT(*) FROM users")).toInt(), 1);
    made.remove();
}

TEST_F(NewCompanyWiz, TheCopyTakesActiveUsersWithoutObjectsAndTheSettingsWithoutTheMailbox)
{
    // Prepares the two sides of the mail rule: BO may approve by mail and has an address, CARL may
    // but has none. Both have an object, which the copy has to clear.
    exec(QStringLiteral("UPDATE users SET objekt1 = 'P100', epost = 'bo@example.se', epostattest = 'J' WHERE userid = 'BO'"));
    exec(QStringLiteral("UPDATE users SET objekt2 = 'R10', epost = NULL, epostattest = 'J' WHERE userid = 'CARL'"));
    setting(QStringLiteral("attest1"), QString(), QStringLiteral("BO;"));
    // Writes one mail setting of the source company. The column name is put into the text, as SQL
    // cannot bind a name; the values are bound.
    const auto mail = [this](const char* id, const char* column, const QString& value) {
        exec(QStringLiteral("UPDATE OR INSERT INTO defaults (grupp, id, userid, %1) VALUES ('epost', ?, '  ', ?) "
                            "MATCHING (grupp, id, userid)")
                 .arg(QLatin1String(column)),
             {QLatin1String(id), value});
    };
    mail("adress", "data", QStringLiteral("faktura@demo.se"));
    mail("pop_username", "data", QStringLiteral("demo"));
    mail("smtp_server", "data", QStringLiteral("smtp.demo.se"));
    // Added before the copy, so that a user already in the list is seen not to be doubled when the
    // source has her too.
    wizard->AddUser(QStringLiteral("ANNA"));

    wizard->CopyFrom(s_install->result.companyGuid);
    EXPECT_EQ(wizard->CopyName, QStringLiteral("Demo AB"));
    EXPECT_EQ(wizard->CopyDatabas, registered());
    db::ClientDataSet& users = wizard->cdsUsers();
    QStringList ids;
    for (users.First(); !users.Eof(); users.Next())
        ids << users.FieldByName(QStringLiteral("USERID")).AsString().trimmed();
    ids.sort();
    EXPECT_EQ(ids, (QStringList{QStringLiteral("ANNA"), QStringLiteral("BO"), QStringLiteral("CARL")})) << "DORA is inactive";
    ASSERT_TRUE(users.Locate(QStringLiteral("USERID"), QStringLiteral("BO")));
    // Objects belong to the source company, and the new one has none of them yet.
    EXPECT_TRUE(users.FieldByName(QStringLiteral("OBJEKT1")).AsString().isEmpty());
    EXPECT_EQ(users.FieldByName(QStringLiteral("EPOSTATTEST")).AsString(), QStringLiteral("J"));
    EXPECT_EQ(users.FieldByName(QStringLiteral("ATTESTBELOPP")).AsFloat(), 50000);
    ASSERT_TRUE(users.Locate(QStringLiteral("USERID"), QStringLiteral("CARL")));
    EXPECT_TRUE(users.FieldByName(QStringLiteral("OBJEKT2")).AsString().isEmpty());
    // CARL had J in the source, but approval by mail is switched off for a user without an
    // address.
    EXPECT_EQ(users.FieldByName(QStringLiteral("EPOSTATTEST")).AsString(), QStringLiteral("N")) << "no address";
    EXPECT_EQ(wizard->frmConfig->cdsData.FieldByName(QStringLiteral("ATTEST1")).AsString(), QStringLiteral("BO;"));
    // The server setting follows along, while the address and the login of the mailbox, checked
    // next, are left blank.
    EXPECT_EQ(wizard->frmEpost->cdsData.FieldByName(QStringLiteral("smtpserver")).AsString(), QStringLiteral("smtp.demo.se"));
    EXPECT_TRUE(wizard->frmEpost->cdsData.FieldByName(QStringLiteral("epostadress")).AsString().isEmpty());
    EXPECT_TRUE(wizard->frmEpost->cdsData.FieldByName(QStringLiteral("popusername")).AsString().isEmpty());
    EXPECT_FALSE(wizard->frmvbnData->IBDatabase.Connected()) << "the source is closed again";

    // A company behind the program's database version is not copied from.
    data->UserInformation.SensateDatabasVersion = 1000000;
    // The version demanded by the program was just raised far above that of the source database,
    // so the copy has to stop.
    datatest::expectFailure([&] { wizard->CopyFrom(s_install->result.companyGuid); },
                            QStringLiteral("Företaget Du försöker kopiera från är inte uppdaterat!"));
    // The seeded users are shared with other tests and get their fields back.
    exec(QStringLiteral("UPDATE users SET objekt1 = NULL, objekt2 = NULL, epost = NULL, epostattest = 'N'"));
}

// End to end through the wizard's buttons: a company copied from another is created, and the
// company chooser then offers it to the administrator, who opens it with her rights.
TEST_F(NewCompanyWiz, ACompanyCopiedFromAnotherIsOfferedByTheCompanyChooser)
{
    Made made{*s_install, QStringLiteral("Kopierad.fdb")};
    made.remove();
    // This time the copy question is answered with Yes, so leaving the first page also performs
    // the copy.
    copyAnswer = QMessageBox::Yes;
    // Must be in place before the first click, since the wizard reports its outcome in a message
    // box that would otherwise wait for an answer.
    Boxes boxes;
    wizard->show();
    wizard->eNamn->setText(QStringLiteral("Kopierade AB"));
    wizard->eDatabas->setText(made.databas);
    wizard->gbKopiera->setChecked(true);
    wizard->FocusCompany(s_install->result.companyGuid);
    wizard->button(QWizard::NextButton)->click();
    ASSERT_EQ(wizard->currentId(), TNewCompanyWizForm::wcpUsers) << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Demo AB")});
    // Unticked after the copy, so that going back and forward again does not copy once more.
    EXPECT_FALSE(wizard->gbKopiera->isChecked()) << "copied once";
    EXPECT_EQ(wizard->frmUsers->cxGrid->model()->rowCount(), 3) << "ANNA, BO, CARL";
    // Steps through the remaining pages with the copied values untouched; they must be valid as
    // they stand for the last page to be reached.
    while (wizard->currentId() != TNewCompanyWizForm::wcpCreate)
        wizard->button(QWizard::NextButton)->click();
    wizard->button(QWizard::FinishButton)->click();
    ASSERT_EQ(wizard->result(), QDialog::Accepted) << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(boxes.texts.last(), QStringLiteral("Företaget Kopierade AB har skapats!"));
    // Kept here because the chooser's answer is compared with it once the wizard is gone.
    const QString guid = made.guid();
    ASSERT_FALSE(guid.isEmpty());
    wizard.reset();

    norvika::data::TCtrlSelectCompanyForm chooser(*data);
    chooser.FormShow();
    ASSERT_TRUE(chooser.Search(QStringLiteral("Kopierade")));
    EXPECT_EQ(chooser.ChosenGuid().compare(guid, Qt::CaseInsensitive), 0);
    // Moves the session over to the new company; the rights checked below are those stored in its
    // own users table.
    data->ChangeCompany(chooser.ChosenGuid());
    EXPECT_TRUE(data->UserInformation.Authorised.Administrator);
    EXPECT_EQ(data->UserInformation.Authorised.AttestBelopp,
              value(QStringLiteral("SELECT attestbelopp FROM users WHERE userid = 'ANNA'")).toDouble()) << "as in the source";
    data->cdsUsers.Close();
    data->cdsUsers.Open();
    EXPECT_EQ(data->cdsUsers.RecordCount(), 3) << "the users copied, DORA left out";

    // The session is still connected to the new company. Firebird does not drop a database that
    // others are using, so the session ends first, and data is cleared because it would point to
    // the ended session.
    session.reset();
    data = nullptr;
    made.remove();
}

// On a Firebird server the test connection meets the failures an embedded engine never has: a
// refused SYSDBA login and a server that does not answer stop the wizard; neither is "free".
TEST(NewCompanyWizOnServer, ARefusedLoginOrAnUnreachableServerIsNoFreeName)
{
    testenv::FirebirdServer server;
    NORVIKA_REQUIRE_FIREBIRD_SERVER(server);
    QTemporaryDir scripts;
    // One small table is enough, since the check asks whether the database opens and not what it
    // contains.
    const QString script = scripts.filePath(QStringLiteral("skapa.sql"));
    testenv::writeFile(script, "CREATE TABLE t (n INTEGER);\n");
    fb::createDatabase(server.target(QStringLiteral("Finns.fdb")), server.sysDba(), script);
    norvika::data::TvbnData session;
    // Host and folder in one text; it ends with a slash so that a bare file name can be appended.
    session.UserInformation.Databas = QStringLiteral("127.0.0.1:") + server.databaseFolder() + QLatin1Char('/');
    session.UserInformation.IpPort = server.port();
    session.UserInformation.SysDba = server.sysDbaPassword();
    TNewCompanyWizForm wizard(session);

    // The same two answers as on the embedded engine, taken first to show that login and port are
    // right before each is spoiled in turn.
    EXPECT_FALSE(wizard.DatabaseExists(QStringLiteral("Ledig.fdb")));
    EXPECT_TRUE(wizard.DatabaseExists(QStringLiteral("Finns.fdb")));

    session.UserInformation.SysDba = QStringLiteral("fel-lösen");
    // Ledig.fdb was free a moment ago with the right password, so the refusal can come from the
    // login alone. Answering false here would wrongly call the name free.
    QString message = datatest::expectFailure([&] { wizard.DatabaseExists(QStringLiteral("Ledig.fdb")); },
                                              QStringLiteral("godtog inte inloggningen som SYSDBA"));
    EXPECT_TRUE(message.contains(QStringLiteral("Ledig.fdb")));

    // The right password is put back, so that the closed port is the single cause of the next
    // failure.
    session.UserInformation.SysDba = server.sysDbaPassword();
    session.UserInformation.IpPort = testenv::closedLocalPort();
    datatest::expectFailure([&] { wizard.DatabaseExists(QStringLiteral("Ledig.fdb")); }, QStringLiteral("Databasservern svarar inte"));
}

// On a Firebird server: the administrator signed in with her own login, the SYSDBA password of the
// server given; the database is created through the server and the registry on it learns of it.
TEST(NewCompanyWizOnServer, TheCreationThroughTheServer)
{
    testenv::FirebirdInstallation install;
    NORVIKA_REQUIRE_FIREBIRD_INSTALLATION(install, servertest::kAdmin, QStringLiteral("Anna Andersson"), servertest::kAdminPassword);
    testenv::FirebirdServer& fbServer = install.server();
    QTemporaryDir program(testenv::dataDir() + QStringLiteral("/program-XXXXXX"));
    // The creation reads the script under this name from the program folder, which RootPath points
    // to.
    QFile::copy(servertest::companyScript(), program.filePath(QStringLiteral("norvika.sql")));
    norvika::data::TvbnData session;
    session.MainForm.RootPath = program.path();
    session.UserInformation.UserId = servertest::kAdmin;
    session.UserInformation.Password = servertest::kAdminPassword;
    // Signs in with the administrator's own login. The SYSDBA password is added afterwards, as the
    // creation needs it and the sign-in does not.
    ASSERT_TRUE(session.LoginNAS(install.hostText()));
    session.UserInformation.SysDba = fbServer.sysDbaPassword();

    auto wizard = std::make_unique<TNewCompanyWizForm>(session);
    wizard->AskCreate = [] { return true; };
    wizard->ReadCompanies(true);
    wizard->eNamn->setText(QStringLiteral("Serverbolaget AB"));
    wizard->eDatabas->setText(QStringLiteral("Serverbolaget.fdb"));
    // Without a row in the new company's user list she could not be checked as its administrator
    // at the end.
    wizard->AddUser(servertest::kAdmin);
    wizard->CheckNamn();
    // Shows that the test connection was directed at the server's port and not at a local file.
    EXPECT_EQ(wizard->IBTest.Target.port, QString::number(fbServer.port()));
    wizard->Skapa();
    const QString guid = wizard->Created().Guid;
    // The wizard is released before the session it was built on is moved to the new company.
    wizard.reset();

    // Asked through the server helper and not through the session, so the answers do not depend on
    // what the wizard itself holds.
    EXPECT_EQ(fbServer.scalar(QStringLiteral("licenser.fdb"), QStringLiteral("SELECT guid FROM companies WHERE databas = ?"),
                              {QStringLiteral("Serverbolaget.fdb")})
                  .toString()
                  .trimmed(),
              guid);
    EXPECT_EQ(fbServer.scalar(QStringLiteral("licenser.fdb"), QStringLiteral("SELECT COUNT(*) FROM usersettings WHERE guid = ?"), {guid})
                  .toInt(),
              1);
    EXPECT_EQ(fbServer.scalar(QStringLiteral("Serverbolaget.fdb"), QStringLiteral("SELECT TRIM(userid) FROM users")).toString(),
              servertest::kAdmin);
    // The administrator opens it with her own login.
    session.ChangeCompany(guid);
    // The right comes from the row that AddUser filled in and Skapa stored.
    EXPECT_TRUE(session.UserInformation.Authorised.Administrator);
    session.LogOut();
}

} // namespace
