#pragma once

// The mail engine (MailEngine.h) is opened on first use: its module and the mail and TLS
// libraries it links are loaded only when a program first sends or reads e-mail.

#include "MailEngine.h"

namespace platform {
class LazyLibrary;
}

namespace mail {

// The engine of libnorvika_mailengine.so, opened on the first call. Throws platform::LazyLibraryError
// with a Swedish text when the module cannot be opened or belongs to another build; a later call
// tries again.
Engine& mailEngine();

// The engine of the given module (mailEngine's own path, for any module file name).
Engine& loadMailEngine(platform::LazyLibrary& module);

} // namespace mail
