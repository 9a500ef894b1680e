/*
 * Turns source rows into a pivot table. A PivotLayout holds which field stands in which area and
 * is stored as JSON. The PivotEngine constructor filters the rows, grows a row tree and a column
 * tree of group keys, sums the data fields for each pair of nodes, and then lists the visible
 * headers with their cells. drillDown() and summary() go back from result cells to source rows
 * through the tree paths kept for each included row.
 */
#include "PivotEngine.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <unordered_map>

namespace pivot {

namespace {

QString areaName(Area a)
{
    switch (a) {
    case Area::Row: return QStringLiteral("row");
    case Area::Column: return QStringLiteral("column");
    case Area::Filter: return QStringLiteral("filter");
    case Area::Data: return QStringLiteral("data");
    default: return QStringLiteral("hidden");
    }
}

// Tries each area against areaName(), which also writes the stored word, so reading and writing
// agree. An unknown name returns false and leaves a untouched.
bool areaFromName(const QString& n, Area& a)
{
    for (Area x : {Area::Hidden, Area::Row, Area::Column, Area::Filter, Area::Data})
        if (areaName(x) == n) {
            a = x;
            return true;
        }
    return false;
}

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Orders group values: null first, numbers by size, dates by time, and the rest, mixed types
// included, as text in locale order. Thus 2 comes before 10 as numbers, while the texts "10" and
// "2" sort the other way round.
int compareValues(const QVariant& a, const QVariant& b)
{
    const bool an = a.isNull() || !a.isValid(), bn = b.isNull() || !b.isValid();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    if (isNumber(a) && isNumber(b)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime)
        return a.toDateTime() < b.toDateTime() ? -1 : (b.toDateTime() < a.toDateTime() ? 1 : 0);
    if (a.typeId() == QMetaType::QDate && b.typeId() == QMetaType::QDate)
        return a.toDate() < b.toDate() ? -1 : (b.toDate() < a.toDate() ? 1 : 0);
    return QString::localeAwareCompare(a.toString(), b.toString());
}

} // namespace

// ---- layout ---------------------------------------------------------------------------------------

void PivotLayout::addField(const QString& name, const QString& caption, bool amount, Area area, int width)
{
    PivotField f;
    f.name = name.toUpper();
    f.caption = caption;
    f.amount = amount;
    f.width = width;
    m_fields.push_back(f);
    // The field is stored first and then moved, so that moveField() checks the area and gives the
    // index. A refused area, such as Data for a field that is no amount, leaves it Hidden.
    if (area != Area::Hidden && !moveField(f.name, area))
        m_fields.back().area = Area::Hidden;
}

PivotField* PivotLayout::field(const QString& name)
{
    for (auto& f : m_fields)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

const PivotField* PivotLayout::field(const QString& name) const
{
    return const_cast<PivotLayout*>(this)->field(name);
}

std::vector<const PivotField*> PivotLayout::fieldsIn(Area area) const
{
    std::vector<const PivotField*> out;
    for (const auto& f : m_fields)
        if (f.area == area)
            out.push_back(&f);
    std::stable_sort(out.begin(), out.end(), [](const PivotField* a, const PivotField* b) { return a->areaIndex < b->areaIndex; });
    return out;
}

bool PivotLayout::allowed(const PivotField& f, Area area)
{
    if (area == Area::Hidden)
        return true;
    return f.amount ? area == Area::Data : area != Area::Data;
}

void PivotLayout::renumber(Area area)
{
    int i = 0;
    for (const PivotField* f : fieldsIn(area))
        const_cast<PivotField*>(f)->areaIndex = i++;
}

bool PivotLayout::moveField(const QString& name, Area area, int index)
{
    PivotField* f = field(name);
    if (!f || !allowed(*f, area))
        return false;
    const Area from = f->area;
    std::vector<const PivotField*> target = fieldsIn(area);
    // The field is taken out before index is applied, so index counts places among the others.
    // With A, B, C in the area, moving A to 1 gives B, A, C. An index below 0 or past the end
    // appends.
    std::erase(target, f);
    if (index < 0 || index > static_cast<int>(target.size()))
        index = static_cast<int>(target.size());
    target.insert(target.begin() + index, f);
    f->area = area;
    for (size_t i = 0; i < target.size(); ++i)
        const_cast<PivotField*>(target[i])->areaIndex = static_cast<int>(i);
    if (from != area)
        renumber(from);
    return true;
}

void PivotLayout::setWidth(const QString& name, int width)
{
    if (PivotField* f = field(name))
        f->width = std::max(10, width);
}

void PivotLayout::setExpanded(const QString& name, bool expanded)
{
    if (PivotField* f = field(name))
        f->expanded = expanded;
}

void PivotLayout::setOncePer(const QString& name, const QString& keyColumn)
{
    if (PivotField* f = field(name))
        f->oncePer = keyColumn.toUpper();
}

void PivotLayout::setExcluded(const QString& name, const QSet<QString>& values)
{
    if (PivotField* f = field(name))
        f->excluded = values;
}

// Caption, amount flag and once-per key are not stored; restore() keeps those of the layout it is
// called on.
QByteArray PivotLayout::save() const
{
    QJsonArray fields;
    for (const auto& f : m_fields) {
        QJsonObject o;
        o[QStringLiteral("name")] = f.name;
        o[QStringLiteral("area")] = areaName(f.area);
        o[QStringLiteral("index")] = f.areaIndex;
        o[QStringLiteral("width")] = f.width;
        o[QStringLiteral("expanded")] = f.expanded;
        QStringList excluded(f.excluded.begin(), f.excluded.end());
        // A QSet has no fixed order. Sorting gives equal sets equal bytes, which operator== relies
        // on.
        excluded.sort();
        o[QStringLiteral("excluded")] = QJsonArray::fromStringList(excluded);
        fields.append(o);
    }
    QJsonObject root;
    root[QStringLiteral("format")] = QStringLiteral("norvika-pivot");
    root[QStringLiteral("version")] = 1;
    root[QStringLiteral("fields")] = fields;
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

void PivotLayout::restore(const QByteArray& bytes)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw LayoutError(QStringLiteral("Pivottabellens layout går inte att läsa (%1)").arg(err.errorString()));
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("format")).toString() != u"norvika-pivot" || root.value(QStringLiteral("version")).toInt() != 1)
        throw LayoutError(QStringLiteral("Pivottabellens layout har ett okänt format"));
    // Changes go to a copy that replaces this layout in the last statement, so a throw halfway
    // leaves the layout as it was.
    PivotLayout next = *this;
    // Areas are rebuilt from the stored order; fields it does not name keep theirs at the end.
    struct Placed {
        QString name;
        Area area;
        int index;
    };
    std::vector<Placed> placed;
    for (const QJsonValue& v : root.value(QStringLiteral("fields")).toArray()) {
        const QJsonObject o = v.toObject();
        PivotField* f = next.field(o.value(QStringLiteral("name")).toString());
        if (!f)
            continue;
        Area area = Area::Hidden;
        if (!areaFromName(o.value(QStringLiteral("area")).toString(), area))
            throw LayoutError(QStringLiteral("Pivottabellens layout har ett okänt område för fältet %1").arg(f->name));
        if (!allowed(*f, area))
            area = Area::Hidden;
        f->width = std::max(10, o.value(QStringLiteral("width")).toInt(f->width));
        f->expanded = o.value(QStringLiteral("expanded")).toBool(true);
        f->excluded.clear();
        for (const QJsonValue& x : o.value(QStringLiteral("excluded")).toArray())
            f->excluded.insert(x.toString());
        placed.push_back({f->name, area, o.value(QStringLiteral("index")).toInt()});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.index < b.index; });
    // The named fields are first parked in Hidden, so a field still waiting for its turn takes up
    // no place in the area being rebuilt.
    for (auto& f : next.m_fields)
        for (const Placed& p : placed)
            if (p.name == f.name) {
                f.area = Area::Hidden;
                f.areaIndex = 1 << 20;
            }
    for (const Placed& p : placed)
        next.moveField(p.name, p.area);
    for (Area a : {Area::Row, Area::Column, Area::Filter, Area::Data, Area::Hidden})
        next.renumber(a);
    *this = std::move(next);
}

