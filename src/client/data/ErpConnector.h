#pragma once

// How the data module gets at the accounting-system connectors without depending on them.
//
// The connectors (TErpSys and its descendants) live in the erp library, which builds on this one.
// The data module therefore knows the connector only by a forward declaration and makes, sets up
// and frees it through a table that the erp library fills at program start
// (norvika::erp::RegisterErpConnectors()): one entry per accounting-system type. A type without an
// entry gets no connector.

#include "vbnDataM.h"

#include <functional>

namespace norvika::erp {
class TErpSys;
}

namespace norvika::data {

class TvbnData;
class TvbDefault;

struct TErpConnectorKind {
    // Makes the connector of this type for the data module (no Qt parent: whoever holds it in
    // TvbnData::ErpSystem frees it through TvbnData::FreeErpSystem).
    std::function<erp::TErpSys*(TvbnData& data)> Create;
    // ErpSystemCreate's settings for this type (company folder, company number, server ...), read
    // through settings; a failure here is swallowed by the caller and the connector stays.
    std::function<void(erp::TErpSys& connector, TvbnData& data, TvbDefault& settings)> Configure;
};

// The display name of an accounting-system type: 1 "Visma Administration", 2 "Visma Compact",
// 3 "Mamut", any other number blank.
QString ErpSystemName(int index);

// Installs or replaces the entry of a type; an empty kind removes it.
void RegisterErpConnectorKind(TErpType type, TErpConnectorKind kind);
// The entry of a type; Create is empty when none is registered.
TErpConnectorKind ErpConnectorKind(TErpType type);

// Frees a connector of any type; installed by the erp library together with the kinds.
void SetErpConnectorDeleter(std::function<void(erp::TErpSys*)> deleter);
void DeleteErpConnector(erp::TErpSys* connector);

// The registers a lookup re-imports from the accounting system.
enum class TErpRegister { Lev, Konto, Objekt };

// What the data library's own forms (the lookup popup) ask of the open company's connector, whose
// class they cannot see; the erp library installs it together with the kinds.
struct TErpConnectorServices {
    std::function<bool(erp::TErpSys& connector)> Active;
    std::function<QString(erp::TErpSys& connector)> Name;
    // Lev: suppliers (with the company's default approvers) and payment terms; Konto: fiscal
    // years and accounts; Objekt: fiscal years, projects and result units.
    std::function<void(erp::TErpSys& connector, TErpRegister what)> Import;
};
void SetErpConnectorServices(TErpConnectorServices services);

// The open company's connector through those services: not active and blank without a connector
// or without the services; the import throws when there is nothing to import through.
bool ErpActive(const TvbnData& data);
QString ErpName(const TvbnData& data);
void ErpImportRegister(TvbnData& data, TErpRegister what);

} // namespace norvika::data
