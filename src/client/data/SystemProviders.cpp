/*
 * Hands out providers by name that forward every data call to the system database's provider of
 * the connection's session. provider() checks the name in the registry and creates one Forward per
 * name; the Forward looks up the real provider only when a call is made.
 */
#include "SystemProviders.h"

#include "appserver/ProviderRegistry.h"
#include "appserver/ServerConnection.h"
#include "appserver/ServerError.h"
#include "appserver/Session.h"

namespace norvika::data {

class TSystemProviders::Forward : public db::Provider {
public:
    Forward(server::ServerConnection& connection, const QString& name) : m_connection(connection), m_name(name) {}

    QString name() const override { return m_name; }
    db::DataPacket getRecords(const QVariantMap& params, const QString& commandText) override
    {
        return current().getRecords(params, commandText);
    }
    db::ApplyResult applyUpdates(const db::Delta& delta, int maxErrors) override
    {
        return current().applyUpdates(delta, maxErrors);
    }
    QStringList parameterNames(const QString& commandText) override { return current().parameterNames(commandText); }
    QVariantMap execute(const QVariantMap& params, const QString& commandText) override
    {
        return current().execute(params, commandText);
    }

private:
    // Looked up anew on each call and not cached, because the session behind the connection can
    // change while callers keep their Forward. An unknown name becomes a ServerError instead of a
    // null dereference.
    db::Provider& current()
    {
        db::Provider* provider = m_connection.session().systemProviders().provider(m_name);
        if (!provider)
            throw server::ServerError(QStringLiteral("Servern har ingen leverantör %1.").arg(m_name));
        return *provider;
    }

    server::ServerConnection& m_connection;
    QString m_name;
};

TSystemProviders::TSystemProviders(server::ServerConnection& connection) : m_connection(connection) {}

TSystemProviders::~TSystemProviders() = default;

db::Provider* TSystemProviders::provider(const QString& name)
{
    for (const auto& p : m_providers) {
        if (p->name() == name)
            return p.get();
    }
    if (!server::ProviderRegistry::instance().find(name, server::ProviderDatabase::System))
        return nullptr;
    // The vector holds pointers, so growing it does not move the Forward objects already handed
    // out. They are owned here and die with this resolver.
    m_providers.push_back(std::make_unique<Forward>(m_connection, name));
    return m_providers.back().get();
}

} // namespace norvika::data
