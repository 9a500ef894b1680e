// The about box: the versions it shows, the SQL window's access-code door and the download of
// the remote-support program, which runs only with a signature that checks out.
#include "AboutF.h"
#include "DataModuleFixture.h"
#include "LocalHttpServer.h"
#include "Msgdlg.h"
#include "SigningKeys.h"
#include "TestEnvironment.h"
#include "core/Paths.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include "ScopedIni.h"

#include <gtest/gtest.h>

#include <memory>

using namespace norvika::data;

namespace {

using testenv::iniPath;
using testenv::iniValue;
using testenv::ScopedIni;

using Boxes = datatest::MessageBoxes;

// The SQL window's door as the program will wire it: records each opening and answers whether
// the window was left with its close command.
struct SqlDoor {
    // Grows over a fixture's whole life, so a rise in its size is the proof that a click opened
    // the window.
    QList<TSqlWindowRequest> opened;
    // The default false lets RunSQLCommand survive the opening; true makes the box take the right
    // back once the window returns.
    bool closedWithClose = false;
    TAboutDoors doors()
    {
        TAboutDoors d;
        // The lambda holds this, so the SqlDoor must outlive every form that was given its doors.
        d.SqlWindow = [this](QWidget*, const TSqlWindowRequest& request) {
            opened << request;
            return closedWithClose;
        };
        return d;
    }
};

class AboutSqlDoor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These values are set by hand instead of through a login. DatabaseName and SysDba come
        // back in the window request, where the access code test checks them.
        data.UserInformation.UserId = QStringLiteral("ANNA");
        data.UserInformation.DatabaseName = QStringLiteral("bolaget.fdb");
        data.UserInformation.SysDba = QStringLiteral("sys-hemlis");
    }

    // Knocks on the door with a typed code; true when the SQL window opened.
    bool knock(const QString& typed)
    {
        // Compared with the size afterwards because earlier knocks may have left requests in the
        // list.
        const qsizetype before = door.opened.size();
        // Each knock builds a new box, so whatever carries over from one knock to the next lies in
        // data and not in the form.
        TAboutForm box(nullptr, &data, door.doors());
        box.imgFirebirdDblClick();
        if (door.opened.size() > before)
            return true; // the session already held the right
        // The box is never shown, so isVisible() would be false for its children; isVisibleTo()
        // tells whether they would appear along with it.
        EXPECT_TRUE(box.ePassword->isVisibleTo(&box));
        EXPECT_TRUE(box.bSQL->isVisibleTo(&box));
        EXPECT_TRUE(box.bSQL->isDefault());
        box.ePassword->setText(typed);
        box.bSQLClick();
        EXPECT_TRUE(box.ePassword->text().isEmpty()) << "the typed code does not linger";
        return door.opened.size() > before;
    }

    TvbnData data;
    SqlDoor door;
};

TEST_F(AboutSqlDoor, AccessCodeIsAnInstallationSettingAndBlankKeepsItShut)
{
    struct Case {
        const char* setting;
        const char* typed;
        bool opens;
    };
    // The first row matters because a blank code equals a blank setting, yet must not open. The
    // third differs in case, also in the Ö, and still opens; the fourth is a mere beginning of the
    // code and does not.
    const Case cases[] = {
        {"", "", false},
        {"", "vad som helst", false},
        {"Öppna-Sesam7", "öppna-sesam7", true},
        {"Öppna-Sesam7", "Öppna-Sesam", false},
        {"Öppna-Sesam7", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " / " + c.typed);
        ScopedIni ini(QByteArray("sqlaccesscode=") + c.setting + "\n");
        // The third row leaves the right granted. Without this reset the fourth row's double-click
        // would open the window at once and its typed code would never be tried.
        data.UserInformation.RunSQLCommand = false;
        // Emptied so that first() below is this row's own request.
        door.opened.clear();
        EXPECT_EQ(knock(QString::fromUtf8(c.typed)), c.opens);
        EXPECT_EQ(data.UserInformation.RunSQLCommand, c.opens);
        // A refused row has left the list empty, and first() needs an element.
        if (!c.opens)
            continue;
        const TSqlWindowRequest& request = door.opened.first();
        ASSERT_EQ(request.Databases.size(), 2);
        EXPECT_EQ(request.Databases[0].Caption, QStringLiteral("Företag"));
        // Just the file name is compared, since the folder in front depends on where the data
        // lies.
        EXPECT_EQ(QFileInfo(request.Databases[0].Target.path).fileName(), QStringLiteral("bolaget.fdb"));
        EXPECT_EQ(request.Databases[1].Caption, QStringLiteral("Licenser"));
        EXPECT_EQ(QFileInfo(request.Databases[1].Target.path).fileName(), QStringLiteral("licenser.fdb"));
        EXPECT_EQ(request.SysDbaPassword, QStringLiteral("sys-hemlis"));
    }
}

