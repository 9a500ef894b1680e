/*
 * Gives each UTF-16 unit a three-level weight and orders, keys and matches text by those weights
 * alone. The table is filled once at program start and only read afterwards; weightOf looks a
 * character up there or derives a weight for one beyond it. compareSwedish and
 * appendSwedishSortKey apply the levels in the same sequence, so a change to one needs the same
 * change in the other. likeSwedish tests single characters with sameChar instead.
 */
#include "SwedishOrder.h"

#include <QChar>

#include <array>

namespace db {

namespace {

// primary: the base letter's place; secondary: the accent; tertiary: 1 for upper case.
struct Weight {
    quint16 primary = 0;
    quint8 secondary = 0;
    quint8 tertiary = 0;
};

constexpr int kTableSize = 0x180; // Latin-1 and Latin Extended-A

// Primary weights: control and blank 0x0100+, punctuation keeps its code order below digits,
// digits 0x0200+, letters 0x0300 + 2*(letter index), Å Ä Ö after Z.
constexpr quint16 letterWeight(int index) { return static_cast<quint16>(0x0300 + 2 * index); }
constexpr int kAring = 26; // Å
constexpr int kAuml = 27;  // Ä
constexpr int kOuml = 28;  // Ö

struct Table {
    std::array<Weight, kTableSize> w{};

    void letter(char16_t upper, char16_t lower, int index, quint8 accent)
    {
        w[upper] = {letterWeight(index), accent, 1};
        if (lower)
            w[lower] = {letterWeight(index), accent, 0};
    }

    Table()
    {
        // Fills all slots first, since later steps overwrite those that need another place. '+'
        // (0x2B) keeps 0x012B, below the 0x0200 of '0'.
        for (int c = 0; c < kTableSize; ++c)
            w[c] = {static_cast<quint16>(0x0100 + c), 0, 0}; // punctuation, symbols: code order
        for (int c = 0; c < 0x20; ++c)
            w[c] = {static_cast<quint16>(0x0080 + c), 0, 0};
        w[u' '] = {0x00F0, 0, 0};
        w[0x00A0] = {0x00F0, 1, 0};
        for (int d = 0; d < 10; ++d)
            w[u'0' + d] = {static_cast<quint16>(0x0200 + d), 0, 0};
        for (int i = 0; i < 26; ++i)
            letter(char16_t(u'A' + i), char16_t(u'a' + i), i, 0);
        // Swedish letters after Z.
        letter(u'Å', u'å', kAring, 0);
        letter(u'Ä', u'ä', kAuml, 0);
        letter(u'Ö', u'ö', kOuml, 0);
        letter(u'Æ', u'æ', kAuml, 1);
        letter(u'Ø', u'ø', kOuml, 1);
        letter(u'Ü', u'ü', 'Y' - 'A', 1);
        // Accented letters with their base letter.
        auto base = [this](char16_t upper, char16_t lower, char b, quint8 accent) { letter(upper, lower, b - 'A', accent); };
        base(u'À', u'à', 'A', 1); base(u'Á', u'á', 'A', 2); base(u'Â', u'â', 'A', 3); base(u'Ã', u'ã', 'A', 4);
        base(u'Ç', u'ç', 'C', 1);
        base(u'È', u'è', 'E', 1); base(u'É', u'é', 'E', 2); base(u'Ê', u'ê', 'E', 3); base(u'Ë', u'ë', 'E', 4);
        base(u'Ì', u'ì', 'I', 1); base(u'Í', u'í', 'I', 2); base(u'Î', u'î', 'I', 3); base(u'Ï', u'ï', 'I', 4);
        base(u'Ð', u'ð', 'D', 1);
        base(u'Ñ', u'ñ', 'N', 1);
        base(u'Ò', u'ò', 'O', 1); base(u'Ó', u'ó', 'O', 2); base(u'Ô', u'ô', 'O', 3); base(u'Õ', u'õ', 'O', 4);
        base(u'Ù', u'ù', 'U', 1); base(u'Ú', u'ú', 'U', 2); base(u'Û', u'û', 'U', 3);
        base(u'Ý', u'ý', 'Y', 2);
        w[u'ÿ'] = {letterWeight('Y' - 'A'), 3, 0};
        w[u'ß'] = {letterWeight('S' - 'A'), 5, 0};
        // The step of two between letters leaves odd weights free: Þ gets 0x0338 + 1 = 0x0339,
        // after Ö and its variants.
        w[u'Þ'] = {static_cast<quint16>(letterWeight(kOuml) + 1), 0, 1};
        w[u'þ'] = {static_cast<quint16>(letterWeight(kOuml) + 1), 0, 0};
        // Latin Extended-A: pairs of upper/lower case letters with their base letter.
        const char bases[] = "AAAAAACCCCCCCCDDDDEEEEEEEEEEGGGGGGGGHHHHIIIIIIIIIIIIJJKKKLLLLLLLLLLNNNNNNNNNOOOOOOOORRRRRRSSSSSSSSTTTTTTUUUUUUUUUUUUWWYYYZZZZZZS";
        static_assert(sizeof(bases) - 1 == 0x80, "one base letter for each of U+0100..U+017F");
        for (int c = 0x100; c < 0x180; ++c) {
            const char b = bases[c - 0x100];
            const QChar ch(static_cast<char16_t>(c));
            const int lower = ch.toLower().unicode();
            // Both halves of a pair use the lower-case code, so Ā and ā share secondary 8 + 1 = 9
            // and differ in tertiary only. Latin-1 accents end at 5.
            w[c] = {letterWeight(b - 'A'), static_cast<quint8>(8 + (lower - 0x100)), static_cast<quint8>(ch.isUpper() ? 1 : 0)};
        }
        // Has to follow the loop, which filed these two under O.
        w[0x152] = {letterWeight(kOuml), 2, 1}; // Œ
        w[0x153] = {letterWeight(kOuml), 2, 0}; // œ
    }
};

// Filled during static initialisation, so an initialiser in another source file must not rely on
// it: the order between files is not fixed.
const Table kTable;

inline Weight weightOf(QChar c)
{
    const char16_t u = c.unicode();
    if (u < kTableSize)
        return kTable.w[u];
    return {static_cast<quint16>(0x1000 + (u & 0xEFFF)), 0, 0};
}

} // namespace

int compareSwedish(QStringView a, QStringView b, bool caseInsensitive)
{
    const qsizetype n = std::min(a.size(), b.size());
    int secondary = 0;
    int tertiary = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        const Weight wa = weightOf(a[i]);
        const Weight wb = weightOf(b[i]);
        if (wa.primary != wb.primary)
            return wa.primary < wb.primary ? -1 : 1;
        // Only the first accent difference is kept, and a later primary difference still overrides
        // it. "côte" sorts after "coté" because ô against o comes first.
        if (secondary == 0 && wa.secondary != wb.secondary)
            secondary = wa.secondary < wb.secondary ? -1 : 1;
        if (tertiary == 0 && wa.tertiary != wb.tertiary)
            tertiary = wa.tertiary < wb.tertiary ? -1 : 1;
    }
    // Length outranks accents and case: "é" comes before "ea" although its accent is the higher.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    if (secondary != 0)
        return secondary;
    return caseInsensitive ? 0 : tertiary;
}

