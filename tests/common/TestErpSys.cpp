#include "TestErpSys.h"

#include "vbFunc.h"

#include "db/ClientDataSet.h"

namespace testerp {

TTestErpSys::TTestErpSys(norvika::data::TvbnData& data, norvika::data::TErpType type)
    : TErpSys(data)
{
    ErpType = type;
    Caption = QStringLiteral("Testbok");
    FErpInfo.Name = QStringLiteral("Testbokföring");
    FErpInfo.ShortName = QStringLiteral("Test");
    Objekt1 = {QStringLiteral("Projekt"), norvika::erp::otProjekt};
    Objekt2 = {QStringLiteral("Resenhet"), norvika::erp::otResEnhet};
}

void TTestErpSys::maybeFail(const QString& operation)
{
    if (FailOn.compare(operation, Qt::CaseInsensitive) == 0)
        throw shared::EmyException(QStringLiteral("Affärssystemet svarade inte"));
}

QString TTestErpSys::SaveInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet&, db::ClientDataSet*)
{
    Calls << QStringLiteral("SaveInvoice %1").arg(cdsFaktura.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger());
    maybeFail(QStringLiteral("SaveInvoice"));
    return QString::number(NextDokNr++);
}

void TTestErpSys::GetInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader)
{
    Calls << QStringLiteral("GetInvoice %1").arg(cdsFaktura.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger());
    maybeFail(QStringLiteral("GetInvoice"));
    if (OnGetInvoice)
        OnGetInvoice(cdsFaktura, cdsRader);
}

void TTestErpSys::ImportValuta()
{
    Calls << QStringLiteral("ImportValuta");
    maybeFail(QStringLiteral("ImportValuta"));
    TErpSys::ImportValuta();
}

QString TTestErpSys::SavePeriod(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader)
{
    const int sysnr = cdsRader.FieldByName(QStringLiteral("SYSNR")).AsInteger();
    Calls << QStringLiteral("SavePeriod %1 %2").arg(cdsFaktura.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger()).arg(sysnr);
    maybeFail(QStringLiteral("SavePeriod"));
    return PeriodId.isEmpty() ? QString() : QStringLiteral("%1-%2").arg(PeriodId).arg(sysnr);
}

} // namespace testerp
