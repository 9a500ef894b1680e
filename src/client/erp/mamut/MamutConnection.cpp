/*
 * Turns the Mamut settings into an ODBC connection string for the company's SQL Server database.
 * MamutConnectionString first rejects what it cannot use, then has the server and catalog names
 * built and puts every value in braces.
 */
#include "MamutConnection.h"

#include "vbFunc.h"

namespace norvika::erp::mamut {

using shared::EmyException;

namespace {

void refuseControlCharacters(const QString& value, const QString& what)
{
    // Refuses characters below 0x20 and 0x7F. The message names the setting but not its value, so
    // a password is not shown in it.
    for (const QChar c : value)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            throw EmyException(QStringLiteral("%1 för Mamut innehåller ett otillåtet tecken (radbrytning eller "
                                              "annat styrtecken). Ändra inställningen under Inställningar, sidan ERP.")
                                   .arg(what));
}

} // namespace

QString MamutDataSource(const QString& ServerNamn, const QString& Instans)
{
    // A blank instance means the server's default one, and no backslash is added. "DB1" with
    // "INST" gives "DB1\INST".
    if (shared::IsBlank(Instans))
        return ServerNamn;
    return ServerNamn + QLatin1Char('\\') + Instans;
}

QString MamutCatalog(int SystemDb, int CompanyNr)
{
    // Both numbers are padded with zeros to four digits: system database 1 and company 12 give
    // "Client00010012". A longer number is not cut.
    return QStringLiteral("Client%1%2").arg(SystemDb, 4, 10, QLatin1Char('0')).arg(CompanyNr, 4, 10, QLatin1Char('0'));
}

QString OdbcQuote(const QString& Value)
{
    // Within braces a semicolon does not end the value, but a closing brace would, so it is
    // doubled: "a}b;c" becomes "{a}}b;c}".
    QString quoted = Value;
    quoted.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + quoted + QLatin1Char('}');
}

QString MamutConnectionString(const TMamutConnectionInfo& Info)
{
    if (Info.UseWinSecure)
        throw EmyException(QStringLiteral("Windows-inloggning mot Mamuts SQL Server finns inte i den här versionen av VEBRO "
                                          "Norvika.\r\n\r\nSlå av \"Använd Windows-säkerhet\" under Inställningar, sidan ERP, så "
                                          "används SQL-inloggningen \"%1\" med dess lösenord.")
                               .arg(QString::fromLatin1(MamutSqlLogin)));
    refuseControlCharacters(Info.Driver, QStringLiteral("Drivrutinen"));
    refuseControlCharacters(Info.ServerNamn, QStringLiteral("Servernamnet"));
    refuseControlCharacters(Info.Instans, QStringLiteral("Instansen"));
    refuseControlCharacters(Info.Login, QStringLiteral("Inloggningen"));
    refuseControlCharacters(Info.Password, QStringLiteral("Lösenordet"));
    // Only a completely empty login falls back to MamutSqlLogin; the password is always the one
    // from Info.
    const QString login = Info.Login.isEmpty() ? QString::fromLatin1(MamutSqlLogin) : Info.Login;
    // All values go into a single arg call, which replaces the markers in one pass. With chained
    // calls, a password containing "%2" could be taken for a marker.
    return QStringLiteral("DRIVER=%1;SERVER=%2;DATABASE=%3;UID=%4;PWD=%5;")
        .arg(OdbcQuote(Info.Driver), OdbcQuote(MamutDataSource(Info.ServerNamn, Info.Instans)),
             OdbcQuote(MamutCatalog(Info.SystemDb, Info.CompanyNr)), OdbcQuote(login),
             OdbcQuote(Info.Password));
}

} // namespace norvika::erp::mamut
