// The mail engine against real servers on loopback: aiosmtpd peers and an unprivileged dovecot
// sharing one Maildir, with a test CA (LocalMailServer).

#include "mail/MailEngineAccess.h"

#include "LocalMailServer.h"

#include <QDir>
#include <QHostAddress>
#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

using mail::ErrorKind;
using mail::Protocol;
using mail::TlsMode;
using testenv::LocalMailServer;

namespace {

mail::Engine& engine()
{
    return mail::mailEngine();
}

// Covers zero bytes, CR, LF and values above 127, which a careless text conversion or transfer
// encoding would alter. The result is 256 * repeat bytes long, so everyByte(3) gives 768.
QByteArray everyByte(int repeat)
{
    QByteArray bytes;
    for (int r = 0; r < repeat; ++r)
        for (int i = 0; i < 256; ++i)
            bytes.append(char(i));
    return bytes;
}

// Has both text forms, non-ASCII headers, two binary attachments and a fixed Message-ID, so that
// two calls give equal messages and a test can compare against a fresh copy.
mail::Message sampleMessage()
{
    mail::Message m;
    m.from = {{QStringLiteral("Ekonomi Åkesson"), QStringLiteral("ekonomi@norvika.test")}};
    m.to = {{QStringLiteral("Örjan Attestsson"), QStringLiteral("attest@norvika.test")}};
    m.subject = QStringLiteral("Faktura 4711 att godkänna – Ärende");
    m.plainText = QStringLiteral("Hej!\nFakturan väntar på dig: 1 234,50 €.\n");
    m.htmlText = QStringLiteral("<html><body><p>Hej!</p><p>Fakturan väntar på dig: 1&nbsp;234,50&nbsp;€.</p></body></html>");
    // The PDF header is 9 bytes and everyByte(40) adds 10240, which makes 10249 bytes of binary
    // data.
    m.attachments = {{QStringLiteral("Bild1.pdf"), "application/pdf", QByteArray("%PDF-1.4\n") + everyByte(40)},
                     {QStringLiteral("Bild2.jpg"), "image/jpeg", everyByte(3)}};
    // Message ids are held without angle brackets here; the built mail has them, as the build test
    // checks.
    m.messageId = "3f2504e0-4f89-11d3-9a0c-0305e82c3301@norvika.test";
    m.inReplyTo = "earlier@norvika.test";
    m.references = {"first@norvika.test", "earlier@norvika.test"};
    return m;
}

// Strict about addresses, ids and attachment bytes, lenient about white space that mail transport
// may change. An ASSERT that fails here leaves this helper alone, and the calling test goes on.
void expectSameMessage(const mail::Message& sent, const mail::Message& got)
{
    ASSERT_EQ(got.from.size(), 1);
    EXPECT_EQ(got.from.first().address, sent.from.first().address);
    EXPECT_EQ(got.from.first().name, sent.from.first().name);
    ASSERT_EQ(got.to.size(), 1);
    EXPECT_EQ(got.to.first().address, sent.to.first().address);
    // Folding a long header can add white space, so runs of it are collapsed on the received side.
    // The sent subject must therefore have single spaces itself.
    EXPECT_EQ(got.subject.simplified(), sent.subject);
    EXPECT_EQ(got.plainText.trimmed(), sent.plainText.trimmed());
    EXPECT_EQ(got.htmlText.trimmed(), sent.htmlText.trimmed());
    EXPECT_EQ(got.messageId, sent.messageId);
    ASSERT_EQ(got.attachments.size(), sent.attachments.size());
    for (qsizetype i = 0; i < sent.attachments.size(); ++i) {
        EXPECT_EQ(got.attachments[i].fileName, sent.attachments[i].fileName);
        EXPECT_EQ(got.attachments[i].data, sent.attachments[i].data) << "attachment " << i;
        // A prefix is enough, since parameters may follow the type in the header.
        EXPECT_TRUE(got.attachments[i].mimeType.startsWith(sent.attachments[i].mimeType));
    }
}

// Leaves user and password unset; a test that wants a login fills them in afterwards.
mail::ServerSettings smtpSettings(quint16 port, TlsMode tls)
{
    mail::ServerSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.tls = tls;
    s.timeoutSeconds = 20;
    return s;
}

struct Trace {
    QStringList lines;
    // The returned function holds a pointer to this Trace, so the object must stay in place and
    // outlive the session that writes to it. The tests declare it before the session for that
    // reason.
    mail::TraceSink sink()
    {
        return [this](const QString& line) { lines.append(line); };
    }
    QString all() const { return lines.join(QLatin1Char('\n')); }
};

// Sends the sample message and reads the one message the Maildir then holds.
mail::Status sendSample(const mail::ServerSettings& settings, Trace* trace = nullptr)
{
    // Without a trace the session gets an empty sink. The last argument is the cancel hook, left
    // empty here.
    auto smtp = engine().smtp(settings, trace ? trace->sink() : mail::TraceSink(), {});
    // A failed connect skips the send and becomes the result, so callers can tell a connection,
    // TLS or login error from a refused mail.
    mail::Status status = smtp->connect();
    if (status)
        status = smtp->send(sampleMessage());
    // Runs after failures too. Its own status is dropped so that it cannot hide the earlier one.
    smtp->disconnect();
    return status;
}

} // namespace

