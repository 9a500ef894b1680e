/*
 * Presents the records of a client dataset as a Qt item model, either as a flat list or as group
 * rows with records below them, with sorting, filtering and footer sums. Changes in the dataset
 * arrive through the signals of m_source, while changes to columns, filter and grouping run
 * through resetAll; both end in rebuild, which works out the shown rows. When m_identity is set a
 * position is the dataset row itself, otherwise m_rows translates. Resets nest through
 * m_resetDepth, so only the outermost one reaches the views. Sorting is left to the dataset's
 * indexes, whose names carry the sort.
 */
#include "GridModel.h"

#include "GridFilter_p.h"

#include "db/ClientDataSet.h"
#include "db/DataSetModel.h"
#include "db/Format.h"
#include "db/SwedishOrder.h"

#include <QBrush>
#include <QFont>
#include <QLocale>
#include <QHash>
#include <algorithm>

namespace grid {

namespace {

// Must stay in step with parseGridIndex, which reads the sort back out of the index name: NAMN
// descending becomes "D_NAMN".
QString sortPart(const GridModel::SortItem& item)
{
    return (item.order == SortOrder::Descending ? QStringLiteral("D_") : QStringLiteral("A_")) + item.fieldName;
}

// "A_NAMN" or "A_NAMN;D_DATUM": the grid's own sort indexes.
std::optional<QList<GridModel::SortItem>> parseGridIndex(const QString& name)
{
    // An empty name means no index at all, which the caller must tell apart from a sort.
    if (name.isEmpty())
        return std::nullopt;
    QList<GridModel::SortItem> items;
    // Empty parts are kept on purpose: "A_NAMN;" yields an empty second part, and the size test
    // below then rejects the whole name.
    for (const QString& part : name.split(QLatin1Char(';'))) {
        const QString prefix = part.left(2).toUpper();
        // One part that doesn't fit makes the whole name foreign, so a program's index is never
        // half read. The prefix counts in either case, and "A_" without a field name after it is
        // refused.
        if (part.size() <= 2 || (prefix != QLatin1String("A_") && prefix != QLatin1String("D_")))
            return std::nullopt;
        items.append({part.mid(2), prefix == QLatin1String("D_") ? SortOrder::Descending : SortOrder::Ascending});
    }
    return items;
}

bool containsName(const QStringList& names, const QString& name)
{
    return names.contains(name, Qt::CaseInsensitive);
}

// Swedish wording for filterDescription. The last two need no value after them.
QString operatorText(FilterOperator op)
{
    switch (op) {
    case FilterOperator::Equal: return QStringLiteral("=");
    case FilterOperator::NotEqual: return QStringLiteral("<>");
    case FilterOperator::Less: return QStringLiteral("<");
    case FilterOperator::LessEqual: return QStringLiteral("<=");
    case FilterOperator::Greater: return QStringLiteral(">");
    case FilterOperator::GreaterEqual: return QStringLiteral(">=");
    case FilterOperator::Like: return QStringLiteral("liknar");
    case FilterOperator::NotLike: return QStringLiteral("liknar inte");
    case FilterOperator::Contains: return QStringLiteral("innehåller");
    case FilterOperator::BeginsWith: return QStringLiteral("börjar med");
    case FilterOperator::EndsWith: return QStringLiteral("slutar med");
    case FilterOperator::IsNull: return QStringLiteral("är tom");
    case FilterOperator::IsNotNull: return QStringLiteral("är inte tom");
    }
    return {};
}

// Gives value() something lasting to refer to when there is no field, since it returns a
// reference.
const QVariant& nullVariant()
{
    static const QVariant v;
    return v;
}

} // namespace

// The source model is a child of this one and is deleted with it.
GridModel::GridModel(QObject* parent) : QAbstractItemModel(parent), m_source(new db::DataSetModel(this))
{
    connect(m_source, &QAbstractItemModel::modelAboutToBeReset, this, &GridModel::sourceAboutToReset);
    connect(m_source, &QAbstractItemModel::modelReset, this, &GridModel::sourceReset);
    // The begin and end signals must be connected in pairs: what sourceRowsAboutToChange opens,
    // only sourceRowsChanged closes.
    connect(m_source, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) { sourceRowsAboutToChange(first, last, true); });
    connect(m_source, &QAbstractItemModel::rowsInserted, this, [this] { sourceRowsChanged(true); });
    connect(m_source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { sourceRowsAboutToChange(first, last, false); });
    connect(m_source, &QAbstractItemModel::rowsRemoved, this, [this] { sourceRowsChanged(false); });
    connect(m_source, &QAbstractItemModel::dataChanged, this, &GridModel::sourceDataChanged);
    connect(m_source, &db::DataSetModel::errorOccurred, this, &GridModel::errorOccurred);
}

GridModel::~GridModel() = default;

db::ClientDataSet* GridModel::dataSet() const
{
    return m_dataSet.data();
}

// The depth is raised before the source model is touched, so the reset it reports from its own
// setDataSet nests inside this one and the views see a single reset.
void GridModel::setDataSet(db::ClientDataSet* dataSet)
{
    ++m_resetDepth;
    beginResetModel();
    // Drops the connections from the old dataset to this model; otherwise its state changes would
    // still arrive here.
    if (m_dataSet)
        disconnect(m_dataSet, nullptr, this, nullptr);
    m_dataSet = dataSet;
    m_source->setDataSet(dataSet);
    if (dataSet)
        connect(dataSet, &db::ClientDataSet::stateChanged, this, &GridModel::dataSetStateChanged);
    // The nested sourceReset doesn't rebuild while the depth is above zero, so it has to be done
    // here before the views are let in.
    rebuild();
    --m_resetDepth;
    endResetModel();
    // Comes after endResetModel so that those listening to sortingChanged find a finished model.
    noteSorting();
}

// Tells of a new sorting only when it differs from the last one told, so it may be called after
// any change that might have touched the index.
void GridModel::noteSorting()
{
    const QList<SortItem> now = sorting();
    if (now == m_lastSorting)
        return;
    // Stored before the signal, so a listener that leads back here finds nothing new and no loop
    // arises.
    m_lastSorting = now;
    emit sortingChanged();
}

