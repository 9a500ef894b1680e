/*
 * Opens the PDF engine module on first use and gives all callers the same engine. Failures to
 * load, or a refused interface version, become EmyException with a text for the user, and the
 * engine's messages go to the diagnostic log.
 */
#include "PdfEngineAccess.h"

#include "core/LazyLibrary.h"
#include "log/DiagnosticLog.h"
#include "vbFunc.h"

#include <mutex>

namespace shared {

namespace {

void logRendererMessage(const QString& message)
{
    diag::message(QStringLiteral("poppler: ") + message);
}

} // namespace

pdfengine::Engine& loadPdfEngine(platform::LazyLibrary& module)
{
    pdfengine::Engine* engine = nullptr;
    try {
        engine = module.function<pdfengine::EntryPoint>(pdfengine::kEntryPoint)(pdfengine::kInterfaceVersion);
    } catch (const platform::LazyLibraryError& e) {
        throw EmyException(QString::fromStdString(e.what()));
    }
    if (!engine)
        throw EmyException(QStringLiteral("PDF-motorn hör till en annan version av programmet. Installera om programmet."));
    engine->setMessageHandler(&logRendererMessage);
    return *engine;
}

pdfengine::Engine& pdfEngine()
{
    static platform::LazyLibrary module(QStringLiteral("libnorvika_pdfengine.so"), QStringLiteral("PDF-motorn"), true);
    static std::mutex mutex;
    static pdfengine::Engine* engine = nullptr;
    std::lock_guard lock(mutex);
    // Set only after a successful load, so a failed attempt is repeated at the next call. The lock
    // keeps two threads from loading at once.
    if (!engine)
        engine = &loadPdfEngine(module);
    return *engine;
}

} // namespace shared
