#pragma once

// The accrual dialog of the new kind of accrual: the cost debited each month to the row's cost
// account with the row's objects and credited to the accrual account.

#include "PeriodAdmF.h"

namespace norvika::invoice {

class TPeriodAdmFormEx : public TPeriodAdmForm {
    Q_OBJECT
public:
    explicit TPeriodAdmFormEx(data::TvbnData& data, QWidget* owner = nullptr) : TPeriodAdmForm(data, true, owner) {}
};

} // namespace norvika::invoice
