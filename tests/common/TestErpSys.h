#pragma once

// The tests' accounting system: a connector that records what the program asks of it, answers
// with numbers the test chooses and fails on demand. It books accruals like the accounting
// systems that offer them.

#include "ErpPeriod.h"
#include "ErpSys.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace testerp {

class TTestErpSys : public norvika::erp::TErpSys, public norvika::erp::TErpPeriod {
    Q_OBJECT
public:
    // Type erptAdmin books accruals; the dimensions are "Projekt" and "Resenhet".
    explicit TTestErpSys(norvika::data::TvbnData& data, norvika::data::TErpType type = norvika::data::erptAdmin);

    // Every call, in order: "SaveInvoice <systemnr>", "GetInvoice <systemnr>",
    // "SavePeriod <systemnr> <row sysnr>", "ImportValuta".
    QStringList Calls;
    // The document number SaveInvoice returns next; each call counts it up by one.
    int NextDokNr = 5001;
    // The accrual id SavePeriod returns ("<id>-<row sysnr>"); blank: nothing written.
    QString PeriodId = QStringLiteral("PER");
    // The operation ("SaveInvoice", "GetInvoice", "SavePeriod", "ImportValuta") that throws
    // shared::EmyException("Affärssystemet svarade inte") instead of answering, at its
    // FailOnCall-th call from now (1: the next one).
    QString FailOn;
    int FailOnCall = 1;
    // What the accounting system holds: "<systemnr> <document number>" per invoice written and
    // "<systemnr> <row sysnr> <id>" per accrual written, in order.
    QStringList Booked;
    QStringList BookedPeriods;
    // Runs inside SaveInvoice after the call was recorded and before anything is written: where
    // a connector has checked the accounting system and is about to write.
    std::function<void()> BeforeWrite;
    // The property "companypath": the accounting company's folder.
    QString CompanyPath;
    using norvika::erp::TErpSys::GetProperty;
    QString GetProperty(const QString& Id, QStringList* Params) override
    {
        (void)Params;
        return Id.compare(QLatin1String("companypath"), Qt::CaseInsensitive) == 0 ? CompanyPath : QString();
    }
    // What GetInvoice does with the head and rows (nothing when unset).
    std::function<void(db::ClientDataSet& head, db::ClientDataSet& rows)> OnGetInvoice;

    QString SaveInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader, db::ClientDataSet* cdsAttest) override;
    void GetInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader) override;
    void ImportValuta() override;
    QString SavePeriod(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader) override;

private:
    void maybeFail(const QString& operation);
};

} // namespace testerp
