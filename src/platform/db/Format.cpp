/*
 * Turns numbers, dates and times into text by format patterns and locale, and reads such text back
 * into values. For a number, the pattern is cut into sections, the section that fits the value is
 * parsed, and the value is rounded on its decimal digits before the section's literals, zeros and
 * separators are applied. Dates and times are written in one pass over the pattern, where the
 * meaning of a letter can depend on what came before it. The plain writers and the readers share
 * the same short date and time patterns. Reading reports failure through the return value, and no
 * state is kept between calls.
 */
#include "Format.h"

#include <QStringList>

#include <cmath>

namespace db {

namespace {

// Cuts a format at semicolons outside quotes. Quote marks stay in the pieces because parseSection
// needs them to tell literals from placeholders. An unclosed quote runs to the end of the text.
QStringList splitSections(const QString& format)
{
    QStringList sections;
    QString current;
    QChar quote;
    for (QChar c : format) {
        if (!quote.isNull()) {
            current += c;
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
            current += c;
        } else if (c == u';') {
            sections << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // The last piece is added even when empty, so the list has at least one entry and formatFloat
    // can take sections[0] unchecked.
    sections << current;
    return sections;
}

// One parsed section. minDecimals are written even as zeros, while digits from there up to
// maxDecimals appear only when needed. Without a placeholder the whole literal text sits in
// prefix.
struct NumberSection {
    QString prefix;
    QString suffix;
    int intZeros = 0;
    int minDecimals = 0;
    int maxDecimals = 0;
    bool thousands = false;
    bool hasPlaceholder = false;
};

// Reads a section character by character, holding literal text back until it is known to stand
// before the first placeholder or after the last. "kr #,##0.0# st" gives prefix "kr ", one integer
// zero, thousands on, one to two decimals and suffix " st".
NumberSection parseSection(const QString& section)
{
    NumberSection s;
    bool afterPoint = false;
    bool seenPlaceholder = false;
    QString pendingLiteral;
    QChar quote;
    for (QChar c : section) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                pendingLiteral += c;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'0' || c == u'#') {
            if (!seenPlaceholder) {
                s.prefix = pendingLiteral;
                pendingLiteral.clear();
            }
            // Literals between placeholders are rare in the formats in use; they are dropped.
            pendingLiteral.clear();
            seenPlaceholder = true;
            if (afterPoint) {
                ++s.maxDecimals;
                // The last 0 after the point sets the minimum, so a # before it counts too: "0.#0"
                // demands two decimals.
                if (c == u'0')
                    s.minDecimals = s.maxDecimals;
            } else if (c == u'0') {
                ++s.intZeros;
            }
        } else if (c == u'.' && !afterPoint) {
            // The point counts as a placeholder, so in a pattern such as ".00" the text before it
            // must be saved as prefix here.
            if (!seenPlaceholder) {
                s.prefix = pendingLiteral;
                pendingLiteral.clear();
            }
            seenPlaceholder = true;
            afterPoint = true;
        } else if (c == u',' && !afterPoint) {
            // The comma is only a switch: wherever it stands before the point, applySection groups
            // by three.
            s.thousands = true;
        } else {
            pendingLiteral += c;
        }
    }
    s.hasPlaceholder = seenPlaceholder;
    if (seenPlaceholder)
        s.suffix = pendingLiteral;
    else
        s.prefix = pendingLiteral;
    return s;
}

// Decimal digits of |value| rounded half away from zero at `decimals` places, taken from the
// 15 significant digits a double holds (so 2.675 rounds to 2.68 as written, not as stored).
void roundedDigits(double value, int decimals, QString& intPart, QString& decPart)
{
    // The value must be finite, since infinity and NaN have no exponent part to split off;
    // formatFloat sorts them out first. The sign is dropped here and is left to the caller.
    const QByteArray e = QByteArray::number(std::fabs(value), 'e', 14); // d.dddddddddddddde+XX
    const qsizetype ePos = e.indexOf('e');
    QByteArray mantissa = e.left(ePos);
    mantissa.remove(1, 1);
    const int exponent = e.mid(ePos + 1).toInt();
    // digits with the decimal point after position (exponent + 1)
    QByteArray digits = mantissa;
    int pointPos = exponent + 1;
    // Values below one need leading zeros so that a digit stands before the point. 0.05 has
    // exponent -2 and pointPos -1, so two zeros go in front and the digits become "005...", read
    // as 0.05.
    if (pointPos <= 0) {
        digits.prepend(QByteArray(-pointPos + 1, '0'));
        pointPos = 1;
    }
    // Pads so that digits[cut], the first digit to be dropped, exists even for large values or
    // many decimals.
    if (digits.size() < pointPos + decimals + 1)
        digits.append(QByteArray(pointPos + decimals + 1 - digits.size(), '0'));
    const int cut = pointPos + decimals;
    const bool up = digits[cut] >= '5';
    digits.truncate(cut);
    if (up) {
        int i = cut - 1;
        // Carries the rounding through trailing nines. 9.99 at one decimal keeps "99", which turns
        // to "00"; the loop runs off the front, a 1 is prepended and the point moves, giving "10"
        // and "0".
        while (i >= 0 && digits[i] == '9') {
            digits[i] = '0';
            --i;
        }
        if (i >= 0) {
            digits[i] = static_cast<char>(digits[i] + 1);
        } else {
            digits.prepend('1');
            ++pointPos;
        }
    }
    QByteArray ip = digits.left(pointPos);
    // Strips leading zeros but keeps one digit, because applySection and roundsToZero expect a
    // lone "0" for an empty whole part.
    while (ip.size() > 1 && ip[0] == '0')
        ip.remove(0, 1);
    intPart = QString::fromLatin1(ip);
    decPart = QString::fromLatin1(digits.mid(pointPos));
}

// Writes the value without its sign, so formatFloat must add a minus or choose a section that has
// its own. A section without placeholders yields just its literal text.
QString applySection(const NumberSection& s, double value, const QLocale& locale)
{
    if (!s.hasPlaceholder)
        return s.prefix;
    QString ip;
    QString dp;
    roundedDigits(value, s.maxDecimals, ip, dp);
    // A zero whole part is removed first, and the integer zeros of the section then bring it back
    // if wanted: 0.5 gives ".5" under "#.0" but "0.5" under "0.0", with the locale's decimal mark.
    if (ip == QLatin1String("0"))
        ip.clear();
    if (ip.size() < s.intZeros)
        ip = QString(s.intZeros - ip.size(), u'0') + ip;
    // Grouping follows the zero padding, so padded zeros are grouped as well: 5 under "0,000"
    // becomes "0005" and then 0, separator, 005.
    if (s.thousands && ip.size() > 3) {
        const QString sep = locale.groupSeparator();
        QString grouped;
        const qsizetype n = ip.size();
        for (qsizetype i = 0; i < n; ++i) {
            if (i > 0 && (n - i) % 3 == 0)
                grouped += sep;
            grouped += ip[i];
        }
        ip = grouped;
    }
    // Drops the optional zeros from the right: 1.5 under "0.0#" is rounded to "50" and shortened
    // to "5", where minDecimals stops it.
    while (dp.size() > s.minDecimals && dp.endsWith(u'0'))
        dp.chop(1);
    QString result = s.prefix + ip;
    if (!dp.isEmpty())
        result += locale.decimalPoint() + dp;
    return result + s.suffix;
}

// Uses the same rounding as the output, so the answer agrees with the digits that would be shown:
// -0.004 is zero at two decimals but not at three.
bool roundsToZero(double value, int decimals)
{
    QString ip;
    QString dp;
    roundedDigits(value, decimals, ip, dp);
    for (QChar c : ip + dp)
        if (c != u'0')
            return false;
    return true;
}

// Finds the first character after a pattern letter that is neither letter nor blank, such as the
// hyphen in "yyyy-MM-dd". The fallback serves patterns without one.
QChar separatorAfter(const QString& pattern, const QString& letters, QChar fallback)
{
    bool seen = false;
    for (QChar c : pattern) {
        if (letters.contains(c)) {
            seen = true;
        } else if (seen && !c.isLetter() && !c.isSpace()) {
            return c;
        }
    }
    return fallback;
}

QChar dateSeparator(const QLocale& locale) { return separatorAfter(locale.dateFormat(QLocale::ShortFormat), QStringLiteral("yMd"), u'-'); }
QChar timeSeparator(const QLocale& locale) { return separatorAfter(locale.timeFormat(QLocale::ShortFormat), QStringLiteral("hHm"), u':'); }

// Only the separator comes from the locale. Hours are written in 24-hour form with two digits,
// whatever the locale's own time pattern says.
QString longTimeQt(const QLocale& locale)
{
    const QChar s = timeSeparator(locale);
    return QStringLiteral("HH") + s + QStringLiteral("mm") + s + QStringLiteral("ss");
}

QString shortTimeQt(const QLocale& locale) { return QStringLiteral("HH") + timeSeparator(locale) + QStringLiteral("mm"); }

// Fills with zeros on the left up to width; a longer number is not cut.
QString pad(int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

} // namespace

QString formatFloat(const QString& format, double value, const QLocale& locale)
{
    if (std::isnan(value) || std::isinf(value))
        return floatToStr(value, locale);
    if (format.isEmpty())
        return floatToStr(value, locale);
    const QStringList sections = splitSections(format);
    const NumberSection positive = parseSection(sections[0]);
    // The zero section is chosen by the rounded value, using the decimals of the first section:
    // under "0.00;;none" the value 0.004 gives "none". It is tested before the sign so that small
    // negative values reach it too.
    if (sections.size() >= 3 && !sections[2].isEmpty() && roundsToZero(value, positive.maxDecimals))
        return applySection(parseSection(sections[2]), 0.0, locale);
    if (value < 0) {
        // The negative section gets the value without its sign and must show the sign itself: -1.5
        // under "0.00;(0.00)" gives "(1.50)".
        if (sections.size() >= 2 && !sections[1].isEmpty())
            return applySection(parseSection(sections[1]), -value, locale);
        // Keeps a minus from standing before nothing but zeros: -0.004 under "0.00" is written as
        // zero.
        if (roundsToZero(value, positive.maxDecimals))
            return applySection(positive, 0.0, locale);
        return u'-' + applySection(positive, -value, locale);
    }
    return applySection(positive, value, locale);
}

// Walks the pattern with i at the next unread character; each branch writes its piece and moves i
// past what it used. Letters match in either case, and characters without a meaning are copied as
// they are.
QString formatDateTime(const QString& format, const QDateTime& value, const QLocale& locale)
{
    if (!value.isValid() && !value.date().isValid())
        return {};
    const QDate date = value.date();
    const QTime time = value.time().isValid() ? value.time() : QTime(0, 0);
    // Needed before the walk, since the hour usually comes before the marker that makes it a
    // 12-hour one.
    const bool twelveHour = format.contains(QLatin1String("am/pm"), Qt::CaseInsensitive)
                            || format.contains(QLatin1String("a/p"), Qt::CaseInsensitive)
                            || format.contains(QLatin1String("ampm"), Qt::CaseInsensitive);
    QString out;
    // Tells whether an m means minutes or month. Separators and quoted text leave it set, so in
    // "yyyy-mm-dd hh:mm" the first mm is the month and the second the minutes.
    bool lastWasHour = false;
    const qsizetype n = format.size();
    qsizetype i = 0;
    // Captures i by reference, so it measures the run at the current position. Callers cap the
    // result where longer runs have no meaning, and the remaining letters then start a new run.
    auto runLength = [&](QChar letter) {
        qsizetype j = i;
        while (j < n && format[j].toLower() == letter)
            ++j;
        return int(j - i);
    };
    while (i < n) {
        const QChar c = format[i];
        const QChar lc = c.toLower();
        if (c == u'"' || c == u'\'') {
            // Without a closing quote the rest of the pattern is literal text.
            const qsizetype end = format.indexOf(c, i + 1);
            out += format.mid(i + 1, (end < 0 ? n : end) - i - 1);
            i = end < 0 ? n : end + 1;
            continue;
        }
        if (lc == u'c' ) {
            out += date.toString(shortDateFormatQt(locale));
            // Midnight is treated as a date without a time, as in dateTimeToStr.
            if (time != QTime(0, 0))
                out += u' ' + time.toString(longTimeQt(locale));
            ++i;
            lastWasHour = false;
            continue;
        }
        if (lc == u'd') {
            const int len = std::min(runLength(u'd'), 6);
            switch (len) {
            case 1: out += QString::number(date.day()); break;
            case 2: out += pad(date.day(), 2); break;
            case 3: out += locale.dayName(date.dayOfWeek(), QLocale::ShortFormat); break;
            case 4: out += locale.dayName(date.dayOfWeek(), QLocale::LongFormat); break;
            case 5: out += date.toString(shortDateFormatQt(locale)); break;
            default: out += locale.toString(date, QLocale::LongFormat); break;
            }
            i += len;
            lastWasHour = false;
            continue;
        }
        if (lc == u'm') {
            const int len = std::min(runLength(u'm'), 4);
            if (lastWasHour) {
                const int l = std::min(len, 2);
                out += l == 1 ? QString::number(time.minute()) : pad(time.minute(), 2);
                i += l;
                // Cleared once the minutes are written, so a later m is the month again.
                lastWasHour = false;
                continue;
            }
            switch (len) {
            case 1: out += QString::number(date.month()); break;
            case 2: out += pad(date.month(), 2); break;
            case 3: out += locale.monthName(date.month(), QLocale::ShortFormat); break;
            default: out += locale.monthName(date.month(), QLocale::LongFormat); break;
            }
            i += len;
            continue;
        }
        if (lc == u'y') {
            const int len = runLength(u'y');
            out += len <= 2 ? pad(date.year() % 100, 2) : pad(date.year(), 4);
            i += len;
            lastWasHour = false;
            continue;
        }
        if (lc == u'h') {
            const int len = std::min(runLength(u'h'), 2);
            int hour = time.hour();
            if (twelveHour) {
                // Hour 0 becomes 12 and 13 becomes 1.
                hour %= 12;
                if (hour == 0)
                    hour = 12;
            }
            out += len == 1 ? QString::number(hour) : pad(hour, 2);
            i += len;
            lastWasHour = true;
            continue;
        }
        if (lc == u'n' || lc == u's') {
            const int len = std::min(runLength(lc), 2);
            const int v = lc == u'n' ? time.minute() : time.second();
            out += len == 1 ? QString::number(v) : pad(v, 2);
            i += len;
            lastWasHour = false;
            continue;
        }
        if (lc == u'z') {
            const int len = runLength(u'z');
            out += len >= 3 ? pad(time.msec(), 3) : QString::number(time.msec());
            i += len;
            continue;
        }
        if (lc == u't') {
            const int len = std::min(runLength(u't'), 2);
            out += time.toString(len == 1 ? shortTimeQt(locale) : longTimeQt(locale));
            i += len;
            lastWasHour = false;
            continue;
        }
        if (lc == u'a') {
            const QStringView rest = QStringView(format).mid(i);
            if (rest.startsWith(QLatin1String("am/pm"), Qt::CaseInsensitive)) {
                // The case of the marker's first letter decides the case of the output. The "ampm"
                // form further down takes the locale's own texts instead.
                const bool upper = format[i].isUpper();
                const QString text = time.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
                out += upper ? text.toUpper() : text;
                i += 5;
                continue;
            }
            if (rest.startsWith(QLatin1String("a/p"), Qt::CaseInsensitive)) {
                const bool upper = format[i].isUpper();
                const QString text = time.hour() < 12 ? QStringLiteral("a") : QStringLiteral("p");
                out += upper ? text.toUpper() : text;
                i += 3;
                continue;
            }
            if (rest.startsWith(QLatin1String("ampm"), Qt::CaseInsensitive)) {
                out += time.hour() < 12 ? locale.amText() : locale.pmText();
                i += 4;
                continue;
            }
        }
        // An unquoted slash or colon stands for the locale's separator; quote it to get the
        // character itself. An a that begins no marker also ends up here and is copied.
        if (c == u'/') {
            out += dateSeparator(locale);
        } else if (c == u':') {
            out += timeSeparator(locale);
        } else {
            out += c;
        }
        ++i;
    }
    return out;
}

// Shared by formatDateTime, dateToStr and strToDate, so a change here alters both how dates are
// written and how they are read.
QString shortDateFormatQt(const QLocale& locale) { return locale.dateFormat(QLocale::ShortFormat); }

QString dateToStr(const QDate& date, const QLocale& locale)
{
    return date.isValid() ? date.toString(shortDateFormatQt(locale)) : QString();
}

QString timeToStr(const QTime& time, const QLocale& locale)
{
    return time.isValid() ? time.toString(longTimeQt(locale)) : QString();
}

// A time of midnight is left out, so such a value looks like a plain date; strToDateTime turns a
// plain date back into midnight.
QString dateTimeToStr(const QDateTime& value, const QLocale& locale)
{
    if (!value.isValid())
        return {};
    QString text = dateToStr(value.date(), locale);
    if (value.time() != QTime(0, 0))
        text += u' ' + timeToStr(value.time(), locale);
    return text;
}

QString floatToStr(double value, const QLocale& locale)
{
    // Works on a copy, since the option that drops thousands separators must not reach the
    // caller's locale.
    QLocale l = locale;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    // Whole values below 1e15 are written without decimals or exponent, 1500.0 as 1500. The rest,
    // including NaN and infinity, get up to 15 significant digits.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return l.toString(value, 'f', 0);
    return l.toString(value, 'g', 15);
}

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// A blank between thousands: the ordinary one and the no-break ones regional formats use.
bool isGroupBlank(QChar c) { return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F) || c == QChar(0x2009); }

} // namespace

