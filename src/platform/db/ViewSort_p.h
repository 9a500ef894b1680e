#pragma once

#include "DataSetStore_p.h"

#include <vector>

namespace db::detail {

// One key of an index: a slot of the rows, compared as values of the field type.
struct SortKey {
    int slot = -1;
    FieldType type = FieldType::Unknown;
    bool descending = false;
    bool caseInsensitive = false;
};

// Orders rows stably by the keys, in the order compareValues gives. Each key is read once from
// every row into a contiguous array of its own type before sorting: comparing rows directly
// visits each row's values on the heap for every comparison, which makes a view of 100,000
// rows sort many times slower than its keys alone.
void sortRows(std::vector<Row*>& rows, const std::vector<SortKey>& keys);

} // namespace db::detail
