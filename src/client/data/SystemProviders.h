#pragma once

#include "db/Provider.h"

#include <QString>
#include <memory>
#include <vector>

namespace server {
class ServerConnection;
}

namespace norvika::data {

// The system database's providers of a server connection, for the datasets of the company and
// user registry. Two providers exist in both databases (dspDefaults, dspFast); a connection
// hands out the company database's, this resolver always the system database's. Like the
// connection's own providers, the ones handed out here stay valid across Close and Open and fail
// with the server's text while the connection is closed.
class TSystemProviders : public db::ProviderResolver {
public:
    explicit TSystemProviders(server::ServerConnection& connection);
    ~TSystemProviders() override;
    TSystemProviders(const TSystemProviders&) = delete;
    TSystemProviders& operator=(const TSystemProviders&) = delete;

    // nullptr when the server has no system-database provider of that name.
    db::Provider* provider(const QString& name) override;
    // The connection whose session the providers write in.
    server::ServerConnection& connection() const { return m_connection; }

private:
    class Forward;
    server::ServerConnection& m_connection;
    std::vector<std::unique_ptr<Forward>> m_providers;
};

} // namespace norvika::data
