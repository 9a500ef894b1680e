/*
 * Asks the module's entry point for an engine of this build's interface version and keeps the
 * pointer in a function static. The mutex makes concurrent first callers wait for one load; a
 * throw leaves the pointer null.
 */
#include "MailEngineAccess.h"

#include "core/LazyLibrary.h"

#include <mutex>

namespace mail {

Engine& loadMailEngine(platform::LazyLibrary& module)
{
    Engine* engine = module.function<EntryPoint>(kEntryPoint)(kInterfaceVersion);
    if (!engine)
        throw platform::LazyLibraryError(
            "E-postmodulen hör till en annan version av programmet. Installera om programmet.");
    return *engine;
}

Engine& mailEngine()
{
    static platform::LazyLibrary module(QStringLiteral("libnorvika_mailengine.so"), QStringLiteral("E-postmodulen"), true);
    static std::mutex mutex;
    static Engine* engine = nullptr;
    std::lock_guard lock(mutex);
    if (!engine)
        engine = &loadMailEngine(module);
    return *engine;
}

} // namespace mail