TEST(MailRules, TlsModeAndPortFallbacks)
{
    // The flag decides first: off with number 2 still gives None. With the flag on, 1 to 3 select
    // a mode, and other numbers such as 0, 7 and -1 fall back to None.
    struct Case {
        bool flag;
        int number;
        TlsMode mode;
    };
    for (const Case& c : {Case{false, 2, TlsMode::None}, Case{true, 0, TlsMode::None}, Case{true, 1, TlsMode::Implicit},
                          Case{true, 2, TlsMode::StartTlsRequired}, Case{true, 3, TlsMode::StartTlsOptional},
                          Case{true, 7, TlsMode::None}, Case{true, -1, TlsMode::None}})
        EXPECT_EQ(mail::effectiveTlsMode(c.flag, c.number), c.mode) << c.flag << " " << c.number;

    // A usable port is kept, so 10143 stays 10143. Zero, negative and too large values give way to
    // the default of the protocol and mode: -5 for POP3 with implicit TLS becomes 995, and 70000
    // for plain IMAP becomes 143. Required STARTTLS begins on the plain port, hence 25 for SMTP.
    struct PortCase {
        Protocol protocol;
        TlsMode mode;
        int given;
        int used;
    };
    for (const PortCase& c : {PortCase{Protocol::Smtp, TlsMode::None, 0, 25}, PortCase{Protocol::Smtp, TlsMode::Implicit, 0, 465},
                              PortCase{Protocol::Smtp, TlsMode::StartTlsRequired, 0, 25}, PortCase{Protocol::Pop3, TlsMode::None, 0, 110},
                              PortCase{Protocol::Pop3, TlsMode::Implicit, -5, 995}, PortCase{Protocol::Imap, TlsMode::None, 70000, 143},
                              PortCase{Protocol::Imap, TlsMode::Implicit, 0, 993}, PortCase{Protocol::Imap, TlsMode::None, 10143, 10143}})
        EXPECT_EQ(mail::effectivePort(c.protocol, c.mode, c.given), c.used);
}

