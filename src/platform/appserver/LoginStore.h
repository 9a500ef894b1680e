#pragma once

#include "PasswordHash.h"
#include "firebird/FbDatabase.h"

#include <QSqlDatabase>
#include <QString>

namespace server {

// The user id under which a login is stored: "SYSDBA" in any letter case is the database
// administrator; every other id is kept exactly as given.
QString normalizeLoginId(const QString& userId);

// The longest login id the login table (serverlogins.USERID) holds.
constexpr int kMaxLoginIdLength = 31;

// A login name the server accepts for a new login and for the engine's own logins: 1 to 31
// letters A-Z (either case), digits or "_" and "$".
bool isValidLoginName(const QString& userId);

// Throws ServerError unless the password may be stored: not blank, at most 255 characters, no
// control characters (they cannot be typed and could not be written into the engine's logins).
void checkNewPassword(const QString& password);

// Text as an SQL string literal: in single quotes, every quote doubled. For the few statements
// that take no parameters (the engine's CREATE/ALTER USER); callers refuse control characters first.
QString sqlStringLiteral(const QString& text);

// The statement that creates or changes a Firebird server's own login: the user name upper-cased
// in double quotes (callers pass only valid login names), password and first name as literals.
// Throws ServerError for a password or name with control characters.
QString engineLoginStatement(const QString& userId, const QString& password, const QString& firstName);
// The statement by which a login changes its own password (and first name) in the engine.
QString engineOwnLoginStatement(const QString& password, const QString& firstName);

// Runs a statement of engineLoginStatement/engineOwnLoginStatement on the Firebird server of the
// system database, logged in as the given login (SYSDBA, or the user changing their own login),
// and commits it. Throws ServerError naming userId, never the statement (it holds a password).
void executeEngineLoginStatement(const fb::Target& systemDatabase, const fb::Credentials& as, const QString& userId,
                                 const QString& statement);

// The server's login table (serverlogins of the system database), reached through the server's
// own privileged connection. Never through a provider.
class LoginStore {
public:
    explicit LoginStore(const QSqlDatabase& privileged);

    // True when the login exists and the password is right. Takes the same time for an unknown
    // login as for a known one.
    bool verify(const QString& userId, const QString& password) const;
    bool exists(const QString& userId) const;
    // Throws ServerError when another login differs from userId only in letter case: the
    // program tells them apart, the engine's logins do not, so they would share one.
    void checkNoCaseVariant(const QString& userId) const;
    // Creates the login or replaces its hash, in the connection's transaction when one is open.
    void setPassword(const QString& userId, const QString& password) const;
    // Removes the login; an unknown login is no failure.
    void remove(const QString& userId) const;

private:
    QSqlDatabase m_db;
};

} // namespace server
