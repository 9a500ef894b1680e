/*
 * Gives the tests files and short-lived Firebird databases to work on. A TempDatabase prepares the
 * engine, builds a database from a source-tree script in its own folder under the data folder, and
 * keeps the name of each connection it opens so that its destructor can close them.
 */
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QUuid>

#include <gtest/gtest.h>

namespace testenv {

QString dataDir() { return qEnvironmentVariable("NORVIKA_DATA_DIR"); }

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // A failed ASSERT leaves only this function, so the caller runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size()) << path.toStdString();
}

QString sourcePath(const QString& relative)
{
    QString root = qEnvironmentVariable("NORVIKA_SOURCE_DIR");
    if (root.isEmpty())
        root = QStringLiteral(NORVIKA_SOURCE_DIR);
    return QDir(root).filePath(relative);
}

void ensureFirebird()
{
    static bool done = false;
    if (!done) {
        fb::prepareEnvironment(dataDir());
        // Set last, so that an exception from the preparation lets the next call try again.
        done = true;
    }
}

void dropDatabases(const QStringList& paths)
{
    for (const QString& path : paths) {
        if (!QFile::exists(path))
            continue;
        try {
            fb::dropDatabase({QString(), QString(), path}, {});
        } catch (const std::exception&) {
            QFile::remove(path);
        }
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    }
}

TempDatabase::TempDatabase(const QString& script, const QString& fileName)
    : m_dir(dataDir() + QStringLiteral("/db-XXXXXX"))
{
    ensureFirebird();
    m_target.path = m_dir.filePath(fileName);
    fb::createDatabase(m_target, credentials(), sourcePath(script));
}

TempDatabase::~TempDatabase()
{
    // This body runs before m_dir is destroyed and removes the folder, so the connections are
    // closed first.
    for (const QString& name : m_connections)
        fb::closeConnection(name);
}

QSqlDatabase TempDatabase::connect(const QString& purpose)
{
    const QString name = purpose + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_connections << name;
    return fb::openConnection(m_target, credentials(), name);
}

} // namespace testenv