// Masking depends on what came before, not just on the line itself. After "USER attest" the answer
// "+OK" is shown as "+OK ****", but after STAT the answer "+OK 2 320" is shown whole. Command
// names, tags and status codes stay readable, so a trace still tells how far a login got.
TEST(MailRules, TraceMasksCredentialsAndTheirAnswers)
{
    struct Step {
        const char* line;
        bool sent;
        const char* shown;
    };
    // One session per row list: SMTP AUTH LOGIN, SMTP AUTH PLAIN, POP3 USER/PASS, IMAP LOGIN.
    const std::vector<std::vector<Step>> sessions{
        {{"EHLO host", true, "EHLO host"},
         {"250-AUTH LOGIN PLAIN", false, "250-AUTH LOGIN PLAIN"},
         {"AUTH LOGIN", true, "AUTH ****"},
         {"334 VXNlcm5hbWU6", false, "334 ****"},
         {"YXR0ZXN0", true, "****"},
         {"334 UGFzc3dvcmQ6", false, "334 ****"},
         {"aGVtbGlndA==", true, "****"},
         {"235 2.7.0 Authentication successful", false, "235 ****"},
         {"MAIL FROM:<a@b>", true, "MAIL FROM:<a@b>"},
         {"250 OK", false, "250 OK"}},
        {{"AUTH PLAIN AGF0dGVzdABoZW1saWd0", true, "AUTH ****"}, {"535 5.7.8 Authentication failed", false, "535 ****"},
         {"QUIT", true, "QUIT"}},
        {{"USER attest", true, "USER ****"}, {"+OK", false, "+OK ****"}, {"PASS hemligt", true, "PASS ****"},
         {"-ERR [AUTH] Authentication failed.", false, "-ERR ****"}, {"STAT", true, "STAT"}, {"+OK 2 320", false, "+OK 2 320"}},
        {{"a001 LOGIN attest hemligt", true, "a001 LOGIN ****"}, {"* CAPABILITY IMAP4rev1", false, "* ****"},
         {"a001 OK Logged in", false, "a001 OK ****"}, {"a002 SELECT INBOX", true, "a002 SELECT INBOX"},
         {"a003 authenticate plain", true, "a003 authenticate ****"}, {"+ ", false, "+ ****"}, {"AGF0dGVzdABoZW1saWd0", true, "****"},
         {"a003 NO failed", false, "a003 NO ****"}, {"a004 LOGOUT", true, "a004 LOGOUT"}},
    };
    for (const auto& session : sessions) {
        // Starts false for each session and is handed to every call in it, which lets the state of
        // an ongoing login carry over from one line to the next. The rows must therefore run in
        // order.
        bool awaiting = false;
        for (const Step& step : session)
            EXPECT_EQ(mail::maskTraceLine(QString::fromLatin1(step.line), step.sent, awaiting), QString::fromLatin1(step.shown))
                << step.line;
    }
}

TEST(MailMime, BuildAndParseKeepEverything)
{
    const mail::Message sent = sampleMessage();
    QByteArray raw;
    // On failure the output prints whatever was built so far.
    ASSERT_TRUE(engine().build(sent, raw)) << raw.constData();
    // Plain text and HTML are two forms of the same body, so they belong in an alternative part.
    EXPECT_TRUE(raw.contains("multipart/alternative"));
    EXPECT_TRUE(raw.contains("In-Reply-To: <earlier@norvika.test>"));
    EXPECT_TRUE(raw.contains("<first@norvika.test>"));
    mail::Message got;
    ASSERT_TRUE(engine().parse(raw, got));
    expectSameMessage(sent, got);
    EXPECT_EQ(got.inReplyTo, QByteArray("earlier@norvika.test"));
    // The order counts as well: references run from the oldest mail of the thread to the one being
    // answered.
    EXPECT_EQ(got.references, (QList<QByteArray>{"first@norvika.test", "earlier@norvika.test"}));
}

// Covers the fields a caller may leave out. An empty Message-ID is replaced by a made-up one,
// while missing HTML must stay missing and not be derived from the plain text.
TEST(MailMime, LargeAttachmentAndMadeUpMessageId)
{
    mail::Message m = sampleMessage();
    m.messageId.clear();
    m.htmlText.clear();
    // 8 * 4096 rounds of 256 bytes make 8388608 bytes, or 8 MiB, under a file name that needs
    // header encoding.
    m.attachments = {{QStringLiteral("stor_fil_åäö.pdf"), "application/pdf", everyByte(8 * 4096)}};
    QByteArray raw;
    ASSERT_TRUE(engine().build(m, raw));
    mail::Message got;
    ASSERT_TRUE(engine().parse(raw, got));
    EXPECT_FALSE(got.messageId.isEmpty());
    EXPECT_TRUE(got.htmlText.isEmpty());
    EXPECT_EQ(got.plainText.trimmed(), m.plainText.trimmed());
    ASSERT_EQ(got.attachments.size(), 1);
    EXPECT_EQ(got.attachments.first().fileName, m.attachments.first().fileName);
    EXPECT_EQ(got.attachments.first().data, m.attachments.first().data);
}

