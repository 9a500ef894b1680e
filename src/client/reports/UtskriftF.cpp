/*
 * Runs the print dialog from loading a template to sending the report to the printer or the
 * preview. LoadReport must come before the dialog is shown: it fills margins and orientation and
 * stores the remembered printer name, which the first showEvent uses to choose in the printer
 * list. OK and preview differ in the DeviceType they set before accepting; done then closes the
 * dialog and calls Execute, which copies the fields to swReport and starts the output. The printer
 * source and the two output hooks are shared by all dialogs and can be replaced.
 */
#include "UtskriftF.h"

#include "UtskriftLogic.h"
#include "rbPrvDlg.h"

#include "Funkp.h"
#include "HourGlass.h"
#include "MainF.h"
#include "Msgdlg.h"
#include "vbnDataM.h"

#include "report/ReportError.h"
#include "report/ReportOutput.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace norvika::reports {

TPrinterSource& Printers()
{
    // Returned by reference, so a function assigned here applies to every dialog from then on.
    // Select changes no printer; it just tells whether the system knows the name.
    static TPrinterSource source{
        [] { return QPrinterInfo::availablePrinterNames(); },
        [] { return QPrinterInfo::defaultPrinterName(); },
        [](const QString& name) { return !QPrinterInfo::printerInfo(name).isNull(); },
    };
    return source;
}

std::function<void(QPrinter&)>& TUtskriftForm::ConfigurePrinter()
{
    // Empty unless someone sets it, which is why PrintReport tests it before calling.
    static std::function<void(QPrinter&)> hook;
    return hook;
}

std::function<void(TvbReport&, QWidget*)>& TUtskriftForm::ShowPreview()
{
    static std::function<void(TvbReport&, QWidget*)> hook = [](TvbReport& report, QWidget* parent) {
        TrbPrintPreview preview(report, parent);
        preview.exec();
    };
    return hook;
}

namespace {

// The template as text, for a developer: saved only when it still reads as a template.
void EditTemplate(const QString& fileName, QWidget* parent)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        data::ShowErrorMsg(QStringLiteral("Rapportmallen %1 kan inte läsas: %2").arg(fileName, file.errorString()));
        return;
    }
    QDialog dialog(parent);
    dialog.setWindowTitle(fileName);
    auto* layout = new QVBoxLayout(&dialog);
    auto* edit = new QPlainTextEdit(&dialog);
    edit->setObjectName(QStringLiteral("mText"));
    edit->setPlainText(QString::fromUtf8(file.readAll()));
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("&Spara"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Avbryt"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // The lambda captures the local variables by reference; that works because exec below returns
    // before they go out of scope.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        const QByteArray bytes = edit->toPlainText().toUtf8();
        try {
            // The parsed template is thrown away: parsing is the check. If it or the writing
            // throws, accept is not reached and the dialog stays open with the typed text intact.
            report::ReportTemplate::fromXml(bytes, fileName);
            report::writeFile(fileName, bytes);
            dialog.accept();
        } catch (const report::TemplateError& e) {
            data::ShowErrorMsg(e.message());
        } catch (const report::RunError& e) {
            data::ShowErrorMsg(e.message());
        }
    });
    dialog.resize(900, 700);
    dialog.exec();
}

} // namespace

