// The engine's rules that callers need too (TLS mode and port choice, trace masking). Compiled
// into the platform library and into the mail module, which shares no library with it.

#include "MailEngine.h"

namespace mail {

TlsMode effectiveTlsMode(bool tlsFlag, int tlsModeNumber)
{
    if (!tlsFlag || tlsModeNumber < 0 || tlsModeNumber > 3)
        return TlsMode::None;
    return static_cast<TlsMode>(tlsModeNumber);
}

int effectivePort(Protocol protocol, TlsMode mode, int port)
{
    if (port > 0 && port <= 65535)
        return port;
    const bool implicit = mode == TlsMode::Implicit;
    switch (protocol) {
    case Protocol::Smtp:
        return implicit ? 465 : 25;
    case Protocol::Pop3:
        return implicit ? 995 : 110;
    case Protocol::Imap:
        return implicit ? 993 : 143;
    }
    return 25;
}

namespace {

bool isMaskedCommand(const QString& word)
{
    static const QStringList commands{QStringLiteral("AUTH"), QStringLiteral("AUTHENTICATE"), QStringLiteral("LOGIN"),
                                      QStringLiteral("USER"), QStringLiteral("PASS"), QStringLiteral("APOP")};
    return commands.contains(word.toUpper());
}

// An answer that continues an exchange (SASL challenge, IMAP untagged data) rather than ending it.
bool isContinuation(const QString& first)
{
    return first == QLatin1String("+") || first == QLatin1String("*") || first.startsWith(QLatin1String("334"));
}

} // namespace

QString maskTraceLine(const QString& line, bool sent, bool& awaitingAnswer)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (sent) {
        // An IMAP command starts with its tag: the command word is then the second one.
        for (int i = 0; i < qMin(2, int(words.size())); ++i) {
            if (isMaskedCommand(words.at(i))) {
                awaitingAnswer = true;
                return QStringList(words.mid(0, i + 1)).join(QLatin1Char(' ')) + QStringLiteral(" ****");
            }
        }
        // SASL data the client sends between challenges.
        if (awaitingAnswer)
            return QStringLiteral("****");
        return line;
    }
    if (!awaitingAnswer)
        return line;
    if (words.isEmpty())
        return QStringLiteral("****");
    const QString first = words.first();
    if (!isContinuation(first))
        awaitingAnswer = false;
    // The status stays readable (why a login failed); the text may echo what was sent.
    const bool tagged = !first.isEmpty() && !first.at(0).isDigit() && first != QLatin1String("+OK")
                        && first != QLatin1String("-ERR") && first != QLatin1String("+") && first != QLatin1String("*");
    QString kept = first;
    if (tagged && words.size() > 1)
        kept += QLatin1Char(' ') + words.at(1);
    else if (first.size() > 3 && first.at(0).isDigit())
        kept = first.left(3);
    return kept + QStringLiteral(" ****");
}

} // namespace mail
