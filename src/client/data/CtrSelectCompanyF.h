#pragma once

// The company chooser ("Välj företag"): the companies the signed-in user may open, read from the
// system database through the server's provider dspCompanies (every company for SYSDBA). The
// login shows it when the server named no company; the main window's company change shows it too.

#include "db/ClientDataSet.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QTableView;

namespace db {
class DataSetModel;
class Field;
}

namespace norvika::data {

class TvbnData;

class TCtrlSelectCompanyForm : public QDialog {
    Q_OBJECT
public:
    explicit TCtrlSelectCompanyForm(TvbnData& data, QWidget* owner = nullptr);
    ~TCtrlSelectCompanyForm() override;

    // GUID, NAME, DATABAS, EXTRA1, ERPSYSTEM; only NAME is shown.
    db::ClientDataSet cdsCompanies;
    db::Field* cdsCompaniesGUID = nullptr;
    db::Field* cdsCompaniesNAME = nullptr;

    QTableView* cxGrid = nullptr;
    QLineEdit* eSok = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;

    // Reopens the list and places the cursor on the session's company, else on the first row.
    void FormShow();
    // Moves to the first company whose name contains the text (any case); false when none does.
    bool Search(const QString& text);
    // A row is selected: OK may close the dialog.
    bool RowSelected() const;
    // The chosen company's GUID (blank when no row is selected).
    QString ChosenGuid() const;

    // Makes this dialog the data module's company chooser, centred on owner.
    static void Install(TvbnData& data, QWidget* owner);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void beforeOpen(db::ClientDataSet& dataSet);
    void afterOpen(db::ClientDataSet& dataSet);
    void updateOk();

    TvbnData& m_data;
    db::DataSetModel* m_model = nullptr;
};

} // namespace norvika::data
