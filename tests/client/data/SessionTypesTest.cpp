/*
 * Pins down how picture statuses and user rights are read from stored values and shown to users.
 * One table drives the status checks in both directions, from enum to name and text and from name
 * back to enum, with the row position as the expected ordinal. The rights are built from a column
 * lookup passed as a callback, so a plain map serves as the users row and no database is opened.
 */
#include "vbnDataM.h"

#include <QVariantMap>

#include <gtest/gtest.h>

using namespace norvika::data;

namespace {

struct StatusRow {
    TPictureStatus status;
    const char* name;
    const char* text;
};

// The stored names are what the databases hold; the texts are what users read.
const StatusRow kStatusTable[] = {
    {psUnkown, "psUnkown", "Okänd"},          {psNew, "psNew", "Mottagen"},
    {psReceived, "psReceived", "Registrerad"}, {psGodkand, "psGodkand", "Godkänd"},
    {psAttest, "psAttest", "Attesterad"},     {psReady, "psReady", "Klar"},
    {psUpdated, "psUpdated", "Överförd"},     {psMakulerad, "psMakulerad", "Makulerad"},
    {psVilande, "psVilande", "Vilande"},      {psImporterad, "psImporterad", "Importerad"},
};

TEST(PictureStatus, NamesOrdinalsAndTextsAsStored)
{
    // This has to stop the test on failure: the loop uses the table position as an index into
    // AllPictureStatuses(), so surplus rows would index past the last status.
    ASSERT_EQ(std::size(kStatusTable), static_cast<size_t>(PictureStatusCount));
    for (size_t i = 0; i < std::size(kStatusTable); ++i) {
        const StatusRow& row = kStatusTable[i];
        SCOPED_TRACE(row.name);
        // Row order carries meaning here: psReady sits at index 5 and must have the value 5. A
        // status inserted in the middle shifts the rows after it and fails on this line.
        EXPECT_EQ(static_cast<int>(row.status), static_cast<int>(i));
        EXPECT_EQ(AllPictureStatuses()[i], row.status);
        EXPECT_EQ(PictureStatusName(row.status), QString::fromUtf8(row.name));
        EXPECT_EQ(PictureStatusFromName(QString::fromUtf8(row.name)), row.status);
        EXPECT_EQ(PictureStatusText(row.status), QString::fromUtf8(row.text));
    }
}

TEST(PictureStatus, ReadsPaddedAndOtherCaseNamesAndTurnsUnknownIntoPsUnkown)
{
    EXPECT_EQ(PictureStatusFromName(u"psReady   "), psReady) << "CHAR columns come back padded";
    EXPECT_EQ(PictureStatusFromName(u"PSREADY"), psReady);
    // Near misses: blanks, the correctly spelled psUnknown, a display text, a name too long or too
    // short, and the ordinal of psReady as a digit. The Try variant reports no value, which sets
    // an unreadable name apart from a stored psUnkown.
    for (const char16_t* unknown : {u"", u"   ", u"psUnknown", u"Klar", u"psReadyX", u"ps", u"5"}) {
        SCOPED_TRACE(QString::fromUtf16(unknown).toStdString());
        EXPECT_FALSE(TryPictureStatusFromName(unknown).has_value());
        EXPECT_EQ(PictureStatusFromName(unknown), psUnkown);
    }
    EXPECT_EQ(PictureStatusName(static_cast<TPictureStatus>(42)), QStringLiteral("psUnkown"));
}

TEST(PictureStatus, PartlyApprovedTexts)
{
    struct Case {
        TPictureStatus status;
        int antal1, antal2;
        const char* text;
    };
    // One count matters per status: antal1 above zero changes psReceived, antal2 above zero
    // changes psGodkand. So psReceived with 0/5 stays Registrerad, and -1 is treated like 0.
    const Case cases[] = {
        {psReceived, 1, 0, "Delgodkänd"},   {psReceived, 0, 5, "Registrerad"},
        {psGodkand, 0, 1, "Delattesterad"}, {psGodkand, 4, 0, "Godkänd"},
        {psAttest, 3, 3, "Attesterad"},     {psReady, 2, 2, "Klar"},
        {psReceived, -1, 0, "Registrerad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PictureStatusName(c.status).toStdString() + " " + std::to_string(c.antal1) + "/" + std::to_string(c.antal2));
        EXPECT_EQ(GetStatusText(c.status, c.antal1, c.antal2), QString::fromUtf8(c.text));
    }
}

TEST(Authorised, ReadsJInAnyCaseFromTheUsersRow)
{
    // The two administrator spellings hold opposite values, so the result shows which column was
    // read.
    const QVariantMap row{{"ATTESTBELOPP", 2500.5}, {"SCANNING", "j"}, {"OVERFORING", "N"},
                          {"ADMINISTATOR", "J"},    {"ADMINISTRATOR", "N"}, {"KONTERING", QVariant()},
                          {"ALLAFAKTUROR", "Ja"},   {"FAKTURAARKIV", "J"}};
    const TAuthorised rights = TAuthorised::fromUsersRow([&](const QString& column) { return row.value(column); });
    EXPECT_DOUBLE_EQ(rights.AttestBelopp, 2500.5);
    EXPECT_TRUE(rights.Scanning);
    EXPECT_FALSE(rights.Overforing);
    EXPECT_TRUE(rights.Administrator) << "the column is ADMINISTATOR";
    EXPECT_FALSE(rights.Kontering) << "null";
    EXPECT_FALSE(rights.AllaFakturor) << "only J counts";
    EXPECT_TRUE(rights.Arkiv);

    const TAuthorised none = TAuthorised::fromUsersRow([](const QString&) { return QVariant(); });
    EXPECT_EQ(none, TAuthorised{});

    // The approval amount stays 0 although every flag is on.
    const TAuthorised sysdba = TAuthorised::sysdba();
    EXPECT_EQ(sysdba.AttestBelopp, 0.0);
    EXPECT_TRUE(sysdba.Scanning && sysdba.Overforing && sysdba.Administrator && sysdba.Kontering && sysdba.AllaFakturor && sysdba.Arkiv);
}

} // namespace
