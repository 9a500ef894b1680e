/*
 * Stores a column's settings and tells the owning model when they change; the setters that compare
 * first send no notice for a repeated value. Place, sorting and grouping are worked out from the
 * model at every call, so no copy here has to be kept in step.
 */
#include "GridColumn.h"

#include "GridModel.h"

#include "db/ClientDataSet.h"

namespace grid {

GridColumn::GridColumn(GridModel* model, const QString& fieldName) : m_model(model), m_fieldName(fieldName) {}

db::Field* GridColumn::field() const
{
    db::ClientDataSet* ds = m_model->dataSet();
    return ds ? ds->FindField(m_fieldName) : nullptr;
}

QString GridColumn::caption() const
{
    if (!m_caption.isEmpty())
        return m_caption;
    if (const db::Field* f = field())
        return f->DisplayLabel();
    return m_fieldName;
}

void GridColumn::setCaption(const QString& caption)
{
    if (m_caption == caption)
        return;
    m_caption = caption;
    m_model->columnChanged(this, false);
}

void GridColumn::setDisplayFormat(const QString& format)
{
    if (m_displayFormat == format)
        return;
    m_displayFormat = format;
    m_model->columnChanged(this, false);
}

void GridColumn::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    m_model->columnChanged(this, true);
}

void GridColumn::setWidth(int width)
{
    // Raised to the minimum before the comparison, so asking for 3 on a column already 8 wide
    // emits nothing.
    width = std::max(width, 8);
    if (m_width == width)
        return;
    m_width = width;
    emit m_model->columnWidthChanged(this);
}

void GridColumn::setReadOnly(bool readOnly)
{
    if (m_readOnly == readOnly)
        return;
    m_readOnly = readOnly;
    m_model->columnChanged(this, false);
}

void GridColumn::setFocusable(bool focusable)
{
    if (m_focusable == focusable)
        return;
    m_focusable = focusable;
    m_model->columnChanged(this, false);
}

void GridColumn::setImages(const QList<QIcon>& images)
{
    m_images = images;
    m_model->columnChanged(this, false);
}

QString GridColumn::imageText(const QVariant& value) const
{
    // A null skips the conversion and leaves ok false, which gives a blank. With three images,
    // value 3 is blank even if a fourth text exists, and value 2 is blank when only two texts were
    // set.
    bool ok = false;
    const int index = value.isNull() ? -1 : value.toInt(&ok);
    return ok && index >= 0 && index < m_images.size() ? m_imageTexts.value(index) : QString();
}

void GridColumn::setSummary(SummaryKind kind, const QString& format)
{
    m_summaryKind = kind;
    m_summaryFormat = format;
    // Sent without comparing old and new, so setting the same summary again notifies twice more.
    m_model->columnChanged(this, false);
    emit m_model->summariesChanged();
}

int GridColumn::index() const
{
    for (int i = 0; i < m_model->gridColumnCount(); ++i)
        if (&m_model->gridColumn(i) == this)
            return i;
    return -1;
}

void GridColumn::setIndex(int index)
{
    m_model->setColumnIndex(this, index);
}

SortOrder GridColumn::sortOrder() const
{
    // Matched by field name, so two columns on one field report the same order.
    for (const GridModel::SortItem& item : m_model->sorting())
        if (item.fieldName.compare(m_fieldName, Qt::CaseInsensitive) == 0)
            return item.order;
    return SortOrder::None;
}

int GridColumn::sortIndex() const
{
    const QList<GridModel::SortItem> items = m_model->sorting();
    for (int i = 0; i < items.size(); ++i)
        if (items[i].fieldName.compare(m_fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int GridColumn::groupIndex() const
{
    // Compared by identity, unlike sorting: of two columns on one field, only the one set as group
    // column answers 0.
    return m_model->groupColumn() == this ? 0 : -1;
}

} // namespace grid
