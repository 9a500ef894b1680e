// The page "E-post": every setting read with its default and written back, the field rules, the
// mail-provider file, and the tests of the servers against real mail servers on loopback.

#include "PropEpostFrame.h"

#include "LocalMailServer.h"
#include "Msgdlg.h"
#include "ScreenShots.h"
#include "TestCompany.h"
#include "TestEnvironment.h"
#include "Twofish.h"
#include "vbFunc.h"

#include "mail/MailEngineAccess.h"
#include "AnsweringBoxes.h"

#include <QComboBox>
#include <QDomDocument>
#include <QFile>
#include <QPlainTextEdit>
#include <QCheckBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace norvika::admin;
using companytest::CompanyTest;
using testenv::LocalMailServer;

namespace {

// Drives the e-mail settings page against a company database, with a temporary folder in place of
// the installed provider list and callbacks in place of dialogs. SetField passes a value through
// the page's field rules, Spara writes the company's rows in the group epost, and the tests
// compare the page's dataset with those rows. Since reopen() both creates and loads a page, rows
// or a provider file prepared by a test take effect through it or through another load. Messages
// that the page gives through Inform are collected in one list, which lives on when the page is
// replaced.
class PropEpost : public CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        reopen();
    }
    void TearDown() override
    {
        // The page goes before the base class takes down the session it was built on.
        page.reset();
        CompanyTest::TearDown();
    }
    void reopen()
    {
        page = std::make_unique<TFramePropEpost>(nullptr, data);
        // Set before Initiera and Ladda, so the load looks in the temporary folder. The file is
        // not there until writeProviders() has run, so most tests load without a provider list.
        page->ProvidersFile = providers.filePath(QStringLiteral("emailproviders.xml"));
        // Takes the place of a message box, which would stop the test until somebody answered it.
        page->Inform = [this](const QString& text) { informed << text; };
        page->Initiera();
        // Clearing the refresh time makes the following load fetch the settings again, so that
        // rows changed by SQL are seen.
        data->UserInformation.Refresh.Default = QDateTime();
        page->Ladda();
    }
    static QVariant stored(const QString& id, const char* column = "data")
    {
        // Group and user are fixed: these settings belong to the company, whose rows have two
        // blanks as user id. The column name is put into the text because it cannot be bound.
        return value(QStringLiteral("SELECT %1 FROM defaults WHERE grupp = 'epost' AND id = ? AND userid = '  '").arg(QLatin1String(column)), {id});
    }
    static void row(const QString& id, const QVariant& d, const QVariant& t = QVariant())
    {
        // The second argument goes to DATA and the third to TEXTER, which holds the long texts and
        // the encoded passwords.
        exec(QStringLiteral("INSERT INTO defaults (grupp, id, userid, data, texter) VALUES ('epost', ?, '  ', ?, ?)"), {id, d, t});
    }
    QVariant field(const char* name) { return page->cdsData.FieldByName(QString::fromLatin1(name)).AsVariant(); }
    void writeProviders(const QByteArray& xml)
    {
        QFile f(providers.filePath(QStringLiteral("emailproviders.xml")));
        // Opening for writing truncates, so a second call replaces the first list. In a helper,
        // ASSERT leaves only the helper: a failed open is reported, but the calling test goes on.
        // The file is closed, and so flushed, when f goes out of scope.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xml);
    }

    QTemporaryDir providers;
    std::unique_ptr<TFramePropEpost> page;
    // Grows over the whole test; a test that expects one exact message has to clear it after an
    // earlier one.
    QStringList informed;
};

