/*
 * Shows a PDF in a maximised window, one page at a time, and prints or exports it. LoadPdf and
 * LoadPdfFile open it through swPdf, keep the bytes as given in Stream and end in opened(), which
 * gives Document the wrapper's re-saved copy and resets page and zoom. After that, paging goes
 * through the spin box eSida: the actions only change its value, and its handler draws the page
 * and updates the buttons. Printing and export read Stream, so a load must have succeeded before
 * they have anything to work on.
 */
#include "PdfDokumentF.h"

#include "Funkp.h"
#include "HourGlass.h"
#include "PageView.h"
#include "PdfPrint.h"
#include "PrintRangeDialog.h"
#include "vbFunc.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrinter>
#include <QSaveFile>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvika::pages {

using shared::EmyException;

namespace {

// The part of the hint after the bar becomes the tip: "Visa|Hela sidan" gives "Hela sidan". A hint
// without a bar, such as "Stäng", has an empty second section and is used whole.
QToolButton* toolButton(QWidget* parent, const char* name, const QString& text, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setAutoRaise(true);
    const QString tip = hint.section(QLatin1Char('|'), 1);
    b->setToolTip(tip.isEmpty() ? hint : tip);
    return b;
}

// An empty result means that the user cancelled, and sbExportClick then does nothing. The default
// suffix turns a typed "kopia" into "kopia.pdf".
QString saveFileName(QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("Spara en kopia..."));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("Adobe PDF-filer (*.pdf)"));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    // The dialog asks before a file is overwritten.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

