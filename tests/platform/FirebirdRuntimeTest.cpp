// Where the engine's runtime files go: out of the data folder (a full or read-only data disk must
// not bring the engine down), and into one lock folder for every program on the same data
// folder, whatever each program's own environment says.

#include "TestEnvironment.h"

#include "firebird/FbDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// What the helper program printed about its choice of folders. A field stays empty when its line
// is absent, so an empty failure means that no error was told.
struct Prepared {
    QString root;
    QString lock;
    QString failure;
};

// What a second program (another process) is pointed at for the data folder. runtime: its
// $XDG_RUNTIME_DIR, "-" for none.
Prepared prepareIn(const QString& dataFolder, const QString& runtime, const QString& tempFolder = QString())
{
    QProcess child;
    // The child starts from this process's environment, where FIREBIRD and FIREBIRD_LOCK may
    // already be set. Both are taken out, or the child would inherit a choice made here instead of
    // making its own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("FIREBIRD"));
    env.remove(QStringLiteral("FIREBIRD_LOCK"));
    if (runtime == u"-")
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    else
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Without a folder given, the child keeps the TMPDIR it inherits.
    if (!tempFolder.isEmpty())
        env.insert(QStringLiteral("TMPDIR"), tempFolder);
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(NORVIKA_FBENV_HELPER), {dataFolder});
    // A timeout is recorded as a failure, but the function goes on and returns what could be read.
    EXPECT_TRUE(child.waitForFinished(30000));
    Prepared result;
    for (const QString& line : QString::fromLocal8Bit(child.readAllStandardOutput()).split(u'\n')) {
        // The space is part of the prefix: it keeps a FIREBIRD_LOCK line out of this branch. The
        // offsets are the prefix lengths, 9 for "FIREBIRD ", 14 for "FIREBIRD_LOCK " and 4 for
        // "FEL ".
        if (line.startsWith(QLatin1String("FIREBIRD ")))
            result.root = line.mid(9);
        else if (line.startsWith(QLatin1String("FIREBIRD_LOCK ")))
            result.lock = line.mid(14);
        else if (line.startsWith(QLatin1String("FEL ")))
            result.failure = line.mid(4);
    }
    return result;
}

// Leaves access to the owner alone and returns the path. The caller's object still owns the folder
// and must outlive the use of the path, since its destructor removes the folder.
QString privateFolder(QTemporaryDir& dir)
{
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir.path();
}

TEST(FirebirdRuntime, TheLockFolderLiesInTheRuntimeFolderNotInTheDataFolder)
{
    // Has to come first, as the folders are read from this process's environment right after it.
    testenv::ensureFirebird();
    const QString lock = QString::fromLocal8Bit(qgetenv("FIREBIRD_LOCK"));
    const QString root = QString::fromLocal8Bit(qgetenv("FIREBIRD"));
    const QString data = QDir(testenv::dataDir()).canonicalPath();
    EXPECT_EQ(lock, root + QStringLiteral("/lock"));
    EXPECT_EQ(fb::runtimeFolder(), root);
    EXPECT_TRUE(QFileInfo(lock).isDir());
    // Both sides are resolved through symbolic links before they are compared, so a link leading
    // into the data folder would be found out. The slash after the folder keeps a neighbour such
    // as /x/data2 from counting as inside /x/data.
    EXPECT_FALSE(QFileInfo(lock).canonicalFilePath().startsWith(data + u'/')) << lock.toStdString();
    EXPECT_TRUE(lock.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + u'/')) << lock.toStdString();
    // The data folder names it for the other programs.
    EXPECT_EQ(QFileInfo(QDir(testenv::dataDir()).filePath(QStringLiteral("firebird-runtime"))).symLinkTarget(), root);
}

