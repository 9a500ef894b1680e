#pragma once

// The default installation as the first run of scripts/run makes it (Demo AB with its demo data
// and sample invoices), in a folder of its own that goes with the object.

#include "FirstRun.h"

#include "TestEnvironment.h"

#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

namespace apptest {

inline const QString kAdmin = QStringLiteral("ADM");
inline const QString kAdminPassword = QStringLiteral("Adm-Hemlis2");

class DefaultInstallation {
public:
    DefaultInstallation()
    {
        QTextStream out(&m_printed);
        const app::FirstRunAnswers answers{QStringLiteral("Sys-Hemlis1"), kAdmin, QStringLiteral("Anna"), kAdminPassword};
        m_made = app::runFirstRun(dataFolder(), [&] { return answers; }, out);
        EXPECT_TRUE(m_made) << m_printed.toStdString();
    }
    bool made() const { return m_made; }
    // What the first run told.
    const QString& printed() const { return m_printed; }
    QString dataFolder() const { return m_dir.filePath(QStringLiteral("data")); }
    // A settings folder of the installation's user (XDG_CONFIG_HOME of the programs it starts).
    QString configFolder() const { return m_dir.filePath(QStringLiteral("config")); }

private:
    QTemporaryDir m_dir{testenv::dataDir() + QStringLiteral("/standard-XXXXXX")};
    QString m_printed;
    bool m_made = false;
};

} // namespace apptest
