// The export's "&Epost" against a real SMTP peer on loopback: the exported report arrives as the
// attachment, byte for byte, from the approval mails' sender; a refused recipient, a stopped
// server, incomplete settings and a wrong address are told in Swedish; no credential reaches the
// diagnostic log.

#include "EpostFil.h"
#include "EpostRapportF.h"
#include "ReportsModule.h"
#include "rbPreviewExportF.h"
#include "vbReport.h"

#include "../data/SessionDialogFixture.h"

#include "LocalMailServer.h"
#include "Msgdlg.h"
#include "ReportTestSupport.h"
#include "TestCompany.h"
#include "TestEnvironment.h"
#include "Twofish.h"

#include "log/DiagnosticLog.h"
#include "mail/MailEngineAccess.h"
#include "report/RapFunctions.h"
#include "report/ReportError.h"
#include "AnsweringBoxes.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace norvika::reports;
using companytest::CompanyTest;
using testenv::LocalMailServer;
namespace epost = norvika::epost;

namespace {

// Stored as the sender by settings() and expected back as the From address of the mail that
// arrives.
const QString kEkonomi = QStringLiteral("ekonomi@norvika.test");

// A test starts its own LocalMailServer, stores that peer's port through settings(), sends with
// SkickaFil or the export dialog, and reads back what the peer took through received(). The
// settings go through the company's data module, the same object the sending code is given.
class ReportMail : public CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        report::RegisterRapFunctions();
        // Collects the texts of the message boxes in texts, where the dialog test reads the
        // refusal.
        answerer = std::make_unique<testenv::AnsweringBoxes>(QList<shared::TMsgDlgBtn>{shared::mbNo, shared::mbOK, shared::mbCancel});
    }
    void TearDown() override
    {
        // Released in the reverse order of SetUp, before the company fixture goes.
        answerer.reset();
        CompanyTest::TearDown();
    }

    // The approval mails' outgoing server and sender, as the settings page stores them.
    void settings(quint16 port, const QString& user = QString(), const QString& password = QString())
    {
        // Saves one plain value under the group "epost". The password does not go this way, see
        // below.
        auto save = [&](const char* id, const QString& value) { data->SaveUserDefault(QString(), QStringLiteral("epost"), QString::fromUtf8(id), value); };
        save("smtp_server", QStringLiteral("127.0.0.1"));
        save("smtp_port", QString::number(port));
        save("smtp_username", user);
        // The password is stored encoded and through the text variant of the save. An empty one is
        // stored as empty text, not as the encoding of nothing, so a call with just a port leaves
        // both user and password blank.
        data->SaveUserDefaultText(QString(), QStringLiteral("epost"), QStringLiteral("smtp_password"),
                                  password.isEmpty() ? QString() : shared::EncodeString(password));
        save("namn", QStringLiteral("Ekonomi"));
        save("adress", kEkonomi);
    }

    // Parses what the peer has taken since it started, so a later call returns the earlier mails
    // again. A mail that fails to parse is reported but still added, which keeps the list's size
    // equal to the number of mails delivered.
    static QList<mail::Message> received(const LocalMailServer& servers)
    {
        QList<mail::Message> out;
        for (const QByteArray& raw : servers.messages()) {
            mail::Message m;
            EXPECT_TRUE(mail::mailEngine().parse(raw, m).ok());
            out << m;
        }
        return out;
    }

    // The file is closed, and so flushed, when f goes out of scope on return; the caller can
    // attach the path at once.
    static QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // A complete mail unless the caller changes the recipient or the path. The path is not checked
    // here, which lets a test pass a file that does not exist, and the type stays PDF whatever the
    // file holds.
    epost::TEpostFil fil(const QString& path, const QString& till = QStringLiteral("anna@norvika.test"))
    {
        epost::TEpostFil f;
        f.Till = till;
        f.Arende = QStringLiteral("Fakturajournal mars");
        f.Text = QStringLiteral("Bifogad fil");
        f.FilNamn = path;
        f.MimeType = "application/pdf";
        return f;
    }

    std::unique_ptr<testenv::AnsweringBoxes> answerer;
};

