// The main window on a real embedded installation: login in the window, the tree and the counts,
// the first list, the company change (also without rights), bad settings, and the close.
#include "MainF.h"
#include "MainListForm.h"
#include "ProgramMain.h"
#include "vbnLicenserM.h"

#include "../data/DataModuleFixture.h"
#include "../data/SessionDialogFixture.h"

#include "CtrSelectCompanyF.h"

#include "ErpSys.h"
#include "Funkp.h"
#include "LoginF.h"
#include "vbnDataM.h"

#include "core/Paths.h"
#include "core/Settings.h"
#include "db/DbError.h"
#include "log/DiagnosticLog.h"
#include "NetTestSupport.h"
#include "vbFunc.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace norvika::main;
using datatest::execSql;
using datatest::kAdmin;
using datatest::kAdminPassword;
using norvika::data::TvbnData;

namespace {

// Fails the test on any Qt warning while it lives.
class QtWarningsFail {
public:
    // The handler is a static function, so the previous handler and the texts are static too. Only
    // one object may live at a time: a second would store this handler as its own predecessor,
    // which would then call itself.
    QtWarningsFail() { s_previous = qInstallMessageHandler(&QtWarningsFail::handler); }
    ~QtWarningsFail()
    {
        // The previous handler is put back before the failures are reported, and the list is
        // emptied so that the next test starts without old texts.
        qInstallMessageHandler(s_previous);
        for (const QString& w : s_warnings)
            ADD_FAILURE() << "Qt warning: " << w.toStdString();
        s_warnings.clear();
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // The headless platform of the tests says this of every top-level window with a layout;
        // it is about the platform plugin, not the program.
        if (message == QLatin1String("This plugin does not support propagateSizeHints()"))
            return;
        // Warnings are only collected here and become test failures in the destructor. Debug and
        // info messages go on to the handler that was there before.
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
            s_warnings << message;
        else if (s_previous)
            s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_warnings;
};

// A hosted list that counts what the main window tells it.
class CountingList : public QWidget, public TMainListForm {
public:
    // The count of living objects lets a test see that a list was freed without touching a pointer
    // to it.
    explicit CountingList(QWidget* parent) : QWidget(parent) { ++alive; }
    ~CountingList() override { --alive; }
    void Uppdatera(bool AlltidGamla) override
    {
        ++refreshes;
        lastAlltidGamla = AlltidGamla;
    }
    void Deaktivera() override { ++deactivations; }
    // The parameter hides the member of the same name, so this-> is needed for the assignment to
    // reach the member.
    void SetMainLeftPanel(QWidget* column) override { this->column = column; }

    static inline int alive = 0;
    int refreshes = 0;
    int deactivations = 0;
    bool lastAlltidGamla = false;
    // Borrowed from the main window and only compared, never deleted.
    QWidget* column = nullptr;
};

QStringList childCaptions(const QTreeWidgetItem* item)
{
    // Takes the direct children only, not deeper levels such as the object lists below pSkickat.
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i)
        out << item->child(i)->text(0);
    return out;
}

QStringList topCaptions(const QTreeWidget* tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(0);
    return out;
}

// Each node carries the name of its panel in the user role of its first column, so a node is found
// even when its caption has a count. Returns null when the user's rights gave no such node;
// callers that read the node need it to exist.
QTreeWidgetItem* nodeOf(QTreeWidget* tree, const QString& panel)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == panel)
            return *it;
    return nullptr;
}

