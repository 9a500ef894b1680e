// A write the disk had no room for is told in Swedish with the folder, whatever language the
// operating system's part of the engine's text is in.

#include "firebird/DiskFull.h"

#include <QDir>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// The %1 takes the closing status line, so the rows built from this text differ only in the reason
// given and everything before it stays the same.
const QString kWrite = QStringLiteral("I/O error during \"write\" operation for file \"/data/norvika/Norvika1.fdb\"\n"
                                      "-Error while trying to write to file\n-%1");

TEST(DiskFull, TheEnginesTextsOfAFullDiskAreToldWithTheFolder)
{
    // The field full is the expected verdict on text and database together; what only labels a
    // failed check.
    struct Case {
        const char* what;
        QString text;
        QString database;
        bool full;
    };
    // The strerror row takes its reason from the C library this test runs on, so it follows the
    // process's locale; in an English one it may equal the first row. The Windows row names no
    // file in its text, so the database string is the only source of a folder there.
    const Case cases[] = {
        {"no space, in English", kWrite.arg(QStringLiteral("No space left on device")), QStringLiteral("/data/norvika/Norvika1.fdb"), true},
        {"no space, in the program's language", kWrite.arg(QString::fromLocal8Bit(std::strerror(ENOSPC))),
         QStringLiteral("/data/norvika/Norvika1.fdb"), true},
        {"the user's quota", kWrite.arg(QStringLiteral("Disk quota exceeded")), QStringLiteral("/data/norvika/Norvika1.fdb"), true},
        {"a Windows server", QStringLiteral("I/O error during \"WriteFile\" operation\n-There is not enough space on the disk."),
         QStringLiteral("server/3050:C:\\Data\\Norvika1.fdb"), true},
        {"another I/O error", kWrite.arg(QStringLiteral("Input/output error")), QStringLiteral("/data/norvika/Norvika1.fdb"), false},
        {"a refused row", QStringLiteral("violation of PRIMARY or UNIQUE KEY constraint"), QStringLiteral("/data/norvika/Norvika1.fdb"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fb::reportsDiskFull(c.text, c.database), c.full) << c.what;
        // With another cause the text must come back unchanged, so the Swedish checks further down
        // apply to full disks only.
        const QString told = fb::explainFailure(c.text, c.database);
        if (!c.full) {
            EXPECT_EQ(told, c.text) << c.what;
            continue;
        }
        EXPECT_TRUE(told.startsWith(QStringLiteral("Disken är full"))) << c.what << ": " << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("I/O error"))) << c.what << ": a lost database would close the program";
    }
    // The folder is the database path without its file name: /data/norvika/Norvika1.fdb gives
    // /data/norvika.
    EXPECT_EQ(fb::diskFullText(QStringLiteral("/data/norvika/Norvika1.fdb")),
              QStringLiteral("Disken är full: det finns inte plats kvar i mappen /data/norvika. Det som skulle sparas har inte "
                             "sparats; frigör utrymme på disken och försök sedan igen."));
    // In server/3050:/var/lib/norvika/Norvika1.fdb the host is named in the sentence, the port is
    // left out, and the folder comes from the path after the colon.
    EXPECT_TRUE(fb::diskFullText(QStringLiteral("server/3050:/var/lib/norvika/Norvika1.fdb"))
                    .startsWith(QStringLiteral("Disken är full på databasservern server: det finns inte plats kvar i mappen /var/lib/norvika.")));
}

TEST(DiskFull, AnUnnamedWriteFailureOnALocalDiskWithRoomIsNoFullDisk)
{
    // The engine's text names no reason: a local folder with room left says it was something else.
    QTemporaryDir folder;
    // The database file is not created here; the folder is what exists and has room.
    const QString database = QDir(folder.path()).filePath(QStringLiteral("Norvika1.fdb"));
    EXPECT_FALSE(fb::reportsDiskFull(QStringLiteral("I/O error during \"write\" operation for file \"%1\"").arg(database), database));
}

} // namespace
