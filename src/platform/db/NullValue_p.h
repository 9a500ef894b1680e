#pragma once

#include <QVariant>

namespace db::detail {

// Whether a stored value is null. Datasets keep null as an invalid variant and every value in
// its field's own type, for which QVariant::isNull (a call per value, which adds up over large
// views) need not be asked.
inline bool isNullValue(const QVariant& v)
{
    if (!v.isValid())
        return true;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
    case QMetaType::QString:
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime:
        return false;
    default:
        return v.isNull();
    }
}

} // namespace db::detail
