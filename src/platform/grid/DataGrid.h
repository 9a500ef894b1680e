#pragma once

#include "GridModel.h"
#include "ViewLayout.h"

#include <QHash>
#include <QSet>
#include <QWidget>
#include <functional>

class QItemSelection;
class QTreeView;

namespace db {
class ClientDataSet;
}

namespace grid {

class GridTreeView;
class GridHeader;
class GridFooter;
class CellDelegate;
class FilterRow;
class GroupPanel;
class FilterBar;

// What lies under a point of the grid. Cell and IndicatorHeader carry the codes the program's
// handlers test for (a data cell, the top-left cell of the row indicator).
enum class HitCode {
    None = 0,
    ColumnHeader = 1,
    GroupRow = 2,
    IndicatorCell = 3,
    FilterRow = 4,
    GroupPanel = 5,
    Cell = 107,
    IndicatorHeader = 212,
};

struct HitTest {
    HitCode code = HitCode::None;
    int sourceRow = -1;          // the record's row in the dataset (cells and indicator cells)
    GridColumn* column = nullptr;
};

// A control that edits a field of a dataset and can say which (a drop-down editor bound to a
// dataset, for instance), so that helpers find the dataset behind any editor.
class DataSetControl {
public:
    virtual ~DataSetControl() = default;
    virtual db::ClientDataSet* boundDataSet() const = 0;
};

// The program's data-aware grid: one table view over a client dataset with column captions and
// display formats, sorting by a click on a column title (through the dataset's sort indexes),
// a filter row under the titles, grouping by a column, multi-select with check boxes in the row
// indicator, incremental search, column customisation, and layouts that forms store per user.
// The focused row is the dataset's current record both ways. Rows are painted from the model on
// demand, so 100,000 records cost no widgets.
//
// The widget's object name is the view's name under which its layout is stored.
class DataGrid : public QWidget {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    GridModel& model() { return *m_model; }
    const GridModel& model() const { return *m_model; }
    QTreeView* view() const;

    // ---- data and columns
    void setDataSet(db::ClientDataSet* dataSet);
    db::ClientDataSet* dataSet() const { return m_model->dataSet(); }
    GridColumn& addColumn(const QString& fieldName, const QString& caption = {}, int width = -1);
    GridColumn* columnByField(const QString& fieldName) const { return m_model->columnByField(fieldName); }
    // Fields that identify a record (';'-separated); the selection survives sorting and filtering
    // through them.
    void setKeyFieldNames(const QString& names) { m_model->setKeyFieldNames(names); }

    // ---- options
    void setEditable(bool editable);
    bool editable() const { return m_model->editable(); }
    // Several rows can be selected; with check boxes, the row indicator and its title show them.
    void setMultiSelect(bool multiSelect, bool checkBoxes = true);
    bool multiSelect() const { return m_multiSelect; }
    bool checkBoxes() const { return m_multiSelect && m_checkBoxes; }
    void setFilterRowVisible(bool visible);
    bool filterRowVisible() const { return m_filterRowVisible; }
    // The grouping panel above the rows, also while nothing is grouped.
    void setGroupByBoxVisible(bool visible);
    bool groupByBoxVisible() const { return m_groupByBox; }
    void setIncrementalSearch(bool on) { m_incrementalSearch = on; }
    bool incrementalSearch() const { return m_incrementalSearch; }
    // Sorting by a column also groups by it: a click on a column title, and a sort order put
    // back from a stored text, make the first sorted column the grouping column.
    void setGroupBySorting(bool on) { m_groupBySorting = on; }
    bool groupBySorting() const { return m_groupBySorting; }
    // The footer under the rows: each column's summary (GridColumn::setSummary) after the model's
    // footer handler.
    void setFooterVisible(bool visible);
    bool footerVisible() const;
    // Paints the footer again, for a footer handler whose values changed outside the rows.
    void refreshFooter();
    // Tab and Shift+Tab move between the cells (to the next row after the last column) instead
    // of leaving the grid.
    void setTabMovesBetweenCells(bool on);

    // ---- cell editors
    // The key hook of the open cell editor: sees each key pressed in it before the editor does;
    // answering true swallows the key.
    std::function<bool(int sourceRow, GridColumn& column, QWidget& editor, QKeyEvent& event)> OnEditKeyDown;
    // The open cell editor, nullptr when none; its column.
    QWidget* activeEditor() const;
    GridColumn* editingColumn() const;
    // Opens the editor of the focused record's cell in that column (when it may be edited).
    bool editCell(GridColumn& column);
    // The focused cell's column; nullptr when no data cell has the focus.
    GridColumn* focusedColumn() const;
    void setFocusedColumn(GridColumn& column);

