#pragma once

// "Inkommande följesedlar": the supplier's delivery notes beside their rows, checked notes taken
// over as coding rows of the invoice.

#include "WaybillLogic.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

namespace norvika::reports {

class TWaybillForm : public QDialog {
    Q_OBJECT
public:
    TWaybillForm(data::TvbnData& data, TWaybillSource& source, QWidget* parent = nullptr);

    TWaybillLogic Logic;
    QLabel* lHeading = nullptr;
    QLabel* lLoepNr = nullptr;
    QTableWidget* cxgWaybill = nullptr;
    QTableWidget* cxgRows = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;

    void OpenWaybill(db::ClientDataSet& cdsHuvud, db::ClientDataSet& cdsRader) { Logic.OpenWaybill(cdsHuvud, cdsRader); }
    // View mode: "&Ok" hidden, rows read only.
    void SetViewMode(bool view);
    // The loading the window's timer starts; closes the window with Abort when the connector refused.
    void LoadWaybills();
    QList<QVariant> Checked() const;
    void SetChecked(int row, bool checked);
    // The rows grid of the current note; column of "Belopp" is editable.
    void ShowRows();
    void SetBelopp(int row, double value);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateButtons();
    bool m_started = false;
    bool m_filling = false;
};

} // namespace norvika::reports
