// Shared main of every test program: a Qt application without a display, and a private data
// folder and settings store, so tests never touch a user's files.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Every test finds the settings store as its suite set it up: a grid layout, form size or choice
// stored by one test would otherwise change what the next test's window shows, and a test passing
// alone would fail after another.
class SettingsRestorer : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        QFile ini(iniPath());
        m_ini = ini.open(QIODevice::ReadOnly) ? std::optional<QByteArray>(ini.readAll()) : std::nullopt;
        m_before.clear();
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vebro"), QStringLiteral("Norvika"));
        for (const QString& key : settings.allKeys())
            m_before.insert(key, settings.value(key));
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vebro"), QStringLiteral("Norvika"));
        settings.clear();
        for (auto it = m_before.cbegin(); it != m_before.cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
        // And the installation's norvika.ini as it was.
        QFile ini(iniPath());
        const std::optional<QByteArray> now = ini.open(QIODevice::ReadOnly) ? std::optional<QByteArray>(ini.readAll()) : std::nullopt;
        ini.close();
        if (now == m_ini)
            return;
        if (!m_ini)
            ini.remove();
        else if (ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            ini.write(*m_ini);
    }

private:
    static QString iniPath() { return QDir(qEnvironmentVariable("NORVIKA_CONFIG_DIR")).filePath(QStringLiteral("norvika.ini")); }

    QVariantMap m_before;
    std::optional<QByteArray> m_ini;
};

} // namespace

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
    ::testing::UnitTest::GetInstance()->listeners().Append(new SettingsRestorer);
    return RUN_ALL_TESTS();
}