TPdfDokumentForm::TPdfDokumentForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PdfDokumentForm"));
    setWindowTitle(QStringLiteral("Pdf-Dokument"));
    setWindowState(windowState() | Qt::WindowMaximized);
    setAutoFillBackground(true);
    // The palette is copied here but set only after data::InitForm has run, so that the white
    // window colour is the last one the constructor sets.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    Dialogs.Print = &ChoosePrintRange;
    Dialogs.SaveFileName = &saveFileName;

    swPdf = new shared::TvbPdf(this);
    // Any non-empty company text switches this on, whatever it says; the empty default leaves it
    // off. This and the resolution are set before any load, because opened() passes swPdf->DPI()
    // on to Document.
    swPdf->LoadPDFIum = !data::IsEmptyStr(
        data::SessionAccess().GetCompanyDefaultText(QStringLiteral("config"), QStringLiteral("pdfrender"), {}));
    swPdf->setDPI(data::GetPdfResolution());

    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 2, 4, 2);
    sbFirst = toolButton(bar, "sbFirst", QStringLiteral("|<"), QStringLiteral("Första sidan"));
    sbPrevious = toolButton(bar, "sbPrevious", QStringLiteral("<"), QStringLiteral("Föregående sida"));
    eSida = new QSpinBox(bar);
    eSida->setObjectName(QStringLiteral("eSida"));
    // Until a PDF is open the range is 1 to 1, so no action can move the page number.
    eSida->setRange(1, 1);
    lSidor = new QLabel(bar);
    lSidor->setObjectName(QStringLiteral("lSidor"));
    sbNext = toolButton(bar, "sbNext", QStringLiteral(">"), QStringLiteral("Nästa sida"));
    sbLast = toolButton(bar, "sbLast", QStringLiteral(">|"), QStringLiteral("Sista sidan"));
    spbPreviewWhole = toolButton(bar, "spbPreviewWhole", QStringLiteral("Hela sidan"), QStringLiteral("Visa|Hela sidan"));
    spbPreviewWidth = toolButton(bar, "spbPreviewWidth", QStringLiteral("Sidbredd"), QStringLiteral("Visa|Sidbredd"));
    spbPreview100Percent = toolButton(bar, "spbPreview100Percent", QStringLiteral("100 %"), QStringLiteral("Visa|100 %"));
    sbPrint = toolButton(bar, "sbPrint", QStringLiteral("Skriv ut"), QStringLiteral("Bilden|Skriv ut"));
    sbExport = toolButton(bar, "sbExport", QStringLiteral("Exportera"), QStringLiteral("Bilden|Exportera till en fil"));
    sbClose = toolButton(bar, "sbClose", QStringLiteral("Stäng"), QStringLiteral("Stäng"));

    // A tool button follows its default action, so the texts are set on the actions and
    // updateNavigation enables or disables only the actions.
    aFirst = new QAction(this);
    aPrior = new QAction(this);
    aNext = new QAction(this);
    aLast = new QAction(this);
    sbFirst->setDefaultAction(aFirst);
    sbPrevious->setDefaultAction(aPrior);
    sbNext->setDefaultAction(aNext);
    sbLast->setDefaultAction(aLast);
    aFirst->setText(QStringLiteral("|<"));
    aPrior->setText(QStringLiteral("<"));
    aNext->setText(QStringLiteral(">"));
    aLast->setText(QStringLiteral(">|"));
    connect(aFirst, &QAction::triggered, this, [this] { eSida->setValue(1); });
    // The spin box clamps to its range, so stepping back from page 1 stays at 1 and causes no
    // redraw.
    connect(aPrior, &QAction::triggered, this, [this] { eSida->setValue(eSida->value() - 1); });
    connect(aNext, &QAction::triggered, this, [this] { eSida->setValue(eSida->value() + 1); });
    connect(aLast, &QAction::triggered, this, [this] { eSida->setValue(AntalSidor); });
    // This handler runs only when the number really changes. That is why opened() draws page 1
    // itself instead of relying on setValue(1).
    connect(eSida, &QSpinBox::valueChanged, this, [this](int n) {
        VisaSida(n);
        updateNavigation();
    });

    // A button group is exclusive by default, so checking one zoom button releases the other two.
    auto* zoom = new QButtonGroup(this);
    for (QToolButton* b : {spbPreviewWhole, spbPreviewWidth, spbPreview100Percent}) {
        b->setCheckable(true);
        zoom->addButton(b);
    }
    spbPreviewWhole->setChecked(true);
    connect(spbPreviewWhole, &QToolButton::clicked, this, [this] {
        Document.SetZoomMode(TZoomMode::Whole);
        applyZoom();
    });
    // Unlike the whole page, a page at full width or at 100 % can be larger than the view, so it
    // is shown from its top left corner.
    connect(spbPreviewWidth, &QToolButton::clicked, this, [this] {
        Document.SetZoomMode(TZoomMode::Width);
        applyZoom();
        enSida->ScrollTopLeft();
    });
    connect(spbPreview100Percent, &QToolButton::clicked, this, [this] {
        Document.SetZoomMode(TZoomMode::Percent100);
        applyZoom();
        enSida->ScrollTopLeft();
    });
    connect(sbPrint, &QToolButton::clicked, this, &TPdfDokumentForm::sbPrintClick);
    connect(sbExport, &QToolButton::clicked, this, &TPdfDokumentForm::sbExportClick);
    connect(sbClose, &QToolButton::clicked, this, &QDialog::reject);

    for (QWidget* w : std::initializer_list<QWidget*>{sbFirst, sbPrevious, eSida, lSidor, sbNext, sbLast})
        row->addWidget(w);
    row->addSpacing(16);
    for (QWidget* w : std::initializer_list<QWidget*>{spbPreviewWhole, spbPreviewWidth, spbPreview100Percent})
        row->addWidget(w);
    row->addSpacing(16);
    row->addWidget(sbPrint);
    row->addWidget(sbExport);
    row->addStretch();
    row->addWidget(sbClose);

    enSida = new TPageView(this);
    enSida->setObjectName(QStringLiteral("enSida"));
    enSida->SetDocument(&Document);
    enSida->SetCentred(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(enSida, 1);
    data::InitForm(this);
    setPalette(white);
    // The application's content colour is used only when it is set and valid; otherwise the page
    // view keeps its own background.
    if (const QVariant colour = qApp->property("ContentColor"); colour.isValid() && colour.value<QColor>().isValid())
        enSida->SetBackgroundColour(colour.value<QColor>());
    updateNavigation();
}

