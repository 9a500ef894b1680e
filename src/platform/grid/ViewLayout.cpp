/*
 * Stores a grid's layout, its view properties and column states, either in a QSettings group or as
 * compact JSON bytes, and restores it from both. Each column passes through toMap on the way out
 * and fromMap on the way in, so the two forms share key names and validity rules. Reading is all
 * or nothing: a differing format number or one unusable column yields nullopt instead of a partial
 * layout. Nothing is applied to a grid here; the caller gets a ViewLayout value.
 */
#include "ViewLayout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace grid {

namespace {

// These words are the stored form, so reordering the enum leaves saved layouts readable, while
// changing a word makes orderFromName take old entries as None.
QString orderName(SortOrder order)
{
    switch (order) {
    case SortOrder::Ascending: return QStringLiteral("Ascending");
    case SortOrder::Descending: return QStringLiteral("Descending");
    case SortOrder::None: break;
    }
    return QStringLiteral("None");
}

// The match is case-sensitive; a missing or unknown name becomes None and does not invalidate the
// column.
SortOrder orderFromName(const QString& name)
{
    if (name == QLatin1String("Ascending"))
        return SortOrder::Ascending;
    if (name == QLatin1String("Descending"))
        return SortOrder::Descending;
    return SortOrder::None;
}

// Leaves out untouched on failure, so the caller's default survives. Text converts too, as
// settings may return numbers as strings: "120" gives 120, while "abc" or a missing value gives
// false.
bool readInt(const QVariant& v, int& out)
{
    bool ok = false;
    const int i = v.toInt(&ok);
    if (ok)
        out = i;
    return ok;
}

// One column as named values, the same in the settings and in the bytes form.
QVariantMap toMap(const ViewLayout::Column& c)
{
    return {{QStringLiteral("Field"), c.fieldName},          {QStringLiteral("Index"), c.index},
            {QStringLiteral("Visible"), c.visible},          {QStringLiteral("Width"), c.width},
            {QStringLiteral("SortIndex"), c.sortIndex},      {QStringLiteral("SortOrder"), orderName(c.sortOrder)},
            {QStringLiteral("GroupIndex"), c.groupIndex}};
}

std::optional<ViewLayout::Column> fromMap(const QVariantMap& map)
{
    ViewLayout::Column c;
    c.fieldName = map.value(QStringLiteral("Field")).toString();
    // Field, Index and Width are mandatory. The values read below are optional: Visible falls back
    // to true, and SortIndex and GroupIndex keep the defaults of Column.
    if (c.fieldName.isEmpty() || !readInt(map.value(QStringLiteral("Index")), c.index)
        || !readInt(map.value(QStringLiteral("Width")), c.width))
        return std::nullopt;
    c.visible = map.value(QStringLiteral("Visible"), true).toBool();
    readInt(map.value(QStringLiteral("SortIndex")), c.sortIndex);
    c.sortOrder = orderFromName(map.value(QStringLiteral("SortOrder")).toString());
    readInt(map.value(QStringLiteral("GroupIndex")), c.groupIndex);
    return c;
}

} // namespace

void ViewLayout::write(QSettings& settings, const QString& group) const
{
    // Clears the group first, otherwise dropped view properties from an earlier save would remain
    // and be read back.
    settings.remove(group);
    settings.beginGroup(group);
    settings.setValue(QStringLiteral("Format"), kFormat);
    for (auto it = viewProperties.cbegin(); it != viewProperties.cend(); ++it)
        settings.setValue(QStringLiteral("View/") + it.key(), it.value());
    // Passing the size records the count even for an empty list, so reading finds zero columns.
    // QSettings numbers entries from 1: columns[0] lands under Columns/1.
    settings.beginWriteArray(QStringLiteral("Columns"), static_cast<int>(columns.size()));
    for (int i = 0; i < columns.size(); ++i) {
        settings.setArrayIndex(i);
        const QVariantMap map = toMap(columns[i]);
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
    settings.endArray();
    settings.endGroup();
}

std::optional<ViewLayout> ViewLayout::read(QSettings& settings, const QString& group)
{
    settings.beginGroup(group);
    int format = 0;
    if (!readInt(settings.value(QStringLiteral("Format")), format) || format != kFormat) {
        // Each exit must close the groups it opened, or the caller's QSettings would stay inside
        // this one.
        settings.endGroup();
        return std::nullopt;
    }
    ViewLayout layout;
    // Matches the "View/" prefix used by write, so childKeys returns the bare property names.
    settings.beginGroup(QStringLiteral("View"));
    for (const QString& key : settings.childKeys())
        layout.viewProperties.insert(key, settings.value(key));
    settings.endGroup();
    const int count = settings.beginReadArray(QStringLiteral("Columns"));
    bool valid = true;
    // A bad column ends the loop rather than returning, so that endArray and endGroup still run.
    for (int i = 0; i < count && valid; ++i) {
        settings.setArrayIndex(i);
        QVariantMap map;
        for (const QString& key : settings.childKeys())
            map.insert(key, settings.value(key));
        const auto column = fromMap(map);
        valid = column.has_value();
        if (column)
            layout.columns.append(*column);
    }
    settings.endArray();
    settings.endGroup();
    if (!valid)
        return std::nullopt;
    return layout;
}

QByteArray ViewLayout::toBytes() const
{
    QJsonObject root;
    root.insert(QStringLiteral("Format"), kFormat);
    root.insert(QStringLiteral("View"), QJsonObject::fromVariantMap(viewProperties));
    QJsonArray list;
    for (const Column& c : columns)
        list.append(QJsonObject::fromVariantMap(toMap(c)));
    root.insert(QStringLiteral("Columns"), list);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<ViewLayout> ViewLayout::fromBytes(const QByteArray& bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const QJsonObject root = doc.object();
    // Malformed bytes give a null document, whose object() is merely empty; isObject is what
    // rejects them, along with a top-level array.
    if (!doc.isObject() || root.value(QStringLiteral("Format")).toInt() != kFormat)
        return std::nullopt;
    ViewLayout layout;
    layout.viewProperties = root.value(QStringLiteral("View")).toObject().toVariantMap();
    // A missing Columns entry reads as an empty array and gives a layout without columns, not a
    // failure.
    for (const QJsonValue& v : root.value(QStringLiteral("Columns")).toArray()) {
        const auto column = fromMap(v.toObject().toVariantMap());
        if (!column)
            return std::nullopt;
        layout.columns.append(*column);
    }
    return layout;
}

} // namespace grid
