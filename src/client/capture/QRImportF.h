#pragma once

// "Betalningsuppgifter": the payment data of a QR code, shown when its supplier was not found.
// The user picks the supplier (and for a credit note the credited invoice); closing stores the
// code's search key with a known supplier. The rules are TQRImport's.

#include "QRImport.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace norvika::capture {

class TQRImportForm : public QDialog {
    Q_OBJECT
public:
    TQRImportForm(data::TvbnData& data, QWidget* parent = nullptr);

    TQRImport QR;
    int GetQRCode(const QString& JSONString) { return QR.GetQRCode(JSONString); }
    // The record's values into the controls (after GetQRCode).
    void Visa();

    QComboBox* cbLevNr = nullptr;
    QLabel* lNamn = nullptr;
    QLineEdit* eFakturaNr = nullptr;
    QLineEdit* eBelopp = nullptr;
    QLineEdit* eMoms = nullptr;
    QDateEdit* deDatum = nullptr;
    QDateEdit* deDueDatum = nullptr;
    QComboBox* cbValuta = nullptr;
    QCheckBox* cbKredit = nullptr;
    QComboBox* cbKreditNummer = nullptr;
    QLabel* lKreditDokNr = nullptr;
    QPushButton* bOK = nullptr;
    QPushButton* bAvbryt = nullptr;

    void done(int r) override;

private:
    void levNrChanged();
    void fillKreditNummer();
    void store();

    data::TvbnData& m_data;
    bool m_filling = false;
};

} // namespace norvika::capture
