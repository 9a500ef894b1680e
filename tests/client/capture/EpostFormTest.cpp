// The developer's POP3 window against a real dovecot on 127.0.0.1: the connection test, an empty
// mailbox, reading a message with a PDF attachment (kept, message left on the server), and a
// refused login.

#include "EPostF.h"
#include "LocalMailServer.h"
#include "Msgdlg.h"
#include "AnsweringBoxes.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using norvika::capture::TEpostForm;
using testenv::LocalMailServer;

namespace {

// Runs the POP3 window against one local mail server that the whole suite shares, with the message
// boxes answered and their texts collected. The test is a chain over a single mailbox: connect,
// read it empty, deliver a message, read it twice, then log in with a wrong password. The steps
// can't change places, since a delivered message stays and the mailbox is never empty again.
class EpostWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { servers = new LocalMailServer(); }
    static void TearDownTestSuite()
    {
        delete servers;
        servers = nullptr;
    }
    void SetUp() override { NORVIKA_REQUIRE_PEER(*servers); }

    void fill(TEpostForm& form, const QString& password)
    {
        // The port belongs to the running server, so it is asked for here and written after the
        // address.
        form.eServer->setText(QStringLiteral("127.0.0.1:%1").arg(servers->pop3Port()));
        form.eAnvandare->setText(servers->user());
        form.eLosenord->setText(password);
    }

    static LocalMailServer* servers;
};

LocalMailServer* EpostWindow::servers = nullptr;

TEST_F(EpostWindow, TestsReadsAndKeepsPdfAttachments)
{
    testenv::AnsweringBoxes answers(shared::mbOK);
    // A reference to the recorder's own list: clearing it before a step leaves only that step's
    // texts.
    QStringList& shown = answers.texts;
    QTemporaryDir folder;
    TEpostForm form;
    form.AttachmentFolder = folder.path();
    fill(form, servers->password());

    form.bTestaClick();
    EXPECT_EQ(shown, QStringList{QStringLiteral("Anslutningen verkar fungera!")});

    shown.clear();
    form.bHamtaClick();
    EXPECT_EQ(shown, QStringList{QStringLiteral("Finns inga meddelanden att hämta!")});

    // The attachment's name carries a parent folder and a capital extension; only the last part,
    // "Faktura 12.PDF", may be used for saving.
    servers->deliver("From: lev@example.com\r\nTo: attest@example.com\r\nSubject: Faktura\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                     "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHär kommer fakturan.\r\n"
                     "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"../Faktura 12.PDF\"\r\n"
                     "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQKJeLjz9MK\r\n--b--\r\n");
    shown.clear();
    form.bHamtaClick();
    ASSERT_EQ(shown.size(), 1);
    // Trimmed, as only the words of the text part matter here and not the line break that ends it.
    EXPECT_EQ(shown.first().trimmed(), QStringLiteral("Här kommer fakturan."));
    ASSERT_EQ(form.SavedFiles.size(), 1);
    EXPECT_EQ(form.SavedFiles.first(), QDir(folder.path()).filePath(QStringLiteral("Faktura 12.PDF")))
        << "the attachment's own name, inside the folder";
    QFile saved(form.SavedFiles.first());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().startsWith("%PDF-1.4"));

    shown.clear();
    form.bHamtaClick();
    EXPECT_EQ(shown.size(), 1) << "the message stays on the server";

    shown.clear();
    // Server and user stay right, so the password alone causes the refusal.
    fill(form, QStringLiteral("Xq9zz"));
    form.bTestaClick();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_NE(shown.first(), QStringLiteral("Anslutningen verkar fungera!"));
    EXPECT_FALSE(shown.first().contains(QStringLiteral("Xq9zz"))) << "no password in the message";
}

} // namespace