// The one test here that stores a user and password, so that there is a credential to look for in
// the log afterwards.
TEST_F(ReportMail, TheFileArrivesByteForByteWithTheApprovalSenderAndNoCredentialInTheLog)
{
    LocalMailServer servers;
    NORVIKA_REQUIRE_PEER(servers);
    auto smtp = servers.startSmtp(QStringLiteral("plain"), LocalMailServer::Certificate::Good, true);
    NORVIKA_REQUIRE_PEER(*smtp);
    settings(smtp->port(), servers.user(), servers.password());

    QTemporaryDir dir, logDir;
    diag::LogSettings log;
    log.active = true;
    log.folder = logDir.path();
    ASSERT_EQ(diag::configure(log), QString());
    // Declared after logDir and therefore destroyed before it: logging stops before its folder is
    // removed, also when an ASSERT leaves the test early.
    struct Off {
        ~Off() { diag::shutdown(); }
    } off;

    // Every byte value, line ends of both kinds and a NUL: nothing may be re-encoded on the way.
    QByteArray bytes("%PDF-1.4\r\n");
    // Sixteen rounds through the values 0 to 255.
    for (int i = 0; i < 4096; ++i)
        bytes.append(static_cast<char>(i % 256));
    // The length is given because the text holds a NUL, where a plain append would stop. Eleven
    // counts the ten written characters and the literal's closing NUL, so the file has 10 + 4096 +
    // 11 = 4117 bytes. A line with a single dot ends a message in SMTP, so these lines would cut
    // the mail short if they were sent raw.
    bytes.append("\n.\r\n.\n\0end", 11);
    const QString path = writeFile(dir, QStringLiteral("Fakturajournal mars.pdf"), bytes);
    QStringList trace;
    // Two recipients in one field, one bare and one with a display name. Each protocol line is
    // kept in trace and also written to the diagnostic log, so both can be searched below.
    epost::SkickaFil(*data, fil(path, QStringLiteral("anna@norvika.test; Bo <bo@norvika.test>")), [&](const QString& line) {
        trace << line;
        diag::message(line);
    });

    const QList<mail::Message> mails = received(servers);
    // Two recipients still make one mail, with both in its To list.
    ASSERT_EQ(mails.size(), 1);
    const mail::Message& m = mails.first();
    ASSERT_EQ(m.from.size(), 1);
    EXPECT_EQ(m.from.first().address, kEkonomi);
    EXPECT_EQ(m.from.first().name, QStringLiteral("Ekonomi"));
    ASSERT_EQ(m.to.size(), 2);
    // The address alone, parted from the name "Bo" written before it.
    EXPECT_EQ(m.to.at(1).address, QStringLiteral("bo@norvika.test"));
    EXPECT_EQ(m.subject, QStringLiteral("Fakturajournal mars"));
    ASSERT_EQ(m.attachments.size(), 1);
    EXPECT_EQ(m.attachments.first().fileName, QStringLiteral("Fakturajournal mars.pdf"));
    EXPECT_EQ(m.attachments.first().mimeType, QByteArray("application/pdf"));
    EXPECT_EQ(m.attachments.first().data, bytes);

    // Lines still waiting to be written would be missing from the file read below.
    diag::flush();
    QFile logFile(diag::currentFile());
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(logFile.readAll());
    // Without this the absence checks further down would also pass on an empty log.
    EXPECT_TRUE(logged.contains(QStringLiteral("Sent: "))) << "the protocol was logged";
    EXPECT_TRUE(logged.contains(QStringLiteral("skickad till anna@norvika.test, bo@norvika.test")));
    // The response of SMTP's AUTH PLAIN: NUL, user, NUL, password, sent as base64. The NULs are
    // built with a count because a "\0" literal would give an empty array.
    const QByteArray plain = QByteArray(1, '\0') + servers.user().toUtf8() + QByteArray(1, '\0') + servers.password().toUtf8();
    for (const QString& text : {logged, trace.join(u'\n')}) {
        EXPECT_FALSE(text.contains(servers.password()));
        EXPECT_FALSE(text.contains(QString::fromLatin1(plain.toBase64())));
        // The password encoded by itself, as AUTH LOGIN sends it.
        EXPECT_FALSE(text.contains(QString::fromLatin1(servers.password().toUtf8().toBase64())));
    }
}

