#include "CurlApi.h"

#include "NetError.h"
#include "core/LazyLibrary.h"

#include <memory>
#include <mutex>

namespace net {

namespace {

template <typename Pointer> void resolve(platform::LazyLibrary& library, Pointer& target, const char* name)
{
    target = reinterpret_cast<Pointer>(library.symbol(name));
}

} // namespace

const CurlApi& curlApi()
{
    static platform::LazyLibrary library(QStringLiteral("libcurl.so.4"), QStringLiteral("nätverksbiblioteket libcurl"), false);
    static std::unique_ptr<CurlApi> api;
    static std::once_flag once;
    try {
        std::call_once(once, [] {
            auto table = std::make_unique<CurlApi>();
            resolve(library, table->global_init, "curl_global_init");
            resolve(library, table->easy_init, "curl_easy_init");
            resolve(library, table->easy_cleanup, "curl_easy_cleanup");
            resolve(library, table->easy_reset, "curl_easy_reset");
            resolve(library, table->easy_setopt, "curl_easy_setopt");
            resolve(library, table->easy_getinfo, "curl_easy_getinfo");
            resolve(library, table->easy_strerror, "curl_easy_strerror");
            resolve(library, table->multi_init, "curl_multi_init");
            resolve(library, table->multi_cleanup, "curl_multi_cleanup");
            resolve(library, table->multi_add_handle, "curl_multi_add_handle");
            resolve(library, table->multi_remove_handle, "curl_multi_remove_handle");
            resolve(library, table->multi_perform, "curl_multi_perform");
            resolve(library, table->multi_poll, "curl_multi_poll");
            resolve(library, table->multi_info_read, "curl_multi_info_read");
            resolve(library, table->slist_append, "curl_slist_append");
            resolve(library, table->slist_free_all, "curl_slist_free_all");
            resolve(library, table->version_info, "curl_version_info");
            // Once per process, before any handle exists (libcurl's global set-up is not
            // thread-safe, call_once makes it so).
            table->global_init(CURL_GLOBAL_DEFAULT);
            api = std::move(table);
        });
    } catch (const platform::LazyLibraryError& e) {
        // call_once lets a later call try again: a library installed meanwhile is then found.
        throw NetError(NetError::Kind::Other, QString::fromStdString(e.what()));
    }
    return *api;
}

} // namespace net
