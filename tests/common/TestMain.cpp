// Shared main of every test program: a Qt application without a display, and a private data
// folder and settings store, so tests never touch a user's files.
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dataDir(QDir::tempPath() + QStringLiteral("/norvika-test-XXXXXX"));
    qputenv("NORVIKA_DATA_DIR", dataDir.path().toUtf8());
    qputenv("NORVIKA_CONFIG_DIR", (dataDir.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (dataDir.path() + QStringLiteral("/xdg-config")).toUtf8());
    // The engine's runtime files (its lock tables) go in a folder of the run's own beside the
    // data folder, as they would for a user, and go when the program ends.
    QTemporaryDir runtimeDir(QDir::tempPath() + QStringLiteral("/norvika-test-runtime-XXXXXX"));
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dataDir.path() + QStringLiteral("/settings"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dataDir.path() + QStringLiteral("/settings"));

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vebro"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvika"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