// The steps depend on their order: the first needs a company without mail settings, and the last
// stops the server that the others use.
TEST_F(ReportMail, RefusalsStoppedServerAndIncompleteSettingsAreToldInSwedish)
{
    LocalMailServer servers;
    NORVIKA_REQUIRE_PEER(servers);
    auto smtp = servers.startSmtp(QStringLiteral("plain"), LocalMailServer::Certificate::Good, false, {QStringLiteral("nej@norvika.test")});
    NORVIKA_REQUIRE_PEER(*smtp);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("r.pdf"), "%PDF-1.4\n");
    // Turns the outcome into a text to compare: the exception's message, or "skickat" when nothing
    // was thrown. An exception of another type passes through and fails the test.
    auto failure = [&](const epost::TEpostFil& f) {
        try {
            epost::SkickaFil(*data, f);
        } catch (const shared::EmyException& e) {
            return e.message();
        }
        return QStringLiteral("skickat");
    };

    // No outgoing server or sender: where to complete them.
    const QString incomplete = QStringLiteral("E-post uppgifterna är inte kompletta!\r\nKomplettera under \"Inställningar E-post\"!");
    EXPECT_EQ(failure(fil(path)), incomplete);
    settings(smtp->port());
    // Server and port are in place and just the sender's address is blank, which is enough to
    // count as incomplete. The call after the check puts the address back for the cases that
    // follow.
    data->SaveUserDefault(QString(), QStringLiteral("epost"), QStringLiteral("adress"), QString());
    EXPECT_EQ(failure(fil(path)), incomplete);
    settings(smtp->port());

    struct Case {
        const char* till;
        QString expected;
    };
    const Case cases[] = {
        {"", QStringLiteral("Ange minst en mottagare!")},
        {" ; ", QStringLiteral("Ange minst en mottagare!")},
        {"anna", QStringLiteral("Ogiltig e-postadress: anna")},
        {"anna@norvika.test; bo@", QStringLiteral("Ogiltig e-postadress: bo@")},
        {"anna@norvika.test, Eva Ek <eva ek@norvika.test>", QStringLiteral("Ogiltig e-postadress: eva ek@norvika.test")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.till);
        EXPECT_EQ(failure(fil(path, QString::fromLatin1(c.till))), c.expected);
    }
    // One faulty address stops the whole mail, even where a valid one stands before it.
    EXPECT_TRUE(servers.messages().isEmpty());

    // The peer accepts the first address and refuses the second. The sending fails as a whole, and
    // the check at the end of the test shows that anna got nothing either.
    const QString refused = failure(fil(path, QStringLiteral("anna@norvika.test; nej@norvika.test")));
    EXPECT_TRUE(refused.startsWith(QStringLiteral("E-postmeddelandet kunde inte skickas.\r\n"))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("vägrade adressen"))) << refused.toStdString();

    // The message gives the file's name without its folder.
    EXPECT_EQ(failure(fil(dir.filePath(QStringLiteral("saknas.pdf")))), QStringLiteral("Kan inte läsa filen saknas.pdf"));

    // The stored settings still point at this port, so the next attempt meets a server that is
    // gone. The answer is asserted because a peer still running would take the mail.
    ASSERT_TRUE(smtp->command(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("stop")}}).value(QStringLiteral("ok")).toBool());
    const QString stopped = failure(fil(path));
    EXPECT_TRUE(stopped.startsWith(QStringLiteral("E-postmeddelandet kunde inte skickas.\r\n"))) << stopped.toStdString();
    EXPECT_TRUE(stopped.contains(QStringLiteral("127.0.0.1"))) << stopped.toStdString();
    // Covers the refused, the unreadable and the unreachable attempt together.
    EXPECT_TRUE(servers.messages().isEmpty());
}

