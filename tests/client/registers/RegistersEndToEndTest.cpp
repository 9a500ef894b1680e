// The registers from the main window on a fresh embedded installation, as a user works with them:
// the supplier register opened from the window, a supplier found, its cost account and approvers
// of both levels set and saved, two suppliers mass-updated; a user without rights sees a read-only
// card and not a discreet supplier's invoice; an object gets approvers in its register; an account
// becomes a favourite.

#include "MainF.h"

#include "../data/DataModuleFixture.h"

#include "ErpSys.h"
#include "Funkp.h"
#include "LeverantorerF.h"
#include "LoginF.h"
#include "Objekt1F.h"
#include "ObjektKontoF.h"
#include "UrvalLevF.h"
#include "vbnDataM.h"

#include "core/Settings.h"
#include "grid/DataGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "AnsweringBoxes.h"

#include <gtest/gtest.h>

using namespace norvika::registers;
using datatest::execSql;
using datatest::kAdmin;
using datatest::kAdminPassword;
using norvika::data::TvbnData;
using norvika::main::TMainForm;

namespace {

// Drives the main window against a company database created for each test. SetUp seeds the
// company, makes the data module the program's own and only then builds the window; a test logs
// in, reaches a register through its panel and works its widgets. Results are read back with
// queries on the company itself, so a change that stayed in a form's dataset does not pass.
// Message boxes are collected as texts, which the tests compare or print when a login fails.
class RegistersEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Each test takes down its main window; without this, Qt could quit the application when
        // the last window closes, while later tests still need it.
        QApplication::setQuitOnLastWindowClosed(false);
        norvika::erp::RegisterErpConnectors();
        RegisterRegisters();
    }

    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        // Whatever is stored under "forms" is dropped before and after each test, so that no test
        // starts from what another left.
        platform::registry()->remove(QStringLiteral("forms"));
        const fb::Target company = install.company();
        const int year = QDate::currentDate().year();
        // The year follows today's date, so the invoices dated now fall inside it: run in 2030,
        // the id is '2030' and it spans 1 January to 31 December.
        execSql(company, QStringLiteral("INSERT INTO bokyear (id, starttid, sluttid) VALUES (?, ?, ?)"),
                {QString::number(year), QDate(year, 1, 1), QDate(year, 12, 31)});
        // The card refuses an account it does not find, so each number the tests enter must be
        // seeded here.
        for (const char* konto : {"2440", "4010", "6110"})
            execSql(company, QStringLiteral("INSERT INTO konto (yearid, nummer, benamning) VALUES (?, ?, ?)"),
                    {QString::number(year), QString::fromLatin1(konto), QStringLiteral("Konto %1").arg(QString::fromLatin1(konto))});
        // The object itself has typ 1 and yearid '.'. Its approvers are expected later on a row
        // with typ 101 and yearid '@', which is not seeded: saving them has to create it.
        execSql(company, QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, benamning, aktiv) VALUES (1, 'P1', '.', 'Projekt ett', 'J')"));
        for (const char* lev : {"L1", "L2", "L3"})
            execSql(company, QStringLiteral("INSERT INTO leverantorer (levnr, namn, betvillk) VALUES (?, ?, '30')"),
                    {QString::fromLatin1(lev), QStringLiteral("Leverantör %1").arg(QString::fromLatin1(lev))});
        // The flag on the supplier does not keep its card from CARL: he opens L3 below and misses
        // just invoice 2, which carries the flag itself.
        execSql(company, QStringLiteral("UPDATE leverantorer SET authorised = 1 WHERE levnr = 'L3'"));
        // An open and a discreet invoice.
        execSql(company, QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, belopp, vbelopp, status, authorised)"
                                        " VALUES (1, 'L3', CURRENT_TIMESTAMP, 100, 100, 'psReceived', 0)"));
        execSql(company, QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, belopp, vbelopp, status, authorised)"
                                        " VALUES (2, 'L3', CURRENT_TIMESTAMP, 200, 200, 'psReceived', 1)"));
        // CARL gets a login as well as a place in the company; BO gets only the latter, being
        // picked as an approver without logging in.
        install.addUser(QStringLiteral("CARL"), QStringLiteral("CARL-lösen"), true, {install.result.companyGuid});
        install.addCompanyUser(company, QStringLiteral("CARL"), QStringLiteral("J"), 5000);
        install.addCompanyUser(company, QStringLiteral("BO"), QStringLiteral("J"), 50000);

        data = std::make_unique<TvbnData>();
        data->sqlcDataSnap.setLocalDataFolder(install.folder());
        // TMainForm takes no data module as an argument, so the program's one must be set before
        // the window is built.
        TvbnData::SetProgramDataModule(data.get());
        platform::registry()->setValue(QStringLiteral("config/companyguid"), install.result.companyGuid);
        window = std::make_unique<TMainForm>();
        window->Arguments.clear();
        window->show();
    }

    void TearDown() override
    {
        // The window works on the data module and goes first; the settings are removed last, so
        // that anything stored on closing goes too.
        window.reset();
        data.reset();
        platform::registry()->remove(QStringLiteral("forms"));
    }

    // Fills the login frame and calls its OK handler directly, passing on the result. It is used
    // again for another user after LoggaUt.
    bool login(const QString& user, const QString& password)
    {
        window->frmLogin->eHost->setEditText(QString());
        window->frmLogin->eUser->setText(user);
        window->frmLogin->ePassword->setText(password);
        return window->frmLogin->bOkClick();
    }

    // Switches to the panel and returns its form, which stays the window's. The result is null
    // when the panel holds no form or one of another type, so callers assert on it first.
    template <typename Form>
    Form* panel(const QString& name)
    {
        window->ChangePanel(name);
        return dynamic_cast<Form*>(window->FormOf(window->Panel(name)));
    }

    QVariant value(const QString& sql) { return datatest::queryValue(install.company(), sql); }

    // Members are destroyed in reverse order, so the installation, whose folder the data module
    // uses, outlives the module and the window.
    datatest::Installation install;
    std::unique_ptr<TvbnData> data;
    std::unique_ptr<TMainForm> window;
    datatest::MessageBoxes boxes;
};

