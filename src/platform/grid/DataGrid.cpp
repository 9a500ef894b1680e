/*
 * Shows a dataset's records as a grid with sorting, grouping, filtering, selection by key and
 * editing in the cells. DataGrid connects the signals of GridModel to the tree view, header,
 * filter row, footer and panels, which call back into it. Focus travels both ways: the dataset's
 * cursor moves the view through followCursor, and a move in the view reaches the dataset through
 * viewCurrentChanged, with m_following breaking the loop. In the same way m_restoring keeps the
 * grid's own selecting and expanding from being recorded as the user's. After a model reset,
 * afterReset puts back widths, open groups, selection and focus, in that order.
 */
#include "DataGrid.h"

#include "DataGrid_p.h"

#include "db/ClientDataSet.h"
#include "db/DataSetModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace grid {

namespace {

// The width of section 0, shared by applyWidths and groupArrowRect so that the arrow of a group
// row starts where the indicator column ends. It doubles from 18 to 36 pixels to hold a check box
// beside the focus mark.
int indicatorWidth(const DataGrid* grid)
{
    return grid->checkBoxes() ? 36 : 18;
}

} // namespace

// ============================================================ DataGrid

DataGrid::DataGrid(QWidget* parent) : QWidget(parent), m_model(new GridModel(this))
{
    m_groupPanel = new GroupPanel(this);
    m_view = new GridTreeView(this);
    m_header = new GridHeader(this);
    m_view->setHeader(m_header);
    // The view gets its selection model from setModel, so the connection to selectionModel() below
    // has to come after this. The view also connects itself to modelReset here, ahead of
    // afterReset, and has therefore dropped its old rows by the time afterReset expands and
    // selects.
    m_view->setModel(m_model);
    m_header->setSectionsClickable(true);   // the view turns it off while it does not sort itself
    m_view->setItemDelegateForColumn(0, new IndicatorDelegate(this));
    // The filter row is a child of the header and lies inside it, below the titles.
    // FilterRow::reposition casts its parent to GridHeader, so no other parent will do.
    m_filterRow = new FilterRow(this, m_header);
    m_filterRow->hide();
    m_filterBar = new FilterBar(this);
    m_cellDelegate = new CellDelegate(this);
    m_view->setItemDelegate(m_cellDelegate);
    m_footer = new GridFooter(this);
    m_footer->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_groupPanel);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_footer);
    layout->addWidget(m_filterBar);
    setFocusProxy(m_view);

    // Slots run in the order they were connected: afterReset first, then the footer's refresh
    // further down, which thus paints with the restored widths.
    connect(m_model, &QAbstractItemModel::modelReset, this, &DataGrid::afterReset);
    connect(m_model->dataSetModel(), &db::DataSetModel::currentRowChanged, this, &DataGrid::followCursor);
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &DataGrid::viewSelectionChanged);
    connect(m_model, &GridModel::sortingChanged, this, [this] {
        m_header->viewport()->update();
        emit sortingChanged();
    });
    connect(m_model, &GridModel::filterChanged, this, [this] {
        m_filterRow->showFilter();
        updatePanels();
        emit filterChanged();
    });
    connect(m_model, &GridModel::groupingChanged, this, &DataGrid::updatePanels);
    connect(m_model, &GridModel::columnsChanged, this, [this] {
        m_filterRow->rebuild();
        updatePanels();
    });
    // This connection and the one from sectionResized form a circle between column and header. It
    // ends because applyWidths skips a section that already has its column's width and raises
    // m_applyingWidths while it resizes the others.
    connect(m_model, &GridModel::columnWidthChanged, this, [this] { applyWidths(); });
    connect(m_model, &GridModel::errorOccurred, this, &DataGrid::errorOccurred);
    connect(m_header, &QHeaderView::sectionClicked, this, &DataGrid::headerClicked);
    connect(m_header, &QHeaderView::sectionMoved, this, &DataGrid::headerSectionMoved);
    connect(m_header, &QHeaderView::sectionResized, this,
            [this](int logical, int, int newSize) { headerSectionResized(logical, newSize); });
    connect(m_header, &QWidget::customContextMenuRequested, this, &DataGrid::headerMenu);
    connect(m_header, &QHeaderView::geometriesChanged, m_filterRow, &FilterRow::reposition);
    connect(m_model, &QAbstractItemModel::modelReset, this, &DataGrid::refreshFooter);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &DataGrid::refreshFooter);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &DataGrid::refreshFooter);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &DataGrid::refreshFooter);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &DataGrid::refreshFooter);
    connect(m_model, &GridModel::summariesChanged, this, &DataGrid::refreshFooter);
    connect(m_header, &QHeaderView::geometriesChanged, this, &DataGrid::refreshFooter);
    connect(m_header, &QHeaderView::sectionResized, this, &DataGrid::refreshFooter);
    connect(m_view, &QTreeView::expanded, this, [this](const QModelIndex& i) { rememberExpansion(i, true); });
    connect(m_view, &QTreeView::collapsed, this, [this](const QModelIndex& i) { rememberExpansion(i, false); });

    setEditable(true);
    updatePanels();
}

DataGrid::~DataGrid()
{
    // The view and its header call back into the grid; they go while it is still whole.
    disconnect(m_model, nullptr, this, nullptr);
    disconnect(m_model->dataSetModel(), nullptr, this, nullptr);
    // The header goes with the view, as setHeader made the view its parent, and the filter row
    // goes with the header. The signals of the model were cut first, so none of them can reach a
    // slot that uses these widgets.
    delete m_view;
    m_view = nullptr;
}

QTreeView* DataGrid::view() const
{
    return m_view;
}

void DataGrid::setDataSet(db::ClientDataSet* dataSet)
{
    // The keys belong to the old dataset. They go before the model changes hands, so that a reset
    // during setDataSet finds nothing for restoreSelection to look up among the new records.
    m_selected.clear();
    m_selectedSet.clear();
    m_model->setDataSet(dataSet);
    m_filterRow->rebuild();
}

namespace {

// How wide a column must be to show its title whole, with the header's margins and room for the
// sort arrow beside it.
int titleWidth(const QHeaderView& header, const QString& caption)
{
    const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
    return header.fontMetrics().horizontalAdvance(caption) + 4 * margin + header.fontMetrics().height();
}

} // namespace

// Adds a column at the model's end of things and gives it a width if one is asked for. With a
// title 50 pixels wide, a header margin of 4 and a font height of 16, titleWidth gives 50 + 16 +
// 16 = 82, so a requested 60 becomes 82 and a requested 120 stays. A width of zero or less leaves
// the column with the width it was created with.
GridColumn& DataGrid::addColumn(const QString& fieldName, const QString& caption, int width)
{
    GridColumn& column = m_model->addColumn(fieldName, caption);
    // A width of its own is never narrower than the title: a default layout shows every title.
    if (width > 0)
        column.setWidth(std::max(width, titleWidth(*m_header, caption)));
    return column;
}

// With AnyKeyPressed set, a typed letter opens the editor where the cell can be edited, and the
// view passes it to keyboardSearch just where no editor starts. In a grid that is not editable
// every typed letter is therefore free for the incremental search.
void DataGrid::setEditable(bool editable)
{
    m_model->setEditable(editable);
    m_view->setEditTriggers(editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                           | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked
                                     : QAbstractItemView::NoEditTriggers);
}

void DataGrid::setMultiSelect(bool multiSelect, bool checkBoxes)
{
    m_multiSelect = multiSelect;
    m_checkBoxes = checkBoxes;
    // The selection is emptied while the old mode still holds, so switching to single selection
    // never leaves several keys behind. The widths follow because the check boxes change the
    // indicator column.
    clearSelection();
    m_view->setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    applyWidths();
    m_view->viewport()->update();
}

void DataGrid::setFilterRowVisible(bool visible)
{
    if (visible == m_filterRowVisible)
        return;
    // The flag is set before the header is measured again: GridHeader::sizeHint adds the filter
    // row's height when the row counts as visible. Once the view has laid out the header at its
    // new height, reposition can place the editors in the added strip.
    m_filterRowVisible = visible;
    m_filterRow->setVisible(visible);
    m_header->updateGeometry();
    m_view->refreshGeometries();
    m_filterRow->reposition();
}

void DataGrid::setFooterVisible(bool visible)
{
    m_footer->setVisible(visible);
}

bool DataGrid::footerVisible() const
{
    // isHidden tells what setFooterVisible asked for. isVisible would also be false while the grid
    // itself is not on the screen, for example before its window opens.
    return !m_footer->isHidden();
}

void DataGrid::refreshFooter()
{
    if (m_footer && !m_footer->isHidden())
        m_footer->update();
}

void DataGrid::setTabMovesBetweenCells(bool on)
{
    m_view->setTabKeyNavigation(on);
}

QWidget* DataGrid::activeEditor() const
{
    return m_cellDelegate->activeEditor();
}

GridColumn* DataGrid::editingColumn() const
{
    return m_cellDelegate->editingColumn();
}