// ============================================================ columns

GridColumn& GridModel::addColumn(const QString& fieldName, const QString& caption)
{
    auto column = std::make_unique<GridColumn>(this, fieldName);
    column->m_caption = caption;
    // Taken before the pointer is moved into the list. The move hands over ownership but leaves
    // the column where it is, so the reference stays good.
    GridColumn& ref = *column;
    resetAll([&] { m_columns.push_back(std::move(column)); });
    emit columnsChanged();
    return ref;
}

void GridModel::addFieldColumns()
{
    // Fills only an empty list; columns already set up are left as they are.
    if (!m_dataSet || !m_columns.empty())
        return;
    resetAll([&] {
        for (int i = 0; i < m_dataSet->FieldCount(); ++i) {
            const db::Field& f = m_dataSet->Fields(i);
            // Hidden fields and nested datasets get no column.
            if (f.Visible() && f.DataType() != db::FieldType::DataSet)
                m_columns.push_back(std::make_unique<GridColumn>(this, f.FieldName()));
        }
    });
    emit columnsChanged();
}

void GridModel::clearColumns()
{
    resetAll([&] {
        // Cleared before the columns go, since it points at one of them and rebuild reads it right
        // after.
        m_groupColumn = nullptr;
        m_columns.clear();
    });
    emit columnsChanged();
}

