/*
 * Shows one of several lookup grids in a popup with a search field and returns how it was closed.
 * The constructor builds a grid for each view in the order of PopupViews(), and that position is
 * the index into both the stack and the grid list. Typed text goes with the grid's current sorting
 * to the lookup object, which moves the data set's cursor; the chosen row is simply the current
 * one. A drop-down call prepares the list, runs the popup modally and then collects the result.
 * DoSearch tells typed text from text set by the program.
 */
#include "PopupF.h"

#include "Funkp.h"
#include "ScreenFit.h"
#include "vbDevExpress.h"
#include "vbnDataM.h"

#include "grid/DataGrid.h"
#include "grid/GridColumn.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace norvika::data {

namespace {

// Load, save and reset of the grid layouts all pass this name, so they must keep using the same
// one.
const QString kFormName = QStringLiteral("PopupForm");

// Gives -1 for a view missing from PopupViews(), which View() could not use as an index.
int viewIndex(TPopupView view)
{
    return static_cast<int>(PopupViews().indexOf(view));
}

// The columns' widths before the user sets his own: numbers narrow, names and texts wide enough
// to be read whole; other columns the grid's default.
int defaultWidth(const QString& field)
{
    static const QHash<QString, int> widths{
        {QStringLiteral("NUMMER"), 80},    {QStringLiteral("BENAMNING"), 260}, {QStringLiteral("LEVNR"), 80},
        {QStringLiteral("NAMN"), 220},     {QStringLiteral("ADRESS1"), 160},   {QStringLiteral("ADRESS2"), 120},
        {QStringLiteral("ADRESS3"), 100},  {QStringLiteral("POSTNR"), 70},     {QStringLiteral("ORT"), 120},
        {QStringLiteral("LAND"), 90},      {QStringLiteral("USERID"), 70},     {QStringLiteral("EPOST"), 200},
        {QStringLiteral("LEVFAKTNR"), 120}, {QStringLiteral("DOKNR"), 80},     {QStringLiteral("SYSTEMNR"), 70},
    };
    // The field name is compared in capitals. A field not in the table, such as VALUTA, gives -1.
    return widths.value(field.toUpper(), -1);
}

} // namespace

