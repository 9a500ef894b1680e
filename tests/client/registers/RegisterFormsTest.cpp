// The register windows over the seeded company, driven as a user would: the supplier list and
// card (read-only card without "Diskretion:" for a user without rights, saving a cost account and
// approvers, the question about unsaved changes, "&Uppdatera" by connector and rights, the mass
// update of two selected suppliers, the messages when nothing is selected), the mass-update dialog
// itself, an object's approvers and the favourite accounts.

#include "TestCompany.h"

#include "LeverantorerF.h"
#include "MassuppdatF.h"
#include "Objekt1F.h"
#include "ObjektKontoF.h"
#include "UrvalLevF.h"

#include "Msgdlg.h"
#include "grid/DataGrid.h"
#include "AnsweringBoxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace companytest;
using namespace norvika::registers;

namespace {

class RegisterForms : public CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        exec(QStringLiteral("DELETE FROM leverantorer WHERE levnr STARTING WITH 'T'"));
        exec(QStringLiteral("DELETE FROM objekt WHERE typ = 101 AND nummer = 'P200'"));
        exec(QStringLiteral("UPDATE leverantorer SET konto = NULL, kontokost = '6110', attest1 = 'ANNA;', attest2 = 'BO;', authorised = 0"
                            " WHERE levnr = 'L100'"));
        data->Commit();
        // Boxes that only tell (a single button) are closed.
        answerer = std::make_unique<testenv::AnsweringBoxes>(shared::mbYes, testenv::AnsweringBoxes::Otherwise::Close);
    }
    void TearDown() override
    {
        answerer.reset();
        CompanyTest::TearDown();
    }

    std::unique_ptr<TLeverantorerForm> supplierForm()
    {
        auto form = std::make_unique<TLeverantorerForm>(*data);
        form->frmUrvalLev->cbAnvanda->setChecked(false);
        form->resize(1280, 800);
        form->Uppdatera();
        return form;
    }

    std::unique_ptr<testenv::AnsweringBoxes> answerer;
};

TEST_F(RegisterForms, SupplierCardSavesCostAccountAndApprovers)
{
    auto form = supplierForm();
    EXPECT_EQ(form->cxgLista->columnByField(QStringLiteral("LEVNR"))->caption(), QStringLiteral("Nummer"));
    form->HittaLeverantor(QStringLiteral("l100"));
    ASSERT_TRUE(form->KortVisas());
    EXPECT_EQ(form->lNamn->text(), QStringLiteral("Kontorsvaror AB"));
    EXPECT_TRUE(form->eKontoKost->isEnabled());
    EXPECT_FALSE(form->cbDiskretion->isHidden());

    form->eKontoKost->setText(QStringLiteral("ABC"));
    emit form->eKontoKost->editingFinished();
    EXPECT_EQ(answerer->texts.value(0), QStringLiteral("Felaktigt konto angivet!"));
    EXPECT_EQ(form->eKontoKost->text(), QStringLiteral("6110"));   // refused: the stored value again

    form->eKontoKost->setText(QStringLiteral("5410"));
    emit form->eKontoKost->editingFinished();
    QList<int> levels;
    form->ShowPicker = [&](QWidget*, const QString&, int level) -> std::optional<QString> {
        levels << level;
        return level == -1 ? QStringLiteral("BO;CARL") : QStringLiteral("ANNA");
    };
    form->findChild<QToolButton*>(QStringLiteral("bAttest1"))->click();
    form->findChild<QToolButton*>(QStringLiteral("bAttest2"))->click();
    EXPECT_EQ(levels, (QList<int>{-1, -2}));
    EXPECT_TRUE(form->bSpara->isEnabled());
    form->bSpara->click();
    EXPECT_EQ(value(QStringLiteral("SELECT kontokost FROM leverantorer WHERE levnr = 'L100'")).toString(), QStringLiteral("5410"));
    EXPECT_EQ(value(QStringLiteral("SELECT attest1 FROM leverantorer WHERE levnr = 'L100'")).toString(), QStringLiteral("BO;CARL"));
    EXPECT_EQ(value(QStringLiteral("SELECT attest2 FROM leverantorer WHERE levnr = 'L100'")).toString(), QStringLiteral("ANNA"));
    EXPECT_TRUE(form->KortVisas());
    EXPECT_FALSE(form->bSpara->isEnabled());
}

