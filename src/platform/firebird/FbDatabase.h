#pragma once

#include "FbError.h"

#include <QSqlDatabase>
#include <QString>

namespace fb {

// Where a database lives: a file opened by the embedded engine (host empty), or a file on a
// Firebird server reached as host/port:path.
struct Target {
    QString host;
    QString port;
    QString path;

    bool isEmbedded() const { return host.isEmpty(); }
    // The connection string both fbclient and Qt's QIBASE driver accept.
    QString connectionString() const;
};

// True for the engine's administrator login, which the engine names without regard to case.
inline bool isSysDba(const QString& userId)
{
    return userId.compare(QLatin1String("SYSDBA"), Qt::CaseInsensitive) == 0;
}

struct Credentials {
    QString user = QStringLiteral("SYSDBA");
    QString password;
};

// Prepares the private Firebird root (its own firebird.conf in SuperClassic mode, so the three
// programs and gbak can share one embedded file) and the private lock folder below dataDir, and
// points the client library at them. Must run before the first connection of the process;
// calling it again with the same folder is cheap.
void prepareEnvironment(const QString& dataDir);

// Creates the database with page size 4096 and character set WIN1252, then runs the script.
// A failure drops the half-created file and throws fb::Error naming the statement that failed.
void createDatabase(const Target& target, const Credentials& credentials, const QString& scriptPath);

// Runs the statements of scriptText on an existing database, committing after each one.
void executeScript(const Target& target, const Credentials& credentials, const QString& scriptText);

void dropDatabase(const Target& target, const Credentials& credentials);

// Attaches and detaches again: the engine checks the login (on a server: the password) and the
// database's connect triggers run. Throws fb::Error with the engine's code (see Error's
// loginRefused(), serverUnreachable(), fileUnavailable(), refusedByDatabase()).
void checkAttach(const Target& target, const Credentials& credentials);

// Opens a Qt connection (driver QIBASE) under the given connection name, in the SQL role given
// (blank: none; the engine grants a role's privileges only to an attachment that names it, and
// only when the role was granted to the login). Throws fb::Error, with the engine's code when the
// attachment was refused.
QSqlDatabase openConnection(const Target& target, const Credentials& credentials, const QString& connectionName,
                            const QString& role = QString());

// The engine's version text, e.g. "3.0.11.33637".
QString engineVersion();

} // namespace fb