// Gives null when nothing is current or the current row is a group, since sourceRow is negative
// for both.
GridColumn* DataGrid::focusedColumn() const
{
    const QModelIndex current = m_view->currentIndex();
    return m_model->sourceRow(current) >= 0 ? m_model->columnAt(current.column()) : nullptr;
}

// Moves the focus sideways within the current record and leaves the selection as it is. Nothing
// happens for a hidden column or the indicator (section 0 or less), on a group row, or for a
// column that takes no focus.
void DataGrid::setFocusedColumn(GridColumn& column)
{
    const int section = m_model->modelColumnOf(&column);
    const QModelIndex current = m_view->currentIndex();
    if (section <= 0 || m_model->sourceRow(current) < 0 || !column.focusable())
        return;
    // While the count is above zero, viewCurrentChanged does not send the move on to the dataset.
    // It is a count and not a flag, so a move made inside another one does not lift the guard too
    // early. Each raise needs its matching decrement on the way out.
    ++m_following;
    m_model->setFollowingCursor(true);
    m_view->selectionModel()->setCurrentIndex(current.siblingAtColumn(section), QItemSelectionModel::NoUpdate);
    m_model->setFollowingCursor(false);
    --m_following;
    m_view->scrollTo(current.siblingAtColumn(section));
}

// Opens the editor of one cell in the current record and tells whether an editor is open
// afterwards. The model's flags decide first, so a read-only cell is refused without moving the
// focus. A column that takes no focus can still be edited: setFocusedColumn then returns without a
// move and the view edits the cell itself.
bool DataGrid::editCell(GridColumn& column)
{
    const QModelIndex current = m_view->currentIndex();
    const int section = m_model->modelColumnOf(&column);
    if (section <= 0 || m_model->sourceRow(current) < 0)
        return false;
    const QModelIndex cell = current.siblingAtColumn(section);
    if (!(m_model->flags(cell) & Qt::ItemIsEditable))
        return false;
    setFocusedColumn(column);
    m_view->edit(cell);
    return m_cellDelegate->activeEditor() != nullptr;
}

bool DataGrid::columnFocusable(int modelColumn) const
{
    const GridColumn* column = m_model->columnAt(modelColumn);
    return column && column->focusable();
}

void DataGrid::setGroupByBoxVisible(bool visible)
{
    m_groupByBox = visible;
    updatePanels();
}

// ============================================================ focus

void DataGrid::followCursor(int sourceRow)
{
    // The focus stays in its present column. With no current cell the column is -1, and on the
    // indicator it is 0; both are raised to 1, the first data column. If that cell does not exist,
    // column 0 of the row is tried, and a record that is not shown at all leaves the view alone.
    QModelIndex index = m_model->indexOfSourceRow(sourceRow, std::max(m_view->currentIndex().column(), 1));
    if (!index.isValid())
        index = m_model->indexOfSourceRow(sourceRow, 0);
    if (!index.isValid())
        return;
    ++m_following;
    m_model->setFollowingCursor(true);
    // With several rows selectable the selection stays as the user made it.
    const auto command = m_multiSelect ? QItemSelectionModel::NoUpdate
                                       : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    m_view->selectionModel()->setCurrentIndex(index, command);
    m_view->scrollTo(index);
    m_model->setFollowingCursor(false);
    --m_following;
    m_view->viewport()->update();
    emit focusedRecordChanged(sourceRow);
}

void DataGrid::viewCurrentChanged(const QModelIndex& current)
{
    // The view moves its current row off a record being removed; the dataset places its own
    // cursor when the removal is done. Moving it from here would end the edit under way (a
    // cancelled new record was cancelled a second time, past the end of the records).
    if (m_following || m_model->sourceRowsChanging())
        return;
    // A group row has no source row, so moving onto one leaves the dataset on the record it had.
    const int row = m_model->sourceRow(current);
    if (row >= 0)
        m_model->dataSetModel()->setCurrentRow(row);
}

int DataGrid::focusedRecord() const
{
    return m_model->sourceRow(m_view->currentIndex());
}

// Focuses a record through the dataset, whose currentRowChanged then brings the view along by way
// of followCursor. When the dataset already stands on the record, followCursor is called directly,
// so that a view that has strayed, for instance to a group row, comes back.
void DataGrid::focusRecord(int sourceRow)
{
    if (sourceRow < 0)
        return;
    if (m_model->dataSetModel()->currentRow() == sourceRow)
        followCursor(sourceRow);
    else
        m_model->dataSetModel()->setCurrentRow(sourceRow);
}

void DataGrid::focusFirstRecord()
{
    // Two numberings meet here. A position counts the records as the grid shows them, sorted and
    // filtered; a source row is the record's row in the dataset. sourceRowAt turns the first into
    // the second and positionOf goes the other way, with a negative answer for a record that is
    // not shown.
    if (m_model->recordCount() > 0)
        focusRecord(m_model->sourceRowAt(0));
}

int DataGrid::topRowIndex() const
{
    // The scroll bar counts rows and not pixels because GridTreeView sets ScrollPerItem. Changing
    // that mode would break this method, setTopRowIndex and focusedRowIndex.
    return m_view->verticalScrollBar()->value();
}

void DataGrid::setTopRowIndex(int row)
{
    m_view->verticalScrollBar()->setValue(row);
}

int DataGrid::visibleRowCount() const
{
    // Counts whole rows: a viewport of 205 pixels with rows of 20 holds 10. The inner limit
    // prevents a division by zero, and the outer one gives callers that page by this number at
    // least one row to move.
    return std::max(1, m_view->viewport()->height() / std::max(1, m_view->rowHeight()));
}

int DataGrid::focusedRowIndex() const
{
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid())
        return -1;
    const QRect rect = m_view->visualRect(current);
    if (!rect.isValid())
        return -1;
    // Group rows count too, as this is a place in the view and not among the records. With 12 rows
    // scrolled away, a row whose top is at pixel 60 and a row height of 20, the result is 12 + 3 =
    // 15.
    return topRowIndex() + rect.top() / std::max(1, m_view->rowHeight());
}

bool DataGrid::focusedRowIsLast() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() && !m_view->indexBelow(current).isValid();
}

// Opens the first editable cell of the current record, counted from the left after the indicator.
// The focus moves there first, under the same guard as in setFocusedColumn, so the dataset sees no
// change of record. A record without editable cells is left as it was.
void DataGrid::showEditor()
{
    const QModelIndex current = m_view->currentIndex();
    if (m_model->sourceRow(current) < 0)
        return;
    for (int c = 1; c < m_model->columnCount(); ++c) {
        const QModelIndex cell = current.siblingAtColumn(c);
        if (m_model->flags(cell) & Qt::ItemIsEditable) {
            ++m_following;
            m_model->setFollowingCursor(true);
            m_view->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
            m_model->setFollowingCursor(false);
            --m_following;
            m_view->edit(cell);
            return;
        }
    }
}

// ============================================================ selection

QString DataGrid::keyString(const QVariant& key) const
{
    if (key.typeId() == QMetaType::QVariantList) {
        QStringList parts;
        for (const QVariant& v : key.toList())
            parts.append(v.toString());
        // The parts of a compound key are joined with a control character that ordinary text does
        // not hold. Plain joining would make the keys (1, 23) and (12, 3) the same string "123".
        return parts.join(QChar(0x1f));
    }
    return key.toString();
}

QVariant DataGrid::selectionKey(int sourceRow) const
{
    // Without key fields a selection is one of rows, and lasts until the rows change.
    if (m_model->keyFieldNames().isEmpty())
        return sourceRow;
    return m_model->recordKey(sourceRow);
}

void DataGrid::addToSelection(int sourceRow)
{
    const QVariant key = selectionKey(sourceRow);
    const QString k = keyString(key);
    // The selection is held twice: m_selected keeps the keys in the order they were picked, and
    // m_selectedSet answers quickly whether a key is there. Both change together everywhere;
    // restoreSelection compares their contents by size and relies on it.
    if (!m_selectedSet.contains(k)) {
        m_selectedSet.insert(k);
        m_selected.append(key);
    }
}

// Carries a change of the view's selection over to the stored keys. The ranges are walked row by
// row under their own parent, since records lie beneath group rows when the grid is grouped, and
// group rows are skipped because they have no source row. While m_restoring is set the caller
// keeps the keys itself.
void DataGrid::viewSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    if (m_restoring)
        return;
    QSet<QString> removed;
    for (const QItemSelectionRange& range : deselected) {
        for (int r = range.top(); r <= range.bottom(); ++r) {
            const int row = m_model->sourceRow(m_model->index(r, 0, range.parent()));
            if (row >= 0)
                removed.insert(keyString(selectionKey(row)));
        }
    }
    // Removed keys are gathered first and taken out in one pass, which keeps the order of the
    // rest: with A, B, C selected and B removed, A, C remain. Searching the list once for every
    // removed row would be slow after a large deselection.
    if (!removed.isEmpty()) {
        QVariantList kept;
        for (const QVariant& key : std::as_const(m_selected))
            if (!removed.contains(keyString(key)))
                kept.append(key);
        m_selected.swap(kept);
        for (const QString& k : std::as_const(removed))
            m_selectedSet.remove(k);
    }
    for (const QItemSelectionRange& range : selected) {
        for (int r = range.top(); r <= range.bottom(); ++r) {
            const int row = m_model->sourceRow(m_model->index(r, 0, range.parent()));
            if (row >= 0)
                addToSelection(row);
        }
    }
    m_header->viewport()->update();
    m_view->viewport()->update();
    emit selectionChanged();
}

