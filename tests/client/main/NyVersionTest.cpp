// The support page, the new-version notice and the signed download of the setup program.
#include "TestEnvironment.h"
#include "LocalHttpServer.h"
#include "Msgdlg.h"
#include "NetTestSupport.h"
#include "NyVersion.h"
#include "SigningKeys.h"
#include "core/Paths.h"
#include "vbnDataM.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "ScopedIni.h"
#include "AnsweringBoxes.h"

#include <gtest/gtest.h>

#include <memory>

using namespace norvika::main;
using testenv::CannedReply;

namespace {

using testenv::AnsweringBoxes;
using testenv::writeFile;

using testenv::iniPath;
using testenv::iniValue;

// Each test gets its own local server, key pair, temporary folder and settings file, so the code
// under test goes through its whole path without touching the real update host. StartSetup and
// CloseMainWindow are replaced by recorders, and the tests judge the outcome by what was started,
// in which folder, and how often closing was asked for.
class NyVersionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NORVIKA_REQUIRE_PEER(server);
        key = testenv::generateKey("ED25519");
        otherKey = testenv::generateKey("ED25519");
        ASSERT_TRUE(key && otherKey);
        // The settings need the server's port, so the server must be up first. Only the public
        // half of key is written here, which is why a package signed with otherKey has to be
        // refused.
        writeIni("updatehost=127.0.0.1:" + QByteArray::number(server.port()) + "\nhttptimeout=2000\nupdatekey="
                 + iniValue(testenv::publicPem(key.get())) + "\nhelphost=hjalp.example.se/\n");
        // The setup program goes to the temporary folder: this test's own.
        oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.path().toUtf8());
        package = QByteArray("NORVIKA-SETUP ") + QByteArray(50000, '\x33');
        window.setStatusBar(new QStatusBar);
        window.statusBar()->addWidget(new QLabel(QStringLiteral("Användare")));
        nyVersion = new TNyVersion(&window, info);
        // The content is read during the call, because the program path may be a /proc/self/fd
        // entry that stops working once the descriptor is closed. Returning true reports a
        // successful start.
        nyVersion->StartSetup = [this](const QString& program, const QString& folder) {
            started << program;
            startedIn << folder;
            startedContent = testenv::readWholeFile(program);
            return true;
        };
        nyVersion->CloseMainWindow = [this] { ++closed; };
    }
    void TearDown() override
    {
        qputenv("TMPDIR", oldTmp);
        QFile::remove(iniPath());
    }
    void writeIni(const QByteArray& lines)
    {
        QDir().mkpath(platform::configDirectory());
        writeFile(iniPath(), "[system]\n" + lines);
    }
    // Version 7 is served as /nyversion/NorvikaSetup7.exe with its signature at the same path plus
    // .sig. The signature is passed in, so a test decides whether it matches the package.
    void serve(int version, const QByteArray& signature)
    {
        const QString path = QStringLiteral("/nyversion/NorvikaSetup%1.exe").arg(version);
        server.addReply(path, {.body = package});
        server.addReply(path + QStringLiteral(".sig"), {.body = signature});
    }
    // Folders are left out here and listed by updateFolders() instead. Hidden files are included
    // so that a leftover dot file would be noticed too.
    QStringList tmpEntries() const { return QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden); }
    QStringList updateFolders() const
    {
        return QDir(tmp.path()).entryList({QStringLiteral("norvika-uppdatering-*")}, QDir::Dirs | QDir::Hidden);
    }
    // Another local user's setup program where the download used to go: genuinely signed, older.
    QByteArray plantOldSetup()
    {
        // The text and filler differ from package, so starting this file by mistake would show in
        // startedContent. It is signed with the accepted key, so a signature check alone would not
        // reject it.
        const QByteArray old = QByteArray("NORVIKA-SETUP gammal ") + QByteArray(50000, '\x22');
        writeFile(tmp.filePath(QStringLiteral("NorvikaSetup.exe")), old);
        writeFile(tmp.filePath(QStringLiteral("NorvikaSetup.exe.sig")), testenv::sign(key.get(), old));
        return old;
    }

    testenv::LocalHttpServer server;
    testenv::Key key;
    testenv::Key otherKey;
    QTemporaryDir tmp;
    QByteArray oldTmp;
    QByteArray package;
    QMainWindow window;
    norvika::data::TUserInformation info;
    TNyVersion* nyVersion = nullptr;
    QStringList started;
    QStringList startedIn;
    QByteArray startedContent;
    int closed = 0;
};

} // namespace

