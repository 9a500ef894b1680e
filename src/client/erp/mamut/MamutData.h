#pragma once

// The Mamut connector's reach into Mamut's SQL Server company database: one ODBC connection,
// opened on demand with the connection string of MamutConnection.h, and the fixed queries the
// connector reads registers and invoices with.

#include "MamutConnection.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

namespace norvika::erp::mamut {

// The queries, each as its lines joined by line breaks.
namespace sql {
extern const QString qBetVillkor;
extern const QString qKonto;
extern const QString qLev;
extern const QString qProj;
extern const QString qResEnhet;
extern const QString qValuta;
extern const QString qTrans;
extern const QString qBankKonto;
extern const QString qGetKonto;
extern const QString qDocPath;
extern const QString qFaktura;
extern const QString qKredit;
extern const QString qMomsKonto;
extern const QString qVatAccount1;
extern const QString qVatAccount2;
extern const QString qVatAccount3;
} // namespace sql

// The SQL login's password from norvika.ini ([mamut] sqlpassword, in EncodeString form); blank
// when none is set.
QString MamutSqlPassword();
// Stores the password in that form.
void SaveMamutSqlPassword(const QString& Password);

class TMamutData {
public:
    TMamutData();
    ~TMamutData();
    TMamutData(const TMamutData&) = delete;
    TMamutData& operator=(const TMamutData&) = delete;

    // The connection's values. Without a login of its own (Info.Login blank) the connection uses
    // the program's SQL login with the password read from norvika.ini at each connect.
    TMamutConnectionInfo Info;
    bool UseWinSecure = false;

    // Builds the connection string and connects; EmyException with the driver's message when
    // the database cannot be reached. Connected already: nothing.
    void Open();
    void Close();
    bool Connected() const;

    // A query on the connection (opened when needed), prepared with the SQL; bind its
    // parameters, then Exec.
    QSqlQuery Prepare(const QString& Sql);
    // Runs the prepared query; EmyException with the database's message when it fails.
    static void Exec(QSqlQuery& Query);
    // The next row; false at the end. A read that breaks off raises EmyException, so that a
    // failure is never taken for the end of the rows.
    static bool Next(QSqlQuery& Query);
    // A plain command on the connection (no parameters).
    void Execute(const QString& Sql);

    const QString& ConnectionName() const { return m_name; }

private:
    QString m_name;
};

} // namespace norvika::erp::mamut
