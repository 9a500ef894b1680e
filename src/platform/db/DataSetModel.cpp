/*
 * Presents a client dataset to Qt table views, mapping its visible fields to columns and its
 * filtered, sorted records to rows. Signals from the dataset become model resets, row insertions
 * and removals, and data changes, so a depth counter folds nested resets into one and mutes row
 * signals meanwhile. Edits, sorting, posting and cancelling go the other way, through a wrapper
 * that turns exceptions into a false result and an error signal. A bound selection model follows
 * the cursor and drives it, with a flag shared by both directions to stop echoes.
 */
#include "DataSetModel.h"

#include "ClientDataSet.h"

#include <QItemSelectionModel>

namespace db {

DataSetModel::DataSetModel(QObject* parent) : QAbstractTableModel(parent) {}

DataSetModel::DataSetModel(ClientDataSet* dataSet, QObject* parent) : QAbstractTableModel(parent)
{
    setDataSet(dataSet);
}

void DataSetModel::setDataSet(ClientDataSet* dataSet)
{
    beginResetModel();
    // Drops every connection from the old dataset to this model, the lambdas included because they
    // use this model as context. Otherwise its signals would still announce rows that the model no
    // longer shows.
    if (m_dataSet)
        disconnect(m_dataSet, nullptr, this, nullptr);
    m_dataSet = dataSet;
    // A reset begun by the old dataset gets no matching end after the disconnect, so the count
    // starts afresh.
    m_resetDepth = 0;
    rebuildColumns();
    if (m_dataSet)
        connectDataSet();
    endResetModel();
}

void DataSetModel::connectDataSet()
{
    ClientDataSet* ds = m_dataSet;
    connect(ds, &ClientDataSet::aboutToReset, this, &DataSetModel::beginReset);
    connect(ds, &ClientDataSet::resetDone, this, &DataSetModel::endReset);
    connect(ds, &ClientDataSet::rowAboutToBeInserted, this, [this](int row) {
        if (!m_resetDepth)
            beginInsertRows(QModelIndex(), row, row);
    });
    connect(ds, &ClientDataSet::rowInserted, this, [this](int) {
        if (!m_resetDepth)
            endInsertRows();
    });
    connect(ds, &ClientDataSet::rowAboutToBeRemoved, this, [this](int row) {
        if (!m_resetDepth)
            beginRemoveRows(QModelIndex(), row, row);
    });
    connect(ds, &ClientDataSet::rowRemoved, this, [this](int) {
        if (!m_resetDepth)
            endRemoveRows();
    });
    connect(ds, &ClientDataSet::rowChanged, this, [this](int row) {
        // The whole row is announced because setting one field can also change calculated fields.
        // Without columns the last index would be column -1, hence the check for empty.
        if (!m_resetDepth && !m_columns.empty() && row >= 0 && row < rowCount())
            emit dataChanged(index(row, 0), index(row, static_cast<int>(m_columns.size()) - 1));
    });
    connect(ds, &ClientDataSet::currentRowChanged, this, &DataSetModel::currentRowChanged);
    // QObject emits destroyed after the ClientDataSet part is gone, so the column pointers refer
    // to dead fields here: they are dropped without being read.
    connect(ds, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_columns.clear();
        m_resetDepth = 0;
        endResetModel();
    });
}

void DataSetModel::beginReset()
{
    if (m_resetDepth++ == 0)
        beginResetModel();
}

void DataSetModel::endReset()
{
    // Ignores an end without a counted begin, which would otherwise push the depth below zero.
    if (m_resetDepth == 0)
        return;
    if (--m_resetDepth == 0) {
        // Columns are rebuilt before the reset ends, since views ask for the new column count and
        // headers as soon as it does.
        rebuildColumns();
        endResetModel();
    }
}

void DataSetModel::rebuildColumns()
{
    // Column numbers skip hidden and nested dataset fields: if field 1 of three is hidden, fields
    // 0 and 2 become columns 0 and 1. The pointers are borrowed from the dataset.
    m_columns.clear();
    if (!m_dataSet)
        return;
    for (int i = 0; i < m_dataSet->FieldCount(); ++i) {
        Field& f = m_dataSet->Fields(i);
        if (f.Visible() && f.DataType() != FieldType::DataSet)
            m_columns.push_back(&f);
    }
}

Field* DataSetModel::fieldAt(int column) const
{
    // An invalid index has column -1 and so yields null, which lets callers look up the field
    // before testing the index.
    return column >= 0 && column < static_cast<int>(m_columns.size()) ? m_columns[column] : nullptr;
}

int DataSetModel::columnOf(const QString& fieldName) const
{
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i]->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

int DataSetModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_dataSet || !m_dataSet->Active())
        return 0;
    return m_dataSet->RecordCount();
}

int DataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_dataSet || index.row() >= m_dataSet->RecordCount())
        return {};
    const Field* f = fieldAt(index.column());
    if (!f)
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        const QVariant& v = m_dataSet->viewValue(index.row(), *f);
        // A Boolean has no text, so the cell shows only its check box; a null of another type is
        // blank.
        if (v.isNull() || f->DataType() == FieldType::Boolean)
            return {};
        // Texts are shown as stored: hand out the value itself, no new string.
        if ((f->DataType() == FieldType::String || f->DataType() == FieldType::Memo) && v.typeId() == QMetaType::QString)
            return v;
        return f->displayText(v);
    }
    case Qt::EditRole:
    case Qt::UserRole:
        return m_dataSet->viewValue(index.row(), *f);
    case Qt::CheckStateRole:
        if (f->DataType() != FieldType::Boolean)
            return {};
        // A null Boolean converts to false and shows as unchecked.
        return m_dataSet->viewValue(index.row(), *f).toBool() ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
        return f->Alignment();
    default:
        return {};
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        const Field* f = fieldAt(section);
        if (!f)
            return {};
        if (role == Qt::DisplayRole)
            return f->DisplayLabel();
        if (role == Qt::TextAlignmentRole)
            return f->Alignment();
        return {};
    }
    if (role == Qt::DisplayRole)
        return section + 1;
    return {};
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const
{
    const Field* f = fieldAt(index.column());
    if (!index.isValid() || !f)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    const bool editable = m_dataSet && !m_dataSet->ReadOnly() && !f->ReadOnly() && f->Kind() == FieldKind::Data
                          && f->DataType() != FieldType::Blob;
    // Booleans are toggled by their check box and get no text editor.
    if (editable)
        flags |= f->DataType() == FieldType::Boolean ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return flags;
}

// Exceptions must not travel through Qt's event handling, so they end here. An AbortError gives
// false silently; the others also report their message.
bool DataSetModel::run(const std::function<void()>& action)
{
    try {
        action();
        return true;
    } catch (const AbortError&) {
        return false;
    } catch (const Error& e) {
        emit errorOccurred(e.message());
    } catch (const std::exception& e) {
        emit errorOccurred(QString::fromUtf8(e.what()));
    }
    return false;
}

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    Field* f = fieldAt(index.column());
    if (!f || !m_dataSet || !m_dataSet->Active() || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return false;
    if (role != Qt::EditRole && role != Qt::CheckStateRole)
        return false;
    return run([&] {
        ClientDataSet& ds = *m_dataSet;
        // Rows count from 0 and RecNo from 1, so editing row 4 moves to record 5. The cursor stays
        // put when the row is already the one being edited.
        if (ds.RecNo() - 1 != index.row() && !ds.isCurrentRowEdited(index.row()))
            ds.SetRecNo(index.row() + 1);
        // The move comes first, so that Edit opens the target record; a record already in Edit or
        // Insert continues with its buffer.
        if (ds.State() == DataSetState::Browse)
            ds.Edit();
        if (role == Qt::CheckStateRole)
            f->SetAsBoolean(value.toInt() == Qt::Checked);
        else if (value.typeId() == QMetaType::QString)
            f->SetText(value.toString());
        else
            f->SetAsVariant(value);
    });
}

void DataSetModel::sort(int column, Qt::SortOrder order)
{
    Field* f = fieldAt(column);
    if (!f || !m_dataSet || !m_dataSet->Active())
        return;
    // Descending on a field called Name gives D_Name, an index that SetIndexName creates when it
    // does not exist.
    const QString name = (order == Qt::AscendingOrder ? QStringLiteral("A_") : QStringLiteral("D_")) + f->FieldName();
    run([&] { m_dataSet->SetIndexName(name); });
}

bool DataSetModel::submit()
{
    // Qt's selection model submits on every change of the current row, also when the view only
    // follows the cursor (onto a record just appended): that one must stay in edit.
    if (!m_dataSet || !m_dataSet->Active() || m_syncing)
        return true;
    const DataSetState state = m_dataSet->State();
    if (state != DataSetState::Edit && state != DataSetState::Insert)
        return true;
    return run([this] { m_dataSet->Post(); });
}

void DataSetModel::revert()
{
    if (m_dataSet && m_dataSet->Active())
        run([this] { m_dataSet->Cancel(); });
}

int DataSetModel::currentRow() const
{
    // An empty dataset has RecNo 0 and so gives -1, the same as an inactive one.
    return m_dataSet && m_dataSet->Active() ? m_dataSet->RecNo() - 1 : -1;
}

void DataSetModel::setCurrentRow(int row)
{
    if (!m_dataSet || !m_dataSet->Active() || row < 0 || row == currentRow())
        return;
    if (!run([&] { m_dataSet->SetRecNo(row + 1); }))
        emit currentRowChanged(currentRow()); // the view goes back to where the cursor stayed
}

void DataSetModel::bindSelection(QItemSelectionModel* selection)
{
    connect(selection, &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        if (m_syncing || !current.isValid())
            return;
        // While the flag is set, the cursor's own currentRowChanged is not sent back to the
        // selection.
        m_syncing = true;
        setCurrentRow(current.row());
        m_syncing = false;
    });
    // The selection is the context object, so the connection ends with it and the captured pointer
    // is not used afterwards.
    connect(this, &DataSetModel::currentRowChanged, selection, [this, selection](int row) {
        if (m_syncing || row < 0 || row >= rowCount())
            return;
        m_syncing = true;
        // Keeps the user's column while the row changes; with no current index the column is -1
        // and becomes 0.
        const int column = std::max(selection->currentIndex().column(), 0);
        selection->setCurrentIndex(index(row, column), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_syncing = false;
    });
}

} // namespace db
