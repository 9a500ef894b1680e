#pragma once

// The reminder's data module: the connection to the application server with the user's
// remembered login, the sign-in without a company and then per company, and the datasets the
// refresh counts from.

#include "appserver/ServerConnection.h"
#include "db/ClientDataSet.h"

#include <QObject>
#include <QString>

namespace norvika::reminder {

// The reminder's session values (registry section config, shared with the main program).
struct TUserInformation {
    QString HostName;    // as typed: blank (this computer), "host" or "host:port"
    QString Host;        // HostName's host part, set before every connect
    QString HostIpPort;  // its port part, "8790" when none was typed
    QString UserId;
    QString Password;    // as typed; never logged or shown
    QString PrgmPath;    // folder of the main program, with a trailing delimiter
    int Intervall = 10;  // minutes between two refreshes
    int Visning = 10;    // seconds the alert window stays
    QString SerialNo;    // the installation's customer number at the interpretation service
};

class TData : public QObject {
    Q_OBJECT
public:
    explicit TData(QObject* owner = nullptr);
    ~TData() override;
    TData(const TData&) = delete;
    TData& operator=(const TData&) = delete;

    TUserInformation UserInformation;

    // The application-server connection; its parameters are set from UserInformation before
    // every connect (Connect).
    server::ServerConnection sqlcDataSnap;
    db::ProviderResolver& dspcNorvika;

    db::ClientDataSet cdsCompanies;  // dspCompanies: the user's companies (parameter UserId)
    db::ClientDataSet cdsInstans;    // dspInstans: the installation's customer number
    db::ClientDataSet cdsUsers;      // dspUsers: the users of the signed-in company
    db::ClientDataSet cdsTemp;       // dspTemp: the approval count (ANTAL) of the user
    db::ClientDataSet cdsUserQuery;  // dspTemp: the company's interpretation account

    // The programs' string encoding (the main program's key and vector, norvika.ini).
    static QString EncodeString(const QString& EjKod);
    static QString DecodeString(const QString& Kod);

    // Splits HostName into Host and HostIpPort and sets the connection's parameters, the
    // credentials in EncodeString form. A host text that names no usable host or port raises
    // EmyException.
    void sqlcDataSnapBeforeConnect();
    // sqlcDataSnapBeforeConnect, then opens the connection.
    void Connect();
    // Closes the connection when it is open; never throws.
    void Disconnect();
    bool Connected() const { return sqlcDataSnap.Connected(); }

    // The server login with the session's user and password, the company of AGuidStr (blank:
    // none), no computer name, accounting system 0 and client "reminder". Raises on failure.
    void Login(const QString& AGuidStr);
    // Ends the server login of that company; failures are ignored.
    void LogOut(const QString& AGuidStr);

    // Opens cdsTemp on the number of invoices waiting for the user's approval in the signed-in
    // company: state psReceived with a pending level-1 row of the user, or psGodkand with a
    // pending level-2 row, each invoice once.
    void OpenAntal();
    // The company's interpretation account (company-wide setting config/tolkbgc); blank when none.
    QString GetTolkId();
};

} // namespace norvika::reminder
