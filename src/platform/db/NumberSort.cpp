#include "NumberSort_p.h"

#include "NullValue_p.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace db::detail {

namespace {

bool isNumberKey(FieldType type)
{
    switch (type) {
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::Boolean:
    case FieldType::Date:
    case FieldType::DateTime:
    case FieldType::Time:
    case FieldType::Float:
        return true;
    default:
        return false;
    }
}

qint64 integerKey(const QVariant& v, FieldType type)
{
    switch (type) {
    case FieldType::Integer:
        // Stored values hold their field's own type; skip the general conversion for them.
        if (v.typeId() == QMetaType::Int)
            return *static_cast<const int*>(v.constData());
        return v.toInt();
    case FieldType::LargeInt:
        if (v.typeId() == QMetaType::LongLong)
            return *static_cast<const qlonglong*>(v.constData());
        return v.toLongLong();
    case FieldType::Boolean:
        return v.toBool() ? 1 : 0;
    case FieldType::Date:
        if (v.typeId() == QMetaType::QDate)
            return static_cast<const QDate*>(v.constData())->toJulianDay();
        return v.toDate().toJulianDay();
    case FieldType::Time: {
        const QTime t = v.toTime();
        return t.isValid() ? t.msecsSinceStartOfDay() : -1;
    }
    case FieldType::DateTime: {
        const QDateTime t = v.toDateTime();
        return t.isValid() ? t.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    }
    default:
        return 0;
    }
}

// Local date-times of one column order by their clock reading, as QDateTime compares them;
// converting each to UTC costs a time-zone look-up per value.
bool wallClockKey(const QVariant& v, qint64& key)
{
    if (v.typeId() != QMetaType::QDateTime)
        return false;
    const QDateTime& t = *static_cast<const QDateTime*>(v.constData());
    if (!t.isValid() || t.timeSpec() != Qt::LocalTime)
        return false;
    key = t.date().toJulianDay() * 86400000 + t.time().msecsSinceStartOfDay();
    return true;
}

// A key's values for every row, by row position.
struct Keys {
    std::vector<char> null;
    std::vector<qint64> integers;
    std::vector<double> reals;
};

Keys readKeys(const std::vector<Row*>& rows, int slot, FieldType type)
{
    const size_t n = rows.size();
    Keys keys;
    keys.null.resize(n);
    const bool real = type == FieldType::Float;
    (real ? keys.reals.resize(n) : keys.integers.resize(n));
    bool allLocal = true;
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < n; ++i) {
        // Each row and its values lie apart on the heap: ask for them well before they are read.
        if (i + kAhead < n)
            __builtin_prefetch(rows[i + kAhead]);
        if (i + kAhead / 2 < n)
            __builtin_prefetch(rows[i + kAhead / 2]->values.constData() + slot);
        const QVariant& v = rows[i]->values.at(slot);
        keys.null[i] = isNullValue(v);
        if (keys.null[i])
            continue;
        if (real) {
            keys.reals[i] = v.typeId() == QMetaType::Double ? *static_cast<const double*>(v.constData()) : v.toDouble();
            continue;
        }
        if (type == FieldType::DateTime && allLocal && wallClockKey(v, keys.integers[i]))
            continue;
        if (type == FieldType::DateTime && allLocal) {
            // Mixed kinds of date-time: compare them all on the UTC scale.
            allLocal = false;
            for (size_t j = 0; j < i; ++j)
                if (!keys.null[j])
                    keys.integers[j] = integerKey(rows[j]->values.at(slot), type);
        }
        keys.integers[i] = integerKey(v, type);
    }
    return keys;
}

// Rows in the order of the sorted numbers, each of which carries its row's place.
template <typename Number, typename Place>
void reorder(std::vector<Row*>& rows, const std::vector<Number>& sorted, Place place)
{
    std::vector<Row*> ordered;
    ordered.reserve(rows.size());
    for (const Number& p : sorted)
        ordered.push_back(rows[place(p)]);
    rows.swap(ordered);
}

