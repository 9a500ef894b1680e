// The company and user registry on a real installation: the system database and company
// databases made by the setup code, reached through the application server and through the
// registry's direct connections.

#include "TestEnvironment.h"
#include "LocalHttpServer.h"
#include "NetTestSupport.h"
#include "RegistryFixture.h"
#include "SigningKeys.h"
#include "vbDefault.h"
#include "vbUpdate.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace norvika::data;
using namespace registrytest;

namespace {

// The system database and the company database that the installation starts with. The helpers that
// run SQL take these file names.
const QString kLicenser = QStringLiteral("licenser.fdb");
const QString kDemo = QStringLiteral("Norvika1.fdb");

using testenv::writeFile;

// Each test has an installation of its own with one company, Demo AB, and one user, ANNA, and is
// logged in through the server. The registry's signals to the main window are recorded instead of
// acted on, so a test can check what the program would have done.
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        licenser = std::make_unique<TvbnLicenser>(*module.data);
        // The folder where the registry looks for companies.xml and updatelic.xml. It starts out
        // empty, so a test that needs one of them writes it first.
        licenser->MainForm.RootPath = root.path();
        licenser->MainForm.ShowNyVersion = [this](int klientMax) { nyVersion.push_back(klientMax); };
        licenser->MainForm.Close = [this] { ++closed; };
        // Rows refused by the server are skipped and collected, and TearDown() fails the test on
        // them. A refusal would otherwise go unseen in tests that look at other things.
        db::setDefaultReconcileHandler([this](db::ClientDataSet&, db::ReconcileError& error) {
            refusals << error.message;
            return db::ReconcileAction::Skip;
        });
        ASSERT_TRUE(module.data->LoginNAS(QString()));
    }
    void TearDown() override
    {
        // The handler is shared by all datasets and holds a pointer to this fixture, so it has to
        // be taken away before the fixture is gone.
        db::setDefaultReconcileHandler({});
        EXPECT_TRUE(refusals.isEmpty()) << refusals.join(QStringLiteral(" / ")).toStdString();
    }

    QString demoGuid() const { return installation.result.companyGuid; }

    Installation installation;
    QTemporaryDir root; // the program folder
    DataModule module;
    // A reference into the data module, which therefore has to be declared above it and must not
    // be replaced during a test.
    TUserInformation& session = module.data->UserInformation;
    // Declared after the module and so destroyed before it. A test may also reset it early, as
    // nothing in TearDown() needs it.
    std::unique_ptr<TvbnLicenser> licenser;
    std::vector<int> nyVersion;
    int closed = 0;
    QStringList refusals; // rows the server refused
};

// ---------------------------------------------------------------------------------------------
// Look-ups and the company list

