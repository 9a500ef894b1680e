#pragma once

// The seal (KEYCODE) of an approval row. Every writer of approval rows seals through
// SealAttestRow: the coding frame, the card's state changes, e-mail replies and the import.
//
// The sealed text is "<invoice>;<type>;<user>;<yyyy-mm-dd hh:mm:ss>" with a fixed date and time
// form, whatever the computer's regional settings, encoded with the installation's string key
// (EncodeString). A seal that is a plain hash of the text proves nothing (anyone can compute it)
// and never counts as valid.

#include <QDateTime>
#include <QString>

namespace db {
class ClientDataSet;
}

namespace norvika::invoice {

// The text a row's seal encodes.
QString AttestSealText(int invoiceId, int typ, const QString& userId, const QDateTime& tidpunkt);
// The seal of that text.
QString AttestSeal(int invoiceId, int typ, const QString& userId, const QDateTime& tidpunkt);
// Seals the current record of any dataset with the fields INVOICEID, TYP, USERID, TIDPUNKT and
// KEYCODE; the dataset must be in edit or insert state.
void SealAttestRow(db::ClientDataSet& dataSet);
// 1 when the seal decodes to exactly the row's values (user compared without regard to case),
// else 0; a damaged seal that cannot be decoded is 0.
int CheckAttestSeal(const QString& keyCode, int invoiceId, int typ, const QString& userId, const QDateTime& tidpunkt);

} // namespace norvika::invoice
