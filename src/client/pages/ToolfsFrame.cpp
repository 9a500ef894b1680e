/*
 * Shows an invoice picture with its note and offers zoom, lens, turning, straightening, printing,
 * export and full screen. The public loaders end in loadPage, which clears the frame, fetches the
 * picture through the data module into Document and then adds the note. Image edits change only
 * Document until sbSparaClick stores them or sbAvbrytClick fetches the picture again. Note edits
 * put the invoice's data set in edit mode and are written either by sbNoteringSparaClick or with
 * the invoice. Initiera should come first, since without a data set the note handlers have no
 * invoice to mark as edited.
 */
#include "ToolfsFrame.h"

#include "BildF.h"
#include "DataCache.h"
#include "FlowLayout.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "ImagePropertiesF.h"
#include "MemoF.h"
#include "PageEdits.h"
#include "PageView.h"
#include "PdfEngineAccess.h"
#include "PdfPrint.h"
#include "PrintRangeDialog.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "db/ClientDataSet.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvika::pages {

using shared::EmyException;

namespace {

// Loading, saving and invoice printing get the data module here, so a missing module gives a
// readable error instead of a null pointer.
data::TvbnData& dataModule()
{
    if (!data::vbnData)
        throw EmyException(QStringLiteral("Datamodulen är inte skapad."));
    return *data::vbnData;
}

// "Bilden|Förstora en del": the text before the bar is the group, the text after it what the
// button does; the tip shows the latter.
QToolButton* button(QWidget* parent, const char* name, const QString& text, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const QString tip = hint.section(QLatin1Char('|'), 1);
    b->setToolTip(tip.isEmpty() ? hint : tip);
    b->setStatusTip(b->toolTip());
    return b;
}

// No value means cancelled, which differs from an accepted empty text: the callers leave the note
// alone in the first case and store the text in the second.
std::optional<QString> editNotisDialog(QWidget* parent, const QString& text)
{
    TMemoForm form(parent);
    form.SetText(text);
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    return form.Text();
}

// The preview asks for painting whenever it needs the pages, and again for the real printout, so
// paint can run more than once and must draw everything each time.
bool previewDialog(QPrinter& printer, const QString& caption, const std::function<void(QPrinter&)>& paint)
{
    QPrintPreviewDialog dialog(&printer, QApplication::activeWindow());
    dialog.setWindowTitle(caption);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter* p) { paint(*p); });
    return dialog.exec() == QDialog::Accepted;
}

