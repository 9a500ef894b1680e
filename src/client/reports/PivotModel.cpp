/*
 * Shows a computed pivot result as a flat Qt table. setEngine() takes a result with its layout and
 * copies the captions out of the layout, while sizes, headers and cell values are read from the
 * engine on demand. Label columns come first, then one block of data-field columns per column
 * group; cellOf(), columnCaption() and data() share that arithmetic and must change together.
 * Without an engine the table has no rows or columns.
 */
#include "PivotModel.h"

#include "db/Format.h"

#include <QFont>

namespace norvika::reports {

TPivotModel::TPivotModel(QObject* parent) : QAbstractTableModel(parent) {}

// The captions and the label column count are replaced between the reset calls, so views drop
// their old indexes and don't pair new captions with an old result.
void TPivotModel::setEngine(std::shared_ptr<const pivot::PivotEngine> engine, const pivot::PivotLayout& layout)
{
    beginResetModel();
    m_engine = std::move(engine);
    m_rowCaptions.clear();
    m_rowFields.clear();
    m_dataCaptions.clear();
    m_columnCaptions.clear();
    for (const pivot::PivotField* f : layout.fieldsIn(pivot::Area::Row)) {
        m_rowCaptions << f->caption;
        m_rowFields << f->name;
    }
    for (const pivot::PivotField* f : layout.fieldsIn(pivot::Area::Data))
        m_dataCaptions << f->caption;
    for (const pivot::PivotField* f : layout.fieldsIn(pivot::Area::Column))
        m_columnCaptions << f->caption;
    // One label column stays even without row fields, which gives the "Totalsumma" text of a level
    // 0 row a place to stand.
    m_labelColumns = std::max<int>(1, static_cast<int>(m_rowCaptions.size()));
    endResetModel();
}

int TPivotModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_engine)
        return 0;
    return static_cast<int>(m_engine->result().rows.size());
}

int TPivotModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_engine)
        return 0;
    const auto& r = m_engine->result();
    return m_labelColumns + static_cast<int>(r.columns.size()) * static_cast<int>(std::max<qsizetype>(1, r.dataFields.size()));
}

std::pair<int, int> TPivotModel::cellOf(const QModelIndex& index) const
{
    if (!m_engine || !index.isValid() || index.column() < m_labelColumns)
        return {-1, -1};
    const int per = static_cast<int>(std::max<qsizetype>(1, m_engine->result().dataFields.size()));
    // With 2 label columns and 3 data fields, column 7 gives (7 - 2) / 3 = 1, the second column
    // group; data() uses the remainder 2 to pick the third data field.
    return {index.row(), (index.column() - m_labelColumns) / per};
}

QString TPivotModel::rowFieldAt(const QModelIndex& index) const
{
    if (!m_engine || !index.isValid() || index.column() >= m_labelColumns)
        return QString();
    const pivot::PivotHeader& h = m_engine->result().rows[static_cast<size_t>(index.row())];
    // A header of level n has its label in column n - 1, so the row's other label cells give no
    // field; level 0 would need column -1 and never matches.
    if (!h.expandable || h.level - 1 != index.column() || index.column() >= m_rowFields.size())
        return QString();
    return m_rowFields[index.column()];
}

QString TPivotModel::columnCaption(int column) const
{
    if (column < m_labelColumns)
        return column < m_rowCaptions.size() ? m_rowCaptions[column] : QString();
    const auto& r = m_engine->result();
    const int per = static_cast<int>(std::max<qsizetype>(1, r.dataFields.size()));
    const int c = (column - m_labelColumns) / per;
    const int d = (column - m_labelColumns) % per;
    const pivot::PivotHeader& h = r.columns[static_cast<size_t>(c)];
    QString text = h.level == 0 ? QStringLiteral("Totalsumma") : h.path.join(QStringLiteral(" / "));
    if (h.total && h.level > 0)
        text += QStringLiteral(" Totalt");
    if (h.path.size() == 1 && h.path.first().isEmpty() && h.level > 0)
        text = QStringLiteral("(tom)");
    // Group text and data caption are joined only when there are several of both: group "A" with
    // field "B" reads "A - B". A lone group shows just the data caption, and a lone data field
    // among several groups just the group text.
    if (per > 1 || r.columns.size() == 1)
        text = (r.columns.size() == 1 ? QString() : text + QStringLiteral(" - ")) + (d < m_dataCaptions.size() ? m_dataCaptions[d] : QString());
    return text;
}

QVariant TPivotModel::data(const QModelIndex& index, int role) const
{
    if (!m_engine || !index.isValid())
        return {};
    const auto& r = m_engine->result();
    const pivot::PivotHeader& row = r.rows[static_cast<size_t>(index.row())];
    if (index.column() < m_labelColumns) {
        if (role == Qt::DisplayRole) {
            if (row.level == 0)
                return index.column() == 0 ? QVariant(QStringLiteral("Totalsumma")) : QVariant();
            // A row is labelled only in the column of its own level, so nesting reads as
            // indentation.
            if (index.column() != row.level - 1)
                return {};
            QString text = row.path.last().isEmpty() ? QStringLiteral("(tom)") : row.path.last();
            if (row.expandable)
                text = (row.expanded ? QStringLiteral("− ") : QStringLiteral("+ ")) + text;
            return row.total ? text + QStringLiteral(" Totalt") : text;
        }
        if (role == Qt::FontRole && row.total) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    }
    const auto [rr, cc] = cellOf(index);
    const int per = static_cast<int>(std::max<qsizetype>(1, r.dataFields.size()));
    const int d = (index.column() - m_labelColumns) % per;
    if (r.dataFields.isEmpty())
        return {};
    const QVariant v = r.cell(static_cast<size_t>(rr), static_cast<size_t>(cc), static_cast<size_t>(d));
    switch (role) {
    case Qt::DisplayRole:
        // A combination without a value stays blank instead of showing 0.
        return v.isValid() ? QVariant(db::formatFloat(QStringLiteral("###,###,###,###"), v.toDouble())) : QVariant();
    case Qt::UserRole:
        return v;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::FontRole:
        if (row.total || r.columns[static_cast<size_t>(cc)].total) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    default:
        return {};
    }
}

QVariant TPivotModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || !m_engine)
        return QAbstractTableModel::headerData(section, orientation, role);
    return columnCaption(section);
}

std::vector<QVariantList> TPivotModel::table() const
{
    std::vector<QVariantList> out;
    QVariantList head;
    for (int c = 0; c < columnCount(); ++c)
        head << columnCaption(c);
    out.push_back(head);
    for (int r = 0; r < rowCount(); ++r) {
        QVariantList line;
        for (int c = 0; c < columnCount(); ++c) {
            const QModelIndex i = index(r, c);
            // Amounts are taken raw through Qt::UserRole so the export gets values, not formatted
            // text; labels keep their "+ " or "− " marks.
            line << (c < m_labelColumns ? data(i, Qt::DisplayRole) : data(i, Qt::UserRole));
        }
        out.push_back(line);
    }
    return out;
}

} // namespace norvika::reports
