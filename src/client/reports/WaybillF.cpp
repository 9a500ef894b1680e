/*
 * Shows delivery notes in an upper grid and the current note's rows in a lower one, and lets the
 * user take checked notes over to an invoice. The window owns the widgets, while Logic owns the
 * datasets and does the loading and the transfer. OpenWaybill and SetViewMode belong before the
 * first show, which sets the heading and starts LoadWaybills from a timer. Ok passes the checked
 * keys to Logic.TakeOver and closes the window. Freeze surrounds both long operations so that the
 * grids stay quiet meanwhile.
 */
#include "WaybillF.h"

#include "ExcelExportF.h"
#include "Funkp.h"
#include "Msgdlg.h"
#include "vbDevExpress.h"

#include "db/Field.h"
#include "grid/DataGrid.h"
#include "grid/GridColumn.h"

#include <QAction>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace norvika::reports {

namespace {

const QString kAmount = QStringLiteral("###,###,##0.00");

// Shown columns in their order; every other field of the rows is a hidden column the user
// cannot bring up.
struct RowColumn {
    const char* field;
    const char* caption;
    int width;
    bool amount;
};
// The field names must match those Logic defines, where "belopp" is the editable amount and
// "BELOPP_V" the preliminary one. The last value of an entry selects the two-decimal format.
const RowColumn kRowColumns[] = {
    {"KOPPL_DOK", "Beställning", 80, false}, {"ARTNR", "Artikelnr", 90, false},       {"LEVARTNR", "Lev Artikelnr", 90, false},
    {"TXT", "Kommentar", 200, false},        {"ENHET", "Enhet", 50, false},           {"ANTAL1", "Leverarat", 80, true},
    {"BELOPP_V", "Prel. Belopp", 90, true},  {"prelprisst", "Prel. Pris/st", 90, true}, {"belopp", "Belopp", 90, true},
    {"prisperstyck", "Pris/st", 90, true},   {"KONTO", "Konto", 60, false},           {"RESENH", "Resenh", 60, false},
    {"PROJEKT", "Projekt", 70, false},       {"BeloppUniversal", "Total", 90, true},
};

} // namespace

// While notes are read or taken over, neither dataset tells its grid: the grids follow once, after.
struct TWaybillForm::Freeze {
    TWaybillForm& f;
    explicit Freeze(TWaybillForm& form) : f(form)
    {
        f.Logic.cdsWaybill.DisableControls();
        f.Logic.cdsWayRows.DisableControls();
    }
    // Being a destructor, this also runs when loading or taking over throws, so the grids are not
    // left cut off from their data.
    ~Freeze()
    {
        f.Logic.cdsWayRows.EnableControls();
        f.Logic.cdsWaybill.EnableControls();
    }
};

