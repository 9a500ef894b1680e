#pragma once

// The report menu's way to the report library above the main window: it reads a template's
// caption and whether it has auto-search fields, and shows a template's print dialog. The report
// library registers it at start; without it the menu tells that printing is not in this version.

#include <QString>

#include <functional>

namespace norvika::main {

class TMainForm;

struct TReportMenu {
    // Throws for a file that is no template (the message names it).
    std::function<void(const QString& path, QString& displayLabel, bool& hasAutoSearch)> Load;
    // The print dialog (with selection fields when hasAutoSearch), modal, owned by owner.
    std::function<void(TMainForm& owner, const QString& path, bool hasAutoSearch)> Show;
};

void RegisterReportMenu(TReportMenu menu);
const TReportMenu& ReportMenu();

} // namespace norvika::main
