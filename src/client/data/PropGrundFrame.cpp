/*
 * Gives settings pages a shared grid menu, default lifecycle handlers and a common way to save. A
 * grid registered with SetPopupGrid sends its context menu requests to showGridMenu, which
 * refreshes the actions from the program-wide tools before the menu opens. SaveInUnitOfWork writes
 * and commits through a settings store, then reports the end of editing through EditEvent.
 */
#include "PropGrundFrame.h"

#include "Funkp.h"
#include "vbDefault.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>

namespace norvika::data {

TFramePropGrund::TFramePropGrund(QWidget* owner, TvbnData* data)
    : QFrame(owner), Data(data)
{
    pmGrid = new QMenu(this);
    pmGrid->setObjectName(QStringLiteral("pmGrid"));
    aExport = pmGrid->addAction(QStringLiteral("&Export..."));
    aExport->setToolTip(QStringLiteral("Exporterar direkt till MS Excel"));
    aSparaExcel = pmGrid->addAction(QStringLiteral("&Spara som Excel..."));
    aSparaExcel->setToolTip(QStringLiteral("Spara till en Excel fil"));
    pmGrid->addSeparator();
    aAterstall = pmGrid->addAction(QStringLiteral("&Återställ"));
    pmGrid->setToolTipsVisible(true);

    // Grid and tool are looked up when the action fires, so this one connection also serves grids
    // and tools set after construction.
    connect(aExport, &QAction::triggered, this, [this] {
        if (m_popupGrid && GridTools().Export)
            GridTools().Export(m_popupGrid, this);
    });
    connect(aSparaExcel, &QAction::triggered, this, [this] {
        if (m_popupGrid && GridTools().SaveAsExcel)
            GridTools().SaveAsExcel(m_popupGrid, this);
    });
    connect(aAterstall, &QAction::triggered, this, [this] {
        if (m_popupGrid && GridTools().ResetLayout)
            GridTools().ResetLayout(m_popupGrid, objectName());
    });
    connect(pmGrid, &QMenu::aboutToShow, this, &TFramePropGrund::updateGridMenu);
    // No grid is registered yet, so all three actions start disabled.
    updateGridMenu();
}

TFramePropGrund::~TFramePropGrund()
{
    // A grid among the page's own children is destroyed after this part of the page is gone.
    if (m_popupGrid)
        disconnect(m_popupGrid, nullptr, this, nullptr);
}

TPropGridTools& TFramePropGrund::GridTools()
{
    static TPropGridTools tools;
    return tools;
}

void TFramePropGrund::updateGridMenu()
{
    const TPropGridTools& tools = GridTools();
    aExport->setEnabled(m_popupGrid && tools.Export);
    aSparaExcel->setEnabled(m_popupGrid && tools.SaveAsExcel);
    aAterstall->setEnabled(m_popupGrid && tools.ResetLayout);
}

void TFramePropGrund::SetPopupGrid(QAbstractItemView* grid)
{
    if (m_popupGrid == grid)
        return;
    // Only the menu request is disconnected here; the old grid's destroyed handler stays
    // connected.
    if (m_popupGrid) {
        m_popupGrid->setContextMenuPolicy(Qt::DefaultContextMenu);
        disconnect(m_popupGrid, &QWidget::customContextMenuRequested, this, nullptr);
    }
    m_popupGrid = grid;
    if (grid) {
        // The grid's own menus stay off: the page's menu is the one shown.
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(grid, &QWidget::customContextMenuRequested, this, &TFramePropGrund::showGridMenu);
        // The comparison keeps a formerly registered grid, destroyed later, from clearing the
        // current one.
        connect(grid, &QObject::destroyed, this, [this, grid] {
            if (m_popupGrid == grid)
                m_popupGrid = nullptr;
        });
    }
    updateGridMenu();
}

void TFramePropGrund::showGridMenu(const QPoint& position)
{
    if (!m_popupGrid)
        return;
    updateGridMenu();
    // An item view reports the position in viewport coordinates, so mapping from the view itself
    // would misplace the menu by its frame and headers.
    pmGrid->popup(m_popupGrid->viewport()->mapToGlobal(position));
}

void TFramePropGrund::Initiera()
{
    if (Data)
        InitForm(this, &Data->dspcNorvika);
    else
        InitForm(this);
}

void TFramePropGrund::Ladda() {}

void TFramePropGrund::Close() {}

void TFramePropGrund::SetAktivControl(QWidget* AControl)
{
    shared::TryFocus(AControl);
}

bool TFramePropGrund::Spara()
{
    DoEditEvent(false);
    return true;
}

void TFramePropGrund::Avbryt()
{
    DoEditEvent(false);
}

void TFramePropGrund::SetEditMode(bool /*AStatus*/) {}

TvbnData* TFramePropGrund::DataModule() const
{
    // May still be null when neither module exists, so callers must check.
    return Data ? Data : vbnData;
}

// An exception from writes or the commit skips everything after it, so EditEvent never reports the
// edit as ended. If afterCommit throws, the page also stays in edit, but the settings are already
// committed.
void TFramePropGrund::SaveInUnitOfWork(const std::function<void(TvbDefault&)>& writes,
                                       const std::function<void()>& afterCommit)
{
    TvbnData* data = DataModule();
    if (!data)
        throw shared::EmyException(QStringLiteral("Ingen databas är öppen."));
    TvbDefault store;
    store.SetClientDataSet(&data->cdsDefaults);
    store.StartUpdates();
    writes(store);
    store.CommitUpdates();
    if (afterCommit)
        afterCommit();
    // The qualified call bypasses virtual dispatch; an override of Spara that saves through this
    // method would otherwise call itself endlessly.
    TFramePropGrund::Spara();
}

void TFramePropGrund::DoEditEvent(bool InEdit)
{
    if (EditEvent)
        EditEvent(this, InEdit);
}

void TFramePropGrund::StepProgress(QProgressBar* AProgressBar)
{
    if (AProgressBar) {
        // A bar that was never set holds a value below its minimum.
        const int from = qMax(AProgressBar->value(), AProgressBar->minimum());
        // With a range of 0 to 100, an unset bar at -1 goes to 10, and one at 95 stops at 100.
        AProgressBar->setValue(qMin(AProgressBar->maximum(), from + 10));
    }
    // Runs even without a bar. Handlers for user input can run inside this call, so callers must
    // tolerate re-entry.
    QCoreApplication::processEvents();
}

} // namespace norvika::data
