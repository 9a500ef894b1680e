/*
 * Turns a users row into a rights record and translates picture states between enum value, stored
 * name and display text. The state functions share one constant table: value to text goes through
 * entry(), which indexes by ordinal, while name to value scans the rows. A new state therefore
 * needs its row at the position of its ordinal, and PictureStatusCount must grow with it.
 */
#include "vbnDataM.h"

namespace norvika::data {

namespace {

struct StatusEntry {
    TPictureStatus value;
    const char16_t* name;
    const char16_t* text;
};

// One row per state, in ordinal order: the stored name and the display text.
constexpr std::array<StatusEntry, PictureStatusCount> kStatuses{{
    {psUnkown, u"psUnkown", u"Okänd"},
    {psNew, u"psNew", u"Mottagen"},
    {psReceived, u"psReceived", u"Registrerad"},
    {psGodkand, u"psGodkand", u"Godkänd"},
    {psAttest, u"psAttest", u"Attesterad"},
    {psReady, u"psReady", u"Klar"},
    {psUpdated, u"psUpdated", u"Överförd"},
    {psMakulerad, u"psMakulerad", u"Makulerad"},
    {psVilande, u"psVilande", u"Vilande"},
    {psImporterad, u"psImporterad", u"Importerad"},
}};

// The range check comes before the indexing, so a cast integer such as -1 or 10 lands on the
// psUnkown row instead of reading outside the table.
const StatusEntry& entry(TPictureStatus status)
{
    const int ordinal = static_cast<int>(status);
    return ordinal >= 0 && ordinal < PictureStatusCount ? kStatuses[ordinal] : kStatuses[psUnkown];
}

} // namespace

TAuthorised TAuthorised::fromUsersRow(const std::function<QVariant(const QString& column)>& column)
{
    TAuthorised rights;
    const QVariant limit = column(QStringLiteral("ATTESTBELOPP"));
    rights.AttestBelopp = limit.isNull() ? 0.0 : limit.toDouble();
    rights.Scanning = IsJa(column(QStringLiteral("SCANNING")));
    rights.Overforing = IsJa(column(QStringLiteral("OVERFORING")));
    rights.Administrator = IsJa(column(QStringLiteral("ADMINISTATOR")));
    rights.Kontering = IsJa(column(QStringLiteral("KONTERING")));
    rights.AllaFakturor = IsJa(column(QStringLiteral("ALLAFAKTUROR")));
    rights.Arkiv = IsJa(column(QStringLiteral("FAKTURAARKIV")));
    return rights;
}

TAuthorised TAuthorised::sysdba()
{
    TAuthorised rights;
    rights.Scanning = rights.Overforing = rights.Administrator = true;
    rights.Kontering = rights.AllaFakturor = rights.Arkiv = true;
    return rights;
}

bool IsJa(const QVariant& value)
{
    // The text is compared untrimmed, so "J " with a trailing blank counts as no.
    return !value.isNull() && value.toString().compare(u"J", Qt::CaseInsensitive) == 0;
}

const std::array<TPictureStatus, PictureStatusCount>& AllPictureStatuses()
{
    // Built once, on the first call; later calls return a reference to the same array.
    static const std::array<TPictureStatus, PictureStatusCount> all = [] {
        std::array<TPictureStatus, PictureStatusCount> values{};
        for (int i = 0; i < PictureStatusCount; ++i)
            values[i] = kStatuses[i].value;
        return values;
    }();
    return all;
}

QString PictureStatusName(TPictureStatus status)
{
    return QString::fromUtf16(entry(status).name);
}

std::optional<TPictureStatus> TryPictureStatusFromName(QStringView name)
{
    // Trimming only narrows the view, without copying: "PSRECEIVED  " matches psReceived.
    const QStringView trimmed = name.trimmed();
    for (const StatusEntry& e : kStatuses) {
        if (trimmed.compare(QStringView(e.name), Qt::CaseInsensitive) == 0)
            return e.value;
    }
    return std::nullopt;
}

TPictureStatus PictureStatusFromName(QStringView name)
{
    // A stored "psUnkown" and an unrecognised name look alike here; TryPictureStatusFromName tells
    // them apart.
    return TryPictureStatusFromName(name).value_or(psUnkown);
}

QString PictureStatusText(TPictureStatus status)
{
    return QString::fromUtf16(entry(status).text);
}

QString GetStatusText(TPictureStatus picStatus, int antal1, int antal2)
{
    // Each count matters in one state only: psGodkand with antal1 = 3 and antal2 = 0 falls through
    // to "Godkänd".
    if (picStatus == psReceived && antal1 > 0)
        return QStringLiteral("Delgodkänd");
    if (picStatus == psGodkand && antal2 > 0)
        return QStringLiteral("Delattesterad");
    return PictureStatusText(picStatus);
}

} // namespace norvika::data
