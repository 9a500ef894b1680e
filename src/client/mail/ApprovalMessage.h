#pragma once

// The approval mail as the mail engine sends it: the line list as plain text and as monospaced
// HTML, the invoice's pages attached from memory, and the Message-ID an answer must refer to.

#include "mail/MailEngine.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace mailanswer {

// One stored page set of an invoice (a row of bilder): a PDF when pages is not 0, else a picture.
struct StoredPage {
    int pages = 0;
    QByteArray pdf;
    QByteArray jpeg;
};

struct ApprovalMessageInput {
    QString senderName;
    QString senderAddress;
    QString recipients;   // the address list as stored in epost.EPOST
    QString subject;      // after the template fields are replaced
    QStringList lines;    // approvalMailLines
    QList<StoredPage> pages;
    QString messageGuid;  // "{...}"
};

// Pages are attached in order, numbered from 1: "Bild%d.pdf" with the stored PDF bytes, or
// "Bild%d.jpg" with the stored picture bytes; nothing goes through a file.
mail::Message approvalMessage(const ApprovalMessageInput& input);

} // namespace mailanswer