TEST(MailMime, FromMailboxesAsWritten)
{
    // Every From as vmime reads it, and whether it is exactly one well-formed mailbox. The
    // malformed ones are read by mail programs and receiving servers each in their own way:
    // "bo <mallory>" is mallory to them and was bo here.
    const QString none;
    // These texts are compared whole with fromProblem, so a changed wording in the engine has to
    // be changed here too.
    const QString malformed = QStringLiteral("Avsändaren är ingen giltig e-postadress");
    const QString several = QStringLiteral("Meddelandet har fler än en avsändare");
    struct Case {
        const char* from;
        QStringList addresses;
        QStringList names;
        // Empty means that the field is exactly one well-formed mailbox.
        QString problem;
    };
    const Case cases[] = {
        {"From: Attest Person <attest@norvika.test>\r\n", {QStringLiteral("attest@norvika.test")}, {QStringLiteral("Attest Person")}, none},
        {"From: attest@norvika.test\r\n", {QStringLiteral("attest@norvika.test")}, {QString()}, none},
        {"From: <attest@norvika.test>\r\n", {QStringLiteral("attest@norvika.test")}, {QString()}, none},
        {"From: Attest <attest@norvika.test> (kontoret)\r\n", {QStringLiteral("attest@norvika.test")}, {QStringLiteral("Attest")}, none},
        {"From: =?utf-8?q?=C3=85sa?=\r\n <asa@norvika.test>\r\n", {QStringLiteral("asa@norvika.test")}, {QStringLiteral("Åsa")}, none},
        // Well-formed, the right address only as the display name or a comment: another sender.
        {"From: \"attest@norvika.test\" <evil@example.com>\r\n", {QStringLiteral("evil@example.com")}, {QStringLiteral("attest@norvika.test")}, none},
        {"From: evil@example.com (attest@norvika.test)\r\n", {QStringLiteral("evil@example.com")}, {QString()}, none},
        // Malformed: whatever address is read first, the field is refused.
        {"From: attest@norvika.test <evil@example.com>\r\n", {QStringLiteral("attest@norvika.test")}, {QString()}, malformed},
        {"From: Attest <attest@norvika.test> <evil@example.com>\r\n", {QStringLiteral("attest@norvika.test")}, {QStringLiteral("Attest")}, malformed},
        {"From: <attest@norvika.test> evil@example.com\r\n", {QStringLiteral("attest@norvika.test")}, {QString()}, malformed},
        {"From: attest@norvika.test evil@example.com\r\n", {QStringLiteral("attest@norvika.test")}, {QString()}, malformed},
        {"From: <evil@example.com <attest@norvika.test>>\r\n", {QStringLiteral("attest@norvika.test")}, {QStringLiteral("evil@example.com")}, malformed},
        {"From: Attest <attest@norvika.test\r\n", {QStringLiteral("attest@norvika.test")}, {QStringLiteral("Attest")}, malformed},
        {"From: Attest <attest>\r\n", {}, {}, malformed},
        {"From: Attest <attest@@norvika.test>\r\n", {}, {}, malformed},
        {"From: Attest: attest@norvika.test;\r\n", {QStringLiteral("attest@norvika.test")}, {QString()}, malformed},
        // Not one mailbox.
        {"From: a@example.com, attest@norvika.test\r\n", {QStringLiteral("a@example.com"), QStringLiteral("attest@norvika.test")}, {QString(), QString()}, several},
        {"From: a@example.com\r\nFrom: attest@norvika.test\r\n", {QStringLiteral("a@example.com"), QStringLiteral("attest@norvika.test")}, {QString(), QString()}, several},
        {"", {}, {}, QStringLiteral("Meddelandet saknar avsändare")},
    };
    for (const Case& c : cases) {
        // The From text brings its own line endings. The empty row thus gives a mail with no From
        // header at all, and the row with two fields gives a mail with both.
        const QByteArray raw = QByteArray(c.from) + "To: x@norvika.test\r\nSubject: Sv: test\r\n\r\nBody\r\n";
        mail::Message got;
        ASSERT_TRUE(engine().parse(raw, got)) << c.from;
        EXPECT_EQ(got.fromProblem, c.problem) << c.from;
        if (c.addresses.isEmpty())
            continue; // vmime's reading of a field it cannot read is its own
        QStringList addresses, names;
        for (const mail::Mailbox& box : got.from) {
            addresses << box.address;
            names << box.name;
        }
        EXPECT_EQ(addresses, c.addresses) << c.from;
        EXPECT_EQ(names, c.names) << c.from;
    }
}