TEST_F(PropEpost, AnEmptyTableShowsTheDefaultsAndStoredValuesRoundTrip)
{
    EXPECT_EQ(field("popprotokoll").toString(), QStringLiteral("POP3"));
    EXPECT_EQ(field("popport").toInt(), 110);
    EXPECT_EQ(field("smtpport").toInt(), 25);
    EXPECT_EQ(field("remsmtpport").toInt(), 25);
    // The two blanks before {attesttyp} are part of the default text and have to be matched
    // exactly.
    EXPECT_EQ(field("subject").toString(), QStringLiteral("Faktura {löpnr} från {leverantörsnamn} väntar på att bli  {attesttyp}"));
    EXPECT_TRUE(field("body").toString().startsWith(QStringLiteral("Hej!\r\n\r\nVore tacksam om Du kan attestera faktura {fakturanr}")));
    EXPECT_TRUE(field("body").toString().contains(QStringLiteral("väljer du istället \"Vidarbefordra\" och skickar")));
    EXPECT_EQ(field("remsubject").toString(), QStringLiteral("Påminnelse fakturor att attestera"));
    EXPECT_TRUE(field("rembody").toString().startsWith(QStringLiteral("Efter en genomgång")));

    // Cleared first, so that the rows below are the only ones and none of them meets an existing
    // key.
    exec(QStringLiteral("DELETE FROM defaults"));
    // Neither "abc" nor, in the next row, "0" is a usable port, so the page falls back to 110 and
    // 25.
    row(QStringLiteral("pop_port"), QStringLiteral("abc"));
    row(QStringLiteral("smtp_port"), QStringLiteral("0"));
    row(QStringLiteral("smtp_username"), QStringLiteral("ekonomi"));
    row(QStringLiteral("smtp_password"), QVariant(), QString());
    // Passwords are stored encoded, so the row is prepared with the same function whose
    // counterpart the page needs for reading it.
    row(QStringLiteral("pop_password"), QVariant(), shared::EncodeString(QStringLiteral("hemligt")));
    // In lower case on purpose: it reads as true, and the save below writes it as "J".
    row(QStringLiteral("pop_ssl"), QStringLiteral("j"));
    row(QStringLiteral("pop_tls"), QStringLiteral("2"));
    row(QStringLiteral("fakt_server"), QStringLiteral("fakt.example"));
    // Two blanks are not a text of the user's, so the default subject is shown and later saved in
    // their place.
    row(QStringLiteral("ärende"), QVariant(), QStringLiteral("  "));
    reopen();
    EXPECT_EQ(field("popport").toInt(), 110);
    EXPECT_EQ(field("smtpport").toInt(), 25);
    // No flag for authentication is among the rows; it is derived from the user name. The reminder
    // settings have no user name and therefore stay without it.
    EXPECT_TRUE(field("smtpauth").toBool()) << "a user name alone means authentication";
    EXPECT_FALSE(field("remsmtpauth").toBool());
    EXPECT_EQ(field("poppassword").toString(), QStringLiteral("hemligt"));
    EXPECT_TRUE(field("popSSL").toBool());
    EXPECT_EQ(field("popTLS").toInt(), 2);
    EXPECT_TRUE(field("subject").toString().startsWith(QStringLiteral("Faktura {löpnr}"))) << "a blank text counts as absent";

    // Changing the protocol also moves the port, which is why 143 is found in the table below
    // although no port is set here.
    page->SetField(QStringLiteral("popprotokoll"), QStringLiteral("IMAP4"));
    // The euro sign lies outside Latin-1, so an encoding that went by way of Latin-1 would lose
    // it.
    page->SetField(QStringLiteral("smtppassword"), QStringLiteral("lösen €"));
    page->SetField(QStringLiteral("remserveravvikande"), true);
    ASSERT_TRUE(page->Spara());
    // The second save meets the rows that the first one wrote and has to update them.
    ASSERT_TRUE(page->Spara()) << "saving twice";
    EXPECT_EQ(stored(QStringLiteral("protokoll")).toString(), QStringLiteral("IMAP4"));
    EXPECT_EQ(stored(QStringLiteral("pop_port")).toString(), QStringLiteral("143"));
    EXPECT_NE(stored(QStringLiteral("smtp_password"), "texter").toString(), QStringLiteral("lösen €")) << "never in the clear";
    // The check before this one shows only that the stored text differs from the password;
    // decoding it proves that nothing was lost.
    EXPECT_EQ(shared::DecodeString(stored(QStringLiteral("smtp_password"), "texter").toString()), QStringLiteral("lösen €"));
    EXPECT_EQ(stored(QStringLiteral("remavvikandeserver")).toString(), QStringLiteral("J"));
    EXPECT_EQ(stored(QStringLiteral("pop_ssl")).toString(), QStringLiteral("J"));
    // Not set by any row or by the test, yet the save writes an explicit N for it.
    EXPECT_EQ(stored(QStringLiteral("smtp_ssl")).toString(), QStringLiteral("N"));
    EXPECT_EQ(stored(QStringLiteral("pop_tls")).toString(), QStringLiteral("2"));
    EXPECT_EQ(stored(QStringLiteral("fakt_server")).toString(), QStringLiteral("fakt.example")) << "kept as read";
    EXPECT_TRUE(stored(QStringLiteral("ärende"), "texter").toString().startsWith(QStringLiteral("Faktura {löpnr}")));
    reopen();
    EXPECT_EQ(field("popprotokoll").toString(), QStringLiteral("IMAP4"));
    EXPECT_EQ(field("smtppassword").toString(), QStringLiteral("lösen €"));
}

