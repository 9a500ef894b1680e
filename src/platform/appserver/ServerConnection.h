#pragma once

#include "ServerLocation.h"
#include "db/Provider.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace server {

class Session;
class TServerMethodsNorvika;
class ConnectionProvider;

// The client's connection to the application server, as a data module holds it: the parameters
// HostName, Port, DSAuthenticationUser and DSAuthenticationPassword (the last two in EncodeString
// form), Open and Close, and an after-connect handler that runs the server login.
//
// Opening decodes the credentials, checks them against the server's logins and opens a server
// session (see ServerLocation for what the host names); then AfterConnect runs, and when it
// throws the connection is closed again and the failure passed on. The connection is also the
// provider resolver that client datasets bind to: the providers it hands out stay valid across
// Close and Open, and fail with a clear text while the connection is closed.
class ServerConnection : public db::ProviderResolver {
public:
    explicit ServerConnection(CredentialDecoder decoder = {});
    ~ServerConnection() override;
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    void setHostName(const QString& host) { m_hostName = host; }
    QString hostName() const { return m_hostName; }
    void setPort(const QString& port) { m_port = port; }
    QString port() const { return m_port; }
    void setDSAuthenticationUser(const QString& encoded) { m_user = encoded; }
    QString dsAuthenticationUser() const { return m_user; }
    void setDSAuthenticationPassword(const QString& encoded) { m_password = encoded; }
    QString dsAuthenticationPassword() const { return m_password; }
    // The same four by name ("HostName", "Port", "DSAuthenticationUser", "DSAuthenticationPassword",
    // in any letter case); another name throws ServerError.
    void setParam(const QString& name, const QString& value);
    QString param(const QString& name) const;

    void setDecoder(CredentialDecoder decoder) { m_decoder = std::move(decoder); }
    // For the setup tool and tests: the embedded engine with the databases in folder instead of
    // what the host names. Blank restores the normal rule.
    void setLocalDataFolder(const QString& folder) { m_localFolder = folder; }

    // The server login; the data module sets it to its own (Login with the session's values).
    std::function<void(ServerConnection&)> AfterConnect;

    void Open();
    void Close();
    bool Connected() const { return m_session != nullptr; }

    // The server methods and the session of the open connection; ServerError while closed.
    TServerMethodsNorvika& methods();
    Session& session();

    // Providers by name (see Session::provider); nullptr for an unknown name.
    db::Provider* provider(const QString& name) override;

private:
    friend class ConnectionProvider;

    CredentialDecoder m_decoder;
    QString m_hostName;
    QString m_port = QString::fromLatin1(kDefaultServerPort);
    QString m_user;
    QString m_password;
    QString m_localFolder;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<TServerMethodsNorvika> m_methods;
    std::vector<std::unique_ptr<ConnectionProvider>> m_providers;
};

} // namespace server