QString saveFileName(QWidget* parent, const QString& caption, const QString& filter)
{
    QFileDialog dialog(parent, caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The user's documents, not whatever folder the program happened to be started from.
    dialog.setDirectory(TFrameTools::ExportFolder());
    dialog.setNameFilter(filter);
    // Takes the extension out of a filter: "Bild (*.png)" is cut to "png)" and then to "png".
    const auto suffixOf = [](const QString& f) { return f.section(QStringLiteral("(*."), 1).section(QLatin1Char(')'), 0, 0); };
    // The dialog starts with the first of the filters separated by ";;". When the user picks
    // another, the default suffix follows, so a name typed without extension gets the one of the
    // chosen type.
    dialog.setDefaultSuffix(suffixOf(filter.section(QStringLiteral(";;"), 0, 0)));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&](const QString& f) { dialog.setDefaultSuffix(suffixOf(f)); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

// The skin's "ContentColor": the skin controller puts it on the application while a skin is on.
std::optional<QColor> skinContentColor()
{
    const QVariant value = qApp ? qApp->property("ContentColor") : QVariant();
    if (!value.isValid())
        return std::nullopt;
    const QColor colour = value.value<QColor>();
    if (!colour.isValid())
        return std::nullopt;
    return colour;
}

} // namespace

// NotisData is initialised from a part of Document, so Document must be declared before it in the
// class: members are built in the order of their declaration.
TFrameTools::TFrameTools(QWidget* parent)
    : QFrame(parent)
    , NotisData(Document.NotisData)
{
    setObjectName(QStringLiteral("FrameTools"));
    // Everything that waits for an answer from the user goes through Dialogs, so replacing these
    // functions lets the handlers run without opening a window.
    Dialogs.EditNotis = &editNotisDialog;
    Dialogs.Exec = [](QDialog& dialog) { return dialog.exec(); };
    Dialogs.Preview = &previewDialog;
    Dialogs.Print = &ChoosePrintRange;
    Dialogs.SaveFileName = &saveFileName;

    gbBilden = new QGroupBox(QStringLiteral("Bilden"), this);
    gbBilden->setObjectName(QStringLiteral("gbBilden"));
    gbNotering = new QGroupBox(QStringLiteral("Notis"), gbBilden);
    gbNotering->setObjectName(QStringLiteral("gbNotering"));

    sbMagnyfy = button(gbBilden, "sbMagnyfy", QStringLiteral("Förstora"), QStringLiteral("Bilden|Förstora en del"));
    sbFullScreen = button(gbBilden, "sbFullScreen", QStringLiteral("Fullskärm"), QStringLiteral("Bilden|Visa i fullskärm"));
    spbPreviewWhole = button(gbBilden, "spbPreviewWhole", QStringLiteral("Hela sidan"), QStringLiteral("Visa|Hela sidan"));
    spbPreviewWidth = button(gbBilden, "spbPreviewWidth", QStringLiteral("Sidbredd"), QStringLiteral("Visa|Sidbredd"));
    spbPreview100Percent = button(gbBilden, "spbPreview100Percent", QStringLiteral("100 %"), QStringLiteral("Visa|100 %"));
    sbDeskew = button(gbBilden, "sbDeskew", QStringLiteral("Räta upp"), QStringLiteral("Bilden|Räta upp"));
    sbTurn = button(gbBilden, "sbTurn", QStringLiteral("Vänd"), QStringLiteral("Bilden|Vänd 90  grader"));
    sbPrint = button(gbBilden, "sbPrint", QStringLiteral("Skriv ut"), QStringLiteral("Skriv ut"));
    sbExport = button(gbBilden, "sbExport", QStringLiteral("Exportera"), QStringLiteral("Export"));
    sbSpara = button(gbBilden, "sbSpara", QStringLiteral("Spara"), QStringLiteral("Bilden|Ångra ändringar och läs in igen"));
    sbAvbryt = button(gbBilden, "sbAvbryt", QStringLiteral("Ångra"), QStringLiteral("Bilden|Ångra ändringar och läs in igen"));
    sbClose = button(gbBilden, "sbClose", QStringLiteral("Stäng"), QStringLiteral("Stäng"));
    sbNotis = button(gbNotering, "sbNotis", QStringLiteral("Notis"), QStringLiteral("Notis|Visa, dölj och skapa"));
    sbNoteringRadera = button(gbNotering, "sbNoteringRadera", QStringLiteral("Radera"), QStringLiteral("Notis|Radera"));
    sbNoteringSpara = button(gbNotering, "sbNoteringSpara", QStringLiteral("Spara"), QStringLiteral("Notis|Spara"));

    auto* zoomGroup = new QButtonGroup(this);
    zoomGroup->setExclusive(true);
    for (QToolButton* b : {spbPreviewWhole, spbPreviewWidth, spbPreview100Percent}) {
        b->setCheckable(true);
        zoomGroup->addButton(b);
    }
    spbPreviewWhole->setChecked(true);
    // The lens button keeps no state of its own; sbMagnyfyClick looks at the number of layers in
    // the view instead.
    sbMagnyfy->setCheckable(false);
    // Save and undo appear with the first image edit. The close button is shown only by
    // sbFullScreenClick, for the frame inside the full screen window.
    sbSpara->hide();
    sbAvbryt->hide();
    sbClose->hide();
    sbNoteringRadera->setEnabled(false);
    sbNoteringSpara->setEnabled(false);

    // Print and export menus.
    pmSkrivUt = new QMenu(this);
    pmSkrivUt->setObjectName(QStringLiteral("pmSkrivUt"));
    bbSkrivAlla = pmSkrivUt->addAction(QStringLiteral("&Alla..."));
    bbSkrivAktuell = pmSkrivUt->addAction(QStringLiteral("A&ktuell..."));
    pmExport = new QMenu(this);
    pmExport->setObjectName(QStringLiteral("pmExport"));
    altExportAlla = pmExport->addAction(QStringLiteral("&Alla..."));
    atExportAktuell = pmExport->addAction(QStringLiteral("A&ktuell..."));
    // These are second names for the same two actions, so enabling one name enables the other.
    bbExportAlla = altExportAlla;
    bbExportAkuell = atExportAktuell;
    for (QToolButton* b : {sbPrint, sbExport})
        b->setPopupMode(QToolButton::InstantPopup);
    sbPrint->setMenu(pmSkrivUt);
    sbExport->setMenu(pmExport);
    // The two toolbar buttons follow this action, so code that switches off only altExportAlla
    // also closes the way to both menus.
    connect(altExportAlla, &QAction::changed, this, [this] {
        sbPrint->setEnabled(altExportAlla->isEnabled());
        sbExport->setEnabled(altExportAlla->isEnabled());
    });

    // The picture's context menu.
    pmBild = new QMenu(this);
    pmBild->setObjectName(QStringLiteral("pmBild"));
    miVisa = pmBild->addAction(QStringLiteral("&Visa..."));
    miVisa->setShortcut(QKeySequence(Qt::Key_F5));
    // F5 works only while the focus is in this frame or its children, so two frames in one window
    // do not compete for the key. For that the action must belong to the frame as well as to the
    // menu.
    miVisa->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(miVisa);
    pmBild->addSeparator();
    miEgenskaper = pmBild->addAction(QStringLiteral("&Egenskaper..."));

    EnView = new TPageView(this);
    EnView->setObjectName(QStringLiteral("EnView"));
    EnView->SetDocument(&Document);
    EnView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(EnView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmBild->popup(EnView->viewport()->mapToGlobal(p)); });

    // The buttons run on in rows as the width allows, so that the page area of a card on a small
    // screen shows them all, the note group included, instead of widening the window.
    auto* bar = new shared::FlowLayout(gbBilden, 1);
    bar->setContentsMargins(4, 2, 4, 2);
    for (QToolButton* b : {sbMagnyfy, sbFullScreen, spbPreviewWhole, spbPreviewWidth, spbPreview100Percent, sbDeskew, sbTurn,
                           sbPrint, sbExport, sbSpara, sbAvbryt, sbClose})
        bar->addWidget(b);
    auto* notes = new QHBoxLayout(gbNotering);
    notes->setContentsMargins(4, 2, 4, 2);
    notes->setSpacing(1);
    for (QToolButton* b : {sbNotis, sbNoteringRadera, sbNoteringSpara})
        notes->addWidget(b);
    bar->addWidget(gbNotering);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(gbBilden);
    layout->addWidget(EnView, 1);

    // Handlers. Failures reach the program's handler through the event loop, as every handler's.
    connect(sbMagnyfy, &QToolButton::clicked, this, &TFrameTools::sbMagnyfyClick);
    connect(sbFullScreen, &QToolButton::clicked, this, &TFrameTools::sbFullScreenClick);
    connect(miVisa, &QAction::triggered, this, &TFrameTools::sbFullScreenClick);
    connect(miEgenskaper, &QAction::triggered, this, &TFrameTools::EgenskaperClick);
    connect(spbPreviewWhole, &QToolButton::clicked, this, &TFrameTools::spbPreviewWholeClick);
    connect(spbPreviewWidth, &QToolButton::clicked, this, &TFrameTools::spbPreviewWidthClick);
    connect(spbPreview100Percent, &QToolButton::clicked, this, &TFrameTools::spbPreview100PercentClick);
    connect(sbDeskew, &QToolButton::clicked, this, &TFrameTools::sbDeskewClick);
    connect(sbTurn, &QToolButton::clicked, this, &TFrameTools::sbTurnClick);
    connect(sbSpara, &QToolButton::clicked, this, &TFrameTools::sbSparaClick);
    connect(sbAvbryt, &QToolButton::clicked, this, &TFrameTools::sbAvbrytClick);
    connect(sbNotis, &QToolButton::clicked, this, &TFrameTools::sbNotisClick);
    connect(sbNoteringRadera, &QToolButton::clicked, this, &TFrameTools::sbNoteringRaderaClick);
    connect(sbNoteringSpara, &QToolButton::clicked, this, &TFrameTools::sbNoteringSparaClick);
    connect(bbSkrivAlla, &QAction::triggered, this, &TFrameTools::bbSkrivAllaClick);
    connect(bbSkrivAktuell, &QAction::triggered, this, &TFrameTools::bbSkrivAktuellClick);
    connect(altExportAlla, &QAction::triggered, this, &TFrameTools::altExportAllaExecute);
    connect(atExportAktuell, &QAction::triggered, this, &TFrameTools::atExportAktuellExecute);
    connect(EnView, &TPageView::notisDoubleClicked, this, &TFrameTools::EnViewNotisDblClick);
    // Moving or resizing the note box counts as a change to the invoice, just like a new text.
    connect(EnView->NotisItem(), &TNotisItem::boxChanged, this, [this] { editInvoice(); });
    connect(EnView, &TPageView::wheelZoomed, this, [this] {
        RemoveLayer();
        for (QToolButton* b : {spbPreviewWhole, spbPreviewWidth, spbPreview100Percent})
            b->setChecked(false);
    });
    // The delete and save buttons take their state from Document, so handlers call SetNotisButtons
    // and do not enable these buttons themselves.
    connect(&Document, &TPageDocument::notisButtonsChanged, this, [this] {
        const TNotisButtons b = Document.NotisButtonStates();
        sbNoteringRadera->setEnabled(b.Radera);
        sbNoteringSpara->setEnabled(b.Spara);
    });
    updateActions();
}

