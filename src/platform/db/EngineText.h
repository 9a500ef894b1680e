#pragma once

// The database engine's refusal in the words the user reads. The company and system databases
// refuse, by their own rules, what a user's login may not write; the engine wraps such a refusal
// in its English frame (the exception's name, "At trigger ..."), and refuses a missing privilege
// in English altogether.

#include <QString>

class QSqlError;

namespace db {

// The engine's text of a failure as the user reads it: the message of an exception the
// database's rules raised, without the engine's frame; a refused privilege as a Swedish
// sentence naming what was refused; any other text unchanged.
QString EngineText(const QString& engineText);
// The same for a failure Qt's driver reports (its database text, else its own).
QString EngineText(const QSqlError& error);

// True when the text is the database's refusal by its rules (an exception it raised or a
// missing privilege), as opposed to a fault of the statement or the connection.
bool IsRefusal(const QString& engineText);

} // namespace db
