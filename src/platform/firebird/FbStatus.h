#pragma once

#include "FbError.h"

#include <ibase.h>

namespace fb::detail {

// A status vector of the client library that reports a failure.
bool failed(const ISC_STATUS* status);
// Throws the status vector's failure as fb::Error with the engine's codes and texts; context, when
// not blank, goes before the engine's text.
[[noreturn]] void raise(const ISC_STATUS* status, const QString& context);

} // namespace fb::detail
