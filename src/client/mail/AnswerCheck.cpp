/*
 * Ties an incoming answer to the approval mail it replies to and decides whether it counts as an
 * approval. The functions work on their arguments alone and touch neither mailbox nor database.
 * messageIdForGuid fixes the id when a mail goes out, and answeredMail later finds the mail by
 * that id. verdict takes the facts about that mail and its user, and leans on isForwardSubject,
 * addressesOf and stateStillAllows for single tests.
 */
#include "AnswerCheck.h"

#include "MailTexts.h"

#include <QRegularExpression>

namespace mailanswer {

QByteArray messageIdForGuid(const QString& messageGuid, const QString& senderAddress)
{
    QString left = messageGuid;
    left.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    // Takes all after the first "@". With no "@" it is empty, and with a second one the rest fails
    // the pattern, so both cases end in the fallback domain.
    QString domain = senderAddress.section(QLatin1Char('@'), 1).trimmed();
    static const QRegularExpression safeDomain(QStringLiteral("^[A-Za-z0-9.-]+$"));
    if (domain.isEmpty() || !safeDomain.match(domain).hasMatch())
        domain = QStringLiteral("norvika.invalid");
    return (left.toLower() + QLatin1Char('@') + domain.toLower()).toLatin1();
}

bool isForwardSubject(const QString& subject)
{
    // One prefix at a time from the start: a tag in brackets, or a word of reply or forward with
    // an optional count ("Re[2]:", "SV (2):") and its colon.
    static const QRegularExpression prefix(
        QStringLiteral("^\\s*(?:\\[[^\\]]*\\]|(re|sv|svar|aw|vs|antw|fw|fwd|vb)\\s*(?:\\[\\d+\\]|\\(\\d+\\))?\\s*:)"),
        QRegularExpression::CaseInsensitiveOption);
    QString rest = subject;
    for (;;) {
        const QRegularExpressionMatch m = prefix.match(rest);
        if (!m.hasMatch())
            return false;
        // A bracket tag leaves capture 1 empty, so it is passed over like a reply word. "[EXTERN]
        // SV: VB: Faktura" takes three rounds and returns true at "vb".
        const QString word = m.captured(1).toLower();
        if (word == QLatin1String("fw") || word == QLatin1String("fwd") || word == QLatin1String("vb"))
            return true;
        // A match holds at least a pair of brackets or a colon, so the rest gets shorter each
        // round and the loop ends.
        rest = rest.mid(m.capturedEnd());
    }
}

QStringList addressesOf(const QString& list)
{
    QStringList addresses;
    for (QString part : list.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
        part = part.trimmed();
        const qsizetype open = part.lastIndexOf(QLatin1Char('<'));
        const qsizetype close = part.lastIndexOf(QLatin1Char('>'));
        if (open >= 0 && close > open)
            part = part.mid(open + 1, close - open - 1).trimmed();
        // Drops entries that are blank or hold an empty "<>". Order and duplicates are kept.
        if (!part.isEmpty())
            addresses << part;
    }
    return addresses;
}

// Lists the states that block, so one not listed lets the answer through: sent at psReceived and
// now psVilande gives true.
bool stateStillAllows(const QString& statusAtSending, const QString& stateNow)
{
    auto is = [](const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; };
    auto oneOf = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (is(stateNow, n))
                return true;
        return false;
    };
    if (is(statusAtSending, "psReceived"))
        return !oneOf({"psUnkown", "psGodkand", "psAttest", "psReady", "psUpdated", "psMakulerad"});
    if (is(statusAtSending, "psGodkand"))
        return !oneOf({"psUnkown", "psReceived", "psAttest", "psReady", "psUpdated", "psMakulerad"});
    return false; // a mail row from no approval state approves nothing
}

int answeredMail(const QList<SentMail>& quoted, const mail::Message& answer)
{
    // Skips mails that were not found or have no id, so an empty reference cannot match a row
    // without one.
    const auto named = [&](const QByteArray& id) {
        for (int i = 0; i < quoted.size(); ++i)
            if (quoted.at(i).found && !quoted.at(i).messageId.isEmpty() && quoted.at(i).messageId == id)
                return i;
        return -1;
    };
    if (!answer.inReplyTo.isEmpty())
        if (const int i = named(answer.inReplyTo); i >= 0)
            return i;
    for (qsizetype r = answer.references.size() - 1; r >= 0; --r)
        if (const int i = named(answer.references.at(r)); i >= 0)
            return i;
    return -1;
}

