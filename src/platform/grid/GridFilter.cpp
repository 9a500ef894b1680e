/*
 * Decides which dataset rows pass a filter, and ranks two values by their field type. A
 * CompiledFilter looks up the fields and converts the operands once, in its constructor; matches()
 * then reads a row's values and hands each to test(), which reduces most comparisons to a
 * negative, zero or positive order. It keeps pointers to the dataset's fields, so it has to be
 * built anew after the dataset rebuilds them on opening.
 */
#include "GridFilter_p.h"

#include "db/ClientDataSet.h"
#include "db/SwedishOrder.h"

#include <QDateTime>

namespace grid {

bool GridFilter::hasField(const QString& fieldName) const
{
    for (const FilterCondition& c : conditions)
        if (c.fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void GridFilter::removeField(const QString& fieldName)
{
    // Takes out every condition on the field, not just the first.
    conditions.removeIf([&](const FilterCondition& c) { return c.fieldName.compare(fieldName, Qt::CaseInsensitive) == 0; });
}

namespace detail {

bool isTextType(db::FieldType type)
{
    return type == db::FieldType::String || type == db::FieldType::Memo;
}

bool isNumberType(db::FieldType type)
{
    return type == db::FieldType::Integer || type == db::FieldType::LargeInt || type == db::FieldType::Float;
}

bool isClockType(db::FieldType type)
{
    return type == db::FieldType::Date || type == db::FieldType::DateTime || type == db::FieldType::Time;
}

namespace {

constexpr qint64 kMsecsPerDay = 86400000;

// Clock reading in milliseconds from the start of the Julian calendar; a time alone counts from
// its day's start. The same reading compares equal whatever time zone the value carries.
bool clockOf(const QVariant& v, qint64& out)
{
    switch (v.typeId()) {
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        // A date counts as its midnight, so a date-time at 10:00 on the same day is 36,000,000 ms
        // greater, not equal.
        out = d.toJulianDay() * kMsecsPerDay;
        return d.isValid();
    }
    case QMetaType::QDateTime: {
        const QDateTime t = v.toDateTime();
        out = t.date().toJulianDay() * kMsecsPerDay + t.time().msecsSinceStartOfDay();
        return t.isValid();
    }
    case QMetaType::QTime: {
        const QTime t = v.toTime();
        out = t.msecsSinceStartOfDay();
        return t.isValid();
    }
    default:
        return false;
    }
}

bool numberOf(const QVariant& v, double& out)
{
    switch (v.typeId()) {
    // The two common types are read straight from the variant's storage, as this runs for each row
    // tested; the rest go through a conversion that can fail.
    case QMetaType::Int:
        out = *static_cast<const int*>(v.constData());
        return true;
    case QMetaType::Double:
        out = *static_cast<const double*>(v.constData());
        return true;
    default: {
        bool ok = false;
        out = v.toDouble(&ok);
        return ok;
    }
    }
}

// Returns either the variant's own string, without a copy, or the buffer. Both must therefore
// outlive the result, and two texts in use at once need two buffers.
const QString& textOf(const QVariant& v, QString& buffer)
{
    if (v.typeId() == QMetaType::QString)
        return *static_cast<const QString*>(v.constData());
    buffer = v.toString();
    return buffer;
}

int three(double x, double y)
{
    return x < y ? -1 : (x > y ? 1 : 0);
}

} // namespace

int compareValues(const QVariant& a, const QVariant& b, db::FieldType type, bool caseInsensitive)
{
    const bool an = isNullValue(a);
    const bool bn = isNullValue(b);
    // Nulls are settled before any conversion: two are equal, and one alone ranks below every
    // value.
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    if (isTextType(type)) {
        QString x, y;
        return db::compareSwedish(textOf(a, x), textOf(b, y), caseInsensitive);
    }
    if (isNumberType(type)) {
        double x = 0, y = 0;
        numberOf(a, x);
        numberOf(b, y);
        return three(x, y);
    }
    if (isClockType(type)) {
        qint64 x = 0, y = 0;
        clockOf(a, x);
        clockOf(b, y);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (type == db::FieldType::Boolean)
        return a.toBool() == b.toBool() ? 0 : (a.toBool() ? 1 : -1);
    QString x, y;
    return QString::compare(textOf(a, x), textOf(b, y));
}

CompiledFilter::CompiledFilter(const GridFilter& filter, const db::ClientDataSet& dataSet, bool caseInsensitive)
    : m_dataSet(dataSet), m_or(filter.join == GridFilter::Join::Or), m_ci(caseInsensitive)
{
    // Leaves the condition list empty, and matches() then passes every row.
    if (!filter.filters() || !dataSet.Active())
        return;
    for (const FilterCondition& fc : filter.conditions) {
        Condition c;
        c.field = dataSet.FindField(fc.fieldName);
        // A condition that can't be evaluated is dropped rather than failed. A lone "abc" against
        // an integer field thus leaves no condition, and all rows pass.
        if (!c.field)
            continue;
        c.type = c.field->DataType();
        c.op = fc.op;
        c.value = fc.value;
        // The two null tests have no operand, so they must bypass the checks below, which would
        // drop them for their null value.
        const bool needsValue = c.op != FilterOperator::IsNull && c.op != FilterOperator::IsNotNull;
        if (needsValue) {
            if (fc.value.isNull())
                continue;
            if (isNumberType(c.type) && !numberOf(fc.value, c.number))
                continue;
            if (isClockType(c.type) && !clockOf(fc.value, c.clock))
                continue;
            c.text = fc.value.toString();
        }
        m_conditions.push_back(c);
    }
}

bool CompiledFilter::matches(int row) const
{
    for (const Condition& c : m_conditions) {
        // Values are fetched one condition at a time, and the loop stops at the first hit under Or
        // or the first miss under And, so the remaining fields are not read.
        const bool ok = test(c, m_dataSet.viewValue(row, *c.field));
        if (m_or && ok)
            return true;
        if (!m_or && !ok)
            return false;
    }
    // Getting here means that no condition failed under And, or that none held under Or. The empty
    // check lets an Or filter without usable conditions pass rows too.
    return !m_or || m_conditions.empty();
}

bool CompiledFilter::test(const Condition& c, const QVariant& v) const
{
    const bool text = isTextType(c.type);
    QString buffer;
    // For text fields an empty string counts as null, but only for the two null operators. The
    // check further down uses the value itself, so an empty string still goes through the ordinary
    // comparisons.
    const bool null = isNullValue(v) || (text && textOf(v, buffer).isEmpty());
    if (c.op == FilterOperator::IsNull)
        return null;
    if (c.op == FilterOperator::IsNotNull)
        return !null;
    // A null satisfies only the negative operators: "not equal to 5" keeps it, while "less than 5"
    // rejects it, although compareValues() ranks null lowest. It has to come before the
    // conversions, which would otherwise have no value to work on.
    if (isNullValue(v))
        return c.op == FilterOperator::NotEqual || c.op == FilterOperator::NotLike;
    const Qt::CaseSensitivity cs = m_ci ? Qt::CaseInsensitive : Qt::CaseSensitive;
    int order = 0;
    if (text) {
        const QString& s = textOf(v, buffer);
        // Pattern operators answer at once; the others only set order and are decided by the last
        // switch. Contains and EndsWith use Qt's own comparison, the rest the Swedish rules.
        switch (c.op) {
        case FilterOperator::Like: return db::likeSwedish(s, c.text, m_ci);
        case FilterOperator::NotLike: return !db::likeSwedish(s, c.text, m_ci);
        case FilterOperator::Contains: return s.contains(c.text, cs);
        case FilterOperator::BeginsWith: return db::startsWithSwedish(s, c.text, m_ci);
        case FilterOperator::EndsWith: return s.endsWith(c.text, cs);
        default: order = db::compareSwedish(s, c.text, m_ci); break;
        }
    } else if (isNumberType(c.type)) {
        double x = 0;
        numberOf(v, x);
        // The operand was converted in the constructor, so only the row's value is converted here.
        order = three(x, c.number);
    } else if (isClockType(c.type)) {
        qint64 x = 0;
        clockOf(v, x);
        order = x < c.clock ? -1 : (x > c.clock ? 1 : 0);
    } else {
        // Other kinds compare as the text they show.
        const QString s = v.toString();
        switch (c.op) {
        case FilterOperator::Like: return db::likeSwedish(s, c.text, m_ci);
        case FilterOperator::NotLike: return !db::likeSwedish(s, c.text, m_ci);
        case FilterOperator::Contains: return s.contains(c.text, cs);
        case FilterOperator::BeginsWith: return s.startsWith(c.text, cs);
        case FilterOperator::EndsWith: return s.endsWith(c.text, cs);
        // Booleans are compared as values, with false below true, instead of by their text.
        default: order = c.type == db::FieldType::Boolean ? compareValues(v, c.value, c.type, m_ci) : s.compare(c.text, cs); break;
        }
    }
    // Turns the order into the answer: value 3 against operand 5 gives -1, so NotEqual, Less and
    // LessEqual hold and the other comparisons fail.
    switch (c.op) {
    case FilterOperator::Equal: return order == 0;
    case FilterOperator::NotEqual: return order != 0;
    case FilterOperator::Less: return order < 0;
    case FilterOperator::LessEqual: return order <= 0;
    case FilterOperator::Greater: return order > 0;
    case FilterOperator::GreaterEqual: return order >= 0;
    // Pattern operators on numbers and dates: the value as text.
    case FilterOperator::Like: return db::likeSwedish(v.toString(), c.text, m_ci);
    case FilterOperator::NotLike: return !db::likeSwedish(v.toString(), c.text, m_ci);
    case FilterOperator::Contains: return v.toString().contains(c.text, cs);
    case FilterOperator::BeginsWith: return v.toString().startsWith(c.text, cs);
    case FilterOperator::EndsWith: return v.toString().endsWith(c.text, cs);
    default: return false;
    }
}

} // namespace detail
} // namespace grid