TEST(MailMime, BadInputGivesAStatusNotACrash)
{
    mail::Message got;
    // The explicit length matters for the second input: it begins with a zero byte, where a plain
    // C string would end and leave nothing to parse.
    for (const QByteArray& raw : {QByteArray(), QByteArray("\x00\xff\xfe garbage", 12),
                                  QByteArray("Content-Type: multipart/mixed; boundary=\"x\"\r\n\r\n--x\r\nContent-Transfer-Encoding: base64\r\n\r\n!!!!\r\n"),
                                  QByteArray("From: <<<>>>\r\nSubject: =?bogus?x?y?=\r\n\r\n")})
        engine().parse(raw, got); // any status, no crash
    // A mail without recipients is refused while building, before a server is involved, and with
    // the same kind as a recipient that a server turns down.
    mail::Message incomplete = sampleMessage();
    incomplete.to.clear();
    QByteArray raw;
    EXPECT_EQ(engine().build(incomplete, raw).kind, ErrorKind::RecipientRefused);
}

// Starting the servers once for the suite means that the tests share one Maildir and its mails
// pile up. A test must count from a number taken beforehand or empty the folders first, and must
// not assume an empty mailbox.
class MailServers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { servers = new LocalMailServer(); }
    static void TearDownTestSuite()
    {
        delete servers;
        servers = nullptr;
    }
    // Runs before each test body, because the shared servers are started without a check in
    // SetUpTestSuite.
    void SetUp() override { NORVIKA_REQUIRE_PEER(*servers); }

    // Static because googletest makes a new fixture object for every test, while the servers must
    // outlast them.
    static LocalMailServer* servers;
};

LocalMailServer* MailServers::servers = nullptr;

TEST_F(MailServers, SmtpInEveryTlsModeDeliversAttachmentsByteForByte)
{
    // peerTls is what the server offers and mode what the client asks for. The pair "plain" with
    // StartTlsOptional expects the mail to go through unencrypted, since the server offers no TLS
    // to switch to.
    struct Case {
        const char* peerTls;
        TlsMode mode;
        bool auth;
    };
    const Case cases[] = {{"plain", TlsMode::None, false},          {"plain", TlsMode::StartTlsOptional, true},
                          {"starttls", TlsMode::StartTlsOptional, false}, {"starttls", TlsMode::StartTlsRequired, true},
                          {"implicit", TlsMode::Implicit, true}};
    // Earlier tests may have left mails in the shared Maildir, so counting starts from what is
    // there.
    int delivered = servers->messages().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.peerTls) + " mode " + std::to_string(int(c.mode)));
        auto peer = servers->startSmtp(QString::fromLatin1(c.peerTls), LocalMailServer::Certificate::Good, c.auth);
        NORVIKA_REQUIRE_PEER(*peer);
        mail::ServerSettings settings = smtpSettings(peer->port(), c.mode);
        if (c.auth) {
            settings.user = servers->user();
            settings.password = servers->password();
        }
        Trace trace;
        const mail::Status status = sendSample(settings, &trace);
        ASSERT_TRUE(status) << status.message.toStdString() << "\n" << trace.all().toStdString();
        const QList<QByteArray> all = servers->messages();
        // The increment demands exactly one new mail per case; a lost mail and a double delivery
        // both fail. It also ensures that the list is not empty before last() is used.
        ASSERT_EQ(all.size(), ++delivered);
        mail::Message got;
        ASSERT_TRUE(engine().parse(all.last(), got));
        expectSameMessage(sampleMessage(), got);
        // The password could leak as clear text, as base64 on a line of its own in AUTH LOGIN, or
        // joined with the user name in AUTH PLAIN. The three checks look for one form each.
        EXPECT_FALSE(trace.all().contains(servers->password()));
        EXPECT_FALSE(trace.all().contains(QString::fromLatin1(servers->password().toUtf8().toBase64())));
        EXPECT_FALSE(trace.all().contains(QStringLiteral("AGF0dGVzdABoZW1saWd0"))); // PLAIN of attest/hemligt
        // Without these two checks an empty trace would pass the password checks above.
        EXPECT_TRUE(trace.all().contains(QStringLiteral("Sent: ")));
        EXPECT_TRUE(trace.all().contains(QStringLiteral("Recv: ")));
    }
}

