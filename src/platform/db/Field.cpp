/*
 * Gives typed access to one column of a dataset's current record and converts values between
 * variant types. The getters fetch the value through current() and turn null into an empty or zero
 * result; the setters, Clear and SetText all end in store(). There the dataset's state is checked
 * first, then the value is converted, written, validated, followed by recalculation and OnChange,
 * and last the row is reported as changed. The static convert() holds the conversion rules shared
 * by reading and writing, while checkedFloat() adds the range rules for edited Float values. The
 * display functions only format and leave the row alone.
 */
#include "Field.h"

#include "ClientDataSet.h"
#include "Format.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace db {

// The names are Swedish text for people to read. The switch has no default, so a compiler that
// checks enum switches can point out a new FieldType without a name here.
QString fieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::String: return QStringLiteral("text");
    case FieldType::Integer: return QStringLiteral("heltal");
    case FieldType::LargeInt: return QStringLiteral("stort heltal");
    case FieldType::Float: return QStringLiteral("flyttal");
    case FieldType::Date: return QStringLiteral("datum");
    case FieldType::DateTime: return QStringLiteral("tidpunkt");
    case FieldType::Time: return QStringLiteral("klockslag");
    case FieldType::Boolean: return QStringLiteral("sant/falskt");
    case FieldType::Memo: return QStringLiteral("memo");
    case FieldType::Blob: return QStringLiteral("binärdata");
    case FieldType::DataSet: return QStringLiteral("datamängd");
    case FieldType::Unknown: break;
    }
    return QStringLiteral("okänd typ");
}

namespace {

// current() returns a reference, so its null result needs an object that outlives the call; this
// static one is shared by all fields.
const QVariant& nullVariant()
{
    static const QVariant null;
    return null;
}

// Never returns, which is why case branches in convert() can end with a call to it without falling
// into the next case. An empty field name, as the filter parser passes, gives the message without
// the field part.
[[noreturn]] void conversionError(const QString& text, const QString& what, const QString& fieldName)
{
    // The arg() overload with several texts fills in all markers in one pass, so a "%2" inside the
    // user's text is not expanded.
    if (fieldName.isEmpty())
        throw Error(QStringLiteral("'%1' är inte %2").arg(text, what));
    throw Error(QStringLiteral("'%1' är inte %2 (fältet %3)").arg(text, what, fieldName));
}

// The finite test is needed because infinity equals its own floor. 3.0 passes, 3.5 does not.
bool isIntegral(double d) { return std::isfinite(d) && d == std::floor(d); }

// Used for text conversion, for AsString and for the value quoted in refusals. The words "True"
// and "False" can be read back by the Boolean branch of convert(), which looks at the first
// letter.
QString text(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QDate: return dateToStr(v.toDate());
    case QMetaType::QDateTime: return dateTimeToStr(v.toDateTime());
    case QMetaType::QTime: return timeToStr(v.toTime());
    case QMetaType::Double:
    case QMetaType::Float: return floatToStr(v.toDouble());
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default: return v.toString();
    }
}

} // namespace

