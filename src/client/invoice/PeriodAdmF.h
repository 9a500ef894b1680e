#pragma once

// The accrual dialog ("Periodisering av leverantörsfaktura") of the older kind of accrual: the
// record of one coding row, the monthly postings it will give, and "&Spara". The invoice card
// opens it modally after filling the record; the results are OK (save), Yes (save and book the
// accrual again) and Cancel.

#include "PeriodAdm.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace grid {
class DataGrid;
}
namespace norvika::data {
class TPopupForm;
}

namespace norvika::invoice {

class TPeriodAdmForm : public QDialog, public TPeriodAdm {
    Q_OBJECT
public:
    explicit TPeriodAdmForm(data::TvbnData& data, QWidget* owner = nullptr);
    ~TPeriodAdmForm() override;

    QLabel* lVisaID = nullptr;         // "Periodisering:"
    QLabel* lDate = nullptr;           // "Fakturadatum:"
    QLabel* lKontoCaption = nullptr;
    QLabel* lKonto = nullptr;
    QLabel* lBelopp = nullptr;         // "Belopp att periodisera:"
    QLineEdit* eNamn = nullptr;        // "Namn:"
    QLineEdit* eTxt = nullptr;         // "Verfikationstext:"
    QDateEdit* deStart = nullptr;      // "Första periodiseringsdatum:"
    QSpinBox* seMonths = nullptr;      // "Delas på antal månader:"
    QLabel* lEnd = nullptr;            // "Sista periodiseringsdatum:"
    QComboBox* cbSerie = nullptr;      // "Verifikationsserie:"
    QGroupBox* gbMotkonto = nullptr;
    QLabel* lMotKontoCaption = nullptr;
    QLineEdit* eMotKonto = nullptr;
    QLineEdit* eResEnh = nullptr;      // "Resultatenhet:"
    QLineEdit* eProjekt = nullptr;     // "Projekt:"
    grid::DataGrid* cxgPreview = nullptr;
    QPushButton* bSpara = nullptr;
    QPushButton* bAvbryt = nullptr;

    // Shows the record again (after the opener or a change filled it).
    void Visa();
    void bSparaClick();
    // Puts "{doknr}" or "{löpnr}" at the caret of a text edit, replacing a selection.
    static void InsertToken(QLineEdit& edit, const QString& token);
    // The drop-downs of the other account and the two objects; true when a number was taken.
    bool DropDown(QLineEdit& edit);

    void done(int result) override;

protected:
    // The captions of the new kind of accrual; its preview swaps debit and credit.
    TPeriodAdmForm(data::TvbnData& data, bool swapped, QWidget* owner);
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QWidget* lookupEdit(QLineEdit*& edit, const QString& name, int maxLength);
    void textEdited(QLineEdit* edit, const char* field);
    void afterChange();

    data::TvbnData& m_data;
    std::unique_ptr<data::TPopupForm> m_popup;
    bool m_showing = false;
};

} // namespace norvika::invoice