TEST(FirebirdRuntime, EveryProgramOnADataFolderUsesTheSameLockFolder)
{
    QTemporaryDir data;
    QTemporaryDir runtimeA;
    QTemporaryDir runtimeB;
    QTemporaryDir temp;
    // The first program finds an empty data folder and settles the lock folder, here below
    // runtimeA; the later programs are measured against it.
    const Prepared first = prepareIn(data.path(), privateFolder(runtimeA));
    ASSERT_TRUE(first.failure.isEmpty()) << first.failure.toStdString();
    ASSERT_TRUE(first.lock.startsWith(runtimeA.path() + u'/')) << first.lock.toStdString();
    EXPECT_EQ(first.lock, first.root + QStringLiteral("/lock"));

    struct Case {
        const char* what;
        QString runtime;
    };
    // The cases cover a later program's own setting being equal, different, absent and unfit; the
    // answer must be the first program's folder in all four.
    const Case cases[] = {
        {"the same runtime folder", runtimeA.path()},
        {"another runtime folder of its own", privateFolder(runtimeB)},
        {"no runtime folder (a program started outside the desktop session)", QStringLiteral("-")},
        {"a runtime folder others may write to", temp.path()},
    };
    // Done before the loop, as the last case hands this folder over as a runtime folder and needs
    // it writable for others by then.
    QFile::setPermissions(temp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::WriteOther | QFileDevice::ReadOther | QFileDevice::ExeOther);
    for (const Case& c : cases) {
        const Prepared later = prepareIn(data.path(), c.runtime, temp.path());
        EXPECT_TRUE(later.failure.isEmpty()) << c.what << ": " << later.failure.toStdString();
        EXPECT_EQ(later.lock, first.lock) << c.what;
    }
}

TEST(FirebirdRuntime, ALockFolderGoneWithTheSessionIsMadeAnewWhereTheNextProgramRuns)
{
    QTemporaryDir data;
    QTemporaryDir runtimeA;
    QTemporaryDir runtimeB;
    const Prepared first = prepareIn(data.path(), privateFolder(runtimeA));
    ASSERT_TRUE(first.failure.isEmpty()) << first.failure.toStdString();
    // A logout or a reboot empties the runtime folder.
    ASSERT_TRUE(QDir(first.root).removeRecursively());

    // The other runtime folder is given so that a new choice can be told from the old one
    // returning.
    const Prepared next = prepareIn(data.path(), privateFolder(runtimeB));
    ASSERT_TRUE(next.failure.isEmpty()) << next.failure.toStdString();
    EXPECT_TRUE(next.lock.startsWith(runtimeB.path() + u'/')) << next.lock.toStdString();
    // The link must have been moved to the new folder, or a third program would look for the one
    // that is gone.
    EXPECT_EQ(QFileInfo(data.filePath(QStringLiteral("firebird-runtime"))).symLinkTarget(), next.root);
    // And the one after it follows.
    EXPECT_EQ(prepareIn(data.path(), privateFolder(runtimeA)).lock, next.lock);
}

TEST(FirebirdRuntime, WithoutARuntimeFolderTheFilesGoToAFolderOfTheUsersOwnInTheTemporaryFolder)
{
    QTemporaryDir data;
    QTemporaryDir temp;
    const Prepared prepared = prepareIn(data.path(), QStringLiteral("-"), temp.path());
    ASSERT_TRUE(prepared.failure.isEmpty()) << prepared.failure.toStdString();
    // The folder carries the effective user id, so users sharing one temporary folder get
    // different ones: user 1000 gets norvika-1000.
    const QString own = temp.path() + QStringLiteral("/norvika-%1").arg(::geteuid());
    EXPECT_TRUE(prepared.lock.startsWith(own + u'/')) << prepared.lock.toStdString();
    // The mask picks out writing by the group and reading or writing by others; an empty result
    // means that none of these is allowed. The remaining bits are not looked at.
    EXPECT_EQ(QFileInfo(own).permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther | QFileDevice::ReadOther),
              QFileDevice::Permissions());
}

} // namespace
