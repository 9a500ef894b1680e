#pragma once

// The accounts with the company's favourite accounts: "Favorit" the only editable column, "Endast
// använda/favoriter" (ticked at start), no approvers.

#include "ObjektF.h"

namespace norvika::registers {

class TObjektKontoForm : public TObjektForm {
    Q_OBJECT
public:
    explicit TObjektKontoForm(data::TvbnData& data, QWidget* parent = nullptr);
    void Uppdatera() override;
    using TObjektForm::Uppdatera;
    void VisaFakturor(const QString& AKonto, bool Byt) override;

protected:
    QString ObjektCaption() const override { return QStringLiteral("Konto:"); }
    void SetUpList() override;
    QString FakturaFormName() const override { return QStringLiteral("ObjektFakturaFormKonto"); }
};

} // namespace norvika::registers