// The card's label of the VAT number wrote its "nothing" into the column on every save, and the
// supplier lost its VAT number; with Visma Administration the label is hidden behind the editor
// and did the same.
TEST_F(RegisterForms, SavingTheCardKeepsTheVatNumber)
{
    const norvika::data::TErpType erpType = data->ErpType;
    for (const norvika::data::TErpType type : {norvika::data::erptUnkown, norvika::data::erptAdmin}) {
        SCOPED_TRACE(static_cast<int>(type));
        data->ErpType = type;
        exec(QStringLiteral("UPDATE leverantorer SET vatno = 'SE556677889901', konto = NULL WHERE levnr = 'L100'"));
        data->Commit();
        auto form = supplierForm();
        form->HittaLeverantor(QStringLiteral("L100"));
        ASSERT_TRUE(form->KortVisas());
        EXPECT_EQ(form->lVatNo->isVisibleTo(form.get()), type != norvika::data::erptAdmin);
        EXPECT_EQ(form->lVatNo->text(), QStringLiteral("SE556677889901"));
        form->eKonto->setText(QStringLiteral("2440"));
        emit form->eKonto->editingFinished();
        form->bSpara->click();
        EXPECT_EQ(value(QStringLiteral("SELECT konto FROM leverantorer WHERE levnr = 'L100'")).toString(), QStringLiteral("2440"));
        EXPECT_EQ(value(QStringLiteral("SELECT vatno FROM leverantorer WHERE levnr = 'L100'")).toString(), QStringLiteral("SE556677889901"));
    }
    data->ErpType = erpType;
    exec(QStringLiteral("UPDATE leverantorer SET vatno = NULL, konto = NULL WHERE levnr = 'L100'"));
    data->Commit();
}

// Where a row of a grid is on the screen, to click it as a user does (column: the field shown).
QPoint cellCentre(grid::DataGrid& g, int sourceRow, const char* field)
{
    const int column = g.model().modelColumnOf(g.columnByField(QString::fromLatin1(field)));
    const QModelIndex index = g.model().indexOfSourceRow(sourceRow, column);
    // The rows are laid out before the click lands on them.
    QApplication::processEvents();
    g.view()->scrollTo(index);
    const QRect cell = g.view()->visualRect(index);
    EXPECT_TRUE(cell.isValid() && g.view()->viewport()->rect().contains(cell.center())) << field;
    return cell.center();
}

// The row's check box in the indicator column.
QPoint indicatorCentre(grid::DataGrid& g, int sourceRow)
{
    const QModelIndex index = g.model().indexOfSourceRow(sourceRow, 0);
    QApplication::processEvents();
    g.view()->scrollTo(index);
    return g.view()->visualRect(index).center();
}

int rowOf(const db::ClientDataSet& ds, const char* field, const QString& value)
{
    const db::Field& f = ds.FieldByName(QString::fromLatin1(field));
    for (int row = 0; row < ds.RecordCount(); ++row)
        if (ds.viewValue(row, f).toString().trimmed() == value)
            return row;
    return -1;
}