void appendSwedishSortKey(std::string& key, QStringView text, bool caseInsensitive)
{
    // Primary weights (never 0) big-endian, a 0 terminator, then accents and, when case counts,
    // case: the later sections decide only between texts whose primaries are equal, as in
    // compareSwedish.
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const quint16 p = weightOf(text[i]).primary;
        // High byte first, so that bytewise order is numeric order. With case counted, "é" becomes
        // 03 08 00 00 03 00 01 00.
        key.push_back(char(p >> 8));
        key.push_back(char(p & 0xff));
    }
    key.push_back('\0');
    key.push_back('\0');
    // Adding 1 keeps 0 free for the terminator; the largest secondary, 135, still fits in a byte.
    for (qsizetype i = 0; i < n; ++i)
        key.push_back(char(weightOf(text[i]).secondary + 1));
    key.push_back('\0');
    if (!caseInsensitive) {
        for (qsizetype i = 0; i < n; ++i)
            key.push_back(char(weightOf(text[i]).tertiary + 1));
        key.push_back('\0');
    }
}

bool startsWithSwedish(QStringView text, QStringView prefix, bool caseInsensitive)
{
    if (prefix.size() > text.size())
        return false;
    // Both sides have equal length here, so only weights decide; an empty prefix matches any text.
    return compareSwedish(text.left(prefix.size()), prefix, caseInsensitive) == 0;
}

namespace {

// Agrees with compareSwedish returning 0 for two single characters: accents count even when case
// does not.
inline bool sameChar(QChar a, QChar b, bool caseInsensitive)
{
    if (a == b)
        return true;
    const Weight wa = weightOf(a);
    const Weight wb = weightOf(b);
    return wa.primary == wb.primary && wa.secondary == wb.secondary && (caseInsensitive || wa.tertiary == wb.tertiary);
}

} // namespace

bool likeSwedish(QStringView text, QStringView pattern, bool caseInsensitive)
{
    // Iterative wildcard match with backtracking to the last '%'.
    qsizetype t = 0;
    qsizetype p = 0;
    qsizetype starP = -1;
    qsizetype starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == u'%') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && (pattern[p] == u'_' || sameChar(pattern[p], text[t], caseInsensitive))) {
            ++p;
            ++t;
        } else if (starP >= 0) {
            // The last '%' takes in one more character and the rest of the pattern starts over.
            // For "aab" against "%ab", b fails on the second a, so '%' takes the first a and "ab"
            // matches from there.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // The text is used up: a '%' left over may stand for nothing, other pattern characters may
    // not.
    while (p < pattern.size() && pattern[p] == u'%')
        ++p;
    return p == pattern.size();
}

} // namespace db
