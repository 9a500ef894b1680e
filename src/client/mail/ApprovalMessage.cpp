/*
 * Builds the whole approval mail in memory from its input, with text and HTML made from the same
 * lines.
 */
#include "ApprovalMessage.h"

#include "AnswerCheck.h"
#include "MailTexts.h"

namespace mailanswer {

mail::Message approvalMessage(const ApprovalMessageInput& in)
{
    mail::Message m;
    m.from = {{in.senderName, in.senderAddress}};
    for (const QString& address : addressesOf(in.recipients))
        m.to.append({QString(), address});
    m.subject = in.subject;
    m.plainText = in.lines.join(QStringLiteral("\r\n"));
    m.htmlText = mailtexts::htmlFromLines(in.lines);
    // PDFs and pictures share one count: a PDF followed by a picture gives Bild1.pdf and
    // Bild2.jpg.
    int n = 0;
    for (const StoredPage& page : in.pages) {
        ++n;
        if (page.pages != 0)
            m.attachments.append({QStringLiteral("Bild%1.pdf").arg(n), "application/pdf", page.pdf});
        else
            m.attachments.append({QStringLiteral("Bild%1.jpg").arg(n), "image/jpeg", page.jpeg});
    }
    m.messageId = messageIdForGuid(in.messageGuid, in.senderAddress);
    return m;
}

} // namespace mailanswer