class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The tests close the main window again and again. Without this Qt would ask the
        // application to quit when the last window closes, in the middle of the suite.
        QApplication::setQuitOnLastWindowClosed(false);
        norvika::erp::RegisterErpConnectors();
    }

    void SetUp() override
    {
        // Settings left by an earlier run would change which company and column mode the window
        // starts with.
        clearRegistry();
        data = std::make_unique<TvbnData>();
        // The module is pointed at this test's own installation and made the program's module
        // before any window exists, because the window works through it.
        data->sqlcDataSnap.setLocalDataFolder(install.folder());
        TvbnData::SetProgramDataModule(data.get());
    }

    void TearDown() override
    {
        // The window goes before the data module it uses. The installation file is removed last,
        // so the next test starts without one.
        window.reset();
        data.reset();
        clearRegistry();
        QFile::remove(iniPath());
    }

    static void clearRegistry()
    {
        auto reg = platform::registry();
        reg->remove(QStringLiteral("config"));
        reg->remove(QStringLiteral("forms"));
        // sync() writes the removals out now, so that another settings object reads the cleared
        // state.
        reg->sync();
    }

    // The very file the window reads when it opens; a test that needs settings must write it
    // before calling open().
    static QString iniPath() { return QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini")); }

    TMainForm& open()
    {
        window = std::make_unique<TMainForm>();
        // Drops the arguments of the test program, which could otherwise be taken for switches at
        // login. The returned reference is valid until the window is reset or open() is called
        // again.
        window->Arguments.clear();
        window->show();
        return *window;
    }

    // Fills in the login form inside the window and runs its OK handler directly, so the caller
    // gets the outcome as a value. Needs an open window.
    bool login(const QString& user, const QString& password)
    {
        window->frmLogin->eHost->setEditText(QString());
        window->frmLogin->eUser->setText(user);
        window->frmLogin->ePassword->setText(password);
        return window->frmLogin->bOkClick();
    }

    // A second company where the administrator has a registry row; rights in its database only
    // when asked.
    QString secondCompany(bool withRights)
    {
        // Access has two parts: the grant lets the user reach the company, and a row in the
        // company's own users table gives the rights there. Leaving out the second produces a
        // company that can be chosen but not worked in.
        const QString guid = install.addCompany(QStringLiteral("Annat AB"), 0);
        install.grant(kAdmin, guid);
        if (withRights)
            execSql(install.companyDb(guid),
                    QStringLiteral("INSERT INTO users (userid, namn, aktiv, administator, allafakturor) VALUES (?, ?, 'J', 'J', 'J')"),
                    {kAdmin, QStringLiteral("Anna Andersson")});
        return guid;
    }

    void newPicture(int systemNr)
    {
        // The status psNew is what makes the picture count as not registered. Each number gets its
        // own batch guid, such as {B1} for 1.
        execSql(install.company(), QStringLiteral("INSERT INTO bilder (systemnr, batchguid, status) VALUES (?, ?, 'psNew')"),
                {systemNr, QStringLiteral("{B%1}").arg(systemNr)});
    }

    // Declared first and so destroyed last, after the module and the window that use its
    // databases.
    datatest::Installation install;
    std::unique_ptr<TvbnData> data;
    std::unique_ptr<TMainForm> window;
    // Collects the texts of the message boxes, so a test can check both what the user was told and
    // that nothing was said.
    datatest::MessageBoxes boxes;
};

