#pragma once

#include "GridTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

class QSettings;

namespace grid {

// What a user may change of a grid view and gets back next time: per column its place,
// visibility, width, sorting and grouping, and the view's own stored properties by name.
struct ViewLayout {
    // The form of the stored entries. An entry of another form (written by an older program)
    // reads as none, so that it is ignored rather than misread.
    static constexpr int kFormat = 1;

    struct Column {
        QString fieldName;
        int index = 0;
        bool visible = true;
        int width = 100;
        int sortIndex = -1;
        SortOrder sortOrder = SortOrder::None;
        int groupIndex = -1;
        bool operator==(const Column&) const = default;
    };

    QList<Column> columns;
    QVariantMap viewProperties;   // "GroupByBox" -> bool

    bool operator==(const ViewLayout&) const = default;

    // Under a settings group (replacing what was there) and back; read gives none for a group
    // without an entry of this form.
    void write(QSettings& settings, const QString& group) const;
    static std::optional<ViewLayout> read(QSettings& settings, const QString& group);

    // As bytes (the design-time layout kept in memory) and back.
    QByteArray toBytes() const;
    static std::optional<ViewLayout> fromBytes(const QByteArray& bytes);
};

} // namespace grid
