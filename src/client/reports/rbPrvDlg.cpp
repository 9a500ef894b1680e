/*
 * Runs a report and shows its pages as images, with paging, zoom, printing, export and a dialog
 * for the search conditions. The first show queues Generate(), which fills m_doc; a new run from
 * autoSearch() replaces it. Page and zoom changes store their state in m_page, m_setting or m_zoom
 * and then call render(), which draws the one current page and ends in updateFields(). During a
 * run m_busy is set and closing means cancelling; the run learns of it from its progress callback,
 * which returns false once m_cancel is set.
 */
#include "rbPrvDlg.h"

#include "UtskriftF.h"
#include "rbPreviewExportF.h"

#include "Funkp.h"

#include "report/ReportError.h"
#include "report/ReportOutput.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace norvika::reports {

// Builds the bar, the page area and the status line, but does not run the report; showEvent starts
// that. The report is held by reference and must outlive the window.
TrbPrintPreview::TrbPrintPreview(TvbReport& report, QWidget* parent) : QDialog(parent), m_report(report)
{
    setObjectName(QStringLiteral("rbPrintPreview"));
    setWindowTitle(QStringLiteral("Förhandsgranska"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    pnlPreviewBar = new QWidget(this);
    pnlPreviewBar->setObjectName(QStringLiteral("pnlPreviewBar"));
    auto* bar = new QHBoxLayout(pnlPreviewBar);
    bar->setContentsMargins(4, 4, 4, 4);
    auto button = [this](QWidget* parent, const QString& name, const QString& hint, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(parent);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(icon));
        b->setAutoRaise(true);
        return b;
    };
    spbPreviewPrint = button(pnlPreviewBar, QStringLiteral("spbPreviewPrint"), QStringLiteral("Skriv ut"), QStyle::SP_DialogSaveButton);
    spbAutoSearch = button(pnlPreviewBar, QStringLiteral("spbAutoSearch"), QStringLiteral("Sökvillkor"), QStyle::SP_FileDialogContentsView);
    sbExport = button(pnlPreviewBar, QStringLiteral("sbExport"), QStringLiteral("Exportera till fil"), QStyle::SP_DriveFDIcon);
    bar->addWidget(spbPreviewPrint);
    bar->addWidget(spbAutoSearch);
    bar->addWidget(sbExport);

    pnlStandardButtons = new QWidget(pnlPreviewBar);
    pnlStandardButtons->setObjectName(QStringLiteral("pnlStandardButtons"));
    auto* std = new QHBoxLayout(pnlStandardButtons);
    std->setContentsMargins(0, 0, 0, 0);
    spbPreviewWhole = button(pnlStandardButtons, QStringLiteral("spbPreviewWhole"), QStringLiteral("Hela sidan"), QStyle::SP_TitleBarNormalButton);
    spbPreviewWidth = button(pnlStandardButtons, QStringLiteral("spbPreviewWidth"), QStringLiteral("Sidbredd"), QStyle::SP_ToolBarHorizontalExtensionButton);
    spbPreview100Percent = button(pnlStandardButtons, QStringLiteral("spbPreview100Percent"), QStringLiteral("100 %"), QStyle::SP_TitleBarMaxButton);
    // The three buttons are checkable but not exclusive among themselves; SetZoomSetting sets all
    // three states on every change, which also checks a button again when a click has just
    // unchecked it.
    for (QToolButton* b : {spbPreviewWhole, spbPreviewWidth, spbPreview100Percent})
        b->setCheckable(true);
    spbPreviewWhole->setChecked(true);
    spbPreviewFirst = button(pnlStandardButtons, QStringLiteral("spbPreviewFirst"), QStringLiteral("Första sidan"), QStyle::SP_MediaSkipBackward);
    spbPreviewPrior = button(pnlStandardButtons, QStringLiteral("spbPreviewPrior"), QStringLiteral("Förra sidan"), QStyle::SP_MediaSeekBackward);
    mskPreviewPage = new QLineEdit(pnlStandardButtons);
    mskPreviewPage->setObjectName(QStringLiteral("mskPreviewPage"));
    mskPreviewPage->setMaxLength(5);
    // With a validator, Enter is reported only for acceptable text. The pattern also accepts an
    // empty field, so PageFieldEnter still has to deal with that.
    mskPreviewPage->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), mskPreviewPage));
    mskPreviewPage->setFixedWidth(60);
    spbPreviewNext = button(pnlStandardButtons, QStringLiteral("spbPreviewNext"), QStringLiteral("Nästa sida"), QStyle::SP_MediaSeekForward);
    spbPreviewLast = button(pnlStandardButtons, QStringLiteral("spbPreviewLast"), QStringLiteral("Sista sidan"), QStyle::SP_MediaSkipForward);
    mskPreviewPercentage = new QLineEdit(pnlStandardButtons);
    mskPreviewPercentage->setObjectName(QStringLiteral("mskPreviewPercentage"));
    // Five characters just hold "100 %". A longer text is cut, so "1000 %" shows as "1000 ", which
    // ZoomFieldEnter still reads as 1000.
    mskPreviewPercentage->setMaxLength(5);
    mskPreviewPercentage->setFixedWidth(70);
    spbPreviewClose = button(pnlStandardButtons, QStringLiteral("spbPreviewClose"), QStringLiteral("Stäng"), QStyle::SP_DialogCloseButton);
    spbPreviewClose->setCursor(Qt::PointingHandCursor);
    // The layout variable named std does not get in the way of std:: here, because the lookup of a
    // name before :: ignores variables.
    for (QWidget* w : std::initializer_list<QWidget*>{spbPreviewWhole, spbPreviewWidth, spbPreview100Percent, mskPreviewPercentage,
                                                      spbPreviewFirst, spbPreviewPrior, mskPreviewPage, spbPreviewNext,
                                                      spbPreviewLast, spbPreviewClose})
        std->addWidget(w);
    bar->addWidget(pnlStandardButtons);
    bar->addStretch(1);
    layout->addWidget(pnlPreviewBar);

    ppViewer1 = new QScrollArea(this);
    ppViewer1->setObjectName(QStringLiteral("ppViewer1"));
    ppViewer1->setAlignment(Qt::AlignCenter);
    ppViewer1->setBackgroundRole(QPalette::Window);
    m_pageImage = new QLabel(ppViewer1);
    m_pageImage->setObjectName(QStringLiteral("ppPage"));
    ppViewer1->setWidget(m_pageImage);
    // The scroll area must not stretch the label; render() gives it the size of the page image,
    // and scroll bars appear when that is larger than the viewport.
    ppViewer1->setWidgetResizable(false);
    layout->addWidget(ppViewer1, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    layout->addWidget(StatusBar);

    connect(spbPreviewPrint, &QToolButton::clicked, this, [this] { print(); });
    connect(spbAutoSearch, &QToolButton::clicked, this, [this] { autoSearch(); });
    connect(sbExport, &QToolButton::clicked, this, [this] { exportReport(); });
    connect(spbPreviewFirst, &QToolButton::clicked, this, [this] { FirstPage(); });
    connect(spbPreviewPrior, &QToolButton::clicked, this, [this] { PriorPage(); });
    connect(spbPreviewNext, &QToolButton::clicked, this, [this] { NextPage(); });
    connect(spbPreviewLast, &QToolButton::clicked, this, [this] { LastPage(); });
    connect(spbPreviewWhole, &QToolButton::clicked, this, [this] { SetZoomSetting(TZoomSetting::WholePage); });
    connect(spbPreviewWidth, &QToolButton::clicked, this, [this] { SetZoomSetting(TZoomSetting::PageWidth); });
    connect(spbPreview100Percent, &QToolButton::clicked, this, [this] { SetZoomSetting(TZoomSetting::Percent100); });
    connect(spbPreviewClose, &QToolButton::clicked, this, [this] {
        if (m_busy)
            Cancel();
        else
            reject();
    });
    // PageFieldEnter throws on bad input, and the exception must be caught here because Qt does
    // not support exceptions leaving a slot.
    connect(mskPreviewPage, &QLineEdit::returnPressed, this, [this] {
        try {
            PageFieldEnter();
        } catch (const report::RunError& e) {
            data::ShowErrorMsg(e.message());
        }
    });
    connect(mskPreviewPercentage, &QLineEdit::returnPressed, this, [this] { ZoomFieldEnter(); });
    for (QWidget* w : {static_cast<QWidget*>(mskPreviewPage), static_cast<QWidget*>(mskPreviewPercentage)})
        w->installEventFilter(this);

    spbAutoSearch->setVisible(m_report.ShowAutoSearchDialog);
    data::InitForm(this);
}

