// The e-mail centre on the seeded company against real mail servers on loopback: approval mails
// sent over SMTP into a Maildir, answers fetched from it over IMAP4 and POP3.

#include "EpostCenter.h"
#include "EpostCenterF.h"
#include "KonteringLogic.h"

#include "AnswerCheck.h"
#include "MailTexts.h"
#include "AttestSeal.h"
#include "LocalMailServer.h"
#include "MeddelandeF.h"
#include "ScreenShots.h"
#include "Msgdlg.h"
#include "ScopedIni.h"
#include "TestCompany.h"
#include "Twofish.h"
#include "vbnDataM.h"

#include "grid/DataGrid.h"
#include "mail/MailEngineAccess.h"
#include "AnsweringBoxes.h"

#include <QDir>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>

using norvika::epost::TEpostCenter;
using testenv::LocalMailServer;

namespace {

const QString kEkonomi = QStringLiteral("ekonomi@norvika.test");

QString addressOf(const QString& user)
{
    return user.toLower() + QStringLiteral("@norvika.test");
}

// Prepares approvers who may answer by mail and offers helpers for invoices, settings and answers.
// Outgoing mails and fetched answers share one Maildir, so tests must empty it between sending and
// answering.
class EpostCenterTest : public companytest::CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        // Substitutes and page images of the seeded company would change who is mailed and what is
        // attached, so each test starts without them and adds its own.
        exec(QStringLiteral("DELETE FROM vikarie"));
        exec(QStringLiteral("DELETE FROM bilder"));
        for (const char* user : {"ANNA", "BO", "CARL", "DORA"})
            exec(QStringLiteral("UPDATE users SET epost = ?, epostattest = 'J' WHERE userid = ?"),
                 {addressOf(QString::fromLatin1(user)), QString::fromLatin1(user)});
        // The limits lie well above the usual test invoice of 1250. BO's 50000 is the figure the
        // limit cases in ForgedAnswersChangeNothing are measured against.
        exec(QStringLiteral("UPDATE users SET aktiv = 'J', attestbelopp = 50000 WHERE userid = 'BO'"));
        exec(QStringLiteral("UPDATE users SET aktiv = 'J', attestbelopp = 5000 WHERE userid = 'CARL'"));
        exec(QStringLiteral("UPDATE users SET attestbelopp = 1000000 WHERE userid = 'ANNA'"));
        answerer = std::make_unique<testenv::AnsweringBoxes>(QList<shared::TMsgDlgBtn>{shared::mbYes, shared::mbCancel});
    }

    void TearDown() override
    {
        answerer.reset();
        CompanyTest::TearDown();
    }

    // Inserts a SEK invoice with pending rows: 1001 for each user in pending1 and 1002 for each in
    // pending2. belopp includes moms, so 1250 with 250 leaves 1000 to be coded. The status is not
    // derived from the lists; the caller must pass one that suits them.
    int invoice(const QString& status, double belopp, double moms, const QStringList& pending1, const QStringList& pending2)
    {
        const int nr = ++m_nr;
        exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, duedatum, belopp, moms, valuta, valutakurs, status, levfaktnr, kredit)"
                            " VALUES (?, 'L100', ?, ?, ?, ?, 'SEK', 1, ?, ?, 'N')"),
             {nr, QDateTime(QDate(2026, 11, 2), QTime(0, 0)), QDateTime(QDate(2026, 12, 2), QTime(0, 0)), belopp, moms, status,
              QStringLiteral("F-%1").arg(nr)});
        for (const QString& u : pending1)
            exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES (?, ?, 1001, ?)"), {u, nr, QDateTime::currentDateTime()});
        for (const QString& u : pending2)
            exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES (?, ?, 1002, ?)"), {u, nr, QDateTime::currentDateTime()});
        return nr;
    }

    // Adds one debit row to the coding of an invoice. The key joins the invoice number and a
    // counter that runs through the whole test, so the first two rows of invoice 501 get 5011 and
    // 5012.
    void codingRow(int nr, double belopp)
    {
        exec(QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, belopp, debet, exchangerate) VALUES (?, ?, '4010', ?, ?, 1)"),
             {nr * 10 + (++m_row), nr, belopp, belopp});
    }

    // Saves a complete set of mail settings. Tests call it a second time with imap false to fetch
    // from the same mailbox over POP3; the protocol and the port must change together.
    void settings(const LocalMailServer& servers, quint16 smtpPort, bool imap)
    {
        auto save = [&](const char* id, const QString& value) { data->SaveUserDefault(QString(), QStringLiteral("epost"), QString::fromUtf8(id), value); };
        auto text = [&](const char* id, const QString& value) { data->SaveUserDefaultText(QString(), QStringLiteral("epost"), QString::fromUtf8(id), value); };
        save("protokoll", imap ? QStringLiteral("IMAP4") : QStringLiteral("POP3"));
        save("pop_server", QStringLiteral("127.0.0.1"));
        save("pop_username", servers.user());
        // Stored encoded, not in plain text.
        text("pop_password", shared::EncodeString(servers.password()));
        save("pop_port", QString::number(imap ? servers.imapPort() : servers.pop3Port()));
        save("smtp_server", QStringLiteral("127.0.0.1"));
        save("smtp_port", QString::number(smtpPort));
        save("namn", QStringLiteral("Ekonomi"));
        save("adress", kEkonomi);
        // {löpnr} becomes the invoice number and {@attest,attest,godkännande} a word chosen by
        // level, so level 1 gives "Faktura 501 väntar på godkännande". Tests look mails up by this
        // subject and read the number from its second word, so a change here reaches them.
        text("ärende", QStringLiteral("Faktura {löpnr} väntar på {@attest,attest,godkännande}"));
        text("body", QStringLiteral("Hej!\r\nSvara för att godkänna {fakturanr}."));
    }

    // Fills the due list anew and returns rows such as "501 BO Godkännande", in list order. The
    // last word shows the level: Godkännande for 1 and Attest for 2.
    QStringList dueRows(TEpostCenter& c)
    {
        c.FillMeddelanden();
        QStringList rows;
        for (c.cdsMeddelande.First(); !c.cdsMeddelande.Eof(); c.cdsMeddelande.Next())
            rows << QStringLiteral("%1 %2 %3")
                        .arg(c.cdsMeddelande.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger())
                        .arg(c.cdsMeddelande.FieldByName(QStringLiteral("USERID")).AsString(),
                             c.cdsMeddelande.FieldByName(QStringLiteral("statustext")).AsString());
        return rows;
    }

    // Every message of the Maildir, parsed; the Maildir is emptied.
    QList<mail::Message> takeMessages(const LocalMailServer& servers)
    {
        QList<mail::Message> out;
        for (const QByteArray& raw : servers.messages()) {
            mail::Message m;
            EXPECT_TRUE(mail::mailEngine().parse(raw, m).ok());
            out << m;
        }
        // A Maildir keeps new mail in new and mail already seen in cur, so both are emptied. Mails
        // left behind would be fetched by the next Hamta as if they were answers.
        for (const char* sub : {"new", "cur"}) {
            QDir dir(QDir(servers.maildir()).filePath(QString::fromLatin1(sub)));
            for (const QString& f : dir.entryList(QDir::Files))
                dir.remove(f);
        }
        return out;
    }

    // An answer as a mail program writes it: quoted text, In-Reply-To and References.
    static QByteArray answerTo(const mail::Message& sent, const QString& from, const QString& subjectPrefix = QStringLiteral("SV: "),
                               bool replyHeaders = true)
    {
        mail::Message a;
        a.from = {{QStringLiteral("Attestant"), from}};
        a.to = {{QString(), kEkonomi}};
        a.subject = subjectPrefix + sent.subject;
        QString quoted;
        // Quoting line by line keeps the company GUID and the message GUID in the answer, and by
        // these the centre finds the mail that was sent.
        for (const QString& line : sent.plainText.split(QLatin1Char('\n')))
            quoted += QStringLiteral("> ") + line + QLatin1Char('\n');
        a.plainText = QStringLiteral("Ok från mig.\n\n") + quoted;
        // Without these two headers the answer still quotes the right GUIDs, which is what the
        // case without In-Reply-To needs.
        if (replyHeaders) {
            a.inReplyTo = sent.messageId;
            a.references = {sent.messageId};
        }
        QByteArray raw;
        EXPECT_TRUE(mail::mailEngine().build(a, raw).ok());
        return raw;
    }

    // The answer with its From field replaced by the given value as written.
    static QByteArray withFrom(const QByteArray& raw, const QByteArray& from)
    {
        // Latin-1 maps each byte to one character and back, so the rest of the mail survives the
        // detour through QString unchanged.
        QString text = QString::fromLatin1(raw);
        // Matches a From field at the very start or after a line break, with any folded lines that
        // begin with a space or tab. The captured line break is put back by \1; otherwise the
        // field would run into the one before it. The replacement is made on the finished mail, so
        // the engine cannot tidy up a malformed value.
        static const QRegularExpression field(QStringLiteral("(^|\r\n)From: [^\r\n]*(\r\n[ \t][^\r\n]*)*"));
        text.replace(field, QStringLiteral("\\1From: ") + QString::fromLatin1(from));
        return text.toLatin1();
    }

    // An answer to sent whose text quotes the given approval mails, in that order.
    static QByteArray answerQuoting(const mail::Message& sent, const QList<mail::Message>& quoted, const QString& from)
    {
        mail::Message a;
        a.from = {{QStringLiteral("Attestant"), from}};
        a.to = {{QString(), kEkonomi}};
        a.subject = QStringLiteral("SV: ") + sent.subject;
        a.plainText = QStringLiteral("Ok från mig.\n\n");
        // Each further mail is quoted one level deeper, as in a grown thread: "> " for the first
        // and "> > " for the second.
        QString depth = QStringLiteral("> ");
        for (const mail::Message& q : quoted) {
            for (const QString& line : q.plainText.split(QLatin1Char('\n')))
                a.plainText += depth + line + QLatin1Char('\n');
            depth += QStringLiteral("> ");
        }
        a.inReplyTo = sent.messageId;
        a.references = {sent.messageId};
        QByteArray raw;
        EXPECT_TRUE(mail::mailEngine().build(a, raw).ok());
        return raw;
    }

    // Trimmed so that blanks padding a fixed-length column do not upset the comparisons.
    QString stored(const QString& sql, const QVariantList& values = {}) { return value(sql, values).toString().trimmed(); }

    std::unique_ptr<testenv::AnsweringBoxes> answerer;
    int m_nr = 500;
    int m_row = 0;
};

