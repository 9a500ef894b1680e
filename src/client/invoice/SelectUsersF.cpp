/*
 * Shows the picker's two lists side by side and turns buttons, activated rows and keys into calls
 * on the TSelectUsers base, which holds the data and the rules. The commands are actions mirrored
 * by buttons; UpdateActions sets add, remove and OK from the base's rules, after a change of
 * selection or list and again just before a command acts. SetSelectedUsers has to fill the window
 * before it is used, and once it closes as accepted, ASelectedUsers holds the answer.
 */
#include "SelectUsersF.h"

#include "Funkp.h"
#include "vbnDataM.h"

#include "grid/DataGrid.h"
#include "grid/GridColumn.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

namespace norvika::invoice {

namespace {

const QString kUserId = QStringLiteral("USERID");

grid::DataGrid* userList(QWidget* parent, const QString& name, db::ClientDataSet& ds)
{
    auto* list = new grid::DataGrid(parent);
    list->setObjectName(name);
    list->setDataSet(&ds);
    list->addColumn(kUserId, QStringLiteral("Id"), 70);
    // Narrow enough that the limit column shows whole in each half of the window.
    list->addColumn(QStringLiteral("NAMN"), QStringLiteral("Namn"), 170);
    list->addColumn(QStringLiteral("ATTESTBELOPP"), QStringLiteral("Attesträtt (SEK)"), 130);
    list->setKeyFieldNames(kUserId);
    list->setEditable(false);
    list->setMultiSelect(true);
    return list;
}

// A QPushButton does not follow a QAction by itself, so the click and the enabled state are
// connected by hand. The state is also copied once at the start, because the changed signal
// reports later changes only.
QPushButton* actionButton(QAction* action, QWidget* parent)
{
    auto* button = new QPushButton(action->text(), parent);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    button->setEnabled(action->isEnabled());
    return button;
}

} // namespace

TSelectUsersForm::TSelectUsersForm(data::TvbnData& data, QWidget* owner) : QDialog(owner), TSelectUsers(data)
{
    setObjectName(QStringLiteral("SelectUsersForm"));
    setWindowTitle(QStringLiteral("Välj användare"));
    resize(1014, 508);
    setMinimumSize(600, 350);

    aAdd = new QAction(QStringLiteral("&Lägg till"), this);
    aRemove = new QAction(QStringLiteral("Ta &bort"), this);
    aOk = new QAction(QStringLiteral("&Ok"), this);
    aAvbryt = new QAction(QStringLiteral("&Avbryt"), this);
    connect(aAdd, &QAction::triggered, this, &TSelectUsersForm::addSelected);
    connect(aRemove, &QAction::triggered, this, &TSelectUsersForm::removeSelected);
    // The state is worked out anew in case the list has changed since the last signal. Ok must
    // come before done, so that the answer is ready when the caller gets control back.
    connect(aOk, &QAction::triggered, this, [this] {
        UpdateActions();
        if (!aOk->isEnabled())
            return;
        Ok();
        done(QDialog::Accepted);
    });
    connect(aAvbryt, &QAction::triggered, this, [this] { done(QDialog::Rejected); });

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* searchLabel = new QLabel(QStringLiteral("S&ök"), this);
    eSearch = new QLineEdit(this);
    eSearch->setObjectName(QStringLiteral("eSearch"));
    searchLabel->setBuddy(eSearch);
    top->addWidget(searchLabel);
    top->addWidget(eSearch, 1);
    layout->addLayout(top);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    auto* offered = new QGroupBox(QStringLiteral("Tillgängliga"), splitter);
    cxgUsers = userList(offered, QStringLiteral("cxgUsersDBTableView1"), cdsUsers);
    (new QVBoxLayout(offered))->addWidget(cxgUsers);

    auto* middle = new QWidget(splitter);
    auto* buttons = new QVBoxLayout(middle);
    buttons->addStretch();
    buttons->addWidget(actionButton(aRemove, middle));
    buttons->addWidget(actionButton(aAdd, middle));
    buttons->addStretch();

    auto* chosen = new QGroupBox(QStringLiteral("Valda"), splitter);
    cxgSelectUsers = userList(chosen, QStringLiteral("cxgSelectUsersDBTableView1"), cdsSelectUsers);
    (new QVBoxLayout(chosen))->addWidget(cxgSelectUsers);
    // These calls set the order from left to right. The button column gets no stretch factor, so
    // extra width goes to the two lists.
    splitter->addWidget(offered);
    splitter->addWidget(middle);
    splitter->addWidget(chosen);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(2, 1);
    layout->addWidget(splitter, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    QPushButton* bOk = actionButton(aOk, this);
    bOk->setDefault(true);
    bottom->addWidget(bOk);
    bottom->addWidget(actionButton(aAvbryt, this));
    layout->addLayout(bottom);

    // Users who already approved stay in the list, greyed.
    cxgSelectUsers->model().OnGetCellStyle = [this](int row, const grid::GridColumn&, grid::CellStyle& style) {
        const db::Field* locked = cdsSelectUsers.FindField(QStringLiteral("isLocked"));
        if (locked && cdsSelectUsers.viewValue(row, *locked).toBool())
            style = grid::CellStyle::Grey();
    };

    // Removal depends on the number of selected rows and on the current row, so both signals
    // matter.
    for (grid::DataGrid* list : {cxgUsers, cxgSelectUsers}) {
        connect(list, &grid::DataGrid::selectionChanged, this, &TSelectUsersForm::UpdateActions);
        connect(list, &grid::DataGrid::focusedRecordChanged, this, &TSelectUsersForm::UpdateActions);
    }
    connect(cxgUsers, &grid::DataGrid::recordActivated, this, [this](int row) {
        UpdateActions();
        if (!AllowChange)
            return;
        // The id is read before Add hides the row from this list, after which the row number may
        // mean another user. The selection is cleared for the same reason.
        Add({cxgUsers->model().value(row, *cxgUsers->columnByField(kUserId)).toString()});
        cxgUsers->clearSelection();
        UpdateActions();
    });
    connect(cxgSelectUsers, &grid::DataGrid::recordActivated, this, [this](int row) {
        const QString id = cxgSelectUsers->model().value(row, *cxgSelectUsers->columnByField(kUserId)).toString();
        // Activating a locked row does nothing, nor does activating a row in a read-only picker.
        if (!AllowChange || IsLocked(id))
            return;
        Remove({id});
        cxgSelectUsers->clearSelection();
        UpdateActions();
    });
    // textEdited fires for typing but not for the clear in SetSelectedUsers, which therefore
    // starts no search.
    connect(eSearch, &QLineEdit::textEdited, this, &TSelectUsersForm::search);
    eSearch->installEventFilter(this);
    // Keys go to the view inside the grid, not to the grid around it, so the event filter is set
    // there.
    cxgUsers->view()->installEventFilter(this);

    data::InitForm(this, &data.dspcNorvika);
    UpdateActions();
}

TSelectUsersForm::~TSelectUsersForm() = default;

// Hides the base's method, which is not virtual: call this one through the window's type, or the
// selection, the limit column and the buttons are not brought up to date.
void TSelectUsersForm::SetSelectedUsers(const QString& AUserList, int ATyp, int AInvoiceNr)
{
    TSelectUsers::SetSelectedUsers(AUserList, ATyp, AInvoiceNr);
    for (grid::DataGrid* list : {cxgUsers, cxgSelectUsers}) {
        list->clearSelection();
        list->columnByField(QStringLiteral("ATTESTBELOPP"))->setVisible(AttestBelopp > 0);
    }
    eSearch->clear();
    if (eSearch->isEnabled() && eSearch->isVisibleTo(this))
        eSearch->setFocus();
    UpdateActions();
}

void TSelectUsersForm::CloseManual()
{
    TSelectUsers::CloseManual();
    UpdateActions();
}

QStringList TSelectUsersForm::SelectedIds(grid::DataGrid& list) const
{
    QStringList ids;
    const grid::GridColumn* id = list.columnByField(kUserId);
    for (int row : list.selectedRecords())
        ids << list.model().value(row, *id).toString();
    return ids;
}

void TSelectUsersForm::UpdateActions()
{
    // An empty list has no current row to read, so the id stays blank and removal is off.
    const bool chosenCurrent = cdsSelectUsers.RecordCount() > 0;
    const QString current = chosenCurrent ? cdsSelectUsers.FieldByName(kUserId).AsString() : QString();
    aAdd->setEnabled(AddEnabled(cxgUsers->selectedCount()));
    aRemove->setEnabled(chosenCurrent && RemoveEnabled(cxgSelectUsers->selectedCount(), current));
    aOk->setEnabled(OkEnabled());
}

// The selected ids are collected into a list of their own first, because Add then filters those
// rows away from under the selection.
void TSelectUsersForm::addSelected()
{
    UpdateActions();
    if (!aAdd->isEnabled())
        return;
    Add(SelectedIds(*cxgUsers));
    cxgUsers->clearSelection();
    UpdateActions();
}

void TSelectUsersForm::removeSelected()
{
    // The check looks at the current row alone: while that one is locked nothing is removed, even
    // if other selected rows are unlocked.
    UpdateActions();
    if (!aRemove->isEnabled())
        return;
    // Locked rows are only unselected; the others go.
    Remove(SelectedIds(*cxgSelectUsers));
    cxgSelectUsers->clearSelection();
    UpdateActions();
}

// Names are tried before ids, and the first hit ends the search. Blank text or a closed user list
// leaves the position as it is.
void TSelectUsersForm::search(const QString& text)
{
    if (text.trimmed().isEmpty() || !cdsUsers.Active())
        return;
    for (const char* field : {"NAMN", "USERID"})
        if (cxgUsers->locateText(*cxgUsers->columnByField(QString::fromLatin1(field)), text.trimmed()))
            return;
}

bool TSelectUsersForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == eSearch && key->key() == Qt::Key_Down) {
            cxgUsers->setFocus();
            return true;
        }
        // Space adds the selected users. It is consumed even when adding is off, so the view does
        // not react to it in its own way.
        if (watched == cxgUsers->view() && key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            UpdateActions();
            if (aAdd->isEnabled())
                aAdd->trigger();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// QDialog would close on Escape by itself, so the key is accepted here in each case and never
// passed on. Cancelling goes through the action, and just for a plain Escape outside the search
// box.
void TSelectUsersForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape in the search box leaves the window open.
        if (event->modifiers() == Qt::NoModifier && !eSearch->hasFocus())
            aAvbryt->trigger();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace norvika::invoice