// Follows one session from the login window to the close. The steps build on each other: the
// counts from login choose the first list, that list is left and revisited, and the company change
// then replaces everything at once.
TEST_F(MainWindowTest, LogsInShowsCountsChangesCompanyAndCloses)
{
    QtWarningsFail noWarnings;
    // Both pictures go into the first company only, so after the company change the count must
    // disappear.
    newPicture(1);
    newPicture(2);
    const QString other = secondCompany(true);
    // With two companies available, the remembered guid decides which one the login opens.
    platform::registry()->setValue(QStringLiteral("config/companyguid"), install.result.companyGuid);
    RegisterListForm(QStringLiteral("pNya"), [](TMainForm&, QWidget* parent) -> QWidget* { return new CountingList(parent); });
    // The registration outlives this test. The guard puts an empty factory in its place even when
    // an ASSERT leaves the test early, so later tests do not get a CountingList.
    struct Unregister {
        ~Unregister() { RegisterListForm(QStringLiteral("pNya"), {}); }
    } unregister;

    TMainForm& w = open();
    EXPECT_TRUE(w.gbLogin->isVisible());
    EXPECT_FALSE(w.TreeView->isEnabled()) << "no navigation before login";
    EXPECT_EQ(w.windowTitle(), QStringLiteral("VEBRO Norvika NAS"));

    ASSERT_TRUE(login(kAdmin, kAdminPassword)) << boxes.texts.join(u'|').toStdString();
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    EXPECT_TRUE(w.InLoggad);
    EXPECT_FALSE(w.gbLogin->isVisible());
    EXPECT_TRUE(w.TreeView->isEnabled());
    EXPECT_EQ(w.pCompanyName->text(), QStringLiteral("Demo AB"));
    EXPECT_EQ(w.pUserId->text(), kAdmin);
    EXPECT_EQ(w.pUserId->toolTip(), QStringLiteral("Anna Andersson"));

    EXPECT_EQ(topCaptions(w.TreeView), (QStringList{"Mina fakturor", "Fakturaflöde", "Alla fakturor", "Leverantörer",
                                                     "Inställningar", "Om"}));
    ASSERT_TRUE(nodeOf(w.TreeView, QStringLiteral("pNya")));
    EXPECT_EQ(nodeOf(w.TreeView, QStringLiteral("pNya"))->text(0), QStringLiteral("Ej registrerade (2)"));
    EXPECT_EQ(nodeOf(w.TreeView, QStringLiteral("pAttest"))->text(0), QStringLiteral("Attestera"));
    EXPECT_EQ(w.PopupEntry(QStringLiteral("bbNya"))->text(), QStringLiteral("Ej registrerade (2)"));
    EXPECT_EQ(w.AntalFakturor.Nya, 2u);
    // The dot tells the user of the narrow bar that something waits. The two new pictures belong
    // to the invoice flow, while nothing waits among the user's own invoices.
    EXPECT_TRUE(w.BarItem(QStringLiteral("nbiFakturaflode"))->dot());
    EXPECT_FALSE(w.BarItem(QStringLiteral("nbiMinaFakturor"))->dot());
    EXPECT_TRUE(w.bCompanies->isEnabled()) << "two companies";

    // New pictures and a registered list: the first list is theirs.
    ASSERT_TRUE(w.AktivPanel);
    EXPECT_EQ(w.AktivPanel->objectName(), QStringLiteral("pNya"));
    auto* list = dynamic_cast<CountingList*>(w.AktivForm.data());
    ASSERT_TRUE(list);
    // Showing the list at login refreshes it exactly once; a second refresh would mean the panel
    // was activated twice.
    EXPECT_EQ(list->refreshes, 1);
    EXPECT_TRUE(list->lastAlltidGamla);
    EXPECT_EQ(list->column, w.pLeftControl);
    EXPECT_EQ(w.frmNya, list);
    EXPECT_EQ(w.TreeView->currentItem(), nodeOf(w.TreeView, QStringLiteral("pNya")));

    // Another list: the first is told it was left; a list not in this version shows a note.
    w.ChangePanel(QStringLiteral("palla"));
    // The name was passed as "palla", so panels are found without regard to case.
    EXPECT_EQ(w.AktivPanel->objectName(), QStringLiteral("pAlla"));
    EXPECT_EQ(list->deactivations, 1);
    auto* note = w.AktivPanel->findChild<QLabel*>(QStringLiteral("lEjIVersion"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->text().contains(QStringLiteral("Alla fakturor")));
    w.ChangePanel(QStringLiteral("pNya"));
    // Coming back gives the same object with a second refresh, so whatever the list held is kept
    // while the company stays the same.
    EXPECT_EQ(w.AktivForm, list) << "a list form is made once";
    EXPECT_EQ(list->refreshes, 2);

    // A picture registered elsewhere: the next refresh drops the count, without stacking.
    execSql(install.company(), QStringLiteral("UPDATE bilder SET status = 'psReceived' WHERE systemnr = 1"));
    // Refreshed twice on purpose: if the old count were not cut off, the caption would end in "(1)
    // (1)".
    w.UppdateraAntal();
    w.UppdateraAntal();
    EXPECT_EQ(nodeOf(w.TreeView, QStringLiteral("pNya"))->text(0), QStringLiteral("Ej registrerade (1)"));

    // Company change through the chooser: lists freed, navigation rebuilt, counts of the new company.
    const bool chooserShown = dialogtest::withModal<norvika::data::TCtrlSelectCompanyForm>(
        [&] { w.bCompaniesClick(); },
        [](norvika::data::TCtrlSelectCompanyForm& chooser) {
            // The search text is in lower case and matches only part of "Annat AB".
            EXPECT_TRUE(chooser.Search(QStringLiteral("annat")));
            chooser.bOk->click();
        });
    EXPECT_TRUE(chooserShown);
    // list now points to a freed object, so only the static count may be used from here on.
    EXPECT_EQ(CountingList::alive, 0) << "the lists of the previous company are freed";
    EXPECT_EQ(w.pCompanyName->text(), QStringLiteral("Annat AB"));
    EXPECT_EQ(nodeOf(w.TreeView, QStringLiteral("pNya"))->text(0), QStringLiteral("Ej registrerade"));
    // The new company has no waiting rows, so no list with a count qualifies. The user may see all
    // invoices there, which makes pAlla the last candidate and the one shown.
    EXPECT_EQ(w.AktivPanel->objectName(), QStringLiteral("pAlla"));
    EXPECT_EQ(data->UserInformation.CompanyGuid, other);

    w.close();
    // Other sessions may still be open, so only one that belongs to this user and still has a
    // company counts as a failed logout.
    for (const server::SessionInfo& session : server::Session::openSessions())
        EXPECT_FALSE(session.userId == kAdmin && !session.companyName.isEmpty()) << "logged out at close";
    // The close stores the company changed to, not the one written at the top of the test.
    EXPECT_EQ(platform::registry()->value(QStringLiteral("config/companyguid")).toString(), other);
    EXPECT_EQ(platform::registry()->value(QStringLiteral("config/company")).toString(), QStringLiteral("Annat AB"));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
}

TEST_F(MainWindowTest, CompanyWithoutRightsGoesBackToThePreviousCompany)
{
    const QString other = secondCompany(false);
    platform::registry()->setValue(QStringLiteral("config/companyguid"), install.result.companyGuid);
    TMainForm& w = open();
    ASSERT_TRUE(login(kAdmin, kAdminPassword));
    // Noted before the attempt, because a failed change must end in the same database and not only
    // show the same name.
    const QString database = data->UserInformation.DatabaseName;

    // The change fails only after the session has left the first company, so the window has to log
    // back in there before it passes the error on. Lists and session would otherwise belong to
    // different companies.
    datatest::expectFailure([&] { w.ChangeCompany(other); }, QStringLiteral("Saknar behörighet i valt företag!"));
    EXPECT_TRUE(w.InLoggad);
    EXPECT_TRUE(data->Connected());
    EXPECT_EQ(data->UserInformation.DatabaseName, database) << "the session is back in the company its lists show";
    EXPECT_EQ(data->UserInformation.CompanyGuid, install.result.companyGuid);
    EXPECT_EQ(w.pCompanyName->text(), QStringLiteral("Demo AB"));
    EXPECT_TRUE(nodeOf(w.TreeView, QStringLiteral("pAlla")));
    // Reads from the database once more; a session that only looked connected would throw here and
    // fail the test.
    w.UppdateraAntal();   // the session works
}

TEST_F(MainWindowTest, CompanyWithoutRightsAndNoWayBackLogsOut)
{
    const QString other = secondCompany(false);
    platform::registry()->setValue(QStringLiteral("config/companyguid"), install.result.companyGuid);
    TMainForm& w = open();
    ASSERT_TRUE(login(kAdmin, kAdminPassword));
    // Meanwhile the administrator's rights in the first company are withdrawn too.
    execSql(install.company(), QStringLiteral("UPDATE users SET aktiv = 'N' WHERE userid = ?"), {kAdmin});

    // The way back is closed as well, as the user is no longer active in the first company. The
    // error is still the one about the chosen company, and the window ends in its state before
    // login.
    datatest::expectFailure([&] { w.ChangeCompany(other); }, QStringLiteral("Saknar behörighet i valt företag!"));
    EXPECT_FALSE(w.InLoggad);
    EXPECT_FALSE(data->Connected());
    EXPECT_TRUE(w.gbLogin->isVisible()) << "the login is offered again";
    EXPECT_FALSE(w.TreeView->isEnabled());
    // An empty tree, and not just a disabled one, so nothing from the earlier rights remains on
    // screen.
    EXPECT_EQ(w.TreeView->topLevelItemCount(), 0);
    EXPECT_TRUE(w.pCompanyName->text().isEmpty());

    // Logging in again works; closing now writes the company it is in.
    execSql(install.company(), QStringLiteral("UPDATE users SET aktiv = 'J' WHERE userid = ?"), {kAdmin});
    // The same window must accept a new login after the forced logout, which shows that its login
    // form and data module were left usable.
    ASSERT_TRUE(login(kAdmin, kAdminPassword));
    EXPECT_TRUE(w.InLoggad);
    EXPECT_EQ(w.pCompanyName->text(), QStringLiteral("Demo AB"));
}

TEST_F(MainWindowTest, ArchiveOnlyUserSeesDistribuerade)
{
    // The user is created for the company first; the row added after it gives the archive right
    // and no other.
    install.addUser(QStringLiteral("ARK"), QStringLiteral("ark-lösen"), true, {install.result.companyGuid});
    execSql(install.company(),
            QStringLiteral("INSERT INTO users (userid, namn, aktiv, fakturaarkiv) VALUES ('ARK', 'Arkivarie', 'J', 'J')"));
    TMainForm& w = open();
    // The arguments are set after the window opens and before the login, since the login is what
    // reads them. The path contains "/admin" as a folder and must not win over the real switch.
    w.Arguments = {QStringLiteral("/home/ark/admin"), QStringLiteral("/COMPACT")};
    ASSERT_TRUE(login(QStringLiteral("ARK"), QStringLiteral("ark-lösen"))) << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(data->UserInformation.ErpType, norvika::data::erptCompact) << "the switch, not the path";
    // The type chosen by the switch is also stored as a user default, under its text name.
    EXPECT_EQ(norvika::data::GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("erpsystem"), QString()),
              QStringLiteral("erpCompact"));
    EXPECT_TRUE(data->ErpSystem) << "a system without a connector in this build is handled without one";
    EXPECT_EQ(topCaptions(w.TreeView), (QStringList{"Mina fakturor", "Fakturaflöde", "Inställningar", "Om"}));
    // Index 1 is "Fakturaflöde". Of its lists only the one the archive right opens is there.
    EXPECT_EQ(childCaptions(w.TreeView->topLevelItem(1)), QStringList{"Distribuerade"});
    EXPECT_FALSE(w.bCompanies->isEnabled()) << "one company";
    EXPECT_EQ(w.AktivPanel->objectName(), QStringLiteral("pSkickat")) << "nothing waits and no right to all invoices";
    // isVisibleTo asks whether the item would show if the bar itself did, so the check holds in
    // either column mode.
    EXPECT_TRUE(w.BarItem(QStringLiteral("nbiFakturaflode"))->isVisibleTo(w.NavBar));
    EXPECT_FALSE(w.BarItem(QStringLiteral("nbiAlla"))->isVisibleTo(w.NavBar));
}