TFrameTools::~TFrameTools() = default;

// The home folder is used when the system names no documents folder or the named one does not
// exist.
QString TFrameTools::ExportFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString TFrameTools::JobName() const
{
    return QStringLiteral("VEBRO Norvika faktura %1").arg(SystemNrBild);
}

// Only an invoice with a number above 0 can be printed or exported from the toolbar. The buttons
// are set here too, because the handler on altExportAlla runs only when that action changes.
void TFrameTools::updateActions()
{
    const bool stored = NotisData.FaktSysNr > 0;
    altExportAlla->setEnabled(stored);
    atExportAktuell->setEnabled(stored);
    sbPrint->setEnabled(stored);
    sbExport->setEnabled(stored);
}

// Without an open data set this does nothing, and the changed note stays in the frame alone.
void TFrameTools::editInvoice()
{
    if (locDataSet && locDataSet->Active())
        data::EditIfBrowse(*locDataSet);
}

// ---- interface --------------------------------------------------------------------------------

void TFrameTools::Initiera(db::ClientDataSet* DataSet)
{
    // No picture is loaded here; the call only clears the lens and ties the frame to the invoice's
    // data set, which may be null.
    SetSkinBackground();
    RemoveLayer();
    locDataSet = DataSet;
    updateActions();
}

