#pragma once

// How long a transaction of this program waits for a row that another transaction holds.
//
// Qt's Firebird driver starts every transaction with the engine's defaults, which wait without
// end: a save behind another user's unfinished one hung the program. The driver offers no
// transaction parameters, so the program starts those transactions itself: it supplies the
// client library's isc_start_transaction, which the driver calls, and adds a lock timeout to
// every start that asks for the defaults (concurrency, read-write, wait). Starts that name their
// own parameters pass unchanged. After the timeout the statement fails like an update conflict
// (SQLCODE -913), which the data layer reports in Swedish (db/EngineMessage.h).

namespace fb {

// Seconds a transaction started from now on waits for a lock; 1 to 32767. Default 10.
void setLockTimeout(int seconds);
int lockTimeout();

} // namespace fb
