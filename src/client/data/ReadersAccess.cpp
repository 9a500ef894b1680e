/*
 * Gets the readers' Api from a shared library held in one function-local static, and rethrows a
 * library error as EmyException with the same text.
 */
#include "readers/Readers.h"

#include "core/LazyLibrary.h"
#include "vbFunc.h"

namespace norvika::readers {

const Api& readersApi()
{
    static platform::LazyLibrary module(QStringLiteral("libnorvika_readers.so"), QStringLiteral("uttrycks- och QR-läsaren"), true);
    try {
        return *module.function<const Api*()>("norvika_readers_api")();
    } catch (const platform::LazyLibraryError& e) {
        throw shared::EmyException(QString::fromStdString(e.what()));
    }
}

} // namespace norvika::readers
