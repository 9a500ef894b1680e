/*
 * Turns an engine error text into what the user reads. The text is first split into status lines
 * to find a message raised by the database's own exception, then searched for a refused privilege,
 * and otherwise returned as it came. Both helpers answer with an empty string when their pattern
 * is absent, and the public functions choose by that.
 */
#include "EngineText.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QStringList>

namespace db {

namespace {

// The exception the databases' own rules raise (norvika.sql, CREATE EXCEPTION E_NORVIKA).
const QString kOwnException = QStringLiteral("E_NORVIKA");

// The engine's status lines: one per line, or joined by " - " as Qt's driver joins them; each
// may carry a leading "-".
QStringList statusLines(const QString& text)
{
    // A dash separates only after whitespace, so a hyphen inside a word does not split the line.
    static const QRegularExpression separator(QStringLiteral(R"(\r?\n|\s+-\s*(?=\S))"));
    QStringList lines;
    for (QString line : text.split(separator)) {
        line = line.trimmed();
        while (line.startsWith(u'-'))
            line = line.mid(1).trimmed();
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

// Where in the database the exception was raised: no part of its message.
bool isLocation(const QString& line)
{
    static const QRegularExpression where(QStringLiteral(R"(^At (trigger|procedure|function|block|package)\b)"));
    return where.match(line).hasMatch();
}

// The name must be a whole status line. From "exception 1 - E_NORVIKA - Posten är låst - At
// trigger 'X'" the lines after the name are taken up to the location, giving "Posten är låst".
QString ownExceptionMessage(const QString& text)
{
    const QStringList lines = statusLines(text);
    const qsizetype name = lines.indexOf(kOwnException);
    if (name < 0)
        return {};
    QStringList message;
    for (qsizetype i = name + 1; i < lines.size() && !isLocation(lines[i]); ++i)
        message << lines[i];
    return message.join(u' ');
}

// An unknown kind gives the lower-case name alone.
QString objectName(const QString& kind, const QString& name)
{
    const QString lower = name.trimmed().toLower();
    const QString k = kind.toUpper();
    if (k == QLatin1String("TABLE") || k == QLatin1String("VIEW"))
        return QStringLiteral("tabellen %1").arg(lower);
    if (k == QLatin1String("PROCEDURE"))
        return QStringLiteral("proceduren %1").arg(lower);
    if (k == QLatin1String("FUNCTION"))
        return QStringLiteral("funktionen %1").arg(lower);
    if (k == QLatin1String("GENERATOR") || k == QLatin1String("SEQUENCE"))
        return QStringLiteral("nummerserien %1").arg(lower);
    return lower;
}

// "no permission for INSERT access to TABLE FAKTURA" ends in "att ändra tabellen faktura".
// Privileges other than SELECT, EXECUTE and USAGE are all worded as "ändra".
QString privilegeMessage(const QString& text)
{
    static const QRegularExpression refused(QStringLiteral(R"re(no permission for (\w+) access to (\w+) "?([\w$]+)"?)re"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = refused.match(text);
    if (!m.hasMatch())
        return {};
    const QString what = objectName(m.captured(2), m.captured(3));
    const QString privilege = m.captured(1).toUpper();
    QString verb;
    if (privilege == QLatin1String("SELECT"))
        verb = QStringLiteral("läsa");
    else if (privilege == QLatin1String("EXECUTE"))
        verb = QStringLiteral("köra");
    else if (privilege == QLatin1String("USAGE"))
        verb = QStringLiteral("använda");
    else
        verb = QStringLiteral("ändra");
    return QStringLiteral("Databasen nekar: din inloggning har inte behörighet att %1 %2.").arg(verb, what);
}

} // namespace

// The database's own message wins over a privilege text. If the exception carries no message, the
// search goes on and may end with the engine's text unchanged.
QString EngineText(const QString& engineText)
{
    if (const QString own = ownExceptionMessage(engineText); !own.isEmpty())
        return own;
    if (const QString privilege = privilegeMessage(engineText); !privilege.isEmpty())
        return privilege;
    return engineText;
}

QString EngineText(const QSqlError& error)
{
    return EngineText(error.databaseText().isEmpty() ? error.text() : error.databaseText());
}

// Uses the same two helpers as EngineText(), so a text counts as a refusal exactly when one of
// them finds a message in it.
bool IsRefusal(const QString& engineText)
{
    return !ownExceptionMessage(engineText).isEmpty() || !privilegeMessage(engineText).isEmpty();
}

} // namespace db
