/*
 * Looks up the libcurl functions by name in the shared library and hands out one table of their
 * addresses, with libcurl's global set-up done as the last step of filling it. A failure to load
 * reaches callers as NetError, so they need not know LazyLibraryError.
 */
#include "CurlApi.h"

#include "NetError.h"
#include "core/LazyLibrary.h"


namespace net {

const CurlApi& curlApi()
{
    // Local static, so it is constructed on the first call to curlApi() and the same object serves
    // later calls.
    static platform::LazyLibrary library(QStringLiteral("libcurl.so.4"), QStringLiteral("nätverksbiblioteket libcurl"), false);
    try {
        return platform::functionTable<CurlApi>(library, [](platform::LazyLibrary& lib, CurlApi& api) {
            // A member added to CurlApi needs a line here too, since nothing else in this function
            // gives it a value.
            lib.resolve(api.global_init, "curl_global_init");
            lib.resolve(api.easy_init, "curl_easy_init");
            lib.resolve(api.easy_cleanup, "curl_easy_cleanup");
            lib.resolve(api.easy_reset, "curl_easy_reset");
            lib.resolve(api.easy_setopt, "curl_easy_setopt");
            lib.resolve(api.easy_getinfo, "curl_easy_getinfo");
            lib.resolve(api.easy_strerror, "curl_easy_strerror");
            lib.resolve(api.multi_init, "curl_multi_init");
            lib.resolve(api.multi_cleanup, "curl_multi_cleanup");
            lib.resolve(api.multi_add_handle, "curl_multi_add_handle");
            lib.resolve(api.multi_remove_handle, "curl_multi_remove_handle");
            lib.resolve(api.multi_perform, "curl_multi_perform");
            lib.resolve(api.multi_poll, "curl_multi_poll");
            lib.resolve(api.multi_info_read, "curl_multi_info_read");
            lib.resolve(api.slist_append, "curl_slist_append");
            lib.resolve(api.slist_free_all, "curl_slist_free_all");
            lib.resolve(api.version_info, "curl_version_info");
            // Once per process, before any handle exists (libcurl's global set-up is not
            // thread-safe; the table is filled once).
            api.global_init(CURL_GLOBAL_DEFAULT);
        });
    } catch (const platform::LazyLibraryError& e) {
        // Only LazyLibraryError is translated; other exceptions pass through unchanged.
        throw NetError(NetError::Kind::Other, QString::fromStdString(e.what()));
    }
}

} // namespace net
