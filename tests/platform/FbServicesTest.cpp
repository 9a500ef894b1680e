// Backup and restore through the engine's service manager, embedded and on a private Firebird
// server: Swedish letters survive, counts are equal, an existing target is refused.

#include "firebird/FbServices.h"

#include "FirebirdServer.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Two of the three names hold letters outside ASCII, so a wrong character set on the way through a
// backup shows up as a changed name and not only as a changed count.
const QByteArray kScript = "CREATE TABLE kund (id INTEGER NOT NULL PRIMARY KEY, namn VARCHAR(30));\n"
                           "INSERT INTO kund VALUES (1, 'Åsa Ängström');\n"
                           "INSERT INTO kund VALUES (2, 'Örjan Ödman');\n"
                           "INSERT INTO kund VALUES (3, 'Berg');\n";

// The handle passed by value shares the caller's connection. A failed query is recorded as a test
// failure and gives an empty list, and the query is gone on return, so nothing here holds the
// connection when the caller closes it.
QStringList names(QSqlDatabase db)
{
    QSqlQuery query(db);
    EXPECT_TRUE(query.exec(QStringLiteral("SELECT namn FROM kund ORDER BY id")));
    QStringList result;
    while (query.next())
        result << query.value(0).toString();
    return result;
}

// In the order of the ids, as names() sorts by id.
const QStringList kNames{QStringLiteral("Åsa Ängström"), QStringLiteral("Örjan Ödman"), QStringLiteral("Berg")};

TEST(FbServices, EmbeddedBackupAndRestoreKeepEveryRow)
{
    QTemporaryDir scripts;
    const QString script = scripts.filePath(QStringLiteral("kund.sql"));
    testenv::writeFile(script, kScript);
    testenv::TempDatabase source(script, QStringLiteral("kund.fdb"));
    // Checked before the backup, so a wrong name after the restore can't come from the way the
    // script was read.
    ASSERT_EQ(names(source.connect()), kNames);

    // QTemporaryDir replaces the XXXXXX with letters of its own, so runs on the same data folder
    // don't collide.
    QTemporaryDir folder(testenv::dataDir() + QStringLiteral("/backup-XXXXXX"));
    const QString backup = folder.filePath(QStringLiteral("kund.fbk"));
    QStringList lines;
    fb::backupDatabase(source.target(), backup, source.credentials(), [&](const QString& line) { lines << line; });
    EXPECT_TRUE(QFileInfo(backup).size() > 0);
    EXPECT_FALSE(lines.isEmpty()) << "verbose output, line by line";

    fb::Target restored;
    // The Swedish letters in the file name put the path itself to the test, not only the rows.
    restored.path = folder.filePath(QStringLiteral("återställd.fdb"));
    fb::restoreDatabase(backup, restored, source.credentials());
    {
        // The block ends the life of this handle before removeDatabase is called; Qt warns that a
        // connection is still in use when a handle to it remains.
        QSqlDatabase db = fb::openConnection(restored, source.credentials(), QStringLiteral("restored"));
        EXPECT_EQ(names(db), kNames);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("restored"));

    // A restore never writes over a database.
    const qint64 size = QFileInfo(restored.path).size();
    EXPECT_THROW(fb::restoreDatabase(backup, restored, source.credentials()), fb::Error);
    // An unchanged size shows that the refused restore did not truncate or replace the file.
    EXPECT_EQ(QFileInfo(restored.path).size(), size);

    // A database that is not there fails, whatever lies beside the backup file.
    fb::Target missing;
    missing.path = folder.filePath(QStringLiteral("finns-inte.fdb"));
    EXPECT_THROW(fb::backupDatabase(missing, folder.filePath(QStringLiteral("finns-inte.fbk")), source.credentials()), fb::Error);
}

TEST(FbServices, ServerBackupAndRestoreThroughItsPort)
{
    testenv::FirebirdServer server;
    // Without an installed server the test is skipped, not failed, and that is settled before
    // start() is tried.
    if (!testenv::FirebirdServer::installed())
        GTEST_SKIP() << "Firebird-servern saknas (paketet firebird3.0-server)";
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    QTemporaryDir scripts;
    const QString script = scripts.filePath(QStringLiteral("kund.sql"));
    testenv::writeFile(script, kScript);
    fb::createDatabase(server.target(QStringLiteral("kund.fdb")), server.sysDba(), script);

    // The service manager of a server opens the backup file in the server's own process, so the
    // path has to be one that process can reach and write.
    const QString backup = QDir(server.databaseFolder()).filePath(QStringLiteral("kund.fbk"));
    fb::backupDatabase(server.target(QStringLiteral("kund.fdb")), backup, server.sysDba());
    fb::restoreDatabase(backup, server.target(QStringLiteral("kopia.fdb")), server.sysDba());
    // The script inserts three rows, and the row with id 2 is read as well because a count alone
    // would not show damaged letters.
    EXPECT_EQ(server.scalar(QStringLiteral("kopia.fdb"), QStringLiteral("SELECT COUNT(*) FROM kund")).toInt(), 3);
    EXPECT_EQ(server.scalar(QStringLiteral("kopia.fdb"), QStringLiteral("SELECT namn FROM kund WHERE id = 2")).toString(),
              QStringLiteral("Örjan Ödman"));

    // A copy with nothing but the password changed, on a database that was backed up a moment ago,
    // so the login is what makes this call fail.
    fb::Credentials wrong = server.sysDba();
    wrong.password = QStringLiteral("fel");
    EXPECT_THROW(fb::backupDatabase(server.target(QStringLiteral("kund.fdb")), backup, wrong), fb::Error);
    // kopia.fdb exists since the restore above, which went through with the same backup and login.
    EXPECT_THROW(fb::restoreDatabase(backup, server.target(QStringLiteral("kopia.fdb")), server.sysDba()), fb::Error)
        << "an existing target is refused";
}

} // namespace
