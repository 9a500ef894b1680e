/*
 * Fills the table of libsane functions that the scanning code calls through, starts SANE, and
 * turns a failure of either step into a ScanError. The entries are resolved before sane_init is
 * called, since the initialiser itself goes through the table.
 */
#include "SaneApi.h"

#include "Scanner.h"
#include "core/LazyLibrary.h"

namespace scan {

const SaneApi& saneApi()
{
    static platform::LazyLibrary library(QStringLiteral("libsane.so.1"), QStringLiteral("skannerbiblioteket SANE"), false);
    try {
        return platform::functionTable<SaneApi>(library, [](platform::LazyLibrary& lib, SaneApi& api) {
            lib.resolve(api.init, "sane_init");
            lib.resolve(api.get_devices, "sane_get_devices");
            lib.resolve(api.open, "sane_open");
            lib.resolve(api.close, "sane_close");
            lib.resolve(api.get_option_descriptor, "sane_get_option_descriptor");
            lib.resolve(api.control_option, "sane_control_option");
            lib.resolve(api.get_parameters, "sane_get_parameters");
            lib.resolve(api.start, "sane_start");
            lib.resolve(api.read, "sane_read");
            lib.resolve(api.cancel, "sane_cancel");
            lib.resolve(api.strstatus, "sane_strstatus");
            // SANE is set up once for the process and left open: its backends keep state
            // (network discovery, USB handles) that a second set-up would only rebuild.
            SANE_Int version = 0;
            // Calls here use api, the table being filled; going through saneApi() would re-enter
            // this function before the table is ready. The null argument means that no
            // authorisation callback is given.
            const SANE_Status status = api.init(&version, nullptr);
            if (status != SANE_STATUS_GOOD)
                throw platform::LazyLibraryError(
                    QStringLiteral("Skannerbiblioteket SANE kunde inte startas (%1).")
                        .arg(QString::fromUtf8(api.strstatus(status)))
                        .toStdString());
        });
    } catch (const platform::LazyLibraryError& e) {
        // The message was stored as UTF-8 by toStdString(), which fromStdString() reads back, so
        // the Swedish letters survive.
        throw ScanError(QString::fromStdString(e.what()));
    }
}

} // namespace scan
