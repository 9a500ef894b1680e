#pragma once

// The lookups of suppliers, users and cost objects that the data module's rules need. The
// session's cache (TCache) implements them and is handed to the data module with
// TvbnData::SetCache; without one the data module looks straight into its own datasets
// (cdsLev, cdsUsers) and the server. Each Find positions the dataset it returns on the found row.

#include <QDate>
#include <QString>

namespace db {
class ClientDataSet;
}

namespace norvika::data {

class TLookupCache {
public:
    virtual ~TLookupCache() = default;
    // Supplier by number, without regard to case (where two differ only in case, the one written
    // exactly as asked); false for a blank or unknown number.
    virtual bool FindLev(const QString& LevNr) = 0;
    // The dataset FindLev positions (fields LEVNR, VALUTA, ATTEST1, ATTEST2, AUTHORISED, MALL, ...).
    virtual db::ClientDataSet& LevData() = 0;
    // User by id, without regard to case; false for a blank or unknown id.
    virtual bool FindUser(const QString& UserId) = 0;
    // The dataset FindUser positions (fields USERID, NAMN, AKTIV, ATTESTBELOPP, ...).
    virtual db::ClientDataSet& UserData() = 0;
    // Active cost object of dimension Typ valid on Datum; true for a blank number.
    virtual bool FindObjekt(const QDate& Datum, int Typ, const QString& Nummer) = 0;
    // Empties the supplier, user and object caches.
    virtual void ClearCache() = 0;
};

} // namespace norvika::data
