/*
 * Tests the update from the version query to the start of the installation, against a local HTTP
 * server and a temporary folder. CheckForUpdate asks for the newest version and fills NyURL;
 * GetUpdate then fetches the package and its signature and keeps them only if the signature fits
 * the key in the settings. CheckNewVersion later finds the saved pair, asks the user and starts
 * the updater. The fixture's ini settings tie the parts together, since both the host and the
 * public key are read from there.
 */
#include "TestEnvironment.h"
#include "Funkp.h"
#include "LocalHttpServer.h"
#include "MakerServices.h"
#include "NetTestSupport.h"
#include "SigningKeys.h"
#include "core/Paths.h"
#include "vbFunc.h"
#include "vbUpdate.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QThread>

#include "ScopedIni.h"
#include "AnsweringBoxes.h"

#include <gtest/gtest.h>

#include <memory>

using namespace norvika::data;
using testenv::CannedReply;

namespace {

using testenv::Key;
using testenv::publicPem;
using testenv::sign;

Key newKey()
{
    return testenv::generateKey("ED25519");
}

using testenv::writeFile;

using testenv::iniPath;
using testenv::iniValue;
using testenv::ScopedIni;

// Holds a server, two key pairs and an empty folder for each test. The public half of key is in
// the settings; otherKey makes signatures that are well formed but must be refused.
class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because the port is needed for the settings below. It can skip the test,
        // which a derived SetUp has to check for itself.
        NORVIKA_REQUIRE_PEER(server);
        key = newKey();
        otherKey = newKey();
        ASSERT_TRUE(key && otherKey);
        ini = std::make_unique<ScopedIni>(QByteArray("updatehost=127.0.0.1:") + QByteArray::number(server.port())
                                          + "\nhttptimeout=2000\nupdatekey=" + iniValue(publicPem(key.get())) + "\n");
        package = QByteArray("NORVIKA-SETUP ") + QByteArray(200000, '\x5a') + QByteArray(" slut");
    }

    // Hidden files are included so that leftovers of a download show up too. Sorting by name makes
    // the list comparable with a fixed one.
    QStringList folderEntries() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    testenv::LocalHttpServer server;
    Key key;
    Key otherKey;
    std::unique_ptr<ScopedIni> ini;
    // 200019 bytes: large enough not to be taken for an error page, and to be cut off in the
    // middle by a pause after 5000.
    QByteArray package;
    QTemporaryDir dir;
};

} // namespace

TEST_F(UpdateTest, SettingsComeFromTheInstallation)
{
    EXPECT_EQ(UpdateServiceUrl(), server.baseUrl());
    EXPECT_EQ(HttpTimeoutMs(), 2000);
    EXPECT_EQ(UpdatePublicKey().trimmed(), publicPem(key.get()).trimmed());
    EXPECT_EQ(RemoteSupportUrl(), QString());

    // The key may also lie in a PEM file beside norvika.ini.
    writeFile(QDir(platform::configDirectory()).filePath(QStringLiteral("update.pem")), publicPem(otherKey.get()));
    // Replaces the fixture's settings rather than adding to them: updatehost is not given here, so
    // the service address becomes empty.
    ScopedIni fileKey("updatekey=update.pem\nhttptimeout=abc\nremotesupporthost=support.example.se/\n");
    // A bare file name is looked up in the folder of the settings file.
    EXPECT_EQ(UpdatePublicKey(), publicPem(otherKey.get()));
    // A value that is no number gives the default of 5000 ms.
    EXPECT_EQ(HttpTimeoutMs(), 5000);
    // The host is given without a scheme and with a slash at the end; https is put in front and
    // the slash removed.
    EXPECT_EQ(RemoteSupportUrl(), QStringLiteral("https://support.example.se"));
    EXPECT_EQ(UpdateServiceUrl(), QString());
}