// Without a data module of its own the dialog takes the global one, which may also be null; the
// report then gets an empty environment.
TUtskriftForm::TUtskriftForm(QWidget* parent, data::TvbnData* data)
    : QDialog(parent), m_data(data ? data : data::vbnData)
{
    setObjectName(QStringLiteral("UtskriftForm"));
    setWindowTitle(QStringLiteral("Utskrift"));
    auto* layout = new QVBoxLayout(this);

    auto* gbSkrivare = new QGroupBox(QStringLiteral("Skrivare"), this);
    auto* skrivare = new QVBoxLayout(gbSkrivare);
    cbPrinters = new QComboBox(gbSkrivare);
    cbPrinters->setObjectName(QStringLiteral("cbPrinters"));
    cbPrinters->setMinimumWidth(300);
    skrivare->addWidget(cbPrinters);
    auto* row = new QHBoxLayout;
    bSpara = new QPushButton(QStringLiteral("&Spara"), gbSkrivare);
    bSpara->setObjectName(QStringLiteral("bSpara"));
    bRedigera = new QPushButton(QStringLiteral("&Redigera"), gbSkrivare);
    bRedigera->setObjectName(QStringLiteral("bRedigera"));
    auto* gbOrientering = new QGroupBox(QStringLiteral("Orientering"), gbSkrivare);
    auto* orient = new QHBoxLayout(gbOrientering);
    rbStaende = new QRadioButton(QStringLiteral("Stående"), gbOrientering);
    rbStaende->setObjectName(QStringLiteral("rbStaende"));
    rbLiggande = new QRadioButton(QStringLiteral("Liggande"), gbOrientering);
    rbLiggande->setObjectName(QStringLiteral("rbLiggande"));
    rbStaende->setChecked(true);
    orient->addWidget(rbStaende);
    orient->addWidget(rbLiggande);
    row->addWidget(bSpara);
    row->addWidget(bRedigera);
    row->addWidget(gbOrientering, 1);
    skrivare->addLayout(row);
    layout->addWidget(gbSkrivare);

    auto* gbMarginal = new QGroupBox(QStringLiteral("Marginal (mm)"), this);
    auto* marg = new QHBoxLayout(gbMarginal);
    seLeft = new QSpinBox(gbMarginal);
    seLeft->setObjectName(QStringLiteral("seLeft"));
    seTop = new QSpinBox(gbMarginal);
    seTop->setObjectName(QStringLiteral("seTop"));
    for (QSpinBox* s : {seLeft, seTop}) {
        // -1 stands for no margin set here, so the range has to include it, or LoadReport could
        // not show a template without stored margins.
        s->setRange(-1, 100);
        s->setValue(-1);
    }
    auto* lLeft = new QLabel(QStringLiteral("&Vänster:"), gbMarginal);
    lLeft->setBuddy(seLeft);
    auto* lTop = new QLabel(QStringLiteral("&Topp:"), gbMarginal);
    lTop->setBuddy(seTop);
    marg->addWidget(lLeft);
    marg->addWidget(seLeft);
    marg->addWidget(lTop);
    marg->addWidget(seTop);
    marg->addWidget(new QLabel(QStringLiteral("(mm)"), gbMarginal));
    marg->addStretch(1);
    layout->addWidget(gbMarginal);

    m_extra = new QWidget(this);
    m_extra->setObjectName(QStringLiteral("pUrval"));
    auto* extraLayout = new QVBoxLayout(m_extra);
    extraLayout->setContentsMargins(0, 0, 0, 0);
    m_extra->hide();
    layout->addWidget(m_extra);

    auto* buttons = new QHBoxLayout;
    bForhandsgranska = new QPushButton(QStringLiteral("&Förhandsgranska"), this);
    bForhandsgranska->setObjectName(QStringLiteral("bForhandsgranska"));
    bHjalp = new QPushButton(QStringLiteral("&Hjälp"), this);
    bHjalp->setObjectName(QStringLiteral("bHjalp"));
    bHjalp->hide();
    bOK = new QPushButton(QStringLiteral("&OK"), this);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setDefault(true);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    bAvbryt->setObjectName(QStringLiteral("bAvbryt"));
    buttons->addWidget(bForhandsgranska);
    buttons->addStretch(1);
    buttons->addWidget(bHjalp);
    buttons->addWidget(bOK);
    buttons->addWidget(bAvbryt);
    layout->addLayout(buttons);

    const bool developer = main::MainForm() && main::MainForm()->DebugVersion;
    bRedigera->setVisible(developer);

    connect(cbPrinters, &QComboBox::currentIndexChanged, this, [this] { bSpara->setEnabled(true); });
    connect(bSpara, &QPushButton::clicked, this, [this] { bSparaClick(); });
    // The dialog closes after the editor, whether the text was saved or not, because swReport
    // still holds the template as it was read before the edit.
    connect(bRedigera, &QPushButton::clicked, this, [this] {
        EditTemplate(RapportNamn, this);
        reject();
    });
    connect(bOK, &QPushButton::clicked, this, [this] {
        // The device must be set before accept, since accept leads through done to Execute, which
        // reads it.
        swReport->DeviceType = TDeviceType::Printer;
        accept();
    });
    connect(bForhandsgranska, &QPushButton::clicked, this, [this] {
        swReport->DeviceType = TDeviceType::Screen;
        accept();
    });
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);

    swReport = std::make_unique<TvbReport>(m_data ? TReportEnvironment::FromDataModule(*m_data) : TReportEnvironment());
    data::InitForm(this);
    // The size is computed while m_extra is hidden, and a layout leaves hidden widgets out. Fields
    // that a derived dialog places there are therefore not counted in this fixed size.
    setFixedSize(sizeHint());
}

TUtskriftForm::~TUtskriftForm() = default;

