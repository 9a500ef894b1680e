/*
 * Plays the accounting system by keeping a log and returning made-up numbers. Each operation adds
 * itself to Calls and then passes maybeFail before it books, fills or imports anything, so a
 * forced failure shows in Calls but not in Booked or BookedPeriods. SaveInvoice runs BeforeWrite
 * between those two steps, so that hook runs even when the save then fails.
 */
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
    if (FailOn.compare(operation, Qt::CaseInsensitive) != 0)
        return;
    // With FailOnCall at 3, two matching calls lower it to 2 and 1 and pass, and the third throws.
    // It then stays at 1, so later matching calls throw too until the test changes FailOn or
    // FailOnCall.
    if (FailOnCall > 1) {
        --FailOnCall;
        return;
    }
    throw shared::EmyException(QStringLiteral("Affärssystemet svarade inte"));
}

QString TTestErpSys::SaveInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet&, db::ClientDataSet*)
{
    const int systemnr = cdsFaktura.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger();
    Calls << QStringLiteral("SaveInvoice %1").arg(systemnr);
    if (BeforeWrite)
        BeforeWrite();
    maybeFail(QStringLiteral("SaveInvoice"));
    // The number is drawn after maybeFail, so a failed save uses none up.
    const QString docNr = QString::number(NextDokNr++);
    Booked << QStringLiteral("%1 %2").arg(systemnr).arg(docNr);
    return docNr;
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
    if (PeriodId.isEmpty())
        return QString();
    // For SYSTEMNR 7 and SYSNR 3 with PeriodId "PER", the id is "PER-3" and the entry "7 3 PER-3".
    const QString id = QStringLiteral("%1-%2").arg(PeriodId).arg(sysnr);
    BookedPeriods << QStringLiteral("%1 %2 %3").arg(cdsFaktura.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger()).arg(sysnr).arg(id);
    return id;
}

} // namespace testerp
