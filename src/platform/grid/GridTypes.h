#pragma once

#include <QColor>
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

// How a cell or a footer summary is drawn; the handlers of a grid choose one per cell. The named
// styles are the ones the program uses: bold, grey (what cannot be changed), red bold (what is
// wrong).
struct CellStyle {
    bool bold = false;
    QColor textColor;      // invalid: the palette's
    QColor background;     // invalid: the palette's

    static CellStyle Bold() { return {true, {}, {}}; }
    static CellStyle Grey() { return {false, QColor(128, 128, 128), {}}; }
    static CellStyle RedBold() { return {true, QColor(Qt::red), {}}; }
    bool isDefault() const { return !bold && !textColor.isValid() && !background.isValid(); }
    bool operator==(const CellStyle&) const = default;
};

// What a column's footer cell sums up over the rows shown.
enum class SummaryKind { None, Sum, Count, Min, Max, Average };

// One footer cell as it is drawn; the footer handler may replace the value, the text and the style.
// A blank text after the handler is the value in the column's summary format.
struct FooterSummary {
    QVariant value;
    QString text;
    CellStyle style;
};

// The editor a cell opens: the field's own (a line edit, a check box), a drop-down list of values,
// or a line edit with a button that runs the column's handler (a drop-down arrow that opens a popup,
// or "..." for a dialog).
enum class CellEditorKind { Default, Combo, Popup, Ellipsis };

// An entry of a combo editor: the value stored and the text shown (blank: the value).
struct ComboItem {
    QVariant value;
    QString text;
    QString displayText() const { return text.isEmpty() ? value.toString() : text; }
};

} // namespace grid
