/*
 * Runs two background jobs after which the program need not wait: one renews the client/server
 * compatibility table through a server session of its own, the other reports imported invoices to
 * the interpretation service. Each job works from the fields that were filled before the thread
 * started, so those fields must not be changed while it runs. Settings that are blank end a job
 * before it makes a request. Failures are written to the diagnostic log, since neither job has a
 * way to hand an error back to its starter.
 */
#include "vbThHttp.h"

#include "Funkp.h"
#include "Klientkontroll.h"
#include "MakerServices.h"
#include "ReadTimeout.h"
#include "SystemProviders.h"
#include "Tolkat.h"
#include "Twofish.h"

#include "appserver/ServerConnection.h"
#include "appserver/ServerMethods.h"
#include "db/ClientDataSet.h"
#include "firebird/FbDatabase.h"
#include "log/DiagnosticLog.h"
#include "net/HttpClient.h"
#include "net/UrlBuilder.h"

namespace norvika::data {

namespace {

// The exception's bytes are read as UTF-8, so that Swedish letters in the text survive into the
// log.
QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The version thread

TvbHttpCheck::TvbHttpCheck()
    : ServiceUrl(TableVersionServiceUrl()), Decoder([](const QString& encoded) { return shared::DecodeString(encoded); })
{
    // The object lives on the thread that created it, so the deletion waits for that thread's
    // event loop. Once started, the object must not also be deleted by its creator.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TvbHttpCheck::~TvbHttpCheck() = default;

void TvbHttpCheck::run()
{
    if (ServiceUrl.trimmed().isEmpty())
        return;
    // Only the database administrator writes the table, which decides who may log in: a session
    // that holds no SYSDBA login leaves it to the next update of the databases.
    if (!fb::isSysDba(UserInformation.UserId) && UserInformation.SysDba.isEmpty()) {
        diag::value(QStringLiteral("Klientkontroll"), QStringLiteral("uppdateras av administratören"));
        return;
    }
    try {
        // Ask the service first: without a valid list there is nothing to write and no reason
        // for a second server session.
        const QList<TKlientkontroll> rows = FetchTableVersions(ServiceUrl, ProxyData, httpTimeOut);
        if (rows.isEmpty())
            return;

        server::ServerConnection connection(Decoder);
        connection.setHostName(NASHost);
        connection.setPort(NASIpPort);
        connection.setDSAuthenticationUser(NASUser);
        connection.setDSAuthenticationPassword(NASPassword);
        const TUserInformation& info = UserInformation;
        // The login is hung on the connection before Open is called, and it takes its values from
        // this object's own copy of the user information. The reference stays valid because the
        // object outlives run.
        connection.AfterConnect = [&info](server::ServerConnection& c) {
            int erpSystem = 0;
            c.methods().Login(info.UserId, info.Password, info.CompanyGuid, GetComputerNameStr(), erpSystem);
        };
        connection.Open();
        // A user other than SYSDBA needs the administration login added to the session before the
        // table is written. The check at the top has made sure that SysDba is filled in for this
        // case.
        if (!fb::isSysDba(info.UserId))
            connection.methods().OpenAdministration(info.SysDba);

        // The order of declaration matters: locals are destroyed in reverse, so the dataset goes
        // before the providers it points to, and the providers before their connection.
        TSystemProviders providers(connection);
        db::ClientDataSet cdsKlientkontroll;
        cdsKlientkontroll.setObjectName(QStringLiteral("cdsKlientkontroll"));
        cdsKlientkontroll.SetRemoteServer(&providers);
        cdsKlientkontroll.SetProviderName(QStringLiteral("dspKlientkontroll"));
        // No dialog on a worker thread: a refused row stops the apply, and the refresh with it.
        cdsKlientkontroll.OnReconcileError = [](db::ClientDataSet&, db::ReconcileError&) {
            return db::ReconcileAction::Abort;
        };
        // The commit depends on WriteKlientkontroll's answer; on false the session is closed down
        // without one.
        if (WriteKlientkontroll(cdsKlientkontroll, rows))
            connection.methods().Commit();
        cdsKlientkontroll.Close();
        connection.methods().LogOut(UserInformation.GuidStr);
    } catch (const std::exception& e) {
        diag::warning(QStringLiteral("Klientkontrollen uppdaterades inte: ") + errorText(e));
    } catch (...) {
        // Nothing may escape from run: an exception leaving a thread ends the whole program.
        diag::warning(QStringLiteral("Klientkontrollen uppdaterades inte."));
    }
}

// ---------------------------------------------------------------------------------------------
// The import-log thread

TvbHttpSendLog::TvbHttpSendLog()
    : ServiceUrl(InterpretationServiceUrl()), AccessKey(InterpretationAccessKey())
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TvbHttpSendLog::~TvbHttpSendLog() = default;

void TvbHttpSendLog::run()
{
    if (ServiceUrl.trimmed().isEmpty() || AccessKey.isEmpty()) {
        diag::message(QStringLiteral("Tolkningstjänsten är inte inställd; importloggen skickas inte."));
        return;
    }
    try {
        net::HttpClient http;
        http.setProxy(ProxySettingsOf(ProxyData));
        ReadTimeout limit(http, httpTimeOut);
        TTolkat tolkat;
        tolkat.ServiceUrl = ServiceUrl;
        tolkat.AccessKey = AccessKey;
        const QString path = TTolkat::DatabaseLocation(UserInformation);
        // The map is walked in rising invoice number. With invoices 101, 102 and 103, a request
        // that throws at 102 leaves 101 reported and 103 unsent.
        for (auto it = ALogLista.cbegin(); it != ALogLista.cend(); ++it) {
            const net::UrlBuilder url = tolkat.LogRequest(SerialNo, BGCId, UserInformation.UserId, path, it.key(), it.value());
            const QString address = url.toString();
            limit.run(address, [&] { return http.get(address); });
            // The address is logged with the parameter "nyckel" named for masking, because it
            // carries the access key.
            diag::value(QStringLiteral("URL"), url.toLogString({QStringLiteral("nyckel")}));
        }
    } catch (const std::exception& e) {
        diag::warning(QStringLiteral("Importloggen kunde inte skickas: ") + errorText(e));
    } catch (...) {
        diag::warning(QStringLiteral("Importloggen kunde inte skickas."));
    }
}

} // namespace norvika::data
