#pragma once

// The objects of dimension 1: "Endast aktiva" (ticked at start), inactive objects greyed, the
// newest year (its choice hidden).

#include "ObjektF.h"

namespace norvika::registers {

class TObjekt1Form : public TObjektForm {
    Q_OBJECT
public:
    explicit TObjekt1Form(data::TvbnData& data, QWidget* parent = nullptr);

protected:
    void SetUpList() override;
    QString FakturaFormName() const override { return QStringLiteral("ObjektFakturaFormObjekt1"); }
};

} // namespace norvika::registers