// Selects or deselects the records at the given positions with a single call to the selection
// model, so that one change is reported and not one per record. The positions should rise, since
// neighbours are joined only when each follows directly on the one before.
void DataGrid::selectRows(const QList<int>& positions, bool select)
{
    QItemSelection selection;
    const int lastColumn = m_model->columnCount() - 1;
    QModelIndex first;
    QModelIndex last;
    for (int pos : positions) {
        // Ungrouped, a record's row in the view is its position.
        const QModelIndex index = m_model->grouped() ? m_model->indexOfSourceRow(m_model->sourceRowAt(pos), 0)
                                                     : m_model->index(pos, 0);
        if (!index.isValid())
            continue;
        // Adjoining rows under the same parent grow into one range: positions 2, 3, 4 and 7 give
        // the ranges 2 to 4 and 7 to 7. In a grouped grid a range ends with its group. This keeps
        // the selection small when whole tables are selected.
        if (last.isValid() && index.parent() == last.parent() && index.row() == last.row() + 1) {
            last = index;
            continue;
        }
        if (first.isValid())
            selection.select(first, last.siblingAtColumn(lastColumn));
        first = last = index;
    }
    if (first.isValid())
        selection.select(first, last.siblingAtColumn(lastColumn));
    m_view->selectionModel()->select(selection, (select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect)
                                                    | QItemSelectionModel::Rows);
}

// Selects the kept keys again after a reset has emptied the view's selection. Its one caller,
// afterReset, has the groups open by then.
void DataGrid::restoreSelection()
{
    if (m_selected.isEmpty())
        return;
    // Without key fields the stored values are row numbers, and after a reset the same number may
    // stand for another record. The selection is therefore dropped.
    if (m_model->keyFieldNames().isEmpty()) {
        m_selected.clear();
        m_selectedSet.clear();
        emit selectionChanged();
        return;
    }
    QList<int> positions;
    QSet<QString> found;
    const int n = m_model->recordCount();
    for (int pos = 0; pos < n; ++pos) {
        const QString k = keyString(m_model->recordKey(m_model->sourceRowAt(pos)));
        if (m_selectedSet.contains(k)) {
            positions.append(pos);
            found.insert(k);
        }
    }
    // Records no longer shown leave the selection.
    if (found.size() != m_selectedSet.size()) {
        QVariantList kept;
        for (const QVariant& key : std::as_const(m_selected))
            if (found.contains(keyString(key)))
                kept.append(key);
        m_selected.swap(kept);
        m_selectedSet = found;
        emit selectionChanged();
    }
    // The keys are already right, so the view's signal must not work through them again or report
    // a change to listeners.
    m_restoring = true;
    selectRows(positions, true);
    m_restoring = false;
}

// Gives the dataset rows of the selection in the order they were picked. The records are scanned
// once to map each selected key to its row, and the keys then look themselves up. A key that is
// not shown any more is left out, and if several records share a key, the last one shown stands
// for it.
QList<int> DataGrid::selectedRecords() const
{
    if (m_model->keyFieldNames().isEmpty()) {
        QList<int> rows;
        for (const QVariant& key : m_selected)
            rows.append(key.toInt());
        return rows;
    }
    QHash<QString, int> rowOf;
    const int n = m_model->recordCount();
    for (int pos = 0; pos < n; ++pos) {
        const int row = m_model->sourceRowAt(pos);
        const QString k = keyString(m_model->recordKey(row));
        if (m_selectedSet.contains(k))
            rowOf.insert(k, row);
    }
    QList<int> rows;
    for (const QVariant& key : m_selected) {
        const auto it = rowOf.constFind(keyString(key));
        if (it != rowOf.constEnd())
            rows.append(*it);
    }
    return rows;
}

QVariantList DataGrid::selectedKeys() const
{
    return m_selected;
}

bool DataGrid::isRecordSelected(int sourceRow) const
{
    return sourceRow >= 0 && m_selectedSet.contains(keyString(selectionKey(sourceRow)));
}

// Does nothing for a record that is not shown or already has the wanted state.
void DataGrid::setRecordSelected(int sourceRow, bool selected)
{
    const int pos = m_model->positionOf(sourceRow);
    if (pos < 0 || selected == isRecordSelected(sourceRow))
        return;
    // The selection model takes the added row as it is told, whatever the view's mode, so in a
    // single-selection grid the earlier row has to be cleared by hand. The keys follow through
    // viewSelectionChanged, as m_restoring is not set.
    if (!m_multiSelect && selected)
        m_view->selectionModel()->clearSelection();
    selectRows({pos}, selected);
}

void DataGrid::selectAll()
{
    if (!m_multiSelect)
        return;
    const int n = m_model->recordCount();
    QList<int> positions;
    positions.reserve(n);
    for (int pos = 0; pos < n; ++pos)
        positions.append(pos);
    // The view selects in silence and the keys are added here instead, in the order the records
    // are shown. Keys that were selected earlier keep their places at the front, because
    // addToSelection skips what it already has. Listeners get a single signal at the end.
    m_restoring = true;
    selectRows(positions, true);
    m_restoring = false;
    for (int pos = 0; pos < n; ++pos)
        addToSelection(m_model->sourceRowAt(pos));
    m_header->viewport()->update();
    m_view->viewport()->update();
    emit selectionChanged();
}

void DataGrid::clearSelection()
{
    m_restoring = true;
    m_view->selectionModel()->clearSelection();
    m_restoring = false;
    // This is read before the lists are emptied, so that listeners hear nothing when there was
    // nothing to clear.
    const bool had = !m_selected.isEmpty();
    m_selected.clear();
    m_selectedSet.clear();
    m_header->viewport()->update();
    m_view->viewport()->update();
    if (had)
        emit selectionChanged();
}

void DataGrid::toggleSelectAll()
{
    // One selected record is what an ordinary click leaves behind, so it still counts as nothing
    // chosen: the first press then selects everything. With two or more selected the press clears
    // them.
    if (selectedCount() > 1)
        clearSelection();
    else
        selectAll();
}

// ============================================================ search

bool DataGrid::locateText(const GridColumn& column, const QString& text, TextMatch match)
{
    const int pos = m_model->findText(column, text, match);
    if (pos < 0)
        return false;
    focusRecord(m_model->sourceRowAt(pos));
    return true;
}

// Picks the column that typed text is looked for in: the first sorted one, where a search by
// prefix moves through the rows in order, else the focused one, else the first data column.
GridColumn* DataGrid::searchColumn() const
{
    if (GridColumn* sorted = m_model->firstSortedColumn())
        return sorted;
    if (GridColumn* focused = m_model->columnAt(m_view->currentIndex().column()))
        return focused;
    return m_model->columnAt(1);
}

// Gathers letters typed in quick succession into one search text. Typing "a" and then "n" within
// the system's input interval looks for "an"; after a longer pause the "n" starts a new search. A
// text without a match changes no focus but stays in the buffer, so further letters are added to
// it until the next pause.
void DataGrid::typeAhead(const QString& text)
{
    if (!m_incrementalSearch || text.isEmpty())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - m_typedAt > QApplication::keyboardInputInterval())
        m_typed.clear();
    m_typedAt = now;
    m_typed += text;
    if (GridColumn* column = searchColumn())
        locateText(*column, m_typed, TextMatch::Prefix);
}

// ============================================================ grouping

bool DataGrid::isGroupExpanded(int group) const
{
    return m_view->isExpanded(m_model->indexOfGroup(group));
}

void DataGrid::setGroupExpanded(int group, bool expanded)
{
    m_view->setExpanded(m_model->indexOfGroup(group), expanded);
}

void DataGrid::expandAll()
{
    m_view->expandAll();
    // Groups are remembered by the text of their value and not by their number, so that afterReset
    // finds the same group again wherever it has moved. They are recorded here directly, without
    // relying on the view to signal every group it opens.
    for (int g = 0; g < m_model->groupCount(); ++g)
        m_expandedGroups.insert(m_model->groupValueText(g));
}

void DataGrid::collapseAll()
{
    m_view->collapseAll();
    m_expandedGroups.clear();
}

void DataGrid::rememberExpansion(const QModelIndex& index, bool expanded)
{
    // While afterReset opens the remembered groups, the view's signals bring nothing new and must
    // not alter the set it is reading.
    if (m_restoring)
        return;
    const QString text = m_model->groupValueText(m_model->groupOf(index));
    if (expanded)
        m_expandedGroups.insert(text);
    else
        m_expandedGroups.remove(text);
}

// ============================================================ resets and panels

