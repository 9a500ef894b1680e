/*
 * Turns the register into one of accounts, with favourites in place of approvers. A click in the
 * list changes a favourite in the datasets of TObjektRegister only, and Spara or Avbryt in the
 * base class settles it. SetUpList must run once, since it also connects the click handler and the
 * colouring.
 */
#include "ObjektKontoF.h"

#include "Listor.h"
#include "RegisterUi.h"
#include "grid/DataGrid.h"
#include "grid/GridModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>
#include <QTreeView>

namespace norvika::registers {

TObjektKontoForm::TObjektKontoForm(data::TvbnData& data, QWidget* parent) : TObjektForm(data, 0, parent)
{
    cbEndast->setText(QStringLiteral("Endast använda/favoriter"));
    cbEndast->setChecked(true);
    pAttest->setFixedHeight(0);
    pAttest->hide();
    bUppdatera->hide();
    SetUpList();
}

void TObjektKontoForm::SetUpList()
{
    grid::GridColumn& favorit = cxgObjekt->addColumn(QStringLiteral("FAVORIT"), QStringLiteral("Favorit"), 60);
    cxgObjekt->addColumn(QStringLiteral("NUMMER"), QStringLiteral("Konto"), 90).setReadOnly(true);
    cxgObjekt->addColumn(QStringLiteral("BENAMNING"), QStringLiteral("Benämning"), 300).setReadOnly(true);
    (void)favorit;
    cxgObjekt->model().OnGetCellStyle = [this](int row, const grid::GridColumn&, grid::CellStyle& style) {
        const auto& ds = m_logic->cdsObjektLista;
        // The focused row keeps its own look. Other accounts turn grey when KONTO is null, meaning
        // no coding row uses them, and they are not favourites either.
        if (row == cxgObjekt->focusedRecord())
            return;
        const db::Field* konto = ds.FindField(QStringLiteral("KONTO"));
        const db::Field* nummer = ds.FindField(QStringLiteral("NUMMER"));
        if (konto && nummer && ds.viewValue(row, *konto).isNull() && !m_logic->ArFavorit(ds.viewValue(row, *nummer).toString()))
            style = grid::CellStyle::Grey();
    };
    // A click in the "Favorit" column ticks or unticks the account's favourite.
    cxgObjekt->view()->viewport()->installEventFilter(this);
    connect(cxgObjekt->view(), &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        grid::GridColumn* column = cxgObjekt->focusedColumn();
        if (!column || column->fieldName() != u"FAVORIT" || !index.isValid())
            return;
        // The new value is the opposite of the present one: a favourite is removed and another
        // account added. The grid is read-only, so this handler makes the change itself.
        const QString nummer = m_logic->AktuelltNummer();
        Guarded([&] { m_logic->SetFavorit(nummer, !m_logic->ArFavorit(nummer)); });
        UpdateActions();
    });
}

void TObjektKontoForm::Uppdatera()
{
    TObjektForm::Uppdatera();
    const bool several = m_logic->cdsYear.RecordCount() > 1;
    lYear->setVisible(several);
    cbYear->setVisible(several);
    // The base class returns to the account shown before; here the list starts from the top
    // instead.
    cxgObjekt->clearSelection();
    m_logic->cdsObjektLista.First();
}

void TObjektKontoForm::VisaFakturor(const QString& AKonto, bool Byt)
{
    frmFaktura->cxgLista->clearSelection();
    TObjektForm::VisaFakturor(AKonto, Byt);
}

} // namespace norvika::registers
