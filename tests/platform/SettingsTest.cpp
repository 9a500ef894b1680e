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
    EXPECT_EQ(platform::registry()->value(QStringLiteral("config/host")).toString(), QStringLiteral("server"));
}
