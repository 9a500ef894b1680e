#pragma once

#include "GridTypes.h"

#include "db/NullValue_p.h"
#include "db/Provider.h"

#include <vector>

namespace db {
class ClientDataSet;
class Field;
} // namespace db

namespace grid::detail {

using db::detail::isNullValue;

// Compares two values of a field type: nulls first, texts in Swedish order, dates and times by
// their clock reading (a date counts as its midnight), every number as a number.
int compareValues(const QVariant& a, const QVariant& b, db::FieldType type, bool caseInsensitive);

// A grid filter bound to the fields of an open dataset, tested row by row without moving the
// cursor. Conditions on fields the dataset lacks, and values that are no value of their field's
// type, are left out.
class CompiledFilter {
public:
    CompiledFilter(const GridFilter& filter, const db::ClientDataSet& dataSet, bool caseInsensitive);
    bool empty() const { return m_conditions.empty(); }
    bool matches(int row) const;

private:
    struct Condition {
        const db::Field* field = nullptr;
        db::FieldType type = db::FieldType::Unknown;
        FilterOperator op = FilterOperator::Equal;
        QVariant value;      // converted to the field's kind
        QString text;        // texts: the value, or the LIKE pattern
        double number = 0;
        qint64 clock = 0;
    };
    bool test(const Condition& c, const QVariant& v) const;

    const db::ClientDataSet& m_dataSet;
    std::vector<Condition> m_conditions;
    bool m_or = false;
    bool m_ci = true;
};

bool isTextType(db::FieldType type);
bool isNumberType(db::FieldType type);
bool isClockType(db::FieldType type);   // dates, date-times and times

} // namespace grid::detail