TWaybillForm::TWaybillForm(data::TvbnData& data, TWaybillSource& source, QWidget* parent) : QDialog(parent), Logic(data, source)
{
    setObjectName(QStringLiteral("WaybillForm"));
    setWindowTitle(QStringLiteral("Inkommande följesedlar"));
    ExportGrid = [this](grid::DataGrid& g) { data::TExcelExportForm::Export(g, this); };
    m_devExpress = std::make_unique<shared::TvbDevExpress>();
    m_devExpress->RegistryKey = QStringLiteral("\\Software\\Vebro\\Norvika");
    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    lHeading = new QLabel(QStringLiteral("[Leverantör]"), this);
    lHeading->setObjectName(QStringLiteral("lHeading"));
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    lHeading->setFont(bold);
    lLoepNr = new QLabel(this);
    lLoepNr->setObjectName(QStringLiteral("lLoepNr"));
    lLoepNr->setFont(bold);
    head->addWidget(lHeading, 1);
    head->addWidget(lLoepNr);
    layout->addLayout(head);

    auto* split = new QSplitter(Qt::Vertical, this);
    auto* group = new QGroupBox(QStringLiteral("Följesedlar"), split);
    auto* g = new QVBoxLayout(group);
    cxgWaybill = new grid::DataGrid(group);
    cxgWaybill->setObjectName(QStringLiteral("cxgWaybill"));
    cxgWaybill->setDataSet(&Logic.cdsWaybill);
    cxgWaybill->addColumn(QStringLiteral("LOEPNR"), QStringLiteral("Löpnr"), 70).setDisplayFormat(QStringLiteral("0"));
    cxgWaybill->addColumn(QStringLiteral("FOELJ_NR"), QStringLiteral("Följesedelsnummer"), 130);
    cxgWaybill->addColumn(QStringLiteral("ANKDATUM"), QStringLiteral("Ankomstdatum"), 100);
    cxgWaybill->addColumn(QStringLiteral("LevNamn"), QStringLiteral("Leverantör"), 200);
    cxgWaybill->addColumn(QStringLiteral("finnson"), QStringLiteral("Finns på"), 80);
    cxgWaybill->setKeyFieldNames(QStringLiteral("LOEPNR"));
    cxgWaybill->setEditable(false);
    cxgWaybill->setMultiSelect(true, true);
    // Sorting makes the shown order differ from the dataset's order. Code that is given a shown
    // place must therefore translate it with sourceRowAt before it addresses a record.
    cxgWaybill->model().setSorting({{QStringLiteral("LOEPNR"), grid::SortOrder::Ascending}});
    g->addWidget(cxgWaybill);

    cxgRows = new grid::DataGrid(split);
    cxgRows->setObjectName(QStringLiteral("cxgRows"));
    cxgRows->setDataSet(&Logic.cdsWayRows);
    for (const RowColumn& c : kRowColumns) {
        grid::GridColumn& column = cxgRows->addColumn(QString::fromLatin1(c.field), QString::fromUtf8(c.caption), c.width);
        if (c.amount)
            column.setDisplayFormat(kAmount);
        // qstrcmp returns 0 for equal strings, so "belopp" alone among these columns can be
        // edited.
        column.setReadOnly(qstrcmp(c.field, "belopp") != 0);
    }
    // Works because Logic is constructed in the initializer list and has defined its fields by
    // now, the calculated ones included. Fields that already have a column are skipped.
    for (int i = 0; i < Logic.cdsWayRows.FieldCount(); ++i) {
        const QString name = Logic.cdsWayRows.Fields(i).FieldName();
        if (cxgRows->columnByField(name))
            continue;
        grid::GridColumn& hidden = cxgRows->addColumn(name);
        hidden.setVisible(false);
        hidden.setCustomizable(false);
    }
    cxgRows->model().setSorting({{QStringLiteral("ARTNR"), grid::SortOrder::Ascending}});
    // A changed amount shows at once: its unit price in the error style.
    cxgRows->model().OnGetCellStyle = [this](int sourceRow, const grid::GridColumn& column, grid::CellStyle& style) {
        if (column.fieldName() == u"belopp")
            style.bold = true;
        if (column.fieldName() != u"prisperstyck")
            return;
        // Both prices come from the same source row. With quantity 10, a preliminary amount of 100
        // and a typed 110, the cell compares 11.00 with 10.00 and turns red. With quantity 0 both
        // are empty and nothing is marked.
        const QVariant pris = cxgRows->model().value(sourceRow, column);
        const QVariant prel = cxgRows->model().value(sourceRow, *cxgRows->columnByField(QStringLiteral("prelprisst")));
        if (TWaybillLogic::PriserAvviker(pris, prel)) {
            style.bold = true;
            style.textColor = Qt::red;
        }
    };
    // The keyboard focus goes to the inner view, so the filter has to sit there to see the focus
    // event.
    cxgRows->view()->installEventFilter(this);
    split->addWidget(group);
    split->addWidget(cxgRows);
    layout->addWidget(split, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bOk = new QPushButton(QStringLiteral("&Ok"), this);
    bOk->setObjectName(QStringLiteral("bOk"));
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    bAvbryt->setObjectName(QStringLiteral("bAvbryt"));
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);
    layout->addLayout(buttons);
    // F10 goes through the button's click, so a disabled Ok ignores the key as well.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, bOk, &QPushButton::click);

    // Both grids' menu.
    pmGrid = new QMenu(this);
    pmGrid->setObjectName(QStringLiteral("pmGrid"));
    pmGrid->setToolTipsVisible(true);
    aExport = pmGrid->addAction(QStringLiteral("&Export..."));
    aExport->setToolTip(QStringLiteral("Exporterar direkt till MS Excel"));
    aSparaExcel = pmGrid->addAction(QStringLiteral("&Spara som Excel..."));
    aSparaExcel->setToolTip(QStringLiteral("Spara till en Excel-fil"));
    aAterstall = pmGrid->addAction(QStringLiteral("&Återställ"));
    connect(aExport, &QAction::triggered, this, [this] {
        if (m_popupGrid && ExportGrid)
            ExportGrid(*m_popupGrid);
    });
    connect(aSparaExcel, &QAction::triggered, this, [this] {
        if (m_popupGrid)
            m_devExpress->ExportToExcel(*m_popupGrid);
    });
    connect(aAterstall, &QAction::triggered, this, [this] {
        if (m_popupGrid)
            m_devExpress->ResetProperties(*m_popupGrid, objectName());
    });
    // PreparePopup runs before the menu opens, because the menu actions work on the grid it
    // remembers.
    for (grid::DataGrid* grid : {cxgWaybill, cxgRows}) {
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint& pos) {
            PreparePopup(*grid);
            pmGrid->popup(grid->mapToGlobal(pos));
        });
    }

    connect(bOk, &QPushButton::clicked, this, [this] {
        // A click triggered from code still reaches a hidden button, so this check keeps F10 from
        // taking notes over in view mode.
        if (bOk->isHidden() || !bOk->isEnabled())
            return;
        // The keys are collected before TakeOver starts moving through the notes. If it throws,
        // Freeze releases the grids and accept is not reached, so the window stays open.
        const QList<QVariant> checked = Checked();
        Freeze freeze(*this);
        Logic.TakeOver(checked);
        accept();
    });
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);
    connect(cxgWaybill, &grid::DataGrid::focusedRecordChanged, this, [this] { showCurrentNote(); });
    connect(cxgWaybill, &grid::DataGrid::selectionChanged, this, [this] { updateButtons(); });
    data::InitForm(this);
    resize(900, 600);
    updateButtons();
}

