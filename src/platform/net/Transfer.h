#pragma once

#include <QtGlobal>

#include <functional>

namespace net {

// Hooks a caller hangs on a client to follow and stop long transfers, e.g. from a progress
// window. Both run on the thread that runs the transfer, between its network reads and writes.
struct TransferHooks {
    // Bytes moved so far and the announced size (0 when the server announced none).
    std::function<void(qint64 done, qint64 total)> progress;
    // Polled at least every 100 ms and on every chunk; returning true stops the transfer with
    // NetError::Kind::Cancelled (a download to file then leaves no file).
    std::function<bool()> cancelRequested;
};

} // namespace net