TEST_F(Registry, FindCompanyAndUserFillTheCacheOnDemand)
{
    Boxes boxes;
    EXPECT_EQ(licenser->cdsCacheCompanies.RecordCount(), 0);
    ASSERT_TRUE(licenser->FindCompany(demoGuid()));
    EXPECT_EQ(licenser->cdsCacheCompanies.FieldByName(QStringLiteral("NAME")).AsString(), QStringLiteral("Demo AB"));
    EXPECT_EQ(licenser->cdsCacheCompanies.FieldByName(QStringLiteral("DATABAS")).AsString(), kDemo);
    // The lower-case GUID must find the row already cached; a second copy would make the count
    // further down 2.
    EXPECT_TRUE(licenser->FindCompany(demoGuid().toLower())) << "the cache compares without regard to case";
    EXPECT_FALSE(licenser->FindCompany(QStringLiteral("{00000000-0000-0000-0000-000000000000}")));
    EXPECT_EQ(licenser->cdsCacheCompanies.RecordCount(), 1) << "an unknown company leaves the cache as it was";
    // Looking up companies must not open the query for users: each cache is filled by its own
    // look-up.
    EXPECT_FALSE(licenser->cdsUserQuery.Active());

    ASSERT_TRUE(licenser->FindUser(kAdmin));
    EXPECT_EQ(licenser->cdsCacheUsers.FieldByName(QStringLiteral("NAMN")).AsString(), QStringLiteral("Anna Andersson"));
    // Upper and lower case name the same user here too, so after three look-ups, one of them
    // unknown, the cache holds one row.
    EXPECT_TRUE(licenser->FindUser(QStringLiteral("anna")));
    EXPECT_FALSE(licenser->FindUser(QStringLiteral("NOONE")));
    EXPECT_EQ(licenser->cdsCacheUsers.RecordCount(), 1);

    licenser->EmptyCache();
    EXPECT_EQ(licenser->cdsCacheCompanies.RecordCount(), 0);
    EXPECT_EQ(licenser->cdsCacheUsers.RecordCount(), 0);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(Registry, ASettingOfTheSystemDatabaseIsCommittedWithItsSave)
{
    norvika::data::TvbDefault settings;
    // The settings are read and written through the registry's own dataset, so the registry's
    // rights and its commit apply to them.
    settings.SetClientDataSet(&licenser->cdsDefaults);
    // Only the database administrator writes the system database.
    datatest::expectFailure([&] { settings.SaveDefault(QString(), QStringLiteral("server"), QStringLiteral("test"), QStringLiteral("v0")); },
                            QStringLiteral("Databasen nekar: din inloggning har inte behörighet att ändra tabellen defaults."));
    // The refused change is still held by the dataset. Closing it drops that change, so the next
    // save starts from what the database has.
    licenser->cdsDefaults.Close();
    ASSERT_TRUE(module.data->CheckSysDba());
    // The test makes no commit of its own, so the row read below proves that the save did.
    settings.SaveDefault(QString(), QStringLiteral("server"), QStringLiteral("test"), QStringLiteral("v1"));
    EXPECT_EQ(rows(kLicenser, QStringLiteral("SELECT data FROM defaults WHERE grupp = 'server' AND id = 'test'")),
              QStringList{QStringLiteral("v1")}) << "seen by every other connection at once";
}

TEST_F(Registry, CompanyListAddsAndUpdatesCompanies)
{
    // The administration writes the registry as SYSDBA.
    ASSERT_TRUE(module.data->CheckSysDba());
    db::ClientDataSet& companies = licenser->cdsAllCompanies;
    companies.Open();
    ASSERT_EQ(companies.RecordCount(), 1);

    companies.Append();
    companies.FieldByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("Beta AB"));
    companies.FieldByName(QStringLiteral("DATABAS")).SetAsString(QStringLiteral("Norvika2.fdb"));
    companies.FieldByName(QStringLiteral("GUID")).SetAsString(QStringLiteral("{B0000000-0000-0000-0000-000000000002}"));
    // The value is there before Post(), so it comes with the new record and needs no help from the
    // form.
    EXPECT_EQ(companies.FieldByName(QStringLiteral("ERPSYSTEM")).AsInteger(), 0) << "a new company has no accounting system";
    companies.Post();

    companies.Append();
    companies.FieldByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("demo ab"));
    companies.FieldByName(QStringLiteral("DATABAS")).SetAsString(QStringLiteral("Norvika3.fdb"));
    companies.FieldByName(QStringLiteral("GUID")).SetAsString(QStringLiteral("{C0000000-0000-0000-0000-000000000003}"));
    // The name is refused when the row is posted, before anything has gone to the server.
    EXPECT_THROW(companies.Post(), db::Error) << "names are unique without regard to case";
    // Leaves the insert that was refused; without it the dataset would still be on the unfinished
    // row when the search below begins.
    companies.Cancel();

    // The GUID is the key that stays, as the name is what is about to change.
    ASSERT_TRUE(companies.Locate(QStringLiteral("GUID"), demoGuid()));
    companies.Edit();
    companies.FieldByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("Demo Aktiebolag"));
    companies.FieldByName(QStringLiteral("ERPSYSTEM")).SetAsInteger(erptCompact);
    companies.Post();
    // Post() has so far changed just the local copy. This sends the new and the changed row
    // together, with no error tolerated, and returns the number refused. They are visible to
    // others after the commit that follows.
    ASSERT_EQ(companies.ApplyUpdates(0), 0);
    licenser->Commit();

    EXPECT_EQ(rows(kLicenser, QStringLiteral("SELECT name, databas, erpsystem FROM companies ORDER BY databas")),
              (QStringList{QStringLiteral("Demo Aktiebolag|Norvika1.fdb|2"), QStringLiteral("Beta AB|Norvika2.fdb|0")}));
}

TEST_F(Registry, IsTheDataModulesRegistryAndSwitchesItsCompanyList)
{
    // Building the registry on a data module also registers it there; the reset at the end of the
    // test shows the other half, that destroying it clears the pointer.
    ASSERT_EQ(module.data->Registry, licenser.get()) << "the session's company list and the registry's are one";
    // The row has no GUID, no accounting system and a name that differs from the first company's
    // in case alone, so AddCompany() has to settle all three.
    licenser->AddCompany(TCompanyRow{QStringLiteral("DEMO AB"), QStringLiteral("Norvika2.fdb"), {}, {}, std::nullopt});
    const QList<TCompanyRow> companies = licenser->Companies();
    ASSERT_EQ(companies.size(), 2);
    EXPECT_EQ(companies[0].Name, QStringLiteral("Demo AB"));
    EXPECT_EQ(companies[0].Databas, kDemo);
    EXPECT_EQ(companies[1].Name, QStringLiteral("DEMO AB1")) << "names stay unique without regard to case";
    EXPECT_EQ(companies[1].ErpSystem, std::optional<int>(erptUnkown));
    EXPECT_FALSE(companies[1].Guid.isEmpty()) << "a company without a GUID gets one";
    EXPECT_EQ(rows(kLicenser, QStringLiteral("SELECT COUNT(*) FROM companies")), QStringList{QStringLiteral("2")})
        << "committed";

    // A company list of an older installation is read by the one reader, which refuses what it
    // cannot understand.
    writeFile(QDir(root.path()).filePath(QStringLiteral("companies.xml")),
              "<foretag><company><name>X</name><erpsystem>tre</erpsystem></company></foretag>");
    // The text "tre" is not a number, so the file is refused as a whole and the count below stays
    // at 2.
    EXPECT_THROW(licenser->ImportCompaniesXML(), shared::EmyException);
    EXPECT_EQ(rows(kLicenser, QStringLiteral("SELECT COUNT(*) FROM companies")), QStringList{QStringLiteral("2")});

    // Ends the registry while the data module lives on, which must not be left with a pointer to
    // it.
    licenser.reset();
    EXPECT_EQ(module.data->Registry, nullptr);
}

