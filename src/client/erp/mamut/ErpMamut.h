#pragma once

// The connector of a company kept in Mamut: its registers are read with fixed queries from
// Mamut's SQL Server company database, approved invoices are booked as transactions through
// Mamut's automation server, and an invoice's transaction is read back from the database.

#include "ErpSys.h"
#include "MamutApi.h"
#include "MamutData.h"

#include <memory>

namespace norvika::erp::mamut {

// The settings of the last connection test and its result.
struct TTestat {
    QString ServerName;
    QString Instan;
    int SystemDB = 0;
    int CompanyNr = 0;
    bool Result = false;
    bool Valid = false;     // a test has run
};

class TErpMamut : public TErpSys {
    Q_OBJECT
public:
    explicit TErpMamut(data::TvbnData& AOwner);
    ~TErpMamut() override;

    TMamutData& frmMamutData() { return *FMamutData; }
    bool UseWinSecure() const { return FUseWinSecure; }
    void SetWinSec(bool ABol);
    bool GetUseWinSec() const { return FUseWinSecure; }

    QString ServerNamn;
    QString Instans;
    int SystemDb = 1;
    int CompanyNr = 1;
    bool ShouldClose = false;

    void ImportYear() override;
    void ImportKonto() override;
    void ImportProjekt() override;
    void ImportResEnhet() override;
    void ImportLev() override;
    void ImportValuta() override;
    void ImportBetVillkor() override;
    // Books the invoice and returns its transaction id. An invoice Mamut holds already (same
    // supplier, invoice number and date) is not booked again: its transaction id is returned.
    QString SaveInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader, db::ClientDataSet* cdsAttest) override;
    void GetInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader) override;
    using TErpSys::GetProperty;
    QString GetProperty(const QString& Id, QStringList* Params) override;
    void SetProperty(const QString& Id, const QString& Value) override;
    void InitProperities() override;
    bool GetActive() override;
    void OpenAPI() override;
    void CloseAPI() override;

    void GetCompanies(QStringList& Lista);
    // Creates a document through the automation server and shows where Mamut keeps it.
    void Test();
    // True when the account is none of Mamut's VAT accounts.
    bool IsNoVatAccount(const QString& Konto);

    // True while the automation server's objects are held (between OpenAPI and CloseAPI).
    bool ApiOpen() const { return Fgba != nullptr; }
    // The last connection test.
    const TTestat& Testat() const { return FTestat; }

private:
    void copySettings();
    // The transaction id of the invoice when Mamut holds it; blank when not.
    QString FindTransaction(db::ClientDataSet& cdsFaktura, QSqlQuery* found = nullptr);
    QStringList VatAccounts();

    std::unique_ptr<TMamutData> FMamutData;
    std::unique_ptr<TMamutApi> Fgba;
    TTestat FTestat;
    bool FUseWinSecure = false;
    QStringList FVatAccounts;
    bool FVatAccountsRead = false;
};

// Mamut's entry of the connector table: the connector and its set-up from the settings.
data::TErpConnectorKind MamutConnectorKind();

} // namespace norvika::erp::mamut
