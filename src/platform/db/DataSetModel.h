#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <functional>
#include <vector>

class QItemSelectionModel;

namespace db {

class ClientDataSet;
class Field;

// Shows a client dataset to Qt's item views: one row a record in the dataset's current order and
// filter, one column a visible field, display labels as headers, display formats in the cells.
// Reads rows without moving the cursor and returns the stored value itself where no formatting is
// needed, so large lists cost no more than the QVariant handed out.
//
// Edits go through the dataset: a cell edit moves the cursor to the row (posting a pending edit
// of another row), puts the dataset into edit state and sets the field; the record is posted
// when the view submits (leaving the row) or the cursor moves. A refused value leaves the field
// as it was and is reported by errorOccurred.
class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSetModel(QObject* parent = nullptr);
    explicit DataSetModel(ClientDataSet* dataSet, QObject* parent = nullptr);

    void setDataSet(ClientDataSet* dataSet);
    ClientDataSet* dataSet() const { return m_dataSet; }
    Field* fieldAt(int column) const;
    int columnOf(const QString& fieldName) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // Sorts with the dataset's "A_<field>" or "D_<field>" index.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    bool submit() override;
    void revert() override;

    // The cursor's row; setting it moves the cursor.
    int currentRow() const;
    void setCurrentRow(int row);
    // Keeps a view's current row and the dataset's cursor together.
    void bindSelection(QItemSelectionModel* selection);

signals:
    void currentRowChanged(int row);
    void errorOccurred(const QString& message);

private:
    void connectDataSet();
    void rebuildColumns();
    void beginReset();
    void endReset();
    bool run(const std::function<void()>& action);

    QPointer<ClientDataSet> m_dataSet;
    std::vector<Field*> m_columns;
    int m_resetDepth = 0;
    bool m_syncing = false;
};

} // namespace db