bool PivotLayout::operator==(const PivotLayout& other) const
{
    return save() == other.save();
}

// Case is ignored because PivotLayout holds names in upper case while a source may spell its
// columns otherwise. The engine skips a placed field when this gives -1.
int PivotSource::column(const QString& name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// With a key column, each key counts once: two rows of key F1 with 100 each give 100, not 200.
// Without any value the result is an invalid QVariant, not 0.
QVariant sumRows(const PivotSource& source, const std::vector<int>& rows, int column, int keyColumn)
{
    if (column < 0)
        return {};
    QSet<QString> counted;
    double sum = 0;
    bool any = false;
    for (int r : rows) {
        const QVariantList& row = source.rows[static_cast<size_t>(r)];
        const QVariant& v = row[column];
        // Tested before the key is marked, so a row without a value does not use up the key for a
        // later row.
        if (v.isNull() || !v.isValid())
            continue;
        if (keyColumn >= 0) {
            const QString key = PivotEngine::keyText(row[keyColumn]);
            if (counted.contains(key))
                continue;
            counted.insert(key);
        }
        sum += v.toDouble();
        any = true;
    }
    return any ? QVariant(sum) : QVariant();
}

// ---- engine ---------------------------------------------------------------------------------------

QString PivotEngine::keyText(const QVariant& value)
{
    // Values with the same text fall into one group. Null and empty text share a key, as do a date
    // and midnight of that day, and times are cut to the minute. The excluded sets are matched
    // against this text, so changing it changes which stored filters apply.
    if (value.isNull() || !value.isValid())
        return QString();
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.date().toString(Qt::ISODate) : dt.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    }
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(Qt::ISODate);
    return value.toString();
}

