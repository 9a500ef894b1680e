#include "ViewSort_p.h"

#include "FilterExpression_p.h"
#include "SwedishOrder.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <numeric>

namespace db::detail {

namespace {

enum class KeyKind { Integer, Real, Text, Bytes, Other };

KeyKind kindOf(FieldType type)
{
    switch (type) {
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::Boolean:
    case FieldType::Date:
    case FieldType::DateTime:
    case FieldType::Time:
        return KeyKind::Integer;
    case FieldType::Float:
        return KeyKind::Real;
    case FieldType::String:
    case FieldType::Memo:
        return KeyKind::Text;
    case FieldType::Blob:
        return KeyKind::Bytes;
    default:
        return KeyKind::Other;
    }
}

template <typename T>
int three(const T& x, const T& y)
{
    return x < y ? -1 : (y < x ? 1 : 0);
}

// One key's values for every row, by row position.
struct KeyColumn {
    SortKey key;
    KeyKind kind = KeyKind::Other;
    std::vector<char> null;
    std::vector<qint64> integers;
    std::vector<double> reals;
    std::vector<QStringView> texts;   // the characters themselves, one look-up less per comparison
    std::vector<const QByteArray*> bytes;
    std::vector<const QVariant*> others;
    std::deque<QString> ownedTexts;     // values not held as text, converted once
    std::deque<QByteArray> ownedBytes;

