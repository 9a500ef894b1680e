/*
 * Runs the HTTP client against a local server that returns prepared replies and records the
 * requests it receives. A test first registers a reply for a path, then makes the call, then
 * checks the result or the thrown error, and where it matters the recorded requests as well.
 * Delays, pauses and cut-off bodies in the replies bring about the failures that a healthy server
 * would not show. Client settings stay in force from call to call, so tests reset them or take a
 * new client where an earlier limit would disturb the next check. The proxy tests also change the
 * installation's ini file and the process environment, which outlive the fixture and are therefore
 * cleaned up by hand.
 */
#include "LocalHttpServer.h"
#include "NetTestSupport.h"
#include "ScopedIni.h"
#include "TestEnvironment.h"
#include "core/Paths.h"
#include "net/HttpClient.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using net::HttpClient;
using net::NetError;
using testenv::CannedReply;

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { NORVIKA_REQUIRE_PEER(server); }

    // Plain concatenation: the caller supplies the leading slash and any escaping the query needs.
    QString url(const QString& pathAndQuery) const { return server.baseUrl() + pathAndQuery; }

    testenv::LocalHttpServer server;
    HttpClient client;
};

} // namespace

TEST_F(HttpClientTest, GetReturnsStatusBodyAndDecodedText)
{
    struct Case {
        QByteArray contentType;
        QByteArray body;
        QString text;
    };
    const QString swedish = QStringLiteral("Faktura från Åkerlund & Söner");
    // The two cases without a charset show the order of the guesses. In Latin-1 the "å" of "från"
    // is the single byte E5 followed by "n", which is not valid UTF-8, so the text falls back to
    // Latin-1; the UTF-8 bytes of the same text are valid and are read as such.
    const Case cases[] = {
        {"text/plain; charset=utf-8", swedish.toUtf8(), swedish},
        {"text/plain; charset=ISO-8859-1", swedish.toLatin1(), swedish},
        {"text/plain", swedish.toLatin1(), swedish}, // no charset, not UTF-8: read as Latin-1
        {"text/plain", swedish.toUtf8(), swedish},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case has its own path, /text0 to /text3, so no reply replaces an earlier one.
        const QString path = QStringLiteral("/text%1").arg(n++);
        server.addReply(path, CannedReply{.body = c.body, .headers = {{"Content-Type", c.contentType}}});
        const net::HttpReply reply = client.get(url(path));
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, c.body);
        EXPECT_EQ(reply.text(), c.text) << c.contentType.toStdString();
    }
}

TEST_F(HttpClientTest, ErrorStatusThrowsUnlessTheBodyIsAskedFor)
{
    for (const int status : {404, 503}) {
        const QString path = QStringLiteral("/status%1").arg(status);
        server.addReply(path, CannedReply{.status = status, .body = "felsida"});
        // The query holds a secret: the message may name the host, never the query.
        const QString address = url(path + QStringLiteral("?nyckel=hemlig123"));

        const NetError error = testenv::expectNetError([&] { client.get(address); });
        EXPECT_EQ(error.kind(), NetError::Kind::HttpStatus);
        EXPECT_EQ(error.httpStatus(), status);
        EXPECT_TRUE(error.message().contains(QString::number(status))) << error.what();
        EXPECT_TRUE(error.message().contains(QStringLiteral("127.0.0.1"))) << error.what();
        EXPECT_FALSE(error.message().contains(QStringLiteral("hemlig123"))) << error.what();

        // The same address and reply as above: only the policy decides whether the status becomes
        // an exception or an ordinary reply with its error page.
        const net::HttpReply reply = client.get(address, HttpClient::StatusPolicy::ReturnBody);
        EXPECT_EQ(reply.status, status);
        EXPECT_EQ(reply.body, QByteArray("felsida"));
    }
}

TEST_F(HttpClientTest, ConnectionFailuresAreNamed)
{
    server.addReply(QStringLiteral("/slow"), CannedReply{.body = "sent", .delayMs = 3000});
    client.setConnectTimeout(2000);

    // The reply is held back for 3000 ms, ten times this limit, so the timeout wins even on a slow
    // machine.
    client.setTimeout(300);
    EXPECT_EQ(testenv::expectNetError([&] { client.get(url(QStringLiteral("/slow"))); }).kind(), NetError::Kind::TimedOut);
    // Takes the 300 ms limit away again, so that it cannot turn one of the next two failures into
    // TimedOut.
    client.setTimeout(0);

    const NetError refused = testenv::expectNetError(
        [&] { client.get(QStringLiteral("http://127.0.0.1:%1/").arg(testenv::closedLocalPort())); });
    EXPECT_EQ(refused.kind(), NetError::Kind::ConnectionRefused) << refused.what();
    // The error keeps the transfer library's own code beside the translated kind.
    EXPECT_NE(refused.curlCode(), 0);

    // The .invalid top-level domain is reserved and never resolves, so this fails in the name
    // lookup and not in the connection.
    const NetError unknown = testenv::expectNetError([&] { client.get(QStringLiteral("http://nohost.invalid/lista")); });
    EXPECT_EQ(unknown.kind(), NetError::Kind::HostNotFound) << unknown.what();
    EXPECT_TRUE(unknown.message().contains(QStringLiteral("nohost.invalid")));
}