TEST_F(MainWindowTest, BadSettingsAndAVanishedCompanyNeverStopTheStart)
{
    QtWarningsFail noWarnings;
    QDir().mkpath(platform::configDirectory());
    // Written before open(), because the window reads the file as it opens. Numbers are given as
    // words and yes-or-no values as other text, so each one has to fall back to its default.
    QFile ini(iniPath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[server]\nipport=tjugo\n[system]\nhttptimeout=-1\nsavelogin=kanske\n[proxy]\nport=x\nauthenticate=?\n"
              "[log]\naktiv=ja\nmaxsize=stor\n");
    ini.close();
    {
        auto reg = platform::registry();
        // Values as an earlier version left them, and a company that has since been removed.
        reg->setValue(QStringLiteral("config/companyguid"), QStringLiteral("{00000000-DEAD-BEEF-0000-000000000000}"));
        // The name belongs to the vanished guid above; neither may reach the window or be written
        // back at close.
        reg->setValue(QStringLiteral("config/company"), QStringLiteral("Nedlagt AB"));
        reg->setValue(QStringLiteral("config/password"), QStringLiteral("inte kodat"));
        reg->setValue(QStringLiteral("config/saveuser"), QStringLiteral("kanske"));
        reg->setValue(QStringLiteral("config/skin/kind"), QStringLiteral("blå"));
        reg->setValue(QStringLiteral("config/skin/use"), 7);
        // Neither true nor false as the program reads them, so the column mode must be chosen as
        // if nothing were stored.
        reg->setValue(QStringLiteral("forms/MainForm/responsive"), QStringLiteral("Sant"));
        reg->setValue(QStringLiteral("config/prgmpath"), 12);
    }
    TMainForm& w = open();
    // 5000 and 0 are the same defaults that ReadInstallationSettings gives for a missing file.
    EXPECT_EQ(data->UserInformation.httpTimeOut, 5000);
    EXPECT_EQ(data->UserInformation.IpPort, 0);
    ASSERT_TRUE(login(kAdmin, kAdminPassword)) << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(w.pCompanyName->text(), QStringLiteral("Demo AB")) << "the only company stands in for the vanished one";
    w.close();
    EXPECT_EQ(platform::registry()->value(QStringLiteral("config/companyguid")).toString(), install.result.companyGuid)
        << "the company actually open is remembered, not the vanished one";
}

