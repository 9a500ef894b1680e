#pragma once

// The invoice datasets of the imported-invoice model as an automatic-invoice import fills them.
// The import model that hands itself to TErpAutoInvoice::ImportAutoInvoice as its
// TImportModelAccess implements this as well; the connector finds it there by dynamic_cast.

#include <QString>

namespace db {
class ClientDataSet;
}

namespace norvika::erp {

class TAutoInvoiceTarget {
public:
    virtual ~TAutoInvoiceTarget() = default;
    // The invoice heads, open, with nested coding rows and approval rows. A new head gets the
    // program's defaults.
    virtual db::ClientDataSet& AutoInvoiceHeads() = 0;
    // The supplier of the head being built (ID): applies the supplier's defaults to it and gives
    // the approvers that AutoInvoiceAttest returns.
    virtual void SetAutoInvoiceSupplier(const QString& LevNr) = 0;
    // The coding rows of the current head; a new row gets the head's defaults.
    virtual db::ClientDataSet& AutoInvoiceRows() = 0;
    // The approval rows of the current head.
    virtual db::ClientDataSet& AutoInvoiceApprovals() = 0;
    // The picture rows, open.
    virtual db::ClientDataSet& AutoInvoicePictures() = 0;
    // The approvers of level 1 or 2 the supplier gave the invoice being built (";"-separated).
    virtual QString AutoInvoiceAttest(int Level) = 0;
};

} // namespace norvika::erp
