// The PIN of the hidden status menu: refused without the Administrator right, without a
// configured host, over plain HTTP and from a host that does not answer; over HTTPS against a local
// server with a test CA: the right PIN, a wrong one, an unusable reply, a silent server and a
// certificate of a CA nobody trusts.

#include "KonteringTestSupport.h"
#include "LocalHttpServer.h"
#include "StatusPin.h"
#include "TestCertificates.h"

#include <QTcpServer>
#include <QTemporaryDir>

using norvika::invoice::KontrolleraPin;

namespace {

class StatusPinTest : public companytest::CompanyTest {};

TEST_F(StatusPinTest, RefusalsBeforeAndAtTheRequest)
{
    data->UserInformation.Authorised.Administrator = false;
    datatest::expectFailure([&] { KontrolleraPin(*data, QStringLiteral("pin.example.se"), QStringLiteral("1234")); },
                            QStringLiteral("administratörsbehörighet"));
    data->UserInformation.Authorised.Administrator = true;
    datatest::expectFailure([&] { KontrolleraPin(*data, QString(), QStringLiteral("1234")); }, QStringLiteral("inte inställd"));
    datatest::expectFailure([&] { KontrolleraPin(*data, QStringLiteral("http://pin.example.se"), QStringLiteral("1234")); },
                            QStringLiteral("https"));
    // A port that accepts nothing: out of reach, said in Swedish, no PIN accepted.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    data->UserInformation.httpTimeOut = 2000;
    datatest::expectFailure([&] { KontrolleraPin(*data, QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("1234")); },
                            QStringLiteral("PIN-sidan kunde inte nås"));
    EXPECT_TRUE(norvika::invoice::PinHost().isEmpty());
}

// SSL_CERT_FILE names the test CA for the test's lifetime.
class TrustedTestCa {
public:
    explicit TrustedTestCa(const QString& caFile)
        : m_had(qEnvironmentVariableIsSet("SSL_CERT_FILE"))
        , m_previous(qgetenv("SSL_CERT_FILE"))
    {
        qputenv("SSL_CERT_FILE", caFile.toLocal8Bit());
    }
    ~TrustedTestCa()
    {
        if (m_had)
            qputenv("SSL_CERT_FILE", m_previous);
        else
            qunsetenv("SSL_CERT_FILE");
    }

private:
    bool m_had;
    QByteArray m_previous;
};

TEST_F(StatusPinTest, PinPageOverHttps)
{
    QTemporaryDir certs;
    QString error;
    ASSERT_TRUE(testenv::makeTestCertificates(certs.path(), error)) << error.toStdString();
    TrustedTestCa trust(certs.filePath(QStringLiteral("ca.pem")));
    testenv::LocalHttpServer server(certs.filePath(QStringLiteral("server.pem")), certs.filePath(QStringLiteral("server.key")));
    NORVIKA_REQUIRE_PEER(server);
    data->UserInformation.Authorised.Administrator = true;
    data->UserInformation.httpTimeOut = 1000;
    const QString page = QStringLiteral("/quvemtablosnekifra/pin/index.php");
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());

    struct Case {
        const char* name;
        testenv::CannedReply reply;
        QString entered;
        QString failure; // empty: accepted
    };
    const std::vector<Case> cases = {
        {"right pin", {200, "4711\n"}, QStringLiteral("4711"), QString()},
        {"wrong pin", {200, "4711\n"}, QStringLiteral("1234"), QStringLiteral("Felaktig PIN!")},
        {"several lines", {200, "4711\nnej\n"}, QStringLiteral("4711"), QStringLiteral("gav inget giltigt svar")},
        {"empty page", {200, ""}, QStringLiteral("4711"), QStringLiteral("gav inget giltigt svar")},
        {"silent server", {200, "4711", {}, 5000}, QStringLiteral("4711"), QStringLiteral("kunde inte nås")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.addReply(page, c.reply);
        server.clearRequests();
        if (c.failure.isEmpty()) {
            EXPECT_NO_THROW(KontrolleraPin(*data, host, c.entered));
            // The page is asked to renew its PIN after each check.
            EXPECT_EQ(server.requests().size(), 2);
        } else {
            datatest::expectFailure([&] { KontrolleraPin(*data, host, c.entered); }, c.failure);
        }
    }
    try {
        server.addReply(page, {200, "4711\n"});
        KontrolleraPin(*data, host, QStringLiteral("1"));
        ADD_FAILURE() << "a wrong PIN passed";
    } catch (const std::exception& e) {
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("4711"))) << "the PIN is never shown";
    }

    // A certificate of a CA nobody trusts is refused.
    testenv::LocalHttpServer rogue(certs.filePath(QStringLiteral("rogue.pem")), certs.filePath(QStringLiteral("rogue.key")));
    NORVIKA_REQUIRE_PEER(rogue);
    rogue.addReply(page, {200, "4711\n"});
    datatest::expectFailure([&] { KontrolleraPin(*data, QStringLiteral("127.0.0.1:%1").arg(rogue.port()), QStringLiteral("4711")); },
                            QStringLiteral("kunde inte nås"));
    EXPECT_TRUE(rogue.requests().isEmpty());
}

} // namespace
