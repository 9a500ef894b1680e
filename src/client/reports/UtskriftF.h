#pragma once

// The print dialog "Utskrift": printer, margins and orientation, remembered per template; prints
// the report to the printer or shows it in the preview.

#include "vbReport.h"

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QGroupBox;
class QPrinter;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace norvika::data {
class TvbnData;
}

namespace norvika::reports {

// The printers the dialog offers; the system's by default, replaced by tests.
struct TPrinterSource {
    std::function<QStringList()> Names;
    std::function<QString()> Default;
    std::function<bool(const QString&)> Select;   // false: the printer cannot be used
};
TPrinterSource& Printers();

class TUtskriftForm : public QDialog {
    Q_OBJECT
public:
    explicit TUtskriftForm(QWidget* parent = nullptr, data::TvbnData* data = nullptr);
    ~TUtskriftForm() override;

    // Reads the template's settings and loads it; throws report::TemplateError.
    virtual void LoadReport(const QString& ReportName);

    // Where the report goes after the dialog closed with OK; tests replace the printer output
    // (a PDF-file printer) and the preview.
    static std::function<void(QPrinter&)>& ConfigurePrinter();
    static std::function<void(TvbReport&, QWidget* parent)>& ShowPreview();

    std::unique_ptr<TvbReport> swReport;
    QString PrnNamn;
    QString RapportNamn;

    QComboBox* cbPrinters = nullptr;
    QPushButton* bSpara = nullptr;
    QPushButton* bRedigera = nullptr;
    QRadioButton* rbStaende = nullptr;
    QRadioButton* rbLiggande = nullptr;
    QSpinBox* seLeft = nullptr;
    QSpinBox* seTop = nullptr;
    QPushButton* bForhandsgranska = nullptr;
    QPushButton* bHjalp = nullptr;
    QPushButton* bOK = nullptr;
    QPushButton* bAvbryt = nullptr;

    void bSparaClick();
    // Applies the dialog's choices to the report and sends it to its device.
    void Execute();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    // Runs before the printing when the dialog closes with OK.
    virtual void CloseOk() {}

    data::TvbnData* m_data = nullptr;
    QWidget* m_extra = nullptr;   // where a derived dialog puts its fields

private:
    void fillPrinters();
    bool m_filled = false;
};

// Prints the report on the named printer (blank: the default).
void PrintReport(TvbReport& report, QWidget* parent);

} // namespace norvika::reports
