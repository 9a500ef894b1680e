#pragma once

// The viewer's program body: the user's locale, the application with the main window on the task
// bar, the main window, then the data module, and the message loop. No single-instance guard:
// any number of viewers may run beside the main program on the same database.
//
// NORVIKA_VIEWER_NO_USER (set by the process tests): message boxes are printed to standard output
// ("Meddelande: <text>") instead of shown, the login dialog counts as cancelled ("Inloggning
// visas"), and the run ends once the first page is shown, printing the caption and the number of
// thumbnails.

namespace norvika::viewer {

int RunViewer(int& argc, char** argv);

} // namespace norvika::viewer
