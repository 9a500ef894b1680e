#pragma once

// The scene of the benchmarks that work on a company database: a private data folder and
// settings, a fresh installation with its company, forced writes off, and a logged-in data module.

#include "BenchSupport.h"
#include "vbnDataM.h"

#include "appserver/Installation.h"
#include "appserver/PasswordHash.h"
#include "firebird/FbDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace bench {

class BenchCompany {
public:
    // Call with the QApplication made; the folder and the settings are the benchmark's own.
    BenchCompany()
        : m_dir(QDir::tempPath() + QStringLiteral("/norvika-bench-XXXXXX"))
    {
        qputenv("NORVIKA_DATA_DIR", m_dir.path().toUtf8());
        qputenv("NORVIKA_CONFIG_DIR", (m_dir.path() + QStringLiteral("/config")).toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path() + QStringLiteral("/settings"));
        QCoreApplication::setOrganizationName(QStringLiteral("Vebro"));
        QCoreApplication::setApplicationName(QStringLiteral("Norvika"));
        fb::prepareEnvironment(m_dir.path());
        server::PasswordHash::setIterationsForNewHashes(2000);
        request.dataFolder = m_dir.filePath(QStringLiteral("data"));
        request.sysDbaPassword = QStringLiteral("Bench-Sys#1");
        request.adminUserId = QStringLiteral("ANNA");
        request.adminName = QStringLiteral("Anna Andersson");
        request.adminPassword = QStringLiteral("Bench-Anna#1");
        request.scriptFolder = QStringLiteral(NORVIKA_SOURCE_DIR "/db");
        installed = server::initializeInstallation(request);
        company = {QString(), QString(), installed.companyDatabase};
        writeAsynchronously(installed.companyDatabase);
    }

    // The data module of the installation's administrator; null when the login fails.
    std::unique_ptr<norvika::data::TvbnData> login() const
    {
        auto data = std::make_unique<norvika::data::TvbnData>();
        data->sqlcDataSnap.setLocalDataFolder(request.dataFolder);
        data->UserInformation.UserId = request.adminUserId;
        data->UserInformation.Password = request.adminPassword;
        if (!data->LoginNAS(QString())) {
            std::fprintf(stderr, "login failed\n");
            return nullptr;
        }
        return data;
    }

    QString path() const { return m_dir.path(); }

    server::InstallationRequest request;
    server::InstallationResult installed;
    fb::Target company;

private:
    QTemporaryDir m_dir;
};

} // namespace bench
