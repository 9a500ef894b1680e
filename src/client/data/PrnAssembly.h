#pragma once

// The print document of invoices: their page pictures (dspPrnData rows, SIDA order) as one PDF,
// every page on A4, and its delivery to a printer or to a file. The main program's print and
// export of invoices and the viewer's print and export of its one invoice both use it.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QPrinter;
class QWidget;

namespace db {
class ClientDataSet;
}

namespace shared {
class TvbPdf;
}

namespace norvika::data {

class TPrnAssembly {
public:
    TPrnAssembly();
    ~TPrnAssembly();
    TPrnAssembly(const TPrnAssembly&) = delete;
    TPrnAssembly& operator=(const TPrnAssembly&) = delete;

    // Appends the pages of one invoice: prnData is open on its rows (dspPrnData). A PDF picture
    // gives all its pages, laid on A4; an image picture one A4 page with the image fitted from the
    // top left. WithHeader stamps each page with the invoice's number, approvals and state. A page
    // that cannot be read fails with the page and the invoice named.
    void AddInvoice(db::ClientDataSet& prnData, int nr, bool WithHeader);
    bool IsEmpty() const { return !m_result; }
    // The assembled document, its creator and producer entries set to creator; empty when no page
    // was added.
    QByteArray Result(const QString& creator);

    // "Vebro Norvika (<maker's web site>)": norvika.ini [system] webhost, else the plain name.
    static QString Creator();

private:
    void append(const QByteArray& bytes);
    std::unique_ptr<::shared::TvbPdf> m_result;
};

// Where an assembled document goes: the printer chosen in the print dialog (printing to a file
// not offered) or the file chosen in the save dialog ("Norvika.pdf", PDF files), which is then
// opened with the desktop's program for PDF files.
class TPrnTarget {
public:
    TPrnTarget();
    ~TPrnTarget();
    // Asks for the printer or the file; false when the user cancels. chooser, when set, replaces
    // the print dialog.
    bool Choose(bool PrintIt, QWidget* owner,
                const std::function<bool(QPrinter& printer, QWidget* owner)>& chooser = {});
    // Prints the document, or writes it (never half: through a temporary file) and opens it.
    void Deliver(const QByteArray& pdf);
    QString FileName() const { return m_fileName; }
    void SetFileName(const QString& fileName) { m_fileName = fileName; }

private:
    std::unique_ptr<QPrinter> m_printer;
    QString m_fileName;
};

} // namespace norvika::data