TEST_F(Registry, ImportCompaniesXmlRegistersUniqueNamesAndRetiresTheFile)
{
    // Three names differ in case alone, the triple @ stands for an ampersand, two accounting
    // systems are empty, and the last company is the one already registered, with its GUID in
    // lower case.
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<foretag>\n"
        " <company><name>Alfa</name><database>Alfa.fdb</database><extra1>C:\\Spcs\\Alfa</extra1>"
        "<guid>{A0000000-0000-0000-0000-000000000001}</guid><erpsystem>1</erpsystem></company>\n"
        " <company><name>ALFA</name><database>Alfa2.fdb</database><extra1/>"
        "<guid>{A0000000-0000-0000-0000-000000000002}</guid><erpsystem></erpsystem></company>\n"
        " <company><name>alfa</name><database>Alfa3.fdb</database><extra1/>"
        "<guid>{A0000000-0000-0000-0000-000000000003}</guid><erpsystem/></company>\n"
        " <company><name>Ek @@@ Son</name><database>Ek.fdb</database><extra1/>"
        "<guid>{A0000000-0000-0000-0000-000000000004}</guid><erpsystem>3</erpsystem></company>\n"
        " <company><name>Demo AB</name><database>Norvika1.fdb</database><extra1>C:\\Demo</extra1>"
        "<guid>" + demoGuid().toLower().toUtf8() + "</guid><erpsystem>2</erpsystem></company>\n"
        "</foretag>\n";
    const QString xmlFile = QDir(root.path()).filePath(QStringLiteral("companies.xml"));
    writeFile(xmlFile, xml);

    Boxes boxes;
    ASSERT_TRUE(licenser->ImportCompaniesXML());
    QStringList registered = rows(kLicenser, QStringLiteral("SELECT name, databas, extra1, erpsystem FROM companies"));
    // The query has no order of its own. This sort goes by character code, which puts capitals
    // first: ALFA1, Alfa, Demo AB, Ek & Son, alfa2.
    registered.sort();
    // The first Alfa keeps its name and the next two get 1 and 2, each in its own spelling. An
    // empty accounting system becomes 0. Demo AB is matched by GUID and takes its path and system
    // from the file instead of being added again, so one company and four new ones make five rows.
    EXPECT_EQ(registered, (QStringList{QStringLiteral("ALFA1|Alfa2.fdb||0"), QStringLiteral("Alfa|Alfa.fdb|C:\\Spcs\\Alfa|1"),
                                       QStringLiteral("Demo AB|Norvika1.fdb|C:\\Demo|2"), QStringLiteral("Ek & Son|Ek.fdb||3"),
                                       QStringLiteral("alfa2|Alfa3.fdb||0")}));
    EXPECT_FALSE(QFile::exists(xmlFile));
    // The file is renamed with its content untouched, so the next start finds nothing to import
    // and the old list can still be read.
    EXPECT_EQ(testenv::readWholeFile(QDir(root.path()).filePath(QStringLiteral("companies.org"))), xml);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(Registry, ImportCompaniesWithoutAFileRegistersTheSessionCompany)
{
    // The path kept in the company's own settings, which is to end up in EXTRA1 of the new row.
    // The program folder has no companies.xml in this test, so the session is the source.
    execSql(kDemo, QStringLiteral("INSERT INTO defaults (grupp, id, texter) VALUES ('spcs', 'companypath', 'C:\\Spcs\\Demo')"));
    // Registered already: nothing to add.
    session.CompanyGuid = demoGuid();
    ASSERT_TRUE(licenser->ImportCompaniesXML());
    EXPECT_EQ(rows(kLicenser, QStringLiteral("SELECT COUNT(*) FROM companies")), QStringList{QStringLiteral("1")});

    // A session without a company GUID gets a new one, and its company a row of its own.
    session.CompanyGuid.clear();
    session.CompanyName = QStringLiteral("Demo AB");
    ASSERT_TRUE(licenser->ImportCompaniesXML());
    // The import puts the new GUID into the session, and it has to be the one stored, since the
    // query below finds the row by it.
    const QString guid = session.CompanyGuid;
    EXPECT_TRUE(guid.startsWith(QLatin1Char('{')) && guid.endsWith(QLatin1Char('}'))) << guid.toStdString();
    // Demo AB is taken, so the new row becomes Demo AB1, while the database file may stand in two
    // rows.
    EXPECT_EQ(rows(kLicenser, QStringLiteral("SELECT name, databas, extra1, erpsystem FROM companies WHERE guid = ?"), {guid}),
              QStringList{QStringLiteral("Demo AB1|Norvika1.fdb|C:\\Spcs\\Demo|0")});
}

// ---------------------------------------------------------------------------------------------
// Users and their rights per company

TEST_F(Registry, SparaAUserSavesTheUsersOfACompanyWithTheirRights)
{
    const QString beta = installation.addCompany(QStringLiteral("Beta AB"), QStringLiteral("Norvika2.fdb"));
    // A dataset made in memory, with the identity fields and the rights of a user side by side in
    // one row. Saving has to divide them between two tables.
    db::ClientDataSet users;
    for (const auto& [name, type, size] : std::initializer_list<std::tuple<const char*, db::FieldType, int>>{
             {"USERID", db::FieldType::String, 6}, {"NAMN", db::FieldType::String, 30},
             {"AKTIV", db::FieldType::String, 1}, {"EPOST", db::FieldType::String, 200},
             {"ADMINISTATOR", db::FieldType::String, 1}, {"KONTERING", db::FieldType::String, 1},
             {"ATTESTBELOPP", db::FieldType::Float, 0}, {"OBJEKT1", db::FieldType::String, 16}}) {
        db::FieldDef def;
        def.name = QString::fromLatin1(name);
        def.type = type;
        def.size = size;
        users.FieldDefs().append(def);
    }
    // Builds the fields from the definitions just added, so those have to be complete before this
    // call.
    users.CreateDataSet();
    const auto add = [&](const char* id, const char* namn, const char* epost, const char* admin, double limit) {
        users.Append();
        users.FieldByName(QStringLiteral("USERID")).SetAsString(QString::fromUtf8(id));
        users.FieldByName(QStringLiteral("NAMN")).SetAsString(QString::fromUtf8(namn));
        users.FieldByName(QStringLiteral("AKTIV")).SetAsString(QStringLiteral("J"));
        users.FieldByName(QStringLiteral("EPOST")).SetAsString(QString::fromUtf8(epost));
        users.FieldByName(QStringLiteral("ADMINISTATOR")).SetAsString(QString::fromUtf8(admin));
        users.FieldByName(QStringLiteral("KONTERING")).SetAsString(QStringLiteral("J"));
        users.FieldByName(QStringLiteral("ATTESTBELOPP")).SetAsFloat(limit);
        users.FieldByName(QStringLiteral("OBJEKT1")).SetAsString(QStringLiteral("P10"));
        users.Post();
    };
    // Lower case on purpose: the registry stores user names in capitals, so this has to reach the
    // row of the existing ANNA.
    add("anna", "Anna Ek", "anna@ek.se", "N", 5000);
    add("BO", "Bo Öberg", "bo@ek.se", "J", 100);

    Boxes boxes;
    ASSERT_TRUE(licenser->SparaAUser(users, beta));
    // The identity is kept once for each user, whatever the number of companies; the rights are in
    // usersettings, one row for each user and company.
    EXPECT_EQ(rows(kLicenser, QStringLiteral("SELECT typ, userid, namn, aktiv, epost FROM users ORDER BY userid")),
              (QStringList{QStringLiteral("0|ANNA|Anna Ek|J|anna@ek.se"), QStringLiteral("0|BO|Bo Öberg|J|bo@ek.se")}));
    EXPECT_EQ(rows(kLicenser, QStringLiteral("SELECT userid, administator, kontering, attestbelopp, objekt1 FROM usersettings"
                                             " WHERE guid = ? ORDER BY userid"),
                   {beta}),
              (QStringList{QStringLiteral("ANNA|N|J|5000|P10"), QStringLiteral("BO|J|J|100|P10")}));
    // ANNA is an administrator in the demo company and not in Beta. Saving Beta's users must leave
    // the other row at J.
    EXPECT_EQ(rows(kLicenser, QStringLiteral("SELECT userid, administator FROM usersettings WHERE guid = ?"), {demoGuid()}),
              QStringList{QStringLiteral("ANNA|J")})
        << "the rights in other companies stay";
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(Registry, ImportUsersCopiesEveryCompanyAndDeactivatesTheRest)
{
    const QString beta = installation.addCompany(QStringLiteral("Beta AB"), QStringLiteral("Norvika2.fdb"));
    // ANNA now exists in both companies, BO and CE in the new one alone, and CE is inactive there.
    Installation::addCompanyUser(QStringLiteral("Norvika2.fdb"), kAdmin, QStringLiteral("Anna B"), true);
    Installation::addCompanyUser(QStringLiteral("Norvika2.fdb"), QStringLiteral("BO"), QStringLiteral("Bo Ek"), true,
                                 QStringLiteral("bo@ek.se"));
    Installation::addCompanyUser(QStringLiteral("Norvika2.fdb"), QStringLiteral("CE"), QStringLiteral("Ce Al"), false);
    // Linked to the demo company in the registry but absent from that company's own users, which
    // is what makes the import switch it off.
    Installation::addRegistryUser(QStringLiteral("OLD"), true, {demoGuid()}); // in no company's users any more

    Boxes boxes;
    licenser->ImportUsers();
    EXPECT_EQ(boxes.shown(), QStringList());
    EXPECT_TRUE(boxes.texts.isEmpty()) << "opening the company databases shows nothing";
    // One row for each user, though ANNA is in two companies. CE is copied as inactive and not
    // left out, and OLD stays in the table with N instead of being deleted.
    EXPECT_EQ(rows(kLicenser, QStringLiteral("SELECT userid, aktiv, epost FROM users ORDER BY userid")),
              (QStringList{QStringLiteral("ANNA|J|"), QStringLiteral("BO|J|bo@ek.se"), QStringLiteral("CE|N|"),
                           QStringLiteral("OLD|N|")}));
    // OLD has no row here, as it never belonged to Beta; the others get the rights their company
    // database gives them.
    EXPECT_EQ(rows(kLicenser, QStringLiteral("SELECT userid, aktiv, kontering, administator, attestbelopp FROM usersettings"
                                             " WHERE guid = ? ORDER BY userid"),
                   {beta}),
              (QStringList{QStringLiteral("ANNA|J|J|N|1500"), QStringLiteral("BO|J|J|N|1500"), QStringLiteral("CE|N|J|N|1500")}));
    // The import opens each company database directly, and neither that connection nor the user
    // list may stay open afterwards.
    EXPECT_FALSE(licenser->IBCompany.Connected());
    EXPECT_FALSE(licenser->cdsLicensUsers.Active());
}

TEST_F(Registry, ImportUsersKeepsTheUsersOfACompanyThatCouldNotBeRead)
{
    // Registered with a database that can't be opened, so the import fails for this company and
    // has to go on with the others.
    const QString broken = installation.addCompany(QStringLiteral("Trasig AB"), QStringLiteral("Saknas.fdb"), false);
    // KARL and OLD are alike but for their company: his can't be read and OLD's can. That
    // difference decides who is switched off, since being absent from a list counts just when the
    // list was read.
    Installation::addRegistryUser(QStringLiteral("KARL"), true, {broken});
    Installation::addRegistryUser(QStringLiteral("OLD"), true, {demoGuid()});

    Boxes boxes;
    licenser->ImportUsers();
    // One message for the one company that failed. It names the company and gives the reason in
    // brackets.
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_TRUE(boxes.shown().first().startsWith(QStringLiteral("Kunde inte importera Trasig AB!\r\n\r\n(")))
        << boxes.shown().first().toStdString();
    EXPECT_TRUE(boxes.types.contains(shared::mtError));
    EXPECT_EQ(rows(kLicenser, QStringLiteral("SELECT userid, aktiv FROM users ORDER BY userid")),
              (QStringList{QStringLiteral("ANNA|J"), QStringLiteral("KARL|J"), QStringLiteral("OLD|N")}))
        << "a user of the company that failed keeps what the registry holds";
}

TEST_F(Registry, UpdateUserAllCompWritesTheUserIntoEveryCompanyThatHasIt)
{
    // Demo and Beta have ANNA and Gamma does not, so the test covers both the writing and the
    // leaving alone.
    installation.addCompany(QStringLiteral("Beta AB"), QStringLiteral("Norvika2.fdb"));
    installation.addCompany(QStringLiteral("Gamma AB"), QStringLiteral("Norvika3.fdb"));
    Installation::addCompanyUser(QStringLiteral("Norvika2.fdb"), kAdmin, QStringLiteral("Anna B"), true);
    Installation::addCompanyUser(QStringLiteral("Norvika3.fdb"), QStringLiteral("BO"), QStringLiteral("Bo Ek"), true);

    ASSERT_TRUE(module.data->CheckSysDba());
    db::ClientDataSet& users = licenser->cdsLicensUsers;
    users.Open();
    ASSERT_TRUE(users.Locate(QStringLiteral("USERID"), kAdmin));
    users.Edit();
    users.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Anna Ek"));
    users.FieldByName(QStringLiteral("EPOST")).SetAsString(QStringLiteral("anna@ek.se"));
    users.FieldByName(QStringLiteral("AKTIV")).SetAsString(QStringLiteral("N"));
    users.Post();
    ASSERT_EQ(users.ApplyUpdates(0), 0);
    // The change is committed in the registry first, as the next call carries the registry's data
    // out to the company databases.
    licenser->Commit();

    Boxes boxes;
    licenser->UpdateUserAllComp();
    // Name, address and the inactive mark all follow, also in Beta, where she went by another
    // name.
    for (const char* file : {"Norvika1.fdb", "Norvika2.fdb"}) {
        EXPECT_EQ(rows(QString::fromLatin1(file), QStringLiteral("SELECT namn, epost, aktiv FROM users WHERE userid = 'ANNA'")),
                  QStringList{QStringLiteral("Anna Ek|anna@ek.se|N")})
            << file;
    }
    // A company without the user must not get one: its list is still BO alone, and unchanged.
    EXPECT_EQ(rows(QStringLiteral("Norvika3.fdb"), QStringLiteral("SELECT userid, namn FROM users")),
              QStringList{QStringLiteral("BO|Bo Ek")});
    EXPECT_FALSE(licenser->IBCompany.Connected());
}

// ---------------------------------------------------------------------------------------------
// Schema update of the system database

TEST_F(Registry, SystemDatabaseUpdate)
{
    // Writes updatelic.xml into the program folder as a data packet with one ROW for each version.
    // Each call replaces the file, so the second half of the test can offer one version more.
    const auto updateFile = [&](const QByteArray& rowsXml) {
        writeFile(QDir(root.path()).filePath(QStringLiteral("updatelic.xml")),
                  "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                  "<FIELD attrname=\"VERSION\" fieldtype=\"i4\"/><FIELD attrname=\"SCRIPT\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>"
                  "<FIELD attrname=\"FELLOG\" fieldtype=\"string\" WIDTH=\"1\"/></FIELDS><PARAMS/></METADATA><ROWDATA>"
                  + rowsXml + "</ROWDATA></DATAPACKET>");
    };
    licenser->MainForm.DebugVersion = false; // the session's own server connections do not block the update
    // The versions up to the one the creation script stamps, then one more.
    const int current = rows(kLicenser, QStringLiteral("SELECT dbversion FROM fast")).value(0).toInt();
    // The rows run from 1 without a gap up to the version the database has: at version 4, for
    // example, there would be four. Their scripts are plain comments, as none of them is to run.
    QByteArray upToCurrent;
    for (int v = 1; v <= current; ++v)
        upToCurrent += "<ROW VERSION=\"" + QByteArray::number(v) + "\" SCRIPT=\"/* version */\" FELLOG=\"N\"/>";
    updateFile(upToCurrent);
    {
        Boxes boxes;
        // False means that nothing was updated, which is no failure. The SYSDBA password must not
        // be asked for when there is nothing to do.
        EXPECT_FALSE(licenser->LicensDatabaseUpdate()) << "a current database is left alone";
        EXPECT_TRUE(boxes.shown().isEmpty());
        EXPECT_EQ(module.sysDbaPrompts, 0);
    }

    // The rows already covered stay in the file and the new one carries the next number. The ^
    // ends the statement, as in the other update scripts.
    updateFile(upToCurrent + "<ROW VERSION=\"" + QByteArray::number(current + 1)
               + "\" SCRIPT=\"CREATE TABLE licenstillagg (id INTEGER NOT NULL)^\" FELLOG=\"N\"/>");
    Boxes boxes;
    EXPECT_TRUE(licenser->LicensDatabaseUpdate());
    // The first box comes before the login as SYSDBA and the second when the update is done; the
    // same order is expected here.
    EXPECT_EQ(boxes.shown(), (QStringList{QStringLiteral("Det finns uppdateringar till databasen som behöver göras!\r\n"
                                                         "För detta krävs att man är inloggad som SYSDBA!"),
                                          QStringLiteral("Licensdatabasen har uppdaterats!")}));
    // Asked for once for the whole update and not at each step that needs the rights.
    EXPECT_EQ(module.sysDbaPrompts, 1);
    EXPECT_EQ(rows(kLicenser, QStringLiteral("SELECT dbversion FROM fast")), QStringList{QString::number(current + 1)});
    // A count of an empty table still gives a row with 0, so this shows that the new table exists.
    EXPECT_EQ(rows(kLicenser, QStringLiteral("SELECT COUNT(*) FROM licenstillagg")), QStringList{QStringLiteral("0")});
    // The flag and the direct connection have to be released after the update, or the registry
    // would go on as if it were still running.
    EXPECT_FALSE(licenser->isDoingUpdate);
    EXPECT_FALSE(licenser->IBLicenser.Connected());
    EXPECT_EQ(closed, 0);
}

// ---------------------------------------------------------------------------------------------
// The compatibility check of a login

TEST_F(Registry, VerifyUpdateCodeVerdicts)
{
    // The limits are looked up by the schema version of the company database, so the row made
    // below has to carry that number.
    const QString schema = rows(kDemo, QStringLiteral("SELECT dbversion FROM fast")).value(0);
    // Empties the table and adds one row at most; without limits it stays empty, which is the case
    // of an unknown schema version.
    const auto setLimits = [&](std::optional<std::array<int, 4>> limits) {
        execSql(kLicenser, QStringLiteral("DELETE FROM klientkontroll"));
        if (limits) {
            execSql(kLicenser,
                    QStringLiteral("INSERT INTO klientkontroll (produkt, databas, klientmin, klientmax, servermin, servermax)"
                                   " VALUES ('norvika', ?, ?, ?, ?, ?)"),
                    {schema.toInt(), (*limits)[0], (*limits)[1], (*limits)[2], (*limits)[3]});
        }
    };
    // In the order of the columns: client from 400 to 520, server from 100 to 200.
    const std::array<int, 4> limits{400, 520, 100, 200};
    const QString forced = QStringLiteral("Programmet MÅSTE uppdateras till senaste versionen!\r\nHämta hem den och uppdatera?");
    const QString serverOld = QStringLiteral("NASServern MÅSTE uppdateras för att programmet ska kunna köras!\r\n"
                                             "Kontakt systemansvarig på företaget!\r\n\r\nProgammet avslutas!");
    // goesOn is the answer of the check, and the fields after it are the side effects that may
    // come with it: the new-version signal, the closing of the program and the boxes shown.
    struct Case {
        const char* name;
        std::optional<std::array<int, 4>> limits;
        int client;
        int server;
        shared::TMsgDlgBtn answer;
        bool goesOn;
        std::vector<int> nyVersion; // the new-version signal, with KLIENTMAX
        int closed;
        QStringList boxes;    // each box's text begins with these
    };
    // A client of 500 lies below 520, so 520 is offered and the login goes on; at 520 or 530 there
    // is nothing newer. A client of 399 stops the login whether the user says yes or no, but
    // leaves the program open. A server of 99 is below 100, and there the program is closed as
    // well.
    const Case cases[] = {
        {"update offered", limits, 500, 150, shared::mbOK, true, {520}, 0, {}},
        {"newest client", limits, 520, 150, shared::mbOK, true, {}, 0, {}},
        {"server above its range", limits, 500, 250, shared::mbOK, true, {520}, 0, {}},
        {"client newer than known", limits, 530, 150, shared::mbOK, true, {}, 0, {}},
        {"no row for the schema version", std::nullopt, 530, 150, shared::mbOK, true, {}, 0, {}},
        {"forced update refused", limits, 399, 150, shared::mbNo, false, {}, 0, {forced}},
        {"forced update without an update host", limits, 399, 150, shared::mbYes, false, {}, 0,
         {forced, QStringLiteral("Uppdateringstjänsten är inte inställd")}},
        {"server too old", limits, 450, 99, shared::mbOK, false, {}, 1, {serverOld}},
    };
    for (const Case& c : cases) {
        setLimits(c.limits);
        // The recorders and the session value live through the whole test, so each case has to
        // start them from zero.
        nyVersion.clear();
        closed = 0;
        session.NyNasVersion = 0;
        // The answers are used in turn: the case's own for the first question, then OK and Cancel
        // for what may follow.
        Boxes boxes({c.answer, shared::mbOK, shared::mbCancel});
        EXPECT_EQ(licenser->VerifyUpdateCode(c.client, c.server), c.goesOn) << c.name;
        EXPECT_EQ(nyVersion, c.nyVersion) << c.name;
        // The session keeps the version that was offered and stays at 0 when there was no offer.
        EXPECT_EQ(session.NyNasVersion, c.nyVersion.empty() ? 0 : c.nyVersion.front()) << c.name;
        EXPECT_EQ(closed, c.closed) << c.name;
        // The texts are compared by position below, so a wrong number of boxes has to stop here.
        ASSERT_EQ(boxes.texts.size(), c.boxes.size()) << c.name << ": " << boxes.texts.join(QStringLiteral(" / ")).toStdString();
        for (int i = 0; i < c.boxes.size(); ++i)
            EXPECT_TRUE(boxes.texts.at(i).startsWith(c.boxes.at(i))) << c.name << ": " << boxes.texts.at(i).toStdString();
        // The check has to close its query whatever the verdict.
        EXPECT_FALSE(licenser->cdsUserQuery.Active()) << c.name;
    }
}

// Adds to the registry fixture what a forced update needs: a local download service, a signing key
// whose public half is in the settings, and a temporary folder of its own.
class ForcedUpdate : public Registry {
protected:
    void SetUp() override
    {
        NORVIKA_REQUIRE_PEER(service);
        // A new key pair for each test. The settings get the public half, and the private half
        // signs the setup in the test.
        key = testenv::generateKey("ED25519");
        QByteArray pem = testenv::publicPem(key.get()).trimmed();
        // A key in PEM form takes several lines and a setting takes one, so each line break is
        // written as a backslash and an n.
        pem.replace("\n", "\\n");
        ini = std::make_unique<ScopedIni>("updatehost=127.0.0.1:" + QByteArray::number(service.port())
                                          + "\nhttptimeout=2000\nupdatekey=\"" + pem + "\"\n");
        previousTmp = qgetenv("TMPDIR");
        // Qt takes its temporary folder from TMPDIR on Unix, so downloads land where the test can
        // list them. The old value is kept for TearDown().
        qputenv("TMPDIR", tmp.path().toUtf8());
        // Called after the settings and TMPDIR are in place, because it logs in and has to do so
        // with them in force.
        Registry::SetUp();
        marker = tmp.filePath(QStringLiteral("installerad.txt"));
        // The setup is a small shell script that leaves a marker file when it runs, so a start can
        // be seen from outside. The padding in its last comment makes the download a little
        // larger.
        setup = "#!/bin/sh\necho startad > \"" + marker.toUtf8() + "\"\n# " + QByteArray(2000, 'x') + "\n";
        // The shipped limits would accept the clients used here. With these, 399 is below the
        // lowest client and 520 is the version to fetch.
        execSql(kLicenser, QStringLiteral("UPDATE klientkontroll SET klientmin = 400, klientmax = 520"));
    }
    void TearDown() override
    {
        qputenv("TMPDIR", previousTmp);
        Registry::TearDown();
    }

    // Looks for the marker every 20 ms, since the setup runs as a process of its own. It serves
    // both ways: a long wait for a start that must come, a short one for a start that must not.
    bool started(int waitMs)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < waitMs) {
            if (QFile::exists(marker))
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    testenv::LocalHttpServer service;
    testenv::Key key;
    std::unique_ptr<ScopedIni> ini;
    QTemporaryDir tmp;
    QByteArray previousTmp;
    QString marker;
    QByteArray setup;
};

TEST_F(ForcedUpdate, OnlyAVerifiedSetupIsStartedFromAFolderOfTheUsersOwn)
{
    // Another local user's file where the setup used to go is neither run nor touched.
    const QString planted = tmp.filePath(QStringLiteral("NorvikaSetup.exe"));
    const QByteArray foreign = "#!/bin/sh\necho fel > \"" + marker.toUtf8() + "\"\n";
    testenv::writeFile(planted, foreign);
    QFile::setPermissions(planted, QFile::permissions(planted) | QFile::ExeOwner);
    // Hidden folders are included, so that a leftover can't escape the check by its name.
    const auto updateFolders = [this] {
        return QDir(tmp.path()).entryList({QStringLiteral("norvika-uppdatering-*")}, QDir::Dirs | QDir::Hidden);
    };

    // The number in the path is klientmax from the table, and the signature lies beside the setup
    // with .sig added.
    service.addReply(QStringLiteral("/nyversion/NorvikaSetup520.exe"), {.body = setup});
    // A proper signature of the right bytes but made with another key, so it is the key in the
    // settings that has to refuse it.
    service.addReply(QStringLiteral("/nyversion/NorvikaSetup520.exe.sig"), {.body = testenv::sign(testenv::generateKey("ED25519").get(), setup)});
    {
        Boxes boxes({shared::mbYes, shared::mbOK, shared::mbCancel});
        EXPECT_FALSE(licenser->VerifyUpdateCode(399, 1));
        // The question and the refusal. The third answer is there in case another box should come,
        // and this count would then report it.
        ASSERT_EQ(boxes.texts.size(), 2) << boxes.texts.join(QStringLiteral(" / ")).toStdString();
        EXPECT_TRUE(boxes.texts.at(1).contains(QStringLiteral("inte sparats"))) << boxes.texts.at(1).toStdString();
        EXPECT_TRUE(updateFolders().isEmpty()) << "nothing is left of a refused download";
        EXPECT_FALSE(started(300));
        // After a refused download the program stays open, though the login is still stopped.
        EXPECT_EQ(closed, 0);
    }

    // Replaces just the signature; the setup itself is served as before. The change of key alone
    // turns the refusal into an installation.
    service.addReply(QStringLiteral("/nyversion/NorvikaSetup520.exe.sig"), {.body = testenv::sign(key.get(), setup)});
    // Yes to fetching the update and OK to installing it.
    Boxes boxes({shared::mbYes, shared::mbOK});
    EXPECT_FALSE(licenser->VerifyUpdateCode(399, 1)) << "the login stops while the update installs";
    EXPECT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(boxes.texts.value(1), QStringLiteral("Installera uppdateringen?"));
    const QStringList folders = updateFolders();
    ASSERT_EQ(folders.size(), 1);
    const QString folder = tmp.filePath(folders.first());
    // Masks out the six rights of group and others, none of which may be set. Others must not be
    // able to swap the file between its check and its start.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                                   | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions()) << "the folder is the user's alone";
    EXPECT_EQ(testenv::readWholeFile(QDir(folder).filePath(QStringLiteral("NorvikaSetup.exe"))), setup);
    // The marker is read next, so the test stops here if the setup never ran.
    ASSERT_TRUE(started(5000));
    EXPECT_EQ(testenv::readWholeFile(marker).trimmed(), QByteArray("startad"));
    // The planted file still has its own content, so the download did not overwrite it either.
    EXPECT_EQ(testenv::readWholeFile(planted), foreign);
    // The program closes itself once the setup has been started, and just then: the count was
    // still 0 after the refused attempt.
    EXPECT_EQ(closed, 1);
}

} // namespace
