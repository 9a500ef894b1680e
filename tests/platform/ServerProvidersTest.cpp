#include "ServerFixture.h"

#include "appserver/ProviderRegistry.h"

#include <QDate>
#include <QSqlRecord>
#include <QRegularExpression>

using namespace servertest;

namespace {

// A value for each parameter name the registered SQL uses, so every statement can run.
QVariant sampleValue(const QString& parameter)
{
    const QString p = parameter.toUpper();
    if (p == QLatin1String("STARTTID") || p == QLatin1String("SLUTTID"))
        return QDate(2024, 6, 30);
    if (p == QLatin1String("USERID"))
        return kAdmin;
    if (p == QLatin1String("GUID"))
        return QStringLiteral("XXX");
    if (p == QLatin1String("STATUS"))
        return QStringLiteral("psNew");
    if (p == QLatin1String("NUMMERID"))
        return QStringLiteral("SYSLEVFAKTURA");
    if (p == QLatin1String("LEVNR"))
        return QStringLiteral(" ");
    if (p == QLatin1String("BILDID"))
        return 1;
    if (p == QLatin1String("SIDNR") || p == QLatin1String("TYP"))
        return 1;
    return 0; // keys and invoice numbers
}

QStringList parameters(const QString& sql)
{
    QStringList names;
    static const QRegularExpression pattern(QStringLiteral(R"(:([A-Za-z_][A-Za-z0-9_]*))"));
    QString withoutLiterals = sql;
    withoutLiterals.replace(QRegularExpression(QStringLiteral("'[^']*'")), QStringLiteral("''"));
    for (auto it = pattern.globalMatch(withoutLiterals); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (!names.contains(name))
            names << name;
    }
    return names;
}

// Runs sql with sample values; empty when it worked, else the engine's message.
QString run(const QSqlDatabase& db, const QString& sql)
{
    // Not forward-only: Qt's Firebird driver then repeats the output row of EXECUTE PROCEDURE forever.
    QSqlQuery query(db);
    if (!query.prepare(sql))
        return query.lastError().text();
    for (const QString& name : parameters(sql))
        query.bindValue(u':' + name, sampleValue(name));
    if (!query.exec())
        return query.lastError().text();
    // A procedure without outputs has no columns; the driver would still report rows.
    int rows = 0;
    while (query.record().count() > 0 && query.next() && ++rows < 1000) {
    }
    return rows < 1000 ? QString() : QStringLiteral("endless result");
}

void collect(const db::ProviderDefinition& definition, QList<QPair<QString, QString>>& statements)
{
    if (!definition.selectSql.isEmpty())
        statements << qMakePair(definition.name, definition.selectSql);
    for (const auto& detail : definition.details)
        collect(*detail.definition, statements);
}

TEST(ServerProviders, EveryRegisteredStatementRunsOnFreshDatabases)
{
    Installation install;
    // One picture for the procedure that links pictures to invoices.
    execSql(install.company(), QStringLiteral("INSERT INTO bilder (systemnr, sida, id, status) VALUES (-1, 1, ' ', 'psNew')"));

    const QString name = QStringLiteral("providers-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase company = fb::openConnection(install.company(), {}, name + QStringLiteral("-c"));
        QSqlDatabase system = fb::openConnection(install.system(), {}, name + QStringLiteral("-s"));
        company.transaction();
        system.transaction();
        int count = 0;
        for (const server::ProviderEntry& entry : server::ProviderRegistry::instance().all()) {
            QList<QPair<QString, QString>> statements;
            collect(entry.definition, statements);
            const QSqlDatabase& db = entry.database == server::ProviderDatabase::Company ? company : system;
            for (const auto& [provider, sql] : statements) {
                EXPECT_EQ(run(db, sql).toStdString(), std::string()) << provider.toStdString() << ": " << sql.toStdString();
                ++count;
            }
            if (entry.definition.selectSql.isEmpty()) {
                EXPECT_TRUE(entry.definition.acceptsCommandText) << entry.definition.name.toStdString();
            }
            // A provider that writes names the columns that identify a row.
            if (!entry.definition.tableName.isEmpty()) {
                EXPECT_FALSE(entry.definition.keyFields.isEmpty()) << entry.definition.name.toStdString();
            }
        }
        EXPECT_GT(count, 35);
        company.rollback();
        system.rollback();
        company.close();
        system.close();
    }
    QSqlDatabase::removeDatabase(name + QStringLiteral("-c"));
    QSqlDatabase::removeDatabase(name + QStringLiteral("-s"));
}

TEST(ServerProviders, RegistryNamesAndDatabases)
{
    const server::ProviderRegistry& registry = server::ProviderRegistry::instance();
    // The names clients bind to, spelt as they are.
    for (const char* name : {"dspLogin", "dspLev", "dspValuta", "dspKonto", "dspBetVillkor", "dspObjekt", "dspYear",
                             "dspUsers", "dspTexter", "dspEpost", "dspSearchKonto", "dspSearchObjekt", "dspCheckKonto",
                             "dspAntal", "dspFast", "dspNyttNummer", "dspMallar", "dsplEVFaktura", "dspTemp",
                             "dspAddPictures", "dspPicutres", "dspGetPicture", "dspPdf", "dspSetBild", "dspPrnData",
                             "dspDefaults", "dspCompanyUsers", "dspRaderaUser"})
        EXPECT_TRUE(registry.find(QString::fromLatin1(name), server::ProviderDatabase::Company)) << name;
    for (const char* name : {"dspCompanies", "dspAllCompanies", "dspLicensUsers", "dspDefaults", "dspFast", "dspLog",
                             "dspKlientkontroll", "dsplicUserQuery", "dspInstans"})
        EXPECT_TRUE(registry.find(QString::fromLatin1(name), server::ProviderDatabase::System)) << name;
    EXPECT_FALSE(registry.find(QStringLiteral("dspLevFaktura"), server::ProviderDatabase::Company)) << "names are exact";
    EXPECT_FALSE(registry.find(QStringLiteral("dsppicutres")));

    // Command text only where clients send it.
    QStringList withText;
    for (const server::ProviderEntry& entry : registry.all()) {
        if (entry.definition.acceptsCommandText)
            withText << entry.definition.name;
    }
    withText.sort();
    EXPECT_EQ(withText, (QStringList{QStringLiteral("dspCompanies"), QStringLiteral("dspPicutres"), QStringLiteral("dspTemp"),
                                     QStringLiteral("dsplEVFaktura"), QStringLiteral("dsplicUserQuery")}));

    const auto invoice = registry.find(QStringLiteral("dsplEVFaktura"));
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
    auto insert = [&](const QString& guid, const QString& name) {
        q.prepare(QStringLiteral("INSERT INTO companies (guid, name, databas) VALUES (?, ?, 'x.fdb')"));
        q.addBindValue(guid);
        q.addBindValue(name);
        return q.exec();
    };
    EXPECT_TRUE(insert(QStringLiteral("{1}"), QStringLiteral("Åkeri AB")));
    EXPECT_FALSE(insert(QStringLiteral("{2}"), QStringLiteral("ÅKERI AB")));
    EXPECT_FALSE(insert(QStringLiteral("{3}"), QStringLiteral("åkeri ab")));
    EXPECT_TRUE(insert(QStringLiteral("{4}"), QStringLiteral("Åkeri AB 2")));
    EXPECT_FALSE(insert(QStringLiteral("{4}"), QStringLiteral("Annat AB"))) << "one row per GUID";
    // Yes/no columns read back without padding.
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO users (typ, userid, namn) VALUES (0, 'ANNA', 'Anna')")));
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT aktiv FROM users WHERE userid = 'ANNA'")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("J"));
}

} // namespace
