// The companies page on real installations with two company databases: saving rights into the
// registry and every company database concerned as one unit, the rename of a company, deleting a
// company with its database (each step failing in turn), the registry user, the row filters,
// and the save on a Firebird server.

#include "ControlPanelF.h"
#include "PropFtgFrame.h"
#include "UserNewFtgF.h"

#include "../data/DataModuleFixture.h"
#include "FirebirdInstallation.h"
#include "Msgdlg.h"
#include "ScreenShots.h"
#include "vbnLicenserM.h"

#include "grid/DataGrid.h"
#include "AnsweringBoxes.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFocusEvent>
#include <QMenu>
#include <QTreeView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using norvika::admin::TFramePropFtg;
using norvika::admin::TUserNewFtg;
using norvika::data::TvbnData;
using norvika::data::TvbnLicenser;
using datatest::queryValue;
using servertest::execSql;

using testenv::AnsweringBoxes;

namespace {

// The page over a logged-in administrator's session and the program's registry.
class PageSession {
public:
    // The page and the licenser get raw pointers into this object, and EditEvent captures this, so
    // a PageSession must stay where it was built. The SYSDBA password is in the session and the
    // root path is set before the page exists; Initiera then runs before Ladda, which reads the
    // rows the tests look at.
    explicit PageSession(std::unique_ptr<TvbnData> session, const QString& sysDba) : data(std::move(session))
    {
        data->UserInformation.SysDba = sysDba;
        licenser = std::make_unique<TvbnLicenser>(*data);
        licenser->MainForm.RootPath = root.path();
        page = std::make_unique<TFramePropFtg>(nullptr, data.get());
        page->Licenser = licenser.get();
        // Each report of the edit state is kept in order, so a test can tell one switch into
        // editing from repeated reports, as well as read the latest state.
        page->EditEvent = [this](QObject*, bool inEdit) { edits << inEdit; };
        page->Initiera();
        page->Ladda();
    }
    ~PageSession()
    {
        // The page goes first because it points at the licenser and the data module. Resetting
        // here, in the destructor's body, also means edits still exists should the page report an
        // edit state while it is torn down; as the last member declared, edits would otherwise be
        // destroyed before the page.
        page.reset();
        licenser.reset();
    }

    db::ClientDataSet& companies() { return licenser->cdsAllCompanies; }
    void focusCompany(const QString& guid)
    {
        // A failed ASSERT in a helper like this one returns from the helper, not from the test
        // that called it. UpdateFilter is called by hand after the move so that the rights rows
        // match the newly focused record.
        ASSERT_TRUE(companies().Locate(QStringLiteral("GUID"), guid, db::LocateOption::CaseInsensitive));
        page->UpdateFilter();
    }
    void focusUser(const QString& userId)
    {
        ASSERT_TRUE(page->cdsUsers.Locate(QStringLiteral("USERID"), userId, db::LocateOption::CaseInsensitive));
        page->UpdateFilter();
    }
    // The rights rows shown, as "USERID@company".
    QStringList shown()
    {
        // Walks the dataset under its current filter, so rows hidden by the page are left out. An
        // entry reads like "ERIK@Andra AB", without column padding. The cursor ends up past the
        // last row: locate a row again before editing.
        QStringList rows;
        db::ClientDataSet& ds = page->cdsUserSettings;
        for (ds.First(); !ds.Eof(); ds.Next())
            rows << ds.FieldByName(QStringLiteral("USERID")).AsString().trimmed() + QLatin1Char('@')
                        + ds.FieldByName(QStringLiteral("CompanyName")).AsString().trimmed();
        return rows;
    }
    void setRight(const QString& userId, const QString& field, const QVariant& value)
    {
        // The search is by user id alone among the rows now visible. With one company focused that
        // finds the user's row there; on the users' tab, where one user has a row per company, it
        // stops at the first match. Post leaves the change pending in the dataset until Spara
        // writes it.
        db::ClientDataSet& ds = page->cdsUserSettings;
        ASSERT_TRUE(ds.Locate(QStringLiteral("USERID"), userId, db::LocateOption::CaseInsensitive)) << userId.toStdString();
        ds.Edit();
        ds.FieldByName(field).SetValue(value);
        ds.Post();
    }
    void addRight(const QString& userId)
    {
        // Sets nothing but the user id. The company and the starting rights are left to the page,
        // and the tests read them back to check what it filled in.
        db::ClientDataSet& ds = page->cdsUserSettings;
        ds.Append();
        ds.FieldByName(QStringLiteral("USERID")).SetAsString(userId);
        ds.Post();
    }