void DataGrid::afterReset()
{
    // Guards the expanding below. It is lowered again before restoreSelection, which raises the
    // same flag for its own part and may report a lost selection in between.
    m_restoring = true;
    applyWidths();
    if (m_model->grouped()) {
        for (int g = 0; g < m_model->groupCount(); ++g)
            if (m_expandedGroups.contains(m_model->groupValueText(g)))
                m_view->setExpanded(m_model->indexOfGroup(g), true);
    } else {
        // Without a grouping the remembered groups have no meaning, and texts left over could open
        // groups of another column later.
        m_expandedGroups.clear();
    }
    m_restoring = false;
    restoreSelection();
    updatePanels();
    db::ClientDataSet* ds = dataSet();
    if (!ds || !ds->Active() || m_model->recordCount() == 0)
        return;
    const int current = m_model->dataSetModel()->currentRow();
    // Focus comes last, when groups and selection are in place: followCursor scrolls to the record
    // and, in a single-selection grid, also selects it. Here the view follows the dataset; in the
    // other branch the dataset is moved to the first shown record.
    if (m_model->positionOf(current) >= 0)
        followCursor(current);
    else
        focusRecord(m_model->sourceRowAt(0));   // the cursor's record is filtered out of sight
}

// Brings the header in line with the widths the columns hold. While m_applyingWidths is set,
// headerSectionResized does not write the sizes back, so a layout in progress is not mistaken for
// the user's dragging.
void DataGrid::applyWidths()
{
    m_applyingWidths = true;
    if (m_header->count() > 0) {
        // Fixed keeps the user from dragging the indicator column, whose width follows from the
        // check boxes alone.
        m_header->setSectionResizeMode(0, QHeaderView::Fixed);
        m_header->resizeSection(0, indicatorWidth(this));
    }
    for (GridColumn* column : m_model->visibleColumns()) {
        const int section = m_model->modelColumnOf(column);
        if (section > 0 && section < m_header->count() && m_header->sectionSize(section) != column->width())
            m_header->resizeSection(section, column->width());
    }
    m_applyingWidths = false;
    m_filterRow->reposition();
}

void DataGrid::updatePanels()
{
    m_groupPanel->refresh();
    m_filterBar->refresh();
    m_header->viewport()->update();
}

// Stops painting until the matching endUpdate. Calls may be nested, and just the outermost pair
// switches painting off and on, so a helper can use the pair inside a larger change.
void DataGrid::beginUpdate()
{
    if (m_updateDepth++ == 0)
        setUpdatesEnabled(false);
}

void DataGrid::endUpdate()
{
    // An endUpdate without a beginUpdate is ignored. A negative depth would make the next
    // beginUpdate miss the zero it waits for and leave painting on.
    if (m_updateDepth == 0)
        return;
    if (--m_updateDepth == 0) {
        setUpdatesEnabled(true);
        const QModelIndex current = m_view->currentIndex();
        if (current.isValid())
            m_view->scrollTo(current);
    }
}

// ============================================================ header