TEST_F(ReportMail, EpostInTheExportDialogSendsTheReportInTheChosenFormat)
{
    LocalMailServer servers;
    NORVIKA_REQUIRE_PEER(servers);
    auto smtp = servers.startSmtp(QStringLiteral("plain"), LocalMailServer::Certificate::Good, false, {QStringLiteral("nej@norvika.test")});
    NORVIKA_REQUIRE_PEER(*smtp);
    settings(smtp->port());
    // Must be in place before the report is generated; its number F-4711 is what the attachments
    // are searched for.
    exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, belopp, cbelopp, valuta, status, authorised, levfaktnr)"
                        " VALUES (41, 'L100', ?, 1234.5, 1234.5, 'SEK', 'psReady', 0, 'F-4711')"),
         {QDateTime(QDate(2024, 3, 4), QTime(0, 0))});
    RegisterReports();
    ASSERT_TRUE(TrbPreviewExportForm::SendByMail());

    TvbReport r(TReportEnvironment::FromDataModule(*data));
    r.LoadReport(testenv::sourcePath(QStringLiteral("rapporter/Fakturajournal.rtm")));
    // Generated once and used by both export dialogs below.
    const report::ReportDocument doc = r.Generate();

    TrbPreviewExportForm form(doc);
    // The form is never shown here, so isVisible() would be false; isVisibleTo() tells whether the
    // button would appear with it.
    EXPECT_TRUE(form.bEpost->isVisibleTo(&form));
    // A folder that does not exist: the mail can go out just if nothing is written to this path.
    form.eFilnamn->setText(QStringLiteral("/en/mapp/som/inte/finns/journal"));

    // A refused recipient keeps the mail dialog open; the user corrects it and sends.
    bool sent = false;
    // bEpostClick() blocks while the mail dialog is open, and the second function works in that
    // dialog meanwhile. sent therefore gets its value after the dialog has closed.
    const bool shown = dialogtest::withModal<TEpostRapportForm>([&] { sent = form.bEpostClick(); }, [&](TEpostRapportForm& mail) {
        EXPECT_EQ(mail.windowTitle(), QStringLiteral("Skicka med e-post"));
        EXPECT_EQ(mail.eArende->text(), doc.name) << "the report's name proposed";
        // No recipient has been entered yet.
        EXPECT_FALSE(mail.bSkicka->isEnabled());
        mail.eTill->setText(QStringLiteral("nej@norvika.test"));
        mail.bSkicka->click();
        EXPECT_TRUE(mail.isVisible());
        ASSERT_EQ(answerer->texts.size(), 1);
        EXPECT_TRUE(answerer->texts.first().contains(QStringLiteral("vägrade adressen"))) << answerer->texts.first().toStdString();
        mail.eTill->setText(QStringLiteral("anna@norvika.test"));
        mail.eArende->setText(QStringLiteral("Journalen"));
        mail.bSkicka->click();
    });
    ASSERT_TRUE(shown);
    EXPECT_TRUE(sent);
    // A sent mail also ends the export dialog, as accepted.
    EXPECT_EQ(form.result(), QDialog::Accepted);
    const QList<mail::Message> mails = received(servers);
    // The refused attempt left nothing at the peer.
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails.first().subject, QStringLiteral("Journalen"));
    ASSERT_EQ(mails.first().attachments.size(), 1);
    EXPECT_EQ(mails.first().attachments.first().fileName, QStringLiteral("journal.pdf")) << "the edit's name, never its folder";
    EXPECT_TRUE(reporttest::pdfTextOfData(mails.first().attachments.first().data).contains(QStringLiteral("F-4711")));

    // Cancelled: nothing goes and the export dialog stays.
    TrbPreviewExportForm again(doc);
    // The first form had no format set and sent a PDF; this one must be told to use text.
    again.SetFormat(TExportFormat::Text);
    again.eFilnamn->setText(QStringLiteral("journal"));
    EXPECT_TRUE(dialogtest::withModal<TEpostRapportForm>([&] { sent = again.bEpostClick(); }, [](TEpostRapportForm& mail) {
        mail.bAvbryt->click();
    }));
    // sent was true from the first form, so false comes from this click.
    EXPECT_FALSE(sent);
    EXPECT_EQ(received(servers).size(), 1);

    // As text, under the format's extension and type.
    EXPECT_TRUE(dialogtest::withModal<TEpostRapportForm>([&] { sent = again.bEpostClick(); }, [](TEpostRapportForm& mail) {
        mail.eTill->setText(QStringLiteral("bo@norvika.test"));
        mail.bSkicka->click();
    }));
    EXPECT_TRUE(sent);
    QList<mail::Message> all = received(servers);
    ASSERT_EQ(all.size(), 2);
    // Found by recipient, so the test does not rely on the order in which the peer lists its
    // mails.
    const auto text = std::find_if(all.begin(), all.end(), [](const mail::Message& m) { return m.to.first().address == u"bo@norvika.test"; });
    ASSERT_NE(text, all.end());
    ASSERT_EQ(text->attachments.size(), 1);
    EXPECT_EQ(text->attachments.first().fileName, QStringLiteral("journal.txt"));
    // A charset may follow the type.
    EXPECT_TRUE(text->attachments.first().mimeType.startsWith("text/plain"));
    EXPECT_TRUE(QString::fromUtf8(text->attachments.first().data).contains(QStringLiteral("F-4711")));
}

} // namespace
