/*
 * Keeps the rows of a dataset level and the log of their changes, with each master row owning
 * stores for its details. A row lives in rows or, once deleted, in deleted, while log holds plain
 * pointers into both, so none may be followed after its row is freed. The first change logged in a
 * nested store also logs its master row, and emptying that log lets the master go again, level by
 * level. Merging accepts changes and drops the fetched values; reverting puts them back and
 * returns deleted rows to their place by Row::order.
 */
#include "DataSetStore_p.h"

#include <QVariant>
#include <algorithm>
#include <atomic>

namespace db::detail {

// Counting starts at 1, so an id differs from 0, the default of Row::id. The atomic counter serves
// all stores and threads.
quint64 nextRowId()
{
    static std::atomic<quint64> counter{0};
    return ++counter;
}

std::unique_ptr<Row> Store::makeRow(QVariantList values) const
{
    auto row = std::make_unique<Row>();
    row->id = nextRowId();
    row->values = std::move(values);
    // Short packet rows are padded so that the calculated slots exist; extra values are kept.
    const int slotTotal = std::max(layout->slotCount, dataCount());
    if (row->values.size() < slotTotal)
        row->values.resize(slotTotal);
    if (!layout->nestedSlots.empty()) {
        row->nested.reserve(layout->nestedSlots.size());
        for (size_t k = 0; k < layout->nestedSlots.size(); ++k) {
            QVariant& cell = row->values[layout->nestedSlots[k]];
            // The nested store keeps this raw owner pointer. It stays valid because the Row itself
            // does not move when its unique_ptr does.
            row->nested.push_back(makeNested(static_cast<int>(k), row.get(), cell));
            // The details now live in the nested store, so the cell lets go of the packet.
            cell = QVariant();
        }
    }
    return row;
}

StorePtr Store::makeNested(int nestedIndex, Row* owner, const QVariant& packetValue) const
{
    auto nested = std::make_shared<Store>(layout->nestedLayouts[nestedIndex]);
    nested->parent = const_cast<Store*>(this);
    nested->parentRow = owner;
    nested->logChanges = logChanges;
    if (packetValue.canConvert<DataPacketPtr>()) {
        const DataPacketPtr packet = packetValue.value<DataPacketPtr>();
        // load() empties the list it takes, so it gets a copy and the packet keeps its rows.
        if (packet)
            nested->load(QList<QVariantList>(packet->rows));
    }
    return nested;
}

void Store::load(QList<QVariantList>&& packetRows)
{
    rows.reserve(rows.size() + packetRows.size());
    // Keys go on from the last row: after order 3, two loaded rows get 4 and 5.
    double order = rows.empty() ? 0.0 : rows.back()->order;
    for (QVariantList& values : packetRows) {
        auto row = makeRow(std::move(values));
        row->order = ++order;
        rows.push_back(std::move(row));
    }
    packetRows.clear();
    calculated = false;
}

// Binary search on Row::order, then a walk over rows with the same key until the pointer itself
// matches.
qsizetype Store::naturalIndex(const Row* row) const
{
    auto it = std::lower_bound(rows.begin(), rows.end(), row->order,
                               [](const std::unique_ptr<Row>& r, double o) { return r->order < o; });
    for (; it != rows.end() && (*it)->order == row->order; ++it)
        if (it->get() == row)
            return it - rows.begin();
    // Order keys are unique in practice; fall back to a scan.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].get() == row)
            return static_cast<qsizetype>(i);
    return -1;
}

void Store::insertNatural(std::unique_ptr<Row> row)
{
    auto it = std::upper_bound(rows.begin(), rows.end(), row->order,
                               [](double o, const std::unique_ptr<Row>& r) { return o < r->order; });
    rows.insert(it, std::move(row));
}

std::unique_ptr<Row> Store::takeNatural(Row* row)
{
    const qsizetype i = naturalIndex(row);
    if (i < 0)
        return {};
    std::unique_ptr<Row> taken = std::move(rows[i]);
    rows.erase(rows.begin() + i);
    return taken;
}

// The key is the midpoint of the neighbours: 2.5 between 2 and 3. Before a first row with order 1
// the previous key is taken as -1, which gives 0.
double Store::orderBefore(const Row* next) const
{
    if (!next)
        return rows.empty() ? 1.0 : rows.back()->order + 1.0;
    const qsizetype i = naturalIndex(next);
    const double previous = i > 0 ? rows[i - 1]->order : next->order - 2.0;
    return (previous + next->order) / 2.0;
}

bool Store::rowHasChanges(const Row* row) const
{
    if (row->status != RowStatus::Unmodified)
        return true;
    // One level is enough: touch() passes deeper changes up, so they show in the detail store's
    // own log.
    for (const StorePtr& n : row->nested)
        if (!n->log.empty())
            return true;
    return false;
}

// A row not yet posted stays out of the log. The master is told at the first entry alone, as later
// ones find it logged already.
void Store::touch(Row* row)
{
    if (row->pending || row->inLog)
        return;
    const bool wasEmpty = log.empty();
    log.push_back(row);
    row->inLog = true;
    if (wasEmpty && parent && parentRow)
        parent->touch(parentRow);
}

void Store::untouchIfClean(Row* row)
{
    if (!row->inLog || rowHasChanges(row))
        return;
    log.erase(std::remove(log.begin(), log.end(), row), log.end());
    row->inLog = false;
    if (log.empty() && parent && parentRow)
        parent->untouchIfClean(parentRow);
}

// A master logged just for its details adds nothing itself: unmodified with two changed details,
// it counts 2.
int Store::changeCount() const
{
    int count = 0;
    for (const Row* row : log) {
        if (row->status != RowStatus::Unmodified)
            ++count;
        for (const StorePtr& n : row->nested)
            count += n->changeCount();
    }
    return count;
}

void Store::markDeleted(Row* rawRow)
{
    // The caller has taken the row out of rows and hands over ownership through `deleted`.
    Row* row = rawRow;
    // An insert that is deleted again leaves nothing to log. The row is freed here with its entry
    // in deleted, so the caller must not use it afterwards.
    if (row->status == RowStatus::Inserted) {
        row->status = RowStatus::Unmodified;
        // Its details vanish with it.
        for (const StorePtr& n : row->nested)
            n->log.clear();
        log.erase(std::remove(log.begin(), log.end(), row), log.end());
        row->inLog = false;
        auto it = std::find_if(deleted.begin(), deleted.end(), [row](const std::unique_ptr<Row>& r) { return r.get() == row; });
        if (it != deleted.end())
            deleted.erase(it);
        if (log.empty() && parent && parentRow)
            parent->untouchIfClean(parentRow);
        return;
    }
    // A Modified row already holds its fetched values in original; copying again would replace
    // them with the edited ones.
    if (row->status == RowStatus::Unmodified)
        row->original = row->values.mid(0, dataCount());
    // Set before the details go: dropping an inserted child can empty the detail log and call
    // untouchIfClean() on this row, which must then count as changed to keep its place in the log.
    row->status = RowStatus::Deleted;
    // Details of a deleted row are deleted with it.
    for (const StorePtr& n : row->nested) {
        while (!n->rows.empty()) {
            Row* child = n->rows.back().get();
            // Moved into deleted first, since markDeleted() looks there for an inserted child to
            // free.
            n->deleted.push_back(std::move(n->rows.back()));
            n->rows.pop_back();
            n->markDeleted(child);
        }
    }
    touch(row);
}

// Unlike untouchIfClean(), does not ask whether changes remain; the row's status and values stay
// as they are.
void Store::forget(Row* row)
{
    if (!row->inLog)
        return;
    log.erase(std::remove(log.begin(), log.end(), row), log.end());
    row->inLog = false;
    if (log.empty() && parent && parentRow)
        parent->untouchIfClean(parentRow);
}

void Store::mergeRow(Row* row)
{
    if (row->status == RowStatus::Deleted) {
        auto it = std::find_if(deleted.begin(), deleted.end(), [row](const std::unique_ptr<Row>& r) { return r.get() == row; });
        // Out of the log before the erase below frees the row.
        log.erase(std::remove(log.begin(), log.end(), row), log.end());
        if (it != deleted.end())
            deleted.erase(it);
        if (log.empty() && parent && parentRow)
            parent->untouchIfClean(parentRow);
        return;
    }
    row->status = RowStatus::Unmodified;
    row->original.clear();
    row->assigned.clear();
    untouchIfClean(row);
}

// Clears inLog but leaves the pointer in log, so the log can be walked while its rows are merged.
void Store::mergeRowLater(Row* row)
{
    if (row->status == RowStatus::Deleted) {
        row->inLog = false; // compactLog frees it
        return;
    }
    row->status = RowStatus::Unmodified;
    row->original.clear();
    row->assigned.clear();
    if (!rowHasChanges(row))
        row->inLog = false;
}

void Store::compactLog()
{
    const bool hadEntries = !log.empty();
    // The log goes first, because its test reads rows that the next statement frees.
    log.erase(std::remove_if(log.begin(), log.end(), [](const Row* r) { return !r->inLog; }), log.end());
    deleted.erase(std::remove_if(deleted.begin(), deleted.end(), [](const std::unique_ptr<Row>& r) { return !r->inLog; }),
                  deleted.end());
    if (hadEntries && log.empty() && parent && parentRow)
        parent->untouchIfClean(parentRow);
}

void Store::mergeAll()
{
    for (Row* row : log) {
        row->status = row->status == RowStatus::Deleted ? RowStatus::Deleted : RowStatus::Unmodified;
        row->original.clear();
        row->assigned.clear();
        row->inLog = false;
        for (const StorePtr& n : row->nested)
            n->mergeAll();
    }
    log.clear();
    deleted.clear();
}

void Store::revertRow(Row* row)
{
    // Details first: an inserted row is destroyed below together with its stores, and
    // untouchIfClean() at the end lets the row go only when the detail logs are empty.
    for (const StorePtr& n : row->nested)
        n->cancelAll();
    switch (row->status) {
    case RowStatus::Inserted: {
        log.erase(std::remove(log.begin(), log.end(), row), log.end());
        row->inLog = false;
        takeNatural(row); // destroys the row
        if (log.empty() && parent && parentRow)
            parent->untouchIfClean(parentRow);
        return;
    }
    case RowStatus::Modified:
        for (int i = 0; i < row->original.size(); ++i)
            row->values[i] = row->original[i];
        break;
    case RowStatus::Deleted: {
        // This undoes an earlier edit too: a value fetched as 10, changed to 12 and then deleted
        // comes back as 10.
        for (int i = 0; i < row->original.size(); ++i)
            row->values[i] = row->original[i];
        auto it = std::find_if(deleted.begin(), deleted.end(), [row](const std::unique_ptr<Row>& r) { return r.get() == row; });
        if (it != deleted.end()) {
            std::unique_ptr<Row> back = std::move(*it);
            deleted.erase(it);
            insertNatural(std::move(back));
        }
        break;
    }
    case RowStatus::Unmodified:
        break;
    }
    row->status = RowStatus::Unmodified;
    row->original.clear();
    row->assigned.clear();
    untouchIfClean(row);
}

void Store::cancelAll()
{
    // A copy, since revertRow() removes entries from log while this loop runs; the newest change
    // is undone first.
    const std::vector<Row*> entries(log.rbegin(), log.rend());
    for (Row* row : entries)
        revertRow(row);
    log.clear();
}

void Store::clear()
{
    rows.clear();
    deleted.clear();
    log.clear();
    // With these details gone, the master stays logged only for its own change or one in another
    // detail store.
    if (parent && parentRow)
        parent->untouchIfClean(parentRow);
}

Store* Store::root()
{
    Store* s = this;
    while (s->parent)
        s = s->parent;
    return s;
}

} // namespace db::detail
