/*
 * Keeps the login parameters and turns them into a running session on demand. Open decodes the
 * credentials, works out where the databases are, creates the session and then the method object
 * that refers to it, and last runs the after-connect handler. Dataset calls take another path: the
 * connection hands out forwarding providers that it owns, and these look up the open session anew
 * on each call. No forwarder keeps a session or a session's provider between calls, so Close can
 * drop both.
 */
#include "ServerConnection.h"

#include "ProviderRegistry.h"
#include "ServerError.h"
#include "ServerMethods.h"
#include "Session.h"

namespace server {

// A provider that outlives the sessions of its connection: each call goes to the provider of
// that name in the session open at the time.
class ConnectionProvider : public db::Provider {
public:
    ConnectionProvider(ServerConnection& connection, const QString& name)
        : m_connection(connection), m_name(name)
    {
    }

    QString name() const override { return m_name; }

    db::DataPacket getRecords(const QVariantMap& params, const QString& commandText) override
    {
        return current().getRecords(params, commandText);
    }

    db::ApplyResult applyUpdates(const db::Delta& delta, int maxErrors) override
    {
        return current().applyUpdates(delta, maxErrors);
    }

    QStringList parameterNames(const QString& commandText) override
    {
        return current().parameterNames(commandText);
    }

    QVariantMap execute(const QVariantMap& params, const QString& commandText) override
    {
        return current().execute(params, commandText);
    }

private:
    db::Provider& current()
    {
        // A closed connection throws inside session(), before the name is looked up. The error
        // below therefore means that the session is open but has no provider of this name.
        db::Provider* provider = m_connection.session().provider(m_name);
        if (!provider)
            throw ServerError(QStringLiteral("Servern har ingen leverantör %1.").arg(m_name));
        return *provider;
    }

    ServerConnection& m_connection;
    QString m_name;
};

ServerConnection::ServerConnection(CredentialDecoder decoder)
    : m_decoder(std::move(decoder))
{
}

// Defined here because the header only forward-declares the types its unique_ptr members own, and
// deleting them needs the full definitions.
ServerConnection::~ServerConnection()
{
    Close();
}

void ServerConnection::setParam(const QString& name, const QString& value)
{
    auto is = [&](const char* param) { return name.compare(QLatin1String(param), Qt::CaseInsensitive) == 0; };
    if (is("HostName"))
        m_hostName = value;
    else if (is("Port"))
        m_port = value;
    else if (is("DSAuthenticationUser"))
        m_user = value;
    else if (is("DSAuthenticationPassword"))
        m_password = value;
    else
        throw ServerError(QStringLiteral("Okänd anslutningsparameter: %1").arg(name));
}

QString ServerConnection::param(const QString& name) const
{
    auto is = [&](const char* param) { return name.compare(QLatin1String(param), Qt::CaseInsensitive) == 0; };
    if (is("HostName"))
        return m_hostName;
    if (is("Port"))
        return m_port;
    if (is("DSAuthenticationUser"))
        return m_user;
    if (is("DSAuthenticationPassword"))
        return m_password;
    throw ServerError(QStringLiteral("Okänd anslutningsparameter: %1").arg(name));
}

void ServerConnection::Open()
{
    // A second Open does nothing. Parameters changed while connected are read only by an Open that
    // follows a Close.
    if (m_session)
        return;
    // A missing decoder matters only when there is something to decode. With both values blank the
    // check passes, the decoder is never called, and the missing user name is reported below.
    if (!m_decoder && !(m_user.isEmpty() && m_password.isEmpty()))
        throw ServerError(QStringLiteral("Inloggningsuppgifterna kan inte avkodas."));
    const QString user = m_user.isEmpty() ? QString() : m_decoder(m_user);
    const QString password = m_password.isEmpty() ? QString() : m_decoder(m_password);
    if (user.trimmed().isEmpty())
        throw ServerError(QStringLiteral("Användarnamn saknas för inloggningen på servern."));

    // A local folder takes precedence over host and port. Errors from resolve leave the connection
    // closed, as no member has been set yet.
    const ServerLocation location = m_localFolder.isEmpty() ? ServerLocation::resolve(m_hostName, m_port)
                                                            : ServerLocation::embedded(m_localFolder);
    m_session = std::make_unique<Session>(location, user, password);
    m_methods = std::make_unique<TServerMethodsNorvika>(*m_session);
    // Session and methods are both in place by now, so the handler can call methods() and
    // session() on the connection it receives.
    if (AfterConnect) {
        try {
            AfterConnect(*this);
        } catch (...) {
            Close();
            throw;
        }
    }
}

void ServerConnection::Close()
{
    // The methods hold a reference to the session and must go first.
    m_methods.reset();
    m_session.reset();
}

TServerMethodsNorvika& ServerConnection::methods()
{
    if (!m_methods)
        throw ServerError(QStringLiteral("Anslutningen till servern är stängd."));
    return *m_methods;
}

Session& ServerConnection::session()
{
    if (!m_session)
        throw ServerError(QStringLiteral("Anslutningen till servern är stängd."));
    return *m_session;
}

db::Provider* ServerConnection::provider(const QString& name)
{
    if (!ProviderRegistry::instance().find(name))
        return nullptr;
    for (const auto& provider : m_providers) {
        if (provider->name() == name)
            return provider.get();
    }
    // Each forwarder is allocated separately, so pointers handed out earlier stay valid when the
    // vector grows.
    m_providers.push_back(std::make_unique<ConnectionProvider>(*this, name));
    return m_providers.back().get();
}

} // namespace server
