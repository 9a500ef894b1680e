#pragma once

#include "GridColumn.h"
#include "GridTypes.h"
#include "ViewLayout.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

namespace db {
class ClientDataSet;
class DataSetModel;
} // namespace db

namespace grid {

namespace detail {
class CompiledFilter;
}

// The data side of a grid: the dataset's records (through db::DataSetModel) in the dataset's
// current order, narrowed by the grid's filter and, when grouped, gathered under one row per
// value of the group column.
//
// Sorting is the dataset's: a sorted column is the dataset's "A_<field>" or "D_<field>" index
// (several sorted columns: one index named after their parts joined by ';'), created when first
// asked for, and the model reads its sort state back from the dataset's index, so that code
// which sets the index and a user who clicks a column title see the same thing.
//
// Model column 0 is the row indicator (focus mark and selection check box); columns 1.. are the
// visible grid columns in their order. Without filter and grouping the rows are the dataset's
// rows one to one and nothing is copied; otherwise the model keeps one int per shown record.
class GridModel : public QAbstractItemModel {
    Q_OBJECT
public:
    struct SortItem {
        QString fieldName;
        SortOrder order = SortOrder::Ascending;
        bool operator==(const SortItem&) const = default;
    };

    explicit GridModel(QObject* parent = nullptr);
    ~GridModel() override;

    void setDataSet(db::ClientDataSet* dataSet);
    db::ClientDataSet* dataSet() const;
    db::DataSetModel* dataSetModel() const { return m_source; }

    // ---- columns
    GridColumn& addColumn(const QString& fieldName, const QString& caption = {});
    // One column per visible field of the (open) dataset, when the grid has none yet.
    void addFieldColumns();
    void clearColumns();
    int gridColumnCount() const { return static_cast<int>(m_columns.size()); }
    GridColumn& gridColumn(int index) const { return *m_columns.at(index); }
    GridColumn* columnByField(const QString& fieldName) const;
    QList<GridColumn*> visibleColumns() const { return m_visible; }
    void moveColumn(int from, int to);
    // Model column <-> grid column (model column 0 is the indicator).
    GridColumn* columnAt(int modelColumn) const;
    int modelColumnOf(const GridColumn* column) const;

    // Fields whose values identify a record across sorting and filtering, joined by ';'.
    QString keyFieldNames() const { return m_keyFieldNames; }
    void setKeyFieldNames(const QString& names);
    // The key of a record: one value, or a QVariantList for several key fields; null without keys.
    QVariant recordKey(int sourceRow) const;

    void setEditable(bool editable);
    bool editable() const { return m_editable; }

    // ---- sorting
    QList<SortItem> sorting() const;
    void setSorting(const QList<SortItem>& items);
    // A click on a column title: ascending, or descending when the column alone is sorted
    // ascending. With add, the column joins (or turns round within) the present sorting.
    void clickSort(GridColumn& column, bool add = false);
    // The first sorted visible column, nullptr when none.
    GridColumn* firstSortedColumn() const;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // ---- filtering
    const GridFilter& filter() const { return m_filter; }
    void setFilter(const GridFilter& filter);
    void clearFilter();
    bool filterCaseInsensitive() const { return m_filterCaseInsensitive; }
    void setFilterCaseInsensitive(bool ci);
    // The filter row: a text typed under a column replaces that column's conditions with one
    // condition of the column's filter-row operator (none for a blank text). Returns false when
    // the text is no value of the column's type; the filter is then left as it was.
    bool setFilterRowText(GridColumn& column, const QString& text);
    // What the filter row shows under a column: its single condition's value or display text.
    QString filterRowText(const GridColumn& column) const;
    // The filter as a sentence, for the filter bar.
    QString filterDescription() const;
    // The column's filter list (its handler's entries) and a choice from it.
    FilterValueList filterValues(GridColumn& column);
    void applyFilterValue(GridColumn& column, const FilterValue& value);

    // ---- grouping
    GridColumn* groupColumn() const { return m_groupColumn; }
    void setGroupColumn(GridColumn* column);
    bool grouped() const { return m_groupColumn != nullptr; }
    int groupCount() const { return static_cast<int>(m_groups.size()); }
    QString groupText(int group) const;        // "Caption: value (count)"
    QString groupValueText(int group) const;   // the value as the column shows it
    int groupRecordCount(int group) const;

    // ---- records in the order shown (group after group when grouped)
    int recordCount() const;
    int sourceRowAt(int position) const;
    int positionOf(int sourceRow) const;        // -1 when the record is not shown
    int groupOfPosition(int position) const;    // -1 when not grouped
    bool isGroupIndex(const QModelIndex& index) const;
    int groupOf(const QModelIndex& index) const; // the group a group row stands for, else -1
    int sourceRow(const QModelIndex& index) const; // -1 for group rows and invalid indexes
    // True while a row change of the dataset is being passed on (between its about-to signal and
    // its done signal): a move of the view's current row then is the model's, not the user's.
    bool sourceRowsChanging() const { return !m_rowChangeAsReset.empty(); }
    QModelIndex indexOfSourceRow(int sourceRow, int column = 1) const;
    QModelIndex indexOfGroup(int group, int column = 0) const;