TEST_F(UpdateTest, VersionQueryOutcomes)
{
    struct Case {
        const char* name;
        CannedReply reply;
        bool answered;
        int newVersion;
        bool newer;
        const char* error;
    };
    const QByteArray installed = QByteArray::number(NORVIKA_BUILD);
    // An answer with the installed number counts as answered but not as newer. Each failure gives
    // false and version -1, with a text in LastError that tells which failure it was. The line
    // break after the first number must not disturb the reading.
    const Case cases[] = {
        {"newer", {.body = QByteArray::number(NORVIKA_BUILD + 4) + "\r\n"}, true, NORVIKA_BUILD + 4, true, ""},
        {"same", {.body = installed}, true, NORVIKA_BUILD, false, ""},
        {"not found", {.status = 404, .body = "saknas"}, false, -1, false, "404"},
        {"garbage", {.body = "<html><body>Fel</body></html>"}, false, -1, false, "versionsnummer"},
        {"silent server", {.body = "99", .delayMs = 4000}, false, -1, false, "svarade inte"},
    };
    for (const Case& c : cases) {
        server.addReply(QStringLiteral("/tp/version.php"), c.reply);
        // The server is shared by all rounds, so the list is emptied for the count below to cover
        // this round alone.
        server.clearRequests();
        TvbUpdate update;
        // Far below the 4000 ms of the silent server. The limit of 3000 ms further down lies
        // between the two, so it holds only if the client gives up before the reply comes.
        update.HttpTimeout = 300;
        update.ProjektNamn = QStringLiteral("Norvika Klient");
        update.UpdateFile = QStringLiteral("NorvikaSetup%d.exe");
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_EQ(update.CheckForUpdate(QCoreApplication::applicationFilePath()), c.answered) << c.name;
        EXPECT_LT(elapsed.elapsed(), 3000) << c.name;
        EXPECT_EQ(update.NewVersion(), c.newVersion) << c.name;
        EXPECT_EQ(update.FinnsNyVersion(), c.newer) << c.name;
        EXPECT_TRUE(update.LastError().contains(QString::fromUtf8(c.error))) << c.name << ": " << update.LastError().toStdString();
        if (c.answered) {
            // The version replaces %d in UpdateFile: 7 would give NorvikaSetup7.exe under
            // /nyversion/ on the update host.
            EXPECT_EQ(update.NyURL, server.baseUrl() + QStringLiteral("/nyversion/NorvikaSetup%1.exe").arg(c.newVersion));
        }
        const auto requests = server.requests();
        // Stops the test here, since first() on an empty list is not allowed. One request also
        // means that a failed query is not repeated.
        ASSERT_EQ(requests.size(), 1) << c.name;
        EXPECT_EQ(requests.first().queryItems,
                  (QList<QPair<QString, QString>>{{QStringLiteral("pn"), QStringLiteral("Norvika Klient")}}));
        EXPECT_EQ(update.GetVersionNo(), c.answered ? c.newVersion : -1) << c.name;
    }
}

TEST_F(UpdateTest, BlankHostMakesNoRequest)
{
    // Hides the fixture's host while the server keeps running, so a request sent anyway would be
    // seen in its list.
    ScopedIni blank("updatehost=\n");
    TvbUpdate update;
    update.UpdateFile = QStringLiteral("NorvikaSetup%d.exe");
    // The query reports a missing host by false and LastError, while GetUpdate below throws.
    EXPECT_FALSE(update.CheckForUpdate(QCoreApplication::applicationFilePath()));
    EXPECT_TRUE(update.LastError().contains(QStringLiteral("inte inställd")));
    EXPECT_FALSE(update.FinnsNyVersion());
    EXPECT_EQ(update.GetVersionNo(), -1);

    // A path without a host has to be completed from updatehost, which is why the error names that
    // setting.
    update.NyURL = QStringLiteral("/nyversion/NorvikaSetup5.exe");
    update.SparaFil = dir.filePath(QStringLiteral("NorvikaSetup.exe"));
    try {
        update.GetUpdate();
        ADD_FAILURE() << "no error";
    } catch (const shared::EmyException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("updatehost")));
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(UpdateTest, PatternMustHoldTheVersionAndNyUrlMustBeSet)
{
    TvbUpdate update;
    update.UpdateFile = QStringLiteral("NorvikaSetup.exe");
    // Without %d the version has no place in the file name. This is found before anything is sent,
    // as the empty request list shows.
    EXPECT_THROW(update.CheckForUpdate(QCoreApplication::applicationFilePath()), shared::Exception);
    // NyURL is still blank, because the query above never got as far as setting it.
    EXPECT_THROW(update.GetUpdate(), shared::Exception);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(UpdateTest, SignedPackageIsSavedWithItsSignature)
{
    server.addReply(QStringLiteral("/tp/version.php"), {.body = "123"});
    server.addReply(QStringLiteral("/nyversion/Setup123.exe"), {.body = package});
    server.addReply(QStringLiteral("/nyversion/Setup123.exe.sig"), {.body = sign(key.get(), package)});

    // Declared before the update object, which keeps a pointer to it, and so destroyed after it.
    QProgressBar bar;
    TvbUpdate update;
    update.ProgressBar = &bar;
    update.UpdateFile = QStringLiteral("Setup%d.exe");
    // Must come before GetUpdate, as it sets the NyURL that is fetched. The signature is then
    // asked for at the same address with .sig added.
    ASSERT_TRUE(update.CheckForUpdate(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(update.NyURL, server.baseUrl() + QStringLiteral("/nyversion/Setup123.exe"));
    update.SparaFil = dir.filePath(QStringLiteral("NorvikaSetup.exe"));
    update.GetUpdate();

    EXPECT_EQ(testenv::readWholeFile(update.SparaFil), package);
    // The signature is kept beside the package so that VerifyPackage can check the pair again
    // later from the file name alone.
    EXPECT_EQ(folderEntries(), (QStringList{QStringLiteral("NorvikaSetup.exe"), QStringLiteral("NorvikaSetup.exe.sig")}));
    EXPECT_TRUE(TvbUpdate::VerifyPackage(update.SparaFil));
    EXPECT_EQ(bar.value(), 100);
}

TEST_F(UpdateTest, UnsignedOrWronglySignedPackageIsRefused)
{
    struct Case {
        const char* name;
        CannedReply signature;
    };
    // The last two signatures that are not empty are real ones: one from the wrong key, one from
    // the right key over a package that is one byte longer.
    const Case cases[] = {
        {"no signature", {.status = 404}},
        {"other key", {.body = sign(otherKey.get(), package)}},
        {"other content", {.body = sign(key.get(), package + "x")}},
        {"empty signature", {.body = ""}},
    };
    // A file from an earlier download stands in the way, to show that a refused package does not
    // overwrite it.
    writeFile(dir.filePath(QStringLiteral("NorvikaSetup.exe")), "tidigare hämtning");
    for (const Case& c : cases) {
        server.addReply(QStringLiteral("/nyversion/NorvikaSetup9.exe"), {.body = package});
        server.addReply(QStringLiteral("/nyversion/NorvikaSetup9.exe.sig"), c.signature);
        TvbUpdate update;
        update.NyURL = QStringLiteral("/nyversion/NorvikaSetup9.exe");
        update.SparaFil = dir.filePath(QStringLiteral("NorvikaSetup.exe"));
        try {
            update.GetUpdate();
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const shared::EmyException& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("inte sparats"))) << c.name << ": " << e.message().toStdString();
            // The user is told of the file asked for, not of the temporary name used during the
            // download.
            EXPECT_FALSE(e.message().contains(QStringLiteral(".part"))) << c.name << ": " << e.message().toStdString();
        }
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("NorvikaSetup.exe")}) << c.name;
        EXPECT_EQ(testenv::readWholeFile(update.SparaFil), "tidigare hämtning") << c.name;
    }
}

