#pragma once

// The client/server compatibility table `klientkontroll` of the system database: which client
// and server builds may work with a company database of a given schema version. The maker's
// table-version service publishes the current list; the registry refreshes the table from it at
// login (only while the table is empty) and the version thread after every login.

#include "vbnDataM.h"

#include "net/HttpClient.h"
#include "net/ProxySettings.h"

#include <QList>
#include <QString>

namespace db {
class ClientDataSet;
}

namespace norvika::data {

// One row: the builds allowed with the schema version Databas.
struct TKlientkontroll {
    int Databas = 0;
    int KlientMin = 0;
    int KlientMax = 0;
    int ServerMin = 0;
    int ServerMax = 0;

    bool operator==(const TKlientkontroll&) const = default;
};

// The verdict of the compatibility check.
enum TUpdateCode : int {
    ucOk = 0,             // both builds within their ranges (a server above its range counts as within)
    ucClientTooOld = 10,  // the client must be updated
    ucServerTooOld = 20,  // the application server must be updated
    ucClientNewer = 30,   // the client is newer than any build the table knows: let through
};

// The verdict for a client build and a server build under the limits of one schema version
// (limits of 0 when the table has no row for it).
TUpdateCode CompatibilityCode(const TKlientkontroll& limits, int verKlient, int verNasServer);

// The rows of a reply of the table-version service: every "<BR>" (any case) removed, then one row
// per line of exactly 7 fields separated by ";" (product, schema version, the four limits, one
// unused). Lines of another number of fields, or whose version and limits are not whole numbers,
// are not valid and are skipped.
QList<TKlientkontroll> ParseTableVersions(const QString& reply);

// The address of the list on the service whose base address is serviceUrl.
QString TableVersionUrl(const QString& serviceUrl);

// Asks the service for the list. The time-out limits connecting and every wait for the reply (0:
// 5 seconds). Throws net::NetError when the service cannot be reached, answers with an error
// status or stops answering.
QList<TKlientkontroll> FetchTableVersions(const QString& serviceUrl, const RProxyData& proxy, int timeoutMs);

// Makes a klientkontroll dataset (provider dspKlientkontroll, reopened here) hold exactly the
// rows given, product "norvika", and applies the change to the server; the caller commits. An
// empty list changes nothing and returns false: a reply without one valid line must not empty
// the table, which would leave every later login without limits. Throws db::Error when the
// server refuses a row (nothing is then written).
bool WriteKlientkontroll(db::ClientDataSet& cdsKlientkontroll, const QList<TKlientkontroll>& rows);

// The session's proxy settings in the form the HTTP client takes.
net::ProxySettings ProxySettingsOf(const RProxyData& proxy);

} // namespace norvika::data
