#pragma once

#include <QString>
#include <QStringList>

namespace fb {

// Splits an isql-style script into single statements. Honours SET TERM (procedure and trigger
// bodies hold semicolons), quoted strings and identifiers, and both comment forms. SET TERM,
// COMMIT, SET SQL DIALECT and SET NAMES are consumed here: the runner commits after every statement.
QStringList splitScript(const QString& script);

} // namespace fb
