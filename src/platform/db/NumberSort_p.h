#pragma once

#include "DataSetStore_p.h"

#include <vector>

namespace db::detail {

// Orders rows by one numeric key (integers, floats, booleans, dates, date-times, times) as the
// dataset's indexes order them: nulls first, values turned round with the nulls when descending,
// ties in the rows' own order. Each value is read once into a number that also carries the row's
// place, and those numbers are sorted as they are, so that a view of 100,000 rows sorts about as
// fast as its bare keys. Returns false, leaving rows alone, for other kinds of key and for
// floating-point columns that hold NaN.
bool sortByNumber(std::vector<Row*>& rows, int slot, FieldType type, bool descending);

} // namespace db::detail
