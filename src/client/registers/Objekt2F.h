#pragma once

// The objects of dimension 2: the year choice with Visma Administration and whenever more than one
// year holds invoices.

#include "ObjektF.h"

namespace norvika::registers {

class TObjekt2Form : public TObjektForm {
    Q_OBJECT
public:
    explicit TObjekt2Form(data::TvbnData& data, QWidget* parent = nullptr);
    void Uppdatera() override;
    using TObjektForm::Uppdatera;

protected:
    void SetUpList() override;
    QString FakturaFormName() const override { return QStringLiteral("ObjektFakturaFormObjekt2"); }
};

} // namespace norvika::registers
