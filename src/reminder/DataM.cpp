/*
 * Keeps the reminder's connection to the application server and runs its queries over it. The
 * constructor ties the datasets to that one connection by provider name. Connect copies the
 * address and the encoded credentials from UserInformation before opening, Login signs in over the
 * connection, and OpenAntal and GetTolkId then send their SQL through it. Disconnect and LogOut
 * log a failure instead of passing it on.
 */
#include "DataM.h"

#include "Funkp.h"
#include "Twofish.h"
#include "vbFunc.h"

#include "appserver/InvoiceListSql.h"
#include "appserver/ServerLocation.h"
#include "appserver/ServerMethods.h"
#include "log/DiagnosticLog.h"

namespace norvika::reminder {

namespace {

// The list of invoices to approve, counted with the condition of its own provider.
const QString kAntalSql = QStringLiteral("SELECT COUNT(*) AS ANTAL") + server::FakturaListaFrom() + QStringLiteral(" WHERE ")
    + server::AttestListaVillkor(QStringLiteral("UserId"));

// Only rows with a blank or null userid match, so a value stored for a single user is passed over.
const QString kTolkIdSql =
    QStringLiteral("SELECT data FROM defaults WHERE grupp = 'config' AND id = 'tolkbgc' AND (userid = '  ' OR userid IS NULL)");

void bind(db::ClientDataSet& ds, const char* name, const char* provider, db::ProviderResolver& resolver)
{
    ds.setObjectName(QLatin1String(name));
    ds.SetProviderName(QLatin1String(provider));
    ds.SetRemoteServer(&resolver);
}

// Closes the dataset when the scope ends, also when an exception leaves it.
struct CloseAfter {
    db::ClientDataSet& ds;
    ~CloseAfter() { ds.Close(); }
};

} // namespace

// dspcNorvika refers to sqlcDataSnap itself, so the datasets and the direct server methods share
// one connection.
TData::TData(QObject* owner)
    : QObject(owner)
    , dspcNorvika(sqlcDataSnap)
{
    setObjectName(QStringLiteral("Data"));
    sqlcDataSnap.setDecoder([](const QString& encoded) { return DecodeString(encoded); });
    bind(cdsCompanies, "cdsCompanies", "dspCompanies", dspcNorvika);
    bind(cdsInstans, "cdsInstans", "dspInstans", dspcNorvika);
    bind(cdsUsers, "cdsUsers", "dspUsers", dspcNorvika);
    bind(cdsTemp, "cdsTemp", "dspTemp", dspcNorvika);
    // Uses the same provider as cdsTemp but is a dataset of its own, so GetTolkId does not close
    // an approval count that is still open.
    bind(cdsUserQuery, "cdsUserQuery", "dspTemp", dspcNorvika);
}

TData::~TData()
{
    // The datasets are closed first, while the connection they refer to is still open.
    for (db::ClientDataSet* ds : {&cdsCompanies, &cdsInstans, &cdsUsers, &cdsTemp, &cdsUserQuery})
        ds->Close();
    Disconnect();
}

QString TData::EncodeString(const QString& EjKod)
{
    return shared::EncodeString(EjKod);
}

QString TData::DecodeString(const QString& Kod)
{
    return shared::DecodeString(Kod);
}

void TData::sqlcDataSnapBeforeConnect()
{
    TUserInformation& info = UserInformation;
    QString host = info.HostName.trimmed();
    QString port;
    // Splits in place: "srv:9000" leaves "srv" in host and "9000" in port.
    data::SplitHostPort(host, port);
    // Checked before anything is stored, so a bad port leaves UserInformation and the connection's
    // parameters as they were.
    if (!server::portNumber(port))
        throw shared::EmyException(
            QStringLiteral("Porten \"%1\" i värden \"%2\" är inget portnummer (1-65535).\r\nAnge värden som namn eller namn:port under Inställningar.")
                .arg(port, info.HostName));
    info.Host = host;
    info.HostIpPort = port;
    sqlcDataSnap.setHostName(info.Host);
    sqlcDataSnap.setPort(info.HostIpPort);
    sqlcDataSnap.setDSAuthenticationUser(EncodeString(info.UserId));
    sqlcDataSnap.setDSAuthenticationPassword(EncodeString(info.Password));
}

void TData::Connect()
{
    sqlcDataSnapBeforeConnect();
    sqlcDataSnap.Open();
}

void TData::Disconnect()
{
    try {
        sqlcDataSnap.Close();
    } catch (...) {
        // The destructor calls this method too, and an exception leaving a destructor would end
        // the program.
        diag::caught(QStringLiteral("Anslutningen kunde inte stängas"));
    }
}

void TData::Login(const QString& AGuidStr)
{
    int erpSystem = 0;
    sqlcDataSnap.methods().Login(UserInformation.UserId, UserInformation.Password, AGuidStr, QString(), erpSystem,
                                 QStringLiteral("reminder"));
}

void TData::LogOut(const QString& AGuidStr)
{
    if (!Connected())
        return;
    try {
        sqlcDataSnap.methods().LogOut(AGuidStr);
    } catch (...) {
        diag::caught(QStringLiteral("Utloggningen misslyckades"));
    }
}

void TData::OpenAntal()
{
    // Closed before the SQL changes. UserId is a parameter of the new text, so it is set after it,
    // and the dataset is left open for the caller to read ANTAL.
    cdsTemp.Close();
    cdsTemp.SetCommandText(kAntalSql);
    cdsTemp.Params().ParamByName(QStringLiteral("UserId")).SetAsString(UserInformation.UserId);
    cdsTemp.Open();
}

QString TData::GetTolkId()
{
    // The returned string is built before closer runs, so closing the dataset does not affect it.
    CloseAfter closer{cdsUserQuery};
    cdsUserQuery.Close();
    cdsUserQuery.SetCommandText(kTolkIdSql);
    cdsUserQuery.Open();
    if (cdsUserQuery.IsEmpty())
        return {};
    return cdsUserQuery.Fields(0).AsString().trimmed();
}

} // namespace norvika::reminder