TEST_F(EpostCenterTest, IncompleteSettingsSayWhereToCompleteThem)
{
    TEpostCenter c(*data);
    try {
        // No settings have been saved in this test. FAIL leaves the function by return, so the
        // handler below cannot swallow it.
        c.InitEpost();
        FAIL() << "incomplete settings accepted";
    } catch (const shared::EmyException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("E-post uppgifterna är inte kompletta!\r\nKomplettera under \"Inställningar E-post\"!"));
    }
    // The company GUID is created even though the mail settings are incomplete. The second centre
    // starts without it in memory and must find the same one in the database, since mails already
    // sent carry it and their answers are checked against it.
    c.Uppdatera();
    EXPECT_TRUE(QUuid::fromString(c.CompanyGuid).isNull() == false);
    TEpostCenter again(*data);
    again.Uppdatera();
    EXPECT_EQ(again.CompanyGuid, c.CompanyGuid) << "created once, then kept";
}

TEST_F(EpostCenterTest, DueListSendingRecordingAndTracking)
{
    LocalMailServer servers;
    NORVIKA_REQUIRE_PEER(servers);
    auto smtp = servers.startSmtp();
    NORVIKA_REQUIRE_PEER(*smtp);
    settings(servers, smtp->port(), true);

    // Expected from these three: a goes to BO for ANNA and to CARL, b to CARL alone since DORA is
    // made inactive, and s to BO for ANNA. BO's own level 2 row on a is not due while a is at
    // level 1.
    const int a = invoice(QStringLiteral("psReceived"), 1250, 250, {QStringLiteral("ANNA"), QStringLiteral("CARL")}, {QStringLiteral("BO")});
    const int b = invoice(QStringLiteral("psGodkand"), 800, 160, {}, {QStringLiteral("DORA"), QStringLiteral("CARL")});
    const int s = invoice(QStringLiteral("psGodkand"), 900, 180, {}, {QStringLiteral("ANNA")});
    exec(QStringLiteral("UPDATE users SET aktiv = 'N' WHERE userid = 'DORA'"));
    // ANNA is away: BO stands in for her.
    exec(QStringLiteral("INSERT INTO vikarie (ordinarie, vikarie, starttid, sluttid) VALUES ('ANNA', 'BO', ?, ?)"),
         {QDateTime::currentDateTime().addDays(-1), QDateTime::currentDateTime().addDays(1)});
    // The bytes a text conversion would damage: control characters, zero, 0xFF and a line end. The
    // explicit length 4 is needed because the piece starts with a zero byte, where a plain C
    // string would end.
    const QByteArray pdf = QByteArray("%PDF-1.4\n") + QByteArray(3000, '\x01') + QByteArray("\x00\xff\r\n", 4);
    exec(QStringLiteral("INSERT INTO bilder (systemnr, sida, id, pdf, sidor, status) VALUES (9001, 1, ?, ?, 2, 'psReceived')"),
         {QString::number(a), pdf});

    TEpostCenter c(*data);
    c.Uppdatera();
    // Level 1 before level 2; the inactive approver gets nothing; the substitute gets ANNA's mails.
    EXPECT_EQ(dueRows(c), (QStringList{QStringLiteral("%1 BO Godkännande").arg(a), QStringLiteral("%1 CARL Godkännande").arg(a),
                                       QStringLiteral("%1 CARL Attest").arg(b), QStringLiteral("%1 BO Attest").arg(s)}));

    // Works on the list dueRows has just filled and returns the number of mails sent.
    EXPECT_EQ(c.SkickaAlla(nullptr), 4);
    EXPECT_EQ(answerer->texts.first(), QStringLiteral("Skicka fakturorna i listan?"));
    const QList<mail::Message> sent = takeMessages(servers);
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE typ = 0 AND eposttyp = 0")), 4);
    // The mail is recorded on the substitute who received it, not on ANNA. That is the user whose
    // answer is expected.
    EXPECT_EQ(stored(QStringLiteral("SELECT userid FROM epost WHERE faktsystemnr = ?"), {s}), QStringLiteral("BO"));
    // The substitute is not mailed again while the mail is unanswered; nothing else is due.
    EXPECT_TRUE(dueRows(c).isEmpty()) << dueRows(c).join(QLatin1Char('|')).toStdString();

    // The mail of invoice a to BO (the Maildir does not keep the order of sending).
    const QString subject = QStringLiteral("Faktura %1 väntar på godkännande").arg(a);
    // Both conditions are needed: CARL gets a mail with the same subject, and BO gets another one
    // for s.
    const auto it = std::find_if(sent.begin(), sent.end(), [&](const mail::Message& m) {
        return m.subject == subject && m.to.first().address == addressOf(QStringLiteral("BO"));
    });
    ASSERT_NE(it, sent.end());
    const mail::Message& first = *it;
    EXPECT_TRUE(first.plainText.contains(c.CompanyGuid));
    ASSERT_EQ(first.attachments.size(), 1);
    EXPECT_EQ(first.attachments.first().fileName, QStringLiteral("Bild1.pdf"));
    EXPECT_EQ(first.attachments.first().data, pdf) << "the stored bytes, unchanged";
    const QString guid = stored(QStringLiteral("SELECT guid FROM epost WHERE faktsystemnr = ? AND userid = 'BO'"), {a});
    EXPECT_TRUE(first.plainText.contains(guid));
    // The id on the wire can be derived from the stored GUID and the sender address, which ties an
    // answer's In-Reply-To to this row.
    EXPECT_EQ(first.messageId, mailanswer::messageIdForGuid(guid, kEkonomi));

    // Tracking: deleting a row removes only that user's unanswered mails of the invoice.
    exec(QStringLiteral("INSERT INTO epost (guid, faktsystemnr, typ, userid, epost, eposttyp) VALUES ('{SVAR}', ?, 1, 'BO', 'bo@norvika.test', 0)"), {a});
    exec(QStringLiteral("INSERT INTO epost (guid, faktsystemnr, typ, userid, epost, eposttyp) VALUES ('{PAMINN}', ?, 3, 'BO', 'bo@norvika.test', 0)"), {a});
    c.FillSparning();
    // The answer row (typ 1) and the reminder row (typ 3) just inserted are not listed, only the
    // four mails still waiting (typ 0).
    EXPECT_EQ(c.cdsSparning.RecordCount(), 4);
    c.DeleteSparning(a, QStringLiteral("BO"));
    // BO had three rows on this invoice and loses the unanswered mail alone; the answer and the
    // reminder stay as history. CARL's mail on the same invoice is untouched.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE faktsystemnr = ? AND userid = 'BO'"), {a}), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE faktsystemnr = ? AND userid = 'CARL'"), {a}), 1);
    c.FillSparning();
    EXPECT_EQ(c.cdsSparning.RecordCount(), 3);
    EXPECT_EQ(dueRows(c), QStringList{QStringLiteral("%1 BO Godkännande").arg(a)}) << "BO is due again";
}