TEST_F(MainWindowTest, AnUnreadableInstallationFileIsToldAtStartAndAMalformedOneLogged)
{
    // Declared before the log is opened, so the folder outlives the log file in it.
    QTemporaryDir logFolder;
    QDir().mkpath(platform::configDirectory());
    const QString log = logFolder.filePath(QStringLiteral("norvikalog.log"));
    // The key contains Swedish letters and the file is written as UTF-8 below, so this also needs
    // the reader to decode the key correctly.
    const QString folderLine = QStringLiteral("s\u00f6kv\u00e4g=%1\n").arg(logFolder.path());
    {
        // Malformed: a section header without its bracket; the log section before it still counts.
        QFile ini(iniPath());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(("[log]\naktiv=true\n" + folderLine + "[system\nsavelogin=false\n").toUtf8());
    }
    open();
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    // Log lines may still be waiting to be written, so they are flushed before the file is read.
    diag::flush();
    EXPECT_TRUE(QString::fromUtf8(testenv::readWholeFile(log)).contains(QStringLiteral("inte kunde tolkas")))
        << testenv::readWholeFile(log).toStdString();
    // The window and the log are closed before the second half, which opens a new window with a
    // different installation file.
    window.reset();
    diag::shutdown();

    // Unreadable: the user is told at start.
    QFile::remove(iniPath());
    // A folder with the file's name exists but cannot be read as a file. This works whatever
    // rights the test runs with, which removing read permission would not.
    ASSERT_TRUE(QDir().mkpath(iniPath()));
    open();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("norvika.ini kunde inte läsas"))) << boxes.texts[0].toStdString();
    window.reset();
    // TearDown removes a file, and QFile::remove does not delete a folder, so this must be undone
    // here or later tests would find it.
    QDir(iniPath()).removeRecursively();
}