void DataGrid::headerClicked(int section)
{
    if (section == 0)
        return;
    GridColumn* column = m_model->columnAt(section);
    if (!column)
        return;
    // Shift is passed on to the model's sorting. When grouping follows sorting, the first sorted
    // column also becomes the group column, and a click that leaves no column sorted gives null
    // and so ends the grouping.
    m_model->clickSort(*column, QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    if (m_groupBySorting)
        setGroupColumn(m_model->firstSortedColumn());
}

void DataGrid::headerSectionMoved(int logical, int oldVisual, int newVisual)
{
    // Putting the section back raises sectionMoved a second time, and this stops that call from
    // moving the column again.
    if (m_movingSections)
        return;
    // The header keeps the model's order; the column itself moves.
    m_movingSections = true;
    m_header->moveSection(newVisual, oldVisual);
    m_movingSections = false;
    GridColumn* column = m_model->columnAt(logical);
    // As sections are put back after every drag, visual and logical numbers agree and newVisual
    // can be looked up as a model column. If section 2 is dropped at 4, it returns to 2 and its
    // column then takes the index of the column shown at 4. A drop on the indicator counts as a
    // drop on the first column.
    GridColumn* target = m_model->columnAt(std::max(newVisual, 1));
    if (column && target && column != target)
        column->setIndex(target->index());
}

void DataGrid::headerSectionResized(int logical, int newSize)
{
    if (!m_applyingWidths && logical > 0)
        if (GridColumn* column = m_model->columnAt(logical))
            column->setWidth(newSize);
    m_filterRow->reposition();
}

void DataGrid::headerMenu(const QPoint& pos)
{
    // There is no column when the click falls to the right of the last title; the menu then holds
    // just the two entries at the bottom, which concern the whole grid. The actions keep this
    // pointer, which works because exec runs them before the method returns.
    GridColumn* column = m_model->columnAt(m_header->logicalIndexAt(pos));
    QMenu menu(this);
    if (column) {
        menu.addAction(QStringLiteral("Sortera stigande"), this,
                       [this, column] { m_model->setSorting({{column->fieldName(), SortOrder::Ascending}}); });
        menu.addAction(QStringLiteral("Sortera fallande"), this,
                       [this, column] { m_model->setSorting({{column->fieldName(), SortOrder::Descending}}); });
        if (column->sortOrder() != SortOrder::None) {
            menu.addAction(QStringLiteral("Ta bort sorteringen"), this, [this, column] {
                // Works on a copy of the sorting and takes out this column alone, so the other
                // columns of a sort by several keep their order and direction.
                QList<GridModel::SortItem> items = m_model->sorting();
                items.removeIf([&](const GridModel::SortItem& i) {
                    return i.fieldName.compare(column->fieldName(), Qt::CaseInsensitive) == 0;
                });
                m_model->setSorting(items);
            });
        }
        menu.addSeparator();
        if (m_model->groupColumn() == column)
            menu.addAction(QStringLiteral("Ta bort grupperingen"), this, [this] { setGroupColumn(nullptr); });
        else
            menu.addAction(QStringLiteral("Gruppera efter kolumnen"), this, [this, column] { setGroupColumn(column); });
        const FilterValueList values = m_model->filterValues(*column);
        if (!values.isEmpty()) {
            QMenu* filter = menu.addMenu(QStringLiteral("Filtrera"));
            filter->addAction(QStringLiteral("(Alla)"), this, [this, column] {
                // Removes this column's conditions and leaves those of other columns in force. The
                // model is given the changed copy, so the filter row and the filter bar are
                // updated through filterChanged.
                GridFilter f = m_model->filter();
                f.removeField(column->fieldName());
                m_model->setFilter(f);
            });
            for (const FilterValue& value : values)
                filter->addAction(value.displayText, this, [this, column, value] { m_model->applyFilterValue(*column, value); });
        }
        menu.addSeparator();
        if (column->customizable())
            menu.addAction(QStringLiteral("Dölj kolumnen"), this, [column] { column->setVisible(false); });
    }
    menu.addAction(QStringLiteral("Anpassa kolumner..."), this, &DataGrid::showCustomization);
    QAction* filterRow = menu.addAction(QStringLiteral("Visa filterrad"), this, [this](bool on) { setFilterRowVisible(on); });
    filterRow->setCheckable(true);
    filterRow->setChecked(m_filterRowVisible);
    menu.exec(m_header->mapToGlobal(pos));
}

void DataGrid::showCustomization()
{
    if (customizationVisible())
        return;
    // open() returns at once, so the dialog has to live on the heap and delete itself when closed.
    // Until then customizationVisible finds it among the grid's children, which prevents a second
    // one.
    auto* dialog = new CustomizationDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

bool DataGrid::customizationVisible() const
{
    const auto* dialog = findChild<CustomizationDialog*>();
    return dialog && dialog->isVisible();
}

// Tells what lies at a point given in the grid's own coordinates. The parts are tried from the top
// down, each with the point mapped to its own coordinates. A point on the footer, the filter bar
// or the empty space below the last row returns the hit as it was constructed.
HitTest DataGrid::hitTest(const QPoint& pos) const
{
    HitTest hit;
    if (m_groupPanel->isVisible() && m_groupPanel->geometry().contains(pos)) {
        hit.code = HitCode::GroupPanel;
        return hit;
    }
    const QPoint inHeader = m_header->mapFrom(this, pos);
    if (m_header->isVisible() && m_header->rect().contains(inHeader)) {
        // The header widget covers both the titles and the filter row, so the height within it
        // decides which of them was hit.
        if (inHeader.y() >= m_header->titleHeight()) {
            hit.code = HitCode::FilterRow;
            hit.column = m_model->columnAt(m_header->logicalIndexAt(inHeader.x()));
            return hit;
        }
        const int section = m_header->logicalIndexAt(inHeader.x());
        hit.code = section == 0 ? HitCode::IndicatorHeader : HitCode::ColumnHeader;
        hit.column = m_model->columnAt(section);
        return hit;
    }
    const QPoint inViewport = m_view->viewport()->mapFrom(this, pos);
    if (!m_view->viewport()->rect().contains(inViewport))
        return hit;
    const QModelIndex index = m_view->indexAt(inViewport);
    if (!index.isValid())
        return hit;
    if (m_model->isGroupIndex(index)) {
        hit.code = HitCode::GroupRow;
        return hit;
    }
    hit.sourceRow = m_model->sourceRow(index);
    hit.column = m_model->columnAt(index.column());
    hit.code = index.column() == 0 ? HitCode::IndicatorCell : HitCode::Cell;
    return hit;
}

// ============================================================ layouts

QStringList DataGrid::storedPropertyNames()
{
    QStringList names{QStringLiteral("GroupByBox")};
    // The handler gets the list by reference and may change it. If it takes "GroupByBox" out,
    // captureLayout leaves the group box's state out of the layout.
    if (OnGetStoredProperties)
        OnGetStoredProperties(*this, names);
    return names;
}

ViewLayout DataGrid::captureLayout(bool withViewProperties)
{
    ViewLayout layout;
    layout.columns = m_model->columnLayouts();
    if (withViewProperties) {
        for (const QString& name : storedPropertyNames())
            if (name == QLatin1String("GroupByBox"))
                layout.viewProperties.insert(name, m_groupByBox);
    }
    return layout;
}

void DataGrid::applyLayout(const ViewLayout& layout)
{
    beginUpdate();
    m_model->applyColumnLayouts(layout.columns);
    // A layout saved without this property leaves the group box as it is. Painting is held back
    // around both steps, so the user sees the finished layout at once.
    const auto groupByBox = layout.viewProperties.constFind(QStringLiteral("GroupByBox"));
    if (groupByBox != layout.viewProperties.constEnd())
        setGroupByBoxVisible(groupByBox->toBool());
    endUpdate();
}

// Finds the grid that a cell editor belongs to, by climbing from the editor to the viewport, the
// tree view and the grid. The comparison with viewport() tells an editor from other widgets that
// happen to sit inside the view. Null input and widgets outside a grid give null.
DataGrid* DataGrid::forEditor(const QWidget* control)
{
    const QWidget* site = control ? control->parentWidget() : nullptr;
    const auto* view = site ? qobject_cast<const GridTreeView*>(site->parentWidget()) : nullptr;
    if (!view || view->viewport() != site)
        return nullptr;
    return qobject_cast<DataGrid*>(view->parentWidget());
}

// ============================================================ GridTreeView

GridTreeView::GridTreeView(DataGrid* grid) : QTreeView(grid), m_grid(grid)
{
    // The view may then measure one row and use its height for all. rowHeight() below relies on
    // the same promise when it asks about the first row.
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    setItemsExpandable(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setIndentation(16);
    // The tree's indentation goes into the first data column, which leaves the indicator cells at
    // the left edge for grouped records too.
    setTreePosition(1);
    setExpandsOnDoubleClick(true);
}

int GridTreeView::rowHeight() const
{
    const QModelIndex first = model() ? model()->index(0, 0) : QModelIndex();
    const int h = first.isValid() ? QTreeView::rowHeight(first) : 0;
    // Without a model or rows the height is estimated from the font, so callers that divide by it
    // get a positive number even from an empty grid.
    return h > 0 ? h : fontMetrics().height() + 6;
}

void GridTreeView::keyboardSearch(const QString& search)
{
    m_grid->typeAhead(search);
}

// The place of a group row's arrow, used both for painting it and for recognising a click on it,
// so the two cannot drift apart. It moves with horizontal scrolling: with an indicator of 18
// pixels and 30 scrolled away, it starts at -12.
QRect GridTreeView::groupArrowRect(const QRect& row) const
{
    return QRect(indicatorWidth(m_grid) - horizontalOffset(), row.y(), indentation(), row.height());
}

void GridTreeView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const GridModel& model = m_grid->model();
    if (!model.isGroupIndex(index)) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    // A group row is painted by hand over the whole width of the viewport, whatever the columns
    // measure or however far they are scrolled. Rows of records take the view's own painting
    // above.
    const QRect row(0, option.rect.y(), viewport()->width(), option.rect.height());
    // Group rows all lie at the top level, so once both indexes are known to be groups, equal row
    // numbers mean the same row. Columns are left out because the focus may stand in any of them.
    const bool current = currentIndex().isValid() && model.isGroupIndex(currentIndex()) && currentIndex().row() == index.row();
    painter->fillRect(row, current ? palette().highlight() : palette().button());
    QStyleOption branch;
    branch.initFrom(this);
    branch.rect = groupArrowRect(row);
    branch.state = QStyle::State_Children | QStyle::State_Item | QStyle::State_Enabled;
    if (isExpanded(index))
        branch.state |= QStyle::State_Open;
    style()->drawPrimitive(QStyle::PE_IndicatorBranch, &branch, painter, this);
    QFont bold = font();
    bold.setBold(true);
    painter->save();
    painter->setFont(bold);
    painter->setPen(current ? palette().highlightedText().color() : palette().buttonText().color());
    const QRect text = row.adjusted(branch.rect.right() + 4, 0, -4, 0);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, model.groupText(index.row()));
    painter->setPen(palette().mid().color());
    painter->drawLine(row.bottomLeft(), row.bottomRight());
    painter->restore();
}

// In a grid that is not editable, Enter activates the focused record or opens and closes the
// focused group. In an editable grid, or with a modifier key down, the view handles it.
void GridTreeView::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers() == Qt::NoModifier && state() != EditingState && !m_grid->editable()) {
        const QModelIndex current = currentIndex();
        const int row = m_grid->model().sourceRow(current);
        if (row >= 0)
            emit m_grid->recordActivated(row);
        else if (m_grid->model().isGroupIndex(current))
            setExpanded(current, !isExpanded(current));
        // The key is accepted even when nothing was focused. An ignored Enter would go on to the
        // parents and could press the default button of a dialog around the grid.
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void GridTreeView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const GridModel& model = m_grid->model();
    if (index.isValid() && model.isGroupIndex(index)) {
        const QRect rect = visualRect(index);
        const QRect row(0, rect.y(), viewport()->width(), rect.height());
        // A press on the arrow opens or closes the group and moves no focus. A press elsewhere on
        // the group row goes to the view, which makes the row current.
        if (groupArrowRect(row).contains(event->position().toPoint())) {
            setExpanded(index, !isExpanded(index));
            event->accept();
            return;
        }
    }
    if (index.isValid() && index.column() == 0 && m_grid->checkBoxes() && event->button() == Qt::LeftButton) {
        const int row = model.sourceRow(index);
        if (row >= 0) {
            // The check box toggles the record alone and leaves the focus where it is.
            m_grid->setRecordSelected(row, !m_grid->isRecordSelected(row));
            event->accept();
            return;
        }
    }
    QTreeView::mousePressEvent(event);
}

// A double click on a record activates it when the grid cannot be edited. In an editable grid it
// goes to the view, where it is one of the edit triggers, and on a group row the view expands or
// collapses.
void GridTreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const int row = m_grid->model().sourceRow(index);
    if (row >= 0 && !m_grid->editable() && event->button() == Qt::LeftButton) {
        emit m_grid->recordActivated(row);
        event->accept();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void GridTreeView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    // Filter editors and footer cells stand under the columns, so a sideways scroll moves them. A
    // vertical scroll leaves the columns in place and needs no work here.
    if (dx != 0) {
        m_grid->m_filterRow->reposition();
        m_grid->refreshFooter();
    }
}

void GridTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    const GridModel& model = m_grid->model();
    if (current.isValid() && current.column() > 0 && model.sourceRow(current) >= 0 && !m_grid->columnFocusable(current.column())) {
        // A click on a column that takes no focus lands on its nearest neighbour that does.
        const int columns = model.columnCount();
        for (int distance = 1; distance < columns; ++distance) {
            // The left neighbour is tried before the right one at each distance: from column 5 the
            // order is 4, 6, 3, 7. Column 0 is never a candidate, as it is the indicator.
            for (int c : {current.column() - distance, current.column() + distance}) {
                if (c >= 1 && c < columns && m_grid->columnFocusable(c)) {
                    selectionModel()->setCurrentIndex(current.siblingAtColumn(c), QItemSelectionModel::NoUpdate);
                    // Setting the new index calls this method again for the neighbour, and that
                    // call does the repainting and informs the grid. Going on here would report
                    // the refused column as well. When no column takes focus, the loop ends and
                    // the original cell stays current.
                    return;
                }
            }
        }
    }
    QTreeView::currentChanged(current, previous);
    viewport()->update();
    m_grid->viewCurrentChanged(current);
}