TEST_F(AboutSqlDoor, RightLastsTheSessionUntilTheWindowIsClosed)
{
    ScopedIni ini("sqlaccesscode=kod-42\n");
    door.closedWithClose = false;
    ASSERT_TRUE(knock(QStringLiteral("kod-42")));
    // An empty code is refused at the button, so true here means that the double-click alone
    // opened the window.
    EXPECT_TRUE(knock(QString())) << "the logo opens the window directly while the right lasts";
    EXPECT_EQ(door.opened.size(), 2);

    door.closedWithClose = true;
    // The right still stands when the logo is clicked, so the window opens a third time; the true
    // answer it then returns is what clears RunSQLCommand.
    EXPECT_TRUE(knock(QString()));
    EXPECT_FALSE(data.UserInformation.RunSQLCommand);
    EXPECT_FALSE(knock(QString())) << "after the close command the code is asked for again";
    // Three openings from four knocks: the last one added none.
    EXPECT_EQ(door.opened.size(), 3);
}

TEST_F(AboutSqlDoor, RefusedSysDbaOrMissingWindowOpensNothing)
{
    ScopedIni ini("sqlaccesscode=kod-42\n");
    // With no password at hand the box has to ask through SysDbaLogin, which here counts the
    // question and refuses it. The code itself is correct, so the refusal alone keeps the window
    // shut.
    data.UserInformation.SysDba.clear();
    int asked = 0;
    data.SysDbaLogin = [&](TvbnData&, QString&) {
        ++asked;
        return false;
    };
    EXPECT_FALSE(knock(QStringLiteral("kod-42")));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(data.UserInformation.RunSQLCommand);

    // The SQL window is not part of this build yet: the door says so and grants nothing.
    data.UserInformation.SysDba = QStringLiteral("sys-hemlis");
    Boxes boxes;
    // Doors without a SqlWindow function, while code and password are both in order, so that the
    // absent window is the one obstacle left.
    TAboutForm box(nullptr, &data, TAboutDoors{});
    box.imgFirebirdDblClick();
    box.ePassword->setText(QStringLiteral("kod-42"));
    box.bSQLClick();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("SQL-fönstret finns inte")));
    EXPECT_FALSE(data.UserInformation.RunSQLCommand);
    EXPECT_FALSE(box.result() == QDialog::Accepted);
}

TEST(About, VersionsComeFromTheBuildTheDatabaseAndTheServer)
{
    datatest::Installation install;
    auto session = datatest::dataModule(install);
    TvbnData& data = *session;
    ASSERT_TRUE(data.LoginNAS(QString()));

    TAboutForm box(nullptr, &data);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Om VEBRO Norvika"));
    EXPECT_EQ(box.lVerProgram->text(), shared::GetFileVersionText());
    EXPECT_FALSE(box.lVerProgram->text().isEmpty());
    // Read by a query of the test's own, so the label is compared with the database and not with
    // what the box itself fetched.
    const QVariant schemaVersion = datatest::queryValue(install.company(), QStringLiteral("SELECT DBVERSION FROM fast"));
    // A failed read would give 0 here, and its empty text could match an empty label below; the
    // check stops the test before that.
    ASSERT_GE(schemaVersion.toInt(), 1);
    EXPECT_EQ(box.lVerDatabas->text(), schemaVersion.toString()) << "DBVERSION of the company database";
    EXPECT_FALSE(data.cdsFast.Active()) << "read for the box and closed again";
    EXPECT_EQ(box.lVerFirebird->text(), data.GetNASProperty(QStringLiteral("FirebirdVersion")));
    EXPECT_TRUE(box.lVerFirebird->text().startsWith(QStringLiteral("3."))) << box.lVerFirebird->text().toStdString();
    EXPECT_EQ(box.lVerServer->text(), data.GetNASProperty(QStringLiteral("NASServerVersion")));
    EXPECT_FALSE(box.lVerServer->text().isEmpty());
    data.LogOut();

    // Without a session only the program's own version is known.
    TAboutForm offline(nullptr, nullptr);
    EXPECT_EQ(offline.lVerProgram->text(), shared::GetFileVersionText());
    EXPECT_TRUE(offline.lVerDatabas->text().isEmpty());
}

class RemoteSupport : public ::testing::Test {
protected:
    void SetUp() override
    {
        NORVIKA_REQUIRE_PEER(server);
        // The settings receive the public half of key alone. A signature by otherKey is therefore
        // well formed but comes from a key the program does not know.
        key = testenv::generateKey("ED25519");
        otherKey = testenv::generateKey("ED25519");
        ASSERT_TRUE(key && otherKey);
        // Built here and held by pointer because its text needs the server's address and the new
        // key. The file name carries a "../" on purpose: the tests expect it to be dropped,
        // leaving Stod.sh.
        ini = std::make_unique<ScopedIni>("webhost=" + server.baseUrl().toUtf8() + "\nremotesupportfile=../Stod.sh\nupdatekey="
                                          + iniValue(testenv::publicPem(key.get())) + "\n");
    }

