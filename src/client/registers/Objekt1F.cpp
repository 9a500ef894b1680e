/*
 * Sets up the object list for the value 1 passed to TObjektForm: four columns, the "Endast aktiva"
 * box ticked from the start, and a style rule that greys inactive rows. The rule reads the base
 * form's list dataset.
 */
#include "Objekt1F.h"

#include "grid/DataGrid.h"
#include "grid/GridModel.h"

#include <QCheckBox>

namespace norvika::registers {

TObjekt1Form::TObjekt1Form(data::TvbnData& data, QWidget* parent) : TObjektForm(data, 1, parent)
{
    cbEndast->setText(QStringLiteral("Endast aktiva"));
    cbEndast->setChecked(true);
    SetUpList();
}

void TObjekt1Form::SetUpList()
{
    cxgObjekt->addColumn(QStringLiteral("NUMMER"), QStringLiteral("Nummer"), 90);
    cxgObjekt->addColumn(QStringLiteral("BENAMNING"), QStringLiteral("Namn"), 260);
    cxgObjekt->addColumn(QStringLiteral("ATTEST1"), QStringLiteral("Godkänna"), 180);
    cxgObjekt->addColumn(QStringLiteral("ATTEST2"), QStringLiteral("Attestera"), 180);
    // Greys the whole row, since the column argument is ignored. Only "N" in AKTIV counts, after
    // trimming and in either case, so "n " is greyed too. An empty value, or a dataset without the
    // field, keeps the normal style.
    cxgObjekt->model().OnGetCellStyle = [this](int row, const grid::GridColumn&, grid::CellStyle& style) {
        const auto& ds = m_logic->cdsObjektLista;
        if (const db::Field* f = ds.FindField(QStringLiteral("AKTIV"));
            f && ds.viewValue(row, *f).toString().trimmed().compare(u"N", Qt::CaseInsensitive) == 0)
            style = grid::CellStyle::Grey();
    };
}

} // namespace norvika::registers
