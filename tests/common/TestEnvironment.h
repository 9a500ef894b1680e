#pragma once

#include "firebird/FbDatabase.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testenv {

// The process-wide temporary data folder (NORVIKA_DATA_DIR), made by the test main.
QString dataDir();

// A file of the source tree, e.g. sourcePath("db/norvika.sql").
QString sourcePath(const QString& relative);

// Writes a whole file, replacing what was there; a failure fails the running test.
void writeFile(const QString& path, const QByteArray& content);

// Prepares the private Firebird root once per process.
void ensureFirebird();

// Removes embedded databases a test made where later tests look (the process's data folder): the
// engine drops each (no other attachment may be open), and a file it cannot drop goes as a file.
void dropDatabases(const QStringList& paths);

// A company or system database created from its script in a folder of its own;
// the folder and the database go away with the object.
class TempDatabase {
public:
    explicit TempDatabase(const QString& script = QStringLiteral("db/norvika.sql"),
                          const QString& fileName = QStringLiteral("company.fdb"));
    ~TempDatabase();

    const fb::Target& target() const { return m_target; }
    fb::Credentials credentials() const { return {}; }
    QString path() const { return m_target.path; }
    // A fresh Qt connection with a unique name; closed and removed when the TempDatabase goes.
    QSqlDatabase connect(const QString& purpose = QStringLiteral("test"));

private:
    QTemporaryDir m_dir;
    fb::Target m_target;
    QStringList m_connections;
};

} // namespace testenv