// Finds or adds the group beneath parent. The lookup includes the parent, so "May" under 2023 and
// under 2024 are two nodes. The first value seen for a key becomes its sort value.
int PivotEngine::Tree::child(int parent, const QString& key, const QVariant& value)
{
    const auto found = lookup.constFind({parent, key});
    if (found != lookup.constEnd())
        return *found;
    Node n;
    n.parent = parent;
    n.level = nodes[static_cast<size_t>(parent)].level + 1;
    n.key = key;
    n.sortValue = value;
    nodes.push_back(n);
    const int id = static_cast<int>(nodes.size()) - 1;
    nodes[static_cast<size_t>(parent)].children.push_back(id);
    lookup.insert({parent, key}, id);
    return id;
}

PivotEngine::PivotEngine(const PivotSource& source, const PivotLayout& layout, size_t cellLimit) : m_source(source)
{
    // Filters of the placed fields.
    std::vector<std::pair<int, const QSet<QString>*>> filters;
    // Exclusions on a Hidden or Data field have no effect, nor have those on a column the source
    // lacks.
    for (Area a : {Area::Row, Area::Column, Area::Filter})
        for (const PivotField* f : layout.fieldsIn(a))
            if (!f->excluded.isEmpty()) {
                const int c = source.column(f->name);
                if (c >= 0)
                    filters.push_back({c, &f->excluded});
            }
    for (int r = 0; r < static_cast<int>(source.rows.size()); ++r) {
        bool keep = true;
        for (const auto& [c, excluded] : filters)
            if (excluded->contains(keyText(source.rows[static_cast<size_t>(r)][c]))) {
                keep = false;
                break;
            }
        if (keep)
            m_included.push_back(r);
    }

    const auto rowFields = layout.fieldsIn(Area::Row);
    const auto colFields = layout.fieldsIn(Area::Column);
    const auto dataFields = layout.fieldsIn(Area::Data);
    for (const PivotField* f : dataFields) {
        const int c = source.column(f->name);
        if (c < 0)
            continue;
        m_dataColumns.push_back(c);
        // -1 means a plain sum, also when the source lacks the key column.
        m_dataKeys.push_back(f->oncePer.isEmpty() ? -1 : source.column(f->oncePer));
        m_result.dataFields << f->name;
    }
    // Both path lists are indexed by position in m_included, not by source row.
    m_rowPath.resize(m_included.size());
    m_colPath.resize(m_included.size());
    build(m_rows, rowFields);
    build(m_cols, colFields);
    for (size_t i = 0; i < m_included.size(); ++i) {
        const QVariantList& row = source.rows[static_cast<size_t>(m_included[i])];
        auto walk = [&](Tree& tree, std::vector<int>& path) {
            // A path starts with the root and adds one node per field, so path[level] is the row's
            // group at that level, as matches() expects. With fields year and month, a row gives
            // root, 2024, May.
            int node = 0;
            path.push_back(0);
            for (int c : tree.fieldColumns) {
                node = tree.child(node, keyText(row[c]), row[c]);
                path.push_back(node);
            }
        };
        walk(m_rows, m_rowPath[i]);
        walk(m_cols, m_colPath[i]);
    }
    // Only the child lists are reordered; node ids stay, so the recorded paths remain valid.
    // headers() lists children in this order, so sorting comes first.
    auto sortTree = [](Tree& tree) {
        for (Node& n : tree.nodes)
            std::sort(n.children.begin(), n.children.end(), [&](int a, int b) {
                return compareValues(tree.nodes[static_cast<size_t>(a)].sortValue, tree.nodes[static_cast<size_t>(b)].sortValue) < 0;
            });
    };
    sortTree(m_rows);
    sortTree(m_cols);

    // At least one field is counted, so large trees are refused even without data fields. The test
    // stands before sums is allocated: 1001 row nodes, 13 column nodes and 2 fields make 26026
    // cells.
    const size_t dataCount = std::max<size_t>(m_dataColumns.size(), 1);
    if (m_rows.nodes.size() * m_cols.nodes.size() * dataCount > cellLimit)
        throw TooLarge();

    // Sums per (row node, column node): every prefix of a row's paths.
    const size_t colCount = m_cols.nodes.size();
    const size_t dataN = m_dataColumns.size();
    std::vector<double> sums(m_rows.nodes.size() * colCount * dataN, 0.0);
    std::vector<unsigned char> seen(sums.size(), 0);
    for (size_t d = 0; d < dataN; ++d)
        sumDataField(d, sums, seen);

    headers(m_rows, 0, m_result.rows);
    headers(m_cols, 0, m_result.columns);
    m_result.cells.resize(m_result.rows.size() * m_result.columns.size() * dataN);
    for (size_t r = 0; r < m_result.rows.size(); ++r)
        for (size_t c = 0; c < m_result.columns.size(); ++c)
            for (size_t d = 0; d < dataN; ++d) {
                // Sums are indexed by node id, result cells by header position. With 4 column
                // nodes and 2 data fields, row node 3, column node 1 and field 1 lie at (3 * 4 +
                // 1) * 2 + 1 = 27.
                const size_t at = (static_cast<size_t>(m_result.rows[r].node) * colCount + static_cast<size_t>(m_result.columns[c].node)) * dataN + d;
                if (seen[at])
                    m_result.cells[(r * m_result.columns.size() + c) * dataN + d] = sums[at];
            }
}