TrbPrintPreview::~TrbPrintPreview() = default;

// The search button's visibility is set again here, since the report's flag may have changed after
// construction. m_generated is set before the run is queued, so hiding and showing the window does
// not start a second one.
void TrbPrintPreview::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Without the auto-search dialog its button goes and the paging buttons take its place.
    spbAutoSearch->setVisible(m_report.ShowAutoSearchDialog);
    if (!m_generated) {
        m_generated = true;
        // Queued so that showEvent returns first and the window can appear before the long run
        // begins. If this first run fails or is cancelled there is nothing to show, and the window
        // closes.
        QMetaObject::invokeMethod(this, [this] {
            if (!Generate())
                reject();
        }, Qt::QueuedConnection);
    }
}

// Switches the controls between running and idle. spbPreviewClose is missing from the disabled
// widgets because it serves as the cancel button during a run, with its icon and hint changed to
// match.
void TrbPrintPreview::setBusy(bool busy)
{
    m_busy = busy;
    spbPreviewClose->setIcon(style()->standardIcon(busy ? QStyle::SP_DialogCancelButton : QStyle::SP_DialogCloseButton));
    spbPreviewClose->setToolTip(busy ? QStringLiteral("Avbryt") : QStringLiteral("Stäng"));
    mskPreviewPage->setEnabled(!busy);
    mskPreviewPercentage->setEnabled(!busy);
    for (QWidget* w : {pnlPreviewBar, ppViewer1->viewport(), static_cast<QWidget*>(StatusBar)}) {
        if (busy)
            w->setCursor(Qt::WaitCursor);
        else
            w->unsetCursor();
    }
    spbPreviewClose->setCursor(Qt::PointingHandCursor);
    for (QWidget* w : {spbPreviewPrint, sbExport, spbAutoSearch, spbPreviewFirst, spbPreviewPrior, spbPreviewNext, spbPreviewLast})
        w->setEnabled(!busy);
}