Verdict verdict(const AnswerFacts& f)
{
    Verdict v;
    // Changes only accepted and reason. A keepInMailbox set before the call therefore reaches the
    // caller, while level and the two user fields stay at their defaults.
    auto refuse = [&](const QString& reason) {
        v.accepted = false;
        v.reason = reason;
        return v;
    };
    if (!f.guids.companyFound)
        return refuse(QStringLiteral("Ogiltigt formaterat"));
    if (!f.answer.fromProblem.isEmpty() || f.answer.from.size() != 1) {
        v.keepInMailbox = true;
        if (!f.answer.fromProblem.isEmpty())
            return refuse(f.answer.fromProblem);
        return refuse(f.answer.from.isEmpty() ? QStringLiteral("Meddelandet saknar avsändare")
                                              : QStringLiteral("Meddelandet har fler än en avsändare"));
    }
    if (f.guids.tooLarge)
        return refuse(QStringLiteral("Meddelandet är för stort för att vara ett svar"));
    if (f.guids.messageGuids.isEmpty() || !f.sent.found || !f.guids.messageGuids.contains(f.sent.guid, Qt::CaseInsensitive))
        return refuse(QStringLiteral("Hittar inte fakturan"));
    if (f.sent.typ != 0)
        return refuse(QStringLiteral("Meddelandet är redan besvarat eller är ingen attestbegäran"));

    const QByteArray id = f.sent.messageId;
    // A mail row without a stored id is refused here, even when the answer's In-Reply-To is empty
    // too.
    const bool replies = !id.isEmpty() && (f.answer.inReplyTo == id || f.answer.references.contains(id));
    if (!replies || isForwardSubject(f.answer.subject))
        return refuse(QStringLiteral("Meddelandet är inget svar på attestbegäran (vidarebefordrat eller nytt meddelande)"));

    const QString sender = f.answer.from.first().address.trimmed();
    bool senderMatches = false;
    // The mail may have gone to several addresses; one equal to the sender, ignoring case, is
    // enough.
    for (const QString& address : addressesOf(f.sent.epost))
        senderMatches = senderMatches || address.compare(sender, Qt::CaseInsensitive) == 0;
    if (!senderMatches)
        return refuse(QStringLiteral("Avsändaren %1 är inte den adress attestbegäran skickades till").arg(sender));

    const QString& user = f.sent.userId;
    if (!f.user.known)
        return refuse(QStringLiteral("Kan inte hitta användaren %1").arg(user));
    if (!f.user.active)
        return refuse(QStringLiteral("Användare %1 är inte aktiv").arg(user));
    if (!f.user.emailApproval)
        return refuse(QStringLiteral("Användare %1 attesterar inte via e-post").arg(user));
    if (!stateStillAllows(f.sent.statusAtSending, f.invoiceStateNow))
        return refuse(QStringLiteral("Faktura %1 har ändrad status").arg(f.sent.invoice));
    // stateStillAllows has let only psReceived and psGodkand get this far, so anything but
    // psReceived means level 2.
    const int level = f.sent.statusAtSending.compare(QLatin1String("psReceived"), Qt::CaseInsensitive) == 0 ? 1 : 2;
    // Tested before the pending row, so that a user who has already approved gets this reason and
    // not the one about no longer being an approver.
    if (f.user.hasDoneRow)
        return refuse(QStringLiteral("Faktura %1 är redan godkänd av %2").arg(f.sent.invoice).arg(user));
    QString owner;
    // The user's own pending row goes first. A substitute is still the credited user, while
    // pendingOwner names the one they stand in for.
    if (f.user.holdsPending)
        owner = user;
    else if (!f.user.substituteFor.isEmpty())
        owner = f.user.substituteFor;
    else
        return refuse(QStringLiteral("Användare %1 ska inte längre attestera faktura %2").arg(user).arg(f.sent.invoice));
    // The amount limit binds at level 2 only; at level 1 limitCovers is ignored.
    if (level == 2 && !f.user.limitCovers)
        return refuse(QStringLiteral("Fakturans belopp är större än attesträtten för %1").arg(user));

    v.accepted = true;
    v.level = level;
    v.creditedUser = user;
    v.pendingOwner = owner;
    return v;
}

} // namespace mailanswer