TEST_F(PropEpost, FieldRules)
{
    // A port of one's own, to show that a change of protocol replaces it: 995 becomes 143 for
    // IMAP4, and going back gives 110, not 995.
    page->SetField(QStringLiteral("popport"), 995);
    page->SetField(QStringLiteral("popprotokoll"), QStringLiteral("IMAP4"));
    EXPECT_EQ(field("popport").toInt(), 143);
    page->SetField(QStringLiteral("popprotokoll"), QStringLiteral("POP3"));
    EXPECT_EQ(field("popport").toInt(), 110);
    // Authentication is switched on before the user name and password are entered, since switching
    // it off empties both.
    page->SetField(QStringLiteral("smtpauth"), true);
    page->SetField(QStringLiteral("smtpusername"), QStringLiteral("u"));
    page->SetField(QStringLiteral("smtppassword"), QStringLiteral("p"));
    EXPECT_TRUE(page->Control(QStringLiteral("smtpusername"))->isEnabled());
    page->SetField(QStringLiteral("smtpauth"), false);
    EXPECT_EQ(field("smtpusername").toString(), QString());
    EXPECT_EQ(field("smtppassword").toString(), QString());
    EXPECT_FALSE(page->Control(QStringLiteral("smtpusername"))->isEnabled());
    // The choice of TLS mode depends on SSL being on, so it is locked until the next line switches
    // that on.
    EXPECT_FALSE(page->Control(QStringLiteral("popTLS"))->isEnabled());
    page->SetField(QStringLiteral("popSSL"), true);
    EXPECT_TRUE(page->Control(QStringLiteral("popTLS"))->isEnabled());

    // The test buttons: the reminder group's test depends on its own authentication.
    EXPECT_FALSE(page->SmtpTestEnabled(true));
    // For approvals, a sender address and a server are enough as long as no authentication is
    // asked for. The argument true means the approval group and false the reminder group.
    page->SetField(QStringLiteral("epostadress"), QStringLiteral("ekonomi@norvika.test"));
    page->SetField(QStringLiteral("smtpserver"), QStringLiteral("smtp.norvika.test"));
    EXPECT_TRUE(page->SmtpTestEnabled(true));
    page->SetField(QStringLiteral("remepostadress"), QStringLiteral("ekonomi@norvika.test"));
    page->SetField(QStringLiteral("remsmtpserver"), QStringLiteral("smtp.norvika.test"));
    // The reminder group now has an address and a server but asks for authentication without a
    // user name or password, so its test is closed. The approval group is not affected.
    page->SetField(QStringLiteral("remsmtpauth"), true);
    EXPECT_FALSE(page->SmtpTestEnabled(false));
    EXPECT_TRUE(page->SmtpTestEnabled(true));
    // No incoming server has been entered, so that test is closed too.
    EXPECT_FALSE(page->PopTestEnabled());
}