// Decides where the arrow keys and Tab go. Sideways steps pass over columns that take no focus and
// never reach the indicator. Up, down, paging and moves from a group row are left to the view.
QModelIndex GridTreeView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = currentIndex();
    const GridModel& model = m_grid->model();
    int step = 0;
    if (cursorAction == MoveLeft || cursorAction == MovePrevious)
        step = -1;
    else if (cursorAction == MoveRight || cursorAction == MoveNext)
        step = 1;
    if (step == 0 || !current.isValid() || model.sourceRow(current) < 0)
        return QTreeView::moveCursor(cursorAction, modifiers);
    // Across the focusable cells of the row; Tab goes on to the next row.
    const int columns = model.columnCount();
    for (int c = current.column() + step; c >= 1 && c < columns; c += step)
        if (m_grid->columnFocusable(c))
            return current.siblingAtColumn(c);
    // Tab and Shift+Tab continue past the end of the row, over group rows, to the next record.
    // With five model columns, Tab from column 4 finds no column 5 and starts again at column 1 of
    // the record below; Shift+Tab starts at column 4 of the one above. The plain arrow keys stop
    // at the edge.
    if (cursorAction == MoveNext || cursorAction == MovePrevious) {
        QModelIndex row = step > 0 ? indexBelow(current) : indexAbove(current);
        while (row.isValid() && model.sourceRow(row) < 0)
            row = step > 0 ? indexBelow(row) : indexAbove(row);
        if (row.isValid()) {
            for (int c = step > 0 ? 1 : columns - 1; c >= 1 && c < columns; c += step)
                if (m_grid->columnFocusable(c))
                    return row.siblingAtColumn(c);
        }
    }
    // Nowhere to go: returning the current index leaves the focus where it is, whereas an invalid
    // one would not name a cell.
    return current;
}

// ============================================================ GridHeader

GridHeader::GridHeader(DataGrid* grid) : QHeaderView(Qt::Horizontal, grid), m_grid(grid)
{
    setSectionsClickable(true);
    setSectionsMovable(true);
    setHighlightSections(false);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

int GridHeader::filterRowHeight() const
{
    return m_grid->filterRowVisible() ? fontMetrics().height() + 8 : 0;
}

QSize GridHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    // The header asks for more height while the filter row is shown and paints its titles in the
    // upper part alone. The row's editors lie in the part added here.
    size.rheight() += filterRowHeight();
    return size;
}

QRect GridHeader::sortArrowRect(const QStyleOptionHeader& option) const
{
    QRect r = style()->subElementRect(QStyle::SE_HeaderArrow, &option, this);
    // Some styles name no place for the arrow. It then goes to the right edge, half as high as the
    // title: a title of 24 pixels gives a square of 12, four pixels in from the edge.
    if (!r.isValid()) {
        const int size = option.rect.height() / 2;
        r = QRect(option.rect.right() - size - 4, option.rect.center().y() - size / 2, size, size);
    }
    // A square in the middle of the style's place for the arrow.
    const int side = qMin(qMin(r.width(), r.height()), option.rect.height() / 2);
    return QRect(r.center().x() - side / 2, option.rect.center().y() - side / 2, side, side);
}

void GridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    // The rectangle from the view includes the filter row. Cutting it to the title's height keeps
    // frame and text out of the strip where the filter editors lie.
    opt.rect = QRect(rect.x(), rect.y(), rect.width(), titleHeight());
    opt.section = logicalIndex;
    opt.state |= QStyle::State_Raised;
    if (isEnabled())
        opt.state |= QStyle::State_Enabled;
    if (window()->isActiveWindow())
        opt.state |= QStyle::State_Active;
    const int visual = visualIndex(logicalIndex);
    if (count() == 1)
        opt.position = QStyleOptionHeader::OnlyOneSection;
    else if (visual == 0)
        opt.position = QStyleOptionHeader::Beginning;
    else if (visual == count() - 1)
        opt.position = QStyleOptionHeader::End;
    else
        opt.position = QStyleOptionHeader::Middle;
    if (logicalIndex > 0 && model()) {
        opt.text = model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();
        opt.textAlignment = Qt::Alignment(model()->headerData(logicalIndex, Qt::Horizontal, Qt::TextAlignmentRole).toInt());
        // The sort direction comes from the model, not from the header's own sort indicator, which
        // knows a single column. A sort by several columns can thus show an arrow on each.
        switch (static_cast<SortOrder>(model()->headerData(logicalIndex, Qt::Horizontal, GridModel::SortOrderRole).toInt())) {
        case SortOrder::Ascending: opt.sortIndicator = QStyleOptionHeader::SortUp; break;
        case SortOrder::Descending: opt.sortIndicator = QStyleOptionHeader::SortDown; break;
        case SortOrder::None: opt.sortIndicator = QStyleOptionHeader::None; break;
        }
    }
    painter->save();
    // The styles disagree on which way their sort arrow points (Fusion even by platform), so the
    // header draws its own: up over rows whose values rise, down over rows whose values fall, as
    // in the users' other programs.
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    // The label keeps the sort indicator in its options, so that a style can leave room for the
    // arrow when it places the text.
    QStyleOptionHeader label = opt;
    label.rect = style()->subElementRect(QStyle::SE_HeaderLabel, &opt, this);
    if (label.rect.isValid())
        style()->drawControl(QStyle::CE_HeaderLabel, &label, painter, this);
    if (opt.sortIndicator != QStyleOptionHeader::None) {
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = sortArrowRect(opt);
        style()->drawPrimitive(opt.sortIndicator == QStyleOptionHeader::SortUp ? QStyle::PE_IndicatorArrowUp
                                                                               : QStyle::PE_IndicatorArrowDown,
                               &arrow, painter, this);
    }
    if (logicalIndex == 0 && m_grid->checkBoxes()) {
        QStyleOptionButton box;
        box.initFrom(this);
        const int size = style()->pixelMetric(QStyle::PM_IndicatorWidth, &box, this);
        box.rect = QRect(opt.rect.center().x() - size / 2, opt.rect.center().y() - size / 2, size, size);
        const int selected = m_grid->selectedCount();
        const int records = m_grid->model().recordCount();
        box.state = QStyle::State_Enabled;
        // Of 20 records, none selected gives an empty box, 7 a partly filled one and 20 a ticked
        // one. Zero is tested first, so an empty grid, where 0 >= 0 also holds, shows the empty
        // box.
        box.state |= selected == 0 ? QStyle::State_Off
                                   : (selected >= records ? QStyle::State_On : QStyle::State_NoChange);
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, this);
    }
    painter->restore();
}

void GridHeader::resizeEvent(QResizeEvent* event)
{
    QHeaderView::resizeEvent(event);
    m_grid->m_filterRow->reposition();
}

void GridHeader::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // The corner above the indicator column is a button of its own: it selects or clears
    // everything when there are check boxes, and otherwise opens the column dialog. The press is
    // not passed on, so the header starts no drag or sort from it.
    if (event->button() == Qt::LeftButton && pos.y() < titleHeight() && logicalIndexAt(pos) == 0) {
        if (m_grid->checkBoxes())
            m_grid->toggleSelectAll();
        else
            m_grid->showCustomization();
        event->accept();
        return;
    }
    QHeaderView::mousePressEvent(event);
}

// ============================================================ IndicatorDelegate

void IndicatorDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const GridModel& model = m_grid->model();
    const int row = model.sourceRow(index);
    // Group rows have no indicator; GridTreeView::drawRow paints them whole.
    if (row < 0)
        return;
    QWidget* widget = const_cast<QWidget*>(option.widget);
    painter->save();
    painter->fillRect(option.rect, option.palette.button());
    if (m_grid->focusedRecord() == row) {
        // The focus mark: a small triangle pointing at the row.
        const int h = option.rect.height() / 3;
        const int x = option.rect.left() + 4;
        const int y = option.rect.center().y();
        // For a row 24 pixels high, h is 8 and the triangle runs from 4 above the middle to 4
        // below it, with its tip 5 pixels to the right. Its size follows the row's height, and so
        // the font.
        const QPoint points[3] = {QPoint(x, y - h / 2), QPoint(x + h / 2 + 1, y), QPoint(x, y + h / 2)};
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setBrush(option.palette.buttonText());
        painter->setPen(Qt::NoPen);
        painter->drawPolygon(points, 3);
    }
    if (m_grid->checkBoxes() && widget) {
        QStyleOptionButton box;
        box.initFrom(widget);
        const int size = widget->style()->pixelMetric(QStyle::PM_IndicatorWidth, &box, widget);
        box.rect = QRect(option.rect.right() - size - 3, option.rect.center().y() - size / 2, size, size);
        box.state = QStyle::State_Enabled | (m_grid->isRecordSelected(row) ? QStyle::State_On : QStyle::State_Off);
        widget->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
    }
    painter->restore();
}

// ============================================================ CellDelegate

void CellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const GridColumn* column = m_grid->model().columnAt(index.column());
    if (!column || !column->isImageColumn()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // For an image column the text and icon are taken out before the style draws the cell. What
    // remains is the background, the selection and the focus frame, and the picture is painted on
    // top further down.
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const QVariant image = index.data(GridModel::ImageIndexRole);
    if (!image.isValid())
        return;
    const int i = image.toInt();
    // A number outside the column's list of images, like a value that is missing, leaves the cell
    // empty apart from its background.
    if (i < 0 || i >= column->images().size())
        return;
    const QIcon& icon = column->images().at(i);
    const QList<QSize> sizes = icon.availableSizes();
    QSize size = sizes.isEmpty() ? QSize(16, 16) : sizes.first();
    // The icon's first size is cut to the cell less one pixel on each side. A 32 by 32 icon in a
    // cell of 60 by 20 gets a place of 32 by 18, starting 14 pixels in, and QIcon scales the
    // picture down within it, keeping its proportions.
    size = size.boundedTo(QSize(option.rect.width() - 2, option.rect.height() - 2));
    const QRect target(option.rect.left() + (option.rect.width() - size.width()) / 2, option.rect.top() + 1, size.width(),
                       size.height());
    icon.paint(painter, target, Qt::AlignCenter);
}