TEST_F(HttpClientTest, QueryValuesArriveExactlyAsGiven)
{
    server.addReply(QStringLiteral("/"), CannedReply{.body = "ok"});
    // The values hold the characters that have a meaning of their own in a URL: & and = would
    // split an item, + could be read as a space, % as the start of an escape, and # would end the
    // query. The last value is a null string; Qt compares it equal to the empty one that arrives.
    const QList<QPair<QString, QString>> items = {
        {QStringLiteral("nyckel"), QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz")},
        {QStringLiteral("bgnr"), QStringLiteral("12&34=56")},
        {QStringLiteral("path"), QStringLiteral("server:/data/Företag AB/faktura.fdb")},
        {QStringLiteral("filnamn"), QStringLiteral("Åäö ÅÄÖ+plus%procent#hash?")},
        {QStringLiteral("tom"), QString()},
    };
    net::UrlBuilder builder(server.baseUrl());
    for (const auto& [key, value] : items)
        builder.addQuery(key, value);

    client.get(builder);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].path, QStringLiteral("/"));
    // Compares the decoded items in order, so a lost, split or reordered item fails as well as a
    // changed value.
    EXPECT_EQ(requests[0].queryItems, items);
    EXPECT_FALSE(requests[0].rawQuery.contains(QLatin1Char(' ')));

    // Only the named key is masked. The other values stay readable in their encoded form: 12&34=56
    // becomes 12%2634%3D56.
    const QString logged = builder.toLogString({QStringLiteral("nyckel")});
    EXPECT_FALSE(logged.contains(QStringLiteral("0123456789abc")));
    EXPECT_TRUE(logged.contains(QStringLiteral("nyckel=***&bgnr=12%2634%3D56")));
}

TEST_F(HttpClientTest, RedirectsAreFollowedWithinLimitAndOnlyToHttp)
{
    server.addReply(QStringLiteral("/gammal"), CannedReply{.status = 302, .headers = {{"Location", "/ny"}}});
    server.addReply(QStringLiteral("/ny"), CannedReply{.body = "nytt"});
    // This path redirects to itself, so nothing but the client's limit ends the chain.
    server.addReply(QStringLiteral("/loop"), CannedReply{.status = 302, .headers = {{"Location", "/loop"}}});
    server.addReply(QStringLiteral("/fil"), CannedReply{.status = 302, .headers = {{"Location", "file:///etc/hostname"}}});

    EXPECT_EQ(client.get(url(QStringLiteral("/gammal"))).body, QByteArray("nytt"));

    client.setMaxRedirects(3);
    // The redirect above has already left two recorded requests, which would spoil the count of
    // four below.
    server.clearRequests();
    EXPECT_EQ(testenv::expectNetError([&] { client.get(url(QStringLiteral("/loop"))); }).kind(), NetError::Kind::Other);
    EXPECT_EQ(server.requests().size(), 4); // the first request and three redirects

    // The two refusals come from different places. A redirect to a file address is stopped during
    // the transfer and so carries a curl code; a file address given directly is rejected as an
    // invalid request.
    EXPECT_NE(testenv::expectNetError([&] { client.get(url(QStringLiteral("/fil"))); }).curlCode(), 0);
    EXPECT_EQ(testenv::expectNetError([&] { client.get(QStringLiteral("file:///etc/hostname")); }).kind(),
              NetError::Kind::InvalidRequest);
}

TEST_F(HttpClientTest, CancelHookStopsAWaitingTransfer)
{
    server.addReply(QStringLiteral("/lang"), CannedReply{.body = "för sent", .delayMs = 3000});
    int polls = 0;
    // The first hook, for progress, is left empty. The second is asked repeatedly during the wait:
    // the first answer is no and the second yes, so the client must keep polling even while no
    // data arrives.
    client.setHooks({{}, [&] { return ++polls >= 2; }});
    const NetError error = testenv::expectNetError([&] { client.get(url(QStringLiteral("/lang"))); });
    EXPECT_EQ(error.kind(), NetError::Kind::Cancelled);
    EXPECT_GE(polls, 2);
}

