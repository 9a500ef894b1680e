// The reminder's data module against a real installation, and the interpretation service's count
// request against a local HTTP server.

#include "ReminderFixture.h"

#include "LocalHttpServer.h"
#include "Tolkat.h"
#include "vbFunc.h"

#include "log/DiagnosticLog.h"

#include <QTemporaryDir>

using namespace remindertest;
using norvika::data::TTolkat;

namespace {

// GoogleTest builds the fixture anew for every test, so rows and settings written by one test are
// not seen by the next.
class ReminderData : public ::testing::Test {
protected:
    Installation install;
};

// The count is checked from two sides: what OpenAntal leaves in ANTAL and what statusAntal gives
// for the same user. For kAdmin, invoices 1, 3 and 4 make 3; for the quoted id, invoice 6 alone
// makes 1.
TEST_F(ReminderData, ApprovalCountIsTheMainProgramsAttestCount)
{
    const Company c = install.first();
    c.addSupplier();
    const QString quoted = QStringLiteral("O'B");
    c.addInvoice(1, QStringLiteral("psReceived"), {{kAdmin, 1001}});                 // counted
    c.addInvoice(2, QStringLiteral("psGodkand"), {{kAdmin, 1001}});                  // level 1 only: not
    c.addInvoice(3, QStringLiteral("psGodkand"), {{kAdmin, 1002}});                  // counted
    c.addInvoice(4, QStringLiteral("psReceived"), {{kAdmin, 1001}, {kAdmin, 1002}}); // two rows: once
    c.addInvoice(5, QStringLiteral("psReceived"), {{QStringLiteral("BERT"), 1001}}); // another user's
    c.addInvoice(6, QStringLiteral("psReceived"), {{quoted, 1001}, {kAdmin, 1}});    // done row: not
    c.addInvoice(7, QStringLiteral("psAttest"), {{kAdmin, 1002}});                   // attested: not

    struct Case {
        QString user;
        int expected;
    };
    for (const Case& k : {Case{kAdmin, 3}, Case{quoted, 1}, Case{QStringLiteral("NOONE"), 0}}) {
        SCOPED_TRACE(k.user.toStdString());
        auto data = reminderData(install);
        // The login needs an existing user with a password, and NOONE has none, so every case
        // signs in as kAdmin and the id is exchanged just before the count.
        data->UserInformation.UserId = kAdmin;
        data->UserInformation.Password = kAdminPassword;
        data->Connect();
        data->Login(c.guid);
        // The count binds the id it is given; a quote in it is a character like any other.
        data->UserInformation.UserId = k.user;
        data->OpenAntal();
        EXPECT_EQ(data->cdsTemp.FieldByName(QStringLiteral("ANTAL")).AsInteger(), k.expected);
        EXPECT_EQ(k.expected, c.statusAntal(k.user));
        data->cdsTemp.Close();
        data->LogOut(c.guid);
        data->Disconnect();
    }
}

TEST_F(ReminderData, HostTextsAreSplitOrRefusedWithAClearText)
{
    struct Case {
        QString typed, host, port, error;
    };
    // An empty text is allowed and keeps port 8790 with no host. A lone colon is refused because a
    // port separator without a name says nothing about where to go, and 70000 is refused because a
    // port ends at 65535.
    const Case cases[] = {
        {QString(), QString(), QStringLiteral("8790"), {}},
        {QStringLiteral("server"), QStringLiteral("server"), QStringLiteral("8790"), {}},
        {QStringLiteral("server:9000"), QStringLiteral("server"), QStringLiteral("9000"), {}},
        {QStringLiteral(":"), {}, {}, QStringLiteral("Servernamn saknas")},
        {QStringLiteral("server:abc"), {}, {}, QStringLiteral("är inget portnummer")},
        {QStringLiteral("server:70000"), {}, {}, QStringLiteral("är inget portnummer")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        TData data;
        data.UserInformation.HostName = c.typed;
        data.UserInformation.UserId = kAdmin;
        data.UserInformation.Password = kAdminPassword;
        if (!c.error.isEmpty()) {
            // The handler is called directly instead of through Connect, so the host text is
            // judged without any server having to answer.
            datatest::expectFailure([&] { data.sqlcDataSnapBeforeConnect(); }, c.error);
            continue;
        }
        data.sqlcDataSnapBeforeConnect();
        EXPECT_EQ(data.UserInformation.Host, c.host);
        EXPECT_EQ(data.UserInformation.HostIpPort, c.port);
        EXPECT_EQ(data.sqlcDataSnap.hostName(), c.host);
        EXPECT_EQ(data.sqlcDataSnap.port(), c.port);
        // The credentials travel in the main program's encoding.
        EXPECT_EQ(shared::DecodeString(data.sqlcDataSnap.dsAuthenticationUser()), kAdmin);
        EXPECT_EQ(shared::DecodeString(data.sqlcDataSnap.dsAuthenticationPassword()), kAdminPassword);
    }
}

// One connection is one session from Connect to Disconnect. Login with an empty guid opens it
// without a company, Login with a guid puts the company's name on that same session, and LogOut
// takes the name away but leaves the session open.
TEST_F(ReminderData, SignsInAsTheReminderPerCompanyAndOutAgain)
{
    const Company c = install.first();
    auto data = reminderData(install);
    data->UserInformation.UserId = kAdmin;
    data->UserInformation.Password = kAdminPassword;
    data->Connect();
    data->Login(QString());
    // The size check reports a missing or extra session. The empty SessionInfo then lets the
    // comparisons that follow fail normally, where first() on an empty list would abort the test
    // program.
    auto session = [] {
        const auto sessions = server::Session::openSessions();
        EXPECT_EQ(sessions.size(), 1);
        return sessions.isEmpty() ? server::SessionInfo{} : sessions.first();
    };
    EXPECT_EQ(session().client, QStringLiteral("reminder"));
    EXPECT_EQ(session().userId, kAdmin);
    data->Login(c.guid);
    EXPECT_EQ(session().companyName, QStringLiteral("Demo AB"));
    data->LogOut(c.guid);
    EXPECT_EQ(session().companyName, QString());
    data->Disconnect();
    EXPECT_TRUE(server::Session::openSessions().isEmpty());
    data->LogOut(c.guid);  // closed: nothing to do, no failure
}

// All three reads happen within one login, so the value set between the second and the third must
// come from the table at the time of the call and not from something kept since Login.
TEST_F(ReminderData, TolkIdIsTheCompanyWideSetting)
{
    const Company c = install.first();
    auto data = reminderData(install);
    data->UserInformation.UserId = kAdmin;
    data->UserInformation.Password = kAdminPassword;
    data->Connect();
    data->Login(c.guid);
    EXPECT_EQ(data->GetTolkId(), QString());
    execSql(c.target, QStringLiteral("INSERT INTO defaults (grupp, id, userid, data) VALUES ('config', 'tolkbgc', 'ANNA', '999')"));
    EXPECT_EQ(data->GetTolkId(), QString()) << "a user's own row is no account of the company";
    c.setTolkId(QStringLiteral("5050"));
    EXPECT_EQ(data->GetTolkId(), QStringLiteral("5050"));
    // The helper query must be closed again after the read, whether or not a row was found.
    EXPECT_FALSE(data->cdsUserQuery.Active());
}

// ---- the count request

class TolkatCount : public ::testing::Test {
protected:
    void SetUp() override { NORVIKA_REQUIRE_PEER(service); }
    // The diagnostic log is set up for the whole process. Shutting it down here keeps a log opened
    // by one test from running on into the next, after its temporary folder is gone.
    void TearDown() override { diag::shutdown(); }

    // Every call gives a new client with valid settings, so a test can spoil just the one setting
    // it is about.
    TTolkat tolkat() const
    {
        TTolkat t;
        t.ServiceUrl = service.baseUrl();
        t.AccessKey = kAccessKey;
        t.httpTimeOut = 5000;
        return t;
    }
    void reply(const QByteArray& body) { service.addReply(QStringLiteral("/"), testenv::CannedReply{200, body}); }

    testenv::LocalHttpServer service;
};

// The count is half the number of lines, with a remainder of one half rounded to the even
// neighbour: 1 line is 0.5 and gives 0, 3 lines are 1.5 and give 2, 5 lines are 2.5 and give 2, 7
// lines are 3.5 and give 4.
TEST_F(TolkatCount, LinesDividedByTwoHalvesToEven)
{
    struct Case {
        QByteArray body;
        int expected;
    };
    // Lines may end in \r\n, \n or a lone \r, with or without <br> in any mix of capitals. The
    // last line needs no ending: the body that stops at C.PDF still has five lines. An empty body
    // has none.
    const Case cases[] = {
        {"", 0},
        {"A.PDF<br>\r\n", 0},
        {"A.PDF<br>\r\nA.XML<BR>\r\nB.PDF<Br>\r\n", 2},
        {"A.PDF\nA.XML\nB.PDF\nB.XML\n", 2},
        {"A.PDF\rA.XML\rB.PDF\rB.XML\rC.PDF", 2},
        {"1<br>\r\n2<br>\r\n3<br>\r\n4<br>\r\n5<br>\r\n6<br>\r\n", 3},
        {"1<bR>\n2<bR>\n3<bR>\n4<bR>\n5<bR>\n6<bR>\n7<bR>\n", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        reply(c.body);
        TTolkat t = tolkat();
        EXPECT_EQ(t.GetAntal(kSerialNo, QStringLiteral("5050")), c.expected);
    }
    const auto requests = service.requests();
    ASSERT_FALSE(requests.isEmpty());
    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("nyckel"), kAccessKey}, {QStringLiteral("licensnr"), kSerialNo}, {QStringLiteral("bgnr"), QStringLiteral("5050")}};
    // The items are compared as a list, so the order of the three parameters is held fixed along
    // with their values.
    EXPECT_EQ(requests.last().queryItems, expected);
    EXPECT_EQ(TTolkat::AntalFromLines(1), 0);
    EXPECT_EQ(TTolkat::AntalFromLines(5), 2);
}

TEST_F(TolkatCount, StatusRepliesAndGarbageFailWithSwedishTexts)
{
    struct Case {
        QByteArray body;
        QString expected;
    };
    // A reply that starts with 00 or 01 is a status and not a list: 00 gets a text of the
    // program's own, 01 passes on the text behind it. The binary reply is given its length, 16,
    // because a QByteArray made from the literal alone would stop at the first zero byte.
    const Case cases[] = {
        {"00", QStringLiteral("Kontrollera Tolknings ID:et och om det ÄR RÄTT")},
        {"01Kontot är spärrat", QStringLiteral("Kontot är spärrat")},
        {QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), QStringLiteral("inte är en fillista")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        reply(c.body);
        TTolkat t = tolkat();
        const QString text = datatest::expectFailure([&] { t.GetAntal(kSerialNo, QStringLiteral("5050")); }, c.expected);
        // The key is part of the request's query, so a failure text that quoted the address would
        // show it to the user.
        EXPECT_FALSE(text.contains(kAccessKey));
    }
    // The settings are in place before the call, since the failure text takes the support
    // telephone number from them.
    Ini ini("[system]\nsupporttelefon=08-123 45\n");
    reply("00");
    TTolkat t = tolkat();
    const QString text = datatest::expectFailure([&] { t.GetAntal(kSerialNo, QStringLiteral("5050")); },
                                                 QStringLiteral("kontakta VEBRO Supporten på telefon 08-123 45"));
    EXPECT_TRUE(text.contains(QStringLiteral("5050"))) << "the account is named";
}

TEST_F(TolkatCount, TheDiagnosticLogNeverHoldsTheAccessKey)
{
    QTemporaryDir logDir;
    diag::LogSettings s;
    s.active = true;
    s.folder = logDir.path();
    ASSERT_EQ(diag::configure(s), QString());
    reply("A.PDF<br>\r\nA.XML<br>\r\n");
    TTolkat t = tolkat();
    EXPECT_EQ(t.GetAntal(kSerialNo, QStringLiteral("5050")), 1);
    reply("01Fel hos tjänsten");
    EXPECT_ANY_THROW(t.GetAntal(kSerialNo, QStringLiteral("5050")));
    // Lines still waiting in the log must reach the file before it is read below.
    diag::flush();
    QFile file(diag::currentFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // These three come first for a reason: they prove that the request and its reply were logged
    // at all. In an empty log the missing key would mean nothing.
    EXPECT_TRUE(text.contains(QStringLiteral("URLFilLista"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("licensnr=K-100")));
    EXPECT_TRUE(text.contains(QStringLiteral("Body")));
    EXPECT_FALSE(text.contains(kAccessKey));
}

// A missing setting is found before any request goes out, and the failure names the setting that
// is missing. The empty request list at the end covers both cases.
TEST_F(TolkatCount, WithoutServiceSettingsNothingIsSent)
{
    TTolkat t = tolkat();
    t.ServiceUrl.clear();
    datatest::expectFailure([&] { t.GetAntal(kSerialNo, QStringLiteral("5050")); }, QStringLiteral("tolkhost"));
    // A new client restores ServiceUrl, so that the second failure can come from the missing key
    // alone.
    t = tolkat();
    t.AccessKey.clear();
    datatest::expectFailure([&] { t.GetAntal(kSerialNo, QStringLiteral("5050")); }, QStringLiteral("tolknyckel"));
    EXPECT_TRUE(service.requests().isEmpty());
}

} // namespace