TPdfDokumentForm::~TPdfDokumentForm() = default;

// Stream is replaced only after OpenStream has returned. When the wrapper throws, Stream,
// AntalSidor and the pages in Document are still those of the PDF before.
void TPdfDokumentForm::LoadPdf(const QByteArray& PdfStream)
{
    data::HourGlass wait;
    swPdf->OpenStream(PdfStream);
    Stream = PdfStream;
    opened();
}

// The whole file is read into memory before the wrapper opens it, so later printing and export do
// not go back to the file.
void TPdfDokumentForm::LoadPdfFile(const QString& AFileName)
{
    data::HourGlass wait;
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EmyException(QStringLiteral("Filen %1 kunde inte läsas: %2").arg(AFileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    swPdf->OpenFile(AFileName);
    Stream = bytes;
    opened();
}

void TPdfDokumentForm::opened()
{
    // The pages are drawn from the A4 layout the wrapper made; Stream keeps the bytes as given.
    QByteArray a4;
    swPdf->SaveToStream(a4);
    Document.OpenPdf(a4, swPdf->DPI());
    AntalSidor = swPdf->PageCount();
    lSidor->setText(QStringLiteral("av %1").arg(AntalSidor));
    {
        // Signals are blocked because both calls can change the value: going from page 7 to a
        // document of 3 pages would first clamp to 3 and then go to 1, drawing a page each time.
        // The maximum is at least 1 even when the page count is 0.
        const QSignalBlocker block(eSida);
        eSida->setMaximum(qMax(1, AntalSidor));
        eSida->setValue(1);
    }
    VisaSida(1);
    Document.SetZoomMode(TZoomMode::Whole);
    // Checking the button from code does not emit clicked, so the zoom mode is set and applied
    // separately.
    spbPreviewWhole->setChecked(true);
    applyZoom();
    updateNavigation();
}

// Zero and negative numbers show page 1. There is no upper check here; calls from the toolbar are
// kept within the page count by the range of eSida.
void TPdfDokumentForm::VisaSida(int N)
{
    Document.ShowPdfPage(N <= 0 ? 1 : N);
}

// With 3 pages and page 1 shown, only next and last are on; on page 3, only first and previous.
// Before a load AntalSidor is 0 and the value 1, so all four are off.
void TPdfDokumentForm::updateNavigation()
{
    const int value = eSida->value();
    aFirst->setEnabled(value > 1);
    aPrior->setEnabled(value > 1);
    aNext->setEnabled(value < AntalSidor);
    aLast->setEnabled(value < AntalSidor);
}

void TPdfDokumentForm::applyZoom()
{
    enSida->ApplyZoomMode();
}

// The scale of a fitted page depends on the size of the view, so the zoom is applied again after
// the base class has handled the new size.
void TPdfDokumentForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    applyZoom();
}

void TPdfDokumentForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (Document.ZoomMode() == TZoomMode::Whole)
        applyZoom();
}

void TPdfDokumentForm::sbPrintClick()
{
    // The preset is the whole document, and the dialog may narrow it. The wait cursor starts only
    // after the dialog has closed.
    int from = 1;
    int to = AntalSidor;
    QPrinter printer(QPrinter::HighResolution);
    if (!Dialogs.Print(printer, from, to))
        return;
    data::HourGlass wait;
    shared::PrintPdf(Stream, printer, from, to, QStringLiteral("VEBRO Norvika"));
}

void TPdfDokumentForm::sbExportClick()
{
    const QString name = Dialogs.SaveFileName(this);
    if (name.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the chosen one only on commit, so a failed
    // or short write leaves an existing file as it was.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(Stream) != Stream.size() || !file.commit())
        throw EmyException(QStringLiteral("Kunde inte spara pdf-filen \"%1\": %2").arg(name, file.errorString()));
}

} // namespace norvika::pages