TEST_F(PropEpost, TheMessageWindowEditsTheFourTexts)
{
    QStringList given;
    // Stands in for the message window. The texts come in and go out through the references, and
    // the return value tells whether the user accepted them.
    page->EditTexts = [&](QString& subject, QString& body, QString& remSubject, QString& remBody) {
        given << subject << remSubject;
        subject = QStringLiteral("Faktura {löpnr}");
        body = QStringLiteral("Svara för att godkänna.");
        remSubject = QStringLiteral("Påminnelse");
        remBody = QStringLiteral("Följande fakturor:");
        return true;
    };
    page->bMeddelandeClick();
    // The window has to open with the current texts; the two subjects are enough to show that and
    // that they come in the right order.
    EXPECT_EQ(given, (QStringList{QStringLiteral("Faktura {löpnr} från {leverantörsnamn} väntar på att bli  {attesttyp}"),
                                  QStringLiteral("Påminnelse fakturor att attestera")}));
    ASSERT_TRUE(page->Spara());
    EXPECT_EQ(stored(QStringLiteral("ärende"), "texter").toString(), QStringLiteral("Faktura {löpnr}"));
    EXPECT_EQ(stored(QStringLiteral("rembody"), "texter").toString(), QStringLiteral("Följande fakturor:"));
    // Changes its argument and then returns false, so the page must not let the change through to
    // the field.
    page->EditTexts = [](QString& subject, QString&, QString&, QString&) {
        subject = QStringLiteral("ändrat");
        return false;
    };
    page->bMeddelandeClick();
    EXPECT_EQ(field("subject").toString(), QStringLiteral("Faktura {löpnr}")) << "cancelled";
}