TEST_F(EpostCenterTest, AFailedSendRecordsNothingAndKeepsTheInvoiceDue)
{
    LocalMailServer servers;
    NORVIKA_REQUIRE_PEER(servers);
    auto smtp = servers.startSmtp();
    NORVIKA_REQUIRE_PEER(*smtp);
    settings(servers, smtp->port(), true);
    const int a = invoice(QStringLiteral("psReceived"), 1250, 250, {QStringLiteral("ANNA"), QStringLiteral("BO")}, {});
    TEpostCenter c(*data);
    c.Uppdatera();
    // Sent and recorded while the server still runs, to show that a later failure does not undo
    // it.
    c.SkickaEpost(a, addressOf(QStringLiteral("ANNA")), QStringLiteral("ANNA"), false, nullptr);
    // Stops the SMTP peer so that the next send meets a dead port. The reply is asserted because a
    // server still running would make the test check nothing.
    ASSERT_TRUE(smtp->command(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("stop")}}).value(QStringLiteral("ok")).toBool());
    // The row must be written only once the server has taken the mail. Recorded earlier, BO would
    // count as mailed and drop out of the due list without having received anything.
    EXPECT_THROW(c.SkickaEpost(a, addressOf(QStringLiteral("BO")), QStringLiteral("BO"), true, nullptr), shared::EmyException);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE userid = 'ANNA'")), 1) << "the earlier mail stays recorded";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE userid = 'BO'")), 0);
    EXPECT_EQ(dueRows(c), QStringList{QStringLiteral("%1 BO Godkännande").arg(a)});
    EXPECT_THROW(c.SkickaEpost(a, QString(), QString(), true, nullptr), shared::EmyException) << "UserId måste vara angivet";
}

// Adds what the answer tests share: sending the due mails, and reading an invoice's state before
// and after a fetch.
struct Answers : EpostCenterTest {
    // Sends the approval mails that are due and returns them by recipient.
    QMap<QString, mail::Message> sendDue(TEpostCenter& c, const LocalMailServer& servers)
    {
        // SkickaAlla sends what the list holds, so it is filled first.
        c.FillMeddelanden();
        c.SkickaAlla(nullptr, false);
        // Keeps one mail for each user, and a later one replaces an earlier. A test where one user
        // gets several mails has to collect them in another way, for example by invoice number.
        QMap<QString, mail::Message> byUser;
        for (const mail::Message& m : takeMessages(servers))
            byUser.insert(m.to.first().address.section(QLatin1Char('@'), 0, 0).toUpper(), m);
        return byUser;
    }
    QString state(int nr) { return stored(QStringLiteral("SELECT status FROM levfakturor WHERE systemnr = ?"), {nr}); }
    // Puts the status, extrastatus, approval rows and mail rows of an invoice into one string.
    // Comparing it before and after a fetch shows whether an answer changed any of them. The rows
    // are sorted so that equal content gives equal text.
    QString snapshot(int nr)
    {
        QStringList rows;
        rows << state(nr) << stored(QStringLiteral("SELECT extrastatus FROM levfakturor WHERE systemnr = ?"), {nr});
        db::ClientDataSet q;
        for (const QString& sql : {QStringLiteral("SELECT LIST(userid || ':' || typ, ',') FROM (SELECT userid, typ FROM attest WHERE invoiceid = ? ORDER BY userid, typ)"),
                                   QStringLiteral("SELECT LIST(userid || ':' || typ, ',') FROM (SELECT userid, typ FROM epost WHERE faktsystemnr = ? ORDER BY userid, typ)")})
            rows << stored(sql, {nr});
        return rows.join(QLatin1Char('|'));
    }
};

