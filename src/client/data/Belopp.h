#pragma once

// Amounts and approval limits, one rule each for the whole program.
//
// Amount fields take only finite amounts within what an invoice carries; rate fields only rates a
// currency can have. The limit rule says whether a user's approval limit covers an invoice: the
// invoice card, the work lists (through the card), the approver picker, the check of an approver
// list and the approval by e-mail all ask it, and a rule in the database may restate it (its
// contract below is exact so that the two can be compared).

#include <QString>

namespace db {
class Field;
}

namespace norvika::data {

// The largest amount in either direction: 999 999 999 999,99. Cents stay exact in a double far
// beyond it, and a rate times it stays far from what the database can hold.
inline constexpr double kMaxBelopp = 999999999999.99;
// The largest rate of a currency to the home currency.
inline constexpr double kMaxKurs = 1000000.0;

// A number as an editor shows it, with the given decimals, so that the program's one reading of
// numbers (db::readNumber) gives it back: thousands apart by blanks where the regional settings
// group them so, else not grouped at all (a comma or a point between thousands would read as
// decimals).
QString BeloppText(double value, int decimals = 2);

// Marks a Float field as an amount (money, -kMaxBelopp to kMaxBelopp) with the label its
// refusals name it by.
void SetBeloppField(db::Field& field, const QString& label);
// Marks a Float field as a rate (0 to kMaxKurs) with the label its refusals name it by.
void SetKursField(db::Field& field, const QString& label);

// The amount an approval limit is measured against: the invoice's amount in the home currency
// (SEK), whatever its sign:
//   AttestBeloppSEK = round2(|round2(belopp)| * k),  k = round4(valutakurs), and k = 1 when
//   round4(valutakurs) <= 0 (as the coding rows take a missing rate).
// round2, round4: to 2 or 4 decimals, halves to even (shared::RoundDecimals).
double AttestBeloppSEK(double belopp, double valutakurs);

// Whether an approval limit (users.ATTESTBELOPP, in SEK) covers an invoice of belopp in its
// currency at valutakurs:
//   round2(attestRatt) > 0  and  round2(attestRatt) >= AttestBeloppSEK(belopp, valutakurs).
// A limit of 0 covers nothing; a credit note or a negative invoice needs the limit of its size.
bool TackerAttestRatt(double attestRatt, double belopp, double valutakurs);

} // namespace norvika::data