void TFrameTools::SetSkinBackground()
{
    // Without a skin colour the view keeps the background it has.
    if (const auto colour = skinContentColor())
        EnView->SetBackgroundColour(*colour);
}

// Both kinds of loading meet here: ex fetches page PageNo of the picture, otherwise PageNo is not
// used. A FaktSysNr of -1 asks for the picture alone, so no note is added and no invoice number is
// assigned.
void TFrameTools::loadPage(int SystemNr, int PageNo, const QString& NotisText, const QString& NotisPos, int FaktSysNr, bool ex)
{
    data::HourGlass wait;
    SetSkinBackground();
    RemoveLayer();
    Document.RemoveNotis();
    // Hiding the note on one picture must not hide the note on the next.
    Document.SetNotisVisible(true);
    // The old page is cleared before the fetch, so a failed fetch does not leave it on view as if
    // it were the new one. SystemNrBild changes only after the fetch has returned.
    Reset();
    data::TvbnData& d = dataModule();
    ImageProperty.Size = ex ? d.GetPictureEX(SystemNr, PageNo, Document.ImageView()) : d.GetPicture(SystemNr, Document.ImageView());
    SystemNrBild = SystemNr;
    if (spbPreviewWhole->isChecked()) {
        Document.SetZoomMode(TZoomMode::Whole);
        EnView->FitWhole();
    }
    RemoveLayer();
    if (FaktSysNr != -1) {
        NotisData.FaktSysNr = FaktSysNr;
        AddNotis(NotisText, NotisPos);
    }
    // With ex, straightening is offered for pictures but not for PDF pages; otherwise a picture
    // number of 0 or more is enough.
    sbDeskew->setEnabled(ex ? !Document.IsPdfPage() : SystemNrBild >= 0);
    updateActions();
}

