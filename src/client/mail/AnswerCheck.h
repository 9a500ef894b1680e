#pragma once

// What an answer to an approval mail must prove before it approves anything. The e-mail centre
// gathers the facts from the database (the mail row the answer names, the user, the approval rows,
// the invoice's state and limit check) and asks verdict(); only an accepted answer writes.
//
// The message GUID below the separator line is the secret that only the mail carries. An
// answer must also be a reply to that mail (not a forward: forwarding is how an approver
// refuses), come from exactly one mailbox whose address the mail went to, and find the user
// still entitled to approve at that level.

#include "MailTexts.h"

#include "mail/MailEngine.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mailanswer {

// The Message-ID an approval mail is sent with, made from its message GUID ("{...}") and the
// sender's domain; without angle brackets.
QByteArray messageIdForGuid(const QString& messageGuid, const QString& senderAddress);

// True for a subject that marks a forward: "Fw:", "Fwd:" or "VB:" (any case) anywhere among
// the prefixes mail programs put before a subject ("SV: VB: Faktura", "Re[2]: FW: ..."), also
// behind a tag in brackets that a mail server added ("[EXTERN] SV: VB: ...").
bool isForwardSubject(const QString& subject);

// The addresses of an address list as stored in epost.EPOST ("a@x; Name <b@y>, c@z").
QStringList addressesOf(const QString& list);

// The mail row the answer's message GUID names.
struct SentMail {
    bool found = false;
    QString guid;             // the message GUID as stored
    int typ = 0;              // only 0 (sent, unanswered) can be answered
    int invoice = 0;
    QString userId;
    QString epost;            // the recipient list as sent
    QString statusAtSending;  // psReceived or psGodkand
    QByteArray messageId;     // the Message-ID the mail went out with
};

// Which of the mails an answer quotes it answers: the one whose Message-ID its In-Reply-To
// names, else the last of its References that names one of them (a mail's References end with
// its parent). -1 when it names none of them; never more than one.
int answeredMail(const QList<SentMail>& quoted, const mail::Message& answer);

// The user the mail went to, as the database holds them now.
struct UserFacts {
    bool known = false;
    bool active = false;          // AKTIV "J"
    bool emailApproval = false;   // EPOSTATTEST "J"
    bool hasDoneRow = false;      // an attest row of the level's typ on the invoice
    bool holdsPending = false;    // the pending row 1000 + level
    // When the user holds no pending row: the user whose pending row they may take as that user's
    // active substitute (period covering now); empty when none.
    QString substituteFor;
    bool limitCovers = true;      // level 2: CheckAttestRatt allows the amount
};

struct AnswerFacts {
    mail::Message answer;         // From, Subject, In-Reply-To, References as received
    mailtexts::FoundGuids guids;  // findGuids over the answer's body text
    SentMail sent;                // the mail answered (answeredMail), or none found
    UserFacts user;
    QString invoiceStateNow;
};

struct Verdict {
    bool accepted = false;
    int level = 0;                // 1 or 2 when accepted
    QString reason;               // Swedish, when refused
    QString creditedUser;         // the user the approval is recorded for
    QString pendingOwner;         // whose pending row goes (the user, or whom they stand in for)
    // A refused mail that stays in the mailbox: one whose sender cannot be read for certain is
    // kept for the accounting department to look at.
    bool keepInMailbox = false;
};

// Refuses with the first unmet condition's reason; nothing in it depends on the order the
// database was read in.
Verdict verdict(const AnswerFacts& facts);

// Whether the invoice's state still allows the answer: at sending psReceived, now neither
// psUnkown, psGodkand, psAttest, psReady, psUpdated nor psMakulerad; at sending psGodkand, now
// neither psUnkown, psReceived, psAttest, psReady, psUpdated nor psMakulerad.
bool stateStillAllows(const QString& statusAtSending, const QString& stateNow);

} // namespace mailanswer