TWaybillForm::~TWaybillForm() = default;

// Set this before loading: the note filter that Load installs reads Logic.ViewMode to decide which
// notes are shown.
void TWaybillForm::SetViewMode(bool view)
{
    Logic.ViewMode = view;
    bOk->setVisible(!view);
    cxgRows->setEditable(!view);
}

void TWaybillForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window can be shown more than once, for example after being hidden; stored layouts and
    // data are fetched the first time only.
    if (m_started)
        return;
    m_started = true;
    lHeading->setText(Logic.Heading);
    m_devExpress->LoadStoredProperties(*cxgWaybill, objectName());
    m_devExpress->LoadStoredProperties(*cxgRows, objectName());
    // The short delay lets the window appear before the load blocks the event loop.
    QTimer::singleShot(100, this, [this] { LoadWaybills(); });
}

// QDialog's accept and reject both end in done, as does the abort after a failed load, so one
// override covers them.
void TWaybillForm::done(int result)
{
    // The layouts are kept on every way out.
    m_devExpress->SaveStoredProperties(*cxgWaybill, objectName());
    m_devExpress->SaveStoredProperties(*cxgRows, objectName());
    QDialog::done(result);
}

bool TWaybillForm::eventFilter(QObject* watched, QEvent* event)
{
    // Entering the rows goes to the amount taken over.
    if (watched == cxgRows->view() && event->type() == QEvent::FocusIn) {
        // The event is not consumed here, so the view still handles its focus as usual.
        if (grid::GridColumn* belopp = cxgRows->columnByField(QStringLiteral("belopp")); belopp && cxgRows->focusedColumn() != belopp)
            cxgRows->setFocusedColumn(*belopp);
    }
    return QDialog::eventFilter(watched, event);
}

void TWaybillForm::LoadWaybills()
{
    bool loaded = false;
    {
        // The inner scope ends the freeze before the grid is asked for its records and before the
        // window may close.
        Freeze freeze(*this);
        loaded = Logic.Load();
    }
    updateButtons();
    if (!loaded) {
        done(shared::mrAbort);
        return;
    }
    if (cxgWaybill->model().recordCount() > 0) {
        // RecNo counts from 1 and source rows from 0, so record 3 is row 2. Without a current
        // record the first row in the sorted display is focused instead.
        const int current = Logic.cdsWaybill.RecordCount() ? Logic.cdsWaybill.RecNo() - 1 : -1;
        cxgWaybill->focusRecord(current >= 0 ? current : cxgWaybill->model().sourceRowAt(0));
    }
    // Called directly as well as through the focus signal, because an empty list focuses no record
    // and the number must still be cleared.
    showCurrentNote();
    cxgWaybill->setFocus();
    updateButtons();
}

void TWaybillForm::showCurrentNote()
{
    // LOEPNR is a float field; going through a whole number shows 1234 without decimals or an
    // exponent.
    lLoepNr->setText(Logic.cdsWaybill.Active() && Logic.cdsWaybill.RecordCount()
                         ? QString::number(Logic.cdsWaybill.FieldByName(QStringLiteral("LOEPNR")).AsVariant().toLongLong())
                         : QString());
}

// Focusing the row first makes it the dataset's current record, which Edit and Post then work on.
void TWaybillForm::SetBelopp(int row, double value)
{
    cxgRows->focusRecord(cxgRows->model().sourceRowAt(row));
    Logic.cdsWayRows.Edit();
    Logic.cdsWayRows.FieldByName(QStringLiteral("belopp")).SetAsFloat(value);
    Logic.cdsWayRows.Post();
}

QList<QVariant> TWaybillForm::Checked() const
{
    // The grid's key field is LOEPNR, so the selected keys are exactly the values TakeOver locates
    // notes by.
    return cxgWaybill->selectedKeys();
}

void TWaybillForm::SetChecked(int row, bool checked)
{
    cxgWaybill->setRecordSelected(cxgWaybill->model().sourceRowAt(row), checked);
}

void TWaybillForm::PreparePopup(grid::DataGrid& grid)
{
    // Remembers the grid for the menu actions. Export and save need rows; resetting the layout
    // stays available for an empty grid.
    m_popupGrid = &grid;
    const bool rows = grid.model().recordCount() > 0;
    aExport->setEnabled(rows);
    aSparaExcel->setEnabled(rows);
}

// Has to be called whenever the selection or Logic.isLoading changes, since isLoading sends no
// signal of its own.
void TWaybillForm::updateButtons()
{
    bOk->setEnabled(!Logic.isLoading && cxgWaybill->selectedCount() > 0);
    bAvbryt->setEnabled(!Logic.isLoading);
}

} // namespace norvika::reports