TEST_F(MailServers, SmtpRefusesUntrustedOrMissingTls)
{
    struct Case {
        const char* peerTls;
        LocalMailServer::Certificate certificate;
        TlsMode mode;
    };
    // Two faults of the certificate, a wrong name and an unknown issuer, are tried with TLS from
    // the start and with STARTTLS. Optional STARTTLS must fail too once the server offers it, and
    // not fall back to plain text. The last row has a good certificate but a server without TLS,
    // where the required mode has to give up.
    const Case cases[] = {{"implicit", LocalMailServer::Certificate::WrongName, TlsMode::Implicit},
                          {"implicit", LocalMailServer::Certificate::UnknownCa, TlsMode::Implicit},
                          {"starttls", LocalMailServer::Certificate::WrongName, TlsMode::StartTlsRequired},
                          {"starttls", LocalMailServer::Certificate::UnknownCa, TlsMode::StartTlsOptional},
                          {"plain", LocalMailServer::Certificate::Good, TlsMode::StartTlsRequired}};
    const int before = servers->messages().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.peerTls) + " mode " + std::to_string(int(c.mode)) + " cert "
                     + std::to_string(int(c.certificate)));
        auto peer = servers->startSmtp(QString::fromLatin1(c.peerTls), c.certificate);
        NORVIKA_REQUIRE_PEER(*peer);
        const mail::Status status = sendSample(smtpSettings(peer->port(), c.mode));
        EXPECT_EQ(status.kind, ErrorKind::Tls) << status.message.toStdString();
    }
    // An error status alone would not prove that the mail was held back, so the Maildir must be
    // unchanged as well.
    EXPECT_EQ(servers->messages().size(), before);
}

