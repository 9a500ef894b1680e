#pragma once

#include "Provider.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace db::detail {

// A dataset's Filter text compiled against its fields. Supports what the program's filters use:
// comparisons (=, <>, !=, <, >, <=, >=) between fields and constants ('text', numbers, TRUE,
// FALSE), AND, OR, NOT, parentheses, IS [NOT] NULL, [NOT] LIKE with % and _, [NOT] IN (...),
// UPPER(), LOWER() and TRIM(), and a text constant ending in '*' as a partial key. A null text
// field counts as the empty text; other nulls satisfy no comparison.
class FilterExpression {
public:
    struct FieldInfo {
        int slot = -1;
        FieldType type = FieldType::Unknown;
    };
    using Resolver = std::function<std::optional<FieldInfo>(const QString& name)>;

    // Throws db::Error with a Swedish text when the text cannot be read or names an unknown field.
    static std::unique_ptr<FilterExpression> compile(const QString& text, const Resolver& resolver,
                                                     bool caseInsensitive, bool partialCompare);
    virtual ~FilterExpression() = default;
    virtual bool matches(const QVariantList& row) const = 0;
};

// Compares two field values of one type as indexes order them: nulls first, texts in Swedish
// order. Used by indexes, Locate and filters.
int compareValues(const QVariant& a, const QVariant& b, FieldType type, bool caseInsensitive);

} // namespace db::detail
