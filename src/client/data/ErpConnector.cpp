#include "ErpConnector.h"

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