// Runs the report and shows its first page. m_doc is assigned only when the run returns normally,
// so after a failed or cancelled rerun the previous pages are still there. False covers both
// cases; a cancel shows no message, other errors do.
bool TrbPrintPreview::Generate()
{
    m_cancel = false;
    setBusy(true);
    StatusBar->showMessage(QStringLiteral("Rapporten skapas..."));
    bool ok = false;
    try {
        m_doc = m_report.Generate([this](int done, int total) {
            StatusBar->showMessage(QStringLiteral("Rapporten skapas: rad %1 av %2").arg(done).arg(total));
            // The run blocks this thread, so events are handled here to repaint the progress text
            // and let a click on cancel through. Socket events are held back until the run is
            // over.
            QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
            return !m_cancel;
        });
        ok = true;
    } catch (const report::RunError& e) {
        if (!e.cancelled())
            data::ShowErrorMsg(e.message());
    } catch (const report::TemplateError& e) {
        data::ShowErrorMsg(e.message());
    }
    // Has to come before the return, because reject() only cancels while m_busy is set and the
    // first run's failure is followed by reject().
    setBusy(false);
    if (!ok) {
        StatusBar->showMessage(QStringLiteral("Avbruten"));
        return false;
    }
    setWindowTitle(QStringLiteral("Förhandsgranska - %1").arg(m_doc.name));
    // The new document may have fewer pages than the old one, so the old index cannot be kept. The
    // zoom setting stays as it was.
    m_page = 0;
    render();
    return true;
}

// Takes a page number from 1 and stores an index from 0. Numbers outside the report go to the
// nearest end: in a report of 3 pages, 7 gives index 2 and 0 gives index 0.
void TrbPrintPreview::GotoPage(int pageNo)
{
    if (m_doc.pages.empty())
        return;
    m_page = std::clamp(pageNo, 1, PageCount()) - 1;
    render();
}