// The target type picks the branch, and the source type then decides between passing the value on,
// reading it as text or converting it. Blank text becomes null for numbers, dates, times and
// Booleans too, not only for text columns. The field name is used in error messages only.
QVariant Field::convert(const QVariant& value, FieldType type, const QString& fieldName)
{
    if (value.isNull() || !value.isValid())
        return {};
    const int from = value.typeId();
    const bool fromText = from == QMetaType::QString || from == QMetaType::QByteArray || from == QMetaType::QChar;
    switch (type) {
    case FieldType::String:
    case FieldType::Memo: {
        if (from == QMetaType::QString) {
            // An empty string is stored as null, so a text column has one form of "nothing".
            // Blanks are not trimmed here: a text of two spaces stays as it is.
            if (value.toString().isEmpty())
                return {};
            return value;
        }
        if (from == QMetaType::QByteArray) {
            const QString s = QString::fromUtf8(value.toByteArray());
            return s.isEmpty() ? QVariant() : QVariant(s);
        }
        const QString s = text(value);
        return s.isEmpty() ? QVariant() : QVariant(s);
    }
    case FieldType::Integer:
    case FieldType::LargeInt: {
        qlonglong n = 0;
        if (fromText) {
            const QString t = value.toString().trimmed();
            if (t.isEmpty())
                return {};
            bool ok = false;
            // Reading as a 64-bit integer first keeps large numbers exact, since a double holds
            // whole numbers exactly only up to 2^53. The fallback takes other ways of writing a
            // whole number and refuses text with a fraction instead of rounding it.
            n = t.toLongLong(&ok);
            if (!ok) {
                double d = 0;
                if (!strToFloat(t, d) || !isIntegral(d))
                    conversionError(t, QStringLiteral("ett giltigt heltal"), fieldName);
                n = static_cast<qlonglong>(d);
            }
        } else if (from == QMetaType::Double || from == QMetaType::Float) {
            // A fractional number is rounded, unlike fractional text: with the default rounding
            // mode 2.5 gives 2 and 3.5 gives 4. NaN and infinity must be stopped first, as casting
            // them to an integer is undefined.
            const double d = value.toDouble();
            if (!std::isfinite(d))
                conversionError(text(value), QStringLiteral("ett giltigt heltal"), fieldName);
            n = static_cast<qlonglong>(std::nearbyint(d)); // ties to even, as the class library rounds
        } else if (from == QMetaType::Bool) {
            n = value.toBool() ? 1 : 0;
        } else {
            bool ok = false;
            n = value.toLongLong(&ok);
            if (!ok)
                conversionError(text(value), QStringLiteral("ett giltigt heltal"), fieldName);
        }
        if (type == FieldType::LargeInt)
            return QVariant(n);
        // The work above is done in 64 bits so that this test sees the real number: 3000000000 is
        // kept for LargeInt but refused for Integer, whose highest value is 2147483647.
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            conversionError(QString::number(n), QStringLiteral("inom heltalsfältets gränser"), fieldName);
        return QVariant(static_cast<int>(n));
    }
    case FieldType::Float: {
        // The limits of a field are not known in this static function; checkedFloat() applies them
        // when a Float field is edited.
        if (fromText) {
            const QString t = value.toString().trimmed();
            if (t.isEmpty())
                return {};
            double d = 0;
            if (!strToFloat(t, d))
                conversionError(t, QStringLiteral("ett giltigt tal"), fieldName);
            return d;
        }
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok)
            conversionError(text(value), QStringLiteral("ett giltigt tal"), fieldName);
        return d;
    }
    case FieldType::Date: {
        if (from == QMetaType::QDate)
            return value;
        // The time of day is dropped, so 2024-03-05 14:30 becomes 2024-03-05.
        if (from == QMetaType::QDateTime)
            return value.toDateTime().date();
        if (fromText) {
            const QString t = value.toString().trimmed();
            if (t.isEmpty())
                return {};
            QDate d;
            // A plain date is tried first. Text that also carries a time is accepted through the
            // second attempt, which keeps only its date.
            if (!strToDate(t, d)) {
                QDateTime dt;
                if (!strToDateTime(t, dt))
                    conversionError(t, QStringLiteral("ett giltigt datum"), fieldName);
                d = dt.date();
            }
            return d;
        }
        conversionError(text(value), QStringLiteral("ett giltigt datum"), fieldName);
    }
    case FieldType::DateTime: {
        if (from == QMetaType::QDateTime)
            return value;
        // A date alone means midnight at its start, in local time.
        if (from == QMetaType::QDate)
            return QDateTime(value.toDate(), QTime(0, 0));
        if (fromText) {
            const QString t = value.toString().trimmed();
            if (t.isEmpty())
                return {};
            QDateTime dt;
            if (!strToDateTime(t, dt))
                conversionError(t, QStringLiteral("en giltig tidpunkt"), fieldName);
            return dt;
        }
        conversionError(text(value), QStringLiteral("en giltig tidpunkt"), fieldName);
    }
    case FieldType::Time: {
        if (from == QMetaType::QTime)
            return value;
        // Here the date is the part that is dropped. A plain QDate has no time to give and ends in
        // the refusal below.
        if (from == QMetaType::QDateTime)
            return value.toDateTime().time();
        if (fromText) {
            const QString t = value.toString().trimmed();
            if (t.isEmpty())
                return {};
            QTime tm;
            if (!strToTime(t, tm))
                conversionError(t, QStringLiteral("ett giltigt klockslag"), fieldName);
            return tm;
        }
        conversionError(text(value), QStringLiteral("ett giltigt klockslag"), fieldName);
    }
    case FieldType::Boolean: {
        if (from == QMetaType::Bool)
            return value;
        if (fromText) {
            const QString t = value.toString().trimmed();
            if (t.isEmpty())
                return {};
            // Only the first letter counts, in either case, so "sant", "ja" and "True" give true
            // and "Nej" gives false. Digits follow the same rule: "10" is true because it starts
            // with 1, while "2" is refused even though the number 2 is true further down.
            const QChar c = t[0].toUpper();
            if (c == u'T' || c == u'Y' || c == u'J' || c == u'1' || c == u'S')
                return true;
            if (c == u'F' || c == u'N' || c == u'0')
                return false;
            conversionError(t, QStringLiteral("ett giltigt sanningsvärde"), fieldName);
        }
        bool ok = false;
        const qlonglong n = value.toLongLong(&ok);
        if (!ok)
            conversionError(text(value), QStringLiteral("ett giltigt sanningsvärde"), fieldName);
        return n != 0;
    }
    case FieldType::Blob:
        if (from == QMetaType::QByteArray)
            return value;
        // Text goes in as UTF-8, the same encoding the text branch uses to read a byte array.
        if (from == QMetaType::QString)
            return value.toString().toUtf8();
        return value.toByteArray();
    case FieldType::DataSet:
    // These types have no canonical form, so the value passes through unchanged.
    case FieldType::Unknown:
        return value;
    }
    return value;
}

