#pragma once

#include "DataGrid.h"

#include <QDialog>
#include <QFrame>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <vector>

class QStyleOptionHeader;

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace grid {

constexpr int kIndicatorWidth = 24;

// The rows: a tree view whose top-level rows are the groups when the grid is grouped. Group rows
// are painted across the whole width.
class GridTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit GridTreeView(DataGrid* grid);
    void keyboardSearch(const QString& search) override;
    int rowHeight() const;
    // Lays the titles out again after the filter row was shown or hidden.
    void refreshGeometries() { updateGeometries(); }

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    QRect groupArrowRect(const QRect& row) const;
    DataGrid* m_grid;
};

// Column titles with a sort mark on every sorted column and, over the row indicator, the check
// box that selects all rows. The filter row lives in the lower part of the header, so that the
// view lays titles, filter row and rows out as one.
class GridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit GridHeader(DataGrid* grid);
    QSize sizeHint() const override;
    int titleHeight() const { return QHeaderView::sizeHint().height(); }
    int filterRowHeight() const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    // Where the sort arrow of a section goes.
    QRect sortArrowRect(const QStyleOptionHeader& option) const;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DataGrid* m_grid;
};

// The row indicator: the focus mark and, with check-box selection, the record's check box.
class IndicatorDelegate : public QStyledItemDelegate {
public:
    explicit IndicatorDelegate(DataGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    DataGrid* m_grid;
};

// The data cells: the model's styles and hints, image columns, and the columns' own editors
// (combo, popup, ellipsis) with the grid's key hook.
class CellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CellDelegate(DataGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

    QWidget* activeEditor() const { return m_editor; }
    GridColumn* editingColumn() const { return m_column; }
    // Runs the column's button handler of a popup or ellipsis editor and hands its text on.
    void runButton(QWidget* editor);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    DataGrid* m_grid;
    mutable QWidget* m_editor = nullptr;
    mutable GridColumn* m_column = nullptr;
    mutable int m_row = -1;
    mutable QPersistentModelIndex m_index;
    bool m_inButton = false;
};

// The editor of popup and ellipsis cells: a line edit and a button.
class ButtonCellEditor : public QWidget {
    Q_OBJECT
public:
    ButtonCellEditor(CellEditorKind kind, QWidget* parent);
    QLineEdit* lineEdit() const { return m_edit; }
    QToolButton* button() const { return m_button; }

private:
    QLineEdit* m_edit;
    QToolButton* m_button;
};

// Under the rows: each visible column's footer summary, aligned with its title.
class GridFooter : public QWidget {
    Q_OBJECT
public:
    explicit GridFooter(DataGrid* grid);
    QSize sizeHint() const override;
    // The footer cell's rectangle and text of a column, as painted.
    QRect cellRect(const GridColumn& column) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DataGrid* m_grid;
};

// One editor per visible column under the titles; a typed value filters the column with the
// column's filter-row operator, at Enter or after a short pause.
class FilterRow : public QWidget {
    Q_OBJECT
public:
    FilterRow(DataGrid* grid, QWidget* parent);
    void rebuild();
    void reposition();
    void showFilter();
    void applyPending();
    QLineEdit* editorFor(const GridColumn* column) const;

private:
    void apply(QLineEdit* editor);
    DataGrid* m_grid;
    std::vector<std::pair<GridColumn*, QLineEdit*>> m_editors;
    QTimer m_delay;
    QList<QLineEdit*> m_pending;
};

class GroupPanel : public QFrame {
    Q_OBJECT
public:
    explicit GroupPanel(DataGrid* grid);
    void refresh();

private:
    DataGrid* m_grid;
    QLabel* m_label;
    QToolButton* m_remove;
};

// Under the rows while a filter is set: what it filters, a box that switches it off and on, and
// a button that removes it.
class FilterBar : public QFrame {
    Q_OBJECT
public:
    explicit FilterBar(DataGrid* grid);
    void refresh();

private:
    DataGrid* m_grid;
    QCheckBox* m_active;
    QLabel* m_text;
    QToolButton* m_clear;
};

// Which columns show and in what order.
class CustomizationDialog : public QDialog {
    Q_OBJECT
public:
    explicit CustomizationDialog(DataGrid* grid);
    void accept() override;

private:
    DataGrid* m_grid;
    QListWidget* m_list;
};

} // namespace grid
