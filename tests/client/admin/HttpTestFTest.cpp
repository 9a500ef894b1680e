/*
 * Checks the connection test form against a local HTTP server. The address goes into the form's
 * field, the fetch is started by Enter or by RunTest, and the result is read from both ends: the
 * text in the memo and the requests the server recorded. Time-out and proxy come from norvika.ini,
 * so a test that needs them writes the file before it builds the form. RunTest throws on failure,
 * whereas the keyboard route ends in a message box.
 */
#include "HttpTestF.h"

#include "LocalHttpServer.h"
#include "Msgdlg.h"
#include "NetTestSupport.h"
#include "core/Paths.h"
#include "AnsweringBoxes.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

using norvika::admin::THttpTestForm;
using testenv::CannedReply;

namespace {

QString iniPath()
{
    return QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini"));
}

// norvika.ini with the given content for the test's lifetime.
class ScopedIni {
public:
    explicit ScopedIni(const QByteArray& content)
    {
        QDir().mkpath(platform::configDirectory());
        QFile file(iniPath());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    ~ScopedIni() { QFile::remove(iniPath()); }
};

// Sends the key event straight to the widget, so the handler has finished when this returns and no
// window needs focus.
void pressEnter(QWidget* target, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, modifiers);
    QApplication::sendEvent(target, &press);
}

class HttpTestFormTest : public ::testing::Test {
protected:
    // The requirement is checked here, before each test body uses the server.
    void SetUp() override { NORVIKA_REQUIRE_PEER(server); }

    // The address as a user types it: without the scheme.
    QString typed(const QString& path) const { return QStringLiteral("127.0.0.1:%1%2").arg(server.port()).arg(path); }

    testenv::LocalHttpServer server;
};

} // namespace

TEST(HttpTestAddress, PlainHttpPrefixedOnce)
{
    struct Case {
        const char* typed;
        const char* address;
    };
    const Case cases[] = {
        {"www.example.se", "http://www.example.se"},
        {"http://www.example.se/a", "http://www.example.se/a"},
        {"HTTP://www.example.se", "http://www.example.se"},
        {"https://www.example.se", "http://https://www.example.se"},
        {"", "http://"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(THttpTestForm::TestAddress(QString::fromLatin1(c.typed)), QString::fromLatin1(c.address)) << c.typed;
}

TEST_F(HttpTestFormTest, EnterFetchesThePageDirectlyWithoutProxySection)
{
    ScopedIni ini("[system]\nhttptimeout=3000\n");
    // The body is sent as single-byte Latin-1 and the header says so; the memo shows åäö correctly
    // if the reply is decoded by that charset.
    server.addReply(QStringLiteral("/test"),
                    CannedReply{.body = QStringLiteral("<html>Anslutningen fungerar: åäö</html>").toLatin1(),
                                .headers = {{"Content-Type", "text/html; charset=ISO-8859-1"}}});
    THttpTestForm form;
    EXPECT_EQ(form.HttpTimeout, 3000);
    form.eAdress->setText(QStringLiteral("HTTP://") + typed(QStringLiteral("/test")));

    pressEnter(form.eAdress, Qt::ShiftModifier);
    EXPECT_TRUE(server.requests().isEmpty()) << "Shift+Enter does not run the test";

    pressEnter(form.eAdress);
    EXPECT_EQ(form.mBody->toPlainText(), QStringLiteral("<html>Anslutningen fungerar: åäö</html>"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    // A direct request carries just the path; a request to a proxy carries the whole address, as
    // the next test expects.
    EXPECT_EQ(requests.first().target, QStringLiteral("/test")) << "direct, not through a proxy";
    EXPECT_EQ(requests.first().headers.value(QStringLiteral("accept")), QStringLiteral("text/html, */*"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the hourglass is gone";
}

TEST_F(HttpTestFormTest, FetchesThroughTheInstallationProxy)
{
    ScopedIni ini(QByteArray("[proxy]\nserver=127.0.0.1\nport=") + QByteArray::number(server.port())
                  + "\nusername=kontor\npassword=hemligt\nauthenticate=1\n");
    server.addReply(QStringLiteral("/sida"), CannedReply{.body = "via proxy"});
    THttpTestForm form;
    // The .invalid domain never resolves, so an answer can only have come through the proxy.
    form.eAdress->setText(QStringLiteral("norvika-test.invalid/sida"));
    form.RunTest();
    EXPECT_EQ(form.mBody->toPlainText(), QStringLiteral("via proxy"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().target, QStringLiteral("http://norvika-test.invalid/sida"));
    EXPECT_TRUE(requests.first().headers.value(QStringLiteral("proxy-authorization")).startsWith(QStringLiteral("Basic ")));
}

TEST_F(HttpTestFormTest, FailuresKeepTheReplyAndAreShown)
{
    server.addReply(QStringLiteral("/ok"), CannedReply{.body = "första svaret"});
    // The three times belong together: the server waits 4000 ms, the form gives up after 300 ms,
    // and the test allows 3000 ms. A form that ignored its time-out would exceed the limit.
    server.addReply(QStringLiteral("/tyst"), CannedReply{.body = "för sent", .delayMs = 4000});
    THttpTestForm form;
    form.eAdress->setText(typed(QStringLiteral("/ok")));
    form.RunTest();

    // Not found: the error reaches the caller, the memo keeps the previous reply.
    form.eAdress->setText(typed(QStringLiteral("/saknas")));
    const net::NetError notFound = testenv::expectNetError([&] { form.RunTest(); });
    EXPECT_EQ(notFound.httpStatus(), 404);
    EXPECT_EQ(form.mBody->toPlainText(), QStringLiteral("första svaret"));

    // A server that says nothing is given up on after the session's time-out.
    form.HttpTimeout = 300;
    form.eAdress->setText(typed(QStringLiteral("/tyst")));
    QElapsedTimer elapsed;
    elapsed.start();
    const net::NetError silent = testenv::expectNetError([&] { form.RunTest(); });
    EXPECT_EQ(silent.kind(), net::NetError::Kind::TimedOut);
    EXPECT_LT(elapsed.elapsed(), 3000);
    // The failed fetch must restore the cursor too, although RunTest left by an exception.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // From the keyboard the failure is shown in the error box.
    testenv::AnsweringBoxes answerer(shared::mbCancel);
    QStringList& boxes = answerer.texts;
    // Nothing listens on this port, so the connection itself fails.
    form.eAdress->setText(QStringLiteral("127.0.0.1:%1/").arg(testenv::closedLocalPort()));
    pressEnter(form.eAdress);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_FALSE(boxes.first().isEmpty());
    EXPECT_EQ(form.mBody->toPlainText(), QStringLiteral("första svaret"));
}