    // ---- focus
    int focusedRecord() const;            // the focused record's dataset row, -1 when none
    void focusRecord(int sourceRow);      // moves the dataset's cursor there
    void focusFirstRecord();
    // Rows as the view counts them (group rows included, collapsed groups' records not).
    int topRowIndex() const;
    void setTopRowIndex(int row);
    int visibleRowCount() const;
    int focusedRowIndex() const;          // -1 when no row has the focus
    bool focusedRowIsLast() const;
    // Opens the editor on the focused record's first editable column.
    void showEditor();

    // ---- selection (in the order the rows were selected)
    QList<int> selectedRecords() const;   // dataset rows
    QVariantList selectedKeys() const;
    int selectedCount() const { return static_cast<int>(m_selected.size()); }
    bool isRecordSelected(int sourceRow) const;
    void setRecordSelected(int sourceRow, bool selected);
    void selectAll();
    void clearSelection();
    // The check box in the indicator's title: clears a selection of more than one row, otherwise
    // selects every row.
    void toggleSelectAll();

    // ---- search
    // Focuses the first record, in the order shown, whose displayed text in the column starts
    // with (or contains) text, without changing the selection. Returns whether one was found.
    bool locateText(const GridColumn& column, const QString& text, TextMatch match = TextMatch::Prefix);
    // The column typing into the grid searches: the first sorted visible column, else the
    // focused one.
    GridColumn* searchColumn() const;

    // ---- grouping
    void setGroupColumn(GridColumn* column) { m_model->setGroupColumn(column); }
    bool isGroupExpanded(int group) const;
    void setGroupExpanded(int group, bool expanded);
    void expandAll();
    void collapseAll();

    // ---- customisation and menus
    void showCustomization();
    bool customizationVisible() const;

    // ---- painting
    // Between the two, changes are not painted; calls nest.
    void beginUpdate();
    void endUpdate();

    HitTest hitTest(const QPoint& pos) const;   // pos in the grid's coordinates

    // ---- layouts
    // The names of the view's own properties that a stored layout keeps, after the
    // stored-properties handler has had its say.
    QStringList storedPropertyNames();
    std::function<void(DataGrid&, QStringList&)> OnGetStoredProperties;
    ViewLayout captureLayout(bool withViewProperties = true);
    void applyLayout(const ViewLayout& layout);

    // The grid whose cell editor control is, nullptr when it is none.
    static DataGrid* forEditor(const QWidget* control);

signals:
    void recordActivated(int sourceRow);       // Enter or a double click on a record
    void focusedRecordChanged(int sourceRow);
    void selectionChanged();
    void sortingChanged();
    void filterChanged();
    void errorOccurred(const QString& message);

private:
    friend class GridTreeView;
    friend class GridHeader;
    friend class FilterRow;
    friend class GridFooter;
    friend class CellDelegate;

    bool columnFocusable(int modelColumn) const;

    void followCursor(int sourceRow);
    void viewCurrentChanged(const QModelIndex& current);
    void viewSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void afterReset();
    void restoreSelection();
    void applyWidths();
    void updatePanels();
    void headerClicked(int section);
    void headerSectionMoved(int logical, int oldVisual, int newVisual);
    void headerSectionResized(int logical, int newSize);
    void headerMenu(const QPoint& pos);
    void typeAhead(const QString& text);
    QString keyString(const QVariant& key) const;
    QVariant selectionKey(int sourceRow) const;
    void selectRows(const QList<int>& positions, bool select);
    void addToSelection(int sourceRow);
    void rememberExpansion(const QModelIndex& index, bool expanded);

    GridModel* m_model;
    GridTreeView* m_view;
    GridHeader* m_header;
    FilterRow* m_filterRow;
    GroupPanel* m_groupPanel;
    FilterBar* m_filterBar;
    GridFooter* m_footer;
    CellDelegate* m_cellDelegate;

    bool m_multiSelect = false;
    bool m_checkBoxes = true;
    bool m_filterRowVisible = false;
    bool m_groupByBox = false;
    bool m_incrementalSearch = true;
    bool m_groupBySorting = false;

    int m_following = 0;                 // >0 while the view follows the dataset's cursor
    bool m_restoring = false;            // while the selection or expansion is put back
    bool m_applyingWidths = false;
    bool m_movingSections = false;
    int m_updateDepth = 0;

    QVariantList m_selected;             // keys in selection order
    QSet<QString> m_selectedSet;
    QSet<QString> m_expandedGroups;      // group texts

    QString m_typed;
    qint64 m_typedAt = 0;
};

} // namespace grid
