#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace db {

// Number and date formats with the class library's format strings, as field display formats and
// the Parts' texts use them. The regional settings are the default QLocale (the program sets it;
// tests pin it).

// "###,###,##0.00", ",0.00;-,0.00", "0.####": '0' a digit always shown, '#' a digit shown when
// significant, '.' the decimal separator, ',' anywhere in the integer part switches thousand
// groups on, "'text'" and "\"text\"" literal, up to three sections (positive;negative;zero).
// Rounds half away from zero. An empty format gives the general form (up to 15 significant digits).
QString formatFloat(const QString& format, double value, const QLocale& locale = QLocale());

// "yyyy-mm-dd hh:nn:ss": d dd ddd dddd ddddd(short date) dddddd(long date), m mm mmm mmmm (m after
// h is minutes), yy yyyy, h hh, n nn, s ss, z zzz, t (short time) tt (long time), c, am/pm, a/p;
// "/" the regional date separator, ":" the regional time separator; quoted text literal.
// An invalid date-time gives an empty text.
QString formatDateTime(const QString& format, const QDateTime& value, const QLocale& locale = QLocale());

// The regional forms the class library uses when no format is given.
QString shortDateFormatQt(const QLocale& locale = QLocale());   // as a QDate::toString pattern
QString dateToStr(const QDate& date, const QLocale& locale = QLocale());
QString timeToStr(const QTime& time, const QLocale& locale = QLocale());
QString dateTimeToStr(const QDateTime& value, const QLocale& locale = QLocale()); // the time left out at midnight
QString floatToStr(double value, const QLocale& locale = QLocale());

// The one reading of a number that a user typed or an outside source wrote (a payment code, a
// mail), whatever the regional settings: "," and "." are both the decimal mark, and blanks (also
// the no-break ones) group the whole part in thousands ("1 250,50", "1250.50"); a sign in front
// and an exponent behind ("1e-5") are read. Refused (nullopt), never guessed at: a text a reader
// could take two ways, that is one mark followed by exactly three digits behind a whole part of
// one to three digits that is not 0 ("1,250", "12.500": decimals here, thousands elsewhere);
// two marks ("1.250,50", "1,250.50"); groups of other than three digits; anything else, such
// as "nan" and "inf"; and numbers beyond a double.
std::optional<double> readNumber(const QString& text);
bool strToFloat(const QString& text, double& value);
// Reading what a user typed: regional forms first, then ISO forms. Return false when unreadable.
bool strToDate(const QString& text, QDate& value, const QLocale& locale = QLocale());
bool strToDateTime(const QString& text, QDateTime& value, const QLocale& locale = QLocale());
bool strToTime(const QString& text, QTime& value, const QLocale& locale = QLocale());

} // namespace db
