/*
 * Checks how the installation's ini file and the per-user settings are read, above all what
 * happens when the file is damaged. The tests write norvika.ini in the configuration directory
 * themselves and remove it afterwards, because all of them share that one path.
 */
#include "core/Paths.h"
#include "core/Settings.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(Settings, IniIntegersFallBackOnGarbage)
{
    QDir().mkpath(platform::configDirectory());
    QFile ini(QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Holds one good number, one text that is no number and one empty value. The last two must
    // give the caller's default, as a missing key does.
    ini.write("[server]\nport=8790\ntimeout=abc\nblank=\n");
    ini.close();
    auto settings = platform::installationIni();
    EXPECT_EQ(platform::readInt(*settings, QStringLiteral("server/port"), 1), 8790);
    EXPECT_EQ(platform::readInt(*settings, QStringLiteral("server/timeout"), 30), 30);
    EXPECT_EQ(platform::readInt(*settings, QStringLiteral("server/blank"), 5), 5);
    EXPECT_EQ(platform::readInt(*settings, QStringLiteral("server/missing"), 7), 7);
    ini.remove();
}

TEST(Settings, RegistryIsPrivateToTheTestRun)
{
    auto reg = platform::registry();
    reg->setValue(QStringLiteral("config/host"), QStringLiteral("server"));
    reg->sync();
    EXPECT_TRUE(reg->fileName().startsWith(platform::dataDirectory())) << reg->fileName().toStdString();
    // Read through a second object, which shows that the value was stored and not just held in
    // reg.
    EXPECT_EQ(platform::registry()->value(QStringLiteral("config/host")).toString(), QStringLiteral("server"));
}

TEST(Settings, ProblemsOfTheInstallationFileAreNamed)
{
    using platform::IniProblem;
    QDir().mkpath(platform::configDirectory());
    const QString path = QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini"));
    struct Case {
        const char* content; // nullptr: no file
        IniProblem expected;
    };
    const Case cases[] = {
        {nullptr, IniProblem::None},
        {"; kommentar\n[system]\nsavelogin=false\n\n[log]\naktiv=\n", IniProblem::None},
        {"[system\nsavelogin=false\n", IniProblem::Malformed},
        {"[system]\nsavelogin\n", IniProblem::Malformed},
        {"[system]\n=false\n", IniProblem::Malformed},
    };
    for (const Case& c : cases) {
        // A null content cannot be printed as text, so it gets a name of its own.
        SCOPED_TRACE(c.content ? c.content : "no file");
        QFile::remove(path);
        if (c.content) {
            QFile ini(path);
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(c.content);
        }
        EXPECT_EQ(platform::installationIniProblem(), c.expected);
    }
    QFile::remove(path);
    // A directory in place of the file exists but cannot be opened as one, which gives Unreadable
    // without depending on file permissions.
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_EQ(platform::installationIniProblem(), IniProblem::Unreadable);
    EXPECT_TRUE(platform::installationIniProblemText(IniProblem::Unreadable).contains(QStringLiteral("kunde inte läsas")));
    EXPECT_TRUE(platform::installationIniProblemText(IniProblem::None).isEmpty());
    QDir(path).removeRecursively();
}