// Reads without a locale: comma and point both serve as decimal mark, and only blanks may group
// thousands. "1 250,50" is collected as "1250.50". Whatever is malformed or ambiguous gives
// nullopt rather than a guess.
std::optional<double> readNumber(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    const qsizetype n = t.size();
    QString c;   // the number in the C form: sign, digits, point, digits, exponent
    c.reserve(n + 2);
    // Accepts the typographic minus (U+2212) as well as the hyphen. A plus is skipped.
    if (i < n && (t[i] == u'-' || t[i] == u'+' || t[i] == QChar(0x2212))) {
        c += t[i] == u'+' ? QString() : QStringLiteral("-");
        ++i;
    }
    // The whole part: plain digits, or groups of three behind a first group of one to three,
    // each after a single blank.
    qsizetype groupLength = 0;
    int groups = 1;
    qsizetype wholeDigits = 0;
    bool wholeZero = true;
    while (i < n) {
        if (isDigit(t[i])) {
            c += t[i];
            wholeZero = wholeZero && t[i] == u'0';
            ++groupLength;
            ++wholeDigits;
            ++i;
        } else if (isGroupBlank(t[i]) && i + 1 < n && isDigit(t[i + 1])) {
            // Checks the group that this blank ends: one to three digits for the first, exactly
            // three for later ones. "1 250 000" passes, while "1250 000" fails.
            if (groupLength < 1 || (groups == 1 ? groupLength > 3 : groupLength != 3))
                return std::nullopt;
            groupLength = 0;
            ++groups;
            ++i;
        } else {
            break;
        }
    }
    // The last group has no blank after it, so it is checked here; this refuses "1 25".
    if (groups > 1 && groupLength != 3)
        return std::nullopt;
    // One decimal mark, comma or point.
    qsizetype decimals = 0;
    bool mark = false;
    if (i < n && (t[i] == u',' || t[i] == u'.')) {
        mark = true;
        c += u'.';
        ++i;
        while (i < n && isDigit(t[i])) {
            c += t[i];
            ++decimals;
            ++i;
        }
    }
    // Refuses empty text, a lone sign and a lone decimal mark.
    if (wholeDigits + decimals == 0)
        return std::nullopt;
    // An exponent, as programs write small and large numbers.
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        c += u'e';
        ++i;
        if (i < n && (t[i] == u'-' || t[i] == u'+'))
            c += t[i++];
        const qsizetype start = i;
        while (i < n && isDigit(t[i]))
            c += t[i++];
        if (i == start)
            return std::nullopt;
    }
    // Anything left over, such as a unit or a second decimal mark, makes the whole text
    // unreadable.
    if (i != n)
        return std::nullopt;
    // "1,250" and "12.500" are a decimal number to one reader and a thousands group to another.
    if (mark && decimals == 3 && groups == 1 && wholeDigits >= 1 && wholeDigits <= 3 && !wholeZero)
        return std::nullopt;
    bool ok = false;
    const double value = c.toDouble(&ok);
    // Also refuses numbers too large for a double, such as "1e999".
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// On failure value keeps what it held, unlike strToDate and strToTime, which overwrite theirs.
bool strToFloat(const QString& text, double& value)
{
    const std::optional<double> read = readNumber(text);
    if (read)
        value = *read;
    return read.has_value();
}

