#include "FirstRun.h"

#include "FirebirdServer.h"
#include "TestEnvironment.h"
#include "appserver/Installation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

namespace {

QString writeFile(const QTemporaryDir& dir, const QByteArray& content)
{
    const QString path = dir.filePath(QStringLiteral("answers.txt"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
    return path;
}

TEST(FirstRun, PasswordFileFormsAndMistakes)
{
    QTemporaryDir dir;
    const auto a = app::readPasswordFile(writeFile(dir, "# svar\nsysdba=hemligt ord \nuser=adm\npassword=p=q\nname=Anna Ek\n"));
    EXPECT_EQ(a.sysDbaPassword, QStringLiteral("hemligt ord ")) << "a password keeps its blanks";
    EXPECT_EQ(a.userId, QStringLiteral("adm"));
    EXPECT_EQ(a.password, QStringLiteral("p=q")) << "only the first '=' separates";
    EXPECT_EQ(a.userName, QStringLiteral("Anna Ek"));

    struct Case {
        QByteArray content;
        const char* expected;
    };
    const Case cases[] = {
        {"user=adm\npassword=x\n", "SYSDBA"},
        {"sysdba=x\nuser=a\npassword=x\n", "2 till 6"},
        {"sysdba=x\nuser=adm'; drop\npassword=x\n", "2 till 6"},
        {"sysdba=x\nuser=adm\n", "administratören saknas"},
        {"sysdba=x\nuser=adm\npassword=x\nfoo=1\n", "Okänd nyckel"},
        {"sysdba\n", "saknar"},
    };
    for (const Case& c : cases) {
        try {
            app::readPasswordFile(writeFile(dir, c.content));
            ADD_FAILURE() << "accepted: " << c.content.constData();
        } catch (const std::runtime_error& e) {
            EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QString::fromUtf8(c.expected)), -1) << e.what();
        }
    }
    EXPECT_THROW(app::readPasswordFile(dir.filePath(QStringLiteral("missing"))), std::runtime_error);
}

TEST(FirstRun, TerminalAnswersRepeatPasswordsAndStopAtEndOfInput)
{
    std::deque<QString> lines{QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s1"), QStringLiteral("s1"),
                              QStringLiteral("ADM"), QStringLiteral(""), QStringLiteral("pw"), QStringLiteral("pw")};
    int secretPrompts = 0;
    const auto a = app::askAnswers([&](const QString&, bool secret) -> std::optional<QString> {
        secretPrompts += secret;
        if (lines.empty())
            return std::nullopt;
        QString line = lines.front();
        lines.pop_front();
        return line;
    });
    EXPECT_EQ(a.sysDbaPassword, QStringLiteral("s1")) << "a mistyped repetition asks again";
    EXPECT_EQ(a.userName, QStringLiteral("ADM"));
    EXPECT_EQ(secretPrompts, 6);
    EXPECT_THROW(app::askAnswers([](const QString&, bool) { return std::nullopt; }), std::runtime_error);
}

TEST(FirstRun, CreatesTheDefaultOnceAndNeverPrintsAPassword)
{
    QTemporaryDir dir(testenv::dataDir() + QStringLiteral("/firstrun-XXXXXX"));
    const QString folder = dir.filePath(QStringLiteral("data"));
    const app::FirstRunAnswers answers{QStringLiteral("Sys-Hemlis1"), QStringLiteral("adm"), QStringLiteral("Anna"),
                                       QStringLiteral("Adm-Hemlis2")};
    QString printed;
    QTextStream out(&printed);
    int asked = 0;
    EXPECT_TRUE(app::runFirstRun(folder, [&] { ++asked; return answers; }, out));
    EXPECT_TRUE(server::isInstalled(folder));
    EXPECT_TRUE(printed.contains(QStringLiteral("Demo AB")));
    EXPECT_FALSE(printed.contains(QStringLiteral("Hemlis")));

    EXPECT_FALSE(app::runFirstRun(folder, [&] { ++asked; return answers; }, out));
    EXPECT_EQ(asked, 1) << "a second run asks nothing";
}

} // namespace

namespace {

TEST(FirstRun, SetsUpAFirebirdServerWhoseLoginsAreTheUsersOwn)
{
    testenv::FirebirdServer fbServer;
    NORVIKA_REQUIRE_FIREBIRD_SERVER(fbServer);
    const app::FirstRunAnswers answers{fbServer.sysDbaPassword(), QStringLiteral("adm"), QStringLiteral("Anna"),
                                       QStringLiteral("Adm-Hemlis2")};
    QString printed;
    QTextStream out(&printed);
    app::runFirstRunOnServer(fbServer.hostText(), fbServer.databaseFolder(), [&] { return answers; }, out);
    EXPECT_TRUE(printed.contains(QStringLiteral("databasepath=") + fbServer.databaseFolder())) << printed.toStdString();
    EXPECT_TRUE(printed.contains(fbServer.hostText()));
    EXPECT_FALSE(printed.contains(QStringLiteral("Hemlis")));
    EXPECT_FALSE(printed.contains(fbServer.sysDbaPassword()));

    // The administrator's own login opens both databases; nothing was stored for the embedded check.
    for (const char* file : {"licenser.fdb", "Norvika1.fdb"})
        EXPECT_NO_THROW(fb::checkAttach(fbServer.target(QString::fromLatin1(file)), {QStringLiteral("ADM"), answers.password})) << file;
    EXPECT_EQ(fbServer.scalar(QStringLiteral("licenser.fdb"), QStringLiteral("SELECT COUNT(*) FROM serverlogins")).toInt(), 0);
    EXPECT_EQ(fbServer.scalar(QStringLiteral("licenser.fdb"), QStringLiteral("SELECT COUNT(*) FROM users")).toInt(), 1);
    // A company on a server starts without the demo data of the default installation.
    EXPECT_EQ(fbServer.scalar(QStringLiteral("Norvika1.fdb"), QStringLiteral("SELECT COUNT(*) FROM leverantorer")).toInt(), 0);
    EXPECT_EQ(fbServer.scalar(QStringLiteral("Norvika1.fdb"), QStringLiteral("SELECT COUNT(*) FROM bokyear")).toInt(), 0);

    struct Case {
        QString host, folder, expected;
    };
    const Case refused[] = {
        {fbServer.hostText(), fbServer.databaseFolder(), QStringLiteral("redan gjord")},
        {QStringLiteral("127.0.0.1:0"), fbServer.databaseFolder(), QStringLiteral("Ogiltigt portnummer")},
        {fbServer.hostText(), QString(), QStringLiteral("--databasmapp")},
    };
    for (const Case& c : refused) {
        try {
            app::runFirstRunOnServer(c.host, c.folder, [&] { return answers; }, out);
            ADD_FAILURE() << "accepted " << c.host.toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.expected)) << e.what();
        }
    }
}

} // namespace
