#pragma once

// The one way a window runs what the user asked for (a button, a menu command, a key, a double
// click): what goes wrong is told once, the same way in every window.

#include <functional>

namespace norvika::data {

// Runs action.
// - A rule that refused and aborted (db::AbortError) has shown its own message: the abort is
//   silent, so the user never sees a second box for it.
// - A failure with a text (any std::exception; our own exceptions' Swedish message) is shown in
//   the error box (ShowErrorMsg).
// - Anything else goes on to the program's failure handler, whose error dialog reports it.
// Returns true when the action ran to its end.
bool RunAction(const std::function<void()>& action);

} // namespace norvika::data
