#pragma once

// Rows of client datasets. A store holds the rows of one dataset (or of one master row's nested
// details) and their change log; every cursor on it (the dataset, its clones) keeps its own
// ordered, filtered view of row pointers.

#include "Provider.h"

#include <QList>
#include <QVariant>
#include <memory>
#include <vector>

namespace db {
class ClientDataSet;
}

namespace db::detail {

struct Store;
using StorePtr = std::shared_ptr<Store>;

enum class RowStatus : quint8 { Unmodified, Modified, Inserted, Deleted };

struct Row {
    QVariantList values;          // data fields in packet order, then the calculated ones
    QVariantList original;        // Modified/Deleted: the data values as fetched; empty otherwise
    std::vector<bool> assigned;   // data slots set in the change last posted; empty when unchanged
    std::vector<StorePtr> nested; // one per DataSet field of the layout, in field order
    double order = 0;             // place in the store's natural order
    quint64 id = 0;               // bookmark
    RowStatus status = RowStatus::Unmodified;
    bool inLog = false;           // listed in the store's change log (own change or detail changes)
    bool pending = false;         // a new row not yet posted

    const QVariantList& originalValues() const { return original.isEmpty() ? values : original; }
};

// The data fields every store of one dataset level shares, and the calculated slots its
// dataset adds after them.
struct Layout {
    QList<FieldDef> defs;
    std::vector<int> nestedSlots; // data slots of DataSet fields
    std::vector<std::shared_ptr<Layout>> nestedLayouts; // their rows' layouts, in the same order
    int slotCount = 0;            // data + calculated slots
};
using LayoutPtr = std::shared_ptr<Layout>;

quint64 nextRowId();

struct Store {
    LayoutPtr layout;
    std::vector<std::unique_ptr<Row>> rows;    // natural order (ascending Row::order)
    std::vector<std::unique_ptr<Row>> deleted; // deleted rows kept for the change log
    std::vector<Row*> log;                     // changed rows in the order of their first change
    Store* parent = nullptr;                   // for nested details: the master's store ...
    Row* parentRow = nullptr;                  // ... and row
    std::vector<ClientDataSet*> cursors;       // datasets showing this store
    bool calculated = false;                   // calculated slots filled for every row
    bool logChanges = true;

    explicit Store(LayoutPtr l) : layout(std::move(l)) {}

    int dataCount() const { return static_cast<int>(layout->defs.size()); }

    // Builds rows (and nested stores) from a packet's rows, taking them over.
    void load(QList<QVariantList>&& packetRows);
    std::unique_ptr<Row> makeRow(QVariantList values) const;
    StorePtr makeNested(int nestedIndex, Row* owner, const QVariant& packetValue) const;

    qsizetype naturalIndex(const Row* row) const;    // -1 when not in rows
    void insertNatural(std::unique_ptr<Row> row);    // at its place by Row::order
    std::unique_ptr<Row> takeNatural(Row* row);
    double orderBefore(const Row* next) const;       // an order key just before next (nullptr: at the end)

    // Change log bookkeeping.
    void touch(Row* row);            // the row has a change of its own or in its details
    void untouchIfClean(Row* row);   // drop it from the log when nothing is left
    bool rowHasChanges(const Row* row) const;
    int changeCount() const;         // own log entries plus those of nested stores
    void markDeleted(Row* row);      // row removed from rows by the caller
    void forget(Row* row);           // drop a row from the log without keeping its change
    void mergeRow(Row* row);         // accept a row's own change (not its details)
    // The same for many rows: marks them, then compactLog() drops them from the log in one pass.
    void mergeRowLater(Row* row);
    void compactLog();
    void mergeAll();
    void revertRow(Row* row);        // undo a row's own change and its details' changes
    void cancelAll();
    void clear();                    // empty, log included

    Store* root();
};

} // namespace db::detail
