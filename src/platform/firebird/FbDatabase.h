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
// programs and gbak can share one embedded file) with its lock folder, and points the client
// library at them. Must run before the first connection of the process; calling it again with
// the same folder is cheap. Throws fb::Error.
//
// The root and the lock folder are runtime files, kept out of the data folder: the engine maps
// its lock tables into memory and dies of SIGBUS when a full disk stops such a file from
// growing, and aborts when their folder turns read-only. They go below $XDG_RUNTIME_DIR (when it
// is this user's own), else below a folder of this user's own in the system's temporary folder,
// one folder per data folder. Every program working on the same databases must use the same
// lock folder, whatever its own environment: the data folder therefore keeps a link
// "firebird-runtime" to the folder the first program chose, and later programs follow it.
void prepareEnvironment(const QString& dataDir);

// The runtime folder prepareEnvironment uses for dataDir (the root; the lock folder is its
// "lock"), following the data folder's link when it leads to a usable folder. Empty before
// prepareEnvironment ran in this process.
QString runtimeFolder();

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

// Detaches the Qt connection of that name and forgets it; nothing the engine does gets out. A
// detach the engine refuses is written to the diagnostic log (the attachment then ends with the
// process). When the engine failed abnormally the connection is left as it is, so that Qt's
// driver does not try to detach it a second time on its way out, where nothing could catch it.
// Callers release their own copies of the QSqlDatabase first.
void closeConnection(const QString& connectionName) noexcept;

// The engine's version text, e.g. "3.0.11.33637".
QString engineVersion();

} // namespace fb
