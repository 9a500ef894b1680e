#include "LockTimeout.h"

#include <ibase.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <vector>

namespace fb {

namespace {

std::atomic<int> g_seconds{10};

using StartMultiple = ISC_STATUS (*)(ISC_STATUS*, isc_tr_handle*, short, void*);

// The client library's own start, through the library's handle: a lookup in the program's
// global scope would find the function below again.
StartMultiple realStart()
{
    static const StartMultiple start = [] {
        void* library = dlopen("libfbclient.so.2", RTLD_NOW | RTLD_LOCAL);
        return library ? reinterpret_cast<StartMultiple>(dlsym(library, "isc_start_multiple")) : nullptr;
    }();
    return start;
}

// One database of a start, as isc_start_multiple takes it.
struct TransactionElement {
    isc_db_handle* database;
    ISC_LONG length;
    const ISC_SCHAR* parameters;
};

} // namespace

void setLockTimeout(int seconds)
{
    g_seconds = std::clamp(seconds, 1, 32767);
}

int lockTimeout()
{
    return g_seconds;
}

} // namespace fb

// Called by Qt's driver in place of the client library's function of this name (the program
// exports it, see the link options of norvika_platform).
extern "C" ISC_STATUS ISC_EXPORT_VARARG isc_start_transaction(ISC_STATUS* status, isc_tr_handle* transaction, short count, ...)
{
    const fb::StartMultiple start = fb::realStart();
    if (!start) {
        status[0] = isc_arg_gds;
        status[1] = isc_bad_db_handle;
        status[2] = isc_arg_end;
        return status[1];
    }
    const int seconds = fb::g_seconds;
    const ISC_SCHAR parameters[] = {isc_tpb_version3,
                                    isc_tpb_concurrency,
                                    isc_tpb_write,
                                    isc_tpb_wait,
                                    isc_tpb_lock_timeout,
                                    2,
                                    static_cast<ISC_SCHAR>(seconds & 0xff),
                                    static_cast<ISC_SCHAR>((seconds >> 8) & 0xff)};
    std::vector<fb::TransactionElement> elements(count > 0 ? count : 0);
    va_list arguments;
    va_start(arguments, count);
    for (fb::TransactionElement& e : elements) {
        e.database = va_arg(arguments, isc_db_handle*);
        e.length = va_arg(arguments, int);
        e.parameters = va_arg(arguments, const ISC_SCHAR*);
        if (e.length == 0 || !e.parameters) {
            e.parameters = parameters;
            e.length = sizeof parameters;
        }
    }
    va_end(arguments);
    return start(status, transaction, count, elements.data());
}
