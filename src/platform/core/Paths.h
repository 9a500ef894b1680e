#pragma once

#include <QString>

namespace platform {

// The folder that holds the databases, the private Firebird root and the logs.
// NORVIKA_DATA_DIR wins (tests always set it); otherwise $XDG_DATA_HOME/norvika.
QString dataDirectory();

// The folder that holds norvika.ini: NORVIKA_CONFIG_DIR, else the program's own folder.
QString configDirectory();

// Creates the folder (and its parents) or throws std::runtime_error naming it.
void ensureDirectory(const QString& path);

} // namespace platform
