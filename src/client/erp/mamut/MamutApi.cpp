/*
 * Keeps the one installed factory for the process and makes a new automation object from it on
 * request.
 */
#include "MamutApi.h"

namespace norvika::erp::mamut {

namespace {

TMamutApiFactory& factory()
{
    static TMamutApiFactory f;
    return f;
}

} // namespace

void SetMamutApiFactory(TMamutApiFactory f)
{
    factory() = std::move(f);
}

std::unique_ptr<TMamutApi> CreateMamutApi()
{
    return factory() ? factory()() : nullptr;
}

} // namespace norvika::erp::mamut
