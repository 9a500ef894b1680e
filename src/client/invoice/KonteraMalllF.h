#pragma once

// The coding-template dialog ("Konteringsmall"): the window over a template's calculation
// (data::TKonteraMall) in which the user picks the template, gives the values of its variables,
// calculates and takes the rows. The data module's template run and the invoice card open it.

#include <QDialog>

#include <memory>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace grid {
class DataGrid;
}
namespace norvika::data {
class TKonteraMall;
class TPopupForm;
class TvbnData;
}

namespace norvika::invoice {

class TKonteraMallForm : public QDialog {
    Q_OBJECT
public:
    TKonteraMallForm(data::TvbnData& data, data::TKonteraMall& mall, QWidget* owner = nullptr);
    ~TKonteraMallForm() override;

    data::TKonteraMall& Mall() { return m_mall; }

    QLineEdit* eBelopp = nullptr;
    QLineEdit* eMoms = nullptr;
    QComboBox* cbMall = nullptr;
    QGroupBox* gbBelopp = nullptr;
    QGroupBox* gbKonton = nullptr;
    QGroupBox* gbKontering = nullptr;
    grid::DataGrid* cxgBelopp = nullptr;
    grid::DataGrid* cxgKonton = nullptr;
    grid::DataGrid* cxgKontering = nullptr;
    QPushButton* bRakna = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;

    // "&Räkna" and "&Ok".
    void bRaknaClick();
    void bOkClick();
    // The "Nummer" drop-down of the "Konton" list for its current row; true when a number was taken.
    bool DropDownNummer(QLineEdit& editor);

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showFaktura();
    void amountEdited(QLineEdit* editor, const char* field);
    void stateChanged();
    void focusAfterChange();

    data::TvbnData& m_data;
    data::TKonteraMall& m_mall;
    std::unique_ptr<data::TPopupForm> m_popup;
};

// The dialog shown modally over the main window: true when the user closed it with OK. The main
// program hands this to the data module as its ShowKonteraMall.
bool ShowKonteraMallForm(data::TvbnData& data, data::TKonteraMall& mall);

} // namespace norvika::invoice
