/*
 * Opens one named ODBC connection per TMamutData object and runs the connector's fixed SQL on it.
 * Prepare and Execute both call Open first, so a caller need not connect beforehand; the usual
 * path is Prepare, bind the values, Exec, then Next until it gives false. Database failures on
 * that path become EmyException with the driver's text. The SQL texts are built once at program
 * start, and the login's password is read from norvika.ini when a connection is made, not when the
 * object is created.
 */
#include "MamutData.h"

#include "Twofish.h"
#include "vbFunc.h"

#include "core/Settings.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

namespace norvika::erp::mamut {

using shared::EmyException;

namespace sql {

namespace {
// Joins the parts with CR LF, so {"SELECT a", "FROM b"} becomes two lines. SQL reads a line break
// as white space, which is why a part needs no trailing blank to stay apart from the next.
QString lines(std::initializer_list<const char*> parts)
{
    QStringList list;
    for (const char* p : parts)
        list << QString::fromUtf8(p);
    return list.join(QStringLiteral("\r\n"));
}
} // namespace

const QString qBetVillkor = lines({"SELECT paytermlineid,description,qtydays", "FROM g_payterml", "ORDER BY paytermlineid"});
// The column name desc stands in brackets because DESC is a reserved word in SQL Server.
const QString qKonto = lines({"SELECT accid,[desc]", "FROM g_acc", "ORDER BY accid"});
// The inner join drops a vendor that has no standard delivery row of the wanted types, and repeats
// a vendor that has several. Currency and bank account are outer joined, so a vendor lacking them
// still comes, with NULL in those columns.
const QString qLev = lines({"SELECT g_contac.vendid,g_contac.name,g_contac.cont,",
                            "g_deli.street,g_deli.zipcode,g_deli.city,g_contac.phone1,",
                            "g_contac.phone2,g_contac.enterno,g_contac.fax1,g_contac.vendcurrid,",
                            "g_contac.vendres,g_currency.isocode,g_contac.purdata4,g_bankacc.bankaccount,",
                            "g_contac.vatno",
                            "FROM g_contac ",
                            "INNER JOIN g_deli ON g_contac.contid=g_deli.sourceid ",
                            "LEFT OUTER JOIN g_currency ON g_contac.vendcurrid=g_currency.currencyid",
                            "LEFT OUTER JOIN g_bankacc ON g_contac.fk_bankacc=g_bankacc.pk_bankaccid",
                            "WHERE g_deli.sourcetype=1 and g_contac.vend='True' and ",
                            "g_deli.adrtype=2 and g_deli.standard='True'",
                            "ORDER BY g_contac.vendid"});
const QString qProj = lines({"SELECT projid,task_name ", "FROM g_proj", "WHERE inactiv='False' AND availableacc='True'", "ORDER BY projid"});
const QString qResEnhet = lines({"SELECT nr,descr", "FROM g_clisys ", "WHERE id=15", "ORDER BY nr"});
const QString qValuta = lines({"SELECT isocode,[devider],kurs,currencyid", "FROM g_currency", "ORDER BY isocode"});
// An aggregate without GROUP BY gives exactly one row. When nothing matches, both columns are
// NULL; the result is not empty, so callers must test the value and not the row.
const QString qTrans = lines({"SELECT MAX( mainid ) mainid, MAX(accyear) year", "FROM g_main", "WHERE transid=:Transid AND accregid=:JournalType"});
const QString qBankKonto = lines({"UPDATE g_mainl", "SET fk_bankacc=:KontoNr", "WHERE mainid=:MainId AND linetype=3"});
const QString qGetKonto = lines({"SELECT fk_bankacc", "FROM g_contac", "WHERE VENDID=:LevNr"});
const QString qDocPath = lines({"select memo ", "from g_system ", "where descr='DataLoaction'"});
// The purchase is outer joined, so an invoice without one is still found, with purchaseid NULL.
const QString qFaktura = lines({"SELECT DISTINCT g_mainl.mainid, g_mainl.invoiceid, g_purc.purchaseid, ",
                                "g_mainl.currencysum, G_MAIN.REGDATE, g_mainl.DUEDATE, g_main.transid, g_main.accyear YEAR",
                                "FROM g_mainl",
                                "INNER JOIN G_MAIN ON g_mainl.MAINID = G_MAIN.MAINID",
                                "LEFT OUTER JOIN g_purc ON  g_mainl.purchaseid=g_purc.pk_purcid",
                                "WHERE g_mainl.[custvendid]=:LevNr AND g_mainl.[linetype]=3 AND g_mainl.linesubtype=1 AND",
                                "g_main.numberserietype=2 AND g_mainl.invoiceid=:LevFaktNr AND g_main.regdate=:Datum"});
// Made from qFaktura by swapping linesubtype 1 for 3. It must stay below qFaktura, as these
// constants are initialised in the order they are defined, and the replaced text must match
// qFaktura letter for letter, or the two queries would be the same.
const QString qKredit = QString(qFaktura).replace(QStringLiteral("g_mainl.linesubtype=1"), QStringLiteral("g_mainl.linesubtype=3"));
const QString qMomsKonto = lines({"SELECT vataccid", "FROM g_vatcode", "WHERE sortorder=5"});
const QString qVatAccount1 = lines({"SELECT DISTINCT vataccid vataccount", "FROM g_vatcode"});
const QString qVatAccount2 = lines({"SELECT DISTINCT SERVICECALCACCID vataccount", "FROM g_vatcode"});
const QString qVatAccount3 = lines({"SELECT DISTINCT SERVICEACCID_1 vataccount", "FROM g_vatcode"});

} // namespace sql

QString MamutSqlPassword()
{
    const QString stored = platform::installationIni()->value(QStringLiteral("mamut/sqlpassword")).toString();
    if (shared::IsBlank(stored))
        return {};
    try {
        // A stored value that cannot be decoded raises an error telling the user to enter the
        // password again, so it is not confused with a blank one, which returns an empty string
        // above.
        return shared::DecodeString(stored);
    } catch (const std::exception&) {
        throw EmyException(QStringLiteral("Lösenordet för SQL-inloggningen \"%1\" i norvika.ini (avsnitt [mamut], sqlpassword) "
                                          "kan inte läsas. Ange det på nytt under Inställningar, sidan ERP.")
                               .arg(QString::fromLatin1(MamutSqlLogin)));
    }
}

void SaveMamutSqlPassword(const QString& Password)
{
    auto ini = platform::installationIni();
    ini->setValue(QStringLiteral("mamut/sqlpassword"), shared::EncodeString(Password));
    // setValue reports nothing itself. The sync forces the write, so that the status read next
    // tells whether the file could be written.
    ini->sync();
    if (ini->status() != QSettings::NoError)
        throw EmyException(QStringLiteral("Kunde inte spara lösenordet i norvika.ini."));
}

TMamutData::TMamutData()
{
    // Qt keeps connections in one list for the whole program, by name. The atomic counter gives
    // each object its own name, "mamut-0", then "mamut-1", so that two objects never share a
    // connection.
    static QAtomicInt counter;
    m_name = QStringLiteral("mamut-%1").arg(counter.fetchAndAddRelaxed(1));
}

TMamutData::~TMamutData()
{
    Close();
    // Qt wants no query or database handle left on a connection when it is removed, so queries got
    // from Prepare must be gone before this object is.
    QSqlDatabase::removeDatabase(m_name);
}

bool TMamutData::Connected() const
{
    // The false argument keeps Qt from opening the connection merely because it is looked up.
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

void TMamutData::Open()
{
    if (Connected())
        return;
    // Works on a copy, so the password read from the file never lands in the public Info.
    TMamutConnectionInfo info = Info;
    info.UseWinSecure = UseWinSecure;
    // With a blank login, a password set in Info is ignored and the stored one used. For Windows
    // login the file is not read at all, so an unreadable password cannot hide the message
    // MamutConnectionString raises.
    if (info.Login.isEmpty())
        info.Password = UseWinSecure ? QString() : MamutSqlPassword();
    const QString text = MamutConnectionString(info);
    // After Close the name is still registered, so the same connection is taken up again and given
    // a new connection string.
    QSqlDatabase db = QSqlDatabase::contains(m_name) ? QSqlDatabase::database(m_name, false)
                                                     : QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
    if (!db.isValid())
        throw EmyException(QStringLiteral("ODBC-drivrutinen för Qt saknas, så Mamuts databas kan inte nås."));
    db.setDatabaseName(text);
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=15"));
    if (!db.open())
        throw EmyException(QStringLiteral("Kunde inte ansluta till Mamuts databas %1 på %2:\r\n%3")
                               .arg(MamutCatalog(Info.SystemDb, Info.CompanyNr), MamutDataSource(Info.ServerNamn, Info.Instans),
                                    db.lastError().text()));
}

void TMamutData::Close()
{
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::database(m_name, false).close();
}

QSqlQuery TMamutData::Prepare(const QString& Sql)
{
    Open();
    QSqlQuery query(QSqlDatabase::database(m_name, false));
    // Must be set before the query runs. Rows can then be read in one direction only, which spares
    // the driver from keeping those already passed.
    query.setForwardOnly(true);
    if (!query.prepare(Sql))
        throw EmyException(QStringLiteral("Fel i Mamuts databas:\r\n%1").arg(query.lastError().text()));
    return query;
}

void TMamutData::Exec(QSqlQuery& Query)
{
    if (!Query.exec())
        throw EmyException(QStringLiteral("Fel i Mamuts databas:\r\n%1").arg(Query.lastError().text()));
}

bool TMamutData::Next(QSqlQuery& Query)
{
    if (Query.next())
        return true;
    // QSqlQuery::next gives false both at the end and on an error; the last error is what
    // separates the two.
    if (Query.lastError().isValid())
        throw EmyException(QStringLiteral("Fel vid läsning från Mamuts databas:\r\n%1").arg(Query.lastError().text()));
    return false;
}

void TMamutData::Execute(const QString& Sql)
{
    Open();
    QSqlQuery query(QSqlDatabase::database(m_name, false));
    if (!query.exec(Sql))
        throw EmyException(query.lastError().text());
}

} // namespace norvika::erp::mamut
