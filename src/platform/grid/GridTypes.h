#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace grid {

enum class SortOrder { None, Ascending, Descending };

// How the incremental search compares a typed text with the displayed values.
enum class TextMatch { Prefix, Anywhere };

enum class FilterOperator {
    Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual,
    Like, NotLike,          // '%' any run, '_' one character
    Contains, BeginsWith, EndsWith,
    IsNull, IsNotNull,
};

// One condition of a grid's filter: a field compared with a value. The display text names the
// value in the filter's description ("Idag", "Början på denna månad"); empty: the value itself.
struct FilterCondition {
    QString fieldName;
    FilterOperator op = FilterOperator::Equal;
    QVariant value;
    QString displayText;
    bool operator==(const FilterCondition&) const = default;
};

// The filter a grid applies on top of its dataset: rows that pass the conditions, joined by AND
// or OR, while it is active. It filters the grid's view only; the dataset keeps its own filter.
struct GridFilter {
    enum class Join { And, Or };

    QList<FilterCondition> conditions;
    Join join = Join::And;
    bool active = false;

    bool isEmpty() const { return conditions.isEmpty(); }
    bool filters() const { return active && !conditions.isEmpty(); }
    bool hasField(const QString& fieldName) const;
    void removeField(const QString& fieldName);
    bool operator==(const GridFilter&) const = default;
};

// An entry of a column's filter list: a value to filter on, or a choice that the column's
// user-filtering handler turns into conditions itself (the relative date periods).
struct FilterValue {
    enum class Kind { Value, User };
    Kind kind = Kind::Value;
    QVariant value;
    QString displayText;
};
using FilterValueList = QList<FilterValue>;

} // namespace grid