// With Custom none of the three buttons is checked, and render() uses m_zoom as it stands; the
// other settings make render() compute it.
void TrbPrintPreview::SetZoomSetting(TZoomSetting setting)
{
    m_setting = setting;
    spbPreviewWhole->setChecked(setting == TZoomSetting::WholePage);
    spbPreviewWidth->setChecked(setting == TZoomSetting::PageWidth);
    spbPreview100Percent->setChecked(setting == TZoomSetting::Percent100);
    render();
}

// m_zoom must be set before the switch to Custom, since that call renders at once.
void TrbPrintPreview::SetZoomPercentage(int percent)
{
    m_zoom = std::clamp(percent, 10, 1000);
    SetZoomSetting(TZoomSetting::Custom);
}

void TrbPrintPreview::PageFieldEnter()
{
    bool ok = false;
    const int page = mskPreviewPage->text().trimmed().toInt(&ok);
    if (!ok)
        throw report::RunError(QStringLiteral("\"%1\" är inget giltigt sidnummer; skriv sidans nummer med siffror.")
                                   .arg(mskPreviewPage->text().trimmed()));
    GotoPage(page);
}

// Accepts the number with or without the percent sign: "150 %" gives 150. Text that is no whole
// number, zero and negative values give 100, and SetZoomPercentage then limits the result to 10 to
// 1000.
void TrbPrintPreview::ZoomFieldEnter()
{
    QString text = mskPreviewPercentage->text();
    text.remove(u'%');
    bool ok = false;
    const int percent = text.trimmed().toInt(&ok);
    SetZoomPercentage(ok && percent > 0 ? percent : 100);
}

// Works out m_zoom from the setting, draws the current page at that zoom and refreshes the fields.
// Called after every change of page, zoom or document, and on resizing when the zoom depends on
// the window.
void TrbPrintPreview::render()
{
    if (m_doc.pages.empty()) {
        m_pageImage->clear();
        updateFields();
        return;
    }
    const QSize area = ppViewer1->viewport()->size() - QSize(60, 60);   // the dead space around the page
    // Millimetres to pixels at 96 per inch: an A4 page of 210 x 297 mm becomes about 794 x 1123.
    const double pageW = m_doc.paperSize.width() / 25.4 * 96, pageH = m_doc.paperSize.height() / 25.4 * 96;
    switch (m_setting) {
    case TZoomSetting::WholePage:
        // The tighter direction decides. With A4 and an area of 800 x 600 the ratios are about
        // 1.01 and 0.53, so the zoom is about 53. A viewport smaller than the 60 pixel margin
        // gives a negative ratio, which the floor of 10 catches.
        m_zoom = std::max(10.0, std::min(area.width() / pageW, area.height() / pageH) * 100);
        break;
    case TZoomSetting::PageWidth:
        m_zoom = std::max(10.0, area.width() / pageW * 100);
        break;
    case TZoomSetting::Percent100:
        m_zoom = 100;
        break;
    case TZoomSetting::Custom:
        break;
    }
    const QImage image = report::renderPage(m_doc, m_page, m_zoom);
    m_pageImage->setPixmap(QPixmap::fromImage(image));
    m_pageImage->resize(image.size());
    updateFields();
}

void TrbPrintPreview::updateFields()
{
    mskPreviewPage->setText(m_doc.pages.empty() ? QString() : QString::number(AbsolutePageNo()));
    // Only the display is rounded; m_zoom keeps its fraction. Pressing Enter in the field then
    // sets the rounded number as a custom zoom.
    mskPreviewPercentage->setText(QStringLiteral("%1 %").arg(static_cast<int>(std::lround(m_zoom))));
    StatusBar->showMessage(m_doc.pages.empty() ? QStringLiteral("Rapporten har inga sidor")
                                               : QStringLiteral("Sida %1 av %2").arg(AbsolutePageNo()).arg(PageCount()));
}