TEST_F(PropEpost, TheProviderFile)
{
    struct Case {
        const char* text;
        int mode;
    };
    // An empty text means no TLS, mode 0, whereas an unknown word gives -1, so that a misspelling
    // is not taken for an unencrypted connection. Case does not matter.
    for (const Case& c : {Case{"", 0}, Case{"utNoTLSSupport", 0}, Case{"utUseImplicitTLS", 1}, Case{"utUseRequireTLS", 2},
                          Case{"UTUSEEXPLICITTLS", 3}, Case{"utMaybeTLS", -1}})
        EXPECT_EQ(NodeToUseTLS(QString::fromLatin1(c.text)), c.mode) << c.text;

    // The element around a provider may have any name, here p and q. The entry without an outgoing
    // part and the one with an unknown TLS mode are to be left out, while Alfa's empty outgoing
    // part is allowed. Tomt has an empty protocol and no ports, for the defaults.
    writeProviders(
        "<?xml version=\"1.0\"?><lista>"
        "<p><name>Zeta</name><incoming><protokoll>imap4</protokoll><host>imap.zeta</host><port>993</port><ssl>yes</ssl>"
        "<tls>utUseImplicitTLS</tls></incoming><outgoing><host>smtp.zeta</host><port>x</port><ssl>TRUE</ssl><auth>true</auth>"
        "<tls>utUseRequireTLS</tls></outgoing><info>Kom ihåg lösenordet</info></p>"
        "<q><name>Alfa</name><incoming><protokoll>pop3</protokoll><host>pop.alfa</host></incoming><outgoing/></q>"
        "<p><name>Utan utgående</name><incoming><host>x</host></incoming></p>"
        "<p><name>Okänt läge</name><incoming><tls>utMaybe</tls></incoming><outgoing><host>y</host></outgoing></p>"
        "<p><name>Tomt</name><incoming><protokoll></protokoll></incoming><outgoing><host>smtp.tomt</host></outgoing></p>"
        "</lista>");
    reopen();
    // reopen() has loaded the list once already; the second load would double the entries if the
    // old ones were not cleared.
    page->Ladda();
    QStringList names;
    for (int i = 0; i < page->cbProviders->count(); ++i)
        names << page->cbProviders->itemText(i);
    // The prompt comes first, followed by the three accepted providers in alphabetical order and
    // not in the order of the file, where Zeta is first.
    EXPECT_EQ(names, (QStringList{QStringLiteral("< Välj epost leverantör>"), QStringLiteral("Alfa"), QStringLiteral("Tomt"),
                                  QStringLiteral("Zeta")}))
        << "once, however often the page is shown";
    // Three entries are the prompt, Tomt and Zeta.
    EXPECT_EQ(page->cbRemProviders->count(), 3) << "Alfa has no outgoing settings";
    ASSERT_TRUE(page->cdsProviders.Locate(QStringLiteral("provider"), QStringLiteral("Tomt")));
    // An empty protocol counts as POP3, which in turn gives port 110.
    EXPECT_EQ(page->cdsProviders.FieldByName(QStringLiteral("popprotokoll")).AsString(), QStringLiteral("POP3"));
    EXPECT_EQ(page->cdsProviders.FieldByName(QStringLiteral("popport")).AsInteger(), 110);
    EXPECT_EQ(page->cdsProviders.FieldByName(QStringLiteral("smtpport")).AsInteger(), 25);

    // Answers message boxes with OK and keeps their texts; without it the provider's note would
    // wait for a click.
    testenv::AnsweringBoxes answerer(shared::mbOK);
    // A reference and not a copy, so texts that arrive later are seen through it.
    QStringList& warnings = answerer.texts;
    // Marks the approval settings and the reminder's sender name, so that the choice of a reminder
    // provider can be seen to leave both alone.
    page->SetField(QStringLiteral("smtpusername"), QStringLiteral("kvar"));
    page->SetField(QStringLiteral("remepostnamn"), QStringLiteral("Påminnare"));
    // Given in lower case, while the list says "Zeta", so the name is found regardless of case.
    page->ChooseRemProvider(QStringLiteral("zeta"));
    EXPECT_EQ(field("remsmtpserver").toString(), QStringLiteral("smtp.zeta"));
    EXPECT_TRUE(field("remsmtpauth").toBool());
    EXPECT_EQ(field("remsmtpTLS").toInt(), 2);
    EXPECT_EQ(field("smtpusername").toString(), QStringLiteral("kvar")) << "the approval settings stay";
    EXPECT_EQ(field("remepostnamn").toString(), QStringLiteral("Påminnare"));
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Kom ihåg lösenordet")});

    // Index 3 is Zeta: 0 is the prompt, 1 Alfa and 2 Tomt.
    page->ChooseProvider(3);
    EXPECT_EQ(field("popprotokoll").toString(), QStringLiteral("IMAP4"));
    EXPECT_EQ(field("popserver").toString(), QStringLiteral("imap.zeta"));
    // Choosing IMAP4 sets port 143 by the field rule, so the provider's 993 has to be what remains
    // after that.
    EXPECT_EQ(field("popport").toInt(), 993) << "the provider's own port, not the protocol's plain one";
    EXPECT_EQ(field("smtpserver").toString(), QStringLiteral("smtp.zeta"));
    // Unlike the reminder choice, this one starts the settings afresh: the user name "kvar" and
    // the subject are both emptied.
    EXPECT_EQ(field("smtpusername").toString(), QString());
    EXPECT_EQ(field("subject").toString(), QString());
    EXPECT_TRUE(field("smtpSSL").toBool());

    writeProviders("inte xml");
    // Called directly and not through Ladda, so the exception comes from reading the broken file.
    // The list loaded earlier must then not stay on offer.
    EXPECT_THROW(page->LoadProviders(), shared::EmyException);
    EXPECT_TRUE(page->cbProviders->isHidden());
}

