#pragma once

// The connector of a company kept in Visma Compact: it finds the accounting program's library and
// company database, imports accounts, cost objects, payment terms, suppliers and currency rates,
// and books an approved supplier invoice as a ledger entry with its voucher.
//
// The binding is opened for each operation and closed after it, also on failure.

#include "ErpSys.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace norvika::erp::compact {

class TXorCompact;
class TXorCompactTable;

class TErpCompact : public TErpSys {
    Q_OBJECT
public:
    // Finds the library (may raise when its version is unreadable or not supported) and tries to
    // open the company; a failure of that opening leaves the connector inactive.
    explicit TErpCompact(data::TvbnData& AOwner);
    ~TErpCompact() override;

    // The library's folder with a trailing delimiter; blank when Visma Compact is not found.
    QString APIPath() { return GetAPIPath(); }
    const QString& AlternativDatabas() const { return FAlternativDatabas; }

    void ImportYear() override;
    void ImportKonto() override;
    void ImportProjekt() override;
    void ImportResEnhet() override;
    void ImportLev() override;
    void ImportValuta() override;
    void ImportBetVillkor() override;
    // Books the invoice and returns its ledger number. An invoice booked before (same supplier and
    // invoice number, reference "<systemnr>/...") is not booked again: its number is returned.
    // Declining the document question raises db::AbortError: not transferred, nothing to show.
    QString SaveInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader, db::ClientDataSet* cdsAttest) override;
    void GetInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader) override;
    using TErpSys::GetProperty;
    QString GetProperty(const QString& Id, QStringList* Params) override;
    void SetProperty(const QString& Id, const QString& Value) override;
    void InitProperities() override;
    bool GetActive() override;
    void SetActive(bool Aktiv) override;

    // "number<TAB>name" per installed company.
    int GetCompanies(QStringList& Lista);
    // The name of company nr; blank when it is not listed.
    QString GetCompanyName(const QString& nr);
    // Whether the library can attach documents to a supplier invoice.
    bool IsNewAPI();

    // The document question: true to go on; dontAsk set when "Fråga inte igen" was ticked. The
    // default shows TCompactDokForm.
    using TDokQuestion = std::function<bool(bool& dontAsk)>;
    static void SetDokQuestion(TDokQuestion question);

    TXorCompact& Compact() { return *FCompact; }

private:
    QString GetAPIPath();
    void CompactBeforeOpen(TXorCompact& Sender);
    void CompactAfterOpen(TXorCompact& Sender);
    // Opens the binding for one operation: false when the opening was called off (no company
    // chosen, or the library could not be loaded and the user was told).
    bool OpenBinding();
    TXorCompactTable& Mirror(int Table, int SortOrder);
    // The ledger number of the invoice when Visma Compact holds it already; 0 when not.
    int FindBooked(const QString& Supplier, const QString& InvoiceNo, int SystemNr, const QDate& Date, double Amount);

    QString FAPIPath;
    QString FDatabasPath;
    QString FAlternativDatabas;
    QString FCompanyNr;
    std::unique_ptr<TXorCompact> FCompact;
    bool FAborted = false;      // the last opening was called off for want of a company
};

// Visma Compact's entry of the connector table: the connector and its set-up from the settings.
data::TErpConnectorKind CompactConnectorKind();

} // namespace norvika::erp::compact