// The card opens from the list as a user opens it, by a double-click on a row and by Enter; it
// is edited by typing and saved by its button; the supplier's invoices open from the card and the
// mass update from the list's menu.
TEST_F(RegisterForms, TheCardOpensFromTheListByDoubleClickAndEnter)
{
    exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, belopp, vbelopp, status, authorised)"
                        " VALUES (71, 'L100', CURRENT_TIMESTAMP, 125, 125, 'psReceived', 0)"));
    auto form = supplierForm();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto& lista = form->Logic().cdsLista;
    QWidget* rows = form->cxgLista->view()->viewport();

    // A double-click on the name opens the card; it ticks no check box on the way.
    const int l100 = rowOf(lista, "LEVNR", QStringLiteral("L100"));
    ASSERT_GE(l100, 0);
    QTest::mouseDClick(rows, Qt::LeftButton, {}, cellCentre(*form->cxgLista, l100, "NAMN"));
    ASSERT_TRUE(form->KortVisas()) << "a double-click opens the card";
    EXPECT_EQ(form->lNamn->text(), QStringLiteral("Kontorsvaror AB"));
    EXPECT_FALSE(form->cxgLista->isRecordSelected(l100)) << "no box is ticked on the way";
    EXPECT_EQ(lista.FieldByName(QStringLiteral("NAMN")).AsString(), QStringLiteral("Kontorsvaror AB")) << "the list is not edited";

    // The cost account typed and saved with the card's button.
    form->eKontoKost->setFocus();
    form->eKontoKost->selectAll();
    QTest::keyClicks(form->eKontoKost, QStringLiteral("5410"));
    QTest::keyClick(form->eKontoKost, Qt::Key_Tab);
    ASSERT_TRUE(form->bSpara->isEnabled());
    QTest::mouseClick(form->bSpara, Qt::LeftButton);
    EXPECT_EQ(value(QStringLiteral("SELECT kontokost FROM leverantorer WHERE levnr = 'L100'")).toString(), QStringLiteral("5410"));

    // The supplier's invoice opens where the main window shows it.
    QList<int> opened;
    form->VisaFaktura = [&](int nr) { opened << nr; };
    auto& fakturor = form->Logic().cdsFakturor;
    ASSERT_EQ(fakturor.RecordCount(), 1);
    QTest::mouseDClick(form->cxgFakturor->view()->viewport(), Qt::LeftButton, {}, cellCentre(*form->cxgFakturor, 0, "SYSTEMNR"));
    EXPECT_EQ(opened, QList<int>{71});

    // Back to the list; Enter on another supplier opens its card.
    QTest::mouseClick(form->bLista, Qt::LeftButton);
    ASSERT_FALSE(form->KortVisas());
    const int l200 = rowOf(lista, "LEVNR", QStringLiteral("L200"));
    QTest::mouseClick(rows, Qt::LeftButton, {}, cellCentre(*form->cxgLista, l200, "ORT"));
    QTest::keyClick(form->cxgLista->view(), Qt::Key_Return);
    ASSERT_TRUE(form->KortVisas()) << "Enter opens the card";
    EXPECT_EQ(form->lNamn->text(), QStringLiteral("Standardkonto AB"));

    // In the list two suppliers ticked in their boxes, the mass update from "&Uppdatera".
    QTest::mouseClick(form->bLista, Qt::LeftButton);
    for (const char* nr : {"L300", "L400"}) {
        const int row = rowOf(lista, "LEVNR", QString::fromLatin1(nr));
        QTest::mouseClick(rows, Qt::LeftButton, {}, indicatorCentre(*form->cxgLista, row));
        EXPECT_TRUE(form->cxgLista->isRecordSelected(row)) << nr;
    }
    int asked = 0;
    form->ShowMassuppdat = [&] {
        ++asked;
        return std::optional<TMassuppdatVarden>();
    };
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        menu->setActiveAction(form->aMassuppdatering);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::mouseClick(form->bUppdatera, Qt::LeftButton);
    EXPECT_EQ(asked, 1) << "the mass update opens for the two ticked suppliers";
    exec(QStringLiteral("DELETE FROM levfakturor WHERE systemnr = 71"));
}

TEST_F(RegisterForms, LeavingTheCardAsksAboutUnsavedChanges)
{
    auto form = supplierForm();
    form->HittaLeverantor(QStringLiteral("L100"));
    form->eKonto->setText(QStringLiteral("2440"));
    emit form->eKonto->editingFinished();

    answerer->answers = {shared::mbCancel};   // stays on the card
    form->bLista->setEnabled(true);
    EXPECT_FALSE(form->Lista());
    EXPECT_TRUE(form->KortVisas());
    EXPECT_EQ(answerer->texts.last(), QStringLiteral("Vill du spara ändringarna för leverantören?"));

    answerer->answers = {shared::mbNo};       // drops the change
    EXPECT_TRUE(form->Lista());
    EXPECT_FALSE(form->KortVisas());
    EXPECT_TRUE(value(QStringLiteral("SELECT konto FROM leverantorer WHERE levnr = 'L100'")).isNull());

    form->HittaLeverantor(QStringLiteral("L100"));
    form->eKonto->setText(QStringLiteral("2440"));
    emit form->eKonto->editingFinished();
    answerer->answers = {shared::mbYes};      // moving to another supplier saves first
    form->aNext->setEnabled(true);
    form->aNext->trigger();
    EXPECT_EQ(value(QStringLiteral("SELECT konto FROM leverantorer WHERE levnr = 'L100'")).toString(), QStringLiteral("2440"));
}

