#pragma once

#include "firebird/FbDatabase.h"

#include <QString>
#include <functional>
#include <optional>
#include <utility>

namespace server {

// Turns an encoded credential (the EncodeString form) back into plain text. The cipher lives in
// a library above this one, so the caller hands the decoding in.
using CredentialDecoder = std::function<QString(const QString& encoded)>;

// The port of the host text when it names none: the program's server port, on which the Firebird
// server of a multi-user installation listens (RemoteServicePort in its firebird.conf).
inline constexpr char kDefaultServerPort[] = "8790";

// Splits "host:port" at the first ':'; without one the port is "8790".
std::pair<QString, QString> splitHostPort(const QString& text);

// The port as a number from 1 to 65535: digits only, blanks around them allowed; nullopt for
// anything else.
std::optional<int> portNumber(const QString& port);

// The port as a number from 1 to 65535; anything else throws ServerError with a Swedish text.
int checkedPort(const QString& port);

// Where the server finds its databases.
//
// The application server runs inside each program, so the host the user types does not name a
// process to talk to but the database engine behind it:
// - host blank: the embedded engine, with licenser.fdb and the company databases in the local
//   data folder (platform::dataDirectory());
// - any other host: the Firebird server on that machine, on the port of the host text ("8790"
//   when none is typed). The folder of the databases as the Firebird server sees it is
//   norvika.ini [server] databasepath (default: the same path as the local data folder).
// A client keeps no login of its own for the server: every session attaches under the user's
// own Firebird login and password, which the engine checks.
struct ServerLocation {
    QString host;              // the host as typed (blank: embedded)
    QString port;              // the port as typed, "8790" by default
    QString engineHost;        // Firebird server host, blank for the embedded engine
    QString enginePort;        // Firebird server port, blank for the embedded engine
    QString folder;            // folder holding licenser.fdb and the company databases

    bool isEmbedded() const { return engineHost.isEmpty(); }
    fb::Target systemDatabase() const;
    // fileName is a company's DATABAS: a plain file name inside folder; anything else throws.
    fb::Target companyDatabase(const QString& fileName) const;
    // "host:port", or "den lokala databasen" for the embedded engine: for messages.
    QString describe() const;

    // From the host text's parts and norvika.ini. Throws ServerError for a port that is not a
    // number from 1 to 65535.
    static ServerLocation resolve(const QString& host, const QString& port);
    // The embedded engine with the databases in dataFolder (the setup tool, tests).
    static ServerLocation embedded(const QString& dataFolder);
    // A Firebird server with the databases in folder as the server sees it (the setup tool, tests).
    static ServerLocation onServer(const QString& host, const QString& port, const QString& folder);
};

// True for a plain database file name: no folder part, no drive, not "." or "..".
bool isPlainFileName(const QString& name);

} // namespace server
