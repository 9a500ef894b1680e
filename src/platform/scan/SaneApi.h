#pragma once

// libsane, opened on the first scan or device listing instead of at program start: most sessions
// never scan, and loading SANE's backends costs the start noticeably. Only the declarations of
// sane.h are used; every call goes through this table.

#include <sane/sane.h>

namespace scan {

struct SaneApi {
    decltype(&::sane_init) init;
    decltype(&::sane_get_devices) get_devices;
    decltype(&::sane_open) open;
    decltype(&::sane_close) close;
    decltype(&::sane_get_option_descriptor) get_option_descriptor;
    decltype(&::sane_control_option) control_option;
    decltype(&::sane_get_parameters) get_parameters;
    decltype(&::sane_start) start;
    decltype(&::sane_read) read;
    decltype(&::sane_cancel) cancel;
    decltype(&::sane_strstatus) strstatus;
};

// The table, libsane opened and initialised (once per process) on first use; throws ScanError
// when libsane cannot be opened.
const SaneApi& saneApi();

} // namespace scan