TEST_F(Answers, LevelOneOverImapThenLevelTwoOverPop3)
{
    LocalMailServer servers;
    NORVIKA_REQUIRE_PEER(servers);
    auto smtp = servers.startSmtp();
    NORVIKA_REQUIRE_PEER(*smtp);
    settings(servers, smtp->port(), true);
    QTemporaryDir folder;
    // The mail folder is a subfolder of the temporary one, so that a file written outside it would
    // land where the test can look for it.
    testenv::ScopedIni ini("emailfolder=" + folder.path().toUtf8() + "/svar\n");

    const int a = invoice(QStringLiteral("psReceived"), 1250, 250, {QStringLiteral("ANNA"), QStringLiteral("BO")}, {QStringLiteral("CARL")});
    // 600 and 400 make 1000, which is 1250 less 250 in VAT. The balance matters only at level 2,
    // further down.
    codingRow(a, 600);
    codingRow(a, 400);
    TEpostCenter c(*data);
    c.Uppdatera();
    QMap<QString, mail::Message> mails = sendDue(c, servers);
    ASSERT_EQ(mails.keys(), (QStringList{QStringLiteral("ANNA"), QStringLiteral("BO")}));

    servers.deliver(answerTo(mails[QStringLiteral("ANNA")], addressOf(QStringLiteral("ANNA"))));
    servers.deliver("From: ../../x/y@evil.test\r\nTo: ekonomi@norvika.test\r\nSubject: Hej\r\n\r\nInget svar.\r\n");
    // The sender is written in capitals, so this approval also shows that case is ignored on the
    // way through a real mailbox.
    servers.deliver(answerTo(mails[QStringLiteral("BO")], addressOf(QStringLiteral("BO")).toUpper()));
    ASSERT_TRUE(c.Hamta(nullptr));
    EXPECT_EQ(c.cdsMottagna.RecordCount(), 2);
    EXPECT_EQ(c.cdsFel.RecordCount(), 1);
    EXPECT_EQ(c.cdsFel.FieldByName(QStringLiteral("NAMN")).AsString(), QStringLiteral("Ogiltigt formaterat"));
    EXPECT_EQ(state(a), QStringLiteral("psGodkand"));
    // An answered mail keeps its row: typ goes from 0 to 1 and mottaget gets a time. This is also
    // how a second answer is later recognised.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE faktsystemnr = ? AND typ = 1 AND mottaget IS NOT NULL"), {a}), 2);
    db::ClientDataSet rows;
    const QString keycode = stored(QStringLiteral("SELECT keycode FROM attest WHERE invoiceid = ? AND typ = 1 AND userid = 'ANNA'"), {a});
    const QDateTime tid = value(QStringLiteral("SELECT tidpunkt FROM attest WHERE invoiceid = ? AND typ = 1 AND userid = 'ANNA'"), {a}).toDateTime();
    // The seal covers the invoice, level, user and time, so it is checked with the time as the
    // database returns it. A time changed on its way into the column would break the seal.
    EXPECT_EQ(norvika::invoice::CheckAttestSeal(keycode, a, 1, QStringLiteral("ANNA"), tid), 1) << "sealed like every approval row";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND typ = 1001"), {a}), 0);
    // The answers are gone from the mailbox, the stranger's mail stays; every mail has its file.
    ASSERT_EQ(servers.messages().size(), 1);
    EXPECT_TRUE(servers.messages().first().contains("Inget svar."));
    const QStringList files = QDir(folder.path() + QStringLiteral("/svar")).entryList(QDir::Files);
    EXPECT_EQ(files.size(), 3) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("___.._x_y@evil.test_2.mail"))) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 0) << "nothing outside the folder";

    // Level 2 over POP3: the coding balances (600 + 400 = 1250 - 250), so the invoice is ready.
    settings(servers, smtp->port(), false);
    // Removes the stranger's mail, which the last fetch left in the mailbox and the next one would
    // report again.
    takeMessages(servers);
    mails = sendDue(c, servers);
    ASSERT_EQ(mails.keys(), QStringList{QStringLiteral("CARL")});
    servers.deliver(answerTo(mails[QStringLiteral("CARL")], addressOf(QStringLiteral("CARL"))));
    ASSERT_TRUE(c.Hamta(nullptr));
    EXPECT_EQ(c.cdsMottagna.RecordCount(), 1);
    // CARL's approval completes level 2, and the balanced coding takes the invoice straight to
    // psReady. The test LevelTwoBalanceAndDormantInvoices has the same approval without balance.
    EXPECT_EQ(state(a), QStringLiteral("psReady"));
    EXPECT_TRUE(servers.messages().isEmpty());
}