    void read(const std::vector<Row*>& rows);
    int compare(int a, int b) const;
};

qint64 integerKey(const QVariant& v, FieldType type)
{
    switch (type) {
    case FieldType::Integer:
        // Stored values hold their canonical type; skip the general conversion for them.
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

void KeyColumn::read(const std::vector<Row*>& rows)
{
    kind = kindOf(key.type);
    const size_t n = rows.size();
    const int canonical = canonicalTypeId(key.type);
    bool allLocal = true;
    null.resize(n);
    switch (kind) {
    case KeyKind::Integer: integers.resize(n); break;
    case KeyKind::Real: reals.resize(n); break;
    case KeyKind::Text: texts.resize(n); break;
    case KeyKind::Bytes: bytes.resize(n); break;
    case KeyKind::Other: others.resize(n); break;
    }
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < n; ++i) {
        // Each row and its values lie apart on the heap: ask for them well before they are read.
        if (i + kAhead < n)
            __builtin_prefetch(rows[i + kAhead]);
        if (i + kAhead / 2 < n)
            __builtin_prefetch(rows[i + kAhead / 2]->values.constData() + key.slot);
        const QVariant& v = rows[i]->values.at(key.slot);
        // Stored rows hold null as an invalid variant and values in their field's own type, so a
        // value of that type needs no further test (QVariant::isNull is a call per row).
        null[i] = !v.isValid() || (v.typeId() != canonical && v.isNull());
        if (null[i])
            continue;
        switch (kind) {
        case KeyKind::Integer:
            if (key.type == FieldType::DateTime && allLocal && wallClockKey(v, integers[i]))
                break;
            if (key.type == FieldType::DateTime && allLocal) {
                // Mixed kinds of date-time: compare them all on the UTC scale.
                allLocal = false;
                for (size_t j = 0; j < i; ++j)
                    if (!null[j])
                        integers[j] = integerKey(rows[j]->values.at(key.slot), key.type);
            }
            integers[i] = integerKey(v, key.type);
            break;
        case KeyKind::Real:
            reals[i] = v.typeId() == QMetaType::Double ? *static_cast<const double*>(v.constData()) : v.toDouble();
            break;
        case KeyKind::Text:
            if (v.typeId() == QMetaType::QString) {
                texts[i] = *static_cast<const QString*>(v.constData());
            } else {
                ownedTexts.push_back(v.toString());
                texts[i] = ownedTexts.back();
            }
            break;
        case KeyKind::Bytes:
            ownedBytes.push_back(v.toByteArray());
            bytes[i] = &ownedBytes.back();
            break;
        case KeyKind::Other:
            others[i] = &v;
            break;
        }
    }
}

int KeyColumn::compare(int a, int b) const
{
    const bool an = null[a];
    const bool bn = null[b];
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    switch (kind) {
    case KeyKind::Integer:
        return three(integers[a], integers[b]);
    case KeyKind::Real: {
        const double x = reals[a];
        const double y = reals[b];
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case KeyKind::Text:
        return compareSwedish(texts[a], texts[b], key.caseInsensitive);
    case KeyKind::Bytes:
        return three(*bytes[a], *bytes[b]);
    case KeyKind::Other:
        return compareValues(*others[a], *others[b], key.type, key.caseInsensitive);
    }
    return 0;
}

// One key: rows sorted as (value, position) entries held side by side, which std::sort orders
// exactly as a stable sort of the values would, without a look-up per comparison.
template <typename Value, typename Compare>
void sortBySingleKey(std::vector<Row*>& rows, const KeyColumn& column, const std::vector<Value>& values,
                     Compare compare)
{
    struct Entry {
        Value value;
        int index;
        bool null;
    };
    std::vector<Entry> entries(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        entries[i] = {column.null[i] ? Value() : values[i], static_cast<int>(i), column.null[i] != 0};
    const bool descending = column.key.descending;
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        int r = 0;
        if (a.null || b.null)
            r = a.null == b.null ? 0 : (a.null ? -1 : 1);
        else
            r = compare(a.value, b.value);
        if (r != 0)
            return (descending ? -r : r) < 0;
        return a.index < b.index;
    });
    std::vector<Row*> sorted;
    sorted.reserve(rows.size());
    for (const Entry& e : entries)
        sorted.push_back(rows[e.index]);
    rows.swap(sorted);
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
void sortByWideKey(std::vector<Row*>& rows, const KeyColumn& column, const std::vector<Value>& values)
{
    using Wide = unsigned __int128;
    const size_t n = rows.size();
    const bool descending = column.key.descending;
    std::vector<Wide> packed(n);
    for (size_t i = 0; i < n; ++i) {
        // Nulls first; descending turns the order of values and nulls round, not the positions.
        const bool null = column.null[i] != 0;
        const Wide nullBit = (null != descending) ? 0 : 1;
        const quint64 key = null ? 0 : (descending ? ~orderedBits(values[i]) : orderedBits(values[i]));
        packed[i] = (nullBit << 96) | (Wide(key) << 32) | Wide(i);
    }
    std::sort(packed.begin(), packed.end());
    std::vector<Row*> sorted;
    sorted.reserve(n);
    for (Wide p : packed)
        sorted.push_back(rows[static_cast<quint32>(p)]);
    rows.swap(sorted);
}

// One integer key whose range leaves room for the row position: each row becomes one number,
// (rank of its value) followed by its position, and sorting those numbers is the stable sort.
// Returns false when the range is too wide for that.
bool sortByPackedKey(std::vector<Row*>& rows, const KeyColumn& column)
{
    const size_t n = rows.size();
    qint64 lo = std::numeric_limits<qint64>::max();
    qint64 hi = std::numeric_limits<qint64>::min();
    for (size_t i = 0; i < n; ++i) {
        if (column.null[i])
            continue;
        lo = std::min(lo, column.integers[i]);
        hi = std::max(hi, column.integers[i]);
    }
    int positionBits = 1;
    while ((size_t(1) << positionBits) < n)
        ++positionBits;
    // Ranks 1 .. span for values, 0 or span + 1 for nulls.
    const unsigned __int128 span = lo > hi ? 0 : static_cast<unsigned __int128>(static_cast<__int128>(hi) - lo) + 1;
    if (((span + 2) << positionBits) > std::numeric_limits<quint64>::max())
        return false;
    const bool descending = column.key.descending;
    const quint64 nullRank = descending ? static_cast<quint64>(span) + 1 : 0;
    std::vector<quint64> packed(n);
    for (size_t i = 0; i < n; ++i) {
        quint64 rank = nullRank;
        if (!column.null[i])
            rank = descending ? static_cast<quint64>(hi - column.integers[i]) + 1
                              : static_cast<quint64>(column.integers[i] - lo) + 1;
        packed[i] = (rank << positionBits) | i;
    }
    std::sort(packed.begin(), packed.end());
    const quint64 mask = (quint64(1) << positionBits) - 1;
    std::vector<Row*> sorted;
    sorted.reserve(n);
    for (quint64 p : packed)
        sorted.push_back(rows[p & mask]);
    rows.swap(sorted);
    return true;
}

} // namespace

void sortRows(std::vector<Row*>& rows, const std::vector<SortKey>& keys)
{
    if (keys.empty() || rows.size() < 2)
        return;
    std::vector<KeyColumn> columns(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        columns[k].key = keys[k];
        columns[k].read(rows);
    }
    if (columns.size() == 1 && rows.size() < (size_t(1) << 32)) {
        const KeyColumn& c = columns.front();
        switch (c.kind) {
        case KeyKind::Integer:
            if (!sortByPackedKey(rows, c))
                sortByWideKey(rows, c, c.integers);
            return;
        case KeyKind::Real:
            // NaN has no place in an order; leave such columns to the general comparison.
            if (std::none_of(c.reals.begin(), c.reals.end(), [](double d) { return std::isnan(d); })) {
                sortByWideKey(rows, c, c.reals);
                return;
            }
            break;
        case KeyKind::Text: {
            const bool ci = c.key.caseInsensitive;
            sortBySingleKey(rows, c, c.texts, [ci](QStringView x, QStringView y) { return compareSwedish(x, y, ci); });
            return;
        }
        default:
            break;
        }
    }
    std::vector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&columns](int a, int b) {
        for (const KeyColumn& c : columns) {
            const int r = c.compare(a, b);
            if (r != 0)
                return (c.key.descending ? -r : r) < 0;
        }
        return false;
    });
    std::vector<Row*> sorted;
    sorted.reserve(rows.size());
    for (int i : order)
        sorted.push_back(rows[i]);
    rows.swap(sorted);
}

} // namespace db::detail
