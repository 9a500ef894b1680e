#pragma once

// The main program's two worker threads. Both follow one pattern: the main thread creates the
// thread object, fills its fields with copies of everything the work needs, and starts it; the
// thread shares no object with the main thread, never reports to the user, and deletes itself
// (on the main thread's event loop) once its work has ended. A thread that is never started is
// deleted by whoever created it.

#include "vbnDataM.h"

#include "appserver/ServerLocation.h"

#include <QMap>
#include <QString>
#include <QThread>

namespace norvika::data {

// Refreshes the client/server compatibility table from the maker's table-version service,
// started after every login. It opens a server session of its own with the main connection's
// parameters and the session's credentials; every failure is swallowed and leaves the table as it
// was. With no table-version host set it does nothing at all.
class TvbHttpCheck : public QThread {
    Q_OBJECT
public:
    TvbHttpCheck();
    ~TvbHttpCheck() override;

    int httpTimeOut = 0;            // milliseconds; 0: 5 seconds
    RProxyData ProxyData;
    // The main program's server connection: host, port and the user and password already in
    // EncodeString form.
    QString NASHost;
    QString NASIpPort;
    QString NASUser;
    QString NASPassword;
    TUserInformation UserInformation; // user id, password, company name and GUID are used
    // The service's base address, from the installation's settings when created.
    QString ServiceUrl;
    // Turns NASUser and NASPassword back into plain text (shared::DecodeString by default).
    server::CredentialDecoder Decoder;

protected:
    void run() override;
};

// Tells the invoice-interpretation service which interpreted files an import run has turned into
// invoices: one request per imported invoice, started at the end of the run. The first request
// that fails ends the thread; nothing is shown. With no service host or access key set it sends
// nothing.
class TvbHttpSendLog : public QThread {
    Q_OBJECT
public:
    TvbHttpSendLog();
    ~TvbHttpSendLog() override;

    int httpTimeOut = 0;            // milliseconds; 0: 5 seconds
    RProxyData ProxyData;
    QString SerialNo;               // the installation's customer number at the service
    TUserInformation UserInformation;
    QString BGCId;                  // the company's account at the service (setting config/tolkbgc)
    QMap<int, QString> ALogLista;   // invoice number (SYSTEMNR) -> file name of its interpreted document
    // From the installation's settings when created.
    QString ServiceUrl;
    QString AccessKey;              // never written to a log

protected:
    void run() override;
};

} // namespace norvika::data
