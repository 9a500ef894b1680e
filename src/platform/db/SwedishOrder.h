#pragma once

#include <QStringView>

#include <string>

namespace db {

// Text order for indexes, sorting, Locate and filters: a fixed Swedish order table, the order of
// the database's PXW_SWEDFIN collation and of the Swedish regional settings, so that it does not
// depend on the machine's locale or ICU data. Letters compare by their base letter first
// (a < B < c), Å, Ä and Ö follow Z (Æ sorts as Ä, Ø as Ö, Ü as Y), accented letters sort with their
// base letter; digits come before letters and blanks and punctuation before digits. Ties are
// broken by accents, then by case (lower case first) unless the comparison ignores case.
// Characters outside Latin-1 and Latin Extended-A follow all of these in code point order.
int compareSwedish(QStringView a, QStringView b, bool caseInsensitive);

// Appends a byte key for text such that comparing keys bytewise (memcmp) orders texts exactly
// as compareSwedish does; used to sort many rows at once.
void appendSwedishSortKey(std::string& key, QStringView text, bool caseInsensitive);

// True when text starts with prefix under the same rules (partial keys, filters ending in '*').
bool startsWithSwedish(QStringView text, QStringView prefix, bool caseInsensitive);

// SQL-style LIKE: '%' any run, '_' one character, compared under the same rules.
bool likeSwedish(QStringView text, QStringView pattern, bool caseInsensitive);

} // namespace db
