/*
 * Formats amounts for editors, sets the limits of amount and rate fields, and decides whether an
 * approval limit covers an invoice.
 */
#include "Belopp.h"

#include "vbFunc.h"

#include "db/Field.h"

#include <QLocale>

#include <cmath>

namespace norvika::data {

QString BeloppText(double value, int decimals)
{
    QLocale locale;
    const QString group = locale.groupSeparator();
    // Only a blank, no-break or narrow no-break separator is kept.
    if (group != QLatin1String(" ") && group != QString(QChar(0x00A0)) && group != QString(QChar(0x202F)))
        locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}

void SetBeloppField(db::Field& field, const QString& label)
{
    field.SetCurrency(true);
    field.SetRange(-kMaxBelopp, kMaxBelopp);
    field.SetDisplayLabel(label);
}

void SetKursField(db::Field& field, const QString& label)
{
    field.SetRange(0.0, kMaxKurs);
    field.SetDisplayLabel(label);
}

double AttestBeloppSEK(double belopp, double valutakurs)
{
    double kurs = shared::RoundDecimals(valutakurs, 4);
    // Written as a negation so that NaN also becomes 1.
    if (!(kurs > 0))
        kurs = 1.0;
    return shared::RoundDecimals(std::fabs(shared::RoundDecimals(belopp, 2)) * kurs, 2);
}

bool TackerAttestRatt(double attestRatt, double belopp, double valutakurs)
{
    const double ratt = shared::RoundDecimals(attestRatt, 2);
    return ratt > 0 && ratt >= AttestBeloppSEK(belopp, valutakurs);
}

} // namespace norvika::data