    // Members are destroyed in reverse order, so the data module is declared before the licenser
    // and page that use it.
    std::unique_ptr<TvbnData> data;
    QTemporaryDir root;
    std::unique_ptr<TvbnLicenser> licenser;
    std::unique_ptr<TFramePropFtg> page;
    QList<bool> edits;
};

class CompaniesPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handler is a default shared by every client dataset, which is why TearDown clears it
        // again. Answering Skip keeps a refused row from being dropped or overwritten, so its
        // change can still be pending after a failed save.
        db::setDefaultReconcileHandler([](db::ClientDataSet&, db::ReconcileError&) { return db::ReconcileAction::Skip; });
        demoGuid = install.result.companyGuid;
        andraGuid = install.addCompany(QStringLiteral("Andra AB"), 0);
        install.addUser(QStringLiteral("ERIK"), QStringLiteral("erik-lösen"), true, {demoGuid, andraGuid});
        install.addUser(QStringLiteral("FIA"), QStringLiteral("fia-lösen"), true, {andraGuid});
        // Done before the page is loaded, since the page works on rows it has read. The starting
        // point is then ANNA and ERIK active in Demo AB, and ERIK active with FIA inactive in
        // Andra AB.
        system(QStringLiteral("UPDATE usersettings SET aktiv = 'N' WHERE userid = 'FIA'"));
        auto session = datatest::dataModule(install);
        // If the login fails, the test body is skipped but TearDown still runs, with s empty;
        // resetting an empty pointer does nothing.
        ASSERT_TRUE(session->LoginNAS(QString()));
        s = std::make_unique<PageSession>(std::move(session), datatest::kSysDbaPassword);
    }
    void TearDown() override
    {
        // The page and its session go while the installation they are connected to still exists
        // and the reconcile handler is still in place.
        s.reset();
        db::setDefaultReconcileHandler({});
    }

    // Writes past the page, straight into the registry. Rows the page has already read don't
    // change until Ladda reads them again.
    void system(const QString& sql, const QVariantList& values = {}) { execSql(install.system(), sql, values); }
    QVariant registry(const QString& sql, const QVariantList& values = {}) { return queryValue(install.system(), sql, values); }
    fb::Target demo() const { return install.company(); }
    fb::Target andra() const { return install.companyDb(andraGuid); }
    static QString user(const fb::Target& company, const QString& userId, const QString& column)
    {
        return queryValue(company, QStringLiteral("SELECT %1 FROM users WHERE userid = ?").arg(column), {userId}).toString().trimmed();
    }

    datatest::Installation install;
    QString demoGuid;
    QString andraGuid;
    std::unique_ptr<PageSession> s;
};

TEST_F(CompaniesPage, TheRightsGridsShowTheFocusedCompanyOrUserAndTheirActiveRows)
{
    TFramePropFtg& page = *s->page;
    EXPECT_EQ(s->companies().FieldByName(QStringLiteral("GUID")).AsString(), demoGuid) << "the session's company first";
    EXPECT_FALSE(page.aRaderaFtg->isEnabled()) << "the session's company cannot be deleted";
    EXPECT_EQ(s->shown(), (QStringList{QStringLiteral("ANNA@Demo AB"), QStringLiteral("ERIK@Demo AB")}));

    s->focusCompany(andraGuid);
    EXPECT_TRUE(page.aRaderaFtg->isEnabled());
    EXPECT_EQ(s->shown(), QStringList{QStringLiteral("ERIK@Andra AB")}) << "FIA is inactive there";
    // The box filters on active rows. Clearing it adds FIA's inactive row beside ERIK's without
    // reading the registry again.
    page.cbAktivaFtg->setChecked(false);
    EXPECT_EQ(s->shown(), (QStringList{QStringLiteral("ERIK@Andra AB"), QStringLiteral("FIA@Andra AB")}));

    ASSERT_TRUE(page.SetTab(1));
    s->focusUser(QStringLiteral("ERIK"));
    QStringList companiesOfErik = s->shown();
    // Sorted because the order of the companies is not what is tested here.
    companiesOfErik.sort();
    EXPECT_EQ(companiesOfErik, (QStringList{QStringLiteral("ERIK@Andra AB"), QStringLiteral("ERIK@Demo AB")}));
    db::ClientDataSet& ds = page.cdsUserSettings;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        // Demo AB counts ANNA and ERIK, which gives 2. Andra AB has rows for ERIK and FIA, but FIA
        // is inactive, which gives 1. The count covers the whole company although the grid is
        // filtered to ERIK.
        const int expected = ds.FieldByName(QStringLiteral("GUID")).AsString() == demoGuid ? 2 : 1;
        EXPECT_EQ(ds.FieldByName(QStringLiteral("NoOfUsers")).AsInteger(), expected)
            << "active users of " << ds.FieldByName(QStringLiteral("CompanyName")).AsString().toStdString();
    }
    // Unsaved rights keep the page on its tab.
    s->setRight(QStringLiteral("ERIK"), QStringLiteral("ATTESTBELOPP"), 100.0);
    EXPECT_FALSE(page.SetTab(0));
    EXPECT_TRUE(page.InEdit());
    // Exactly one entry: loading, switching tabs and moving the focus reported nothing, and the
    // first posted change reported the edit state once.
    EXPECT_EQ(s->edits, QList<bool>{true});
    EXPECT_FALSE(page.aNyUser->isEnabled());
    // Discarding the pending change is what lets the page leave the tab; the same SetTab call was
    // refused just above.
    page.Avbryt();
    EXPECT_FALSE(page.InEdit());
    EXPECT_TRUE(page.SetTab(0));
}