    // A program that leaves its mark (word) in a file of the folder it is started in.
    static QByteArray program(const QByteArray& word) { return "#!/bin/sh\necho " + word + " >> marker\n"; }

    void serve(const QByteArray& body, const std::optional<QByteArray>& signature)
    {
        server.addReply(QStringLiteral("/support/Stod.sh"), {.body = body});
        // An absent signature is served as a 404 and not as an empty body.
        if (signature)
            server.addReply(QStringLiteral("/support/Stod.sh.sig"), {.body = *signature});
        else
            server.addReply(QStringLiteral("/support/Stod.sh.sig"), {.status = 404, .body = "saknas"});
    }

    // Clicks "&TeamViewer" in a fresh box; true when the box closed.
    bool click()
    {
        // No data module is passed, so the download has to work without a session.
        TAboutForm box(nullptr, nullptr);
        box.DownloadFolder = folder.path();
        // An exception from the download passes through click() to the caller, which the test of
        // failed downloads relies on.
        box.TeamViewerClick();
        return box.result() == QDialog::Accepted;
    }

    // The program writes to a relative path, so its mark lands here when it is started in the
    // download folder.
    QString marker() const { return folder.filePath(QStringLiteral("marker")); }

    testenv::LocalHttpServer server;
    testenv::Key key;
    testenv::Key otherKey;
    std::unique_ptr<ScopedIni> ini;
    QTemporaryDir folder;
};

TEST_F(RemoteSupport, ProgramRunsOnlyWithAValidSignature)
{
    const QString target = folder.filePath(QStringLiteral("Stod.sh"));
    EXPECT_EQ(TAboutForm::RemoteSupportFileName(), QStringLiteral("Stod.sh")) << "a name from the settings stays in its folder";

    struct Case {
        const char* what;
        QByteArray body;
        std::optional<QByteArray> signature;
    };
    const QByteArray bad = program("ond");
    // In the last row the signature is made with the right key, but over the "god" program while
    // the "ond" one is served, so key and signature are fine and only the bytes differ.
    const Case cases[] = {
        {"signed with another key", bad, testenv::sign(otherKey.get(), bad)},
        {"no signature", bad, std::nullopt},
        {"changed after signing", bad, testenv::sign(key.get(), program("god"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.body, c.signature);
        // New for each row, so the count of one below covers this click alone.
        Boxes boxes;
        EXPECT_FALSE(click()) << "the box stays";
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("kunde inte verifieras"))) << boxes.texts[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(target)) << "a program that fails the check is deleted";
        EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".sig")));
    }

    // Signed by the maker: started, and fetched anew on every click.
    const QByteArray good = program("god");
    serve(good, testenv::sign(key.get(), good));
    // Forgets the downloads of the three refused rows so that the final count covers the two good
    // clicks; the replies stay in place.
    server.clearRequests();
    Boxes boxes;
    EXPECT_TRUE(click());
    EXPECT_TRUE(click());
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    // The started program runs as a process of its own and may write after click() has returned,
    // so the file is polled for up to ten seconds.
    QDeadlineTimer deadline(10000);
    QByteArray marks;
    while (!deadline.hasExpired()) {
        QFile f(marker());
        // Each run appends one line, so two line breaks mean that both runs have finished writing.
        if (f.open(QIODevice::ReadOnly) && (marks = f.readAll()).count('\n') >= 2)
            break;
        QThread::msleep(50);
    }
    // The folder is shared by the whole test, so an "ond" line from any refused row would show up
    // here too.
    EXPECT_EQ(marks, QByteArray("god\ngod\n")) << "only the signed program ever ran";
    int packageRequests = 0;
    // Signature requests are logged as well, under the .sig path; comparing the full path counts
    // the program alone. Two clicks giving two requests shows that the second did not reuse the
    // first file.
    for (const auto& r : server.requests())
        packageRequests += r.path == QStringLiteral("/support/Stod.sh");
    EXPECT_EQ(packageRequests, 2);
}

TEST_F(RemoteSupport, FailedOrUnconfiguredDownloadRunsNothing)
{
    server.addReply(QStringLiteral("/support/Stod.sh"), {.status = 404, .body = "saknas"});
    try {
        click();
        // Reached only if click() returned normally, which would mean that the failed download
        // went by without an error.
        ADD_FAILURE() << "no exception";
    } catch (const shared::EmyException& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Hämtningen misslyckades!"))) << e.message().toStdString();
    }

    // Takes the place of the fixture's settings for the rest of the test, leaving the host name
    // blank.
    ScopedIni blank("webhost=\n");
    server.clearRequests();
    try {
        click();
        ADD_FAILURE() << "no exception";
    } catch (const shared::EmyException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("webhost"))) << e.message().toStdString();
    }
    // The list was cleared after the first half, so this shows that a blank host stops the
    // download before any request goes out.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(marker()));
}

} // namespace
