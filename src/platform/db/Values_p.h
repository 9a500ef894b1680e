#pragma once

#include "Provider.h"

#include <QVariant>

namespace db::detail {

// The QMetaType a value of a field type is kept in; UnknownType for kinds kept as they come.
int canonicalTypeId(FieldType type);

// A value in the form the client keeps for its field: null as an invalid QVariant, an empty
// text as null, any other type converted to the field type's own. Throws Error when it cannot.
void canonicalizeValue(QVariant& v, const FieldDef& def);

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