// m_index and m_slot start at -1. Until a slot is set, current() yields null and the getters
// return their empty results.
Field::Field(ClientDataSet* dataSet, const QString& name, FieldType type, int size, FieldKind kind)
    : m_dataSet(dataSet), m_name(name), m_type(type), m_size(size), m_kind(kind)
{
}

void Field::SetVisible(bool visible)
{
    // Setting the same visibility again does not notify the dataset; the label and format setters
    // below have no such check.
    if (m_visible == visible)
        return;
    m_visible = visible;
    if (m_dataSet && m_dataSet->Active())
        m_dataSet->fieldsChanged();
}

void Field::SetDisplayLabel(const QString& label)
{
    m_displayLabel = label;
    // Only an open dataset is told; on a closed one the label is just remembered.
    if (m_dataSet && m_dataSet->Active())
        m_dataSet->fieldsChanged();
}

void Field::SetDisplayFormat(const QString& format)
{
    m_displayFormat = format;
    if (m_dataSet && m_dataSet->Active())
        m_dataSet->fieldsChanged();
}

// The limits apply to later edits; values already in the rows are not checked again. Because 0 and
// 0 together mean no limits, a range holding just zero cannot be expressed. A minimum above the
// maximum refuses every number.
void Field::SetRange(double minValue, double maxValue)
{
    m_minValue = minValue;
    m_maxValue = maxValue;
}

// Called by store() for a Float value that is not null. Both limits are included: with 0 to 100,
// 100 passes and 100.5 is refused. One limit other than 0 is enough to turn the range on, so -5 to
// 0 works. The separate finite test catches NaN, for which both range comparisons are false.
QVariant Field::checkedFloat(const QVariant& value) const
{
    const bool fromText = value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray
                          || value.typeId() == QMetaType::QChar;
    const QString typed = fromText ? value.toString().trimmed() : QString();
    if (fromText && typed.isEmpty())
        return {};
    // Each path throws, so code after a call to it runs only with a usable number; the dereference
    // of read below depends on that. The currency wording wins over the range wording, so a money
    // field with limits does not list them.
    const auto refuse = [&](const QString& shown) {
        if (m_currency)
            throw Error(QStringLiteral("'%1' är inget giltigt belopp (fältet %2)").arg(shown, DisplayLabel()));
        if (m_minValue != 0 || m_maxValue != 0)
            throw Error(QStringLiteral("'%1' är inte ett giltigt tal för fältet %2, som tar tal från %3 till %4")
                            .arg(shown, DisplayLabel(), floatToStr(m_minValue), floatToStr(m_maxValue)));
        throw Error(QStringLiteral("'%1' är inte ett giltigt tal (fältet %2)").arg(shown, DisplayLabel()));
    };
    double d = 0;
    if (fromText) {
        const std::optional<double> read = readNumber(typed);
        if (!read)
            refuse(typed);
        d = *read;
    } else {
        bool ok = false;
        d = value.toDouble(&ok);
        if (!ok)
            refuse(text(value));
    }
    // A number from the program itself is shown as a program writes it: "1e+308", "nan".
    if (!std::isfinite(d) || ((m_minValue != 0 || m_maxValue != 0) && (d < m_minValue || d > m_maxValue)))
        refuse(fromText ? typed : QString::number(d, 'g', 15));
    return d;
}

