/*
 * Sets up the object register for type 2: TObjektForm does the reading and showing, and this class
 * adds the columns and decides when the year choice is visible.
 */
#include "Objekt2F.h"

#include "grid/DataGrid.h"
#include "vbnDataM.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

namespace norvika::registers {

TObjekt2Form::TObjekt2Form(data::TvbnData& data, QWidget* parent) : TObjektForm(data, 2, parent)
{
    // Type 2 has no filter in TObjektRegister, so the tick box would have no effect.
    cbEndast->hide();
    cbEndast->setChecked(false);
    const bool admin = data.ErpType == data::erptAdmin;
    lYear->setVisible(admin);
    cbYear->setVisible(admin);
    m_logic->ArVisas = admin;
    SetUpList();
}

void TObjekt2Form::SetUpList()
{
    cxgObjekt->addColumn(QStringLiteral("NUMMER"), QStringLiteral("Nummer"), 90);
    cxgObjekt->addColumn(QStringLiteral("BENAMNING"), QStringLiteral("Benämning"), 260);
    cxgObjekt->addColumn(QStringLiteral("ATTEST1"), QStringLiteral("Godkänna"), 180);
    cxgObjekt->addColumn(QStringLiteral("ATTEST2"), QStringLiteral("Attestera"), 180);
}

void TObjekt2Form::Uppdatera()
{
    TObjektForm::Uppdatera();
    const bool several = m_logic->cdsYear.RecordCount() > 1;
    lYear->setVisible(several);
    cbYear->setVisible(several);
    if (m_logic->ArVisas != several) {
        // The year choice decides the query of the user's own approvals.
        m_logic->ArVisas = several;
        // Only this query can be limited by year through ArVisas; the ordinary list binds the year
        // anyway.
        if (m_logic->EndastSkickat)
            lasLista();
    }
}

} // namespace norvika::registers
