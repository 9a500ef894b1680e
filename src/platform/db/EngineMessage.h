#pragma once

// The engine's refusal of a statement in the words of this system, for the user.
//
// - Two users on one row: the engine's "deadlock - update conflicts with concurrent update"
//   (after the lock timeout of firebird/LockTimeout.h, or because the other committed first)
//   becomes a Swedish text that says whether the other is still at it and, where the engine's
//   monitoring shows it, who (the user id each session leaves on its connection).
// - A row whose invoice (or other owner) is gone: the foreign-key violation becomes a Swedish
//   text.
// - The database's own rules: "exception 1 - E_NORVIKA - <text> - At trigger ..." becomes <text>.
// Anything else keeps the engine's text.

#include <QString>
#include <QtGlobal>

class QSqlDatabase;
class QSqlError;

namespace db {

// SQLCODE of an update conflict, a deadlock and a lock timeout on a row.
inline constexpr int kSqlCodeConflict = -913;
// SQLCODE of a foreign-key violation.
inline constexpr int kSqlCodeForeignKey = -530;

// The context variable (namespace USER_SESSION) that names the program's user on a connection.
inline constexpr const char* kUserContextVariable = "NORVIKA_USERID";

// The text for error, asking connection's monitoring tables who holds a contested row. elapsedMs:
// how long the failed statement ran (a conflict after about the lock timeout was a wait for a
// row that is still held), -1 when unknown.
QString engineMessage(const QSqlError& error, const QSqlDatabase& connection, qint64 elapsedMs = -1);
// The same without a connection to ask.
QString engineMessage(const QSqlError& error);
// The same for an engine's text and SQLCODE that reached the program some other way.
QString engineMessage(const QString& text, int sqlCode);

// True when the text or code is a conflict with another user's work on the same row.
bool isConflict(int sqlCode, const QString& text);

} // namespace db
