/*
 * Runs server::initializeInstallation in temporary folders and checks how it ends: a working
 * installation, a failure midway or a refused request. The helpers build a valid request and a
 * script folder, and the tests steer the outcome by passing another company script or changing one
 * field. Success is shown by logging in as the new administrator and querying both databases; the
 * other outcomes by the error text and by what is left in the data folder. The first two tests
 * start the engine before installing, while the last does not, as it expects each request to be
 * refused.
 */
#include "ServerFixture.h"

#include <QRegularExpression>

using namespace servertest;

namespace {

// The values are all valid, so a test that changes one field knows that this field caused the
// refusal.
server::InstallationRequest request(const QString& folder, const QString& scripts)
{
    server::InstallationRequest r;
    r.dataFolder = folder;
    r.sysDbaPassword = kSysDbaPassword;
    // Given in lower case on purpose: the installation stores it in upper case, and the login test
    // signs in as BO.
    r.adminUserId = QStringLiteral("bo");
    r.adminName = QStringLiteral("Bo Ek");
    r.adminPassword = QStringLiteral("bo-lösen");
    r.companyName = QStringLiteral("Demo AB");
    r.scriptFolder = scripts;
    return r;
}

// The system script is the real one and only the company script is the caller's, so a failure can
// be placed in the company part. The folder lies inside dir, which must outlive the installation
// run.
QString scriptFolder(QTemporaryDir& dir, const QByteArray& companyScript)
{
    const QString scripts = dir.filePath(QStringLiteral("scripts"));
    QDir().mkpath(scripts);
    QFile::copy(testenv::sourcePath(QStringLiteral("db/licenser.sql")), scripts + QStringLiteral("/licenser.sql"));
    // The file closes when the function returns, so its text is fully written before the
    // installation reads it.
    QFile company(scripts + QStringLiteral("/norvika.sql"));
    EXPECT_TRUE(company.open(QIODevice::WriteOnly));
    company.write(companyScript);
    return scripts;
}

// A script that cannot be read gives an empty array, not an error of its own; the trouble then
// shows in the test that installs with it.
QByteArray companyScriptText()
{
    QFile file(companyScript());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ServerInstallation, ResultIsUsableForALoginAndIsNotRepeated)
{
    useFastHashes();
    testenv::ensureFirebird();
    QTemporaryDir dir(testenv::dataDir() + QStringLiteral("/setup-XXXXXX"));
    const QString folder = dir.filePath(QStringLiteral("data"));
    // Kept unchanged so that the second attempt below repeats exactly the same request.
    const server::InstallationRequest r = request(folder, scriptFolder(dir, companyScriptText()));
    const server::InstallationResult result = server::initializeInstallation(r);
    EXPECT_TRUE(server::isInstalled(folder));
    EXPECT_EQ(result.companyFile, QStringLiteral("Norvika1.fdb"));
    // The GUID keeps its braces and upper-case letters: 32 hexadecimal digits and 4 hyphens make
    // the 36 characters. Lower-case letters would not match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\{[0-9A-F-]{36}\}$)")).match(result.companyGuid).hasMatch());

    {
        // The connection lives in this block only, so it is gone before the installation is tried
        // again on the same folder.
        server::ServerConnection connection(decode);
        connection.setLocalDataFolder(folder);
        connection.setDSAuthenticationUser(encode(QStringLiteral("BO")));
        connection.setDSAuthenticationPassword(encode(QStringLiteral("bo-lösen")));
        connection.Open();
        // Starts at a value Login should not leave, so that the 0 checked below must have been
        // written by it.
        int erp = -1;
        // With no company named, Login picks the only one and returns the name of its database
        // file.
        EXPECT_EQ(connection.methods().Login(QStringLiteral("BO"), QStringLiteral("bo-lösen"), QString(), QString(), erp, QString()),
                  result.companyFile);
        EXPECT_EQ(erp, 0);
        const QSqlDatabase company = connection.session().companyConnection();
        // Joins eight flags into one string, so one comparison covers them all. A flag with N
        // breaks the match, and a null flag makes the whole SQL concatenation null, which reads as
        // an empty string.
        EXPECT_EQ(queryValue(company, QStringLiteral("SELECT administator || aktiv || scanning || overforing || kontering"
                                                     " || allafakturor || fakturaarkiv || attest FROM users WHERE userid = 'BO'")).toString(),
                  QStringLiteral("JJJJJJJJ"));
        EXPECT_GT(queryValue(company, QStringLiteral("SELECT attestbelopp FROM users WHERE userid = 'BO'")).toDouble(), 0.0);
        EXPECT_EQ(connection.methods().CheckUser(QStringLiteral("SYSDBA"), kSysDbaPassword), QString());
        EXPECT_EQ(queryValue(connection.session().systemConnection(),
                             QStringLiteral("SELECT COUNT(*) FROM usersettings WHERE userid = 'BO' AND guid = ? AND administator = 'J'"),
                             {result.companyGuid}).toInt(), 1);
        // The seeded compatibility row lets this build through the later check.
        EXPECT_EQ(queryValue(connection.session().systemConnection(),
                             QStringLiteral("SELECT COUNT(*) FROM klientkontroll WHERE produkt = 'norvika' AND databas = 1"
                                            " AND klientmin <= ? AND servermin <= ?"), {NORVIKA_BUILD, NORVIKA_BUILD}).toInt(), 1);
    }

    expectServerError([&] { server::initializeInstallation(r); }, QStringLiteral("redan gjord"));
    EXPECT_TRUE(QFile::exists(result.companyDatabase)) << "a refused second run touches nothing";
    // A second run that got as far as adding a company would have taken the next file number.
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("Norvika2.fdb"))));
}