TEST_F(MailServers, SmtpLoginRefusedRecipientStoppedAndMuteServers)
{
    // The last argument lists the recipients this server refuses. The address of the sample
    // message is on it, so that message fails here even after a correct login.
    auto peer = servers->startSmtp(QStringLiteral("plain"), LocalMailServer::Certificate::Good, true,
                                   {QStringLiteral("attest@norvika.test")});
    NORVIKA_REQUIRE_PEER(*peer);
    mail::ServerSettings settings = smtpSettings(peer->port(), TlsMode::None);
    settings.user = servers->user();
    // The wrong password has a non-ASCII letter, so the login must be carried through to a refusal
    // with such text too.
    settings.password = QStringLiteral("fel-lösen");
    Trace failed;
    EXPECT_EQ(sendSample(settings, &failed).kind, ErrorKind::Login) << failed.all().toStdString();

    // A refused recipient fails that mail only: the connection sends the next one.
    settings.password = servers->password();
    // This session stays open through the refused mail, the accepted one and the stopped server.
    // sendSample would connect anew each time and could not show that a connection survives a
    // refusal.
    auto smtp = engine().smtp(settings, {}, {});
    ASSERT_TRUE(smtp->connect());
    const mail::Status refused = smtp->send(sampleMessage());
    EXPECT_EQ(refused.kind, ErrorKind::RecipientRefused) << refused.message.toStdString();
    mail::Message other = sampleMessage();
    // A recipient outside the refused list, so the same session can deliver this mail.
    other.to = {{QString(), QStringLiteral("annan@norvika.test")}};
    const int before = servers->messages().size();
    const mail::Status next = smtp->send(other);
    EXPECT_TRUE(next) << next.message.toStdString();
    EXPECT_EQ(servers->messages().size(), before + 1);

    // The server goes away mid-run.
    ASSERT_TRUE(peer->command(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("stop")}}).value(QStringLiteral("ok")).toBool());
    // Only failure is required, not a certain kind, as the break may show in different ways. The
    // count below stays at before + 1, which is the mail accepted earlier.
    const mail::Status gone = smtp->send(other);
    EXPECT_FALSE(gone);
    EXPECT_EQ(servers->messages().size(), before + 1);
    smtp->disconnect();

    // Nothing listens / a server that accepts and never greets.
    EXPECT_EQ(sendSample(smtpSettings(peer->port(), TlsMode::None)).kind, ErrorKind::Connection);
    // The operating system completes connections to a listening socket by itself, so the client
    // gets through and then waits for a greeting that nobody sends. This gives TimedOut, where the
    // stopped server above gives Connection.
    QTcpServer mute;
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    mail::ServerSettings muteSettings = smtpSettings(mute.serverPort(), TlsMode::None);
    // One second instead of the usual 20 keeps the deliberate wait short.
    muteSettings.timeoutSeconds = 1;
    EXPECT_EQ(sendSample(muteSettings).kind, ErrorKind::TimedOut);

    // An empty host is refused before anything is sent.
    EXPECT_FALSE(sendSample(smtpSettings(0, TlsMode::None)).ok());
    // The port is valid, which leaves the empty host as the reason for the refusal.
    mail::ServerSettings noHost = smtpSettings(25, TlsMode::None);
    noHost.host.clear();
    EXPECT_EQ(sendSample(noHost).kind, ErrorKind::Connection);
}

TEST_F(MailServers, SmtpCancelHookStops)
{
    auto peer = servers->startSmtp(QStringLiteral("plain"));
    NORVIKA_REQUIRE_PEER(*peer);
    // The hook asks for a stop the first time it is called, so connect itself has to end with
    // Cancelled although the server is running and would accept.
    auto smtp = engine().smtp(smtpSettings(peer->port(), TlsMode::None), {}, [] { return true; });
    const mail::Status status = smtp->connect();
    EXPECT_EQ(status.kind, ErrorKind::Cancelled) << status.message.toStdString();
}

