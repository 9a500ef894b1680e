/*
 * Manages logins in two places: the class keeps password hashes in the table serverlogins, while
 * free functions build and run the statements that change logins in the database engine. Both
 * sides share checkNewPassword and normalizeLoginId. The class starts and commits no transaction,
 * so its changes depend on the caller's connection, whereas executeEngineLoginStatement opens a
 * connection and commits by itself.
 */
#include "LoginStore.h"

#include "ServerError.h"
#include "firebird/FbDatabase.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace server {

namespace {

// Must be called straight after the failure, while the query still holds its error. It does not
// return, so callers need no exit of their own.
[[noreturn]] void fail(const QSqlQuery& query, const QString& what)
{
    const QSqlError error = query.lastError();
    throw ServerError(QStringLiteral("%1: %2").arg(what, error.databaseText().isEmpty() ? error.text() : error.databaseText()));
}

} // namespace

QString normalizeLoginId(const QString& userId)
{
    // Spellings recognised as SYSDBA share one key. Other ids keep their case, so the table
    // lookups tell "Anna" from "ANNA".
    return fb::isSysDba(userId) ? QStringLiteral("SYSDBA") : userId;
}

bool isValidLoginName(const QString& userId)
{
    // Quotes and blanks are outside the set, which lets engineLoginStatement place the name
    // between double quotes.
    static const QRegularExpression pattern(QStringLiteral(R"(^[A-Za-z0-9_$]{1,%1}$)").arg(kMaxLoginIdLength));
    return pattern.match(userId).hasMatch();
}

void checkNewPassword(const QString& password)
{
    if (password.isEmpty())
        throw ServerError(QStringLiteral("Lösenordet får inte vara tomt."));
    // QString counts UTF-16 units, so a character outside the basic plane, such as an emoji,
    // counts as two.
    if (password.size() > 255)
        throw ServerError(QStringLiteral("Lösenordet är för långt (högst 255 tecken)."));
    for (const QChar c : password) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            throw ServerError(QStringLiteral("Lösenordet innehåller otillåtna tecken."));
    }
}

QString sqlStringLiteral(const QString& text)
{
    QString quoted = text;
    // Doubling is how SQL writes a quote inside a text: O'Hara becomes 'O''Hara'.
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// Checks the new password and gives the FIRSTNAME clause of a login statement ("" for no name).
static QString loginNameClause(const QString& password, const QString& firstName)
{
    // Both statement builders call this function before they return, so no statement with a
    // refused password gets out.
    checkNewPassword(password);
    // A longer name is cut without an error, after the surrounding blanks are gone.
    const QString name = firstName.trimmed().left(31);
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            throw ServerError(QStringLiteral("Namnet innehåller otillåtna tecken."));
    }
    return name.isEmpty() ? QString() : QStringLiteral(" FIRSTNAME ") + sqlStringLiteral(name);
}

QString engineLoginStatement(const QString& userId, const QString& password, const QString& firstName)
{
    if (!isValidLoginName(userId))
        throw ServerError(QStringLiteral("Ogiltigt användarnamn \"%1\".").arg(userId.left(40)));
    // Firebird takes a name in double quotes literally, while unquoted names are stored in upper
    // case, so "anna" is written as "ANNA". Both values go in with one arg call; chained calls
    // would treat a "%1" inside the password as a marker.
    QString statement = QStringLiteral("CREATE OR ALTER USER \"%1\" PASSWORD %2")
                            .arg(normalizeLoginId(userId).toUpper(), sqlStringLiteral(password));
    return statement + loginNameClause(password, fb::isSysDba(userId) ? QString() : firstName);
}

QString engineOwnLoginStatement(const QString& password, const QString& firstName)
{
    // The statement names nobody: it changes the login of the connection that runs it, so it must
    // be run as that user.
    return QStringLiteral("ALTER CURRENT USER SET PASSWORD ") + sqlStringLiteral(password)
         + loginNameClause(password, firstName);
}