TEST_F(UpdateTest, ErrorPagesAndTransferFailures)
{
    // A small reply is an error page: dropped, no file, no message.
    server.addReply(QStringLiteral("/nyversion/liten.exe"), {.body = QByteArray(1000, 'e')});
    TvbUpdate update;
    update.NyURL = QStringLiteral("/nyversion/liten.exe");
    // Gives the folder for the default file name used further down, where SparaFil is blank.
    update.FileName = dir.filePath(QStringLiteral("VebroNorvika"));
    // 1000 bytes are too few for a package. The call returns without an exception, so a caller
    // cannot take a normal return as proof that a file was saved.
    update.GetUpdate();
    EXPECT_TRUE(folderEntries().isEmpty());

    // Blank SparaFil: nyversion.vbu beside the program file.
    server.addReply(QStringLiteral("/nyversion/stor.exe"), {.body = package});
    server.addReply(QStringLiteral("/nyversion/stor.exe.sig"), {.body = sign(key.get(), package)});
    update.NyURL = QStringLiteral("/nyversion/stor.exe");
    // Only spaces counts as blank.
    update.SparaFil = QStringLiteral("   ");
    update.GetUpdate();
    EXPECT_EQ(folderEntries(), (QStringList{QStringLiteral("nyversion.vbu"), QStringLiteral("nyversion.vbu.sig")}));

    // Transfer failures reach the caller.
    update.NyURL = QStringLiteral("/nyversion/saknas.exe");
    // The server has no reply for this path. Unlike the small page above, an HTTP error is thrown
    // to the caller.
    const net::NetError missing = testenv::expectNetError([&] { update.GetUpdate(); });
    EXPECT_EQ(missing.kind(), net::NetError::Kind::HttpStatus);

    // Sends 5000 bytes and then stands still for 4000 ms, so the timeout has to work in the middle
    // of a transfer too.
    server.addReply(QStringLiteral("/nyversion/stannar.exe"),
                    {.body = package, .pauseAfter = 5000, .pauseMs = 4000});
    update.NyURL = QStringLiteral("/nyversion/stannar.exe");
    update.HttpTimeout = 300;
    QElapsedTimer elapsed;
    elapsed.start();
    const net::NetError stalled = testenv::expectNetError([&] { update.GetUpdate(); });
    EXPECT_EQ(stalled.kind(), net::NetError::Kind::TimedOut);
    EXPECT_LT(elapsed.elapsed(), 3000);
    // The pair saved earlier is still there and nothing is left of the two failed downloads.
    EXPECT_EQ(folderEntries().size(), 2);
}

