#pragma once

#include "firebird/FbDatabase.h"

#include <QString>
#include <functional>
#include <utility>

namespace server {

// Turns an encoded credential (the EncodeString form) back into plain text. The cipher lives in
// a library above this one, so the caller hands the decoding in.
using CredentialDecoder = std::function<QString(const QString& encoded)>;

// The application server's port when the host text names none.
inline constexpr char kDefaultServerPort[] = "8790";

// Splits "host:port" at the first ':'; without one the port is "8790".
std::pair<QString, QString> splitHostPort(const QString& text);

// Where the server finds its databases and with which login it opens them.
//
// The application server runs inside each program, so the host the user types does not name a
// process to talk to but the database engine behind it:
// - host blank: the embedded engine, with licenser.fdb and the company databases in the local
//   data folder (platform::dataDirectory());
// - any other host: the Firebird server on that machine. Its port is not the application server's
//   port from the host text (that one is kept for display only) but norvika.ini [server] ipport,
//   0 or missing meaning Firebird's own default (3050). The folder of the databases as the
//   Firebird server sees it is [server] databasepath (default: the same path as the local data
//   folder). The server's own login to the engine is [server] fbuser (default SYSDBA) with the
//   password [server] fbpassword in EncodeString form; it must be a login that owns the databases.
struct ServerLocation {
    QString host;              // the application server's host as typed (blank: embedded)
    QString port;              // the application server's port as typed, "8790" by default
    QString engineHost;        // Firebird server host, blank for the embedded engine
    QString enginePort;        // Firebird server port, blank for its default
    QString folder;            // folder holding licenser.fdb and the company databases
    fb::Credentials service;   // the server's own login to the engine

    bool isEmbedded() const { return engineHost.isEmpty(); }
    fb::Target systemDatabase() const;
    // fileName is a company's DATABAS: a plain file name inside folder; anything else throws.
    fb::Target companyDatabase(const QString& fileName) const;

    // From the host text's parts and norvika.ini; decode turns [server] fbpassword into plain text.
    static ServerLocation resolve(const QString& host, const QString& port, const CredentialDecoder& decode);
    // The embedded engine with the databases in dataFolder (the setup tool, tests).
    static ServerLocation embedded(const QString& dataFolder);
};

// True for a plain database file name: no folder part, no drive, not "." or "..".
bool isPlainFileName(const QString& name);

} // namespace server