// Makes the editor that the column's kind asks for and notes which cell it belongs to. runButton,
// eventFilter and the grid's activeEditor and editingColumn all work from these notes, and
// destroyEditor clears them.
QWidget* CellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    GridColumn* column = m_grid->model().columnAt(index.column());
    QWidget* editor = nullptr;
    switch (column ? column->editorKind() : CellEditorKind::Default) {
    case CellEditorKind::Combo: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(column->comboTextEditable);
        for (const ComboItem& item : column->comboItems)
            combo->addItem(item.displayText(), item.value);
        editor = combo;
        break;
    }
    case CellEditorKind::Popup:
    case CellEditorKind::Ellipsis: {
        auto* button = new ButtonCellEditor(column->editorKind(), parent);
        connect(button->button(), &QToolButton::clicked, this, [this, button] { const_cast<CellDelegate*>(this)->runButton(button); });
        // The line edit inside holds the keyboard focus, so keys and focus changes arrive there
        // and not at the editor widget, which is the one the view watches. Without this filter,
        // Enter, Escape and leaving the cell would pass the delegate by.
        button->lineEdit()->installEventFilter(const_cast<CellDelegate*>(this));
        editor = button;
        break;
    }
    case CellEditorKind::Default:
        editor = QStyledItemDelegate::createEditor(parent, option, index);
        break;
    }
    m_editor = editor;
    m_column = column;
    m_row = m_grid->model().sourceRow(index);
    m_index = index;
    return editor;
}

void CellDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    // The view deletes a closed editor later, and a new one may be open by then. The late call for
    // the old editor must leave the notes on the new one alone.
    if (editor == m_editor) {
        m_editor = nullptr;
        m_column = nullptr;
        m_row = -1;
        m_index = QPersistentModelIndex();
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

void CellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QVariant value = index.data(Qt::EditRole);
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        const int at = combo->findData(value);
        // The entry is found by its stored value. A value outside the list is shown as text when
        // the box takes free text.
        if (at >= 0)
            combo->setCurrentIndex(at);
        else if (combo->isEditable())
            combo->setEditText(value.toString());
        return;
    }
    if (auto* button = qobject_cast<ButtonCellEditor*>(editor)) {
        button->lineEdit()->setText(value.toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void CellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        const int at = combo->currentIndex();
        // Typing does not always change currentIndex, so the text is compared with that of the
        // current entry. With "Ja" standing for 1, choosing it stores 1, while typing "Kanske"
        // over it stores the text "Kanske".
        if (combo->isEditable() && (at < 0 || combo->itemText(at) != combo->currentText()))
            model->setData(index, combo->currentText(), Qt::EditRole);
        else if (at >= 0)
            model->setData(index, combo->itemData(at), Qt::EditRole);
        return;
    }
    if (auto* button = qobject_cast<ButtonCellEditor*>(editor)) {
        const QString text = button->lineEdit()->text();
        // Unchanged text is not written, so that opening a cell and leaving it again does not
        // count as an edit of the record.
        if (text != index.data(Qt::EditRole).toString())
            model->setData(index, text, Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

// Runs the column's click handler for the open button editor and sends a changed text to the
// model. It is reached from the button, from F4 and from Alt+Down. An editor that is no longer the
// open one, or a column without a handler, is ignored.
void CellDelegate::runButton(QWidget* editor)
{
    auto* button = qobject_cast<ButtonCellEditor*>(editor);
    if (!button || button != m_editor || !m_column || !m_column->OnEditButtonClick)
        return;
    const QString before = button->lineEdit()->text();
    // The popup or dialog the handler opens takes the focus; the editor stays open meanwhile.
    QPointer<QWidget> guard(button);
    // While this is set, eventFilter lets the line edit's loss of focus pass without telling the
    // base class, which would otherwise commit and close the editor behind the handler's window.
    m_inButton = true;
    m_column->OnEditButtonClick(*m_column, *button->lineEdit());
    m_inButton = false;
    // The handler may have caused the editor to be closed or replaced, for example by moving to
    // another record. The guard notices a deleted widget and the comparison a newer editor; in
    // both cases there is nothing left to write from.
    if (!guard || button != m_editor)
        return;
    button->lineEdit()->setFocus();
    // The text is committed at once, without waiting for the editor to close, and the editor stays
    // open for more typing.
    if (button->lineEdit()->text() != before)
        emit commitData(button);
}

// Handles the keys and focus changes of an open editor. Returning true swallows the event and
// returning false lets it run its course without the base class. Events of a line edit are first
// credited to the button editor around it, so the checks below deal with one widget per cell.
bool CellDelegate::eventFilter(QObject* object, QEvent* event)
{
    QWidget* editor = qobject_cast<QWidget*>(object);
    // Keys of a button editor arrive at its line edit, which is where they are handled; those the
    // line edit ignores come up to the editor itself a second time.
    if (qobject_cast<ButtonCellEditor*>(object) && event->type() == QEvent::KeyPress)
        return false;
    if (editor && qobject_cast<ButtonCellEditor*>(editor->parentWidget()))
        editor = editor->parentWidget();
    if (m_inButton && (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide))
        return false;
    if (event->type() == QEvent::KeyPress && editor && editor == m_editor && m_column) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The grid's handler is asked before anything else and can take any key, including those
        // that open the popup or close the editor.
        if (m_grid->OnEditKeyDown && m_grid->OnEditKeyDown(m_row, *m_column, *editor, *key))
            return true;
        const bool popupKey = key->key() == Qt::Key_F4 || (key->key() == Qt::Key_Down && key->modifiers() == Qt::AltModifier);
        // The shortcut works for the popup kind alone. A column with an ellipsis button passes F4
        // and Alt+Down on like other keys.
        if (popupKey && qobject_cast<ButtonCellEditor*>(editor) && m_column->editorKind() == CellEditorKind::Popup) {
            runButton(editor);
            return true;
        }
    }
    if (editor != object && editor) {
        // The view stops listening to an editor before it hides it; its line edit's last focus
        // change belongs to no editor any more.
        if (editor->isHidden() || m_grid->m_view->indexWidget(m_index) != editor)
            return false;
        // The base class is given the editor the view knows, not the line edit. Its signals to
        // commit and close then name a widget for which the view can find the cell.
        return QStyledItemDelegate::eventFilter(editor, event);
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

// ============================================================ ButtonCellEditor

ButtonCellEditor::ButtonCellEditor(CellEditorKind kind, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_button = new QToolButton(this);
    // A click on the button must not take the focus from the line edit, since losing it would end
    // the editing before the handler runs.
    m_button->setFocusPolicy(Qt::NoFocus);
    if (kind == CellEditorKind::Popup) {
        m_button->setArrowType(Qt::DownArrow);
        m_button->setToolTip(QStringLiteral("Välj (Alt+Nedåtpil)"));
    } else {
        m_button->setText(QStringLiteral("..."));
    }
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    // Focus given to the editor lands in the line edit, ready for typing. The filled background
    // hides the text that the view has painted in the cell beneath.
    setFocusProxy(m_edit);
    setAutoFillBackground(true);
}

// ============================================================ GridFooter

GridFooter::GridFooter(DataGrid* grid) : QWidget(grid), m_grid(grid)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
}

QSize GridFooter::sizeHint() const
{
    return QSize(100, fontMetrics().height() + 8);
}

// Gives the footer's cell below a column, or an empty rectangle when the column is not in the
// header.
QRect GridFooter::cellRect(const GridColumn& column) const
{
    const int section = m_grid->model().modelColumnOf(&column);
    QHeaderView* header = m_grid->m_view->header();
    if (section <= 0 || section >= header->count())
        return {};
    // The position is mapped from the viewport to the grid, which adds the view's frame: a section
    // at 120 behind a frame of 1 starts at 121. The result serves as an x within the footer
    // because both begin at the grid's left edge, the layout having no margins. A margin added
    // there would shift the sums.
    const int x = m_grid->m_view->viewport()->mapTo(m_grid, QPoint(header->sectionViewportPosition(section), 0)).x();
    return QRect(x, 0, header->sectionSize(section), height());
}

void GridFooter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().mid().color());
    painter.drawLine(0, 0, width(), 0);
    const GridModel& model = m_grid->model();
    for (GridColumn* column : model.visibleColumns()) {
        // A column without a summary of its own is still asked when a handler is set, since the
        // handler can supply a text for it. An empty text leaves the cell blank.
        if (column->summaryKind() == SummaryKind::None && !model.OnGetFooterSummary)
            continue;
        const QRect cell = cellRect(*column);
        if (!cell.isValid())
            continue;
        const FooterSummary summary = model.footerSummary(*column);
        if (summary.text.isEmpty())
            continue;
        const QRect inner = cell.adjusted(2, 2, -3, -2);
        if (summary.style.background.isValid())
            painter.fillRect(inner, summary.style.background);
        QFont font = this->font();
        font.setBold(summary.style.bold);
        painter.setFont(font);
        painter.setPen(summary.style.textColor.isValid() ? summary.style.textColor : palette().buttonText().color());
        const db::Field* f = column->field();
        // The sum lines up with the values above it by taking the alignment of the column's field.
        // Without a field it goes to the right.
        const int align = f ? f->Alignment() : int(Qt::AlignRight | Qt::AlignVCenter);
        painter.drawText(inner, Qt::Alignment(align) | Qt::AlignVCenter, summary.text);
    }
}

// ============================================================ FilterRow

FilterRow::FilterRow(DataGrid* grid, QWidget* parent) : QWidget(parent), m_grid(grid)
{
    m_delay.setSingleShot(true);
    // The timer runs once and is started anew by each keystroke, so the filter is applied when
    // typing has paused for 600 milliseconds and not for every letter.
    m_delay.setInterval(600);
    connect(&m_delay, &QTimer::timeout, this, &FilterRow::applyPending);
}

// Makes a new editor for each visible column, in place of moving the old ones about. The list of
// pending editors is emptied with them, as it holds pointers to widgets that have just been
// deleted; a timer still running then finds nothing to apply.
void FilterRow::rebuild()
{
    for (auto& [column, editor] : m_editors)
        delete editor;
    m_editors.clear();
    m_pending.clear();
    for (GridColumn* column : m_grid->model().visibleColumns()) {
        auto* editor = new QLineEdit(this);
        editor->setFrame(false);
        editor->setAccessibleName(QStringLiteral("Filter ") + column->caption());
        // textEdited reports the user's typing alone. With textChanged, the text that showFilter
        // sets would start the timer and apply the filter again.
        connect(editor, &QLineEdit::textEdited, this, [this, editor] {
            if (!m_pending.contains(editor))
                m_pending.append(editor);
            m_delay.start();
        });
        connect(editor, &QLineEdit::returnPressed, this, [this, editor] {
            // Enter applies the text at once, and taking the editor off the list spares it a
            // second round when the timer runs out.
            m_pending.removeAll(editor);
            apply(editor);
        });
        editor->show();
        m_editors.emplace_back(column, editor);
    }
    showFilter();
    reposition();
}

QLineEdit* FilterRow::editorFor(const GridColumn* column) const
{
    for (const auto& [c, editor] : m_editors)
        if (c == column)
            return editor;
    return nullptr;
}

// Lays the row under the titles and each editor under its column. Section positions already take
// account of horizontal scrolling, so this is called after every scroll, resize and change of
// width. The pixel left free at the right and at the bottom separates the editors.
void FilterRow::reposition()
{
    auto* header = static_cast<GridHeader*>(parentWidget());
    setGeometry(0, header->titleHeight(), header->width(), header->filterRowHeight());
    for (const auto& [column, editor] : m_editors) {
        const int section = m_grid->model().modelColumnOf(column);
        if (section < 0 || section >= header->count()) {
            editor->hide();
            continue;
        }
        editor->setGeometry(header->sectionViewportPosition(section), 0, header->sectionSize(section) - 1, height() - 1);
        editor->show();
    }
}

void FilterRow::showFilter()
{
    for (const auto& [column, editor] : m_editors) {
        // A pending editor holds text the model has not been given yet. Writing the model's text
        // into it would wipe out what the user is typing.
        if (m_pending.contains(editor))
            continue;
        editor->setText(m_grid->model().filterRowText(*column));
        editor->setStyleSheet(QString());
    }
}

void FilterRow::applyPending()
{
    const QList<QLineEdit*> pending = m_pending;
    m_pending.clear();
    for (QLineEdit* editor : pending)
        apply(editor);
}

void FilterRow::apply(QLineEdit* editor)
{
    for (const auto& [column, e] : m_editors) {
        if (e != editor)
            continue;
        // The colour is set after the model has taken the text, because a filter change leads to
        // showFilter, which resets the style of the editors.
        const bool ok = m_grid->model().setFilterRowText(*column, editor->text());
        // A text that is no value of the column's kind filters nothing and shows so.
        editor->setStyleSheet(ok ? QString() : QStringLiteral("color: red"));
        return;
    }
}

// ============================================================ GroupPanel

GroupPanel::GroupPanel(DataGrid* grid) : QFrame(grid), m_grid(grid)
{
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    m_label = new QLabel(this);
    m_remove = new QToolButton(this);
    m_remove->setText(QStringLiteral("Ta bort grupperingen"));
    m_remove->setAutoRaise(true);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_remove);
    connect(m_remove, &QToolButton::clicked, this, [this] { m_grid->setGroupColumn(nullptr); });
}