TEST_F(NyVersionTest, VersionVerdicts)
{
    struct Case {
        const char* name;
        QByteArray reply;
        TVersionVerdict verdict;
        bool shown;
    };
    // The order matters: one nyVersion and one info serve all rows, so the rows that expect a
    // hidden button and version 0 must come before the one that reveals it.
    const Case cases[] = {
        {"same", QByteArray::number(NORVIKA_BUILD), TVersionVerdict::SammaVersion, false},
        {"garbage", "<html>Fel</html>", TVersionVerdict::Fel, false},
        {"newer", QByteArray::number(NORVIKA_BUILD + 3), TVersionVerdict::NyVersion, true},
    };
    for (const Case& c : cases) {
        server.addReply(QStringLiteral("/tp/version.php"), {.body = c.reply});
        // Emptying the log makes the count below that of this row alone: one check, one request.
        server.clearRequests();
        EXPECT_EQ(nyVersion->Kontrollera(), c.verdict) << c.name;
        EXPECT_EQ(server.requests().size(), 1) << c.name;
        // The main window is never shown in this test, so isVisible() would be false for its
        // children in each row. isHidden() tells whether the button itself was hidden.
        EXPECT_EQ(!nyVersion->bNyVersion->isHidden(), c.shown) << c.name;
        EXPECT_EQ(info.NyNasVersion, c.shown ? NORVIKA_BUILD + 3 : 0) << c.name;
    }
    EXPECT_EQ(nyVersion->bNyVersion->statusTip(), QStringLiteral("Det finns en ny version av VEBRO Norvika att hämta"));

    nyVersion->VisaNyVersion(NORVIKA_BUILD + 3, window.statusBar());
    ASSERT_TRUE(nyVersion->StatusPanel);
    EXPECT_TRUE(nyVersion->StatusPanel->text().endsWith(QStringLiteral("Ny version")));

    // Blank host: no request, nothing shown.
    writeIni("updatehost=\n");
    server.clearRequests();
    // A second object is needed because the last row above has already revealed nyVersion's
    // button, which could no longer prove that nothing is shown.
    TNyVersion blank(&window, info);
    EXPECT_EQ(blank.Kontrollera(), TVersionVerdict::EjInstalld);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(blank.bNyVersion->isHidden());
}

TEST_F(NyVersionTest, SupportPageOpensTheHelpSite)
{
    QStringList opened;
    TUrlOpener saved = UrlOpener();
    // UrlOpener() gives access to the shared opener itself, so the assignment redirects
    // bHelpClick() into the list and no browser is started.
    UrlOpener() = [&opened](const QString& url) {
        opened << url;
        return true;
    };
    bHelpClick();
    // The configured host already ends in a slash; the scheme goes in front of it and the page
    // path straight after.
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://hjalp.example.se/help2018-2/index.html?ctxsupport.htm")});

    writeIni("helphost=\n");
    {
        AnsweringBoxes ok(AnsweringBoxes::InTurn{{shared::mbOK}, AnsweringBoxes::Otherwise::Close});
        bHelpClick();
        ASSERT_EQ(ok.texts.size(), 1);
        EXPECT_TRUE(ok.texts[0].contains(QStringLiteral("helphost")));
    }
    // Still the one address from the first click: with a blank host the message replaces the
    // opening.
    EXPECT_EQ(opened.size(), 1);
    UrlOpener() = saved;
}