TEST_F(CompaniesPage, SavingWritesEveryCompanyConcernedAndTheRegistryAndASecondSaveChangesTheStoredRows)
{
    TFramePropFtg& page = *s->page;
    // On the users' tab: ERIK's rows in both companies, each written into its own database.
    ASSERT_TRUE(page.SetTab(1));
    s->focusUser(QStringLiteral("ERIK"));
    page.cbAktivaComp->setChecked(false);
    // The GUID alone finds the right row because the users' tab has already narrowed the dataset
    // to ERIK. Both changes are posted before the single save, so one Spara has to reach two
    // databases.
    for (const QString& guid : {demoGuid, andraGuid}) {
        ASSERT_TRUE(page.cdsUserSettings.Locate(QStringLiteral("GUID"), guid));
        page.cdsUserSettings.Edit();
        // A negative amount with decimals shows that both sign and fraction survive the way
        // through the dataset into the registry and the company databases.
        page.cdsUserSettings.FieldByName(QStringLiteral("ATTESTBELOPP")).SetAsFloat(-2500.75);
        page.cdsUserSettings.FieldByName(QStringLiteral("EPOST")).SetAsString(QStringLiteral("erik@exempel.se"));
        page.cdsUserSettings.Post();
    }
    ASSERT_TRUE(page.Spara());
    for (const fb::Target& company : {demo(), andra()}) {
        EXPECT_EQ(user(company, QStringLiteral("ERIK"), QStringLiteral("attestbelopp")).toDouble(), -2500.75);
        EXPECT_EQ(user(company, QStringLiteral("ERIK"), QStringLiteral("epost")), QStringLiteral("erik@exempel.se"));
        // The name was not edited here; it has to stand in the company's row together with the
        // edited columns.
        EXPECT_EQ(user(company, QStringLiteral("ERIK"), QStringLiteral("namn")), QStringLiteral("Namn ERIK"));
    }
    // One registry row per company: the same amount in Demo AB and Andra AB gives 2.
    EXPECT_EQ(registry(QStringLiteral("SELECT COUNT(*) FROM usersettings WHERE userid = 'ERIK' AND attestbelopp = -2500.75")).toInt(), 2);
    EXPECT_FALSE(page.InEdit());
    EXPECT_EQ(s->edits.last(), false);

    // The stored row is edited again, not appended a second time.
    ASSERT_TRUE(page.cdsUserSettings.Locate(QStringLiteral("GUID"), andraGuid));
    page.cdsUserSettings.Edit();
    page.cdsUserSettings.FieldByName(QStringLiteral("KONTERING")).SetAsString(QStringLiteral("N"));
    page.cdsUserSettings.Post();
    ASSERT_TRUE(page.Spara());
    EXPECT_EQ(user(andra(), QStringLiteral("ERIK"), QStringLiteral("kontering")), QStringLiteral("N"));
    // The count shows that the second save updated the row: an insert beside the first would give
    // 2, and kontering alone would not reveal it.
    EXPECT_EQ(queryValue(andra(), QStringLiteral("SELECT COUNT(*) FROM users WHERE userid = 'ERIK'")).toInt(), 1);
    // Demo AB had no change in the second save, so its kontering keeps the value from the first.
    EXPECT_EQ(user(demo(), QStringLiteral("ERIK"), QStringLiteral("kontering")), QStringLiteral("J"));
}

TEST_F(CompaniesPage, InactiveRowsAreWrittenWhileAktivaIsTickedAndANewRowGetsEveryRight)
{
    TFramePropFtg& page = *s->page;
    s->focusCompany(andraGuid);
    ASSERT_TRUE(page.cbAktivaFtg->isChecked());
    // The choices are the registry's users without a row in the focused company. FIA is left out
    // although the active filter hides her row, so a choice can't lead to a duplicate.
    EXPECT_EQ(page.FreeChoices(), QStringList{QStringLiteral("ANNA")}) << "ERIK and FIA already have rows";
    s->addRight(QStringLiteral("ANNA"));
    ASSERT_TRUE(page.Spara());
    EXPECT_TRUE(page.cbAktivaFtg->isChecked()) << "the box is restored";
    // FIA's row was neither edited nor visible. Her N in the company database shows that the save
    // goes through the company's rows regardless of the filter the user has set.
    EXPECT_EQ(user(andra(), QStringLiteral("FIA"), QStringLiteral("aktiv")), QStringLiteral("N"));
    for (const char* right : {"ATTEST", "SCANNING", "OVERFORING", "ADMINISTATOR", "KONTERING", "FAKTURAARKIV", "AKTIV", "ALLAFAKTUROR"})
        EXPECT_EQ(user(andra(), QStringLiteral("ANNA"), QLatin1String(right)), QStringLiteral("J")) << right;
    // The one right checked here that a new row starts without; the eight in the loop above start
    // as J.
    EXPECT_EQ(user(andra(), QStringLiteral("ANNA"), QStringLiteral("epostattest")), QStringLiteral("N"));
    EXPECT_EQ(registry(QStringLiteral("SELECT COUNT(*) FROM usersettings WHERE userid = 'ANNA' AND guid = ?"), {andraGuid}).toInt(), 1);
}