TEST_F(PropEpost, TheShippedProviderListOffersEveryProviderWithTlsSettings)
{
    const QString shipped = testenv::sourcePath(QStringLiteral("src/client/admin/emailproviders.xml"));
    QFile file(shipped);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(&file));
    // Counted straight from the XML, independently of the page's own reading, so an entry the page
    // drops shows up as a difference.
    const int inFile = doc.documentElement().elementsByTagName(QStringLiteral("provider")).count();
    // Without a lower limit, an empty or misread list would agree with the page and pass.
    ASSERT_GT(inFile, 3);

    page->ProvidersFile = shipped;
    page->Ladda();
    ASSERT_TRUE(page->cbProviders->isVisibleTo(page.get()));
    // One more than in the file, for the prompt at the top.
    EXPECT_EQ(page->cbProviders->count(), inFile + 1) << "no provider of the list is left out";
    EXPECT_EQ(page->cbRemProviders->count(), inFile + 1);
    for (page->cdsProviders.First(); !page->cdsProviders.Eof(); page->cdsProviders.Next()) {
        // Looks up the field in the current record at the time of the call, so the same helper
        // serves each turn of the loop.
        auto f = [&](const char* name) { return page->cdsProviders.FieldByName(QString::fromLatin1(name)).AsVariant(); };
        SCOPED_TRACE(f("provider").toString().toStdString());
        EXPECT_TRUE(f("popSSL").toBool());
        EXPECT_TRUE(f("smtpSSL").toBool());
        EXPECT_TRUE(f("smtpauth").toBool());
        // Above zero rules out both 0, no TLS, and -1, an unknown mode.
        EXPECT_GT(f("popTLS").toInt(), 0) << "never without encryption";
        EXPECT_GT(f("smtpTLS").toInt(), 0);
        EXPECT_FALSE(f("meddelande").toString().isEmpty());
    }

    testenv::AnsweringBoxes answerer(shared::mbOK);
    QStringList& warnings = answerer.texts;
    const int gmail = page->cbProviders->findText(QStringLiteral("Gmail (IMAP)"));
    // findText gives -1 when the text is missing, and 0 is the prompt, so only an index above zero
    // is a provider.
    ASSERT_GT(gmail, 0);
    page->ChooseProvider(gmail);
    EXPECT_EQ(field("popprotokoll").toString(), QStringLiteral("IMAP4"));
    EXPECT_EQ(field("popserver").toString(), QStringLiteral("imap.gmail.com"));
    EXPECT_EQ(field("popport").toInt(), 993);
    EXPECT_EQ(field("popTLS").toInt(), 1) << "TLS from the start";
    EXPECT_EQ(field("smtpserver").toString(), QStringLiteral("smtp.gmail.com"));
    // Port 587 goes with mode 2, where the connection starts in plain text and must be upgraded,
    // while the incoming 993 goes with mode 1, encrypted from the first byte.
    EXPECT_EQ(field("smtpport").toInt(), 587);
    EXPECT_EQ(field("smtpTLS").toInt(), 2) << "STARTTLS required";
    // The provider's note is shown once, although both incoming and outgoing settings are filled
    // in.
    EXPECT_EQ(warnings.size(), 1);
}