TEST_F(NyVersionTest, DownloadAskInstallAndDecline)
{
    // Setting the number directly takes the place of a successful Kontrollera() and selects which
    // file is asked for, here NorvikaSetup7.exe.
    info.NyNasVersion = 7;
    serve(7, testenv::sign(key.get(), package));
    const QByteArray planted = plantOldSetup();

    {
        AnsweringBoxes no(AnsweringBoxes::InTurn{{shared::mbNo}, AnsweringBoxes::Otherwise::Close});
        server.clearRequests();
        nyVersion->HamtaNyVersion();
        EXPECT_EQ(no.texts, QStringList{QStringLiteral("Hämta en ny version av programmet?")});
        // The first question comes before any network traffic, so a No costs no request.
        EXPECT_TRUE(server.requests().isEmpty());
    }
    {
        // Yes to the download and No to the installation: the package is fetched and checked, then
        // its folder has to disappear again.
        AnsweringBoxes yesNo(AnsweringBoxes::InTurn{{shared::mbYes, shared::mbNo}, AnsweringBoxes::Otherwise::Close});
        nyVersion->HamtaNyVersion();
        EXPECT_EQ(yesNo.texts, (QStringList{QStringLiteral("Hämta en ny version av programmet?"), QStringLiteral("Installera uppdateringen?")}));
        EXPECT_TRUE(updateFolders().isEmpty()) << "nothing is kept of a declined download";
        EXPECT_TRUE(started.isEmpty());
    }
    {
        AnsweringBoxes yesYes(AnsweringBoxes::InTurn{{shared::mbYes, shared::mbYes}, AnsweringBoxes::Otherwise::Close});
        QTest::mouseClick(nyVersion->bNyVersion, Qt::LeftButton); // the button's left press reaches it too
        EXPECT_EQ(yesYes.texts.size(), 2);
        ASSERT_EQ(started.size(), 1);
        EXPECT_TRUE(started.first().startsWith(QStringLiteral("/proc/self/fd/"))) << "the checked open file is started";
        EXPECT_EQ(startedContent, package);
        const QStringList folders = updateFolders();
        ASSERT_EQ(folders.size(), 1);
        // The folder handed to StartSetup must be the single update folder found on disk;
        // updateFolders() gives bare names, hence the join with the temporary path.
        EXPECT_EQ(startedIn, QStringList{tmp.filePath(folders.first())});
        // The mask keeps only the group and other bits, so the owner's rights don't matter and the
        // result must be empty.
        EXPECT_EQ(QFileInfo(startedIn.first()).permissions()
                      & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                  QFile::Permissions())
            << "a folder of the user's alone";
        // The counter runs through all three blocks, so 1 also shows that neither of the declined
        // rounds asked the main window to close.
        EXPECT_EQ(closed, 1);
        QDir(startedIn.first()).removeRecursively();
    }
    EXPECT_EQ(testenv::readWholeFile(tmp.filePath(QStringLiteral("NorvikaSetup.exe"))), planted) << "another user's file is left alone";
}

TEST_F(NyVersionTest, PackageThatFailsTheCheckIsNeverStarted)
{
    struct Case {
        const char* name;
        CannedReply reply;
    };
    // The reply in each row is for the .sig file. In the "no package" row the package itself is
    // answered with 404 as well, which is chosen by name in the loop.
    const Case cases[] = {
        {"other key", {.body = testenv::sign(otherKey.get(), package)}},
        {"no signature", {.status = 404}},
        {"no package", {.status = 404}},
    };
    info.NyNasVersion = 8;
    // A genuinely signed older setup program lies where the download used to go: a failed
    // download must not go on to offer it.
    plantOldSetup();
    for (const Case& c : cases) {
        const QString path = QStringLiteral("/nyversion/NorvikaSetup8.exe");
        server.addReply(path, std::string(c.name) == "no package" ? CannedReply{.status = 404} : CannedReply{.body = package});
        server.addReply(path + QStringLiteral(".sig"), c.reply);
        // The second Yes is there on purpose: if the installation were offered after a failed
        // check, it would be accepted and show up in started.
        AnsweringBoxes yes(AnsweringBoxes::InTurn{{shared::mbYes, shared::mbYes}, AnsweringBoxes::Otherwise::Close});
        nyVersion->HamtaNyVersion();
        ASSERT_EQ(yes.texts.size(), 2) << c.name; // the question, then the failure
        EXPECT_NE(yes.texts[1], QStringLiteral("Installera uppdateringen?")) << c.name;
        // entryList() sorts by name, so the two planted files come in this order, and a partial
        // download left beside them would break the comparison.
        EXPECT_EQ(tmpEntries(), (QStringList{QStringLiteral("NorvikaSetup.exe"), QStringLiteral("NorvikaSetup.exe.sig")})) << c.name;
        EXPECT_TRUE(updateFolders().isEmpty()) << c.name;
        EXPECT_TRUE(started.isEmpty()) << c.name;
    }
    EXPECT_EQ(closed, 0);
}