// The lookup must exist before the grids, which take their data sets from it, and the grids before
// the closing SetView, which needs a page to show.
TPopupForm::TPopupForm(TvbnData& data, QWidget* parent)
    : QDialog(parent), m_data(data), m_lookup(std::make_unique<TPopupLookup>(data)),
      m_devExpress(std::make_unique<shared::TvbDevExpress>())
{
    setObjectName(kFormName);
    setWindowFlags(Qt::Popup);
    m_devExpress->RegistryKey = QStringLiteral("\\Software\\Vebro\\Norvika");

    eSearch = new QLineEdit(this);
    eSearch->setObjectName(QStringLiteral("eSearch"));
    bAvancerat = new QPushButton(QStringLiteral("A&vancerat..."), this);
    bAvancerat->hide();
    auto* top = new QHBoxLayout;
    top->addWidget(eSearch, 1);
    top->addWidget(bAvancerat);

    m_views = new QStackedWidget(this);
    m_views->setObjectName(QStringLiteral("cxgSearch"));
    for (TPopupView view : PopupViews()) {
        const TPopupViewDef& def = PopupViewDef(view);
        auto* g = new grid::DataGrid(m_views);
        g->setObjectName(def.Name);
        g->setEditable(false);
        g->setGroupByBoxVisible(false);
        g->setIncrementalSearch(true);
        g->setKeyFieldNames(def.KeyField);
        g->setDataSet(&m_lookup->DataSet(view));
        for (const TPopupColumn& c : def.Columns) {
            grid::GridColumn& column = g->addColumn(c.FieldName, c.Caption, defaultWidth(c.FieldName));
            column.setVisible(c.Visible);
            column.setCustomizable(c.Customizable);
            if (!c.DisplayFormat.isEmpty())
                column.setDisplayFormat(c.DisplayFormat);
        }
        g->model().setSorting({{def.SortField, def.SortDescending ? grid::SortOrder::Descending : grid::SortOrder::Ascending}});
        // Loaded after the columns and default sorting are in place, so that a stored layout can
        // replace them, and before sortingChanged is connected, so that restoring a sorting does
        // not touch the search field.
        m_devExpress->LoadStoredProperties(*g, kFormName);

        connect(g, &grid::DataGrid::recordActivated, this, [this] { finish(QDialog::Accepted); });
        // A new sort order makes the typed text meaningless.
        connect(g, &grid::DataGrid::sortingChanged, this, [this] { setSearchText(QString()); });
        // The filter sits on the inner view because that is the widget given the focus;
        // eventFilter clears the search field when it gets it.
        g->view()->installEventFilter(this);
        g->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(g, &QWidget::customContextMenuRequested, this, [this, g](const QPoint& pos) {
            QMenu menu;
            menu.addAction(QStringLiteral("&Återställ"), this, [this, g] { m_devExpress->ResetProperties(*g, kFormName); });
            menu.exec(g->mapToGlobal(pos));
        });
        m_views->addWidget(g);
        m_grids.append(g);
    }

    bUppdatera = new QPushButton(QStringLiteral("&Uppdatera"), this);
    cxcbAlla = new QCheckBox(QStringLiteral("Visa alla"), this);
    cxcbAlla->hide();
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 0);   // moving: the import gives no steps
    m_progress->setFormat(QStringLiteral("Uppdaterar register"));
    m_progress->setTextVisible(true);
    m_progress->hide();
    bOK = new QPushButton(QStringLiteral("&OK"), this);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(bUppdatera);
    bottom->addWidget(cxcbAlla);
    bottom->addWidget(m_progress, 1);
    bottom->addStretch();
    bottom->addWidget(bOK);
    bottom->addWidget(bAvbryt);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_views, 1);
    layout->addLayout(bottom);

    m_lookup->OnProgress = [this](bool on) { m_progress->setVisible(on); };
    connect(eSearch, &QLineEdit::textChanged, this, &TPopupForm::searchChanged);
    eSearch->installEventFilter(this);
    connect(bAvancerat, &QPushButton::clicked, this, [this] {
        if (OnAvanceratClick)
            OnAvanceratClick();
    });
    connect(cxcbAlla, &QCheckBox::toggled, this, [this](bool checked) { m_lookup->SetVisaAlla(checked); });
    // Uppdatera throws when no accounting system is connected or the import fails, and an
    // exception must not pass through Qt's event loop, so it ends here as a message.
    connect(bUppdatera, &QPushButton::clicked, this, [this] {
        try {
            bUppdateraClick();
        } catch (const std::exception& e) {
            ShowErrorMsg(QString::fromUtf8(e.what()));
        }
    });
    connect(bOK, &QPushButton::clicked, this, [this] { finish(QDialog::Accepted); });
    connect(bAvbryt, &QPushButton::clicked, this, [this] { finish(QDialog::Rejected); });

    InitForm(this, &m_data.dspcNorvika);
    SetView(TPopupView::Konto);
}

// The grids are child widgets, deleted by the base class after this body, so their layouts can
// still be read here.
TPopupForm::~TPopupForm()
{
    for (grid::DataGrid* g : m_grids)
        m_devExpress->SaveStoredProperties(*g, kFormName);
}

grid::DataGrid& TPopupForm::View(TPopupView view) const
{
    return *m_grids.at(viewIndex(view));
}

// The grid keeps a pointer of its own, so it must be pointed again at whatever the lookup now
// answers. A null ds brings back the view's standard list.
void TPopupForm::BindDataSet(TPopupView view, db::ClientDataSet* ds)
{
    m_lookup->BindDataSet(view, ds);
    View(view).setDataSet(&m_lookup->DataSet(view));
}

// The lookup and the visible page must change together, because searching and CurrentView() follow
// the lookup while the user sees the page.
void TPopupForm::SetView(TPopupView view)
{
    m_lookup->SetView(view);
    m_views->setCurrentIndex(viewIndex(view));
}

// With the default widths the Konto view gives 20 + 80 + 260 = 360.
int TPopupForm::GetColumnWidths()
{
    grid::DataGrid& g = View(CurrentView());
    int width = 20;
    for (const grid::GridColumn* column : g.model().visibleColumns())
        width += column->width();
    return width;
}

