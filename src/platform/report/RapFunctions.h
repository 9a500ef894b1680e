#pragma once

// The program's own functions of the report language: a case-insensitive replace, the ISO week
// and weekday of a date, and rounding to a power of ten with halves to the even neighbour.

#include "ReportFunctions.h"

namespace report {

class TvbReplaceFunction : public ReportFunction {
public:
    FunctionGroup Group() const override { return FunctionGroup::String; }
    QString GetSignature() const override;
    void ExecuteFunction(QVariantList& aParams) const override;
};

class TvbWeekOfTheYear : public ReportFunction {
public:
    FunctionGroup Group() const override { return FunctionGroup::DateTime; }
    QString GetSignature() const override;
    void ExecuteFunction(QVariantList& aParams) const override;
};

class TvbDayOfTheWeek : public ReportFunction {
public:
    FunctionGroup Group() const override { return FunctionGroup::DateTime; }
    QString GetSignature() const override;
    void ExecuteFunction(QVariantList& aParams) const override;
};

class TvbRoundTo : public ReportFunction {
public:
    FunctionGroup Group() const override { return FunctionGroup::Math; }
    QString GetSignature() const override;
    void ExecuteFunction(QVariantList& aParams) const override;
};

// The plain operations, for callers outside the language.
QString vbReplace(const QString& s, const QString& oldPattern, const QString& newPattern);
int vbWeekOfTheYear(const QDate& date);
int vbDayOfTheWeek(const QDate& date);
double vbRoundTo(double value, int digit);   // throws TemplateError for digit outside -20..20

// Registers the four at program start, in this order: vbReplace, vbWeekOfTheYear,
// vbDayOfTheWeek, vbRoundTo; unregisters them by the same names.
void RegisterRapFunctions();
void UnregisterRapFunctions();

} // namespace report
