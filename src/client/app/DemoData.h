#pragma once

// The demo company of the first run: master data (suppliers, a chart of accounts after the BAS
// plan for the accounts supplier invoices use, projects, cost centres, payment terms, a currency
// and booking years) and a folder of sample invoices to import, so that a newcomer can do the
// whole job without an accounting system. Only the default installation gets them; a company
// made any other way starts empty.

#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

class QSqlDatabase;

namespace app {

struct DemoSupplier {
    QString levnr;
    QString namn;
    QString adress;
    QString postnr;
    QString ort;
    QString land;       // blank for Sweden
    QString orgnr;      // blank for a foreign supplier
    QString vatno;
    QString bankgiro;
    QString plusgiro;
    QString betvillk;   // a code of DemoPaymentTerms
    int dagar = 30;     // its days
    QString valuta;
    QString kostKonto;  // the cost account the card codes the supplier's invoices to
};

// The suppliers, in supplier-number order.
const std::vector<DemoSupplier>& DemoSuppliers();

// A sample invoice: what its PDF shows and what its payment QR code, when it has one, holds.
struct SampleInvoice {
    QString fileName;
    QString levnr;
    QString fakturanr;
    QString kreditnr;   // for a credit note: the invoice it credits
    QDate datum;
    QDate forfallo;
    QString ocr;
    QString valuta;
    double netto = 0;   // before VAT
    double moms = 0;
    bool kredit = false;
    bool qrCode = false;
    int sidor = 1;
    QStringList rader;  // "text|amount" lines of the invoice's item list

    double belopp() const { return netto + moms; }
};

// The sample invoices, dated from today: each is a few days old and falls due after its
// supplier's payment terms.
std::vector<SampleInvoice> SampleInvoices(const QDate& today);

// The payment QR code's text of a sample invoice (empty when it has none).
QString SampleQrPayload(const SampleInvoice& invoice);

// Writes the demo master data into the open company database, in one transaction: booking years
// for last, this and next year with their accounts, projects, cost centres, payment terms, the
// currency EUR, the suppliers and the company setting that switches currencies on. Throws
// std::runtime_error with a Swedish text on failure (nothing is then committed).
void FillDemoCompany(QSqlDatabase& db, const QDate& today);

// The folder of the sample invoices in the data folder.
QString SampleInvoiceFolder(const QString& dataFolder);

// Writes the sample invoices as PDF files into folder (made when missing) and returns their
// paths. Throws std::runtime_error with a Swedish text when a file cannot be written. Needs a
// QGuiApplication (fonts).
QStringList WriteSampleInvoices(const QString& folder, const QDate& today);

} // namespace app