TEST_F(HttpClientTest, DownloadWritesTheWholeFileAndReportsProgress)
{
    const QByteArray content(200000, 'x');
    server.addReply(QStringLiteral("/setup.exe"), CannedReply{.body = content});
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("setup.exe"));
    // The target already exists with other content, so a successful download has to replace it and
    // not append to it or refuse.
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("gammal version");
    old.close();

    // Each progress call overwrites these, so after the download they hold the last report, which
    // must show the full size both as done and as total.
    qint64 lastDone = 0;
    qint64 lastTotal = 0;
    client.setHooks({[&](qint64 done, qint64 total) {
                         lastDone = done;
                         lastTotal = total;
                     },
                     {}});
    EXPECT_EQ(client.download(url(QStringLiteral("/setup.exe")), target), content.size());
    EXPECT_EQ(testenv::readWholeFile(target), content);
    EXPECT_EQ(lastDone, content.size());
    EXPECT_EQ(lastTotal, content.size());
    // Exactly one entry, hidden ones included, shows that no temporary file is left beside the
    // target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("setup.exe")});
}

TEST_F(HttpClientTest, FailedDownloadLeavesNoFileAndKeepsAnOldOne)
{
    const QByteArray content(100000, 'y');
    struct Case {
        const char* name;
        CannedReply reply;
        int timeoutMs;
        bool cancelMidway;
        NetError::Kind kind;
    };
    // The last three replies send 5000 of the 100000 bytes and then break off or pause for 3000
    // ms, so the failure strikes after part of the body has arrived. The timeout of 500 ms falls
    // inside that pause.
    const Case cases[] = {
        {"http-404", CannedReply{.status = 404, .body = "finns inte"}, 0, false, NetError::Kind::HttpStatus},
        {"broken-off", CannedReply{.body = content, .truncateAfter = 5000}, 0, false, NetError::Kind::Other},
        {"time-out-midway", CannedReply{.body = content, .pauseAfter = 5000, .pauseMs = 3000}, 500, false, NetError::Kind::TimedOut},
        {"cancel-midway", CannedReply{.body = content, .pauseAfter = 5000, .pauseMs = 3000}, 0, true, NetError::Kind::Cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("/") + QLatin1String(c.name);
        server.addReply(path, c.reply);
        QTemporaryDir dir;
        // A client of its own for each case keeps the timeout and the hooks from carrying over to
        // the next one.
        HttpClient fresh;
        fresh.setTimeout(c.timeoutMs);
        qint64 received = 0;
        // The cancel hook answers yes only once the progress hook has reported received bytes,
        // which ties the cancellation to data having arrived and not to a clock.
        if (c.cancelMidway)
            fresh.setHooks({[&](qint64 done, qint64) { received = done; }, [&] { return received > 0; }});

        const QString newTarget = dir.filePath(QStringLiteral("ny.bin"));
        EXPECT_EQ(testenv::expectNetError([&] { fresh.download(url(path), newTarget); }).kind(), c.kind);
        EXPECT_FALSE(QFile::exists(newTarget));

        // The second run aims at a file that already exists. The failed download must leave its
        // content as it was, so new data may not be written straight into the target.
        const QString oldTarget = dir.filePath(QStringLiteral("gammal.bin"));
        QFile old(oldTarget);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("tidigare");
        old.close();
        EXPECT_EQ(testenv::expectNetError([&] { fresh.download(url(path), oldTarget); }).kind(), c.kind);
        EXPECT_EQ(testenv::readWholeFile(oldTarget), QByteArray("tidigare"));
        // One listing covers both runs: neither ny.bin nor a temporary file may remain from them.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("gammal.bin")});
    }
}

TEST_F(HttpClientTest, AReplyLargerThanTheLimitIsRefusedInMemoryAndOnDisk)
{
    server.addReply(QStringLiteral("/stor"), CannedReply{.body = QByteArray(100000, 'z')});
    server.addReply(QStringLiteral("/liten"), CannedReply{.body = QByteArray(40000, 'z')});
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("ut.bin"));
    // Holding the call as a function lets both ways of fetching go through identical checks with
    // the same limit.
    struct Case {
        const char* what;
        std::function<void(HttpClient&, const QString&)> fetch;
    };
    const Case cases[] = {
        {"into memory", [](HttpClient& c, const QString& u) { c.get(u); }},
        {"into a file", [&](HttpClient& c, const QString& u) { c.download(u, target); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpClient limited;
        // The limit lies between the two bodies: 100000 bytes are refused and 40000 accepted. The
        // small one is fetched with the same client, so a refusal must not leave it unusable.
        limited.setMaxDownloadBytes(50000);
        const NetError e = testenv::expectNetError([&] { c.fetch(limited, url(QStringLiteral("/stor"))); });
        EXPECT_EQ(e.kind(), NetError::Kind::TooLarge);
        EXPECT_TRUE(e.message().contains(QStringLiteral("maxfilemb"))) << e.message().toStdString();
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_NO_THROW(c.fetch(limited, url(QStringLiteral("/liten")))) << "within the limit";
        QFile::remove(target);
    }

    // The installation's setting, in megabytes.
    server.addReply(QStringLiteral("/tva-mb"), CannedReply{.body = QByteArray(2 * 1024 * 1024 + 1, 'z')});
    testenv::ScopedIni ini("maxfilemb=2\n");
    // Created after the ini file is in place and given no limit of its own, so the refusal rests
    // on the setting. The body is 2097153 bytes, one more than 2 * 1024 * 1024.
    HttpClient fromSetting;
    EXPECT_EQ(testenv::expectNetError([&] { fromSetting.get(url(QStringLiteral("/tva-mb"))); }).kind(), NetError::Kind::TooLarge);
}

TEST_F(HttpClientTest, ProxyFromTheInstallationIsUsedWithBasicCredentials)
{
    // The local server stands in for the proxy: a request for a host that does not exist can only
    // succeed through it, and it records the absolute-form target and the credentials.
    server.addReply(QStringLiteral("/sida"), CannedReply{.body = "via proxy"});
    // The directory may not exist yet in a fresh test environment; mkpath also succeeds when it
    // does.
    QDir().mkpath(platform::configDirectory());
    const QString iniPath = QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini"));
    {
        // QSettings writes its values out at the latest when it is destroyed, so the inner scope
        // has to end before fromInstallation reads the file.
        QSettings ini(iniPath, QSettings::IniFormat);
        ini.setValue(QStringLiteral("proxy/authenticate"), 1);
        ini.setValue(QStringLiteral("proxy/server"), QStringLiteral("127.0.0.1"));
        ini.setValue(QStringLiteral("proxy/port"), server.port());
        ini.setValue(QStringLiteral("proxy/username"), QStringLiteral("ombud"));
        // The colon and the letters outside ASCII are deliberate: Basic credentials are split at
        // the first colon only, and the check below expects the text to be encoded as UTF-8 before
        // Base64.
        ini.setValue(QStringLiteral("proxy/password"), QStringLiteral("h3mligt:åö"));
    }
    const net::ProxySettings proxy = net::ProxySettings::fromInstallation();
    EXPECT_TRUE(proxy.basicAuthentication);
    EXPECT_EQ(proxy.port, server.port());
    EXPECT_FALSE(proxy.describe().contains(QStringLiteral("h3mligt")));

    client.setProxy(proxy);
    EXPECT_EQ(client.get(QStringLiteral("http://fjarrvard.invalid/sida?x=1")).body, QByteArray("via proxy"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].target, QStringLiteral("http://fjarrvard.invalid/sida?x=1"));
    EXPECT_EQ(requests[0].headers.value(QStringLiteral("proxy-authorization")),
              QStringLiteral("Basic ") + QString::fromLatin1(QStringLiteral("ombud:h3mligt:åö").toUtf8().toBase64()));
    // The file lies outside the fixture, so without this later tests in the same environment would
    // find a proxy configured.
    QFile::remove(iniPath);
}

TEST_F(HttpClientTest, WithoutProxySectionRequestsGoDirectDespiteTheEnvironment)
{
    server.addReply(QStringLiteral("/direkt"), CannedReply{.body = "direkt"});
    const QString iniPath = QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini"));
    // Starts from no settings file, whatever ran before; remove merely returns false when there is
    // none.
    QFile::remove(iniPath);
    const net::ProxySettings proxy = net::ProxySettings::fromInstallation();
    EXPECT_FALSE(proxy.isEnabled());

    // Nothing listens on this port, so a client that took its proxy from the environment would
    // fail to connect.
    const QByteArray deadProxy = QStringLiteral("http://127.0.0.1:%1").arg(testenv::closedLocalPort()).toLatin1();
    // Both spellings are set because programs differ in which one they read; libcurl takes only
    // the lower-case one for http.
    qputenv("http_proxy", deadProxy);
    qputenv("HTTP_PROXY", deadProxy);
    client.setProxy(proxy);
    const QByteArray body = client.get(url(QStringLiteral("/direkt"))).body;
    // The variables belong to the whole process, so they are removed before the checks: a failing
    // ASSERT returns at once and would leave them set.
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    EXPECT_EQ(body, QByteArray("direkt"));
    ASSERT_EQ(server.requests().size(), 1);
    // A direct request names only the path, whereas one sent through a proxy would carry the
    // absolute address.
    EXPECT_EQ(server.requests()[0].target, QStringLiteral("/direkt"));
}
