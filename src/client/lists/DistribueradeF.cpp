/*
 * Specialises the base list form with its own SQL, a reminder button and a REMINDED column. The
 * constructor hands the list's dataset to the reminder object and hides button and column
 * together. A click turns the grid selection into SYSTEMNR values, passes them to that object,
 * then reloads the list.
 */
#include "DistribueradeF.h"

#include "Distribuerade.h"
#include "HourGlass.h"
#include "WaitF.h"

#include "grid/DataGrid.h"
#include "grid/GridColumn.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPushButton>

namespace norvika::lists {

TDistribueradeForm::TDistribueradeForm(data::TvbnData& data, QWidget* parent)
    : TMottagnaForm(data, parent)
    , m_reminders(std::make_unique<epost::TDistribuerade>(data))
{
    setObjectName(QStringLiteral("DistribueradeForm"));
    cdsLista().SetProviderName(QStringLiteral("dspLista"));
    cdsLista().SetCommandText(epost::TDistribuerade::ListSql());
    m_reminders->Lista = &cdsLista();

    bReminder = new QPushButton(QStringLiteral("Påminnelse"), pListaTop);
    bReminder->setObjectName(QStringLiteral("bReminder"));
    // Only the part after the bar is kept: "Skickar lista med vald fakturor via e-post".
    bReminder->setToolTip(QStringLiteral("Påminnelse|Skickar lista med vald fakturor via e-post").section(QLatin1Char('|'), 1));
    if (QLayout* top = pListaTop->layout())
        top->addWidget(bReminder);
    connect(bReminder, &QPushButton::clicked, this, [this] { bReminderClick(); });
    cxgLista->addColumn(QStringLiteral("REMINDED"), QStringLiteral("Påminnelse"), 80).setDisplayFormat(QStringLiteral("yyyy-mm-dd"));
    SetReminderVisible(false);
}

// Defined here because unique_ptr needs the complete TDistribuerade to delete it; the header only
// forward-declares it.
TDistribueradeForm::~TDistribueradeForm() = default;

void TDistribueradeForm::SetReminderVisible(bool visible)
{
    bReminder->setVisible(visible);
    if (grid::GridColumn* c = cxgLista->columnByField(QStringLiteral("REMINDED")))
        c->setVisible(visible);
}

void TDistribueradeForm::cdsListaAfterOpen(db::ClientDataSet& ds)
{
    TMottagnaForm::cdsListaAfterOpen(ds);
    if (grid::GridColumn* c = cxgLista->columnByField(QStringLiteral("DOKNR")))
        c->setVisible(false);
    if (db::Field* f = ds.FindField(QStringLiteral("REMINDED")))
        f->SetDisplayFormat(QStringLiteral("yyyy-mm-dd"));
}

void TDistribueradeForm::bReminderClick()
{
    QList<int> selected;
    const db::Field& nr = cdsLista().FieldByName(QStringLiteral("SYSTEMNR"));
    // Numbers are collected before the reload below, since row positions may mean other invoices
    // afterwards.
    for (int row : cxgLista->selectedRecords())
        selected << cdsLista().viewValue(row, nr).toInt();
    data::HourGlass hourglass;
    std::unique_ptr<data::TWaitForm> wait;
    if (!selected.isEmpty()) {
        wait = std::make_unique<data::TWaitForm>(this);
        wait->show();
    }
    cxgLista->beginUpdate();
    // The destructor ends the grid update on the early return and on exceptions too; declared
    // last, it runs before the wait window and hourglass go.
    struct Thaw {
        grid::DataGrid* g;
        ~Thaw() { g->endUpdate(); }
    } thaw{cxgLista};
    // Also called with an empty selection, then with a null wait window; the list is not reloaded.
    m_reminders->bReminderClick(selected, wait.get());
    if (selected.isEmpty())
        return;
    cxgLista->clearSelection();
    Lista().Las();
    cxgLista->focusFirstRecord();
}

} // namespace norvika::lists