// Runs the same mailbox session over IMAP and POP3 in three TLS modes each, to show that the store
// interface behaves alike for both. Every round delivers three mails, fetches them, removes one
// and connects again to see that the removal lasted.
TEST_F(MailServers, StoresCountFetchDeleteAndExpunge)
{
    struct Case {
        Protocol protocol;
        TlsMode mode;
    };
    const Case cases[] = {{Protocol::Imap, TlsMode::None},          {Protocol::Imap, TlsMode::StartTlsRequired},
                          {Protocol::Imap, TlsMode::Implicit},      {Protocol::Pop3, TlsMode::None},
                          {Protocol::Pop3, TlsMode::StartTlsOptional}, {Protocol::Pop3, TlsMode::Implicit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.protocol == Protocol::Imap ? "IMAP" : "POP3") + " mode " + std::to_string(int(c.mode)));
        // Start from an empty mailbox: earlier cases and tests of this suite leave mails.
        for (const char* sub : {"Maildir/new", "Maildir/cur"}) {
            // Takes the part after the slash, so "Maildir/new" becomes "new" below the server's
            // own Maildir path. Both folders need clearing: unread mails arrive in new and move to
            // cur once a mail server has taken notice of them.
            QDir dir(servers->maildir() + QStringLiteral("/") + QString::fromLatin1(sub).section(QLatin1Char('/'), 1));
            for (const QString& name : dir.entryList(QDir::Files))
                dir.remove(name);
        }
        QList<QByteArray> delivered;
        for (int i = 1; i <= 3; ++i) {
            mail::Message m = sampleMessage();
            // Different subjects let the fetched mails be told apart; the rest of the content is
            // the same.
            m.subject = QStringLiteral("Meddelande %1").arg(i);
            m.messageId = QStringLiteral("msg%1@norvika.test").arg(i).toLatin1();
            QByteArray raw;
            ASSERT_TRUE(engine().build(m, raw));
            servers->deliver(raw);
            delivered.append(raw);
        }
        mail::ServerSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        const bool imap = c.protocol == Protocol::Imap;
        // Implicit TLS has ports of its own, while STARTTLS begins on the same port as an
        // unencrypted session.
        settings.port = c.mode == TlsMode::Implicit ? (imap ? servers->imapsPort() : servers->pop3sPort())
                                                    : (imap ? servers->imapPort() : servers->pop3Port());
        settings.tls = c.mode;
        settings.user = servers->user();
        settings.password = servers->password();
        Trace trace;
        auto store = engine().store(c.protocol, settings, trace.sink(), {});
        mail::Status status = store->connect();
        ASSERT_TRUE(status) << status.message.toStdString() << "\n" << trace.all().toStdString() << "\n"
                            << servers->log().toStdString();
        int count = 0;
        ASSERT_TRUE(store->count(count));
        // The loop below fetches by this count, so a wrong number stops the test here.
        ASSERT_EQ(count, 3);
        QStringList subjects;
        // Message numbers run from 1 to count, not from 0.
        for (int n = 1; n <= count; ++n) {
            QByteArray raw;
            ASSERT_TRUE(store->fetch(n, raw));
            mail::Message got;
            ASSERT_TRUE(engine().parse(raw, got));
            subjects << got.subject;
            ASSERT_EQ(got.attachments.size(), 2);
            EXPECT_EQ(got.attachments[0].data, sampleMessage().attachments[0].data);
        }
        // The servers may number the mails in another order than they were delivered, so the
        // subjects are sorted before the comparison.
        subjects.sort();
        EXPECT_EQ(subjects, (QStringList{QStringLiteral("Meddelande 1"), QStringLiteral("Meddelande 2"), QStringLiteral("Meddelande 3")}));
        // Removing, expunging and disconnecting belong together and in this order. IMAP deletes
        // marked mails on expunge, but POP3 drops them when the session ends properly, so the
        // disconnect must succeed too.
        ASSERT_TRUE(store->remove(2));
        ASSERT_TRUE(store->expunge());
        ASSERT_TRUE(store->disconnect());
        EXPECT_FALSE(trace.all().contains(servers->password()));
        EXPECT_FALSE(trace.all().contains(QStringLiteral("AGF0dGVzdABoZW1saWd0")));

        // The same store object connects a second time. A fresh session is needed to show that the
        // mail is gone on the server and not just in the old session's view.
        ASSERT_TRUE(store->connect());
        ASSERT_TRUE(store->count(count));
        EXPECT_EQ(count, 2);
        store->disconnect();
        // Looks at the Maildir itself, independent of what the protocol reports.
        EXPECT_EQ(servers->messages().size(), 2);
    }
}

TEST_F(MailServers, StoreLoginRefused)
{
    mail::ServerSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = servers->imapPort();
    settings.user = servers->user();
    settings.password = QStringLiteral("fel");
    for (Protocol protocol : {Protocol::Imap, Protocol::Pop3}) {
        // The login is the same for both protocols; the port alone has to follow the one being
        // tried.
        settings.port = protocol == Protocol::Imap ? servers->imapPort() : servers->pop3Port();
        Trace trace;
        auto store = engine().store(protocol, settings, trace.sink(), {});
        const mail::Status status = store->connect();
        EXPECT_EQ(status.kind, ErrorKind::Login) << status.message.toStdString();
        // The leading space matches the password as an argument, as in "PASS fel", and avoids a
        // hit on the same letters inside a longer word.
        EXPECT_FALSE(trace.all().contains(QStringLiteral(" fel"))) << trace.all().toStdString();
    }
}
