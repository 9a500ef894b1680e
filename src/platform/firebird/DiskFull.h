#pragma once

// A write the disk had no room for, told the user in Swedish with the folder that is full.
// The engine reports it as an I/O error whose last line is the operating system's text (in the
// program's language); left as it is, the text would also read as a lost database, which closes
// the program, while the user's work is safe and only waits for room on the disk.

#include <QString>

namespace fb {

// True when the engine's text tells that a write found no room (the disk or the user's quota is
// full). databaseName, the database's connection string, decides for an I/O error on writing
// whose reason the text does not name: a local database whose folder has next to no room left.
bool reportsDiskFull(const QString& engineText, const QString& databaseName = QString());

// "Disken är full …" with the folder of the database (on a server: the server and its folder).
QString diskFullText(const QString& databaseName);

// The disk-full text when the engine's text tells of a full disk, else the engine's text.
QString explainFailure(const QString& engineText, const QString& databaseName);

} // namespace fb
