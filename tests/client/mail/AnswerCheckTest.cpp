// What an answer to an approval mail must prove: one table of forged answers, each refused, and
// the answers that approve.

#include "AnswerCheck.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mailanswer;

namespace {

const QString company = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
const QString messageGuid = QStringLiteral("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
// The quoted lines carry two GUIDs, as a mail program would return them behind "> ": the
// company's, which findGuids is given to look for, and the mail's own, which has to agree with
// sent.guid.
const QString body = QStringLiteral("Ok\r\n> ÄNDRA INGET\r\n> ") + company + QStringLiteral("\r\n> ") + messageGuid;

// Builds facts that verdict accepts at level 1. A forged case changes this baseline in one
// respect, so its refusal can be put down to that change. AnswersThatApprove checks that the
// unchanged facts are accepted; if they were not, the whole table of forgeries would pass for an
// unrelated reason.
AnswerFacts validAnswer()
{
    AnswerFacts f;
    f.guids = mailtexts::findGuids(body, company);
    f.sent.found = true;
    f.sent.guid = messageGuid;
    f.sent.typ = 0;
    f.sent.invoice = 4711;
    f.sent.userId = QStringLiteral("EVA");
    f.sent.epost = QStringLiteral("Eva Ek <Eva.Ek@norvika.test>");
    f.sent.statusAtSending = QStringLiteral("psReceived");
    f.sent.messageId = messageIdForGuid(messageGuid, QStringLiteral("ekonomi@norvika.test"));
    f.answer.from = {{QStringLiteral("Eva Ek"), QStringLiteral("eva.ek@NORVIKA.test")}};
    f.answer.subject = QStringLiteral("SV: Faktura 4711");
    // Copied from sent.messageId, so that field must be filled first; an empty id here would make
    // the answer refer to no mail.
    f.answer.inReplyTo = f.sent.messageId;
    f.user.known = f.user.active = f.user.emailApproval = f.user.holdsPending = true;
    // Equal to statusAtSending: an approval holds for the state the invoice had when the mail went
    // out. Members not set here, such as limitCovers, keep their defaults.
    f.invoiceStateNow = QStringLiteral("psReceived");
    return f;
}

} // namespace

TEST(AnswerCheck, MessageIdAndHelpers)
{
    // The id is the GUID without braces in lower case, then the domain of the sender address, also
    // in lower case. The part before the @ has no influence.
    EXPECT_EQ(messageIdForGuid(messageGuid, QStringLiteral("a@Norvika.Test")),
              QByteArray("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee@norvika.test"));
    // A space or an angle bracket would break the Message-ID header, so a domain with such
    // characters is replaced by norvika.invalid.
    EXPECT_EQ(messageIdForGuid(messageGuid, QStringLiteral("a@bad domain>")), QByteArray("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee@norvika.invalid"));
    // Semicolon and comma both separate entries, and "Name <b@y>" is reduced to b@y.
    EXPECT_EQ(addressesOf(QStringLiteral("a@x; Name <b@y>, c@z")), (QStringList{"a@x", "b@y", "c@z"}));
}

TEST(AnswerCheck, ForwardSubjects)
{
    // A forward anywhere among the prefixes: forwarding is how an approver refuses, and a reply
    // further down a forwarded thread is no answer of the approver's either.
    struct Case {
        const char* subject;
        bool forward;
    };
    // Prefixes are read from the start, past counters such as [2] or (2) and a tag in brackets, up
    // to the first ordinary word. "SV: Faktura VB: 4711" is thus no forward, since Faktura ends
    // the prefixes. The colon must follow the word directly, which rules out "VB-nummer:" and "Fwd
    // x".
    const Case cases[] = {
        {"Fw: x", true},
        {"FWD: x", true},
        {" vb: x", true},
        {"Vb:x", true},
        {"SV: VB: Faktura 4711", true},
        {"Re: Fwd: Faktura 4711", true},
        {"SV: SV: VB: Faktura 4711", true},
        {"RE:FW:Faktura 4711", true},
        {"Re[2]: FW: Faktura 4711", true},
        {"SV (2): VB: Faktura 4711", true},
        {"[EXTERN] SV: VB: Faktura 4711", true},
        {"Sv: x", false},
        {"SV: SV: Faktura 4711", false},
        {"SV: Faktura VB: 4711", false},
        {"Re: Faktura från VB Bygg", false},
        {"SV: VB-nummer: 12", false},
        {"Fwd x", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isForwardSubject(QString::fromUtf8(c.subject)), c.forward) << c.subject;
}

TEST(AnswerCheck, TheMailAnsweredIsTheOneInReplyToNames)
{
    const auto sent = [](const char* guid, const QByteArray& id) {
        SentMail m;
        m.found = true;
        m.guid = QString::fromLatin1(guid);
        m.messageId = id;
        return m;
    };
    const QList<SentMail> quoted = {sent("{A}", "a@norvika.test"), sent("{B}", "b@norvika.test"), sent("{C}", "c@norvika.test")};
    struct Case {
        const char* what;
        QByteArray inReplyTo;
        QList<QByteArray> references;
        int answered;
    };
    const Case cases[] = {
        {"in-reply-to names the second", "b@norvika.test", {"a@norvika.test", "b@norvika.test"}, 1},
        {"in-reply-to wins over references", "c@norvika.test", {"a@norvika.test"}, 2},
        {"the last reference that names one", "x@elsewhere", {"a@norvika.test", "c@norvika.test", "y@elsewhere"}, 2},
        {"names none", "x@elsewhere", {"y@elsewhere"}, -1},
        {"no headers", {}, {}, -1},
    };
    for (const Case& c : cases) {
        mail::Message answer;
        answer.inReplyTo = c.inReplyTo;
        answer.references = c.references;
        EXPECT_EQ(answeredMail(quoted, answer), c.answered) << c.what;
    }
    QList<SentMail> unknown = quoted;
    // Only this flag differs from the first row of the table, where the same In-Reply-To gave
    // index 1.
    unknown[1].found = false;
    mail::Message answer;
    answer.inReplyTo = "b@norvika.test";
    EXPECT_EQ(answeredMail(unknown, answer), -1) << "a GUID with no mail row answers nothing";
}

// Every row must be refused with a reason and without keepInMailbox. That last flag separates
// these answers, whose sender could be read, from those in the next test.
TEST(AnswerCheck, ForgedAnswersAreRefused)
{
    struct Case {
        const char* what;
        std::function<void(AnswerFacts&)> forge;
    };
    const Case cases[] = {
        {"from another address", [](AnswerFacts& f) { f.answer.from = {{QString(), QStringLiteral("mallory@evil.test")}}; }},
        {"right address only as display name",
         [](AnswerFacts& f) { f.answer.from = {{QStringLiteral("eva.ek@norvika.test"), QStringLiteral("mallory@evil.test")}}; }},
        {"another company's guid", [](AnswerFacts& f) { f.guids = mailtexts::findGuids(body, QStringLiteral("{99999999-2222-3333-4444-555555555555}")); }},
        {"mail row of a guid the answer does not quote", [](AnswerFacts& f) { f.sent.guid = QStringLiteral("{BBBBBBBB-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"); }},
        {"too large", [](AnswerFacts& f) { f.guids = mailtexts::findGuids(QString(mailtexts::kMaxAnswerChars, QLatin1Char(' ')) + body, company); }},
        {"made-up message guid", [](AnswerFacts& f) { f.sent.found = false; }},
        {"reminder row guid", [](AnswerFacts& f) { f.sent.typ = 3; }},
        {"second answer", [](AnswerFacts& f) { f.sent.typ = 1; }},
        {"forward VB:", [](AnswerFacts& f) { f.answer.subject = QStringLiteral("VB: Faktura 4711"); }},
        {"reply in a forwarded thread", [](AnswerFacts& f) { f.answer.subject = QStringLiteral("SV: VB: Faktura 4711"); }},
        {"forward Fwd: with reference", [](AnswerFacts& f) {
             // In-Reply-To from validAnswer still stands and References name the mail as well, so
             // the answer is properly linked and the subject alone must cause the refusal.
             f.answer.subject = QStringLiteral("Fwd: Faktura 4711");
             f.answer.references = {f.sent.messageId};
         }},
        {"no In-Reply-To", [](AnswerFacts& f) { f.answer.inReplyTo.clear(); }},
        {"reply to another mail", [](AnswerFacts& f) { f.answer.inReplyTo = "other@norvika.test"; }},
        {"user unknown", [](AnswerFacts& f) { f.user.known = false; }},
        {"user inactive", [](AnswerFacts& f) { f.user.active = false; }},
        {"user without email approval", [](AnswerFacts& f) { f.user.emailApproval = false; }},
        {"user removed as approver", [](AnswerFacts& f) { f.user.holdsPending = false; }},
        {"substitute whose period ended", [](AnswerFacts& f) {
             // A user may approve by a pending row of his own or through substituteFor. With both
             // gone, no pending row is left to act on.
             f.user.holdsPending = false;
             f.user.substituteFor.clear();
         }},
        {"already approved", [](AnswerFacts& f) { f.user.hasDoneRow = true; }},
        {"state moved on", [](AnswerFacts& f) { f.invoiceStateNow = QStringLiteral("psGodkand"); }},
        {"level 2 above limit", [](AnswerFacts& f) {
             // Both states are set to level 2 so that the state comparison passes and the limit is
             // what remains to refuse the answer.
             f.sent.statusAtSending = QStringLiteral("psGodkand");
             f.invoiceStateNow = QStringLiteral("psGodkand");
             f.user.limitCovers = false;
         }},
        {"level 2 state back to received", [](AnswerFacts& f) {
             // A level 2 mail must not approve an invoice that has gone back to level 1, although
             // the same user could be an approver there.
             f.sent.statusAtSending = QStringLiteral("psGodkand");
             f.invoiceStateNow = QStringLiteral("psReceived");
         }},
    };
    for (const Case& c : cases) {
        AnswerFacts f = validAnswer();
        c.forge(f);
        const Verdict v = verdict(f);
        EXPECT_FALSE(v.accepted) << c.what;
        EXPECT_FALSE(v.reason.isEmpty()) << c.what;
        EXPECT_FALSE(v.keepInMailbox) << c.what;
    }
}

TEST(AnswerCheck, AnswersWhoseSenderCannotBeReadAreRefusedAndKept)
{
    struct Case {
        const char* what;
        QString problem;
        QList<mail::Mailbox> from;
    };
    // This is the address validAnswer expects, so the malformed row would pass a plain address
    // comparison; fromProblem has to stop it.
    const mail::Mailbox eva{QString(), QStringLiteral("eva.ek@norvika.test")};
    const Case cases[] = {
        // "eva.ek@norvika.test <mallory@evil.test>": read as Eva's by the engine, as mallory's elsewhere.
        {"malformed from", QStringLiteral("Avsändaren är ingen giltig e-postadress"), {eva}},
        {"two from fields", QStringLiteral("Meddelandet har fler än en avsändare"), {eva, {QString(), QStringLiteral("mallory@evil.test")}}},
        {"two mailboxes unflagged", QString(), {eva, {QString(), QStringLiteral("mallory@evil.test")}}},
        {"no from", QString(), {}},
    };
    for (const Case& c : cases) {
        AnswerFacts f = validAnswer();
        // A problem reported by the mail engine becomes the reason word for word. Without one,
        // verdict itself must see that the number of senders is not one, and that wording is left
        // open here.
        f.answer.fromProblem = c.problem;
        f.answer.from = c.from;
        const Verdict v = verdict(f);
        EXPECT_FALSE(v.accepted) << c.what;
        EXPECT_TRUE(v.keepInMailbox) << c.what;
        if (!c.problem.isEmpty())
            EXPECT_EQ(v.reason, c.problem) << c.what;
    }
}

TEST(AnswerCheck, AnswersThatApprove)
{
    // pendingOwner is the user whose pending row is used up and creditedUser the one who answered.
    // They are the same here and differ for a substitute, as in the second half: BO and EVA.
    Verdict v = verdict(validAnswer());
    EXPECT_TRUE(v.accepted) << v.reason.toStdString();
    EXPECT_EQ(v.level, 1);
    EXPECT_EQ(v.creditedUser, QStringLiteral("EVA"));
    EXPECT_EQ(v.pendingOwner, QStringLiteral("EVA"));

    // Level 2 through References, dormant invoice, as the active substitute.
    AnswerFacts f = validAnswer();
    // The level follows the status at sending, so psGodkand gives level 2. psVilande is accepted
    // as the present state although it differs from the one at sending.
    f.sent.statusAtSending = QStringLiteral("psGodkand");
    f.invoiceStateNow = QStringLiteral("psVilande");
    // With In-Reply-To empty the link must come from References, whose first entry names another
    // mail.
    f.answer.inReplyTo.clear();
    f.answer.references = {"first@x", f.sent.messageId};
    f.user.holdsPending = false;
    f.user.substituteFor = QStringLiteral("BO");
    v = verdict(f);
    EXPECT_TRUE(v.accepted) << v.reason.toStdString();
    EXPECT_EQ(v.level, 2);
    EXPECT_EQ(v.pendingOwner, QStringLiteral("BO"));
    EXPECT_EQ(v.creditedUser, QStringLiteral("EVA"));
}