// One run through the registers where the steps build on each other: the list must be loaded
// before a supplier is found, and CARL logs in last because the steps before him need the
// administrator's rights.
TEST_F(RegistersEndToEnd, SuppliersObjectsAndAccountsFromTheMainWindow)
{
    ASSERT_TRUE(login(kAdmin, kAdminPassword)) << boxes.texts.join(u'|').toStdString();

    // The supplier register: every supplier, one found, its cost account and approvers saved.
    auto* lev = panel<TLeverantorerForm>(QStringLiteral("pLevReg"));
    ASSERT_TRUE(lev);
    lev->frmUrvalLev->cbAnvanda->setChecked(false);
    lev->frmUrvalLev->bFiltrera->click();
    EXPECT_EQ(lev->Logic().cdsLista.RecordCount(), 3);
    lev->HittaLeverantor(QStringLiteral("L1"));
    ASSERT_TRUE(lev->KortVisas());
    lev->eKontoKost->setText(QStringLiteral("4010"));
    // setText does not emit editingFinished, so it is emitted here to make the card take the
    // account.
    emit lev->eKontoKost->editingFinished();
    // Replaces the picker window. The first button asks with level -1 and gets BO, the second with
    // -2 and gets ANNA.
    lev->ShowPicker = [](QWidget*, const QString&, int level) -> std::optional<QString> {
        return level == -1 ? QStringLiteral("BO") : QStringLiteral("ANNA");
    };
    lev->findChild<QToolButton*>(QStringLiteral("bAttest1"))->click();
    lev->findChild<QToolButton*>(QStringLiteral("bAttest2"))->click();
    lev->bSpara->click();
    // In SQL a NULL makes the whole concatenation NULL, so one unsaved column is enough to fail
    // the comparison.
    EXPECT_EQ(value(QStringLiteral("SELECT kontokost || '|' || attest1 || '|' || attest2 FROM leverantorer WHERE levnr = 'L1'")).toString(),
              QStringLiteral("4010|BO|ANNA"));

    // Two suppliers selected in the list, their liability account set at once.
    ASSERT_TRUE(lev->Lista());
    for (const char* nr : {"L1", "L2"}) {
        ASSERT_TRUE(lev->Logic().HittaLev(QString::fromLatin1(nr)));
        // HittaLev has moved the list to the supplier, so the focused record is the one to select;
        // the selection of L1 stays when L2 is added.
        lev->cxgLista->setRecordSelected(lev->cxgLista->focusedRecord(), true);
    }
    lev->ShowMassuppdat = [] {
        TMassuppdatVarden v;
        v.Konto = QStringLiteral("2440");
        return std::optional<TMassuppdatVarden>(v);
    };
    lev->aMassuppdatering->trigger();
    EXPECT_TRUE(boxes.texts.contains(QStringLiteral("2 leverantörer uppdaterade!"))) << boxes.texts.join(u'|').toStdString();
    // Two of the three: L3 was not selected and must keep its empty account.
    EXPECT_EQ(datatest::queryValue(install.company(), QStringLiteral("SELECT COUNT(*) FROM leverantorer WHERE konto = '2440'")).toInt(), 2);

    // An object's approvers in its register.
    auto* objekt = panel<TObjekt1Form>(QStringLiteral("pObjekt1"));
    ASSERT_TRUE(objekt);
    ASSERT_TRUE(objekt->Logic().cdsObjektLista.Locate(QStringLiteral("NUMMER"), QStringLiteral("P1")));
    objekt->VisaFakturor(QStringLiteral("P1"), true);
    objekt->ShowPicker = [](QWidget*, const QString&, int level) -> std::optional<QString> {
        return level == -1 ? QStringLiteral("CARL") : QStringLiteral("ANNA");
    };
    objekt->findChild<QToolButton*>(QStringLiteral("bAttest1"))->click();
    objekt->findChild<QToolButton*>(QStringLiteral("bAttest2"))->click();
    objekt->bSpara->click();
    EXPECT_EQ(value(QStringLiteral("SELECT attest1 || '|' || attest2 FROM objekt WHERE typ = 101 AND nummer = 'P1' AND yearid = '@'")).toString(),
              QStringLiteral("CARL|ANNA"));

    // A favourite account.
    auto* konto = panel<TObjektKontoForm>(QStringLiteral("pObjektKonto"));
    ASSERT_TRUE(konto);
    // In this company 6110 is neither used nor a favourite yet, so the ticked box would leave it
    // out of the list.
    konto->cbEndast->setChecked(false);
    konto->Logic().SetFavorit(QStringLiteral("6110"), true);
    // click() does nothing on a disabled button, and SetFavorit went past the form, so the buttons
    // are brought up to date first.
    konto->UpdateActions();
    konto->bSpara->click();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM favoriter WHERE typ = 19 AND id = '6110'")).toInt(), 1);

    // A user without rights: a read-only card, and the discreet invoice missing.
    window->LoggaUt();
    ASSERT_TRUE(login(QStringLiteral("CARL"), QStringLiteral("CARL-lösen"))) << boxes.texts.join(u'|').toStdString();
    // Fetched again after the new login instead of using the pointer from the administrator's
    // session.
    lev = panel<TLeverantorerForm>(QStringLiteral("pLevReg"));
    ASSERT_TRUE(lev);
    lev->frmUrvalLev->cbAnvanda->setChecked(false);
    lev->frmUrvalLev->bFiltrera->click();
    lev->HittaLeverantor(QStringLiteral("L3"));
    ASSERT_TRUE(lev->KortVisas());
    EXPECT_TRUE(lev->cbDiskretion->isHidden());
    EXPECT_FALSE(lev->eKontoKost->isEnabled());
    EXPECT_TRUE(lev->bUppdatera->isHidden());
    auto& fakturor = lev->Logic().cdsFakturor;
    EXPECT_EQ(fakturor.RecordCount(), 1);
    EXPECT_EQ(fakturor.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger(), 1);
}

