/*
 * Shows supplier invoice coding rows as a pivot table on several named tabs whose layouts are
 * stored among the user defaults. TPivotForm owns the tabs and loads a sheet when it becomes
 * current and empties it when it is left. A TPivotGrundForm fetches its rows into m_source, and
 * compute() turns them and Layout into a pivot::PivotEngine that the table model and the detail
 * grids read. Layout edits go through methods that recompute first and then mark the sheet
 * changed, while isLoading keeps program-made changes from counting as the user's. TPivotFieldList
 * passes drag and drop on to the layout, and TNamnForm asks for tab names.
 */
#include "PivotF.h"

#include "ReportExport.h"
#include "rbPreviewExportF.h"

#include "ErpSys.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "Msgdlg.h"
#include "vbDefault.h"
#include "vbnDataM.h"

#include "DiskretionsVillkor.h"
#include "db/ClientDataSet.h"
#include "db/DbError.h"
#include "db/Field.h"
#include "db/Format.h"
#include "log/DiagnosticLog.h"
#include "report/ReportError.h"
#include "report/ReportOutput.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <new>

namespace norvika::reports {

namespace {

// Shown both when the engine refuses a layout as too large and when memory runs out, since the
// remedy for the user is the same in both cases.
const QString kTooLarge = QStringLiteral(
    "Matrisen blir för stor för att programmet ska kunna hantera den!\r\nGör ett urval eller minska antalet nivåer i rader eller kolumner!");


// The analysis columns with their captions and areas at start.
pivot::PivotLayout DesignLayout(const QString& objekt1, const QString& objekt2)
{
    using pivot::Area;
    // The names must be upper case, because Uppdatera upper-cases the query's column names before
    // they are matched with these. The stored layouts and the header data of the detail grids
    // refer to the same names, so only the captions can be reworded freely.
    pivot::PivotLayout l;
    l.addField(QStringLiteral("KONTO"), QStringLiteral("Konto Nr"), false, Area::Column);
    l.addField(QStringLiteral("KONTONAMN"), QStringLiteral("KontoNamn"), false, Area::Column);
    l.addField(QStringLiteral("OBJEKT1"), objekt1, false);
    l.addField(QStringLiteral("OBJEKT1NAMN"), objekt1 + QStringLiteral("namn"), false);
    l.addField(QStringLiteral("OBJEKT2"), objekt2, false);
    l.addField(QStringLiteral("OBJEKT2NAMN"), objekt2 + QStringLiteral("namn"), false);
    l.addField(QStringLiteral("INFO"), QStringLiteral("Info"), false);
    l.addField(QStringLiteral("VALUTAKURS"), QStringLiteral("Valutakurs"), false);
    l.addField(QStringLiteral("SYSTEMNR"), QStringLiteral("LöpNr"), false);
    l.addField(QStringLiteral("ID"), QStringLiteral("Lev.Nr"), false);
    l.addField(QStringLiteral("LEVNAMN"), QStringLiteral("Lev. Namn"), false, Area::Row);
    l.addField(QStringLiteral("DATUM"), QStringLiteral("Fakt.Datum"), false);
    l.addField(QStringLiteral("VALUTA"), QStringLiteral("Valuta"), false);
    l.addField(QStringLiteral("DUEDATUM"), QStringLiteral("Förfall.Datum"), false);
    l.addField(QStringLiteral("OCR"), QStringLiteral("Ocr"), false);
    l.addField(QStringLiteral("STATUS"), QStringLiteral("Status"), false);
    l.addField(QStringLiteral("LEVFAKTNR"), QStringLiteral("Lev.Fakt.Nr"), false);
    l.addField(QStringLiteral("DOKNR"), QStringLiteral("Dok.Nr"), false);
    l.addField(QStringLiteral("KREDIT"), QStringLiteral("Kredit"), false);
    l.addField(QStringLiteral("KREDITNUMMER"), QStringLiteral("Krediterar"), false);
    l.addField(QStringLiteral("REFNR"), QStringLiteral("Ref.Nr"), false);
    l.addField(QStringLiteral("BELOPP"), QStringLiteral("Belopp"), true, Area::Data);
    l.addField(QStringLiteral("BELOPPSEK"), QStringLiteral("Belopp SEK"), true, Area::Data);
    l.addField(QStringLiteral("VBELOPP"), QStringLiteral("Fakt.Belopp"), true, Area::Data);
    l.addField(QStringLiteral("VMOMS"), QStringLiteral("Fakt.Moms"), true, Area::Data);
    l.addField(QStringLiteral("CBELOPP"), QStringLiteral("Fakt.Belopp.SEK"), true, Area::Data);
    l.addField(QStringLiteral("CMOMS"), QStringLiteral("Fakt.Moms.SEK"), true, Area::Data);
    // The invoice's own amounts stand on each of its coding rows: one invoice, one amount.
    for (const char* invoiceAmount : {"VBELOPP", "VMOMS", "CBELOPP", "CMOMS"})
        l.setOncePer(QString::fromLatin1(invoiceAmount), QStringLiteral("SYSTEMNR"));
    return l;
}

QString areaCaption(pivot::Area a)
{
    switch (a) {
    case pivot::Area::Filter: return QStringLiteral("Filter");
    case pivot::Area::Column: return QStringLiteral("Kolumner");
    case pivot::Area::Row: return QStringLiteral("Rader");
    case pivot::Area::Data: return QStringLiteral("Data");
    default: return QStringLiteral("Fält");
    }
}

} // namespace

// ---- TNamnForm --------------------------------------------------------------------------------------

std::function<std::optional<QString>(const QString&)>& TNamnForm::Answer()
{
    // Handed out by reference so that a caller can install a function that answers instead of the
    // dialog. The static is shared by the whole program and stays set until it is replaced.
    static std::function<std::optional<QString>(const QString&)> hook;
    return hook;
}

std::optional<QString> TNamnForm::Ask(QWidget* parent, const QString& text)
{
    // With a hook installed no dialog is created. Its answer is returned as it is, while Text()
    // trims what was typed, so the callers trim and test for empty themselves.
    if (Answer())
        return Answer()(text);
    TNamnForm form(parent, text);
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    return form.Text();
}

TNamnForm::TNamnForm(QWidget* parent, const QString& text) : QDialog(parent)
{
    setObjectName(QStringLiteral("NamnForm"));
    setWindowTitle(QStringLiteral("VEBRO Norvika"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    eNamn = new QLineEdit(text, this);
    eNamn->setObjectName(QStringLiteral("eNamn"));
    auto* label = new QLabel(QStringLiteral("Namn:"), this);
    label->setBuddy(eNamn);
    row->addWidget(label);
    row->addWidget(eNamn, 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(this);
    bOK = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Avbryt"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    // The first state is set by hand, since the text was given to the constructor of eNamn and
    // raises no textChanged here. A new tab starts with an empty name and thus with OK disabled,
    // while a rename starts with the old caption and OK enabled.
    bOK->setEnabled(!text.trimmed().isEmpty());
    connect(eNamn, &QLineEdit::textChanged, this, [this](const QString& t) { bOK->setEnabled(!t.trimmed().isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString TNamnForm::Text() const
{
    return eNamn->text().trimmed();
}

// ---- field list -------------------------------------------------------------------------------------

TPivotFieldList::TPivotFieldList(pivot::Area area, QWidget* parent) : QListWidget(parent), m_area(area)
{
    setObjectName(QStringLiteral("lst%1").arg(areaCaption(area)));
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

// Only drags that begin in another list of this kind, or in this one, are accepted.
// event->source() is null for a drag from another application, and the cast then gives null as
// well.
void TPivotFieldList::dragEnterEvent(QDragEnterEvent* event)
{
    if (qobject_cast<TPivotFieldList*>(event->source()))
        event->acceptProposedAction();
}

void TPivotFieldList::dragMoveEvent(QDragMoveEvent* event)
{
    if (qobject_cast<TPivotFieldList*>(event->source()))
        event->acceptProposedAction();
}

void TPivotFieldList::dropEvent(QDropEvent* event)
{
    auto* from = qobject_cast<TPivotFieldList*>(event->source());
    if (!from || !from->currentItem()) {
        event->ignore();
        return;
    }
    // The field's internal name travels in UserRole, put there by refreshFieldLists. The visible
    // text would not do, as it is a caption and may end with " (filter)".
    const QString field = from->currentItem()->data(Qt::UserRole).toString();
    QListWidgetItem* at = itemAt(event->position().toPoint());
    // A drop on an item takes that item's position, and a drop on the blank area below goes last.
    // In a list of two fields, a drop on the second gives index 1 and a drop under it gives 2.
    int index = at ? row(at) : count();
    // The lists are rebuilt from the layout; Qt must not move the item itself.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    // Queued, because OnDrop leads to refreshFieldLists, which clears the lists and deletes their
    // items while the source list would still be inside its drag. The field name and index are
    // copied into the lambda, since the item they came from may be gone when it runs.
    if (OnDrop)
        QMetaObject::invokeMethod(this, [this, field, index] { OnDrop(field, m_area, index); }, Qt::QueuedConnection);
}

// ---- TPivotGrundForm --------------------------------------------------------------------------------

size_t& TPivotGrundForm::CellLimit()
{
    // One limit for the sheets of the whole program, returned by reference so that it can be
    // changed. compute() reads it each time it builds an engine, so a new value takes effect at
    // the next recalculation.
    static size_t limit = 20'000'000;
    return limit;
}

std::function<QString(QWidget*)>& TPivotGrundForm::AskExcelFile()
{
    // When set, this function supplies the file name for the Excel export instead of the file
    // dialog. An empty answer counts as cancelled.
    static std::function<QString(QWidget*)> hook;
    return hook;
}

TPivotGrundForm::TPivotGrundForm(data::TvbnData& d, const QString& tabName, const QString& caption, QWidget* parent)
    : QWidget(parent), TabName(tabName), Caption(caption), m_data(d), m_swDefault(std::make_unique<data::TvbDefault>())
{
    setObjectName(QStringLiteral("PivotGrundForm"));
    m_swDefault->SetClientDataSet(&m_data.cdsDefaults);
    // Replaceable source of the current date. The default period and the year choices are worked
    // out from it once in this constructor, so a later replacement reaches only the week and month
    // choices in periodMenu().
    Today = [] { return QDate::currentDate(); };
    const QString o1 = m_data.ErpSystem ? m_data.ErpSystem->Objekt1.Name : QStringLiteral("Objekt1");
    const QString o2 = m_data.ErpSystem ? m_data.ErpSystem->Objekt2.Name : QStringLiteral("Objekt2");
    Layout = DesignLayout(o1, o2);
    // Saved at once so that Undo has a layout to go back to even before anything is loaded.
    // SetPivotFromStream and Spara later replace it.
    OriginalLayout = Layout.save();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("tbPivot"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto action = [&](const QString& name, const QString& text) {
        QAction* a = bar->addAction(text);
        a->setObjectName(name);
        return a;
    };
    aSpara = action(QStringLiteral("aSpara"), QStringLiteral("Spara"));
    aUndo = action(QStringLiteral("aUndo"), QStringLiteral("Ångra"));
    aRefresh = action(QStringLiteral("aRefresh"), QStringLiteral("Uppdatera"));
    aExcelExport = action(QStringLiteral("aExcelExport"), QStringLiteral("Excel"));
    aRedigera = action(QStringLiteral("aRedigera"), QStringLiteral("Redigera"));
    aClose = action(QStringLiteral("aClose"), QStringLiteral("Stäng"));
    top->addWidget(bar);

    auto* gbPeriod = new QGroupBox(QStringLiteral("Period"), this);
    gbPeriod->setObjectName(QStringLiteral("gbPeriod"));
    auto* period = new QHBoxLayout(gbPeriod);
    cbPeriod = new QCheckBox(QStringLiteral("Urval"), gbPeriod);
    cbPeriod->setObjectName(QStringLiteral("cbPeriod"));
    const QDate today = Today();
    // The period is preset to the whole calendar year: with today 2024-05-14 it runs from
    // 2024-01-01 to 2024-12-31. It has no effect on the query until cbPeriod is checked.
    dtpStart = new QDateEdit(QDate(today.year(), 1, 1), gbPeriod);
    dtpStart->setObjectName(QStringLiteral("dtpStart"));
    dtpSlut = new QDateEdit(QDate(today.year(), 12, 31), gbPeriod);
    dtpSlut->setObjectName(QStringLiteral("dtpSlut"));
    for (QDateEdit* e : {dtpStart, dtpSlut})
        e->setCalendarPopup(true);
    period->addWidget(cbPeriod);
    period->addWidget(dtpStart);
    period->addWidget(new QLabel(QStringLiteral("-"), gbPeriod));
    period->addWidget(dtpSlut);
    top->addWidget(gbPeriod);
    top->addStretch(1);
    layout->addLayout(top);

    auto* split = new QSplitter(Qt::Horizontal, this);
    pFieldList = new QWidget(split);
    pFieldList->setObjectName(QStringLiteral("pFieldList"));
    auto* fields = new QVBoxLayout(pFieldList);
    for (pivot::Area a : {pivot::Area::Hidden, pivot::Area::Filter, pivot::Area::Column, pivot::Area::Row, pivot::Area::Data}) {
        fields->addWidget(new QLabel(areaCaption(a), pFieldList));
        auto* list = new TPivotFieldList(a, pFieldList);
        // The area comes from the list that receives the drop, not from the one the field leaves,
        // and MoveField decides whether the layout allows the move.
        list->OnDrop = [this](const QString& field, pivot::Area area, int index) { MoveField(field, area, index); };
        connect(list, &QListWidget::itemDoubleClicked, this,
                [this](QListWidgetItem* item) { editFilter(item->data(Qt::UserRole).toString()); });
        fields->addWidget(list, a == pivot::Area::Hidden ? 3 : 1);
        // refreshFieldLists walks this collection and asks each list for its area, so a list left
        // out of it would stay empty.
        FieldLists << list;
    }
    pFieldList->hide();

    auto* rightSplit = new QSplitter(Qt::Vertical, split);
    cxPivot = new QTableView(rightSplit);
    cxPivot->setObjectName(QStringLiteral("cxPivot"));
    cxPivot->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cxPivot->setSelectionBehavior(QAbstractItemView::SelectItems);
    cxPivot->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxPivot->verticalHeader()->hide();
    cxPivot->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The model is set on the view once and kept. compute() swaps the engine inside it, so the
    // handlers below can hold on to PivotModel for the life of the sheet.
    PivotModel = new TPivotModel(this);
    cxPivot->setModel(PivotModel);
    auto* aAnpassa = new QAction(QStringLiteral("&Anpassa bredd"), cxPivot);
    connect(aAnpassa, &QAction::triggered, this, [this] { cxPivot->resizeColumnsToContents(); });
    auto* aSparaExcel = new QAction(QStringLiteral("&Spara till Excel"), cxPivot);
    connect(aSparaExcel, &QAction::triggered, aExcelExport, &QAction::trigger);
    cxPivot->addAction(aAnpassa);
    cxPivot->addAction(aSparaExcel);

    pDetails = new QWidget(rightSplit);
    pDetails->setObjectName(QStringLiteral("pDetails"));
    auto* details = new QVBoxLayout(pDetails);
    details->setContentsMargins(0, 0, 0, 0);
    tcDetails = new QTabWidget(pDetails);
    tcDetails->setObjectName(QStringLiteral("tcDetails"));
    // Builds one detail page. The model and the sum label are returned through the reference
    // parameters and the view through the return value. The order of the two calls below matters,
    // since UpdateDetails takes tab index 0 to be "Detaljer".
    auto grid = [&](const QString& name, QStandardItemModel*& model, QLabel*& sum, const QString& tab) {
        auto* page = new QWidget(tcDetails);
        auto* v = new QVBoxLayout(page);
        auto* view = new QTableView(page);
        view->setObjectName(name);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        model = new QStandardItemModel(this);
        view->setModel(model);
        sum = new QLabel(page);
        sum->setObjectName(name + QStringLiteral("Sum"));
        v->addWidget(view, 1);
        v->addWidget(sum);
        tcDetails->addTab(page, tab);
        return view;
    };
    cxgDetaljer = grid(QStringLiteral("cxgDetaljer"), Detaljer, lDetaljerSum, QStringLiteral("Detaljer"));
    cxgLista = grid(QStringLiteral("cxgLista"), Lista, lListaSum, QStringLiteral("Lista"));
    auto* bStang = new QToolButton(tcDetails);
    bStang->setText(QStringLiteral("Stäng"));
    bStang->setObjectName(QStringLiteral("bDetailsClose"));
    tcDetails->setCornerWidget(bStang, Qt::TopRightCorner);
    details->addWidget(tcDetails);
    pDetails->hide();
    split->addWidget(pFieldList);
    split->addWidget(rightSplit);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);

    connect(aSpara, &QAction::triggered, this, [this] { Spara(); });
    connect(aUndo, &QAction::triggered, this, [this] { Undo(); });
    connect(aRefresh, &QAction::triggered, this, [this] { Uppdatera(); });
    connect(aRedigera, &QAction::triggered, this, [this] { ShowFieldList(true); });
    connect(aClose, &QAction::triggered, this, [this] { ShowFieldList(false); });
    // Asks for a file name, exports and then opens the result if an OpenFile hook is set. A
    // RunError from the export is shown and ends the action, so a file that failed to be written
    // is not opened.
    connect(aExcelExport, &QAction::triggered, this, [this] {
        QString file;
        if (AskExcelFile()) {
            file = AskExcelFile()(this);
        } else {
            QFileDialog dialog(this, QStringLiteral("Excel fil"), QStringLiteral("VebroNorvika.xlsx"));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setDefaultSuffix(QStringLiteral("xlsx"));
            dialog.setNameFilters({QStringLiteral("Excel (*.xlsx)"), QStringLiteral("Alla filer (*)")});
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
                file = dialog.selectedFiles().first();
        }
        if (file.isEmpty())
            return;
        try {
            ExportExcel(file);
        } catch (const report::RunError& e) {
            data::ShowErrorMsg(e.message());
            return;
        }
        if (TrbPreviewExportForm::OpenFile())
            TrbPreviewExportForm::OpenFile()(file);
    });
    connect(bStang, &QToolButton::clicked, this, [this] { ShowDetails(false); });
    // A double click means two things: on a row field's label it folds or unfolds that field, and
    // on a value cell it shows or hides the details. The label test comes first and returns, so
    // one click cannot do both. Cells with neither role do nothing.
    connect(cxPivot, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        const QString field = PivotModel->rowFieldAt(index);
        if (!field.isEmpty()) {
            ToggleExpanded(field);
            return;
        }
        if (PivotModel->cellOf(index).first >= 0)
            ShowDetails(!pDetails->isVisible());
    });
    // Details are gathered only while the panel is visible, because drilling down for each new
    // selection would be wasted on a hidden grid. ShowDetails catches up when the panel opens.
    connect(cxPivot->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (pDetails->isVisible())
            UpdateDetails();
    });
    connect(PivotModel, &QAbstractItemModel::modelReset, this, [this] {
        connect(cxPivot->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] {
                    if (pDetails->isVisible())
                        UpdateDetails();
                },
                Qt::UniqueConnection);
    });
    // Connected after both pages were added, so building the tabs does not trigger it. It is
    // needed because UpdateDetails fills just the page that is current.
    connect(tcDetails, &QTabWidget::currentChanged, this, [this] { UpdateDetails(); });
    connect(cxgDetaljer, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { DetailsDoubleClicked(index.row()); });
    connect(cbPeriod, &QCheckBox::toggled, this, [this] { changedByUser(); });
    connect(dtpStart, &QDateEdit::dateChanged, this, [this] { changedByUser(); });
    connect(dtpSlut, &QDateEdit::dateChanged, this, [this] { changedByUser(); });
    // Stores the width the user drags a row field to. Label sections follow the order of the row
    // fields: with LEVNAMN and DATUM as rows, resizing section 1 sets the width of DATUM. There
    // can be label columns without a row field of their own, hence the second check against
    // rows.size().
    connect(cxPivot->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (isLoading || section >= PivotModel->labelColumns())
            return;
        const auto rows = Layout.fieldsIn(pivot::Area::Row);
        if (section < static_cast<int>(rows.size())) {
            Layout.setWidth(rows[static_cast<size_t>(section)]->name, size);
            changedByUser();
        }
    });
    // The menu of ready-made periods is offered on the group box and on both date fields, but only
    // while the period is in use.
    for (QWidget* w : {static_cast<QWidget*>(gbPeriod), static_cast<QWidget*>(dtpStart), static_cast<QWidget*>(dtpSlut)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& at) {
            if (cbPeriod->isChecked())
                periodMenu()->popup(w->mapToGlobal(at));
        });
    }

    // The periods of the year choices.
    std::vector<TPerioder> years;
    // The financial years are read only for this ERP type. Field 0 becomes the start and field 1
    // the end, so the order in the SELECT must be kept. A database error does not stop the sheet
    // from opening: PeriodsFor then gets the years read so far, perhaps none.
    if (m_data.UserInformation.ErpType == data::erptAdmin) {
        try {
            db::ClientDataSet ds;
            ds.SetRemoteServer(&m_data.dspcNorvika);
            ds.SetProviderName(QStringLiteral("dspTemp"));
            ds.SetCommandText(QStringLiteral("SELECT starttid, sluttid FROM bokyear ORDER BY starttid"));
            ds.Open();
            for (ds.First(); !ds.Eof(); ds.Next())
                years.push_back({ds.Fields(0).AsVariant().toDate(), ds.Fields(1).AsVariant().toDate()});
        } catch (const db::Error&) {
        }
    }
    UrvalPeriod = PeriodsFor(m_data.UserInformation.ErpType, years, today);
    refreshFieldLists();
    // From here until the first Uppdatera has finished, changes to the controls do not mark the
    // sheet as changed. This covers LoadXml, which sets the period and layout of a stored sheet.
    isLoading = true;
    updateActions();
}

TPivotGrundForm::~TPivotGrundForm() = default;

QMenu* TPivotGrundForm::periodMenu()
{
    // Built at the first request and then reused, with the sheet as its owner.
    if (pmPeriod)
        return pmPeriod;
    pmPeriod = new QMenu(this);
    pmPeriod->setObjectName(QStringLiteral("pmPeriod"));
    // The period is passed as a function and worked out when the item is clicked. A menu built
    // before midnight therefore still gives the right week or month the day after.
    auto add = [this](QMenu* menu, const QString& text, std::function<TPerioder()> period) {
        QAction* a = menu->addAction(text);
        connect(a, &QAction::triggered, this, [this, period] {
            const TPerioder p = period();
            SetPeriod(true, p.Start, p.Slut);
        });
    };
    QMenu* vecka = pmPeriod->addMenu(QStringLiteral("&Vecka"));
    add(vecka, QStringLiteral("&Denna"), [this] { return ThisWeek(Today()); });
    add(vecka, QStringLiteral("&Förra"), [this] { return LastWeek(Today()); });
    QMenu* manad = pmPeriod->addMenu(QStringLiteral("&Månad"));
    add(manad, QStringLiteral("&Denna"), [this] { return ThisMonth(Today()); });
    add(manad, QStringLiteral("&Förra"), [this] { return LastMonth(Today()); });
    QMenu* ar = pmPeriod->addMenu(QStringLiteral("&År"));
    add(ar, QStringLiteral("&Detta"), [this] { return UrvalPeriod.DettaYear; });
    add(ar, QStringLiteral("&Förra"), [this] { return UrvalPeriod.ForraYear; });
    return pmPeriod;
}

// Sets the three controls, each of which reports to changedByUser if its value really changes. No
// query is run here; the new period takes effect at the next Uppdatera.
void TPivotGrundForm::SetPeriod(bool use, const QDate& start, const QDate& slut)
{
    cbPeriod->setChecked(use);
    dtpStart->setDate(start);
    dtpSlut->setDate(slut);
}

// The common end of each user edit: it marks the sheet, enables save and undo, and emits changed.
// Callers that alter Layout run compute() first, so that listeners meet a table that matches the
// layout.
void TPivotGrundForm::changedByUser()
{
    if (isLoading)
        return;
    isChanged = true;
    updateActions();
    emit changed();
}

// Must be called after isChanged or the visibility of the field list has been altered, as the
// buttons do not follow these by themselves.
void TPivotGrundForm::updateActions()
{
    aSpara->setEnabled(isChanged);
    aUndo->setEnabled(isChanged);
    aRedigera->setEnabled(!pFieldList->isVisible());
    aClose->setEnabled(pFieldList->isVisible());
}

// Rebuilds the lists wholly from Layout, which is the only place where the order and area of the
// fields are kept. Pointers to list items do not survive this call.
void TPivotGrundForm::refreshFieldLists()
{
    for (TPivotFieldList* list : FieldLists) {
        list->clear();
        for (const pivot::PivotField* f : Layout.fieldsIn(list->area())) {
            auto* item = new QListWidgetItem(f->caption + (f->excluded.isEmpty() ? QString() : QStringLiteral(" (filter)")), list);
            item->setData(Qt::UserRole, f->name);
        }
    }
}

// Rebuilds what is shown from m_source and Layout. It has to run after each change of either, and
// it leaves the model without an engine when no rows are loaded or the result would be too big.
void TPivotGrundForm::compute()
{
    refreshFieldLists();
    if (!m_opened) {
        PivotModel->setEngine(nullptr, Layout);
        return;
    }
    try {
        // The new engine is built before the old one is released, so both exist for a moment. If
        // building fails, the old one is dropped too, since its figures would no longer match
        // Layout.
        m_engine = std::make_shared<pivot::PivotEngine>(m_source, Layout, CellLimit());
    } catch (const pivot::TooLarge&) {
        m_engine.reset();
        PivotModel->setEngine(nullptr, Layout);
        shared::MessageDlg(kTooLarge, shared::mtError, {shared::mbCancel}, 0);
        return;
    } catch (const std::bad_alloc&) {
        m_engine.reset();
        PivotModel->setEngine(nullptr, Layout);
        shared::MessageDlg(kTooLarge, shared::mtError, {shared::mbCancel}, 0);
        return;
    }
    // The engine goes into the model before any widths are set, because the number of columns
    // comes from the model.
    PivotModel->setEngine(m_engine, Layout);
    const auto rows = Layout.fieldsIn(pivot::Area::Row);
    for (size_t i = 0; i < rows.size(); ++i)
        cxPivot->setColumnWidth(static_cast<int>(i), rows[i]->width);
    fitValueColumns();
    if (pDetails->isVisible())
        UpdateDetails();
}

void TPivotGrundForm::fitValueColumns()
{
    // The value columns are as wide as their titles ("2440 / Kontorsmateriel - Belopp") and the
    // sums they show, up to a width that leaves room for others; the row fields keep their
    // stored widths.
    constexpr int widest = 360;
    QHeaderView* header = cxPivot->horizontalHeader();
    const QSignalBlocker quiet(header);
    const QAbstractItemView& cells = *cxPivot;
    // Takes the widest of the default width, the title and the visible sums, capped at widest.
    // With a default of 100, a title of 180 and sums of 240 the column gets 240; a title of 500
    // gives 360. Starting at labelColumns() leaves the label columns out.
    for (int c = PivotModel->labelColumns(); c < PivotModel->columnCount(); ++c) {
        const int title = header->sectionSizeHint(c);
        cxPivot->setColumnWidth(c, std::min(widest, std::max({header->defaultSectionSize(), title, cells.sizeHintForColumn(c)})));
    }
}

bool TPivotGrundForm::MoveField(const QString& field, pivot::Area area, int index)
{
    // When the layout refuses the move nothing is recalculated and the sheet is not marked as
    // changed; the lists are just redrawn so that they agree with Layout.
    if (!Layout.moveField(field, area, index)) {
        refreshFieldLists();
        return false;
    }
    compute();
    changedByUser();
    return true;
}

void TPivotGrundForm::SetExcluded(const QString& field, const QSet<QString>& values)
{
    Layout.setExcluded(field, values);
    compute();
    changedByUser();
}

void TPivotGrundForm::ToggleExpanded(const QString& field)
{
    // An unknown field name is ignored. The state belongs to the field and not to one row, so the
    // whole field folds or unfolds at once.
    if (const pivot::PivotField* f = Layout.field(field)) {
        Layout.setExpanded(field, !f->expanded);
        compute();
        changedByUser();
    }
}

void TPivotGrundForm::editFilter(const QString& field)
{
    const int column = m_source.column(field);
    const pivot::PivotField* f = Layout.field(field);
    // Needs loaded data with that column, and amount fields are refused, since the choice is made
    // among distinct key texts and amounts are summed rather than grouped.
    if (column < 0 || !f || f->amount)
        return;
    // The values are collected from the source rows and not from the pivot, so a value that is
    // filtered out at present is still listed and can be ticked again. The set removes duplicates,
    // and keyText gives the texts in the form that the exclusions are kept in.
    QSet<QString> values;
    for (const QVariantList& row : m_source.rows)
        values.insert(pivot::PivotEngine::keyText(row[column]));
    QStringList sorted(values.begin(), values.end());
    sorted.sort();
    QDialog dialog(this);
    dialog.setWindowTitle(f->caption);
    auto* v = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    for (const QString& s : sorted) {
        auto* item = new QListWidgetItem(s.isEmpty() ? QStringLiteral("(tom)") : s, list);
        // The true value is kept beside the shown text, because an empty value is displayed as
        // "(tom)" but has to be excluded as an empty string.
        item->setData(Qt::UserRole, s);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(f->excluded.contains(s) ? Qt::Unchecked : Qt::Checked);
    }
    v->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Avbryt"));
    v->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The filter holds what to leave out, so the unticked values are gathered. With A, B and C
    // listed and only B unticked, the set is {B}; with everything ticked it is empty and no value
    // is filtered.
    QSet<QString> excluded;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() != Qt::Checked)
            excluded.insert(list->item(i)->data(Qt::UserRole).toString());
    SetExcluded(field, excluded);
}

void TPivotGrundForm::Uppdatera()
{
    data::HourGlass hourGlass;
    isLoading = true;
    // Ends the loading state on each way out, also when a database error passes through to the
    // caller. Without it such an error would leave the sheet deaf to the user's edits.
    struct EndLoading {
        TPivotGrundForm* self;
        ~EndLoading() { self->isLoading = false; }
    } end{this};
    db::ClientDataSet cdsPivot;
    cdsPivot.setObjectName(QStringLiteral("cdsPivot"));
    cdsPivot.SetRemoteServer(&m_data.dspcNorvika);
    cdsPivot.SetProviderName(QStringLiteral("dspTemp"));
    const bool period = cbPeriod->isChecked();
    // The same flag chooses the SQL text and decides whether Start and Slut are set below, so the
    // two must stay in step. The user id parameter is set in both cases.
    cdsPivot.SetCommandText(PivotSql(period));
    cdsPivot.Params().ParamByName(data::kDiskretionsParam).SetAsString(m_data.UserInformation.UserId);
    if (period) {
        // The bounds cover whole days: for 2024-01-01 to 2024-12-31 they are 2024-01-01 00:00 and
        // 2024-12-31 23:59:59.999, so times during the last day fall within them.
        cdsPivot.Params().ParamByName(QStringLiteral("Start")).SetAsDateTime(QDateTime(dtpStart->date(), QTime(0, 0)));
        cdsPivot.Params().ParamByName(QStringLiteral("Slut")).SetAsDateTime(QDateTime(dtpSlut->date(), QTime(23, 59, 59, 999)));
    }
    // Rows are collected in a local source and moved to m_source only when the reading is
    // complete. An error halfway leaves the earlier rows in place instead of a partial set.
    pivot::PivotSource source;
    try {
        cdsPivot.Open();
        // Upper case makes the names match those in DesignLayout, whatever case the database
        // reports them in.
        for (int c = 0; c < cdsPivot.FieldCount(); ++c)
            source.columns << cdsPivot.Fields(c).FieldName().toUpper();
        source.rows.reserve(static_cast<size_t>(cdsPivot.RecordCount()));
        for (cdsPivot.First(); !cdsPivot.Eof(); cdsPivot.Next()) {
            QVariantList row;
            row.reserve(cdsPivot.FieldCount());
            for (int c = 0; c < cdsPivot.FieldCount(); ++c)
                row << cdsPivot.Fields(c).AsVariant();
            source.rows.push_back(std::move(row));
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: the old rows are let go as well and the sheet counts as not opened, so
        // compute() clears the table before the message is shown.
        diag::message(QStringLiteral("Stänger cdsPivot"));
        m_source = {};
        m_opened = false;
        compute();
        shared::MessageDlg(kTooLarge, shared::mtError, {shared::mbCancel}, 0);
        return;
    }
    m_source = std::move(source);
    m_opened = true;
    compute();
}

// Releases the rows and the engine of a sheet that is no longer shown; Layout and the period stay,
// so the next Uppdatera can rebuild the same view. isLoading stays true until then.
void TPivotGrundForm::Deaktivera()
{
    isLoading = true;
    diag::message(QStringLiteral("Stänger cdsPivot"));
    m_engine.reset();
    // The model must let go of the engine too. It was handed the same shared pointer, and
    // resetting m_engine alone would not free the engine while the model still held it.
    PivotModel->setEngine(nullptr, Layout);
    m_source = {};
    m_opened = false;
    ShowFieldList(false);
}

TPivotSheetState TPivotGrundForm::State() const
{
    TPivotSheetState s;
    s.tabName = TabName;
    s.caption = Caption;
    s.formName = objectName();
    s.periodUse = cbPeriod->isChecked();
    s.start = dtpStart->date();
    s.slut = dtpSlut->date();
    s.layout = Layout.save();
    return s;
}

void TPivotGrundForm::Spara()
{
    const TPivotSheetState s = State();
    // TabName is the key of the stored row, while Caption and Position accompany it as the title
    // and the order. Renaming a tab therefore changes the caption and leaves the key alone.
    m_swDefault->SaveDefaultBinary(QString(), QStringLiteral("pivot"), TabName, Caption, QString::number(Position), BuildSheetXml(s));
    // Undo goes back to what was last stored.
    OriginalLayout = s.layout;
    isChanged = false;
    updateActions();
}

void TPivotGrundForm::SetPivotFromStream(const QByteArray& AStream)
{
    // Decoding is strict: a single invalid character gives a LayoutError instead of a layout with
    // bytes missing. Surrounding white space is trimmed first, so a trailing line break does no
    // harm.
    const auto decoded = QByteArray::fromBase64Encoding(AStream.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw pivot::LayoutError(QStringLiteral("Pivottabellens layout är inte giltig Base64"));
    // The layout is restored before OriginalLayout is replaced, so if restore throws, Undo still
    // has the earlier layout.
    Layout.restore(*decoded);
    OriginalLayout = *decoded;
    compute();
}

bool TPivotGrundForm::LoadXml(const QByteArray& xml)
{
    TPivotSheetState s;
    // False tells AddSheet that nothing usable was stored, and it then saves the sheet as new. A
    // LayoutError is something else and passes through to the caller.
    if (!ParseSheetXml(xml, s))
        return false;
    const bool wasLoading = isLoading;
    // Keeps the stored period and widths from being taken for user edits. The earlier value is put
    // back afterwards rather than false, since a new sheet is still in its loading state here.
    isLoading = true;
    if (!s.formName.isEmpty())
        setObjectName(s.formName);
    // When the stored sheet does not use a period, the dates keep the current year set by the
    // constructor.
    if (s.periodUse)
        SetPeriod(true, s.start, s.slut);
    SetPivotFromStream(s.layout.toBase64());
    isLoading = wasLoading;
    return true;
}

void TPivotGrundForm::Undo()
{
    if (shared::MessageDlg(QStringLiteral("Ångra ändringarna i pivottabellen?"), shared::mtConfirmation, shared::mbYesNo, 0) != shared::mrYes)
        return;
    Layout.restore(OriginalLayout);
    compute();
    // Cleared after compute(), not before: setting the column widths there can raise
    // sectionResized, whose handler calls changedByUser and would mark the sheet again.
    isChanged = false;
    updateActions();
}

void TPivotGrundForm::ShowFieldList(bool show)
{
    pFieldList->setVisible(show);
    updateActions();
}

void TPivotGrundForm::ShowDetails(bool show)
{
    // Shown first and filled afterwards, and only when opening. Turning the panel on or off counts
    // as a change to the sheet.
    pDetails->setVisible(show);
    if (show)
        UpdateDetails();
    changedByUser();
}

void TPivotGrundForm::fillDetails(QStandardItemModel& model, const pivot::PivotSource& rows, QLabel& sums, bool all,
                                  const std::vector<int>& detailRows)
{
    model.clear();
    // Columns: "Detaljer" by caption in alphabetical order, "Lista" as the summary gives them.
    struct Col {
        // The column's index in the source rows. It is kept because the sort below reorders cols,
        // while the values in each row stay where they were.
        int source;
        QString name, caption;
        bool amount;
    };
    std::vector<Col> cols;
    for (int c = 0; c < rows.columns.size(); ++c) {
        const pivot::PivotField* f = Layout.field(rows.columns[c]);
        // A column that Layout does not know, such as one added by the summary, gets its own name
        // as caption and is treated as text, not as an amount.
        cols.push_back({c, rows.columns[c], f ? f->caption : rows.columns[c], f && f->amount});
    }
    if (all)
        std::stable_sort(cols.begin(), cols.end(), [](const Col& a, const Col& b) { return QString::localeAwareCompare(a.caption, b.caption) < 0; });
    model.setColumnCount(static_cast<int>(cols.size()));
    for (size_t i = 0; i < cols.size(); ++i) {
        auto* head = new QStandardItem(cols[i].caption);
        // The field name is stored beside the caption so that DetailsDoubleClicked can find a
        // column wherever the sorting has put it.
        head->setData(cols[i].name, Qt::UserRole);
        model.setHorizontalHeaderItem(static_cast<int>(i), head);
    }
    for (const QVariantList& row : rows.rows) {
        QList<QStandardItem*> items;
        for (size_t i = 0; i < cols.size(); ++i) {
            // A missing amount is shown as blank, not as zero. The raw value goes into UserRole,
            // because the shown text is formatted and a reader such as DetailsDoubleClicked needs
            // the number itself.
            const QVariant v = row[cols[i].source];
            auto* item = new QStandardItem(cols[i].amount ? (v.isValid() && !v.isNull() ? db::formatFloat(QStringLiteral("###,###,###,###"), v.toDouble()) : QString())
                                                          : pivot::PivotEngine::keyText(v));
            item->setData(v, Qt::UserRole);
            if (cols[i].amount)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            items << item;
        }
        // The model takes ownership of the items, and model.clear() deletes them at the next
        // filling.
        model.appendRow(items);
    }
    // The footer sums are taken over the source rows behind the lines, so that an invoice's own
    // amount counts once however many of its rows or lines are shown.
    QStringList parts;
    for (const Col& c : cols) {
        if (!c.amount)
            continue;
        const pivot::PivotField* f = Layout.field(c.name);
        // keyColumn is the column that tells which rows belong to one invoice, or -1 for a field
        // that counts on each row. Three rows with SYSTEMNR 17, BELOPP 400, 350 and 250 and
        // VBELOPP 1000 on each give BELOPP 1000 and VBELOPP 1000, not 3000. The lookups use
        // m_source because detailRows holds indexes into it.
        const int keyColumn = f && !f->oncePer.isEmpty() ? m_source.column(f->oncePer) : -1;
        const double total = pivot::sumRows(m_source, detailRows, m_source.column(c.name), keyColumn).toDouble();
        parts << QStringLiteral("%1: %2").arg(c.caption, db::formatFloat(QStringLiteral("###,###,###,##0"), total));
    }
    sums.setText(parts.join(QStringLiteral("   ")));
}

void TPivotGrundForm::UpdateDetails()
{
    // No engine means no rows to drill into, which is the case before the first load and after
    // Deaktivera.
    if (!m_engine)
        return;
    std::vector<std::pair<int, int>> cells;
    for (const QModelIndex& i : cxPivot->selectionModel()->selectedIndexes()) {
        // cellOf gives a negative row for labels, so a selection that reaches over them
        // contributes only its value cells.
        const auto cell = PivotModel->cellOf(i);
        if (cell.first >= 0)
            cells.push_back(cell);
    }
    try {
        // The result holds row indexes in m_source. Both tabs use it for their footer sums, though
        // only "Detaljer" lists the rows themselves.
        const std::vector<int> detailRows = m_engine->drillDown(cells);
        if (tcDetails->currentIndex() == 0) {
            pivot::PivotSource rows;
            rows.columns = m_source.columns;
            for (int r : detailRows)
                rows.rows.push_back(m_source.rows[static_cast<size_t>(r)]);
            fillDetails(*Detaljer, rows, *lDetaljerSum, true, detailRows);
        } else {
            fillDetails(*Lista, m_engine->summary(cells), *lListaSum, false, detailRows);
        }
    } catch (const std::bad_alloc&) {
        shared::MessageDlg(kTooLarge, shared::mtError, {shared::mbOK}, 0);
    }
    for (QTableView* v : {cxgDetaljer, cxgLista})
        v->resizeColumnsToContents();
}

void TPivotGrundForm::DetailsDoubleClicked(int row)
{
    diag::message(QStringLiteral("CellDblClick"));
    // The invoice is found by its serial number column (caption "LöpNr").
    for (int c = 0; c < Detaljer->columnCount(); ++c) {
        // The column is looked up by field name, since its position depends on the alphabetical
        // order of the captions, two of which come from the ERP system.
        if (Detaljer->horizontalHeaderItem(c)->data(Qt::UserRole).toString() != u"SYSTEMNR")
            continue;
        const QStandardItem* item = Detaljer->item(row, c);
        if (item && OpenInvoice)
            OpenInvoice(item->data(Qt::UserRole).toInt());
        return;
    }
}

void TPivotGrundForm::ExportExcel(const QString& fileName)
{
    // The pivot as shown, expanded or not: header line, labels and sums.
    report::ReportTable table;
    const std::vector<QVariantList> rows = PivotModel->table();
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<report::TableCell> line;
        for (int c = 0; c < rows[r].size(); ++c) {
            report::TableCell cell;
            cell.column = c;
            const QVariant v = rows[r][c];
            // Only valid values below the header and to the right of the labels are written as
            // numbers. With two label columns, 1250.5 in column 3 becomes a number, while an
            // account such as "0042" in column 0 stays text and keeps its leading zeros.
            if (r > 0 && c >= PivotModel->labelColumns() && v.isValid())
                cell.value = v;
            else
                cell.text = v.toString();
            cell.bold = r == 0;
            line.push_back(cell);
        }
        table.rows.push_back(std::move(line));
    }
    // Gives each column its own rising left edge, 0, 30, 60 and so on, in step with the
    // cell.column numbers set above.
    for (int c = 0; c < PivotModel->columnCount(); ++c)
        table.columnLefts.push_back(c * 30.0);
    writeXlsxTable(table, fileName);
}

// ---- TPivotForm -------------------------------------------------------------------------------------

std::function<void(int)>& TPivotForm::HittaFaktura()
{
    // The program-wide hook that opens an invoice by its serial number. The sheets look it up at
    // each double click, so it can be installed after the tabs were created.
    static std::function<void(int)> hook;
    return hook;
}

TPivotForm::TPivotForm(data::TvbnData& d, QWidget* parent) : QWidget(parent), m_data(d)
{
    setObjectName(QStringLiteral("PivotForm"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setTabsClosable(true);
    bNyFlik = new QToolButton(PageControl);
    bNyFlik->setObjectName(QStringLiteral("bNyFlik"));
    bNyFlik->setText(QStringLiteral("+"));
    bNyFlik->setToolTip(QStringLiteral("Ny flik"));
    PageControl->setCornerWidget(bNyFlik, Qt::TopRightCorner);
    layout->addWidget(PageControl);
    pmTab = new QMenu(this);
    QAction* bytNamn = pmTab->addAction(QStringLiteral("Byt namn"));
    QAction* radera = pmTab->addAction(QStringLiteral("Radera"));
    PageControl->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(PageControl->tabBar(), &QWidget::customContextMenuRequested, this, [this, bytNamn, radera](const QPoint& at) {
        const int index = PageControl->tabBar()->tabAt(at);
        // tabAt gives -1 beside the tabs, and no menu is shown there.
        if (index < 0)
            return;
        // The first tab is kept permanently: it also lacks a close button, and StangFlik refuses
        // index 0.
        radera->setEnabled(index > 0);
        QAction* chosen = pmTab->exec(PageControl->tabBar()->mapToGlobal(at));
        if (chosen == bytNamn)
            BytNamn(index);
        else if (chosen == radera)
            Radera(index);
    });
    connect(bNyFlik, &QToolButton::clicked, this, [this] { NyFlik(); });
    connect(PageControl, &QTabWidget::tabCloseRequested, this, [this](int index) { StangFlik(index); });
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int index) { tabChanged(index); });
    data::InitForm(this);
}

TPivotForm::~TPivotForm()
{
    diag::message(QStringLiteral("FormDestroy"));
}

TPivotGrundForm* TPivotForm::Sheet(int index) const
{
    // Gives null for an index outside the tabs, -1 included, which is why callers test the result
    // and not the index.
    return qobject_cast<TPivotGrundForm*>(PageControl->widget(index));
}

TPivotGrundForm* TPivotForm::ActiveSheet() const
{
    return Sheet(PageControl->currentIndex());
}

bool TPivotForm::isChanged() const
{
    for (int i = 0; i < PageControl->count(); ++i)
        if (Sheet(i) && Sheet(i)->isChanged)
            return true;
    return false;
}

QStringList TPivotForm::tabNames() const
{
    QStringList names;
    for (int i = 0; i < PageControl->count(); ++i)
        if (Sheet(i))
            names << Sheet(i)->TabName;
    return names;
}

void TPivotForm::LoadSheets()
{
    // The stored rows are copied out before any tab is made, because AddSheet may save a sheet
    // into the same cdsDefaults while the loop is running.
    const std::vector<TStoredSheet> rows = ReadStoredSheets(m_data.cdsDefaults);
    {
        // Adding the first tab makes it current and would start a query at once, before the rest
        // exist. With the signals blocked, the single call to tabChanged below loads just the
        // sheet that ends up current.
        const QSignalBlocker block(PageControl);
        for (const TStoredSheet& s : rows)
            if (!s.caption.trimmed().isEmpty())
                AddSheet(s.id, s.caption, s.xml);
        if (rows.empty())
            AddSheet(QStringLiteral("TS_STANDARD1"), QStringLiteral("Standard"), QByteArray());
    }
    // No sheet counts as active yet, so tabChanged has nothing to deactivate.
    m_active = -1;
    tabChanged(PageControl->currentIndex());
}

TPivotGrundForm* TPivotForm::AddSheet(const QString& Name, const QString& Caption, const QByteArray& XML)
{
    auto* sheet = new TPivotGrundForm(m_data, Name, Caption, PageControl);
    // Read before addTab, so the first sheet gets position 0, the second 1 and so on.
    sheet->Position = PageControl->count();
    const int index = PageControl->addTab(sheet, Caption);
    updateCloseButtons();
    // The hook is tested when the call comes and not here, so a sheet made before the hook was set
    // still works.
    sheet->OpenInvoice = [](int systemNr) {
        if (HittaFaktura())
            HittaFaktura()(systemNr);
    };
    connect(sheet, &TPivotGrundForm::changed, this, [this] { (void)this; });
    bool loaded = false;
    // XML of 100 bytes or fewer is treated as no layout at all. The sheet then keeps the design
    // layout and is saved below as a new one.
    if (XML.size() > 100) {
        try {
            loaded = sheet->LoadXml(XML);
        } catch (const pivot::LayoutError& e) {
            // The sheet keeps the design layout; its stored row stays as it is until saved.
            data::ShowErrorMsg(QStringLiteral("%1\r\nFliken \"%2\" visas med standardlayouten.").arg(e.message(), Caption));
            loaded = true;
        }
    }
    if (!loaded) {
        QStringList others;
        // The search goes through all levels, as the tab widget keeps its pages in an inner
        // container. The sheet itself is skipped, or its own name could count as taken.
        for (QWidget* w : PageControl->findChildren<TPivotGrundForm*>())
            if (w != sheet)
                others << w->objectName();
        sheet->setObjectName(UniqueSheetName(Name, others));
        // A sheet without a stored layout is saved straight away, so it gets its row in the
        // defaults and is there at the next start even if the user changes nothing.
        sheet->Spara();
    }
    (void)index;
    return sheet;
}

void TPivotForm::updateCloseButtons()
{
    if (PageControl->count() > 0)
        PageControl->tabBar()->setTabButton(0, QTabBar::RightSide, nullptr);
}

void TPivotForm::tabChanged(int index)
{
    // The sheet being left is emptied before the next one is loaded, so the rows of two sheets
    // need not fit in memory together. Going from tab 0 to tab 2 runs Deaktivera on 0, sets
    // m_active to 2 and runs Uppdatera on 2. A repeated call for the same tab only fetches its
    // rows anew.
    if (m_active >= 0 && m_active != index && Sheet(m_active))
        Sheet(m_active)->Deaktivera();
    m_active = index;
    if (TPivotGrundForm* s = Sheet(index))
        s->Uppdatera();
}

void TPivotForm::Uppdatera(bool AlltidGamla)
{
    (void)AlltidGamla;
    // Loads only when no sheet is active, that is before the first load or after Deaktivera. A
    // sheet already on show is not fetched again, whatever the argument says.
    if (m_active < 0)
        tabChanged(PageControl->currentIndex());
}

void TPivotForm::Deaktivera()
{
    if (TPivotGrundForm* s = ActiveSheet())
        s->Deaktivera();
    // Marks that nothing is loaded, so the next Uppdatera fetches the current tab again.
    m_active = -1;
}

void TPivotForm::NyFlik()
{
    const std::optional<QString> typed = TNamnForm::Ask(this, QString());
    if (!typed || typed->trimmed().isEmpty())
        return;
    // The typed text becomes two things: a cleaned and unique key for the stored row, and the
    // caption as it was typed. Two tabs can thus bear the same caption and still be stored apart.
    const QString name = UniqueSheetName(CleanSheetName(*typed), tabNames());
    TPivotGrundForm* sheet = AddSheet(name, typed->trimmed(), QByteArray());
    // Adding a tab beside others does not make it current. This call does, and the currentChanged
    // it raises loads the sheet through tabChanged.
    PageControl->setCurrentWidget(sheet);
}

void TPivotForm::BytNamn(int index)
{
    TPivotGrundForm* s = Sheet(index);
    if (!s)
        return;
    const std::optional<QString> typed = TNamnForm::Ask(this, s->Caption);
    if (!typed || typed->trimmed().isEmpty())
        return;
    s->Caption = typed->trimmed();
    PageControl->setTabText(index, s->Caption);
    data::TvbDefault store;
    store.SetClientDataSet(&m_data.cdsDefaults);
    // Saves the new caption under the unchanged TabName without passing a layout, so unsaved
    // layout changes remain unsaved and isChanged is left as it was.
    store.SaveDefault(QString(), QStringLiteral("pivot"), s->TabName, s->Caption);
}

void TPivotForm::StangFlik(int index)
{
    TPivotGrundForm* s = Sheet(index);
    if (!s || index == 0)
        return;
    if (shared::MessageDlg(QStringLiteral("Radera fliken %1 och allt dess innehåll?").arg(s->Caption), shared::mtConfirmation,
                           shared::mbYesNo, 0) != shared::mrYes)
        return;
    data::TvbDefault store;
    store.SetClientDataSet(&m_data.cdsDefaults);
    store.DeleteDefault(QString(), QStringLiteral("pivot"), s->TabName);
    // Removing the current tab raises currentChanged, and by then this index may belong to a
    // neighbour. With -1 here tabChanged does not deactivate the wrong sheet and simply loads the
    // new one.
    if (m_active == index)
        m_active = -1;
    PageControl->removeTab(index);
    // removeTab only takes the page out of the tab widget and does not delete it, so the sheet is
    // deleted here. The stored row was removed above, while TabName could still be read.
    delete s;
}

void TPivotForm::Radera(int index)
{
    if (index > 0)
        PageControl->setTabVisible(index, false);
}

} // namespace norvika::reports
