// The list "Distribuerade" and its reminder mails on the seeded company, sent through a real SMTP
// peer on loopback into a Maildir.

#include "Distribuerade.h"

#include "LocalMailServer.h"
#include "Msgdlg.h"
#include "TestCompany.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "mail/MailEngineAccess.h"
#include "AnsweringBoxes.h"

#include <QPushButton>

#include <gtest/gtest.h>

using norvika::epost::TDistribuerade;
using testenv::LocalMailServer;

namespace {

// Gives ANNA, BO and CARL an address and active status, so a test only has to remove what it wants
// missing.
class DistribueradeTest : public companytest::CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        for (const char* user : {"ANNA", "BO", "CARL"})
            exec(QStringLiteral("UPDATE users SET epost = ?, aktiv = 'J' WHERE userid = ?"),
                 {QString::fromLatin1(user).toLower() + QStringLiteral("@norvika.test"), QString::fromLatin1(user)});
        // Answers the message boxes that would otherwise wait for a person, and keeps their texts
        // for the tests to read. It must be in place before the first click.
        answerer = std::make_unique<testenv::AnsweringBoxes>(QList<shared::TMsgDlgBtn>{shared::mbYes, shared::mbCancel});
    }
    void TearDown() override
    {
        // Torn down in the reverse order of SetUp.
        answerer.reset();
        CompanyTest::TearDown();
    }

    // Inserts an invoice in SEK without VAT and one attest row for each pair of user and typ. 1001
    // and 1002 are pending rows for level 1 and 2, while 1 is a level 1 approval already given.
    // Numbers start at 701, since m_nr is raised before use.
    int invoice(const QString& status, const QString& levfaktnr, double belopp, const QList<QPair<QString, int>>& rows)
    {
        const int nr = ++m_nr;
        exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, duedatum, belopp, moms, valuta, valutakurs, status, levfaktnr, kredit)"
                            " VALUES (?, 'L100', ?, ?, ?, 0, 'SEK', 1, ?, ?, 'N')"),
             {nr, QDateTime(QDate(2026, 11, 2), QTime(0, 0)), QDateTime(QDate(2026, 12, 2), QTime(0, 0)), belopp, status, levfaktnr});
        for (const auto& r : rows)
            exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES (?, ?, ?, ?)"), {r.first, nr, r.second, QDateTime::currentDateTime()});
        return nr;
    }

    void save(const char* id, const QString& value)
    {
        data->SaveUserDefault(QString(), QStringLiteral("epost"), QString::fromUtf8(id), value);
    }

    // Parses what the Maildir holds and leaves it there, so a second call returns the earlier
    // mails too.
    QList<mail::Message> mails(const LocalMailServer& servers)
    {
        QList<mail::Message> out;
        for (const QByteArray& raw : servers.messages()) {
            mail::Message m;
            EXPECT_TRUE(mail::mailEngine().parse(raw, m).ok());
            out << m;
        }
        return out;
    }

    // Opens the list again first, so that the answer reflects changes just made in the database
    // and not rows read earlier.
    QString reminded(TDistribuerade& d, int nr)
    {
        d.Oppna();
        EXPECT_TRUE(d.cdsLista.Locate(QStringLiteral("SYSTEMNR"), nr));
        return d.cdsLista.FieldByName(QStringLiteral("REMINDED")).IsNull() ? QStringLiteral("-") : QStringLiteral("satt");
    }

    std::unique_ptr<testenv::AnsweringBoxes> answerer;
    int m_nr = 700;
};

