/*
 * Keeps the registered report callbacks in one function-local static, empty until registration
 * moves a set in.
 */
#include "ReportMenu.h"

namespace norvika::main {

namespace {
TReportMenu& menu()
{
    static TReportMenu m;
    return m;
}
} // namespace

void RegisterReportMenu(TReportMenu m)
{
    menu() = std::move(m);
}

const TReportMenu& ReportMenu()
{
    return menu();
}

} // namespace norvika::main
