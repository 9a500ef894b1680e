#pragma once

// The connector of companies kept in Visma Administration: opens the company through the binding
// to the accounting program's library, copies the program's registers into the company database,
// books approved invoices as supplier invoices there and reads their state back.

#include "ErpAutoInvoice.h"
#include "ErpPeriod.h"
#include "ErpSys.h"
#include "SPCSAdk.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <memory>

namespace norvika::erp::visma {

class TErpAdmin : public TErpSys, public TErpPeriod, public TErpAutoInvoice {
    Q_OBJECT
public:
    explicit TErpAdmin(data::TvbnData& AOwner);
    ~TErpAdmin() override;

    // The binding kept open for a batch (CreateSPCSAdk .. CloseAPI); nullptr otherwise.
    TSPCSAdk* ASpcsAdk = nullptr;

    // ---- named properties: "apipath", "companypath", "commonfiles", "defaultcompanypath" and
    // "companyname" (of the folder in Params[0]); ids compared without regard to case.
    using TErpSys::GetProperty;
    QString GetProperty(const QString& Id, QStringList* Params) override;
    void SetProperty(const QString& Id, const QString& Value) override;

    // The company name Visma Administration holds for the folder (blank: the connector's own).
    QString GetCompanyName(const QString& Path);
    // Opens the batch binding and the company in it; it serves the transfers until CloseAPI.
    void CreateSPCSAdk();
    void CloseAPI() override;
    // Opens the company in the binding; EmyException when the library is older than the 2013 one.
    void OpenAdk(TSPCSAdk& Adk);
    // The id of the booking year offset years from today's (-1, 0, +1); blank when there is none.
    QString GetYearCode(TSPCSAdk& Adk, int Offset);

    // ---- registers into the company database; each one unit of work.
    void ImportYear() override;
    void ImportKonto() override;
    void ImportProjekt() override;
    void ImportResEnhet() override;
    void ImportLev() override;
    void ImportValuta() override;
    void ImportBetVillkor() override;

    // ---- invoices (the caller applies and commits the company database)
    // Books the invoice as a supplier invoice and returns its document number; an invoice that
    // has one already, or whose earlier transfer is found by its mark, only gets its document
    // approved.
    QString SaveInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader, db::ClientDataSet* cdsAttest) override;
    QString SaveAutoInvoice(TSPCSAdk& SPCSAdk, const QString& Attest, db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader,
                            db::ClientDataSet& adkHead, db::ClientDataSet& adkRows);
    void GetInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader) override;
    // Books the accrual of the current coding row of a transferred invoice; its id, with "<OLD>"
    // in front for the older kind of accrual.
    QString SavePeriod(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader) override;
    // The supplier's delivery notes not yet invoiced: heads into cdsHuvud, rows into cdsRader,
    // field by field by name. EmyException for a version before 2018.41.
    void GetWaybills(const QString& Id, db::ClientDataSet& cdsHuvud, db::ClientDataSet& cdsRader);
    // konto of each row of ItemList (artnr, konto) := the purchase account of its article.
    void GetArticleAccounts(db::ClientDataSet& ItemList);

    // ---- automatic invoices
    // Brings the company's electronically received supplier invoices (those with a PDF in
    // AUTOINVOICE_BILAGOR) into the import model given, each one stored whole or not at all, and
    // returns how many were imported. The model must also be a TAutoInvoiceTarget.
    int ImportAutoInvoice(TImportModelAccess& Import) override;
    // The system number of the invoice holding Visma Administration's document number; 0: none.
    int GetSystemNrByDokNr(const QString& DokNr);

    // Writes the program's menu into Visma Administration's menu file in Path (its folder of
    // common files) and tells the user.
    void CreateDynamicMenu(const QString& Path);
    // The folder of the installed programs; blank: the running program's own.
    QString ProgramFolder;

    // Lets pending events run between the records of an import, so that the caller's progress
    // display stays alive. The tests may count the calls.
    std::function<void()> ProcessMessages;

    const QString& CompanyPath() const { return FCompanyPath; }

protected:
    // A binding for one operation: the batch binding when there is one, else a new one with the
    // company open, freed at the end (also on failure).
    class UseBinding {
    public:
        explicit UseBinding(TErpAdmin& erp);
        ~UseBinding();
        UseBinding(const UseBinding&) = delete;
        UseBinding& operator=(const UseBinding&) = delete;
        TSPCSAdk& operator*() const { return *m_adk; }
        TSPCSAdk* operator->() const { return m_adk; }

    private:
        std::unique_ptr<TSPCSAdk> m_own;
        TSPCSAdk* m_adk = nullptr;
    };
    // A new binding with the company open, for an import.
    std::unique_ptr<TSPCSAdk> NewBinding();
    void Pump();

private:
    // Marks document DokNr approved by Attest with the invoice's mark; EmyException when it is
    // missing or void; a journalised one is left as it is. Returns DokNr.
    QString ApproveDocument(TSPCSAdk& Adk, const QString& Attest, const QString& DokNr, db::ClientDataSet& cdsFaktura,
                            db::ClientDataSet& adkHead, db::ClientDataSet& adkRows);
    // The document number of the supplier's non-void document marked with the invoice; blank.
    QString FindTransferred(TSPCSAdk& Adk, db::ClientDataSet& cdsFaktura);
    // Coding row (sysnr) -> row number of the document's row it became.
    QHash<int, int> MapPeriodRows(TSPCSAdk& Adk, db::ClientDataSet& cdsFaktura, db::ClientDataSet& Rows);
    // "{löpnr}" and "{doknr}", in any case, by the invoice's system and document numbers.
    QString ReplacePlaceholders(const QString& Text, db::ClientDataSet& cdsFaktura) const;

    QString FAPIPath;
    QString FCommonFiles;
    QString FCompanyPath;
    QString FDefaultCompanyPath;
};

// The connector table's entry of Visma Administration: the connector and ErpSystemCreate's
// settings (the company-wide folder, else the user's registry value).
data::TErpConnectorKind AdminConnectorKind();

} // namespace norvika::erp::visma