TEST_F(PropEpost, ServerTestsAgainstRealServersShowATraceWithoutCredentials)
{
    LocalMailServer servers;
    NORVIKA_REQUIRE_PEER(servers);
    // The outgoing test gets a server of its own that offers STARTTLS, to match the TLS mode 2
    // chosen for it further down.
    auto smtp = servers.startSmtp(QStringLiteral("starttls"), LocalMailServer::Certificate::Good, true);
    NORVIKA_REQUIRE_PEER(*smtp);
    // Ticked before the first test, so that the exchange with the server ends up in the log box.
    page->cbLogging->setChecked(true);
    page->SetField(QStringLiteral("epostadress"), QStringLiteral("ekonomi@norvika.test"));
    page->SetField(QStringLiteral("epostnamn"), QStringLiteral("Ekonomi på Demo AB"));
    page->SetField(QStringLiteral("popprotokoll"), QStringLiteral("IMAP4"));
    page->SetField(QStringLiteral("popserver"), QStringLiteral("127.0.0.1"));
    page->SetField(QStringLiteral("popusername"), servers.user());
    page->SetField(QStringLiteral("poppassword"), servers.password());
    page->SetField(QStringLiteral("popport"), servers.imapPort());
    page->SetField(QStringLiteral("popSSL"), true);
    page->SetField(QStringLiteral("popTLS"), 2);
    // Asserted because the test is started by a direct call below, which does not pass through the
    // button and its enabled state.
    ASSERT_TRUE(page->PopTestEnabled());
    page->aPopTestExecute();
    EXPECT_EQ(informed, QStringList{QStringLiteral("Anslutningen till servern lyckades!")});
    const QString log = page->mLog->toPlainText();
    // The log opens with the protocol as a heading; the lines marked Sent and Recv after it prove
    // that real traffic was traced.
    EXPECT_TRUE(log.startsWith(QStringLiteral("IMAP4\n------------------"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Sent: "))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Recv: "))) << log.toStdString();
    EXPECT_FALSE(log.contains(servers.password()));
    shots::shoot(*page, QStringLiteral("installningar-epost"), [](QSize) { return QSize(1280, 800); });

    // A wrong password must end in an exception, not in the message of success.
    page->SetField(QStringLiteral("poppassword"), QStringLiteral("fel"));
    EXPECT_THROW(page->aPopTestExecute(), shared::EmyException);
    // The right password is put back first, so that the next failure can come only from the host
    // name. The top-level domain invalid is reserved and does not resolve.
    page->SetField(QStringLiteral("poppassword"), servers.password());
    page->SetField(QStringLiteral("popserver"), QStringLiteral("localhost.invalid"));
    EXPECT_THROW(page->aPopTestExecute(), shared::EmyException);

    page->SetField(QStringLiteral("smtpserver"), QStringLiteral("127.0.0.1"));
    page->SetField(QStringLiteral("smtpport"), smtp->port());
    page->SetField(QStringLiteral("smtpauth"), true);
    page->SetField(QStringLiteral("smtpusername"), servers.user());
    page->SetField(QStringLiteral("smtppassword"), servers.password());
    page->SetField(QStringLiteral("smtpSSL"), true);
    page->SetField(QStringLiteral("smtpTLS"), 2);
    // Stands in for the question about the recipient of the test message.
    page->AskAddress = [] { return QStringLiteral("anna@norvika.test"); };
    // Empties the list of the message from the incoming test, since the next comparison expects
    // exactly one.
    informed.clear();
    page->SmtpTest(true);
    EXPECT_EQ(informed, QStringList{QStringLiteral("Ett meddelande har skickats till anna@norvika.test")});
    const QList<QByteArray> mails = servers.messages();
    ASSERT_EQ(mails.size(), 1);
    mail::Message m;
    // The message is parsed as it arrived at the server, so the checks cover what was sent and not
    // what the page meant to send.
    ASSERT_TRUE(mail::mailEngine().parse(mails.first(), m).ok());
    EXPECT_EQ(m.subject, QStringLiteral("Testmeddelande från VEBRO Norvika"));
    // The sender as the approval mails show it: the company's display name and address.
    ASSERT_EQ(m.from.size(), 1);
    EXPECT_EQ(m.from.first().name, QStringLiteral("Ekonomi på Demo AB"));
    EXPECT_EQ(m.from.first().address, QStringLiteral("ekonomi@norvika.test"));
    EXPECT_TRUE(m.plainText.contains(QStringLiteral("Via servern 127.0.0.1 som används för attest")));
    const QString smtpLog = page->mLog->toPlainText();
    EXPECT_TRUE(smtpLog.startsWith(QStringLiteral("SMTP E-post attest\n------------------")));
    EXPECT_FALSE(smtpLog.contains(servers.password()));
    // AUTH PLAIN sends a zero byte, the user name, another zero byte and the password as one
    // base64 text. A search for the plain password would miss that form, so it is looked for
    // separately.
    EXPECT_FALSE(smtpLog.contains(QString::fromLatin1(QByteArray('\0' + servers.user().toLatin1() + '\0' + servers.password().toLatin1()).toBase64())));

    page->SetField(QStringLiteral("smtppassword"), QStringLiteral("fel"));
    EXPECT_THROW(page->SmtpTest(true), shared::EmyException);

    // Created only here, because the failures above are expected as exceptions and not as message
    // boxes.
    testenv::AnsweringBoxes answerer(shared::mbCancel);
    QStringList& errors = answerer.texts;
    // The reminder group has no server, so the page shows an error box and returns without an
    // exception, unlike a failed connection.
    page->SmtpTest(false);
    EXPECT_EQ(errors, QStringList{QStringLiteral("Ingen server angiven!")});
}

} // namespace