TEST_F(RegisterForms, UserWithoutRightsSeesAReadOnlyCardWithoutDiscretion)
{
    actAs(*data, QStringLiteral("CARL"));
    auto form = supplierForm();
    EXPECT_TRUE(form->bUppdatera->isHidden());
    form->HittaLeverantor(QStringLiteral("L100"));
    ASSERT_TRUE(form->KortVisas());
    EXPECT_TRUE(form->cbDiskretion->isHidden());
    EXPECT_FALSE(form->eKonto->isEnabled());
    EXPECT_FALSE(form->eAttest1->isEnabled());
}

TEST_F(RegisterForms, MassUpdateOfTwoSelectedSuppliers)
{
    auto form = supplierForm();
    form->aMassuppdatering->trigger();
    EXPECT_EQ(answerer->texts.value(0), QStringLiteral("Inga leverantörer valda!"));
    form->Skriv(true);
    EXPECT_EQ(answerer->texts.value(1), QStringLiteral("Inga fakturor valda!"));

    auto& ds = form->Logic().cdsLista;
    for (const char* nr : {"L300", "L400"}) {
        ASSERT_TRUE(ds.Locate(QStringLiteral("LEVNR"), QString::fromLatin1(nr)));
        form->cxgLista->setRecordSelected(form->cxgLista->focusedRecord(), true);
    }
    EXPECT_EQ(form->cxgLista->selectedCount(), 2);
    form->ShowMassuppdat = [] {
        TMassuppdatVarden v;
        v.Konto = QStringLiteral("2440");
        return std::optional<TMassuppdatVarden>(v);
    };
    form->aMassuppdatering->trigger();
    EXPECT_EQ(answerer->texts.last(), QStringLiteral("2 leverantörer uppdaterade!"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM leverantorer WHERE konto = '2440'")), 2);
    EXPECT_EQ(form->Logic().AktuellLevNr(), QStringLiteral("L400"));
    exec(QStringLiteral("UPDATE leverantorer SET konto = NULL"));
}

TEST_F(RegisterForms, MassUpdateDialogNeedsAnUnlockedEditorAndConfirmation)
{
    TMassuppdatForm form(*data);
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Massuppdatering Leverantörer"));
    EXPECT_FALSE(form.bOK->isEnabled());
    EXPECT_FALSE(form.eKonto->isEnabled());
    form.LasUpp.at(3)->setChecked(true);
    EXPECT_TRUE(form.bOK->isEnabled());
    EXPECT_TRUE(form.eKonto->isEnabled());
    form.eKonto->setText(QStringLiteral("2440"));
    form.LasUpp.at(1)->setChecked(true);   // "Aktiv:" unlocked and unticked

    answerer->answers = {shared::mbCancel};
    form.bOK->click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(answerer->texts.last(), QStringLiteral("Uppdatera leverantörsregister?"));
    answerer->answers = {shared::mbYes};
    form.bOK->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.NewValues, QStringLiteral("raderad = :V0,konto = :V1"));
    EXPECT_EQ(form.Varden().Konto, QStringLiteral("2440"));
    EXPECT_EQ(form.Varden().Aktiv, false);
    EXPECT_GE(form.cbMall->count(), 1);   // the templates, read when shown
}

// What the card refuses is refused in the dialog, on "&OK", before the user is asked to write it;
// the dialog stays open on the refused editor.
TEST_F(RegisterForms, MassUpdateDialogRefusesWhatTheCardRefuses)
{
    const struct {
        int row;            // the editor's "Lås upp" box
        const char* typed;
        const char* message;
    } cases[] = {
        {2, "ABC", "Felaktigt konto angivet!"},
        {3, "99999", "Felaktigt konto angivet!"},
        {4, "NOSUCH;DORA", "Felaktiga användare angivna: NOSUCH ,DORA"},
        {5, "CARL;X", "Felaktiga användare angivna: X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TMassuppdatForm form(*data);
        form.show();
        QLineEdit* editors[] = {nullptr, nullptr, form.eKontoKost, form.eKonto, form.eAttest1, form.eAttest2};
        QLineEdit* editor = editors[c.row];
        form.LasUpp.at(c.row)->setChecked(true);
        QTest::keyClicks(editor, QString::fromLatin1(c.typed));
        answerer->texts.clear();
        answerer->answers = {shared::mbYes};
        QTest::mouseClick(form.bOK, Qt::LeftButton);
        EXPECT_EQ(answerer->texts, QStringList{QString::fromUtf8(c.message)});
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.result(), 0);
        EXPECT_EQ(form.focusWidget(), editor);
    }
    // Corrected, it is asked about and taken.
    TMassuppdatForm form(*data);
    form.show();
    form.LasUpp.at(2)->setChecked(true);
    QTest::keyClicks(form.eKontoKost, QStringLiteral("ABC"));
    QTest::mouseClick(form.bOK, Qt::LeftButton);
    form.eKontoKost->setText(QStringLiteral("4010"));
    answerer->texts.clear();
    QTest::mouseClick(form.bOK, Qt::LeftButton);
    EXPECT_EQ(answerer->texts, QStringList{QStringLiteral("Uppdatera leverantörsregister?")});
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Varden().KontoKost, QStringLiteral("4010"));
}

