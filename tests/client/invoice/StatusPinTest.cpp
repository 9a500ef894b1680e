// The PIN of the hidden status menu: refused without the Administrator right, without a
// configured host, over plain HTTP and from a host that does not answer.

#include "KonteringTestSupport.h"
#include "StatusPin.h"


#include <QTcpServer>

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

} // namespace
