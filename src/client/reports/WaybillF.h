#pragma once

// "Inkommande följesedlar": the supplier's delivery notes beside their rows, checked notes taken
// over as coding rows of the invoice. Both grids keep their layouts under the form's name and
// offer the export menu.

#include "WaybillLogic.h"

#include <QDialog>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPushButton;

namespace grid {
class DataGrid;
}
namespace shared {
class TvbDevExpress;
}

namespace norvika::reports {

class TWaybillForm : public QDialog {
    Q_OBJECT
public:
    TWaybillForm(data::TvbnData& data, TWaybillSource& source, QWidget* parent = nullptr);
    ~TWaybillForm() override;

    TWaybillLogic Logic;
    QLabel* lHeading = nullptr;
    QLabel* lLoepNr = nullptr;
    grid::DataGrid* cxgWaybill = nullptr;
    grid::DataGrid* cxgRows = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;
    QMenu* pmGrid = nullptr;
    QAction* aExport = nullptr;
    QAction* aSparaExcel = nullptr;
    QAction* aAterstall = nullptr;

    // "&Export...": the program's grid export; tests replace it.
    std::function<void(grid::DataGrid& grid)> ExportGrid;

    void OpenWaybill(db::ClientDataSet& cdsHuvud, db::ClientDataSet& cdsRader) { Logic.OpenWaybill(cdsHuvud, cdsRader); }
    // View mode: "&Ok" hidden, rows read only.
    void SetViewMode(bool view);
    // The loading the window's timer starts; closes the window with Abort when the connector refused.
    void LoadWaybills();
    // The LOEPNR of the checked notes.
    QList<QVariant> Checked() const;
    // Checks the note shown at that place.
    void SetChecked(int row, bool checked);
    // "Belopp" of the row shown at that place of the current note, as typed in the grid.
    void SetBelopp(int row, double value);
    // The grid menu for that grid, as its right click opens it (not shown).
    void PreparePopup(grid::DataGrid& grid);
    grid::DataGrid* PopupGrid() const { return m_popupGrid; }
    // The grids' layout and Excel helper of this window (its file question can be replaced).
    shared::TvbDevExpress& DevExpress() { return *m_devExpress; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Freeze;
    void updateButtons();
    void showCurrentNote();
    bool m_started = false;
    grid::DataGrid* m_popupGrid = nullptr;
    // Keeps the grids' first layouts for "&Återställ".
    std::unique_ptr<shared::TvbDevExpress> m_devExpress;
};

} // namespace norvika::reports