TEST_F(CompaniesPage, AFailingCompanyDatabaseRollsBackEveryCompanyAndTheRegistryAndIsNamed)
{
    // Andra AB refuses every change of its users.
    execSql(andra(), QStringLiteral("CREATE EXCEPTION e_stopp 'Stopp i testet'"));
    // The trigger covers both insert and update, so the refusal comes whether the save finds a row
    // for ERIK in this database or has to create one.
    execSql(andra(), QStringLiteral("CREATE TRIGGER t_stopp FOR users BEFORE INSERT OR UPDATE AS BEGIN EXCEPTION e_stopp; END"));
    TFramePropFtg& page = *s->page;
    // A change in Andra AB made while it was focused, then one in the focused Demo AB.
    s->focusCompany(andraGuid);
    s->setRight(QStringLiteral("ERIK"), QStringLiteral("ATTESTBELOPP"), 777.0);
    // Moving the focus hides the Andra AB row but keeps its posted change, so the save has pending
    // rows in two companies, one of them outside the current filter.
    s->focusCompany(demoGuid);
    s->setRight(QStringLiteral("ERIK"), QStringLiteral("ATTESTBELOPP"), 555.0);

    // Stays empty if Spara throws nothing, and the startsWith check below then fails, so a missing
    // exception is caught without a separate check.
    QString failure;
    try {
        page.Spara();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Kunde inte spara ändringar i Andra AB!"))) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("Stopp i testet"))) << failure.toStdString();
    // A missing row would also read as 0.0, so this holds whether the rollback took away an
    // inserted row or restored an old one. What it rules out is 555.
    EXPECT_EQ(user(demo(), QStringLiteral("ERIK"), QStringLiteral("attestbelopp")).toDouble(), 0.0)
        << "Demo AB, applied first, is rolled back";
    EXPECT_EQ(registry(QStringLiteral("SELECT COUNT(*) FROM usersettings WHERE attestbelopp IN (555, 777)")).toInt(), 0);
    EXPECT_TRUE(page.InEdit()) << "the changes wait for the next save";
    // The two changes are 777 for Andra AB and 555 for Demo AB. A failed save must leave both in
    // the change log, or the retry below would have nothing to write.
    EXPECT_EQ(page.cdsUserSettings.ChangeCount(), 2);

    // Once Andra AB takes rows again, the same changes are saved.
    execSql(andra(), QStringLiteral("DROP TRIGGER t_stopp"));
    // Nothing is edited again before this call: the amounts checked after it can only come from
    // the changes kept since the failed save.
    ASSERT_TRUE(page.Spara());
    EXPECT_EQ(user(demo(), QStringLiteral("ERIK"), QStringLiteral("attestbelopp")).toDouble(), 555.0);
    EXPECT_EQ(user(andra(), QStringLiteral("ERIK"), QStringLiteral("attestbelopp")).toDouble(), 777.0);
    EXPECT_EQ(registry(QStringLiteral("SELECT COUNT(*) FROM usersettings WHERE attestbelopp IN (555, 777)")).toInt(), 2);
}

TEST_F(CompaniesPage, WithoutTheSysDbaPasswordNothingIsSaved)
{
    s->data->UserInformation.SysDba.clear();
    int prompts = 0;
    // Returning false means that no password was given. The save must then stop with an exception
    // before anything is written, and keep the change pending.
    s->data->SysDbaLogin = [&prompts](TvbnData&, QString&) {
        ++prompts;
        return false;
    };
    s->setRight(QStringLiteral("ERIK"), QStringLiteral("ATTESTBELOPP"), 4321.0);
    datatest::expectFailure([&] { s->page->Spara(); }, QStringLiteral("Lösenordet för SYSDBA behövs"));
    // One prompt per save attempt: a refusal is not followed by a second question.
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(s->page->InEdit());
    EXPECT_EQ(registry(QStringLiteral("SELECT COUNT(*) FROM usersettings WHERE attestbelopp = 4321")).toInt(), 0);
}

TEST_F(CompaniesPage, ARegistryRefusalRollsBackTheCompanyDatabases)
{
    system(QStringLiteral("CREATE EXCEPTION e_reg 'Registret vägrar'"));
    // Firebird checks the USAGE privilege on exceptions. With the grant, the logged-in user's save
    // meets this exception and not a privilege error.
    system(QStringLiteral("GRANT USAGE ON EXCEPTION e_reg TO PUBLIC"));
    // An update trigger is enough, since ERIK already has a registry row in Demo AB and changing
    // his amount updates it.
    system(QStringLiteral("CREATE TRIGGER t_reg FOR usersettings BEFORE UPDATE AS BEGIN EXCEPTION e_reg; END"));
    s->setRight(QStringLiteral("ERIK"), QStringLiteral("ATTESTBELOPP"), 321.0);
    QString failure;
    try {
        s->page->Spara();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Kunde inte spara ändringar i behörighetssystemet!"))) << failure.toStdString();
    // The refusal comes from the registry, yet the company database must not keep 321 either: the
    // two are saved together or not at all.
    EXPECT_EQ(user(demo(), QStringLiteral("ERIK"), QStringLiteral("attestbelopp")).toDouble(), 0.0);
}

TEST_F(CompaniesPage, ACompanyWithoutRightsIsRenamedWithoutOpeningADatabaseAndNamesStayUniqueWithoutRegardToCase)
{
    // Its database does not exist: opening it would fail the save.
    system(QStringLiteral("INSERT INTO companies (guid, name, databas, extra1, erpsystem) VALUES ('{TOM}', 'Tomt AB', 'saknas.fdb', '', 0)"));
    // The row was inserted past the page, so the list has to be read again before the company can
    // be focused.
    s->page->Ladda();
    s->focusCompany(QStringLiteral("{TOM}"));
    EXPECT_TRUE(s->shown().isEmpty());
    // Takes the place of the modal dialog: it edits the focused row and returns true, as if
    // confirmed. The row is not posted here, which leaves the post, and any refusal of it, to the
    // page.
    s->page->ExecCompanyDialog = [](TFramePropFtg&, db::ClientDataSet& list) {
        list.Edit();
        list.FieldByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("Fullt AB"));
        return true;
    };
    s->page->aChangeForetag->trigger();
    EXPECT_TRUE(s->page->InEdit());
    EXPECT_FALSE(s->page->aNytt->isEnabled());
    // The save succeeds although saknas.fdb can't be opened, because a company with no rights rows
    // gives it nothing to write in that database.
    ASSERT_TRUE(s->page->Spara());
    EXPECT_EQ(registry(QStringLiteral("SELECT name FROM companies WHERE guid = '{TOM}'")).toString(), QStringLiteral("Fullt AB"));

    s->page->ExecCompanyDialog = [](TFramePropFtg&, db::ClientDataSet& list) {
        list.Edit();
        // Differs from the existing "Andra AB" in case only; in upper case both are "ANDRA AB".
        list.FieldByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("ANDRA ab"));
        return true;
    };
    AnsweringBoxes boxes(AnsweringBoxes::InTurn{});
    s->page->aChangeForetag->trigger();   // the error box of the refused post
    // The count of 1 is the real Andra AB. A second match would mean that the renamed row had
    // reached the registry.
    EXPECT_EQ(registry(QStringLiteral("SELECT COUNT(*) FROM companies WHERE UPPER(name) = 'ANDRA AB'")).toInt(), 1);
    EXPECT_EQ(registry(QStringLiteral("SELECT name FROM companies WHERE guid = '{TOM}'")).toString(), QStringLiteral("Fullt AB"));
}

