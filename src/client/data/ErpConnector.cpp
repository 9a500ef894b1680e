/*
 * Keeps three process-wide tables behind accessor functions: connector kinds by type, one deleter
 * and one set of services. Registration fills them, and the remaining functions look up the entry
 * and forward the open company's connector to it. Function-local statics build each table on first
 * use, so registration may come from any static initialiser.
 */
#include "ErpConnector.h"

#include "vbFunc.h"

#include <QHash>

namespace norvika::data {

namespace {

QHash<int, TErpConnectorKind>& kinds()
{
    static QHash<int, TErpConnectorKind> table;
    return table;
}

std::function<void(erp::TErpSys*)>& deleter()
{
    static std::function<void(erp::TErpSys*)> fn;
    return fn;
}

TErpConnectorServices& services()
{
    static TErpConnectorServices table;
    return table;
}

} // namespace

void RegisterErpConnectorKind(TErpType type, TErpConnectorKind kind)
{
    if (kind.Create)
        kinds().insert(static_cast<int>(type), std::move(kind));
    else
        kinds().remove(static_cast<int>(type));
}

TErpConnectorKind ErpConnectorKind(TErpType type)
{
    // An unregistered type gives a default-constructed kind, so the caller must test Create before
    // calling it.
    return kinds().value(static_cast<int>(type));
}

void SetErpConnectorDeleter(std::function<void(erp::TErpSys*)> fn)
{
    deleter() = std::move(fn);
}

void DeleteErpConnector(erp::TErpSys* connector)
{
    if (connector && deleter())
        deleter()(connector);
}

void SetErpConnectorServices(TErpConnectorServices fns)
{
    services() = std::move(fns);
}

bool ErpActive(const TvbnData& data)
{
    // The order of the tests matters: calling an empty std::function throws
    // std::bad_function_call.
    return data.ErpSystem && services().Active && services().Active(*data.ErpSystem);
}

QString ErpName(const TvbnData& data)
{
    return data.ErpSystem && services().Name ? services().Name(*data.ErpSystem) : QString();
}

void ErpImportRegister(TvbnData& data, TErpRegister what)
{
    if (!data.ErpSystem || !services().Import)
        throw shared::EmyException(QStringLiteral("Inget affärssystem är anslutet!"));
    services().Import(*data.ErpSystem, what);
}

} // namespace norvika::data

namespace norvika::data {

QString ErpSystemName(int index)
{
    switch (index) {
    case erptAdmin:
        return QStringLiteral("Visma Administration");
    case erptCompact:
        return QStringLiteral("Visma Compact");
    case erptMamut:
        return QStringLiteral("Mamut");
    default:
        return {};
    }
}

} // namespace norvika::data