TEST_F(MainWindowTest, SettingsNotInThisVersionAndEscapedFailuresReachThePolicy)
{
    TMainForm& w = open();
    ASSERT_TRUE(login(kAdmin, kAdminPassword));
    // value(0) gives null when nothing matches, which the ASSERT below catches before the node is
    // used.
    auto* settings = w.TreeView->findItems(QStringLiteral("Inställningar"), Qt::MatchExactly).value(0);
    ASSERT_TRUE(settings);
    w.TreeViewClick(settings);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], QStringLiteral("Inställningarna ingår inte i den här versionen av programmet."));

    int opened = 0;
    // The doors are callbacks the window uses to open other windows. While this one was empty the
    // click gave the message above; once it is set the same click calls it.
    w.doors.ControlPanel = [&](TMainForm&) { ++opened; };
    w.TreeViewClick(settings);
    EXPECT_EQ(opened, 1) << "an administrator gets the settings window once it is there";

    // The exception is handed over as an object already caught, the way a handler at the top of
    // the program gets it. Its own text is what the user sees.
    w.HandleEscapedException(std::make_exception_ptr(shared::EmyException(QStringLiteral("Fakturan är låst"))), &w, nullptr);
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(boxes.texts[1], QStringLiteral("Fakturan är låst"));
    // An AbortError means that the operation was called off, so the number of messages must stay
    // at 2.
    w.HandleEscapedException(std::make_exception_ptr(db::AbortError()), &w, nullptr);
    EXPECT_EQ(boxes.texts.size(), 2) << "a called-off operation says nothing more";
}

TEST_F(MainWindowTest, DatabaseAdministratorGetsTheSettingsWindowAndThenTheProgramEnds)
{
    TMainForm& w = open();
    int opened = 0;
    // Set before the login, because for this user the login itself opens the settings window.
    w.doors.ControlPanel = [&](TMainForm&) { ++opened; };
    ASSERT_TRUE(login(QStringLiteral("SYSDBA"), datatest::kSysDbaPassword)) << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(w.isVisible()) << "the main window closes after the settings window";
    EXPECT_FALSE(data->Connected());
    EXPECT_FALSE(w.InLoggad);
    // The database administrator enters no company, so the close has none to remember and must not
    // write an empty entry.
    EXPECT_FALSE(platform::registry()->contains(QStringLiteral("config/companyguid")));
}