// Field names are compared without regard to case. With two columns on the same field the first
// one wins.
GridColumn* GridModel::columnByField(const QString& fieldName) const
{
    for (const auto& c : m_columns)
        if (c->fieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

void GridModel::moveColumn(int from, int to)
{
    if (from < 0 || from >= gridColumnCount())
        return;
    setColumnIndex(m_columns[from].get(), to);
}

// The index counts all columns, hidden ones too, and is the place the column ends up at. In A B C
// D, moving B to 3 first leaves A C D and then gives A C D B. An index past the end is clamped to
// the last place.
void GridModel::setColumnIndex(GridColumn* column, int index)
{
    const int from = column->index();
    index = std::clamp(index, 0, gridColumnCount() - 1);
    if (from < 0 || from == index)
        return;
    resetAll([&] {
        auto owned = std::move(m_columns[from]);
        m_columns.erase(m_columns.begin() + from);
        m_columns.insert(m_columns.begin() + index, std::move(owned));
    });
    emit columnsChanged();
}

// Model column 0 belongs to no grid column, so the first visible column is model column 1. Gives
// null for column 0 and for anything out of range.
GridColumn* GridModel::columnAt(int modelColumn) const
{
    return modelColumn >= 1 && modelColumn <= m_visible.size() ? m_visible[modelColumn - 1] : nullptr;
}

// The reverse of columnAt: a hidden column gives -1, the first visible one 1.
int GridModel::modelColumnOf(const GridColumn* column) const
{
    const int i = m_visible.indexOf(const_cast<GridColumn*>(column));
    return i < 0 ? -1 : i + 1;
}

// Holds plain pointers into m_columns, so it must be worked out again whenever columns are added,
// removed, moved, shown or hidden.
void GridModel::rebuildVisible()
{
    m_visible.clear();
    for (const auto& c : m_columns)
        if (c->visible())
            m_visible.append(c.get());
}

// A structural change alters which rows or columns exist and needs a reset; anything else only has
// the header and cells drawn again.
void GridModel::columnChanged(GridColumn* column, bool structural)
{
    if (structural) {
        resetAll([] {});
        emit columnsChanged();
        return;
    }
    // A hidden column gives -1 here and needs no signals.
    const int section = modelColumnOf(column);
    if (section > 0)
        emit headerDataChanged(Qt::Horizontal, section, section);
    if (section > 0 && rowCount() > 0)
        emit dataChanged(index(0, section), index(rowCount() - 1, section));
}

// Takes names separated by semicolons; "ID; NR" gives ID and NR, and empty parts are dropped.
void GridModel::setKeyFieldNames(const QString& names)
{
    m_keyFieldNames = names;
    m_keyFields.clear();
    for (const QString& name : names.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        m_keyFields.append(name.trimmed());
}

// The value that identifies a record across resets, when its row number may have changed: the
// plain value for one key field, a list for several, and an invalid variant without key fields.
QVariant GridModel::recordKey(int sourceRow) const
{
    if (!m_dataSet || m_keyFields.isEmpty())
        return {};
    if (m_keyFields.size() == 1) {
        const db::Field* f = m_dataSet->FindField(m_keyFields.front());
        return f ? m_dataSet->viewValue(sourceRow, *f) : QVariant();
    }
    QVariantList values;
    for (const QString& name : m_keyFields) {
        const db::Field* f = m_dataSet->FindField(name);
        // A missing field still takes its place in the list as a null, so the values keep lining
        // up with the key names.
        values.append(f ? m_dataSet->viewValue(sourceRow, *f) : QVariant());
    }
    return values;
}

void GridModel::setEditable(bool editable)
{
    if (m_editable == editable)
        return;
    m_editable = editable;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// ============================================================ sorting

QList<GridModel::SortItem> GridModel::sorting() const
{
    // Read from the dataset each time and not kept here, so an index set by the program shows as
    // well.
    if (!m_dataSet)
        return {};
    const QString name = m_dataSet->IndexName();
    // Without an index name the dataset may still be ordered by a plain field list, which carries
    // no direction and is taken as ascending.
    if (name.isEmpty()) {
        QList<SortItem> items;
        for (const QString& f : m_dataSet->IndexFieldNames().split(QLatin1Char(';'), Qt::SkipEmptyParts))
            items.append({f.trimmed(), SortOrder::Ascending});
        return items;
    }
    // The grid's own names tell the sort by themselves, so no index definition is needed.
    if (auto items = parseGridIndex(name))
        return *items;
    for (const db::IndexDef& def : m_dataSet->IndexDefs()) {
        if (def.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const QStringList desc = def.descFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // The Descending option covers every field only when no descending fields are listed.
        // Fields "NAMN;DATUM" with "DATUM" listed give NAMN ascending and DATUM descending; with
        // the option and an empty list both are descending.
        const bool allDesc = def.options.testFlag(db::IndexOption::Descending) && desc.isEmpty();
        QList<SortItem> items;
        for (const QString& f : def.fields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            items.append({f.trimmed(), allDesc || containsName(desc, f.trimmed()) ? SortOrder::Descending : SortOrder::Ascending});
        return items;
    }
    // An index name that is neither the grid's own nor defined tells nothing about the order.
    return {};
}

// Turns an exception from the dataset into errorOccurred and false, so that it doesn't travel on
// into Qt's event handling. Whatever the action did before it failed stays done.
bool GridModel::run(const std::function<void()>& action)
{
    try {
        action();
        return true;
    } catch (const db::Error& e) {
        emit errorOccurred(e.message());
    } catch (const std::exception& e) {
        emit errorOccurred(QString::fromUtf8(e.what()));
    }
    return false;
}

void GridModel::applySorting(const QList<SortItem>& items)
{
    if (!m_dataSet)
        return;
    // Items without a direction count as not sorted and are dropped first; if none are left, the
    // index is taken off.
    QList<SortItem> wanted;
    for (const SortItem& item : items)
        if (item.order != SortOrder::None)
            wanted.append(item);
    run([&] {
        if (wanted.isEmpty()) {
            m_dataSet->SetIndexName(QString());
            return;
        }
        QStringList parts;
        QStringList fields;
        QStringList desc;
        for (const SortItem& item : wanted) {
            parts.append(sortPart(item));
            fields.append(item.fieldName);
            if (item.order == SortOrder::Descending)
                desc.append(item.fieldName);
        }
        // The name holds the whole sort: NAMN ascending and DATUM descending give
        // "A_NAMN;D_DATUM", which sorting() can read back.
        const QString name = parts.join(QLatin1Char(';'));
        // Only a sort on two or more fields gets an index definition here; a single field such as
        // "A_NAMN" is set by its name alone.
        if (wanted.size() > 1) {
            bool exists = false;
            // The index stays in the dataset after use, so the same sort chosen again must find it
            // and not add it twice.
            for (const db::IndexDef& def : m_dataSet->IndexDefs())
                exists = exists || def.name.compare(name, Qt::CaseInsensitive) == 0;
            if (!exists)
                m_dataSet->AddIndex(name, fields.join(QLatin1Char(';')), db::IndexOption::CaseInsensitive,
                                    desc.join(QLatin1Char(';')));
        }
        // Not reached if AddIndex throws, so the former index then stays in use.
        m_dataSet->SetIndexName(name);
    });
}

// If the dataset's reset has already brought about noteSorting, the call below finds no difference
// and stays silent.
void GridModel::setSorting(const QList<SortItem>& items)
{
    applySorting(items);
    // A closed dataset takes the index without telling its views.
    noteSorting();
}

// A plain click makes the column the only sort; with add, the other sort fields are kept.
void GridModel::clickSort(GridColumn& column, bool add)
{
    QList<SortItem> items = sorting();
    const QString field = column.fieldName();
    auto same = [&](const SortItem& item) { return item.fieldName.compare(field, Qt::CaseInsensitive) == 0; };
    if (!add) {
        // Only a column that is already the sole ascending sort turns descending. Sorted by NAMN
        // and DATUM, a click on NAMN gives NAMN ascending alone, and the next click turns it
        // round.
        const bool ascendingAlone = items.size() == 1 && same(items.front()) && items.front().order == SortOrder::Ascending;
        setSorting({{field, ascendingAlone ? SortOrder::Descending : SortOrder::Ascending}});
        return;
    }
    // A field already in the sort changes direction but keeps its rank; a new one goes last.
    auto it = std::find_if(items.begin(), items.end(), same);
    if (it == items.end())
        items.append({field, SortOrder::Ascending});
    else
        it->order = it->order == SortOrder::Ascending ? SortOrder::Descending : SortOrder::Ascending;
    setSorting(items);
}

// Goes by sort rank, passing over fields that have no column or a hidden one.
GridColumn* GridModel::firstSortedColumn() const
{
    for (const SortItem& item : sorting()) {
        GridColumn* c = columnByField(item.fieldName);
        if (c && c->visible())
            return c;
    }
    return nullptr;
}

// Qt's own entry for sorting, with a model column. Column 0 and others without a grid column leave
// the sorting unchanged.
void GridModel::sort(int column, Qt::SortOrder order)
{
    if (GridColumn* c = columnAt(column))
        setSorting({{c->fieldName(), order == Qt::AscendingOrder ? SortOrder::Ascending : SortOrder::Descending}});
}

// ============================================================ filtering

void GridModel::setFilter(const GridFilter& filter)
{
    // Setting the same filter again must not cost a reset, in which views lose their selection and
    // expanded groups.
    if (filter == m_filter)
        return;
    resetAll([&] { m_filter = filter; });
    emit filterChanged();
}

void GridModel::clearFilter()
{
    setFilter(GridFilter());
}

void GridModel::setFilterCaseInsensitive(bool ci)
{
    if (ci == m_filterCaseInsensitive)
        return;
    resetAll([&] { m_filterCaseInsensitive = ci; });
}

// Reads the typed text by the field's type and replaces the column's condition. Empty text just
// removes it. Text that can't be read gives false and leaves the filter in force untouched.
bool GridModel::setFilterRowText(GridColumn& column, const QString& text)
{
    // All work is done on a copy, which is why the early returns below leave nothing half changed.
    GridFilter f = m_filter;
    f.removeField(column.fieldName());
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty()) {
        FilterCondition c;
        c.fieldName = column.fieldName();
        c.op = column.filterRowOperator();
        const db::Field* field = column.field();
        // A column without a field is treated as text, so its text is always accepted.
        const db::FieldType type = field ? field->DataType() : db::FieldType::String;
        if (detail::isNumberType(type)) {
            double number = 0;
            if (!db::strToFloat(trimmed, number))
                return false;
            c.value = number;
        } else if (type == db::FieldType::Date) {
            QDate date;
            if (!db::strToDate(trimmed, date))
                return false;
            c.value = date;
        } else if (type == db::FieldType::DateTime) {
            QDateTime stamp;
            if (!db::strToDateTime(trimmed, stamp))
                return false;
            c.value = stamp;
        } else if (type == db::FieldType::Time) {
            QTime time;
            if (!db::strToTime(trimmed, time))
                return false;
            c.value = time;
        } else {
            c.value = trimmed;
        }
        // Keeps the text as typed, so filterRowText can show it again unchanged.
        c.displayText = trimmed;
        f.conditions.append(c);
        f.active = true;
    }
    // When the last condition is gone, the filter must not be left marked as active.
    if (f.conditions.isEmpty())
        f.active = false;
    setFilter(f);
    return true;
}

// The counterpart of setFilterRowText: gives text only when the column has exactly one condition.
QString GridModel::filterRowText(const GridColumn& column) const
{
    const FilterCondition* found = nullptr;
    for (const FilterCondition& c : m_filter.conditions) {
        if (c.fieldName.compare(column.fieldName(), Qt::CaseInsensitive) != 0)
            continue;
        if (found)
            return {};   // several conditions on the column: the filter bar tells them
        found = &c;
    }
    if (!found)
        return {};
    // Conditions set by the program may lack a display text; the value itself stands in then.
    return found->displayText.isEmpty() ? found->value.toString() : found->displayText;
}

// Puts the conditions into one readable line, such as "Ort = Lund och Namn är tom". Conditions on
// fields without a column are told by field name.
QString GridModel::filterDescription() const
{
    QStringList parts;
    for (const FilterCondition& c : m_filter.conditions) {
        const GridColumn* column = columnByField(c.fieldName);
        QString part = (column ? column->caption() : c.fieldName) + QLatin1Char(' ') + operatorText(c.op);
        if (c.op != FilterOperator::IsNull && c.op != FilterOperator::IsNotNull) {
            QString value = c.displayText;
            if (value.isEmpty()) {
                const db::Field* f = column ? column->field() : nullptr;
                // The field formats the value where there is one, so it reads as it would in the
                // grid's cells without a column format.
                value = f ? f->displayText(c.value) : c.value.toString();
            }
            part += QLatin1Char(' ') + value;
        }
        // Captions may be broken over several lines; simplified folds line breaks and runs of
        // blanks into single spaces.
        parts.append(part.simplified().replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }
    return parts.join(m_filter.join == GridFilter::Join::Or ? QStringLiteral(" eller ") : QStringLiteral(" och "));
}

// The choices come from the column's handler; without one the list is empty.
FilterValueList GridModel::filterValues(GridColumn& column)
{
    FilterValueList values;
    if (column.OnGetFilterValues)
        column.OnGetFilterValues(column, values);
    return values;
}

void GridModel::applyFilterValue(GridColumn& column, const FilterValue& value)
{
    // A choice of kind User is handed to the program, and the filter is not changed here.
    if (value.kind == FilterValue::Kind::User) {
        if (column.OnUserFiltering)
            column.OnUserFiltering(column, value.value, value.displayText);
        return;
    }
    GridFilter f = m_filter;
    f.removeField(column.fieldName());
    f.conditions.append({column.fieldName(), FilterOperator::Equal, value.value, value.displayText});
    f.active = true;
    setFilter(f);
}

// ============================================================ grouping

void GridModel::setGroupColumn(GridColumn* column)
{
    if (column == m_groupColumn)
        return;
    // The rebuild inside resetAll forms the groups; passing null goes back to a flat list.
    resetAll([&] { m_groupColumn = column; });
    emit groupingChanged();
}

QString GridModel::groupText(int group) const
{
    if (group < 0 || group >= groupCount() || !m_groupColumn)
        return {};
    const Group& g = m_groups[group];
    // Caption, value and number of records, for example "Ort: Lund (12)".
    return QStringLiteral("%1: %2 (%3)").arg(m_groupColumn->caption().simplified(), g.text).arg(g.count);
}

QString GridModel::groupValueText(int group) const
{
    return group >= 0 && group < groupCount() ? m_groups[group].text : QString();
}

int GridModel::groupRecordCount(int group) const
{
    return group >= 0 && group < groupCount() ? m_groups[group].count : 0;
}

// ============================================================ rows

void GridModel::resetAll(const std::function<void()>& change)
{
    // The way for changes to columns, filter and grouping to reach the views. The change runs
    // between begin and end of a reset, and when one is already open this becomes part of it.
    // Calling it with an empty change just works out the rows again.
    const bool outer = m_resetDepth == 0;
    if (outer)
        beginResetModel();
    ++m_resetDepth;
    change();
    rebuildVisible();
    // Runs on inner levels too, so the rows fit the change before control returns to the caller.
    rebuild();
    --m_resetDepth;
    if (outer)
        endResetModel();
}

void GridModel::dataSetStateChanged()
{
    // A record being added shows although the filter would hide it; the dataset tells it is
    // inserting only after the row arrived.
    if (m_identity || m_resetDepth > 0 || !m_dataSet || m_dataSet->State() != db::DataSetState::Insert)
        return;
    // A row that has a place already needs nothing. For a hidden one the empty change makes
    // rebuild run again, and now pendingRow lets it through.
    if (positionOf(m_source->currentRow()) < 0)
        resetAll([] {});
}

bool GridModel::pendingRow(int sourceRow) const
{
    // The state first: it is asked for every row a filter leaves out.
    return m_dataSet && m_dataSet->State() == db::DataSetState::Insert && m_dataSet->isCurrentRowEdited(sourceRow);
}

// Works out m_rows, from shown position to dataset row, and the groups that divide it. Must run
// inside a reset, since indexes handed out earlier no longer fit. m_positions is only emptied
// here; positionOf fills it when first asked.
void GridModel::rebuild()
{
    m_rows.clear();
    m_positions.clear();
    m_groups.clear();
    rebuildVisible();
    const int n = m_dataSet && m_dataSet->Active() ? m_dataSet->RecordCount() : 0;
    const db::Field* groupField = m_groupColumn ? m_groupColumn->field() : nullptr;
    if (n == 0) {
        // Decides how the first record to arrive is handled: as a plain insert without filter and
        // grouping, otherwise through a reset that tests it.
        m_identity = !groupField && !m_filter.filters();
        return;
    }
    detail::CompiledFilter filter(m_filter, *m_dataSet, m_filterCaseInsensitive);
    // Asks the compiled filter and not m_filter: if every condition was left out as unusable, all
    // rows show and no list is needed.
    m_identity = filter.empty() && !groupField;
    if (m_identity)
        return;
    m_rows.reserve(n);
    // A record being added stays in even when the filter doesn't match it.
    for (int r = 0; r < n; ++r)
        if (filter.empty() || filter.matches(r) || pendingRow(r))
            m_rows.push_back(r);
    if (!groupField)
        return;

    // Groups in the order of their values (turned round when the group column is sorted
    // descending); the records of a group keep the dataset's order.
    const db::FieldType type = groupField->DataType();
    const bool descending = m_groupColumn->sortOrder() == SortOrder::Descending;
    // Addresses of the values viewValue refers to, not copies, so nothing may alter the dataset
    // before the groups are done.
    std::vector<const QVariant*> keys(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i)
        keys[i] = &m_dataSet->viewValue(m_rows[i], *groupField);
    // Sorts places in m_rows and keys rather than the rows themselves, so that both can be reached
    // from one number.
    std::vector<int> order(m_rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    // Sorted by the group column first, the records already stand in their groups' order.
    if (m_groupColumn->sortIndex() != 0) {
        // The sort must be stable, or records with the same value would lose the dataset's order.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const int c = detail::compareValues(*keys[a], *keys[b], type, true);
            // Turning the comparison round, rather than the finished list, keeps the records
            // within a group in their order.
            return descending ? c > 0 : c < 0;
        });
    }
    std::vector<int> rows;
    rows.reserve(m_rows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const int at = order[i];
        // A group starts where the value differs from the one before. Keys Lund, Lund, Ystad give
        // a group with first 0 and count 2, and one with first 2 and count 1. Letter case is
        // ignored as in the sort above, and the group's text comes from its first record.
        if (i == 0 || detail::compareValues(*keys[order[i - 1]], *keys[at], type, true) != 0) {
            Group g;
            g.first = static_cast<int>(i);
            g.text = displayText(m_rows[at], *m_groupColumn);
            m_groups.push_back(g);
        }
        ++m_groups.back().count;
        rows.push_back(m_rows[at]);
    }
    // From here on the records of a group lie next to each other, which lets sourceRow find one as
    // the group's first plus the row within it.
    m_rows.swap(rows);
}

// Counts the records shown, across all groups, and not those in the dataset.
int GridModel::recordCount() const
{
    if (!m_identity)
        return static_cast<int>(m_rows.size());
    return m_dataSet && m_dataSet->Active() ? m_dataSet->RecordCount() : 0;
}

// A position counts shown records from 0 straight through the groups; outside the range the answer
// is -1.
int GridModel::sourceRowAt(int position) const
{
    if (position < 0 || position >= recordCount())
        return -1;
    return m_identity ? position : m_rows[position];
}

// The reverse of sourceRowAt, with -1 for a record that isn't shown.
int GridModel::positionOf(int sourceRow) const
{
    if (sourceRow < 0)
        return -1;
    if (m_identity)
        return sourceRow < recordCount() ? sourceRow : -1;
    // The table is built on the first question after a rebuild. With m_rows 4, 1, 6 it gets seven
    // entries: 4 leads to 0, 1 to 1, 6 to 2, and the rest hold -1.
    if (m_positions.empty() && !m_rows.empty()) {
        const int n = *std::max_element(m_rows.begin(), m_rows.end()) + 1;
        m_positions.assign(n, -1);
        for (size_t i = 0; i < m_rows.size(); ++i)
            m_positions[m_rows[i]] = static_cast<int>(i);
    }
    return sourceRow < static_cast<int>(m_positions.size()) ? m_positions[sourceRow] : -1;
}

// Needs the groups ordered by first, as rebuild makes them.
int GridModel::groupOfPosition(int position) const
{
    if (m_groups.empty() || position < 0)
        return -1;
    // Finds the first group that starts after the position; the one before it holds the position.
    // With groups starting at 0, 2 and 5, position 3 stops at the third group and gives 1.
    auto it = std::upper_bound(m_groups.begin(), m_groups.end(), position,
                               [](int p, const Group& g) { return p < g.first; });
    return static_cast<int>(it - m_groups.begin()) - 1;
}

// Records in a flat list also have internal id 0, so the id only tells a group row when the model
// is grouped.
bool GridModel::isGroupIndex(const QModelIndex& index) const
{
    return index.isValid() && grouped() && index.internalId() == 0;
}

int GridModel::groupOf(const QModelIndex& index) const
{
    return isGroupIndex(index) ? index.row() : -1;
}

// Gives -1 for group rows, for indexes of another model and for those whose group or position no
// longer exists.
int GridModel::sourceRow(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return -1;
    if (grouped()) {
        if (index.internalId() == 0)
            return -1;
        // A record's internal id is its group's number plus one, since 0 is taken by the top
        // level.
        const int group = static_cast<int>(index.internalId()) - 1;
        if (group >= groupCount())
            return -1;
        return sourceRowAt(m_groups[group].first + index.row());
    }
    return sourceRowAt(index.row());
}

// The reverse of sourceRow. With a group 1 that starts at position 2, the record at position 3
// gets row 1 and internal id 2. A record the filter hides gives an invalid index.
QModelIndex GridModel::indexOfSourceRow(int sourceRow, int column) const
{
    const int pos = positionOf(sourceRow);
    if (pos < 0)
        return {};
    if (grouped()) {
        const int group = groupOfPosition(pos);
        if (group < 0)
            return {};
        return createIndex(pos - m_groups[group].first, column, quintptr(group + 1));
    }
    return createIndex(pos, column, quintptr(0));
}

QModelIndex GridModel::indexOfGroup(int group, int column) const
{
    return group >= 0 && group < groupCount() ? createIndex(group, column, quintptr(0)) : QModelIndex();
}

// Returns a reference and no copy, so it shouldn't be kept past a change in the dataset.
const QVariant& GridModel::value(int sourceRow, const GridColumn& column) const
{
    const db::Field* f = column.field();
    if (!f || !m_dataSet)
        return nullVariant();
    return m_dataSet->viewValue(sourceRow, *f);
}

// The text a cell shows: empty for null, by the column's format if it has one, otherwise as the
// field writes it. Text searches and group headings use the same text.
QString GridModel::displayText(int sourceRow, const GridColumn& column) const
{
    const db::Field* f = column.field();
    if (!f || !m_dataSet)
        return {};
    const QVariant& v = m_dataSet->viewValue(sourceRow, *f);
    if (detail::isNullValue(v))
        return {};
    const QString& format = column.displayFormat();
    if (format.isEmpty())
        return f->displayText(v);
    switch (f->DataType()) {
    case db::FieldType::Integer:
    case db::FieldType::LargeInt:
    case db::FieldType::Float:
        return db::formatFloat(format, v.toDouble());
    case db::FieldType::Date:
        // The formatter wants a date with a time, so a plain date is given midnight.
        return db::formatDateTime(format, QDateTime(v.toDate(), QTime(0, 0)));
    case db::FieldType::DateTime:
        return db::formatDateTime(format, v.toDateTime());
    case db::FieldType::Time:
        // A time needs some day to become a QDateTime; the day would only show if the format had
        // date parts in it.
        return db::formatDateTime(format, QDateTime(QDate(1899, 12, 30), v.toTime()));
    default:
        return f->displayText(v);
    }
}

// Looks through the shown text, not the raw value, from the given position to the end without
// starting over. The answer is a position, to be turned into a dataset row by sourceRowAt.
int GridModel::findText(const GridColumn& column, const QString& text, TextMatch match, int from) const
{
    if (text.isEmpty())
        return -1;
    const int n = recordCount();
    for (int pos = std::max(from, 0); pos < n; ++pos) {
        const QString shown = displayText(sourceRowAt(pos), column);
        const bool hit = match == TextMatch::Prefix ? db::startsWithSwedish(shown, text, true)
                                                    : shown.contains(text, Qt::CaseInsensitive);
        if (hit)
            return pos;
    }
    return -1;
}

int GridModel::findValue(const GridColumn& column, const QVariant& value, int from) const
{
    const db::Field* f = column.field();
    // A null is never searched for; it would otherwise match the first empty cell.
    if (!f || !m_dataSet || value.isNull())
        return -1;
    const int n = recordCount();
    // Unlike grouping, the comparison minds letter case.
    for (int pos = std::max(from, 0); pos < n; ++pos)
        if (detail::compareValues(m_dataSet->viewValue(sourceRowAt(pos), *f), value, f->DataType(), false) == 0)
            return pos;
    return -1;
}

// ============================================================ layout

ViewLayout::Column GridModel::columnLayout(const GridColumn& column) const
{
    ViewLayout::Column c;
    c.fieldName = column.fieldName();
    c.index = column.index();
    c.visible = column.visible();
    c.width = column.width();
    // Only the grid's own sorting belongs to its layout; an index the program chose stays its own.
    if (m_dataSet && parseGridIndex(m_dataSet->IndexName())) {
        c.sortIndex = column.sortIndex();
        c.sortOrder = column.sortOrder();
    }
    c.groupIndex = column.groupIndex();
    return c;
}

QList<ViewLayout::Column> GridModel::columnLayouts() const
{
    QList<ViewLayout::Column> list;
    for (const auto& c : m_columns)
        list.append(columnLayout(*c));
    return list;
}

void GridModel::applyColumnLayouts(const QList<ViewLayout::Column>& columns)
{
    // Points into the list passed in, which outlives this call. Layouts for unknown fields are
    // dropped, and if a field occurs twice the last one counts.
    QHash<GridColumn*, const ViewLayout::Column*> stored;
    for (const ViewLayout::Column& c : columns)
        if (GridColumn* column = columnByField(c.fieldName))
            stored.insert(column, &c);
    // These two lists run in parallel: sortIndexes holds the rank of the item at the same place in
    // sortItems.
    QList<SortItem> sortItems;
    QList<int> sortIndexes;
    GridColumn* group = nullptr;
    resetAll([&] {
        std::vector<std::pair<int, GridColumn*>> order;
        for (size_t i = 0; i < m_columns.size(); ++i) {
            GridColumn* column = m_columns[i].get();
            const ViewLayout::Column* c = stored.value(column);
            // A column the layout doesn't know keeps its present place as rank. With A, B, C and a
            // layout of C at 0 and A at 1, B keeps 1 and the result is C, A, B.
            order.emplace_back(c ? c->index : static_cast<int>(i), column);
            if (!c)
                continue;
            column->m_visible = c->visible;
            // Keeps a stored width of zero or less from making a visible column impossible to
            // find.
            column->m_width = std::max(c->width, 8);
            if (c->sortIndex >= 0 && c->sortOrder != SortOrder::None) {
                // Inserts by rank, whatever order the columns come in: rank 2 followed by rank 0
                // puts the second one first. Equal ranks stay in the order they were met.
                const auto at = std::upper_bound(sortIndexes.begin(), sortIndexes.end(), c->sortIndex);
                sortItems.insert(at - sortIndexes.begin(), {column->fieldName(), c->sortOrder});
                sortIndexes.insert(at, c->sortIndex);
            }
            // Only one level of grouping exists, so other group indexes are ignored. If no column
            // has 0, the grouping is removed.
            if (c->groupIndex == 0)
                group = column;
        }
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::unique_ptr<GridColumn>> sorted;
        for (const auto& entry : order) {
            // Moves ownership over in the new order. Entries already moved are null and can't
            // match again, and each column is found once, so none is lost before the swap.
            for (auto& owned : m_columns)
                if (owned.get() == entry.second)
                    sorted.push_back(std::move(owned));
        }
        m_columns.swap(sorted);
        m_groupColumn = group;
        // An empty stored sort takes off the grid's own sorting but leaves an index chosen by the
        // program. It runs inside the reset, so the dataset's own signals nest in it and the
        // rebuild that follows sees the new order.
        if (!sortItems.isEmpty() || (m_dataSet && parseGridIndex(m_dataSet->IndexName())))
            applySorting(sortItems);
    });
    emit columnsChanged();
    emit groupingChanged();
    // Waits until the reset is over, so listeners don't ask a model that is half changed.
    noteSorting();
}

// ============================================================ source changes

void GridModel::sourceAboutToReset()
{
    // Raises the depth even when a reset is already open, since sourceReset will lower it again.
    if (m_resetDepth++ == 0)
        beginResetModel();
}

void GridModel::sourceReset()
{
    // An end without a beginning is ignored, so the depth can't go below zero.
    if (m_resetDepth == 0)
        return;
    // On an inner level the outer caller does the rebuild and closes the reset.
    if (--m_resetDepth == 0) {
        rebuild();
        endResetModel();
        noteSorting();
    }
}

// Without filter and grouping, inserted and removed records pass through one to one; otherwise
// the shown rows are worked out again.
void GridModel::sourceRowsAboutToChange(int first, int last, bool insert)
{
    // Within an open reset a plain insert or remove must not be announced to the views, so that
    // case is counted as a nested reset too.
    const bool asReset = !m_identity || m_resetDepth > 0;
    // The choice is remembered because the end must match the beginning, and m_identity may have
    // changed by the time the rows are in place.
    m_rowChangeAsReset.push_back(asReset);
    if (asReset)
        sourceAboutToReset();
    else if (insert)
        beginInsertRows(QModelIndex(), first, last);
    else
        beginRemoveRows(QModelIndex(), first, last);
}

void GridModel::sourceRowsChanged(bool insert)
{
    // Without a recorded beginning there is nothing to close.
    if (m_rowChangeAsReset.empty())
        return;
    const bool asReset = m_rowChangeAsReset.back();
    m_rowChangeAsReset.pop_back();
    if (asReset)
        sourceReset();
    else if (insert)
        endInsertRows();
    else
        endRemoveRows();
}

void GridModel::sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    // During a reset the views read everything again afterwards, and positions may not fit yet.
    if (m_resetDepth > 0 || !topLeft.isValid())
        return;
    const int last = columnCount() - 1;
    // Goes row by row, since neighbours in the dataset may stand apart here, lie in different
    // groups or be hidden. The whole row is announced, whichever column changed. The record keeps
    // its place, as filter and groups are not worked out again here.
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        const QModelIndex left = indexOfSourceRow(r, 0);
        if (left.isValid())
            emit dataChanged(left, left.siblingAtColumn(last));
    }
}

// ============================================================ QAbstractItemModel

QModelIndex GridModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= columnCount())
        return {};
    // Top-level rows are groups when grouped and records otherwise; both get internal id 0.
    if (!parent.isValid()) {
        const int rows = grouped() ? groupCount() : recordCount();
        return row < rows ? createIndex(row, column, quintptr(0)) : QModelIndex();
    }
    // Only group rows have children; a record as parent gives an invalid index.
    if (!isGroupIndex(parent) || row >= m_groups[parent.row()].count)
        return {};
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex GridModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0 || !grouped())
        return {};
    // Takes the group number back out of the internal id. Qt expects parents to lie in column 0.
    return createIndex(static_cast<int>(child.internalId()) - 1, 0, quintptr(0));
}

int GridModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return grouped() ? groupCount() : recordCount();
    // By Qt's convention only column 0 of a row has children, so the other cells of a group row
    // answer 0.
    if (parent.column() == 0 && isGroupIndex(parent))
        return m_groups[parent.row()].count;
    return 0;
}

int GridModel::columnCount(const QModelIndex&) const
{
    // One more than the visible columns, for column 0, which has no grid column.
    return static_cast<int>(m_visible.size()) + 1;
}

bool GridModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (isGroupIndex(index)) {
        switch (role) {
        case GroupRowRole:
            return true;
        case Qt::DisplayRole:
            // The heading is given in column 1 alone; the other cells of a group row stay empty.
            return index.column() == 1 ? QVariant(groupText(index.row())) : QVariant();
        case Qt::FontRole: {
            QFont font;
            font.setBold(true);
            return font;
        }
        default:
            return {};
        }
    }
    // Answered before the column is looked up, so it also works in column 0.
    if (role == GroupRowRole)
        return false;
    const GridColumn* column = columnAt(index.column());
    const int row = sourceRow(index);
    const db::Field* f = column ? column->field() : nullptr;
    if (!f || row < 0)
        return {};
    switch (role) {
    case Qt::FontRole:
    case Qt::ForegroundRole:
    case Qt::BackgroundRole: {
        // Views ask for these three roles for every cell drawn, so the style is not worked out
        // when no handler is set.
        if (!OnGetCellStyle)
            return {};
        const CellStyle style = cellStyle(row, *column);
        if (role == Qt::FontRole) {
            if (!style.bold)
                return {};
            QFont font;
            font.setBold(true);
            return font;
        }
        const QColor& color = role == Qt::ForegroundRole ? style.textColor : style.background;
        // An invalid colour means the handler set none, and the view then uses its own.
        return color.isValid() ? QVariant(QBrush(color)) : QVariant();
    }
    case Qt::ToolTipRole: {
        const QString hint = cellHint(row, *column);
        return hint.isEmpty() ? QVariant() : QVariant(hint);
    }
    case ImageIndexRole: {
        const QVariant& v = m_dataSet->viewValue(row, *f);
        // In an image column the number in the field picks the image, and DisplayRole gives
        // nothing, so the number isn't written as well.
        return column->isImageColumn() && !detail::isNullValue(v) ? QVariant(v.toInt()) : QVariant();
    }
    case Qt::DisplayRole: {
        if (column->isImageColumn())
            return {};
        const QVariant& v = m_dataSet->viewValue(row, *f);
        // Booleans have no text; they are shown through CheckStateRole.
        if (detail::isNullValue(v) || f->DataType() == db::FieldType::Boolean)
            return {};
        // Plain text without a format goes out as it is, sparing the detour through displayText.
        if (detail::isTextType(f->DataType()) && column->displayFormat().isEmpty() && v.typeId() == QMetaType::QString)
            return v;
        return displayText(row, *column);
    }
    case Qt::EditRole:
        return m_dataSet->viewValue(row, *f);
    case Qt::CheckStateRole:
        if (f->DataType() != db::FieldType::Boolean)
            return {};
        // Two states only: a null counts as unchecked.
        return m_dataSet->viewValue(row, *f).toBool() ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
        return f->Alignment();
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    const GridColumn* column = columnAt(section);
    if (!column)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return column->caption();
    case Qt::TextAlignmentRole: {
        const db::Field* f = column->field();
        // Without a field there is no alignment to follow, so the caption stands to the left.
        return f ? f->Alignment() : int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    case SortOrderRole:
        return static_cast<int>(column->sortOrder());
    default:
        return {};
    }
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Group rows can't be selected or edited.
    if (isGroupIndex(index))
        return Qt::ItemIsEnabled;
    if (index.column() == 0 || !m_editable)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const QModelIndex source = sourceIndex(index);
    if (!source.isValid())
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // The source model decides first; the test below can only take the right to edit away, never
    // grant it. A valid source index means that both the row and the column exist, so columnAt
    // isn't null here.
    Qt::ItemFlags flags = m_source->flags(source);
    if (!cellEditable(sourceRow(index), *columnAt(index.column())))
        flags &= ~Qt::ItemIsEditable;
    return flags;
}