void TPopupForm::showEvent(QShowEvent* event)
{
    bOK->setDefault(true);
    // The hint names the accounting system and is built once, at the first show. The button's
    // visibility is worked out at every show, since it depends on the current view and the user's
    // rights.
    if (!m_hintSet) {
        bUppdatera->setToolTip(m_lookup->UppdateraHint());
        m_hintSet = true;
    }
    bUppdatera->setVisible(m_lookup->UppdateraVisible());
    QDialog::showEvent(event);
}

void TPopupForm::searchChanged(const QString& text)
{
    if (!DoSearch)
        return;
    grid::DataGrid& g = View(CurrentView());
    // The user may have sorted by another column, so the grid's first sorted column is handed over
    // before each search. With no sorted column the lookup keeps the one it had.
    if (const grid::GridColumn* sorted = g.model().firstSortedColumn()) {
        const auto sorting = g.model().sorting();
        m_lookup->SetSortColumn(sorted->fieldName(),
                                !sorting.isEmpty() && sorting.front().order == grid::SortOrder::Descending);
    }
    m_lookup->Search(text);
}

// Fills the field without starting a search, so the current row stays. The former value of
// DoSearch is put back rather than true, which respects a caller that had switched it off.
void TPopupForm::setSearchText(const QString& text)
{
    const bool was = DoSearch;
    DoSearch = false;
    eSearch->setText(text);
    DoSearch = was;
}

bool TPopupForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == eSearch && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the numeric keypad carries the keypad modifier; without this mask it would not
        // count as unmodified.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (key->text() == QStringLiteral(";"))
            return true;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            finish(QDialog::Accepted);
            return true;
        }
        if (key->key() == Qt::Key_Down && mods == Qt::NoModifier) {
            // Moving to the grid triggers the FocusIn branch below, which empties the search field
            // but keeps the row that was found. The supplier drop-down then takes that row,
            // because an empty search text means the current one.
            QWidget* target = View(CurrentView()).view();
            if (target->isEnabled() && target->isVisible())
                target->setFocus();
            return true;
        }
        if (key->key() == Qt::Key_Down && mods == Qt::AltModifier) {
            if (OnAvanceratClick)
                OnAvanceratClick();
            return true;
        }
    } else if (event->type() == QEvent::FocusIn && watched != eSearch) {
        setSearchText(QString());
    }
    return QDialog::eventFilter(watched, event);
}

void TPopupForm::finish(int result)
{
    done(result);
}

void TPopupForm::bUppdateraClick()
{
    m_lookup->Uppdatera();
}

// Blocks until the popup closes. The size is set before the placing, which has to work with the
// final size; without an anchor the popup is not placed.
int TPopupForm::PopupBelow(QWidget* anchor)
{
    // Room for a dozen rows at least.
    resize(GetColumnWidths(), std::max(height(), 320));
    if (anchor)
        shared::PlaceBelow(*this, *anchor);
    return exec();
}

bool TPopupForm::DropDownLev(QLineEdit& editor, db::ClientDataSet* boundDataSet)
{
    m_lookup->LevBeforePopup(editor.text());
    // LevBeforePopup switched only the lookup to suppliers; this also turns the page. The search
    // field is then filled without searching, as the row has already been located.
    SetView(TPopupView::Lev);
    setSearchText(editor.text());
    eSearch->setFocus();
    const int result = PopupBelow(&editor);
    QString text = editor.text();
    // Called after a cancel too, since it also removes the filter and closes the list. It needs
    // the search text, so the field is cleared only afterwards.
    const bool handed = m_lookup->LevCloseUp(result == QDialog::Accepted, eSearch->text(), boundDataSet, &text);
    if (handed && !boundDataSet)
        editor.setText(text);
    setSearchText(QString());
    return handed;
}

// Unlike the supplier drop-down this neither opens nor closes the list, so it shows what the data
// set already holds. On Accepted the caller reads the choice from the current row.
int TPopupForm::DropDownUser(QLineEdit& editor)
{
    SetView(TPopupView::User);
    const int result = PopupBelow(&editor);
    setSearchText(QString());
    return result;
}

} // namespace norvika::data