// Tries the locale's short form first, then ISO, then eight plain digits such as 20240501. The
// order matters for text that fits more than one form. On failure value is left invalid.
bool strToDate(const QString& text, QDate& value, const QLocale& locale)
{
    const QString t = text.trimmed();
    value = locale.toDate(t, shortDateFormatQt(locale));
    if (!value.isValid())
        value = QDate::fromString(t, Qt::ISODate);
    if (!value.isValid())
        value = QDate::fromString(t, QStringLiteral("yyyyMMdd"));
    return value.isValid();
}

bool strToTime(const QString& text, QTime& value, const QLocale& locale)
{
    const QString t = text.trimmed();
    // The first pattern that fits the whole text wins. The fixed colon forms cover locales with
    // another separator, and "H:mm" admits a one-digit hour such as 7:30.
    for (const QString& f : {longTimeQt(locale), shortTimeQt(locale), QStringLiteral("HH:mm:ss.zzz"),
                             QStringLiteral("HH:mm:ss"), QStringLiteral("HH:mm"), QStringLiteral("H:mm")}) {
        value = QTime::fromString(t, f);
        if (value.isValid())
            return true;
    }
    return false;
}

// Splits at the first blank and reads each half with strToDate and strToTime. A date alone is set
// to midnight. If that fails, the whole text is tried as ISO, and value is invalid when this fails
// too.
bool strToDateTime(const QString& text, QDateTime& value, const QLocale& locale)
{
    const QString t = text.trimmed();
    const qsizetype space = t.indexOf(u' ');
    QDate date;
    if (space < 0) {
        if (strToDate(t, date, locale)) {
            value = QDateTime(date, QTime(0, 0));
            return true;
        }
        value = QDateTime::fromString(t, Qt::ISODateWithMs);
        return value.isValid();
    }
    QTime time;
    // Further blanks between date and time do no harm, since strToTime trims its text.
    if (strToDate(t.left(space), date, locale) && strToTime(t.mid(space + 1), time, locale)) {
        value = QDateTime(date, time);
        return true;
    }
    value = QDateTime::fromString(t, Qt::ISODateWithMs);
    return value.isValid();
}

} // namespace db