// A number turned into an unsigned one of the same order.
quint64 orderedBits(qint64 value)
{
    return static_cast<quint64>(value) ^ (quint64(1) << 63);
}

quint64 orderedBits(double value)
{
    if (value == 0)
        value = 0;   // -0 and 0 are equal
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & (quint64(1) << 63)) ? ~bits : bits | (quint64(1) << 63);
}

// One numeric key of any range: each row becomes one 128-bit number, (null or not, value,
// position) from the top bit down, and sorting those numbers is the stable sort.
template <typename Value>
void sortByWideKey(std::vector<Row*>& rows, const std::vector<char>& nulls, const std::vector<Value>& values, bool descending)
{
    using Wide = unsigned __int128;
    const size_t n = rows.size();
    std::vector<Wide> packed(n);
    for (size_t i = 0; i < n; ++i) {
        // Nulls first; descending turns the order of values and nulls round, not the positions.
        const bool null = nulls[i] != 0;
        const Wide nullBit = (null != descending) ? 0 : 1;
        const quint64 key = null ? 0 : (descending ? ~orderedBits(values[i]) : orderedBits(values[i]));
        packed[i] = (nullBit << 96) | (Wide(key) << 32) | Wide(i);
    }
    std::sort(packed.begin(), packed.end());
    reorder(rows, packed, [](Wide p) { return static_cast<quint32>(p); });
}

// One integer key whose range leaves room for the row position: each row becomes one number,
// (rank of its value) followed by its position, and sorting those numbers is the stable sort.
// Returns false when the range is too wide for that.
bool sortByPackedKey(std::vector<Row*>& rows, const std::vector<char>& nulls, const std::vector<qint64>& values, bool descending)
{
    const size_t n = rows.size();
    qint64 lo = std::numeric_limits<qint64>::max();
    qint64 hi = std::numeric_limits<qint64>::min();
    for (size_t i = 0; i < n; ++i) {
        if (nulls[i])
            continue;
        lo = std::min(lo, values[i]);
        hi = std::max(hi, values[i]);
    }
    int positionBits = 1;
    while ((size_t(1) << positionBits) < n)
        ++positionBits;
    // Ranks 1 .. span for values, 0 or span + 1 for nulls.
    const unsigned __int128 span = lo > hi ? 0 : static_cast<unsigned __int128>(static_cast<__int128>(hi) - lo) + 1;
    if (((span + 2) << positionBits) > std::numeric_limits<quint64>::max())
        return false;
    const quint64 nullRank = descending ? static_cast<quint64>(span) + 1 : 0;
    std::vector<quint64> packed(n);
    for (size_t i = 0; i < n; ++i) {
        quint64 rank = nullRank;
        if (!nulls[i])
            rank = descending ? static_cast<quint64>(hi - values[i]) + 1 : static_cast<quint64>(values[i] - lo) + 1;
        packed[i] = (rank << positionBits) | i;
    }
    std::sort(packed.begin(), packed.end());
    const quint64 mask = (quint64(1) << positionBits) - 1;
    reorder(rows, packed, [mask](quint64 p) { return p & mask; });
    return true;
}

} // namespace

bool sortByNumber(std::vector<Row*>& rows, int slot, FieldType type, bool descending)
{
    if (!isNumberKey(type) || rows.size() >= (size_t(1) << 32))
        return false;
    if (rows.size() < 2)
        return true;
    const Keys keys = readKeys(rows, slot, type);
    if (type == FieldType::Float) {
        // NaN has no place in an order; such a column goes the general way.
        if (std::any_of(keys.reals.begin(), keys.reals.end(), [](double d) { return std::isnan(d); }))
            return false;
        sortByWideKey(rows, keys.null, keys.reals, descending);
        return true;
    }
    if (!sortByPackedKey(rows, keys.null, keys.integers, descending))
        sortByWideKey(rows, keys.null, keys.integers, descending);
    return true;
}

} // namespace db::detail
