/*
 * Shows the supplier register as two pages of one stack, a list and a supplier's card, over the
 * datasets that TLeverantorer owns. The list's current row drives the card: a row change re-reads
 * the supplier, the supplier's invoices follow, and the current invoice's pages go into Sidor,
 * where the thumbnail strip and the page view take them. Moves away from the card ask LamnaKort
 * first, so unsaved changes are saved, dropped or kept before the row or the page changes. The
 * flags FyllerData and Sparar in the logic object hold back the card's re-reading while a switch,
 * save or cancel runs. Database work mostly goes through Guarded, whose false result tells the
 * caller that the step failed.
 */
#include "LeverantorerF.h"

#include "ErpSys.h"
#include "ExcelExportF.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "Listor.h"
#include "MainF.h"
#include "MassuppdatF.h"
#include "Msgdlg.h"
#include "PopupF.h"
#include "RegisterUi.h"
#include "ThumbnailStripView.h"
#include "ToolfsFrame.h"
#include "UrvalFaktF.h"
#include "UrvalLevF.h"
#include "core/Settings.h"
#include "grid/DataGrid.h"
#include "grid/GridModel.h"
#include "vbDevExpress.h"
#include "vbFunc.h"
#include "log/DiagnosticLog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace norvika::registers {

namespace {

// A field missing from the dataset reads as an empty string instead of failing, so callers can ask
// for columns that a query may leave out. Trimming makes a value of blanks count as empty, which
// the tests in refreshCard depend on.
QString S(const db::ClientDataSet& ds, const char* field)
{
    const db::Field* f = ds.FindField(QString::fromLatin1(field));
    return f ? f->AsString().trimmed() : QString();
}

// The button takes no keyboard focus, so clicking it leaves the focus in the edit beside it.
QToolButton* dropButton(QWidget* parent, const QString& name)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(QStringLiteral("…"));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

// The logic object is made before build() runs, because the grids and field links bind to its
// datasets there. The signals of the strip and the page frame are connected after build(), which
// creates those widgets. The dialogs, pickers and exports are kept as replaceable functions, so
// the methods that use them do not depend on a particular window.
TLeverantorerForm::TLeverantorerForm(data::TvbnData& data, QWidget* parent)
    : QWidget(parent), m_data(data), m_logic(std::make_unique<TLeverantorer>(data))
{
    setObjectName(QStringLiteral("LeverantorerForm"));
    build();
    // Any answer but Yes or No counts as Stanna. Cancel therefore keeps the user on the card with
    // the changes intact, and nothing is dropped without an explicit No.
    m_logic->FragaSpara = [] {
        const int answer = shared::MessageDlg(QStringLiteral("Vill du spara ändringarna för leverantören?"), shared::mtConfirmation,
                                              shared::mbYesNoCancel, 0);
        return answer == shared::mrYes ? TOsparat::Spara : answer == shared::mrNo ? TOsparat::Slappa : TOsparat::Stanna;
    };
    // The selection form is looked up when the query is asked for, so the query follows what the
    // user has set there at that moment.
    m_logic->FakturaQuery = [this](const QString& levNr) { return frmUrvalFakturor->MakeLevQuery(levNr); };
    ShowPicker = [this](QWidget* anchor, const QString& selected, int level) { return PickApprovers(m_data, anchor, selected, level); };
    ShowKontoLookup = [this](QWidget* anchor, const QString& text) {
        // One popup is made at the first lookup and reused for later ones; as a child of this form
        // it is deleted together with it.
        if (!m_popup)
            m_popup = new data::TPopupForm(m_data, this);
        return PickKonto(m_data, *m_popup, anchor, text);
    };
    ShowMassuppdat = [this]() -> std::optional<TMassuppdatVarden> {
        TMassuppdatForm form(m_data, this);
        if (form.exec() != QDialog::Accepted)
            return std::nullopt;
        return form.Varden();
    };
    SkapaPrnData = [this](const QStringList& nr, bool printIt) { m_data.SkapaPrnData(nr, printIt, true); };
    ExportGrid = [this](grid::DataGrid& g) { data::TExcelExportForm::Export(g, this); };

    auto& lista = m_logic->cdsLista;
    // With the card open, a new current row means a new supplier to read. Saving, cancelling and
    // switching views can also move the row, and reading the card in the middle of them would
    // disturb the work, so both flags must be down. The buttons are updated in either case, since
    // the position in the list has changed.
    connect(&lista, &db::ClientDataSet::currentRowChanged, this, [this] {
        if (KortVisas() && !m_logic->Sparar && !m_logic->FyllerData)
            Guarded([this] { lasKort(); });
        UpdateActions();
    });
    connect(&m_logic->cdsLevReg, &db::ClientDataSet::stateChanged, this, &TLeverantorerForm::UpdateActions);
    connect(&m_logic->cdsFakturor, &db::ClientDataSet::currentRowChanged, this, [this] { VisaBilder(); });
    connect(enmSidor, &data::TThumbnailStripView::currentChanged, this, &TLeverantorerForm::visaSida);
    // Re-reading the card also re-reads the invoices, so the row is noted first and restored by
    // position. The position is checked against the new count: with row 5 noted and only 4
    // invoices left, the row is left where the read put it.
    FrameTools1->DataSynkEvent = [this](QObject*) {
        const int levRec = m_logic->cdsLista.RecNo();
        const int faktRec = m_logic->cdsFakturor.RecNo();
        Guarded([&] {
            lasKort();
            if (faktRec > 0 && faktRec <= m_logic->cdsFakturor.RecordCount())
                m_logic->cdsFakturor.SetRecNo(faktRec);
        });
        (void)levRec;
    };
    UpdateActions();
}

// The order matters. The settings are read from live widgets, so they are stored first. The
// members, the logic object among them, are destroyed before the QWidget base deletes its
// children, so the grids would outlive their datasets if the stack were not deleted here. The null
// pointer then makes KortVisas answer false instead of reading a deleted stack.
TLeverantorerForm::~TLeverantorerForm()
{
    storeSettings();
    // The views go while the datasets they show still live; the datasets tell this form no more.
    for (db::ClientDataSet* ds : {&m_logic->cdsLista, &m_logic->cdsLevReg, &m_logic->cdsFakturor, &m_logic->cdsMallar})
        ds->disconnect(this);
    delete pStack;
    pStack = nullptr;
}

// ---- building ----------------------------------------------------------------------------------

void TLeverantorerForm::build()
{
    data::InitForm(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    // Top bar: navigation, list/card buttons, refresh, print, filter and the search box.
    pTop = new QWidget(this);
    pTop->setObjectName(QStringLiteral("pTop"));
    auto* top = new QHBoxLayout(pTop);
    top->setContentsMargins(4, 4, 4, 4);
    const TNavigering nav = AddNavigering(this, pTop, top, [this](int which) { flytta(which); });
    aFirst = nav.First;
    aPrevioues = nav.Previous;
    aNext = nav.Next;
    aLast = nav.Last;

    aLista = FormAction(this, QStringLiteral("Lista"), QStringLiteral("aLista"));
    aSpara = FormAction(this, QStringLiteral("&Spara"), QStringLiteral("aSpara"));
    aAvbryt = FormAction(this, QStringLiteral("Avbryt"), QStringLiteral("aAvbryt"));
    bLista = ActionButton(aLista, pTop, QStringLiteral("bLista"));
    bSpara = ActionButton(aSpara, pTop, QStringLiteral("bSpara"));
    bAvbryt = ActionButton(aAvbryt, pTop, QStringLiteral("bAvbryt"));
    connect(aLista, &QAction::triggered, this, [this] { Lista(); });
    connect(aSpara, &QAction::triggered, this, [this] { Spara(); });
    connect(aAvbryt, &QAction::triggered, this, [this] { Avbryt(); });
    top->addSpacing(8);
    top->addWidget(bLista);
    top->addWidget(bSpara);
    top->addWidget(bAvbryt);

    bUppdatera = new QToolButton(pTop);
    bUppdatera->setObjectName(QStringLiteral("bUppdatera"));
    bUppdatera->setText(QStringLiteral("&Uppdatera"));
    bUppdatera->setPopupMode(QToolButton::InstantPopup);
    auto* pmUppdatera = new QMenu(bUppdatera);
    aFranErp = pmUppdatera->addAction(QStringLiteral("&Från ERP"));
    aFranErp->setObjectName(QStringLiteral("aFranErp"));
    aMassuppdatering = pmUppdatera->addAction(QStringLiteral("&Massuppdatering"));
    aMassuppdatering->setObjectName(QStringLiteral("aMassuppdatering"));
    bUppdatera->setMenu(pmUppdatera);
    connect(aFranErp, &QAction::triggered, this, [this] { FranErp(); });
    connect(aMassuppdatering, &QAction::triggered, this, [this] { Massuppdatering(); });
    top->addWidget(bUppdatera);

    bSkriv = new QToolButton(pTop);
    bSkriv->setObjectName(QStringLiteral("bSkriv"));
    bSkriv->setText(QStringLiteral("Skriv"));
    bSkriv->setToolTip(QStringLiteral("Skriver ut bilder för markerade fakturor"));
    bSkriv->setPopupMode(QToolButton::InstantPopup);
    auto* pmSkriv = new QMenu(bSkriv);
    aSkrivare = pmSkriv->addAction(QStringLiteral("Till &skrivare..."));
    aPdf = pmSkriv->addAction(QStringLiteral("S&para som Pdf-dokument"));
    bSkriv->setMenu(pmSkriv);
    connect(aSkrivare, &QAction::triggered, this, [this] { Skriv(true); });
    connect(aPdf, &QAction::triggered, this, [this] { Skriv(false); });
    top->addWidget(bSkriv);

    bFilter = new QPushButton(QStringLiteral("&Filtrera"), pTop);
    bFilter->setObjectName(QStringLiteral("bFilter"));
    bFilter->setCheckable(true);
    top->addWidget(bFilter);
    top->addStretch(1);

    auto* lSok = new QLabel(QStringLiteral("S&ök:"), pTop);
    eSok = new QLineEdit(pTop);
    eSok->setObjectName(QStringLiteral("eSok"));
    eSok->setMinimumWidth(180);
    lSok->setBuddy(eSok);
    aFilterButton = FormAction(this, QStringLiteral("Filtrera på söktexten"), QStringLiteral("aFilterButton"));
    aFilterButtonRadera = FormAction(this, QStringLiteral("Ta bort filtret"), QStringLiteral("aFilterButtonRadera"));
    aFilterButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    aFilterButtonRadera->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    bFilterButton = new QToolButton(pTop);
    bFilterButton->setDefaultAction(aFilterButton);
    bFilterButtonRadera = new QToolButton(pTop);
    bFilterButtonRadera->setDefaultAction(aFilterButtonRadera);
    // Hidden until sokFilter sets a filter, since before that there is nothing to remove.
    bFilterButtonRadera->hide();
    connect(aFilterButton, &QAction::triggered, this, [this] { sokFilter(true); });
    connect(aFilterButtonRadera, &QAction::triggered, this, [this] { sokFilter(false); });
    // textEdited comes from the user's typing only, not from clear() or setText(), so emptying the
    // box in code does not move the list's row. Typing jumps to a match in the grid's search
    // column; hiding the other rows takes the filter button.
    connect(eSok, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (grid::GridColumn* c = cxgLista->searchColumn(); c && !text.isEmpty())
            cxgLista->locateText(*c, text);
        UpdateActions();
    });
    // Lets eventFilter below see the keys of the search box before the box does.
    eSok->installEventFilter(this);
    top->addWidget(lSok);
    top->addWidget(eSok);
    top->addWidget(bFilterButton);
    top->addWidget(bFilterButtonRadera);
    layout->addWidget(pTop);

    pStack = new QStackedWidget(this);
    layout->addWidget(pStack, 1);
    buildList();
    buildCard();
    pStack->setCurrentWidget(pLista);

    // The list's and the invoices' menu.
    aExport = FormAction(this, QStringLiteral("&Export..."), QStringLiteral("aExport"));
    aExport->setToolTip(QStringLiteral("Exporterar direkt till MS Excel"));
    aSparaExcel = FormAction(this, QStringLiteral("&Spara som Excel..."), QStringLiteral("aSparaExcel"));
    aSparaExcel->setToolTip(QStringLiteral("Spara till en Excel-fil"));
    aAterstall = FormAction(this, QStringLiteral("&Återställ"), QStringLiteral("aAterstall"));
    connect(aExport, &QAction::triggered, this, [this] {
        // The menu is shared by both grids, so the grid to export is chosen when the action runs,
        // by the page then showing, not when the menu is built.
        grid::DataGrid* g = KortVisas() ? cxgFakturor : cxgLista;
        if (ExportGrid)
            Guarded([&] { ExportGrid(*g); });
        else
            Guarded([&] { DevExpress()->ExportToExcel(*g); });
    });
    connect(aSparaExcel, &QAction::triggered, this, [this] {
        grid::DataGrid* g = KortVisas() ? cxgFakturor : cxgLista;
        Guarded([&] { DevExpress()->ExportToExcel(*g); });
    });
    connect(aAterstall, &QAction::triggered, this, [this] {
        if (grid::DataGrid* g = focusedGrid())
            Guarded([&] { DevExpress()->ResetProperties(*g, objectName()); });
    });
    for (grid::DataGrid* g : {cxgLista, cxgFakturor}) {
        g->view()->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(g->view(), &QWidget::customContextMenuRequested, this, [this, g](const QPoint& at) {
            QMenu menu(this);
            menu.addAction(aExport);
            menu.addAction(aSparaExcel);
            menu.addAction(aAterstall);
            menu.exec(g->view()->viewport()->mapToGlobal(at));
        });
    }
    // One button serves two filter panels, the invoice selection on the card and the supplier
    // selection on the list. BytVisning sets its state anew after a switch, so that it tells about
    // the panel of the page shown.
    connect(bFilter, &QPushButton::toggled, this, [this](bool on) {
        (KortVisas() ? pFilter : pFilterLev)->setVisible(on);
    });
}

void TLeverantorerForm::buildList()
{
    pLista = new QWidget(pStack);
    pLista->setObjectName(QStringLiteral("pLista"));
    auto* l = new QHBoxLayout(pLista);
    l->setContentsMargins(0, 0, 0, 0);
    svLista = new QSplitter(Qt::Horizontal, pLista);
    l->addWidget(svLista);

    pFilterLev = new QWidget(svLista);
    pFilterLev->setObjectName(QStringLiteral("pFilterLev"));
    auto* fl = new QVBoxLayout(pFilterLev);
    fl->setContentsMargins(0, 0, 0, 0);
    frmUrvalLev = new TUrvalLevForm(pFilterLev);
    fl->addWidget(frmUrvalLev);
    auto* hide = new QPushButton(QStringLiteral("Dölj filter"), pFilterLev);
    fl->addWidget(hide);
    fl->addStretch(1);
    connect(hide, &QPushButton::clicked, this, [this] { bFilter->setChecked(false); });
    // The selection form only signals that it wants filtering; the query is fetched from it in
    // lasLista.
    connect(frmUrvalLev, &TUrvalLevForm::filtrera, this, [this] { Guarded([this] { lasLista(); }); });

    cxgLista = new grid::DataGrid(svLista);
    cxgLista->setObjectName(QStringLiteral("cxgListaDBTableView1"));
    cxgLista->setDataSet(&m_logic->cdsLista);
    cxgLista->setKeyFieldNames(QStringLiteral("LEVNR"));
    // Read-only: a double-click or Enter opens the card instead of editing the cell.
    cxgLista->setEditable(false);
    cxgLista->setMultiSelect(true, true);
    cxgLista->setIncrementalSearch(true);
    const struct {
        const char* field;
        const char* caption;
        int width;
    } columns[] = {{"LEVNR", "Nummer", 80},      {"NAMN", "Namn", 200},         {"ADRESS1", "Adress 1", 140},
                   {"ADRESS2", "Adress 2", 120}, {"ADRESS3", "Adress 3", 100},  {"POSTNR", "Post Nr", 70},
                   {"ORT", "Ort", 110},          {"LAND", "Land", 80},          {"BANKGIRO", "Bankgiro", 90},
                   {"PLUSGIRO", "PlusGiro", 90}, {"KONTOKOST", "Kost.Konto", 80}, {"ATTEST1", "Godkänna", 110},
                   {"ATTEST2", "Attestera", 110}};
    for (const auto& c : columns)
        cxgLista->addColumn(QString::fromLatin1(c.field), QString::fromUtf8(c.caption), c.width);
    // Rows with "J" in RADERAD, in either case and with blanks ignored, are drawn grey. The value
    // is read by view row and not from the current record, because painting must not move the row:
    // a move would trigger the card's reading.
    cxgLista->model().OnGetCellStyle = [this](int row, const grid::GridColumn&, grid::CellStyle& style) {
        const auto& ds = m_logic->cdsLista;
        if (const db::Field* f = ds.FindField(QStringLiteral("RADERAD"));
            f && ds.viewValue(row, *f).toString().trimmed().compare(u"J", Qt::CaseInsensitive) == 0)
            style = grid::CellStyle::Grey();
    };
    // The card of the row that was double-clicked or had Enter pressed on it.
    connect(cxgLista, &grid::DataGrid::recordActivated, this, [this](int row) {
        // BytVisning opens the card of the dataset's current supplier and knows nothing of the row
        // passed here, so the focus must move to that row first. Otherwise the card could show
        // another supplier than the one activated.
        if (row >= 0 && row != cxgLista->focusedRecord())
            cxgLista->focusRecord(row);
        BytVisning();
    });
    // A half-typed search belongs to the old sort column and is cleared. While a filter is on, the
    // text stays, as it shows what the list is filtered by.
    connect(cxgLista, &grid::DataGrid::sortingChanged, this, [this] {
        if (m_sokText.isEmpty())
            eSok->clear();
    });
    connect(cxgLista, &grid::DataGrid::selectionChanged, this, &TLeverantorerForm::UpdateActions);
    // The splitter numbers its children in the order they were created, so index 1 is the grid: it
    // takes the extra width and the filter panel keeps its own.
    svLista->setStretchFactor(1, 1);
    pStack->addWidget(pLista);
}

void TLeverantorerForm::buildCard()
{
    pKort = new QWidget(pStack);
    pKort->setObjectName(QStringLiteral("pKort"));
    auto* kl = new QVBoxLayout(pKort);
    kl->setContentsMargins(0, 0, 0, 0);

    // Upper part: the supplier's information and its editable defaults.
    pLevTop = new QWidget(pKort);
    pLevTop->setObjectName(QStringLiteral("pLevTop"));
    auto* tl = new QGridLayout(pLevTop);
    tl->setContentsMargins(6, 4, 6, 4);
    lLevNr = new QLabel(pLevTop);
    lNamn = new QLabel(pLevTop);
    lAdress = new QLabel(pLevTop);
    QFont bold = lNamn->font();
    bold.setBold(true);
    lNamn->setFont(bold);
    lAdress->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    sbLevTop = new QToolButton(pLevTop);
    sbLevTop->setObjectName(QStringLiteral("sbLevTop"));
    sbLevTop->setToolTip(QStringLiteral("Minska höjden"));
    sbLevTop->setStatusTip(QStringLiteral("Leverantörsinformation"));
    sbLevTop->setIcon(style()->standardIcon(QStyle::SP_TitleBarShadeButton));
    // The limit of 130 lies between the two heights that setLevTopHeight uses. At 240 the test is
    // true and the panel shrinks to 125; at 125 it is false and the panel grows back to 240.
    connect(sbLevTop, &QToolButton::clicked, this, [this] { setLevTopHeight(pLevTop->height() > 130); });
    auto* info = new QVBoxLayout;
    info->addWidget(lLevNr);
    info->addWidget(lNamn);
    info->addWidget(lAdress, 1);
    tl->addLayout(info, 0, 0, 4, 1);

    auto& kort = m_logic->cdsLevReg;
    // Fills the member passed by reference, so the edits exist by the time the rows and field
    // links below use them.
    const auto edit = [&](QLineEdit*& e, const char* name, int max) {
        e = new QLineEdit(pLevTop);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(max);
        return e;
    };
    edit(eKonto, "eKonto", 6);
    edit(eKontoKost, "eKontoKost", 6);
    edit(eAttest1, "eAttest1", 1024);
    edit(eAttest2, "eAttest2", 1024);
    edit(eTolkId, "eTolkId", 16);
    edit(eVatNo, "eVatNo", 16);
    lVatNo = new QLabel(pLevTop);
    cbMall = new QComboBox(pLevTop);
    cbMall->setObjectName(QStringLiteral("cbMall"));
    cbDiskretion = new QCheckBox(QStringLiteral("Diskretion:"), pLevTop);
    cbDiskretion->setObjectName(QStringLiteral("cbDiskretion"));
    cbDiskretion->setLayoutDirection(Qt::RightToLeft);
    lTolkId = new QLabel(QStringLiteral("Tolk Id:"), pLevTop);

    const auto withDrop = [&](QLineEdit* e, const QString& name, const std::function<void()>& run) {
        auto* row = new QHBoxLayout;
        row->setSpacing(1);
        row->addWidget(e, 1);
        QToolButton* b = dropButton(pLevTop, name);
        connect(b, &QToolButton::clicked, this, run);
        connect(e, &QLineEdit::returnPressed, e, [] {});
        row->addWidget(b);
        return row;
    };
    // lasKort disables the edits but not the buttons beside them, so the edit's own state is what
    // stops a user without the right. setText does not count as typing in Qt, so the link that
    // owns the edit is told to commit the chosen account. A closed lookup gives no answer and
    // leaves the field as it was.
    const auto konto = [this](QLineEdit* e, const char* field) {
        if (!e->isEnabled() || !ShowKontoLookup)
            return;
        if (auto answer = ShowKontoLookup(e, e->text())) {
            e->setText(*answer);
            for (TFaltLank* link : m_links)
                if (link->Editor() == e)
                    link->Commit();
        }
        (void)field;
    };
    // Works like the account lookup, with the level passed on to the picker: -1 for the first
    // approver field and -2 for the second.
    const auto picker = [this](QLineEdit* e, int level) {
        if (!e->isEnabled() || !ShowPicker)
            return;
        if (auto answer = ShowPicker(e, e->text(), level)) {
            e->setText(*answer);
            for (TFaltLank* link : m_links)
                if (link->Editor() == e)
                    link->Commit();
        }
    };
    auto* form1 = new QFormLayout;
    form1->addRow(QStringLiteral("Skuldkonto"), withDrop(eKonto, QStringLiteral("bKonto"), [=, this] { konto(eKonto, "KONTO"); }));
    form1->addRow(QStringLiteral("Kost.konto"), withDrop(eKontoKost, QStringLiteral("bKontoKost"), [=, this] { konto(eKontoKost, "KONTOKOST"); }));
    form1->addRow(QStringLiteral("Konterings mall"), cbMall);
    form1->addRow(QString(), cbDiskretion);
    auto* form2 = new QFormLayout;
    form2->addRow(QStringLiteral("Godkänna"), withDrop(eAttest1, QStringLiteral("bAttest1"), [=, this] { picker(eAttest1, -1); }));
    form2->addRow(QStringLiteral("Attestera"), withDrop(eAttest2, QStringLiteral("bAttest2"), [=, this] { picker(eAttest2, -2); }));
    form2->addRow(lTolkId, eTolkId);
    auto* vat = new QHBoxLayout;
    vat->addWidget(eVatNo);
    vat->addWidget(lVatNo);
    form2->addRow(QStringLiteral("VAT Nr"), vat);
    tl->addLayout(form1, 0, 1, 4, 1);
    tl->addLayout(form2, 0, 2, 4, 1);
    tl->addWidget(sbLevTop, 0, 3, Qt::AlignRight | Qt::AlignTop);
    tl->setColumnStretch(0, 2);
    tl->setColumnStretch(1, 2);
    tl->setColumnStretch(2, 3);
    pLevTop->setFixedHeight(240);
    kl->addWidget(pLevTop);

    // The links carry values between the editors and the card's record: Refresh fills the editor,
    // Commit writes back. lasKort, refreshCard and Spara go through this list, so a new field on
    // the card needs only a link here to take part in rights, display and saving. VATNO is linked
    // twice, to an edit and to a label, and Uppdatera shows one of them. MALL goes by the item's
    // data, not its text.
    m_links << new TFaltLank(kort, eKonto, QStringLiteral("KONTO")) << new TFaltLank(kort, eKontoKost, QStringLiteral("KONTOKOST"))
            << new TFaltLank(kort, eAttest1, QStringLiteral("ATTEST1")) << new TFaltLank(kort, eAttest2, QStringLiteral("ATTEST2"))
            << new TFaltLank(kort, eTolkId, QStringLiteral("LEVNYCKEL")) << new TFaltLank(kort, eVatNo, QStringLiteral("VATNO"))
            << new TFaltLank(kort, lVatNo, QStringLiteral("VATNO")) << new TFaltLank(kort, cbMall, QStringLiteral("MALL"), TFaltLank::ComboData)
            << new TFaltLank(kort, cbDiskretion, QStringLiteral("AUTHORISED"), TFaltLank::Check10);

    // Lower part: the supplier's invoices and the pages of the current one.
    auto* lower = new QSplitter(Qt::Horizontal, pKort);
    auto* left = new QSplitter(Qt::Vertical, lower);
    auto* invoices = new QWidget(left);
    auto* il = new QVBoxLayout(invoices);
    il->setContentsMargins(0, 0, 0, 0);
    // The invoice selection above the supplier's invoices; it scrolls rather than widen the card.
    pFilter = new QWidget(invoices);
    pFilter->setObjectName(QStringLiteral("pFilter"));
    auto* pl = new QVBoxLayout(pFilter);
    pl->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(pFilter);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frmUrvalFakturor = new lists::TUrvalFakturaForm;
    frmUrvalFakturor->UrvalTyp = lists::utLeverantorer;
    // Only the invoices are read again; the card's own fields and any unsaved changes in them are
    // left alone.
    frmUrvalFakturor->OnFiltrera = [this] { Guarded([this] { m_logic->LasFakturor(); }); };
    // The scroll area takes ownership of the selection form, which is why the form was created
    // without a parent.
    scroll->setWidget(frmUrvalFakturor);
    // The vertical bar is switched off, so the height must hold both the whole form and the
    // horizontal bar. Without the second term the bar would cover the form's bottom edge when the
    // card is narrow.
    scroll->setMinimumHeight(frmUrvalFakturor->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height());
    pl->addWidget(scroll);
    auto* hide = new QPushButton(QStringLiteral("Dölj filter"), pFilter);
    connect(hide, &QPushButton::clicked, this, [this] { bFilter->setChecked(false); });
    pl->addWidget(hide, 0, Qt::AlignLeft);
    il->addWidget(pFilter);
    cxgFakturor = new grid::DataGrid(invoices);
    cxgFakturor->setObjectName(QStringLiteral("cxgFakturorDBTableView1"));
    cxgFakturor->setDataSet(&m_logic->cdsFakturor);
    cxgFakturor->setKeyFieldNames(QStringLiteral("SYSTEMNR"));
    cxgFakturor->setEditable(false);
    cxgFakturor->setMultiSelect(true, true);
    const struct {
        const char* field;
        const char* caption;
        int width;
    } fcolumns[] = {{"NOT", "Not", 32},           {"STATUSTEXT", "Status", 100},    {"SYSTEMNR", "Löp Nr", 60},
                    {"DOKNR", "Dok Nr", 70},      {"DATUM", "Fakturadatum", 90},    {"VALUTA", "Valuta", 50},
                    {"VBELOPP", "Belopp", 100},   {"LEVFAKTNR", "Fakturanummer", 110}, {"DUEDATUM", "Förfalllodatum", 100}};
    // Two columns get more than a caption: the amount is given two decimals, and NOT shows an icon
    // with the text "Ja" in place of its number.
    for (const auto& c : fcolumns) {
        grid::GridColumn& col = cxgFakturor->addColumn(QString::fromLatin1(c.field), QString::fromUtf8(c.caption), c.width);
        if (QLatin1String(c.field) == QLatin1String("VBELOPP"))
            col.setDisplayFormat(QStringLiteral("###,###,##0.00"));
        if (QLatin1String(c.field) == QLatin1String("NOT")) {
            col.setImages({style()->standardIcon(QStyle::SP_FileDialogInfoView)});
            col.setImageTexts({QStringLiteral("Ja")});
        }
    }
    // Only the NOT column is touched, and only where its value is 0; other cells keep the style
    // they came with.
    cxgFakturor->model().OnGetCellStyle = [this](int row, const grid::GridColumn& column, grid::CellStyle& style) {
        if (column.fieldName() != u"NOT")
            return;
        const auto& ds = m_logic->cdsFakturor;
        if (const db::Field* f = ds.FindField(QStringLiteral("NOT")); f && ds.viewValue(row, *f).toInt() == 0)
            style.background = QColor(192, 220, 192);
    };
    // The same step as in the list: HittaFaktura reads the dataset's current invoice, so the
    // activated row is made current first.
    connect(cxgFakturor, &grid::DataGrid::recordActivated, this, [this](int row) {
        if (row >= 0 && row != cxgFakturor->focusedRecord())
            cxgFakturor->focusRecord(row);
        HittaFaktura();
    });
    il->addWidget(cxgFakturor, 1);
    enmSidor = new data::TThumbnailStripView(left);
    enmSidor->setObjectName(QStringLiteral("enmSidor"));
    // The strip shows the form's own Sidor and gets no list of its own, so what GetPictures and
    // DeletePictures do to Sidor is what the strip has to show.
    enmSidor->SetStrip(&Sidor);
    left->addWidget(invoices);
    left->addWidget(enmSidor);
    left->setStretchFactor(0, 3);
    left->setStretchFactor(1, 1);
    FrameTools1 = new pages::TFrameTools(lower);
    FrameTools1->Initiera(nullptr);
    lower->addWidget(left);
    lower->addWidget(FrameTools1);
    lower->setStretchFactor(0, 1);
    lower->setStretchFactor(1, 1);
    lower->setSizes({720, 560});
    kl->addWidget(lower, 1);
    pStack->addWidget(pKort);
}

// ---- main window ---------------------------------------------------------------------------------

main::MainKeyForm TLeverantorerForm::KeyForm()
{
    // The pointers are only lent to the main window; the widgets and actions still belong to this
    // form and are valid no longer than it is.
    main::MainKeyForm k;
    k.kind = main::MainKeyForm::Kind::SupplierRegister;
    k.form = this;
    k.pLista = pLista;
    k.aFirst = aFirst;
    k.aPrevioues = aPrevioues;
    k.aNext = aNext;
    k.aLast = aLast;
    k.bSpara = bSpara;
    return k;
}

// The argument makes no difference here: either value gives the full refresh.
void TLeverantorerForm::Uppdatera(bool)
{
    Uppdatera();
}

// Reads everything the form shows, in an order that matters: stored layout, list, coding
// templates, then the card if it is open. The templates come before the card because its combo box
// can only select an item that is already there. A failure skips the steps left, but the buttons
// are still updated.
void TLeverantorerForm::Uppdatera()
{
    data::HourGlass hourglass;
    Guarded([this] {
        // The layout is read once, at the first refresh; reading it again would undo what the user
        // has changed since. The flag goes up before the reading, and storeSettings writes nothing
        // until it is up.
        if (!m_settingsRead) {
            m_settingsRead = true;
            auto reg = platform::registry();
            const QString group = QStringLiteral("forms/%1/").arg(objectName());
            pFilter->setVisible(reg->value(group + QStringLiteral("filtervisble"), true).toBool());
            pFilterLev->setVisible(reg->value(group + QStringLiteral("filterlevvisble"), true).toBool());
            if (reg->value(group + QStringLiteral("pLevTopMinimized"), false).toBool())
                setLevTopHeight(true);
            auto dev = DevExpress();
            dev->LoadStoredProperties(*cxgLista, objectName());
            dev->LoadStoredProperties(*cxgFakturor, objectName());
            // Done after the stored layout is loaded, so these two columns show even if the layout
            // had them hidden.
            for (auto* c : {cxgLista->columnByField(QStringLiteral("ATTEST1")), cxgLista->columnByField(QStringLiteral("ATTEST2"))})
                if (c)
                    c->setVisible(true);
        }
        lasLista();
        m_logic->cdsMallar.Close();
        m_logic->cdsMallar.Open();
        cbMall->clear();
        // The blank first item carries the number 0, so a MALL of 0 has an entry to select, and
        // choosing that entry gives 0 back.
        cbMall->addItem(QString(), 0);
        for (m_logic->cdsMallar.First(); !m_logic->cdsMallar.Eof(); m_logic->cdsMallar.Next())
            cbMall->addItem(S(m_logic->cdsMallar, "BENAMNING"), m_logic->cdsMallar.FieldByName(QStringLiteral("NUMMER")).AsInteger());
        lTolkId->show();
        eTolkId->show();
        const bool active = data::ErpActive(m_data);
        // Both a working connector and the user's rights are needed for the button, and they are
        // looked up at each refresh because either may have changed.
        bUppdatera->setVisible(VisaUppdatera(active, m_data.UserInformation.Authorised));
        aFranErp->setText(QStringLiteral("Från %1").arg(data::ErpName(m_data)));
        // Forgets which invoice's pages are shown, so that the next NyaBilder reports the current
        // invoice as new even if its number is the same, and its pages are fetched again.
        m_logic->SenasteSysNr = 0;
        // The two widgets share one place in the form: with this ERP type the number can be
        // edited, with others it is plain text.
        const bool admin = m_data.ErpType == data::erptAdmin;
        eVatNo->setVisible(admin);
        lVatNo->setVisible(!admin);
        if (KortVisas())
            lasKort();
    });
    UpdateActions();
}

// Two conditions must hold before the form may be left: the step did not fail, and the user did
// not choose to stay. On the list there is nothing to lose, so the answer is true at once.
bool TLeverantorerForm::BekraftaLamna()
{
    if (!KortVisas())
        return true;
    // A save that fails keeps the user on the card with the change, as "Avbryt" does.
    bool lamna = false;
    return Guarded([&] { lamna = m_logic->LamnaKort(); }) && lamna;
}

void TLeverantorerForm::Deaktivera()
{
    // A user who chooses to stay leaves everything open, the cache and the templates included.
    if (KortVisas() && !m_logic->LamnaKort())
        return;
    // With the card showing, the list stays open, because its current row tells which supplier the
    // card belongs to.
    if (!KortVisas())
        m_logic->cdsLista.Close();
    m_data.Cache().ClearCache();
    m_logic->cdsMallar.Close();
}

// ---- list and card -------------------------------------------------------------------------------

void TLeverantorerForm::lasLista()
{
    // The query is built from the selection at each read, so a ticked box takes effect here and
    // not when it is clicked.
    m_logic->ListQuery = frmUrvalLev->MakeQuery();
    m_logic->LasLista();
    // A search filter set earlier outlives the new read: its text and its row test are still held,
    // and it only needs to be switched on again.
    if (!m_sokText.isEmpty())
        m_logic->cdsLista.SetFiltered(true);
}

// Rights first, then data, then display. The old pages are cleared before the read, so they do not
// linger beside another supplier if it fails. refreshCard copies the record into the editors, and
// VisaBilder fetches pages if the invoice is new. Failures pass to the caller, so call this inside
// Guarded.
void TLeverantorerForm::lasKort()
{
    const bool may = m_logic->KortRedigerbart();
    cbDiskretion->setVisible(may);
    // The panel itself stays enabled without the right, so the button that changes its height
    // still works; only the editors are locked.
    pLevTop->setEnabled(true);
    for (TFaltLank* link : m_links)
        link->Editor()->setEnabled(may);
    // Must come after the loop, which has just enabled this edit along with the others; here it is
    // narrowed to the one ERP type where the number may be edited.
    eVatNo->setEnabled(may && m_data.ErpType == data::erptAdmin);
    DeletePictures();
    m_logic->LasKort();
    refreshCard();
    VisaBilder();
}

void TLeverantorerForm::refreshCard()
{
    const auto& k = m_logic->cdsLevReg;
    lLevNr->setText(S(k, "LEVNR"));
    lNamn->setText(S(k, "NAMN"));
    QStringList adress;
    for (const char* f : {"ADRESS1", "ADRESS2", "ADRESS3"})
        if (!S(k, f).isEmpty())
            adress << S(k, f);
    // Trimming joins the two parts whichever is missing: an empty POSTNR and the ORT "Lund" give "
    // Lund" and then "Lund". With both empty the result is an empty string, which removeAll takes
    // out below, so the label gets no blank lines.
    adress << (S(k, "POSTNR") + QLatin1Char(' ') + S(k, "ORT")).trimmed() << S(k, "LAND");
    if (!S(k, "BANKGIRO").isEmpty())
        adress << QStringLiteral("Bankgiro %1").arg(S(k, "BANKGIRO"));
    if (!S(k, "PLUSGIRO").isEmpty())
        adress << QStringLiteral("PlusGiro %1").arg(S(k, "PLUSGIRO"));
    if (!S(k, "ORGNR").isEmpty())
        adress << QStringLiteral("Org Nr %1").arg(S(k, "ORGNR"));
    adress.removeAll(QString());
    lAdress->setText(adress.join(QLatin1Char('\n')));
    for (TFaltLank* link : m_links)
        link->Refresh();
}

bool TLeverantorerForm::KortVisas() const
{
    // The null test is for the end of the form's life, when the destructor has already deleted the
    // stack.
    return pStack && pStack->currentWidget() == pKort;
}

// Switches between list and card in whichever direction applies. The top bar and the main window's
// left panel are disabled meanwhile, so no second click can start another move halfway. They are
// enabled again after Guarded, which also covers a failure and the early return for a list without
// a current supplier, as that return only leaves the inner function.
void TLeverantorerForm::BytVisning()
{
    if (KortVisas() && !m_logic->LamnaKort())
        return;
    if (MainLeftPanel)
        MainLeftPanel->setEnabled(false);
    pTop->setEnabled(false);
    m_logic->FyllerData = true;
    const bool toCard = !KortVisas();
    Guarded([&] {
        if (toCard) {
            if (m_logic->AktuellLevNr().isEmpty())
                return;
            pStack->setCurrentWidget(pKort);
            // The button still tells about the list's panel here, so an open list filter opens the
            // card's filter too, while a closed one does not hide a card filter that is already
            // showing.
            pFilter->setVisible(bFilter->isChecked() || pFilter->isVisible());
            // Lowered before the read, since the flag holds back the loading of pages and the
            // card's first invoice should show its pages at once.
            m_logic->FyllerData = false;
            lasKort();
        } else {
            m_logic->StangKort();
            DeletePictures();
            FrameTools1->Reset();
            pStack->setCurrentWidget(pLista);
        }
    });
    m_logic->FyllerData = false;
    pTop->setEnabled(true);
    if (MainLeftPanel)
        MainLeftPanel->setEnabled(true);
    bFilter->setChecked((KortVisas() ? pFilter : pFilterLev)->isVisible());
    UpdateActions();
}

// BytVisning does not say whether it switched, so the question is asked here to be able to answer
// false. When it asks again the changes have already been saved or dropped, and the switch goes
// through.
bool TLeverantorerForm::Lista()
{
    if (!KortVisas())
        return true;
    if (!m_logic->LamnaKort())
        return false;
    BytVisning();
    return true;
}

// Opens the card of a given supplier from either view. From the list, a hit switches to the card.
// With the card already open it is read again explicitly, because finding the row that is already
// current need not give a row change to react to. A number that is not found leaves the list view
// as it is.
void TLeverantorerForm::HittaLeverantor(const QString& LevNr)
{
    Guarded([&] {
        if (!m_logic->cdsLista.Active())
            lasLista();
        if (KortVisas() && !m_logic->LamnaKort())
            return;
        bool found = m_logic->HittaLev(LevNr);
        if (!found && (frmUrvalLev->cbAktiva->isChecked() || frmUrvalLev->cbAnvanda->isChecked())) {
            // A supplier outside the selection: the selection widens so that it can be shown.
            frmUrvalLev->cbAktiva->setChecked(false);
            frmUrvalLev->cbAnvanda->setChecked(false);
            lasLista();
            found = m_logic->HittaLev(LevNr);
        }
        if (found && !KortVisas())
            BytVisning();
        else if (KortVisas())
            lasKort();
    });
}

// The question must come before the move: once the row has changed, the handler in the constructor
// reads the next supplier over the unsaved changes.
void TLeverantorerForm::flytta(int which)
{
    if (KortVisas() && !m_logic->LamnaKort())
        return;
    if (m_logic->cdsLista.Active())
        Flytta(m_logic->cdsLista, which);
}

void TLeverantorerForm::Spara()
{
    if (!KortVisas())
        return;
    // Text still in an editor is written to the record before the save, so the field the user was
    // typing in is included. The first link that refuses its value stops the save, with the card
    // left as it is.
    for (TFaltLank* link : m_links)
        if (!link->Commit())
            return;
    data::HourGlass hourglass;
    // Keeps the grid from following each step while the list is re-read. Guarded catches the
    // failure, so EnableControls is reached in both cases and the calls stay paired.
    m_logic->cdsLista.DisableControls();
    const bool ok = Guarded([this] { m_logic->Spara(); });
    m_logic->cdsLista.EnableControls();
    if (!ok) {
        // The row stays as the user left it for another try; a supplier gone meanwhile is re-read.
        Guarded([this] {
            m_logic->cdsLevReg.CancelUpdates();
            lasKort();
        });
    } else {
        // The row handler skips the card while a save runs, so the saved supplier has to be read
        // here for the card to show what was stored.
        Guarded([this] { lasKort(); });
    }
    UpdateActions();
}

// The links are not committed first: text still in an editor is given up with the rest, and
// Refresh in lasKort puts the record's values back in the editors.
void TLeverantorerForm::Avbryt()
{
    data::HourGlass hourglass;
    m_logic->cdsLista.DisableControls();
    Guarded([this] { m_logic->Avbryt(); });
    m_logic->cdsLista.EnableControls();
    if (KortVisas())
        Guarded([this] { lasKort(); });
    UpdateActions();
}

// Passes the current invoice's number to whoever has set VisaFaktura; without a receiver, or with
// no invoice, nothing happens.
void TLeverantorerForm::HittaFaktura()
{
    const auto& f = m_logic->cdsFakturor;
    if (!f.Active() || f.IsEmpty())
        return;
    const int nr = f.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger();
    if (VisaFaktura)
        VisaFaktura(nr);
}

// Empties only the thumbnails. The page view keeps its picture until Reset or another page is
// loaded, so callers that leave no page to show reset it themselves.
void TLeverantorerForm::DeletePictures()
{
    Sidor.Clear();
}

void TLeverantorerForm::VisaBilder()
{
    // NyaBilder both answers and remembers: it notes the number it returns, so a second call for
    // the same invoice gives 0. That lets lasKort and the row signal both call this method without
    // the pages being fetched twice.
    const int nr = m_logic->NyaBilder();
    if (nr <= 0)
        return;
    Guarded([&] {
        DeletePictures();
        m_data.GetPictures(Sidor, data::PictureStatusFromName(S(m_logic->cdsFakturor, "STATUS")), nr);
        // The first page is opened at once. An invoice without pages resets the view, as the
        // previous invoice's page would otherwise stay beside the new row.
        if (Sidor.Count() > 0) {
            enmSidor->SetSelected({0});
            visaSida(0);
        } else {
            FrameTools1->Reset();
        }
    });
}

// The index may point outside the strip, for instance when nothing is selected: with three pages,
// 0 to 2 are accepted while -1 and 3 are ignored. The note and its position come from the invoice
// row, so they are the same whichever page is shown.
void TLeverantorerForm::visaSida(int index)
{
    if (index < 0 || index >= Sidor.Count())
        return;
    const auto& f = m_logic->cdsFakturor;
    const data::TStripThumbnail& item = Sidor.At(index);
    Guarded([&] {
        FrameTools1->LoadPictureEX(static_cast<int>(item.ImageId), item.Tag, S(f, "NOTIS"), S(f, "NOTISPOS"),
                                   f.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger());
    });
}

// Serves both menu choices: true goes to the printer, false to a Pdf document. The selected rows
// are read by view row, without making each one current, because every row change would load that
// invoice's pages. A closed dataset gives the same message as an empty selection.
void TLeverantorerForm::Skriv(bool printIt)
{
    QStringList nr;
    const auto& f = m_logic->cdsFakturor;
    if (f.Active()) {
        const db::Field& sys = f.FieldByName(QStringLiteral("SYSTEMNR"));
        for (int row : cxgFakturor->selectedRecords())
            nr << f.viewValue(row, sys).toString();
    }
    if (nr.isEmpty()) {
        data::ShowErrorMsg(QStringLiteral("Inga fakturor valda!"));
        return;
    }
    Guarded([&] { SkapaPrnData(nr, printIt); });
}

void TLeverantorerForm::FranErp()
{
    data::HourGlass hourglass;
    // Noted before the import, so the list can be put back on the same supplier after it has been
    // re-read.
    const QString current = m_logic->AktuellLevNr();
    const bool ok = Guarded([this] { m_logic->FranErp(); });
    if (!ok)
        return;
    // Imported suppliers may have no page pictures yet and would be hidden by this choice, so it
    // is unticked before the list is read. If the import failed the method has already returned
    // and the selection is untouched.
    frmUrvalLev->cbAnvanda->setChecked(false);
    Guarded([&] {
        lasLista();
        m_logic->cdsLista.Locate(QStringLiteral("LEVNR"), current);
    });
}

void TLeverantorerForm::Massuppdatering()
{
    // The numbers are collected first because the selection is given as row positions, which no
    // longer need to fit once the list has been read again.
    const QStringList levNr = m_logic->LevNrAv(cxgLista->selectedRecords());
    if (levNr.isEmpty()) {
        data::ShowErrorMsg(QStringLiteral("Inga leverantörer valda!"));
        return;
    }
    // Checked before the dialog opens, so that a user without the right does not fill it in for
    // nothing.
    if (!Guarded([this] { KravLevRatt(m_data.UserInformation.Authorised); }))
        return;
    const std::optional<TMassuppdatVarden> varden = ShowMassuppdat();
    if (!varden)
        return;
    data::HourGlass hourglass;
    m_logic->cdsLista.DisableControls();
    int antal = 0;
    // Update, re-read and positioning count as one step: if any of them fails, the message with
    // the count is not shown. last() needs a list that is not empty, which the check at the top
    // has made sure of.
    const bool ok = Guarded([&] {
        TMassuppdat m(m_data);
        m.SetValues(*varden);
        antal = m.Kor(levNr);
        lasLista();
        m_logic->HittaLev(levNr.last());
    });
    m_logic->cdsLista.EnableControls();
    if (ok)
        shared::MessageDlg(QStringLiteral("%1 leverantörer uppdaterade!").arg(antal), shared::mtInformation, {shared::mbOK}, 0);
}

// The text and the column are copied when the filter is set, so later typing or sorting does not
// change which rows are shown. Without a search column or a text, a request to filter is ignored
// and a filter already on stays.
void TLeverantorerForm::sokFilter(bool on)
{
    auto& ds = m_logic->cdsLista;
    if (on) {
        grid::GridColumn* c = cxgLista->searchColumn();
        if (!c || eSok->text().trimmed().isEmpty())
            return;
        m_sokText = eSok->text().trimmed();
        m_sokFalt = c->fieldName();
        // The text is matched as it stands: "%", "_" and "'" are plain characters here.
        ds.OnFilterRecord = [this](db::ClientDataSet& d, bool& accept) {
            const db::Field* f = d.FindField(m_sokFalt);
            // Matches anywhere in the value and in either case: "ab" keeps both "Abel" and "Crab".
            // If the column is missing from the dataset the row is kept, so the list does not come
            // up empty.
            accept = !f || f->AsString().contains(m_sokText, Qt::CaseInsensitive);
        };
        // Switched off and on again so that a filter already running starts over with the new
        // text.
        ds.SetFiltered(false);
        ds.SetFiltered(true);
        bFilterButtonRadera->show();
    } else {
        // An empty m_sokText is what lasLista and the sorting handler take as "no filter", so it
        // must be cleared here and not only in the search box.
        m_sokText.clear();
        ds.SetFiltered(false);
        ds.OnFilterRecord = nullptr;
        eSok->clear();
        bFilterButtonRadera->hide();
    }
    UpdateActions();
}

// ---- state ------------------------------------------------------------------------------------------

void TLeverantorerForm::UpdateActions()
{
    // Sets every button from the present state, so it can be called after any change and in any
    // order. On row 1 of 10 the two backward moves are off and the forward ones on; on row 10 it
    // is the reverse; with one row, or none, all four are off.
    const auto& ds = m_logic->cdsLista;
    const bool has = ds.Active() && !ds.IsEmpty();
    const auto state = m_logic->cdsLevReg.State();
    const bool editing = state == db::DataSetState::Edit || state == db::DataSetState::Insert;
    const bool card = KortVisas();
    aFirst->setEnabled(has && !ds.Bof() && ds.RecNo() > 1);
    aPrevioues->setEnabled(has && ds.RecNo() > 1);
    aNext->setEnabled(has && ds.RecNo() < ds.RecordCount());
    aLast->setEnabled(has && ds.RecNo() < ds.RecordCount());
    // The way back to the list is closed while the record is being edited, which leaves saving or
    // cancelling as the next step.
    aLista->setEnabled(card && !editing);
    // The change count catches edits that have been posted to the dataset but not saved, when the
    // state alone no longer says that the card is being edited.
    aSpara->setEnabled(card && (editing || m_logic->cdsLevReg.ChangeCount() > 0));
    aAvbryt->setEnabled(aSpara->isEnabled());
    bLista->setVisible(card);
    bLista->setEnabled(aLista->isEnabled());
    bSpara->setVisible(card);
    bSpara->setEnabled(aSpara->isEnabled());
    bAvbryt->setVisible(card);
    bAvbryt->setEnabled(aAvbryt->isEnabled());
    bSkriv->setVisible(card);
    const db::Field* sortField = nullptr;
    if (grid::GridColumn* c = cxgLista->searchColumn())
        sortField = ds.FindField(c->fieldName());
    // The filter compares text, so it is offered only for a string column, on the list and with
    // something typed.
    aFilterButton->setEnabled(!card && !eSok->text().trimmed().isEmpty() && sortField
                              && sortField->DataType() == db::FieldType::String);
    aMassuppdatering->setEnabled(!card);
}

// The focus often lies in a child of the grid, such as its view, so ancestors are tested too. When
// neither grid has it, the grid of the page showing is used.
grid::DataGrid* TLeverantorerForm::focusedGrid() const
{
    QWidget* w = QApplication::focusWidget();
    for (grid::DataGrid* g : {cxgLista, cxgFakturor})
        if (w && (w == g || g->isAncestorOf(w)))
            return g;
    return KortVisas() ? cxgFakturor : cxgLista;
}

// The two heights must stay on either side of 130, the limit that both the height button and
// storeSettings use to tell whether the panel is minimised.
void TLeverantorerForm::setLevTopHeight(bool minimised)
{
    pLevTop->setFixedHeight(minimised ? 125 : 240);
    sbLevTop->setIcon(style()->standardIcon(minimised ? QStyle::SP_TitleBarUnshadeButton : QStyle::SP_TitleBarShadeButton));
}

void TLeverantorerForm::storeSettings()
{
    // A form closed before its first refresh has never loaded its layout, and storing now would
    // overwrite the user's saved one with the defaults.
    if (!m_settingsRead)
        return;
    try {
        auto reg = platform::registry();
        const QString group = QStringLiteral("forms/%1/").arg(objectName());
        // isHidden tells whether the panel itself was hidden. isVisible would also be false when
        // only the page around it is out of view, so a form closed on the list would store the
        // card's filter as closed.
        reg->setValue(group + QStringLiteral("filtervisble"), !pFilter->isHidden());
        reg->setValue(group + QStringLiteral("filterlevvisble"), !pFilterLev->isHidden());
        reg->setValue(group + QStringLiteral("pLevTopMinimized"), pLevTop->height() < 130);
        auto dev = DevExpress();
        dev->SaveStoredProperties(*cxgLista, objectName());
        dev->SaveStoredProperties(*cxgFakturor, objectName());
    } catch (...) {
        // A layout that cannot be stored is not worth a failing close.
        diag::caught(QStringLiteral("Leverantörsregistrets layout kunde inte sparas"));
    }
}

bool TLeverantorerForm::eventFilter(QObject* watched, QEvent* event)
{
    // When SokTillGrid has handled the event the base class is not asked, and the true result
    // keeps the key from reaching the search box as well.
    return SokTillGrid(watched, event, eSok, *cxgLista) || QWidget::eventFilter(watched, event);
}

void TLeverantorerForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The list or the card may have changed while the form was hidden, so the buttons are set
    // again when it comes into view.
    UpdateActions();
}

void TLeverantorerForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
}

} // namespace norvika::registers