TEST_F(Answers, LevelTwoBalanceAndDormantInvoices)
{
    LocalMailServer servers;
    NORVIKA_REQUIRE_PEER(servers);
    auto smtp = servers.startSmtp();
    NORVIKA_REQUIRE_PEER(*smtp);
    settings(servers, smtp->port(), true);
    const int off = invoice(QStringLiteral("psGodkand"), 1250, 250, {}, {QStringLiteral("BO")});
    // The target is 1250 - 250 = 1000, so 999.99 misses by 0.01. The approval still counts, but
    // the invoice stops at psAttest.
    codingRow(off, 999.99);
    const int dormant = invoice(QStringLiteral("psGodkand"), 1250, 250, {}, {QStringLiteral("CARL")});
    TEpostCenter c(*data);
    c.Uppdatera();
    QMap<QString, mail::Message> mails = sendDue(c, servers);
    ASSERT_EQ(mails.size(), 2);
    // Made dormant only after sending, so that the mail is recorded at psGodkand and the answer
    // meets another state than the one it was sent at.
    exec(QStringLiteral("UPDATE levfakturor SET status = 'psVilande' WHERE systemnr = ?"), {dormant});
    servers.deliver(answerTo(mails[QStringLiteral("BO")], addressOf(QStringLiteral("BO"))));
    servers.deliver(answerTo(mails[QStringLiteral("CARL")], addressOf(QStringLiteral("CARL"))));
    ASSERT_TRUE(c.Hamta(nullptr));
    EXPECT_EQ(c.cdsMottagna.RecordCount(), 2) << c.cdsFel.FieldByName(QStringLiteral("NAMN")).AsString().toStdString();
    EXPECT_EQ(state(off), QStringLiteral("psAttest")) << "one cent off";
    EXPECT_EQ(state(dormant), QStringLiteral("psVilande"));
    // A dormant invoice keeps its status when level 2 is approved. The progress is noted in
    // extrastatus instead, beside the ordinary approval row.
    EXPECT_EQ(stored(QStringLiteral("SELECT extrastatus FROM levfakturor WHERE systemnr = ?"), {dormant}), QStringLiteral("1"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND typ = 2 AND userid = 'CARL'"), {dormant}), 1);
}

TEST_F(Answers, ForgedAnswersChangeNothing)
{
    LocalMailServer servers;
    NORVIKA_REQUIRE_PEER(servers);
    auto smtp = servers.startSmtp();
    NORVIKA_REQUIRE_PEER(*smtp);
    settings(servers, smtp->port(), true);

    // One forged or outdated answer: prepare changes the database once the mail is out, answer
    // builds the reply, and reasonStart is how the refusal must begin. kept tells whether the mail
    // should still be in the mailbox afterwards.
    struct Case {
        const char* name;
        std::function<void(int nr)> prepare;   // changes the world after sending
        std::function<QByteArray(const mail::Message& sent)> answer;
        const char* reasonStart;
        bool kept = false;                     // left in the mailbox
    };
    const QString bo = addressOf(QStringLiteral("BO"));
    const QByteArray boBytes = bo.toLatin1();
    // value is captured by copy because the returned function runs later, in the loop, when the
    // temporary passed here is gone. bo lives as long as the test and may be held by reference.
    const auto from = [&](const QByteArray& value) {
        return [&, value](const mail::Message& m) { return withFrom(answerTo(m, bo), value); };
    };
    const char* const malformed = "Avsändaren är ingen giltig e-postadress";
    // The limit rows are measured against BO's 50000. -60000 counts by its size, 60000, and 5000
    // euro at the rate 11.5 makes 57500 SEK, although 5000 alone would pass. Rows marked as kept
    // have a sender that cannot be read for certain; the others are refused and removed.
    const QList<Case> cases = {
        // From fields that mail programs and the receiving server read as mallory's.
        {"right address before an angle address", [](int) {}, from(boBytes + " <mallory@evil.test>"), malformed, true},
        {"two angle addresses", [](int) {}, from("Bo <" + boBytes + "> <mallory@evil.test>"), malformed, true},
        {"angle address then a bare one", [](int) {}, from("<" + boBytes + "> mallory@evil.test"), malformed, true},
        {"two From fields", [](int) {},
         [&](const mail::Message& m) { return "From: mallory@evil.test\r\n" + answerTo(m, bo); },
         "Meddelandet har fler än en avsändare", true},
        // Well-formed, another sender.
        {"address only in a comment", [](int) {}, from("mallory@evil.test (" + boBytes + ")"), "Avsändaren mallory@evil.test"},
        {"reply in a forwarded thread", [](int) {}, [&](const mail::Message& m) { return answerTo(m, bo, QStringLiteral("SV: VB: ")); },
         "Meddelandet är inget svar"},
        {"another address", [](int) {}, [&](const mail::Message& m) { return answerTo(m, QStringLiteral("mallory@evil.test")); }, "Avsändaren"},
        {"address only as display name", [](int) {},
         [&](const mail::Message& m) {
             // Swapped in after the mail is built; set through the message fields, the engine
             // could quote the address and make the sender well-formed.
             QByteArray raw = answerTo(m, QStringLiteral("mallory@evil.test"));
             return raw.replace("Attestant", bo.toLatin1());
         },
         // An unquoted address as display name is no well-formed mailbox.
         malformed, true},
        {"forward", [](int) {}, [&](const mail::Message& m) { return answerTo(m, bo, QStringLiteral("VB: ")); }, "Meddelandet är inget svar"},
        {"no In-Reply-To", [](int) {}, [&](const mail::Message& m) { return answerTo(m, bo, QStringLiteral("SV: "), false); }, "Meddelandet är inget svar"},
        {"made inactive", [&](int) { exec(QStringLiteral("UPDATE users SET aktiv = 'N' WHERE userid = 'BO'")); },
         [&](const mail::Message& m) { return answerTo(m, bo); }, "Användare BO är inte aktiv"},
        {"no longer by mail", [&](int) { exec(QStringLiteral("UPDATE users SET epostattest = 'N' WHERE userid = 'BO'")); },
         [&](const mail::Message& m) { return answerTo(m, bo); }, "Användare BO attesterar inte"},
        {"removed as approver", [&](int nr) { exec(QStringLiteral("DELETE FROM attest WHERE invoiceid = ? AND userid = 'BO'"), {nr}); },
         [&](const mail::Message& m) { return answerTo(m, bo); }, "Användare BO ska inte längre"},
        {"above the limit", [&](int) { exec(QStringLiteral("UPDATE users SET attestbelopp = 100 WHERE userid = 'BO'")); },
         [&](const mail::Message& m) { return answerTo(m, bo); }, "Fakturans belopp"},
        // Limits hold for the size of an amount in SEK, whatever its sign or currency.
        {"negative above the limit", [&](int nr) { exec(QStringLiteral("UPDATE levfakturor SET belopp = -60000, moms = -12000 WHERE systemnr = ?"), {nr}); },
         [&](const mail::Message& m) { return answerTo(m, bo); }, "Fakturans belopp"},
        {"in euro above the limit in SEK",
         [&](int nr) { exec(QStringLiteral("UPDATE levfakturor SET belopp = 5000, moms = 1000, valuta = 'EUR', valutakurs = 11.5 WHERE systemnr = ?"), {nr}); },
         [&](const mail::Message& m) { return answerTo(m, bo); }, "Fakturans belopp"},
        {"state moved on", [&](int nr) { exec(QStringLiteral("UPDATE levfakturor SET status = 'psAttest' WHERE systemnr = ?"), {nr}); },
         [&](const mail::Message& m) { return answerTo(m, bo); }, "Faktura"},
    };
    TEpostCenter c(*data);
    c.Uppdatera();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Undoes what an earlier case did to BO. Without it, one case that makes him inactive
        // would keep later ones from getting a mail at all.
        exec(QStringLiteral("UPDATE users SET aktiv = 'J', epostattest = 'J', attestbelopp = 50000 WHERE userid = 'BO'"));
        const int nr = invoice(QStringLiteral("psGodkand"), 1250, 250, {}, {QStringLiteral("BO")});
        QMap<QString, mail::Message> mails = sendDue(c, servers);
        ASSERT_TRUE(mails.contains(QStringLiteral("BO")));
        k.prepare(nr);
        // Taken after prepare, so that a difference can come only from fetching the answer.
        const QString before = snapshot(nr);
        servers.deliver(k.answer(mails[QStringLiteral("BO")]));
        ASSERT_TRUE(c.Hamta(nullptr));
        EXPECT_EQ(c.cdsMottagna.RecordCount(), 0);
        ASSERT_EQ(c.cdsFel.RecordCount(), 1);
        EXPECT_TRUE(c.cdsFel.FieldByName(QStringLiteral("NAMN")).AsString().startsWith(QString::fromUtf8(k.reasonStart)))
            << c.cdsFel.FieldByName(QStringLiteral("NAMN")).AsString().toStdString();
        EXPECT_EQ(snapshot(nr), before);
        EXPECT_EQ(servers.messages().size(), k.kept ? 1 : 0);
        takeMessages(servers);
        // The refused answer leaves BO's pending row in place. With the mail rows gone the invoice
        // would be due again, so it is also cancelled below; otherwise its mail could take the
        // place of the new one in the map from sendDue.
        exec(QStringLiteral("DELETE FROM epost"));
        exec(QStringLiteral("UPDATE levfakturor SET status = 'psMakulerad' WHERE systemnr = ?"), {nr});
    }
    // A second answer to an answered mail is refused too.
    exec(QStringLiteral("UPDATE users SET aktiv = 'J', epostattest = 'J', attestbelopp = 50000 WHERE userid = 'BO'"));
    // CARL is an approver too, so someone is left to approve after BO's first answer, and the
    // second one is tested on an invoice with work still pending.
    const int nr = invoice(QStringLiteral("psGodkand"), 1250, 250, {}, {QStringLiteral("BO"), QStringLiteral("CARL")});
    QMap<QString, mail::Message> mails = sendDue(c, servers);
    servers.deliver(answerTo(mails[QStringLiteral("BO")], bo));
    ASSERT_TRUE(c.Hamta(nullptr));
    ASSERT_EQ(c.cdsMottagna.RecordCount(), 1);
    // Taken after the first answer: that approval must stand, and the second must add nothing to
    // it.
    const QString before = snapshot(nr);
    servers.deliver(answerTo(mails[QStringLiteral("BO")], bo));
    ASSERT_TRUE(c.Hamta(nullptr));
    EXPECT_EQ(c.cdsMottagna.RecordCount(), 0);
    EXPECT_EQ(snapshot(nr), before);
}

TEST_F(Answers, AnswersMatchTheMessageIdTheMailWentOutWith)
{
    LocalMailServer servers;
    NORVIKA_REQUIRE_PEER(servers);
    auto smtp = servers.startSmtp();
    NORVIKA_REQUIRE_PEER(*smtp);
    settings(servers, smtp->port(), true);
    const int a = invoice(QStringLiteral("psReceived"), 1250, 250, {QStringLiteral("BO")}, {});
    const int b = invoice(QStringLiteral("psReceived"), 800, 160, {QStringLiteral("CARL")}, {});
    TEpostCenter c(*data);
    c.Uppdatera();
    QMap<QString, mail::Message> mails = sendDue(c, servers);
    ASSERT_EQ(mails.keys(), (QStringList{QStringLiteral("BO"), QStringLiteral("CARL")}));
    // The id is stored as it stood in the mail that went out, which the next step depends on.
    EXPECT_EQ(stored(QStringLiteral("SELECT messageid FROM epost WHERE faktsystemnr = ?"), {a}),
              QString::fromLatin1(mails[QStringLiteral("BO")].messageId));

    // The sender address changes while the mails wait for their answers.
    data->SaveUserDefault(QString(), QStringLiteral("epost"), QStringLiteral("adress"), QStringLiteral("attest@annan.test"));
    // The answer refers to an id ending in norvika.test, while one derived from the present
    // address would end in annan.test. Only the stored id can match.
    servers.deliver(answerTo(mails[QStringLiteral("BO")], addressOf(QStringLiteral("BO"))));
    ASSERT_TRUE(c.Hamta(nullptr));
    EXPECT_EQ(c.cdsMottagna.RecordCount(), 1) << c.cdsFel.FieldByName(QStringLiteral("NAMN")).AsString().toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND typ = 1 AND userid = 'BO'"), {a}), 1);

    // A mail sent before the Message-ID was stored is matched as it was made: from its GUID and
    // the sender address.
    data->SaveUserDefault(QString(), QStringLiteral("epost"), QStringLiteral("adress"), kEkonomi);
    // With no stored id the centre must derive it, which works only because the sender address has
    // just been set back to the one the mail was sent with.
    exec(QStringLiteral("UPDATE epost SET messageid = NULL WHERE faktsystemnr = ?"), {b});
    servers.deliver(answerTo(mails[QStringLiteral("CARL")], addressOf(QStringLiteral("CARL"))));
    ASSERT_TRUE(c.Hamta(nullptr));
    EXPECT_EQ(c.cdsMottagna.RecordCount(), 1) << c.cdsFel.FieldByName(QStringLiteral("NAMN")).AsString().toStdString();
}

TEST_F(Answers, TheMailInReplyToNamesIsApprovedWhateverElseIsQuoted)
{
    LocalMailServer servers;
    NORVIKA_REQUIRE_PEER(servers);
    auto smtp = servers.startSmtp();
    NORVIKA_REQUIRE_PEER(*smtp);
    settings(servers, smtp->port(), true);
    const int a = invoice(QStringLiteral("psReceived"), 1250, 250, {QStringLiteral("BO")}, {});
    const int b = invoice(QStringLiteral("psReceived"), 800, 160, {QStringLiteral("BO")}, {});
    TEpostCenter c(*data);
    c.Uppdatera();
    c.FillMeddelanden();
    ASSERT_EQ(c.SkickaAlla(nullptr, false), 2);
    // Both mails go to BO, so they are told apart by the number in the subject: the second word of
    // "Faktura 501 väntar på godkännande" gives 501.
    QMap<int, mail::Message> byInvoice;
    for (const mail::Message& m : takeMessages(servers))
        byInvoice.insert(m.subject.section(QLatin1Char(' '), 1, 1).toInt(), m);
    ASSERT_EQ(byInvoice.keys(), (QList<int>{a, b}));

    // The answer to b's mail quotes a's mail above b's (a thread the approver kept together).
    const QString before = snapshot(a);
    // The GUID of a's mail comes first in the text, so a centre that took the first one it found
    // would approve the wrong invoice. In-Reply-To names b's mail and must decide.
    servers.deliver(answerQuoting(byInvoice[b], {byInvoice[a], byInvoice[b]}, addressOf(QStringLiteral("BO"))));
    ASSERT_TRUE(c.Hamta(nullptr));
    ASSERT_EQ(c.cdsMottagna.RecordCount(), 1) << c.cdsFel.FieldByName(QStringLiteral("NAMN")).AsString().toStdString();
    EXPECT_EQ(c.cdsMottagna.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger(), b);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND typ = 1 AND userid = 'BO'"), {b}), 1);
    EXPECT_EQ(snapshot(a), before) << "one answer approves one mail";
}

TEST_F(Answers, AnAnswerTooLargeToBeOneIsRefusedUnreadAndAStrangersMailStays)
{
    LocalMailServer servers;
    NORVIKA_REQUIRE_PEER(servers);
    auto smtp = servers.startSmtp();
    NORVIKA_REQUIRE_PEER(*smtp);
    settings(servers, smtp->port(), true);
    const int a = invoice(QStringLiteral("psReceived"), 1250, 250, {QStringLiteral("BO")}, {});
    TEpostCenter c(*data);
    c.Uppdatera();
    QMap<QString, mail::Message> mails = sendDue(c, servers);
    ASSERT_TRUE(mails.contains(QStringLiteral("BO")));
    QString links;
    // Grows by text length and not by a fixed number of links, so it ends just above the limit
    // even if kMaxAnswerChars is changed.
    for (int i = 0; links.size() <= mailtexts::kMaxAnswerChars; ++i)
        links += QStringLiteral("<a href=\"https://l.example/%1\">länk</a>\n").arg(i);
    mail::Message large = mails[QStringLiteral("BO")];
    // The real mail text follows the links, so the right GUIDs are present and the sender and
    // headers fit. Size is all that is wrong with this answer.
    large.plainText = links + large.plainText;
    const QString before = snapshot(a);
    servers.deliver(answerQuoting(mails[QStringLiteral("BO")], {large}, addressOf(QStringLiteral("BO"))));
    // Just as large, but with no tie to an approval mail. It must be reported as Ogiltigt
    // formaterat and stay, since the mailbox may hold mail meant for people.
    mail::Message stranger;
    stranger.from = {{QString(), QStringLiteral("okand@example.com")}};
    stranger.to = {{QString(), kEkonomi}};
    stranger.subject = QStringLiteral("Erbjudande");
    stranger.plainText = links;
    QByteArray raw;
    ASSERT_TRUE(mail::mailEngine().build(stranger, raw).ok());
    servers.deliver(raw);
    ASSERT_TRUE(c.Hamta(nullptr));
    EXPECT_EQ(c.cdsMottagna.RecordCount(), 0);
    ASSERT_EQ(c.cdsFel.RecordCount(), 2);
    QStringList reasons;
    for (c.cdsFel.First(); !c.cdsFel.Eof(); c.cdsFel.Next())
        reasons << c.cdsFel.FieldByName(QStringLiteral("NAMN")).AsString();
    // Sorted so that the test does not depend on the order in which the server hands out the two
    // mails.
    reasons.sort();
    EXPECT_EQ(reasons, (QStringList{QStringLiteral("Meddelandet är för stort för att vara ett svar"), QStringLiteral("Ogiltigt formaterat")}));
    EXPECT_EQ(snapshot(a), before);
    ASSERT_EQ(servers.messages().size(), 1) << "the stranger's mail stays, the refused answer goes";
    EXPECT_TRUE(servers.messages().first().contains("Erbjudande"));
}

TEST_F(Answers, EndToEndThroughTheWindow)
{
    LocalMailServer servers;
    NORVIKA_REQUIRE_PEER(servers);
    auto smtp = servers.startSmtp();
    NORVIKA_REQUIRE_PEER(*smtp);
    settings(servers, smtp->port(), true);
    const int a = invoice(QStringLiteral("psReceived"), 1250, 250, {QStringLiteral("ANNA"), QStringLiteral("BO")}, {QStringLiteral("CARL")});
    codingRow(a, 600);
    codingRow(a, 400);

    norvika::epost::TEpostCenterForm form(*data);
    form.resize(1280, 800);
    form.show();
    form.Uppdatera();
    // CARL is at level 2 and must not be listed yet.
    ASSERT_EQ(form.Center().cdsMeddelande.RecordCount(), 2) << "the level-1 approvers";
    shots::shoot(form, QStringLiteral("epost-skicka"));
    form.bSkickaClick();
    EXPECT_EQ(answerer->texts.value(0), QStringLiteral("Skicka fakturorna i listan?"));
    EXPECT_EQ(form.Center().cdsMeddelande.RecordCount(), 0) << "refilled after sending";
    // Changing the tab is enough to load its list; no separate call is made.
    form.pcEpost->setCurrentWidget(form.tsSparning);
    EXPECT_EQ(form.Center().cdsSparning.RecordCount(), 2);
    shots::shoot(form, QStringLiteral("epost-sparning"));

    // takeMessages empties the Maildir before the first answer is delivered, so the fetch finds
    // the answers and not the approval mails themselves.
    for (const mail::Message& m : takeMessages(servers))
        servers.deliver(answerTo(m, m.to.first().address));
    // A mail that is no answer, with an encoded subject (Fråga), to give the window something to
    // show in its error list.
    servers.deliver("From: okand@example.com\r\nTo: ekonomi@norvika.test\r\nSubject: =?UTF-8?Q?Fr=C3=A5ga?=\r\n\r\nHej, en fråga om fakturan.\r\n");
    form.gGetClick();
    EXPECT_EQ(form.pcEpost->currentWidget(), form.tsMottagning);
    EXPECT_EQ(form.Center().cdsMottagna.RecordCount(), 2);
    EXPECT_EQ(form.Center().cdsFel.RecordCount(), 1);
    // The error list appears only when a fetch has something to report; after the clean fetch at
    // the end of the test it is hidden again.
    EXPECT_FALSE(form.cxgFel->isHidden());
    EXPECT_EQ(stored(QStringLiteral("SELECT status FROM levfakturor WHERE systemnr = ?"), {a}), QStringLiteral("psGodkand"));
    shots::shoot(form, QStringLiteral("epost-mottagning"));

    {
        norvika::data::TMeddelandeForm viewer;
        db::ClientDataSet& m = form.Center().cdsMottagna;
        m.First();
        viewer.eSubject->setText(m.FieldByName(QStringLiteral("Subject")).AsString());
        viewer.mBody->setPlainText(m.FieldByName(QStringLiteral("visabody")).AsString());
        viewer.MsgHeader = m.FieldByName(QStringLiteral("HEADER")).AsString();
        // Read-only fields turn the same form into a viewer, where bAvbryt is expected to be
        // hidden. The editor below leaves them writable.
        viewer.eSubject->setReadOnly(true);
        viewer.mBody->setReadOnly(true);
        viewer.show();
        EXPECT_TRUE(viewer.bAvbryt->isHidden());
        shots::shoot(viewer, QStringLiteral("meddelande-visning"), [](QSize) { return QSize(700, 500); });
        norvika::data::TMeddelandeForm editor;
        editor.eSubject->setText(QStringLiteral("Faktura {löpnr} från {leverantörsnamn} väntar på att bli  {attesttyp}"));
        editor.mBody->setPlainText(QStringLiteral("Hej!\r\n\r\nVore tacksam om Du kan attestera faktura {fakturanr} från {leverantörsnamn}."));
        editor.show();
        shots::shoot(editor, QStringLiteral("meddelande-redigering"), [](QSize) { return QSize(700, 500); });
    }

    // Level 2 over POP3: the coding balances, so the invoice is ready.
    settings(servers, smtp->port(), false);
    // The stranger's mail is still in the mailbox. Removed here, it cannot show up as an error in
    // the POP3 fetch, after which the error list must be hidden.
    takeMessages(servers);
    // Going back to this tab refills the list, which now holds CARL, whose turn came when both
    // level 1 answers were in.
    form.pcEpost->setCurrentWidget(form.tsSkicka);
    ASSERT_EQ(form.Center().cdsMeddelande.RecordCount(), 1);
    form.bSkickaClick();
    for (const mail::Message& m : takeMessages(servers))
        servers.deliver(answerTo(m, m.to.first().address));
    form.gGetClick();
    EXPECT_EQ(form.Center().cdsMottagna.RecordCount(), 1);
    EXPECT_TRUE(form.cxgFel->isHidden());
    EXPECT_EQ(stored(QStringLiteral("SELECT status FROM levfakturor WHERE systemnr = ?"), {a}), QStringLiteral("psReady"));
}

TEST(MailFileName, KeepsTheNameInsideTheFolder)
{
    EXPECT_EQ(norvika::epost::MailFileName(QStringLiteral("anna@norvika.test"), 3), QStringLiteral("anna@norvika.test_3.mail"));
    // Two leading dots and the slash give three underscores, and the backslash and colon one each:
    // ___a_b_c, then the number. The backslash and colon matter on Windows, where they separate
    // paths and drives.
    EXPECT_EQ(norvika::epost::MailFileName(QStringLiteral("../a\\b:c"), 1), QStringLiteral("___a_b_c_1.mail"));
    // A name of dots alone would point to the parent folder. It becomes two underscores, followed
    // by _2.mail.
    EXPECT_EQ(norvika::epost::MailFileName(QStringLiteral(".."), 2), QStringLiteral("___2.mail"));
    // Text that is no number gives 0, the same as an explicit 0, so a caller has one value to test
    // for. Blanks around a number are ignored.
    EXPECT_EQ(norvika::epost::PortSetting(QStringLiteral("abc")), 0);
    EXPECT_EQ(norvika::epost::PortSetting(QStringLiteral("0")), 0);
    EXPECT_EQ(norvika::epost::PortSetting(QStringLiteral(" 2525 ")), 2525);
}

} // namespace