void TUtskriftForm::LoadReport(const QString& ReportName)
{
    const TReportSettings s = ReadReportSettings(ReportName);
    seLeft->setValue(s.vanster);
    seTop->setValue(s.topp);
    PrnNamn = s.skrivare;
    swReport->LoadReport(ReportName);
    // Set after the load, so a template that fails to load with an exception does not become the
    // name that saving and editing work on.
    RapportNamn = ReportName;
    rbLiggande->setChecked(swReport->Landscape);
    rbStaende->setChecked(!swReport->Landscape);
}

void TUtskriftForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can receive more than one show event. The list is filled at the first one, so a
    // later one does not discard the user's choice of printer.
    if (!m_filled) {
        m_filled = true;
        fillPrinters();
    }
}

void TUtskriftForm::fillPrinters()
{
    data::HourGlass hourGlass;
    const QStringList printers = Printers().Names ? Printers().Names() : QStringList();
    const QString standard = Printers().Default ? Printers().Default() : QString();
    {
        // Filling the box would otherwise emit currentIndexChanged, which is taken as a change by
        // the user and enables bSpara.
        const QSignalBlocker block(cbPrinters);
        cbPrinters->clear();
        cbPrinters->addItems(printers);
        const int index = ChoosePrinterIndex(printers, PrnNamn, standard);
        cbPrinters->setCurrentIndex(index);
        // With no printers the index is -1, and the report keeps the printer name it had.
        if (index >= 0) {
            swReport->PrinterName = printers[index];
            if (Printers().Select && !Printers().Select(printers[index]))
                data::ShowErrorMsg(QStringLiteral("Fel vid inställning av vald skrivare!"));
        }
    }
    if (printers.isEmpty())
        shared::MessageDlg(QStringLiteral("Inga skrivare installerade"), shared::mtError, {shared::mbOK}, 0);
    if (cbPrinters->isEnabled() && cbPrinters->isVisible())
        cbPrinters->setFocus();
    // What is shown now counts as the starting point, so saving is offered again once another
    // printer is chosen.
    bSpara->setEnabled(false);
}

void TUtskriftForm::bSparaClick()
{
    TReportSettings s;
    // Orientation is not among the stored settings; at the next load it comes from the template
    // again.
    s.skrivare = cbPrinters->currentText();
    s.vanster = seLeft->value();
    s.topp = seTop->value();
    SaveReportSettings(RapportNamn, s);
    bSpara->setEnabled(false);
}

void TUtskriftForm::done(int result)
{
    // CloseOk runs while the dialog is still open, so a derived dialog can pass its criteria to
    // the report first. QDialog::done then hides the window, and the output starts last so that it
    // does not run behind an open dialog. Execute still uses the fields, so the dialog object must
    // live until done returns.
    if (result == QDialog::Accepted)
        CloseOk();
    QDialog::done(result);
    if (result == QDialog::Accepted)
        Execute();
}

void TUtskriftForm::Execute()
{
    TvbReport& r = *swReport;
    r.PrinterName = cbPrinters->currentText();
    // The value -1 is passed on unchanged as the mark for no margin chosen here; 0 is a real
    // margin of 0 mm.
    r.LeftMargin = seLeft->value() != -1 ? seLeft->value() : -1;
    r.TopMargin = seTop->value() != -1 ? seTop->value() : -1;
    r.Landscape = rbLiggande->isChecked();
    // The parent is handed on because this dialog is already hidden at this point.
    if (r.DeviceType == TDeviceType::Screen)
        ShowPreview()(r, parentWidget());
    else
        PrintReport(r, parentWidget());
}

void PrintReport(TvbReport& report, QWidget* parent)
{
    (void)parent;
    report::ReportDocument doc;
    {
        data::HourGlass hourGlass;
        doc = report.Generate();
    }
    QPrinter printer(QPrinter::HighResolution);
    // Without a name QPrinter stays on the system's default printer.
    if (!report.PrinterName.isEmpty())
        printer.setPrinterName(report.PrinterName);
    printer.setDocName(doc.name);
    // Full page puts the origin at the corner of the paper and not at the edge of the printable
    // area, so positions do not shift with the printer's unprintable border.
    printer.setFullPage(true);
    // Called after the settings above, so the hook can override them, for example to print to a
    // PDF file.
    if (TUtskriftForm::ConfigurePrinter())
        TUtskriftForm::ConfigurePrinter()(printer);
    data::HourGlass hourGlass;
    report::printDocument(doc, printer);
}

} // namespace norvika::reports
