/*
 * Checks two things that clients depend on: which providers the registry offers for each database,
 * and which rows the system database refuses. The registry test only looks up definitions in the
 * shared registry object. The database test builds a temporary licenser.fdb from its script and
 * lets the engine's own constraints answer.
 */
#include "ServerFixture.h"

#include "appserver/ProviderRegistry.h"

using namespace servertest;

namespace {

TEST(ServerProviders, RegistryNamesAndDatabases)
{
    const server::ProviderRegistry& registry = server::ProviderRegistry::instance();
    // The names clients bind to, spelt as they are.
    for (const char* name : {"dspLogin", "dspLev", "dspValuta", "dspKonto", "dspBetVillkor", "dspObjekt", "dspYear",
                             "dspUsers", "dspTexter", "dspEpost", "dspSearchKonto", "dspSearchObjekt", "dspCheckKonto",
                             "dspAntal", "dspFast", "dspNyttNummer", "dspMallar", "dsplEVFaktura", "dspTemp",
                             "dspAddPictures", "dspPicutres", "dspGetPicture", "dspPdf", "dspSetBild", "dspPrnData",
                             "dspDefaults", "dspCompanyUsers", "dspRaderaUser", "dspLista", "dspListaAttesterat",
                             "dspListaVilande", "dspListaKlara", "dspImportBGC", "dspImport", "dspBilderImport",
                             "dspListaImport", "dspLevReg", "dspObjektLista", "dspObjektListaAttest", "dspFavoriter"})
        EXPECT_TRUE(registry.find(QString::fromLatin1(name), server::ProviderDatabase::Company)) << name;
    // dspDefaults and dspFast stand in both lists: a name can have one entry for each database,
    // and the second argument of find selects between them.
    for (const char* name : {"dspCompanies", "dspAllCompanies", "dspLicensUsers", "dspDefaults", "dspFast", "dspLog",
                             "dspKlientkontroll", "dsplicUserQuery", "dspInstans", "dspUserSettings", "dspSystemUsers"})
        EXPECT_TRUE(registry.find(QString::fromLatin1(name), server::ProviderDatabase::System)) << name;
    EXPECT_FALSE(registry.find(QStringLiteral("dsplevfaktura"), server::ProviderDatabase::Company)) << "names are exact";
    EXPECT_FALSE(registry.find(QStringLiteral("dsppicutres")));

    // Command text only where clients send it.
    QStringList withText;
    // Goes through the whole registry instead of a list of names, so a provider that starts to
    // accept command text fails the test until it is added below.
    for (const server::ProviderEntry& entry : registry.all()) {
        if (entry.definition.acceptsCommandText)
            withText << entry.definition.name;
    }
    withText.sort();
    // The sort compares character codes, with upper case before lower case, so dspTempAdmin comes
    // before dsplEVFaktura. New names must be placed in that order.
    EXPECT_EQ(withText, (QStringList{QStringLiteral("dspCompanies"), QStringLiteral("dspLista"), QStringLiteral("dspObjektLista"),
                                     QStringLiteral("dspPicutres"), QStringLiteral("dspTemp"), QStringLiteral("dspTempAdmin"),
                                     QStringLiteral("dsplEVFaktura"), QStringLiteral("dsplicUserQuery")}));

    const auto invoice = registry.find(QStringLiteral("dsplEVFaktura"));
    // The result is dereferenced below, so the test has to stop here if nothing was found.
    ASSERT_TRUE(invoice);
    EXPECT_TRUE(invoice->definition.neverWritten.contains(QStringLiteral("TIDPUNKT")));
    EXPECT_EQ(invoice->definition.details.first().fieldName, QStringLiteral("qLevTransar"));
}

} // namespace

namespace {

TEST(ServerSystemDatabase, CompanyNamesAreUniqueRegardlessOfCase)
{
    testenv::TempDatabase system(QStringLiteral("db/licenser.sql"), QStringLiteral("licenser.fdb"));
    QSqlDatabase db = system.connect();
    QSqlQuery q(db);
    // Returns the result of exec, so a broken constraint shows as false. The databas value is the
    // same in each row and must therefore not be unique.
    auto insert = [&](const QString& guid, const QString& name) {
        q.prepare(QStringLiteral("INSERT INTO companies (guid, name, databas) VALUES (?, ?, 'x.fdb')"));
        q.addBindValue(guid);
        q.addBindValue(name);
        return q.exec();
    };
    // The variants with other GUIDs differ from this name only in letter case, including the Å, so
    // the comparison has to fold letters outside ASCII too.
    EXPECT_TRUE(insert(QStringLiteral("{1}"), QStringLiteral("Åkeri AB")));
    EXPECT_FALSE(insert(QStringLiteral("{2}"), QStringLiteral("ÅKERI AB")));
    EXPECT_FALSE(insert(QStringLiteral("{3}"), QStringLiteral("åkeri ab")));
    EXPECT_TRUE(insert(QStringLiteral("{4}"), QStringLiteral("Åkeri AB 2")));
    EXPECT_FALSE(insert(QStringLiteral("{4}"), QStringLiteral("Annat AB"))) << "one row per GUID";
    // Yes/no columns read back without padding.
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO users (typ, userid, namn) VALUES (0, 'ANNA', 'Anna')")));
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT aktiv FROM users WHERE userid = 'ANNA'")));
    ASSERT_TRUE(q.next());
    // The INSERT leaves aktiv out, so the J is the column's default value.
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("J"));
}

} // namespace