TEST_F(MainWindowTest, ClosingEndsCleanlyAndLogsWhenTheLogoutFails)
{
    TMainForm& w = open();
    ASSERT_TRUE(login(kAdmin, kAdminPassword));
    // The log as norvika.ini would switch it on (the window reads the file when it opens).
    QTemporaryDir logFolder;
    diag::LogSettings log;
    log.active = true;
    log.folder = logFolder.path();
    // configure() returns the error text, so an empty string means the log is running.
    ASSERT_EQ(diag::configure(log), QString());
    // Stops the log even when an ASSERT leaves the test early. Being declared after logFolder it
    // is destroyed first, so the log file is closed before its folder is removed.
    struct StopLog {
        ~StopLog() { diag::shutdown(); }
    } stopLog;
    // The session's connections are cut off under it, as when the engine loses its files.
    for (const fb::Target& target : {install.company(), install.system()})
        execSql(target, QStringLiteral("DELETE FROM mon$attachments WHERE mon$attachment_id <> CURRENT_CONNECTION"));

    // Deleting a row from mon$attachments makes Firebird end that connection, and
    // CURRENT_CONNECTION spares only the one doing the deleting. The logout therefore meets dead
    // connections, and close() has to log that and still finish without a message.
    EXPECT_NO_THROW(w.close());
    EXPECT_FALSE(w.isVisible());
    // The module is destroyed here and not in TearDown, so that an exception from its broken
    // connections is seen. The later reset finds an empty pointer and does nothing.
    EXPECT_NO_THROW(data.reset());
    diag::flush();
    const QString text = QString::fromUtf8(testenv::readWholeFile(diag::currentFile()));
    EXPECT_TRUE(text.contains(QStringLiteral("LogOut misslyckades"))) << text.toStdString();
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
}

TEST_F(MainWindowTest, CloseBeforeLoginWritesNothing)
{
    TMainForm& w = open();
    // Nobody has logged in, so there is no company to store and no session to end.
    w.close();
    EXPECT_FALSE(platform::registry()->contains(QStringLiteral("config/companyguid")));
    EXPECT_FALSE(data->Connected());
}

TEST_F(MainWindowTest, ColumnModesAndTheirStoredChoice)
{
    TMainForm& w = open();
    // 1400 is above the limit of 1300 tested for StartNarrow, so once the stored choice is gone
    // the width alone calls for the tree.
    w.resize(1400, 800);
    w.sbMinimizeClick(true);
    EXPECT_TRUE(w.Narrow());
    EXPECT_TRUE(w.NavBar->isVisibleTo(&w));
    EXPECT_FALSE(w.TreeView->isVisibleTo(&w));
    // Choosing a column by hand is stored at once, not at the close, so the next start can follow
    // it.
    EXPECT_TRUE(platform::registry()->value(QStringLiteral("forms/MainForm/responsive")).toBool());
    w.sbMaximizeClick(true);
    EXPECT_FALSE(w.Narrow());
    EXPECT_TRUE(w.TreeView->isVisibleTo(&w));
    EXPECT_FALSE(platform::registry()->value(QStringLiteral("forms/MainForm/responsive")).toBool());
    w.Aterstall();
    // The key is removed and not set to false. A stored false would hold the wide column on a
    // small screen too, while a missing value lets the width decide.
    EXPECT_FALSE(platform::registry()->contains(QStringLiteral("forms/MainForm/responsive")));
    EXPECT_FALSE(w.Narrow()) << "a wide window gets the tree";
}

// The support page is one click away in the wide column (the narrow one has the bar's item), and
// F1 away anywhere in the window.
TEST_F(MainWindowTest, SupportOpensFromItsButtonTheBarAndF1)
{
    TMainForm& w = open();
    int opened = 0;
    // Replaces the real page with a counter, so the button and F1 can be shown to end in the same
    // place.
    w.doors.Support = [&](TMainForm&) { ++opened; };
    w.sbMaximizeClick(true);
    ASSERT_TRUE(w.bSupport->isVisibleTo(&w));
    EXPECT_EQ(w.bSupport->text(), QStringLiteral("Support (F1)"));
    QTest::mouseClick(w.bSupport, Qt::LeftButton);
    EXPECT_EQ(opened, 1);

    w.sbMinimizeClick(true);
    EXPECT_FALSE(w.bSupport->isVisibleTo(&w)) << "the narrow column has the bar's item instead";
    EXPECT_TRUE(w.BarItem(QStringLiteral("nbiSupport"))->isVisibleTo(&w));

    // Pressed on the window itself and in the narrow column, where the button is hidden, so the
    // key does not depend on the button being visible.
    QTest::keyClick(&w, Qt::Key_F1);
    EXPECT_EQ(opened, 2);
    w.sbMaximizeClick(true);
}

