#pragma once

// The failed-import memory: the supplier number a user named in "Misslyckade importer" for an
// interpreted file, kept for the program run and given to that file once by a later import.
// A file is known by its name and its content, never by its folder: files fetched from the
// interpretation service are written to a new temporary folder on every run.

#include <QString>

namespace db {
class ClientDataSet;
}

namespace norvika::import {

// Adds (file, supplier number) to the memory (the cache's cdsFelaktiga).
void RememberSupplier(db::ClientDataSet& memory, const QString& xmlPath, const QString& levNr);
// The number remembered for a file of the same name and content, removed from the memory;
// empty when there is none.
QString TakeRememberedSupplier(db::ClientDataSet& memory, const QString& xmlPath);

} // namespace norvika::import