void GroupPanel::refresh()
{
    const GridColumn* column = m_grid->model().groupColumn();
    // Captions may hold line breaks for the header; simplified() turns them into single spaces for
    // the one line here.
    if (column)
        m_label->setText(QStringLiteral("Grupperat efter: ") + column->caption().simplified());
    else
        m_label->setText(QStringLiteral("Högerklicka på en kolumnrubrik för att gruppera efter den kolumnen"));
    m_remove->setVisible(column != nullptr);
    // The panel shows while a grouping exists even if the group box is switched off, so the button
    // that removes the grouping can be reached.
    setVisible(column != nullptr || m_grid->groupByBoxVisible());
}

// ============================================================ FilterBar

FilterBar::FilterBar(DataGrid* grid) : QFrame(grid), m_grid(grid)
{
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    m_active = new QCheckBox(this);
    m_active->setToolTip(QStringLiteral("Använd filtret"));
    m_text = new QLabel(this);
    m_clear = new QToolButton(this);
    m_clear->setText(QStringLiteral("Ta bort filtret"));
    m_clear->setAutoRaise(true);
    layout->addWidget(m_active);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_clear);
    // clicked comes from the user alone, so setChecked in refresh does not send the filter back to
    // the model. Clearing the mark leaves the conditions in the filter and just stops them from
    // applying.
    connect(m_active, &QCheckBox::clicked, this, [this](bool on) {
        GridFilter f = m_grid->model().filter();
        f.active = on;
        m_grid->model().setFilter(f);
    });
    connect(m_clear, &QToolButton::clicked, this, [this] { m_grid->model().clearFilter(); });
}

void FilterBar::refresh()
{
    const GridFilter& filter = m_grid->model().filter();
    m_active->setChecked(filter.active);
    m_text->setText(m_grid->model().filterDescription());
    // The bar goes by the conditions and not by the active mark. A filter that is switched off
    // stays in sight, ready to be switched on again.
    setVisible(!filter.isEmpty());
}

// ============================================================ CustomizationDialog

CustomizationDialog::CustomizationDialog(DataGrid* grid) : QDialog(grid), m_grid(grid)
{
    setWindowTitle(QStringLiteral("Anpassa kolumner"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Markera kolumnerna som ska visas och dra dem i den ordning de ska stå:"), this));
    m_list = new QListWidget(this);
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    const GridModel& model = grid->model();
    for (int i = 0; i < model.gridColumnCount(); ++i) {
        const GridColumn& column = model.gridColumn(i);
        // Columns that cannot be customised are left out of the list, and accept() has to work
        // around the places they hold.
        if (!column.customizable())
            continue;
        auto* item = new QListWidgetItem(column.caption().simplified(), m_list);
        item->setData(Qt::UserRole, column.fieldName());
        // ItemIsDropEnabled is left out on purpose of order: a dragged entry can then land between
        // two others but not on top of one, which would replace it.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
        item->setCheckState(column.visible() ? Qt::Checked : Qt::Unchecked);
    }
    layout->addWidget(m_list, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Avbryt"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Turns the order and the check marks of the list into column layouts and gives them to the model
// in one step. Cancelling the dialog changes nothing, as the grid's columns are untouched until
// here.
void CustomizationDialog::accept()
{
    GridModel& model = m_grid->model();
    QList<ViewLayout::Column> layouts = model.columnLayouts();
    // The listed columns take the places the customisable columns held, in the list's order;
    // the others stay where they are.
    QList<int> places;
    for (const ViewLayout::Column& c : layouts)
        if (const GridColumn* column = model.columnByField(c.fieldName); column && column->customizable())
            places.append(c.index);
    // Take columns A, B, C and D at 0 to 3, where B cannot be customised. The free places are 0, 2
    // and 3, so a list reading D, A, C puts D at 0, A at 2 and C at 3, and B stays at 1. The
    // second limit guards the lookup in places should the two counts differ.
    for (int row = 0; row < m_list->count() && row < places.size(); ++row) {
        const QListWidgetItem* item = m_list->item(row);
        const QString field = item->data(Qt::UserRole).toString();
        for (ViewLayout::Column& c : layouts) {
            if (c.fieldName != field)
                continue;
            c.index = places[row];
            c.visible = item->checkState() == Qt::Checked;
        }
    }
    model.applyColumnLayouts(layouts);
    QDialog::accept();
}

} // namespace grid