// Booleans are centred; the remaining types that are not numbers go left.
int Field::Alignment() const
{
    switch (m_type) {
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::Float:
        return int(Qt::AlignRight | Qt::AlignVCenter);
    case FieldType::Boolean:
        return int(Qt::AlignCenter);
    default:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
}

// The result refers to the stored value and is not a copy, so use it before the record is changed.
// store() takes its own copy of the old value before writing.
const QVariant& Field::current() const
{
    if (!m_dataSet || m_slot < 0)
        return nullVariant();
    return m_dataSet->valueAt(m_slot);
}

bool Field::IsNull() const { return current().isNull(); }

// Goes through store(), so a read-only field or a dataset not being edited refuses it, and the
// events run as for any other value.
void Field::Clear() { store(QVariant()); }

QString Field::AsString() const
{
    const QVariant& v = current();
    if (v.isNull())
        return {};
    // Latin-1 turns each byte into one character, so any byte sequence gives a text of the same
    // length.
    if (m_type == FieldType::Blob)
        return QString::fromLatin1(v.toByteArray());
    // The type test makes the cast valid, and the string is shared instead of converted.
    if (v.typeId() == QMetaType::QString)
        return *static_cast<const QString*>(v.constData());
    return text(v);
}

// Null reads as 0, so ask IsNull() when the difference matters. The getter can throw: a LargeInt
// of 3000000000 does not fit, and a text that is no number is refused. A Float of 2.5 reads as 2.
int Field::AsInteger() const
{
    const QVariant& v = current();
    if (v.isNull())
        return 0;
    return convert(v, FieldType::Integer, m_name).toInt();
}

qlonglong Field::AsLargeInt() const
{
    const QVariant& v = current();
    if (v.isNull())
        return 0;
    return convert(v, FieldType::LargeInt, m_name).toLongLong();
}

double Field::AsFloat() const
{
    const QVariant& v = current();
    if (v.isNull())
        return 0.0;
    return convert(v, FieldType::Float, m_name).toDouble();
}

QDateTime Field::AsDateTime() const
{
    const QVariant& v = current();
    if (v.isNull())
        return {};
    return convert(v, FieldType::DateTime, m_name).toDateTime();
}

// For a DateTime field this is the date part; null gives an invalid QDate.
QDate Field::AsDate() const
{
    const QVariant& v = current();
    if (v.isNull())
        return {};
    return convert(v, FieldType::Date, m_name).toDate();
}

bool Field::AsBoolean() const
{
    const QVariant& v = current();
    if (v.isNull())
        return false;
    return convert(v, FieldType::Boolean, m_name).toBool();
}

QVariant Field::AsVariant() const { return current(); }

QByteArray Field::AsBytes() const
{
    const QVariant& v = current();
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QString)
        return v.toString().toUtf8();
    return v.toByteArray();
}

void Field::SetAsString(const QString& value) { store(value); }
void Field::SetAsInteger(int value) { store(value); }
void Field::SetAsLargeInt(qlonglong value) { store(value); }
void Field::SetAsFloat(double value) { store(value); }
// convert() passes a QDateTime on without testing it, so an invalid one has to become null here.
// SetAsDate does the same.
void Field::SetAsDateTime(const QDateTime& value) { store(value.isValid() ? QVariant(value) : QVariant()); }
void Field::SetAsDate(const QDate& value) { store(value.isValid() ? QVariant(value) : QVariant()); }
void Field::SetAsBoolean(bool value) { store(value); }
void Field::SetAsVariant(const QVariant& value) { store(value); }
// A null array clears the field, but an empty array that is not null is stored in a Blob as zero
// bytes.
void Field::SetAsBytes(const QByteArray& value) { store(value.isNull() ? QVariant() : QVariant(value)); }

QString Field::DisplayText() const { return displayText(current()); }

QString Field::displayText(const QVariant& v) const
{
    if (v.isNull())
        return {};
    switch (m_type) {
    case FieldType::Integer:
    case FieldType::LargeInt:
        return m_displayFormat.isEmpty() ? v.toString() : formatFloat(m_displayFormat, v.toDouble());
    case FieldType::Float:
        // The format is passed on even when empty, so formatFloat decides how an unformatted
        // number looks.
        return formatFloat(m_displayFormat, v.toDouble());
    case FieldType::Date:
        return m_displayFormat.isEmpty() ? dateToStr(v.toDate()) : formatDateTime(m_displayFormat, QDateTime(v.toDate(), QTime(0, 0)));
    case FieldType::DateTime:
        return m_displayFormat.isEmpty() ? dateTimeToStr(v.toDateTime()) : formatDateTime(m_displayFormat, v.toDateTime());
    case FieldType::Time:
        // formatDateTime needs a full date and time, so the time is placed on a fixed day. That
        // day shows only if the format asks for date parts.
        return m_displayFormat.isEmpty() ? timeToStr(v.toTime()) : formatDateTime(m_displayFormat, QDateTime(QDate(1899, 12, 30), v.toTime()));
    case FieldType::Blob:
        return QStringLiteral("(BLOB)");
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return v.typeId() == QMetaType::QString ? *static_cast<const QString*>(v.constData()) : v.toString();
    }
}

