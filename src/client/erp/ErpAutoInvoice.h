#pragma once

// What a connector that imports an accounting system's electronic ("automatic") supplier
// invoices needs of the interpretation import: the supplier search and the approval rows of the
// invoice being built. The import model implements TImportModelAccess; a connector that can
// import such invoices implements TErpAutoInvoice, which the import run finds by dynamic_cast.

#include <QString>

namespace db {
class ClientDataSet;
}

namespace norvika::erp {

class TImportModelAccess {
public:
    virtual ~TImportModelAccess() = default;
    // The supplier number for the current record of a dataset with the interpreted fields
    // (levnyckel, bankgiro, plusgiro, vatno); blank when none.
    virtual QString FindLevNr(db::ClientDataSet& Record) = 0;
    // Approval rows of type ATyp for the ";"-separated users of AStr on the invoice being built;
    // true when a row was added.
    virtual bool SetAttest(int ATyp, const QString& AStr) = 0;
};

class TErpAutoInvoice {
public:
    virtual ~TErpAutoInvoice() = default;
    // Imports the accounting system's automatic invoices; returns how many it imported.
    virtual int ImportAutoInvoice(TImportModelAccess& Import) = 0;
};

} // namespace norvika::erp
