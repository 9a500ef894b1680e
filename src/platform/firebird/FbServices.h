#pragma once

// Backup and restore through the database engine's service manager: the server's when the
// target names one (host/port), else the embedded engine's. No backup program is started and no
// password reaches a command line.

#include "FbDatabase.h"

#include <QString>

#include <functional>

namespace fb {

// One line of the engine's verbose output, as the service reports it.
using ServiceLineHandler = std::function<void(const QString& line)>;

// Backs the database up into backupFile (a path on the engine's computer; an existing file is
// overwritten). Throws Error with the engine's message when the service fails.
void backupDatabase(const Target& database, const QString& backupFile, const Credentials& credentials,
                    const ServiceLineHandler& onLine = {});

// Restores backupFile into a new database file; an existing file is never written over (the
// engine refuses it). Throws Error with the engine's message when the service fails.
void restoreDatabase(const QString& backupFile, const Target& database, const Credentials& credentials,
                     const ServiceLineHandler& onLine = {});

// The client library's version as "major.minor" (e.g. "3.0").
QString clientVersion();

} // namespace fb
