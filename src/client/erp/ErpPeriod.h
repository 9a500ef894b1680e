#pragma once

// Booking the accrual of one coding row in the accounting system. Only some accounting systems
// book accruals; their connectors implement this besides TErpSys, and the transfer asks the
// session's connector for it with dynamic_cast.

#include <QString>

namespace db {
class ClientDataSet;
}

namespace norvika::erp {

class TErpPeriod {
public:
    virtual ~TErpPeriod() = default;
    // Books the accrual of the current row of cdsRader for the invoice of cdsFaktura (already
    // transferred: it carries its document number) and returns the accrual's id, blank when
    // nothing was written. May write the texts it expanded back into the row. Failures of the
    // accounting system are thrown.
    virtual QString SavePeriod(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader) = 0;
};

} // namespace norvika::erp
