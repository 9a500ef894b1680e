#pragma once

// The company dialog "Ändra företag" of the companies page: the name and the accounting system of
// one registered company.
//
// Use: construct it over the registry's company list positioned on the company, call exec().
// On QDialog::Accepted the dialog has put the row into edit (when it was browsing) and written
// NAME and ERPSYSTEM into it; the caller posts the edit (or cancels it). On QDialog::Rejected the
// row is untouched.

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace db {
class ClientDataSet;
}

namespace norvika::admin {

class TSkapaForetagForm : public QDialog {
    Q_OBJECT
public:
    // companies: the registry's company list (cdsAllCompanies), on the company to change.
    explicit TSkapaForetagForm(db::ClientDataSet& companies, QWidget* owner = nullptr);

    // Whether the accounting-system choice is shown: norvika.ini, section system, key erpval.
    static bool ErpValVisible();
    // Fills an accounting-system choice: "Inget affärssystem" (0), then each system by number.
    static void FillErpSystems(QComboBox& box);

    QLineEdit* eNamn = nullptr;
    QLabel* lDatabas = nullptr;
    QLabel* lGuid = nullptr;
    QLabel* lErpSystem = nullptr;
    QComboBox* cbErpSystem = nullptr;
    QPushButton* bOK = nullptr;
    QPushButton* bAvbryt = nullptr;

    // The OK path: a blank name is refused (shared::EmyException); otherwise NAME and ERPSYSTEM
    // go into the row, which is left in edit.
    void Save();
    void done(int result) override;

private:
    db::ClientDataSet& m_companies;
};

} // namespace norvika::admin