void TFrameTools::LoadPictureEX(int SystemNr, int PageNo, const QString& NotisText, const QString& NotisPos, int FaktSysNr)
{
    loadPage(SystemNr, PageNo, NotisText, NotisPos, FaktSysNr, true);
}

void TFrameTools::LoadPicture(int SystemNr, const QString& NotisText, const QString& NotisPos, int FaktSysNr)
{
    loadPage(SystemNr, 0, NotisText, NotisPos, FaktSysNr, false);
}

// The -1 makes loadPage skip the note, so the empty strings passed here are never shown.
void TFrameTools::ReLoadPicture(int SystemNr)
{
    LoadPicture(SystemNr, QString(), QString(), -1);
}

void TFrameTools::RefreshPicture()
{
    Reset();
    ReLoadPicture(SystemNrBild);
}

// Drops the page, the note and any unsaved edit, but keeps SystemNrBild. RefreshPicture depends on
// that to fetch the same picture again afterwards.
void TFrameTools::Reset()
{
    RemoveLayer();
    Document.ClearPage();
    Document.RemoveNotis();
    Document.SetModified(false);
    sbSpara->hide();
    sbAvbryt->hide();
    sbClose->setEnabled(true);
    ImageProperties = nullptr;
}

// One layer is the page alone; more means that the lens is on. Dragging by hand is restored only
// in that case, because sbMagnyfyClick turned it off, while the wheel step is reset on every call.
void TFrameTools::RemoveLayer()
{
    if (EnView->LayerCount() > 1) {
        EnView->RemoveMagnifier();
        EnView->setDragMode(QGraphicsView::ScrollHandDrag);
    }
    EnView->WheelStep = 0.15;
}

void TFrameTools::AddNotis(const QString& AStr, const QString& NotisPos)
{
    AddNotis(AStr, NotisPos, false);
}

void TFrameTools::AddNotis(const QString& AStr, const QString& NotisPos, bool Skapa)
{
    Document.AddNotis(AStr, NotisPos, Skapa);
}

// The text comes back through AStr and the position as the result. The box is rounded to whole
// numbers before the comparison, so a note that has not moved is not moved in Document.
QString TFrameTools::GetNotis(QString& AStr)
{
    // A drag still under way counts where the box is now.
    if (Document.HasNotis() && EnView->NotisItem()->Box().toRect() != Document.NotisBox())
        Document.MoveNotis(EnView->NotisItem()->Box().toRect());
    QString pos;
    Document.GetNotis(AStr, pos);
    return pos;
}

void TFrameTools::SetNotisButtons(int State)
{
    Document.SetNotisButtons(State);
}

// Works from the invoice number, not from the picture on view: bbSkrivAllaClick passes true to
// print and altExportAllaExecute false.
void TFrameTools::PrintInvoice(bool PrintIt)
{
    dataModule().SkapaPrnData({QString::number(NotisData.FaktSysNr)}, PrintIt, false);
}

// ---- view buttons -----------------------------------------------------------------------------

void TFrameTools::spbPreviewWholeClick()
{
    // The lens is taken away before the scale changes, as in the other two zoom handlers. A click
    // has already checked the button; checking it again keeps it right when the method is called
    // from code.
    RemoveLayer();
    Document.SetZoomMode(TZoomMode::Whole);
    EnView->FitWhole();
    spbPreviewWhole->setChecked(true);
}

void TFrameTools::spbPreviewWidthClick()
{
    RemoveLayer();
    Document.SetZoomMode(TZoomMode::Width);
    EnView->FitWidth();
    // The page can be taller than the view at this scale, so it is shown from the top.
    EnView->ScrollTopLeft();
    spbPreviewWidth->setChecked(true);
}

void TFrameTools::spbPreview100PercentClick()
{
    RemoveLayer();
    Document.SetZoomMode(TZoomMode::Percent100);
    EnView->Zoom100();
    EnView->ScrollTopLeft();
    spbPreview100Percent->setChecked(true);
}

