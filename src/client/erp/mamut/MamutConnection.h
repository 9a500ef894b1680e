#pragma once

// How the Mamut connector reaches Mamut's SQL Server company database: through ODBC (the QODBC
// driver of Qt; on a real installation the FreeTDS driver), with a connection string built here
// and nowhere else.
//
// Every value is quoted in braces as ODBC allows ("}" doubled), so no server name, instance or
// password can end its attribute and add another; control characters are refused outright, as no
// ODBC driver reads them the same way.

#include <QString>

namespace norvika::erp::mamut {

// The SQL login the program uses in Mamut's database.
inline constexpr const char* MamutSqlLogin = "Norvika";

struct TMamutConnectionInfo {
    QString ServerNamn;         // SQL Server host
    QString Instans;            // instance; blank: the default instance
    int SystemDb = 1;           // Mamut's system database number
    int CompanyNr = 1;          // Mamut's company number
    bool UseWinSecure = false;  // Windows (integrated) login: not available here
    QString Login;              // the SQL login; blank: the program's own (MamutSqlLogin)
    QString Password;           // the SQL login's password, in the clear
    QString Driver = QStringLiteral("FreeTDS");  // the ODBC driver's name
};

// "Server" alone, or "Server\Instans".
QString MamutDataSource(const QString& ServerNamn, const QString& Instans);
// "Client%.4d%.4d": system database 2 and company 1 give "Client00020001".
QString MamutCatalog(int SystemDb, int CompanyNr);
// A value as one ODBC attribute value: in braces, "}" doubled.
QString OdbcQuote(const QString& Value);
// The ODBC connection string. Raises EmyException for Windows login (with the way to the SQL
// login) and for a value holding a control character.
QString MamutConnectionString(const TMamutConnectionInfo& Info);

} // namespace norvika::erp::mamut