// Entering a grid points the grid menu at it; its "E&genskaper..." opens the dialog of what the
// grid lists, and entering the users of a company that has none starts the company's first row.
TEST_F(CompaniesPage, EnteringAGridPointsItsMenuAtItAndAnEmptyCompanyGetsANewRow)
{
    TFramePropFtg& page = *s->page;
    // Both counters run on through the whole loop below and are not reset between grids.
    int companyDialogs = 0;
    int userDialogs = 0;
    page.ExecCompanyDialog = [&](TFramePropFtg&, db::ClientDataSet& list) {
        EXPECT_EQ(list.FieldByName(QStringLiteral("GUID")).AsString(), andraGuid);
        ++companyDialogs;
        return false;
    };
    page.ExecUserDialog = [&](TUserNewFtg& dialog) {
        EXPECT_EQ(dialog.eUserId->text().trimmed(), QStringLiteral("ERIK"));
        ++userDialogs;
        return false;
    };
    // Sends the focus event straight to the grid's view. Real keyboard focus needs an active
    // window, which a test run may not have.
    const auto enter = [](QWidget* grid) {
        QFocusEvent focus(QEvent::FocusIn);
        QCoreApplication::sendEvent(grid, &focus);
    };
    // The two numbers are running totals expected after the grid's turn, not the dialogs opened by
    // that grid alone.
    struct Case {
        grid::DataGrid* grid;
        bool shown;
        int companyDialogs;
        int userDialogs;
    };
    s->focusCompany(andraGuid);
    s->focusUser(QStringLiteral("ERIK"));
    // The order of the grids matters because the totals add up. The companies grid opens the
    // company dialog (1, 0), cxgUserComp opens nothing (1, 0), the user list opens the user dialog
    // (1, 1) and cxgUsers again nothing (1, 1). The menu item is triggered even where it is
    // hidden, to show that it has no effect there.
    for (const Case& c : {Case{page.cxgCompanies, true, 1, 0}, Case{page.cxgUserComp, false, 1, 0},
                          Case{page.cxgUserList, true, 1, 1}, Case{page.cxgUsers, false, 1, 1}}) {
        SCOPED_TRACE(c.grid->objectName().toStdString());
        enter(c.grid->view());
        EXPECT_EQ(page.PopupGrid(), c.grid->view());
        EXPECT_EQ(page.miEgenskaper->isVisible(), c.shown);
        EXPECT_TRUE(page.pmGrid->actions().contains(page.miEgenskaper));
        page.miEgenskaper->trigger();
        EXPECT_EQ(companyDialogs, c.companyDialogs);
        EXPECT_EQ(userDialogs, c.userDialogs);
    }
    EXPECT_EQ(page.cdsUserSettings.State(), db::DataSetState::Browse) << "Andra AB has users: no new row";
    EXPECT_FALSE(page.InEdit());

    system(QStringLiteral("INSERT INTO companies (guid, name, databas, extra1, erpsystem) VALUES ('{TOM}', 'Tomt AB', 'saknas.fdb', '', 0)"));
    page.Ladda();
    s->focusCompany(QStringLiteral("{TOM}"));
    ASSERT_TRUE(s->shown().isEmpty());
    // The same event as in the loop, but now the focused company has no rows, so the page goes
    // into insert state by itself.
    enter(page.cxgUsers->view());
    EXPECT_EQ(page.cdsUserSettings.State(), db::DataSetState::Insert);
    // The new row already belongs to the focused company before the user has typed anything.
    EXPECT_EQ(page.cdsUserSettings.FieldByName(QStringLiteral("GUID")).AsString(), QStringLiteral("{TOM}"));
    EXPECT_TRUE(page.InEdit());
    // The started row was never posted; cancelling drops it and ends the edit state, leaving no
    // trace in the registry.
    page.Avbryt();
    EXPECT_FALSE(page.InEdit());
    EXPECT_EQ(registry(QStringLiteral("SELECT COUNT(*) FROM usersettings WHERE guid = '{TOM}'")).toInt(), 0);
}