void TFrameTools::sbMagnyfyClick()
{
    // Works as a switch: with the page alone the lens is added, otherwise RemoveLayer takes it off
    // and gives dragging back.
    if (EnView->LayerCount() == 1) {
        EnView->AddMagnifier();
        // The mouse moves and resizes the lens now.
        EnView->setDragMode(QGraphicsView::NoDrag);
    } else {
        RemoveLayer();
    }
}

// ---- image edits ------------------------------------------------------------------------------

void TFrameTools::showImageEdited()
{
    // A turned PDF page gets no save or undo button, but it is still marked as modified. Close
    // stays off until a save or Reset turns it on.
    if (Document.IsPdfPage()) {
        sbSpara->hide();
        sbAvbryt->hide();
    } else {
        sbSpara->show();
        sbAvbryt->show();
    }
    sbClose->setEnabled(false);
    Document.SetModified(true);
}

void TFrameTools::sbTurnClick()
{
    data::HourGlass wait;
    const QImage& image = Document.ImageView().Image();
    // With no picture loaded there is nothing to turn, and the frame must not be marked as
    // modified.
    if (image.isNull())
        return;
    Document.ImageView().SetImage(TurnQuarter(image));
    showImageEdited();
}

void TFrameTools::sbDeskewClick()
{
    data::HourGlass wait;
    const QImage image = Document.ImageView().Image();
    if (image.isNull())
        return;
    // The view's width goes into the measurement along with the image. An angle of 0 ends here, so
    // a picture that is already straight is not replaced and no save is offered.
    const double angle = SkewAngle(image, EnView->viewport()->width());
    if (angle == 0)
        return;
    Document.ImageView().SetImage(Straighten(image, angle));
    sbAvbryt->show();
    sbSpara->show();
    sbClose->setEnabled(false);
    Document.SetModified(true);
}

void TFrameTools::sbSparaClick()
{
    data::HourGlass wait;
    // Only a picture with a number above 0 is stored. If storing throws, the lines below do not
    // run: the buttons stay on view and the edit still counts as unsaved.
    if (SystemNrBild > 0)
        dataModule().SetPicture(SystemNrBild, Document.ImageView());
    sbAvbryt->hide();
    sbSpara->hide();
    sbClose->setEnabled(true);
    Document.SetModified(false);
}

void TFrameTools::sbAvbrytClick()
{
    // The edit is undone by fetching the stored picture again; no earlier image is kept in memory.
    Reset();
    RefreshPicture();
}

// ---- note -------------------------------------------------------------------------------------

void TFrameTools::sbNotisClick()
{
    // One button does two jobs: without a note it asks for a text and creates one at "0;0", and
    // with a note it shows or hides it. Only creating marks the invoice as edited; hiding changes
    // nothing that is stored.
    if (!Document.HasNotis()) {
        const std::optional<QString> text = Dialogs.EditNotis(this, QString());
        if (!text)
            return;
        AddNotis(*text, QStringLiteral("0;0"), true);
        NotisData.Empty = false;
        // State 2 is passed after each change of the note and state 1 once sbNoteringSparaClick
        // has stored it.
        SetNotisButtons(2);
        editInvoice();
        return;
    }
    Document.SetNotisVisible(!Document.NotisVisible());
}

void TFrameTools::EnViewNotisDblClick()
{
    // Cancelling leaves text, buttons and invoice as they were. An accepted dialog counts as a
    // change even if the text is the same.
    const std::optional<QString> text = Dialogs.EditNotis(this, Document.NotisText());
    if (!text)
        return;
    Document.SetNotisText(*text);
    NotisData.Empty = false;
    SetNotisButtons(2);
    editInvoice();
}

void TFrameTools::sbNoteringRaderaClick()
{
    // The note disappears from the page only; the stored one is not touched until the note or the
    // invoice is saved.
    Document.RemoveNotis();
    // Empty first, so that the delete button goes off with the note it deleted.
    NotisData.Empty = true;
    SetNotisButtons(2);
    editInvoice();
}