namespace {

TEST_F(EpostCenterTest, TheWindowShowsTheListOfItsTab)
{
    const int a = invoice(QStringLiteral("psReceived"), 1250, 250, {QStringLiteral("ANNA")}, {});
    // A mail already on its way to BO, inserted directly so that the test needs no server. ANNA's
    // row is still due, which gives each of the two lists one record.
    exec(QStringLiteral("INSERT INTO epost (guid, faktsystemnr, typ, userid, epost, eposttyp, skickat) VALUES ('{X}', ?, 0, 'BO', 'bo@norvika.test', 0, ?)"),
         {a, QDateTime::currentDateTime()});
    norvika::epost::TEpostCenterForm form(*data);
    QStringList tabs;
    for (int i = 0; i < form.pcEpost->count(); ++i)
        tabs << form.pcEpost->tabText(i);
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("Skicka"), QStringLiteral("Mottagning"), QStringLiteral("Spårning")}));
    form.Uppdatera();
    EXPECT_EQ(form.Center().cdsMeddelande.RecordCount(), 1);
    // The tracking list is not opened until its tab is shown, so Uppdatera on the first tab must
    // leave it closed.
    EXPECT_FALSE(form.Center().cdsSparning.Active());
    int shown = 0;
    // The window hands the invoice number to this callback instead of opening the invoice itself.
    // It is set before the record is activated, as shown stays 0 otherwise.
    form.HittaFaktura = [&](int nr) { shown = nr; };
    form.pcEpost->setCurrentWidget(form.tsSparning);
    ASSERT_TRUE(form.Center().cdsSparning.Active());
    EXPECT_EQ(form.Center().cdsSparning.RecordCount(), 1);
    EXPECT_EQ(form.Center().cdsSparning.FieldByName(QStringLiteral("statustext")).AsString(), QStringLiteral("Registrerad"));
    // Sends the signal the grid gives when a record is activated, here for the first row.
    emit form.cxgSparning->recordActivated(0);
    EXPECT_EQ(shown, a);
}