// Leaving the supplier panel with an unsaved card change, through the main window's navigation:
// "Avbryt" to "Vill du spara ändringarna för leverantören?" left the panel all the same and the
// change was lost; it keeps the user on the card with the change, which can then be saved.
TEST_F(RegistersEndToEnd, LeavingTheSupplierCardWithAnUnsavedChange)
{
    ASSERT_TRUE(login(kAdmin, kAdminPassword)) << boxes.texts.join(u'|').toStdString();
    QWidget* levPanel = window->Panel(QStringLiteral("pLevReg"));
    QTreeWidgetItem* levNode = norvika::data::FindTreeNode(window->TreeView, QStringLiteral("pLevReg"));
    QTreeWidgetItem* kontoNode = norvika::data::FindTreeNode(window->TreeView, QStringLiteral("pObjektKonto"));
    ASSERT_TRUE(levPanel && levNode && kontoNode);
    // The rectangle is in viewport coordinates, so the node is scrolled into view first; a click
    // on a node outside the viewport would miss it.
    const auto clickNode = [this](QTreeWidgetItem* node) {
        window->TreeView->scrollToItem(node);
        QTest::mouseClick(window->TreeView->viewport(), Qt::LeftButton, {}, window->TreeView->visualItemRect(node).center());
    };

    struct Case {
        const char* name;
        shared::TMsgDlgBtn answer;
        const char* typed;
        bool stays;
        const char* stored;   // konto of L1 afterwards; "" for none
    };
    // Each case types a different account, so a value left from the case before cannot pass for
    // the new one.
    const Case cases[] = {
        {"Avbryt stays with the change", shared::mbCancel, "2440", true, ""},
        {"Nej leaves and drops it", shared::mbNo, "4010", false, ""},
        {"Ja saves and leaves", shared::mbYes, "6110", false, "6110"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The "Avbryt" case ends by saving 2440, so the column is emptied before each case. This
        // goes past the form, which is why the list is loaded again below.
        execSql(install.company(), QStringLiteral("UPDATE leverantorer SET konto = NULL"));
        clickNode(levNode);
        ASSERT_EQ(window->AktivPanel, levPanel);
        auto* lev = dynamic_cast<TLeverantorerForm*>(window->FormOf(levPanel));
        ASSERT_TRUE(lev);
        if (lev->KortVisas())
            ASSERT_TRUE(lev->Lista());
        lev->frmUrvalLev->cbAnvanda->setChecked(false);
        lev->frmUrvalLev->bFiltrera->click();
        ASSERT_TRUE(lev->Logic().HittaLev(QStringLiteral("L1")));
        QTest::keyClick(lev->cxgLista->view(), Qt::Key_Return);
        ASSERT_TRUE(lev->KortVisas());
        lev->eKonto->clear();
        QTest::keyClicks(lev->eKonto, QString::fromLatin1(c.typed));
        // Return finishes the edit as a user would, so no signal has to be emitted by hand.
        QTest::keyClick(lev->eKonto, Qt::Key_Return);

        // Made once the card holds the change, so its texts start with the question asked on
        // leaving; the comparison also fails if it is asked twice.
        testenv::AnsweringBoxes answers(c.answer);
        clickNode(kontoNode);
        EXPECT_EQ(answers.texts, QStringList{QStringLiteral("Vill du spara ändringarna för leverantören?")});
        EXPECT_EQ(window->AktivPanel == levPanel, c.stays);
        EXPECT_EQ(window->pClient->currentWidget() == levPanel, c.stays);
        // The click itself selects the other node, so after "Avbryt" the tree has to be set back
        // to agree with the panel shown.
        EXPECT_EQ(window->TreeView->currentItem() == levNode, c.stays);
        // COALESCE lets an account that was not saved compare equal to the "" of the table above.
        EXPECT_EQ(value(QStringLiteral("SELECT COALESCE(konto, '') FROM leverantorer WHERE levnr = 'L1'")).toString().trimmed(),
                  QString::fromLatin1(c.stored));
        if (!c.stays)
            continue;
        ASSERT_TRUE(lev->KortVisas());
        EXPECT_EQ(lev->eKonto->text(), QString::fromLatin1(c.typed));
        QTest::mouseClick(lev->bSpara, Qt::LeftButton);
        EXPECT_EQ(value(QStringLiteral("SELECT konto FROM leverantorer WHERE levnr = 'L1'")).toString().trimmed(), QString::fromLatin1(c.typed));
        clickNode(kontoNode);
        EXPECT_NE(window->AktivPanel, levPanel) << "nothing unsaved: left without a question";
    }
}

} // namespace