TEST_F(RegisterForms, ObjectApproversAreMadeOnTheFirstEdit)
{
    TObjekt1Form form(*data);
    form.resize(1280, 800);
    form.Uppdatera();
    auto& ds = form.Logic().cdsObjektLista;
    ASSERT_TRUE(ds.Locate(QStringLiteral("NUMMER"), QStringLiteral("P200")));
    form.VisaFakturor(QStringLiteral("P200"), true);
    EXPECT_TRUE(form.FakturorVisas());
    EXPECT_TRUE(form.lObjekt->text().endsWith(QStringLiteral("P200 Projekt Syd"))) << form.lObjekt->text().toStdString();
    form.ShowPicker = [](QWidget*, const QString&, int level) -> std::optional<QString> {
        return level == -1 ? QStringLiteral("CARL") : QString();
    };
    form.findChild<QToolButton*>(QStringLiteral("bAttest1"))->click();
    EXPECT_TRUE(form.bSpara->isEnabled());
    form.bSpara->click();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM objekt WHERE typ = 101 AND nummer = 'P200' AND yearid = '@' AND attest1 = 'CARL'")),
              1);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ATTEST1")).AsString(), QStringLiteral("CARL"));
}

TEST_F(RegisterForms, OwnApprovalsShowNoApproversAndNoRefresh)
{
    TObjekt1Form form(*data);
    form.SetCommandText(1, true);
    form.Uppdatera();
    EXPECT_TRUE(form.bUppdatera->isHidden());
    EXPECT_TRUE(form.pAttest->isHidden());
    EXPECT_FALSE(form.cxgObjekt->columnByField(QStringLiteral("ATTEST1"))->visible());
    EXPECT_TRUE(form.Logic().cdsObjektLista.IsEmpty());
}

TEST_F(RegisterForms, FavouriteAccountIsTickedAndSaved)
{
    TObjektKontoForm form(*data);
    form.Uppdatera();
    auto& ds = form.Logic().cdsObjektLista;
    EXPECT_TRUE(ds.IsEmpty());   // no account used, no favourite
    form.cbEndast->setChecked(false);
    ASSERT_TRUE(ds.Locate(QStringLiteral("NUMMER"), QStringLiteral("6110")));
    form.Logic().SetFavorit(QStringLiteral("6110"), true);
    form.UpdateActions();
    EXPECT_TRUE(form.bSpara->isEnabled());
    form.bSpara->click();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM favoriter WHERE typ = 19 AND id = '6110'")), 1);
    form.cbEndast->setChecked(true);
    EXPECT_EQ(ds.RecordCount(), 1);
}

} // namespace