TEST_F(EpostCenterTest, TheCodingFrameResendsThroughTheCentre)
{
    LocalMailServer servers;
    NORVIKA_REQUIRE_PEER(servers);
    auto smtp = servers.startSmtp();
    NORVIKA_REQUIRE_PEER(*smtp);
    settings(servers, smtp->port(), true);
    const int a = invoice(QStringLiteral("psReceived"), 1250, 250, {QStringLiteral("BO")}, {});
    // A mail sent three days ago and not answered. As long as it is recorded BO counts as mailed,
    // so sending again has to replace it.
    exec(QStringLiteral("INSERT INTO epost (guid, faktsystemnr, typ, userid, epost, eposttyp, skickat) VALUES ('{GAMMAL}', ?, 0, 'BO', ?, 0, ?)"),
         {a, addressOf(QStringLiteral("BO")), QDateTime::currentDateTime().addDays(-3)});
    // Installs the factory through which the coding logic reaches the mail centre, and must come
    // before EMailResend is called.
    norvika::epost::RegisterEpostResend();
    auto k = std::make_unique<norvika::invoice::TKonteringLogic>(*data);
    k->Initiera();
    k->Open(a);
    k->EMailResend();
    // The factory is shared by the whole program, so it is cleared again to keep this test from
    // affecting those that run later.
    norvika::invoice::SetEpostResenderFactory({});
    // The old row is gone and the count below is 1, so the new mail took its place. An answer to
    // the old mail would no longer find a row.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE guid = '{GAMMAL}'")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE faktsystemnr = ? AND userid = 'BO' AND typ = 0"), {a}), 1);
    const QList<mail::Message> sent = takeMessages(servers);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().to.first().address, addressOf(QStringLiteral("BO")));
}

} // namespace