CellStyle GridModel::cellStyle(int sourceRow, const GridColumn& column) const
{
    CellStyle style;
    if (OnGetCellStyle && sourceRow >= 0)
        OnGetCellStyle(sourceRow, column, style);
    return style;
}

QString GridModel::cellHint(int sourceRow, const GridColumn& column) const
{
    if (!OnGetCellHint || sourceRow < 0)
        return {};
    // Line ends are made uniform, so "\r\n" doesn't reach the tooltip.
    QString hint = OnGetCellHint(sourceRow, column);
    hint.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return hint;
}

// The program's OnEditing handler is asked last, and only for cells that the model and column
// settings already allow. Without a handler those settings decide.
bool GridModel::cellEditable(int sourceRow, const GridColumn& column) const
{
    if (!m_editable || column.readOnly() || !column.focusable() || column.isImageColumn() || sourceRow < 0)
        return false;
    return !OnEditing || OnEditing(sourceRow, column);
}

// ============================================================ footer

bool GridModel::hasSummaries() const
{
    // Hidden columns count as well.
    for (const auto& column : m_columns)
        if (column->summaryKind() != SummaryKind::None)
            return true;
    return false;
}

// Sums up the shown records only, so the footer follows the filter. Nulls are skipped: 5, null, 3
// give count 2, sum 8, min 3, max 5 and average 4.
FooterSummary GridModel::footerSummary(const GridColumn& column) const
{
    FooterSummary summary;
    const db::Field* f = column.field();
    const SummaryKind kind = column.summaryKind();
    if (f && m_dataSet && m_dataSet->Active() && kind != SummaryKind::None) {
        const int n = recordCount();
        int count = 0;
        double total = 0;
        double low = 0;
        double high = 0;
        for (int pos = 0; pos < n; ++pos) {
            const QVariant& v = m_dataSet->viewValue(sourceRowAt(pos), *f);
            if (detail::isNullValue(v))
                continue;
            const double d = v.toDouble();
            // The first value starts both limits; the zeros they are set to would otherwise pass
            // for a value.
            low = count == 0 ? d : std::min(low, d);
            high = count == 0 ? d : std::max(high, d);
            total += d;
            ++count;
        }
        switch (kind) {
        case SummaryKind::Count: summary.value = count; break;
        case SummaryKind::Sum: summary.value = total; break;
        // Without values there is no smallest, largest or average, so the result is null, while
        // count and sum give 0. This also avoids dividing by zero.
        case SummaryKind::Min: summary.value = count ? QVariant(low) : QVariant(); break;
        case SummaryKind::Max: summary.value = count ? QVariant(high) : QVariant(); break;
        case SummaryKind::Average: summary.value = count ? QVariant(total / count) : QVariant(); break;
        case SummaryKind::None: break;
        }
    }
    // Called even when the column has no summary kind, so a handler can supply a footer of its
    // own.
    if (OnGetFooterSummary)
        OnGetFooterSummary(column, summary);
    // A text set by the handler stands as it is. Otherwise the value is written by the summary
    // format, then the display format, and failing both as a whole number or with two decimals in
    // the user's locale.
    if (summary.text.isEmpty() && !detail::isNullValue(summary.value)) {
        const QString& format = !column.summaryFormat().isEmpty() ? column.summaryFormat() : column.displayFormat();
        if (summary.value.typeId() == QMetaType::QString)
            summary.text = summary.value.toString();
        else if (!format.isEmpty())
            summary.text = db::formatFloat(format, summary.value.toDouble());
        else if (summary.value.typeId() == QMetaType::Int || summary.value.typeId() == QMetaType::LongLong)
            summary.text = QLocale().toString(summary.value.toLongLong());
        else
            summary.text = QLocale().toString(summary.value.toDouble(), 'f', 2);
    }
    return summary;
}

// Leads from a cell here to the same cell in the source model. Group rows, column 0 and fields the
// source lacks give an invalid index.
QModelIndex GridModel::sourceIndex(const QModelIndex& index) const
{
    const GridColumn* column = columnAt(index.column());
    const int row = sourceRow(index);
    if (!column || row < 0)
        return {};
    const int sourceColumn = m_source->columnOf(column->fieldName());
    return sourceColumn < 0 ? QModelIndex() : m_source->index(row, sourceColumn);
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!m_editable)
        return false;
    const QModelIndex source = sourceIndex(index);
    // Nothing is stored here; the source model writes to the dataset, and its dataChanged signal
    // comes back through sourceDataChanged.
    return source.isValid() && m_source->setData(source, value, role);
}

bool GridModel::submit()
{
    // While m_followingCursor is set, success is reported without passing the call on to the
    // source model.
    if (m_followingCursor)
        return true;
    return m_source->submit();
}

void GridModel::revert()
{
    m_source->revert();
}

} // namespace grid
