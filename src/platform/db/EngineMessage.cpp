#include "EngineMessage.h"

#include "EngineText.h"

#include "firebird/LockTimeout.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <optional>

namespace db {

namespace {

QString rawText(const QSqlError& error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

// "exception 1 - E_NORVIKA - <text> - At trigger 'X' line: 3, col: 5" (Qt joins the engine's
// lines with " - "): the database's own Swedish text.
std::optional<QString> ownRule(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(exception \d+\s+-\s+E_NORVIKA\s+-\s+(.*?)(?:\s+-\s+At (?:trigger|procedure|block)\b.*)?$)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).trimmed();
}

// The other transaction of a conflict, when the engine names it.
qint64 concurrentTransaction(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(concurrent transaction number is (\d+))"));
    const QRegularExpressionMatch m = pattern.match(text);
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

struct Holder {
    bool active = false;
    QString user;
};

// Whether the transaction is still running and which user's session runs it. The monitoring
// tables show a server's other attachments only to its administrators; the embedded engine
// opens every session's company database so.
Holder holderOf(const QSqlDatabase& connection, qint64 transaction)
{
    Holder holder;
    if (transaction <= 0 || !connection.isOpen())
        return holder;
    QSqlQuery q(connection);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT (SELECT FIRST 1 v.MON$VARIABLE_VALUE FROM MON$CONTEXT_VARIABLES v"
                                  " WHERE v.MON$ATTACHMENT_ID = t.MON$ATTACHMENT_ID AND v.MON$VARIABLE_NAME = ?)"
                                  " FROM MON$TRANSACTIONS t WHERE t.MON$TRANSACTION_ID = ?")))
        return holder;
    q.addBindValue(QString::fromLatin1(kUserContextVariable));
    q.addBindValue(transaction);
    if (q.exec() && q.next()) {
        holder.active = true;
        holder.user = q.value(0).toString().trimmed();
    }
    return holder;
}

QString conflictText(const QString& text, const QSqlDatabase* connection, qint64 elapsedMs)
{
    const Holder holder = connection ? holderOf(*connection, concurrentTransaction(text)) : Holder{};
    // A statement that gave up after the lock timeout waited for a row that is still held, also
    // where the monitoring tables do not show the other session.
    const bool waited = text.contains(QLatin1String("lock time-out"), Qt::CaseInsensitive)
                        || text.contains(QLatin1String("lock conflict"), Qt::CaseInsensitive)
                        || (elapsedMs >= 0 && elapsedMs >= std::max<qint64>(500, qint64(fb::lockTimeout()) * 750 - 200));
    if (holder.active || waited) {
        const QString who = holder.user.isEmpty() ? QStringLiteral("en annan användare")
                                                  : QStringLiteral("en annan användare (%1)").arg(holder.user);
        return QStringLiteral("Posten ändras just nu av %1 och kunde inte sparas. Ingenting har ändrats; försök igen om en stund.").arg(who);
    }
    return QStringLiteral("Posten har ändrats av en annan användare sedan den lästes och kunde inte sparas. "
                          "Läs in den på nytt och försök igen.");
}

QString foreignKeyText(const QString& text)
{
    static const QRegularExpression constraint(QStringLiteral(R"re(FOREIGN KEY constraint "([^"]+)")re"));
    const QString name = constraint.match(text).captured(1);
    if (name.endsWith(QLatin1String("_FAKTURA"), Qt::CaseInsensitive))
        return QStringLiteral("Ändringen kunde inte sparas: fakturan som den hör till finns inte längre "
                              "(en annan användare har tagit bort den).");
    return QStringLiteral("Ändringen kunde inte sparas: det som den hör till finns inte längre "
                          "(en annan användare har tagit bort det).");
}

QString translate(const QString& text, int sqlCode, const QSqlDatabase* connection, qint64 elapsedMs)
{
    if (const std::optional<QString> own = ownRule(text))
        return *own;
    if (isConflict(sqlCode, text))
        return conflictText(text, connection, elapsedMs);
    if (sqlCode == kSqlCodeForeignKey || text.contains(QLatin1String("violation of FOREIGN KEY constraint")))
        return foreignKeyText(text);
    // A refused privilege, or the database's rule raised in another frame than the one above.
    return EngineText(text);
}

} // namespace

bool isConflict(int sqlCode, const QString& text)
{
    return sqlCode == kSqlCodeConflict || text.contains(QLatin1String("update conflicts with concurrent update"))
           || text.contains(QLatin1String("lock time-out on wait transaction")) || text.contains(QLatin1String("lock conflict on no wait"));
}

QString engineMessage(const QSqlError& error, const QSqlDatabase& connection, qint64 elapsedMs)
{
    return translate(rawText(error), error.nativeErrorCode().toInt(), &connection, elapsedMs);
}

QString engineMessage(const QSqlError& error)
{
    return translate(rawText(error), error.nativeErrorCode().toInt(), nullptr, -1);
}

QString engineMessage(const QString& text, int sqlCode)
{
    return translate(text, sqlCode, nullptr, -1);
}

} // namespace db
