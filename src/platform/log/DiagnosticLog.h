#pragma once

// The logs of all three programs.
// - The session log, always written: one rotating file per program in the data folder's "logg"
//   (beside the crash reports), with the program's start and end, logins and logouts, company
//   changes and every warning and error.
// - The diagnostic trace: method entries, named values, dataset dumps and the addresses of web
//   calls, written to a rotating file of its own when the installation switches it on
//   (norvika.ini, section `log`); warnings and errors go there too.
// Secrets never reach either file: values whose name marks them as a password or key, and such
// name=value pairs inside messages, are written as "***".

#include <QString>
#include <QVariant>

namespace diag {

struct LogSettings {
    bool active = false;                          // `aktiv`
    QString fileName = QStringLiteral("norvikalog"); // `filnamn`
    QString folder = QStringLiteral("$(MyDocs)"); // `sökväg`; "$(MyDocs)" is the user's documents folder
    int maxSizeKb = 1024;                         // `maxsize`: one file at most, in kilobytes
    int maxFiles = 10;                            // `maxfiler`: files kept
};

// Reads section `log` of the given INI file; missing keys keep their defaults.
LogSettings readLogSettings(const QString& iniFile);

// The folder with "$(MyDocs)" replaced.
QString resolveFolder(const QString& folder);

// Closes the current file and, when active, opens the new one. Returns an empty text on
// success, else why the log could not be opened (logging then stays off; the program goes on).
QString configure(const LogSettings& settings);

// configure(readLogSettings(<configDirectory>/norvika.ini)).
QString configureFromIni();

// Stops logging and closes the file.
void shutdown();

// The session log: opens <data folder>/logg/<programName>.log (at most 1 MB, five files kept).
// Returns an empty text on success, else why it could not be opened (the program goes on).
QString openSessionLog(const QString& programName);
void closeSessionLog();
// The session log's file; empty while none is open.
QString sessionLogFile();
// An event of the session (start, end, login, logout, company): to the session log, and to the
// trace when that is on.
void session(const QString& text);

bool isActive();
// The file written to now; empty when logging is off.
QString currentFile();

void message(const QString& text);
void warning(const QString& text);
void error(const QString& text);
// Called inside a catch block that goes on without the failure (a clean-up in a destructor, a
// convenience, a fallback value): writes "<where>: <the exception's text>" as a warning, so that
// what was let pass can still be found in the session log.
void caught(const QString& where);
void enterMethod(const QString& name);
void value(const QString& name, const QVariant& value);
void flush();

// The text with the values of secret-looking name=value pairs replaced by "***".
QString redact(const QString& text);
// True when a value of that name must not be written (password, key, token, ...).
bool isSecretName(const QString& name);

} // namespace diag