void executeEngineLoginStatement(const fb::Target& systemDatabase, const fb::Credentials& as, const QString& userId,
                                 const QString& statement)
{
    const QString connectionName = QStringLiteral("norvika-engine-login-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Errors after the connection is open are collected here and thrown at the end, once the
    // connection has been closed and removed.
    QString error;
    {
        // The block ends the life of the handle and the query before removeDatabase, which Qt
        // requires.
        QSqlDatabase db;
        try {
            db = fb::openConnection(systemDatabase, as, connectionName);
        } catch (const fb::Error& e) {
            if (e.loginRefused())
                throw ServerError(QStringLiteral("Databasservern godtog inte inloggningen som %1.").arg(as.user));
            throw ServerError(QStringLiteral("Databasserverns inloggning för %1 kunde inte ändras: %2").arg(userId, e.message()));
        }
        if (!db.transaction()) {
            error = db.lastError().text();
        } else {
            QSqlQuery query(db);
            if (!query.exec(statement)) {
                const QSqlError e = query.lastError();
                error = e.databaseText().isEmpty() ? e.text() : e.databaseText();
                // The error text is read first, since this assignment discards it. The statement
                // is then released before the rollback.
                query = QSqlQuery();
                db.rollback();
            } else {
                query = QSqlQuery();
                // Firebird carries out login changes at the commit, so a refusal may show up here
                // although exec succeeded.
                if (!db.commit())
                    error = db.lastError().text();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    if (!error.isEmpty())
        throw ServerError(QStringLiteral("Databasserverns inloggning för %1 kunde inte sparas: %2").arg(userId, error));
}

// A QSqlDatabase copy is a handle to the same connection, so the store takes part in whatever
// transaction the caller has open.
LoginStore::LoginStore(const QSqlDatabase& privileged)
    : m_db(privileged)
{
}

bool LoginStore::verify(const QString& userId, const QString& password) const
{
    // Longer than the table holds: no such login, and no engine message about the length.
    if (userId.size() > kMaxLoginIdLength) {
        // Meant to make an unknown id take as long as a wrong password, so the time of the answer
        // does not tell which logins exist.
        PasswordHash::burnEquivalentTime(password);
        return false;
    }
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT userid, iterations, salt, hash FROM serverlogins WHERE userid = :userid")))
        fail(query, QStringLiteral("Inloggningen kunde inte kontrolleras"));
    const QString id = normalizeLoginId(userId);
    query.bindValue(QStringLiteral(":userid"), id);
    if (!query.exec())
        fail(query, QStringLiteral("Inloggningen kunde inte kontrolleras"));
    // The engine ignores trailing blanks when it compares texts; the login id must match exactly.
    if (!query.next() || query.value(0).toString() != id) {
        PasswordHash::burnEquivalentTime(password);
        return false;
    }
    // The iteration count comes from the row, so a login saved with another count can still be
    // checked.
    const PasswordHash stored = PasswordHash::fromStored(query.value(1).toInt(), query.value(2).toString(),
                                                         query.value(3).toString());
    return stored.matches(password);
}

bool LoginStore::exists(const QString& userId) const
{
    // An id longer than the column cannot be stored, so the answer is known without asking the
    // database.
    if (userId.size() > kMaxLoginIdLength)
        return false;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT 1 FROM serverlogins WHERE userid = :userid")))
        fail(query, QStringLiteral("Inloggningen kunde inte läsas"));
    query.bindValue(QStringLiteral(":userid"), normalizeLoginId(userId));
    if (!query.exec())
        fail(query, QStringLiteral("Inloggningen kunde inte läsas"));
    return query.next();
}

// Refuses an id that differs from a stored one only in case. With "Anna" stored, "ANNA" throws,
// while "Anna" itself passes, so the password of an existing login can be changed.
void LoginStore::checkNoCaseVariant(const QString& userId) const
{
    const QString id = normalizeLoginId(userId);
    if (id.size() > kMaxLoginIdLength)
        return;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT userid FROM serverlogins WHERE UPPER(userid) = UPPER(:userid)")))
        fail(query, QStringLiteral("Inloggningen kunde inte läsas"));
    query.bindValue(QStringLiteral(":userid"), id);
    if (!query.exec())
        fail(query, QStringLiteral("Inloggningen kunde inte läsas"));
    while (query.next()) {
        const QString other = query.value(0).toString();
        if (other != id)
            throw ServerError(QStringLiteral("Användarnamnet %1 kan inte användas: inloggningen %2 finns redan och "
                                             "användarnamn får inte skilja sig bara i stora och små bokstäver.")
                                  .arg(id, other));
    }
}

// Both checks come before the hashing and the write, so a refused id or password leaves the table
// as it was.
void LoginStore::setPassword(const QString& userId, const QString& password) const
{
    checkNewPassword(password);
    checkNoCaseVariant(userId);
    const PasswordHash hash = PasswordHash::make(password);
    QSqlQuery query(m_db);
    // MATCHING (userid) updates the row with that id or inserts a new one, so the same call serves
    // new logins and password changes.
    if (!query.prepare(QStringLiteral(
            "UPDATE OR INSERT INTO serverlogins (userid, algorithm, iterations, salt, hash, changed)"
            " VALUES (:userid, 'PBKDF2-SHA256', :iterations, :salt, :hash, CURRENT_TIMESTAMP) MATCHING (userid)")))
        fail(query, QStringLiteral("Lösenordet kunde inte sparas"));
    query.bindValue(QStringLiteral(":userid"), normalizeLoginId(userId));
    query.bindValue(QStringLiteral(":iterations"), hash.iterations);
    query.bindValue(QStringLiteral(":salt"), hash.saltHex());
    query.bindValue(QStringLiteral(":hash"), hash.hashHex());
    if (!query.exec())
        fail(query, QStringLiteral("Lösenordet kunde inte sparas"));
}

// An id without a row is no error: the statement succeeds and deletes nothing.
void LoginStore::remove(const QString& userId) const
{
    QSqlQuery query(m_db);
    if (!query.prepare(QStringLiteral("DELETE FROM serverlogins WHERE userid = :userid")))
        fail(query, QStringLiteral("Inloggningen kunde inte tas bort"));
    query.bindValue(QStringLiteral(":userid"), normalizeLoginId(userId));
    if (!query.exec())
        fail(query, QStringLiteral("Inloggningen kunde inte tas bort"));
}

} // namespace server
