#pragma once

// Mamut's automation server, as the connector uses it to book supplier invoices: a connection,
// transactions with their lines, and documents. The server is a Windows program; this program
// carries no implementation of it on Linux, so booking into Mamut needs one installed through
// SetMamutApiFactory (the tests install theirs). Reading Mamut's registers and invoices back goes
// through its SQL Server database and needs none of this.

#include <QDate>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace norvika::erp::mamut {

// One line of a transaction.
class TMamutLine {
public:
    virtual ~TMamutLine() = default;
    QString AccId;          // account
    QString Invoid;         // the supplier's invoice number
    QDate Duedate;
    int CustVendid = 0;     // supplier number (the supplier line only)
    QString Kid;            // payment reference
    double Saldo = 0;       // amount
    QString DescMain;       // text
    int Data57 = 0;         // 1: the supplier line, or a coding row on an account without VAT
    std::optional<int> CurrencyId;
    double Currencyrate = 0;
    std::optional<int> Data14;  // object 1 number
    std::optional<int> Data15;  // object 2 number
};

class TMamutTransaction {
public:
    virtual ~TMamutTransaction() = default;
    QDate RegDate;
    int Data59 = 0;
    // A new line of this transaction, owned by it.
    virtual TMamutLine& NewLine() = 0;
    // 1 when saved.
    virtual int Save(int Flags) = 0;
    virtual qint64 Transid() const = 0;
};

class TMamutDocument {
public:
    virtual ~TMamutDocument() = default;
    virtual void CreateNew() = 0;
    QString location;
};

class TMamutApi {
public:
    virtual ~TMamutApi() = default;
    // The connection information's basic values, then the connection: 1 opened; 0 and -100 to -105
    // the server's refusals.
    virtual int OpenConnection(const QString& ServerNamn, const QString& Instans, int SystemDb, int CompanyNr) = 0;
    virtual std::unique_ptr<TMamutTransaction> CreateTransObject() = 0;
    virtual std::unique_ptr<TMamutDocument> CreateDocumentObject() = 0;
};

// Makes the automation server's connection object; empty when none is installed.
using TMamutApiFactory = std::function<std::unique_ptr<TMamutApi>()>;
void SetMamutApiFactory(TMamutApiFactory factory);
// A new object of the installed factory; nullptr when there is none.
std::unique_ptr<TMamutApi> CreateMamutApi();

} // namespace norvika::erp::mamut
