#include "AttestSeal.h"

#include "Twofish.h"

#include "db/ClientDataSet.h"

#include <QStringList>

namespace norvika::invoice {

namespace {

QString sealTime(const QDateTime& tidpunkt)
{
    // QDateTime::toString with a format is not localised: the separators stay as written.
    return tidpunkt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

QString AttestSealText(int invoiceId, int typ, const QString& userId, const QDateTime& tidpunkt)
{
    return QStringLiteral("%1;%2;%3;%4").arg(invoiceId).arg(typ).arg(userId, sealTime(tidpunkt));
}

QString AttestSeal(int invoiceId, int typ, const QString& userId, const QDateTime& tidpunkt)
{
    return shared::EncodeString(AttestSealText(invoiceId, typ, userId, tidpunkt));
}

void SealAttestRow(db::ClientDataSet& dataSet)
{
    const auto field = [&dataSet](const char* name) -> db::Field& { return dataSet.FieldByName(QString::fromLatin1(name)); };
    field("KEYCODE").SetAsString(AttestSeal(field("INVOICEID").AsInteger(), field("TYP").AsInteger(),
                                            field("USERID").AsString(), field("TIDPUNKT").AsDateTime()));
}

int CheckAttestSeal(const QString& keyCode, int invoiceId, int typ, const QString& userId, const QDateTime& tidpunkt)
{
    // An encoded text is at least one cipher block in its text form; anything shorter (a hash
    // of the old kind included) is no seal of ours.
    if (keyCode.trimmed().size() <= 39)
        return 0;
    QString decoded;
    try {
        decoded = shared::DecodeString(keyCode.trimmed());
    } catch (...) {
        return 0;
    }
    if (decoded.count(QLatin1Char(';')) != 3)
        return 0;
    const QStringList parts = decoded.split(QLatin1Char(';'));
    const QStringList expected{QString::number(invoiceId), QString::number(typ), userId.trimmed(), sealTime(tidpunkt)};
    for (int i = 0; i < 4; ++i)
        if (parts[i].isEmpty() || parts[i].compare(expected[i], Qt::CaseInsensitive) != 0)
            return 0;
    return 1;
}

} // namespace norvika::invoice