TEST_F(DistribueradeTest, OneMailPerApproverWithTheInvoicesAtTheirLevel)
{
    LocalMailServer servers;
    NORVIKA_REQUIRE_PEER(servers);
    auto smtp = servers.startSmtp();
    NORVIKA_REQUIRE_PEER(*smtp);
    save("smtp_server", QStringLiteral("127.0.0.1"));
    save("smtp_port", QString::number(smtp->port()));
    save("namn", QStringLiteral("Ekonomi"));
    save("adress", QStringLiteral("ekonomi@norvika.test"));

    const QString lang = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWX");   // 24 characters
    // Only rows pending at the invoice's current level earn a reminder. On r, CARL's 1001 counts
    // and BO's 1002 must wait. A dormant invoice shows its level by its rows: v1 has level 1 done,
    // so CARL is reminded, while v2 still has BO's 1001, so BO is. That makes g1, g2 and v2 for
    // BO, and g2, r and v1 for CARL.
    const int g1 = invoice(QStringLiteral("psGodkand"), lang, 1234.5, {{QStringLiteral("BO"), 1002}, {QStringLiteral("ANNA"), 1}});
    const int g2 = invoice(QStringLiteral("psGodkand"), QStringLiteral("F2"), 200, {{QStringLiteral("BO"), 1002}, {QStringLiteral("CARL"), 1002}});
    const int r = invoice(QStringLiteral("psReceived"), QStringLiteral("F3"), 300, {{QStringLiteral("CARL"), 1001}, {QStringLiteral("BO"), 1002}});
    const int v1 = invoice(QStringLiteral("psVilande"), QStringLiteral("F4"), 400, {{QStringLiteral("ANNA"), 1}, {QStringLiteral("CARL"), 1002}});
    const int v2 = invoice(QStringLiteral("psVilande"), QStringLiteral("F5"), 0, {{QStringLiteral("BO"), 1001}, {QStringLiteral("CARL"), 1002}});

    TDistribuerade d(*data);
    d.Oppna();
    EXPECT_EQ(d.cdsLista.RecordCount(), 5);
    d.bReminderClick({});
    EXPECT_EQ(answerer->texts.value(0), QStringLiteral("Inga fakturor valda!"));

    // The numbers are passed out of order on purpose; each mail must still list its invoices as
    // they were created.
    d.bReminderClick({v2, g2, r, v1, g1});
    const QList<mail::Message> sent = mails(servers);
    ASSERT_EQ(sent.size(), 2) << "one mail per approver";
    // Looked up by address, since the order of files in a Maildir says nothing certain about the
    // order of sending.
    QMap<QString, mail::Message> by;
    for (const mail::Message& m : sent)
        by.insert(m.to.first().address, m);
    const mail::Message bo = by.value(QStringLiteral("bo@norvika.test"));
    const mail::Message carl = by.value(QStringLiteral("carl@norvika.test"));
    EXPECT_EQ(bo.subject, QStringLiteral("Påminnelse fakturor att attestera"));
    EXPECT_EQ(bo.from.first().name, QStringLiteral("Ekonomi"));
    // Reads the invoice numbers back from the text: a line that starts with a digit has the number
    // in its first 8 characters, padded with blanks.
    auto numbers = [](const mail::Message& m) {
        QList<int> out;
        for (const QString& line : m.plainText.split(QStringLiteral("\r\n")))
            if (!line.isEmpty() && line.at(0).isDigit())
                out << line.left(8).trimmed().toInt();
        return out;
    };
    EXPECT_EQ(numbers(bo), (QList<int>{g1, g2, v2})) << bo.plainText.toStdString();
    EXPECT_EQ(numbers(carl), (QList<int>{g2, r, v1})) << carl.plainText.toStdString();
    EXPECT_TRUE(bo.plainText.contains(lang.left(20) + QStringLiteral("..."))) << "a long number is cut";
    EXPECT_FALSE(bo.plainText.contains(lang));

    // One row for each pair of invoice and approver, not one for each mail: three for BO and three
    // for CARL.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE typ = 3")), 6);
    // Each row stores the mail text as far as its own invoice. The row of g1 lists g1, and the row
    // of g2 lists g1 and g2, so the first body is the beginning of the second.
    const QString body1 = value(QStringLiteral("SELECT body FROM epost WHERE typ = 3 AND userid = 'BO' AND faktsystemnr = ?"), {g1}).toString();
    const QString body2 = value(QStringLiteral("SELECT body FROM epost WHERE typ = 3 AND userid = 'BO' AND faktsystemnr = ?"), {g2}).toString();
    EXPECT_TRUE(body2.startsWith(body1));
    EXPECT_EQ(numbers(mail::Message{.plainText = body1}), QList<int>{g1});
    EXPECT_EQ(numbers(mail::Message{.plainText = body2}), (QList<int>{g1, g2}));
    // The row keeps the status the invoice had when the reminder went out; the checks that follow
    // turn on this value.
    EXPECT_EQ(value(QStringLiteral("SELECT status FROM epost WHERE typ = 3 AND userid = 'CARL' AND faktsystemnr = ?"), {r}).toString().trimmed(),
              QStringLiteral("psReceived"));

    // The time of the last reminder belongs to the level it was sent at.
    EXPECT_EQ(reminded(d, r), QStringLiteral("satt"));
    // Once r is at level 2, its reminder recorded at psReceived no longer counts and the field is
    // empty again. g1 has not moved and keeps its time.
    exec(QStringLiteral("UPDATE levfakturor SET status = 'psGodkand' WHERE systemnr = ?"), {r});
    EXPECT_EQ(reminded(d, r), QStringLiteral("-"));
    EXPECT_EQ(reminded(d, g1), QStringLiteral("satt"));
}

TEST_F(DistribueradeTest, TheReminderServerAndSenderFallBackAndAUserWithoutAddressIsPassedOver)
{
    LocalMailServer servers;
    NORVIKA_REQUIRE_PEER(servers);
    auto smtp = servers.startSmtp();
    NORVIKA_REQUIRE_PEER(*smtp);
    // Reminders are switched to a server of their own. No ordinary smtp_server is saved, so a mail
    // that arrives proves the rem settings were used. The sender is saved only under the ordinary
    // names and must be taken from there.
    save("remavvikandeserver", QStringLiteral("J"));
    save("remsmtp_server", QStringLiteral("127.0.0.1"));
    save("remsmtp_port", QString::number(smtp->port()));
    save("namn", QStringLiteral("Ekonomi"));
    save("adress", QStringLiteral("ekonomi@norvika.test"));
    // CARL and BO are both due on the invoice below. The missing address must cost CARL his
    // reminder without stopping BO's, which leaves one mail and one row.
    exec(QStringLiteral("UPDATE users SET epost = NULL WHERE userid = 'CARL'"));
    const int a = invoice(QStringLiteral("psReceived"), QStringLiteral("F1"), 100, {{QStringLiteral("CARL"), 1001}, {QStringLiteral("BO"), 1001}});

    TDistribuerade d(*data);
    d.Oppna();
    d.bReminderClick({a});
    EXPECT_TRUE(answerer->texts.contains(QStringLiteral("Finns ingen e-postadress angiven för CARL!"))) << answerer->texts.join(QLatin1Char('|')).toStdString();
    const QList<mail::Message> sent = mails(servers);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().from.first().name, QStringLiteral("Ekonomi"));
    EXPECT_EQ(sent.first().from.first().address, QStringLiteral("ekonomi@norvika.test"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE typ = 3")), 1);

    // Without a server nothing is sent or recorded.
    save("remsmtp_server", QString());
    // The exception has to come before any row is written: the count stays at the 1 left by the
    // first click.
    EXPECT_THROW(d.bReminderClick({a}), shared::EmyException);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE typ = 3")), 1);
}

} // namespace