void TFrameTools::sbNoteringSparaClick()
{
    data::HourGlass wait;
    data::TvbnData& d = dataModule();
    // The invoice head's own provider with only the note's columns: the row is found by its
    // number, bound as a parameter, and only these columns are written.
    db::ClientDataSet row;
    row.setObjectName(QStringLiteral("qNotis"));
    row.SetRemoteServer(&d.dspcNorvika);
    row.SetProviderName(QStringLiteral("dsplEVFaktura"));
    row.SetCommandText(QStringLiteral("SELECT systemnr, notis, notispos FROM levfakturor WHERE systemnr = :SystemNr"));
    row.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(NotisData.FaktSysNr);
    // Closes the row on every way out: the early return, an exception and the normal end. It is
    // declared after row and so destroyed before it.
    struct CloseAfter {
        db::ClientDataSet& ds;
        ~CloseAfter() { ds.Close(); }
    } closer{row};
    row.Open();
    if (row.IsEmpty())
        return;  // not stored yet: the note goes with the invoice's own save
    QString text;
    // GetNotis first takes over a box position still being dragged, so the stored position is the
    // one on the screen.
    const QString pos = GetNotis(text);
    row.Edit();
    row.FieldByName(QStringLiteral("NOTIS")).SetAsString(text);
    row.FieldByName(QStringLiteral("NOTISPOS")).SetAsString(pos);
    row.Post();
    // With 0 errors allowed, a result above 0 means that the row was refused. The change is then
    // dropped and the error raised before Commit is reached.
    if (row.ApplyUpdates(0) > 0) {
        row.CancelUpdates();
        throw EmyException(QStringLiteral("Notisen kunde inte sparas: fakturan har ändrats av någon annan. Läs in fakturan igen."));
    }
    d.Commit();
    // NotisData is updated only after the commit, so a failed save does not pass for a stored
    // note. A text of spaces alone counts as empty.
    NotisData.Text = text;
    NotisData.Pos = pos;
    NotisData.Empty = text.trimmed().isEmpty();
    SetNotisButtons(1);
    if (DataSynkEvent)
        DataSynkEvent(nullptr);
}

// ---- print and export -------------------------------------------------------------------------

void TFrameTools::printFittedImage(const QImage& image, const QString& caption, bool fitToPage)
{
    // The painting function holds the image by reference, which works because Preview must finish
    // with it before returning. The picture is either fitted to the A4 page by PrintImage or drawn
    // below at its own size.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(JobName());
    const QString job = JobName();
    Dialogs.Preview(printer, caption, [&image, fitToPage, job](QPrinter& p) {
        if (fitToPage) {
            PrintImage(image, p, 1.0, job);
            return;
        }
        // At its own size, from the top left corner inside the margins; never beyond the paper.
        p.setDocName(job);
        // Full page makes the viewport cover the whole paper, so the margin counts from the
        // paper's edge. At 600 dots per inch a millimetre is 23.6 dots, and the margin becomes 24.
        p.setFullPage(true);
        QPainter painter;
        if (!painter.begin(&p))
            throw EmyException(QStringLiteral("Skrivaren %1 kunde inte startas.").arg(p.printerName()));
        const double perMm = p.resolution() / 25.4;
        const int margin = qRound(1.0 * perMm);
        const QRect area = painter.viewport().adjusted(margin, margin, -margin, -margin);
        // Dots per metre times 0.0254 gives dots per inch: 7874 gives 200, which is also assumed
        // when the image states no resolution. An image 1000 pixels wide is then 5 inches, or 3000
        // dots on a printer of 600 dots per inch.
        const double dpi = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() * 0.0254 : 200.0;
        QSize size(qRound(image.width() / dpi * p.resolution()), qRound(image.height() / dpi * p.resolution()));
        // Too large an image is shrunk with its proportions kept; a smaller one is never enlarged.
        if (size.width() > area.width() || size.height() > area.height())
            size = size.scaled(area.size(), Qt::KeepAspectRatio);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(area.topLeft(), size), image);
    });
}

void TFrameTools::bbSkrivAktuellClick()
{
    // Prints the image as it is on view, unsaved edits included, fitted to the page.
    printFittedImage(Document.ImageView().Image(), QStringLiteral("Skriv ut bild"), true);
}