// Adds each row to every pair of nodes on its two paths, so details, subtotals and grand totals
// come from one pass: 2 row fields and 1 column field make 3 * 2 = 6 cells per row. A once-per key
// counts once in each cell, so an amount of 100 found in two groups shows 100 in both and 100 in
// their total.
void PivotEngine::sumDataField(size_t d, std::vector<double>& sums, std::vector<unsigned char>& seen) const
{
    const size_t colCount = m_cols.nodes.size();
    const size_t dataN = m_dataColumns.size();
    const int keyColumn = m_dataKeys[d];
    // A field counted once per key: the rows are taken key by key, so a cell has counted the
    // current key exactly when the key it counted last is this one.
    std::vector<size_t> order(m_included.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::vector<int> keyOf;
    std::vector<int> lastKey;
    if (keyColumn >= 0) {
        QHash<QString, int> ids;
        keyOf.resize(m_included.size());
        for (size_t i = 0; i < m_included.size(); ++i) {
            const QString key = keyText(m_source.rows[static_cast<size_t>(m_included[i])][keyColumn]);
            auto it = ids.constFind(key);
            if (it == ids.constEnd())
                it = ids.insert(key, static_cast<int>(ids.size()));
            keyOf[i] = *it;
        }
        // Keys F1, F2, F1 got the numbers 0, 1, 0, so the rows are taken in the order 0, 2, 1. The
        // sort is stable, so within a key the first row with a value gives the cell its amount.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keyOf[a] < keyOf[b]; });
        lastKey.assign(m_rows.nodes.size() * colCount, -1);
    }
    for (size_t i : order) {
        const QVariant& v = m_source.rows[static_cast<size_t>(m_included[i])][m_dataColumns[d]];
        if (v.isNull() || !v.isValid())
            continue;
        const double x = v.toDouble();
        for (int rn : m_rowPath[i])
            for (int cn : m_colPath[i]) {
                const size_t cell = static_cast<size_t>(rn) * colCount + static_cast<size_t>(cn);
                if (keyColumn >= 0) {
                    if (lastKey[cell] == keyOf[i])
                        continue;
                    lastKey[cell] = keyOf[i];
                }
                const size_t at = cell * dataN + d;
                sums[at] += x;
                seen[at] = 1;
            }
    }
}

// Must run before the first Tree::child() call, which needs the root. fieldColumns and expanded
// grow together, so entry level - 1 belongs to the nodes of that level.
void PivotEngine::build(Tree& tree, const std::vector<const PivotField*>& fields)
{
    tree.nodes.assign(1, Node{});
    for (const PivotField* f : fields) {
        const int c = m_source.column(f->name);
        if (c < 0)
            continue;
        tree.fieldColumns.push_back(c);
        tree.expanded.push_back(f->expanded);
    }
}

// Walks depth first and writes children before their total. If A holds x and y, an open A gives x,
// y, total A, grand total; a closed A gives A, grand total. The open flag belongs to the field, so
// all groups of a level open together.
void PivotEngine::headers(const Tree& tree, int node, std::vector<PivotHeader>& out) const
{
    const Node& n = tree.nodes[static_cast<size_t>(node)];
    const int levels = static_cast<int>(tree.fieldColumns.size());
    auto header = [&](bool total) {
        PivotHeader h;
        h.level = n.level;
        h.node = node;
        h.total = total;
        for (int p = node; p > 0; p = tree.nodes[static_cast<size_t>(p)].parent)
            h.path.prepend(tree.nodes[static_cast<size_t>(p)].key);
        h.expandable = n.level > 0 && n.level < levels;
        h.expanded = h.expandable && tree.expanded[static_cast<size_t>(n.level - 1)];
        return h;
    };
    if (node == 0) {
        // Without fields the grand total is the only header, so the result has at least one row
        // and one column.
        if (levels > 0)
            for (int c : n.children)
                headers(tree, c, out);
        out.push_back(header(true));   // the grand total
        return;
    }
    // Groups of the last field have nothing to open and count as closed, whatever its flag says.
    const bool open = n.level < levels && tree.expanded[static_cast<size_t>(n.level - 1)];
    if (!open) {
        out.push_back(header(false));
        return;
    }
    for (int c : n.children)
        headers(tree, c, out);
    out.push_back(header(true));
}

// i is a position in m_included. A grand total has level 0 and matches every included row, since
// all paths start with node 0.
bool PivotEngine::matches(int i, const PivotHeader& row, const PivotHeader& column) const
{
    return m_rowPath[static_cast<size_t>(i)][static_cast<size_t>(row.level)] == row.node
           && m_colPath[static_cast<size_t>(i)][static_cast<size_t>(column.level)] == column.node;
}

std::vector<int> PivotEngine::drillDown(const std::vector<std::pair<int, int>>& cells) const
{
    std::vector<int> out;
    for (size_t i = 0; i < m_included.size(); ++i) {
        for (const auto& [r, c] : cells) {
            if (r < 0 || c < 0 || r >= static_cast<int>(m_result.rows.size()) || c >= static_cast<int>(m_result.columns.size()))
                continue;
            if (matches(static_cast<int>(i), m_result.rows[static_cast<size_t>(r)], m_result.columns[static_cast<size_t>(c)])) {
                out.push_back(m_included[i]);
                // One match is enough: a row covered by both a detail cell and its total is
                // returned once.
                break;
            }
        }
    }
    return out;
}

// Groups the rows behind the cells by all row and column fields, closed levels included. Each line
// holds the key columns, then the sums. A once-per key counts once per line, so it may count in
// several lines.
PivotSource PivotEngine::summary(const std::vector<std::pair<int, int>>& cells) const
{
    PivotSource out;
    std::vector<int> keyColumns(m_rows.fieldColumns);
    keyColumns.insert(keyColumns.end(), m_cols.fieldColumns.begin(), m_cols.fieldColumns.end());
    for (int c : keyColumns)
        out.columns << m_source.columns[c];
    for (int c : m_dataColumns)
        out.columns << m_source.columns[c];
    QHash<QStringList, size_t> index;
    QSet<QPair<size_t, QString>> counted;   // (line, data field + key) of the once-per-key fields
    for (int r : drillDown(cells)) {
        const QVariantList& row = m_source.rows[static_cast<size_t>(r)];
        QStringList key;
        for (int c : keyColumns)
            key << keyText(row[c]);
        auto it = index.find(key);
        if (it == index.end()) {
            QVariantList line;
            for (int c : keyColumns)
                line << row[c];
            // A sum stays invalid when no row of the group has a value for the field.
            for (size_t d = 0; d < m_dataColumns.size(); ++d)
                line << QVariant();
            out.rows.push_back(line);
            it = index.insert(key, out.rows.size() - 1);
        }
        QVariantList& line = out.rows[*it];
        for (size_t d = 0; d < m_dataColumns.size(); ++d) {
            const QVariant& v = row[m_dataColumns[d]];
            if (v.isNull() || !v.isValid())
                continue;
            if (m_dataKeys[d] >= 0) {
                // The field number keeps data fields with the same key apart, as in "0|F1" and
                // "1|F1".
                const QPair<size_t, QString> key{*it, QString::number(d) + u'|' + keyText(row[m_dataKeys[d]])};
                if (counted.contains(key))
                    continue;
                counted.insert(key);
            }
            QVariant& sum = line[static_cast<qsizetype>(keyColumns.size() + d)];
            sum = sum.isValid() ? QVariant(sum.toDouble() + v.toDouble()) : QVariant(v.toDouble());
        }
    }
    // Sorting must wait until here, because index and counted refer to lines by position.
    std::sort(out.rows.begin(), out.rows.end(), [&](const QVariantList& a, const QVariantList& b) {
        for (size_t k = 0; k < keyColumns.size(); ++k) {
            const int c = compareValues(a[static_cast<qsizetype>(k)], b[static_cast<qsizetype>(k)]);
            if (c != 0)
                return c < 0;
        }
        return false;
    });
    return out;
}

} // namespace pivot