QString Field::Text() const
{
    const QVariant& v = current();
    if (v.isNull())
        return {};
    // The edit format applies to number fields only; for other types it is ignored.
    if (!m_editFormat.isEmpty() && (m_type == FieldType::Float || m_type == FieldType::Integer || m_type == FieldType::LargeInt))
        return formatFloat(m_editFormat, v.toDouble());
    // The display format is left out on purpose of editing: 1234.567 shown with two decimals still
    // reaches the editor with all three.
    if (m_type == FieldType::Float)
        return floatToStr(v.toDouble());
    return AsString();
}

void Field::SetText(const QString& text) { store(text); }

QVariant Field::OldValue() const
{
    if (!m_dataSet || m_slot < 0)
        return {};
    return m_dataSet->originalValueAt(m_slot);
}

bool Field::AssignedInCurrentChange() const
{
    return m_dataSet && m_slot >= 0 && m_dataSet->assignedAt(m_slot);
}

// The order of the checks matters: the calculation case must be handled before other uses of a
// context are refused, and nothing is written until the value has passed conversion, range and
// length.
void Field::store(QVariant value)
{
    if (!m_dataSet)
        throw Error(QStringLiteral("Fältet %1 hör inte till någon datamängd").arg(m_name));
    ClientDataSet& ds = *m_dataSet;
    // While calculated fields are computed, the value goes straight into the row being calculated.
    // The early return skips the length check, the events and the calculateBuffer() call below.
    const bool calculating = ds.m_context && ds.m_contextState == DataSetState::CalcFields;
    if (calculating) {
        if (!IsCalculated())
            throw Error(QStringLiteral("Fältet '%1' kan inte ändras medan de beräknade fälten räknas").arg(DisplayLabel()));
        (*ds.m_context)[m_slot] = convert(value, m_type, m_name);
        return;
    }
    if (ds.m_context)
        throw Error(QStringLiteral("Fältet '%1' kan inte ändras i ett filter").arg(DisplayLabel()));
    // Only the Calculated kind is closed to editing; an InternalCalc field can be set in Edit or
    // Insert like a data field.
    if (m_readOnly || m_kind == FieldKind::Calculated || m_type == FieldType::DataSet)
        throw Error(QStringLiteral("Fältet '%1' kan inte ändras").arg(DisplayLabel()));
    if (ds.m_state != DataSetState::Edit && ds.m_state != DataSetState::Insert)
        throw Error(QStringLiteral("Datamängden %1 är inte i redigeringsläge").arg(ds.objectName()));
    // What a column stores must be a number: a NaN or an infinity in a row can never be found
    // again by the value it holds.
    value = m_type == FieldType::Float && !value.isNull() && value.isValid() ? checkedFloat(value) : convert(value, m_type, m_name);
    // A size of 0 means no limit, and Memo is not limited at all. The length counts UTF-16 units,
    // so a character outside the basic plane takes two. The cast is valid because convert()
    // returns a QString or null for this type.
    if (m_type == FieldType::String && m_size > 0 && !value.isNull()) {
        const qsizetype length = static_cast<const QString*>(value.constData())->size();
        if (length > m_size)
            throw Error(QStringLiteral("Texten är för lång för fältet '%1': %2 tecken, högst %3 får plats")
                            .arg(DisplayLabel()).arg(length).arg(m_size));
    }
    // The new value is written before the handler runs, so the handler reads it through the field
    // as usual. If the handler sets this same field, the flag sends that inner call to the plain
    // write below instead of validating again.
    if (OnValidate && !m_inValidate) {
        const QVariant old = current();
        ds.setValueAt(*this, value);
        m_inValidate = true;
        try {
            OnValidate(*this);
        } catch (...) {
            // Catches whatever is thrown, not only Error. The flag must be cleared before
            // rethrowing, or later edits of the field would skip validation.
            m_inValidate = false;
            ds.setValueAt(*this, old);
            throw;
        }
        m_inValidate = false;
    } else {
        ds.setValueAt(*this, std::move(value));
    }
    // Runs before OnChange, so the handler sees the record after recalculation.
    ds.calculateBuffer();
    // The flag keeps a handler that sets its own field from calling itself without end. If the
    // handler throws, the new value stays, unlike in OnValidate.
    if (OnChange && !m_inChange) {
        m_inChange = true;
        try {
            OnChange(*this);
        } catch (...) {
            m_inChange = false;
            throw;
        }
        m_inChange = false;
    }
    ds.emitRowChanged(ds.m_cur);
}

} // namespace db