    const QVariant& value(int sourceRow, const GridColumn& column) const;
    QString displayText(int sourceRow, const GridColumn& column) const;
    // The first shown record, from position from on, whose displayed text in the column starts
    // with (or contains) text, without regard to case; -1 when none.
    int findText(const GridColumn& column, const QString& text, TextMatch match, int from = 0) const;
    // The first shown record whose value in the column equals value; -1 when none.
    int findValue(const GridColumn& column, const QVariant& value, int from = 0) const;

    // ---- per-cell hooks
    // The style of a data cell (bold, grey, red bold ...); starts as the default style.
    std::function<void(int sourceRow, const GridColumn& column, CellStyle& style)> OnGetCellStyle;
    // The hint of a data cell; several lines apart by line breaks. Blank: none.
    std::function<QString(int sourceRow, const GridColumn& column)> OnGetCellHint;
    // Whether a cell of that record may be edited now (the grid and the column permitting);
    // false makes it read-only.
    std::function<bool(int sourceRow, const GridColumn& column)> OnEditing;
    CellStyle cellStyle(int sourceRow, const GridColumn& column) const;
    QString cellHint(int sourceRow, const GridColumn& column) const;
    bool cellEditable(int sourceRow, const GridColumn& column) const;

    // ---- footer
    // Whether any column sums up its rows in the footer.
    bool hasSummaries() const;
    // The footer cell of a column over the records shown, after the footer handler: sums, minima,
    // maxima and averages of the non-null values as floating point, counts as integers; a null
    // value for a column without summary or without values.
    FooterSummary footerSummary(const GridColumn& column) const;
    std::function<void(const GridColumn& column, FooterSummary& summary)> OnGetFooterSummary;

    // ---- layout
    ViewLayout::Column columnLayout(const GridColumn& column) const;
    QList<ViewLayout::Column> columnLayouts() const;
    // Puts columns, sorting and grouping as the layout has them; fields the grid lacks are skipped.
    void applyColumnLayouts(const QList<ViewLayout::Column>& columns);

    // While the view follows the dataset's cursor, its submits must not post an edit.
    void setFollowingCursor(bool following) { m_followingCursor = following; }

    // ---- QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool submit() override;
    void revert() override;

    static constexpr int SortOrderRole = Qt::UserRole + 1;   // header: the column's SortOrder
    static constexpr int GroupRowRole = Qt::UserRole + 2;    // true on group rows
    static constexpr int ImageIndexRole = Qt::UserRole + 3;  // image columns: the image's index

signals:
    void sortingChanged();
    void filterChanged();
    void groupingChanged();
    void columnsChanged();                    // visibility or order
    void columnWidthChanged(grid::GridColumn* column);
    void errorOccurred(const QString& message);
    // A footer value may have changed (rows, values or summaries).
    void summariesChanged();

private:
    friend class GridColumn;
    void columnChanged(GridColumn* column, bool structural);
    void setColumnIndex(GridColumn* column, int index);
    void rebuildVisible();
    bool identity() const { return m_identity; }
    void rebuild();
    // Runs a change of columns, filter or grouping inside one reset of the model.
    void resetAll(const std::function<void()>& change);
    void noteSorting();
    void sourceAboutToReset();
    void sourceReset();
    void sourceRowsAboutToChange(int first, int last, bool insert);
    void sourceRowsChanged(bool insert);
    void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    bool pendingRow(int sourceRow) const;
    void dataSetStateChanged();
    QModelIndex sourceIndex(const QModelIndex& index) const;
    void applySorting(const QList<SortItem>& items);
    bool run(const std::function<void()>& action);

    struct Group {
        int first = 0;       // position of its first record in m_rows
        int count = 0;
        QString text;        // the value as the column shows it
    };

    QPointer<db::ClientDataSet> m_dataSet;
    db::DataSetModel* m_source = nullptr;
    std::vector<std::unique_ptr<GridColumn>> m_columns;
    QList<GridColumn*> m_visible;
    QString m_keyFieldNames;
    QStringList m_keyFields;
    bool m_editable = true;
    bool m_followingCursor = false;

    GridFilter m_filter;
    bool m_filterCaseInsensitive = true;
    GridColumn* m_groupColumn = nullptr;

    bool m_identity = true;
    std::vector<int> m_rows;                 // shown records' source rows, in display order
    mutable std::vector<int> m_positions;    // source row -> position, built when first asked for
    std::vector<Group> m_groups;
    int m_resetDepth = 0;
    std::vector<bool> m_rowChangeAsReset;    // per pending row signal of the source: taken as a reset
    QList<SortItem> m_lastSorting;
};

} // namespace grid