TEST_F(MainWindowTest, AtItsSmallestSizeTheColumnButtonsShowTheirWholeTexts)
{
    TMainForm& w = open();
    w.sbMaximizeClick(true); // the wide column is the user's stored choice
    // Asks for less than the layout allows; Qt then keeps the window at its minimum size, which is
    // the size under test.
    w.resize(1, 1);
    // Lets the pending resize and layout events run, or the button widths read below would be the
    // old ones.
    QApplication::processEvents();
    // The stored choice must hold even at this width, otherwise the buttons measured would not be
    // those of the wide column.
    ASSERT_FALSE(w.Narrow());
    for (QPushButton* button : {w.bCompanies, w.bSupport, w.bAvsluta}) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_GE(button->width(), button->sizeHint().width()) << "window " << w.width() << " wide";
    }
}

TEST_F(MainWindowTest, OpensInsideTheAvailableAreaAndMaximisedWhereTheStoredStateSaysSo)
{
    // The size of the normal window when nothing usable is stored is this area less 100 in each
    // direction: 1600 - 100 = 1500 and 970 - 100 = 870. The stored 1602 x 1025 does not fit in the
    // area, so that row expects the same size.
    const QRect available(0, 30, 1600, 970); // a panel at the top of a 1600x1000 screen
    struct Case {
        const char* what;
        // An invalid QVariant stands for a value that is not stored, and the loop below then
        // writes no key for it.
        QVariant state, width, height;
        bool maximised;
        QSize size; // of the normal window
    };
    const Case cases[] = {
        {"nothing stored", {}, {}, {}, true, QSize(1500, 870)},
        {"stored maximised", 2, 1200, 700, true, QSize(1200, 700)},
        {"stored normal, larger than the screen", 0, 1602, 1025, false, QSize(1500, 870)},
        {"stored normal", 0, 1000, 600, false, QSize(1000, 600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearRegistry();
        auto reg = platform::registry();
        const QString section = QStringLiteral("forms/MainForm/MainForm/");
        for (const auto& [key, value] : {std::pair{QStringLiteral("state"), c.state}, std::pair{QStringLiteral("width"), c.width},
                                         std::pair{QStringLiteral("height"), c.height}})
            if (value.isValid())
                reg->setValue(section + key, value);
        reg->sync();
        window = std::make_unique<TMainForm>();
        // The area is passed in, so the result does not depend on the real screen. It is applied
        // before show(), so the window appears in the right place and state from the start.
        window->PlaceOnScreen(available);
        window->show();
        EXPECT_EQ(window->isMaximized(), c.maximised);
        // While the window is maximised, geometry() describes the maximised window. The size it
        // returns to is in normalGeometry().
        const QRect normal = window->isMaximized() ? window->normalGeometry() : window->geometry();
        EXPECT_EQ(normal.size(), c.size);
        EXPECT_TRUE(available.contains(normal)) << normal.x() << "," << normal.y();
        // Destroyed before the next row clears the registry and stores its own values.
        window.reset();
    }

    // Closing stores what the next start opens with.
    clearRegistry();
    TMainForm& w = open();
    // With nothing stored the window may start maximised, and then the resize would not set the
    // normal size that is to be stored.
    w.showNormal();
    w.resize(1100, 700);
    w.close();
    // 0 is the state that the table above reads back as a normal window.
    EXPECT_EQ(platform::registry()->value(QStringLiteral("forms/MainForm/MainForm/state")).toInt(), 0);
    EXPECT_EQ(platform::registry()->value(QStringLiteral("forms/MainForm/MainForm/width")).toInt(), 1100);
}

// The program's registry is the one the administration pages write users and companies into
// (without it the users page saved the company's users only, and a new user could not log in).
TEST(ProgramParts, TheRegistryMadeAtStartIsTheProgramsRegistry)
{
    QTemporaryDir folder;
    const norvika::data::TProgramStart::Parts parts = app::ProgramParts(folder.path());
    // Made first and released last, so the registry created below lives entirely within the
    // module's lifetime.
    auto module = parts.vbnData();
    {
        auto registry = parts.vbnLicenser();
        // Creating the registry through the program's parts also sets the global pointer that
        // other code reaches it by.
        EXPECT_EQ(norvika::data::vbnLicenser, registry.get());
    }
    // The registry clears the global pointer when it is destroyed, so nothing can go on using a
    // freed object.
    EXPECT_EQ(norvika::data::vbnLicenser, nullptr) << "gone with the registry";
    module.reset();
    // Clears the program's module pointer as well, so that no later test finds a module that is
    // already gone.
    norvika::data::TvbnData::SetProgramDataModule(nullptr);
}

} // namespace
