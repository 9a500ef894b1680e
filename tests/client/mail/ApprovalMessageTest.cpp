// The approval mail as it goes out: pages from memory byte for byte, the Message-ID answers
// refer to, the escaped monospaced HTML.

#include "AnswerCheck.h"
#include "ApprovalMessage.h"

#include "mail/MailEngineAccess.h"

#include <gtest/gtest.h>

using namespace mailanswer;

TEST(ApprovalMessage, PagesFromMemoryAndMessageId)
{
    // All 256 byte values follow the PDF header, so a conversion of line ends, a character set
    // change or a stop at a zero byte would show in the comparison.
    QByteArray pdf("%PDF-1.4\n");
    for (int i = 0; i < 256; ++i)
        pdf.append(char(i));
    const QByteArray jpeg = QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(1000, '\0') + QByteArray("\xff\xd9", 2);
    ApprovalMessageInput in;
    in.senderName = QStringLiteral("Ekonomi");
    in.senderAddress = QStringLiteral("ekonomi@norvika.test");
    in.recipients = QStringLiteral("Eva <eva@norvika.test>; bo@norvika.test");
    in.subject = QStringLiteral("Faktura 4711 att godkänna");
    in.lines = {QStringLiteral("<b>A&B</b>  AB"), QStringLiteral("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}")};
    // One page has only a PDF and the other only a JPEG. The file names count by position, giving
    // Bild1.pdf and Bild2.jpg.
    in.pages = {{2, pdf, {}}, {0, {}, jpeg}};
    in.messageGuid = QStringLiteral("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
    const mail::Message m = approvalMessage(in);
    ASSERT_EQ(m.to.size(), 2);
    EXPECT_EQ(m.to[0].address, QStringLiteral("eva@norvika.test"));

    mail::Engine& engine = mail::mailEngine();
    QByteArray raw;
    // Building and parsing again tests what a receiver would read, after encoding, rather than the
    // fields as they were set.
    ASSERT_TRUE(engine.build(m, raw));
    mail::Message got;
    ASSERT_TRUE(engine.parse(raw, got));
    EXPECT_EQ(got.messageId, messageIdForGuid(in.messageGuid, in.senderAddress));
    ASSERT_EQ(got.attachments.size(), 2);
    EXPECT_EQ(got.attachments[0].fileName, QStringLiteral("Bild1.pdf"));
    EXPECT_EQ(got.attachments[0].data, pdf);
    EXPECT_EQ(got.attachments[1].fileName, QStringLiteral("Bild2.jpg"));
    EXPECT_EQ(got.attachments[1].data, jpeg);
    // HTML folds runs of spaces into one, so the two blanks must become &nbsp; for columns to stay
    // aligned.
    EXPECT_TRUE(got.htmlText.contains(QStringLiteral("&lt;b&gt;A&amp;B&lt;/b&gt;&nbsp;&nbsp;AB<BR>")));
    EXPECT_TRUE(got.plainText.contains(in.messageGuid));
}