// Deleting Andra AB: with no failure, and with each step failing in turn.
TEST_F(CompaniesPage, DeletingACompanyReportsSuccessOnlyWhenDatabaseLogRowAndCompanyRowAreGone)
{
    // Taken once at the start, because the loop needs the same path after the database and its
    // company row have been deleted.
    const fb::Target target = andra();
    const QString file = target.path;
    // answers feeds the message boxes in turn, and arrange sets up the failure. The three flags
    // are the state expected afterwards, and message is a part of the last box's text, or null
    // when no box may follow the questions.
    struct Case {
        const char* name;
        QList<shared::TMsgDlgBtn> answers;
        std::function<void()> arrange;
        bool databaseGone;
        bool logged;
        bool rowGone;
        const char* message;
    };
    // Declared before the cases because the "database in use" case fills it through a captured
    // reference. While this second connection is open, Firebird refuses to drop the database.
    QSqlDatabase holder;
    const QString holderName = QStringLiteral("ftg-holder");
    // The steps run as database, log row, company row. A database that can't be dropped stops
    // everything, while a refused log row does not keep the company row from being removed. The
    // first two cases leave the database standing, so it is rebuilt only for the fourth and fifth.
    const QList<Case> cases{
        {"second question answered no", {shared::mbYes, shared::mbNo}, [] {}, false, false, false, nullptr},
        {"database in use",
         {shared::mbYes, shared::mbYes},
         [&] { holder = fb::openConnection(target, {}, holderName); },
         false,
         false,
         false,
         "Företaget Andra AB har inte raderats: databasen"},
        {"log refused",
         {shared::mbYes, shared::mbYes},
         [&] {
             system(QStringLiteral("CREATE EXCEPTION e_log 'Ingen logg'"));
             system(QStringLiteral("GRANT USAGE ON EXCEPTION e_log TO PUBLIC"));
             system(QStringLiteral("CREATE TRIGGER t_log FOR log BEFORE INSERT AS BEGIN EXCEPTION e_log; END"));
         },
         true,
         false,
         true,
         "har raderats, men loggraden kunde inte skrivas"},
        {"company row refused",
         {shared::mbYes, shared::mbYes},
         [&] {
             system(QStringLiteral("CREATE EXCEPTION e_ftg 'Raden stannar'"));
             system(QStringLiteral("GRANT USAGE ON EXCEPTION e_ftg TO PUBLIC"));
             system(QStringLiteral("CREATE TRIGGER t_ftg FOR companies BEFORE DELETE AS BEGIN EXCEPTION e_ftg; END"));
         },
         true,
         true,
         false,
         "har raderats, men företagsraden kunde inte tas bort"},
        {"every step", {shared::mbYes, shared::mbYes}, [] {}, true, true, true, "Företaget Andra AB med databasen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what an earlier case set up, before the company is rebuilt: with t_ftg still
        // there, the DELETE on companies below would be refused. Usually the trigger doesn't
        // exist, so the result of exec is ignored.
        for (const char* drop : {"DROP TRIGGER t_log", "DROP TRIGGER t_ftg"}) {
            const QString name = QStringLiteral("ftg-drop");
            {
                // The handle must go out of scope before removeDatabase, since Qt warns about a
                // connection still in use when a copy of it remains. That is the reason for the
                // inner block.
                QSqlDatabase db = fb::openConnection(install.system(), {}, name);
                QSqlQuery(db).exec(QLatin1String(drop));
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
        // A fresh Andra AB for each case.
        if (!QFileInfo::exists(file)) {
            // The "company row refused" case leaves its row behind with the database gone, so the
            // old row is deleted before one with the same GUID is inserted.
            system(QStringLiteral("DELETE FROM companies WHERE guid = ?"), {andraGuid});
            fb::createDatabase(target, {}, servertest::companyScript());
            system(QStringLiteral("INSERT INTO companies (guid, name, databas, extra1, erpsystem) VALUES (?, 'Andra AB', ?, '', 0)"),
                   {andraGuid, QFileInfo(file).fileName()});
        }
        // Emptied for each case, so that the count of log rows below concerns this deletion alone.
        system(QStringLiteral("DELETE FROM log"));
        c.arrange();
        // The company may have been rebuilt past the page, so the lists are read again before it
        // is focused.
        s->page->Ladda();
        s->focusCompany(andraGuid);
        AnsweringBoxes boxes(AnsweringBoxes::InTurn{c.answers});
        s->page->aRaderaFtg->trigger();
        // True only after the "database in use" case. The connection is closed and its last handle
        // dropped before its name is removed, and the next case can then delete the database.
        if (holder.isValid()) {
            holder.close();
            holder = QSqlDatabase();
            QSqlDatabase::removeDatabase(holderName);
        }
        EXPECT_EQ(!QFileInfo::exists(file), c.databaseGone);
        EXPECT_EQ(registry(QStringLiteral("SELECT COUNT(*) FROM log WHERE rutin = 'FÖRETAG' AND atgard = 'RADERA'")).toInt() == 1, c.logged);
        EXPECT_EQ(registry(QStringLiteral("SELECT COUNT(*) FROM companies WHERE guid = ?"), {andraGuid}).toInt() == 0, c.rowGone);
        ASSERT_GE(boxes.texts.size(), 1);
        EXPECT_TRUE(boxes.texts.first().startsWith(QStringLiteral("Radera företaget Andra AB?"))) << boxes.texts.first().toStdString();
        if (c.message) {
            EXPECT_TRUE(boxes.texts.last().contains(QString::fromUtf8(c.message))) << boxes.texts.last().toStdString();
        } else {
            // Exactly the two questions were shown, so answering no to the second ends the
            // deletion without a report.
            EXPECT_EQ(boxes.texts.size(), 2) << "nothing after the second question";
        }
    }
}

TEST_F(CompaniesPage, TheSessionsCompanyIsNeverDeleted)
{
    AnsweringBoxes boxes(AnsweringBoxes::InTurn{});
    s->focusCompany(demoGuid);
    // Calls the handler directly. The action is disabled for the session's company, and triggering
    // a disabled action does nothing, so the handler's own refusal would go untested.
    datatest::expectFailure([&] { s->page->aRaderaFtgExecute(); }, QStringLiteral("Går inte att radera aktuellt företag!"));
    EXPECT_TRUE(boxes.texts.isEmpty()) << "no question asked";
    EXPECT_TRUE(QFileInfo::exists(install.company().path));
}

TEST_F(CompaniesPage, ChangingOnlyARegistryUsersNameOffersToUpdateEveryCompany)
{
    // Both companies start with the old name, so the new one found at the end must come from the
    // update offered after the dialog.
    execSql(demo(), QStringLiteral("INSERT INTO users (userid, namn, aktiv) VALUES ('ERIK', 'Erik', 'J')"));
    execSql(andra(), QStringLiteral("INSERT INTO users (userid, namn, aktiv) VALUES ('ERIK', 'Erik', 'J')"));
    ASSERT_TRUE(s->page->SetTab(1));
    s->focusUser(QStringLiteral("ERIK"));
    // Plays the user's part: the id of an existing user is locked, the name is changed and saved
    // through the dialog, and true reports it as confirmed.
    s->page->ExecUserDialog = [](TUserNewFtg& dialog) {
        EXPECT_FALSE(dialog.eUserId->isEnabled());
        dialog.eNamn->setText(QStringLiteral("Erik Ärlig"));
        dialog.Save();
        return true;
    };
    // Joins the active flag and the e-mail of ERIK's rows in all companies into one text.
    // Comparing it afterwards shows that spreading the name left these rights columns alone.
    const QString before = registry(QStringLiteral("SELECT LIST(aktiv || epost) FROM usersettings WHERE userid = 'ERIK'")).toString();
    AnsweringBoxes boxes(AnsweringBoxes::InTurn{{shared::mbYes}});
    s->page->aChangeUser->trigger();
    EXPECT_TRUE(boxes.texts.contains(QStringLiteral("Uppdatera samtliga företag?"))) << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(registry(QStringLiteral("SELECT namn FROM users WHERE userid = 'ERIK'")).toString(), QStringLiteral("Erik Ärlig"));
    EXPECT_EQ(registry(QStringLiteral("SELECT LIST(aktiv || epost) FROM usersettings WHERE userid = 'ERIK'")).toString(), before);
    for (const fb::Target& company : {demo(), andra()})
        EXPECT_EQ(user(company, QStringLiteral("ERIK"), QStringLiteral("namn")), QStringLiteral("Erik Ärlig"));
}

TEST_F(CompaniesPage, Screenshots)
{
    s->page->resize(1000, 520);
    shots::shoot(*s->page, QStringLiteral("installningar-foretag"), [](QSize) { return QSize(1000, 520); });
    ASSERT_TRUE(s->page->SetTab(1));
    s->focusUser(QStringLiteral("ERIK"));
    shots::shoot(*s->page, QStringLiteral("installningar-foretag-anvandare"), [](QSize) { return QSize(1000, 520); });
}

TEST_F(CompaniesPage, NewCompanyRereadsTheListsAndSynkroniseraImportsOnlyWhenConfirmed)
{
    int wizards = 0;
    // Takes the place of the wizard: the company row is written directly to the registry and true
    // says that a company was created, which makes the page read its lists again.
    s->page->ExecNewCompany = [&](TFramePropFtg&) {
        ++wizards;
        system(QStringLiteral("INSERT INTO companies (guid, name, databas, extra1, erpsystem) VALUES ('{NY}', 'Nya AB', 'ny.fdb', '', 0)"));
        return true;
    };
    s->page->aNytt->trigger();
    EXPECT_EQ(wizards, 1);
    EXPECT_TRUE(s->companies().Locate(QStringLiteral("GUID"), QStringLiteral("{NY}"))) << "the list is read again";

    // GUN exists in the company database but not in the registry, so a registry row for her can
    // only come from the import.
    execSql(andra(), QStringLiteral("INSERT INTO users (userid, namn, aktiv, epost) VALUES ('GUN', 'Gun Ek', 'J', 'gun@exempel.se')"));
    const QString gun = QStringLiteral("SELECT COUNT(*) FROM usersettings WHERE userid = 'GUN' AND guid = ?");
    // No comes before yes on purpose: the first round must leave the count at 0, and the second
    // then raises it to 1 from the same starting point.
    for (const shared::TMsgDlgBtn answer : {shared::mbNo, shared::mbYes}) {
        AnsweringBoxes boxes(AnsweringBoxes::InTurn{{answer}});
        s->page->aSynka->trigger();
        ASSERT_FALSE(boxes.texts.isEmpty());
        EXPECT_TRUE(boxes.texts.first().startsWith(QStringLiteral("Importera användareinformationen från företagen"))) << boxes.texts.first().toStdString();
        EXPECT_EQ(registry(gun, {andraGuid}).toInt(), answer == shared::mbYes ? 1 : 0);
    }
    ASSERT_TRUE(s->page->SetTab(1));
    s->page->cbAktivaUsers->setChecked(false);
    s->focusUser(QStringLiteral("GUN"));
    EXPECT_EQ(s->shown(), QStringList{QStringLiteral("GUN@Andra AB")});
}

// The settings window builds the companies page as a registered page but offers no way to it.
TEST_F(CompaniesPage, TheSettingsWindowBuildsThePageButHidesIt)
{
    // The window gets its pages from the register, so the page must be registered before the form
    // is built.
    norvika::admin::RegisterPropFtg();
    {
        norvika::admin::TControlPanelForm form(nullptr, s->data.get());
        auto* page = qobject_cast<TFramePropFtg*>(form.GetBoxFrame(form.gbCompany));
        ASSERT_NE(page, nullptr);
        EXPECT_FALSE(form.aNavForetag->isVisible());
        // isVisibleTo asks whether the button would show if the page did. Plain isVisible would be
        // false for any child of a window not yet shown and would prove nothing.
        EXPECT_FALSE(page->bUpdateFtg->isVisibleTo(page));
        EXPECT_NE(form.GetActiveBox(), form.gbCompany);
    }
    // An empty entry takes the place of the registered page once the form is gone, so later tests
    // in the same run don't build it.
    norvika::admin::RegisterPage(QStringLiteral("TFramePropFtg"), {});
}

// The same save with the installation on a Firebird server: the second data module reaches the
// other company's database through the server, as SYSDBA.
TEST(CompaniesPageOnServer, SavingWritesTheOtherCompanyOnTheServer)
{
    testenv::FirebirdInstallation install;
    NORVIKA_REQUIRE_FIREBIRD_INSTALLATION(install, servertest::kAdmin, QStringLiteral("Anna Andersson"), servertest::kAdminPassword);
    const QString andraGuid = install.addCompany(QStringLiteral("Andra AB"), QStringLiteral("Norvika2.fdb"));
    // Qt replaces the X's with a unique name, so each run gets a program directory of its own.
    QTemporaryDir program(testenv::dataDir() + QStringLiteral("/program-XXXXXX"));
    auto session = std::make_unique<TvbnData>();
    session->MainForm.RootPath = program.path();
    session->UserInformation.UserId = servertest::kAdmin;
    session->UserInformation.Password = servertest::kAdminPassword;
    ASSERT_TRUE(session->LoginNAS(install.hostText()));
    PageSession s(std::move(session), install.server().sysDbaPassword());
    // The port is that of the test's server, which shows that the direct connection to the second
    // database goes through the server and not to a local file.
    EXPECT_EQ(s.data->DirectTarget(QStringLiteral("Norvika2.fdb")).port, QString::number(install.server().port()));

    s.focusCompany(andraGuid);
    ASSERT_TRUE(s.shown().isEmpty());
    s.addRight(servertest::kAdmin);
    ASSERT_TRUE(s.page->Spara());
    // Read through the server itself and not through the page, so the J is known to have been
    // stored and not merely to stand in the dataset.
    EXPECT_EQ(install.server().scalar(QStringLiteral("Norvika2.fdb"), QStringLiteral("SELECT aktiv FROM users WHERE userid = ?"),
                                      {servertest::kAdmin})
                  .toString(),
              QStringLiteral("J"));
    EXPECT_EQ(s.shown(), QStringList{servertest::kAdmin + QStringLiteral("@Andra AB")});
}

} // namespace
