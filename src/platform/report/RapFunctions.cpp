/*
 * Implements four functions that report expressions can call, each as a plain C++ function with a
 * class that adapts it to the report language. An adapter's ExecuteFunction reads its arguments
 * from the front of the list and writes the result into the slot after the last one, so a function
 * of two parameters reads 0 and 1 and fills 2. Expressions find the adapters by name in
 * FunctionRegistry, so RegisterRapFunctions must run before a report that uses them is evaluated.
 */
#include "RapFunctions.h"

#include "ReportError.h"

#include <QDate>
#include <QDateTime>

#include <cfenv>
#include <cmath>

namespace report {

namespace {

QDate dateOf(const QVariant& v)
{
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    return v.toDate();
}

// A null parameter gives a null result: the template shows nothing instead of a made-up value.
bool anyNull(const QVariantList& p, int count)
{
    for (int i = 0; i < count; ++i)
        if (p[i].isNull())
            return true;
    return false;
}

} // namespace

QString vbReplace(const QString& s, const QString& oldPattern, const QString& newPattern)
{
    // An empty pattern would match without moving the search forward, and the loop would not end.
    if (oldPattern.isEmpty())
        return s;
    QString out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = s.indexOf(oldPattern, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        out += QStringView(s).mid(from, at - from);
        out += newPattern;
        // The search goes on after the match in the source, so inserted text is not searched
        // again: replacing "a" by "aa" in "aa" gives "aaaa".
        from = at + oldPattern.size();
    }
    out += QStringView(s).mid(from);
    return out;
}

int vbWeekOfTheYear(const QDate& date)
{
    // Weeks follow ISO 8601, so 1 January 2021 gives 53, a week of the year before. An invalid
    // date gives 0.
    return date.weekNumber();
}

int vbDayOfTheWeek(const QDate& date)
{
    // Monday is 1 and Sunday 7; an invalid date gives 0.
    return date.dayOfWeek();
}

double vbRoundTo(double value, int digit)
{
    if (digit < -20 || digit > 20)
        throw TemplateError(QStringLiteral("vbRoundTo: antalet siffror %1 ligger utanför -20..20").arg(digit));
    // digit is the power of ten to round to: 2 means hundreds, -2 two decimals. With digit 2, 250
    // becomes 2.5, then 2, then 200, while 350 becomes 3.5, then 4, then 400.
    const long double factor = std::pow(10.0L, static_cast<long double>(digit));
    // nearbyint follows the thread's rounding mode, so halves go to even only under FE_TONEAREST;
    // the caller's mode is put back afterwards.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const long double rounded = std::nearbyint(static_cast<long double>(value) / factor);
    std::fesetround(mode);
    return static_cast<double>(rounded * factor);
}

QString TvbReplaceFunction::GetSignature() const
{
    return QStringLiteral("function vbReplace(const S,OldPattern,NewPattern: string): string;");
}

void TvbReplaceFunction::ExecuteFunction(QVariantList& aParams) const
{
    // There is no null test here: a null argument is read as empty text, so a null pattern returns
    // S unchanged.
    aParams[3] = vbReplace(aParams[0].toString(), aParams[1].toString(), aParams[2].toString());
}

QString TvbWeekOfTheYear::GetSignature() const
{
    return QStringLiteral("function vbWeekOfTheYear( const AValue:TDateTime ):integer;");
}

void TvbWeekOfTheYear::ExecuteFunction(QVariantList& aParams) const
{
    aParams[1] = anyNull(aParams, 1) ? QVariant() : QVariant(vbWeekOfTheYear(dateOf(aParams[0])));
}

QString TvbDayOfTheWeek::GetSignature() const
{
    return QStringLiteral("function vbDayOfTheWeek( const AValue:TDateTime ):integer;");
}

void TvbDayOfTheWeek::ExecuteFunction(QVariantList& aParams) const
{
    aParams[1] = anyNull(aParams, 1) ? QVariant() : QVariant(vbDayOfTheWeek(dateOf(aParams[0])));
}

QString TvbRoundTo::GetSignature() const
{
    return QStringLiteral("function vbRoundTo(const AValue: double; const ADigit: integer): double;");
}

void TvbRoundTo::ExecuteFunction(QVariantList& aParams) const
{
    if (anyNull(aParams, 2)) {
        aParams[2] = QVariant();
        return;
    }
    // The range is tested before narrowing to int, since 4294967298 would otherwise turn into 2
    // and pass.
    const qlonglong digit = aParams[1].toLongLong();
    if (digit < -20 || digit > 20)
        throw TemplateError(QStringLiteral("vbRoundTo: antalet siffror %1 ligger utanför -20..20").arg(digit));
    aParams[2] = vbRoundTo(aParams[0].toDouble(), static_cast<int>(digit));
}

void RegisterRapFunctions()
{
    auto& r = FunctionRegistry::instance();
    r.Register(QStringLiteral("vbReplace"), std::make_shared<TvbReplaceFunction>());
    r.Register(QStringLiteral("vbWeekOfTheYear"), std::make_shared<TvbWeekOfTheYear>());
    r.Register(QStringLiteral("vbDayOfTheWeek"), std::make_shared<TvbDayOfTheWeek>());
    r.Register(QStringLiteral("vbRoundTo"), std::make_shared<TvbRoundTo>());
}

void UnregisterRapFunctions()
{
    auto& r = FunctionRegistry::instance();
    for (const char* name : {"vbReplace", "vbWeekOfTheYear", "vbDayOfTheWeek", "vbRoundTo"})
        r.Unregister(QString::fromLatin1(name));
}

} // namespace report