// Chooses among three ways to print: a numbered invoice goes through PrintInvoice, a cached
// picture that came from an existing PDF file prints that file, and anything else prints the image
// on view.
void TFrameTools::bbSkrivAllaClick()
{
    if (NotisData.FaktSysNr > 0) {
        PrintInvoice(true);
        return;
    }
    QByteArray bytes;
    data::TCache* cache = data::Cache;
    if (cache && cache->FindPicture(SystemNrBild, bytes)) {
        // The fields read from here on belong to the row that FindPicture has just found, so
        // nothing may move cdsPicture in between.
        const QString pdfFile = cache->cdsPicture.FieldByName(QStringLiteral("PDFFILENAME")).AsString();
        if (!pdfFile.trimmed().isEmpty() && QFileInfo::exists(pdfFile)) {
            QFile file(pdfFile);
            if (!file.open(QIODevice::ReadOnly))
                throw EmyException(QStringLiteral("Filen %1 kunde inte läsas: %2").arg(pdfFile, file.errorString()));
            const QByteArray pdf = file.readAll();
            // The PDF is opened before the print dialog for two reasons: the page count is needed
            // as the preset range, and a file that cannot be opened is reported before the user
            // has chosen a printer.
            const std::unique_ptr<pdfengine::Renderer> doc = shared::pdfEngine().openRenderer(pdf);
            if (!doc)
                throw EmyException(QStringLiteral("Pdf-filen %1 kan inte skrivas ut: den är skadad eller lösenordsskyddad.").arg(pdfFile));
            int from = 1;
            int to = doc->pageCount();
            QPrinter printer(QPrinter::HighResolution);
            if (!Dialogs.Print(printer, from, to))
                return;
            shared::PrintPdf(pdf, printer, from, to, QStringLiteral("VEBRO Norvika"));
            return;
        }
        // With 2 pages or more the image is fitted to the paper; with 1, or no number, it is
        // printed at its own size.
        const int sidor = cache->cdsPicture.FieldByName(QStringLiteral("SIDOR")).AsInteger();
        printFittedImage(Document.ImageView().Image(), QStringLiteral("Skriv ut JPEG-bild"), sidor >= 2);
        return;
    }
    printFittedImage(Document.ImageView().Image(), QStringLiteral("Skriv ut JPEG-bild"), false);
}

void TFrameTools::altExportAllaExecute()
{
    PrintInvoice(false);
}

void TFrameTools::atExportAktuellExecute()
{
    // Writes the image on view, unsaved edits included. An empty name means that the dialog was
    // cancelled.
    const QString name = Dialogs.SaveFileName(this, QStringLiteral("Exportera fakturabilden"), ExportFilter());
    if (name.isEmpty())
        return;
    data::HourGlass wait;
    ExportImage(Document.ImageView().Image(), name);
}

// ---- other ------------------------------------------------------------------------------------

void TFrameTools::sbFullScreenClick()
{
    // The window works on a frame of its own, which gets the image, its properties and its number
    // but not the note, whose buttons are hidden. With the number, an edit made in full screen can
    // be saved to the same picture.
    if (!isVisible())
        return;
    {
        TBildForm form(this);
        TFrameTools& frame = *form.FrameTools1;
        frame.Document.ImageView().SetImage(Document.ImageView().Image());
        frame.Document.ImageView().SetFileName(Document.ImageView().FileName());
        frame.ImageProperty = ImageProperty;
        frame.SystemNrBild = SystemNrBild;
        frame.gbNotering->hide();
        frame.sbClose->show();
        Dialogs.Exec(form);
    }
    // The picture may have been edited and saved in full screen, so it is fetched again once that
    // window is gone.
    RefreshPicture();
}

void TFrameTools::EgenskaperClick()
{
    TImagePropertiesForm form(this);
    // The form gets a pointer to the parameters of the picture on view, so the picture must stay
    // in place until the dialog has ended.
    form.ShowIOParams(&Document.ImageView().Params(), ImageProperty.Size, SystemNrBild);
    Dialogs.Exec(form);
}

void TFrameTools::contextMenuEvent(QContextMenuEvent* event)
{
    // Serves the parts of the frame outside the page view, which opens the same menu through its
    // own signal.
    pmBild->popup(event->globalPos());
}

} // namespace norvika::pages
