// What an answer to an approval mail must prove: one table of forged answers, each refused, and
// the answers that approve.

#include "AnswerCheck.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mailanswer;

namespace {

const QString company = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
const QString messageGuid = QStringLiteral("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");

AnswerFacts validAnswer()
{
    AnswerFacts f;
    f.companyGuid = company;
    f.sent.found = true;
    f.sent.typ = 0;
    f.sent.invoice = 4711;
    f.sent.userId = QStringLiteral("EVA");
    f.sent.epost = QStringLiteral("Eva Ek <Eva.Ek@norvika.test>");
    f.sent.statusAtSending = QStringLiteral("psReceived");
    f.sent.messageId = messageIdForGuid(messageGuid, QStringLiteral("ekonomi@norvika.test"));
    f.answer.from = {{QStringLiteral("Eva Ek"), QStringLiteral("eva.ek@NORVIKA.test")}};
    f.answer.subject = QStringLiteral("SV: Faktura 4711");
    f.answer.inReplyTo = f.sent.messageId;
    f.bodyText = QStringLiteral("Ok\r\n> ÄNDRA INGET\r\n> ") + company + QStringLiteral("\r\n> ") + messageGuid;
    f.user.known = f.user.active = f.user.emailApproval = f.user.holdsPending = true;
    f.invoiceStateNow = QStringLiteral("psReceived");
    return f;
}

} // namespace

TEST(AnswerCheck, MessageIdAndHelpers)
{
    EXPECT_EQ(messageIdForGuid(messageGuid, QStringLiteral("a@Norvika.Test")),
              QByteArray("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee@norvika.test"));
    EXPECT_EQ(messageIdForGuid(messageGuid, QStringLiteral("a@bad domain>")), QByteArray("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee@norvika.invalid"));
    for (const char* s : {"Fw: x", "FWD: x", " vb: x", "Vb:x"})
        EXPECT_TRUE(isForwardSubject(QString::fromUtf8(s))) << s;
    for (const char* s : {"Sv: x", "Re: VB: x", "Fwd x"})
        EXPECT_FALSE(isForwardSubject(QString::fromUtf8(s))) << s;
    EXPECT_EQ(addressesOf(QStringLiteral("a@x; Name <b@y>, c@z")), (QStringList{"a@x", "b@y", "c@z"}));
}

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
        {"two from mailboxes",
         [](AnswerFacts& f) { f.answer.from.append({QString(), QStringLiteral("mallory@evil.test")}); }},
        {"no from", [](AnswerFacts& f) { f.answer.from.clear(); }},
        {"another company's guid", [](AnswerFacts& f) { f.companyGuid = QStringLiteral("{99999999-2222-3333-4444-555555555555}"); }},
        {"made-up message guid", [](AnswerFacts& f) { f.sent.found = false; }},
        {"reminder row guid", [](AnswerFacts& f) { f.sent.typ = 3; }},
        {"second answer", [](AnswerFacts& f) { f.sent.typ = 1; }},
        {"forward VB:", [](AnswerFacts& f) { f.answer.subject = QStringLiteral("VB: Faktura 4711"); }},
        {"forward Fwd: with reference", [](AnswerFacts& f) {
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
             f.user.holdsPending = false;
             f.user.substituteFor.clear();
         }},
        {"already approved", [](AnswerFacts& f) { f.user.hasDoneRow = true; }},
        {"state moved on", [](AnswerFacts& f) { f.invoiceStateNow = QStringLiteral("psGodkand"); }},
        {"level 2 above limit", [](AnswerFacts& f) {
             f.sent.statusAtSending = QStringLiteral("psGodkand");
             f.invoiceStateNow = QStringLiteral("psGodkand");
             f.user.limitCovers = false;
         }},
        {"level 2 state back to received", [](AnswerFacts& f) {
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
    }
}

TEST(AnswerCheck, AnswersThatApprove)
{
    Verdict v = verdict(validAnswer());
    EXPECT_TRUE(v.accepted) << v.reason.toStdString();
    EXPECT_EQ(v.level, 1);
    EXPECT_EQ(v.creditedUser, QStringLiteral("EVA"));
    EXPECT_EQ(v.pendingOwner, QStringLiteral("EVA"));

    // Level 2 through References, dormant invoice, as the active substitute.
    AnswerFacts f = validAnswer();
    f.sent.statusAtSending = QStringLiteral("psGodkand");
    f.invoiceStateNow = QStringLiteral("psVilande");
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
