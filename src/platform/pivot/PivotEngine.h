#pragma once

// The pivot engine: fields placed in row, column, filter and data areas (with order, widths,
// value filters and expanded state), sums of the data fields per row and column group with
// sub- and grand totals, the drill-down rows of selected cells and their summary rows. Its
// layout is saved in a format of our own (JSON) that the sheet stores Base64-encoded.

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <stdexcept>
#include <vector>

namespace pivot {

enum class Area { Hidden, Row, Column, Filter, Data };

class LayoutError : public std::runtime_error {
public:
    explicit LayoutError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// More cells than the limit: raised before the matrix is allocated.
class TooLarge : public std::runtime_error {
public:
    TooLarge() : std::runtime_error("pivot too large") {}
};

struct PivotField {
    QString name;          // the data column
    QString caption;
    bool amount = false;   // amounts stand only in the data area, other fields never there
    Area area = Area::Hidden;
    int areaIndex = 0;
    int width = 100;
    bool expanded = true;  // row and column fields: the next level shown
    QSet<QString> excluded; // filtered-out values, by their text
    // An amount that every source row of one key repeats (an invoice's own total on each of its
    // coding rows): counted once per value of this column in each sum. Blank: every row counts.
    QString oncePer;
};

class PivotLayout {
public:
    void addField(const QString& name, const QString& caption, bool amount, Area area = Area::Hidden, int width = 100);
    void setOncePer(const QString& name, const QString& keyColumn);
    const std::vector<PivotField>& fields() const { return m_fields; }
    PivotField* field(const QString& name);
    const PivotField* field(const QString& name) const;
    // The fields of an area in their order.
    std::vector<const PivotField*> fieldsIn(Area area) const;

    // Moves a field into an area at index (-1: the end); false (and nothing changed) when the
    // area does not take that field.
    bool moveField(const QString& name, Area area, int index = -1);
    static bool allowed(const PivotField& field, Area area);
    void setWidth(const QString& name, int width);
    void setExpanded(const QString& name, bool expanded);
    void setExcluded(const QString& name, const QSet<QString>& values);

    // Our own format; restore throws LayoutError and then keeps the layout as it was. Fields the
    // stored layout does not know keep their place; stored fields the data lacks are skipped.
    QByteArray save() const;
    void restore(const QByteArray& bytes);

    bool operator==(const PivotLayout& other) const;

private:
    void renumber(Area area);
    std::vector<PivotField> m_fields;
};

struct PivotSource {
    QStringList columns;                 // upper case
    std::vector<QVariantList> rows;
    int column(const QString& name) const;
};

// The sum of column over the rows (indexes into source); with keyColumn >= 0 each key's value is
// counted once. Invalid when no value was summed.
QVariant sumRows(const PivotSource& source, const std::vector<int>& rows, int column, int keyColumn = -1);

// One header line of the rows or the columns.
struct PivotHeader {
    QStringList path;      // the values from the outermost field down to this line's level
    int level = 0;         // fields in path; 0 for the grand total
    bool total = false;    // a sub- or grand total line
    bool expandable = false; // a group whose field has a next level
    bool expanded = false;
    int node = -1;         // internal
};

struct PivotResult {
    std::vector<PivotHeader> rows;
    std::vector<PivotHeader> columns;
    QStringList dataFields;              // names, in order
    // cells[(r * columns.size() + c) * dataFields.size() + d]; invalid when no value was summed
    std::vector<QVariant> cells;
    QVariant cell(size_t row, size_t column, size_t data) const
    {
        return cells[(row * columns.size() + column) * static_cast<size_t>(dataFields.size()) + data];
    }
};

class PivotEngine {
public:
    // cellLimit: the most matrix cells (row groups x column groups x data fields) computed.
    PivotEngine(const PivotSource& source, const PivotLayout& layout, size_t cellLimit = 20'000'000);

    const PivotResult& result() const { return m_result; }
    // Source rows (indexes) behind the selected cells (row, column indexes of the result), each
    // once, in source order.
    std::vector<int> drillDown(const std::vector<std::pair<int, int>>& cells) const;
    // The drill-down rows summed per row and column group: columns are the row fields, the
    // column fields and the data fields.
    PivotSource summary(const std::vector<std::pair<int, int>>& cells) const;
    // Rows that pass the filters.
    int includedRows() const { return static_cast<int>(m_included.size()); }

    static QString keyText(const QVariant& value);

private:
    struct Node {
        int parent = -1;
        int level = 0;
        QString key;
        QVariant sortValue;
        std::vector<int> children;
    };
    struct Tree {
        std::vector<Node> nodes;            // 0: the root (grand total)
        std::vector<int> fieldColumns;      // source column per level
        std::vector<bool> expanded;
        QHash<QPair<int, QString>, int> lookup;
        int child(int parent, const QString& key, const QVariant& value);
    };
    void build(Tree& tree, const std::vector<const PivotField*>& fields);
    void sumDataField(size_t d, std::vector<double>& sums, std::vector<unsigned char>& seen) const;
    void headers(const Tree& tree, int node, std::vector<PivotHeader>& out) const;
    bool matches(int sourceRow, const PivotHeader& row, const PivotHeader& column) const;

    const PivotSource& m_source;
    std::vector<int> m_included;
    Tree m_rows, m_cols;
    std::vector<std::vector<int>> m_rowPath, m_colPath;   // per included row: node per level
    std::vector<int> m_dataColumns;
    std::vector<int> m_dataKeys;      // per data field: its oncePer column, or -1
    PivotResult m_result;
};

} // namespace pivot
