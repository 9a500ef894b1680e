#pragma once

#include <QVariant>

namespace db::detail {

// Equal values: nulls equal each other only; values of two types compare as text.
inline bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    if (a.typeId() == b.typeId())
        return a == b;
    return a.toString() == b.toString();
}

} // namespace db::detail
