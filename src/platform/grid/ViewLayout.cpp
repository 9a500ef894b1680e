#include "ViewLayout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace grid {

namespace {

QString orderName(SortOrder order)
{
    switch (order) {
    case SortOrder::Ascending: return QStringLiteral("Ascending");
    case SortOrder::Descending: return QStringLiteral("Descending");
    case SortOrder::None: break;
    }
    return QStringLiteral("None");
}

SortOrder orderFromName(const QString& name)
{
    if (name == QLatin1String("Ascending"))
        return SortOrder::Ascending;
    if (name == QLatin1String("Descending"))
        return SortOrder::Descending;
    return SortOrder::None;
}

bool readInt(const QVariant& v, int& out)
{
    bool ok = false;
    const int i = v.toInt(&ok);
    if (ok)
        out = i;
    return ok;
}

} // namespace

void ViewLayout::write(QSettings& settings, const QString& group) const
{
    settings.remove(group);
    settings.beginGroup(group);
    settings.setValue(QStringLiteral("Format"), kFormat);
    for (auto it = viewProperties.cbegin(); it != viewProperties.cend(); ++it)
        settings.setValue(QStringLiteral("View/") + it.key(), it.value());
    settings.beginWriteArray(QStringLiteral("Columns"), static_cast<int>(columns.size()));
    for (int i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("Field"), c.fieldName);
        settings.setValue(QStringLiteral("Index"), c.index);
        settings.setValue(QStringLiteral("Visible"), c.visible);
        settings.setValue(QStringLiteral("Width"), c.width);
        settings.setValue(QStringLiteral("SortIndex"), c.sortIndex);
        settings.setValue(QStringLiteral("SortOrder"), orderName(c.sortOrder));
        settings.setValue(QStringLiteral("GroupIndex"), c.groupIndex);
    }
    settings.endArray();
    settings.endGroup();
}

std::optional<ViewLayout> ViewLayout::read(QSettings& settings, const QString& group)
{
    settings.beginGroup(group);
    int format = 0;
    if (!readInt(settings.value(QStringLiteral("Format")), format) || format != kFormat) {
        settings.endGroup();
        return std::nullopt;
    }
    ViewLayout layout;
    settings.beginGroup(QStringLiteral("View"));
    for (const QString& key : settings.childKeys())
        layout.viewProperties.insert(key, settings.value(key));
    settings.endGroup();
    const int count = settings.beginReadArray(QStringLiteral("Columns"));
    bool valid = true;
    for (int i = 0; i < count && valid; ++i) {
        settings.setArrayIndex(i);
        Column c;
        c.fieldName = settings.value(QStringLiteral("Field")).toString();
        valid = !c.fieldName.isEmpty() && readInt(settings.value(QStringLiteral("Index")), c.index)
                && readInt(settings.value(QStringLiteral("Width")), c.width);
        c.visible = settings.value(QStringLiteral("Visible"), true).toBool();
        readInt(settings.value(QStringLiteral("SortIndex")), c.sortIndex);
        c.sortOrder = orderFromName(settings.value(QStringLiteral("SortOrder")).toString());
        readInt(settings.value(QStringLiteral("GroupIndex")), c.groupIndex);
        layout.columns.append(c);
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
    root.insert(QStringLiteral("format"), kFormat);
    root.insert(QStringLiteral("view"), QJsonObject::fromVariantMap(viewProperties));
    QJsonArray list;
    for (const Column& c : columns) {
        QJsonObject o;
        o.insert(QStringLiteral("field"), c.fieldName);
        o.insert(QStringLiteral("index"), c.index);
        o.insert(QStringLiteral("visible"), c.visible);
        o.insert(QStringLiteral("width"), c.width);
        o.insert(QStringLiteral("sortIndex"), c.sortIndex);
        o.insert(QStringLiteral("sortOrder"), orderName(c.sortOrder));
        o.insert(QStringLiteral("groupIndex"), c.groupIndex);
        list.append(o);
    }
    root.insert(QStringLiteral("columns"), list);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<ViewLayout> ViewLayout::fromBytes(const QByteArray& bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const QJsonObject root = doc.object();
    if (!doc.isObject() || root.value(QStringLiteral("format")).toInt() != kFormat)
        return std::nullopt;
    ViewLayout layout;
    layout.viewProperties = root.value(QStringLiteral("view")).toObject().toVariantMap();
    for (const QJsonValue& v : root.value(QStringLiteral("columns")).toArray()) {
        const QJsonObject o = v.toObject();
        Column c;
        c.fieldName = o.value(QStringLiteral("field")).toString();
        c.index = o.value(QStringLiteral("index")).toInt();
        c.visible = o.value(QStringLiteral("visible")).toBool(true);
        c.width = o.value(QStringLiteral("width")).toInt(100);
        c.sortIndex = o.value(QStringLiteral("sortIndex")).toInt(-1);
        c.sortOrder = orderFromName(o.value(QStringLiteral("sortOrder")).toString());
        c.groupIndex = o.value(QStringLiteral("groupIndex")).toInt(-1);
        if (!c.fieldName.isEmpty())
            layout.columns.append(c);
    }
    return layout;
}

} // namespace grid
