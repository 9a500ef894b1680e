// The client/server compatibility table: the verdicts, the reply of the table-version service,
// and its refresh at login and from the version thread, against a real system database and a
// local HTTP server standing in for the maker's service.

#include "Klientkontroll.h"
#include "LocalHttpServer.h"
#include "MakerServices.h"
#include "NetTestSupport.h"
#include "RegistryFixture.h"
#include "vbThHttp.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace norvika::data;
using namespace registrytest;
using testenv::CannedReply;

namespace {

TEST(Klientkontroll, VerdictsOfTheTable)
{
    // The fields are the schema version, the lowest and highest client and the lowest and highest
    // server, in the same order as in the service's reply.
    const TKlientkontroll limits{1, 400, 520, 100, 200};
    struct Case {
        const char* name;
        TKlientkontroll limits;
        int client;
        int server;
        TUpdateCode expected;
    };
    // The client's lower limit is tested first, then its upper limit and last the server's lower
    // limit. So 399 with server 99 gives ucClientTooOld and 530 with 99 gives ucClientNewer,
    // though the server is too old in both. The server's upper limit refuses nothing: 250 against
    // 200 is ucOk.
    const Case cases[] = {
        {"within, newer client exists", limits, 500, 150, ucOk},
        {"at the newest client", limits, 520, 150, ucOk},
        {"lowest client and server", limits, 400, 100, ucOk},
        {"server above its range is accepted", limits, 500, 250, ucOk},
        {"client too old", limits, 399, 150, ucClientTooOld},
        {"client too old wins over server too old", limits, 399, 99, ucClientTooOld},
        {"client newer than any known", limits, 530, 150, ucClientNewer},
        {"client newer, server too old", limits, 530, 99, ucClientNewer},
        {"server too old", limits, 450, 99, ucServerTooOld},
        {"no row for the schema version", TKlientkontroll{}, 1, 1, ucClientNewer},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompatibilityCode(c.limits, c.client, c.server), c.expected) << c.name;
}

TEST(Klientkontroll, ReplyKeepsOnlyLinesOfSevenWholeFields)
{
    // The lines end in CR LF, LF or CR alone, with a BR tag in either case or none, and 420 has
    // blanks around it; those variations must be accepted. The first field is the product and the
    // seventh is not kept.
    const QString reply = QStringLiteral(
        "norvika;10;400;520;100;200;x<BR>\r\n"
        "norvika;11;410;530;100;200;x<br>\n"
        "norvika;12; 420 ;540;110;210;\r"
        "norvika;13;1;2;3;4\r\n"              // 6 fields
        "norvika;14;1;2;3;4;5;6\r\n"          // 8 fields
        "norvika;15;1;två;3;4;5\r\n"          // not a number
        "<html><body>;;;;;;</body></html>\r\n" // 7 empty fields
        "\r\n");
    EXPECT_EQ(ParseTableVersions(reply),
              (QList<TKlientkontroll>{{10, 400, 520, 100, 200}, {11, 410, 530, 100, 200}, {12, 420, 540, 110, 210}}));
    // An error page sent in place of the table gives an empty list, which is what lets a refresh
    // tell that there is nothing to write.
    EXPECT_TRUE(ParseTableVersions(QStringLiteral("<html><body>Fel</body></html>")).isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Refresh against the service

const QString kTablePath = QStringLiteral("/quvemtablosnekifra/tabellversion.php");
// Five lines of which three are whole, so that a refresh from it also shows that bad lines are
// left out without spoiling the good ones.
const QByteArray kGoodReply = "norvika;10;400;520;100;200;x<BR>\r\n"
                              "norvika;11;410;530;100;200;x<BR>\r\n"
                              "norvika;12;420;540;110;210;x<BR>\r\n"
                              "norvika;13;1;2;3;4<BR>\r\n"
                              "norvika;14;1;2;3;4;5;6<BR>\r\n";
// The columns of table() joined by a bar: schema version, klientmin, klientmax, servermin,
// servermax.
const QStringList kRefreshed{QStringLiteral("10|400|520|100|200"), QStringLiteral("11|410|530|100|200"),
                             QStringLiteral("12|420|540|110|210")};
// What licenser.sql ships: one row per schema version of the company database it creates.
const QStringList kShipped{QStringLiteral("1|1|1|1|1"), QStringLiteral("2|1|1|1|1"), QStringLiteral("3|1|1|1|1"),
                           QStringLiteral("4|1|1|1|1"), QStringLiteral("5|1|1|1|1"), QStringLiteral("6|1|1|1|1"),
                           QStringLiteral("7|1|1|1|1"), QStringLiteral("8|1|1|1|1")};

// Sorted by schema version, so the lists can be compared as they are.
QStringList table()
{
    return rows(QStringLiteral("licenser.fdb"), QStringLiteral("SELECT databas, klientmin, klientmax, servermin, servermax"
                                                               " FROM klientkontroll WHERE produkt = 'norvika' ORDER BY databas"));
}

// Puts the table back to kShipped, so that each case starts from the same rows and an unchanged
// table can be told from a rewritten one. The fields pass through toInt(), so just numbers end up
// in the statement text.
void resetTable()
{
    execSql(QStringLiteral("licenser.fdb"), QStringLiteral("DELETE FROM klientkontroll"));
    for (const QString& row : kShipped) {
        const QStringList v = row.split(u'|');
        execSql(QStringLiteral("licenser.fdb"),
                QStringLiteral("INSERT INTO klientkontroll (produkt, databas, klientmin, klientmax, servermin, servermax)"
                               " VALUES ('norvika', %1, %2, %3, %4, %5)")
                    .arg(v[0].toInt()).arg(v[1].toInt()).arg(v[2].toInt()).arg(v[3].toInt()).arg(v[4].toInt()));
    }
}

// The members are destroyed from the bottom up: the registry goes before the data module it refers
// to, and the local service goes last, after everything that might call it.
class TableRefresh : public ::testing::Test {
protected:
    void SetUp() override
    {
        NORVIKA_REQUIRE_PEER(service);
        // The port is known first when the service runs, so the setting is written here and before
        // the objects that read it are made.
        ini = std::make_unique<ScopedIni>("tableversionhost=127.0.0.1:" + QByteArray::number(service.port()) + "\n");
        installation = std::make_unique<Installation>();
        module = std::make_unique<DataModule>();
        licenser = std::make_unique<TvbnLicenser>(*module->data);
        // This login is not the database administrator's; a test that expects the table to be
        // written has to call CheckSysDba() or pass the password itself.
        ASSERT_TRUE(module->data->LoginNAS(QString()));
        // Short, so that the reply held back for 3000 ms in the silent case runs into the time
        // limit without slowing the test much.
        module->data->UserInformation.httpTimeOut = 500;
    }

    // Runs a version thread with the session's copies and waits until it has freed itself.
    void runVersionThread(const QString& serviceUrl, const QString& sysDba = kSysDbaPassword)
    {
        // A QPointer turns null when its object is destroyed, so it can be asked about a thread
        // that deletes itself.
        QPointer<TvbHttpCheck> thread = new TvbHttpCheck;
        thread->httpTimeOut = 500;
        thread->NASHost = QString();
        thread->NASIpPort = QStringLiteral("8790");
        thread->NASUser = shared::EncodeString(kAdmin);
        thread->NASPassword = shared::EncodeString(kAdminPassword);
        thread->UserInformation = module->data->UserInformation;
        // Set after the session's copy, which would otherwise overwrite it. An empty value stands
        // for a session without the SYSDBA login.
        thread->UserInformation.SysDba = sysDba;
        thread->ServiceUrl = serviceUrl;
        QEventLoop loop;
        QObject::connect(thread.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
        // An upper limit for the wait: if the thread never ends, the loop does so after 20 seconds
        // and the check below reports it.
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        thread->start();
        loop.exec();
        EXPECT_TRUE(thread.isNull()) << "the thread frees itself when done";
    }

    testenv::LocalHttpServer service;
    std::unique_ptr<ScopedIni> ini;
    std::unique_ptr<Installation> installation;
    std::unique_ptr<DataModule> module;
    std::unique_ptr<TvbnLicenser> licenser;
};

TEST_F(TableRefresh, AtLoginFromTheService)
{
    // When failure is set, the call has to throw a network error of that kind and rewritten is not
    // looked at. Garbage is no network error: the call returns false and the shipped rows stay.
    struct Case {
        const char* name;
        CannedReply reply;
        bool rewritten;
        std::optional<net::NetError::Kind> failure;
        QStringList after;
    };
    const Case cases[] = {
        {"valid lines replace every row", {.body = kGoodReply}, true, {}, kRefreshed},
        {"not found", {.status = 404, .body = "saknas"}, false, net::NetError::Kind::HttpStatus, kShipped},
        {"silent service", {.body = kGoodReply, .delayMs = 3000}, false, net::NetError::Kind::TimedOut, kShipped},
        {"garbage", {.body = "<html><body>Fel; fel</body></html>"}, false, {}, kShipped},
    };
    Boxes boxes;
    // Only the database administrator writes the table: a session without that login asks nothing.
    resetTable();
    service.addReply(kTablePath, {.body = kGoodReply});
    EXPECT_FALSE(licenser->UpdateKlientkontroll());
    EXPECT_EQ(table(), kShipped);
    EXPECT_TRUE(service.requests().isEmpty());
    ASSERT_TRUE(module->data->CheckSysDba());
    for (const Case& c : cases) {
        resetTable();
        // Emptied for each case, so the count below covers this case alone.
        service.clearRequests();
        service.addReply(kTablePath, c.reply);
        if (c.failure) {
            const net::NetError error = testenv::expectNetError([&] { licenser->UpdateKlientkontroll(); });
            EXPECT_EQ(error.kind(), *c.failure) << c.name;
        } else {
            EXPECT_EQ(licenser->UpdateKlientkontroll(), c.rewritten) << c.name;
        }
        EXPECT_EQ(table(), c.after) << c.name;
        const auto requests = service.requests();
        // Exactly one request, also after a 404 or a timeout: a failed refresh is not tried again
        // within the call.
        ASSERT_EQ(requests.size(), 1) << c.name;
        EXPECT_EQ(requests.first().method, QStringLiteral("GET"));
        EXPECT_EQ(requests.first().path, kTablePath);
    }
    // A refresh that fails does so without a message box, whichever way it fails.
    EXPECT_TRUE(boxes.shown().isEmpty());
}

TEST_F(TableRefresh, BlankHostMakesNoRequest)
{
    service.addReply(kTablePath, {.body = kGoodReply});
    // In force until the end of the test in place of the fixture's setting. The service keeps a
    // good reply ready, so a request made by mistake would show in its list.
    ScopedIni blank("tableversionhost=\n");
    EXPECT_FALSE(licenser->UpdateKlientkontroll());
    EXPECT_EQ(table(), kShipped);

    // The thread gets the SYSDBA password here by default, so it is the empty address alone that
    // holds it back.
    runVersionThread(TableVersionServiceUrl());
    EXPECT_EQ(table(), kShipped);
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(TableRefresh, VersionThreadRewritesTheTableInASessionOfItsOwn)
{
    // A session without the SYSDBA login leaves the table to the administrator and asks nothing.
    service.addReply(kTablePath, {.body = kGoodReply});
    runVersionThread(service.baseUrl(), QString());
    EXPECT_EQ(table(), kShipped);
    EXPECT_TRUE(service.requests().isEmpty());

    service.addReply(kTablePath, {.status = 404});
    runVersionThread(service.baseUrl());
    EXPECT_EQ(table(), kShipped) << "a failure leaves the table as it was";

    service.addReply(kTablePath, {.body = "<html>trasig</html>"});
    runVersionThread(service.baseUrl());
    EXPECT_EQ(table(), kShipped);

    service.addReply(kTablePath, {.body = kGoodReply});
    runVersionThread(service.baseUrl());
    EXPECT_EQ(table(), kRefreshed);
    // The 404, the broken page and the good reply make three; the run without a password added
    // none.
    EXPECT_EQ(service.requests().size(), 3);
}

TEST_F(TableRefresh, LoginOfTheDataModuleRunsTheCheck)
{
    // The row has to carry the schema version of the company database, as that is the key by which
    // the login looks up its limits.
    const QString schema = rows(QStringLiteral("Norvika1.fdb"), QStringLiteral("SELECT dbversion FROM fast")).value(0);
    execSql(QStringLiteral("licenser.fdb"), QStringLiteral("DELETE FROM klientkontroll"));
    // The running build is the lowest client and five above it the newest, so the login is
    // accepted and a newer version is offered. The server range of 0 to 99999 keeps the server out
    // of the verdict.
    service.addReply(kTablePath, {.body = QStringLiteral("norvika;%1;%2;%3;0;99999;x\r\n")
                                              .arg(schema)
                                              .arg(NORVIKA_BUILD)
                                              .arg(NORVIKA_BUILD + 5)
                                              .toUtf8()});
    // The database administrator's login may write the table.
    TvbnData data;
    data.UserInformation.UserId = QStringLiteral("SYSDBA");
    data.UserInformation.Password = kSysDbaPassword;
    TvbnLicenser registry(data);
    std::vector<int> offered;
    int closed = 0;
    registry.MainForm.ShowNyVersion = [&](int klientMax) { offered.push_back(klientMax); };
    registry.MainForm.Close = [&] { ++closed; };

    Boxes boxes;
    ASSERT_TRUE(data.LoginNAS(QString())) << "an empty table is filled from the service first";
    EXPECT_EQ(table().size(), 1);
    EXPECT_EQ(offered, std::vector<int>{NORVIKA_BUILD + 5});
    EXPECT_EQ(data.UserInformation.NyNasVersion, NORVIKA_BUILD + 5);

    // The filled table is used as it is: no second request, and a server below its range stops the login.
    execSql(QStringLiteral("licenser.fdb"), QStringLiteral("UPDATE klientkontroll SET servermin = ?"), {data.UserInformation.NasVersion + 1});
    EXPECT_FALSE(data.LoginNAS(QString()));
    EXPECT_FALSE(data.Connected());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(boxes.shown().size(), 1);
    EXPECT_TRUE(boxes.shown().value(0).startsWith(QStringLiteral("NASServern MÅSTE uppdateras")));
    // The count covers both logins: the first found an empty table and asked, the second found
    // rows and did not.
    EXPECT_EQ(service.requests().size(), 1);
    // The table is closed again also when the login was stopped.
    EXPECT_FALSE(registry.cdsKlientkontroll.Active());
}

} // namespace