TEST(ServerInstallation, FailureLeavesNothingBehind)
{
    useFastHashes();
    testenv::ensureFirebird();
    struct Case {
        const char* what;
        QByteArray companyScript;
        QString expected;
    };
    // The cases fail at different depths. In the first, one table is created before the script
    // stops at the unknown type; in the second, the script succeeds but there is no users table to
    // put the administrator in.
    const Case cases[] = {
        {"company script fails", "CREATE TABLE users (userid VARCHAR(6));\nCREATE TABLE broken (x NOSUCHTYPE);\n",
         QStringLiteral("NOSUCHTYPE")},
        {"company database lacks the users table", "CREATE TABLE fast (dbversion INTEGER);\n",
         QStringLiteral("Administratören kunde inte läggas upp")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that leftovers of one cannot affect the next.
        QTemporaryDir dir(testenv::dataDir() + QStringLiteral("/setup-XXXXXX"));
        const QString folder = dir.filePath(QStringLiteral("data"));
        const server::InstallationRequest r = request(folder, scriptFolder(dir, c.companyScript));
        try {
            server::initializeInstallation(r);
            ADD_FAILURE() << "expected a failure";
        } catch (const server::ServerError& e) {
            EXPECT_TRUE(e.message().contains(c.expected)) << e.message().toStdString();
            // The error text carries wording from the database, as NOSUCHTYPE shows, so it is also
            // checked that neither password has followed along.
            EXPECT_FALSE(e.message().contains(r.adminPassword));
            EXPECT_FALSE(e.message().contains(r.sysDbaPassword));
        }
        EXPECT_FALSE(server::isInstalled(folder));
        // Also holds if the data folder itself is gone, since listing a missing folder gives an
        // empty list.
        EXPECT_TRUE(QDir(folder).entryList(QStringList{QStringLiteral("*.fdb")}, QDir::Files).isEmpty());
    }
}

TEST(ServerInstallation, RefusesBadRequests)
{
    QTemporaryDir dir(testenv::dataDir() + QStringLiteral("/setup-XXXXXX"));
    const QString folder = dir.filePath(QStringLiteral("data"));
    const QString scripts = scriptFolder(dir, companyScriptText());
    struct Case {
        const char* what;
        std::function<void(server::InstallationRequest&)> change;
        QString expected;
    };
    // Each value breaks one rule and keeps the others: "B'O" has an allowed length, so the quote
    // is what counts; BOBOBOB has 7 characters against a maximum of 6; SYSDBA has exactly 6 and so
    // reaches the rule about the name. A single blank counts as no company name.
    const Case cases[] = {
        {"administrator id with a quote", [](auto& r) { r.adminUserId = QStringLiteral("B'O"); }, QStringLiteral("2 till 6")},
        {"administrator id too long", [](auto& r) { r.adminUserId = QStringLiteral("BOBOBOB"); }, QStringLiteral("2 till 6")},
        {"administrator named SYSDBA", [](auto& r) { r.adminUserId = QStringLiteral("SYSDBA"); }, QStringLiteral("kan inte heta SYSDBA")},
        {"blank SYSDBA password", [](auto& r) { r.sysDbaPassword.clear(); }, QStringLiteral("får inte vara tomt")},
        {"blank company", [](auto& r) { r.companyName = QStringLiteral(" "); }, QStringLiteral("Företagets namn")},
        {"missing scripts", [](auto& r) { r.scriptFolder = QStringLiteral("/nonexistent"); }, QStringLiteral("licenser.sql")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so that the changes do not add up.
        server::InstallationRequest r = request(folder, scripts);
        c.change(r);
        expectServerError([&] { server::initializeInstallation(r); }, c.expected);
        // The cases share one data folder, so this is checked after each of them: an installation
        // that slipped through would make later requests fail for another reason.
        EXPECT_FALSE(server::isInstalled(folder));
    }
}

} // namespace