// ---------------------------------------------------------------------------------------------
// The package fetched earlier, installed after the next login.

class NewVersionTest : public UpdateTest {
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
        // A skip in the base class only returns from that SetUp, so without this check the rest
        // would run on.
        if (IsSkipped())
            return;
        // The same name that GetUpdate uses when SparaFil is blank.
        packagePath = dir.filePath(QStringLiteral("nyversion.vbu"));
        markerPath = dir.filePath(QStringLiteral("startad.txt"));
        // The marker appears whole (written aside, then renamed): the test reads it the moment it exists.
        writeFile(dir.filePath(QStringLiteral("update")),
                  "#!/bin/sh\necho \"$@\" > \"" + markerPath.toUtf8() + ".tmp\" && mv \"" + markerPath.toUtf8() + ".tmp\" \"" +
                      markerPath.toUtf8() + "\"\n");
        // The script takes the place of the real updater and must be executable to be started.
        QFile::setPermissions(dir.filePath(QStringLiteral("update")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The signer decides the case: key gives a package that passes the check, otherKey one that is
    // refused.
    void placePackage(EVP_PKEY* signer)
    {
        writeFile(packagePath, package);
        writeFile(TvbUpdate::SignatureFileOf(packagePath), sign(signer, package));
    }

    // The updater is a process of its own, so its marker is polled for every 20 ms. Tests that
    // expect no start pass a short wait, since they always use all of it.
    bool updaterStarted(int waitMs = 5000)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < waitMs) {
            if (QFile::exists(markerPath))
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    QString packagePath;
    QString markerPath;
    int closed = 0;
    // Stands in for closing the main window and counts the calls.
    std::function<void()> closeMain = [this] { ++closed; };
};

TEST_F(NewVersionTest, NothingWithoutAPackage)
{
    testenv::AnsweringBoxes boxes(shared::mbYes, testenv::AnsweringBoxes::Otherwise::Close);
    EXPECT_FALSE(CheckNewVersion(dir.path(), 1, closeMain));
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(NewVersionTest, OtherUsersBlockTheInstallation)
{
    placePackage(key.get());
    testenv::AnsweringBoxes boxes(shared::mbYes, testenv::AnsweringBoxes::Otherwise::Close);
    // The second argument is the number of users logged in. Two stop the installation, while 1 and
    // 0 let it go on in the tests below.
    EXPECT_FALSE(CheckNewVersion(dir.path(), 2, closeMain));
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Finns en ny version som inte kan installeras eftersom det finns användare inloggade!")});
    // The package stays, so that it can be installed at a later login.
    EXPECT_TRUE(QFile::exists(packagePath));
    EXPECT_FALSE(updaterStarted(300));
}

TEST_F(NewVersionTest, WronglySignedPackageIsDeletedUnasked)
{
    placePackage(otherKey.get());
    testenv::AnsweringBoxes boxes(shared::mbYes, testenv::AnsweringBoxes::Otherwise::Close);
    EXPECT_FALSE(CheckNewVersion(dir.path(), 1, closeMain));
    EXPECT_TRUE(boxes.texts.isEmpty());
    // Both files go, so the same bad package is not met again at the next login.
    EXPECT_FALSE(QFile::exists(packagePath));
    EXPECT_FALSE(QFile::exists(TvbUpdate::SignatureFileOf(packagePath)));
    EXPECT_EQ(closed, 0);
}

TEST_F(NewVersionTest, VerifiedPackageInstallsOnYes)
{
    placePackage(key.get());
    {
        // In a block of its own, so that these answers are gone before the boxes that say yes are
        // set up.
        testenv::AnsweringBoxes boxes(shared::mbNo, testenv::AnsweringBoxes::Otherwise::Close);
        EXPECT_FALSE(CheckNewVersion(dir.path(), 1, closeMain));
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(boxes.texts.first().startsWith(QStringLiteral("Det finns en ny version! Installera den?\r\r")));
        // A no only puts the installation off: the same package is offered again below.
        EXPECT_TRUE(QFile::exists(packagePath));
        EXPECT_EQ(closed, 0);
    }
    testenv::AnsweringBoxes boxes(shared::mbYes, testenv::AnsweringBoxes::Otherwise::Close);
    EXPECT_TRUE(CheckNewVersion(dir.path(), 0, closeMain));
    // Waits for the script to finish, and stops the test if it never ran, as there would be no
    // marker to read.
    ASSERT_TRUE(updaterStarted());
    // The updater gets the program's file name without its folder as argument.
    EXPECT_EQ(testenv::readWholeFile(markerPath).trimmed(),
              QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8());
    EXPECT_EQ(closed, 1);
}
