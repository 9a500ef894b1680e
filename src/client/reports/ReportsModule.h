#pragma once

namespace norvika::reports {

// At program start: the program's report functions, the main window's report menu (template
// captions and the print dialogs) and the panels of this library.
void RegisterReports();

} // namespace norvika::reports