void TrbPrintPreview::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Only the whole page and page width settings depend on the window's size; the others would
    // draw the same image again.
    if (!m_doc.pages.empty() && m_setting != TZoomSetting::Custom && m_setting != TZoomSetting::Percent100)
        render();
}

// Installed on the page and zoom fields, so the Ctrl paging keys work there whatever the fields
// would do with them. True stops the key from reaching the field; keyPressEvent handles the same
// keys when they arrive at the window.
bool TrbPrintPreview::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & Qt::ControlModifier) {
            switch (key->key()) {
            case Qt::Key_PageUp: PriorPage(); return true;
            case Qt::Key_PageDown: NextPage(); return true;
            case Qt::Key_Home: FirstPage(); return true;
            case Qt::Key_End: LastPage(); return true;
            default: break;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TrbPrintPreview::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_PageUp: PriorPage(); return;
        case Qt::Key_PageDown: NextPage(); return;
        case Qt::Key_Home: FirstPage(); return;
        case Qt::Key_End: LastPage(); return;
        default: break;
        }
    }
    QDialog::keyPressEvent(event);
}

// Esc and the window's close button also end up here. During a run Generate() is still on the call
// stack, so the window stays open and only the cancel is requested; after a cancelled first run
// the queued call in showEvent closes it.
void TrbPrintPreview::reject()
{
    if (m_busy) {
        Cancel();
        return;
    }
    QDialog::reject();
}

void TrbPrintPreview::print()
{
    if (m_doc.pages.empty())
        return;
    QPrinter printer(QPrinter::HighResolution);
    if (!m_report.PrinterName.isEmpty())
        printer.setPrinterName(m_report.PrinterName);
    printer.setDocName(m_doc.name);
    printer.setFullPage(true);
    // Presets the range to the whole report, with pages counted from 1.
    printer.setFromTo(1, PageCount());
    // When this hook is set it takes the place of the print dialog, and printing goes ahead
    // without a way to decline here.
    if (TUtskriftForm::ConfigurePrinter()) {
        TUtskriftForm::ConfigurePrinter()(printer);
    } else {
        QPrintDialog dialog(&printer, this);
        dialog.setMinMax(1, PageCount());
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    try {
        report::printDocument(m_doc, printer, printer.fromPage(), printer.toPage());
    } catch (const report::RunError& e) {
        data::ShowErrorMsg(e.message());
    }
}

void TrbPrintPreview::exportReport()
{
    if (m_doc.pages.empty())
        return;
    // The export dialog refers to m_doc itself; exec() returns before m_doc goes out of reach.
    TrbPreviewExportForm form(m_doc, this);
    form.exec();
}

// Builds one edit per search field of the report's queries, writes the accepted texts back into
// the report and runs it again. The result of the run is not needed: if it fails, the window stays
// open with the pages it had.
void TrbPrintPreview::autoSearch()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Sökvillkor"));
    auto* form = new QFormLayout(&dialog);
    // Holds pointers into the template's own field lists, so those lists must not be resized while
    // the dialog is open.
    QList<QPair<report::AutoSearchField*, QLineEdit*>> edits;
    for (report::ReportQuery& q : m_report.Template.queries) {
        for (report::AutoSearchField& f : q.autoSearch) {
            auto* edit = new QLineEdit(&dialog);
            edit->setObjectName(f.field);
            QStringList parts;
            // An inactive field shows as empty, matching the reading below, where an empty edit
            // makes the field inactive. Several values are joined with commas.
            if (f.active)
                for (const QVariant& v : f.values)
                    parts << report::displayText(v, QString());
            edit->setText(parts.join(u','));
            form->addRow(QStringLiteral("%1 (%2)").arg(f.caption, report::operatorName(f.op)), edit);
            edits.append({&f, edit});
        }
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Avbryt"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return;
    try {
        for (const auto& [field, edit] : edits) {
            if (edit->text().trimmed().isEmpty())
                field->active = false;
            else
                field->SetSearchExpression(field->op, edit->text());
        }
    } catch (const report::TemplateError& e) {
        // An expression that cannot be read ends the method before the new run, so the pages shown
        // stay as they are.
        data::ShowErrorMsg(e.message());
        return;
    }
    Generate();
}

} // namespace norvika::reports
